// The port loopback test end to end: External 1's MAC loopback test as the External menu's "mac"
// runs it with the default settings (three speeds, 4 frames of 64 and of 1,024 bytes each: 24
// frames), beside 24 frames of the loopback engine alone (12 of each length through
// diagDSW_lb_test, as lb_bench's BM_LbTestMac measures it) in the same run. Counter "ratio": the
// test's time over the engine's; goal at most 1.3. The test's fault clearing waits one second per
// length on a port that is not a 10 Gb/s one, so "wait_s" gives those waits and "ratio_nowait"
// the ratio without them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_portmap.h"
#include "bench/bench_unit.h"
#include "diag/board/platform.h"
#include "diag/core/cli.h"
#include "diag/core/config.h"
#include "diag/core/diag.h"
#include "diag/core/result.h"
#include "diag/ports/loopback.h"
#include "diag/ports/portMap.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/packet.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/appl/config.h"
#include "soc/phy/phyctrl.h"
#include "host/board/phy_wiring.h"
#include "host/board/ports.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kExt1 = 48;
double engineSeconds = 0;

const char *failedStep = "";
void quietResult(const char *text, diagResult r) {
    if (r == FAILED) {
        failedStep = text;
        if (std::getenv("QEL_BENCH_TRACE")) std::fprintf(stderr, "failed: %s\n", text);
    }
}
void quietMessage(const char *, int) {}

int quietOutput(const char *, va_list) {
    return 0;
}

// The board's port map over unit 0, as the bring-up makes it.
diagPortRec *boardMap(benchmark::State &state) {
    static diagPortRec *ext1 = nullptr;
    if (ext1 != nullptr) return ext1;
    if (!benchportmap::up()) {
        state.SkipWithError("no port map");
        return nullptr;
    }
    ext1 = getDSWUnitPort(0, kExt1);
    if (ext1 == nullptr) state.SkipWithError("no External 1");
    return ext1;
}

bool attach(benchmark::State &state, diagDSWHooks_t *saved) {
    if (boardMap(state) == nullptr) return false;
    *saved = diagDSWHooks;
    diagDSWHooks.result = quietResult;
    diagDSWHooks.message = quietMessage;
    if (diagDSW_SOC_attach(0) != PASSED) {
        state.SkipWithError(failedStep);
        diagDSWHooks = *saved;
        return false;
    }
    board::setFarEnd(kExt1, board::FarEnd::plug);
    switchstart::openLinkGate();
    return true;
}

void BM_EngineFrames(benchmark::State &state) {
    diagDSWHooks_t saved{};
    if (!attach(state, &saved)) return;
    if (diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_MAC, 1000) == FAILED) {
        state.SkipWithError(failedStep);
        (void)diagDSW_lb_done(1, -1);
        diagDSWHooks = saved;
        return;
    }
    int failed = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int len : {64, 1024}) {
            int iters = 0, fails = 0;
            (void)diagDSW_lb_test(len, 12, LB_Pat, LB_Plen, &iters, &fails);
            failed += fails + (12 - iters);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    (void)diagDSW_lb_done(1, -1);
    diagDSWHooks = saved;
    if (failed != 0) state.SkipWithError("frames failed");
    engineSeconds = total / double(state.iterations());
    state.counters["us_per_frame"] = engineSeconds / 24 * 1e6;
}
BENCHMARK(BM_EngineFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ExternalMacTest(benchmark::State &state) {
    diagDSWHooks_t saved{};
    if (!attach(state, &saved)) return;
    const diagOutputFn previous = diagOutputSet(quietOutput);
    diagPortRec &p = *boardMap(state);
    int failed = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        failed += diagLBTest(&p, nullptr, DIAG_LB_TEST_MAC) != PASSED;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    diagOutputSet(previous);
    diagDSWHooks = saved;
    if (failed != 0) state.SkipWithError(failedStep);
    const double each = total / double(state.iterations());
    constexpr double kWaits = 6.0;  // one second per length and speed
    state.counters["wait_s"] = kWaits;
    state.counters["ratio"] = engineSeconds > 0 ? each / engineSeconds : 0.0;
    state.counters["ratio_nowait"] = engineSeconds > 0 ? (each - kWaits) / engineSeconds : 0.0;
}
// An iteration lasts some 6 s (its waits): a brief run takes one, a full run as many as it asks.
BENCHMARK(BM_ExternalMacTest)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "port_lb_bench");
}
