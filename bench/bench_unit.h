// Unit 0 attached over the chip model for the benchmarks, with the driver's output silenced.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_task.h"
#include "bsp/usrConfig.h"
#include "dsw/control.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "sal/appl/io.h"
#include "sal/core/dpc.h"
#include "shell/sysconf.h"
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

}  // namespace benchunit
