// L2 inserts through the keyed-table interface and the chip model's L2 block: random keys into an
// empty table until the first insert finds its bucket full. Counters: inserts per second and the
// fill of the table reached (percent of its 8,192 entries) at that point, averaged over the runs;
// the rate is by wall clock.
// The model's L2 stage: 64-byte frames with new source addresses into port 5 until the first
// whose bucket is full (frames per second, fill reached), beside the same flood with one known
// source (the pipeline alone, as the packet DMA benchmarks' flood runs it), and their ratio. Goal:
// a learning frame at most twice the cost of a frame of the pipeline alone (ratio at most 2).
// One pass of the scan thread over the 8,192 entries, each one reported (added or removed) to the
// callbacks and the shadow tree, in milliseconds, beside a memcmp of the table's 96 KB.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_task.h"
#include "bench/bench_dma.h"
#include "bench/bench_unit.h"
#include "host/board/ports.h"
#include "host/chip/l2_hash.h"
#include "sal/core/thread.h"
#include "soc/drv/cm.h"
#include "soc/reg.h"
#include "soc/error.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

void randomEntry(std::mt19937_64 &rng, uint32_t *e) {
    e[0] = e[1] = e[2] = 0;
    uint64_t r = rng();
    uint8_t mac[6];
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(r >> (8 * i));
    soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, mac);
    soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, uint32_t(r >> 48) % 4095 + 1);
    soc_mem_field32_set(0, L2Xm, e, VALIDf, 1);
}

void BM_L2InsertUntilFullBucket(benchmark::State &state) {
    std::mt19937_64 rng(56218);
    double inserted = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (soc_fb_l2x_delete_all(0) < 0) state.SkipWithError("clear failed");
        state.ResumeTiming();
        for (;;) {
            uint32_t e[3];
            randomEntry(rng, e);
            int rv = soc_mem_insert(0, L2Xm, COPYNO_ALL, e);
            if (rv == SOC_E_FULL) break;
            if (rv < 0) {
                state.SkipWithError("insert failed");
                break;
            }
            ++inserted;
        }
        ++runs;
    }
    int entries = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    state.counters["inserts_per_s"] = benchmark::Counter(inserted, benchmark::Counter::kIsRate);
    state.counters["fill_percent"] = runs > 0 ? 100.0 * inserted / runs / entries : 0.0;
}
BENCHMARK(BM_L2InsertUntilFullBucket)->Unit(benchmark::kMillisecond)->UseRealTime();

// A broadcast from source address `sa` in VLAN 1, 64 bytes with its FCS.
board::Frame frameFrom(uint64_t sa) {
    std::vector<uint8_t> f = testframes::macHeader(0xffffffffffffull, sa);
    f.resize(60, 0);
    f[12] = 0x81;
    f[15] = 0x01;
    f[16] = 0x08;
    return board::withFcs(f);
}

void BM_PipelineFloodKnownSource(benchmark::State &state) {
    if (!benchdma::openPath(state, 6, board::FarEnd::peer)) return;
    soc_fb_l2x_delete_all(0);
    benchunit::framesThrough(state, 5, 6, frameFrom(0x020000000005ull));
    board::resetPorts();
}
BENCHMARK(BM_PipelineFloodKnownSource);

// New sources, each learned, up to the first whose bucket (the chip's own hash) is full; the
// "ratio" counter is their cost in units of as many frames of one known source.
void BM_L2LearnUntilFullBucket(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    if (!benchdma::openPath(state, 6, board::FarEnd::peer)) return;
    const uint64_t before = board::framesOut(6);
    uint64_t sent = 0;
    std::mt19937_64 rng(1173);
    uint32_t control = 0;
    soc_reg32_read(0, soc_reg_addr(0, HASH_CONTROLr, REG_ANY_PORT, 0), &control);
    const int sel = int(soc_reg_field_get(0, HASH_CONTROLr, control, L2_AND_VLAN_MAC_HASH_SELECTf));
    const int entries = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    const board::Frame known = frameFrom(0x020000000005ull);
    double frames = 0;
    double learned = 0;
    int runs = 0;
    Clock::duration learning{}, alone{};
    for (auto _ : state) {
        state.PauseTiming();
        soc_fb_l2x_delete_all(0);
        std::vector<board::Frame> batch;
        std::vector<int> fill(size_t(entries / 8), 0);
        for (;;) {
            uint64_t sa = rng() & 0xfeffffffffffull;  // an individual address
            batch.push_back(frameFrom(sa));
            if (++fill[chip::l2hash::bucketOf(sa, 1, sel)] > 8) break;
        }
        state.ResumeTiming();
        auto t0 = Clock::now();
        for (const board::Frame &f : batch) board::portReceive(5, f);
        auto t1 = Clock::now();
        state.PauseTiming();
        for (size_t i = 0; i < batch.size(); ++i) board::portReceive(5, known);
        auto t2 = Clock::now();
        learning += t1 - t0;
        alone += t2 - t1;
        frames += double(batch.size());
        sent += 2 * batch.size();
        board::clearPeerFrames(6);
        learned += soc_l2x_entries(0);
        ++runs;
        state.ResumeTiming();
    }
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["fill_percent"] = runs > 0 ? 100.0 * learned / runs / entries : 0.0;
    state.counters["ratio"] =
        alone.count() > 0 ? double(learning.count()) / double(alone.count()) : 0.0;
    benchunit::expectArrivals(state, board::framesOut(6) - before, sent, "port 6");
    board::resetPorts();
}
BENCHMARK(BM_L2LearnUntilFullBucket)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scan's callbacks: every one counted, the last of a pass given to the waiting benchmark.
struct PassCount {
    std::atomic<int> calls{0};
    int want = 0;
    sal_sem_id done = nullptr;
};
PassCount pass;

void countCall(int, uint32_t *, uint32_t *, void *) {
    if (++pass.calls == pass.want) sal_sem_give(pass.done);
}

void BM_L2ScanPass(benchmark::State &state) {
    // The thread's waits are in ticks.
    benchtask::startClock();
    const int entries = SOC_MEM_INDEX_MAX(0, L2Xm) + 1;
    // The table's images in DMA memory: every entry valid, and none.
    const int bytes = entries * 3 * int(sizeof(uint32_t));
    auto *full = static_cast<uint32_t *>(soc_cm_salloc(0, bytes, "full"));
    auto *empty = static_cast<uint32_t *>(soc_cm_salloc(0, bytes, "empty"));
    if (full == nullptr || empty == nullptr) {
        state.SkipWithError("no DMA memory");
        return;
    }
    std::memset(empty, 0, size_t(bytes));
    std::mt19937_64 rng(1121);
    for (int i = 0; i < entries; ++i) randomEntry(rng, full + i * 3);
    // The scan starts on an empty table: each flip below then changes every entry once, and only
    // the flips (no aging meanwhile).
    int ageSec = 0, ageEna = 0;
    SOC_CONTROL(0)->chip_funs->age_timer_get(0, &ageSec, &ageEna);
    SOC_CONTROL(0)->chip_funs->age_timer_set(0, ageSec, 0);
    soc_fb_l2x_delete_all(0);
    pass.done = sal_sem_create("pass", 1, 0);
    pass.want = entries;
    soc_l2x_register(0, countCall, nullptr);
    // A wait of one tick between chunks: short at this scale.
    const double scale = host::timeScale();
    host::setTimeScale(1000);
    soc_l2x_start(0, 0, 1);
    bool filled = false;
    for (auto _ : state) {
        state.PauseTiming();
        soc_mem_lock(0, L2Xm);
        filled = !filled;
        soc_mem_write_range(0, L2_ENTRY_ONLYm, COPYNO_ALL, 0, entries - 1, filled ? full : empty);
        pass.calls = 0;
        soc_mem_unlock(0, L2Xm);
        state.ResumeTiming();
        if (sal_sem_take(pass.done, 2000000000) < 0) {
            state.SkipWithError("no pass");
            break;
        }
    }
    soc_l2x_stop(0);
    host::setTimeScale(scale);
    SOC_CONTROL(0)->chip_funs->age_timer_set(0, ageSec, ageEna);
    soc_l2x_unregister(0, countCall, nullptr);
    sal_sem_destroy(pass.done);
    soc_cm_sfree(0, full);
    soc_cm_sfree(0, empty);
    soc_fb_l2x_delete_all(0);
}
BENCHMARK(BM_L2ScanPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcmp96K(benchmark::State &state) {
    std::vector<uint8_t> a(96 * 1024, 1), b(96 * 1024, 1);
    for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
}
BENCHMARK(BM_Memcmp96K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "l2x_bench");
}
