// What unit tests commonly need from the simulated kernel: the gtest main thread is the task
// "tTest" at priority 100, a system clock ticks at 60 Hz on the interrupt thread, and these
// helpers spawn tasks running lambdas and scale time for a scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"

namespace qeltest {

constexpr int kTestTaskPriority = 100;  // the priority of "tTest"
constexpr int kClockVector = 70;        // the vector the test clock and the board clock share

// Spawns a task that runs `body`; ERROR when the kernel refuses.
TASK_ID spawn(const char *name, int priority, std::function<void()> body, int stackSize = 16384,
              int options = 0);

// Starts (or restarts) the test system clock: tickAnnounce at the kernel's rate.
void startClock();
void stopClock();

// Sets the time scale for a scope and restores the previous one.
class ScopedTimeScale {
  public:
    explicit ScopedTimeScale(double factor) : saved_(host::timeScale()) {
        host::setTimeScale(factor);
    }
    ~ScopedTimeScale() { host::setTimeScale(saved_); }
    ScopedTimeScale(const ScopedTimeScale &) = delete;
    ScopedTimeScale &operator=(const ScopedTimeScale &) = delete;

  private:
    double saved_;
};

// Holds target time still for a scope (host::holdTargetTime); advance() moves it on.
class HeldTargetTime {
  public:
    HeldTargetTime() { host::holdTargetTime(true); }
    ~HeldTargetTime() { host::holdTargetTime(false); }
    HeldTargetTime(const HeldTargetTime &) = delete;
    HeldTargetTime &operator=(const HeldTargetTime &) = delete;
    void advance(uint64_t nanos) { host::advanceTargetTime(nanos); }
};

// Delays the calling task one tick at a time until `done` holds or `maxTicks` have passed;
// returns whether it holds.
bool waitFor(const std::function<bool()> &done, int maxTicks = 600);

// The same on host time, where no tick can come (interrupts locked, target time held): gives up
// after `giveUpAfter`, a minute by default.
bool waitForOnHost(const std::function<bool()> &done,
                   std::chrono::milliseconds giveUpAfter = std::chrono::minutes(1));

// Returns once the interrupt thread has run every interrupt raised before the call and has looked
// at the CPU's lines since: after it, an interrupt that was due has been taken, so that a check
// that something did not happen needs no sleep. Not with interrupts locked.
void flushInterrupts();

// How many live tasks have the name `name`.
int tasksNamed(const char *name);

}  // namespace qeltest
