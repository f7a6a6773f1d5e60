// Link scan over the chip model: a software update pass over the 53 front ports without a change
// (its share of the 250,000 us interval the application scans at; goal under 2 %, 5 ms), the
// link-status interrupt path with and without a change, and one reported change with its port
// information and a callback, over the port module (its link reads, port update and information
// record).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/linkscan.h"
#include "host/board/phy_wiring.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/config.h"
#include "sal/core/time.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kIntervalUsec = 250000.0;

int callbacks = 0;
void countCallback(int, int, dsw_port_info_t *) {
    ++callbacks;
}

constexpr int kClockVector = 70;
void clockTick(intptr_t) {
    tickAnnounce();
}

uint64_t mdioTransactions() {
    chip::MiimEngine::Counts c = chip::switchChip().miim().counts();
    uint64_t n = 0;
    for (auto &bus : c.transactions) n += bus[0] + bus[1];
    return n;
}

pbmp_t frontPorts() {
    return SOC_INFO(0).port.bitmap;
}

// The unit initialised, the PHYs probed and set up, link scan's record made over them with
// every front port in software scan, and the blade ports linked.
bool linkscanUp() {
    static const bool up = [] {
        intConnect(kClockVector, clockTick, 0);
        host::periodicInterrupt(kClockVector, sysClkRateGet());
        // The board's external PHY addresses; the port module's init probes and sets up the PHYs.
        for (const board::PhyWiring &w : board::phyWiring()) {
            if (w.extAddr < 0) continue;
            std::string name = std::string("port_phy_addr_") + SOC_INFO(0).port_name[w.port];
            sal_config_set(name.c_str(), std::to_string(w.extAddr).c_str());
        }
        if (soc_reset_init(0) < 0 || dsw_init(0) < 0) return false;
        if (dsw_linkscan_mode_set_pbm(0, frontPorts(), DSW_LINKSCAN_MODE_SW) < 0) return false;
        if (dsw_linkscan_register(0, countCallback) < 0) return false;
        for (int port = 24; port <= 37; ++port) board::setFarEnd(port, board::FarEnd::peer);
        sal_usleep(20000);  // the lines settle
        // The start's reports: every port down, then the linked ones up.
        dsw_linkscan_update(0, frontPorts());
        dsw_linkscan_update(0, frontPorts());
        return true;
    }();
    return up;
}

void BM_SoftwarePassWithoutChange(benchmark::State &state) {
    if (!linkscanUp()) {
        state.SkipWithError("link scan set-up failed");
        return;
    }
    const int before = callbacks;
    const uint64_t mdioBefore = mdioTransactions();
    Clock::duration spent{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        dsw_linkscan_update(0, frontPorts());
        spent += Clock::now() - t0;
    }
    state.counters["mdio_per_pass"] =
        state.iterations() > 0
            ? double(mdioTransactions() - mdioBefore) / double(state.iterations())
            : 0.0;
    const double usec =
        state.iterations() > 0
            ? std::chrono::duration<double, std::micro>(spent).count() / double(state.iterations())
            : 0.0;
    state.counters["ports"] = 53;
    state.counters["interval_percent"] = 100.0 * usec / kIntervalUsec;
    state.counters["reports"] = double(callbacks - before);  // 0: nothing changed
}
BENCHMARK(BM_SoftwarePassWithoutChange)->Unit(benchmark::kMillisecond);

// The interrupt path: the chip's link bits equal to the stored ones (arg 0), or differing (1:
// stored, flagged and the thread's semaphore given).
void BM_InterruptPath(benchmark::State &state) {
    if (!linkscanUp()) {
        state.SkipWithError("link scan set-up failed");
        return;
    }
    dsw_link_control_t *lc = link_control[0];
    const bool change = state.range(0) != 0;
    lc->pbm_hw = frontPorts();
    _dsw_linkscan_hw_interrupt(0);
    const pbmp_t stored = lc->hw_link;
    for (auto _ : state) {
        if (change) lc->hw_link.pbits[0] = ~stored.pbits[0];
        _dsw_linkscan_hw_interrupt(0);
        if (change) sal_sem_take(lc->sema, 0);
    }
    lc->pbm_hw = pbmp_t{};
    lc->hw_change = 0;
}
BENCHMARK(BM_InterruptPath)->Arg(0)->Arg(1);

int readerLink = 0;
int togglingReader(int, int, int *link) {
    readerLink = !readerLink;
    *link = readerLink;
    return 0;
}

// One reported change: the read, the forwarding bitmap, the port module's update of the MAC, the
// port's information record and a callback, on a port whose reader answers the other state each
// time.
void BM_OneReportedChange(benchmark::State &state) {
    if (!linkscanUp()) {
        state.SkipWithError("link scan set-up failed");
        return;
    }
    const int port = 40;
    pbmp_t one = {};
    one.pbits[port / 32] = 1u << (port % 32);
    dsw_linkscan_port_register(0, port, togglingReader);
    const int before = callbacks;
    for (auto _ : state) dsw_linkscan_update(0, one);
    state.counters["reports"] = double(callbacks - before);
    dsw_linkscan_port_unregister(0, port, togglingReader);
}
BENCHMARK(BM_OneReportedChange);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "linkscan_bench");
}
