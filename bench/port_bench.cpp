// The port module over the chip model on an initialised unit: dsw_port_info_get calls per second
// on a linked port, the cost of each link report (goal: 1,000 a second).
#include <benchmark/benchmark.h>

#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "dsw/vlan/stg.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "soc/drv/init.h"

namespace {

constexpr int kPort = 24;  // a blade port: the SerDes alone, 1000BASE-X toward its partner
constexpr int kClockVector = 70;

void clockTick(intptr_t) {
    tickAnnounce();
}

// The unit's port module initialised and the port linked to an autonegotiating partner.
bool portLinked() {
    static const bool linked = [] {
        intConnect(kClockVector, clockTick, 0);
        host::periodicInterrupt(kClockVector, sysClkRateGet());
        // The start-up's gate open, so that the port module enables the ports, and the
        // spanning-tree module up before it, as the port module's set-up needs.
        dsw_initialization_done_set(1);
        if (soc_reset_init(0) != 0 || dsw_attach(0, nullptr, nullptr, 0) != 0 ||
            mdsw_init(0) != 0 || dsw_stg_init(0) != 0 || dsw_port_init(0) != 0 ||
            dsw_linkscan_init(0) != 0) {
            return false;
        }
        board::controlExecute("phy 24 partner auto 1000full pause_tx pause_rx");
        for (int i = 0; i < 600; ++i) {
            int up = 0;
            if (dsw_port_link_status_get(0, kPort, &up) == 0 && up) {
                return dsw_port_update(0, kPort, 1) == 0;
            }
            taskDelay(1);
        }
        return false;
    }();
    return linked;
}

void BM_PortInfoGet(benchmark::State &state) {
    if (!portLinked()) {
        state.SkipWithError("port did not link");
        return;
    }
    dsw_port_info_t info;
    for (auto _ : state) {
        if (dsw_port_info_get(0, kPort, &info) != 0) {
            state.SkipWithError("the port's record did not read");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PortInfoGet)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "port_bench");
}
