// The API unit table: attach, detach, find and the unit queries, and the "esw" type's attach,
// which copies the chip's identity and capabilities from the chip driver.
#include "dsw/control.h"

#include <cstring>

#include "dsw/debug.h"
#include "dsw/family.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"

// Keeps a table of unit records in which a null slot is a free unit number. Attaching fills a slot
// under a mutex, binds it to a dispatch type found by name and lets that type's attach complete
// the record; a failure after that point empties the slot again. Detaching runs the type's detach
// and frees the record under the same mutex. The find and query functions read the table without
// taking it. Initialising a unit attaches it first when needed, then goes through its dispatch
// table.
dsw_control_t *dsw_control[DSW_MAX_UNITS];

namespace {

// Held across attach and detach; created by the first attach.
sal_mutex_id dsw_control_lock;

// The known dispatch types, ended by an empty entry.
const dsw_dispatch_t *const dsw_dispatch_types[] = {&dsw_esw_dispatch, nullptr};

// Expects a filled slot and runs with the lock held. The slot is cleared before the memory goes,
// so the table does not point at a freed record.
void release(int unit) {
    dsw_control_t *ctrl = dsw_control[unit];
    dsw_control[unit] = nullptr;
    if (ctrl->subtype != nullptr) sal_free(ctrl->subtype);
    sal_free(ctrl);
}

}  // namespace

int dsw_attach(int unit, const char *type, const char *subtype, int remote_unit) {
    DSW_DEBUG(DSW_DBG_ATTACH,
              ("STK %d: attach %s subtype %s as %d\n", unit, type != nullptr ? type : "N/A",
               subtype != nullptr ? subtype : "N/A", remote_unit));
    // The table has 128 slots: an explicit unit beyond it names no slot.
    if (unit >= DSW_MAX_UNITS) return SOC_E_UNIT;
    if (dsw_control_lock == nullptr) {
        dsw_control_lock = sal_mutex_create("dsw_control");
        if (dsw_control_lock == nullptr) return SOC_E_MEMORY;
    }
    sal_mutex_take(dsw_control_lock, -1);
    if (unit < 0) {
        // The empty body leaves unit at the lowest free slot, or at DSW_MAX_UNITS when none is
        // free: with 0, 1 and 3 attached it stops at 2.
        for (unit = 0; unit < DSW_MAX_UNITS && dsw_control[unit] != nullptr; ++unit) {
        }
        if (unit == DSW_MAX_UNITS) {
            sal_mutex_give(dsw_control_lock);
            return SOC_E_FULL;
        }
    }
    if (dsw_control[unit] != nullptr) {
        sal_mutex_give(dsw_control_lock);
        return SOC_E_EXISTS;
    }
    auto *ctrl = static_cast<dsw_control_t *>(sal_alloc(sizeof(dsw_control_t), "dsw_control"));
    if (ctrl == nullptr) {
        sal_mutex_give(dsw_control_lock);
        return SOC_E_MEMORY;
    }
    // Zeroing leaves subtype null, which release relies on if the copy below cannot be allocated,
    // and caps empty for the type's attach to OR its bits into.
    memset(ctrl, 0, sizeof(*ctrl));
    // The slot is filled before the type's attach runs, because that function is handed the unit
    // number and finds its record through the table.
    dsw_control[unit] = ctrl;
    if (subtype != nullptr) {
        const size_t n = strlen(subtype) + 1;
        ctrl->subtype = static_cast<char *>(sal_alloc(n, "dsw_control subtype"));
        if (ctrl->subtype == nullptr) {
            release(unit);
            sal_mutex_give(dsw_control_lock);
            return SOC_E_MEMORY;
        }
        memcpy(ctrl->subtype, subtype, n);
    }
    if (type == nullptr || type[0] == '\0') type = "esw";
    const dsw_dispatch_t *dispatch = nullptr;
    for (const dsw_dispatch_t *const *d = dsw_dispatch_types; *d != nullptr; ++d) {
        if (strcmp((*d)->name, type) == 0) {
            dispatch = *d;
            break;
        }
    }
    if (dispatch == nullptr) {
        release(unit);
        sal_mutex_give(dsw_control_lock);
        return SOC_E_CONFIG;
    }
    ctrl->dispatch = dispatch;
    ctrl->remote_unit = remote_unit;
    // remote_unit must be set by now: _dsw_esw_attach reads it to pick the chip.
    const int rv = dispatch->attach(unit, subtype);
    if (rv < 0) release(unit);
    sal_mutex_give(dsw_control_lock);
    // Success reports the unit rather than rv, since a caller that passed a negative unit learns
    // its number here.
    return rv < 0 ? rv : unit;
}

int dsw_detach(int unit) {
    DSW_DEBUG(DSW_DBG_ATTACH, ("STK %d: unit being detached\n", unit));
    if (!_dsw_unit_attached(unit)) return SOC_E_UNIT;
    sal_mutex_take(dsw_control_lock, -1);
    const int rv = dsw_control[unit]->dispatch->detach(unit);
    // The record goes whatever the type's detach returned, so a negative result still leaves the
    // unit free.
    release(unit);
    sal_mutex_give(dsw_control_lock);
    return rv;
}

int dsw_find(const char *type, const char *subtype, int remote_unit) {
    for (int unit = 0; unit < DSW_MAX_UNITS; ++unit) {
        const dsw_control_t *ctrl = dsw_control[unit];
        if (ctrl == nullptr || ctrl->remote_unit != remote_unit) continue;
        if (type != nullptr && type[0] != '\0' && strcmp(type, ctrl->dispatch->name) != 0) continue;
        // A null subtype is no wildcard, unlike a null type: it matches a record that has none.
        if (subtype == nullptr && ctrl->subtype == nullptr) return unit;
        if (subtype != nullptr && ctrl->subtype != nullptr && strcmp(subtype, ctrl->subtype) == 0) {
            return unit;
        }
    }
    return SOC_E_NOT_FOUND;
}

int dsw_attach_check(int unit) {
    return _dsw_unit_attached(unit) ? SOC_E_NONE : SOC_E_UNIT;
}

int dsw_attach_max(int *max_units) {
    *max_units = -1;
    for (int unit = 0; unit < DSW_MAX_UNITS; ++unit) {
        // Ascending order makes the last hit the highest: units 0 and 5 give 5.
        if (dsw_control[unit] != nullptr) *max_units = unit;
    }
    return SOC_E_NONE;
}

int dsw_init(int unit) {
    if (unit < 0 || unit >= DSW_MAX_UNITS) return SOC_E_UNIT;
    // An attached unit goes straight to its type's init, so a second call repeats the init without
    // a second attach.
    if (dsw_control[unit] == nullptr) {
        if (!_dsw_chip_unit(unit)) return SOC_E_UNIT;
        const int rv = dsw_attach(unit, nullptr, nullptr, unit);
        if (rv < 0) return rv;
    }
    return dsw_control[unit]->dispatch->init(unit);
}

int dsw_unit_valid(int unit) {
    return _dsw_unit_attached(unit) ? 1 : 0;
}

int dsw_unit_local(int unit) {
    return _dsw_unit_attached(unit) && (dsw_control[unit]->caps & DSW_CAPS_LOCAL) ? 1 : 0;
}

int dsw_unit_remote(int unit) {
    return _dsw_unit_attached(unit) && (dsw_control[unit]->caps & DSW_CAPS_REMOTE) ? 1 : 0;
}

int dsw_unit_max() {
    return DSW_MAX_UNITS;
}

int dsw_unit_remote_unit_get(int unit, int *remote_unit) {
    if (!_dsw_unit_attached(unit)) return SOC_E_NOT_FOUND;
    if (remote_unit == nullptr) return SOC_E_PARAM;
    *remote_unit = dsw_control[unit]->remote_unit;
    return SOC_E_NONE;
}

int dsw_unit_subtype_get(int unit, char *subtype, int len) {
    if (!_dsw_unit_attached(unit)) return SOC_E_NOT_FOUND;
    if (subtype == nullptr || len < 1) return SOC_E_PARAM;
    // A unit without subtype has the empty text.
    const char *text = dsw_control[unit]->subtype != nullptr ? dsw_control[unit]->subtype : "";
    int n = static_cast<int>(strlen(text)) + 1;
    // With subtype "abc" n is 4; a len of 3 cuts it to 3, and the caller gets the three letters
    // without a terminator.
    if (len < n) n = len;
    memcpy(subtype, text, n);
    return n;
}

int _dsw_esw_attach(int unit, const char *) {
    dsw_control_t *ctrl = dsw_control[unit];
    ctrl->caps |= DSW_CAPS_LOCAL;
    const int chip = ctrl->remote_unit;
    // A remote unit that is no chip unit still attaches, with the identity fields left at zero and
    // just the local bit set.
    if (_dsw_chip_unit(chip)) {
        const soc_driver_t *drv = SOC_CONTROL(chip)->chip_driver;
        ctrl->chip_vendor = drv->pci_vendor;
        ctrl->chip_device = drv->pci_device;
        ctrl->chip_revision = drv->pci_revision;
        if (SOC_INFO(chip).chip & CHIP_ZIR_SWITCH) ctrl->caps |= DSW_CAPS_SWITCH;
        if (soc_feature(chip, soc_feature_l3)) ctrl->caps |= DSW_CAPS_L3;
        if (soc_feature(chip, soc_feature_ip_mcast)) ctrl->caps |= DSW_CAPS_IPMC;
    }
    return SOC_E_NONE;
}

int _dsw_esw_detach(int) {
    return SOC_E_NONE;
}

int _dsw_null_attach(int unit, const char *) {
    dsw_control[unit]->caps |= DSW_CAPS_LOCAL;
    return SOC_E_NONE;
}

int _dsw_null_detach(int) {
    return SOC_E_NONE;
}
