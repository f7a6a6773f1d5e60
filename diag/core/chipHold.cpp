// The hold of a unit's chip: the uses count in, a hold sets its flag and then waits until the uses
// already counted have ended. Uses never wait for each other.
#include "diag/core/chipHold.h"

#include <atomic>
#include <cstdint>

#include "sal/core/thread.h"

namespace {

constexpr int kUnits = 32;

struct chip_hold_t {
    sal_mutex_id lock = nullptr;  // guards the counts
    sal_sem_id idle = nullptr;    // given when the last use ends while a hold waits
    std::atomic<uint32_t> held{0};
    int uses[kUnits] = {};
    bool waiting[kUnits] = {};
};

chip_hold_t &state() {
    static chip_hold_t s;
    static const bool made =
        (s.lock = sal_mutex_create("chip use"), s.idle = sal_sem_create("chip idle", 1, 0), true);
    (void)made;
    return s;
}

bool unit_ok(int unit) {
    return unit >= 0 && unit < kUnits;
}

// A take that a signal of the task's own timers cuts short is taken again.
void lock() {
    while (sal_mutex_take(state().lock, -1) != 0) {
    }
}

void unlock() {
    sal_mutex_give(state().lock);
}

}  // namespace

void diagChipHold(int unit, bool held) {
    if (!unit_ok(unit)) return;
    chip_hold_t &s = state();
    lock();
    if (!held) {
        s.held.fetch_and(~(1u << unit));
        unlock();
        return;
    }
    s.held.fetch_or(1u << unit);
    while (s.uses[unit] > 0) {
        s.waiting[unit] = true;
        unlock();
        sal_sem_take(s.idle, -1);
        lock();
    }
    s.waiting[unit] = false;
    unlock();
}

bool diagChipUseBegin(int unit) {
    if (!unit_ok(unit)) return false;
    chip_hold_t &s = state();
    lock();
    const bool free = (s.held.load() >> unit & 1u) == 0;
    if (free) ++s.uses[unit];
    unlock();
    return free;
}

void diagChipUseEnd(int unit) {
    if (!unit_ok(unit)) return;
    chip_hold_t &s = state();
    lock();
    if (--s.uses[unit] == 0 && s.waiting[unit]) sal_sem_give(s.idle);
    unlock();
}

bool diagChipHeld(int unit) {
    return unit_ok(unit) && (state().held.load() >> unit & 1u) != 0;
}
