// Host-side controls of the simulated kernel: what qelsim, the board models and the tests use.
// Firmware code never includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include "host/os/kernel.h"

namespace host {

// Ticks and timers run at their nominal rate times this factor (qelsim --time-scale N).
void setTimeScale(double factor);
double timeScale();

// Target time: nanoseconds since kernel start on the simulated clock, advancing at
// timeScale() times the host's monotonic clock. Everything the firmware sees as time follows it.
uint64_t targetNanos();

// Makes the calling host thread a kernel task (for tests: the gtest main thread), starting the
// kernel when it is not running. Returns the new task's id.
TASK_ID adoptCurrentThread(const char *name, int priority);

// Requests an interrupt on `vector`: the interrupt thread runs the routine connected to it.
// Raises of a vector that is already pending are merged. Callable from any host thread.
void raiseInterrupt(int vector);

// A periodic interrupt at `perSecond` (scaled by the time scale) on `vector`; the interim system
// clock until the board's CPU timer drives the tick. perSecond 0 stops it.
void periodicInterrupt(int vector, int perSecond);

// Runs `fn` at interrupt level on the interrupt thread and waits for it (tests).
void runAtInterruptLevel(const std::function<void()> &fn);

// Stops the kernel: every task is stopped at its next kernel call and kernelInit() returns.
void kernelShutdown();

// Memory of the target's system pool (task stacks and the platform allocator), in bytes.
void setMemoryPoolSize(size_t bytes);
size_t memoryPoolFree();

// Raises an exception on the given task as a processor fault would: the exception hooks run.
void raiseException(TASK_ID tid, int vector, void *excInfo);

}  // namespace host
