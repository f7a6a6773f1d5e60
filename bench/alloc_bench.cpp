// The guarded allocator against the C library's malloc and free, on the same sizes; the ratio
// counter of BM_AllocRatio is the guarded pair's cost in units of a plain pair.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "host/os/host_kernel.h"
#include "sal/core/alloc.h"

namespace {

constexpr unsigned kSizes[] = {8, 24, 64, 200, 1024};
constexpr int kBatch = 64;

void salPairs() {
    void *p[kBatch];
    for (int i = 0; i < kBatch; ++i) p[i] = sal_alloc(kSizes[i % 5], "bench");
    for (int i = kBatch - 1; i >= 0; --i) sal_free(p[i]);
    benchmark::DoNotOptimize(p);
}

void mallocPairs() {
    void *p[kBatch];
    for (int i = 0; i < kBatch; ++i) p[i] = std::malloc(kSizes[i % 5]);
    for (int i = kBatch - 1; i >= 0; --i) std::free(p[i]);
    benchmark::DoNotOptimize(p);
}

void BM_SalAllocFree(benchmark::State &state) {
    for (auto _ : state) salPairs();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SalAllocFree);

void BM_MallocFree(benchmark::State &state) {
    for (auto _ : state) mallocPairs();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFree);

void BM_AllocRatio(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    Clock::duration sal{}, plain{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        salPairs();
        auto t1 = Clock::now();
        mallocPairs();
        auto t2 = Clock::now();
        sal += t1 - t0;
        plain += t2 - t1;
    }
    state.counters["ratio"] =
        plain.count() > 0 ? static_cast<double>(sal.count()) / static_cast<double>(plain.count())
                          : 0.0;
}
BENCHMARK(BM_AllocRatio);

}  // namespace

int main(int argc, char **argv) {
    // The allocator locks interrupts and takes platform memory: run as a kernel task.
    host::adoptCurrentThread("tBench", 100);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    host::kernelShutdown();
    return 0;
}
