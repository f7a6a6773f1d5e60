// _shr_crc32 against zlib's crc32 on the same buffers. BM_Crc32Ratio times both on each
// iteration; its "ratio" counter is the cost of _shr_crc32 in units of zlib's.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "sal/shared/crc.h"

namespace {

std::vector<uint8_t> buffer(size_t n) {
    // The fixed seed gives the same bytes on every call and every run, so separately timed
    // benchmarks of one size work on equal data.
    std::mt19937 rng(1);
    std::vector<uint8_t> b(n);
    for (auto &c : b) c = static_cast<uint8_t>(rng());
    return b;
}

uint32_t shr_pass(const std::vector<uint8_t> &b) {
    // The caller supplies the all-ones start value here, while zlib's crc32 takes 0 and does its
    // own inversion. The two results are never compared, only timed.
    return _shr_crc32(0xFFFFFFFF, b.data(), static_cast<int>(b.size()));
}

uint32_t zlib_pass(const std::vector<uint8_t> &b) {
    return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

void BM_ShrCrc32(benchmark::State &state) {
    auto b = buffer(static_cast<size_t>(state.range(0)));
    // The buffer is filled before the loop, so its cost is not timed. DoNotOptimize keeps the
    // otherwise unused result alive, so the call cannot be dropped.
    for (auto _ : state) benchmark::DoNotOptimize(shr_pass(b));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShrCrc32)->Arg(64)->Arg(1500)->Arg(65536);

void BM_ZlibCrc32(benchmark::State &state) {
    auto b = buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zlib_pass(b));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(1500)->Arg(65536);

void BM_Crc32Ratio(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    auto b = buffer(static_cast<size_t>(state.range(0)));
    Clock::duration shr{}, zlib{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(shr_pass(b));
        // One clock read ends the first interval and starts the second.
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(zlib_pass(b));
        auto t2 = Clock::now();
        shr += t1 - t0;
        zlib += t2 - t1;
    }
    // Summed times are divided, not per-iteration ratios averaged: 300 ns against 100 ns gives
    // 3.0. A zero zlib total reports 0.0 instead of dividing by zero.
    state.counters["ratio"] =
        zlib.count() > 0 ? static_cast<double>(shr.count()) / static_cast<double>(zlib.count())
                         : 0.0;
    // Both passes read the whole buffer, so size 1500 counts as 3000 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_Crc32Ratio)->Arg(64)->Arg(1500)->Arg(65536);

}  // namespace
