// Packet transmit's speed to a socket at port 5's far end, read and discarded by a host thread:
// synchronous single sends, asynchronous sends with callbacks and arrays of 16, at 64 and 1518
// bytes, and a send to three ports by the copy. Each "ratio" counter is the send's cost in units
// of a memcpy of the same bytes.
// Goals: 20,000 packets/s by synchronous single sends at 64 bytes, 100,000/s in arrays of 16.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "bench/bench_check.h"
#include "bench/bench_sink.h"
#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/pkt/tx.h"
#include "host/board/ports.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/thread.h"
#include "soc/drv/init.h"

namespace {

constexpr int kBatch = 16;

bool unitReady() {
    static const bool up = [] {
        benchtask::startClock();
        return soc_reset_init(0) == 0 && dsw_attach(0, nullptr, nullptr, 0) == 0 &&
               dsw_tx_init(0) == 0;
    }();
    return up;
}

// A tagged frame of `len` bytes (the last 4 the FCS slot) in DMA memory, to `ports`.
struct Packets {
    std::vector<dsw_pkt_t> pkt;
    std::vector<dsw_pkt_t *> ptr;
    uint8_t *data = nullptr;
    Packets(int count, int len, pbmp_t ports) : pkt(size_t(count)), ptr(size_t(count)) {
        data = static_cast<uint8_t *>(soc_cm_salloc(0, len, "tx bench"));
        std::memset(data, 0, size_t(len));
        std::memset(data, 0xff, 6);
        data[6] = 0x02;
        data[12] = 0x81;
        data[15] = 0x01;
        data[16] = 0x08;
        for (int i = 0; i < count; ++i) {
            dsw_pkt_t &p = pkt[size_t(i)];
            p = dsw_pkt_t{};
            p.inline_blk = {data, len};
            p.pkt_data = &p.inline_blk;
            p.block_count = 1;
            p.tx_pbmp = ports;
            ptr[size_t(i)] = &p;
        }
    }
    ~Packets() { soc_cm_sfree(0, data); }
};

pbmp_t port5() {
    return pbmp_t{{1u << 5, 0}};
}

struct Done {
    std::atomic<int> seen{0};
    int want = 0;
    sal_sem_id sem = nullptr;
};
void countDone(int, dsw_pkt_t *, void *cookie) {
    auto *d = static_cast<Done *>(cookie);
    if (d->seen.fetch_add(1) + 1 == d->want) sal_sem_give(d->sem);
}

// Runs `send` (one batch of `packets` packets of `len` bytes, `atPort5` of them to port 5's far
// end) against a memcpy of the same bytes; every frame must reach the far end whole.
template <typename Send>
void sendBatches(benchmark::State &state, int packets, int atPort5, Send &&send) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    benchsink::Sink sink;
    if (!sink.open()) {
        state.SkipWithError("no socket far end");
        return;
    }
    const size_t bytes = size_t(packets) * size_t(state.range(0));
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    bool ok = true;
    benchtask::timeRatio(
        state, [&] { ok = ok && send(); },
        [&] {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::ClobberMemory();
        });
    if (!ok) state.SkipWithError("a send failed");
    if (ok && !sink.allReceived()) state.SkipWithError("the far end dropped frames");
    // The driver pads a tagged frame under 68 bytes (a runt once its tag is gone) to 68.
    const uint64_t runs = uint64_t(state.iterations());
    const uint64_t onWire = uint64_t(std::max<int64_t>(state.range(0), 68));
    if (benchcheck::countWork(state, sink.frames(), runs * uint64_t(atPort5), "frames at port 5",
                              onWire, sink.bytes())) {
        state.SetItemsProcessed(int64_t(runs) * packets);
        state.SetBytesProcessed(int64_t(runs) * int64_t(bytes));
    }
}

void BM_TxSync(benchmark::State &state) {
    Packets p(1, int(state.range(0)), port5());
    sendBatches(state, kBatch, kBatch, [&] {
        for (int i = 0; i < kBatch; ++i) {
            if (dsw_tx(0, p.ptr[0], nullptr) != 0) return false;
        }
        return true;
    });
}
BENCHMARK(BM_TxSync)->Arg(64)->Arg(1518)->UseRealTime();

void BM_TxAsync(benchmark::State &state) {
    Packets p(kBatch, int(state.range(0)), port5());
    Done done;
    done.sem = sal_sem_create("bench tx", 1, 0);
    for (dsw_pkt_t &k : p.pkt) k.callback = countDone;
    sendBatches(state, kBatch, kBatch, [&] {
        done.want = done.seen.load() + kBatch;
        for (dsw_pkt_t *k : p.ptr) {
            if (dsw_tx(0, k, &done) != 0) return false;
        }
        return sal_sem_take(done.sem, 2000000) == 0;
    });
    sal_sem_destroy(done.sem);
}
BENCHMARK(BM_TxAsync)->Arg(64)->Arg(1518)->UseRealTime();

void BM_TxArray(benchmark::State &state) {
    Packets p(kBatch, int(state.range(0)), port5());
    sendBatches(state, kBatch, kBatch,
                [&] { return dsw_tx_array(0, p.ptr.data(), kBatch, nullptr, nullptr) == 0; });
}
BENCHMARK(BM_TxArray)->Arg(64)->Arg(1518)->UseRealTime();

// One packet to ports 3, 5 and 7, sent once per port: items are copies.
void BM_TxThreePorts(benchmark::State &state) {
    Packets p(1, int(state.range(0)), pbmp_t{{(1u << 3) | (1u << 5) | (1u << 7), 0}});
    sendBatches(state, 3, 1, [&] { return dsw_tx(0, p.ptr[0], nullptr) == 0; });
}
BENCHMARK(BM_TxThreePorts)->Arg(64)->Arg(1518)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "tx_bench");
}
