// The layer-3 module of the chip family: the routines that the interface, next-hop,
// egress-object and API files share over the records of dsw/l3/l3_module.h (bookkeeping, module
// data, shadow tables, host and route records and the hardware operation vector).
//
// Result codes: 0 success; -2 Out of memory, -4 Invalid parameter, -6 Table full, -7 Entry not
// found, -8 Entry exists, -10 still referenced, -12 egress-object mode off, -13 bad module or
// trunk, -14 too many members, -16 Feature unavailable (no table, no chip support or an empty
// slot of the vector), -17 Feature not initialized, -18 bad port.
#pragma once

#include <cstdint>

#include "dsw/l3/l3_module.h"
#include "dsw/types.h"

// Fills the unit's table descriptors and attaches its vector; 0.
int _dsw_dov3_l3_hw_op_init(int unit);
int _dsw_dov3_l3_hw_call_init(int unit);
// Sets up and releases the field-processor rules that carry hosts and routes.
int _dsw_rp_l3_init(int unit);
int _dsw_rp_l3_deinit(int unit);

// The unit's module record and vector, null when absent (the unit has been checked).
inline _dsw_l3_module_data_t *_dsw_l3_md(int unit) {
    return (unit >= 0 && unit < L3_BK_UNITS) ? _dsw_l3_module_data[unit] : nullptr;
}
inline _dsw_l3_hw_calls_t *_dsw_l3_hw(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    return md == nullptr ? nullptr : md->hw_call;
}
inline bool _dsw_l3_up(int unit) {
    return unit >= 0 && unit < L3_BK_UNITS && _dsw_l3_bk_info[unit].l3_initialized != 0;
}
inline bool _dsw_l3_egress_mode(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    return md != nullptr && (md->flags & L3_MODULE_EGRESS_MODE) != 0;
}
// Calls a slot of the unit's vector; -16 when the vector or the slot is empty.
template <auto Slot, typename... Args>
int _dsw_l3_hw_call(int unit, Args... args) {
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(unit);
    if (hw == nullptr || hw->*Slot == nullptr) return -16;
    return (hw->*Slot)(unit, args...);
}
template <auto Slot>
bool _dsw_l3_hw_has(int unit) {
    _dsw_l3_hw_calls_t *hw = _dsw_l3_hw(unit);
    return hw != nullptr && hw->*Slot != nullptr;
}

// A bit of a bitmap of 32-bit words.
inline bool _dsw_l3_bit_get(const uint32_t *bm, int i) {
    return (bm[i / 32] >> (i % 32)) & 1u;
}
inline void _dsw_l3_bit_set(uint32_t *bm, int i) {
    bm[i / 32] |= 1u << (i % 32);
}
inline void _dsw_l3_bit_clr(uint32_t *bm, int i) {
    bm[i / 32] &= ~(1u << (i % 32));
}

// Whether a chip table is present: an id in 0..518 that the chip describes as valid.
bool _dsw_l3_mem_present(int unit, int mem);
// Entries of a chip table (index_max - index_min + 1); 0 for an absent one.
int _dsw_l3_mem_size(int unit, int mem);

// Egress-object mode, the per-port enables, set-up and tear-down.
int dsw_dov3_l3_egress_mode_set(int unit, int mode);
int dsw_dov3_l3_egress_mode_get(int unit, int *mode);
void _dsw_dov3_l3_free_resource(int unit);
// The route table's size for the start-up: the field-processor routes' count with
// fp_based_routing, else the table's entries, its LPM manager started on the family's chips.
int _dsw_dov3_defip_table_init(int unit, int *count);
int _dsw_dov3_l3_l2cpu_nh_setup(int unit);
int _dsw_dov3_l3_ecmp_group_init(int unit);

// The whole chip table into a new DMA buffer (freed with soc_cm_sfree by the caller).
int _dsw_dov3_tbl_dma(int unit, int mem, uint16_t entry_size, const char *descr, void **buf,
                      int *count);

// Shadow tables.
using _dsw_l3_hash_cb = int (*)(int unit, void *data, uint16_t *hash);
using _dsw_l3_cmp_cb = int (*)(int unit, void *data, int idx, int *cmp_result);
using _dsw_l3_write_cb = int (*)(int unit, int idx, void *data);
using _dsw_l3_del_cb = int (*)(int unit, int idx);
int _dsw_dov3_tbl_free_idx_get(int unit, _dsw_l3_tbl_t *tbl, int *idx);
int _dsw_dov3_tbl_match(int unit, _dsw_l3_tbl_t *tbl, void *data, uint16_t hash, _dsw_l3_cmp_cb cmp,
                        int *match_idx, int *free_idx);
int _dsw_dov3_tbl_add(int unit, _dsw_l3_tbl_t *tbl, uint32_t flags, void *data,
                      _dsw_l3_hash_cb hash_cb, _dsw_l3_cmp_cb cmp_cb, _dsw_l3_write_cb write_cb,
                      int *idx);
int _dsw_dov3_tbl_del(int unit, _dsw_l3_tbl_t *tbl, int idx, _dsw_l3_del_cb del_cb);

// Next hops: hash, sort order, module/port/trunk mapping, records from host or route entries.
int _dsw_dov3_nh_hash_calc(int unit, void *nh, uint16_t *hash);
int _dsw_dov3_cmp_int(const void *a, const void *b);
int _dsw_dov3_nh_map_api_data_to_hw(int unit, dsw_l3_egress_t *nh);
int _dsw_dov3_nh_map_hw_data_to_api(int unit, int hw_port, int hw_module, dsw_l3_egress_t *nh);
int _dsw_dov3_nh_entry_init(int unit, dsw_l3_egress_t *nh, const _dsw_l3_host_entry_t *host,
                            const _dsw_l3_route_entry_t *route);
int _dsw_dov3_l3_get_tunnel_id(int unit, int intf_id, int *tnl_idx);

int dsw_dov3_nh_get(int unit, int nh_idx, dsw_l3_egress_t *nh);
int dsw_dov3_nh_add(int unit, uint32_t flags, dsw_l3_egress_t *nh, int *nh_idx);
int dsw_dov3_nh_del(int unit, int nh_idx);
int _dsw_dov3_nh_ent_cmp(int unit, void *nh, int nh_idx, int *cmp_result);
int _dsw_dov3_nh_init_add(int unit, _dsw_l3_host_entry_t *host, _dsw_l3_route_entry_t *route,
                          int *nh_idx);
int _dsw_dov3_l3_get_nh_info(int unit, _dsw_l3_host_entry_t *host, int nh_idx);
int dsw_dov3_get_nh_from_egress_object(int unit, int intf, uint32_t flags, int *idx);
int dsw_dov3_l3_egress_id_parse(int unit, int intf, uint32_t *flags, int *idx);
int _dsw_dov3_nh_traverse_cb(int unit, _dsw_l3_trvrs_t *trv, void *info, int *nh_idx,
                             int *cmp_result);
int _dsw_dov3_l3_egress_to_nh_info(int unit, const dsw_l3_egress_t *egr, dsw_l3_egress_t *nh);

// ECMP groups.
int _dsw_dov3_ecmp_max_grp_size_get(int unit, int grp, int *size);
int _dsw_dov3_ecmp_grp_size_get(int unit, int grp, const int *nh_list, int *count);
int _dsw_dov3_ecmp_tbl_read(int unit, int ecmp_idx, int max, int *nh_list, int *count);
int _dsw_dov3_ecmp_grp_hash_calc(int unit, void *nh_list, uint16_t *hash);
int _dsw_dov3_ecmp_grp_cmp(int unit, void *nh_list, int grp, int *cmp_result);
int _dsw_dov3_ecmp_group_add(int unit, uint32_t flags, int count, int *nh_list, int *grp);
int _dsw_dov3_ecmp_group_del(int unit, int ecmp_idx);
int _dsw_dov3_ecmp_group_nh_delete(int unit, const int *nh_list, int count);
int _dsw_dov3_ecmp_group_remove(int unit, int ecmp_idx, bool release);

// Egress and multipath objects.
int dsw_dov3_l3_egress_create(int unit, uint32_t flags, dsw_l3_egress_t *egr, int *intf);
int dsw_dov3_l3_egress_destroy(int unit, int intf);
int dsw_dov3_l3_egress_get(int unit, int intf, dsw_l3_egress_t *egr);
int dsw_dov3_l3_egress_find(int unit, dsw_l3_egress_t *egr, int *intf);
int dsw_dov3_l3_egress_traverse(int unit, dsw_l3_egress_traverse_cb cb, void *user_data);
int dsw_dov3_l3_egress_multipath_create(int unit, uint32_t flags, int count, int *intf_array,
                                        int *mpintf);
int dsw_dov3_l3_egress_multipath_destroy(int unit, int mpintf);
int dsw_dov3_l3_egress_multipath_get(int unit, int mpintf, int size, int *intf_array, int *count);
int dsw_dov3_l3_egress_multipath_add(int unit, int mpintf, int intf);
int dsw_dov3_l3_egress_multipath_delete(int unit, int mpintf, int intf);
int dsw_dov3_l3_egress_multipath_find(int unit, int count, int *intf_array, int *mpintf);
int dsw_dov3_l3_egress_multipath_traverse(int unit, dsw_l3_egress_multipath_traverse_cb cb,
                                          void *user_data);

// Interfaces: the writer and the scan that the chip-family slots share.
int _dsw_dov3_l3_intf_create(int unit, dsw_l3_intf_t *intf);
int _dsw_dov3_l3_intf_lookup(int unit, dsw_l3_intf_t *intf, dsw_vlan_t vid, const uint8_t *mac);
int _dsw_dov3_l3_intf_l2_addr_set(int unit, dsw_l3_intf_t *intf);

// Hosts (the chip-family slots are declared with the table in dsw/mdsw.h). The operations of
// dsw_dov3_host_as_route: read, add, delete.
constexpr int L3_HOST_AS_ROUTE_GET = 1;
constexpr int L3_HOST_AS_ROUTE_ADD = 2;
constexpr int L3_HOST_AS_ROUTE_DEL = 4;
// Compare callbacks of the host walks: (unit, pattern, entry read, its next hop, verdict).
using _dsw_l3_host_cmp_cb = int (*)(int unit, void *pattern, _dsw_l3_host_entry_t *entry,
                                    int *nh_idx, int *cmp_result);
int dsw_dov3_host_to_route(int unit, const _dsw_l3_host_entry_t *host,
                           _dsw_l3_route_entry_t *route);
int dsw_dov3_route_to_host(int unit, const _dsw_l3_route_entry_t *route,
                           _dsw_l3_host_entry_t *host);
int dsw_dov3_host_as_route(int unit, _dsw_l3_host_entry_t *host, int op, int rv);
int dsw_dov3_l3_get_by_index(int unit, int index, _dsw_l3_host_entry_t *host);
int dsw_dov3_l3_del_by_index(int unit, int index, uint32_t flags);
void _dsw_dov3_host_ent_init(int unit, const _dsw_l3_host_entry_t *entry, int full,
                             dsw_l3_host_t *host);
int _dsw_dov3_ip_key_to_l3cfg(int unit, const dsw_l3_key_t *key, _dsw_l3_host_entry_t *entry);
int _dsw_dov3_l3cfg_to_ipkey(int unit, dsw_l3_key_t *key, const _dsw_l3_host_entry_t *entry);
int _dsw_dov3_trvrs_flags_cmp(int unit, uint32_t walk_flags, uint32_t entry_flags, int *pos);
int _dsw_dov3_l3_nh_intf_cmp(int unit, int intf, int nh_idx, int *result);
int _dsw_dov3_l3_prefix_cmp(int unit, void *pattern, _dsw_l3_host_entry_t *entry, int *nh_idx,
                            int *result);
int _dsw_dov3_l3_intf_cmp(int unit, void *pattern, _dsw_l3_host_entry_t *entry, int *nh_idx,
                          int *result);
int _dsw_dov3_l3_cmp_hit(int unit, void *pattern, _dsw_l3_host_entry_t *entry, int *nh_idx,
                         int *result);
int _dsw_dov3_l3_del_match(int unit, uint32_t flags, void *pattern, _dsw_l3_host_cmp_cb cmp,
                           dsw_l3_host_traverse_cb cb);
int _dsw_dov3_l3_traverse(int unit, uint32_t flags, uint32_t start, uint32_t end,
                          dsw_l3_host_traverse_cb cb, void *user_data);

// Routes (slots in dsw/mdsw.h): the walk's window and the internal steps.
int dsw_dov3_defip_path_validate(int unit, _dsw_l3_route_entry_t *route,
                                 const _dsw_l3_route_entry_t *existing);
int dsw_dov3_defip_traverse(int unit, uint32_t flags, uint32_t start, uint32_t end,
                            dsw_l3_route_traverse_cb cb, void *user_data);
int _dsw_dov3_lpm_get_nh_info(int unit, _dsw_l3_route_entry_t *route, int nh_idx);
int _dsw_dov3_defip_set_route_info(int unit, const _dsw_l3_route_entry_t *route,
                                   dsw_l3_route_t *info, int nh_idx);
int _dsw_dov3_defip_ecmp_write(int unit, _dsw_l3_route_entry_t *route, int *paths, int count);
int _dsw_dov3_defip_ecmp_add(int unit, _dsw_l3_route_entry_t *route, int ecmp_idx, int nh_idx);
int _dsw_dov3_defip_mpath_add(int unit, _dsw_l3_route_entry_t *route, int ecmp_idx);
int _dsw_dov3_defip_del(int unit, _dsw_l3_route_entry_t *route, int nh_idx);
int _dsw_dov3_defip_ecmp_del(int unit, _dsw_l3_route_entry_t *route, int ecmp_idx);

// Routes, tunnels and the IPv6 prefix map, called directly by the API layer.
int dsw_dov3_max_ecmp_set(int unit, int max);
int dsw_dov3_max_ecmp_get(int unit, int *max);
int dsw_dov3_l3_tunnel_terminator_add(int unit, dsw_l3_tunnel_terminator_t *info);
int dsw_dov3_l3_tunnel_terminator_delete(int unit, dsw_l3_tunnel_terminator_t *info);
int dsw_dov3_l3_tunnel_terminator_update(int unit, dsw_l3_tunnel_terminator_t *info);
int dsw_dov3_l3_tunnel_terminator_get(int unit, dsw_l3_tunnel_terminator_t *info);
int dsw_dov3_l3_tunnel_initiator_set(int unit, dsw_l3_intf_t *intf,
                                     dsw_l3_tunnel_initiator_t *tunnel);
int dsw_dov3_l3_tunnel_initiator_clear(int unit, dsw_l3_intf_t *intf);
int dsw_dov3_l3_tunnel_initiator_get(int unit, dsw_l3_intf_t *intf,
                                     dsw_l3_tunnel_initiator_t *tunnel);
int dsw_dov3_l3_tunnel_config_set(int unit, dsw_l3_tunnel_config_t *tconfig);
int dsw_dov3_l3_tunnel_config_get(int unit, dsw_l3_tunnel_config_t *tconfig);
int dsw_dov3_l3_tunnel_dscp_map_create(int unit, uint32_t flags, int *dscp_map_id);
int dsw_dov3_l3_tunnel_dscp_map_destroy(int unit, int dscp_map_id);
int dsw_dov3_l3_tunnel_dscp_map_set(int unit, int dscp_map_id, dsw_l3_dscp_map_t *dscp_map);
int dsw_dov3_l3_tunnel_dscp_map_get(int unit, int dscp_map_id, dsw_l3_dscp_map_t *dscp_map);
int dsw_dov3_l3_ip6_prefix_map_get(int unit, int map_size, dsw_ip6_t *ip6_array, int *ip6_count);
int dsw_dov3_l3_ip6_prefix_map_add(int unit, dsw_ip6_t ip6_addr);
int dsw_dov3_l3_ip6_prefix_map_delete(int unit, dsw_ip6_t ip6_addr);
int dsw_dov3_l3_ip6_prefix_map_delete_all(int unit);

// Zeroes the unit's bookkeeping and marks L3 initialised where the family allows a warm start.
int _dsw_l3_reinit(int unit);
