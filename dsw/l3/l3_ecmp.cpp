// ECMP groups of the chip family (lists of next hops that a route spreads over) in their
// reference-counted shadow table, and the multipath objects (ids 200000 + group) built on them.
// With P paths per group, group g holds ECMP table entries g x P to g x P + P - 1. A chip without
// an ECMP table has P = 0 and every multipath call answers -16.
#include <cstring>

#include "dsw/l3/l3.h"
#include "sal/shared/crc.h"
#include "sal/shared/sort.h"
#include "soc/error.h"

namespace {

int paths(int unit) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    return md == nullptr ? 0 : md->ecmp_max_paths;
}

bool nh_id(int unit, int id) {
    return id >= L3_EGRESS_NH_BASE && id < L3_EGRESS_NH_BASE + _dsw_l3_bk_info[unit].nh_table_size;
}

bool mpath_id(int unit, int id) {
    return id >= L3_EGRESS_MPATH_BASE &&
           id < L3_EGRESS_MPATH_BASE + _dsw_l3_bk_info[unit].ecmp_table_size;
}

int leading_nonzero(const int *list, int max) {
    int n = 0;
    while (n < max && list[n] != 0) ++n;
    return n;
}

int grp_write(int unit, int grp, void *data) {
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::ecmp_grp_add>(unit, grp, static_cast<int *>(data));
}

int grp_clear(int unit, int grp) {
    return _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::ecmp_grp_del>(unit, grp);
}

// The multipath checks, in this order: -17 before the set-up, -16 without ECMP, -12 while
// egress-object mode is off.
int mpath_checks(int unit) {
    if (!_dsw_l3_up(unit)) return SOC_E_INIT;
    if (paths(unit) == 0) return SOC_E_UNAVAIL;
    if (!_dsw_l3_egress_mode(unit)) return SOC_E_DISABLED;
    return SOC_E_NONE;
}

bool grp_used(int unit, int grp) {
    const _dsw_l3_tbl_t &t = _dsw_l3_md(unit)->ecmp_grp_tbl;
    return t.ext_arr != nullptr && grp >= t.idx_min && grp <= t.idx_max &&
           t.ext_arr[grp].ref_count != 0;
}

// Egress ids of the members into a zeroed list of next-hop indexes; every id is checked before
// any reference is taken, so a refused list changes no count.
int members_to_list(int unit, int count, const int *ids, bool take_ref, int *list) {
    if (count > paths(unit)) return SOC_E_RESOURCE;
    std::memset(list, 0, sizeof(int) * L3_ECMP_MAX_LIST);
    _dsw_l3_tbl_t &nh = _dsw_l3_md(unit)->nh_tbl;
    for (int i = 0; i < count; ++i) {
        if (ids == nullptr || !nh_id(unit, ids[i])) return SOC_E_PARAM;
        const int idx = ids[i] - L3_EGRESS_NH_BASE;
        if (nh.ext_arr[idx].ref_count == 0) return SOC_E_PARAM;
        list[i] = idx;
    }
    if (take_ref) {
        for (int i = 0; i < count; ++i) ++nh.ext_arr[list[i]].ref_count;
    }
    return SOC_E_NONE;
}

// A group's members as next-hop indexes (a zeroed list of 32) and their count.
int grp_read(int unit, int grp, int *list, int *count) {
    std::memset(list, 0, sizeof(int) * L3_ECMP_MAX_LIST);
    return _dsw_dov3_ecmp_tbl_read(unit, grp * paths(unit), L3_ECMP_MAX_LIST, list, count);
}

int mpath_read(int unit, int grp, int size, int *ids, int *count) {
    int list[L3_ECMP_MAX_LIST];
    int n = 0;
    SOC_IF_ERROR_RETURN(grp_read(unit, grp, list, &n));
    if (size == 0) {
        *count = n;
        return SOC_E_NONE;
    }
    if (n > size) n = size;
    for (int i = 0; i < n; ++i) ids[i] = list[i] + L3_EGRESS_NH_BASE;
    *count = n;
    return SOC_E_NONE;
}

}  // namespace

int _dsw_dov3_ecmp_max_grp_size_get(int unit, int grp, int *size) {
    if (size == nullptr) return SOC_E_PARAM;
    const int p = paths(unit);
    *size = (p * (grp + 1) == _dsw_l3_bk_info[unit].ecmp_table_size) ? p - 1 : p;
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_grp_size_get(int unit, int grp, const int *nh_list, int *count) {
    if (nh_list == nullptr || count == nullptr) return SOC_E_PARAM;
    int size = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_max_grp_size_get(unit, grp, &size));
    *count = leading_nonzero(nh_list, size);
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_tbl_read(int unit, int ecmp_idx, int max, int *nh_list, int *count) {
    const int p = paths(unit);
    if (nh_list == nullptr || p == 0) return SOC_E_PARAM;
    const int grp = ecmp_idx / p;
    if (!grp_used(unit, grp)) return SOC_E_NOT_FOUND;
    SOC_IF_ERROR_RETURN(
        _dsw_l3_hw_call<&_dsw_l3_hw_calls_t::ecmp_grp_get>(unit, ecmp_idx, max, nh_list));
    if (count != nullptr) *count = leading_nonzero(nh_list, max);
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_grp_hash_calc(int unit, void *nh_list, uint16_t *hash) {
    if (nh_list == nullptr || hash == nullptr) return SOC_E_PARAM;
    *hash = _shr_crc16(0, static_cast<const uint8_t *>(nh_list),
                       paths(unit) * static_cast<int>(sizeof(int)));
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_grp_cmp(int unit, void *data, int grp, int *cmp_result) {
    if (data == nullptr || cmp_result == nullptr) return SOC_E_PARAM;
    const int *want = static_cast<const int *>(data);
    int size = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_max_grp_size_get(unit, grp, &size));
    const int n = leading_nonzero(want, size);
    int have[L3_ECMP_MAX_LIST];
    SOC_IF_ERROR_RETURN(grp_read(unit, grp, have, nullptr));
    bool same = std::memcmp(want, have, sizeof(int) * n) == 0;
    for (int i = n; same && i < size; ++i) same = have[i] == 0;
    *cmp_result = same ? L3_CMP_MATCH : L3_CMP_SKIP;
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_group_add(int unit, uint32_t flags, int count, int *nh_list, int *grp) {
    if (nh_list == nullptr || grp == nullptr) return SOC_E_PARAM;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::ecmp_grp_add>(unit)) return SOC_E_UNAVAIL;
    _shr_sort(nh_list, count, sizeof(int), _dsw_dov3_cmp_int);
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_add(unit, &md->ecmp_grp_tbl, flags, nh_list,
                                          _dsw_dov3_ecmp_grp_hash_calc, _dsw_dov3_ecmp_grp_cmp,
                                          grp_write, grp));
    md->ecmp_in_use = 1;
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_group_del(int unit, int ecmp_idx) {
    _dsw_l3_module_data_t *md = _dsw_l3_md(unit);
    const int p = paths(unit);
    if (p == 0) return SOC_E_PARAM;
    const int grp = ecmp_idx / p;
    _dsw_l3_tbl_t &t = md->ecmp_grp_tbl;
    if (grp < t.idx_min || grp > t.idx_max) return SOC_E_PARAM;
    if (!_dsw_l3_hw_has<&_dsw_l3_hw_calls_t::ecmp_grp_del>(unit)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_del(unit, &t, grp, grp_clear));
    if (t.idx_maxused == 0 && t.ext_arr[0].ref_count == 0) md->ecmp_in_use = 0;
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_group_nh_delete(int unit, const int *nh_list, int count) {
    if (nh_list == nullptr) return SOC_E_PARAM;
    for (int i = 0; i < count; ++i) (void)dsw_dov3_nh_del(unit, nh_list[i]);
    return SOC_E_NONE;
}

int _dsw_dov3_ecmp_group_remove(int unit, int ecmp_idx, bool release) {
    if (release) {
        int list[L3_ECMP_MAX_LIST] = {};
        int n = 0;
        SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_tbl_read(unit, ecmp_idx, L3_ECMP_MAX_LIST, list, &n));
        (void)_dsw_dov3_ecmp_group_nh_delete(unit, list, n);
    }
    return _dsw_dov3_ecmp_group_del(unit, ecmp_idx);
}

int dsw_dov3_l3_egress_multipath_create(int unit, uint32_t flags, int count, int *intf_array,
                                        int *mpintf) {
    SOC_IF_ERROR_RETURN(mpath_checks(unit));
    if (mpintf == nullptr) return SOC_E_PARAM;
    int grp = -1;
    bool rewrite = false;
    int old[L3_ECMP_MAX_LIST] = {};
    int old_count = 0;
    if (flags & L3_WITH_ID) {
        if (!mpath_id(unit, *mpintf)) return SOC_E_PARAM;
        grp = *mpintf - L3_EGRESS_MPATH_BASE;
        rewrite = grp_used(unit, grp);
        if (rewrite && !(flags & L3_REPLACE)) return SOC_E_EXISTS;
        if (rewrite) SOC_IF_ERROR_RETURN(grp_read(unit, grp, old, &old_count));
    }
    // The new members are counted once; a rewrite then releases the old members, so a member
    // kept across the rewrite keeps its count.
    int list[L3_ECMP_MAX_LIST];
    SOC_IF_ERROR_RETURN(members_to_list(unit, count, intf_array, true, list));
    int rv = _dsw_dov3_ecmp_group_add(unit, flags | L3_NO_SHARE, count, list, &grp);
    if (rv < 0) {
        (void)_dsw_dov3_ecmp_group_nh_delete(unit, list, count);
        return rv;
    }
    if (rewrite) (void)_dsw_dov3_ecmp_group_nh_delete(unit, old, old_count);
    *mpintf = grp + L3_EGRESS_MPATH_BASE;
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_multipath_destroy(int unit, int mpintf) {
    SOC_IF_ERROR_RETURN(mpath_checks(unit));
    if (!mpath_id(unit, mpintf)) return SOC_E_PARAM;
    const int grp = mpintf - L3_EGRESS_MPATH_BASE;
    if (grp_used(unit, grp) && _dsw_l3_md(unit)->ecmp_grp_tbl.ext_arr[grp].ref_count >= 2) {
        return SOC_E_BUSY;
    }
    return _dsw_dov3_ecmp_group_remove(unit, grp * paths(unit), true);
}

int dsw_dov3_l3_egress_multipath_get(int unit, int mpintf, int size, int *intf_array, int *count) {
    SOC_IF_ERROR_RETURN(mpath_checks(unit));
    if (count == nullptr || (intf_array == nullptr && size != 0) || !mpath_id(unit, mpintf)) {
        return SOC_E_PARAM;
    }
    return mpath_read(unit, mpintf - L3_EGRESS_MPATH_BASE, size, intf_array, count);
}

int dsw_dov3_l3_egress_multipath_add(int unit, int mpintf, int intf) {
    SOC_IF_ERROR_RETURN(mpath_checks(unit));
    int ids[L3_ECMP_MAX_LIST];
    int n = 0;
    SOC_IF_ERROR_RETURN(dsw_dov3_l3_egress_multipath_get(unit, mpintf, L3_ECMP_MAX_LIST, ids, &n));
    if (!nh_id(unit, intf)) return SOC_E_PARAM;
    if (n >= L3_ECMP_MAX_LIST - 1) return SOC_E_FULL;
    ids[n++] = intf;
    int id = mpintf;
    return dsw_dov3_l3_egress_multipath_create(unit, L3_WITH_ID | L3_REPLACE, n, ids, &id);
}

int dsw_dov3_l3_egress_multipath_delete(int unit, int mpintf, int intf) {
    SOC_IF_ERROR_RETURN(mpath_checks(unit));
    int ids[L3_ECMP_MAX_LIST];
    int n = 0;
    SOC_IF_ERROR_RETURN(dsw_dov3_l3_egress_multipath_get(unit, mpintf, L3_ECMP_MAX_LIST, ids, &n));
    if (!nh_id(unit, intf)) return SOC_E_PARAM;
    int at = -1;
    for (int i = 0; i < n && at < 0; ++i) {
        if (ids[i] == intf) at = i;
    }
    if (at < 0) return SOC_E_NOT_FOUND;
    ids[at] = ids[n - 1];
    int id = mpintf;
    return dsw_dov3_l3_egress_multipath_create(unit, L3_WITH_ID | L3_REPLACE, n - 1, ids, &id);
}

int dsw_dov3_l3_egress_multipath_find(int unit, int count, int *intf_array, int *mpintf) {
    SOC_IF_ERROR_RETURN(mpath_checks(unit));
    if (mpintf == nullptr) return SOC_E_PARAM;
    int list[L3_ECMP_MAX_LIST];
    SOC_IF_ERROR_RETURN(members_to_list(unit, count, intf_array, false, list));
    _shr_sort(list, count, sizeof(int), _dsw_dov3_cmp_int);
    uint16_t hash = 0;
    SOC_IF_ERROR_RETURN(_dsw_dov3_ecmp_grp_hash_calc(unit, list, &hash));
    int grp = -1;
    SOC_IF_ERROR_RETURN(_dsw_dov3_tbl_match(unit, &_dsw_l3_md(unit)->ecmp_grp_tbl, list, hash,
                                            _dsw_dov3_ecmp_grp_cmp, &grp, nullptr));
    *mpintf = grp + L3_EGRESS_MPATH_BASE;
    return SOC_E_NONE;
}

int dsw_dov3_l3_egress_multipath_traverse(int unit, dsw_l3_egress_multipath_traverse_cb cb,
                                          void *user_data) {
    SOC_IF_ERROR_RETURN(mpath_checks(unit));
    if (cb == nullptr) return SOC_E_PARAM;
    const _dsw_l3_tbl_t &t = _dsw_l3_md(unit)->ecmp_grp_tbl;
    for (int grp = t.idx_min; grp <= t.idx_maxused && grp <= t.idx_max; ++grp) {
        if (t.ext_arr[grp].ref_count == 0) continue;
        int ids[L3_ECMP_MAX_LIST];
        int n = 0;
        SOC_IF_ERROR_RETURN(mpath_read(unit, grp, L3_ECMP_MAX_LIST, ids, &n));
        (void)cb(unit, grp + L3_EGRESS_MPATH_BASE, n, ids, user_data);
    }
    return SOC_E_NONE;
}
