// The Zedovira L3 hardware operations over the hashed L3 entry table (slots 20-28 of
// l3_fb_hw_ops: hosts and IP multicast groups through the L3 entry table's commands) and over the
// route TCAM L3_DEFIP (slots 29-32: route records into L3_DEFIP keys and data for the LPM table
// manager, and rows back into route records).
#include <cstring>
#include <initializer_list>

#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l3x.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "sal/shared/byteorder.h"

namespace {

constexpr soc_mem_t M = L3_DEFIPm;
constexpr uint32_t L3_RPE = 0x400;
constexpr uint32_t L3_DST_DISCARD = 0x100000;

using row_t = uint32_t[SOC_MAX_MEM_WORDS];

// A chip without L3_DEFIP (the DIR56218) answers -16 before any field of the table is looked at:
// the table accessors would take the absent table for a failed assertion.
bool has(int unit, soc_field_t f) {
    return soc_mem_field_valid(unit, M, f) != 0;
}
uint32_t get(int unit, const void *row, soc_field_t f) {
    return soc_mem_field32_get(unit, M, row, f);
}
void set(int unit, void *row, soc_field_t f, uint32_t v) {
    soc_mem_field32_set(unit, M, row, f, v);
}

class defip_lock_t {
  public:
    explicit defip_lock_t(int unit) : unit_(unit) { soc_mem_lock(unit, M); }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~defip_lock_t() noexcept(false) { soc_mem_unlock(unit_, M); }
    defip_lock_t(const defip_lock_t &) = delete;
    defip_lock_t &operator=(const defip_lock_t &) = delete;

  private:
    int unit_;
};

}  // namespace

// The VRF key and mask of a route: the global class (-2) is the highest VRF unmasked, the
// override class (-1) 0 unmasked, a VRF itself under the mask of the highest VRF.
int _dsw_fb_internal_lpm_vrf_calc(int unit, const l3_route_cfg_t *route, int *key, int *mask) {
    const int top = SOC_CONTROL(unit)->max_vrf;
    if (route->vrf == -2) {
        *key = top;
        *mask = 0;
    } else if (route->vrf == -1) {
        *key = 0;
        *mask = 0;
    } else {
        *key = route->vrf;
        *mask = top;
    }
    if (*key < 0 || *key > top) return SOC_E_PARAM;
    return SOC_E_NONE;
}

// The 64-bit prefix of an IPv6 route into the row; the record's address is cut to its length.
void _dsw_fb_mem_ip6_defip_set(int unit, void *row, l3_route_cfg_t *route) {
    dsw_ip6_t mask = {};
    dsw_ip6_mask_create(mask, route->prefix_len);
    const int at = route->prefix_len / 8;
    for (int i = at; i < 16; ++i) route->ip6_addr[i] = i == at ? route->ip6_addr[i] & mask[i] : 0;
    set(unit, row, IP_ADDR1f, _shr_get_be32(route->ip6_addr));
    set(unit, row, IP_ADDR0f, _shr_get_be32(route->ip6_addr + 4));
    set(unit, row, IP_ADDR_MASK1f, _shr_get_be32(mask));
    set(unit, row, IP_ADDR_MASK0f, _shr_get_be32(mask + 4));
}

void _dsw_fb_mem_ip6_defip_get(int unit, const void *row, l3_route_cfg_t *route) {
    _shr_put_be32(route->ip6_addr, get(unit, row, IP_ADDR1f));
    _shr_put_be32(route->ip6_addr + 4, get(unit, row, IP_ADDR0f));
    const uint64_t mask =
        uint64_t(get(unit, row, IP_ADDR_MASK1f)) << 32 | get(unit, row, IP_ADDR_MASK0f);
    int len = 0;
    while (len < 64 && (mask >> (63 - len)) & 1u) ++len;
    route->prefix_len = len;
}

int _dsw_fb_lpm_ent_init(int unit, l3_route_cfg_t *route, void *row) {
    int key = 0, mask = 0;
    SOC_IF_ERROR_RETURN(_dsw_fb_internal_lpm_vrf_calc(unit, route, &key, &mask));
    const bool v6 = (route->flags & L3_IP6) != 0;
    if (v6) {
        _dsw_fb_mem_ip6_defip_set(unit, row, route);
    } else {
        const uint32_t m = dsw_ip_mask_create(route->prefix_len);
        route->ip_addr &= m;
        set(unit, row, IP_ADDR0f, route->ip_addr);
        set(unit, row, IP_ADDR_MASK0f, m);
    }
    const bool vrf = has(unit, VRF_ID_0f);
    if (vrf) {
        set(unit, row, VRF_ID_0f, uint32_t(key));
        set(unit, row, VRF_ID_MASK0f, uint32_t(mask));
    }
    set(unit, row, VALID0f, 1);
    if (v6) {
        set(unit, row, VALID1f, 1);
        set(unit, row, MODE0f, 1);
        set(unit, row, MODE1f, 1);
        if (vrf) {
            set(unit, row, VRF_ID_1f, uint32_t(key));
            set(unit, row, VRF_ID_MASK1f, uint32_t(mask));
        }
    }
    for (soc_field_t f : {MODE_MASK0f, MODE_MASK1f}) {
        if (has(unit, f)) {
            const int w = soc_mem_field_length(unit, M, f);
            set(unit, row, f, w >= 32 ? 0xffffffffu : (1u << w) - 1u);
        }
    }
    for (soc_field_t f : {RESERVED_MASK0f, RESERVED_KEY0f, RESERVED_MASK1f, RESERVED_KEY1f}) {
        if (has(unit, f)) set(unit, row, f, 0);
    }
    return SOC_E_NONE;
}

int _dsw_fb_lpm_ent_get_key(int unit, l3_route_cfg_t *route, void *row) {
    if (route->flags & L3_IP6) {
        _dsw_fb_mem_ip6_defip_get(unit, row, route);
    } else {
        route->ip_addr = get(unit, row, IP_ADDR0f);
        route->prefix_len = dsw_ip_mask_length(get(unit, row, IP_ADDR_MASK0f));
    }
    return soc_fb_lpm_vrf_get(unit, row, &route->vrf);
}

void _dsw_fb_lpm_ent_parse(int unit, l3_route_cfg_t *route, int *nh_idx, const void *row) {
    route->flags = 0;
    if (get(unit, row, ECMP0f)) {
        route->ecmp = 1;
        route->flags |= L3_MULTIPATH;
        route->ecmp_count = int(get(unit, row, ECMP_COUNT0f));
        if (nh_idx != nullptr) *nh_idx = int(get(unit, row, ECMP_PTR0f));
    } else {
        route->ecmp = 0;
        route->ecmp_count = 0;
        if (nh_idx != nullptr) *nh_idx = int(get(unit, row, NEXT_HOP_INDEX0f));
    }
    route->priority = int(get(unit, row, PRI0f));
    if (get(unit, row, HIT0f)) route->flags |= L3_HIT;
    if (get(unit, row, RPE0f)) route->flags |= L3_RPE;
    if (has(unit, DST_DISCARD0f) && get(unit, row, DST_DISCARD0f)) route->flags |= L3_DST_DISCARD;
    if (get(unit, row, MODE0f)) {
        route->flags |= L3_IP6;
        if (get(unit, row, HIT1f)) route->flags |= L3_HIT;
        if (get(unit, row, RPE1f)) route->flags |= L3_RPE;
    }
}

int _dsw_fb_lpm_clear_hit(int unit, l3_route_cfg_t *route, void *row) {
    if (route == nullptr || row == nullptr) return SOC_E_PARAM;
    if ((route->flags & L3_HIT) == 0) return SOC_E_NONE;
    defip_lock_t lock(unit);
    int index = route->hw_index;
    if (route->flags & L3_IP6) {
        set(unit, row, HIT1f, 0);
        set(unit, row, HIT0f, 0);
    } else {
        index = route->hw_index / 2;
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, M, COPYNO_ALL, index, row));
        set(unit, row, (route->hw_index & 1) ? HIT1f : HIT0f, 0);
    }
    if (!SOC_MEM_IS_VALID(unit, M)) return SOC_E_UNAVAIL;
    return soc_mem_write(unit, M, COPYNO_ALL, index, row);
}

int _dsw_fb_lpm_get(int unit, l3_route_cfg_t *route, int *nh_idx) {
    if (route == nullptr) return SOC_E_PARAM;
    if (!SOC_MEM_IS_VALID(unit, M)) return SOC_E_UNAVAIL;
    row_t key = {}, result = {};
    const bool clear = (route->flags & L3_HIT_CLEAR) != 0;
    SOC_IF_ERROR_RETURN(_dsw_fb_lpm_ent_init(unit, route, key));
    int rv;
    {
        defip_lock_t lock(unit);
        rv = soc_fb_lpm_match(unit, key, result, &route->hw_index);
    }
    SOC_IF_ERROR_RETURN(rv);
    const bool v6 = (route->flags & L3_IP6) != 0;
    if (!v6 && (route->hw_index & 1)) soc_fb_lpm_ip4entry1_to_0(unit, result, result, 1);
    _dsw_fb_lpm_ent_parse(unit, route, nh_idx, result);
    if (clear) SOC_IF_ERROR_RETURN(_dsw_fb_lpm_clear_hit(unit, route, result));
    return SOC_E_NONE;
}

int _dsw_fb_lpm_add(int unit, l3_route_cfg_t *route, int nh_idx) {
    if (route == nullptr) return SOC_E_PARAM;
    if (!SOC_MEM_IS_VALID(unit, M)) return SOC_E_UNAVAIL;
    row_t row = {};
    if (route->flags & L3_HIT) set(unit, row, HIT0f, 1);
    if (route->flags & L3_RPE) set(unit, row, RPE0f, 1);
    set(unit, row, PRI0f, uint32_t(route->priority));
    if (route->flags & L3_MULTIPATH) {
        set(unit, row, ECMP_PTR0f, uint32_t(nh_idx));
        set(unit, row, ECMP0f, 1);
        set(unit, row, ECMP_COUNT0f, uint32_t(route->ecmp_count));
    } else {
        set(unit, row, NEXT_HOP_INDEX0f, uint32_t(nh_idx));
    }
    if (route->flags & L3_DST_DISCARD) {
        if (!has(unit, DST_DISCARD0f)) return SOC_E_UNAVAIL;
        set(unit, row, DST_DISCARD0f, 1);
    }
    const bool v6 = (route->flags & L3_IP6) != 0;
    if (v6) soc_fb_lpm_ip4entry0_to_1(unit, row, row, 1);
    SOC_IF_ERROR_RETURN(_dsw_fb_lpm_ent_init(unit, route, row));
    defip_lock_t lock(unit);
    const int rv = soc_fb_lpm_insert(unit, row);
    if (rv >= 0 && route->hw_index == -1) {
        ++(v6 ? _dsw_l3_bk_info[unit].defip_ip6_count : _dsw_l3_bk_info[unit].defip_ip4_count);
    }
    return rv;
}

int _dsw_fb_lpm_del(int unit, l3_route_cfg_t *route) {
    if (route == nullptr) return SOC_E_PARAM;
    if (!SOC_MEM_IS_VALID(unit, M)) return SOC_E_UNAVAIL;
    row_t row = {};
    SOC_IF_ERROR_RETURN(_dsw_fb_lpm_ent_init(unit, route, row));
    defip_lock_t lock(unit);
    const int rv = soc_fb_lpm_delete(unit, row);
    if (rv >= 0) {
        --((route->flags & L3_IP6) ? _dsw_l3_bk_info[unit].defip_ip6_count
                                   : _dsw_l3_bk_info[unit].defip_ip4_count);
    }
    return rv;
}

int _dsw_fb_lpm_update_match(int unit, l3_trv_desc_t *trv) {
    if (trv == nullptr) return SOC_E_PARAM;
    if (!SOC_MEM_IS_VALID(unit, M)) return SOC_E_UNAVAIL;
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[unit];
    const _dsw_l3_tbl_desc_t &d = md->tbl_desc[L3_TBL_DEFIP];
    void *buf = nullptr;
    int count = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_dma(unit, d.mem, d.entry_bytes, "lpm_tbl", &buf, &count));
    // While the chip checks source addresses, the second half holds their copies.
    if (SOC_CONTROL(unit)->soc_flags & SOC_F_URPF_ENABLED) count /= 2;
    const bool v6 = (trv->flags & L3_IP6) != 0;
    const int words = (d.entry_bytes + 3) / 4;
    int rv = SOC_E_NONE;
    for (int i = 0; i < count && rv >= 0; ++i) {
        uint32_t *row = static_cast<uint32_t *>(buf) + size_t(i) * size_t(words);
        for (int half = 0; half < (v6 ? 1 : 2) && rv >= 0; ++half) {
            if (half == 1) soc_fb_lpm_ip4entry1_to_0(unit, row, row, 1);
            if (!get(unit, row, VALID0f)) continue;
            l3_route_cfg_t rt;
            std::memset(&rt, 0, sizeof(rt));
            int nh = 0;
            _dsw_fb_lpm_ent_parse(unit, &rt, &nh, row);
            if ((rt.flags & L3_IP6) != (trv->flags & L3_IP6)) continue;
            _dsw_fb_lpm_ent_get_key(unit, &rt, row);
            if (rt.prefix_len > (v6 ? 128 : 32)) {
                rv = SOC_E_PARAM;
                break;
            }
            l3_route_cfg_t found = rt;
            if (md->hw_call == nullptr || md->hw_call->lpm_get == nullptr) {
                rv = SOC_E_UNAVAIL;
                break;
            }
            const int got = md->hw_call->lpm_get(unit, &found, &nh);
            if (got == SOC_E_NOT_FOUND) {
                rt.hw_index = -1;
            } else if (got < 0) {
                rv = got;
                break;
            } else {
                rt.hw_index = found.hw_index;
            }
            if (trv->op_cb != nullptr) {
                int cmp = 0;
                const int cb = trv->op_cb(unit, trv, &rt, &nh, &cmp);
                if (cb < 0) rv = cb;
            }
        }
    }
    soc_cm_sfree(unit, buf);
    return rv;
}

// --- Hosts and IP multicast groups in the L3 entry table (slots 20-28) ---

namespace {

// Positions in the field-id sets l3_entry_fields and l3_entry_fields_0.
enum { F_VRF, F_HIT, F_RPE, F_DST_DISCARD, F_NH, F_PRI, F_VALID, F_L3MC, F_VLAN, F_V6, F_IPMC };

using entry_t = uint32_t[SOC_MAX_MEM_WORDS];

bool dov3(int unit) {
    return _dsw_chip_in(unit, CHIP_DOV3_FAMILIES);
}

bool host_v6(const l3_entry_cfg_t *h) {
    return (h->flags & L3_IP6) != 0;
}

const _dsw_l3_tbl_desc_t &host_desc(int unit, bool v6, bool ipmc) {
    const _dsw_l3_module_data_t *md = _dsw_l3_module_data[unit];
    return md->tbl_desc[ipmc ? (v6 ? L3_TBL_IP6_MC : L3_TBL_IP4_MC)
                             : (v6 ? L3_TBL_IP6_UC : L3_TBL_IP4_UC)];
}

// A field of the view, when the view has it (a field id of INVALIDf is never there).
bool hf_has(int unit, int mem, int f) {
    return f >= 0 && soc_mem_field_valid(unit, mem, f) != 0;
}
void hf_set(int unit, int mem, uint32_t *e, int f, uint32_t v) {
    if (hf_has(unit, mem, f)) soc_mem_field32_set(unit, mem, e, f, v);
}
uint32_t hf_get(int unit, int mem, const uint32_t *e, int f) {
    return hf_has(unit, mem, f) ? soc_mem_field32_get(unit, mem, e, f) : 0;
}

// 64 bits of an IPv6 address (bytes `at` to `at` + 7, network order) as field words, low first.
void ip6_half_set(int unit, int mem, uint32_t *e, soc_field_t f, const uint8_t *addr, int at,
                  bool zero_first = false) {
    uint8_t b[8];
    std::memcpy(b, addr + at, 8);
    if (zero_first) b[0] = 0;
    const uint32_t w[2] = {_shr_get_be32(b + 4), _shr_get_be32(b)};
    soc_mem_field_set(unit, mem, e, f, w);
}
void ip6_half_get(int unit, int mem, const uint32_t *e, soc_field_t f, uint8_t *addr, int at) {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(unit, mem, e, f, w);
    _shr_put_be32(addr + at, w[1]);
    _shr_put_be32(addr + at + 4, w[0]);
}

int guarded_write(int unit, int mem, int idx, const uint32_t *e) {
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    return soc_mem_write(unit, mem, COPYNO_ALL, idx, e);
}

int guarded_read(int unit, int mem, int idx, uint32_t *e) {
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    return soc_mem_read(unit, mem, COPYNO_ALL, idx, e);
}

class host_lock_t {
  public:
    explicit host_lock_t(int unit) : unit_(unit) { soc_l3x_lock(unit); }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~host_lock_t() noexcept(false) { soc_l3x_unlock(unit_); }
    host_lock_t(const host_lock_t &) = delete;
    host_lock_t &operator=(const host_lock_t &) = delete;

  private:
    int unit_;
};

int *host_count(int unit, bool v6, bool ipmc) {
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    return ipmc ? (v6 ? &bk.l3_ipmc6_count : &bk.l3_ipmc4_count)
                : (v6 ? &bk.l3_ip6_count : &bk.l3_ip4_count);
}

constexpr soc_field_t kQuarter[4][8] = {
    // VALID, HIT, RPE, DST_DISCARD, VRF_ID, PRI, L3MC_INDEX, VLAN_ID
    {VALID_0f, HIT_0f, RPE_0f, DST_DISCARD_0f, VRF_ID_0f, PRI_0f, L3MC_INDEX_0f, VLAN_ID_0f},
    {VALID_1f, HIT_1f, RPE_1f, DST_DISCARD_1f, VRF_ID_1f, PRI_1f, L3MC_INDEX_1f, VLAN_ID_1f},
    {VALID_2f, HIT_2f, RPE_2f, DST_DISCARD_2f, VRF_ID_2f, PRI_2f, L3MC_INDEX_2f, VLAN_ID_2f},
    {VALID_3f, HIT_3f, RPE_3f, DST_DISCARD_3f, VRF_ID_3f, PRI_3f, L3MC_INDEX_3f, VLAN_ID_3f},
};
constexpr soc_field_t kQuarterV6[4] = {V6_0f, V6_1f, V6_2f, V6_3f};
constexpr soc_field_t kQuarterIpmc[4] = {IPMC_0f, IPMC_1f, IPMC_2f, IPMC_3f};

}  // namespace

// The key of a host: its address, the VRF where the view has it, the valid bits.
static void _dsw_dov3_l3_ent_init(int unit, const _dsw_l3_tbl_desc_t &d, const l3_entry_cfg_t *host,
                                  uint32_t *e) {
    std::memset(e, 0, sizeof(entry_t));
    const int mem = d.mem;
    const int *fs = d.field_map;
    if (host_v6(host) && dov3(unit)) {
        ip6_half_set(unit, mem, e, IP_ADDR_LWR_64f, host->ip6_addr, 8);
        ip6_half_set(unit, mem, e, IP_ADDR_UPR_64f, host->ip6_addr, 0);
        hf_set(unit, mem, e, V6_0f, 1);
        hf_set(unit, mem, e, V6_1f, 1);
        hf_set(unit, mem, e, VALID_1f, 1);
        hf_set(unit, mem, e, VRF_ID_0f, uint32_t(host->vrf));
        hf_set(unit, mem, e, VALID_0f, 1);
        return;
    }
    hf_set(unit, mem, e, IP_ADDRf, host->ip_addr);
    hf_set(unit, mem, e, fs[F_VRF], uint32_t(host->vrf));
    hf_set(unit, mem, e, fs[F_VALID], 1);
}

// The key of a group: group and source address, VLAN and VRF, the multicast bits of each part.
static void _dsw_fb_l3_ipmc_ent_init(int unit, const _dsw_l3_tbl_desc_t &d,
                                     const l3_entry_cfg_t *host, uint32_t *e) {
    std::memset(e, 0, sizeof(entry_t));
    const int mem = d.mem;
    if (!host_v6(host)) {
        hf_set(unit, mem, e, GROUP_IP_ADDRf, host->ip_addr);
        hf_set(unit, mem, e, SOURCE_IP_ADDRf, host->src_ip_addr);
        hf_set(unit, mem, e, VLAN_IDf, host->vid);
        hf_set(unit, mem, e, IPMCf, 1);
        hf_set(unit, mem, e, VRF_IDf, uint32_t(host->vrf));
        return;
    }
    // Multicast groups begin with 0xFF, which the table does not keep.
    ip6_half_set(unit, mem, e, GROUP_IP_ADDR_LWR_64f, host->ip6_addr, 8);
    ip6_half_set(unit, mem, e, GROUP_IP_ADDR_UPR_56f, host->ip6_addr, 0, true);
    ip6_half_set(unit, mem, e, SOURCE_IP_ADDR_LWR_64f, host->src_ip6_addr, 8);
    ip6_half_set(unit, mem, e, SOURCE_IP_ADDR_UPR_64f, host->src_ip6_addr, 0);
    for (int k = 0; k < 4; ++k) {
        hf_set(unit, mem, e, kQuarterV6[k], 1);
        hf_set(unit, mem, e, kQuarterIpmc[k], 1);
        hf_set(unit, mem, e, kQuarter[k][7], host->vid);
        hf_set(unit, mem, e, kQuarter[k][4], uint32_t(host->vrf));
    }
}

static void _dsw_dov3_l3_ent_parse(int unit, const _dsw_l3_tbl_desc_t &d, l3_entry_cfg_t *host,
                                   int *nh_idx, const uint32_t *e) {
    const int mem = d.mem;
    const int *fs = d.field_map;
    host->flags &= L3_IP6;
    if (hf_get(unit, mem, e, fs[F_HIT]) ||
        (host_v6(host) && dov3(unit) && hf_get(unit, mem, e, HIT_1f))) {
        host->flags |= L3_HIT;
    }
    if (hf_get(unit, mem, e, fs[F_RPE])) host->flags |= L3_RPE;
    if (hf_get(unit, mem, e, fs[F_DST_DISCARD])) host->flags |= L3_DST_DISCARD;
    host->priority = int(hf_get(unit, mem, e, fs[F_PRI]));
    host->vrf = int(hf_get(unit, mem, e, fs[F_VRF]));
    if (nh_idx != nullptr) *nh_idx = int(hf_get(unit, mem, e, fs[F_NH]));
}

static void _dsw_fb_l3_ipmc_ent_parse(int unit, const _dsw_l3_tbl_desc_t &d, l3_entry_cfg_t *host,
                                      const uint32_t *e) {
    const int mem = d.mem;
    const int *fs = d.field_map;
    const bool v6 = host_v6(host);
    host->flags = L3_IPMC | (v6 ? L3_IP6 : 0);
    bool hit = hf_get(unit, mem, e, fs[F_HIT]) != 0;
    if (v6) {
        for (int k = 1; k < 4; ++k) hit = hit || hf_get(unit, mem, e, kQuarter[k][1]) != 0;
        host->ip6_addr[0] = 0xff;
    }
    if (hit) host->flags |= L3_HIT;
    if (hf_get(unit, mem, e, fs[F_RPE])) host->flags |= L3_RPE;
    if (hf_get(unit, mem, e, fs[F_DST_DISCARD])) host->flags |= L3_DST_DISCARD;
    host->vrf = int(hf_get(unit, mem, e, fs[F_VRF]));
    host->ipmc_index = int(hf_get(unit, mem, e, fs[F_L3MC]));
    host->priority = int(hf_get(unit, mem, e, fs[F_PRI]));
}

static int _dsw_dov3_l3_clear_hit(int unit, const _dsw_l3_tbl_desc_t &d, l3_entry_cfg_t *host,
                                  uint32_t *e) {
    if (host == nullptr || e == nullptr) return SOC_E_PARAM;
    if ((host->flags & L3_HIT) == 0) return SOC_E_NONE;
    const int mem = d.mem;
    if (host_v6(host) && dov3(unit)) {
        const bool ipmc = mem == L3_ENTRY_IPV6_MULTICASTm;
        for (int k = 0; k < (ipmc ? 4 : 2); ++k) hf_set(unit, mem, e, kQuarter[k][1], 0);
    }
    hf_set(unit, mem, e, d.field_map[F_HIT], 0);
    return guarded_write(unit, mem, host->hw_index, e);
}

namespace {

// Get of slots 20 and 24: the key looked up under the host table lock, the entry parsed.
int host_get(int unit, l3_entry_cfg_t *host, int *nh_idx, bool ipmc) {
    const bool clear = (host->flags & L3_HIT_CLEAR) != 0;
    const _dsw_l3_tbl_desc_t &d = host_desc(unit, host_v6(host), ipmc);
    if (d.mem < 0) return SOC_E_NOT_FOUND;
    entry_t key, found = {};
    if (ipmc) {
        _dsw_fb_l3_ipmc_ent_init(unit, d, host, key);
    } else {
        _dsw_dov3_l3_ent_init(unit, d, host, key);
    }
    int rv;
    {
        host_lock_t lock(unit);
        rv = soc_fb_l3x_lookup(unit, key, found, &host->hw_index);
    }
    SOC_IF_ERROR_RETURN(rv);
    if (ipmc) {
        _dsw_fb_l3_ipmc_ent_parse(unit, d, host, found);
    } else {
        _dsw_dov3_l3_ent_parse(unit, d, host, nh_idx, found);
    }
    if (clear) SOC_IF_ERROR_RETURN(_dsw_dov3_l3_clear_hit(unit, d, host, found));
    return SOC_E_NONE;
}

// Add of slots 21 and 25: a new entry (hardware index -1) inserted, another rewritten in place.
int host_add(int unit, const _dsw_l3_tbl_desc_t &d, l3_entry_cfg_t *host, uint32_t *e, bool ipmc) {
    host_lock_t lock(unit);
    if (host->hw_index != -1) return guarded_write(unit, d.mem, host->hw_index, e);
    const int rv = soc_fb_l3x_insert(unit, e);
    if (rv >= 0) ++*host_count(unit, host_v6(host), ipmc);
    return rv;
}

int host_del(int unit, l3_entry_cfg_t *host, bool ipmc) {
    const _dsw_l3_tbl_desc_t &d = host_desc(unit, host_v6(host), ipmc);
    if (d.mem < 0) return SOC_E_DISABLED;
    entry_t key;
    if (ipmc) {
        _dsw_fb_l3_ipmc_ent_init(unit, d, host, key);
    } else {
        _dsw_dov3_l3_ent_init(unit, d, host, key);
    }
    host_lock_t lock(unit);
    const int rv = soc_fb_l3x_delete(unit, key);
    if (rv >= 0) --*host_count(unit, host_v6(host), ipmc);
    return rv;
}

// Read by index of slots 23 and 27: an entry of the other kind gives 0 with its kind's flags.
int host_get_by_idx(int unit, void *buf, int idx, l3_entry_cfg_t *host, int *nh_idx, bool ipmc) {
    const _dsw_l3_tbl_desc_t &d = host_desc(unit, host_v6(host), ipmc);
    if (d.mem < 0) return SOC_E_NOT_FOUND;
    const int mem = d.mem;
    const int *fs = d.field_map;
    entry_t e = {};
    if (buf != nullptr) {
        const int words = (soc_mem_info(unit, mem)->bytes + 3) / 4;
        std::memcpy(e, static_cast<const uint32_t *>(buf) + size_t(idx) * size_t(words),
                    sizeof(uint32_t) * size_t(words));
    } else {
        SOC_IF_ERROR_RETURN(guarded_read(unit, mem, idx, e));
    }
    if (hf_get(unit, mem, e, fs[F_VALID]) == 0) return SOC_E_NOT_FOUND;
    const bool clear = (host->flags & L3_HIT_CLEAR) != 0;
    if (ipmc || dov3(unit)) {
        const uint32_t kind = (hf_get(unit, mem, e, fs[F_V6]) ? L3_IP6 : 0) |
                              (hf_get(unit, mem, e, fs[F_IPMC]) ? L3_IPMC : 0);
        if ((kind & L3_IP6) != (host->flags & L3_IP6) || ((kind & L3_IPMC) != 0) != ipmc) {
            host->flags = kind;
            return SOC_E_NONE;
        }
    }
    host->hw_index = idx;
    if (host_v6(host)) {
        if (ipmc) {
            ip6_half_get(unit, mem, e, GROUP_IP_ADDR_LWR_64f, host->ip6_addr, 8);
            ip6_half_get(unit, mem, e, GROUP_IP_ADDR_UPR_56f, host->ip6_addr, 0);
            ip6_half_get(unit, mem, e, SOURCE_IP_ADDR_LWR_64f, host->src_ip6_addr, 8);
            ip6_half_get(unit, mem, e, SOURCE_IP_ADDR_UPR_64f, host->src_ip6_addr, 0);
        } else {
            ip6_half_get(unit, mem, e, IP_ADDR_LWR_64f, host->ip6_addr, 8);
            ip6_half_get(unit, mem, e, IP_ADDR_UPR_64f, host->ip6_addr, 0);
        }
    } else if (ipmc) {
        host->ip_addr = hf_get(unit, mem, e, GROUP_IP_ADDRf);
        host->src_ip_addr = hf_get(unit, mem, e, SOURCE_IP_ADDRf);
    } else {
        host->ip_addr = hf_get(unit, mem, e, IP_ADDRf);
    }
    if (ipmc) {
        host->vid = dsw_vlan_t(hf_get(unit, mem, e, fs[F_VLAN]));
        _dsw_fb_l3_ipmc_ent_parse(unit, d, host, e);
    } else {
        _dsw_dov3_l3_ent_parse(unit, d, host, nh_idx, e);
    }
    if (clear) SOC_IF_ERROR_RETURN(_dsw_dov3_l3_clear_hit(unit, d, host, e));
    return SOC_E_NONE;
}

}  // namespace

int _dsw_dov3_l3_get(int unit, l3_entry_cfg_t *host, int *nh_idx) {
    return host_get(unit, host, nh_idx, false);
}

int _dsw_dov3_l3_add(int unit, l3_entry_cfg_t *host, int nh_idx) {
    const _dsw_l3_tbl_desc_t &d = host_desc(unit, host_v6(host), false);
    if (d.mem < 0) return SOC_E_DISABLED;
    const int mem = d.mem;
    const int *fs = d.field_map;
    entry_t e;
    _dsw_dov3_l3_ent_init(unit, d, host, e);
    const uint32_t hit = (host->flags & L3_HIT) != 0, rpe = (host->flags & L3_RPE) != 0;
    const uint32_t discard = (host->flags & L3_DST_DISCARD) != 0;
    const bool both = host_v6(host) && dov3(unit);
    const int sets[2][5] = {{fs[F_HIT], fs[F_RPE], fs[F_DST_DISCARD], fs[F_PRI], fs[F_NH]},
                            {HIT_1f, RPE_1f, DST_DISCARD_1f, PRI_1f, NEXT_HOP_INDEX_1f}};
    for (int half = 0; half < (both ? 2 : 1); ++half) {
        const int *f = sets[half];
        if (hit) hf_set(unit, mem, e, f[0], 1);
        if (rpe) hf_set(unit, mem, e, f[1], 1);
        if (discard) hf_set(unit, mem, e, f[2], 1);
        hf_set(unit, mem, e, f[3], uint32_t(host->priority));
        hf_set(unit, mem, e, f[4], uint32_t(nh_idx));
    }
    return host_add(unit, d, host, e, false);
}

int _dsw_dov3_l3_del(int unit, l3_entry_cfg_t *host) {
    return host_del(unit, host, false);
}

int _dsw_dov3_l3_get_by_idx(int unit, void *buf, int idx, l3_entry_cfg_t *host, int *nh_idx) {
    return host_get_by_idx(unit, buf, idx, host, nh_idx, false);
}

int _dsw_fb_l3_ipmc_get(int unit, l3_entry_cfg_t *host) {
    return host_get(unit, host, nullptr, true);
}

int _dsw_fb_l3_ipmc_add(int unit, l3_entry_cfg_t *host) {
    const _dsw_l3_tbl_desc_t &d = host_desc(unit, host_v6(host), true);
    if (d.mem < 0) return SOC_E_DISABLED;
    const int mem = d.mem;
    const int *fs = d.field_map;
    entry_t e;
    _dsw_fb_l3_ipmc_ent_init(unit, d, host, e);
    const bool v6 = host_v6(host);
    for (int k = 0; k < (v6 ? 4 : 1); ++k) {
        // VALID, HIT, RPE, DST_DISCARD, VRF_ID, PRI, L3MC_INDEX
        const int f[7] = {
            v6 ? kQuarter[k][0] : fs[F_VALID], v6 ? kQuarter[k][1] : fs[F_HIT],
            v6 ? kQuarter[k][2] : fs[F_RPE],   v6 ? kQuarter[k][3] : fs[F_DST_DISCARD],
            v6 ? kQuarter[k][4] : fs[F_VRF],   v6 ? kQuarter[k][5] : fs[F_PRI],
            v6 ? kQuarter[k][6] : fs[F_L3MC]};
        hf_set(unit, mem, e, f[0], 1);
        if (host->flags & L3_HIT) hf_set(unit, mem, e, f[1], 1);
        if (host->flags & L3_RPE) hf_set(unit, mem, e, f[2], 1);
        if (host->flags & L3_DST_DISCARD) hf_set(unit, mem, e, f[3], 1);
        hf_set(unit, mem, e, f[4], uint32_t(host->vrf));
        hf_set(unit, mem, e, f[5], uint32_t(host->priority));
        hf_set(unit, mem, e, f[6], uint32_t(host->ipmc_index));
    }
    return host_add(unit, d, host, e, true);
}

int _dsw_fb_l3_ipmc_del(int unit, l3_entry_cfg_t *host) {
    return host_del(unit, host, true);
}

int _dsw_fb_l3_ipmc_get_by_idx(int unit, void *buf, int idx, l3_entry_cfg_t *host) {
    return host_get_by_idx(unit, buf, idx, host, nullptr, true);
}

int _dsw_dov3_l3_bucket_get(int unit, l3_entry_cfg_t *host, int *first, int *second) {
    if (host == nullptr || first == nullptr || second == nullptr) return SOC_E_PARAM;
    if (!dov3(unit)) {
        *first = *second = -1;
        return SOC_E_UNAVAIL;
    }
    const _dsw_l3_tbl_desc_t &d = host_desc(unit, host_v6(host), false);
    if (d.mem < 0) return SOC_E_DISABLED;
    entry_t key;
    _dsw_dov3_l3_ent_init(unit, d, host, key);
    int b0, b1;
    if (soc_feature(unit, soc_feature_dual_hash)) {
        b0 = soc_fb_l3x_bank_entry_hash(unit, 0, key);
        if (b0 < 0) return b0;
        b1 = soc_fb_l3x_bank_entry_hash(unit, 1, key);
        if (b1 < 0) return b1;
    } else {
        b0 = b1 = soc_fb_l3x2_entry_hash(unit, key);
        if (b0 < 0) return b0;
    }
    const int size = (SOC_INFO(unit).chip & 0x200000u) != 0 ? 16 : 8;
    *first = b0 * size;
    *second = b1 * size + size / 2;
    return SOC_E_NONE;
}
