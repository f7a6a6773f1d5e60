// The packet watcher's speed in RX mode: frames put on port 5's wire in batches of 64, flooded to
// the CPU in VLAN 1, taken by the watcher with reporting off and with decode on (its printing
// off the console), beside the receive path with a callout that only frees the packet; and
// d_packet_format of a 60-byte ICMP echo beside snprintf of its hex dump.
// Goals: the watcher at most 1.5x the receive path's time per frame with reporting off, at most
// 4x with decode; the decode at most 5x the hex dump.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/pkt/rx.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/io.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "shell/packet/decode.h"
#include "shell/parse.h"
#include "shell/packet/pcktwatch.h"
#include "soc/drv/init.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kBatch = 64;
// A 60-byte ICMP echo request (10.0.0.5 to 10.0.0.1), without FCS.
const uint8_t kEcho[60] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00,
                           0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1c, 0x12, 0x34, 0x00, 0x00,
                           0x40, 0x01, 0x54, 0xa8, 0x0a, 0x00, 0x00, 0x05, 0x0a, 0x00, 0x00,
                           0x01, 0x08, 0x00, 0xf7, 0xf7, 0x00, 0x07, 0x00, 0x01};

board::Frame broadcastFrame() {
    std::vector<uint8_t> f(kEcho, kEcho + sizeof kEcho);
    std::memset(f.data(), 0xff, 6);  // flooded to the CPU in VLAN 1
    return board::withFcs(f);
}

bool unitReady() {
    return benchunit::attachedUnitUp();
}

int freeOnly(int unit, dsw_pkt_t *pkt, void *) {
    dsw_rx_free(unit, pkt->alloc_buf);
    return DSW_RX_HANDLED_OWNED;
}

void watcherCommand(const char *line) {
    args_t a{};
    diag_parse_args(line, nullptr, &a);
    a.arg_command = args_next(&a);
    pw_command(0, &a);
}

// Frames through the receive path to a callout that frees them (mode 0) or to the watcher with
// reporting off (1) or decoding each frame (2). A batch is done when its last frame has reached
// the receive thread's callouts (a waiter's semaphore); all must have reached their owner by the
// end: the watcher's records run out unless its thread keeps up.
void watch(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    board::resetPorts();
    const int mode = int(state.range(0));
    printk_cons_enable(0);
    dsw_rx_cfg_t cfg = dsw_rx_default_cfg;
    cfg.all_cos_pps = 0;
    if (mode == 0) {
        dsw_rx_register(0, "bench", freeOnly, 100, nullptr, 0xC0FF);
        dsw_rx_start(0, &cfg);
    } else {
        {
            // The stop waits for the receive thread in half-second polls: not what is measured.
            benchtask::FastTargetTime fast;
            dsw_rx_stop(0, nullptr);
        }
        watcherCommand("rovodovovidoz rate 0");
        watcherCommand(mode == 2 ? "rovodovovidoz report +decode" : "rovodovovidoz quiet");
        watcherCommand("rovodovovidoz start");
    }
    const board::Frame f = broadcastFrame();
    const int before = RX_CTL(0)->owned;
    benchunit::FrameWaiter waiter;
    const bool ok = waiter.batches(
        state, kBatch,
        [&] {
            for (int i = 0; i < kBatch; ++i) board::portReceive(5, f);
        },
        [] { return int64_t(RX_CTL(0)->owned); });
    if (!ok) state.SkipWithError("frames did not arrive");
    benchcheck::countWork(state, uint64_t(RX_CTL(0)->owned - before),
                          uint64_t(state.iterations()) * kBatch, "packets received");
    {
        benchtask::FastTargetTime fast;  // the stops' waits, as above
        if (mode == 0) {
            dsw_rx_unregister(0, freeOnly, 100);
            dsw_rx_stop(0, nullptr);
        } else {
            watcherCommand("rovodovovidoz stop");
            watcherCommand("rovodovovidoz quiet");
        }
    }
    printk_cons_enable(1);
    board::resetPorts();
}
BENCHMARK(watch)->ArgName("receive0_off1_decode2")->DenseRange(0, 2)->UseRealTime();

void BM_DecodeEcho(benchmark::State &state) {
    std::vector<char> out(D_PACKET_BUFSZ);
    for (auto _ : state) {
        d_packet_vformat("Packet[1]: ", out.data(), 1, kEcho, sizeof kEcho);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeEcho);

// The same bytes as a hex dump: the least a text of the packet costs.
void BM_HexDumpEcho(benchmark::State &state) {
    std::vector<char> out(D_PACKET_BUFSZ);
    for (auto _ : state) {
        char *p = out.data();
        for (size_t i = 0; i < sizeof kEcho; i++) p += std::snprintf(p, 4, "%02x ", kEcho[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HexDumpEcho);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "shell_pw_bench");
}
