// Host-side controls of the simulated CPU: what the board models and tests use. Firmware code
// never includes this header (it reaches the CPU through host/os/kernel/arch.h and kernel.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

}  // namespace host
