// The loopback engine's speed, each beside what it builds on, in one run:
// - test frames per second: diagDSW_lb_test through chip port 48 (External 1) in MAC loopback
//   (test kind 1) at 64 and 1,024 bytes, 10 frames an iteration, beside the packet DMA through a
//   plug (BM_DmaThroughPlug, as pktdma_bench runs it) at the same sizes. Goal: at most 1.5 times
//   its cost per frame. The engine sleeps one clock tick after every frame it sends (its 8 us
//   pause rounds up to a tick), which costs wall time but no host CPU: "us_per_frame" is the wall
//   time, "cpu_us_per_frame" the process's CPU time, "task_us_per_frame" the engine task's own,
//   "ratio" the process's CPU time over the DMA's cost per frame.
// - ring hops per second: a traffic cycle over 8 ports in MAC loopback (chip ports 30 to 37, each
//   redirected to the next, the cycle closing the last onto the first), frames of 64 bytes
//   circulating on target time, beside the pipeline alone (BM_PipelineAlone, a broadcast of 64
//   bytes from port 5 to port 6's peer, as vlan_bench runs it). Goal: at most 1.2 times its cost
//   per hop. The ring runs as fast as the host can (a hop costs more than its wire time), so
//   target time runs slower than the wall clock while it circulates: each iteration watches it
//   for 50 ms of wall time, off the simulated CPU (a target-time window would last seconds).
//   "ns_per_hop" is the wall time per hop, "cpu_ns_per_hop" the process's CPU time per hop,
//   "ratio" the larger of the two over the pipeline's cost per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "bench/bench_dma.h"
#include "bench/bench_portmap.h"
#include "bench/bench_unit.h"
#include "diag/switch/filter.h"
#include "diag/switch/filterOps.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/lbTraffic.h"
#include "diag/switch/loopback.h"
#include "diag/switch/packet.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/port/port.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "soc/drv/control.h"
#include "soc/reg.h"
#include "test/support/switch_start.h"

namespace {

using Clock = std::chrono::steady_clock;

const char *failedStep = "";
void quietResult(const char *text, diagResult r) {
    if (r == FAILED) failedStep = text;
}
void quietMessage(const char *, int) {}

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double processCpuSeconds() {
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}
double threadCpuSeconds() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The layer's hooks silenced for one benchmark, restored after it.
class QuietLayer {
  public:
    QuietLayer() : saved_(diagDSWHooks) {
        diagDSWHooks.result = quietResult;
        diagDSWHooks.message = quietMessage;
        failedStep = "";
    }
    ~QuietLayer() { diagDSWHooks = saved_; }

  private:
    const diagDSWHooks_t saved_;
};

// The port map and the layer's attach, once per program: every attach makes the layer's filter
// group anew, and the unit has room for a few groups only.
bool layerUp() {
    static const bool up = [] {
        QuietLayer quiet;
        return benchportmap::up() && diagDSW_SOC_attach(0) == PASSED;
    }();
    return up;
}

// Seconds per frame of the DMA through the plug, by frame length, from this run.
std::map<int, double> &dmaSeconds() {
    static std::map<int, double> s;
    return s;
}

void BM_DmaThroughPlug(benchmark::State &state) {
    const int len = int(state.range(0));
    dmaSeconds()[len] = benchdma::throughPlug(state, len);
    state.counters["us_per_frame"] = dmaSeconds()[len] * 1e6;
}
BENCHMARK(BM_DmaThroughPlug)->Arg(64)->Arg(1024)->UseRealTime();

void BM_LbTestMac(benchmark::State &state) {
    // An iteration of 10 frames lasts some 10 ticks: a brief run stays brief, a full one takes as
    // many iterations as its time asks.
    constexpr int kPort = 48, kFrames = 10;
    QuietLayer quiet;
    board::setFarEnd(kPort, board::FarEnd::plug);
    if (!layerUp() || diagDSW_lb_init(0, kPort, 0, -1, DIAG_LB_TEST_MAC, -1) != PASSED) {
        state.SkipWithError(failedStep);
        (void)diagDSW_lb_done(0, -1);
        return;
    }
    switchstart::openLinkGate();
    const int len = int(state.range(0));
    int failed = 0;
    double wall = 0, cpu = 0, own = 0;
    for (auto _ : state) {
        int iters = 0, fails = 0;
        const double o0 = threadCpuSeconds();
        const double c0 = processCpuSeconds();
        const Clock::time_point t0 = Clock::now();
        (void)diagDSW_lb_test(len, kFrames, nullptr, 0, &iters, &fails);
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += processCpuSeconds() - c0;
        own += threadCpuSeconds() - o0;
        failed += fails + (kFrames - iters);
    }
    (void)diagDSW_lb_done(0, -1);
    board::setFarEnd(kPort, board::FarEnd::none);
    const uint64_t frames = uint64_t(state.iterations()) * kFrames;
    benchunit::expectArrivals(state, frames - uint64_t(failed), frames,
                              "the CPU back through the MAC loopback");
    state.counters["frames_per_s"] = double(frames) / wall;
    state.counters["us_per_frame"] = wall / double(frames) * 1e6;
    state.counters["cpu_us_per_frame"] = cpu / double(frames) * 1e6;
    state.counters["task_us_per_frame"] = own / double(frames) * 1e6;
    const double dma = dmaSeconds()[len];
    state.counters["ratio"] = dma > 0 ? cpu / double(frames) / dma : 0.0;
}
BENCHMARK(BM_LbTestMac)->Arg(64)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

double pipelineAloneSeconds = 0;  // per frame, from this run

// The pipeline alone: VLAN 1 open on every port, a broadcast from port 5 to port 6's peer.
void BM_PipelineAlone(benchmark::State &state) {
    dsw_vlan_destroy_all(0);
    for (int port = 1; port <= 53; ++port) dsw_port_stp_set(0, port, DSW_STG_STP_FORWARD);
    if (!benchdma::openPath(state, 6, board::FarEnd::peer)) return;
    const board::Frame f = benchdma::frameOf(64);
    const uint64_t before = board::framesOut(6);
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        board::portReceive(5, f);
        board::clearPeerFrames(6);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetItemsProcessed(state.iterations());
    benchunit::expectArrivals(state, board::framesOut(6) - before, state.iterations(), "port 6");
    pipelineAloneSeconds = state.iterations() > 0 ? s / double(state.iterations()) : 0.0;
    state.counters["ns_per_frame"] = pipelineAloneSeconds * 1e9;
    board::resetPorts();
}
BENCHMARK(BM_PipelineAlone);

constexpr int kRing[] = {30, 31, 32, 33, 34, 35, 36, 37};

// Frames the ring's ports have sent so far (each hop is one frame out of a looped port), from
// their transmit counter registers as they stand: the counter thread's sync waits for target
// time, which the circulating ring slows. The registers are 32 bits wide: compare readings by
// hopsSince.
std::array<uint32_t, 8> ringHops() {
    std::array<uint32_t, 8> at{};
    for (size_t i = 0; i < at.size(); ++i) {
        uint64_t v = 0;
        (void)soc_reg_read(0, GTPKTr, soc_reg_addr(0, GTPKTr, kRing[i], 0), &v);
        at[i] = uint32_t(v);
    }
    return at;
}
uint64_t hopsSince(const std::array<uint32_t, 8> &before) {
    const std::array<uint32_t, 8> now = ringHops();
    uint64_t hops = 0;
    for (size_t i = 0; i < now.size(); ++i) hops += uint32_t(now[i] - before[i]);
    return hops;
}

// The ring set up as a datapath: each port linked over a plug, in MAC loopback, its frames
// redirected to the next; the traffic test recorded from the first to the last. False: failed.
bool ringUp() {
    for (int p : kRing) {
        board::setFarEnd(p, board::FarEnd::plug);
        if (diagDSW_port_init(0, p, -1, 0) == FAILED || diag_port_link(0, p, 1) == FAILED ||
            diagDSW_port_loopback(0, p, -1, MAC_LOOPBACK) != PASSED)
            return false;
    }
    switchstart::openLinkGate();
    for (size_t i = 0; i + 1 < std::size(kRing); ++i)
        if (diagDSW_filter(0, kRing[i], 0, kRing[i + 1]) != PASSED) return false;
    return diagDSW_lb_init(0, kRing[0], 0, kRing[7], DIAG_LB_TEST_TRAF, -1) == PASSED;
}

// range(0): the frames circulating. Each iteration watches the ring for 50 ms of wall time.
void BM_RingHops(benchmark::State &state) {
    QuietLayer quiet;
    const int frames = int(state.range(0));
    bool up = false;
    {
        // Each frame the cycle sends waits some ticks while those before it circulate, slowing
        // target time: the set-up's ticks come at 1 kHz and the cycle's pause passes fast.
        benchtask::FastTargetTime fast(20, 1000);
        up = layerUp() && diagDSW_counter_start(0, -1) != FAILED && ringUp() &&
             diagDSW_traffic_init(64, frames, nullptr, 0) == PASSED &&
             diagDSW_traffic_cycle() == PASSED;
    }
    if (!up) {
        state.SkipWithError(failedStep);
        (void)diagDSW_lb_done(0, -1);
        (void)diagDSW_filter_reset();
        return;
    }
    uint64_t hops = 0;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const std::array<uint32_t, 8> h0 = ringHops();
        const double c0 = processCpuSeconds();
        const Clock::time_point t0 = Clock::now();
        host::blockingHostCall([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += processCpuSeconds() - c0;
        hops += hopsSince(h0);
    }
    const uint64_t rxBefore = SOC_CONTROL(0)->stats.dma_rx_packets;
    {
        // The collection ends on a receive that times out (100 polls of a tick).
        benchtask::FastTargetTime fast(20, 1000);
        (void)diagDSW_traffic_done();
    }
    const uint64_t collected = SOC_CONTROL(0)->stats.dma_rx_packets - rxBefore;
    (void)diagDSW_lb_done(0, -1);
    (void)diagDSW_filter_reset();
    (void)diagDSW_counter_stop(0);
    for (int p : kRing) {
        (void)diag_ge_loopback(0, p, NO_LOOPBACK, -1, -1);
        board::setFarEnd(p, board::FarEnd::none);
    }
    benchunit::expectArrivals(state, collected, uint64_t(frames), "the CPU out of the ring");
    if (hops == 0) state.SkipWithError("no hop was counted");
    state.counters["hops_per_s"] = double(hops) / wall;
    state.counters["ns_per_hop"] = hops ? wall / double(hops) * 1e9 : 0.0;
    state.counters["cpu_ns_per_hop"] = hops ? cpu / double(hops) * 1e9 : 0.0;
    const double cost = hops ? std::max(wall, cpu) / double(hops) : 0.0;
    state.counters["ratio"] = pipelineAloneSeconds > 0 ? cost / pipelineAloneSeconds : 0.0;
}
BENCHMARK(BM_RingHops)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "lb_bench");
}
