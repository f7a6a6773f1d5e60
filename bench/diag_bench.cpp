// The pass-through class-of-service set-up, zv_dsw_reconfig_cosq(1), on the initialised unit: its
// time and S-channel operations beside the board's VLAN bring-up (BM_VlanBringUp) in the same
// run, since both run in the bring-up's watchdog window; goal: at most 0.2 times the VLAN
// bring-up ("ratio"). The diagnostic layer's packet engine: a test frame sent and received back
// through a MAC-looped port at time scale 100, in clock ticks per round trip ("ticks"; the
// engine's sleeps after a completion cost at least two; goal: at most three).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_unit.h"
#include "bench/bench_vlan.h"
#include "diag/switch/cosq.h"
#include "diag/switch/packet.h"
#include "diag/switch/startup.h"
#include "diag/switch/testFrame.h"
#include "dsw/dispatch.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "test/support/switch_start.h"

namespace {

double vlanBringUpSeconds = 0;

void BM_VlanBringUp(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) total += benchvlan::timedBringUp();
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

void quietResult(const char *, diagResult) {}
void quietMessage(const char *, int) {}

void BM_PacketRoundTrip(benchmark::State &state) {
    constexpr int kPort = 31;
    const diagDSWHooks_t saved = diagDSWHooks;
    diagDSWHooks.result = quietResult;
    diagDSWHooks.message = quietMessage;
    const uint8_t pattern[3] = {1, 2, 3};
    if (diagDSW_SOC_attach(0) != PASSED || dsw_port_loopback_set(0, kPort, 1) != 0 ||
        diag_packet_init(0, 1, 64, pattern, 3) != 0) {
        state.SkipWithError("engine or loop not set up");
        diagDSWHooks = saved;
        return;
    }
    switchstart::openVlan1();
    switchstart::forwardPorts({kPort});
    switchstart::openLinkGate();
    host::setTimeScale(100);
    uint64_t ticks = 0;
    int failed = 0;
    for (auto _ : state) {
        const uint32_t t0 = tickGet();
        if (diag_packet_send(0, 1, kPort, 1) != 0 || diag_packet_recv(0, 2, 1) != 0) ++failed;
        ticks += tickGet() - t0;
    }
    host::setTimeScale(1);
    if (failed != 0) state.SkipWithError("a round trip failed");
    state.counters["ticks"] = double(ticks) / double(state.iterations());
    (void)dsw_port_loopback_set(0, kPort, 0);
    (void)diag_dma_reset(0);
    diagDSWHooks = saved;
}
BENCHMARK(BM_PacketRoundTrip)->Iterations(200);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "diag_bench");
}
