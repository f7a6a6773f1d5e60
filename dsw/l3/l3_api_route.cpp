// The public L3 host and route calls' implementations and their older forms: argument checks and
// the conversion of the public records into the internal host and route records, handed to the
// chip-family slots 83 to 111 (IPv4 and IPv6 slots chosen by L3_IP6).
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "dsw/l3/l3_api.h"
#include "dsw/mdsw.h"
#include "dsw/records.h"
#include "sal/core/alloc.h"
#include "soc/feature.h"

namespace {

// The callback of the older age call, one for all units.
dsw_l3_host_traverse_cb old_age_out = nullptr;

bool ip6(uint32_t flags) {
    return (flags & L3_IP6) != 0;
}

int host_checks(int unit, const dsw_l3_host_t *host) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (host == nullptr) return SOC_E_PARAM;
    if (host->vrf < 0 || host->vrf > _dsw_l3_vrf_max(unit)) return SOC_E_PARAM;
    return SOC_E_NONE;
}

bool route_vrf_bad(int unit, int vrf) {
    return vrf < -2 || vrf > _dsw_l3_vrf_max(unit);
}

int route_checks(int unit, const dsw_l3_route_t *route) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (route == nullptr || route_vrf_bad(unit, route->vrf)) return SOC_E_PARAM;
    return SOC_E_NONE;
}

void host_key(_dsw_l3_host_entry_t *e, const dsw_l3_host_t *host) {
    std::memset(e, 0, sizeof(*e));
    e->flags = host->flags;
    e->vrf = host->vrf;
    if (ip6(host->flags)) {
        std::memcpy(e->ip6_addr, host->ip6_addr, 16);
    } else {
        e->ip_addr = host->ip_addr;
    }
}

// The route's key: IPv4 masked with the mask's length, IPv6 unmasked with the length of its
// mask (at most 64). `add` also refuses a zero mask with a subnet that is not zero.
int route_key(_dsw_l3_route_entry_t *e, const dsw_l3_route_t *route, bool add) {
    if (ip6(route->flags)) {
        static const uint8_t zero[16] = {};
        const int len = dsw_ip6_mask_length(route->ip6_mask);
        if (len > 64) return SOC_E_PARAM;
        if (add && len == 0 && std::memcmp(route->ip6_addr, zero, 16) != 0) return SOC_E_PARAM;
        std::memcpy(e->ip6_addr, route->ip6_addr, 16);
        e->prefix_len = len;
        return SOC_E_NONE;
    }
    if (add && route->ip_mask == 0 && route->ip_addr != 0) return SOC_E_PARAM;
    e->ip_addr = route->ip_addr & route->ip_mask;
    e->prefix_len = dsw_ip_mask_length(route->ip_mask);
    e->gateway = route->gateway;
    return SOC_E_NONE;
}

void route_fill(dsw_l3_route_t *route, const _dsw_l3_route_entry_t &e) {
    std::memcpy(route->mac_addr, e.nh_mac, 6);
    route->gateway = e.gateway;
    route->intf = e.intf;
    route->port_tgid = e.port_tgid;
    route->module = e.module;
    route->flags = e.flags;
    route->mpls_label = e.mpls_label;
    route->tunnel_option = e.tunnel_option;
}

// The older age call's callback: hands each aged host to the callback kept for all units.
int _dsw_l3_host_ageout(int unit, int index, dsw_l3_host_t *host, void *user_data) {
    if (old_age_out != nullptr) (void)old_age_out(unit, index, host, user_data);
    return SOC_E_NONE;
}

}  // namespace

// Hosts.

int dsw_esw_l3_host_find(int unit, dsw_l3_host_t *info) {
    SOC_IF_ERROR_RETURN(host_checks(unit, info));
    _dsw_l3_host_entry_t e;
    host_key(&e, info);
    if (!ip6(info->flags) && info->ip_addr == 0xffffffffu) return SOC_E_NOT_FOUND;
    SOC_IF_ERROR_RETURN(ip6(info->flags) ? _mdsw_call<&mdsw_driver_t::mdsw_l3_ip6_get>(unit, &e)
                                         : _mdsw_call<&mdsw_driver_t::mdsw_l3_get>(unit, &e));
    info->flags = e.flags;
    if (e.flags & L3_IPMC) info->ipmc_index = e.ipmc_index;
    std::memcpy(info->mac_addr, e.nh_mac, 6);
    info->intf = e.intf;
    info->port_tgid = e.port_tgid;
    info->module = e.module;
    return SOC_E_NONE;
}

int dsw_esw_l3_host_add(int unit, dsw_l3_host_t *info) {
    SOC_IF_ERROR_RETURN(host_checks(unit, info));
    if (info->priority < 0 || info->priority > 7) return SOC_E_PARAM;
    _dsw_l3_host_entry_t e;
    host_key(&e, info);
    std::memcpy(e.nh_mac, info->mac_addr, 6);
    e.intf = info->intf;
    e.module = info->module;
    e.port_tgid = info->port_tgid;
    e.priority = info->priority;
    const bool v6 = ip6(info->flags);
    if (info->flags & L3_REPLACE) {
        return v6 ? _mdsw_call<&mdsw_driver_t::mdsw_l3_ip6_replace>(unit, &e)
                  : _mdsw_call<&mdsw_driver_t::mdsw_l3_replace>(unit, &e);
    }
    return v6 ? _mdsw_call<&mdsw_driver_t::mdsw_l3_ip6_add>(unit, &e)
              : _mdsw_call<&mdsw_driver_t::mdsw_l3_add>(unit, &e);
}

int dsw_esw_l3_host_delete(int unit, dsw_l3_host_t *ip_addr) {
    SOC_IF_ERROR_RETURN(host_checks(unit, ip_addr));
    dsw_l3_host_t found;
    dsw_l3_host_t_init(&found);
    found.flags = ip_addr->flags & L3_IP6;
    found.vrf = ip_addr->vrf;
    found.ip_addr = ip_addr->ip_addr;
    std::memcpy(found.ip6_addr, ip_addr->ip6_addr, 16);
    SOC_IF_ERROR_RETURN(dsw_l3_host_find(unit, &found));
    _dsw_l3_host_entry_t e;
    host_key(&e, &found);
    return ip6(found.flags) ? _mdsw_call<&mdsw_driver_t::mdsw_l3_ip6_del>(unit, &e)
                            : _mdsw_call<&mdsw_driver_t::mdsw_l3_del>(unit, &e);
}

int dsw_esw_l3_host_delete_by_network(int unit, dsw_l3_route_t *ip_addr) {
    if (ip_addr == nullptr) return SOC_E_PARAM;
    if (ip_addr->vrf < 0 || ip_addr->vrf > _dsw_l3_vrf_max(unit)) return SOC_E_PARAM;
    _dsw_l3_host_entry_t e = {};
    e.vrf = ip_addr->vrf;
    if (ip6(ip_addr->flags)) {
        std::memcpy(e.ip6_addr, ip_addr->ip6_addr, 16);
        std::memcpy(e.ip6_mask, ip_addr->ip6_mask, 16);
        e.flags = L3_IP6;
        return _mdsw_call<&mdsw_driver_t::mdsw_l3_ip6_del_prefix>(unit, &e);
    }
    e.ip_addr = ip_addr->ip_addr;
    e.ip_mask = ip_addr->ip_mask;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_del_prefix>(unit, &e);
}

int dsw_esw_l3_host_delete_by_interface(int unit, dsw_l3_host_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (info == nullptr) return SOC_E_PARAM;
    _dsw_l3_host_entry_t e = {};
    e.intf = info->intf;
    const int negate = (info->flags & L3_NEGATE) ? 1 : 0;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_del_intf>(unit, &e, negate);
}

int dsw_esw_l3_host_delete_all(int unit, dsw_l3_host_t *) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_del_all>(unit);
}

int dsw_esw_l3_host_conflict_get(int unit, dsw_l3_key_t *ipkey, dsw_l3_key_t *cf_array, int cf_max,
                                 int *cf_count) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (ipkey == nullptr) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_conflict_get>(unit, ipkey, cf_array, cf_max,
                                                            cf_count);
}

int dsw_esw_l3_host_age(int unit, uint32_t flags, dsw_l3_host_traverse_cb age_cb, void *) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_age>(unit, flags, age_cb);
}

int dsw_esw_l3_host_traverse(int unit, uint32_t flags, uint32_t start, uint32_t end,
                             dsw_l3_host_traverse_cb cb, void *user_data) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (cb == nullptr) return SOC_E_PARAM;
    return ip6(flags)
               ? _mdsw_call<&mdsw_driver_t::mdsw_l3_ip6_traverse>(unit, start, end, cb, user_data)
               : _mdsw_call<&mdsw_driver_t::mdsw_l3_ip4_traverse>(unit, start, end, cb, user_data);
}

int dsw_esw_l3_host_invalidate_entry(int unit, dsw_ip_t) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (soc_feature(unit, soc_feature_l3) && !_dsw_l3_up(unit)) return SOC_E_INIT;
    return SOC_E_UNAVAIL;
}

int dsw_esw_l3_host_validate_entry(int unit, dsw_ip_t ipaddr) {
    return dsw_esw_l3_host_invalidate_entry(unit, ipaddr);
}

// The older host calls.

int dsw_esw_l3_ip_find(int unit, dsw_l3_host_t *info) {
    return dsw_esw_l3_host_find(unit, info);
}

int dsw_esw_l3_ip_add(int unit, dsw_l3_host_t *info) {
    return dsw_esw_l3_host_add(unit, info);
}

int dsw_esw_l3_ip_update_entry_by_key(int unit, dsw_l3_host_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (info == nullptr) return SOC_E_PARAM;
    info->flags |= L3_REPLACE;
    return dsw_esw_l3_host_add(unit, info);
}

int dsw_esw_l3_ip_delete(int unit, dsw_ip_t ip_addr) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    dsw_l3_host_t host;
    dsw_l3_host_t_init(&host);
    host.ip_addr = ip_addr;
    SOC_IF_ERROR_RETURN(dsw_l3_ip_find(unit, &host));
    _dsw_l3_host_entry_t e = {};
    e.flags = host.flags;
    e.ip_addr = ip_addr;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_del>(unit, &e);
}

int dsw_esw_l3_ip_delete_by_prefix(int unit, dsw_ip_t ip_addr, dsw_ip_t mask) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    _dsw_l3_host_entry_t e = {};
    e.ip_addr = ip_addr;
    e.ip_mask = mask;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_del_prefix>(unit, &e);
}

int dsw_esw_l3_ip_delete_by_interface(int unit, int intf) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    _dsw_l3_host_entry_t e = {};
    e.intf = intf;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_del_intf>(unit, &e, 0);
}

int dsw_esw_l3_ip_delete_all(int unit) {
    return dsw_esw_l3_host_delete_all(unit, nullptr);
}

int dsw_esw_l3_ip_find_index(int unit, int, dsw_l3_host_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (info == nullptr) return SOC_E_PARAM;
    return SOC_E_UNAVAIL;
}

int dsw_esw_l3_conflict_get(int unit, dsw_l3_key_t *ipkey, dsw_l3_key_t *cf_array, int cf_max,
                            int *cf_count) {
    return dsw_esw_l3_host_conflict_get(unit, ipkey, cf_array, cf_max, cf_count);
}

int dsw_esw_l3_age(int unit, uint32_t flags, dsw_l3_host_traverse_cb age_out) {
    old_age_out = age_out;
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_age>(unit, flags, _dsw_l3_host_ageout);
}

int dsw_esw_l3_invalidate_entry(int unit, dsw_ip_t ipaddr) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return dsw_esw_l3_host_invalidate_entry(unit, ipaddr);
}

int dsw_esw_l3_validate_entry(int unit, dsw_ip_t ipaddr) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return dsw_esw_l3_host_validate_entry(unit, ipaddr);
}

// Routes.

int dsw_esw_l3_route_add(int unit, dsw_l3_route_t *info) {
    SOC_IF_ERROR_RETURN(route_checks(unit, info));
    if (info->priority < 0 || info->priority > 7) return SOC_E_PARAM;
    _dsw_l3_route_entry_t e = {};
    std::memcpy(e.nh_mac, info->mac_addr, 6);
    e.intf = info->intf;
    e.module = info->module;
    e.port_tgid = info->port_tgid;
    e.vid = info->vlan;
    e.flags = info->flags;
    e.priority = info->priority;
    e.vrf = info->vrf;
    e.tunnel_option = static_cast<uint16_t>(info->tunnel_option & 0xffff);
    e.mpls_label = info->mpls_label;
    SOC_IF_ERROR_RETURN(route_key(&e, info, true));
    return ip6(info->flags) ? _mdsw_call<&mdsw_driver_t::mdsw_defip_ip6_add>(unit, &e)
                            : _mdsw_call<&mdsw_driver_t::mdsw_defip_add>(unit, &e);
}

int dsw_esw_l3_route_delete(int unit, dsw_l3_route_t *info) {
    SOC_IF_ERROR_RETURN(route_checks(unit, info));
    _dsw_l3_route_entry_t e = {};
    e.vid = info->vlan;
    e.flags = info->flags;
    e.vrf = info->vrf;
    if (info->flags & L3_MULTIPATH) {
        std::memcpy(e.nh_mac, info->mac_addr, 6);
        e.intf = info->intf;
        e.port_tgid = info->port_tgid;
        e.module = info->module;
    }
    SOC_IF_ERROR_RETURN(route_key(&e, info, false));
    return ip6(info->flags) ? _mdsw_call<&mdsw_driver_t::mdsw_defip_ip6_del>(unit, &e)
                            : _mdsw_call<&mdsw_driver_t::mdsw_defip_del>(unit, &e);
}

int dsw_esw_l3_route_get(int unit, dsw_l3_route_t *info) {
    SOC_IF_ERROR_RETURN(route_checks(unit, info));
    _dsw_l3_route_entry_t e = {};
    e.flags = info->flags;
    e.vrf = info->vrf;
    SOC_IF_ERROR_RETURN(route_key(&e, info, false));
    SOC_IF_ERROR_RETURN(ip6(info->flags) ? _mdsw_call<&mdsw_driver_t::mdsw_defip_ip6_get>(unit, &e)
                                         : _mdsw_call<&mdsw_driver_t::mdsw_defip_get>(unit, &e));
    route_fill(info, e);
    return SOC_E_NONE;
}

int dsw_esw_l3_route_multipath_get(int unit, dsw_l3_route_t *the_route, dsw_l3_route_t *path_array,
                                   int max_path, int *path_count) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (the_route == nullptr || max_path < 1) return SOC_E_PARAM;
    if (route_vrf_bad(unit, the_route->vrf)) return SOC_E_PARAM;
    if (path_array == nullptr || path_count == nullptr) return SOC_E_PARAM;
    _dsw_l3_route_entry_t e = {};
    e.flags = the_route->flags;
    e.vrf = the_route->vrf;
    SOC_IF_ERROR_RETURN(route_key(&e, the_route, false));
    // The chip layer lists the paths as internal records; each goes back as a public one.
    auto *paths = static_cast<_dsw_l3_route_entry_t *>(
        sal_alloc(static_cast<unsigned>(max_path) * sizeof(_dsw_l3_route_entry_t), "l3_paths"));
    if (paths == nullptr) return SOC_E_MEMORY;
    std::memset(paths, 0, static_cast<size_t>(max_path) * sizeof(*paths));
    int count = 0;
    const int rv = ip6(the_route->flags) ? _mdsw_call<&mdsw_driver_t::mdsw_defip_ip6_ecmp_get_all>(
                                               unit, &e, paths, max_path, &count)
                                         : _mdsw_call<&mdsw_driver_t::mdsw_defip_ecmp_get_all>(
                                               unit, &e, paths, max_path, &count);
    if (rv >= 0) {
        if (count > max_path) count = max_path;
        for (int i = 0; i < count; ++i) route_fill(&path_array[i], paths[i]);
        *path_count = count;
    }
    sal_free(paths);
    return rv;
}

int dsw_esw_l3_route_delete_by_interface(int unit, dsw_l3_route_t *info) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (info == nullptr) return SOC_E_PARAM;
    _dsw_l3_route_entry_t e = {};
    e.intf = info->intf;
    e.flags = info->flags;
    const int negate = (info->flags & L3_NEGATE) ? 1 : 0;
    return _mdsw_call<&mdsw_driver_t::mdsw_defip_del_intf>(unit, &e, negate);
}

int dsw_esw_l3_route_delete_all(int unit, dsw_l3_route_t *) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_defip_del_all>(unit);
}

int dsw_esw_l3_route_traverse(int unit, uint32_t flags, uint32_t start, uint32_t end,
                              dsw_l3_route_traverse_cb trav_fn, void *user_data) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return ip6(flags) ? _mdsw_call<&mdsw_driver_t::mdsw_defip_ip6_traverse>(unit, start, end,
                                                                            trav_fn, user_data)
                      : _mdsw_call<&mdsw_driver_t::mdsw_defip_ip4_traverse>(unit, start, end,
                                                                            trav_fn, user_data);
}

int dsw_esw_l3_route_age(int unit, uint32_t, dsw_l3_route_traverse_cb age_out, void *) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_defip_age>(unit, age_out);
}

// The older route calls.

int dsw_esw_l3_defip_add(int unit, dsw_l3_route_t *info) {
    return dsw_esw_l3_route_add(unit, info);
}

int dsw_esw_l3_defip_delete(int unit, dsw_l3_route_t *info) {
    return dsw_esw_l3_route_delete(unit, info);
}

int dsw_esw_l3_defip_get(int unit, dsw_l3_route_t *info) {
    return dsw_esw_l3_route_get(unit, info);
}

int dsw_esw_l3_defip_delete_by_interface(int unit, int intf) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    dsw_l3_route_t route;
    dsw_l3_route_t_init(&route);
    route.intf = intf;
    return dsw_esw_l3_route_delete_by_interface(unit, &route);
}

int dsw_esw_l3_defip_delete_all(int unit) {
    return dsw_esw_l3_route_delete_all(unit, nullptr);
}

int dsw_esw_l3_defip_traverse(int unit, dsw_l3_route_traverse_cb trav_fn, uint32_t start,
                              uint32_t end) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (end < start) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_defip_ip4_traverse>(unit, start, end, trav_fn, nullptr);
}

int dsw_esw_l3_defip_age(int unit, dsw_l3_route_traverse_cb age_out) {
    return dsw_esw_l3_route_age(unit, 0, age_out, nullptr);
}

int dsw_esw_l3_defip_find_index(int unit, int, dsw_l3_route_t *info) {
    SOC_IF_ERROR_RETURN(route_checks(unit, info));
    return SOC_E_UNAVAIL;
}
