// Field actions: each entry part's list of actions, the support and conflict tests, the checks
// of single actions, their removal, and the TCAM index and free-slot queries.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"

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
    // A group created at priority -2 lives in the external TCAM, indexed by its slot alone.
    if (f_ent->group->flags & FIELD_GROUP_EXTERNAL) {
        *tcam_idx = f_ent->slice_idx;
        return SOC_E_NONE;
    }
    *tcam_idx = f_ent->fs->slice_numb * stage->tcam_slice_sz + f_ent->slice_idx;
    return SOC_E_NONE;
}

namespace {

bool in(int a, int lo, int hi) {
    return a >= lo && a <= hi;
}

bool l3_change(int a) {
    return in(a, dswFieldActionL3ChangeVlan, dswFieldActionL3SwitchCancel);
}
bool cpu_copy(int a) {
    return in(a, dswFieldActionCopyToCpu, dswFieldActionSwitchToCpuCancel);
}
bool pbmp_redirect(int a) {
    return a == dswFieldActionRedirectPbmp || a == dswFieldActionEgressMask;
}

int primary_get(int unit, int eid, _field_entry_t **f_ent) {
    return _field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, f_ent);
}

// A conflict with any action of the part's list: its rule, 0 for none.
int list_conflict(int unit, const _field_entry_t *f_ent, int action, uint32_t param0) {
    for (const _field_action_t *fa = f_ent->actions; fa != nullptr; fa = fa->next) {
        const int rule = _field_actions_conflict(unit, action, fa->action, param0, fa->param0);
        if (rule != 0) return rule;
    }
    return 0;
}

// The checks of single actions; 1 when the action is done without a record.
int action_check(int unit, _field_entry_t *f_ent, int eid, int action, uint32_t param0,
                 uint32_t param1, _field_entry_t **owner) {
    switch (action) {
        case dswFieldActionRedirectPort:
            if ((param1 & ~32u) >= 54) {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP ERROR: param1=%d out of range for Redirect.\n", int(param1)));
                return SOC_E_PARAM;
            }
            return 0;
        case dswFieldActionUpdateCounter: {
            _field_entry_t *holder = nullptr;
            if (_field_counter_find(unit, eid, &holder) < 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: No counter in entry=%d\n", eid));
                return SOC_E_RESOURCE;
            }
            if ((param0 & ~0x107u) != 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: invalid counter mode=%d\n", int(param0)));
                return SOC_E_PARAM;
            }
            holder->counter_mode = int32_t(param0);
            *owner = holder;
            return 0;
        }
        case dswFieldActionMeterConfig: {
            _field_entry_t *holder = nullptr;
            if (_field_meter_find(unit, eid, &holder) < 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: No meter in entry=%d\n", eid));
                return SOC_E_RESOURCE;
            }
            if (param0 == 4 || param0 == 5 || param0 > 7) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: invalid meter mode=%d\n", int(param0)));
                return SOC_E_PARAM;
            }
            holder->meter_mode = int32_t(param0);
            if (param0 == 1) {
                if (param1 == 0 || param1 == 1) {
                    holder->meter_sel = 1;
                    holder->meter->dirty = _FP_METER_PEAK_DIRTY;
                } else if (param1 == 2) {
                    holder->meter_sel = 2;
                    holder->meter->dirty = _FP_METER_COMMITTED_DIRTY;
                } else {
                    return SOC_E_PARAM;
                }
            } else {
                holder->meter_sel = 3;
                holder->meter->dirty = _FP_METER_COMMITTED_DIRTY | _FP_METER_PEAK_DIRTY;
            }
            // Kept in the meter's part, not as a record of the list.
            holder->flags |= _FP_ENTRY_DIRTY;
            return 1;
        }
        case dswFieldActionChain:
            if ((f_ent->group->flags & FIELD_GROUP_SINGLE) == 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: Chaining is not compatible with wide-mode.\n"));
                return SOC_E_CONFIG;
            }
            if ((SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) != 0 && param0 > 255) {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP Error: invalid chain index=%#x > %#x\n", param0, param0 & 0xffu));
                return SOC_E_PARAM;
            }
            return 0;
        case dswFieldActionColorIndependent:
            if (!soc_feature(unit, soc_feature_field_cos)) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: Action not available on unit.\n"));
                return SOC_E_UNAVAIL;
            }
            f_ent->color_indep = param0 != 0 ? 1 : 0;
            f_ent->flags |= _FP_ENTRY_DIRTY;
            return 1;
        case dswFieldActionCosQNew:
        case dswFieldActionCosQCpuNew:
            if (!soc_feature(unit, soc_feature_field_cos)) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: Action not available on unit.\n"));
                return SOC_E_UNAVAIL;
            }
            return 0;
        default:
            return 0;
    }
}

void push(_field_entry_t *f_ent, _field_action_t *fa) {
    fa->dirty = 1;
    fa->next = f_ent->actions;
    f_ent->actions = fa;
    f_ent->flags |= _FP_ENTRY_DIRTY;
}

}  // namespace

int _field_action_alloc(int action, uint32_t param0, uint32_t param1, _field_action_t **fa) {
    if (fa == nullptr) return SOC_E_PARAM;
    *fa = static_cast<_field_action_t *>(sal_alloc(sizeof(_field_action_t), "field_action"));
    if (*fa == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: allocation failure for field_action\n"));
        return SOC_E_MEMORY;
    }
    std::memset(*fa, 0, sizeof(**fa));
    (*fa)->action = action;
    (*fa)->param0 = param0;
    (*fa)->param1 = param1;
    return SOC_E_NONE;
}

int _field_action_not_supported(int unit, const _field_entry_t *f_ent, int action) {
    if (f_ent == nullptr || f_ent->group == nullptr) return SOC_E_PARAM;
    if (action == dswFieldActionRpOuterVlanPrioNew || action == dswFieldActionYpOuterlanPrioNew ||
        in(action, dswFieldActionClassSet, dswFieldActionGpOuterVlanPrioNew)) {
        return 1;
    }
    if (action == dswFieldActionMirrorOverride) {
        return soc_feature(unit, soc_feature_field_mirror_ovr) ? 0 : 1;
    }
    if (action == dswFieldActionCosQNew || action == dswFieldActionCosQCpuNew ||
        action == dswFieldActionColorIndependent) {
        return soc_feature(unit, soc_feature_field_wide) ? 0 : 1;
    }
    return 0;
}

// Besides the rules of the action classes, actions that write the same policy bits conflict in
// both orders: the port-bitmap redirect and Chain share bits 51-58, a CPU copy with a rule number
// writes MATCHED_RULE over the L3 changes' ECMP fields, and AddClassTag writes the L3 changes'
// MAC-DA-or-VLAN bit and their bits 59-69.
int _field_actions_conflict(int, int action, int present, uint32_t param0,
                            uint32_t present_param0) {
    struct rule {
        int number, lo, hi;
    };
    static constexpr rule classes[] = {{1, 0, 13},  {2, 14, 18}, {3, 19, 21},
                                       {4, 22, 26}, {5, 28, 29}, {6, 33, 38},
                                       {7, 41, 42}, {8, 44, 45}, {11, 30, 32}};
    for (const rule &r : classes) {
        if (in(action, r.lo, r.hi) && in(present, r.lo, r.hi)) return r.number;
    }
    if ((cpu_copy(action) && param0 != 0 && l3_change(present)) ||
        (l3_change(action) && cpu_copy(present) && present_param0 != 0)) {
        return 12;
    }
    if ((action == dswFieldActionAddClassTag && l3_change(present)) ||
        (l3_change(action) && present == dswFieldActionAddClassTag)) {
        return 13;
    }
    if ((action == dswFieldActionChain && pbmp_redirect(present)) ||
        (pbmp_redirect(action) && present == dswFieldActionChain)) {
        return 14;
    }
    return 0;
}

int _field_in_odd_slice(const _field_entry_t *f_ent) {
    SAL_ASSERT(f_ent != NULL);
    if (f_ent == nullptr || f_ent->fs == nullptr) return 0;
    return f_ent->fs->slice_numb & 1;
}

int dsw_esw_field_action_add(int unit, int eid, int action, uint32_t param0, uint32_t param1) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (soc_feature(unit, soc_feature_table_hi) && pbmp_redirect(action)) {
        FP_DEBUG(DSW_DBG_ERR, ("Use dsw_field_action_ports_add\n"));
        return SOC_E_PARAM;
    }
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("FP: dsw_field_action_add(unit=%d, entry=%d, action=%s, p0=%d, p1=%d)\n", unit, eid,
              _field_action_name(action), int(param0), int(param1)));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    if (_field_action_not_supported(unit, f_ent, action) != 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: action=%d not supported on unit=%d\n", action, unit));
        return SOC_E_UNAVAIL;
    }
    if (list_conflict(unit, f_ent, action, param0) != 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: action=%s conflicts with existing action in entry=%d\n",
                               _field_action_name(action), eid));
        return SOC_E_CONFIG;
    }
    _field_entry_t *owner = f_ent;
    const int rv = action_check(unit, f_ent, eid, action, param0, param1, &owner);
    if (rv != 0) return rv < 0 ? rv : SOC_E_NONE;
    _field_action_t *fa = nullptr;
    if (_field_action_alloc(action, param0, param1, &fa) < 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: failure in _field_action_alloc()\n"));
        return SOC_E_MEMORY;
    }
    push(owner, fa);
    return SOC_E_NONE;
}

int dsw_esw_field_action_ports_add(int unit, int eid, int action, pbmp_t pbmp) {
    if (!pbmp_redirect(action)) {
        FP_DEBUG(DSW_DBG_ERR, ("Incorrect action parameter\n"));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    if (list_conflict(unit, f_ent, action, pbmp.pbits[0]) != 0) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: action=%d conflicts with existingaction in entry=%d\n", action, eid));
        return SOC_E_CONFIG;
    }
    _field_action_t *fa = nullptr;
    SOC_IF_ERROR_RETURN(_field_action_alloc(action, pbmp.pbits[0], 0, &fa));
    if (soc_feature(unit, soc_feature_table_hi)) fa->ports = pbmp;
    push(f_ent, fa);
    return SOC_E_NONE;
}

namespace {

int action_find(int unit, int eid, int action, const _field_action_t **found) {
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    for (const _field_action_t *fa = f_ent->actions; fa != nullptr; fa = fa->next) {
        if (fa->action == action) {
            *found = fa;
            return SOC_E_NONE;
        }
    }
    FP_DEBUG(DSW_DBG_ERR, ("FP Error: action not in entry=%d\n", eid));
    return SOC_E_NOT_FOUND;
}

}  // namespace

int dsw_esw_field_action_get(int unit, int eid, int action, uint32_t *param0, uint32_t *param1) {
    if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
    if (soc_feature(unit, soc_feature_table_hi) && pbmp_redirect(action)) {
        FP_DEBUG(DSW_DBG_ERR, ("Use dsw_field_action_ports_get\n"));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    const _field_action_t *fa = nullptr;
    SOC_IF_ERROR_RETURN(action_find(unit, eid, action, &fa));
    if (param0 == nullptr || param1 == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: param0 == NULL || param1 == NULL\n"));
        return SOC_E_PARAM;
    }
    *param0 = fa->param0;
    *param1 = fa->param1;
    return SOC_E_NONE;
}

int dsw_esw_field_action_ports_get(int unit, int eid, int action, pbmp_t *pbmp) {
    if (!pbmp_redirect(action)) {
        FP_DEBUG(DSW_DBG_ERR, ("Incorrect action parameter\n"));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    const _field_action_t *fa = nullptr;
    SOC_IF_ERROR_RETURN(action_find(unit, eid, action, &fa));
    if (pbmp == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: pbmp == NULL\n"));
        return SOC_E_PARAM;
    }
    *pbmp = soc_feature(unit, soc_feature_table_hi) ? fa->ports : pbmp_t{{fa->param0, 0}};
    return SOC_E_NONE;
}

int dsw_esw_field_action_remove(int unit, int eid, int action) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_action_remove(unit=%d, entry=%d, action=%s)\n", unit,
                                eid, _field_action_name(action)));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    if (action < 0 || action >= dswFieldActionCount) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: unknown action=%d\n", action));
        return SOC_E_PARAM;
    }
    for (_field_action_t **link = &f_ent->actions; *link != nullptr; link = &(*link)->next) {
        _field_action_t *fa = *link;
        if (fa->action != action) continue;
        int idx = 0;
        SOC_IF_ERROR_RETURN(_field_entry_tcam_idx_get(unit, f_ent, &idx));
        SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, action_remove, unit, f_ent, fa, idx));
        *link = fa->next;
        sal_free(fa);
        f_ent->flags |= _FP_ENTRY_DIRTY;
        return SOC_E_NONE;
    }
    FP_DEBUG(DSW_DBG_ERR, ("FP Error: no matching action=%d found\n", action));
    return SOC_E_NOT_FOUND;
}

int dsw_esw_field_action_remove_all(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(primary_get(unit, eid, &f_ent));
    while (f_ent->actions != nullptr) {
        _field_action_t *fa = f_ent->actions;
        f_ent->actions = fa->next;
        sal_free(fa);
        f_ent->flags |= _FP_ENTRY_DIRTY;
    }
    return SOC_E_NONE;
}
