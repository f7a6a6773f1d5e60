// The Zedovira L3 hardware operations over the route TCAM L3_DEFIP (slots 29-32 of
// l3_fb_hw_ops): route records into L3_DEFIP keys and data for the LPM table manager, and rows
// back into route records.
#include <cstring>
#include <initializer_list>

#include "dsw/l3.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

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
    ~defip_lock_t() { soc_mem_unlock(unit_, M); }
    defip_lock_t(const defip_lock_t &) = delete;
    defip_lock_t &operator=(const defip_lock_t &) = delete;

  private:
    int unit_;
};

uint32_t be32(const uint8_t *b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
void put_be32(uint8_t *b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (24 - 8 * i));
}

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
    set(unit, row, IP_ADDR1f, be32(route->ip6_addr));
    set(unit, row, IP_ADDR0f, be32(route->ip6_addr + 4));
    set(unit, row, IP_ADDR_MASK1f, be32(mask));
    set(unit, row, IP_ADDR_MASK0f, be32(mask + 4));
}

void _dsw_fb_mem_ip6_defip_get(int unit, const void *row, l3_route_cfg_t *route) {
    put_be32(route->ip6_addr, get(unit, row, IP_ADDR1f));
    put_be32(route->ip6_addr + 4, get(unit, row, IP_ADDR0f));
    const uint64_t mask = uint64_t(get(unit, row, IP_ADDR_MASK1f)) << 32 | get(unit, row, IP_ADDR_MASK0f);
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
