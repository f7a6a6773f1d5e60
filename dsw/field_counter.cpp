// Field counters as far as the stage needs them: the stage's counter table and the counter
// thread's hook.
#include "dsw/field.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/error.h"

int _field_counter_mem_get(int unit, field_control_t *, _field_stage_t *stage, soc_mem_t *mem,
                           soc_mem_t *mem2) {
    if (stage == nullptr || mem == nullptr || mem2 == nullptr) return SOC_E_PARAM;
    *mem = -1;
    *mem2 = -1;
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    if ((SOC_INFO(unit).chip & CHIP_DOV3) == 0) return SOC_E_UNAVAIL;
    *mem = FP_COUNTER_TABLEm;
    return SOC_E_NONE;
}

// The counter thread calls this once per pass; the 64-bit counters it keeps up to date come with
// the counter module.
void _dsw_esw_fp_counters_collect(int unit) {
    QEL_SEAM("the field counters' collection pass");
    (void)unit;
}

int _field_counter_find(int unit, int eid, _field_entry_t **f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    *f_ent = nullptr;
    _field_entry_t *part = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &part));
    if (part->counter == nullptr) {
        if (part->group == nullptr ||
            (part->group->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) == 0) {
            return SOC_E_EMPTY;
        }
        SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_SECONDARY, &part));
        if (part->counter == nullptr) return SOC_E_EMPTY;
    }
    *f_ent = part;
    return SOC_E_NONE;
}

int _field_counter_free(_field_entry_t *f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    _field_counter_t *fc = f_ent->counter;
    if (fc == nullptr) return SOC_E_INTERNAL;
    if (fc->entries > 0) --fc->entries;
    if (fc->entries == 0) {
        f_ent->fs->counters_bmp[fc->index / 32] &= ~(1u << (fc->index % 32));
        sal_free(fc);
    }
    f_ent->counter = nullptr;
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int _field_counter_hw_index_get(int, _field_stage_t *stage, const _field_entry_t *f_ent,
                                int counter_num, int *idx) {
    if (stage == nullptr || f_ent == nullptr || idx == nullptr || f_ent->counter == nullptr) {
        return SOC_E_PARAM;
    }
    if (counter_num != 0 && counter_num != 1) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: counter_num != 0 || counter_num != 1\n"));
        return SOC_E_PARAM;
    }
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    *idx = f_ent->fs->slice_numb * stage->tcam_slice_sz + 2 * f_ent->counter->index + counter_num;
    return SOC_E_NONE;
}

int _field_32bit_counter_update(int, const uint32_t *new_val, uint64_t *counter) {
    if (new_val == nullptr || counter == nullptr) return SOC_E_PARAM;
    uint64_t high = *counter >> 32;
    if (*new_val < uint32_t(*counter)) ++high;
    *counter = (high << 32) | *new_val;
    return SOC_E_NONE;
}
