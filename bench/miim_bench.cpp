// MDIO reads of an attached unit through the chip model, polled and by interrupt, against
// S-channel register reads in the same run (the ratio counters: a clause-22 read's cost in
// S-channel register reads; goal at most three when polled), and one hardware link scanner pass
// over the 53 front ports in host microseconds (goal under 20).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_unit.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"
#include "soc/reg.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchunit::kIngConfig;
using benchunit::schanReads;

void miimReads(int n) {
    uint16_t v = 0;
    for (int i = 0; i < n; ++i) soc_miim_read(0, 9, 2, &v);
    benchmark::DoNotOptimize(v);
}

// Clause-22 reads per second in one mode, and a read's cost in S-channel register reads.
void miimRatio(benchmark::State &state, int interrupt) {
    SOC_CONTROL(0)->miim_intr_enb = interrupt;
    constexpr int kBatch = 32;
    Clock::duration miim{}, schan{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        miimReads(kBatch);
        auto t1 = Clock::now();
        schanReads(kBatch);
        auto t2 = Clock::now();
        miim += t1 - t0;
        schan += t2 - t1;
    }
    double secs = std::chrono::duration<double>(miim).count();
    state.counters["reads_per_s"] = secs > 0 ? double(state.iterations()) * kBatch / secs : 0.0;
    state.counters["ratio"] =
        schan.count() > 0 ? double(miim.count()) / double(schan.count()) : 0.0;
}

void BM_MiimReadPolled(benchmark::State &state) {
    miimRatio(state, 0);
}
BENCHMARK(BM_MiimReadPolled);

void BM_MiimReadInterrupt(benchmark::State &state) {
    miimRatio(state, 1);
}
BENCHMARK(BM_MiimReadInterrupt);

// One pass over ports 1-53, each at its own external address with the status register.
void BM_ScanPass53(benchmark::State &state) {
    chip::SwitchChip &c = chip::switchChip();
    c.setReg(0x160, 0xfffffffeu);  // CMIC_SCAN_PORTS: 1-31
    c.setReg(0x704, 0x003fffffu);  // CMIC_SCAN_PORTS_HI: 32-53
    c.setReg(0x4a0, 1);            // CMIC_MIIM_ADDRESS: register 1
    for (uint32_t r = 0; r < 16; ++r) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k) v |= ((4 * r + k + 1) & 0x1f) << (8 * k);
        c.setReg(0x4c0 + 4 * r, v);
    }
    for (auto _ : state) c.miim().scanOnce();
    state.SetItemsProcessed(state.iterations() * 53);
}
BENCHMARK(BM_ScanPass53)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "miim_bench");
}
