// What unit tests commonly need from the simulated kernel: the gtest main thread is the task
// "tTest" at priority 100, a system clock ticks at 60 Hz on the interrupt thread, and these
// helpers spawn tasks running lambdas and scale time for a scope.
#pragma once

#include <functional>

#include "host/os/internal/host_kernel.h"
#include "host/os/kernel.h"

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

// Delays the calling task one tick at a time until `done` holds or `maxTicks` have passed;
// returns whether it holds.
bool waitFor(const std::function<bool()> &done, int maxTicks = 600);

}  // namespace qeltest
