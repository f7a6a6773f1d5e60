// The shell's packet commands against the layers beneath them.
// TX: "TX 10000" at 68 and 1,518 bytes (header mode Ieee, to port 5's socket far end, read and
// discarded by a host thread) beside a loop of 10,000 dsw_tx calls on the same packet record.
// RXMon: frames put on port 5's wire in batches of 64, flooded to the CPU, taken by the monitor's
// callback with enqueue batches of 64 (the freeing thread returns them) beside the callback
// returning them at once.
// Goals: TX at most 1.2x the dsw_tx loop's time per frame; the enqueuing callback at most 1.3x
// the one that returns at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_sink.h"
#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/pkt/rx.h"
#include "dsw/pkt/tx.h"
#include "host/board/ports.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/io.h"
#include "sal/core/time.h"
#include "shell/parse.h"
#include "shell/packet/txrx.h"
#include "soc/drv/init.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kPackets = 10000;
constexpr int kBatch = 64;

bool unitReady() {
    static const bool up = benchunit::attachedUnitUp() && dsw_tx_init(0) == 0;
    return up;
}

int command(cmd_result_t (*handler)(int, args_t *), const std::string &line) {
    args_t a{};
    diag_parse_args(line.c_str(), nullptr, &a);
    a.arg_command = args_next(&a);
    return handler(0, &a);
}

// Mode 0: TX 10000; mode 1: the dsw_tx loop on the record TX left ready.
void shellTx(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    benchsink::Sink sink;
    if (!sink.open()) {
        state.SkipWithError("no socket far end");
        return;
    }
    printk_cons_enable(0);
    const int len = int(state.range(0));
    const bool loop = state.range(1) != 0;
    _xd_init(0);
    const std::string line =
        "TX " + std::to_string(kPackets) + " PortBitMap=ge4 Length=" + std::to_string(len);
    bool ok = command(cmd_hdr_mode, "HeaderMode Ieee") == CMD_OK &&
              command(cmd_esw_tx, "TX 1 PortBitMap=ge4 Length=" + std::to_string(len)) == CMD_OK;
    xd_t *xd = xd_units[0];
    ok = ok && sink.allReceived();
    const uint64_t before = sink.frames();
    for (auto _ : state) {
        if (!ok) break;
        if (loop) {
            for (int i = 0; i < kPackets && ok; ++i) ok = dsw_tx(0, &xd->pkt, nullptr) == 0;
        } else {
            ok = command(cmd_esw_tx, line) == CMD_OK;
        }
    }
    printk_cons_enable(1);
    if (!ok) state.SkipWithError("a send failed");
    if (ok && !sink.allReceived()) state.SkipWithError("the far end dropped frames");
    benchcheck::countWork(state, sink.frames() - before, uint64_t(state.iterations()) * kPackets,
                          "frames at ge4's far end");
}
BENCHMARK(shellTx)
    ->ArgNames({"len", "dsw_tx_loop"})
    ->Args({68, 0})
    ->Args({68, 1})
    ->Args({1518, 0})
    ->Args({1518, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int returnAtOnce(int, dsw_pkt_t *, void *) {
    return DSW_RX_HANDLED;
}

board::Frame broadcastFrame() {
    std::vector<uint8_t> f(60, 0);
    std::memset(f.data(), 0xff, 6);  // flooded to the CPU in VLAN 1
    f[6] = 0x02;
    f[11] = 0x05;
    f[12] = 0x08;
    return board::withFcs(f);
}

// Mode 0: a callback that returns 2 at once; mode 1: RXMon's callback enqueuing in batches of 64.
void rxMon(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    board::resetPorts();
    const bool enqueue = state.range(0) != 0;
    printk_cons_enable(0);
    rxmon_cfg.all_cos_pps = 0;
    for (int &r : rxmon_cos_rates) r = 0;
    command(cmd_esw_rx_cfg, "RXCfg");  // applies the class rates
    if (enqueue) {
        command(cmd_esw_rx_mon, "RXMon start");
        command(cmd_esw_rx_mon, "RXMon enqueue " + std::to_string(kBatch));
    } else {
        dsw_rx_register(0, "bench", returnAtOnce, 100, nullptr, 0xC0FF);
        dsw_rx_start(0, &rxmon_cfg);
    }
    const board::Frame f = broadcastFrame();
    const int before = RX_CTL(0)->pkts;
    benchunit::FrameWaiter waiter;
    const bool ok = waiter.batches(
        state, kBatch,
        [&] {
            for (int i = 0; i < kBatch; ++i) board::portReceive(5, f);
        },
        [] { return int64_t(RX_CTL(0)->pkts); });
    if (!ok) state.SkipWithError("frames did not arrive");
    benchcheck::countWork(state, uint64_t(RX_CTL(0)->pkts - before),
                          uint64_t(state.iterations()) * kBatch, "packets received");
    {
        // The stop waits for the receive thread in half-second polls: not what is measured.
        benchtask::FastTargetTime fast;
        if (enqueue) {
            command(cmd_esw_rx_mon, "RXMon -enqueue");
            command(cmd_esw_rx_mon, "RXMon stop");
        } else {
            dsw_rx_unregister(0, returnAtOnce, 100);
            dsw_rx_stop(0, nullptr);
        }
    }
    printk_cons_enable(1);
    board::resetPorts();
}
BENCHMARK(rxMon)->ArgName("at_once0_enqueue64_1")->DenseRange(0, 1)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "shell_txrx_bench");
}
