// The L3 host table of the chip family (slots 83-97, 111): exact-match entries read, added,
// replaced and deleted through the unit's hardware operations, with next hops shared by
// reference; bulk deletes and the age pass as walks over the table positions, the traverse, the
// conversions between host and route records (an IPv4 host placed as a /32 route when the host
// table has no room) and the key conversions of the conflict search.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "dsw/mdsw.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"

namespace {

constexpr int kFpPositions = 254;
constexpr int kFpPositionsMirage = 126;

// The pattern of a delete by interface.
struct IntfPattern {
    int intf;
    int negate;
};

bool multicast_key(const _dsw_l3_host_entry_t &h) {
    if (h.flags & L3_IP6) return h.ip6_addr[0] == 0xff;
    return (h.ip_addr >> 28) == 0xe;
}

bool fp_routing(int unit) {
    return soc_feature(unit, soc_feature_fp_based_routing);
}

int fp_positions(int unit) {
    return soc_feature(unit, soc_feature_fp_routing_mirage) ? kFpPositionsMirage : kFpPositions;
}

// A chip whose host table gives an IPv6 entry two positions: the DOV3 families but this chip.
bool two_position_chip(int unit) {
    return _dsw_chip_in(unit, CHIP_DOV3_FAMILIES) && (SOC_INFO(unit).chip & CHIP_DIR56218) == 0;
}

int common_checks(int unit, const void *rec) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (rec == nullptr) return SOC_E_PARAM;
    return SOC_E_NONE;
}

// A trunk id may use only the low n+2 bits, n being the chip's trunk-bit position.
int trunk_check(int unit, const _dsw_l3_host_entry_t &h) {
    if (_dsw_l3_egress_mode(unit) || (h.flags & L3_TRUNK) == 0) return SOC_E_NONE;
    const int bits = SOC_INFO(unit).trunk_bit_pos + 2;
    const uint32_t limit = bits >= 32 ? 0xffffffffu : (1u << bits) - 1u;
    return (uint32_t(h.port_tgid) & ~limit) != 0 ? SOC_E_BADID : SOC_E_NONE;
}

// The positions a walk visits: the rule positions, or the family's unicast host table.
int walk_range(int unit, uint32_t flags, int *first, int *last) {
    if (fp_routing(unit)) {
        *first = 1;
        *last = fp_positions(unit);
        return SOC_E_NONE;
    }
    const int mem =
        _dsw_l3_md(unit)->tbl_desc[(flags & L3_IP6) ? L3_TBL_IP6_UC : L3_TBL_IP4_UC].mem;
    if (!_dsw_l3_mem_present(unit, mem)) return SOC_E_UNAVAIL;
    *first = soc_mem_info(unit, soc_mem_t(mem))->index_min;
    *last = SOC_MEM_INDEX_MAX(unit, soc_mem_t(mem));
    return SOC_E_NONE;
}

// Two walks, IPv4 then IPv6: the IPv4 walk's error wins, the IPv6 walk runs all the same.
int both_families(int rv4, int rv6) {
    return rv4 < 0 ? rv4 : rv6;
}

}  // namespace

// ---- conversions ------------------------------------------------------------------------------

int dsw_dov3_host_to_route(int, const _dsw_l3_host_entry_t *host, _dsw_l3_route_entry_t *route) {
    if (host == nullptr || route == nullptr) return SOC_E_PARAM;
    std::memset(route, 0, sizeof(*route));
    route->flags = host->flags | L3_HOST_AS_ROUTE;
    route->vrf = host->vrf;
    if (host->flags & L3_IP6) {
        std::memcpy(route->ip6_addr, host->ip6_addr, 16);
        route->prefix_len = 128;
    } else {
        route->ip_addr = host->ip_addr;
        route->prefix_len = 32;
    }
    std::memcpy(route->nh_mac, host->nh_mac, 6);
    route->intf = host->intf;
    route->port_tgid = host->port_tgid;
    route->module = host->module;
    route->vid = host->vid;
    return SOC_E_NONE;
}

int dsw_dov3_route_to_host(int, const _dsw_l3_route_entry_t *route, _dsw_l3_host_entry_t *host) {
    if (host == nullptr || route == nullptr) return SOC_E_PARAM;
    const bool v6 = (route->flags & L3_IP6) != 0;
    if (route->prefix_len != (v6 ? 128 : 32)) return SOC_E_NOT_FOUND;
    std::memset(host, 0, sizeof(*host));
    host->flags = route->flags | L3_HOST_AS_ROUTE;
    host->vrf = route->vrf;
    host->hw_index = route->hw_index;
    if (v6) {
        std::memcpy(host->ip6_addr, route->ip6_addr, 16);
    } else {
        host->ip_addr = route->ip_addr;
    }
    std::memcpy(host->nh_mac, route->nh_mac, 6);
    host->intf = route->intf;
    host->port_tgid = route->port_tgid;
    host->module = route->module;
    host->vid = route->vid;
    host->tunnel_index = route->tunnel_index;
    return SOC_E_NONE;
}

int dsw_dov3_host_as_route(int unit, _dsw_l3_host_entry_t *host, int op, int rv) {
    if (host == nullptr) return SOC_E_PARAM;
    if (host->flags & L3_IP6) return rv;  // IPv6 hosts are never placed as routes
    _dsw_l3_route_entry_t route;
    SOC_IF_ERROR_RETURN(dsw_dov3_host_to_route(unit, host, &route));
    switch (op) {
        case L3_HOST_AS_ROUTE_GET: {
            const int got = dsw_dov3_defip_get(unit, &route);
            if (got < 0) return got;
            const int conv = dsw_dov3_route_to_host(unit, &route, host);
            return conv < 0 ? conv : got;
        }
        case L3_HOST_AS_ROUTE_ADD:
            return dsw_dov3_defip_add(unit, &route);
        case L3_HOST_AS_ROUTE_DEL:
            return dsw_dov3_defip_del(unit, &route);
        default:
            return SOC_E_INTERNAL;
    }
}

void _dsw_dov3_host_ent_init(int, const _dsw_l3_host_entry_t *entry, int full,
                             dsw_l3_host_t *host) {
    if (entry == nullptr || host == nullptr) return;
    dsw_l3_host_t_init(host);
    host->vrf = entry->vrf;
    if (entry->flags & L3_IP6) {
        std::memcpy(host->ip6_addr, entry->ip6_addr, 16);
    } else {
        host->ip_addr = entry->ip_addr;
    }
    host->flags = entry->flags;
    if (full) {
        std::memcpy(host->mac_addr, entry->nh_mac, 6);
        host->module = entry->module;
        host->port_tgid = entry->port_tgid;
        host->intf = entry->intf;
    }
}

int _dsw_dov3_ip_key_to_l3cfg(int, const dsw_l3_key_t *key, _dsw_l3_host_entry_t *entry) {
    if (key == nullptr || entry == nullptr) return SOC_E_PARAM;
    std::memset(entry, 0, sizeof(*entry));
    entry->vrf = key->vrf;
    if (key->flags & L3_IP6) {
        std::memcpy(entry->ip6_addr, key->ip6_addr, 16);
        entry->flags = L3_IP6;
        if (key->ip6_addr[0] == 0xff) {
            std::memcpy(entry->src_ip6_addr, key->sip6_addr, 16);
            entry->vid = key->vid;
            entry->flags |= L3_IPMC;
        }
        return SOC_E_NONE;
    }
    entry->ip_addr = key->ip_addr;
    if ((key->ip_addr >> 28) == 0xe) {
        entry->src_ip_addr = key->sip_addr;
        entry->vid = key->vid;
        entry->flags = L3_IPMC;
    }
    return SOC_E_NONE;
}

int _dsw_dov3_l3cfg_to_ipkey(int, dsw_l3_key_t *key, const _dsw_l3_host_entry_t *entry) {
    if (key == nullptr || entry == nullptr) return SOC_E_PARAM;
    std::memset(key, 0, sizeof(*key));
    key->vrf = entry->vrf;
    if (entry->flags & L3_IP6) {
        std::memcpy(key->ip6_addr, entry->ip6_addr, 16);
        if (entry->flags & L3_IPMC) std::memcpy(key->sip6_addr, entry->src_ip6_addr, 16);
    } else {
        key->ip_addr = entry->ip_addr;
        if (entry->flags & L3_IPMC) key->sip_addr = entry->src_ip_addr;
    }
    if (entry->flags & L3_IPMC) key->vid = entry->vid;
    key->flags = entry->flags;
    return SOC_E_NONE;
}

// ---- single entries ---------------------------------------------------------------------------

int dsw_dov3_l3_get(int unit, _dsw_l3_host_entry_t *host) {
    SOC_IF_ERROR_RETURN(common_checks(unit, host));
    if (multicast_key(*host)) return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_ipmc_get>(unit, host);
    int nh = -1;
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get>(unit, host, &nh);
    if (rv == SOC_E_NOT_FOUND || rv == SOC_E_DISABLED) {
        return dsw_dov3_host_as_route(unit, host, L3_HOST_AS_ROUTE_GET, rv);
    }
    if (rv < 0) return rv;
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_get_nh_info(unit, host, nh));
    return rv;
}

int dsw_dov3_l3_add(int unit, _dsw_l3_host_entry_t *host) {
    SOC_IF_ERROR_RETURN(common_checks(unit, host));
    if (multicast_key(*host)) {
        _dsw_l3_host_entry_t copy = *host;
        const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_ipmc_get>(unit, &copy);
        if (rv == SOC_E_NONE) return SOC_E_EXISTS;
        if (rv != SOC_E_NOT_FOUND) return rv;
        host->hw_index = -1;
        return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_ipmc_add>(unit, host);
    }
    SOC_IF_ERROR_RETURN(trunk_check(unit, *host));
    _dsw_l3_host_entry_t copy = *host;
    copy.flags &= ~L3_HIT_CLEAR;
    const int found = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get>(unit, &copy, nullptr);
    if (found == SOC_E_NONE) return SOC_E_EXISTS;
    if (found != SOC_E_NOT_FOUND) return found;
    int nh = -1;
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_init_add(unit, host, nullptr, &nh));
    host->hw_index = -1;
    int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_add>(unit, host, nh);
    if (rv < 0) (void)dsw_dov3_nh_del(unit, nh);
    if ((rv == SOC_E_FULL || rv == SOC_E_DISABLED) && (host->flags & L3_HOST_AS_ROUTE)) {
        rv = dsw_dov3_host_as_route(unit, host, L3_HOST_AS_ROUTE_ADD, rv);
    }
    return rv;
}

int dsw_dov3_l3_del(int unit, _dsw_l3_host_entry_t *host) {
    SOC_IF_ERROR_RETURN(common_checks(unit, host));
    if (multicast_key(*host)) return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_ipmc_del>(unit, host);
    _dsw_l3_host_entry_t copy = *host;
    copy.flags &= ~L3_HIT_CLEAR;
    int nh = -1;
    const int found = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get>(unit, &copy, &nh);
    if (found == SOC_E_NOT_FOUND || found == SOC_E_DISABLED) {
        return dsw_dov3_host_as_route(unit, host, L3_HOST_AS_ROUTE_DEL, found);
    }
    if (found < 0) return found;
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_del>(unit, host);
    if (rv < 0) return rv;
    SOC_IF_ERROR_RETURN(dsw_dov3_nh_del(unit, nh));
    return rv;
}

int dsw_dov3_l3_replace(int unit, _dsw_l3_host_entry_t *host) {
    SOC_IF_ERROR_RETURN(common_checks(unit, host));
    _dsw_l3_host_entry_t copy = *host;
    copy.flags &= ~L3_HIT_CLEAR;
    if (multicast_key(*host)) {
        SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_ipmc_get>(unit, &copy));
        host->hw_index = copy.hw_index;
        return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_ipmc_add>(unit, host);
    }
    SOC_IF_ERROR_RETURN(trunk_check(unit, *host));
    int old_nh = -1;
    const int found = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get>(unit, &copy, &old_nh);
    if (found == SOC_E_NOT_FOUND || found == SOC_E_DISABLED) {
        // Written to the route table, where the route add decides by L3_REPLACE.
        return dsw_dov3_host_as_route(unit, host, L3_HOST_AS_ROUTE_ADD, found);
    }
    if (found < 0) return found;
    int nh = -1;
    SOC_IF_ERROR_RETURN(_dsw_dov3_nh_init_add(unit, host, nullptr, &nh));
    host->hw_index = copy.hw_index;
    const int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_add>(unit, host, nh);
    if (rv < 0) {
        (void)dsw_dov3_nh_del(unit, nh);  // the entry keeps its old next hop
        return rv;
    }
    SOC_IF_ERROR_RETURN(dsw_dov3_nh_del(unit, old_nh));
    return rv;
}

int dsw_dov3_l3_get_by_index(int unit, int index, _dsw_l3_host_entry_t *host) {
    SOC_IF_ERROR_RETURN(common_checks(unit, host));
    if (host->flags & L3_IPMC) {
        return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_ipmc_get_by_idx>(unit, nullptr, index, host);
    }
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get_by_idx>(unit, nullptr, index, host,
                                                               static_cast<int *>(nullptr));
}

int dsw_dov3_l3_del_by_index(int unit, int index, uint32_t flags) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    _dsw_l3_host_entry_t e = {};
    e.flags = flags;
    SOC_IF_ERROR_RETURN(dsw_dov3_l3_get_by_index(unit, index, &e));
    return dsw_dov3_l3_del(unit, &e);
}

// ---- walks ------------------------------------------------------------------------------------

int _dsw_dov3_trvrs_flags_cmp(int unit, uint32_t walk_flags, uint32_t entry_flags, int *pos) {
    const bool walk6 = (walk_flags & L3_IP6) != 0;
    const bool entry6 = (entry_flags & L3_IP6) != 0;
    if (!walk6 && entry6) {
        if (pos != nullptr && two_position_chip(unit)) ++*pos;
        return L3_CMP_SKIP;
    }
    if (walk6 && !entry6) return L3_CMP_SKIP;
    if ((entry_flags & L3_IPMC) && (walk_flags & L3_IPMC) == 0) {
        if (walk6 && pos != nullptr && two_position_chip(unit)) ++*pos;
        return L3_CMP_SKIP;
    }
    return L3_CMP_MATCH;
}

int _dsw_dov3_l3_nh_intf_cmp(int unit, int intf, int nh_idx, int *result) {
    if (result == nullptr) return SOC_E_PARAM;
    *result = L3_CMP_SKIP;
    if (nh_idx == L3_NH_CPU_INDEX) return SOC_E_NONE;
    dsw_l3_egress_t nh = {};
    SOC_IF_ERROR_RETURN(dsw_dov3_nh_get(unit, nh_idx, &nh));
    if (nh.intf == intf) *result = L3_CMP_MATCH;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_prefix_cmp(int, void *pattern, _dsw_l3_host_entry_t *entry, int *, int *result) {
    const auto *p = static_cast<const _dsw_l3_host_entry_t *>(pattern);
    if (p == nullptr || entry == nullptr || result == nullptr) return SOC_E_PARAM;
    bool in = p->vrf == entry->vrf;
    if (in && (p->flags & L3_IP6)) {
        for (int i = 0; i < 16 && in; ++i) {
            in = (entry->ip6_addr[i] & p->ip6_mask[i]) == (p->ip6_addr[i] & p->ip6_mask[i]);
        }
    } else if (in) {
        in = (entry->ip_addr & p->ip_mask) == (p->ip_addr & p->ip_mask);
    }
    *result = in ? L3_CMP_MATCH : L3_CMP_SKIP;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_intf_cmp(int unit, void *pattern, _dsw_l3_host_entry_t *, int *nh_idx,
                          int *result) {
    const auto *p = static_cast<const IntfPattern *>(pattern);
    if (p == nullptr || nh_idx == nullptr || result == nullptr) return SOC_E_PARAM;
    int r = L3_CMP_SKIP;
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_nh_intf_cmp(unit, p->intf, *nh_idx, &r));
    const bool matched = r == L3_CMP_MATCH;
    *result = (matched == (p->negate == 0)) ? L3_CMP_MATCH : L3_CMP_SKIP;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_cmp_hit(int, void *pattern, _dsw_l3_host_entry_t *entry, int *, int *result) {
    const auto *p = static_cast<const uint32_t *>(pattern);
    if (p == nullptr || entry == nullptr || result == nullptr) return SOC_E_PARAM;
    *result = ((*p & L3_HIT_CLEAR) && (entry->flags & L3_HIT)) ? L3_CMP_SKIP : L3_CMP_MATCH;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_del_match(int unit, uint32_t flags, void *pattern, _dsw_l3_host_cmp_cb cmp,
                           dsw_l3_host_traverse_cb cb) {
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::l3_get_by_idx>(unit)) return SOC_E_UNAVAIL;
    int first = 0, last = -1;
    SOC_IF_ERROR_RETURN(walk_range(unit, flags, &first, &last));
    for (int p = first; p <= last; ++p) {
        _dsw_l3_host_entry_t e = {};
        e.flags = flags;
        int nh = -1;
        const int rv =
            _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get_by_idx>(unit, nullptr, p, &e, &nh);
        if (rv == SOC_E_NOT_FOUND) continue;
        if (rv < 0) return rv;
        if (_dsw_dov3_trvrs_flags_cmp(unit, flags, e.flags, &p) != L3_CMP_MATCH) continue;
        if (cmp != nullptr) {
            int result = L3_CMP_SKIP;
            SOC_IF_ERROR_RETURN(cmp(unit, pattern, &e, &nh, &result));
            if (result == L3_CMP_SKIP) continue;
        }
        e.flags &= ~L3_HIT_CLEAR;
        SOC_IF_ERROR_RETURN(dsw_dov3_l3_del(unit, &e));
        if (cb != nullptr) {
            dsw_l3_host_t host;
            _dsw_dov3_host_ent_init(unit, &e, 0, &host);
            (void)cb(unit, p, &host, nullptr);
        }
    }
    return SOC_E_NONE;
}

int dsw_dov3_l3_del_prefix(int unit, _dsw_l3_host_entry_t *pattern) {
    SOC_IF_ERROR_RETURN(common_checks(unit, pattern));
    return _dsw_dov3_l3_del_match(unit, pattern->flags, pattern, _dsw_dov3_l3_prefix_cmp, nullptr);
}

int dsw_dov3_l3_del_intf(int unit, _dsw_l3_host_entry_t *pattern, int negate) {
    SOC_IF_ERROR_RETURN(common_checks(unit, pattern));
    IntfPattern p = {pattern->intf, negate};
    const int nh_size = _dsw_l3_bk_info[unit].nh_table_size;
    if (_dsw_l3_egress_mode(unit) && p.intf >= L3_EGRESS_NH_BASE &&
        p.intf < L3_EGRESS_NH_BASE + nh_size) {
        dsw_l3_egress_t nh = {};
        SOC_IF_ERROR_RETURN(dsw_dov3_nh_get(unit, p.intf - L3_EGRESS_NH_BASE, &nh));
        p.intf = nh.intf;
    }
    const int rv4 = _dsw_dov3_l3_del_match(unit, 0, &p, _dsw_dov3_l3_intf_cmp, nullptr);
    const int rv6 = _dsw_dov3_l3_del_match(unit, L3_IP6, &p, _dsw_dov3_l3_intf_cmp, nullptr);
    return both_families(rv4, rv6);
}

int dsw_dov3_l3_del_all(int unit) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    const int rv4 = _dsw_dov3_l3_del_match(unit, 0, nullptr, nullptr, nullptr);
    const int rv6 = _dsw_dov3_l3_del_match(unit, L3_IP6, nullptr, nullptr, nullptr);
    return both_families(rv4, rv6);
}

int dsw_dov3_l3_age(int unit, uint32_t flags, dsw_l3_host_traverse_cb age_out) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (flags & L3_HIT) flags = L3_HIT_CLEAR;
    uint32_t pattern = flags;
    const int rv4 = _dsw_dov3_l3_del_match(unit, flags, &pattern, _dsw_dov3_l3_cmp_hit, age_out);
    pattern = flags | L3_IP6;
    const int rv6 =
        _dsw_dov3_l3_del_match(unit, flags | L3_IP6, &pattern, _dsw_dov3_l3_cmp_hit, age_out);
    return both_families(rv4, rv6);
}

int _dsw_dov3_l3_traverse(int unit, uint32_t flags, uint32_t start, uint32_t end,
                          dsw_l3_host_traverse_cb cb, void *user_data) {
    if (cb == nullptr) return SOC_E_NONE;
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::l3_get_by_idx>(unit)) return SOC_E_UNAVAIL;
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (((flags & L3_IP6) ? bk.l3_ip6_count : bk.l3_ip4_count) == 0) return SOC_E_NONE;
    void *buf = nullptr;
    int first = 1, count = 0;
    if (fp_routing(unit)) {
        count = fp_positions(unit);
    } else {
        const _dsw_l3_tbl_desc_t &d =
            _dsw_l3_md(unit)->tbl_desc[(flags & L3_IP6) ? L3_TBL_IP6_UC : L3_TBL_IP4_UC];
        SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_dma(unit, d.mem, d.entry_bytes, "l3_tbl", &buf, &count));
        first = 0;
    }
    int rv = SOC_E_NONE;
    if (uint32_t(count) < start || uint32_t(count) < end || end < start) {
        if (buf != nullptr) soc_cm_sfree(unit, buf);
        return SOC_E_NOT_FOUND;
    }
    uint32_t n = 0;
    for (int p = first; rv >= 0 && p < first + count; ++p) {
        _dsw_l3_host_entry_t e = {};
        e.flags = flags;
        int nh = -1;
        const int got = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get_by_idx>(unit, buf, p, &e, &nh);
        if (got == SOC_E_NOT_FOUND) continue;
        if (got < 0) {
            rv = got;
            break;
        }
        if (_dsw_dov3_trvrs_flags_cmp(unit, flags, e.flags, &p) != L3_CMP_MATCH) continue;
        ++n;
        if (n < start) continue;
        if (n > end) break;
        rv = _dsw_dov3_l3_get_nh_info(unit, &e, nh);
        if (rv < 0) break;
        dsw_l3_host_t host;
        _dsw_dov3_host_ent_init(unit, &e, 1, &host);
        (void)cb(unit, int(n), &host, user_data);
    }
    if (buf != nullptr) soc_cm_sfree(unit, buf);
    return rv == SOC_E_NOT_FOUND ? SOC_E_NONE : rv;
}

int dsw_dov3_l3_ip4_traverse(int unit, uint32_t start, uint32_t end, dsw_l3_host_traverse_cb cb,
                             void *user_data) {
    return _dsw_dov3_l3_traverse(unit, 0, start, end, cb, user_data);
}

int dsw_dov3_l3_ip6_traverse(int unit, uint32_t start, uint32_t end, dsw_l3_host_traverse_cb cb,
                             void *user_data) {
    return _dsw_dov3_l3_traverse(unit, L3_IP6, start, end, cb, user_data);
}

// ---- conflict search --------------------------------------------------------------------------

int dsw_dov3_l3_conflict_get(int unit, dsw_l3_key_t *key, dsw_l3_key_t *keys, int max, int *count) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (key == nullptr || keys == nullptr || count == nullptr || max <= 0) return SOC_E_PARAM;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::l3_get_by_idx>(unit) ||
        !_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::l3_bucket_get>(unit)) {
        return SOC_E_UNAVAIL;
    }
    *count = 0;
    _dsw_l3_host_entry_t e;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ip_key_to_l3cfg(unit, key, &e));
    int bucket[2] = {0, 0};
    SOC_IF_ERROR_RETURN(
        _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_bucket_get>(unit, &e, &bucket[0], &bucket[1]));
    const int per_bucket = (SOC_INFO(unit).chip & CHIP_RIV56224) ? 8 : 4;
    for (int bank = 0; bank < 2; ++bank) {
        for (int i = 0; i < per_bucket; ++i) {
            const int pos = bucket[bank] + i;
            _dsw_l3_host_entry_t r = {};
            int rv = _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::l3_get_by_idx>(
                unit, nullptr, pos, &r, static_cast<int *>(nullptr));
            if (rv == SOC_E_NOT_FOUND) continue;
            if (rv < 0) return rv;
            if (r.flags & (L3_IP6 | L3_IPMC)) {
                const bool two = two_position_chip(unit) && (r.flags & L3_IP6);
                const uint32_t kind = r.flags;
                SOC_IF_ERROR_RETURN(dsw_dov3_l3_get_by_index(unit, two ? pos / 2 : pos, &r));
                if (kind & L3_IP6) i += (kind & L3_IPMC) ? 3 : 1;
            }
            SOC_IF_ERROR_RETURN(_dsw_dov3_l3cfg_to_ipkey(unit, &keys[*count], &r));
            if (++*count == max) return SOC_E_NONE;
        }
    }
    return SOC_E_NONE;
}
