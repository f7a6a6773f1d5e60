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

#include "bench/bench_unit.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel.h"
#include "sal/appl/dma.h"
#include "sal/core/thread.h"
#include "soc/dma/dma.h"
#include "soc/drv/init.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kChain = 16;
const pbmp_t kNone = {};

std::vector<uint8_t> frameOf(size_t len) {
    std::vector<uint8_t> f(len - 4, 0);
    std::memset(f.data(), 0xff, 6);
    f[6] = 0x02;
    f[12] = 0x08;
    return board::withFcs(f);
}

void BM_PipelineFlood(benchmark::State &state) {
    board::resetPorts();
    switchstart::openVlan1();
    if (!switchstart::openLinkGate()) {
        state.SkipWithError("the link gate did not open");
        return;
    }
    board::setFarEnd(6, board::FarEnd::peer);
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

void chainDone(int, dv_t *chain) {
    sal_sem_give(static_cast<sal_sem_id>(chain->dv_user4.ptr));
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
    board::resetPorts();
    switchstart::openVlan1();
    if (!switchstart::openLinkGate()) {
        state.SkipWithError("the link gate did not open");
        return;
    }
    board::setFarEnd(5, board::FarEnd::plug);
    int len = int(state.range(0));
    auto *tx_buf = static_cast<uint8_t *>(sal_dma_alloc(kChain * len, "bench tx"));
    auto *rx_buf = static_cast<uint8_t *>(sal_dma_alloc(kChain * (len + 4), "bench rx"));
    board::Frame f = frameOf(size_t(len));
    for (int i = 0; i < kChain; ++i) std::memcpy(tx_buf + i * len, f.data(), f.size());
    sal_sem_id rx_sem = sal_sem_create("bench rx", 1, 0);
    sal_sem_id tx_sem = sal_sem_create("bench tx", 1, 0);
    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, kChain);
    dv_t *tx = soc_dma_dv_alloc(0, DV_TX, kChain);
    uint64_t arrived = 0;
    bool timedOut = false;
    for (auto _ : state) {
        soc_dma_dv_reset(DV_RX, rx);
        soc_dma_dv_reset(DV_TX, tx);
        for (int i = 0; i < kChain; ++i) {
            soc_dma_desc_add(rx, rx_buf + i * (len + 4), uint16_t(len + 4), kNone, kNone, kNone, 0,
                             nullptr);
            soc_dma_desc_add(tx, tx_buf + i * len, uint16_t(len), kNone, kNone, kNone, 0, nullptr);
            soc_dma_desc_end_packet(tx);
        }
        for (dv_t *dv : {rx, tx}) {
            dv->dv_flags |= DV_F_NOTIFY_CHN;
            dv->dv_done_chain = chainDone;
        }
        rx->dv_user4.ptr = rx_sem;
        tx->dv_user4.ptr = tx_sem;
        soc_dma_start(0, -1, rx);
        soc_dma_start(0, -1, tx);
        if (sal_sem_take(tx_sem, 1000000) != 0 || sal_sem_take(rx_sem, 1000000) != 0) {
            timedOut = true;
            break;
        }
        arrived += uint64_t(kChain);
    }
    state.SetItemsProcessed(int64_t(arrived));
    benchunit::expectArrivals(state, arrived, uint64_t(state.iterations()) * kChain,
                              "the CPU through port 5's plug");
    if (timedOut) state.SkipWithError("a chain timed out");
    soc_dma_dv_free(0, rx);
    soc_dma_dv_free(0, tx);
    sal_sem_destroy(rx_sem);
    sal_sem_destroy(tx_sem);
    sal_dma_free(tx_buf);
    sal_dma_free(rx_buf);
    board::resetPorts();
}
BENCHMARK(BM_DmaThroughPlug)->Arg(64)->Arg(1518)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "pktdma_bench");
}
