// The MAC drivers over the chip model on an initialised unit: disable/enable pairs of a gigabit
// port per second, each disable draining the port (no cells queued), with the S-channel operations
// a pair costs as the model counts them; and speed changes between 1000 and 100 Mb/s per second,
// each a switch between the port's two MACs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/alloc.h"
#include "soc/drv/init.h"
#include "soc/mac/mac_ge.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace {

constexpr int kPort = 6;
// The port initialised by the gigabit driver, its PHY the null PHY (which takes the MAC's
// events without a word).
bool portUp() {
    static const bool up = [] {
        // The chip initialisation waits in ticks.
        benchtask::startClock();
        if (soc_reset_init(0) != 0) return false;
        soc_phy_info_t &pi = phy_port_info[0][kPort];
        if (pi.ext_pc == nullptr) {
            pi.ext_pc = static_cast<phy_ctrl_t *>(sal_alloc(sizeof(phy_ctrl_t), "bench"));
            std::memset(pi.ext_pc, 0, sizeof(phy_ctrl_t));
        }
        pi.ext_pc->port = kPort;
        pi.ext_pc->pd = &phy_null;
        return mac_ge_init(0, kPort) == 0;
    }();
    return up;
}

void BM_MacDisableEnablePair(benchmark::State &state) {
    if (!portUp()) {
        state.SkipWithError("port did not initialise");
        return;
    }
    chip::SwitchChip &c = chip::switchChip();
    uint64_t ops = c.schanStarts();
    for (auto _ : state) {
        if (mac_ge_enable_set(0, kPort, 0) != 0 || mac_ge_enable_set(0, kPort, 1) != 0) {
            state.SkipWithError("enable_set failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["schan_ops_per_pair"] =
        state.iterations() > 0 ? double(c.schanStarts() - ops) / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_MacDisableEnablePair)->Unit(benchmark::kMicrosecond);

void BM_MacSpeed1000To100(benchmark::State &state) {
    if (!portUp()) {
        state.SkipWithError("port did not initialise");
        return;
    }
    for (auto _ : state) {
        if (mac_ge_speed_set(0, kPort, 100) != 0 || mac_ge_speed_set(0, kPort, 1000) != 0) {
            state.SkipWithError("speed_set failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MacSpeed1000To100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "mac_bench");
}
