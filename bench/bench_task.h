// Helpers of the benchmark programs that run firmware code: the program's main as a kernel task
// (the firmware locks interrupts, takes mutexes and sleeps), and the ratio of two timed sides.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include "bsp/usrConfig.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"

namespace benchtask {

// The board clock's interrupt at the system clock rate, once per program: the driver's waits and
// sleeps count its ticks.
constexpr int kClockVector = 70;
inline void startClock() {
    static const bool ticking = [] {
        intConnect(
            kClockVector, [](intptr_t) { tickAnnounce(); }, 0);
        host::periodicInterrupt(kClockVector, sysClkRateGet());
        return true;
    }();
    (void)ticking;
}

// Target time at `scale` times the host's while it lives, back at 1 after: a set-up that sleeps
// out the driver's tick-rounded waits (a bring-up's PHY and port resets) spends a twentieth of
// the wall time on them. With `ticksPerSecond` the clock of startClock ticks that often
// meanwhile, back at the system clock rate after: each tick-rounded wait is shorter in target
// time too (where something else, a circulating ring, slows target time). What a benchmark
// measures runs at time scale 1 and the system clock rate.
class FastTargetTime {
  public:
    explicit FastTargetTime(double scale = 20, int ticksPerSecond = 0)
        : rate_(ticksPerSecond > 0 ? sysClkRateGet() : 0) {
        host::setTimeScale(scale);
        if (rate_ > 0 && sysClkRateSet(ticksPerSecond) == OK)
            host::periodicInterrupt(kClockVector, ticksPerSecond);
    }
    ~FastTargetTime() {
        if (rate_ > 0 && sysClkRateSet(rate_) == OK) host::periodicInterrupt(kClockVector, rate_);
        host::setTimeScale(1);
    }
    FastTargetTime(const FastTargetTime &) = delete;
    FastTargetTime &operator=(const FastTargetTime &) = delete;

  private:
    const int rate_;  // the rate to restore; 0: the clock was left as it was
};

// Runs the benchmarks as the kernel task "tBench": `setUp` first (a false return ends the program
// with status 1), `tearDown` after the benchmarks, before the kernel shuts down. The program ends
// here (host::exitProcess), without static destructors: the chip's and the board's threads run on
// and may still read what those would destroy.
[[noreturn]] inline int runAsTask(int argc, char **argv, const std::function<bool()> &setUp = {},
                                  const std::function<void()> &tearDown = {}) {
    usrLayersConnect();
    host::adoptCurrentThread("tBench", 100);
    if (setUp && !setUp()) host::exitProcess(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) host::exitProcess(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tearDown) tearDown();
    host::kernelShutdown();
    host::exitProcess(0);
}

// Times `measured` and `reference` one after the other on each iteration; the "ratio" counter is
// the measured side's cost in units of the reference side's.
template <typename Measured, typename Reference>
void timeRatio(benchmark::State &state, Measured &&measured, Reference &&reference) {
    using Clock = std::chrono::steady_clock;
    Clock::duration m{}, r{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        measured();
        auto t1 = Clock::now();
        reference();
        auto t2 = Clock::now();
        m += t1 - t0;
        r += t2 - t1;
    }
    state.counters["ratio"] =
        r.count() > 0 ? static_cast<double>(m.count()) / static_cast<double>(r.count()) : 0.0;
}

}  // namespace benchtask
