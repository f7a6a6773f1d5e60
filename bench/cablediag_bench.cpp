// Software cable diagnostics over the chip model's dual-media PHY: one link-down test on board
// port 48 (a good 30 m cable) per round, with its target time, host time, MDIO transactions and
// the target time the MII lock is held (the goal: under 2 s at time scale 1); and the tap
// read-out's MDIO reads per second against a plain soc_miim_read loop (the ratio counter).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_phy.h"
#include "bench/bench_unit.h"
#include "host/board/board.h"
#include "host/board/phy_wiring.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/config.h"
#include "sal/core/thread.h"
#include "soc/drv/control.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phy546x.h"
#include "soc/phy/phyctrl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 48;

using benchphy::mdioTransactions;

// Port 48 probed and initialised with the board's addresses, on a 30 m cable.
bool portUp() {
    return benchphy::phyLayerUp() && soc_phyctrl_probe(0, kPort) == 0 &&
           soc_phyctrl_init(0, kPort) == 0 &&
           board::controlExecute("phy 48 cable 30") == "phy 48 cable 30";
}

// The slot's steps, timed apart: the software method under the MII lock, then the reset set-up.
void BM_SoftwareTestLinkDown(benchmark::State &state) {
    if (!portUp()) {
        state.SkipWithError("port 48 did not come up");
        return;
    }
    int addr = soc_phy_addr_of_port(0, kPort);
    uint64_t mdio = 0, target = 0, locked = 0;
    for (auto _ : state) {
        uint64_t m0 = mdioTransactions(), t0 = host::targetNanos();
        cable_diag_report_t r{};
        sal_mutex_take(SOC_CONTROL(0)->miim_mutex, -1);
        uint64_t l0 = host::targetNanos();
        int rv = phy_5464_cable_diag_sw(0, addr, &r);
        locked += host::targetNanos() - l0;
        sal_mutex_give(SOC_CONTROL(0)->miim_mutex);
        if (rv != 0 || _phy_5464_reset_setup(0, kPort) != 0 || r.pair_len[0] != 30) {
            state.SkipWithError("the test failed");
            return;
        }
        target += host::targetNanos() - t0;
        mdio += mdioTransactions() - m0;
    }
    double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    state.counters["target_ms"] = double(target) / 1e6 / n;
    state.counters["lock_held_ms"] = double(locked) / 1e6 / n;
    state.counters["mdio_per_test"] = double(mdio) / n;
}
BENCHMARK(BM_SoftwareTestLinkDown)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pair's tap read-out as the capture does it (select, freeze word, 384 reads, decoding)
// against as many plain reads of register 1.
void BM_TapReadoutAgainstMiimRead(benchmark::State &state) {
    if (!portUp()) {
        state.SkipWithError("port 48 did not come up");
        return;
    }
    uint8_t addr = uint8_t(soc_phy_addr_of_port(0, kPort));
    Clock::duration taps{}, plain{};
    uint64_t reads = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint16_t err = 0, v = 0;
        int32_t sum = 0;
        soc_miim_write(0, addr, 0x17, 0x0300);
        soc_miim_read(0, addr, 0x16, &v);
        soc_miim_write(0, addr, 0x16, uint16_t((v | 0x0800) & 0xFBFF));
        for (int t = 0; t < 192; ++t) {
            uint16_t low = 0, high = 0;
            soc_miim_read(0, addr, 0x15, &low);
            soc_miim_read(0, addr, 0x15, &high);
            sum += cdiag_tap_decode(3, t, high, low, &err);
        }
        auto t1 = Clock::now();
        for (int i = 0; i < 384; ++i) soc_miim_read(0, addr, 1, &v);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(sum);
        taps += t1 - t0;
        plain += t2 - t1;
        reads += 384;
    }
    double ts = std::chrono::duration<double>(taps).count();
    double ps = std::chrono::duration<double>(plain).count();
    state.counters["tap_reads_per_s"] = ts > 0 ? double(reads) / ts : 0.0;
    state.counters["plain_reads_per_s"] = ps > 0 ? double(reads) / ps : 0.0;
    state.counters["ratio"] = ps > 0 ? ts / ps : 0.0;
}
BENCHMARK(BM_TapReadoutAgainstMiimRead);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "cablediag_bench");
}
