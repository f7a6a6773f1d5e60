// Frames from the CPU out of port 5's plug and back to the CPU by interrupt-driven packet DMA in
// chains of 16: the DMA path's cost per frame, which the CPU packet engine's benchmarks set beside
// their own.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_unit.h"
#include "host/board/ports.h"
#include "sal/appl/dma.h"
#include "sal/core/thread.h"
#include "soc/dma/dma.h"
#include "test/support/switch_start.h"

namespace benchdma {

constexpr int kChain = 16;

// `len` bytes with the FCS: broadcast DA, SA 02:00:00:00:00:00, EtherType 0x0800, zeros.
inline std::vector<uint8_t> frameOf(size_t len) {
    std::vector<uint8_t> f(len - 4, 0);
    std::memset(f.data(), 0xff, 6);
    f[6] = 0x02;
    f[12] = 0x08;
    return board::withFcs(f);
}

// The ports back at their far ends' defaults, VLAN 1 open on every port and the link gate open,
// then `port`'s far end `farEnd`: the path a frame of these benchmarks takes. False (the error
// set on `state`) when the gate did not open.
inline bool openPath(benchmark::State &state, int port, board::FarEnd farEnd) {
    board::resetPorts();
    switchstart::openVlan1();
    if (!switchstart::openLinkGate()) {
        state.SkipWithError("the link gate did not open");
        return false;
    }
    board::setFarEnd(port, farEnd);
    return true;
}

inline void chainDone(int, dv_t *chain) {
    sal_sem_give(static_cast<sal_sem_id>(chain->dv_user4.ptr));
}

// Chains of 16 frames of `len` bytes from the unit's default transmit channel out of port 5's
// plug, received on its default receive channel, over an initialised unit 0; the wall time per
// frame (seconds), 0 when the run failed (its error set on `state`).
inline double throughPlug(benchmark::State &state, int len) {
    const pbmp_t none = {};
    if (!openPath(state, 5, board::FarEnd::plug)) return 0;
    auto *tx_buf = static_cast<uint8_t *>(sal_dma_alloc(kChain * len, "bench tx"));
    auto *rx_buf = static_cast<uint8_t *>(sal_dma_alloc(kChain * (len + 4), "bench rx"));
    const board::Frame f = frameOf(size_t(len));
    for (int i = 0; i < kChain; ++i) std::memcpy(tx_buf + i * len, f.data(), f.size());
    sal_sem_id rx_sem = sal_sem_create("bench rx", 1, 0);
    sal_sem_id tx_sem = sal_sem_create("bench tx", 1, 0);
    dv_t *rx = soc_dma_dv_alloc(0, DV_RX, kChain);
    dv_t *tx = soc_dma_dv_alloc(0, DV_TX, kChain);
    uint64_t arrived = 0;
    bool timedOut = false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        soc_dma_dv_reset(DV_RX, rx);
        soc_dma_dv_reset(DV_TX, tx);
        for (int i = 0; i < kChain; ++i) {
            soc_dma_desc_add(rx, rx_buf + i * (len + 4), uint16_t(len + 4), none, none, none, 0,
                             nullptr);
            soc_dma_desc_add(tx, tx_buf + i * len, uint16_t(len), none, none, none, 0, nullptr);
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
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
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
    if (timedOut || arrived != uint64_t(state.iterations()) * kChain || arrived == 0) return 0;
    return seconds / double(arrived);
}

}  // namespace benchdma
