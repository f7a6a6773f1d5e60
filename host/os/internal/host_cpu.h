// Host-side controls of the simulated CPU: what the board models and tests use. Firmware code
// never includes this header (it reaches the CPU through host/os/kernel/arch.h and kernel.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace host {

// Hardware interrupt lines 0-5 of the core, driven by the devices (level, active while true).
// Line 5 is shared with the timer.
constexpr int kCpuHwLines = 6;
void cpuIrqSet(int line, bool asserted);

// Count runs at this rate in target time (the board sets half the CPU clock).
void cpuSetCountRate(uint32_t hz);
uint32_t cpuCountRate();
// Tests: Count stops while held and moves only by cpuCountAdvance, which acts as if that many
// counts had passed (a Compare crossed on the way matches).
void cpuCountHold(bool hold);
void cpuCountAdvance(uint32_t counts);

// Counters of the instructions that have no other effect here.
uint64_t cpuCacheOps(int op);
uint64_t cpuTlbWrites();
// Interrupts taken per Cause bit position 8-15 (software 0, 1, hardware 0-5).
uint64_t cpuInterruptsTaken(int ipBit);

// A text for the control channel: Status (the mask; IE of no context), Cause, Count, Compare and
// the interrupts taken per line.
std::string cpuReport();

// The registers at their reset values (tests; qelsim starts with them).
void cpuReset();

// Where a jump out of the image lands: the board's boot ROM. Unset, a jump only halts.
void setJumpHandler(std::function<void(uint32_t target, intptr_t a0)> handler);

// Host time at which target time reaches `targetNanos` (for device models that wait on it).
std::chrono::steady_clock::time_point hostTimeOf(uint64_t targetNanos);

class TargetTimeWait;
namespace detail {
void wakeTargetTimeWaits(uint64_t reached);
}

// A device model's thread waiting for a moment of target time on the model's own lock and
// condition variable: made on that thread, not under the lock, for as long as it waits so. Besides
// the model's notifications, a change of the time base that may bring a target time sooner in
// host time (a time scale change, advanceTargetTime, a test's hold let go, ticks skipped while
// idle) wakes it, so that it sleeps until its moment without looking at the clock in between.
// Whoever makes such a change must not hold the model's lock.
class TargetTimeWait {
  public:
    TargetTimeWait(std::mutex &m, std::condition_variable &cv);
    ~TargetTimeWait();
    TargetTimeWait(const TargetTimeWait &) = delete;
    TargetTimeWait &operator=(const TargetTimeWait &) = delete;

    // With `lk` (on the model's lock) held: sleeps until target time reaches `due` (UINT64_MAX:
    // no moment) or host time `hostLimit`, whichever is first, or a wake-up. It may return before
    // `due` (target time runs slower than the host's clock while the CPU time or a device event
    // holds it back, or stands while held): the caller looks at target time and waits again.
    void until(std::unique_lock<std::mutex> &lk, uint64_t due,
               std::chrono::steady_clock::time_point hostLimit =
                   std::chrono::steady_clock::time_point::max());

  private:
    friend void detail::wakeTargetTimeWaits(uint64_t reached);
    std::mutex *m_;
    std::condition_variable *cv_;
    uint64_t due_ = UINT64_MAX;  // the moment it sleeps for, with *m_ held
};

}  // namespace host
