// The data plane's speed: frames through the pipeline alone (into port 5 by its wire, out to port
// 6's peer), beside a plain memcpy of the same bytes; frames from the CPU out of port 5's plug and
// back to the CPU by interrupt-driven packet DMA in chains of 16, beside a memcpy plus a zlib
// crc32 of the bytes (what the engine must at least do per frame). Goals: 1,000,000 frames/s
// through the pipeline at 64 bytes; 50,000 frames/s through DMA at 64 bytes; the DMA path within
// 3 times memcpy plus crc32 per frame at 1518 bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "bench/bench_dma.h"
#include "bench/bench_unit.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "soc/drv/init.h"
#include "test/support/switch_start.h"

namespace {

using benchdma::frameOf;

void BM_PipelineFlood(benchmark::State &state) {
    if (!benchdma::openPath(state, 6, board::FarEnd::peer)) return;
    benchunit::framesThrough(state, 5, 6, frameOf(size_t(state.range(0))));
    board::resetPorts();
}
BENCHMARK(BM_PipelineFlood)->Arg(64)->Arg(1518);

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint8_t> a(size_t(state.range(0)), 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(1518);

void BM_MemcpyCrc32(benchmark::State &state) {
    std::vector<uint8_t> a(size_t(state.range(0)), 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(crc32(0, b.data(), uInt(b.size())));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyCrc32)->Arg(64)->Arg(1518);

constexpr int kClockVector = 70;
void clockTick(intptr_t) {
    tickAnnounce();
}

// Chains of 16 frames from channel 0 out of port 5's plug, received on channel 1.
void BM_DmaThroughPlug(benchmark::State &state) {
    // The chip initialisation waits in ticks.
    static const bool up = [] {
        intConnect(kClockVector, clockTick, 0);
        host::periodicInterrupt(kClockVector, sysClkRateGet());
        return soc_reset_init(0) == 0;
    }();
    if (!up) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    (void)benchdma::throughPlug(state, int(state.range(0)));
}
BENCHMARK(BM_DmaThroughPlug)->Arg(64)->Arg(1518)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "pktdma_bench");
}
