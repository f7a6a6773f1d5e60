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
#include "dsw/dispatch.h"
#include "host/chip/chip.h"

namespace {

double vlanBringUpSeconds = 0;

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
    return benchunit::runOverSwitch(argc, argv, "diag_bench");
}
