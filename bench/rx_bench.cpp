// Packet receive's speed, with the receive limits off (all_cos_pps 0): frames sent into a socket at
// port 5's far end (second argument 1), or put on port 5's wire directly (0), in batches of 64
// reach a callout in the receive thread, or one in interrupt context, beside a
// memcpy of the same bytes; and a take-and-return pair of the receive pool beside malloc and free
// and the firmware's guarded allocator.
// Goals: 50,000 packets/s to a thread callout at 64 bytes, 100,000/s to an interrupt callout; the
// pool pair at least as fast as malloc and free.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "bench/bench_check.h"
#include "bench/bench_unit.h"
#include "dsw/control.h"
#include "dsw/pkt/rx.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "soc/drv/init.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kBatch = 64;
std::vector<uint8_t> frameOf(size_t len) {
    std::vector<uint8_t> f(len - 4, 0);
    std::memset(f.data(), 0xff, 6);
    f[6] = 0x02;
    f[12] = 0x81;  // tagged, priority 0, VLAN 1
    f[15] = 0x01;
    f[16] = 0x08;
    return board::withFcs(f);
}

struct Counter {
    std::atomic<int> seen{0};
    std::atomic<uint64_t> bytes{0};
    int want = 0;
    sal_sem_id done = nullptr;
};

int countPacket(int, dsw_pkt_t *pkt, void *cookie) {
    auto *c = static_cast<Counter *>(cookie);
    c->bytes += pkt->tot_len;
    if (c->seen.fetch_add(1) + 1 == c->want) sal_sem_give(c->done);
    return DSW_RX_HANDLED;
}

bool unitReady() {
    return benchunit::attachedUnitUp();
}

// The receive, started once for every row: stopping it waits for its thread in half-second
// polls, a cost of set-up, not of packets. Each row registers its own callout.
bool receiveRunning() {
    static const bool running = [] {
        if (!unitReady()) return false;
        dsw_rx_cfg_t cfg = dsw_rx_default_cfg;
        cfg.all_cos_pps = 0;
        cfg.pkt_size = 2048;
        // 128 buffers in the ring: a batch never waits for a refill.
        cfg.chan_cfg[1].chains = 8;
        cfg.pkts_per_chain = 16;
        return dsw_rx_start(0, &cfg) == 0;
    }();
    return running;
}

void receiveTo(benchmark::State &state, uint32_t flags) {
    if (!receiveRunning()) {
        state.SkipWithError("receive did not start");
        return;
    }
    board::resetPorts();
    Counter counter;
    counter.done = sal_sem_create("bench rx", 1, 0);
    constexpr uint8_t kPriority = 100;
    if (dsw_rx_register(0, "bench", countPacket, kPriority, &counter, flags | 0xff) < 0) {
        state.SkipWithError("the callout was not registered");
        sal_sem_destroy(counter.done);
        return;
    }
    const bool viaSocket = state.range(1) != 0;
    const std::string path = "/tmp/qel_rx_bench." + std::to_string(getpid());
    int fd = -1;
    if (viaSocket) {
        std::string error;
        fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        if (!board::setFarEndPath(5, board::FarEnd::socket, path, &error) || fd < 0 ||
            connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            state.SkipWithError("no socket far end");
            if (fd >= 0) close(fd);
            (void)dsw_rx_unregister(0, countPacket, kPriority);
            sal_sem_destroy(counter.done);
            return;
        }
    }
    const board::Frame f = frameOf(size_t(state.range(0)));
    for (auto _ : state) {
        counter.want = counter.seen.load() + kBatch;
        for (int i = 0; i < kBatch; ++i) {
            if (viaSocket) {
                send(fd, f.data(), f.size(), 0);
            } else {
                board::portReceive(5, f);
            }
        }
        if (sal_sem_take(counter.done, 2000000) != 0) {
            state.SkipWithError("packets did not arrive");
            break;
        }
    }
    benchcheck::countWork(state, uint64_t(counter.seen.load()),
                          uint64_t(state.iterations()) * kBatch, "packets",
                          uint64_t(state.range(0)), counter.bytes.load());
    if (viaSocket) {
        close(fd);
        unlink(path.c_str());
    }
    board::resetPorts();
    (void)dsw_rx_unregister(0, countPacket, kPriority);
    sal_sem_destroy(counter.done);
}

void BM_RxThreadCallout(benchmark::State &state) {
    receiveTo(state, 0);
}
BENCHMARK(BM_RxThreadCallout)->ArgsProduct({{64, 1518}, {1, 0}})->UseRealTime();

void BM_RxInterruptCallout(benchmark::State &state) {
    receiveTo(state, DSW_RCO_F_INTR);
}
BENCHMARK(BM_RxInterruptCallout)->ArgsProduct({{64, 1518}, {1, 0}})->UseRealTime();

// What a packet costs at least: its bytes copied once.
void BM_RxMemcpy(benchmark::State &state) {
    std::vector<uint8_t> a(size_t(state.range(0)), 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RxMemcpy)->Arg(64)->Arg(1518);

void BM_PoolTakeReturn(benchmark::State &state) {
    if (!dsw_rx_pool_setup_done() && dsw_rx_pool_setup(-1, 13316) != 0) {
        state.SkipWithError("no pool");
        return;
    }
    for (auto _ : state) {
        void *buf = nullptr;
        dsw_rx_pool_alloc(0, 2048, 0, &buf);
        benchmark::DoNotOptimize(buf);
        dsw_rx_pool_free(0, buf);
    }
    state.SetItemsProcessed(state.iterations());
    dsw_rx_pool_cleanup();
}
BENCHMARK(BM_PoolTakeReturn);

void BM_MallocFree(benchmark::State &state) {
    for (auto _ : state) {
        void *buf = std::malloc(13320);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree);

// The firmware's own guarded allocator, the pool's alternative on the target.
void BM_SalAllocFree(benchmark::State &state) {
    for (auto _ : state) {
        void *buf = sal_alloc(13320, "bench");
        benchmark::DoNotOptimize(buf);
        sal_free(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SalAllocFree);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runBenchmarks(argc, argv, "rx_bench");
}
