// The board's VLAN bring-up through the API: destroy 2..4095, create and fill 2..4094, then 4095
// (about 12,300 calls), in the unit's S-channel mode (the completion interrupt) and polled. The
// time of one whole bring-up and the S-channel operations it takes per VLAN; goal well under
// 1 s, inside the 16 s watchdog window.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/vlan.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"

namespace {

constexpr int kClockVector = 70;

void clockTick(intptr_t) {
    tickAnnounce();
}

// Blade and external ports untagged in 2..4094; blade and management ports in 4095.
pbmp_t ports(int lo, int hi) {
    pbmp_t p = {};
    for (int port = lo; port <= hi; ++port) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

void bringUp() {
    const pbmp_t blade = ports(17, 30), ext = ports(41, 48), mm = ports(5, 6);
    const pbmp_t both = _dsw_pbmp_or(blade, ext);
    for (int v = 2; v <= 4095; ++v) dsw_vlan_destroy(0, dsw_vlan_t(v));
    dsw_vlan_port_add(0, 1, mm, pbmp_t{});
    for (int v = 2; v <= 4094; ++v) {
        dsw_vlan_create(0, dsw_vlan_t(v));
        dsw_vlan_port_add(0, dsw_vlan_t(v), both, both);
    }
    const pbmp_t mgmt = _dsw_pbmp_or(_dsw_pbmp_or(blade, mm), SOC_INFO(0).cmic_bitmap);
    dsw_vlan_create(0, 4095);
    dsw_vlan_port_add(0, 4095, mgmt, mgmt);
    _dsw_dov3_vlan_table_port_add(0, 4095, ext, ext, EGR_VLANm);
}

// range(0): 1 the completion interrupt, 0 polled.
void BM_VlanBringUp(benchmark::State &state) {
    soc_control_t *soc = SOC_CONTROL(0);
    const int saved = soc->schan_intr_enb;
    soc->schan_intr_enb = int(state.range(0));
    uint64_t ops = 0;
    for (auto _ : state) {
        // Each bring-up starts from the initialised unit: VLAN 1 alone.
        state.PauseTiming();
        dsw_vlan_destroy_all(0);
        state.ResumeTiming();
        const uint64_t before = chip::switchChip().schan().starts();
        bringUp();
        ops += chip::switchChip().schan().starts() - before;
    }
    soc->schan_intr_enb = saved;
    state.counters["schan_per_vlan"] = double(ops) / double(state.iterations()) / 4094.0;
    state.SetItemsProcessed(state.iterations() * 4094);
}
BENCHMARK(BM_VlanBringUp)->ArgName("intr")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        bool up = benchunit::unitUp();
        if (up) {
            // The chip initialisation waits in ticks.
            intConnect(kClockVector, clockTick, 0);
            host::periodicInterrupt(kClockVector, sysClkRateGet());
            up = soc_reset_init(0) == 0 && dsw_init(0) == 0;
        }
        if (!up) {
            std::fprintf(stderr, "vlan_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
