// The chip-family table of each unit: mdsw_init chooses it when the unit's modules are
// initialised, and the switch modules reach the chip-family code through its slots.
#pragma once

#include "dsw/mdsw.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem_access.h"

constexpr int DSW_MAX_CHIP_UNITS = 16;  // entries of the per-unit tables of the switch modules
constexpr int MDSW_FAMILY_ZEDOVIRA = 9;

// A unit of the chip driver: below its device count, with a control record.
inline bool _dsw_chip_unit(int unit) {
    return unit >= 0 && unit < soc_ndev && unit < SOC_MAX_NUM_DEVICES &&
           SOC_CONTROL(unit) != nullptr;
}

// Whether the unit's chip is of a group of soc/chip_family.h (CHIP_DOV3, CHIP_ZIR, ...). The
// caller has checked the unit.
inline bool _dsw_chip_in(int unit, uint32_t group) {
    return (SOC_INFO(unit).chip & group) != 0;
}

// A port bitmap in two fields of a table entry: ports 0-31 in `lo`, ports 32-53 in `hi` (the
// bits above port 53 are never written).
pbmp_t _dsw_mem_pbmp_get(int unit, soc_mem_t mem, const uint32_t *entry, soc_field_t lo,
                         soc_field_t hi);
void _dsw_mem_pbmp_set(int unit, soc_mem_t mem, uint32_t *entry, soc_field_t lo, soc_field_t hi,
                       const pbmp_t &pbmp);
// The same where `split` (the chip's feature for the split form), else ports 0-31 in `whole`.
pbmp_t _dsw_mem_pbmp_get_split(int unit, soc_mem_t mem, const uint32_t *entry, bool split,
                               soc_field_t lo, soc_field_t hi, soc_field_t whole);

// Sets one field of a 32-bit register instance, writing the register only when the field's value
// changes; the read's or write's error.
int _dsw_reg_field_update(int unit, soc_reg_t reg, int port, soc_field_t field, uint32_t value);

// One field of a 32-bit register instance; the read's error.
int _dsw_reg_field_read(int unit, soc_reg_t reg, int port, soc_field_t field, uint32_t *value);

// Runs `op` under the table lock of `mem` and returns its result; the lock is released on every
// path.
template <typename F>
int _dsw_mem_locked(int unit, soc_mem_t mem, F op) {
    soc_mem_lock(unit, mem);
    const int rv = op();
    soc_mem_unlock(unit, mem);
    return rv;
}

extern const mdsw_driver_t *mdsw_driver[DSW_MAX_CHIP_UNITS];
extern int mdsw_family[DSW_MAX_CHIP_UNITS];

// Chooses the unit's table: 0; -1 Internal error with "ERROR: mdsw_init unit %d: unsupported
// chip type" for a chip outside the groups it serves (the entries stay as they were); -3 Invalid
// unit for a unit without entries (16 or more). The caller has checked the chip unit.
int mdsw_init(int unit);

// Calls a slot of the unit's table with the unit and the arguments and returns its result; -17
// Feature not initialized while the unit has no table, -3 Invalid unit beyond the per-unit
// entries.
template <auto Slot, typename... Args>
int _mdsw_call(int unit, Args... args) {
    if (unit < 0 || unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    const mdsw_driver_t *drv = mdsw_driver[unit];
    if (drv == nullptr) return SOC_E_INIT;
    return (drv->*Slot)(unit, args...);
}
