// The pass-through class-of-service set-up, zv_dsw_reconfig_cosq(1), on the initialised unit: its
// time and S-channel operations beside the board's VLAN bring-up (BM_VlanBringUp) in the same
// run, since both run in the bring-up's watchdog window; goal: at most 0.2 times the VLAN
// bring-up ("ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_unit.h"
#include "bench/bench_vlan.h"
#include "diag/switch/cosq.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"

namespace {

constexpr int kClockVector = 70;
double vlanBringUpSeconds = 0;

void clockTick(intptr_t) {
    tickAnnounce();
}

void BM_VlanBringUp(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dsw_vlan_destroy_all(0);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        benchvlan::bringUp();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    vlanBringUpSeconds = total / double(state.iterations());
    dsw_vlan_destroy_all(0);
}
BENCHMARK(BM_VlanBringUp)->Unit(benchmark::kMillisecond);

void BM_ReconfigCosq(benchmark::State &state) {
    uint64_t ops = 0;
    double total = 0;
    int rv = 0;
    for (auto _ : state) {
        const uint64_t before = chip::switchChip().schan().starts();
        const auto t0 = std::chrono::steady_clock::now();
        rv |= zv_dsw_reconfig_cosq(1);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ops += chip::switchChip().schan().starts() - before;
    }
    if (rv != 0) state.SkipWithError("zv_dsw_reconfig_cosq failed");
    const double each = total / double(state.iterations());
    state.counters["schan_ops"] = double(ops) / double(state.iterations());
    state.counters["ratio"] = vlanBringUpSeconds > 0 ? each / vlanBringUpSeconds : 0.0;
}
BENCHMARK(BM_ReconfigCosq)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        bool up = benchunit::unitUp();
        if (up) {
            intConnect(kClockVector, clockTick, 0);
            host::periodicInterrupt(kClockVector, sysClkRateGet());
            up = soc_reset_init(0) == 0 && dsw_init(0) == 0;
        }
        if (!up) {
            std::fprintf(stderr, "diag_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
