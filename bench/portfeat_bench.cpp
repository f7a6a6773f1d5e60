// The port features on an initialised unit, and the model's classification stages:
// - dsw_port_dscp_map_set of every code point of every Ethernet port (port -1: 3,456 entries
//   written) and dsw_port_egress_set of every module and port (-1, -1: 1,024 entries), a call
//   each, in ms;
// - frames a second from port 6 to a station on port 7, untagged IPv4, with the classification
//   lookups (MAC, subnet and protocol VLANs), DSCP trust and flood blocking on (argument 1)
//   beside the same frames with them off (0), in the same run; goal: the stages cost at most
//   1.25 times the frames without them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/bench_unit.h"
#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "soc/drv/control.h"
#include "test/support/frames.h"

namespace {

constexpr uint64_t kStation = 0x000a0b0c0d07ull;
constexpr uint64_t kSender = 0x000a0b0c0d06ull;

std::vector<uint8_t> frame(uint64_t da, uint64_t sa) {
    std::vector<uint8_t> f = testframes::macHeader(da, sa);
    // IPv4 from 10.1.2.3, DSCP 20.
    f.insert(f.end(), {0x08, 0x00, 0x45, 20 << 2, 0, 46, 0, 0,  0, 0, 64,
                       17,   0,    0,    10,      1, 2,  3, 10, 9, 9, 9});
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

void BM_DscpMapAllPorts(benchmark::State &state) {
    for (auto _ : state) {
        if (dsw_port_dscp_map_set(0, -1, -1, 10, 3) != 0) {
            state.SkipWithError("dsw_port_dscp_map_set failed");
            break;
        }
    }
}
BENCHMARK(BM_DscpMapAllPorts)->Unit(benchmark::kMillisecond);

void BM_EgressMaskAll(benchmark::State &state) {
    const pbmp_t all = SOC_INFO(0).all.bitmap;
    for (auto _ : state) {
        if (dsw_port_egress_set(0, -1, -1, all) != 0) {
            state.SkipWithError("dsw_port_egress_set failed");
            break;
        }
    }
}
BENCHMARK(BM_EgressMaskAll)->Unit(benchmark::kMillisecond);

void BM_FramesThroughClassification(benchmark::State &state) {
    if (!unitReady()) {
        state.SkipWithError("unit 0 did not initialise");
        return;
    }
    const bool on = state.range(0) != 0;
    // Lookups that classify into the port's own VLAN, so that every frame reaches the station.
    dsw_mac_t other = {0x00, 0x0a, 0x0b, 0x0c, 0x0d, 0x99};
    // Each run starts from none (the benchmark may run the function more than once).
    dsw_vlan_mac_delete_all(0);
    dsw_vlan_ip4_delete_all(0);
    dsw_port_protocol_vlan_delete_all(0, 6);
    int rv = 0;
    if (on) {
        rv |= dsw_vlan_mac_add(0, other, 1, 0);
        rv |= dsw_vlan_ip4_add(0, 0x0a010000, 0xffff0000, 1, 0);
        rv |= dsw_port_protocol_vlan_add(0, 6, 1, 0x0800, 1);
        rv |= dsw_port_dscp_map_set(0, 6, 20, 20, 3);
        rv |= dsw_port_flood_block_set(0, 6, 40, 7);
    } else {
        rv |= dsw_port_flood_block_set(0, 6, 40, 0);
    }
    for (int type : {8, 9}) rv |= dsw_vlan_control_port_set(0, 6, type, on ? 1 : 0);
    rv |= dsw_port_dscp_map_mode_set(0, 6, on ? 2 : 0);
    if (rv != 0) {
        state.SkipWithError("the stages did not set");
        return;
    }
    const std::vector<uint8_t> f = frame(kStation, kSender);
    benchunit::framesThrough(state, 6, 7, f);
}
BENCHMARK(BM_FramesThroughClassification)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return benchunit::runOverSwitch(argc, argv, "portfeat_bench");
}
