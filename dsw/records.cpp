// The record initialisers, the module names, the L2 address dump, the IP prefix masks and the
// stacking topology map of the public switch API.
#include "dsw/records.h"

#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/init.h"
#include "soc/drv/cm.h"
#include "soc/error.h"

namespace {

template <typename T>
void clear_if(T *record) {
    if (record != nullptr) memset(record, 0, sizeof(T));
}

template <typename T>
void clear(T *record) {
    memset(record, 0, sizeof(T));
}

dsw_topo_map_f topo_map;  // null: the default map

// The lowest port 0 to 63 of the bitmap, or -1.
int lowest_port(const pbmp_t &pbmp) {
    for (int port = 0; port < 64; ++port) {
        if (pbmp.pbits[port / 32] & (1u << (port % 32))) return port;
    }
    return -1;
}

}  // namespace

void dsw_ds_clfr_t_init(dsw_ds_clfr_t *clfr) {
    clear_if(clfr);
}
void dsw_ds_inprofile_actn_t_init(dsw_ds_inprofile_actn_t *actn) {
    clear_if(actn);
}
void dsw_ds_outprofile_actn_t_init(dsw_ds_outprofile_actn_t *actn) {
    clear_if(actn);
}
void dsw_ds_nomatch_actn_t_init(dsw_ds_nomatch_actn_t *actn) {
    clear_if(actn);
}
void dsw_ds_scheduler_t_init(dsw_ds_scheduler_t *scheduler) {
    clear_if(scheduler);
}
void dsw_ds_counters_t_init(dsw_ds_counters_t *counters) {
    clear_if(counters);
}
void dsw_field_llc_header_t_init(dsw_field_llc_header_t *llc) {
    clear_if(llc);
}
void dsw_field_snap_header_t_init(dsw_field_snap_header_t *snap) {
    clear_if(snap);
}
void dsw_field_qset_t_init(dsw_field_qset_t *qset) {
    clear_if(qset);
}
void dsw_field_status_t_init(dsw_field_status_t *status) {
    clear_if(status);
}
void dsw_field_group_status_t_init(dsw_field_group_status_t *status) {
    clear_if(status);
}
void dsw_info_t_init(dsw_info_t *info) {
    clear_if(info);
}
void dsw_ipmc_counters_t_init(dsw_ipmc_counters_t *counters) {
    clear_if(counters);
}
void dsw_l3_tunnel_initiator_t_init(dsw_l3_tunnel_initiator_t *initiator) {
    clear_if(initiator);
}
void dsw_l3_tunnel_terminator_t_init(dsw_l3_tunnel_terminator_t *terminator) {
    clear_if(terminator);
}
void dsw_l3_tunnel_config_t_init(dsw_l3_tunnel_config_t *config) {
    clear_if(config);
}
void dsw_l3_key_t_init(dsw_l3_key_t *key) {
    clear_if(key);
}
void dsw_l3_dscp_map_t_init(dsw_l3_dscp_map_t *map) {
    clear_if(map);
}
void dsw_l3_info_t_init(dsw_l3_info_t *info) {
    clear_if(info);
}
void dsw_mpls_circuit_t_init(dsw_mpls_circuit_t *circuit) {
    clear_if(circuit);
}
void dsw_mpls_info_t_init(dsw_mpls_info_t *info) {
    clear_if(info);
}
void dsw_mpls_exp_map_t_init(dsw_mpls_exp_map_t *map) {
    clear_if(map);
}
void dsw_pkt_t_init(dsw_pkt_t *pkt) {
    clear_if(pkt);
}
void dsw_pkt_blk_t_init(dsw_pkt_blk_t *blk) {
    clear_if(blk);
}
void dsw_port_config_t_init(dsw_port_config_t *config) {
    clear_if(config);
}
void dsw_rx_cfg_t_init(dsw_rx_cfg_t *cfg) {
    clear_if(cfg);
}
void dsw_trunk_chip_info_t_init(dsw_trunk_chip_info_t *info) {
    clear_if(info);
}
void dsw_vlan_data_t_init(dsw_vlan_data_t *data) {
    clear_if(data);
}

void dsw_vlan_control_vlan_t_init(dsw_vlan_control_vlan_t *control) {
    if (control == nullptr) return;
    clear(control);
    control->outer_tpid = 0x8100;
}

void dsw_field_udf_spec_t_init(dsw_field_udf_spec_t *spec) {
    clear(spec);
}
void dsw_l2_cache_addr_t_init(dsw_l2_cache_addr_t *addr) {
    clear(addr);
}
void dsw_l2_learn_limit_t_init(dsw_l2_learn_limit_t *limit) {
    clear(limit);
}
void dsw_l3_intf_t_init(dsw_l3_intf_t *intf) {
    clear(intf);
}
void dsw_l3_host_t_init(dsw_l3_host_t *host) {
    clear(host);
}
void dsw_l3_route_t_init(dsw_l3_route_t *route) {
    clear(route);
}
void dsw_l3_egress_t_init(dsw_l3_egress_t *egr) {
    clear(egr);
}
void dsw_mpls_vpn_t_init(dsw_mpls_vpn_t *vpn) {
    clear(vpn);
}
void dsw_mpls_l3_initiator_t_init(dsw_mpls_l3_initiator_t *initiator) {
    clear(initiator);
}
void dsw_mpls_switch_t_init(dsw_mpls_switch_t *sw) {
    clear(sw);
}
void dsw_port_info_t_init(dsw_port_info_t *info) {
    clear(info);
}
void dsw_rate_limit_t_init(dsw_rate_limit_t *rl) {
    clear(rl);
}
void dsw_trunk_add_info_t_init(dsw_trunk_add_info_t *info) {
    clear(info);
}
void dsw_vlan_ip_t_init(dsw_vlan_ip_t *vlan_ip) {
    clear(vlan_ip);
}

void dsw_l2_addr_t_init(dsw_l2_addr_t *l2addr, const dsw_mac_t mac, dsw_vlan_t vid) {
    clear(l2addr);
    memcpy(l2addr->mac, mac, sizeof(dsw_mac_t));
    l2addr->vid = vid;
}

void dsw_mcast_addr_t_init(dsw_mcast_addr_t *mcaddr, const dsw_mac_t mac, dsw_vlan_t vid) {
    clear(mcaddr);
    memcpy(mcaddr->mac, mac, sizeof(dsw_mac_t));
    mcaddr->vid = vid;
}

void dsw_ipmc_addr_t_init(dsw_ipmc_addr_t *ipmc, dsw_ip_t s_ip_addr, dsw_ip_t mc_ip_addr,
                          dsw_vlan_t vid) {
    clear(ipmc);
    ipmc->src_ip = s_ip_addr;
    ipmc->mc_ip = mc_ip_addr;
    ipmc->vlan_id = vid;
}

const char *dsw_module_name(int, int module) {
    return module >= 0 && module < DSW_MODULE_COUNT ? _dsw_module_names[module] : "unknown";
}

void dsw_l2_addr_dump(dsw_l2_addr_t *l2addr) {
    const uint8_t *m = l2addr->mac;
    soc_cm_print("MAC_ADDR=%02x:%02x:%02x:%02x:%02x:%02x, ", m[0], m[1], m[2], m[3], m[4], m[5]);
    soc_cm_print("VLAN_TAG=0x%x, PORT=%d, TGID=%d, RTAG=%d,\n", l2addr->vid, l2addr->port,
                 l2addr->tgid, l2addr->rtag);
    soc_cm_print("    MODID=%d, L2MC_IDX=%d,", l2addr->modid, l2addr->l2mc_index);
    soc_cm_print(" COS_DST=%d, COS_SRC=%d, \n    FLAGS=0x%08x\n", l2addr->cos_dst, l2addr->cos_src,
                 l2addr->flags);
}

dsw_ip_t dsw_ip_mask_create(int len) {
    if (len <= 0) return 0;
    if (len >= 32) return 0xffffffffu;  // no shift by the word's width
    return 0xffffffffu << (32 - len);
}

int dsw_ip_mask_length(dsw_ip_t mask) {
    int len = 0;
    while (len < 32 && (mask & (0x80000000u >> len))) ++len;
    return len;
}

int dsw_ip6_mask_create(dsw_ip6_t mask, int len) {
    memset(mask, 0, sizeof(dsw_ip6_t));
    if (len == 0) return SOC_E_PARAM;
    if (len < 0) return SOC_E_NONE;
    if (len > 128) len = 128;
    memset(mask, 0xff, len / 8);
    if (len % 8) mask[len / 8] = static_cast<uint8_t>(0xff << (8 - len % 8));
    return SOC_E_NONE;
}

int dsw_ip6_mask_length(const dsw_ip6_t mask) {
    int len = 0;
    while (len < 128 && (mask[len / 8] & (0x80 >> (len % 8)))) ++len;
    return len;
}

int dsw_topo_map_set(dsw_topo_map_f fn) {
    topo_map = fn;
    return SOC_E_NONE;
}

int dsw_topo_map_get(dsw_topo_map_f *fn) {
    *fn = topo_map;
    return SOC_E_NONE;
}

int _dsw_topo_port_get(int unit, int dest_modid, int *exit_port) {
    return (topo_map != nullptr ? topo_map : _dsw_topo_default_map)(unit, dest_modid, exit_port);
}

int _dsw_topo_default_map(int unit, int dest_modid, int *exit_port) {
    int my_modid = 0;
    int count = 0;
    SOC_IF_ERROR_RETURN(dsw_stk_my_modid_get(unit, &my_modid));
    SOC_IF_ERROR_RETURN(dsw_stk_modid_count(unit, &count));
    if (dest_modid >= my_modid && dest_modid < my_modid + count) {
        *exit_port = -1;
        return SOC_E_NONE;
    }
    int rv = dsw_stk_modport_get(unit, dest_modid, exit_port);
    if (rv != SOC_E_UNAVAIL) return rv;
    pbmp_t pbmp = {};
    rv = dsw_stk_ucbitmap_get(unit, -1, dest_modid, &pbmp);
    // An empty unicast bitmap gives no port: the stack ports may still give one, so success
    // always carries a port.
    if (rv != SOC_E_UNAVAIL && (rv < 0 || lowest_port(pbmp) >= 0)) {
        if (rv >= 0) *exit_port = lowest_port(pbmp);
        return rv;
    }
    pbmp_t stack = {};
    pbmp_t inactive = {};
    SOC_IF_ERROR_RETURN(dsw_stk_pbmp_get(unit, &stack, &inactive));
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w) stack.pbits[w] &= ~inactive.pbits[w];
    const int port = lowest_port(stack);
    if (port < 0) return SOC_E_UNAVAIL;
    *exit_port = port;
    return SOC_E_NONE;
}

int dsw_esw_topo_port_get(int unit, int dest_modid, int *exit_port) {
    return _dsw_topo_port_get(unit, dest_modid, exit_port);
}
