// Frames through the booted unit's pipeline alone (in process, no far-end threads): 64-byte and
// 1,518-byte unicast frames from external port 40 to blade port 24, in one run without field
// rules (the L2 stage's static entry sends them) and with the pass-through bring-up's 47 rules
// installed (their redirect sends them the same way). Counters: "off_fps" and "rules_fps", the
// medians of three runs of each; "ratio", the per-frame cost with the rules over without.
// Goals: 1,000,000 frames/s through the rules at 64 bytes, the ratio at most 1.25.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_field.h"
#include "bench/bench_unit.h"
#include "dsw/field.h"
#include "dsw/l2.h"
#include "dsw/records.h"
#include "host/board/ports.h"
#include "soc/l2x.h"
#include "test/support/switch_start.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchfield::kBlade;
using benchfield::kExt;

uint8_t kDst[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x99};

board::Frame unicastFrame(size_t len) {
    std::vector<uint8_t> f(len - 4, 0);
    std::memcpy(f.data(), kDst, 6);
    const uint8_t src[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x40};
    std::memcpy(f.data() + 6, src, 6);
    f[12] = 0x08;
    return board::withFcs(f);
}

// Frames per second of `n` frames from the external port; *arrived false when any did not reach
// the blade port's peer.
double rate(const board::Frame &f, int n, bool *arrived) {
    const uint64_t before = board::framesOut(kBlade);
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) board::portReceive(kExt, f);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    board::clearPeerFrames(kBlade);
    *arrived = board::framesOut(kBlade) - before == uint64_t(n);
    return s > 0 ? n / s : 0.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_PipelinePassThrough(benchmark::State &state) {
    board::resetPorts();
    if (!switchstart::framePortsUp({kBlade})) {
        state.SkipWithError("the frame path did not come up");
        return;
    }
    // Without rules the L2 stage sends the frames where the rules would.
    soc_fb_l2x_delete_all(0);
    dsw_l2_addr_t a;
    dsw_l2_addr_t_init(&a, kDst, 1);
    a.port = kBlade;
    a.flags = DSW_L2_STATIC;
    if (dsw_l2_addr_add(0, &a) < 0) {
        state.SkipWithError("the static entry was refused");
        return;
    }
    const board::Frame f = unicastFrame(size_t(state.range(0)));
    const int n = state.range(0) > 100 ? 50000 : 100000;
    std::vector<double> off, rules;
    const char *error = nullptr;
    for (auto _ : state) {
        bool a1 = false, a2 = false;
        off.push_back(rate(f, n, &a1));
        state.PauseTiming();
        int gid = 0, moves = 0;
        const bool ok = benchfield::bringUpRules(&gid, &moves);
        state.ResumeTiming();
        rules.push_back(rate(f, n, &a2));
        state.PauseTiming();
        dsw_field_entry_destroy_all(0);
        dsw_field_group_destroy(0, gid);
        state.ResumeTiming();
        if (!ok || !a1 || !a2) {
            error = !ok ? "a rule was refused"
                    : !a1 ? "frames without rules did not arrive"
                          : "frames through the rules did not arrive";
            break;
        }
    }
    dsw_l2_addr_delete(0, kDst, 1);
    board::resetPorts();
    if (error != nullptr) {
        state.SkipWithError(error);
        return;
    }
    const double o = median(off), r = median(rules);
    state.counters["off_fps"] = o;
    state.counters["rules_fps"] = r;
    state.counters["ratio"] = r > 0 ? o / r : 0.0;
}
BENCHMARK(BM_PipelinePassThrough)->Arg(64)->Arg(1518)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "frames_bench");
}
