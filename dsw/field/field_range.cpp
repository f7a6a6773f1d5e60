// Range checkers: software ranges with their own ids mapped onto the 16 rows of FP_RANGE_CHECK,
// ranges with equal flags and bounds sharing one row.
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr uint32_t RANGE_SRC = 1;
constexpr uint32_t RANGE_DST = 2;
constexpr uint32_t RANGE_BOUND_MAX = 0xFFFF;

bool zedovira_family(int unit) {
    return (SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) != 0;
}

int next_id(int id) {
    return id == -1 ? 1 : id + 1;
}

_field_range_t *range_find(const _field_stage_t *stage, int rid) {
    for (_field_range_t *fr = stage->ranges; fr != nullptr; fr = fr->next) {
        if (fr->rid == rid) return fr;
    }
    return nullptr;
}

int ingress_stage(int unit, field_control_t **fc, _field_stage_t **stage) {
    SOC_IF_ERROR_RETURN(_field_control_get(unit, fc));
    return _field_stage_control_get(unit, _FP_STAGE_INGRESS, stage);
}

}  // namespace

int _field_fb_er_range_check_set(int unit, int range, uint32_t flags, int enable, uint32_t min,
                                 uint32_t max) {
    SAL_ASSERT(soc_mem_index_valid(unit, FP_RANGE_CHECKm, range));
    if (range < SOC_MEM_INFO(unit, FP_RANGE_CHECKm).index_min ||
        range > SOC_MEM_INDEX_MAX(unit, FP_RANGE_CHECKm)) {
        return SOC_E_PARAM;
    }
    uint32_t select = 0;
    if (enable) {
        if ((flags & 3u) == RANGE_SRC) {
            select = 1;
        } else if ((flags & 3u) == RANGE_DST) {
            select = 0;
        } else {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: unsupported flags %#x\n", flags));
            return SOC_E_PARAM;
        }
    }
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_RANGE_CHECKm, COPYNO_ALL, range, e));
    soc_mem_field32_set(unit, FP_RANGE_CHECKm, e, SOURCE_DESTINATION_SELECTf, select);
    soc_mem_field32_set(unit, FP_RANGE_CHECKm, e, ENABLEf, enable ? 1 : 0);
    soc_mem_field32_set(unit, FP_RANGE_CHECKm, e, LOWER_BOUNDSf, min);
    soc_mem_field32_set(unit, FP_RANGE_CHECKm, e, UPPER_BOUNDSf, max);
    return soc_mem_write(unit, FP_RANGE_CHECKm, COPYNO_ALL, range, e);
}

// Bounds above 0xFFFF do not fit the 16-bit fields: refused (-4), nothing created.
int dsw_esw_field_range_create_id(int unit, int rid, uint32_t flags, int min, int max) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN dsw_esw_field_range_create_id(unit=%d, range=%d, ", unit, rid));
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("flags=%#08x, min=%#x, max=%#x)\n", flags, unsigned(min), unsigned(max)));
    if ((flags & (RANGE_SRC | RANGE_DST)) == (RANGE_SRC | RANGE_DST)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Can't select both source and destination.\n"));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (!zedovira_family(unit)) return SOC_E_UNAVAIL;
    if (uint32_t(min) > RANGE_BOUND_MAX || uint32_t(max) > RANGE_BOUND_MAX) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: range bounds min=%#x, max=%#x above %#x.\n",
                               unsigned(min), unsigned(max), RANGE_BOUND_MAX));
        return SOC_E_PARAM;
    }
    field_control_t *fc = nullptr;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(ingress_stage(unit, &fc, &stage));
    _field_lock_hold hold(fc);
    uint32_t used = 0;
    int shared = -1;
    for (const _field_range_t *fr = stage->ranges; fr != nullptr; fr = fr->next) {
        if (fr->rid == rid) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: range_id=%d already exists.\n", rid));
            return SOC_E_EXISTS;
        }
        if (fr->style != 1) continue;
        used |= 1u << fr->hw_index;
        if (fr->flags == flags && fr->min == uint32_t(min) && fr->max == uint32_t(max)) {
            shared = fr->hw_index;
        }
    }
    int row = shared;
    if (row < 0) {
        const int first = SOC_MEM_INFO(unit, FP_RANGE_CHECKm).index_min;
        const int last = SOC_MEM_INDEX_MAX(unit, FP_RANGE_CHECKm);
        for (int r = first; r <= last && r < 32 && row < 0; ++r) {
            if ((used >> r & 1u) == 0) row = r;
        }
        if (row < 0) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: No hardware range checkers left.\n"));
            return SOC_E_RESOURCE;
        }
    }
    auto *fr = static_cast<_field_range_t *>(sal_alloc(sizeof(_field_range_t), "fp_range"));
    if (fr == nullptr) return SOC_E_MEMORY;
    *fr = {flags, rid, uint32_t(min), uint32_t(max), row, 1, nullptr};
    const int rv = _field_fb_er_range_check_set(unit, row, flags, 1, fr->min, fr->max);
    if (rv < 0) {
        sal_free(fr);
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Device specific range check problem.\n"));
        return rv;
    }
    fr->next = stage->ranges;
    stage->ranges = fr;
    return SOC_E_NONE;
}

// Without an out pointer nothing is created (-4): the new range's id could not be handed back.
int dsw_esw_field_range_create(int unit, int *rid, uint32_t flags, int min, int max) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("BEGIN dsw_esw_field_range_create(unit=%d, range->%#x, ", unit,
                                unsigned(reinterpret_cast<uintptr_t>(rid))));
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("flags=%#08x, min=%#x, max=%#x)\n", flags, unsigned(min), unsigned(max)));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (rid == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(ingress_stage(unit, &fc, &stage));
    _field_lock_hold hold(fc);
    int rv = dsw_esw_field_range_create_id(unit, stage->range_id, flags, min, max);
    while (rv == SOC_E_EXISTS) {
        stage->range_id = next_id(stage->range_id);
        rv = dsw_esw_field_range_create_id(unit, stage->range_id, flags, min, max);
    }
    if (rv == SOC_E_NONE) {
        *rid = stage->range_id;
        stage->range_id = next_id(stage->range_id);
    }
    return rv;
}

int dsw_esw_field_range_group_create(int, int *, uint32_t, int, int, int) {
    return SOC_E_UNAVAIL;
}

int dsw_esw_field_range_group_create_id(int, int, uint32_t, int, int, int) {
    return SOC_E_UNAVAIL;
}

int dsw_esw_field_range_get(int unit, int rid, uint32_t *flags, int *min, int *max) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = nullptr;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(ingress_stage(unit, &fc, &stage));
    _field_lock_hold hold(fc);
    const _field_range_t *fr = range_find(stage, rid);
    if (fr == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: range=%d not found in unit=%d.\n", rid, unit));
        return SOC_E_NOT_FOUND;
    }
    if (flags != nullptr) *flags = fr->flags;
    if (min != nullptr) *min = int(fr->min);
    if (max != nullptr) *max = int(fr->max);
    return SOC_E_NONE;
}

int dsw_esw_field_range_destroy(int unit, int rid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = nullptr;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(ingress_stage(unit, &fc, &stage));
    _field_lock_hold hold(fc);
    _field_range_t *fr = range_find(stage, rid);
    if (fr == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: range=%d not found in unit=%d.\n", rid, unit));
        return SOC_E_NOT_FOUND;
    }
    if (fr->style != 2) {
        int use_count = 0;
        for (const _field_range_t *o = stage->ranges; o != nullptr; o = o->next) {
            if (o->hw_index == fr->hw_index && o->style == fr->style) ++use_count;
        }
        SAL_ASSERT(use_count > 0);
        if (use_count == 1) {
            if (!zedovira_family(unit)) return SOC_E_UNAVAIL;
            SOC_IF_ERROR_RETURN(_field_fb_er_range_check_set(unit, fr->hw_index, 0, 0, 0, 0));
        }
    }
    for (_field_range_t **link = &stage->ranges; *link != nullptr; link = &(*link)->next) {
        if (*link == fr) {
            *link = fr->next;
            break;
        }
    }
    sal_free(fr);
    return SOC_E_NONE;
}

// Every range of a stage that goes away with it.
void _field_stage_ranges_free(_field_stage_t *stage) {
    while (stage != nullptr && stage->ranges != nullptr) {
        _field_range_t *fr = stage->ranges;
        stage->ranges = fr->next;
        sal_free(fr);
    }
}
