// The queue layer and the model's class-of-service stages on an initialised unit:
// - dsw_cosq_config_set(0, 4) over the 54 ports (about 2,500 S-channel accesses), in the unit's
//   S-channel mode; goal: under 100 ms a call;
// - frames a second from port 6 to a station on port 7 with storm control, the byte meters and
//   the back-pressure meter of port 6 and the egress meter of port 7 on (argument 1) beside the
//   same frames with them off (0), in the same run; goal: the stages cost at most 1.25 times the
//   frames without them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/bench_unit.h"
#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/sbus.h"
#include "test/support/frames.h"

namespace {

constexpr uint64_t kStation = 0x000a0b0c0d07ull;
constexpr uint64_t kSender = 0x000a0b0c0d06ull;

std::vector<uint8_t> frame(uint64_t da, uint64_t sa) {
    std::vector<uint8_t> f = testframes::macHeader(da, sa);
    f.insert(f.end(), {0x81, 0x00, 0xa0, 0x01, 0x08, 0x00});
    f.resize(60, 0x5a);
    return board::withFcs(f);
}

bool unitReady() {
    static const bool up = [] {
        if (!switchstart::framePortsUp({6, 7})) return false;
        board::portReceive(7, frame(kSender, kStation));  // the station is learned on port 7
        return true;
    }();
    return up;
}

void BM_CosqConfigSet(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    for (auto _ : state) {
        if (dsw_cosq_config_set(0, 4) != 0) {
            state.SkipWithError("dsw_cosq_config_set failed");
            break;
        }
    }
}
BENCHMARK(BM_CosqConfigSet)->Unit(benchmark::kMillisecond);

void BM_FramesThroughStages(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    const bool on = state.range(0) != 0;
    // Limits no frame of the run reaches, so that every frame takes the whole path.
    const int rv = dsw_rate_bcast_set(0, on ? 33554431 : 0, on ? 7 : 0, 6) |
                   dsw_rate_mcast_set(0, on ? 33554431 : 0, on ? 7 : 0, 6) |
                   dsw_rate_dlfbc_set(0, on ? 33554431 : 0, on ? 7 : 0, 6) |
                   dsw_rate_bandwidth_set(0, 6, 7, on ? 0x1ffffc0 : 0, on ? 134217 : 0) |
                   dsw_port_rate_ingress_set(0, 6, on ? 0xffffffffu : 0, on ? 134217 : 0) |
                   dsw_port_rate_egress_set(0, 7, on ? 0xffffffffu : 0, on ? 134217 : 0);
    if (rv != 0) {
        state.SkipWithError("the limits did not set");
        return;
    }
    const std::vector<uint8_t> f = frame(kStation, kSender);
    benchunit::framesThrough(state, 6, 7, f);
}
BENCHMARK(BM_FramesThroughStages)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "cosq_bench");
}
