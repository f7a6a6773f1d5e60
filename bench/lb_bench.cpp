// The loopback engine's test frames per second: diagDSW_lb_test through chip port 31 in MAC
// loopback (set through the switch API; the test recorded as kind 7, which installs the CPU rule) at 64 and 1,024 bytes, with the engine's per-frame cost in microseconds ("us_per_frame")
// to set beside the packet DMA through a plug (pktdma_bench's BM_DmaThroughPlug) at the same
// sizes; goal: at most 1.5 times its cost per frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_unit.h"
#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/packet.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "test/support/switch_start.h"

namespace {

const char *failedStep = "";
void quietResult(const char *text, diagResult r) {
    if (r == FAILED) failedStep = text;
}
void quietMessage(const char *, int) {}

void BM_LbTestMac(benchmark::State &state) {
    constexpr int kPort = 31, kFrames = 100;
    const diagDSWHooks_t saved = diagDSWHooks;
    diagDSWHooks.result = quietResult;
    diagDSWHooks.message = quietMessage;
    if (diagDSW_SOC_attach(0) != PASSED ||
        dsw_port_loopback_set(0, kPort, 1) != 0 ||
        diagDSW_lb_init(0, kPort, 0, -1, DIAG_LB_TEST_USER, -1) == FAILED) {
        state.SkipWithError(failedStep);
        (void)diagDSW_lb_done(0, -1);
        diagDSWHooks = saved;
        return;
    }
    switchstart::openLinkGate();
    const int len = int(state.range(0));
    int failed = 0;
    double total = 0;
    for (auto _ : state) {
        int iters = 0, fails = 0;
        const auto t0 = std::chrono::steady_clock::now();
        (void)diagDSW_lb_test(len, kFrames, nullptr, 0, &iters, &fails);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        failed += fails + (kFrames - iters);
    }
    (void)diagDSW_lb_done(0, -1);
    (void)dsw_port_loopback_set(0, kPort, 0);
    diagDSWHooks = saved;
    if (failed != 0) state.SkipWithError("frames failed");
    const double frames = double(state.iterations()) * kFrames;
    state.counters["frames_per_s"] = frames / total;
    state.counters["us_per_frame"] = total / frames * 1e6;
}
BENCHMARK(BM_LbTestMac)->Arg(64)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "lb_bench");
}
