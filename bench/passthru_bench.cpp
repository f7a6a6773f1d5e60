// The pass-through bring-up, diagSystem_dswinit, on the initialised unit with the board's port
// map: its S-channel operations (counted by the model) and time, beside the board's VLAN bring-up
// in the same run ("ratio"; goal: at most 4, which keeps the whole bring-up well inside the
// watchdog's 16 s window at the system tests' time scale). Each round starts from the unit as its
// start leaves it: VLAN 1 alone and a field processor without groups.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_unit.h"
#include "bench/bench_vlan.h"
#include "diag/board/platform.h"
#include "diag/core/diagSys.h"
#include "diag/ports/portMap.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/pkt/socend.h"
#include "host/chip/chip.h"
#include "sal/appl/io.h"

namespace {

bool mapped = false;  // the port map made by main

void BM_PassThroughBringUp(benchmark::State &state) {
    if (!mapped) {
        state.SkipWithError("the port map was not made");
        return;
    }
    printk_cons_enable(0);
    uint64_t ops = 0;
    double bringUp = 0, vlans = 0;
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vlans += benchvlan::timedBringUp();
        dsw_vlan_destroy_all(0);
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        state.ResumeTiming();
        const uint64_t before = chip::switchChip().schan().starts();
        const auto t0 = std::chrono::steady_clock::now();
        failed += diagSystem_dswinit() < 0;
        bringUp += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ops += chip::switchChip().schan().starts() - before;
    }
    printk_cons_enable(1);
    // Every blade and External port takes part, each pair with its rules (a failing rule would
    // have failed the bring-up).
    int blades = 0, externals = 0;
    for (int port = 0; port < 64; ++port) {
        blades += (tarnix_int_pbm.pbits[port / 32] >> (port % 32)) & 1;
        externals += (tarnix_ext_pbm.pbits[port / 32] >> (port % 32)) & 1;
    }
    if (failed != 0) state.SkipWithError("the bring-up failed");
    if (blades != 14 || externals != 14) state.SkipWithError("the port map lacks live ports");
    state.counters["schan_ops"] = double(ops) / double(state.iterations());
    state.counters["ratio"] = vlans > 0 ? bringUp / vlans : 0.0;
}
BENCHMARK(BM_PassThroughBringUp)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "passthru_bench: unit 0 did not come up\n");
            return false;
        }
        // The board's port map, as the start-up makes it before the bring-up.
        mapped = diagDeviceMapInit(nullptr) == DONE && diagPlatformInit() >= 0 &&
                 diagPortMapInit() == DONE;
        return true;
    });
}
