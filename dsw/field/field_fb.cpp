// The Zedovira-family field operations that this chip's layer reuses: the select-code searches
// (single, double with backtracking, triple), select codes to qualifier sets, the inner-VLAN
// overlay rule, the groups' per-part qualifier lists, the slices' width modes and group removal.
#include <algorithm>
#include <cstring>

#include "dsw/field/field.h"
#include "sal/core/seam.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

// The code of selector f (FPF1..FPF4) in a part's codes.
int8_t &code_of(_field_sel_t &sel, int f) {
    switch (f) {
        case _FP_FPF1:
            return sel.fpf1;
        case _FP_FPF2:
            return sel.fpf2;
        case _FP_FPF3:
            return sel.fpf3;
        case _FP_FPF4:
            return sel.fpf4;
        default:
            return sel.fpf0;
    }
}
int code_of(const _field_sel_t &sel, int f) {
    return code_of(const_cast<_field_sel_t &>(sel), f);
}

bool code_exists(const _field_stage_t *stage, int f, int code) {
    return code >= 0 && code < _FP_SEL_CODES && stage->fpf_lists[f][code] != nullptr;
}

// The qualifiers a part's codes offer (codes -1 and -2 offer nothing).
void sel_qset(const _field_stage_t *stage, const _field_sel_t &sel, dsw_field_qset_t *out) {
    std::memset(out, 0, sizeof(*out));
    for (int f = _FP_FPF1; f <= _FP_FPF4; ++f) {
        const int c = code_of(sel, f);
        if (c < 0 || c >= _FP_SEL_CODES) continue;
        const dsw_field_qset_t &q = stage->fpf_qsets[f][c];
        for (int i = 0; i < 3; ++i) out->w[i] |= q.w[i];
    }
}

// The next value of a selector's walk after `code` (-1 first), or 32 at its end; on the ingress
// stage FPF1 goes on at 12 past an empty code below it when code 12 exists.
int walk_next(const _field_stage_t *stage, int f, int code, bool fpf1_exception) {
    const int next = code + 1;
    if (next >= _FP_SEL_CODES) return _FP_SEL_CODES;
    if (code_exists(stage, f, next)) return next;
    if (fpf1_exception && f == _FP_FPF1 && next < 12 && code_exists(stage, f, 12)) return 12;
    return _FP_SEL_CODES;
}

// Walks every candidate: FPF4 outermost, FPF1 innermost; `fixed` selectors keep base's code.
// Calls visit(candidate) until it answers true; true when one did.
template <typename Visit>
bool walk_candidates(const _field_stage_t *stage, const _field_sel_t &base, const bool fixed[5],
                     bool fpf1_exception, Visit visit) {
    _field_sel_t cand = base;
    for (int c4 = -1; c4 < _FP_SEL_CODES;
         c4 = fixed[4] ? _FP_SEL_CODES : walk_next(stage, _FP_FPF4, c4, false)) {
        if (!fixed[4]) cand.fpf4 = int8_t(c4);
        for (int c3 = -1; c3 < _FP_SEL_CODES;
             c3 = fixed[3] ? _FP_SEL_CODES : walk_next(stage, _FP_FPF3, c3, false)) {
            if (!fixed[3]) cand.fpf3 = int8_t(c3);
            for (int c2 = -1; c2 < _FP_SEL_CODES;
                 c2 = fixed[2] ? _FP_SEL_CODES : walk_next(stage, _FP_FPF2, c2, false)) {
                if (!fixed[2]) cand.fpf2 = int8_t(c2);
                for (int c1 = -1; c1 < _FP_SEL_CODES;
                     c1 = fixed[1] ? _FP_SEL_CODES
                                   : walk_next(stage, _FP_FPF1, c1, fpf1_exception)) {
                    if (!fixed[1]) cand.fpf1 = int8_t(c1);
                    if (visit(cand)) return true;
                }
            }
        }
    }
    return false;
}

void double_parts(const _field_group_t *fg, int *a, int *b) {
    if (fg->flags & FIELD_GROUP_TRIPLE) {
        *a = 1;
        *b = 2;
    } else {
        *a = 0;
        *b = 1;
    }
}

int double_search(_field_stage_t *stage, dsw_field_qset_t qset, _field_group_t *fg, int a, int b) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("BEGIN _dsw_field_fb_selcode_double_get()\n"));
    SOC_IF_ERROR_RETURN(_dsw_field_fb_selcode_to_qset(stage, fg, a, &fg->part_qset[a]));
    SOC_IF_ERROR_RETURN(_dsw_field_fb_selcode_to_qset(stage, fg, b, &fg->part_qset[b]));
    int q = 0;
    for (; q < dswFieldQualCount; ++q) {
        if (!field_qset_test(qset, q)) continue;
        if (field_qset_test(fg->part_qset[a], q) || field_qset_test(fg->part_qset[b], q)) {
            FP_DEBUG(DSW_DBG_VVERBOSE, ("*** Skipping qual=%s ***\n", _field_qual_name(q)));
            continue;
        }
        bool done = false;
        for (int f = _FP_FPF1; f <= _FP_FPF4 && !done; ++f) {
            for (int j = 0; j < _FP_SEL_CODES && code_exists(stage, f, j) && !done; ++j) {
                if (code_of(fg->sel[a], f) >= 0 && code_of(fg->sel[b], f) >= 0) break;
                if (!field_qset_test(stage->fpf_qsets[f][j], q)) continue;
                const int target = code_of(fg->sel[a], f) < 0 ? a : b;
                code_of(fg->sel[target], f) = int8_t(j);
                SOC_IF_ERROR_RETURN(
                    _dsw_field_fb_selcode_to_qset(stage, fg, target, &fg->part_qset[target]));
                // The UDF qualifiers stay in the set: covered now, the next level skips them.
                const bool keep = q == dswFieldQualUserDefined0 || q == dswFieldQualUserDefined1;
                if (!keep) field_qset_remove(qset, q);
                if (double_search(stage, qset, fg, a, b) == SOC_E_NONE) {
                    done = true;
                    break;
                }
                if (!keep) field_qset_add(qset, q);
                code_of(fg->sel[target], f) = -1;
                SOC_IF_ERROR_RETURN(
                    _dsw_field_fb_selcode_to_qset(stage, fg, target, &fg->part_qset[target]));
            }
        }
        if (!done) break;
    }
    SOC_IF_ERROR_RETURN(_dsw_field_fb_selcode_to_qset(stage, fg, a, &fg->part_qset[a]));
    SOC_IF_ERROR_RETURN(_dsw_field_fb_selcode_to_qset(stage, fg, b, &fg->part_qset[b]));
    int rv = SOC_E_NONE;
    if (q < dswFieldQualCount) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: _dsw_field_fb_selcode_double_get() Failed qual=%s\n",
                               _field_qual_name(q)));
        rv = SOC_E_RESOURCE;
    }
    FP_DEBUG(DSW_DBG_VVERBOSE, ("END   _dsw_field_fb_selcode_double_get()\n"));
    return rv;
}

constexpr bool no_fixed[5] = {true, false, false, false, false};

}  // namespace

int _dsw_field_fb_selcode_get(int unit, _field_stage_t *stage, dsw_field_qset_t *qset,
                              _field_group_t *fg) {
    if (stage == nullptr || qset == nullptr || fg == nullptr) return SOC_E_PARAM;
    int rv = SOC_E_RESOURCE;
    switch (fg->flags & FIELD_GROUP_WIDTH_MASK) {
        case FIELD_GROUP_SINGLE:
            rv = _dsw_field_fb_selcode_single_get(stage, qset, fg);
            break;
        case FIELD_GROUP_DOUBLE:
            rv = _dsw_field_fb_selcode_double_get(stage, *qset, fg);
            break;
        case FIELD_GROUP_TRIPLE:
            rv = _dsw_field_fb_selcode_triple_get(stage, qset, fg);
            break;
        default:
            return SOC_E_RESOURCE;
    }
    if (rv == SOC_E_NONE && fg->stage_id == _FP_STAGE_INGRESS) {
        rv = _field_fb_selcode_conflict_check(unit, fg);
    }
    return rv;
}

int _field_fb_selcode_satisfies_qset(_field_stage_t *stage, const _field_sel_t *sel, int,
                                     const dsw_field_qset_t *qset, dsw_field_qset_t *remainder) {
    dsw_field_qset_t offered;
    sel_qset(stage, *sel, &offered);
    *remainder = _field_qset_diff(*qset, offered);
    return _field_qset_is_empty(remainder);
}

int _dsw_field_fb_selcode_single_get(_field_stage_t *stage, const dsw_field_qset_t *qset,
                                     _field_group_t *fg) {
    if (stage == nullptr || qset == nullptr || fg == nullptr) return SOC_E_PARAM;
    const _field_sel_t base = fg->sel[0];
    // A selector preset before the search (a code or -2) keeps its code.
    const bool fixed[5] = {true, base.fpf1 != -1, base.fpf2 != -1, base.fpf3 != -1,
                           base.fpf4 != -1};
    const bool exception = stage->stage_id == _FP_STAGE_INGRESS;
    const bool found = walk_candidates(stage, base, fixed, exception, [&](const _field_sel_t &c) {
        dsw_field_qset_t rest;
        if (!_field_fb_selcode_satisfies_qset(stage, &c, 0, qset, &rest)) return false;
        fg->sel[0] = c;
        FP_DEBUG(DSW_DBG_VERBOSE, ("FP: matching Sel={fpf1=%d, fpf2=%d, fpf3=%d, fpf4=%d}\n",
                                   c.fpf1, c.fpf2, c.fpf3, c.fpf4));
        return true;
    });
    return found ? SOC_E_NONE : SOC_E_RESOURCE;
}

int _dsw_field_fb_selcode_double_get(_field_stage_t *stage, dsw_field_qset_t qset,
                                     _field_group_t *fg) {
    if (stage == nullptr || fg == nullptr) return SOC_E_PARAM;
    int a = 0, b = 1;
    double_parts(fg, &a, &b);
    return double_search(stage, qset, fg, a, b);
}

int _dsw_field_fb_selcode_triple_get(_field_stage_t *stage, const dsw_field_qset_t *qset,
                                     _field_group_t *fg) {
    if (stage == nullptr || qset == nullptr || fg == nullptr) return SOC_E_PARAM;
    for (int p = 0; p < 3; ++p) {
        fg->sel[p].fpf1 = fg->sel[p].fpf2 = fg->sel[p].fpf3 = fg->sel[p].fpf4 = -1;
    }
    const _field_sel_t base = fg->sel[0];
    int rv = SOC_E_RESOURCE;
    walk_candidates(stage, base, no_fixed, false, [&](const _field_sel_t &c) {
        dsw_field_qset_t rest;
        if (_field_fb_selcode_satisfies_qset(stage, &c, 0, qset, &rest)) {
            fg->sel[0] = c;
            FP_DEBUG(DSW_DBG_VERBOSE,
                     ("FP: matching Sel={fpf1=%d, fpf2=%d, fpf3=%d}\n", c.fpf1, c.fpf2, c.fpf3));
            rv = SOC_E_NONE;
            return true;
        }
        for (int p = 1; p <= 2; ++p) {
            fg->sel[p].fpf1 = fg->sel[p].fpf2 = fg->sel[p].fpf3 = fg->sel[p].fpf4 = -1;
            std::memset(&fg->part_qset[p], 0, sizeof(fg->part_qset[p]));
        }
        if (double_search(stage, rest, fg, 1, 2) != SOC_E_NONE) return false;
        fg->part_qset[0] = _field_qset_diff(*qset, rest);
        fg->sel[0] = c;
        rv = SOC_E_NONE;
        return true;
    });
    return rv;
}

int _dsw_field_fb_selcode_to_qset(_field_stage_t *stage, _field_group_t *fg, int part,
                                  dsw_field_qset_t *qset) {
    if (stage == nullptr || fg == nullptr || qset == nullptr || part < 0 || part >= _FP_PARTS) {
        return SOC_E_PARAM;
    }
    sel_qset(stage, fg->sel[part], qset);
    return SOC_E_NONE;
}

int _field_fb_group_inner_vlan_overlay_get(int, _field_group_t *fg, int *overlay) {
    if (fg == nullptr || overlay == nullptr) return SOC_E_PARAM;
    *overlay = -1;
    if (fg->stage_id != _FP_STAGE_INGRESS) return SOC_E_NONE;
    for (int p = 0; p < _FP_PARTS; ++p) {
        int want = -1;
        const int c = fg->sel[p].fpf1;
        if (c == 8 || c == 9) want = 1;
        if (c == 3 || c == 6) want = 0;
        if (want < 0) continue;
        if (*overlay >= 0 && *overlay != want) return SOC_E_RESOURCE;
        *overlay = want;
    }
    return SOC_E_NONE;
}

int _field_fb_selcode_conflict_check(int unit, _field_group_t *fg) {
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    int overlay = -1;
    SOC_IF_ERROR_RETURN(_field_fb_group_inner_vlan_overlay_get(unit, fg, &overlay));
    if (overlay == -1) return SOC_E_NONE;
    for (_field_group_t *g = fc->groups; g != nullptr; g = g->next) {
        int other = -1;
        SOC_IF_ERROR_RETURN(_field_fb_group_inner_vlan_overlay_get(unit, g, &other));
        if (other != -1 && other != overlay) return SOC_E_RESOURCE;
    }
    // ING_CONFIG would carry the choice in MAC_BLOCK_INDEX_OVERLAY; this chip's has no such
    // field, so the check only refuses groups that disagree.
    return SOC_E_NONE;
}

int _dsw_field_fb_qual_lists_get(int unit, _field_stage_t *stage, _field_group_t *fg) {
    if (stage == nullptr || fg == nullptr) return SOC_E_PARAM;
    int top = -1;
    switch (fg->flags & FIELD_GROUP_WIDTH_MASK) {
        case 0x0A:
            top = 3;
            break;
        case 0x04:
            top = 2;
            break;
        case 0x02:
        case 0x09:
            top = 1;
            break;
        case 0x01:
            top = 0;
            break;
        default:
            return SOC_E_PARAM;
    }
    for (int p = top; p >= 0; --p) SOC_IF_ERROR_RETURN(_field_fb_qual_list_get(unit, stage, fg, p));
    return SOC_E_NONE;
}

int _field_fb_tcam_policy_mem_get(int, int stage_id, soc_mem_t *tcam_mem, soc_mem_t *policy_mem) {
    if (tcam_mem == nullptr || policy_mem == nullptr) return SOC_E_PARAM;
    if (stage_id == _FP_STAGE_INGRESS) {
        *tcam_mem = FP_TCAMm;
        *policy_mem = FP_POLICY_TABLEm;
        return SOC_E_NONE;
    }
    *tcam_mem = -1;
    *policy_mem = -1;
    return SOC_E_UNAVAIL;
}

int _field_fb_qual_list_get(int unit, _field_stage_t *stage, _field_group_t *fg, int part) {
    if (stage == nullptr || fg == nullptr || part < 0 || part >= _FP_PARTS) return SOC_E_PARAM;
    soc_mem_t tcam = -1, policy = -1;
    SOC_IF_ERROR_RETURN(_field_fb_tcam_policy_mem_get(unit, stage->stage_id, &tcam, &policy));
    const _field_sel_t &sel = fg->sel[part];
    _field_qual_info_t **head = &fg->qual_lists[part];
    if ((part & 1) != 0 && (fg->flags & FIELD_GROUP_INTRASLICE) != 0) {
        if (sel.fpf2 < 0) return SOC_E_NONE;
        return _field_qual_list_copy(head, stage->fpf_lists[_FP_FPF_DOUBLEWIDE][sel.fpf2], 0);
    }
    auto width = [&](soc_field_t f) {
        return soc_mem_field_valid(unit, tcam, f) ? soc_mem_field_length(unit, tcam, f) : 0;
    };
    const int f3 = width(F3f), f2 = width(F2f);
    if (sel.fpf4 >= 0) {
        SOC_IF_ERROR_RETURN(_field_qual_list_copy(head, stage->fpf_lists[_FP_FPF4][sel.fpf4], 0));
    }
    if (sel.fpf3 >= 0) {
        SOC_IF_ERROR_RETURN(_field_qual_list_copy(head, stage->fpf_lists[_FP_FPF3][sel.fpf3], 0));
    }
    if (sel.fpf2 >= 0) {
        SOC_IF_ERROR_RETURN(_field_qual_list_copy(head, stage->fpf_lists[_FP_FPF2][sel.fpf2], f3));
    }
    if (sel.fpf1 >= 0) {
        SOC_IF_ERROR_RETURN(
            _field_qual_list_copy(head, stage->fpf_lists[_FP_FPF1][sel.fpf1], f3 + f2));
    }
    return SOC_E_NONE;
}

int _field_fb_mode_set(int unit, uint8_t slice_numb, _field_group_t *fg, uint8_t flags) {
    if (fg == nullptr) return SOC_E_PARAM;
    if (!soc_feature(unit, soc_feature_field_wide)) {
        return (flags & FIELD_GROUP_SINGLE) ? SOC_E_NONE : SOC_E_UNAVAIL;
    }
    if (fg->stage_id != _FP_STAGE_INGRESS) return SOC_E_PARAM;
    return _field_fb_ingress_mode_set(unit, slice_numb, fg, flags);
}

int _field_fb_ingress_mode_set(int unit, uint8_t slice_numb, _field_group_t *, uint8_t flags) {
    // Slices 8 to 15 have no mode field on this chip.
    if (slice_numb >= 8) return SOC_E_PARAM;
    uint32_t mode = 0;
    if (flags & FIELD_GROUP_SINGLE) {
        mode = 0;
    } else if (flags & FIELD_GROUP_DOUBLE) {
        mode = 1;
    } else if (flags & FIELD_GROUP_TRIPLE) {
        mode = 2;
    } else {
        return SOC_E_PARAM;
    }
    const soc_field_t field = _field_slice_mode_fields[slice_numb];
    // SLICE_3_MODE and SLICE_7_MODE hold one bit: no triple mode there.
    if (mode >= (1u << soc_reg_field_length(unit, FP_SLICE_CONFIGr, field))) return SOC_E_PARAM;
    const uint32_t addr = soc_reg_addr(unit, FP_SLICE_CONFIGr, -10, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    soc_reg_field_set(unit, FP_SLICE_CONFIGr, &v, field, mode);
    return soc_reg32_write(unit, addr, v);
}

int _dsw_field_fb_group_remove(int unit, _field_group_t *fg) {
    SAL_ASSERT(fg != NULL);
    if (fg == nullptr) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN _dsw_field_fb_group_remove(unit=%d, gid=%d)\n", unit, fg->gid));
    _field_slice_t *heads[3];
    int n = 0;
    if (fg->flags & FIELD_GROUP_TRIPLE) heads[n++] = fg->slices + 2;
    if (fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) heads[n++] = fg->slices + 1;
    heads[n++] = fg->slices;
    int rv = SOC_E_NONE;
    for (int i = 0; i < n; ++i) {
        for (_field_slice_t *fs = heads[i]; fs != nullptr; fs = fs->next) {
            const int r = _field_fb_mode_set(unit, fs->slice_numb, fg, FIELD_GROUP_SINGLE);
            if (r < 0 && rv == SOC_E_NONE) rv = r;
        }
    }
    return rv;
}

namespace {

constexpr soc_field_t udf_offset_fields[2][4] = {
    {UDF1_OFFSET0f, UDF1_OFFSET1f, UDF1_OFFSET2f, UDF1_OFFSET3f},
    {UDF2_OFFSET0f, UDF2_OFFSET1f, UDF2_OFFSET2f, UDF2_OFFSET3f}};
constexpr soc_field_t udf_options_fields[2][4] = {
    {UDF1_ADD_IPV4_OPTIONS0f, UDF1_ADD_IPV4_OPTIONS1f, UDF1_ADD_IPV4_OPTIONS2f,
     UDF1_ADD_IPV4_OPTIONS3f},
    {UDF2_ADD_IPV4_OPTIONS0f, UDF2_ADD_IPV4_OPTIONS1f, UDF2_ADD_IPV4_OPTIONS2f,
     UDF2_ADD_IPV4_OPTIONS3f}};
constexpr uint32_t UDF_OPTIONS_BIT = 0x80000000u;

int udf_fields(int udf_num, int user_num, soc_field_t *offset, soc_field_t *options) {
    if (udf_num < 0 || udf_num > 1 || user_num < 0 || user_num > 3) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: udf_num=%d or user_num=%d out-of-range.\n", udf_num, user_num));
        return SOC_E_PARAM;
    }
    *offset = udf_offset_fields[udf_num][user_num];
    *options = udf_options_fields[udf_num][user_num];
    return SOC_E_NONE;
}

}  // namespace

int _dsw_field_fb_udf_write(int unit, dsw_field_udf_spec_t *spec, int udf_num, int user_num) {
    if (spec == nullptr) return SOC_E_PARAM;
    soc_field_t offset_f = INVALIDf, options_f = INVALIDf;
    SOC_IF_ERROR_RETURN(udf_fields(udf_num, user_num, &offset_f, &options_f));
    const int first = SOC_MEM_INFO(unit, FP_UDF_OFFSETm).index_min;
    const int last = std::min(SOC_MEM_INDEX_MAX(unit, FP_UDF_OFFSETm), 95);
    for (int row = first; row <= last; ++row) {
        const uint32_t word = spec->offset[row];
        const uint32_t offset = word & ~UDF_OPTIONS_BIT;
        if (offset >= 32) return SOC_E_PARAM;
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_UDF_OFFSETm, COPYNO_ALL, row, e));
        soc_mem_field32_set(unit, FP_UDF_OFFSETm, e, offset_f, offset);
        soc_mem_field32_set(unit, FP_UDF_OFFSETm, e, options_f, (word & UDF_OPTIONS_BIT) ? 1 : 0);
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, FP_UDF_OFFSETm, COPYNO_ALL, row, e));
    }
    return SOC_E_NONE;
}

int _dsw_field_fb_udf_read(int unit, dsw_field_udf_spec_t *spec, int udf_num, int user_num) {
    if (spec == nullptr) return SOC_E_PARAM;
    soc_field_t offset_f = INVALIDf, options_f = INVALIDf;
    SOC_IF_ERROR_RETURN(udf_fields(udf_num, user_num, &offset_f, &options_f));
    const int first = SOC_MEM_INFO(unit, FP_UDF_OFFSETm).index_min;
    const int last = std::min(SOC_MEM_INDEX_MAX(unit, FP_UDF_OFFSETm), 95);
    for (int row = first; row <= last; ++row) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_UDF_OFFSETm, COPYNO_ALL, row, e));
        uint32_t word = soc_mem_field32_get(unit, FP_UDF_OFFSETm, e, offset_f);
        if (soc_mem_field32_get(unit, FP_UDF_OFFSETm, e, options_f) == 1) word |= UDF_OPTIONS_BIT;
        spec->offset[row] = word;
    }
    return SOC_E_NONE;
}

int _field_fb_bucket_calc(int, uint32_t burst, uint32_t *bucket_size, uint32_t *bucket_count) {
    if (bucket_size == nullptr || bucket_count == nullptr) return SOC_E_PARAM;
    if (burst == 0) {
        *bucket_size = 0;
        *bucket_count = 0;
        return SOC_E_NONE;
    }
    const uint32_t bits = burst * 1000u;
    uint32_t size = 0;
    uint32_t threshold = 0x8000;
    while (size < 13 && threshold <= bits) {
        threshold <<= 1;
        ++size;
    }
    if (size == 13) return SOC_E_PARAM;
    *bucket_count = threshold * 2;
    *bucket_size = size;
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: _field_fb_bucket_calc  rate=%d, bucket_count=%d, "
                               "bucket_size=%d\n",
                               int(bits), int(*bucket_count), int(*bucket_size)));
    return SOC_E_NONE;
}

int _field_fb_meter_hw_update(int unit, _field_entry_t *f_ent, int meter, uint32_t bucket_size,
                              uint32_t bucket_count, uint32_t refresh_count) {
    if (f_ent == nullptr || f_ent->meter == nullptr || f_ent->fs == nullptr ||
        f_ent->group == nullptr) {
        return SOC_E_PARAM;
    }
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, f_ent->group->stage_id, &stage));
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    const int width = soc_mem_field_length(unit, FP_METER_TABLEm, REFRESHCOUNTf);
    if (refresh_count > (width >= 32 ? ~0u : (1u << width) - 1u)) return SOC_E_PARAM;
    const int row = f_ent->fs->slice_numb * stage->tcam_slice_sz + 2 * f_ent->meter->index +
                    (meter == 1 ? 0 : 1);
    if (row < SOC_MEM_INFO(unit, FP_METER_TABLEm).index_min ||
        row > SOC_MEM_INDEX_MAX(unit, FP_METER_TABLEm)) {
        return SOC_E_INTERNAL;
    }
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_METER_TABLEm, COPYNO_ALL, row, e));
    soc_mem_field32_set(unit, FP_METER_TABLEm, e, REFRESHCOUNTf, refresh_count);
    soc_mem_field32_set(unit, FP_METER_TABLEm, e, BUCKETSIZEf, bucket_size);
    soc_mem_field32_set(unit, FP_METER_TABLEm, e, BUCKETCOUNTf, bucket_count);
    soc_mem_field32_set(unit, FP_METER_TABLEm, e, REFRESH_MODEf,
                        (f_ent->meter_mode == 6 || f_ent->meter_mode == 7) ? 1 : 0);
    return soc_mem_write(unit, FP_METER_TABLEm, COPYNO_ALL, row, e);
}

namespace {

// One meter of the entry's pair (1 peak, 2 committed) from its rate and burst.
int meter_write(int unit, _field_entry_t *f_ent, int meter, uint32_t kbits_sec,
                uint32_t kbits_burst) {
    uint32_t size = 0, count = 0;
    SOC_IF_ERROR_RETURN(_field_fb_bucket_calc(unit, kbits_burst, &size, &count));
    const uint32_t refresh = kbits_sec >> 6;
    SOC_IF_ERROR_RETURN(_field_fb_meter_hw_update(unit, f_ent, meter, size, count, refresh));
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP : commited-> bucket_size=%u, bucket_count=%u, "
                               "refresh_count=%u\n",
                               size, count, refresh));
    return SOC_E_NONE;
}

}  // namespace

int _dsw_field_fb_meter_install(int unit, _field_entry_t *f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    if (f_ent->group == nullptr || f_ent->meter == nullptr || f_ent->fs == nullptr) {
        return SOC_E_INTERNAL;
    }
    _field_meter_t *m = f_ent->meter;
    if (m->dirty == 0) return SOC_E_NONE;
    if (f_ent->meter_sel & 2) {
        SOC_IF_ERROR_RETURN(
            meter_write(unit, f_ent, 2, m->commit_kbits_sec, m->commit_kbits_burst));
        m->dirty &= uint8_t(~_FP_METER_COMMITTED_DIRTY);
    }
    if (f_ent->meter_sel & 1) {
        SOC_IF_ERROR_RETURN(meter_write(unit, f_ent, 1, m->peak_kbits_sec, m->peak_kbits_burst));
        m->dirty &= uint8_t(~_FP_METER_PEAK_DIRTY);
    }
    return SOC_E_NONE;
}
