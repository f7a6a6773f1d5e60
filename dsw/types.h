// The types of the public switch API: the address and id types, the public records that the
// switch functions take, and the callback types. Each record has an initialiser named after it
// with _init appended (dsw/records.h). The packet record is in dsw/pkt/pkt.h.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"

using dsw_mac_t = uint8_t[6];   // a MAC address in network order
using dsw_ip6_t = uint8_t[16];  // an IPv6 address or mask in network order
using dsw_ip_t = uint32_t;      // an IPv4 address
using dsw_vlan_t = uint16_t;    // a VLAN id

// Declared but not defined here: the callback types at the end of this header need only a pointer
// to the packet record, and code that reads its fields or takes its size must include the header
// that defines it.
struct dsw_pkt_t;
struct dsw_pkt_blk_t;
struct dv_t;
struct vlan_list_node;

// Records of the chip-family layers, defined with them.
struct dsw_port_cfg_t;
struct _dsw_l3_host_entry_t;
struct _dsw_l3_route_entry_t;
struct _dsw_lpm_entry_t;

// DiffServ.
struct dsw_ds_clfr_t {
    uint32_t flags;
    uint32_t pkt_format;
    dsw_mac_t dst_mac;
    dsw_mac_t src_mac;
    uint16_t vlan;
    uint16_t ethertype;
    uint8_t ip_version;
    uint8_t ip_hdr_len;
    uint8_t dscp;
    uint8_t ip_protocol;
    uint32_t src_ip;
    int src_ip_prefix;
    uint32_t dst_ip;
    int dst_ip_prefix;
    // The layer 4 ports can be held as an inclusive-looking min and max pair or as a value with a
    // mask. The two forms are not interchangeable: one value and mask pair covers a power of two
    // of port numbers, so a range such as 1000 to 1999 (1000 numbers) cannot be expressed by a
    // single pair.
    uint16_t l4_src_port_min;
    uint16_t l4_src_port_max;
    uint16_t l4_dst_port_min;
    uint16_t l4_dst_port_max;
    uint16_t l4_src_port;
    uint16_t l4_src_port_mask;
    uint16_t l4_dst_port;
    uint16_t l4_dst_port_mask;
    int precedence;
};

struct dsw_ds_inprofile_actn_t {
    uint32_t flags;
    int priority;
    int tos;
    int port;
    int dscp;
    int module;
};

struct dsw_ds_outprofile_actn_t {
    uint32_t flags;
    int dscp;
    uint32_t kbits_sec;
    uint32_t kbits_burst;
};

struct dsw_ds_nomatch_actn_t {
    uint32_t flags;
    int words[5];
};

struct dsw_ds_scheduler_t {
    int num_queues;
    // There is room for eight weights, so num_queues can be at most 8 if each queue is to have its
    // own entry.
    int weights[8];
};

struct dsw_ds_counters_t {
    uint64_t out_profile_count;
    uint64_t in_profile_count;
};

// Field processor.
constexpr int DSW_FIELD_USER_NUM_UDFS = 8;

// Three words hold qualifiers 0 to 95. Qualifier 37, for example, is bit 5 of w[1], as 37 / 32 is
// 1 and 37 & 31 is 5; a number of 96 or more would index past the array.
struct dsw_field_qset_t {
    uint32_t w[3];  // qualifier q is bit q & 31 of word q / 32
    int udf_id[DSW_FIELD_USER_NUM_UDFS];
};

struct dsw_field_udf_spec_t {
    uint32_t offset[96];  // one word per row of FP_UDF_OFFSET
};

// The LLC and SNAP headers of the Llc and Snap qualifiers, which this chip refuses; their layout
// is the headers' own (802.2 LLC, SNAP).
struct dsw_field_llc_header_t {
    uint8_t dsap;
    uint8_t ssap;
    uint8_t control;
};

struct dsw_field_snap_header_t {
    // Three bytes in a SNAP header but a whole word here, so this record is larger than the header
    // in a frame. Fill it field by field rather than copying frame bytes over it.
    uint32_t org_code;  // 24 bits
    uint16_t type;
};

struct dsw_field_status_t {
    int group_total;
    int group_free;
    int flags;
};

struct dsw_field_group_status_t {
    int prio_min;
    int prio_max;
    int entries_total;
    int entries_free;
    int counters_total;
    int counters_free;
    int meters_total;
    int meters_free;
};

// Unit information.
struct dsw_info_t {
    uint32_t vendor;
    uint32_t device;
    uint32_t revision;
    // The bits combine: 0x5 means switching with layer 3, and 0xd means all three. Test single
    // bits, not equality.
    uint32_t capability;  // 0x1 switching, 0x4 layer 3, 0x8 IP multicast
};

// IP multicast.
struct dsw_ipmc_addr_t {
    dsw_ip_t src_ip;
    dsw_ip_t mc_ip;
    // The IPv4 and IPv6 addresses are separate members, not a union, so writing one family leaves
    // the other's bytes as they were. The IPv6 ones are arrays and need memcpy, not assignment.
    dsw_ip6_t src_ip6;
    dsw_ip6_t mc_ip6;
    dsw_vlan_t vlan_id;
    int vrf;
    int cos;
    pbmp_t l2_map;
    pbmp_t l2_ut_map;
    pbmp_t l3_map;
    int ts;
    int src_port;
    int ttl_threshold;
    int valid;
    int mismatch_action;
    int module;
    int group_index;
    uint32_t flags;
};

struct dsw_ipmc_counters_t {
    uint64_t rmca;
    uint64_t tmca;
    uint64_t imbp;
    uint64_t imrp;
    uint64_t rimdr;
    uint64_t timdr;
};

// Layer 2.
struct dsw_l2_addr_t {
    uint32_t flags;
    // An array type: it is copied when the whole record is assigned, but a function parameter
    // declared dsw_mac_t is really a pointer. Take the length from sizeof(dsw_mac_t), not from
    // sizeof of the parameter.
    dsw_mac_t mac;
    dsw_vlan_t vid;
    int port;
    int modid;
    int tgid;
    int rtag;
    int cos_dst;
    int cos_src;
    int l2mc_index;
    pbmp_t block_bitmap;
    int reserved;
    int group;
};

struct dsw_l2_cache_addr_t {
    uint32_t flags;
    dsw_mac_t mac;
    dsw_mac_t mac_mask;
    dsw_vlan_t vlan;
    uint16_t vlan_mask;
    int src_port;
    int src_port_mask;
    int dest_modid;
    int dest_port;
    int dest_trunk;
    int prio;
    int reserved[2];
};

struct dsw_l2_learn_limit_t {
    uint32_t flags;
    int reserved;
    int port;
    int trunk;
    int limit;
};

// dsw_dov3_trunk_mcast_join builds one of these from zero, fills mac and vid, and takes pbmp from
// the trunk's TRUNK_BITMAP entry. That entry holds only local member ports, so members on other
// modules are not part of the join.
struct dsw_mcast_addr_t {
    dsw_mac_t mac;
    dsw_vlan_t vid;
    int cos_dst;
    pbmp_t pbmp;
    pbmp_t ubmp;
    int l2mc_index;
};

// Layer 3.
struct dsw_l3_intf_t {
    uint32_t flags;
    int vrf;
    int intf_id;
    dsw_mac_t mac_addr;
    dsw_vlan_t vlan;
    int tunnel_idx;
    int ttl;
    int intf_aux_a;
    int intf_aux_b;
};

struct dsw_l3_host_t {
    uint32_t flags;
    int vrf;
    dsw_ip_t ip_addr;
    dsw_ip6_t ip6_addr;
    int priority;
    int intf;
    dsw_mac_t mac_addr;
    int module;
    int port_tgid;
    int reserved;
    int ipmc_index;
};

struct dsw_l3_route_t {
    uint32_t flags;
    int vrf;
    dsw_ip_t ip_addr;
    dsw_ip6_t ip6_addr;
    dsw_ip_t ip_mask;
    dsw_ip6_t ip6_mask;
    int intf;
    dsw_ip_t gateway;
    dsw_mac_t mac_addr;
    int module;
    int port_tgid;
    int reserved;
    dsw_vlan_t vlan;
    int priority;
    int tunnel_option;
    int mpls_label;
};

struct dsw_l3_egress_t {
    uint32_t flags;
    int intf;
    dsw_mac_t mac_addr;
    dsw_vlan_t vlan;
    int module;
    int port;
    int trunk;
    uint32_t aux_word;
};

struct dsw_l3_tunnel_initiator_t {
    uint32_t flags;
    int type;
    int ttl;
    dsw_mac_t dmac;
    int dip4_df_sel;
    int dip6_df_sel;
    dsw_ip_t dip;
    dsw_ip_t sip;
    int dscp_sel;
    int dscp;
    int dscp_map;
};

struct dsw_l3_tunnel_terminator_t {
    uint32_t flags;
    int vrf;
    dsw_ip_t sip;
    dsw_ip_t dip;
    dsw_ip_t sip_mask;
    dsw_ip_t dip_mask;
    int udp_dst_port;
    int udp_src_port;
    int type;
    pbmp_t pbmp;
    dsw_vlan_t vlan;
};

struct dsw_l3_tunnel_config_t {
    uint32_t words[5];  // IPV4_ID, then the four PIM-SM header words
};

struct dsw_l3_key_t {
    uint32_t flags;
    dsw_ip_t ip_addr;
    dsw_ip6_t ip6_addr;
    dsw_ip_t sip_addr;
    dsw_ip6_t sip6_addr;
    dsw_vlan_t vid;
    int vrf;
};

struct dsw_l3_dscp_map_t {
    int priority;
    int color;
    int dscp;
};

struct dsw_l3_info_t {
    int words[16];
};

// MPLS: this chip rejects every MPLS operation before it reads a record, so these layouts carry
// no behaviour.
struct dsw_mpls_vpn_t {
    uint32_t flags;
    int vpn;
    int lport;
    dsw_vlan_t vlan;
};

struct dsw_mpls_l3_initiator_t {
    uint32_t flags;
    uint32_t label;
    int exp;
    int ttl;
};

struct dsw_mpls_switch_t {
    uint32_t flags;
    uint32_t src_label;
    int src_port;
    int src_mod;
    uint32_t label;
    int port;
    int module;
};

struct dsw_mpls_circuit_t {
    uint32_t flags;
    int vpn;
    uint32_t label;
    int port;
    int module;
};

struct dsw_mpls_info_t {
    int words[4];
};

struct dsw_mpls_exp_map_t {
    int priority;
    int color;
    int exp;
};

// Ports.
struct dsw_port_info_t {
    uint32_t action_mask;
    int enable;
    int linkstatus;
    int autoneg;
    int speed;
    int duplex;
    int linkscan;
    uint32_t learn;
    int discard;
    uint32_t vlanfilter;
    int untagged_priority;
    dsw_vlan_t untagged_vlan;
    int stp_state;
    int pfm;
    int loopback;
    int phy_master;
    int interface;
    int pause_tx;
    int pause_rx;
    int encap_mode;
    dsw_mac_t pause_mac;
    uint32_t local_advert;
    int remote_advert_valid;
    uint32_t remote_advert;
    int mcast_limit;
    int mcast_limit_enable;
    int bcast_limit;
    int bcast_limit_enable;
    int dlfbc_limit;
    int dlfbc_limit_enable;
    int speed_max;
    uint32_t ability;
    int frame_max;
    int mdix;
    int mdix_status;
    int medium;
    uint32_t fault;
};

struct dsw_port_config_t {
    // In each bitmap, port p is bit p % 32 of word p / 32, so port 40 is bit 8 of the second word.
    pbmp_t fe;
    pbmp_t ge;
    pbmp_t xe;
    pbmp_t e;
    pbmp_t hg;
    pbmp_t port;
    pbmp_t cpu;
    pbmp_t all;
    pbmp_t stack_reserved;
    pbmp_t st;
};

struct dsw_rate_limit_t {
    int dlfbc_rate;
    int mcast_rate;
    int bcast_rate;
    int flags;
    int reserved;
};

// Incomplete types: they can be passed by pointer, but not embedded in a record or allocated until
// they are defined.
struct dsw_port_cable_diag_t;
struct dsw_port_medium_config_t;

// Packet receive.
using dsw_rx_alloc_f = int (*)(int unit, int size, uint32_t flags, void **buf);
using dsw_rx_free_f = int (*)(int unit, void *buf);

struct dsw_rx_chan_cfg_t {
    int chains;
    int pps;
    uint32_t flags;
    uint32_t cos_bmp;
};

struct dsw_rx_cfg_t {
    int pkt_size;
    int pkts_per_chain;
    int all_cos_pps;
    int burst;
    // The channel settings are stored inside the record, so assigning a dsw_rx_cfg_t copies all
    // four with it.
    dsw_rx_chan_cfg_t chan_cfg[4];
    // The buffer comes back through the function's last argument and the return value is left for
    // the status. Set it together with free_fn, so that a buffer is released by the counterpart of
    // what allocated it.
    dsw_rx_alloc_f alloc_fn;
    dsw_rx_free_f free_fn;
    uint32_t flags;
};

// Trunks.
struct dsw_trunk_add_info_t {
    // The set and get in dsw/trunk_dov3.cpp neither read nor write this, so that get leaves the
    // caller's value in place.
    uint32_t flags;
    // dsw_dov3_trunk_set relies on 1 to 8 here: it indexes both member arrays by it and fills
    // hardware slot k from member k % member_count, so three members fill the slots as 0, 1, 2, 0,
    // 1, 2, 0, 1. The get sets it to 0 first and to the real count only once every member has been
    // mapped, so a failed get leaves 0.
    int member_count;
    // The set replaces zero or a negative value by 3 in the caller's own record. Values 1 to 6
    // become the hash code unchanged, 8 and 9 both become code 7 if the unit has the matching
    // feature, and anything else, 7 included, is refused.
    int psc;
    // A position in the member arrays, not a port number; -1 designates every member. With three
    // members, 1 gives the position mask 0x2 and -1 gives 0x7. If all three are local, -1 makes
    // successive block-mask entries open the three ports in turn, lowest port first.
    int dlf_member;
    // This and ipmc_member must equal dlf_member, because one block mask serves all three kinds of
    // traffic; the set refuses differing values with SOC_E_PARAM.
    int mc_member;
    int ipmc_member;
    // Paired by index with member_module. A port on the unit's own module must be a valid E port
    // and must not carry another trunk's mark; these checks run before any table is written. A
    // pair given twice comes back once from the get, which returns distinct pairs in slot order.
    int member_port[8];
    // Module and port are in the caller's numbering: the set passes each pair through
    // dsw_stk_modmap_map before range-checking it, and the get maps the stored pair back.
    int member_module[8];
};

struct dsw_trunk_chip_info_t {
    int group_count;
    int id_min;
    int id_max;
    int ports_max;
    // The trunk layer treats ids from this value upward as fabric trunks and answers SOC_E_UNAVAIL
    // for them; a negative value means no id is one. It does not consult fabric_id_max.
    int fabric_id_min;
    int fabric_id_max;
    int fabric_ports_max;
};

// VLANs.
struct dsw_vlan_ip_t {
    uint32_t flags;
    dsw_ip_t ip4;
    dsw_ip_t mask;
    dsw_ip6_t ip6;
    int prefix;
    // An int here, while other records use the 16-bit dsw_vlan_t, so storing it in one of those
    // narrows it; check the range first.
    int vid;
    int prio;
};

struct dsw_vlan_data_t {
    dsw_vlan_t vlan_tag;
    pbmp_t port_bitmap;
    pbmp_t ut_port_bitmap;
};

struct dsw_vlan_control_vlan_t {
    int vrf;
    uint16_t outer_tpid;
    uint32_t flags;
    int ip6_mcast_flood_mode;
    int ip4_mcast_flood_mode;
    int l2_mcast_flood_mode;
};

// Callbacks.
using dsw_auth_cb_t = void (*)(void *cookie, int unit, int port, int reason);
using dsw_custom_cb_t = int (*)(int unit, int port, int setget, int type, int *value);
using dsw_l2_addr_callback_t = void (*)(int unit, dsw_l2_addr_t *l2addr, int insert,
                                        void *user_data);
using dsw_l3_host_traverse_cb = int (*)(int unit, int index, dsw_l3_host_t *info, void *user_data);
using dsw_l3_route_traverse_cb = int (*)(int unit, int index, dsw_l3_route_t *info,
                                         void *user_data);
using dsw_l3_egress_traverse_cb = int (*)(int unit, int intf, dsw_l3_egress_t *info,
                                          void *user_data);
using dsw_l3_egress_multipath_traverse_cb = int (*)(int unit, int mpintf, int intf_count,
                                                    int *intf_array, void *user_data);
using dsw_linkscan_handler_t = void (*)(int unit, int port, dsw_port_info_t *info);
using dsw_linkscan_port_handler_t = int (*)(int unit, int port, int *link);
using dsw_mpls_switch_traverse_cb = int (*)(int unit, dsw_mpls_switch_t *info, void *user_data);
using dsw_port_medium_status_cb_t = void (*)(int unit, int port, int medium, void *user_data);
using dsw_port_phy_reset_cb_t = int (*)(int unit, int port, void *user_data);
using dsw_pkt_cb_f = void (*)(int unit, dsw_pkt_t *pkt, void *cookie);
using dsw_rx_cb_f = int (*)(int unit, dsw_pkt_t *pkt, void *cookie);
using dsw_stk_modmap_cb_t = int (*)(int unit, int setget, int mod_in, int port_in, int *mod_out,
                                    int *port_out);
using dsw_stk_update_cb_t = void (*)(int unit, int port, uint32_t flags, void *cookie);
