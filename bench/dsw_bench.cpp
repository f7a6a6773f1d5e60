// Calls of a public switch function through its entry point (unit check, dispatch slot, trace
// test) with the trace off, against direct calls of the same dispatch slot, in one run. The
// ratio counter gives the entry point's rate in units of the direct rate (goal: 0.5 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/debug.h"

namespace {

using Clock = std::chrono::steady_clock;

// Through a pointer the compiler cannot see through, as a caller holding the unit's table would.
const dsw_dispatch_t *volatile direct_table = &dsw_esw_dispatch;

void entryCalls(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v += dsw_init_check(0);
    benchmark::DoNotOptimize(v);
}

void directCalls(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v += direct_table->init_check(0);
    benchmark::DoNotOptimize(v);
}

void BM_EntryPointCall(benchmark::State &state) {
    for (auto _ : state) entryCalls(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EntryPointCall);

void BM_DirectSlotCall(benchmark::State &state) {
    for (auto _ : state) directCalls(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectSlotCall);

// Entry-point calls per second, and their rate over the direct calls' rate.
void BM_EntryPointRatio(benchmark::State &state) {
    constexpr int kBatch = 256;
    Clock::duration entry{}, direct{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        entryCalls(kBatch);
        auto t1 = Clock::now();
        directCalls(kBatch);
        auto t2 = Clock::now();
        entry += t1 - t0;
        direct += t2 - t1;
    }
    const double secs = std::chrono::duration<double>(entry).count();
    state.counters["calls_per_s"] = secs > 0 ? double(state.iterations()) * kBatch / secs : 0.0;
    state.counters["ratio"] =
        entry.count() > 0 ? double(direct.count()) / double(entry.count()) : 0.0;
}
BENCHMARK(BM_EntryPointRatio);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "dsw_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
