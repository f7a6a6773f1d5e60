// The records that the L3 module and its hardware operations share: the flags of the L3
// records, the per-unit bookkeeping and module data with its table descriptors and the
// field-processor routing state, the shadow-table, walk, host and route records, and the
// 42-slot hardware operation vector; with the routines of the module that the operations call.
#pragma once

#include <cstdint>

#include "dsw/types.h"
#include "sal/core/thread.h"

// Flags of the L3 records (shared by the interface, host, route and next-hop records).
constexpr uint32_t L3_INTF_L2_SWITCH = 0x1;
constexpr uint32_t L3_NO_SHARE = 0x2;
constexpr uint32_t L3_HIT = 0xc;
constexpr uint32_t L3_HIT_CLEAR = 0x10;
constexpr uint32_t L3_INTF_ADD_TO_ARL = 0x20;
constexpr uint32_t L3_WITH_ID = 0x40;
constexpr uint32_t L3_INTF_BY_INDEX = 0x40;
constexpr uint32_t L3_NEGATE = 0x80;
constexpr uint32_t L3_REPLACE = 0x100;
constexpr uint32_t L3_TRUNK = 0x200;
constexpr uint32_t L3_IPMC = 0x800;
constexpr uint32_t L3_L2TOCPU = 0x1000;
constexpr uint32_t L3_LOCAL_ROUTE = 0x2000;
constexpr uint32_t L3_MULTIPATH = 0x4000;
constexpr uint32_t L3_HOST_AS_ROUTE = 0x10000;
constexpr uint32_t L3_IP6 = 0x20000;
constexpr uint32_t L3_INTF_NO_VRF_BIND = 0x40000000;

constexpr uint32_t L3_MODULE_EGRESS_MODE = 0x2;  // module record flag: egress-object mode on
constexpr int L3_NH_CPU_INDEX = 0;               // the reserved next hop to the CPU
constexpr int L3_CMP_MATCH = 0;                  // compare callbacks' verdicts
constexpr int L3_CMP_SKIP = 2;

// Egress object ids: 100000 + next-hop index, 200000 + ECMP group.
constexpr int L3_EGRESS_NH_BASE = 100000;
constexpr int L3_EGRESS_MPATH_BASE = 200000;
constexpr int L3_ECMP_MAX_LIST = 32;  // next-hop list of one group read or written at once

constexpr int L3_BK_UNITS = 16;

// Table descriptors of the module record, in this order.
enum {
    L3_TBL_INTF,
    L3_TBL_NH,
    L3_TBL_IP4_UC,
    L3_TBL_IP6_UC,
    L3_TBL_IP4_MC,
    L3_TBL_IP6_MC,
    L3_TBL_DEFIP,
    L3_TBL_TNL_INIT,
    L3_TBL_TNL_TERM,
    L3_TBL_DSCP,
    L3_TBL_ECMP,
    L3_TBL_IP6_PREFIX,
    L3_TBL_COUNT
};

struct _dsw_l3_bk_info_t {
    uint8_t l3_initialized;
    uint32_t *intf_used;  // "l3_intf"
    uint32_t *intf_arl;   // "l3_intf_arl"
    int intf_table_size;
    uint16_t intf_used_count;
    int intf_group_count;
    int defip_table_size;
    int defip_ip4_count;
    int defip_ip6_count;
    int l3_table_size;
    int l3_ip4_count;
    int l3_ip6_count;
    int l3_ipmc4_count;
    int l3_ipmc6_count;
    int ecmp_table_size;
    int nh_table_size;
    int tnl_init_table_size;
    uint32_t *dscp_map_used;  // "l3_dscp_map"
    int dscp_map_count;
};

struct _dsw_l3_tbl_desc_t {
    int mem;  // chip table id, -1 when the chip has no such table
    uint16_t entry_bytes;
    const int *field_map;
};

struct _dsw_l3_tbl_ext_t {
    uint32_t ref_count;  // 0: free
    uint16_t data_hash;
};

struct _dsw_l3_tbl_t {
    int idx_min;
    int idx_max;
    int idx_maxused;  // highest index handed out so far; searches stop there
    _dsw_l3_tbl_ext_t *ext_arr;
};

struct _dsw_l3_trvrs_t;
using _dsw_l3_trvrs_cb = int (*)(int unit, _dsw_l3_trvrs_t *trv, void *info, int *nh_idx,
                                 int *cmp_result);

// The walk record handed to the walking slots of the vector.
struct _dsw_l3_trvrs_t {
    uint32_t flags;
    void *pattern;
    _dsw_l3_trvrs_cb cmp_cb;
    _dsw_l3_trvrs_cb op_cb;
    void *user_cb;
    dsw_l3_egress_traverse_cb egress_cb;
    void *user_data;
};

struct _dsw_l3_host_entry_t {
    uint32_t flags;
    int vrf;
    int hw_index;
    dsw_ip_t ip_addr;
    dsw_ip_t src_ip_addr;
    dsw_ip_t ip_mask;
    dsw_ip6_t ip6_addr;
    dsw_ip6_t src_ip6_addr;
    dsw_ip6_t ip6_mask;
    dsw_vlan_t vid;
    dsw_mac_t nh_mac;
    int intf;
    int port_tgid;
    int module;
    int tunnel_index;
    int priority;
    int ipmc_index;
};

struct _dsw_l3_route_entry_t {
    uint32_t flags;
    int vrf;
    dsw_ip_t ip_addr;
    dsw_ip6_t ip6_addr;
    int prefix_len;
    int hw_index;
    dsw_mac_t nh_mac;
    dsw_ip_t gateway;
    int tunnel_index;
    int priority;
    int intf;
    int port_tgid;
    int module;
    dsw_vlan_t vid;
    int ecmp;
    int ecmp_count;
    uint16_t tunnel_option;
    int mpls_label;
};

// The entry that the LPM operations of the chip-family table (slots 113 to 118) take: the
// route record; their callers clear it and set only the IPv4 address and the prefix length.
struct _dsw_lpm_entry_t : _dsw_l3_route_entry_t {};

// The hardware operation vector: every chip access of the L3 layer goes through one of its 42
// slots. An empty slot makes its caller answer -16.
struct _dsw_l3_hw_calls_t {
    int (*clear_all)(int unit);
    int (*intf_get)(int unit, dsw_l3_intf_t *intf);
    int (*intf_add)(int unit, dsw_l3_intf_t *intf);
    int (*intf_del)(int unit, int intf_id);
    int (*intf_vrf_get)(int unit, dsw_l3_intf_t *intf);
    int (*intf_vrf_bind)(int unit, dsw_l3_intf_t *intf);
    int (*intf_delete_extra_a)(int unit, dsw_l3_intf_t *intf);
    int (*intf_create_extra)(int unit, dsw_l3_intf_t *intf);
    int (*intf_delete_extra_b)(int unit, dsw_l3_intf_t *intf);
    int (*intf_tnl_init_get)(int unit, int intf_id, int *tnl_idx);
    int (*intf_tnl_init_set)(int unit, int intf_id, int *tnl_idx);
    int (*intf_tnl_init_reset)(int unit, int intf_id);
    int (*nh_get)(int unit, int nh_idx, dsw_l3_egress_t *nh);
    int (*nh_add)(int unit, int nh_idx, dsw_l3_egress_t *nh);
    int (*nh_del)(int unit, int nh_idx);
    int (*nh_update_match)(int unit, _dsw_l3_trvrs_t *trv);
    int (*ecmp_grp_get)(int unit, int ecmp_idx, int max, int *nh_list);
    int (*ecmp_grp_add)(int unit, int grp, int *nh_list);
    int (*ecmp_grp_del)(int unit, int grp);
    int (*ecmp_max_grp_size_set)(int unit, int max);
    int (*l3_get)(int unit, _dsw_l3_host_entry_t *host, int *nh_idx);
    int (*l3_add)(int unit, _dsw_l3_host_entry_t *host, int nh_idx);
    int (*l3_del)(int unit, _dsw_l3_host_entry_t *host);
    int (*l3_get_by_idx)(int unit, void *buf, int idx, _dsw_l3_host_entry_t *host, int *nh_idx);
    int (*l3_ipmc_get)(int unit, _dsw_l3_host_entry_t *host);
    int (*l3_ipmc_add)(int unit, _dsw_l3_host_entry_t *host);
    int (*l3_ipmc_del)(int unit, _dsw_l3_host_entry_t *host);
    int (*l3_ipmc_get_by_idx)(int unit, void *buf, int idx, _dsw_l3_host_entry_t *host);
    int (*l3_bucket_get)(int unit, _dsw_l3_host_entry_t *host, int *first, int *second);
    int (*lpm_get)(int unit, _dsw_l3_route_entry_t *route, int *nh_idx);
    int (*lpm_add)(int unit, _dsw_l3_route_entry_t *route, int nh_idx);
    int (*lpm_del)(int unit, _dsw_l3_route_entry_t *route);
    int (*lpm_update_match)(int unit, _dsw_l3_trvrs_t *trv);
    int (*tnl_term_get)(int unit, int idx, dsw_l3_tunnel_terminator_t *term);
    int (*tnl_term_add)(int unit, int idx, dsw_l3_tunnel_terminator_t *term);
    int (*tnl_term_del)(int unit, int idx);
    int (*tnl_term_shift)(int unit, int from, int to);
    int (*tnl_init_get)(int unit, int idx, dsw_l3_tunnel_initiator_t *init);
    int (*tnl_init_add)(int unit, int idx, dsw_l3_tunnel_initiator_t *init);
    int (*tnl_init_del)(int unit, int idx);
    int (*tnl_dscp_get)(int unit, int idx, dsw_l3_dscp_map_t *map);
    int (*tnl_dscp_set)(int unit, int idx, dsw_l3_dscp_map_t *map);
};
using l3_hw_ops_t = _dsw_l3_hw_calls_t;

struct _dsw_l3_tnl_term_tbl_t {
    int idx_min;
    int idx_max;
    int idx_maxused;
    uint32_t *ext_arr;  // "l3_tnl_term"
};

// Field-processor routing (chips with fp_based_routing): hosts and routes as rules of the field
// processor. Slots of the rules are numbered 0 to N-1; routes fill them from 0 up without holes,
// hosts from N-1 down; slot i belongs to group i / R.
struct l3_fp_group_t {
    int gid;       // field-processor group id
    int longest;   // slot of the group's route with the longest prefix; -1 when none
    int shortest;  // slot of its route with the shortest prefix; -1 when none
    int count;     // routes in the group
};

constexpr uint32_t L3_FP_RULE_INSTALLED = 0x1;

struct l3_fp_rule_t {
    int eid;  // the slot's field-processor entry, created at start-up and kept
    int prefix_len;
    uint32_t addr[4];  // IPv4: word 0; IPv6: 16 bytes in network order
    int nh;            // next-hop index, or the ECMP group of a multipath route
    uint32_t flags;    // L3_FP_RULE_INSTALLED, L3_HIT, L3_MULTIPATH, L3_IP6
};

// The last seven words of the module data (on the 32-bit target).
struct l3_fp_info_t {
    l3_fp_group_t *groups;  // "l3_fp_groups", the outranked group first
    l3_fp_rule_t *rules;    // "l3_fp_rules"
    int top_route;          // highest slot holding a route; -1 when none
    int lowest_host;        // lowest slot holding a host; N when none
    int rules_per_group;    // R
    int group_count;        // G
    sal_mutex_id lock;      // "fp_l3_mutex"
};

struct _dsw_l3_module_data_t {
    uint32_t flags;
    _dsw_l3_tbl_desc_t tbl_desc[L3_TBL_COUNT];
    _dsw_l3_hw_calls_t *hw_call;
    _dsw_l3_tnl_term_tbl_t tnl_term_tbl;
    uint32_t *tnl_term_used;  // "l3_tnl_term_use_bitmap"
    int ecmp_max_paths;
    int ecmp_in_use;
    _dsw_l3_tbl_t nh_tbl;        // "l3_nh"
    _dsw_l3_tbl_t ecmp_grp_tbl;  // "l3_ecmp"
    _dsw_l3_tbl_t tnl_init_tbl;  // "l3_tnl_init"
    l3_fp_info_t fp_info;        // field-processor routing
};
using l3_tbl_desc_t = _dsw_l3_tbl_desc_t;
using l3_intf_cfg_t = dsw_l3_intf_t;
using l3_entry_cfg_t = _dsw_l3_host_entry_t;
using l3_route_cfg_t = _dsw_l3_route_entry_t;
using l3_trv_desc_t = _dsw_l3_trvrs_t;

extern _dsw_l3_bk_info_t _dsw_l3_bk_info[L3_BK_UNITS];
extern _dsw_l3_module_data_t *_dsw_l3_module_data[L3_BK_UNITS];

// The two instances of the vector: hosts and routes as field-processor rules (chips with
// fp_based_routing), and the hashed L3 tables.
extern _dsw_l3_hw_calls_t l3_rp_hw_ops;
extern _dsw_l3_hw_calls_t l3_fb_hw_ops;

// The four field-id sets of the table descriptors, by position.
enum { L3_INTF_F_VID, L3_INTF_F_MAC, L3_INTF_F_TTL, L3_INTF_F_TNL, L3_INTF_F_L2SW };
enum { L3_NH_F_MAC, L3_NH_F_INTF, L3_NH_F_MODULE, L3_NH_F_PORT };
extern int l3_intf_fields[5];
extern int l3_nh_fields[4];
extern int l3_entry_fields[11];
extern int l3_entry_fields_0[11];

// Tunnel types and their chip codes: terminators (L3_TUNNEL's TUNNEL_TYPE and SUB_TUNNEL_TYPE)
// and initiators (EGR_IP_TUNNEL's TUNNEL_TYPE).
constexpr uint32_t TNL_TERM_ALLOW_FINF = 0x1000000;
constexpr uint32_t TNL_TERM_ALLOW_SINF = 0x2000000;
int _dsw_dov3_l3_set_tnl_term_type(int unit, const dsw_l3_tunnel_terminator_t *term, int *tnl_type,
                                   int *sub_type);
int _dsw_dov3_l3_get_tnl_term_type(int unit, dsw_l3_tunnel_terminator_t *term, int tnl_type,
                                   int sub_type);
int _dsw_dov3_tnl_type_to_hw_code(int unit, int type);
int _dsw_dov3_tnl_hw_code_to_type(int unit, int code);

// The operations of the vectors' shared slots (1-3, 9-15, 33-41), the Zedovira interface VRF
// slots (4, 5), clearing (slot 0) and the ECMP slots (16-19).
int _dsw_dov3_l3_clear_all(int unit);
int _dsw_dov3_l3_intf_get(int unit, l3_intf_cfg_t *intf);
int _dsw_dov3_l3_intf_add(int unit, l3_intf_cfg_t *intf);
int _dsw_dov3_l3_intf_del(int unit, int intf_id);
int _dsw_fb_l3_intf_vrf_get(int unit, l3_intf_cfg_t *intf);
int _dsw_fb_l3_intf_vrf_bind(int unit, l3_intf_cfg_t *intf);
int _dsw_dov3_l3_intf_tnl_init_get(int unit, int intf_id, int *tnl_idx);
int _dsw_dov3_l3_intf_tnl_init_set(int unit, int intf_id, int *tnl_idx);
int _dsw_dov3_l3_intf_tnl_init_reset(int unit, int intf_id);
int _dsw_dov3_nh_get(int unit, int nh_idx, dsw_l3_egress_t *nh);
int _dsw_fb_nh_add(int unit, int nh_idx, dsw_l3_egress_t *nh);
int _dsw_dov3_nh_del(int unit, int nh_idx);
int _dsw_dov3_nh_update_match(int unit, l3_trv_desc_t *trv);
int _dsw_dov3_ecmp_grp_get(int unit, int ecmp_idx, int max, int *nh_list);
int _dsw_dov3_ecmp_grp_add(int unit, int grp, int *nh_list);
int _dsw_dov3_ecmp_grp_del(int unit, int grp);
int _dsw_dov3_ecmp_max_grp_size_set(int unit, int max);
int _dsw_dov3_l3_tnl_term_get(int unit, int idx, dsw_l3_tunnel_terminator_t *term);
int _dsw_dov3_l3_tnl_term_add(int unit, int idx, dsw_l3_tunnel_terminator_t *term);
int _dsw_dov3_l3_tnl_term_del(int unit, int idx);
int _dsw_dov3_l3_tnl_term_shift(int unit, int from, int to);
int _dsw_dov3_l3_tnl_init_get(int unit, int idx, dsw_l3_tunnel_initiator_t *init);
int _dsw_dov3_l3_tnl_init_add(int unit, int idx, dsw_l3_tunnel_initiator_t *init);
int _dsw_dov3_l3_tnl_init_del(int unit, int idx);
int _dsw_dov3_l3_tnl_dscp_get(int unit, int idx, dsw_l3_dscp_map_t *map);
int _dsw_dov3_l3_tnl_dscp_set(int unit, int idx, dsw_l3_dscp_map_t *map);

// Hosts and IP multicast groups in the hashed L3 entry table (slots 20-28 of l3_fb_hw_ops): -7
// for a get, -12 for an add or delete where the view is absent; -6 for a full bucket.
int _dsw_dov3_l3_get(int unit, l3_entry_cfg_t *host, int *nh_idx);
int _dsw_dov3_l3_add(int unit, l3_entry_cfg_t *host, int nh_idx);
int _dsw_dov3_l3_del(int unit, l3_entry_cfg_t *host);
int _dsw_dov3_l3_get_by_idx(int unit, void *buf, int idx, l3_entry_cfg_t *host, int *nh_idx);
int _dsw_fb_l3_ipmc_get(int unit, l3_entry_cfg_t *host);
int _dsw_fb_l3_ipmc_add(int unit, l3_entry_cfg_t *host);
int _dsw_fb_l3_ipmc_del(int unit, l3_entry_cfg_t *host);
int _dsw_fb_l3_ipmc_get_by_idx(int unit, void *buf, int idx, l3_entry_cfg_t *host);
int _dsw_dov3_l3_bucket_get(int unit, l3_entry_cfg_t *host, int *first, int *second);

// Routes in the route TCAM L3_DEFIP through the LPM table manager (slots 29-32 of l3_fb_hw_ops)
// and their conversions.
int _dsw_fb_lpm_get(int unit, l3_route_cfg_t *route, int *nh_idx);
int _dsw_fb_lpm_add(int unit, l3_route_cfg_t *route, int nh_idx);
int _dsw_fb_lpm_del(int unit, l3_route_cfg_t *route);
int _dsw_fb_lpm_update_match(int unit, l3_trv_desc_t *trv);
int _dsw_fb_internal_lpm_vrf_calc(int unit, const l3_route_cfg_t *route, int *key, int *mask);
int _dsw_fb_lpm_ent_init(int unit, l3_route_cfg_t *route, void *row);
int _dsw_fb_lpm_ent_get_key(int unit, l3_route_cfg_t *route, void *row);
void _dsw_fb_lpm_ent_parse(int unit, l3_route_cfg_t *route, int *nh_idx, const void *row);
int _dsw_fb_lpm_clear_hit(int unit, l3_route_cfg_t *route, void *row);
void _dsw_fb_mem_ip6_defip_set(int unit, void *row, l3_route_cfg_t *route);
void _dsw_fb_mem_ip6_defip_get(int unit, const void *row, l3_route_cfg_t *route);

// Hosts and routes as field-processor rules (slots 20-23 and 29-32 of l3_rp_hw_ops).
int _dsw_rp_l3_get(int unit, l3_entry_cfg_t *host, int *nh_idx);
int _dsw_rp_l3_add(int unit, l3_entry_cfg_t *host, int nh_idx);
int _dsw_rp_l3_del(int unit, l3_entry_cfg_t *host);
int _dsw_rp_l3_get_by_idx(int unit, void *buf, int idx, l3_entry_cfg_t *host, int *nh_idx);
int _dsw_rp_lpm_get(int unit, l3_route_cfg_t *route, int *nh_idx);
int _dsw_rp_lpm_add(int unit, l3_route_cfg_t *route, int nh_idx);
int _dsw_rp_lpm_del(int unit, l3_route_cfg_t *route);
int _dsw_rp_lpm_update_match(int unit, l3_trv_desc_t *trv);

// The field-processor calls of the routing code, one table so that a test can count or stand in
// for them; by default the public field API.
struct l3_fp_calls_t {
    int (*group_create)(int unit, dsw_field_qset_t qset, int pri, int *gid);
    int (*group_destroy)(int unit, int gid);
    int (*entry_create)(int unit, int gid, int *eid);
    int (*entry_destroy)(int unit, int eid);
    int (*entry_install)(int unit, int eid);
    int (*entry_remove)(int unit, int eid);
    int (*entry_prio_set)(int unit, int eid, int prio);
    int (*qualify_LookupStatus)(int unit, int eid, uint32_t data, uint32_t mask);
    int (*qualify_IpType)(int unit, int eid, int type);
    int (*qualify_DstIp6)(int unit, int eid, dsw_ip6_t data, dsw_ip6_t mask);
    int (*action_add)(int unit, int eid, int action, uint32_t param0, uint32_t param1);
    int (*action_remove_all)(int unit, int eid);
    int (*counter_create)(int unit, int eid);
    int (*counter_share)(int unit, int src_eid, int dst_eid);
    int (*counter_destroy)(int unit, int eid);
    int (*counter_get)(int unit, int eid, int counter_num, uint64_t *valp);
    int (*counter_set)(int unit, int eid, int counter_num, uint64_t val);
};
extern const l3_fp_calls_t l3_fp_api_calls;
extern const l3_fp_calls_t *l3_fp_calls;
