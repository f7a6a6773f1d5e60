// The L3 route table of the chip family (slots 98-110): longest-prefix routes read, added,
// replaced and deleted through the route slots of the unit's hardware operations, with next
// hops (or ECMP groups of next hops) shared by reference; the walks that delete by interface,
// delete all, age and traverse; the ECMP paths of multipath routes and the maximum path count.
#include <cstring>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "dsw/mdsw.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem_access.h"

namespace {

// The pattern of a delete by interface and the window of a traverse.
struct IntfPattern {
    int intf;
    int negate;
};
struct Window {
    uint32_t count;
    uint32_t start;
    uint32_t end;
};

int prefix_check(const _dsw_l3_route_entry_t &r) {
    const int max = (r.flags & L3_IP6) ? 128 : 32;
    return (r.prefix_len < 0 || r.prefix_len > max) ? SOC_E_PARAM : SOC_E_NONE;
}

int trunk_check(int unit, const _dsw_l3_route_entry_t &r) {
    if ((r.flags & L3_TRUNK) == 0) return SOC_E_NONE;
    const int bits = SOC_INFO(unit).trunk_bit_pos + 2;
    const uint32_t limit = bits >= 32 ? 0xffffffffu : (1u << bits) - 1u;
    return (uint32_t(r.port_tgid) & ~limit) != 0 ? SOC_E_BADID : SOC_E_NONE;
}

int max_paths(int unit) {
    return _dsw_l3_md(unit)->ecmp_max_paths;
}

int family_count(int unit, uint32_t flags) {
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    return (flags & L3_IP6) ? bk.defip_ip6_count : bk.defip_ip4_count;
}

int run_walk(int unit, uint32_t flags, void *pattern, _dsw_l3_trvrs_cb test, _dsw_l3_trvrs_cb op,
             void *user_cb, void *user_data) {
    _dsw_l3_trvrs_t trv = {flags, pattern, test, op, user_cb, nullptr, user_data};
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_update_match>(unit, &trv);
}

// Removes an ECMP route whole (its L3_MULTIPATH taken off first).
int ecmp_route_delete(int unit, _dsw_l3_route_entry_t *route, int nh) {
    route->flags &= ~L3_MULTIPATH;
    return _dsw_dov3_defip_ecmp_del(unit, route, nh);
}

int plain_or_ecmp_delete(int unit, _dsw_l3_route_entry_t *route, int nh) {
    if (route->flags & L3_MULTIPATH) return ecmp_route_delete(unit, route, nh);
    return _dsw_dov3_defip_del(unit, route, nh);
}

// Whether a next hop leaves through the pattern's interface, negated as the pattern asks.
int path_match(int unit, const IntfPattern &p, int nh, bool *match) {
    int r = L3_CMP_SKIP;
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_nh_intf_cmp(unit, p.intf, nh, &r));
    *match = (r == L3_CMP_MATCH) == (p.negate == 0);
    return SOC_E_NONE;
}

}  // namespace

// ---- next-hop data and the public record ------------------------------------------------------

int _dsw_dov3_lpm_get_nh_info(int unit, _dsw_l3_route_entry_t *route, int nh_idx) {
    if (route == nullptr) return SOC_E_PARAM;
    if (_dsw_l3_egress_mode(unit)) {
        route->intf = (route->flags & L3_MULTIPATH)
                          ? nh_idx / max_paths(unit) + L3_EGRESS_MPATH_BASE
                          : nh_idx + L3_EGRESS_NH_BASE;
        return SOC_E_NONE;
    }
    // The host form gives the same next-hop fields; only the flag of the CPU differs.
    _dsw_l3_host_entry_t h = {};
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_get_nh_info(unit, &h, nh_idx));
    route->flags |= nh_idx == L3_NH_CPU_INDEX ? L3_LOCAL_ROUTE : (h.flags & L3_TRUNK);
    route->module = h.module;
    route->port_tgid = h.port_tgid;
    route->intf = h.intf;
    std::memcpy(route->nh_mac, h.nh_mac, 6);
    route->tunnel_index = h.tunnel_index;
    if (nh_idx == L3_NH_CPU_INDEX || _dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) route->vid = h.vid;
    return SOC_E_NONE;
}

int _dsw_dov3_defip_set_route_info(int unit, const _dsw_l3_route_entry_t *route,
                                   dsw_l3_route_t *info, int nh_idx) {
    if (route == nullptr || info == nullptr) return SOC_E_PARAM;
    dsw_l3_route_t_init(info);
    info->vrf = route->vrf;
    if (route->flags & L3_IP6) {
        std::memcpy(info->ip6_addr, route->ip6_addr, 16);
        (void)dsw_ip6_mask_create(info->ip6_mask, route->prefix_len);
        info->flags = L3_IP6;
    } else {
        const int len = route->prefix_len;
        info->ip_addr = route->ip_addr;
        info->ip_mask = len == 0 ? 0 : ~(len >= 32 ? 0u : (1u << (32 - len)) - 1u);
        info->flags = 0;
    }
    if (nh_idx == -1) return SOC_E_NONE;
    _dsw_l3_route_entry_t copy = *route;
    SOC_IF_ERROR_RETURN(_dsw_dov3_lpm_get_nh_info(unit, &copy, nh_idx));
    info->flags |= copy.flags;
    info->intf = copy.intf;
    if (!_dsw_l3_egress_mode(unit)) {
        info->module = copy.module;
        info->port_tgid = copy.port_tgid;
        info->vlan = copy.vid;
        std::memcpy(info->mac_addr, copy.nh_mac, 6);
    }
    return SOC_E_NONE;
}

namespace {

int call_user_cb(int unit, _dsw_l3_trvrs_t *trv, const _dsw_l3_route_entry_t *route, int nh) {
    dsw_l3_route_t info;
    SOC_IF_ERROR_RETURN(_dsw_dov3_defip_set_route_info(unit, route, &info, nh));
    if (trv->user_cb != nullptr) {
        auto cb = reinterpret_cast<dsw_l3_route_traverse_cb>(trv->user_cb);
        (void)cb(unit, route->hw_index, &info, trv->user_data);
    }
    return SOC_E_NONE;
}

// ---- walk callbacks -----------------------------------------------------------------------------

int intf_del_test_cb(int unit, _dsw_l3_trvrs_t *trv, void *info, int *nh_idx, int *result) {
    auto *route = static_cast<_dsw_l3_route_entry_t *>(info);
    const IntfPattern &p = *static_cast<const IntfPattern *>(trv->pattern);
    bool match = false;
    if (route->flags & L3_MULTIPATH) {
        int list[L3_ECMP_MAX_LIST] = {};
        int n = 0;
        SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, *nh_idx, L3_ECMP_MAX_LIST, list, &n));
        for (int i = 0; i < n; ++i) {
            SOC_IF_ERROR_RETURN(path_match(unit, p, list[i], &match));
            if (match) break;
        }
    } else {
        SOC_IF_ERROR_RETURN(path_match(unit, p, *nh_idx, &match));
    }
    *result = match ? L3_CMP_MATCH : L3_CMP_SKIP;
    return SOC_E_NONE;
}

int intf_del_op_cb(int unit, _dsw_l3_trvrs_t *trv, void *info, int *nh_idx, int *) {
    auto *route = static_cast<_dsw_l3_route_entry_t *>(info);
    const IntfPattern &p = *static_cast<const IntfPattern *>(trv->pattern);
    if ((route->flags & L3_MULTIPATH) == 0) {
        bool match = false;
        SOC_IF_ERROR_RETURN(path_match(unit, p, *nh_idx, &match));
        return match ? _dsw_dov3_defip_del(unit, route, *nh_idx) : SOC_E_NONE;
    }
    int list[L3_ECMP_MAX_LIST] = {};
    int n = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, *nh_idx, L3_ECMP_MAX_LIST, list, &n));
    const int before = n;
    for (int i = 0; i < n;) {
        bool match = false;
        SOC_IF_ERROR_RETURN(path_match(unit, p, list[i], &match));
        if (!match) {
            ++i;
            continue;
        }
        list[i] = list[n - 1];
        list[--n] = 0;
    }
    if (n == before) return SOC_E_NONE;
    if (n == 0 || _dsw_l3_egress_mode(unit)) return ecmp_route_delete(unit, route, *nh_idx);
    SOC_IF_ERROR_RETURN(_dsw_dov3_defip_ecmp_write(unit, route, list, n));
    return _dsw_dov3_ecmp_group_del(unit, *nh_idx);
}

int del_all_op_cb(int unit, _dsw_l3_trvrs_t *, void *info, int *nh_idx, int *) {
    return plain_or_ecmp_delete(unit, static_cast<_dsw_l3_route_entry_t *>(info), *nh_idx);
}

int age_test_cb(int, _dsw_l3_trvrs_t *, void *info, int *, int *result) {
    const auto *route = static_cast<const _dsw_l3_route_entry_t *>(info);
    *result = (route->flags & L3_HIT) ? L3_CMP_SKIP : L3_CMP_MATCH;
    return SOC_E_NONE;
}

int age_delete_cb(int unit, _dsw_l3_trvrs_t *trv, void *info, int *nh_idx, int *result) {
    auto *route = static_cast<_dsw_l3_route_entry_t *>(info);
    SOC_IF_ERROR_RETURN(age_test_cb(unit, trv, info, nh_idx, result));
    if (*result != L3_CMP_MATCH) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(plain_or_ecmp_delete(unit, route, *nh_idx));
    return call_user_cb(unit, trv, route, -1);
}

int age_clear_hit_cb(int unit, _dsw_l3_trvrs_t *, void *info, int *, int *result) {
    const auto *route = static_cast<const _dsw_l3_route_entry_t *>(info);
    if (route->flags & L3_HIT) {
        _dsw_l3_route_entry_t copy = *route;
        copy.flags |= L3_HIT_CLEAR;
        SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_get>(
            unit, &copy, static_cast<int *>(nullptr)));
    }
    *result = L3_CMP_MATCH;
    return SOC_E_NONE;
}

int traverse_cb(int unit, _dsw_l3_trvrs_t *trv, void *info, int *nh_idx, int *result) {
    auto *route = static_cast<_dsw_l3_route_entry_t *>(info);
    Window &w = *static_cast<Window *>(trv->pattern);
    *result = L3_CMP_SKIP;  // the walk changes nothing
    int list[L3_ECMP_MAX_LIST] = {*nh_idx};
    int n = 1;
    if ((route->flags & L3_MULTIPATH) && !_dsw_l3_egress_mode(unit)) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, *nh_idx, L3_ECMP_MAX_LIST, list, &n));
        route->ecmp_count = n;
        route->flags &= ~L3_MULTIPATH;  // each path reported as its own next hop
    }
    for (int i = 0; i < n; ++i) {
        ++w.count;
        if (w.count < w.start) continue;
        if (w.count > w.end) return SOC_E_FULL;  // past the window: the walk ends
        SOC_IF_ERROR_RETURN(call_user_cb(unit, trv, route, list[i]));
    }
    return SOC_E_NONE;
}

}  // namespace

// ---- single routes ----------------------------------------------------------------------------

int dsw_dov3_defip_get(int unit, _dsw_l3_route_entry_t *route) {
    if (route == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(prefix_check(*route));
    int nh = -1;
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_get>(unit, route, &nh));
    if (route->ecmp && !_dsw_l3_egress_mode(unit)) {
        int list[L3_ECMP_MAX_LIST] = {};
        int n = 0;
        SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, nh, L3_ECMP_MAX_LIST, list, &n));
        route->ecmp_count = n;
        nh = list[0];
    }
    return _dsw_dov3_lpm_get_nh_info(unit, route, nh);
}

int dsw_dov3_defip_path_validate(int unit, _dsw_l3_route_entry_t *route,
                                 const _dsw_l3_route_entry_t *existing) {
    if (route == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(trunk_check(unit, *route));
    if (route->flags & L3_MULTIPATH) {
        if (max_paths(unit) == 0) return SOC_E_UNAVAIL;
        if (route->flags & L3_LOCAL_ROUTE) return SOC_E_PARAM;
    }
    if (existing == nullptr) return SOC_E_NONE;
    if ((existing->flags & L3_MULTIPATH) && (route->flags & L3_MULTIPATH)) return SOC_E_NONE;
    if (route->flags & L3_REPLACE) return SOC_E_NONE;
    return SOC_E_EXISTS;
}

int dsw_dov3_defip_add(int unit, _dsw_l3_route_entry_t *route) {
    if (route == nullptr) return SOC_E_PARAM;
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    SOC_IF_ERROR_RETURN(prefix_check(*route));
    const bool egress = _dsw_l3_egress_mode(unit);
    _dsw_l3_route_entry_t stored = *route;
    stored.flags &= ~L3_HIT_CLEAR;
    int old_nh = -1;
    const int found = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_get>(unit, &stored, &old_nh);
    const bool exists = found == SOC_E_NONE;
    int old_grp = -1;
    if (found == SOC_E_NOT_FOUND) {
        if ((route->flags & L3_REPLACE) && (route->flags & L3_HOST_AS_ROUTE)) {
            return SOC_E_NOT_FOUND;  // a host replace never creates a route
        }
        route->hw_index = -1;
    } else if (found < 0) {
        return found;
    } else {
        route->hw_index = stored.hw_index;
        if (stored.flags & L3_MULTIPATH) old_grp = old_nh;
    }
    if (!egress) {
        SOC_IF_ERROR_RETURN(dsw_dov3_defip_path_validate(unit, route, exists ? &stored : nullptr));
    } else if (exists && (route->flags & L3_REPLACE) == 0) {
        return SOC_E_EXISTS;
    }
    int nh = -1;
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_init_add(unit, nullptr, route, &nh));
    int rv = SOC_E_NONE;
    if ((route->flags & L3_MULTIPATH) == 0) {
        rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_add>(unit, route, nh);
    } else if (!egress) {
        rv = _dsw_dov3_defip_ecmp_add(unit, route, old_grp, nh);
    } else {
        rv = _dsw_dov3_defip_mpath_add(unit, route, nh);
    }
    if (rv < 0) {
        if (!((route->flags & L3_MULTIPATH) && egress)) (void)dsw_dov3_nh_del(unit, nh);
        return rv;
    }
    if (exists) {
        if ((stored.flags & L3_MULTIPATH) == 0) {
            SOC_IF_ERROR_RETURN(dsw_dov3_nh_del(unit, old_nh));
        } else {
            const bool release = (route->flags & L3_MULTIPATH) == 0 && !egress;
            SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_group_remove(unit, old_grp, release));
        }
    }
    return rv;
}

int _dsw_dov3_defip_ecmp_add(int unit, _dsw_l3_route_entry_t *route, int ecmp_idx, int nh_idx) {
    int list[L3_ECMP_MAX_LIST] = {};
    int n = 0;
    if (ecmp_idx != -1) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, ecmp_idx, L3_ECMP_MAX_LIST, list, &n));
        int size = 0;
        // The group's size asked by its group number, as the write asks it.
        SOC_IF_ERROR_RETURN(
            _dsw_dov3_ecmp_max_grp_size_get(unit, ecmp_idx / max_paths(unit), &size));
        if (n >= size) {
            DSW_DEBUG(DSW_DBG_L3 | DSW_DBG_ERR, ("Maximum number of ECMP paths reached\n"));
            return SOC_E_RESOURCE;
        }
    }
    list[n++] = nh_idx;
    return _dsw_dov3_defip_ecmp_write(unit, route, list, n);
}

int _dsw_dov3_defip_ecmp_write(int unit, _dsw_l3_route_entry_t *route, int *paths, int count) {
    if (route == nullptr || paths == nullptr) return SOC_E_PARAM;
    int grp = -1;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_group_add(unit, 0, count, paths, &grp));
    return _dsw_dov3_defip_mpath_add(unit, route, grp);
}

int _dsw_dov3_defip_mpath_add(int unit, _dsw_l3_route_entry_t *route, int grp) {
    if (route == nullptr) return SOC_E_PARAM;
    int size = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_max_grp_size_get(unit, grp, &size));
    route->ecmp_count = size - 1;
    const int first = grp * max_paths(unit);
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_add>(unit, route, first);
    if (rv < 0) {
        (void)_dsw_dov3_ecmp_group_del(unit, first);
        return rv;
    }
    return SOC_E_NONE;
}

int dsw_dov3_defip_del(int unit, _dsw_l3_route_entry_t *route) {
    if (route == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(prefix_check(*route));
    if (!_dsw_l3_egress_mode(unit)) SOC_IF_ERROR_RETURN(trunk_check(unit, *route));
    _dsw_l3_route_entry_t stored = *route;
    stored.flags &= ~L3_HIT_CLEAR;
    int nh = -1;
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_get>(unit, &stored, &nh));
    if (stored.flags & L3_MULTIPATH) return _dsw_dov3_defip_ecmp_del(unit, route, nh);
    return _dsw_dov3_defip_del(unit, route, nh);
}

int _dsw_dov3_defip_del(int unit, _dsw_l3_route_entry_t *route, int nh_idx) {
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_del>(unit, route);
    if (rv >= 0) (void)dsw_dov3_nh_del(unit, nh_idx);
    return rv;
}

int _dsw_dov3_defip_ecmp_del(int unit, _dsw_l3_route_entry_t *route, int ecmp_idx) {
    if (route == nullptr) return SOC_E_PARAM;
    int list[L3_ECMP_MAX_LIST] = {};
    int n = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, ecmp_idx, L3_ECMP_MAX_LIST, list, &n));
    const bool egress = _dsw_l3_egress_mode(unit);
    int rv = SOC_E_NONE;
    if (n == 1 || (route->flags & L3_MULTIPATH) == 0 || egress) {
        rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_del>(unit, route);
        if (rv >= 0 && !egress) (void)_dsw_dov3_ecmp_group_nh_delete(unit, list, n);
    } else {
        dsw_l3_egress_t want = {};
        _dsw_l3_route_entry_t r = *route;
        SOC_IF_ERROR_RETURN(_dsw_dov3_nh_entry_init(unit, &want, nullptr, &r));
        SOC_IF_ERROR_RETURN(_dsw_dov3_nh_map_api_data_to_hw(unit, &want));
        uint16_t hash = 0;
        SOC_IF_ERROR_RETURN(_dsw_dov3_nh_hash_calc(unit, &want, &hash));
        const _dsw_l3_tbl_t &t = _dsw_l3_md(unit)->nh_tbl;
        int at = -1;
        for (int i = 0; i < n && at < 0; ++i) {
            if (t.ext_arr[list[i]].data_hash != hash) continue;
            int cmp = L3_CMP_SKIP;
            SOC_IF_ERROR_RETURN(_dsw_dov3_nh_ent_cmp(unit, &want, list[i], &cmp));
            if (cmp == L3_CMP_MATCH) at = i;
        }
        if (at < 0) return SOC_E_PARAM;
        const int removed = list[at];
        list[at] = list[n - 1];
        list[--n] = 0;
        rv = _dsw_dov3_defip_ecmp_write(unit, route, list, n);
        if (rv >= 0) (void)dsw_dov3_nh_del(unit, removed);
    }
    if (rv < 0) return rv;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_group_del(unit, ecmp_idx));
    return rv;
}

// ---- walks ------------------------------------------------------------------------------------

int dsw_dov3_defip_del_intf(int unit, _dsw_l3_route_entry_t *route, int negate) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (route == nullptr) return SOC_E_PARAM;
    if (family_count(unit, route->flags) == 0) return SOC_E_NONE;
    IntfPattern p = {route->intf, negate};
    return run_walk(unit, route->flags & L3_IP6, &p, intf_del_test_cb, intf_del_op_cb, nullptr,
                    nullptr);
}

int dsw_dov3_defip_del_all(int unit) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::lpm_update_match>(unit)) return SOC_E_UNAVAIL;
    int rv4 = SOC_E_NONE, rv6 = SOC_E_NONE;
    if (family_count(unit, 0) != 0) {
        rv4 = run_walk(unit, 0, nullptr, nullptr, del_all_op_cb, nullptr, nullptr);
    }
    if (family_count(unit, L3_IP6) != 0) {
        rv6 = run_walk(unit, L3_IP6, nullptr, nullptr, del_all_op_cb, nullptr, nullptr);
    }
    return rv4 < 0 ? rv4 : rv6;
}

namespace {

int defip_age(int unit, uint32_t flags, dsw_l3_route_traverse_cb cb) {
    if ((flags & L3_IP6) && family_count(unit, L3_IP6) == 0) return SOC_E_NONE;
    void *user = reinterpret_cast<void *>(cb);
    SOC_IF_ERROR_RETURN(run_walk(unit, flags, nullptr, age_test_cb, age_delete_cb, user, nullptr));
    return run_walk(unit, flags, nullptr, age_clear_hit_cb, age_clear_hit_cb, user, nullptr);
}

}  // namespace

int dsw_dov3_defip_age(int unit, dsw_l3_route_traverse_cb age_out) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    const int rv4 = defip_age(unit, 0, age_out);
    const int rv6 = defip_age(unit, L3_IP6, age_out);
    return rv4 < 0 ? rv4 : rv6;
}

int dsw_dov3_defip_traverse(int unit, uint32_t flags, uint32_t start, uint32_t end,
                            dsw_l3_route_traverse_cb cb, void *user_data) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if ((flags & L3_IP6) && family_count(unit, L3_IP6) == 0) return SOC_E_NONE;
    Window w = {0, start, end};
    const int rv = run_walk(unit, flags & L3_IP6, &w, traverse_cb, traverse_cb,
                            reinterpret_cast<void *>(cb), user_data);
    return rv == SOC_E_FULL ? SOC_E_NONE : rv;
}

int dsw_dov3_defip_ip4_traverse(int unit, uint32_t start, uint32_t end, dsw_l3_route_traverse_cb cb,
                                void *user_data) {
    return dsw_dov3_defip_traverse(unit, 0, start, end, cb, user_data);
}

int dsw_dov3_defip_ip6_traverse(int unit, uint32_t start, uint32_t end, dsw_l3_route_traverse_cb cb,
                                void *user_data) {
    return dsw_dov3_defip_traverse(unit, L3_IP6, start, end, cb, user_data);
}

// ---- ECMP paths and their maximum -------------------------------------------------------------

int dsw_dov3_defip_ecmp_get_all(int unit, _dsw_l3_route_entry_t *route,
                                _dsw_l3_route_entry_t *paths, int max, int *count) {
    if (route == nullptr || paths == nullptr || count == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(prefix_check(*route));
    int nh = -1;
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::lpm_get>(unit, route, &nh));
    int list[L3_ECMP_MAX_LIST] = {nh};
    int n = 1;
    if (route->ecmp) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, nh, L3_ECMP_MAX_LIST, list, &n));
    }
    int built = 0;
    for (int i = 0; i < n && built < max; ++i) {
        _dsw_l3_route_entry_t &p = paths[built];
        p = *route;
        p.flags &= ~(L3_MULTIPATH | L3_HIT | L3_HIT_CLEAR);
        SOC_IF_ERROR_RETURN(_dsw_dov3_lpm_get_nh_info(unit, &p, list[i]));
        ++built;
    }
    *count = built;
    return SOC_E_NONE;
}

int dsw_dov3_max_ecmp_set(int unit, int paths) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    if (md == nullptr || !_dsw_l3_mem_present(unit, md->tbl_desc[L3_TBL_ECMP].mem)) {
        return SOC_E_UNAVAIL;
    }
    if (md->ecmp_in_use) {
        DSW_DEBUG(DSW_DBG_L3 | DSW_DBG_ERR, ("ECMP already in use, max path can't be reset\n"));
        return SOC_E_EXISTS;
    }
    if (paths < 2 || paths > L3_ECMP_MAX_LIST) return SOC_E_PARAM;
    const int defip = md->tbl_desc[L3_TBL_DEFIP].mem;
    const bool lock = _dsw_l3_mem_present(unit, defip);
    if (lock) soc_mem_lock(unit, soc_mem_t(defip));
    if (md->ecmp_grp_tbl.ext_arr != nullptr) {
        sal_free(md->ecmp_grp_tbl.ext_arr);
        md->ecmp_grp_tbl.ext_arr = nullptr;
    }
    md->ecmp_max_paths = paths;
    const int rv = _dsw_dov3_l3_ecmp_group_init(unit);
    if (lock) soc_mem_unlock(unit, soc_mem_t(defip));
    return rv;
}

int dsw_dov3_max_ecmp_get(int unit, int *paths) {
    if (paths == nullptr) return SOC_E_PARAM;
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    *paths = md == nullptr ? 0 : md->ecmp_max_paths;
    return SOC_E_NONE;
}
