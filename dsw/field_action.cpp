// Field actions: the action list of an entry part, its TCAM index.
#include "dsw/dispatch.h"
#include "dsw/field.h"
#include "sal/core/alloc.h"
#include "soc/error.h"

namespace {

bool color_related(int action) {
    return (action >= dswFieldActionRpDrop && action <= dswFieldActionYpOuterlanPrioNew) ||
           (action >= dswFieldActionGpDrop && action <= dswFieldActionGpOuterVlanPrioNew);
}

}  // namespace

int _field_entry_actions_free(_field_entry_t *f_ent, int color_only) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    _field_action_t **link = &f_ent->actions;
    while (*link != nullptr) {
        _field_action_t *a = *link;
        if (color_only == 0 || color_related(a->action)) {
            *link = a->next;
            sal_free(a);
        } else {
            link = &a->next;
        }
    }
    return SOC_E_NONE;
}

int _field_entry_tcam_idx_get(int unit, const _field_entry_t *f_ent, int *tcam_idx) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (f_ent == nullptr || tcam_idx == nullptr || f_ent->group == nullptr ||
        f_ent->fs == nullptr) {
        return SOC_E_PARAM;
    }
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, f_ent->group->stage_id, &stage));
    if (f_ent->slice_idx >= stage->tcam_slice_sz) return SOC_E_INTERNAL;
    *tcam_idx = f_ent->fs->slice_numb * stage->tcam_slice_sz + f_ent->slice_idx;
    return SOC_E_NONE;
}
