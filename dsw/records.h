// The record initialisers of the public switch API and its utilities that need no unit state:
// module names, the L2 address dump, IP prefix masks and the stacking topology map.
#pragma once

#include "dsw/pkt/pkt.h"
#include "dsw/types.h"

// Each clears its whole record. These leave a null pointer alone:
void dsw_ds_clfr_t_init(dsw_ds_clfr_t *clfr);
void dsw_ds_inprofile_actn_t_init(dsw_ds_inprofile_actn_t *actn);
void dsw_ds_outprofile_actn_t_init(dsw_ds_outprofile_actn_t *actn);
void dsw_ds_nomatch_actn_t_init(dsw_ds_nomatch_actn_t *actn);
void dsw_ds_scheduler_t_init(dsw_ds_scheduler_t *scheduler);
void dsw_ds_counters_t_init(dsw_ds_counters_t *counters);
void dsw_field_llc_header_t_init(dsw_field_llc_header_t *llc);
void dsw_field_snap_header_t_init(dsw_field_snap_header_t *snap);
void dsw_field_qset_t_init(dsw_field_qset_t *qset);
void dsw_field_status_t_init(dsw_field_status_t *status);
void dsw_field_group_status_t_init(dsw_field_group_status_t *status);
void dsw_info_t_init(dsw_info_t *info);
void dsw_ipmc_counters_t_init(dsw_ipmc_counters_t *counters);
void dsw_l3_tunnel_initiator_t_init(dsw_l3_tunnel_initiator_t *initiator);
void dsw_l3_tunnel_terminator_t_init(dsw_l3_tunnel_terminator_t *terminator);
void dsw_l3_tunnel_config_t_init(dsw_l3_tunnel_config_t *config);
void dsw_l3_key_t_init(dsw_l3_key_t *key);
void dsw_l3_dscp_map_t_init(dsw_l3_dscp_map_t *map);
void dsw_l3_info_t_init(dsw_l3_info_t *info);
void dsw_mpls_circuit_t_init(dsw_mpls_circuit_t *circuit);
void dsw_mpls_info_t_init(dsw_mpls_info_t *info);
void dsw_mpls_exp_map_t_init(dsw_mpls_exp_map_t *map);
void dsw_port_config_t_init(dsw_port_config_t *config);
void dsw_rx_cfg_t_init(dsw_rx_cfg_t *cfg);
void dsw_trunk_chip_info_t_init(dsw_trunk_chip_info_t *info);
void dsw_vlan_data_t_init(dsw_vlan_data_t *data);
// Also sets the outer TPID to 0x8100.
void dsw_vlan_control_vlan_t_init(dsw_vlan_control_vlan_t *control);

// These need a record:
void dsw_field_udf_spec_t_init(dsw_field_udf_spec_t *spec);
void dsw_l2_cache_addr_t_init(dsw_l2_cache_addr_t *addr);
void dsw_l2_learn_limit_t_init(dsw_l2_learn_limit_t *limit);
void dsw_l3_intf_t_init(dsw_l3_intf_t *intf);
void dsw_l3_host_t_init(dsw_l3_host_t *host);
void dsw_l3_route_t_init(dsw_l3_route_t *route);
void dsw_l3_egress_t_init(dsw_l3_egress_t *egr);
void dsw_mpls_vpn_t_init(dsw_mpls_vpn_t *vpn);
void dsw_mpls_l3_initiator_t_init(dsw_mpls_l3_initiator_t *initiator);
void dsw_mpls_switch_t_init(dsw_mpls_switch_t *sw);
void dsw_port_info_t_init(dsw_port_info_t *info);
void dsw_rate_limit_t_init(dsw_rate_limit_t *rl);
void dsw_trunk_add_info_t_init(dsw_trunk_add_info_t *info);
void dsw_vlan_ip_t_init(dsw_vlan_ip_t *vlan_ip);
// ... and set the address fields after clearing.
void dsw_l2_addr_t_init(dsw_l2_addr_t *l2addr, const dsw_mac_t mac, dsw_vlan_t vid);
void dsw_mcast_addr_t_init(dsw_mcast_addr_t *mcaddr, const dsw_mac_t mac, dsw_vlan_t vid);
void dsw_ipmc_addr_t_init(dsw_ipmc_addr_t *ipmc, dsw_ip_t s_ip_addr, dsw_ip_t mc_ip_addr,
                          dsw_vlan_t vid);

// The name of module 0 to 20; "unknown" for any other number. The unit is not used.
const char *dsw_module_name(int unit, int module);
// Prints the record through the chip layer's print routine, in three lines.
void dsw_l2_addr_dump(dsw_l2_addr_t *l2addr);
// The IPv4 mask of the len highest bits: 0 for 0 or less, all ones for 32 or more.
dsw_ip_t dsw_ip_mask_create(int len);
// The one bits from the highest bit down to the first zero bit.
int dsw_ip_mask_length(dsw_ip_t mask);
// Clears the mask and sets its first len bits (above 128: 128); 0, -4 Invalid parameter for
// length 0 (the mask stays zero); a negative length leaves it zero and answers 0.
int dsw_ip6_mask_create(dsw_ip6_t mask, int len);
// The one bits from the first bit of the mask to the first zero bit.
int dsw_ip6_mask_length(const dsw_ip6_t mask);

// A topology map: writes the local port through which the module is reached.
using dsw_topo_map_f = int (*)(int unit, int dest_modid, int *exit_port);
// Installs fn for all units (null: the default map); 0.
int dsw_topo_map_set(dsw_topo_map_f fn);
// 0 and the installed map, null for the default.
int dsw_topo_map_get(dsw_topo_map_f *fn);
// The installed map's answer, or the default map's.
int _dsw_topo_port_get(int unit, int dest_modid, int *exit_port);
// Port -1 for a module of the unit's own range; else the stacking module's module-to-port map,
// the lowest port of its unicast bitmap towards the module, or the lowest active stack port;
// -16 Feature unavailable when none gives a port; the stacking calls' failures unchanged.
int _dsw_topo_default_map(int unit, int dest_modid, int *exit_port);
