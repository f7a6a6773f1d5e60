// The L2 cache: dsw_l2_cache_addr_t records to and from L2_USER_ENTRY entries, the start-up
// contents (the BPDU slots and the reserved multicast blocks to the CPU), and the table's
// operations through the chip's user table layer. The learn limits, which this chip does not
// have, answer here too.
#include <cstring>

#include "dsw/l2/l2.h"
#include "dsw/stk.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l2u.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr int kMacMaskBits = 48;
constexpr unsigned kBootSimulation = 0x10000;

int check(int unit) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_l2_user_table)) return SOC_E_UNAVAIL;
    return SOC_E_NONE;
}

uint32_t f32(int unit, const uint32_t *e, soc_field_t f) {
    return soc_mem_field32_get(unit, L2_USER_ENTRYm, e, f);
}

void set32(int unit, uint32_t *e, soc_field_t f, uint32_t v) {
    soc_mem_field32_set(unit, L2_USER_ENTRYm, e, f, v);
}

// MASK: bits 0-47 the MAC address's (last octet lowest), bits 48-59 the VLAN's.
void mask_set(int unit, uint32_t *e, const uint8_t *mac_mask, uint16_t vlan_mask) {
    uint64_t m = 0;
    for (int i = 0; i < 6; ++i) m = m << 8 | mac_mask[i];
    m |= uint64_t(vlan_mask & 0xfffu) << kMacMaskBits;
    const uint32_t words[2] = {uint32_t(m), uint32_t(m >> 32)};
    soc_mem_field_set(unit, L2_USER_ENTRYm, e, MASKf, words);
}

void mask_get(int unit, const uint32_t *e, uint8_t *mac_mask, uint16_t *vlan_mask) {
    uint32_t words[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(unit, L2_USER_ENTRYm, e, MASKf, words);
    const uint64_t m = uint64_t(words[1]) << 32 | words[0];
    for (int i = 0; i < 6; ++i) mac_mask[i] = uint8_t(m >> (8 * (5 - i)));
    *vlan_mask = uint16_t((m >> kMacMaskBits) & 0xfffu);
}

// The one-bit flags; the trunk flag and the destination take more than a bit. A record whose
// module is out of range reads back with the first kFlagsBeforeDest of them alone.
constexpr int kFlagsBeforeDest = 4;
constexpr _dsw_l2_flag_field_t kCacheFlags[] = {
    {DSW_L2_CACHE_SETPRI, RPEf},          {DSW_L2_CACHE_CPU, CPUf}, {DSW_L2_CACHE_BPDU, BPDUf},
    {DSW_L2_CACHE_DISCARD, DST_DISCARDf}, {DSW_L2_CACHE_L3, L3f},   {DSW_L2_CACHE_MIRROR, MIRRORf}};
constexpr int kCacheFlagCount = int(sizeof(kCacheFlags) / sizeof(kCacheFlags[0]));

int _dsw_l2_cache_to_l2u(int unit, const dsw_l2_cache_addr_t *addr, uint32_t *e) {
    SOC_IF_ERROR_RETURN(check(unit));
    SOC_IF_ERROR_RETURN(
        _dsw_l2_entry_start(unit, L2_USER_ENTRYm, e, addr->mac, addr->vlan, addr->prio));
    const uint32_t flags = addr->flags;
    _dsw_l2_flags_put(unit, L2_USER_ENTRYm, e, kCacheFlags, kCacheFlagCount, flags);
    if (flags & DSW_L2_CACHE_TRUNK) {
        const int bit = SOC_INFO(unit).trunk_bit_pos;
        set32(unit, e, PORT_TGIDf, uint32_t((addr->dest_trunk & ((1 << bit) - 1)) | (1 << bit)));
        set32(unit, e, MODULE_IDf, uint32_t((addr->dest_trunk & 0xc0) >> bit));
    } else {
        SOC_IF_ERROR_RETURN(
            _dsw_l2_dest_put(unit, L2_USER_ENTRYm, e, addr->dest_modid, addr->dest_port));
    }
    mask_set(unit, e, addr->mac_mask, addr->vlan_mask);
    return SOC_E_NONE;
}

int _dsw_l2_cache_from_l2u(int unit, dsw_l2_cache_addr_t *addr, const uint32_t *e) {
    SOC_IF_ERROR_RETURN(check(unit));
    std::memset(addr, 0, sizeof(*addr));
    if (!f32(unit, e, VALIDf)) return SOC_E_NOT_FOUND;
    soc_mem_mac_addr_get(unit, L2_USER_ENTRYm, e, MAC_ADDRf, addr->mac);
    addr->vlan = dsw_vlan_t(f32(unit, e, VLAN_IDf));
    addr->prio = int(f32(unit, e, PRIf));
    addr->flags = _dsw_l2_flags_take(unit, L2_USER_ENTRYm, e, kCacheFlags, kFlagsBeforeDest);
    const soc_info_t &si = SOC_INFO(unit);
    const int bit = si.trunk_bit_pos;
    const uint32_t port_tgid = f32(unit, e, PORT_TGIDf);
    const uint32_t module = f32(unit, e, MODULE_IDf);
    if (port_tgid & (1u << bit)) {
        addr->flags |= DSW_L2_CACHE_TRUNK;
        addr->dest_trunk = int(((module << bit) & 0xc0u) | (port_tgid & ((1u << bit) - 1)));
    } else {
        if (int(module) > si.modid_max) return SOC_E_BADID;
        SOC_IF_ERROR_RETURN(dsw_stk_modmap_map(unit, DSW_STK_MODMAP_GET, int(module),
                                               int(port_tgid), &addr->dest_modid,
                                               &addr->dest_port));
    }
    addr->flags |= _dsw_l2_flags_take(unit, L2_USER_ENTRYm, e, kCacheFlags + kFlagsBeforeDest,
                                      kCacheFlagCount - kFlagsBeforeDest);
    mask_get(unit, e, addr->mac_mask, &addr->vlan_mask);
    return SOC_E_NONE;
}

int insert(int unit, const dsw_l2_cache_addr_t &addr, int index) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(_dsw_l2_cache_to_l2u(unit, &addr, e));
    int used = 0;
    return soc_l2u_insert(unit, e, index, &used);
}

}  // namespace

int dsw_esw_l2_cache_init(int unit) {
    SOC_IF_ERROR_RETURN(check(unit));
    SOC_IF_ERROR_RETURN(soc_mem_clear(unit, L2_USER_ENTRYm, COPYNO_ALL, 1));
    dsw_l2_cache_addr_t r;
    dsw_l2_cache_addr_t_init(&r);
    r.flags = DSW_L2_CACHE_CPU | DSW_L2_CACHE_BPDU;
    static const uint8_t kBpdu[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x00};
    std::memcpy(r.mac, kBpdu, 6);
    std::memset(r.mac_mask, 0xff, 6);
    for (int i = 0; i < 6; ++i) SOC_IF_ERROR_RETURN(insert(unit, r, i));
    if (sal_boot_flags_get() & kBootSimulation) return SOC_E_NONE;
    // 01:80:C2:00:00:10 exact, then the blocks 01:80:C2:00:00:0X and :2X.
    r.mac[5] = 0x10;
    SOC_IF_ERROR_RETURN(insert(unit, r, -1));
    r.mac[5] = 0x00;
    r.mac_mask[5] = 0xf0;
    SOC_IF_ERROR_RETURN(insert(unit, r, -1));
    r.mac[5] = 0x20;
    SOC_IF_ERROR_RETURN(insert(unit, r, -1));
    return SOC_E_NONE;
}

int dsw_esw_l2_cache_size_get(int unit, int *size) {
    SOC_IF_ERROR_RETURN(check(unit));
    if (size == nullptr) return SOC_E_PARAM;
    const soc_mem_info_t *mi = soc_mem_info(unit, L2_USER_ENTRYm);
    *size = mi->index_max - mi->index_min + 1;
    return SOC_E_NONE;
}

int dsw_esw_l2_cache_set(int unit, int index, dsw_l2_cache_addr_t *addr, int *index_used) {
    SOC_IF_ERROR_RETURN(check(unit));
    if (addr == nullptr || index_used == nullptr) return SOC_E_PARAM;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(_dsw_l2_cache_to_l2u(unit, addr, e));
    const int rv = soc_l2u_insert(unit, e, index, index_used);
    return rv < 0 ? rv : SOC_E_NONE;
}

int dsw_esw_l2_cache_get(int unit, int index, dsw_l2_cache_addr_t *addr) {
    SOC_IF_ERROR_RETURN(check(unit));
    if (addr == nullptr) return SOC_E_PARAM;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_l2u_get(unit, e, index));
    return _dsw_l2_cache_from_l2u(unit, addr, e);
}

int dsw_esw_l2_cache_delete(int unit, int index) {
    SOC_IF_ERROR_RETURN(check(unit));
    return soc_l2u_delete(unit, nullptr, index, nullptr);
}

int dsw_esw_l2_cache_delete_all(int unit) {
    SOC_IF_ERROR_RETURN(check(unit));
    return soc_l2u_delete_all(unit);
}

// Learn limits need the chip feature mac_learn_limit and its limit tables, which this chip does
// not have: every entry answers -16 for a unit of the chip driver.
int dsw_esw_l2_learn_limit_set(int unit, dsw_l2_learn_limit_t *) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    return SOC_E_UNAVAIL;
}

int dsw_esw_l2_learn_limit_get(int unit, dsw_l2_learn_limit_t *) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    return SOC_E_UNAVAIL;
}

int _dsw_l2_learn_limit_init(int) {
    return SOC_E_UNAVAIL;
}
