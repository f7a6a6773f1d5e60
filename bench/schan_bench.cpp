// S-channel register reads of an attached unit through the chip model, and table-entry field
// reads through the description against a direct bit extraction of the same field. The ratio
// counters give each in units of its plain counterpart (a CMIC word read over the bus, the
// hand-written shift and mask).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_unit.h"
#include "host/board/bus.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/reg.h"
#include "soc/schan.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchunit::kIngConfig;
using benchunit::schanReads;

void cmicReads(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v += hw_read32(chip::kRegBase + 0x10c);
    benchmark::DoNotOptimize(v);
}

void BM_SchanRegisterRead(benchmark::State &state) {
    for (auto _ : state) schanReads(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchanRegisterRead);

// Register reads per second, and a read's cost in plain CMIC word reads.
void BM_SchanRatio(benchmark::State &state) {
    constexpr int kBatch = 64;
    Clock::duration schan{}, cmic{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        schanReads(kBatch);
        auto t1 = Clock::now();
        cmicReads(kBatch);
        auto t2 = Clock::now();
        schan += t1 - t0;
        cmic += t2 - t1;
    }
    double secs = std::chrono::duration<double>(schan).count();
    state.counters["reads_per_s"] = secs > 0 ? double(state.iterations()) * kBatch / secs : 0.0;
    state.counters["ratio"] = cmic.count() > 0 ? double(schan.count()) / double(cmic.count()) : 0.0;
}
BENCHMARK(BM_SchanRatio);

// Register-read messages per second when each waits for the S-channel's DONE interrupt (as the
// L2 operations do), and that operation's cost in polled operations of the same message (goal at
// most three).
void schanOps(int n, int intr) {
    soc_control_t *soc = SOC_CONTROL(0);
    int blk = soc->info.cmic_block;
    uint32_t src = blk >= 0 ? uint32_t(soc->chip_driver->block_info[blk].schan) : 0;
    schan_msg_t msg = {};
    for (int i = 0; i < n; ++i) {
        msg.dwords[0] = soc_schan_header(READ_REG_CMD, (kIngConfig >> 20) & 0xfu, src, 4);
        msg.dwords[1] = kIngConfig;
        if (soc_schan_op(0, &msg, 2, 2, intr) != 0) std::abort();
    }
    benchmark::DoNotOptimize(msg);
}

void BM_SchanInterruptRatio(benchmark::State &state) {
    constexpr int kBatch = 64;
    Clock::duration intr{}, polled{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        schanOps(kBatch, 1);
        auto t1 = Clock::now();
        schanOps(kBatch, 0);
        auto t2 = Clock::now();
        intr += t1 - t0;
        polled += t2 - t1;
    }
    double secs = std::chrono::duration<double>(intr).count();
    state.counters["ops_per_s"] = secs > 0 ? double(state.iterations()) * kBatch / secs : 0.0;
    state.counters["ratio"] =
        polled.count() > 0 ? double(intr.count()) / double(polled.count()) : 0.0;
}
BENCHMARK(BM_SchanInterruptRatio);

// An L2X entry and its 12-bit VLAN_ID field.
struct Entry {
    uint32_t words[SOC_MAX_MEM_WORDS];
    int bp;
    int len;
};

Entry &entry() {
    static Entry e = [] {
        Entry x = {};
        for (int i = 0; i < SOC_MAX_MEM_WORDS; ++i) x.words[i] = 0x9e3779b9u * uint32_t(i + 1);
        const soc_field_info_t *f = soc_mem_fieldinfo_get(soc_mem_info(0, L2Xm), VLAN_IDf);
        x.bp = f->bp;
        x.len = f->len;
        return x;
    }();
    return e;
}

uint32_t direct(const Entry &e) {
    int wp = e.bp / 32, sh = e.bp % 32;
    uint32_t v = e.words[wp] >> sh;
    if (sh + e.len > 32) v |= e.words[wp + 1] << (32 - sh);
    return v & ((1u << e.len) - 1u);
}

void fieldGets(int n) {
    const Entry &e = entry();
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        benchmark::DoNotOptimize(e.words);
        sum += soc_mem_field32_get(0, L2Xm, e.words, VLAN_IDf);
    }
    benchmark::DoNotOptimize(sum);
}

void directGets(int n) {
    const Entry &e = entry();
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        benchmark::DoNotOptimize(e.words);
        sum += direct(e);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_MemField32Get(benchmark::State &state) {
    for (auto _ : state) fieldGets(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemField32Get);

void BM_DirectBitExtraction(benchmark::State &state) {
    for (auto _ : state) directGets(1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectBitExtraction);

void BM_MemField32Ratio(benchmark::State &state) {
    constexpr int kBatch = 1024;
    Clock::duration field{}, plain{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        fieldGets(kBatch);
        auto t1 = Clock::now();
        directGets(kBatch);
        auto t2 = Clock::now();
        field += t1 - t0;
        plain += t2 - t1;
    }
    state.counters["ratio"] =
        plain.count() > 0 ? double(field.count()) / double(plain.count()) : 0.0;
}
BENCHMARK(BM_MemField32Ratio);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "schan_bench");
}
