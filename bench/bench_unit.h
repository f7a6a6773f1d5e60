// Unit 0 attached over the chip model for the benchmarks, with the driver's output silenced.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_task.h"
#include "bsp/usrConfig.h"
#include "dsw/control.h"
#include "dsw/pkt/rx.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "sal/appl/io.h"
#include "sal/core/dpc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "shell/system/sysconf.h"
#include "soc/drv/cm.h"
#include "soc/drv/init.h"
#include "soc/reg.h"
#include "test/support/switch_start.h"

namespace benchunit {

// A register every unit has (ING_CONFIG), the benchmarks' S-channel read.
constexpr uint32_t kIngConfig = 0x1780000;

// n S-channel register reads of unit 0, the unit of cost the ratio counters compare against.
inline void schanReads(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) soc_reg32_read(0, kIngConfig, &v);
    benchmark::DoNotOptimize(v);
}

inline int quietOut(uint32_t, const char *, va_list) {
    return 0;
}
inline int quietCheck(uint32_t) {
    return 0;
}

// The board, the device manager and unit 0, the driver's output given to `out` (silenced by
// default); true when the unit attached.
inline bool unitUp(int (*out)(uint32_t, const char *, va_list) = quietOut) {
    board::ramInit(true);
    chip::attachToBoard();
    sal_console_init();
    sal_dpc_init();
    const soc_cm_init_vectors_t hooks = {out, quietCheck, nullptr};
    soc_cm_init(&hooks);
    bde_create();
    if (soc_cm_device_create(0xb218, 1, nullptr) != 0) return false;
    return sysconf_attach(0) == 0;
}

// Unit 0 reset and initialised with the switch API over it (ports probed, every module up), the
// start-up's gate open as the unit tests open it, so that the ports' enables take effect; at a
// fast time scale (FastTargetTime): the bring-up's waits are not what a benchmark measures.
inline bool switchUp(int (*out)(uint32_t, const char *, va_list) = quietOut) {
    benchtask::startClock();
    dsw_initialization_done_set(1);
    benchtask::FastTargetTime fast;
    return unitUp(out) && soc_reset_init(0) == 0 && dsw_init(0) >= 0;
}

// Unit 0 reset and attached to the switch API without the modules' init, VLAN 1 open: the
// receive and transmit benchmarks' unit, once per program (the reset at a fast time scale).
inline bool attachedUnitUp() {
    static const bool up = [] {
        benchtask::startClock();
        {
            benchtask::FastTargetTime fast;
            if (soc_reset_init(0) != 0) return false;
        }
        switchstart::openVlan1();
        return dsw_attach(0, nullptr, nullptr, 0) == 0;
    }();
    return up;
}

// The frames that left `ports` toward their far ends so far (all of them, where a peer keeps only
// the last kPeerFrames).
inline uint64_t framesOut(std::initializer_list<int> ports) {
    uint64_t n = 0;
    for (int p : ports) n += board::framesOut(p);
    return n;
}

// A run's arrivals: `arrived` of the `expected` frames reached `where`. Counter "arrived" is the
// share that did; an error when none did, more did than were sent, or fewer than `share` of them
// (a run of frames the pipeline dropped, or copied, measures something else). 1, the default,
// wants every frame; a benchmark whose stages drop frames by design gives the share it expects.
inline void expectArrivals(benchmark::State &state, uint64_t arrived, uint64_t expected,
                           const std::string &where, double share = 1.0) {
    state.counters["arrived"] = expected ? double(arrived) / double(expected) : 0.0;
    if (arrived == 0 || arrived > expected || double(arrived) < share * double(expected)) {
        static std::string error;
        error = std::to_string(arrived) + " of " + std::to_string(expected) + " frames reached " +
                where;
        state.SkipWithError(error.c_str());
    }
}

// Sends `frame` into port `in` once an iteration; every frame must reach port `out`'s peer (or
// `share` of them, see expectArrivals).
inline void framesThrough(benchmark::State &state, int in, int out,
                          const std::vector<uint8_t> &frame, double share = 1.0) {
    const uint64_t before = board::framesOut(out);
    for (auto _ : state) board::portReceive(in, frame);
    board::clearPeerFrames(out);
    expectArrivals(state, board::framesOut(out) - before, state.iterations(),
                   "port " + std::to_string(out), share);
    state.SetItemsProcessed(state.iterations());
}

// The benchmark program's main over unit 0 with the switch API up (switchUp), as a kernel task.
inline int runOverSwitch(int argc, char **argv, const char *name) {
    return benchtask::runAsTask(argc, argv, [name] {
        if (switchUp()) return true;
        std::fprintf(stderr, "%s: unit 0 did not come up\n", name);
        return false;
    });
}

// The benchmark program's main: as a kernel task (the driver takes mutexes and sleeps), over the
// attached unit.
inline int runBenchmarks(int argc, char **argv, const char *name) {
    return benchtask::runAsTask(argc, argv, [name] {
        if (unitUp()) return true;
        std::fprintf(stderr, "%s: unit 0 did not attach\n", name);
        return false;
    });
}

// A callout of unit 0 ahead of the one a benchmark measures (priority 200): it counts the frames
// that reach the receive thread's callouts and passes each on, and gives a semaphore when the
// last of a batch has come, so that a row waits for its frames without sleeping through ticks.
class FrameWaiter {
  public:
    FrameWaiter() : done_(sal_sem_create("bench frames", 1, 0)) {}
    ~FrameWaiter() {
        stop();
        sal_sem_destroy(done_);
    }
    FrameWaiter(const FrameWaiter &) = delete;
    FrameWaiter &operator=(const FrameWaiter &) = delete;
    bool start() {
        registered_ = dsw_rx_register(0, "bench frames", seen, kPriority, this, 0xC0FF) == 0;
        return registered_;
    }
    void stop() {
        if (registered_) dsw_rx_unregister(0, seen, kPriority);
        registered_ = false;
    }
    // Before a batch of n frames is sent: the frame the wait ends at.
    void expect(int n) { want_ = seen_.load() + n; }
    // True once the batch has reached the callouts, false after two seconds without it.
    bool wait() { return sal_sem_take(done_, 2000000) == 0; }
    // A row: each iteration puts a batch of n frames on the wire (send) and waits for it; then,
    // outside the timing, until `counted` (what the measured callout has taken) has grown by
    // all of them, as the last frame's own callout may still be running. False when a batch
    // did not come or the waiter could not be registered.
    template <typename Send, typename Counted>
    bool batches(benchmark::State &state, int n, Send send, Counted counted) {
        bool ok = start();
        const int64_t before = counted();
        for (auto _ : state) {
            if (!ok) break;
            expect(n);
            send();
            ok = wait();
        }
        const int64_t all = int64_t(state.iterations()) * n;
        for (int spin = 0; ok && counted() - before < all && spin < 2000; ++spin) sal_usleep(1000);
        stop();
        return ok;
    }

  private:
    static constexpr uint8_t kPriority = 200;
    static int seen(int, dsw_pkt_t *, void *cookie) {
        auto *w = static_cast<FrameWaiter *>(cookie);
        if (w->seen_.fetch_add(1) + 1 == w->want_.load()) sal_sem_give(w->done_);
        return DSW_RX_NOT_HANDLED;
    }
    sal_sem_id done_;
    bool registered_ = false;
    std::atomic<int> seen_{0};
    std::atomic<int> want_{-1};
};

}  // namespace benchunit
