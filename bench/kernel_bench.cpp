// A lone task polling a bus register as the firmware's completion polls do (flash status,
// S-channel done): a read, then a wait of one tick, at a time scale where a tick costs the host
// next to nothing. "polls_per_s" counts the passes, each a bus access and a kernel call; the
// argument turns the kernel's idle spin off (0: the task sleeps and is woken for every tick, as
// the kernel did before) or on (1).
#include <benchmark/benchmark.h>

#include "bench/bench_task.h"
#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"

namespace {

constexpr uintptr_t kRegister = 0xB0000000u;
constexpr int kClockVector = 70;
constexpr double kTimeScale = 1e7;  // a tick is under 2 ns of host time

// A status register whose done bit never comes: the poll runs until the benchmark stops it.
class StatusRegister : public board::Device {
  public:
    uint32_t read(uint32_t, int) override { return 0; }
    void write(uint32_t, uint32_t, int) override {}
};
StatusRegister statusRegister;

void clockTick(intptr_t) {
    tickAnnounce();
}

void BM_LonePollWithOneTickWaits(benchmark::State &state) {
    host::setIdleSpin(state.range(0) != 0);
    host::setTimeScale(kTimeScale);
    uint32_t done = 0;
    for (auto _ : state) {
        done |= hw_read32(kRegister) & 1u;
        taskDelay(1);
    }
    host::setTimeScale(1);
    host::setIdleSpin(true);
    benchmark::DoNotOptimize(done);
    state.counters["polls_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LonePollWithOneTickWaits)->ArgName("idle_spin")->Arg(0)->Arg(1)->UseRealTime();

// The same poll without waits: a bus access alone, which passes the token only when a more
// urgent task is ready.
void BM_LonePollOfTheBus(benchmark::State &state) {
    uint32_t done = 0;
    for (auto _ : state) done |= hw_read32(kRegister) & 1u;
    benchmark::DoNotOptimize(done);
    state.counters["polls_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LonePollOfTheBus);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        board::mapDevice(kRegister, 4, &statusRegister, "status register");
        intConnect(kClockVector, clockTick, 0);
        host::periodicInterrupt(kClockVector, 60);
        return true;
    });
}
