// The board's VLAN bring-up through the API: destroy 2..4095, create and fill 2..4094, then 4095
// (about 12,300 calls), in the unit's S-channel mode (the completion interrupt) and polled. The
// time of one whole bring-up and the S-channel operations it takes per VLAN; goal well under
// 1 s, inside the 16 s watchdog window.
// Frames of 64 bytes through the VLAN, spanning-tree and L2 stages as the API set them up (VLAN
// 100: port 24 untagged, 48 tagged, both forwarding; a known station on 48, so each frame is
// learned-source, known-unicast and leaves tagged), beside the pipeline alone (a flood into port
// 5 out to port 6 in VLAN 1, as the packet DMA benchmark sends it); goal 500,000 frames/s, at most
// twice the cost of the pipeline alone ("ratio").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_unit.h"
#include "bench/bench_vlan.h"
#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/port/port.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

using benchvlan::ports;

constexpr int kClockVector = 70;

void clockTick(intptr_t) {
    tickAnnounce();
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
        benchvlan::bringUp();
        ops += chip::switchChip().schan().starts() - before;
    }
    soc->schan_intr_enb = saved;
    state.counters["schan_per_vlan"] = double(ops) / double(state.iterations()) / 4094.0;
    state.SetItemsProcessed(state.iterations() * 4094);
}
BENCHMARK(BM_VlanBringUp)->ArgName("intr")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// 64 bytes with the FCS: DA, SA, EtherType 0x0800, zeros.
board::Frame frame64(uint64_t da, uint64_t sa) {
    std::vector<uint8_t> f = testframes::macHeader(da, sa);
    f.resize(60, 0);
    f[12] = 0x08;
    return board::withFcs(f);
}

double pipelineAloneSeconds = 0;  // per frame, from the last run of the pipeline alone

template <typename F>
double perFrame(benchmark::State &state, F sendOne) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) sendOne();
    state.SetItemsProcessed(state.iterations());
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return state.iterations() > 0 ? s / double(state.iterations()) : 0.0;
}

// The pipeline alone: VLAN 1 open on every port, a broadcast from port 5 to port 6's peer.
void BM_PipelineAlone(benchmark::State &state) {
    dsw_vlan_destroy_all(0);
    for (int port = 1; port <= 53; ++port) dsw_port_stp_set(0, port, DSW_STG_STP_FORWARD);
    board::resetPorts();
    board::setFarEnd(6, board::FarEnd::peer);
    const board::Frame f = frame64(0xffffffffffffull, 0x020000000005ull);
    const uint64_t before = board::framesOut(6);
    pipelineAloneSeconds = perFrame(state, [&] {
        board::portReceive(5, f);
        board::clearPeerFrames(6);
    });
    benchunit::expectArrivals(state, board::framesOut(6) - before, state.iterations(), "port 6");
    board::resetPorts();
}
BENCHMARK(BM_PipelineAlone);

// Learned source on 24, known destination on 48, tagged egress in VLAN 100.
void BM_FramesVlanStpL2(benchmark::State &state) {
    constexpr int kIn = 24, kOut = 48;
    constexpr uint64_t kSource = 0x00005e005324ull, kStation = 0x00005e005348ull;
    dsw_vlan_destroy_all(0);
    const bool ok = dsw_vlan_create(0, 100) == 0 &&
                    dsw_vlan_port_add(0, 100, _dsw_pbmp_or(ports(kIn, kIn), ports(kOut, kOut)),
                                      ports(kIn, kIn)) == 0 &&
                    dsw_port_untagged_vlan_set(0, kIn, 100) == 0 &&
                    dsw_port_untagged_vlan_set(0, kOut, 100) == 0 &&
                    dsw_port_stp_set(0, kIn, DSW_STG_STP_FORWARD) == 0 &&
                    dsw_port_stp_set(0, kOut, DSW_STG_STP_FORWARD) == 0;
    if (!ok) {
        state.SkipWithError("VLAN 100 set-up failed");
        return;
    }
    board::resetPorts();
    board::setFarEnd(kIn, board::FarEnd::peer);
    board::setFarEnd(kOut, board::FarEnd::peer);
    board::portReceive(kOut, frame64(kSource, kStation));  // the station is learned on 48
    board::portReceive(kIn, frame64(kStation, kSource));
    board::clearPeerFrames(kIn);
    const bool tagged =
        board::peerFrames(kOut).size() == 1 && board::peerFrames(kOut)[0].size() == 68;
    board::clearPeerFrames(kOut);
    if (!tagged) {
        state.SkipWithError("the frame did not leave port 48 tagged");
        return;
    }
    const board::Frame f = frame64(kStation, kSource);
    const uint64_t before = board::framesOut(kOut);
    const double s = perFrame(state, [&] {
        board::portReceive(kIn, f);
        board::clearPeerFrames(kOut);
    });
    benchunit::expectArrivals(state, board::framesOut(kOut) - before, state.iterations(),
                              "port 48");
    state.counters["ratio"] = pipelineAloneSeconds > 0 ? s / pipelineAloneSeconds : 0.0;
    board::resetPorts();
    dsw_vlan_destroy_all(0);
}
BENCHMARK(BM_FramesVlanStpL2);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        bool up = benchunit::unitUp();
        if (up) {
            // The chip initialisation waits in ticks.
            intConnect(kClockVector, clockTick, 0);
            host::periodicInterrupt(kClockVector, sysClkRateGet());
            // Frames pass the ports link scan would have found linked; the start-up's gate open,
            // so that the port module enables the ports.
            dsw_initialization_done_set(1);
            up = soc_reset_init(0) == 0 && dsw_init(0) == 0 && switchstart::openLinkGate();
        }
        if (!up) {
            std::fprintf(stderr, "vlan_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
