// The IP multicast API of the chip family: every call checks what the chip offers (ip_mcast,
// ip_mcast_repl) and that the module is initialised before it reaches the chip-family slots
// 119 to 139. No chip of this build has ip_mcast, so each call answers -16 at its feature test,
// after the argument checks that come before it; the key checks and the table work behind the
// test belong to chips with the multicast tables and are not kept here. The egress-port calls,
// which no feature test guards, reach the chip layer, which refuses this chip's kind.
#include <cstring>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/linkscan_pbmp.h"
#include "dsw/stk.h"
#include "dsw/trunk.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"

namespace {

constexpr int kUnits = 16;
int ipmc_initialized[kUnits];

bool has_mcast(int unit) {
    return _dsw_chip_unit(unit) && soc_feature(unit, soc_feature_ip_mcast);
}
bool has_repl(int unit) {
    return soc_feature(unit, soc_feature_ip_mcast_repl);
}

// The feature and init checks: -16 without ip_mcast, -17 before the module's init.
int feature_init(int unit) {
    if (!has_mcast(unit)) return SOC_E_UNAVAIL;
    if (unit < 0 || unit >= kUnits || !ipmc_initialized[unit]) return SOC_E_INIT;
    return SOC_E_NONE;
}
int feature_init_repl(int unit) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    return has_repl(unit) ? SOC_E_NONE : SOC_E_UNAVAIL;
}

// The work behind the checks: the key checks past the feature test and the multicast table
// operations of chips that have them.
int group_work(const char *what) {
    QEL_SEAM(what);
    return SOC_E_UNAVAIL;
}

// The checks of a group call by key: the feature, the init, then the key.
int keyed(int unit, const char *what) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    return group_work(what);
}

bool port_exists(int unit, int port) {
    return port >= 0 && port <= 53 && SOC_PORT_VALID(unit, port);
}

bool stack_port(int unit, int port) {
    return port >= 0 && port < 64 && dsw_pbmp::has(SOC_PERSIST(unit)->stk_current, port);
}

}  // namespace

// ---- module ------------------------------------------------------------------------------------

int dsw_esw_ipmc_init(int unit) {
    if (!has_mcast(unit)) return SOC_E_UNAVAIL;
    DSW_DEBUG(DSW_DBG_IPMC, ("IPMC %d: Init\n", unit));
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_ipmc_init>(unit));
    if (has_repl(unit)) SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_ipmc_repl_init>(unit));
    SOC_IF_ERROR_RETURN(dsw_ipmc_egress_port_init(unit));
    if (unit >= 0 && unit < kUnits) ipmc_initialized[unit] = 1;
    return SOC_E_NONE;
}

int dsw_esw_ipmc_detach(int unit) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    DSW_DEBUG(DSW_DBG_IPMC, ("IPMC %d: Detach\n", unit));
    if (has_repl(unit)) {
        SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_ipmc_repl_detach>(unit));
    }
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_ipmc_detach>(unit));
    ipmc_initialized[unit] = 0;
    return SOC_E_NONE;
}

int dsw_esw_ipmc_enable(int unit, int enable) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    DSW_DEBUG(DSW_DBG_IPMC, ("IPMC %d: %sable\n", unit, enable ? "En" : "Dis"));
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_enable>(unit, enable);
}

int dsw_esw_ipmc_source_port_check(int unit, int enable) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_src_port_check>(unit, enable);
}

int dsw_esw_ipmc_source_ip_search(int unit, int enable) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_src_ip_search>(unit, enable);
}

// ---- groups ------------------------------------------------------------------------------------

int dsw_esw_ipmc_add(int unit, dsw_ipmc_addr_t *) {
    return keyed(unit, "dsw_esw_ipmc_add");
}

int dsw_esw_ipmc_remove(int unit, dsw_ipmc_addr_t *) {
    return keyed(unit, "dsw_esw_ipmc_remove");
}

int dsw_esw_ipmc_delete(int unit, dsw_ip_t s_ip_addr, dsw_ip_t mc_ip_addr, dsw_vlan_t vid,
                        int keep) {
    DSW_DEBUG(DSW_DBG_IPMC, ("IPMC %d: Del mc 0x%x, sip 0x%x, vid %d, keep %d\n", unit,
                             unsigned(mc_ip_addr), unsigned(s_ip_addr), int(vid), keep));
    return keyed(unit, "dsw_esw_ipmc_delete");
}

int dsw_esw_ipmc_remove_all(int unit) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    DSW_DEBUG(DSW_DBG_IPMC, ("IPMC %d: Del all\n", unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_delete_all>(unit);
}

int dsw_esw_ipmc_delete_all(int unit) {
    return dsw_esw_ipmc_remove_all(unit);
}

int dsw_esw_ipmc_get(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, dsw_ipmc_addr_t *data) {
    if (data == nullptr) return SOC_E_PARAM;
    return keyed(unit, "dsw_esw_ipmc_get");
}

int dsw_esw_ipmc_find(int unit, dsw_ipmc_addr_t *) {
    return keyed(unit, "dsw_esw_ipmc_find");
}

int dsw_esw_ipmc_get_by_index(int unit, int index, dsw_ipmc_addr_t *data) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    if (data == nullptr) return SOC_E_PARAM;
    std::memset(data, 0, sizeof(*data));
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_get>(unit, index, data);
}

int dsw_esw_ipmc_entry_enable_set(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int) {
    return keyed(unit, "dsw_esw_ipmc_entry_enable_set");
}

int dsw_esw_ipmc_sport_mismatch_action(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int) {
    return keyed(unit, "dsw_esw_ipmc_sport_mismatch_action");
}

int dsw_esw_ipmc_cos_set(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int cos) {
    if (cos < 0 || cos > 7) return SOC_E_PARAM;
    return keyed(unit, "dsw_esw_ipmc_cos_set");
}

int dsw_esw_ipmc_ttl_threshold_set(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int ttl) {
    if (ttl < 0 || ttl > 255) return SOC_E_PARAM;
    return keyed(unit, "dsw_esw_ipmc_ttl_threshold_set");
}

int dsw_esw_ipmc_port_tgid_set(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int is_trunk,
                               int port_tgid) {
    if (is_trunk && _dsw_trunk_id_validate(unit, port_tgid) < 0) return SOC_E_PARAM;
    return keyed(unit, "dsw_esw_ipmc_port_tgid_set");
}

int dsw_esw_ipmc_port_modid_set(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int) {
    return keyed(unit, "dsw_esw_ipmc_port_modid_set");
}

int dsw_esw_ipmc_add_l2_ports(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, pbmp_t, pbmp_t) {
    return keyed(unit, "dsw_esw_ipmc_add_l2_ports");
}

int dsw_esw_ipmc_delete_l2_ports(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int port) {
    if (_dsw_chip_unit(unit) && stack_port(unit, port)) return SOC_E_PORT;
    return keyed(unit, "dsw_esw_ipmc_delete_l2_ports");
}

int dsw_esw_ipmc_add_l3_ports(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, pbmp_t) {
    return keyed(unit, "dsw_esw_ipmc_add_l3_ports");
}

int dsw_esw_ipmc_delete_l3_port(int unit, dsw_ip_t, dsw_ip_t, dsw_vlan_t, int port) {
    if (_dsw_chip_unit(unit) && stack_port(unit, port)) return SOC_E_PORT;
    return keyed(unit, "dsw_esw_ipmc_delete_l3_port");
}

// ---- egress ports, counters, bitmaps -----------------------------------------------------------

int dsw_esw_ipmc_egress_port_init(int unit) {
    if (!has_mcast(unit)) return SOC_E_NONE;
    const soc_ptype_t &e = SOC_INFO(unit).ether;
    const dsw_mac_t zero = {};
    for (int i = 0; i < e.num; ++i) {
        SOC_IF_ERROR_RETURN(
            dsw_ipmc_egress_port_set(unit, e.port[i], const_cast<uint8_t *>(zero), 0, 0, 0));
    }
    return SOC_E_NONE;
}

int dsw_esw_ipmc_egress_port_set(int unit, int port, dsw_mac_t mac, int untag, dsw_vlan_t vid,
                                 int ttl_threshold) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (vid > 4096 || !port_exists(unit, port)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_egress_port_set>(unit, port, mac, untag, vid,
                                                                 ttl_threshold);
}

int dsw_esw_ipmc_egress_port_get(int unit, int port, dsw_mac_t mac, int *untag, dsw_vlan_t *vid,
                                 int *ttl_threshold) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (untag == nullptr || vid == nullptr || ttl_threshold == nullptr) return SOC_E_PARAM;
    if (!port_exists(unit, port)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_egress_port_get>(unit, port, mac, untag, vid,
                                                                 ttl_threshold);
}

int dsw_esw_ipmc_counters_get(int unit, int, dsw_ipmc_counters_t *) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    return group_work("dsw_esw_ipmc_counters_get");
}

int dsw_esw_ipmc_bitmap_max_get(int, int *max_index) {
    if (max_index != nullptr) *max_index = 0;
    return SOC_E_UNAVAIL;
}
int dsw_esw_ipmc_bitmap_set(int, int, int, pbmp_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_ipmc_bitmap_get(int, int, int, pbmp_t *) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_ipmc_bitmap_del(int, int, int, pbmp_t) {
    return SOC_E_UNAVAIL;
}

// ---- replication -------------------------------------------------------------------------------

int dsw_esw_ipmc_repl_get(int unit, int index, int port, uint32_t *vlan_vec) {
    SOC_IF_ERROR_RETURN(feature_init_repl(unit));
    if (!port_exists(unit, port)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_repl_get>(unit, index, port, vlan_vec);
}

int dsw_esw_ipmc_repl_add(int unit, int, pbmp_t, dsw_vlan_t vlan) {
    SOC_IF_ERROR_RETURN(feature_init_repl(unit));
    if (vlan < 1 || vlan > 4095) return SOC_E_PARAM;
    return group_work("dsw_esw_ipmc_repl_add");
}

int dsw_esw_ipmc_repl_delete(int unit, int, pbmp_t, dsw_vlan_t vlan) {
    SOC_IF_ERROR_RETURN(feature_init_repl(unit));
    if (vlan < 1 || vlan > 4095) return SOC_E_PARAM;
    return group_work("dsw_esw_ipmc_repl_delete");
}

int dsw_esw_ipmc_repl_delete_all(int unit, int, pbmp_t) {
    SOC_IF_ERROR_RETURN(feature_init_repl(unit));
    return group_work("dsw_esw_ipmc_repl_delete_all");
}

namespace {

int repl_lists(int unit, const char *what) {
    SOC_IF_ERROR_RETURN(feature_init(unit));
    if (!has_repl(unit) || !_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    return group_work(what);
}

}  // namespace

int dsw_esw_ipmc_repl_set(int unit, int, int, uint32_t *) {
    return repl_lists(unit, "dsw_esw_ipmc_repl_set");
}

int dsw_esw_ipmc_egress_intf_set(int unit, int, int, int, int *) {
    return repl_lists(unit, "dsw_esw_ipmc_egress_intf_set");
}

int dsw_esw_ipmc_egress_intf_get(int unit, int, int, int, int *, int *) {
    return repl_lists(unit, "dsw_esw_ipmc_egress_intf_get");
}

int dsw_esw_ipmc_egress_intf_add(int unit, int, int, dsw_l3_intf_t *) {
    SOC_IF_ERROR_RETURN(feature_init_repl(unit));
    return group_work("dsw_esw_ipmc_egress_intf_add");
}

int dsw_esw_ipmc_egress_intf_delete(int unit, int index, int port, dsw_l3_intf_t *l3_intf) {
    SOC_IF_ERROR_RETURN(feature_init_repl(unit));
    if (l3_intf == nullptr || !port_exists(unit, port)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_egress_intf_delete>(unit, index, port, l3_intf);
}

int dsw_esw_ipmc_egress_intf_delete_all(int unit, int index, int port) {
    SOC_IF_ERROR_RETURN(feature_init_repl(unit));
    if (!port_exists(unit, port)) return SOC_E_PARAM;
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_repl_delete_all>(unit, index, port);
}

// ---- stacking ----------------------------------------------------------------------------------

int _ozama_ipmc_stk_update(int) {
    return SOC_E_NONE;
}

int _dsw_esw_ipmc_stk_update(int unit, int port, uint32_t flags) {
    DSW_DEBUG(DSW_DBG_IPMC | DSW_DBG_STK,
              ("IPMC %d: stk_update port %d flags 0x%x\n", unit, port, unsigned(flags)));
    if (!soc_feature(unit, soc_feature_ip_mcast)) return SOC_E_NONE;
    if (!_dsw_chip_in(unit, CHIP_ZIR_SWITCH)) return SOC_E_NONE;
    return group_work("_zir_ipmc_stk_update");
}

// ---- the chip layer's egress-port calls (slots 130 and 131) ------------------------------------

int dsw_fb_er_ipmc_egress_port_get(int unit, int, dsw_mac_t, int *, dsw_vlan_t *, int *) {
    if (SOC_INFO(unit).chip & CHIP_DIR56218) return SOC_E_UNAVAIL;
    return group_work("dsw_fb_er_ipmc_egress_port_get: EGR_IPMC_CFG2");
}

int dsw_fb_er_ipmc_egress_port_set(int unit, int, dsw_mac_t, int, dsw_vlan_t, int) {
    if (SOC_INFO(unit).chip & CHIP_DIR56218) return SOC_E_UNAVAIL;
    return group_work("dsw_fb_er_ipmc_egress_port_set: EGR_IPMC_CFG2");
}
