// Spanning-tree groups, chip-family layer (slots 31 to 33): the per-port 2-bit states of a group
// in STG_TAB (ingress) and EGR_VLAN_STG (egress), port p at entry bits 2p and 2p+1.
#include "dsw/debug.h"
#include "dsw/port/port.h"
#include "dsw/vlan/stg.h"
#include "soc/chip_family.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr int kStgWords = 4;  // 14-byte entries

int port_check(int unit, int port) {
    return port < 0 || port >= DSW_PORT_COUNT || !SOC_PORT_VALID(unit, port) ? SOC_E_PORT
                                                                             : SOC_E_NONE;
}

void code_put(uint32_t *entry, int port, int code) {
    const int bit = 2 * port;
    entry[bit / 32] = (entry[bit / 32] & ~(3u << (bit % 32))) | (uint32_t(code) << (bit % 32));
}

int code_take(const uint32_t *entry, int port) {
    const int bit = 2 * port;
    return int((entry[bit / 32] >> (bit % 32)) & 3u);
}

// A new group: forwarding on the stacking ports, disabled everywhere else (the CPU port too).
int table_init(int unit, int stg, soc_mem_t mem) {
    uint32_t entry[kStgWords] = {};
    const pbmp_t &stack = SOC_INFO(unit).st.bitmap;
    for (int port = 0; port < 64; ++port) {
        if (_dsw_pbmp_member(stack, port)) code_put(entry, port, 3);
    }
    return soc_mem_write(unit, mem, COPYNO_ALL, stg, entry);
}

int table_set(int unit, int stg, int port, int state, soc_mem_t mem) {
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    int code = 0;
    SOC_IF_ERROR_RETURN(_dsw_stg_stp_translate(unit, state, &code));
    uint32_t entry[kStgWords] = {};
    soc_mem_lock(unit, mem);
    int rv = soc_mem_read(unit, mem, COPYNO_ALL, stg, entry);
    if (rv < 0) {
        DSW_DEBUG(DSW_DBG_ERR | DSW_DBG_L2,
                  ("Error: (%d) reading port states for stg(%d)\n", rv, stg));
        soc_mem_unlock(unit, mem);
        return rv;
    }
    code_put(entry, port, code);
    rv = soc_mem_write(unit, mem, COPYNO_ALL, stg, entry);
    soc_mem_unlock(unit, mem);
    return rv;
}

}  // namespace

int dsw_dov3_stg_stp_init(int unit, int stg) {
    SOC_IF_ERROR_RETURN(table_init(unit, stg, STG_TABm));
    if (_dsw_chip_in(unit, CHIP_DOV3)) SOC_IF_ERROR_RETURN(table_init(unit, stg, EGR_VLAN_STGm));
    return SOC_E_NONE;
}

int dsw_dov3_stg_stp_set(int unit, int stg, int port, int stp_state) {
    SOC_IF_ERROR_RETURN(table_set(unit, stg, port, stp_state, STG_TABm));
    if (_dsw_chip_in(unit, CHIP_DOV3))
        SOC_IF_ERROR_RETURN(table_set(unit, stg, port, stp_state, EGR_VLAN_STGm));
    return SOC_E_NONE;
}

int dsw_dov3_stg_stp_get(int unit, int stg, int port, int *stp_state) {
    if (stp_state == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(port_check(unit, port));
    uint32_t entry[kStgWords] = {};
    soc_mem_lock(unit, STG_TABm);
    const int rv = soc_mem_read(unit, STG_TABm, COPYNO_ALL, stg, entry);
    soc_mem_unlock(unit, STG_TABm);
    SOC_IF_ERROR_RETURN(rv);
    return _dsw_stg_pvp_translate(unit, code_take(entry, port), stp_state);
}
