// Groups: the eight create forms, the choice of width and slice with the slices' port and mode
// checks, destroy, re-qualification, status, enable and mode, and the slices' lookup enables.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

constexpr soc_field_t lookup_enable_fields[8] = {
    FP_LOOKUP_ENABLE_SLICE_0f, FP_LOOKUP_ENABLE_SLICE_1f, FP_LOOKUP_ENABLE_SLICE_2f,
    FP_LOOKUP_ENABLE_SLICE_3f, FP_LOOKUP_ENABLE_SLICE_4f, FP_LOOKUP_ENABLE_SLICE_5f,
    FP_LOOKUP_ENABLE_SLICE_6f, FP_LOOKUP_ENABLE_SLICE_7f};

bool pbmp_overlap(pbmp_t a, pbmp_t b) {
    return (a.pbits[0] & b.pbits[0]) != 0 || (a.pbits[1] & b.pbits[1]) != 0;
}
bool pbmp_empty(pbmp_t a) {
    return a.pbits[0] == 0 && a.pbits[1] == 0;
}
void pbmp_or(pbmp_t &a, pbmp_t b) {
    a.pbits[0] |= b.pbits[0];
    a.pbits[1] |= b.pbits[1];
}

_field_group_t *group_alloc(int gid, int stage_id, const dsw_field_qset_t &qset, pbmp_t pbmp,
                            int pri) {
    auto *fg = static_cast<_field_group_t *>(sal_alloc(sizeof(_field_group_t), "field_group"));
    if (fg == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Allocation failure for _field_group_t\n"));
        return nullptr;
    }
    std::memset(fg, 0, sizeof(*fg));
    fg->gid = gid;
    fg->stage_id = stage_id;
    fg->qset = qset;
    fg->pbmp = pbmp;
    for (int p = 0; p < _FP_PARTS; ++p) fg->sel[p] = {-1, -1, -1, -1, -1};
    if (pri == -2) fg->flags = FIELD_GROUP_EXTERNAL;
    fg->flags |= FIELD_GROUP_ENABLED;
    return fg;
}

// The slices that the group owns beside its first: s + 2 (triple), s + 1 (double, triple), s.
int group_slices(const _field_group_t *fg, int s, int out[3]) {
    int n = 0;
    if (fg->flags & FIELD_GROUP_TRIPLE) out[n++] = s + 2;
    if (fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) out[n++] = s + 1;
    out[n++] = s;
    return n;
}

int pbmp_of_port(int port, pbmp_t *pbmp) {
    // The bitmap has 64 bits; a port outside them names no port of the chip.
    if (port < 0 || port > 63) return SOC_E_PARAM;
    *pbmp = {};
    pbmp->pbits[port / 32] = 1u << (port % 32);
    return SOC_E_NONE;
}

}  // namespace

int _dsw_esw_field_group_mode_get(uint8_t flags, int *mode) {
    if (mode == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: mode=>NULL\n"));
        return SOC_E_PARAM;
    }
    if (flags & FIELD_GROUP_TRIPLE) {
        *mode = DSW_FIELD_GROUP_MODE_TRIPLE;
    } else if (flags & FIELD_GROUP_DOUBLE) {
        *mode = DSW_FIELD_GROUP_MODE_DOUBLE;
    } else if (flags & FIELD_GROUP_SINGLE) {
        *mode = (flags & FIELD_GROUP_INTRASLICE) ? DSW_FIELD_GROUP_MODE_DOUBLE
                                                 : DSW_FIELD_GROUP_MODE_SINGLE;
    }
    return SOC_E_NONE;
}

int _field_group_id_generate(int unit, int *gid) {
    if (gid == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: group == NULL\n"));
        return SOC_E_PARAM;
    }
    _field_group_t *fg = nullptr;
    int id = 1;
    while (_field_group_get(unit, id, &fg) == SOC_E_NONE) ++id;
    *gid = id;
    return SOC_E_NONE;
}

int dsw_esw_field_group_create(int unit, dsw_field_qset_t qset, int pri, int *gid) {
    return dsw_esw_field_group_create_mode(unit, qset, pri, DSW_FIELD_GROUP_MODE_SINGLE, gid);
}

int dsw_esw_field_group_create_id(int unit, dsw_field_qset_t qset, int pri, int gid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    return dsw_esw_field_group_create_mode_id(unit, qset, pri, DSW_FIELD_GROUP_MODE_SINGLE, gid);
}

int dsw_esw_field_group_create_mode(int unit, dsw_field_qset_t qset, int pri, int mode, int *gid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    SOC_IF_ERROR_RETURN(_field_group_id_generate(unit, gid));
    return dsw_esw_field_group_create_mode_id(unit, qset, pri, mode, *gid);
}

int dsw_esw_field_group_create_mode_id(int unit, dsw_field_qset_t qset, int pri, int mode,
                                       int gid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    return dsw_esw_field_group_ports_create_mode_id(unit, SOC_INFO(unit).all.bitmap, qset, pri,
                                                    mode, gid);
}

int dsw_esw_field_group_port_create_mode(int unit, int port, dsw_field_qset_t qset, int pri,
                                         int mode, int *gid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    pbmp_t pbmp;
    SOC_IF_ERROR_RETURN(pbmp_of_port(port, &pbmp));
    SOC_IF_ERROR_RETURN(_field_group_id_generate(unit, gid));
    return dsw_esw_field_group_ports_create_mode_id(unit, pbmp, qset, pri, mode, *gid);
}

int dsw_esw_field_group_port_create_mode_id(int unit, int port, dsw_field_qset_t qset, int pri,
                                            int mode, int gid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    pbmp_t pbmp;
    SOC_IF_ERROR_RETURN(pbmp_of_port(port, &pbmp));
    return dsw_esw_field_group_ports_create_mode_id(unit, pbmp, qset, pri, mode, gid);
}

int dsw_esw_field_group_ports_create_mode(int unit, pbmp_t pbmp, dsw_field_qset_t qset, int pri,
                                          int mode, int *gid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    SOC_IF_ERROR_RETURN(_field_group_id_generate(unit, gid));
    return dsw_esw_field_group_ports_create_mode_id(unit, pbmp, qset, pri, mode, *gid);
}

int dsw_esw_field_group_ports_create_mode_id(int unit, pbmp_t pbmp, dsw_field_qset_t qset, int pri,
                                             int mode, int gid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    if ((dsw_debug_level & (DSW_DBG_FP | DSW_DBG_VERBOSE)) == (DSW_DBG_FP | DSW_DBG_VERBOSE)) {
        FP_DEBUG(DSW_DBG_VERBOSE, ("dsw_field_group_create_mode_id(gid=%d, ", gid));
        _field_qset_dump("qset=", &qset, ")\n");
    }
    if (_field_qset_is_empty(&qset)) {
        FP_DEBUG(DSW_DBG_WARN, ("FP Warning: Creating group with empty Qset\n"));
    }
    int stage_id = 0;
    SOC_IF_ERROR_RETURN(_field_group_stage_get(unit, &qset, &stage_id));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, stage_id, &stage));
    if (!_field_qset_is_subset(&qset, &stage->supported_qset)) return SOC_E_UNAVAIL;
    _field_group_t *existing = nullptr;
    if (_field_group_get(unit, gid, &existing) == SOC_E_NONE) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: group=%d already exists.\n", gid));
        return SOC_E_EXISTS;
    }
    _field_group_t *fg = group_alloc(gid, stage_id, qset, pbmp, pri);
    if (fg == nullptr) return SOC_E_MEMORY;
    int rv = _field_internal_qset_add(unit, fg);
    if (rv == SOC_E_NONE) {
        rv = _field_selcode_get(unit, mode, fg);
        if (rv == SOC_E_RESOURCE && (SOC_INFO(unit).chip & CHIP_RIV56224) != 0 &&
            field_qset_test(fg->qset, dswFieldQualTtl)) {
            dsw_field_qset_t ttl = {};
            field_qset_add(ttl, dswFieldQualTtl);
            fg->qset = _field_qset_diff(fg->qset, ttl);
            rv = _field_selcode_get(unit, mode, fg);
        }
    }
    if (rv < 0) {
        _field_group_deinit(unit, fg);
        return rv;
    }
    sal_mutex_take(fc->lock, -1);
    bool counted = false;
    rv = _field_slice_allocate(unit, pri, fg);
    if (rv == SOC_E_NONE) rv = FIELD_FUNCT(fc, qual_lists_get, unit, stage, fg);
    if (rv == SOC_E_NONE) {
        rv = _field_udf_usecount_increment(fc, fg);
        counted = rv == SOC_E_NONE;
    }
    if (rv == SOC_E_NONE && soc_feature(unit, soc_feature_fp_virtual_slice_group)) {
        rv = _field_find_and_adjust_virtual_map(unit, stage, fg->flags, fg->slices->slice_numb);
    }
    if (rv < 0) {
        // The removal lowers the use count of every UDF of the set: only when they were raised.
        if (!counted) std::memset(fg->qset.udf_id, 0, sizeof(fg->qset.udf_id));
        sal_mutex_give(fc->lock);
        _field_group_deinit(unit, fg);
        return rv;
    }
    fg->next = fc->groups;
    fc->groups = fg;
    ++fc->field_status.group_total;
    _field_group_status_calc(unit, fg);
    sal_mutex_give(fc->lock);
    return SOC_E_NONE;
}

int _field_slice_allocate(int unit, int pri, _field_group_t *fg) {
    if (fg == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    SOC_IF_ERROR_RETURN(_field_group_priority_validate(unit, pri, &stage, fg));
    int s = -1;
    if (pri == -1) {
        for (int t = 0; t < stage->tcam_slices && s < 0; ++t) {
            if (_field_group_ports_validate(stage, t, fg->flags, fg->pbmp) == SOC_E_NONE &&
                _field_group_mode_validate(unit, stage, fg, t) == SOC_E_NONE) {
                s = t;
            }
        }
        if (s < 0) return SOC_E_RESOURCE;
    } else {
        s = pri == -2 ? fc->tcam_ext_numb : pri;
        SOC_IF_ERROR_RETURN(_field_group_ports_validate(stage, s, fg->flags, fg->pbmp));
        SOC_IF_ERROR_RETURN(_field_group_mode_validate(unit, stage, fg, s));
    }
    fg->slices = &stage->slices[s];
    pbmp_or(fg->slices->pbmp, fg->pbmp);
    SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, group_install, unit, fg));
    const bool slice_enable = soc_feature(unit, soc_feature_field_slice_enable);
    int owned[3];
    const int n = group_slices(fg, s, owned);
    for (int i = 0; i < n; ++i) {
        if (owned[i] != s) pbmp_or(stage->slices[owned[i]].pbmp, fg->pbmp);
        if (slice_enable) _field_fb_slice_enable_set(unit, fg, owned[i], 1);
    }
    return SOC_E_NONE;
}

int _field_group_priority_validate(int unit, int pri, _field_stage_t **stage, _field_group_t *fg) {
    if (fg == nullptr || stage == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, stage));
    if (pri == -1) return SOC_E_NONE;
    if (pri == -2) {
        if ((*stage)->stage_id != _FP_STAGE_INGRESS) {
            FP_DEBUG(DSW_DBG_ERR,
                     ("FP Error: stage=%d does not have external TCAM\n", (*stage)->stage_id));
            return SOC_E_RESOURCE;
        }
        if ((SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) != 0 ||
            !SOC_MEM_IS_VALID(unit, FP_EXTERNALm) || SOC_MEM_INDEX_MAX(unit, FP_EXTERNALm) < 0) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: unit=%d does not have external TCAM\n", unit));
            return SOC_E_RESOURCE;
        }
        if (!field_qset_test(fg->qset, dswFieldQualPacketFormat) &&
            !field_qset_test(fg->qset, dswFieldQualIpType)) {
            FP_DEBUG(DSW_DBG_ERR,
                     ("FP Error: Must qualify on PacketFormat or IpType to use Ext TCAM\n"));
            return SOC_E_PARAM;
        }
        if ((fg->flags & FIELD_GROUP_SINGLE) == 0) return SOC_E_PARAM;
        return SOC_E_NONE;
    }
    if (pri >= 0 && pri < (*stage)->tcam_slices) return SOC_E_NONE;
    FP_DEBUG(DSW_DBG_ERR, ("FP Error: pri=%d out-of-range.\n", pri));
    return SOC_E_PARAM;
}

int _field_group_ports_validate(_field_stage_t *stage, int s, uint8_t flags, pbmp_t pbmp) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("FP: _field_group_ports_validate(slice_base=%d, flags=%d)\n", s, flags));
    if (stage == nullptr) return SOC_E_PARAM;
    auto in_use = [&](int t) {
        if (t < 0 || t >= stage->tcam_slices) return true;
        return pbmp_overlap(stage->slices[t].pbmp, pbmp);
    };
    if (flags & FIELD_GROUP_TRIPLE) {
        if (s % 4 != 0) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: bad slice=%d for triple-mode.\n", s));
            return SOC_E_PARAM;
        }
        if (in_use(s + 2)) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: slice=%d in-use.\n", s + 2));
            return SOC_E_CONFIG;
        }
    }
    if (flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) {
        if (s % 2 != 0) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: bad slice=%d for double-mode.\n", s));
            return SOC_E_PARAM;
        }
        if (in_use(s + 1)) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: slice=%d in-use.\n", s + 1));
            return SOC_E_CONFIG;
        }
    }
    if (in_use(s)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: slice=%d in-use.\n", s));
        return SOC_E_CONFIG;
    }
    return SOC_E_NONE;
}

int _field_group_mode_validate(int unit, _field_stage_t *stage, _field_group_t *fg, int s) {
    const uint8_t f = fg->flags;
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: _field_group_mode_validate(slice_numb=%d, flags=%d)\n", s, f));
    if (!soc_feature(unit, soc_feature_field_wide) &&
        (f & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE | FIELD_GROUP_INTRASLICE)) != 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Non-wide mode unit (flags=%d).\n", f));
        return SOC_E_UNAVAIL;
    }
    if (soc_feature(unit, soc_feature_field_intraslice_double_wide) && (f & FIELD_GROUP_TRIPLE)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Triple wide mode not supported on  \n"
                               "                 intra slice double wide unit.\n"));
        return SOC_E_UNAVAIL;
    }
    int owned[3];
    const int n = group_slices(fg, s, owned);
    for (int i = 0; i < n; ++i) {
        if (pbmp_empty(stage->slices[owned[i]].pbmp)) continue;
        uint8_t mode = 0;
        SOC_IF_ERROR_RETURN(_field_mode_read(unit, stage, owned[i], &mode));
        if (mode != (f & FIELD_GROUP_WIDTH_MASK)) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Requested flags=%d != slice flags=%d.\n",
                                   f & FIELD_GROUP_WIDTH_MASK, mode));
            return SOC_E_CONFIG;
        }
    }
    return SOC_E_NONE;
}

int _field_mode_read(int unit, _field_stage_t *stage, int s, uint8_t *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    if (!soc_feature(unit, soc_feature_field_wide)) {
        *mode = FIELD_GROUP_SINGLE;
        return SOC_E_NONE;
    }
    if (s < 0 || s >= stage->tcam_slices || s >= 8) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: unit=%d, can't read mode for slice=%d\n", unit, s));
        return SOC_E_PARAM;
    }
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, FP_SLICE_CONFIGr, -10, 0), &v));
    switch (soc_reg_field_get(unit, FP_SLICE_CONFIGr, v, _field_slice_mode_fields[s])) {
        case 0:
            *mode = FIELD_GROUP_SINGLE;
            return SOC_E_NONE;
        case 1:
            *mode = FIELD_GROUP_DOUBLE;
            return SOC_E_NONE;
        case 2:
            *mode = FIELD_GROUP_TRIPLE;
            return SOC_E_NONE;
        default:
            return SOC_E_INTERNAL;
    }
}

void _field_group_status_calc(int unit, _field_group_t *fg) {
    if (fg == nullptr || fg->slices == nullptr) return;
    _field_stage_t *stage = nullptr;
    if (_field_stage_control_get(unit, fg->stage_id, &stage) < 0) return;
    dsw_field_group_status_t &st = fg->group_status;
    st.prio_min = -1;
    st.prio_max = 0;
    st.entries_total = stage->tcam_slice_sz;
    if (_field_entries_free_get(unit, fg->slices, fg, &st.entries_free) < 0) return;
    st.counters_total = stage->counters_per_slice;
    _field_counter_free_get(stage, fg->slices, &st.counters_free);
    st.meters_total = stage->meters_per_slice;
    _field_meter_free_get(stage, fg->slices, &st.meters_free);
    if ((fg->flags & FIELD_GROUP_SINGLE) == 0) {
        int n = 0;
        st.counters_total += stage->counters_per_slice;
        _field_counter_free_get(stage, fg->slices + 1, &n);
        st.counters_free += n;
        st.meters_total += stage->meters_per_slice;
        _field_meter_free_get(stage, fg->slices + 1, &n);
        st.meters_free += n;
    }
}

int _field_group_is_empty(int unit, _field_group_t *fg) {
    if (fg == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    for (_field_slice_t *fs = fg->slices; fs != nullptr; fs = fs->next) {
        for (int i = 0; i < stage->tcam_slice_sz; ++i) {
            if (fs->entries[i] != nullptr && fs->entries[i]->group == fg) return 0;
        }
    }
    return 1;
}

int _field_slice_clear(int unit, int gid, _field_slice_t *fs, pbmp_t pbmp) {
    if (fs == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fs->stage_id, &stage));
    for (int i = 0; i < stage->tcam_slice_sz; ++i) {
        const _field_entry_t *e = fs->entries[i];
        if (e != nullptr && e->group != nullptr && e->group->gid == gid) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Entries still in slice=%d.\n", fs->slice_numb));
            return SOC_E_BUSY;
        }
    }
    fs->pbmp.pbits[0] &= ~pbmp.pbits[0];
    fs->pbmp.pbits[1] &= ~pbmp.pbits[1];
    return SOC_E_NONE;
}

int _field_group_uninstall(int unit, _field_group_t *fg) {
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_slice_t *first = fg->slices;
    _field_slice_t *heads[3];
    int n = 0;
    if (fg->flags & FIELD_GROUP_TRIPLE) heads[n++] = first + 2;
    if (fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) heads[n++] = first + 1;
    heads[n++] = first;
    for (int i = 0; i < n; ++i) {
        for (_field_slice_t *fs = heads[i]; fs != nullptr;) {
            SOC_IF_ERROR_RETURN(_field_slice_clear(unit, fg->gid, fs, fg->pbmp));
            _field_slice_t *next = fs->next;
            if (fs->prev != nullptr) {
                fs->prev->next = nullptr;
                fs->prev = nullptr;
            }
            fs = next;
        }
    }
    if (soc_feature(unit, soc_feature_field_wide) && pbmp_empty(first->pbmp)) {
        SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, group_remove, unit, fg));
    }
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS && fg->qset.udf_id[i] != 0; ++i) {
        const int id = fg->qset.udf_id[i];
        if (id >= 1 && id <= DSW_FIELD_USER_NUM_UDFS && fc->udf[id - 1].use_count > 0) {
            --fc->udf[id - 1].use_count;
        }
    }
    return SOC_E_NONE;
}

int _field_group_deinit(int unit, _field_group_t *fg) {
    if (fg == nullptr) return SOC_E_NONE;
    if (fg->slices != nullptr) _field_group_uninstall(unit, fg);
    for (int p = 0; p < _FP_PARTS; ++p) _field_qual_list_destroy(&fg->qual_lists[p]);
    sal_free(fg);
    return SOC_E_NONE;
}

int dsw_esw_field_group_destroy(int unit, int gid) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_group_destroy(unit=%d, group=%d)\n", unit, gid));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_group_t *prev = nullptr, *fg = fc->groups;
    while (fg != nullptr && fg->gid != gid) {
        prev = fg;
        fg = fg->next;
    }
    if (fg == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Group=%d not found in unit=%d.\n", gid, unit));
        return SOC_E_NOT_FOUND;
    }
    sal_mutex_take(fc->lock, -1);
    if (_field_group_is_empty(unit, fg) == 0) {
        sal_mutex_give(fc->lock);
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: entries still in group=%d.\n", gid));
        return SOC_E_BUSY;
    }
    // The slices the group held in the virtual map, counted before its chains are cut.
    const bool vmap = soc_feature(unit, soc_feature_fp_virtual_slice_group);
    _field_slice_t *first = fg->slices;
    int n = 0, last = -1;
    if (vmap && first != nullptr) {
        n = 1;
        _field_slice_t *fs = first;
        while (fs->next != nullptr) {
            fs = fs->next;
            ++n;
        }
        last = fs->slice_numb;
        if (fg->flags & FIELD_GROUP_DOUBLE) n *= 2;
        if (fg->flags & FIELD_GROUP_TRIPLE) n *= 3;
    }
    if (prev == nullptr) {
        fc->groups = fg->next;
    } else {
        prev->next = fg->next;
    }
    if (fc->field_status.group_total > 0) --fc->field_status.group_total;
    // The group's ports leave its slices first: the map is rebuilt when no other group's port
    // remains in the first slice (its virtual slices would otherwise stay in use for good).
    int rv = SOC_E_NONE;
    if (first != nullptr) {
        _field_group_uninstall(unit, fg);
        if (vmap && pbmp_empty(first->pbmp)) {
            rv = _field_group_destroy_adjust_virtual_map(unit, fg, last, n);
        }
        fg->slices = nullptr;
    }
    _field_group_deinit(unit, fg);
    sal_mutex_give(fc->lock);
    return rv;
}

int dsw_esw_field_group_get(int unit, int gid, dsw_field_qset_t *qset) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (qset == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: qset == NULL\n"));
        return SOC_E_PARAM;
    }
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    *qset = fg->qset;
    return SOC_E_NONE;
}

int dsw_esw_field_group_set(int unit, int gid, dsw_field_qset_t qset) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("BEGIN dsw_field_group_set(unit=%d, group=%d)\n", unit, gid));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    sal_mutex_take(fc->lock, -1);
    int rv = SOC_E_NONE;
    if (_field_group_is_empty(unit, fg) == 1) {
        FP_DEBUG(DSW_DBG_VERBOSE, ("FP: dsw_field_group_set() with no entries\n"));
        const dsw_field_qset_t old_qset = fg->qset;
        const int pri = fg->slices != nullptr ? fg->slices->slice_numb : -1;
        const pbmp_t pbmp = fg->pbmp;
        int mode = DSW_FIELD_GROUP_MODE_SINGLE;
        _dsw_esw_field_group_mode_get(fg->flags, &mode);
        rv = dsw_esw_field_group_destroy(unit, gid);
        if (rv < 0) {
            sal_mutex_give(fc->lock);
            return rv;
        }
        rv = dsw_field_group_ports_create_mode_id(unit, pbmp, qset, pri, mode, gid);
        if (rv < 0) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: new Qset won't work on group=%d.\n", gid));
            if (dsw_field_group_ports_create_mode_id(unit, pbmp, old_qset, pri, mode, gid) < 0) {
                rv = SOC_E_INTERNAL;
            }
        }
        sal_mutex_give(fc->lock);
        return rv;
    }
    dsw_field_qset_t offered = {};
    for (int p = 0; p < _FP_PARTS; ++p) {
        dsw_field_qset_t part = {};
        rv = FIELD_FUNCT(fc, selcode_to_qset, stage, fg, p, &part);
        if (rv < 0) {
            sal_mutex_give(fc->lock);
            return rv;
        }
        _field_qset_union(&offered, &part, &offered);
    }
    if (_field_qset_is_subset(&qset, &offered)) {
        _field_udf_usecount_update(fc->udf, &fg->qset, &qset);
        _field_qset_union(&fg->qset, &qset, &fg->qset);
        FP_DEBUG(DSW_DBG_VERBOSE, ("FP: Current select codes satisify new Qset\n"));
        sal_mutex_give(fc->lock);
        return SOC_E_NONE;
    }
    rv = _field_selcode_assign(unit, qset, 0, fg);
    if (rv < 0) {
        sal_mutex_give(fc->lock);
        return rv;
    }
    _field_qset_union(&fg->qset, &qset, &fg->qset);
    for (int p = 0; p < _FP_PARTS && rv == SOC_E_NONE; ++p) {
        rv = FIELD_FUNCT(fc, selcode_to_qset, stage, fg, p, &fg->part_qset[p]);
        _field_qual_list_destroy(&fg->qual_lists[p]);
    }
    if (rv == SOC_E_NONE) rv = FIELD_FUNCT(fc, qual_lists_get, unit, stage, fg);
    if (rv == SOC_E_NONE) {
        if (fg->slices != nullptr && fg->slices->is_external) fg->qset = fg->part_qset[0];
        rv = FIELD_FUNCT(fc, group_install, unit, fg);
    }
    sal_mutex_give(fc->lock);
    return rv;
}

int dsw_esw_field_group_status_get(int unit, int gid, dsw_field_group_status_t *status) {
    if (status == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (soc_feature(unit, soc_feature_fp_virtual_slice_group)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    _field_group_status_calc(unit, fg);
    *status = fg->group_status;
    return SOC_E_NONE;
}

int dsw_esw_field_group_mode_get(int unit, int gid, int *mode) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (mode == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: mode=>NULL\n"));
        return SOC_E_PARAM;
    }
    _field_group_t *fg = nullptr;
    if (_field_group_get(unit, gid, &fg) < 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: group=%d not found on unit=%d\n", gid, unit));
        return SOC_E_NOT_FOUND;
    }
    return _dsw_esw_field_group_mode_get(fg->flags, mode);
}

int dsw_esw_field_group_enable_set(int unit, int gid, int enable) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_field_slice_enable)) return SOC_E_UNAVAIL;
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    SOC_IF_ERROR_RETURN(_field_fb_entries_enable_set(unit, fg, fg->slices, enable));
    if ((fg->flags & FIELD_GROUP_SINGLE) == 0) {
        SOC_IF_ERROR_RETURN(_field_fb_entries_enable_set(unit, fg, fg->slices + 1, enable));
    }
    if (fg->flags & FIELD_GROUP_TRIPLE) {
        SOC_IF_ERROR_RETURN(_field_fb_entries_enable_set(unit, fg, fg->slices + 2, enable));
    }
    return SOC_E_NONE;
}

int _field_fb_entries_enable_set(int unit, _field_group_t *fg, _field_slice_t *fs, int enable) {
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    _field_slice_t *last = fs;
    while (last != nullptr && last->next != nullptr) last = last->next;
    for (_field_slice_t *s = last; s != nullptr; s = s->prev) {
        for (int i = stage->tcam_slice_sz - 1; i >= 0; --i) {
            const _field_entry_t *e = s->entries[i];
            if (e == nullptr || e->group != fg) continue;
            const int tcam_idx = s->slice_numb * stage->tcam_slice_sz + i;
            uint32_t row[SOC_MAX_MEM_WORDS] = {};
            SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_TCAMm, COPYNO_ALL, tcam_idx, row));
            const uint32_t valid = enable ? ((e->flags & _FP_ENTRY_INSTALLED) ? 3 : 0) : 2;
            soc_mem_field32_set(unit, FP_TCAMm, row, VALIDf, valid);
            SOC_IF_ERROR_RETURN(soc_mem_write(unit, FP_TCAMm, COPYNO_ALL, tcam_idx, row));
        }
    }
    if (enable) {
        fg->flags |= FIELD_GROUP_ENABLED;
    } else {
        fg->flags &= uint8_t(~FIELD_GROUP_ENABLED);
    }
    return SOC_E_NONE;
}

int dsw_esw_field_group_enable_get(int unit, int gid, int *enable) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!soc_feature(unit, soc_feature_field_slice_enable)) return SOC_E_UNAVAIL;
    if (enable == nullptr) return SOC_E_PARAM;
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    soc_field_t field = 0;
    SOC_IF_ERROR_RETURN(_field_fb_slice_to_field(fg, fg->slices->slice_numb, &field));
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, FP_SLICE_ENABLEr, -10, 0), &v));
    *enable = int(soc_reg_field_get(unit, FP_SLICE_ENABLEr, v, field));
    return SOC_E_NONE;
}

int _field_fb_slice_enable_set(int unit, _field_group_t *fg, int s, int enable) {
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: _field_fb_slice_enable_set(slice=%d, enable=%d)\n", s, enable));
    if (fg == nullptr) return SOC_E_PARAM;
    soc_field_t field = 0;
    SOC_IF_ERROR_RETURN(_field_fb_slice_to_field(fg, s, &field));
    const uint32_t addr = soc_reg_addr(unit, FP_SLICE_ENABLEr, -10, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    uint32_t nv = v;
    soc_reg_field_set(unit, FP_SLICE_ENABLEr, &nv, field, enable != 0 ? 1 : 0);
    if (nv != v) SOC_IF_ERROR_RETURN(soc_reg32_write(unit, addr, nv));
    return SOC_E_NONE;
}

int _field_fb_slice_to_field(const _field_group_t *fg, int s, soc_field_t *field) {
    SAL_ASSERT(fg != NULL && field != NULL);
    if (fg == nullptr || field == nullptr) return SOC_E_PARAM;
    if (fg->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    // Slices 8 to 15 have no lookup enable on this chip's FP_SLICE_ENABLE.
    if (s < 0 || s >= 8) return SOC_E_PARAM;
    *field = lookup_enable_fields[s];
    return SOC_E_NONE;
}

int dsw_esw_field_group_flush(int, int) {
    return SOC_E_UNAVAIL;
}

int dsw_esw_field_group_satisfies_qset(int, int, dsw_field_qset_t) {
    return SOC_E_UNAVAIL;
}
