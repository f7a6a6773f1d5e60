// Trunks and L2 multicast on an initialised unit, in one run:
// - frames a second from port 20 to a known station on port 7 (the known-unicast figure), to a
//   station behind a three-member trunk, and to a group of the 14 blade ports (17 to 30); the
//   group's frames counted per copy (13: the sender, port 20, is one of the group and gets none);
//   goal: a trunk frame and a group copy cost at most 1.5 times a known-unicast frame;
// - dsw_trunk_set of eight members a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/bench_unit.h"
#include "dsw/dispatch.h"
#include "dsw/records.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/sbus.h"
#include "test/support/frames.h"

namespace {

constexpr uint64_t kStation = 0x000a0b0c0d07ull;
constexpr uint64_t kBehindTrunk = 0x000a0b0c0d08ull;
constexpr uint64_t kGroup = 0x01005e010203ull;
constexpr uint64_t kSender = 0x000a0b0c0d14ull;
constexpr int kGroupPorts = 14;

std::vector<uint8_t> frame(uint64_t da, uint64_t sa) {
    std::vector<uint8_t> f = testframes::macHeader(da, sa);
    f.insert(f.end(), {0x81, 0x00, 0x00, 0x01, 0x08, 0x00});
    f.resize(60, 0x5a);
    return board::withFcs(f);
}

dsw_trunk_add_info_t members(std::initializer_list<int> ports) {
    dsw_trunk_add_info_t t;
    dsw_trunk_add_info_t_init(&t);
    t.member_count = int(ports.size());
    t.psc = 1;
    t.dlf_member = t.mc_member = t.ipmc_member = -1;
    int i = 0;
    for (int p : ports) t.member_port[i++] = p;
    return t;
}

int trunkId = -1;

bool unitReady() {
    static const bool up = [] {
        if (!switchstart::framePortsUp({6, 7, 8, 10, 20})) return false;
        for (int p = 17; p < 17 + kGroupPorts; ++p) board::setFarEnd(p, board::FarEnd::peer);
        dsw_trunk_add_info_t t = members({6, 8, 10});
        if (dsw_trunk_create(0, &trunkId) != 0 || dsw_trunk_set(0, trunkId, &t) != 0) return false;
        board::portReceive(7, frame(kSender, kStation));      // learned on port 7
        board::portReceive(8, frame(kSender, kBehindTrunk));  // learned as the trunk
        dsw_mac_t group = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
        dsw_mcast_addr_t m;
        dsw_mcast_addr_t_init(&m, group, 1);
        for (int p = 17; p < 17 + kGroupPorts; ++p) m.pbmp.pbits[0] |= 1u << p;
        return dsw_mcast_addr_add(0, &m) == 0;
    }();
    return up;
}

void clearPeers() {
    for (int p = 1; p < board::kPortCount; ++p) board::clearPeerFrames(p);
}

// range(0): 0 known unicast, 1 a trunk destination, 2 the group (items are copies).
void BM_FramesTo(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    const uint64_t da[] = {kStation, kBehindTrunk, kGroup};
    const std::vector<uint8_t> f = frame(da[state.range(0)], kSender);
    // Where each frame goes: the station's port, one of the trunk's members, every group port.
    auto arrived = [&] {
        switch (state.range(0)) {
            case 0:
                return benchunit::framesOut({7});
            case 1:
                return benchunit::framesOut({6, 8, 10});
            default: {
                uint64_t n = 0;
                for (int p = 17; p < 17 + kGroupPorts; ++p) n += board::framesOut(p);
                return n;
            }
        }
    };
    // A group frame leaves every member but the port it came in on.
    const uint64_t copies = state.range(0) == 2 ? kGroupPorts - 1 : 1;
    const uint64_t before = arrived();
    int n = 0;
    for (auto _ : state) {
        board::portReceive(20, f);
        if (++n % 1024 == 0) {
            state.PauseTiming();
            clearPeers();
            state.ResumeTiming();
        }
    }
    clearPeers();
    const char *where[] = {"port 7", "the trunk", "the group's ports"};
    benchunit::expectArrivals(state, arrived() - before, state.iterations() * copies,
                              where[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * copies);
}
BENCHMARK(BM_FramesTo)->ArgName("dest")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_TrunkSetEight(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    int t = -1;
    if (dsw_trunk_create(0, &t) != 0) {
        state.SkipWithError("no trunk id");
        return;
    }
    dsw_trunk_add_info_t a = members({32, 33, 34, 35, 36, 37, 38, 39});
    for (auto _ : state) {
        if (dsw_trunk_set(0, t, &a) != 0) {
            state.SkipWithError("dsw_trunk_set failed");
            break;
        }
    }
    dsw_trunk_destroy(0, t);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrunkSetEight)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "trunk_bench");
}
