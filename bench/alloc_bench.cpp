// The guarded allocator against the C library's malloc and free, on the same sizes; the ratio
// counter of BM_AllocRatio is the guarded pair's cost in units of a plain pair.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_task.h"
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
    benchtask::timeRatio(state, salPairs, mallocPairs);
}
BENCHMARK(BM_AllocRatio);

}  // namespace

int main(int argc, char **argv) {
    // The allocator locks interrupts and takes platform memory: run as a kernel task.
    return benchtask::runAsTask(argc, argv);
}
