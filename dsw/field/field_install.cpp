// Entry install, reinstall and removal through the chip vector, and the colour hand-over: for the
// duration of an install, the colour-related actions of a wide entry's primary part go to the part
// that holds the meter, so that the policy row that sees the meter colour carries them.
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/error.h"
#include "soc/feature.h"

namespace {

bool color_related(int action) {
    return (action >= dswFieldActionRpDrop && action <= dswFieldActionYpOuterlanPrioNew) ||
           (action >= dswFieldActionGpDrop && action <= dswFieldActionGpOuterVlanPrioNew);
}

// The part that receives the primary's colour actions: position 1, or 2 in an intraslice
// double-wide group; null for a single-wide entry.
_field_entry_t *color_target(int unit, _field_entry_t **parts) {
    const uint8_t mode = parts[0]->group->flags;
    const bool intraslice = soc_feature(unit, soc_feature_field_intraslice_double_wide) &&
                            (mode & FIELD_GROUP_INTRASLICE) != 0;
    if (intraslice) return parts[2];
    if ((mode & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) == 0) return nullptr;
    return parts[1];
}

// A part's meter with a half not yet written.
bool meter_pending(const _field_entry_t *p) {
    return p->meter != nullptr && p->meter->dirty != 0;
}

}  // namespace

int _field_color_related_actions_replicate(int unit, _field_entry_t **parts) {
    if (parts == nullptr || parts[0] == nullptr || parts[0]->group == nullptr) return SOC_E_PARAM;
    _field_entry_t *target = color_target(unit, parts);
    if (target == nullptr || target->meter == nullptr) return SOC_E_NONE;
    _field_entry_t *primary = parts[0];
    primary->flags |= _FP_ENTRY_COLOR_HANDED;
    for (const _field_action_t *fa = primary->actions; fa != nullptr; fa = fa->next) {
        if (!color_related(fa->action)) continue;
        _field_action_t *copy = nullptr;
        const int rv = _field_action_alloc(fa->action, fa->param0, fa->param1, &copy);
        if (rv < 0) {
            _field_entry_actions_free(target, 1);
            return rv;
        }
        copy->next = target->actions;
        target->actions = copy;
    }
    return SOC_E_NONE;
}

int _field_color_related_actions_free(int unit, _field_entry_t **parts) {
    if (parts == nullptr || parts[0] == nullptr || parts[0]->group == nullptr) return SOC_E_PARAM;
    _field_entry_t *primary = parts[0];
    if ((primary->flags & _FP_ENTRY_COLOR_HANDED) == 0) return SOC_E_NONE;
    _field_entry_t *target = color_target(unit, parts);
    if (target != nullptr) _field_entry_actions_free(target, 1);
    primary->flags &= uint16_t(~_FP_ENTRY_COLOR_HANDED);
    return SOC_E_NONE;
}

int _field_tcam_policy_install(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_policy_install (%d, %d)\n", unit, eid));
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    SOC_IF_ERROR_RETURN(_field_color_related_actions_replicate(unit, parts));
    int rv = SOC_E_NONE;
    // The further parts first: the primary's row goes live last.
    for (int i = 3; i >= 0 && rv == SOC_E_NONE; --i) {
        _field_entry_t *p = parts[i];
        if (p == nullptr) continue;
        int idx = 0;
        rv = _field_entry_tcam_idx_get(unit, p, &idx);
        if (rv == SOC_E_NONE && meter_pending(p)) rv = FIELD_FUNCT(fc, meter_install, unit, p);
        if (rv == SOC_E_NONE) rv = FIELD_FUNCT(fc, tcam_policy_install, unit, p, idx);
        if (rv == SOC_E_NONE) {
            p->flags = uint16_t((p->flags & ~_FP_ENTRY_DIRTY) | _FP_ENTRY_INSTALLED);
        }
    }
    _field_color_related_actions_free(unit, parts);
    return rv;
}

int dsw_esw_field_entry_install(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return _field_tcam_policy_install(unit, eid);
}

int dsw_esw_field_entry_reinstall(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    // A change to any part marks that part (a qualifier of a second part marks the second), so
    // every part is asked, not the primary alone.
    for (const _field_entry_t *p : parts) {
        if (p != nullptr && (p->flags & _FP_ENTRY_DIRTY))
            return _field_tcam_policy_install(unit, eid);
    }
    return SOC_E_NONE;
}

int dsw_esw_field_entry_remove(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    field_control_t *fc = _field_control[unit];
    for (_field_entry_t *p : parts) {
        if (p == nullptr) continue;
        int idx = 0;
        SOC_IF_ERROR_RETURN(_field_entry_tcam_idx_get(unit, p, &idx));
        SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, entry_remove, unit, p, idx));
        p->flags &= uint16_t(~_FP_ENTRY_INSTALLED);
        if (p->meter != nullptr) {
            // The next install writes the meter again.
            if (p->meter_sel & 1) p->meter->dirty |= _FP_METER_PEAK_DIRTY;
            if (p->meter_sel & 2) p->meter->dirty |= _FP_METER_COMMITTED_DIRTY;
        }
    }
    return SOC_E_NONE;
}
