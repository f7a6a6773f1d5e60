// The base of the chip family's L3 layer: the per-unit bookkeeping and module records, the
// set-up and tear-down of a unit's L3 state with the reserved CPU next hop and interface, the
// egress-object mode, the per-port L3 enables, the whole-table read, the reference-counted shadow
// tables, the next-hop hash and the module/port/trunk mapping of next hops.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l3/l3.h"
#include "soc/chip_family.h"
#include "dsw/mdsw.h"
#include "dsw/port/port.h"
#include "sal/core/alloc.h"
#include "sal/shared/crc.h"
#include "soc/drv/cm.h"
#include "soc/feature.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

_dsw_l3_bk_info_t _dsw_l3_bk_info[L3_BK_UNITS];
_dsw_l3_module_data_t *_dsw_l3_module_data[L3_BK_UNITS];

namespace {

constexpr int PORT_CONTROL_V4L3 = 7;  // port controls V4L3_ENABLE and V6L3_ENABLE
constexpr int PORT_CONTROL_V6L3 = 8;

const uint8_t mac_bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

int words_for(int bits) {
    return (bits + 31) / 32;
}

// A zeroed block of `count` elements: allocated when `*p` is null, else the one already there
// (a re-initialisation keeps its buffers). False when the allocation fails.
template <typename T>
bool alloc_zeroed(T *&p, int count, const char *descr) {
    const unsigned bytes = static_cast<unsigned>(count > 0 ? count : 1) * sizeof(T);
    if (p == nullptr) p = static_cast<T *>(sal_alloc(bytes, descr));
    if (p == nullptr) return false;
    std::memset(p, 0, bytes);
    return true;
}

template <typename T>
void free_null(T *&p) {
    if (p != nullptr) sal_free(p);
    p = nullptr;
}

int mem_index_min(int unit, int mem) {
    return soc_mem_info(unit, static_cast<soc_mem_t>(mem))->index_min;
}

int mem_index_max(int unit, int mem) {
    return SOC_MEM_INDEX_MAX(unit, static_cast<soc_mem_t>(mem));
}

int desc_mem(int unit, int which) {
    return _dsw_l3_module_data[unit]->tbl_desc[which].mem;
}

// Table-size initialisers: each writes its count.
int intf_init(int unit, int *count) {
    *count = _dsw_l3_mem_size(unit, desc_mem(unit, L3_TBL_INTF));
    return 0;
}

int intf_group_init(int, int *count) {
    *count = 0;
    return 0;
}

// A shadow table's bounds from its chip table (empty for an absent one), with the searches
// starting at the lowest index.
template <typename T>
void bounds_set(int unit, int mem, T &t) {
    const bool present = _dsw_l3_mem_present(unit, mem);
    t.idx_min = present ? mem_index_min(unit, mem) : 0;
    t.idx_max = present ? mem_index_max(unit, mem) : -1;
    t.idx_maxused = t.idx_min;
}

int nh_init(int unit, int *count) {
    const int mem = desc_mem(unit, L3_TBL_NH);
    *count = _dsw_l3_mem_size(unit, mem);
    bounds_set(unit, mem, _dsw_l3_module_data[unit]->nh_tbl);
    return 0;
}

int fp_routing_size(int unit) {
    return soc_feature(unit, soc_feature_fp_routing_mirage) ? 126 : 254;
}

int host_table_init(int unit, int *count) {
    *count = soc_feature(unit, soc_feature_fp_based_routing)
                 ? fp_routing_size(unit)
                 : _dsw_l3_mem_size(unit, desc_mem(unit, L3_TBL_IP4_UC));
    return 0;
}

int ecmp_table_init(int unit, int *count) {
    if (SOC_INFO(unit).chip & CHIP_DIR56218) {
        *count = 0;
        return 0;
    }
    *count = _dsw_l3_mem_size(unit, desc_mem(unit, L3_TBL_ECMP));
    _dsw_l3_module_data[unit]->ecmp_max_paths = 32;
    _dsw_l3_module_data[unit]->ecmp_in_use = 0;
    return 0;
}

int tnl_term_init(int unit, int *count) {
    const int mem = desc_mem(unit, L3_TBL_TNL_TERM);
    *count = _dsw_l3_mem_size(unit, mem);
    bounds_set(unit, mem, _dsw_l3_module_data[unit]->tnl_term_tbl);
    return 0;
}

int tnl_initiator_init(int unit, int *count) {
    const int mem = desc_mem(unit, L3_TBL_TNL_INIT);
    _dsw_l3_tbl_t &t = _dsw_l3_module_data[unit]->tnl_init_tbl;
    if (_dsw_l3_mem_present(unit, mem)) {
        // Index 0 stands for an interface without a tunnel.
        t.idx_min = mem_index_min(unit, mem) == 0 ? 1 : mem_index_min(unit, mem);
        t.idx_max = mem_index_max(unit, mem);
    } else {
        t.idx_min = 1;
        t.idx_max = 0;
    }
    t.idx_maxused = t.idx_min;
    *count = t.idx_max - t.idx_min + 1;
    return 0;
}

int tnl_dscp_init(int unit, int *count) {
    *count = _dsw_l3_mem_size(unit, desc_mem(unit, L3_TBL_DSCP));
    return 0;
}

int adj_mac_init(int, int *count) {
    *count = 0;
    return 0;
}

void zero_counts(_dsw_l3_bk_info_t &bk) {
    bk.intf_used_count = 0;
    bk.defip_ip4_count = bk.defip_ip6_count = 0;
    bk.l3_ip4_count = bk.l3_ip6_count = 0;
    bk.l3_ipmc4_count = bk.l3_ipmc6_count = 0;
}

// A failure after the allocations: everything freed and L3 left uninitialised (a re-initialised
// unit must not keep answering on records that are gone).
int init_fail(int unit, int rv) {
    _dsw_dov3_l3_free_resource(unit);
    _dsw_l3_bk_info[unit].l3_initialized = 0;
    return rv;
}

int tables_alloc(int unit, int tnl_terms, int dscp_entries) {
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[unit];
    if (!alloc_zeroed(md->nh_tbl.ext_arr, bk.nh_table_size, "l3_nh")) return -2;
    if (_dsw_l3_mem_present(unit, md->tbl_desc[L3_TBL_ECMP].mem)) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_l3_ecmp_group_init(unit));
    }
    if (!alloc_zeroed(md->tnl_term_tbl.ext_arr, tnl_terms, "l3_tnl_term")) return -2;
    if (!alloc_zeroed(md->tnl_term_used, words_for(tnl_terms), "l3_tnl_term_use_bitmap")) {
        return -2;
    }
    if (!alloc_zeroed(md->tnl_init_tbl.ext_arr, bk.tnl_init_table_size + 1, "l3_tnl_init")) {
        return -2;
    }
    if (!alloc_zeroed(bk.intf_used, words_for(bk.intf_table_size), "l3_intf")) return -2;
    if (!alloc_zeroed(bk.intf_arl, words_for(bk.intf_table_size), "l3_intf_arl")) return -2;
    if (!alloc_zeroed(bk.dscp_map_used, words_for(dscp_entries / 32), "l3_dscp_map")) return -2;
    bk.dscp_map_count = dscp_entries / 32;
    return 0;
}

// The lowest free index of a shadow table, or -1.
int lowest_free(const _dsw_l3_tbl_t &t) {
    for (int i = t.idx_min; i <= t.idx_max; ++i) {
        if (t.ext_arr[i].ref_count == 0) return i;
    }
    return -1;
}

void maxused_fall(_dsw_l3_tbl_t *t) {
    while (t->idx_maxused > t->idx_min && t->ext_arr[t->idx_maxused].ref_count == 0) {
        --t->idx_maxused;
    }
}

}  // namespace

int _dsw_dov3_defip_table_init(int unit, int *count) {
    if (soc_feature(unit, soc_feature_fp_based_routing)) {
        *count = fp_routing_size(unit);
        return 0;
    }
    *count = _dsw_l3_mem_size(unit, desc_mem(unit, L3_TBL_DEFIP));
    // The route table's longest-prefix-match manager of the family's chips that route in tables.
    if (_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return soc_fb_lpm_init(unit);
    return 0;
}

bool _dsw_l3_mem_present(int unit, int mem) {
    return mem >= 0 && mem < NUM_SOC_MEM && soc_mem_valid(unit, static_cast<soc_mem_t>(mem));
}

int _dsw_l3_mem_size(int unit, int mem) {
    if (!_dsw_l3_mem_present(unit, mem)) return 0;
    return mem_index_max(unit, mem) - mem_index_min(unit, mem) + 1;
}

int dsw_dov3_l3_tables_init(int unit) {
    if (unit < 0 || unit >= L3_BK_UNITS) return SOC_E_UNIT;
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    _dsw_l3_module_data_t *&md = _dsw_l3_module_data[unit];
    if (md != nullptr) {
        md->flags = 0;
    } else {
        md = static_cast<_dsw_l3_module_data_t *>(sal_alloc(sizeof(*md), "l3_module_data"));
        if (md == nullptr) return init_fail(unit, SOC_E_MEMORY);
        std::memset(md, 0, sizeof(*md));
    }
    SOC_IF_ERROR_RETURN(_dsw_dov3_l3_hw_op_init(unit));
    if (_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::clear_all>(unit)) {
        SOC_IF_ERROR_RETURN(md->hw_call->clear_all(unit));
    }
    int tnl_terms = 0, dscp_entries = 0, adj_macs = 0;
    SOC_IF_ERROR_RETURN(intf_init(unit, &bk.intf_table_size));
    SOC_IF_ERROR_RETURN(intf_group_init(unit, &bk.intf_group_count));
    SOC_IF_ERROR_RETURN(nh_init(unit, &bk.nh_table_size));
    SOC_IF_ERROR_RETURN(host_table_init(unit, &bk.l3_table_size));
    SOC_IF_ERROR_RETURN(ecmp_table_init(unit, &bk.ecmp_table_size));
    SOC_IF_ERROR_RETURN(_dsw_dov3_defip_table_init(unit, &bk.defip_table_size));
    SOC_IF_ERROR_RETURN(tnl_term_init(unit, &tnl_terms));
    SOC_IF_ERROR_RETURN(tnl_initiator_init(unit, &bk.tnl_init_table_size));
    SOC_IF_ERROR_RETURN(tnl_dscp_init(unit, &dscp_entries));
    SOC_IF_ERROR_RETURN(adj_mac_init(unit, &adj_macs));
    int rv = tables_alloc(unit, tnl_terms, dscp_entries);
    if (rv < 0) return init_fail(unit, rv);
    zero_counts(bk);
    if (soc_feature(unit, soc_feature_fp_based_routing)) {
        rv = _dsw_rp_l3_init(unit);
        if (rv < 0) return init_fail(unit, rv);
    }
    rv = _dsw_dov3_l3_l2cpu_nh_setup(unit);
    if (rv < 0) return init_fail(unit, rv);
    bk.l3_initialized = 1;
    (void)dsw_dov3_l3_enable(unit, 1);  // answers 0 once the flag is set
    return SOC_E_NONE;
}

int dsw_dov3_l3_tables_cleanup(int unit) {
    if (unit < 0 || unit >= L3_BK_UNITS) return SOC_E_NONE;
    (void)dsw_dov3_l3_enable(unit, 0);  // -17 on a unit that was never set up
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    if (bk.l3_initialized) {
        _dsw_dov3_l3_free_resource(unit);
        zero_counts(bk);
        bk.l3_initialized = 0;
    }
    return SOC_E_NONE;
}

void _dsw_dov3_l3_free_resource(int unit) {
    if (unit < 0 || unit >= L3_BK_UNITS) return;
    _dsw_l3_module_data_t *&md = _dsw_l3_module_data[unit];
    if (md == nullptr) return;
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    free_null(md->nh_tbl.ext_arr);
    free_null(md->tnl_term_tbl.ext_arr);
    free_null(md->tnl_term_used);
    free_null(md->tnl_init_tbl.ext_arr);
    free_null(md->ecmp_grp_tbl.ext_arr);
    free_null(bk.intf_used);
    free_null(bk.intf_arl);
    free_null(bk.dscp_map_used);
    if (soc_feature(unit, soc_feature_fp_based_routing)) (void)_dsw_rp_l3_deinit(unit);
    sal_free(md);
    md = nullptr;
}

int dsw_dov3_l3_enable(int unit, int enable) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    const soc_ptype_t &front = SOC_INFO(unit).port;
    for (int port = front.min; port <= front.max && port >= 0; ++port) {
        if (!_dsw_pbmp_member(front.bitmap, port)) continue;
        (void)dsw_esw_port_control_set(unit, port, PORT_CONTROL_V4L3, enable);
        (void)dsw_esw_port_control_set(unit, port, PORT_CONTROL_V6L3, enable);
    }
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_mode_set(int unit, int mode) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (mode != 0 && mode != 1) return SOC_E_PARAM;
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    if (mode) {
        md->flags |= L3_MODULE_EGRESS_MODE;
    } else {
        md->flags &= ~L3_MODULE_EGRESS_MODE;
    }
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_mode_get(int unit, int *mode) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (mode == nullptr) return SOC_E_PARAM;
    *mode = _dsw_l3_egress_mode(unit) ? 1 : 0;
    return SOC_E_NONE;
}

int _dsw_dov3_l3_ecmp_group_init(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    _dsw_l3_tbl_t &t = md->ecmp_grp_tbl;
    t.idx_min = 0;
    // No path per group (a chip whose ECMP table is left unused) means no group at all.
    const int paths = md->ecmp_max_paths;
    t.idx_max = paths > 0 ? _dsw_l3_bk_info[unit].ecmp_table_size / paths - 1 : -1;
    t.idx_maxused = 0;
    if (!alloc_zeroed(t.ext_arr, t.idx_max + 1, "l3_ecmp")) return SOC_E_MEMORY;
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::ecmp_max_grp_size_set>(unit, md->ecmp_max_paths);
}

int _dsw_dov3_l3_l2cpu_nh_setup(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    const int intf_mem = md->tbl_desc[L3_TBL_INTF].mem;
    const int cpu_intf = _dsw_l3_mem_present(unit, intf_mem) ? mem_index_max(unit, intf_mem)
                                                             : bk.intf_table_size - 1;
    dsw_l3_egress_t nh = {};
    std::memcpy(nh.mac_addr, mac_bcast, 6);
    SOC_IF_ERROR_RETURN(dsw_esw_stk_my_modid_get(unit, &nh.module));
    nh.port = SOC_INFO(unit).cmic_port;
    nh.intf = cpu_intf;
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::nh_add>(unit, L3_NH_CPU_INDEX, &nh));
    _dsw_l3_tbl_ext_t &slot = md->nh_tbl.ext_arr[L3_NH_CPU_INDEX];
    slot.data_hash = 0;
    if (slot.ref_count == 0) slot.ref_count = 1;
    if (md->nh_tbl.idx_maxused < 0) md->nh_tbl.idx_maxused = 0;

    dsw_l3_intf_t intf = {};
    intf.flags = L3_INTF_L2_SWITCH;
    std::memcpy(intf.mac_addr, mac_bcast, 6);
    intf.intf_id = cpu_intf;
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::intf_add>(unit, &intf));
    if (cpu_intf >= 0 && !_dsw_l3_bit_get(bk.intf_used, cpu_intf)) {
        _dsw_l3_bit_set(bk.intf_used, cpu_intf);
        ++bk.intf_used_count;
    }
    return SOC_E_NONE;
}

int _dsw_dov3_tbl_dma(int unit, int mem, uint16_t entry_size, const char *descr, void **buf,
                      int *count) {
    if (buf == nullptr || descr == nullptr) return SOC_E_PARAM;
    if (entry_size == 0xffff) return SOC_E_UNAVAIL;
    if (mem == -1 || !_dsw_l3_mem_present(unit, mem)) return SOC_E_NOT_FOUND;
    const int n = _dsw_l3_mem_size(unit, mem);
    if (n == 0) return SOC_E_NOT_FOUND;
    if (count != nullptr) *count = n;
    // The range read lays entries out at the table's own size in words, which may be more than
    // the caller's entry size (EGR_L3_INTF is 8 bytes, its descriptor says 12).
    const int table_bytes = SOC_MEM_WORDS(unit, static_cast<soc_mem_t>(mem)) * 4;
    const int bytes = n * (entry_size > table_bytes ? int(entry_size) : table_bytes);
    void *p = soc_cm_salloc(unit, bytes, descr);
    if (p == nullptr) return SOC_E_MEMORY;
    std::memset(p, 0, static_cast<size_t>(bytes));
    const soc_mem_t m = static_cast<soc_mem_t>(mem);
    soc_mem_lock(unit, m);
    const int rv = soc_mem_read_range(unit, m, COPYNO_ALL, mem_index_min(unit, mem),
                                      mem_index_max(unit, mem), p);
    soc_mem_unlock(unit, m);
    if (rv < 0) {
        soc_cm_sfree(unit, p);
        return SOC_E_INTERNAL;
    }
    *buf = p;
    return SOC_E_NONE;
}

int _dsw_dov3_tbl_free_idx_get(int, _dsw_l3_tbl_t *tbl, int *idx) {
    if (tbl == nullptr || idx == nullptr || tbl->ext_arr == nullptr) return SOC_E_PARAM;
    const int i = lowest_free(*tbl);
    if (i < 0) return SOC_E_FULL;
    *idx = i;
    return SOC_E_NONE;
}

int _dsw_dov3_tbl_match(int unit, _dsw_l3_tbl_t *tbl, void *data, uint16_t hash, _dsw_l3_cmp_cb cmp,
                        int *match_idx, int *free_idx) {
    if (tbl == nullptr || tbl->ext_arr == nullptr || cmp == nullptr || match_idx == nullptr) {
        return SOC_E_PARAM;
    }
    int first_free = -1;
    for (int i = tbl->idx_min; i <= tbl->idx_maxused && i <= tbl->idx_max; ++i) {
        const _dsw_l3_tbl_ext_t &e = tbl->ext_arr[i];
        if (e.ref_count == 0) {
            if (first_free < 0) first_free = i;
            continue;
        }
        if (e.data_hash != hash) continue;
        int diff = L3_CMP_SKIP;
        const int rv = cmp(unit, data, i, &diff);
        if (rv == SOC_E_NOT_FOUND) continue;
        if (rv < 0) return rv;
        if (diff == L3_CMP_MATCH) {
            *match_idx = i;
            return SOC_E_NONE;
        }
    }
    if (free_idx != nullptr) {
        if (first_free >= 0) {
            *free_idx = first_free;
        } else if (tbl->idx_maxused >= tbl->idx_max) {
            return SOC_E_FULL;
        } else {
            *free_idx = tbl->idx_maxused + 1;
        }
    }
    return SOC_E_NOT_FOUND;
}

int _dsw_dov3_tbl_add(int unit, _dsw_l3_tbl_t *tbl, uint32_t flags, void *data,
                      _dsw_l3_hash_cb hash_cb, _dsw_l3_cmp_cb cmp_cb, _dsw_l3_write_cb write_cb,
                      int *idx) {
    if (tbl == nullptr || tbl->ext_arr == nullptr || data == nullptr || hash_cb == nullptr ||
        cmp_cb == nullptr || write_cb == nullptr || idx == nullptr) {
        return SOC_E_PARAM;
    }
    uint16_t hash = 0;
    SOC_IF_ERROR_RETURN(hash_cb(unit, data, &hash));
    int at = -1;
    if (flags & L3_WITH_ID) {
        at = *idx;
        if (at < tbl->idx_min || at > tbl->idx_max) return SOC_E_PARAM;
        if (tbl->ext_arr[at].ref_count != 0 && !(flags & L3_REPLACE)) return SOC_E_EXISTS;
    } else if (flags & L3_NO_SHARE) {
        SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_free_idx_get(unit, tbl, &at));
    } else {
        int match = -1;
        const int rv = _dsw_dov3_tbl_match(unit, tbl, data, hash, cmp_cb, &match, &at);
        if (rv == SOC_E_NONE) {
            ++tbl->ext_arr[match].ref_count;
            *idx = match;
            return SOC_E_NONE;
        }
        if (rv != SOC_E_NOT_FOUND) return rv;
    }
    if (at > tbl->idx_maxused) tbl->idx_maxused = at;
    const int rv = write_cb(unit, at, data);
    if (rv < 0) {
        maxused_fall(tbl);
        return rv;
    }
    tbl->ext_arr[at].data_hash = hash;
    if (tbl->ext_arr[at].ref_count == 0) tbl->ext_arr[at].ref_count = 1;
    *idx = at;
    return SOC_E_NONE;
}

int _dsw_dov3_tbl_del(int unit, _dsw_l3_tbl_t *tbl, int idx, _dsw_l3_del_cb del_cb) {
    if (tbl == nullptr || tbl->ext_arr == nullptr || del_cb == nullptr) return SOC_E_PARAM;
    if (idx < tbl->idx_min || idx > tbl->idx_maxused) return SOC_E_NONE;
    _dsw_l3_tbl_ext_t &e = tbl->ext_arr[idx];
    if (e.ref_count == 0) return SOC_E_NONE;
    if (e.ref_count >= 2) {
        --e.ref_count;
        return SOC_E_NONE;
    }
    e.ref_count = 0;
    e.data_hash = 0;
    if (idx == tbl->idx_maxused) maxused_fall(tbl);
    return del_cb(unit, idx);
}

int _dsw_dov3_nh_hash_calc(int, void *nh, uint16_t *hash) {
    if (nh == nullptr || hash == nullptr) return SOC_E_PARAM;
    dsw_l3_egress_t copy;
    std::memcpy(&copy, nh, sizeof(copy));
    copy.flags = 0;
    *hash = _shr_crc16(0, reinterpret_cast<const uint8_t *>(&copy), sizeof(copy));
    return SOC_E_NONE;
}

int _dsw_dov3_cmp_int(const void *a, const void *b) {
    const int x = *static_cast<const int *>(a);
    const int y = *static_cast<const int *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int _dsw_dov3_nh_map_api_data_to_hw(int unit, dsw_l3_egress_t *nh) {
    if (nh == nullptr) return SOC_E_PARAM;
    const soc_info_t &si = SOC_INFO(unit);
    const int s = si.trunk_bit_pos;
    int hw_mod = 0, hw_port = 0;
    if (nh->flags & L3_TRUNK) {
        hw_mod = (nh->trunk & (3 << s)) >> s;
        hw_port = (nh->trunk & ((1 << s) - 1)) | (1 << s);
    } else {
        SOC_IF_ERROR_RETURN(
            dsw_esw_stk_modmap_map(unit, 1, nh->module, nh->port, &hw_mod, &hw_port));
        if (hw_mod < 0 || hw_mod > si.modid_max) return SOC_E_BADID;
        if (hw_port < 0 || hw_port > si.port_addr_max) return SOC_E_PORT;
    }
    nh->trunk = 0;
    nh->port = hw_port;
    nh->module = hw_mod;
    return SOC_E_NONE;
}

int _dsw_dov3_nh_map_hw_data_to_api(int unit, int hw_port, int hw_module, dsw_l3_egress_t *nh) {
    if (nh == nullptr) return SOC_E_PARAM;
    const int s = SOC_INFO(unit).trunk_bit_pos;
    if (nh->flags & L3_TRUNK) {
        nh->module = 0;
        nh->trunk = ((hw_module << s) & (3 << s)) | (hw_port & ((1 << s) - 1));
        return SOC_E_NONE;
    }
    return dsw_esw_stk_modmap_map(unit, 2, hw_module, hw_port, &nh->module, &nh->port);
}

int _dsw_dov3_nh_entry_init(int unit, dsw_l3_egress_t *nh, const _dsw_l3_host_entry_t *host,
                            const _dsw_l3_route_entry_t *route) {
    if (nh == nullptr || (host == nullptr) == (route == nullptr)) return SOC_E_PARAM;
    std::memset(nh, 0, sizeof(*nh));
    const uint32_t flags = host ? host->flags : route->flags;
    const int port_tgid = host ? host->port_tgid : route->port_tgid;
    nh->intf = host ? host->intf : route->intf;
    nh->flags = flags;
    if (flags & L3_TRUNK) {
        nh->trunk = port_tgid;
    } else {
        nh->port = port_tgid;
    }
    nh->module = host ? host->module : route->module;
    std::memcpy(nh->mac_addr, host ? host->nh_mac : route->nh_mac, 6);
    if (_dsw_chip_in(unit, CHIP_DOV3_FAMILIES) &&
        _dsw_l3_hw_has<&_dsw_l3_hw_calls_t::intf_get>(unit)) {
        dsw_l3_intf_t intf = {};
        intf.flags = L3_INTF_BY_INDEX;
        intf.intf_id = nh->intf;
        if (_dsw_l3_hw(unit)->intf_get(unit, &intf) >= 0) nh->vlan = intf.vlan;
    }
    return SOC_E_NONE;
}

int _dsw_dov3_l3_get_tunnel_id(int unit, int intf_id, int *tnl_idx) {
    if (tnl_idx == nullptr) return SOC_E_PARAM;
    *tnl_idx = 0;
    dsw_l3_intf_t intf = {};
    intf.flags = L3_INTF_BY_INDEX;
    intf.intf_id = intf_id;
    SOC_IF_ERROR_RETURN(_dsw_l3_hw_call<&_dsw_l3_hw_calls_t::intf_get>(unit, &intf));
    *tnl_idx = intf.tunnel_idx;
    return SOC_E_NONE;
}

int dsw_dov3_l3_info(int unit, dsw_l3_info_t *info) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (info == nullptr) return SOC_E_PARAM;
    const _dsw_l3_bk_info_t &bk = _dsw_l3_bk_info[unit];
    int *w = info->words;
    for (int i = 0; i < 16; ++i) w[i] = 0;
    w[2] = bk.intf_table_size;
    w[3] = bk.intf_group_count;
    w[4] = w[12] = bk.l3_table_size;
    w[5] = w[13] = bk.defip_table_size;
    w[6] = _dsw_l3_md(unit)->ecmp_max_paths;
    w[7] = bk.intf_used_count;
    if (_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) {
        if (soc_feature(unit, soc_feature_fp_based_routing)) {
            w[14] = bk.l3_ip4_count + bk.l3_ip6_count;
            w[15] = bk.defip_ip4_count + bk.defip_ip6_count;
        } else {
            w[14] =
                bk.l3_ip4_count + 2 * bk.l3_ip6_count + bk.l3_ipmc4_count + 4 * bk.l3_ipmc6_count;
            w[15] = bk.defip_ip4_count + 2 * bk.defip_ip6_count;
        }
    }
    w[8] = w[14];
    w[9] = w[15];
    return SOC_E_NONE;
}
