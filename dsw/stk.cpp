// Module ids and the module map of the stacking module.
#include "dsw/stk.h"

#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

constexpr uint32_t kZirSwitchFamilies = 0x3ff374;

dsw_stk_modmap_cb_t _dsw_stk_modmap_cb[DSW_MAX_UNITS];

// A chip unit with its record (the module map's check; the other operations rely on the public
// entry's).
int unit_check(int unit) {
    if (unit < 0 || unit >= soc_ndev || unit >= DSW_MAX_UNITS || SOC_CONTROL(unit) == nullptr) {
        return SOC_E_UNIT;
    }
    return SOC_E_NONE;
}

bool in_group(const soc_ptype_t &group, int port) {
    return (group.bitmap.pbits[port / 32] >> (port % 32)) & 1u;
}

// MY_MODID of one entry of a table, read, changed and written back.
int mem_modid_set(int unit, soc_mem_t mem, int index, int modid) {
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, mem, COPYNO_ALL, index, entry));
    soc_mem_field32_set(unit, mem, entry, MY_MODIDf, uint32_t(modid));
    return soc_mem_write(unit, mem, COPYNO_ALL, index, entry);
}

int reg_modid_set(int unit, soc_reg_t reg, int port, int modid) {
    return soc_reg_field32_modify(unit, reg, port, MY_MODIDf, uint32_t(modid));
}

}  // namespace

int dsw_esw_stk_modid_set(int unit, int modid) {
    int mapped = modid;
    SOC_IF_ERROR_RETURN(dsw_stk_modmap_map(unit, DSW_STK_MODMAP_SET, modid, -1, &mapped, nullptr));
    DSW_DEBUG(DSW_DBG_STK, ("STK %d: modid set to %d; mapped %d\n", unit, modid, mapped));
    return dsw_stk_my_modid_set(unit, mapped);
}

int dsw_esw_stk_modid_get(int unit, int *modid) {
    if (modid == nullptr) return SOC_E_PARAM;
    int mine = 0;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &mine));
    int rv = dsw_stk_modmap_map(unit, DSW_STK_MODMAP_GET, mine, -1, modid, nullptr);
    return rv;
}

int dsw_esw_stk_modid_count(int unit, int *num_modid) {
    if (num_modid == nullptr) return SOC_E_PARAM;
    *num_modid = SOC_INFO(unit).modid_count;
    return SOC_E_NONE;
}

int dsw_esw_stk_my_modid_set(int unit, int my_modid) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE, ("STK %d: Set my modid %d\n", unit, my_modid));
    const soc_info_t &si = SOC_INFO(unit);
    if (my_modid < 0 || my_modid > si.modid_max) return SOC_E_BADID;
    SOC_PERSIST(unit)->default_src_mod = my_modid;
    for (int i = 0; i < si.ether.num; ++i) {
        SOC_IF_ERROR_RETURN(mem_modid_set(unit, PORT_TABm, si.ether.port[i], my_modid));
    }
    for (int i = 0; i < si.st.num; ++i) {
        const int port = si.st.port[i];
        SOC_IF_ERROR_RETURN(mem_modid_set(unit, PORT_TABm, port, my_modid));
        if (in_group(si.hg, port)) (void)reg_modid_set(unit, XPORT_CONFIGr, port, my_modid);
    }
    SOC_IF_ERROR_RETURN(mem_modid_set(unit, PORT_TABm, si.cmic_port, my_modid));
    SOC_IF_ERROR_RETURN(mem_modid_set(unit, IPORT_TABLEm, si.cmic_port, my_modid));
    if (soc_feature(unit, soc_feature_src_modid_blk)) {
        for (int i = 0; i < si.all.num; ++i) {
            SOC_IF_ERROR_RETURN(reg_modid_set(unit, EGR_PORTr, si.all.port[i], my_modid));
        }
        SOC_IF_ERROR_RETURN(reg_modid_set(unit, IEGR_PORTr, si.cmic_port, my_modid));
    }
    if (soc_feature(unit, soc_feature_mac_learn_limit)) {
        SOC_IF_ERROR_RETURN(reg_modid_set(unit, MAC_LIMIT_CONFIGr, REG_ANY_PORT, my_modid));
    }
    return SOC_E_NONE;
}

int dsw_esw_stk_my_modid_get(int unit, int *my_modid) {
    if (my_modid == nullptr) return SOC_E_PARAM;
    *my_modid = 0;
    const soc_ptype_t &group = SOC_INFO(unit).port;
    if (group.num == 0) return SOC_E_NONE;
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, PORT_TABm, COPYNO_ALL, group.min, entry));
    *my_modid = int(soc_mem_field32_get(unit, PORT_TABm, entry, MY_MODIDf));
    return SOC_E_NONE;
}

int dsw_esw_stk_modmap_register(int unit, dsw_stk_modmap_cb_t func) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if ((SOC_INFO(unit).chip & kZirSwitchFamilies) == 0) return SOC_E_PARAM;
    _dsw_stk_modmap_cb[unit] = func;
    return SOC_E_NONE;
}

int dsw_esw_stk_modmap_unregister(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    _dsw_stk_modmap_cb[unit] = nullptr;
    return SOC_E_NONE;
}

int dsw_esw_stk_modmap_map(int unit, int setget, int mod_in, int port_in, int *mod_out,
                           int *port_out) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    auto copy_inputs = [&] {
        if (mod_out != nullptr) *mod_out = mod_in;
        if (port_out != nullptr) *port_out = port_in;
    };
    dsw_stk_modmap_cb_t cb = _dsw_stk_modmap_cb[unit];
    if (cb == nullptr) {
        copy_inputs();
        return SOC_E_NONE;
    }
    int rv = cb(unit, setget, mod_in, port_in, mod_out, port_out);
    if (rv < 0) copy_inputs();
    return rv;
}
