// One counter collection pass over the 54 ports of an attached unit through the chip model: by
// statistics DMA (one DMA pass, then the walk over the buffer) against by register reads (5,076
// S-channel reads), per pass and per counter, and the register pass's cost in DMA passes (goal:
// at least 10).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_unit.h"
#include "sal/core/thread.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCounters = 54 * 94;

// The unit set up as collection's start and thread would, without the thread: the ports, DMA
// mode, the interrupt's semaphore and the engine programmed.
bool collectionUp() {
    static const bool up = [] {
        soc_control_t *soc = SOC_CONTROL(0);
        soc->counter_pbmp = pbmp_t{{0xffffffffu, 0x3fffffu}};
        soc->counter_flags = COUNTER_FLAG_DMA;
        if (soc->counter_intr == nullptr) soc->counter_intr = sal_sem_create("counter_intr", 1, 0);
        return soc->counter_intr != nullptr && counter_stat_dma_setup(0) == 0;
    }();
    return up;
}

bool dmaPass() {
    soc_control_t *soc = SOC_CONTROL(0);
    if (counter_stat_dma_pass(0, 1000000) < 0) return false;
    sal_mutex_take(soc->counter_lock, -1);
    int rv = soc_counter_collect64(0, 0);
    sal_mutex_give(soc->counter_lock);
    return rv >= 0;
}

bool registerPass() {
    soc_control_t *soc = SOC_CONTROL(0);
    uint32_t flags = soc->counter_flags;
    soc->counter_flags = 0;
    sal_mutex_take(soc->counter_lock, -1);
    int rv = soc_counter_collect64(0, 0);
    sal_mutex_give(soc->counter_lock);
    soc->counter_flags = flags;
    return rv >= 0;
}

template <bool (*kPass)()>
void BM_Pass(benchmark::State &state) {
    if (!collectionUp()) {
        state.SkipWithError("collection did not start");
        return;
    }
    for (auto _ : state) {
        if (!kPass()) {
            state.SkipWithError("pass failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCounters);  // counters per second
}
BENCHMARK_TEMPLATE(BM_Pass, dmaPass)->Name("BM_CollectPassDma")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Pass, registerPass)
    ->Name("BM_CollectPassRegisters")
    ->Unit(benchmark::kMicrosecond);

// Both passes in turn: microseconds of each, nanoseconds per counter, and the ratio.
void BM_CollectRatio(benchmark::State &state) {
    if (!collectionUp()) {
        state.SkipWithError("collection did not start");
        return;
    }
    Clock::duration dma{}, regs{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        bool ok = dmaPass();
        auto t1 = Clock::now();
        ok = registerPass() && ok;
        auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError("pass failed");
            return;
        }
        dma += t1 - t0;
        regs += t2 - t1;
    }
    double n = double(state.iterations());
    double d = std::chrono::duration<double, std::micro>(dma).count();
    double r = std::chrono::duration<double, std::micro>(regs).count();
    state.counters["dma_us_per_pass"] = d / n;
    state.counters["regs_us_per_pass"] = r / n;
    state.counters["dma_ns_per_counter"] = d * 1000.0 / n / kCounters;
    state.counters["regs_ns_per_counter"] = r * 1000.0 / n / kCounters;
    state.counters["ratio"] = d > 0 ? r / d : 0.0;
}
BENCHMARK(BM_CollectRatio)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "counter_bench");
}
