// PHY identification and the PHY drivers over the chip model: the probe of the 53 front ports
// with the board's addresses and their init (host milliseconds and MDIO transactions per round),
// and sweeps of soc_phyctrl_link_get over the board's 30 wired ports per second against one
// hardware scanner pass over the same ports (the ratio counter: a sweep's cost in scanner
// passes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_phy.h"
#include "bench/bench_unit.h"
#include "host/board/phy_wiring.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/config.h"
#include "soc/drv/control.h"
#include "soc/phy/link.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/phy/phydrv.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchphy::mdioTransactions;
using benchphy::phyLayerUp;

bool probeAndInit() {
    for (int port = 1; port <= 53; ++port) {
        if (soc_phyctrl_probe(0, port) < 0) return false;
        if (soc_phyctrl_init(0, port) < 0) return false;
    }
    return true;
}

void BM_ProbeAndInitFrontPorts(benchmark::State &state) {
    if (!phyLayerUp()) {
        state.SkipWithError("PHY layer set-up failed");
        return;
    }
    uint64_t mdio = 0;
    for (auto _ : state) {
        uint64_t before = mdioTransactions();
        if (!probeAndInit()) {
            state.SkipWithError("probe or init failed");
            return;
        }
        mdio += mdioTransactions() - before;
    }
    state.counters["mdio_per_round"] =
        state.iterations() > 0 ? double(mdio) / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_ProbeAndInitFrontPorts)->Unit(benchmark::kMillisecond);

// The board's wired ports (blade, management and external ports), one sweep of link_get, and one
// scanner pass over them on the maps the link scan programs.
void BM_LinkGetSweepAgainstScanPass(benchmark::State &state) {
    bool up = false;
    {
        // The probe and init are this row's set-up (the row before measures them).
        benchtask::FastTargetTime fast;
        up = phyLayerUp() && probeAndInit() && soc_linkscan_hw_init(0) >= 0;
    }
    if (!up) {
        state.SkipWithError("PHY layer set-up failed");
        return;
    }
    std::vector<int> ports;
    uint32_t scan[2] = {};
    for (const board::PhyWiring &w : board::phyWiring()) {
        if (w.role == board::PortRole::None) continue;
        ports.push_back(w.port);
        scan[w.port / 32] |= 1u << (w.port % 32);
    }
    chip::SwitchChip &c = chip::switchChip();
    c.setReg(0x160, scan[0]);  // CMIC_SCAN_PORTS
    c.setReg(0x704, scan[1]);  // CMIC_SCAN_PORTS_HI
    c.setReg(0x4a0, 1);        // CMIC_MIIM_ADDRESS: register 1
    Clock::duration sweep{}, pass{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int port : ports) {
            int link = 0;
            benchmark::DoNotOptimize(soc_phyctrl_link_get(0, port, &link));
        }
        auto t1 = Clock::now();
        c.miim().scanOnce();
        auto t2 = Clock::now();
        sweep += t1 - t0;
        pass += t2 - t1;
    }
    double secs = std::chrono::duration<double>(sweep).count();
    state.counters["ports"] = double(ports.size());
    state.counters["sweeps_per_s"] = secs > 0 ? double(state.iterations()) / secs : 0.0;
    state.counters["ratio"] = pass.count() > 0 ? double(sweep.count()) / double(pass.count()) : 0.0;
}
BENCHMARK(BM_LinkGetSweepAgainstScanPass);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "phy_bench");
}
