// The L3 command's forms, shared by its files: the per-call values of the frame, the keyword
// helper and the forms each file provides to the dispatch in shell/l3/l3.cpp.
#pragma once

#include <cstdint>

#include "dsw/types.h"
#include "shell/parse.h"
#include "shell/shell.h"

// The actions that the action words select.
enum l3_action_t {
    L3_ACT_ADD,
    L3_ACT_UPDATE,
    L3_ACT_DELETE,
    L3_ACT_SET,
    L3_ACT_CLEAR,
    L3_ACT_SHOW,
    L3_ACT_AGE,
    L3_ACT_TEST,
    L3_ACT_CHECK,
    L3_ACT_HASH,
    L3_ACT_IP6HASH,
    L3_ACT_SANITY,
    L3_ACT_UNTAG,
    L3_ACT_ECMP,
    L3_ACT_ECMPHASH,
    L3_ACT_INSERT,
    L3_ACT_REMOVE,
    L3_ACT_FIND,
    L3_ACT_CONFLICT
};

// The values of one L3 command, set to their defaults before its first keyword is read.
struct l3_cmd_args_t {
    int vrf = 0;
    uint32_t ip = 0;
    uint32_t mask = 0;
    int intf = 0;
    int port = 0;
    int module = 0;
    int vlan = 0;
    uint32_t gateway = 0;
    uint8_t ip6[16] = {};
    uint8_t sip6[16] = {};
    int ecmp = 0;
    uint8_t mac[6] = {};
    int max = 0;
    int hash = 6;
    int sip_key = 2;
    int start = 0;
    int end = 0;
};

// The command's handler.
cmd_result_t if_l3(int unit, args_t *a);

// A keyword that keeps the value its result holds when it is not given.
void l3_keyword(parse_table_t *pt, const char *name, parse_type_t type, void *result);
// The optional entry number word of a show form, 0 to last: CMD_OK with *start and *end (the
// whole range without a word), else CMD_FAIL after bad_number ("%s" the command, "%s" the word)
// or the illegal-entry line.
cmd_result_t l3_entry_window(args_t *a, int last, const char *bad_number, int *start, int *end);
// The failure line "%s: ERROR: %s\n" with the error text, CMD_FAIL, for a negative answer;
// CMD_OK otherwise.
cmd_result_t l3_cmd_checked(args_t *a, int rv);

// The free places of the host table (word 4, in use word 8) or of the route table (word 5, in
// use word 9) of an L3 information record; where hosts and routes are rules of one shared set
// (fp_based_routing), what either takes is gone from both. IPv6 entries take two places.
int l3_free_places(int unit, const dsw_l3_info_t &info, bool routes, int ipv6);

// Host entries (shell/l3/l3.cpp).
cmd_result_t _l3_cmd_host_add(int unit, args_t *a, int ipv6);
int _l3_cmd_host_print(int unit, int index, dsw_l3_host_t *host, void *user_data);
int _l3_cmd_host_age_callback(int unit, int index, dsw_l3_host_t *host, void *user_data);
cmd_result_t _l3_cmd_l3_conflict_show(int unit, args_t *a);
int _l3_cmd_l3_key_print(int unit, int index, const dsw_l3_key_t *key);

// Interfaces, egress objects and multipath objects (shell/l3/l3_egress.cpp).
cmd_result_t _l3_cmd_egress_intf_create(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_intf_delete(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_intf_delete_all(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_intf_show(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_object_create(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_object_find(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_object_destroy(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_object_show(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_mpath_object_create(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_mpath_object_lookup(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_mpath_object_destroy(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_mpath_object_show(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_mpath_object_intf_insert(int unit, args_t *a);
cmd_result_t _l3_cmd_egress_mpath_object_intf_remove(int unit, args_t *a);
int _l3_cmd_egress_intf_print(int unit, int header, const dsw_l3_intf_t *intf);
int _l3_cmd_egress_obj_print(int unit, int id, dsw_l3_egress_t *egress, void *user_data);
int _l3_cmd_egress_mpath_obj_print(int unit, int id, int count, int *members, void *user_data);

// Routes and the ECMP hash (shell/l3/l3_route.cpp).
cmd_result_t _l3_cmd_route_add(int unit, args_t *a, int ipv6);
cmd_result_t _l3_cmd_defip_delete(int unit, args_t *a, l3_cmd_args_t &v);
cmd_result_t _l3_cmd_ip6route_delete(int unit, args_t *a, l3_cmd_args_t &v);
cmd_result_t _l3_cmd_route_clear(int unit, args_t *a, int ipv6);
cmd_result_t _l3_cmd_route_show(int unit, args_t *a, int ipv6);
cmd_result_t _l3_cmd_route_age(int unit, args_t *a, int ipv6);
cmd_result_t _l3_cmd_defip_ecmp(int unit, args_t *a, l3_cmd_args_t &v);
cmd_result_t _l3_cmd_defip_ecmp_hash(int unit, args_t *a);
int _l3_cmd_route_print(int unit, int index, dsw_l3_route_t *route, void *user_data);
int _l3_cmd_route_age_callback(int unit, int index, dsw_l3_route_t *route, void *user_data);

// The IPv6 prefix map and the LPM diagnostics (shell/l3/l3_lpm.cpp). diag_defip_check: mode 0
// compares the software copy with the hardware table, 1 and 2 tell whether the software copy or
// the hardware table is empty, another mode prints the choices; 0. diag_defip_test: the prefixes
// of the file "ipaddr" in the current directory inserted, deleted and looked up; 0, or -1 when the
// file cannot be opened. Both print in the driver's L3 debug class.
cmd_result_t _l3_cmd_prefix_map_add(int unit, args_t *a);
cmd_result_t _l3_cmd_prefix_map_delete(int unit, args_t *a);
cmd_result_t _l3_cmd_prefix_map_delete_all(int unit, args_t *a);
cmd_result_t _l3_cmd_prefix_map_show(int unit, args_t *a);
int diag_defip_check(int unit, int mode);
int diag_defip_test(int unit);

// Tunnels and DSCP maps (shell/l3/l3_tunnel.cpp): CMD_USAGE for an action the object does not take.
cmd_result_t _l3_cmd_tunnel_init(int unit, args_t *a, l3_cmd_args_t &v, l3_action_t action);
cmd_result_t _l3_cmd_tunnel_term(int unit, args_t *a, l3_cmd_args_t &v, l3_action_t action);
cmd_result_t _l3_cmd_dscp_map(int unit, args_t *a, l3_action_t action);

// The L3 entry table's hash and sanity forms of l3table (shell/l3/l3_hash.cpp).
cmd_result_t _l3_cmd_l3_hash(int unit, args_t *a, l3_cmd_args_t &v);
cmd_result_t _l3_cmd_l3_ip6hash(int unit, args_t *a, l3_cmd_args_t &v);
cmd_result_t _l3_cmd_l3_sanity(int unit, args_t *a, l3_cmd_args_t &v);
