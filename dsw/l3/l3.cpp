// The public L3 calls' implementations: start-up and status, interfaces and their older calls,
// and the forwarders of tunnels, egress and multipath objects and the IPv6 prefix map. They
// check their arguments and hand the work to the chip-family slots (73 to 82, 112) or to the
// DOV3 functions. Hosts and routes are in l3_api_route.cpp.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "soc/chip_family.h"
#include "dsw/l3/l3_api.h"
#include "dsw/mdsw.h"
#include "dsw/records.h"
#include "soc/drv/info.h"
#include "soc/feature.h"

namespace {

// Set once the first L3 start-up of any unit has zeroed all bookkeeping records.
bool l3_bk_info_cleared = false;

// The unit is checked before the pointer, so a null record on a unit that is not started reports
// the unit's state.
int intf_checks(int unit, const dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (intf == nullptr) return SOC_E_PARAM;
    return SOC_E_NONE;
}

}  // namespace

// The common gate of the calls that need a running unit. The order decides the code returned: a
// bad unit first, then a chip without L3, then L3 not started. A unit at or above L3_BK_UNITS has
// no bookkeeping record and so ends as not started.
int _dsw_l3_check_ufi(int unit) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_l3)) return SOC_E_UNAVAIL;
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    return SOC_E_NONE;
}

// The gate for work done by the DOV3 functions. It tests the chip and its L3 feature but not
// whether L3 was started; callers that need that run _dsw_l3_check_ufi first.
int _dsw_l3_check_x(int unit) {
    if (!_dsw_chip_in(unit, CHIP_DOV3) || !soc_feature(unit, soc_feature_l3)) {
        return SOC_E_UNAVAIL;
    }
    return SOC_E_NONE;
}

// A failed query yields 0, which leaves VRF 0 as the one value dsw_esw_l3_intf_create accepts.
int _dsw_l3_vrf_max(int unit) {
    uint16_t max = 0;
    if (soc_max_supported_vrf_get(unit, &max) < 0) return 0;
    return max;
}

// An interface needs a unicast address of its own. The lowest bit of the first byte marks group
// addresses, so 01:00:5e:00:00:02 and the broadcast address are refused, as is all zeros. The
// pointer must lead to six bytes; null is not tested.
bool _dsw_l3_mac_bad(const uint8_t *mac) {
    static const uint8_t zero[6] = {};
    return (mac[0] & 1) != 0 || std::memcmp(mac, zero, 6) == 0;
}

// VLAN 0 and ids from 4096 up are refused, while 4095 still passes.
bool _dsw_l3_vlan_bad(int vlan) {
    return vlan == 0 || vlan > 4095;
}

int dsw_esw_l3_init(int unit) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_l3)) return SOC_E_UNAVAIL;
    // The records of all units are zeroed together, and just once: doing it again when a second
    // unit starts would wipe the state of the first.
    if (!l3_bk_info_cleared) {
        std::memset(_dsw_l3_bk_info, 0, sizeof(_dsw_l3_bk_info));
        l3_bk_info_cleared = true;
    }
    const int rv = _mdsw_call<&mdsw_driver_t::mdsw_l3_tables_init>(unit);
    if (rv < 0) return rv;
    // Set after the chip's tables are ready, so a failed first start leaves the unit refused by
    // _dsw_l3_check_ufi.
    if (unit < L3_BK_UNITS) _dsw_l3_bk_info[unit].l3_initialized = 1;
    return SOC_E_NONE;
}

int dsw_esw_l3_cleanup(int unit) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    // Without a valid record there are no hosts, routes or interfaces to take down, but the chip's
    // tables are still released, and the call succeeds.
    if (!l3_bk_info_cleared || !_dsw_l3_up(unit)) {
        (void)_mdsw_call<&mdsw_driver_t::mdsw_l3_tables_cleanup>(unit);
        return SOC_E_NONE;
    }
    // Each step's result is ignored: the clean-up goes on through all of them.
    (void)dsw_ipmc_detach(unit);
    (void)dsw_l3_defip_delete_all(unit);
    (void)dsw_l3_ip_delete_all(unit);
    (void)_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_del_all>(unit);
    (void)_mdsw_call<&mdsw_driver_t::mdsw_l3_tables_cleanup>(unit);
    // The mark falls last, because calls that pass through _dsw_l3_check_ufi are refused once it
    // is 0, and the steps above still need the unit to count as started.
    _dsw_l3_bk_info[unit].l3_initialized = 0;
    return SOC_E_NONE;
}

// Zeroing the record also drops the intf_arl bits. Chips outside CHIP_ZEDOVIRA_FAMILY, and
// CHIP_DIR56218, are then marked started without touching their tables; the others get
// SOC_E_UNAVAIL and stay down until dsw_esw_l3_init runs.
int _dsw_l3_reinit(int unit) {
    if (!_dsw_chip_unit(unit) || unit >= L3_BK_UNITS) return SOC_E_UNIT;
    std::memset(&_dsw_l3_bk_info[unit], 0, sizeof(_dsw_l3_bk_info[unit]));
    if (!_dsw_chip_in(unit, CHIP_ZEDOVIRA_FAMILY) || _dsw_chip_in(unit, CHIP_DIR56218)) {
        _dsw_l3_bk_info[unit].l3_initialized = 1;
        return SOC_E_NONE;
    }
    return SOC_E_UNAVAIL;
}

// The slot's result is dropped, so a started unit reports success even when its chip could not
// carry out the request.
int dsw_esw_l3_enable_set(int unit, int enable) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    (void)_mdsw_call<&mdsw_driver_t::mdsw_l3_enable>(unit, enable);
    return SOC_E_NONE;
}

int dsw_esw_l3_info(int unit, dsw_l3_info_t *l3info) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (l3info == nullptr) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_info>(unit, l3info);
}

// Each free count is a limit minus its use, taken from one info snapshot. Any output pointer may
// be null when the caller does not want that number.
int dsw_esw_l3_status(int unit, int *free_l3intf, int *free_l3, int *free_defip,
                      int *free_lpm_blk) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    dsw_l3_info_t info;
    dsw_l3_info_t_init(&info);
    SOC_IF_ERROR_RETURN(dsw_l3_info(unit, &info));
    const int *w = info.words;
    int free_hosts = w[12] - w[14];
    int free_routes = w[13] - w[15];
    // With limits w[12] = 100 and w[13] = 50 and uses w[14] = 30 and w[15] = 10, separate tables
    // leave 70 hosts and 40 routes. Under shared rules both lose the full 40 in use, which leaves
    // 60 and 10.
    if (soc_feature(unit, soc_feature_fp_based_routing)) {
        // Hosts and routes share the routing rules: what one takes the other cannot have.
        free_hosts = w[12] - (w[14] + w[15]);
        free_routes = w[13] - (w[14] + w[15]);
    }
    if (free_l3intf != nullptr) *free_l3intf = w[2] - w[7];
    if (free_l3 != nullptr) *free_l3 = free_hosts;
    if (free_defip != nullptr) *free_defip = free_routes;
    if (free_lpm_blk != nullptr) *free_lpm_blk = w[10] - w[11];
    return SOC_E_NONE;
}

// Does nothing and succeeds for any unit, even one that was not started.
int dsw_esw_l3_untagged_update(int) {
    return SOC_E_NONE;
}

int dsw_esw_l3_route_max_ecmp_set(int unit, int max) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    SOC_IF_ERROR_RETURN(_dsw_l3_check_x(unit));
    return dsw_dov3_max_ecmp_set(unit, max);
}

int dsw_esw_l3_route_max_ecmp_get(int unit, int *max) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (max == nullptr) return SOC_E_PARAM;
    // The output is set to 0 only after all checks have passed, so a refused call leaves the
    // caller's value alone.
    SOC_IF_ERROR_RETURN(_dsw_l3_check_x(unit));
    *max = 0;
    return dsw_dov3_max_ecmp_get(unit, max);
}

// Another name for the route call's limit: both pairs of calls read and write the same setting.
int dsw_esw_l3_defip_max_ecmp_set(int unit, int max) {
    return dsw_esw_l3_route_max_ecmp_set(unit, max);
}

int dsw_esw_l3_defip_max_ecmp_get(int unit, int *max) {
    return dsw_esw_l3_route_max_ecmp_get(unit, max);
}

// Interfaces.

int dsw_esw_l3_intf_create(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    // The upper bound is inclusive: with a maximum of 3, VRFs 0 to 3 pass.
    if (intf->vrf < 0 || intf->vrf > _dsw_l3_vrf_max(unit)) return SOC_E_PARAM;
    if (_dsw_l3_mac_bad(intf->mac_addr) || _dsw_l3_vlan_bad(intf->vlan)) return SOC_E_PARAM;
    if (intf->ttl < 0 || intf->ttl > 255) return SOC_E_PARAM;
    // The chip layer works on a private copy with just the fields chosen here. A tunnel_idx or
    // intf_aux_a set by the caller is not passed on, and the caller's record stays unchanged on
    // failure.
    dsw_l3_intf_t rec;
    dsw_l3_intf_t_init(&rec);
    std::memcpy(rec.mac_addr, intf->mac_addr, 6);
    rec.vlan = intf->vlan;
    rec.flags = intf->flags;
    rec.vrf = intf->vrf;
    rec.intf_aux_b = intf->intf_aux_b;
    rec.ttl = intf->ttl;
    // Without L3_WITH_ID the chip layer picks the id, and the caller's record receives it only on
    // success. An id the caller left in the record is ignored.
    if (!(intf->flags & L3_WITH_ID)) {
        SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_create>(unit, &rec));
        intf->intf_id = rec.intf_id;
        return SOC_E_NONE;
    }
    rec.intf_id = intf->intf_id;
    dsw_l3_intf_t old;
    dsw_l3_intf_t_init(&old);
    old.intf_id = intf->intf_id;
    // Looks up what the id holds now. Finding nothing is the normal case for a new interface, and
    // L3_REPLACE on an unused id simply creates it. Other errors stop the call, since the old
    // contents would be unknown.
    const int rv = dsw_l3_intf_get(unit, &old);
    if (rv == SOC_E_NONE) {
        if (!(intf->flags & L3_REPLACE)) return SOC_E_EXISTS;
        // The old router MAC leaves the L2 table before the new contents are written.
        _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
        // The intf_arl bit tells that this interface's MAC was put in the L2 table. The deletion
        // needs the old MAC and VLAN, which are known only until the entry is overwritten. The bit
        // is cleared after the deletion succeeds, so a failure keeps the record true and the
        // interface as it was.
        if (_dsw_l3_bit_get(bk.intf_arl, old.intf_id)) {
            SOC_IF_ERROR_RETURN(dsw_l2_addr_delete(unit, old.mac_addr, old.vlan));
            _dsw_l3_bit_clr(bk.intf_arl, old.intf_id);
        }
    } else if (rv != SOC_E_NOT_FOUND) {
        return rv;
    }
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_intf_id_create>(unit, &rec);
}

// Only intf_id selects the interface; the other fields of the caller's record are not read.
int dsw_esw_l3_intf_delete(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    dsw_l3_intf_t rec;
    dsw_l3_intf_t_init(&rec);
    rec.intf_id = intf->intf_id;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_intf_del>(unit, &rec);
}

int dsw_esw_l3_intf_delete_all(int unit) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_intf_del_all>(unit);
}

// Searches by MAC and VLAN together and writes back just the id; dsw_esw_l3_intf_get then fetches
// the rest.
int dsw_esw_l3_intf_find(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    if (_dsw_l3_mac_bad(intf->mac_addr) || _dsw_l3_vlan_bad(intf->vlan)) return SOC_E_PARAM;
    dsw_l3_intf_t rec;
    dsw_l3_intf_t_init(&rec);
    std::memcpy(rec.mac_addr, intf->mac_addr, 6);
    rec.vlan = intf->vlan;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_lookup>(unit, &rec));
    intf->intf_id = rec.intf_id;
    return SOC_E_NONE;
}

// Searches by VLAN alone, so the MAC is an output here and is not checked. Unlike
// dsw_esw_l3_intf_get it hands back the flags of the record found.
int dsw_esw_l3_intf_find_vlan(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    if (_dsw_l3_vlan_bad(intf->vlan)) return SOC_E_PARAM;
    dsw_l3_intf_t rec;
    dsw_l3_intf_t_init(&rec);
    rec.vlan = intf->vlan;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_get_by_vid>(unit, &rec));
    intf->intf_id = rec.intf_id;
    std::memcpy(intf->mac_addr, rec.mac_addr, 6);
    intf->tunnel_idx = rec.tunnel_idx;
    intf->flags = rec.flags;
    intf->vrf = rec.vrf;
    intf->ttl = rec.ttl;
    intf->intf_aux_a = rec.intf_aux_a;
    intf->intf_aux_b = rec.intf_aux_b;
    return SOC_E_NONE;
}

int dsw_esw_l3_intf_get(int unit, dsw_l3_intf_t *intf) {
    SOC_IF_ERROR_RETURN(intf_checks(unit, intf));
    dsw_l3_intf_t rec;
    dsw_l3_intf_t_init(&rec);
    rec.intf_id = intf->intf_id;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_get>(unit, &rec));
    std::memcpy(intf->mac_addr, rec.mac_addr, 6);
    intf->vlan = rec.vlan;
    intf->tunnel_idx = rec.tunnel_idx;
    intf->vrf = rec.vrf;
    intf->ttl = rec.ttl;
    intf->intf_aux_a = rec.intf_aux_a;
    intf->intf_aux_b = rec.intf_aux_b;
    // The flags are reported as 0 whatever the slot returned, so a caller's own L3_WITH_ID or
    // L3_REPLACE does not survive the call.
    intf->flags = 0;
    return SOC_E_NONE;
}

// The older interface calls.

namespace {

// Wraps the older arguments in a record and returns the interface id, or a negative error. The
// index counts only when the flags hold L3_WITH_ID; otherwise the id returned is the one the chip
// layer chose.
int older_create(int unit, dsw_mac_t mac, dsw_vlan_t vid, int index, uint32_t flags) {
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    std::memcpy(intf.mac_addr, mac, 6);
    intf.vlan = vid;
    intf.intf_id = index;
    intf.flags = flags;
    SOC_IF_ERROR_RETURN(dsw_l3_intf_create(unit, &intf));
    return intf.intf_id;
}

int older_checks(int unit, const uint8_t *mac, int vid) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (_dsw_l3_mac_bad(mac) || _dsw_l3_vlan_bad(vid)) return SOC_E_PARAM;
    return SOC_E_NONE;
}

}  // namespace

// Returns the new interface's id itself, so 0 may be a valid id as well as a success. The
// arguments are checked before the unit, hence a bad MAC is reported even on a unit that is not
// started.
int dsw_esw_l3_interface_create(int unit, dsw_mac_t mac_addr, dsw_vlan_t vid, int add_to_arl) {
    if (_dsw_l3_mac_bad(mac_addr) || _dsw_l3_vlan_bad(vid)) return SOC_E_PARAM;
    return older_create(unit, mac_addr, vid, 0, add_to_arl ? L3_INTF_ADD_TO_ARL : 0);
}

int dsw_esw_l3_interface_id_create(int unit, dsw_mac_t mac_addr, dsw_vlan_t vid, int interface,
                                   int add_to_arl) {
    SOC_IF_ERROR_RETURN(older_checks(unit, mac_addr, vid));
    const uint32_t flags = L3_WITH_ID | (add_to_arl ? L3_INTF_ADD_TO_ARL : 0);
    const int rv = older_create(unit, mac_addr, vid, interface, flags);
    // older_create returns the id, but this call promises 0: creating interface 7 brings back 7,
    // which becomes SOC_E_NONE.
    return rv < 0 ? rv : SOC_E_NONE;
}

int dsw_esw_l3_interface_id_update(int unit, dsw_mac_t mac_addr, dsw_vlan_t vid, int interface,
                                   int add_to_arl) {
    SOC_IF_ERROR_RETURN(older_checks(unit, mac_addr, vid));
    // L3_REPLACE is what sets this apart from the create call: an id in use is overwritten instead
    // of giving SOC_E_EXISTS, and an unused one is created.
    const uint32_t flags = L3_WITH_ID | L3_REPLACE | (add_to_arl ? L3_INTF_ADD_TO_ARL : 0);
    const int rv = older_create(unit, mac_addr, vid, interface, flags);
    return rv < 0 ? rv : SOC_E_NONE;
}

// The caller's variable is written only when the MAC and VLAN pair is found.
int dsw_esw_l3_interface_lookup(int unit, dsw_mac_t mac_addr, dsw_vlan_t vid, int *interface) {
    SOC_IF_ERROR_RETURN(older_checks(unit, mac_addr, vid));
    if (interface == nullptr) return SOC_E_PARAM;
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    std::memcpy(intf.mac_addr, mac_addr, 6);
    intf.vlan = vid;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_lookup>(unit, &intf));
    *interface = intf.intf_id;
    return SOC_E_NONE;
}

int dsw_esw_l3_interface_destroy(int unit, int interface) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    intf.intf_id = interface;
    return _mdsw_call<&mdsw_driver_t::mdsw_l3_intf_del>(unit, &intf);
}

// Either output may be null, so a caller can ask for just the VLAN or just the MAC; mac_addr needs
// room for six bytes.
int dsw_esw_l3_interface_find(int unit, int interface, dsw_vlan_t *vid, dsw_mac_t mac_addr) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    intf.intf_id = interface;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_get>(unit, &intf));
    if (mac_addr != nullptr) std::memcpy(mac_addr, intf.mac_addr, 6);
    if (vid != nullptr) *vid = intf.vlan;
    return SOC_E_NONE;
}

// When the lookup fails the slot's error is returned and the caller's variable keeps its value.
int dsw_esw_l3_interface_find_by_vlan(int unit, dsw_vlan_t vid, int *interface) {
    SOC_IF_ERROR_RETURN(_dsw_l3_check_ufi(unit));
    if (interface == nullptr || _dsw_l3_vlan_bad(vid)) return SOC_E_PARAM;
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    intf.vlan = vid;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l3_intf_get_by_vid>(unit, &intf));
    *interface = intf.intf_id;
    return SOC_E_NONE;
}

// Forwarders to the DOV3 functions.

#define L3_FORWARD(name, params, args)              \
    int dsw_esw_##name params {                     \
        SOC_IF_ERROR_RETURN(_dsw_l3_check_x(unit)); \
        return dsw_dov3_##name args;                \
    }

// Each line defines one public function. This one becomes dsw_esw_l3_tunnel_terminator_add, which
// runs _dsw_l3_check_x and then calls dsw_dov3_l3_tunnel_terminator_add(unit, info). The
// parentheses keep a parameter list with commas as a single macro argument, and the first
// parameter has to be named unit because the macro's body uses it. Pointers and ids go through
// unchecked, so testing them is left to the DOV3 function.
L3_FORWARD(l3_tunnel_terminator_add, (int unit, dsw_l3_tunnel_terminator_t *info), (unit, info))
L3_FORWARD(l3_tunnel_terminator_delete, (int unit, dsw_l3_tunnel_terminator_t *info), (unit, info))
L3_FORWARD(l3_tunnel_terminator_update, (int unit, dsw_l3_tunnel_terminator_t *info), (unit, info))
L3_FORWARD(l3_tunnel_terminator_get, (int unit, dsw_l3_tunnel_terminator_t *info), (unit, info))
L3_FORWARD(l3_tunnel_initiator_set,
           (int unit, dsw_l3_intf_t *intf, dsw_l3_tunnel_initiator_t *tunnel), (unit, intf, tunnel))
L3_FORWARD(l3_tunnel_initiator_clear, (int unit, dsw_l3_intf_t *intf), (unit, intf))
L3_FORWARD(l3_tunnel_initiator_get,
           (int unit, dsw_l3_intf_t *intf, dsw_l3_tunnel_initiator_t *tunnel), (unit, intf, tunnel))
L3_FORWARD(l3_tunnel_config_set, (int unit, dsw_l3_tunnel_config_t *tconfig), (unit, tconfig))
L3_FORWARD(l3_tunnel_config_get, (int unit, dsw_l3_tunnel_config_t *tconfig), (unit, tconfig))
L3_FORWARD(l3_tunnel_dscp_map_create, (int unit, uint32_t flags, int *dscp_map_id),
           (unit, flags, dscp_map_id))
L3_FORWARD(l3_tunnel_dscp_map_destroy, (int unit, int dscp_map_id), (unit, dscp_map_id))
L3_FORWARD(l3_tunnel_dscp_map_set, (int unit, int dscp_map_id, dsw_l3_dscp_map_t *dscp_map),
           (unit, dscp_map_id, dscp_map))
L3_FORWARD(l3_tunnel_dscp_map_get, (int unit, int dscp_map_id, dsw_l3_dscp_map_t *dscp_map),
           (unit, dscp_map_id, dscp_map))
L3_FORWARD(l3_egress_create, (int unit, uint32_t flags, dsw_l3_egress_t *egr, int *intf),
           (unit, flags, egr, intf))
L3_FORWARD(l3_egress_destroy, (int unit, int intf), (unit, intf))
L3_FORWARD(l3_egress_get, (int unit, int intf, dsw_l3_egress_t *egr), (unit, intf, egr))
L3_FORWARD(l3_egress_find, (int unit, dsw_l3_egress_t *egr, int *intf), (unit, egr, intf))
L3_FORWARD(l3_egress_traverse, (int unit, dsw_l3_egress_traverse_cb trav_fn, void *user_data),
           (unit, trav_fn, user_data))
L3_FORWARD(l3_egress_multipath_create,
           (int unit, uint32_t flags, int intf_count, int *intf_array, int *mpintf),
           (unit, flags, intf_count, intf_array, mpintf))
L3_FORWARD(l3_egress_multipath_destroy, (int unit, int mpintf), (unit, mpintf))
L3_FORWARD(l3_egress_multipath_get,
           (int unit, int mpintf, int intf_size, int *intf_array, int *intf_count),
           (unit, mpintf, intf_size, intf_array, intf_count))
L3_FORWARD(l3_egress_multipath_add, (int unit, int mpintf, int intf), (unit, mpintf, intf))
L3_FORWARD(l3_egress_multipath_delete, (int unit, int mpintf, int intf), (unit, mpintf, intf))
L3_FORWARD(l3_egress_multipath_find, (int unit, int intf_count, int *intf_array, int *mpintf),
           (unit, intf_count, intf_array, mpintf))
L3_FORWARD(l3_egress_multipath_traverse,
           (int unit, dsw_l3_egress_multipath_traverse_cb trav_fn, void *user_data),
           (unit, trav_fn, user_data))
L3_FORWARD(l3_ip6_prefix_map_get, (int unit, int map_size, dsw_ip6_t *ip6_array, int *ip6_count),
           (unit, map_size, ip6_array, ip6_count))
L3_FORWARD(l3_ip6_prefix_map_add, (int unit, dsw_ip6_t ip6_addr), (unit, ip6_addr))
L3_FORWARD(l3_ip6_prefix_map_delete, (int unit, dsw_ip6_t ip6_addr), (unit, ip6_addr))
L3_FORWARD(l3_ip6_prefix_map_delete_all, (int unit), (unit))

#undef L3_FORWARD
