// The hold of a unit's chip: one mutex for the flag and the uses, so that a hold never lands in
// the middle of a use.
#include "diag/core/chipHold.h"

#include <cstdint>

#include "sal/core/thread.h"

namespace {

constexpr int kUnits = 32;
uint32_t held_units = 0;

sal_mutex_id use_lock() {
    static sal_mutex_id m = sal_mutex_create("chip use");
    return m;
}

bool unit_ok(int unit) {
    return unit >= 0 && unit < kUnits;
}

// A take that a signal of the task's own timers cuts short is taken again: the caller always
// ends holding the lock.
void lock() {
    while (sal_mutex_take(use_lock(), -1) != 0) {
    }
}

}  // namespace

void diagChipHold(int unit, bool held) {
    if (!unit_ok(unit)) return;
    lock();
    held_units = held ? held_units | 1u << unit : held_units & ~(1u << unit);
    sal_mutex_give(use_lock());
}

bool diagChipUseBegin(int unit) {
    if (!unit_ok(unit)) return false;
    lock();
    if ((held_units >> unit & 1u) == 0) return true;
    sal_mutex_give(use_lock());
    return false;
}

void diagChipUseEnd(int unit) {
    if (unit_ok(unit)) sal_mutex_give(use_lock());
}
