// A frame through a traffic chain beside frames through one loop: the chain runner's test mode
// (one frame sent into the first of the board's 30 chip ports, each in MAC loopback with its
// ingress redirected to the next port's egress, taken back at the last) against 30 single frames
// of the loopback engine through one port in MAC loopback, both in microseconds per run
// ("us_per_run"); goal: the chain at most 1.2 times the 30 loops (a chain hop costs no more than
// a loop). The 44-element chain's frame inside the receive window at the chain tests' time scale
// is a test of test/diag/ports (the board's cabled pairs need its PHY map).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_unit.h"
#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/lbTraffic.h"
#include "diag/switch/packet.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kLen = 1500;

const char *failedStep = "";
void quietResult(const char *text, diagResult r) {
    if (r == FAILED) failedStep = text;
}
void quietMessage(const char *, int) {}

// The board's chip ports: SerDes 1-14, Management 1-2, External 1-14.
constexpr int kChain[30] = {37, 36, 35, 34, 33, 32, 31, 30, 25, 24, 27, 26, 29, 28, 47,
                            46, 48, 50, 52, 6,  8,  10, 12, 49, 51, 53, 7,  9,  11, 13};

struct Quiet {
    diagDSWHooks_t saved = diagDSWHooks;
    Quiet() {
        diagDSWHooks.result = quietResult;
        diagDSWHooks.message = quietMessage;
    }
    ~Quiet() { diagDSWHooks = saved; }
};

void BM_ChainFrame(benchmark::State &state) {
    Quiet quiet;
    bool ok = diagDSW_SOC_attach(0) == PASSED;
    for (int i = 0; ok && i < 30; ++i)
        ok = dsw_port_loopback_set(0, kChain[i], 1) == 0 &&
             diagDSW_port_forward(0, kChain[i], 1) == PASSED &&
             (i == 29 || diagDSW_filter(0, kChain[i], 0, kChain[i + 1]) == PASSED);
    ok = ok && diagDSW_lb_init(0, kChain[0], 0, kChain[29], DIAG_LB_TEST_TRAF, 0) == PASSED;
    switchstart::openLinkGate();
    ok = ok && diagDSW_traffic_init(kLen, 1, nullptr, 0) == PASSED;
    if (!ok) state.SkipWithError(failedStep);
    int lost = 0;
    double total = 0;
    for (auto _ : state) {
        if (!ok) break;
        const auto t0 = std::chrono::steady_clock::now();
        if (diagDSW_traffic_test(1) != PASSED) ++lost;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    (void)diagDSW_lb_done(0, 0);
    (void)diagDSW_filter_reset();
    for (int p : kChain) (void)dsw_port_loopback_set(0, p, 0);
    if (lost != 0) state.SkipWithError("frames lost");
    state.counters["us_per_run"] = total / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_ChainFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoopFrames(benchmark::State &state) {
    constexpr int kPort = 31;
    const int frames = int(state.range(0));
    Quiet quiet;
    if (diagDSW_SOC_attach(0) != PASSED || dsw_port_loopback_set(0, kPort, 1) != 0 ||
        diagDSW_lb_init(0, kPort, 0, -1, DIAG_LB_TEST_USER, -1) == FAILED) {
        state.SkipWithError(failedStep);
        (void)diagDSW_lb_done(0, -1);
        return;
    }
    switchstart::openLinkGate();
    int failed = 0;
    double total = 0;
    for (auto _ : state) {
        int iters = 0, fails = 0;
        const auto t0 = std::chrono::steady_clock::now();
        (void)diagDSW_lb_test(kLen, frames, nullptr, 0, &iters, &fails);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        failed += fails + (frames - iters);
    }
    (void)diagDSW_lb_done(0, -1);
    (void)dsw_port_loopback_set(0, kPort, 0);
    if (failed != 0) state.SkipWithError("frames failed");
    state.counters["us_per_run"] = total / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_LoopFrames)->Arg(30)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "chain_bench");
}
