// Routed frames over the chip model, in one run: 253 routes of random lengths 8 to 30 to next
// hops on ports 24 to 31 and the default route to the CPU, added through the public L3 calls,
// fill the 254 field-processor rules; 1,000 random destinations inside the routes' prefixes are
// sent into port 20 to the router's MAC, and every frame must leave the port a sorted-prefix
// reference gives (counted per port). Beside them, in the same iterations: the pipeline alone
// (frames to the same 1,000 destinations addressed to a neighbour's MAC, switched by its static
// L2 entry from port 20 to port 21, no routes installed), the same switched frames with the
// routes installed (every rule tried, none hits), and the reference's own lookup of the same
// destinations. Every row sends the same 1,000 different frames, so that none of them gains
// from one frame repeated (hot rows, the field stage's per-port memo of the last frame), and
// keeps as many at its far ends: each of the eight routed ports' peers keeps an eighth of the
// frames port 21's peer keeps, so that the routed row's records take no more of the caches than
// the switched rows' do. Counters:
// "alone_fps", "routed_fps", "switched_rules_fps" (per second of the sending thread's CPU time,
// where the pipeline runs; medians of the runs), "lookup_per_s" and "ratio", the per-frame cost
// routed over alone. Goal: a ratio of at most 1.5.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_task.h"
#include "bench/bench_unit.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/l2/l2.h"
#include "dsw/l3/l3.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "test/dsw/l3_routes.h"
#include "test/support/switch_start.h"

namespace {

using l3routes::expectedPort;
using l3routes::kEgressMac;
using l3routes::kRouterMac;
using l3routes::Route;

constexpr int kIn = 20, kSwitched = 21, kFirstOut = 24, kOuts = 8, kDestinations = 1000;
const uint8_t kNeighbour[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x21};  // on port 21, VLAN 10

pbmp_t portsOf(std::initializer_list<int> list, int first = 0, int count = 0) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    for (int port = first; port < first + count; ++port) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

bool staticEntry(const uint8_t *mac, int port, uint32_t flags) {
    dsw_l2_addr_t l2;
    dsw_l2_addr_t_init(&l2, const_cast<uint8_t *>(mac), 10);
    l2.flags = DSW_L2_STATIC | flags;
    l2.port = port;
    return dsw_l2_addr_add(0, &l2) == 0;
}

// What routerUp set up, taken down (what is not there is passed over).
void routerDown() {
    (void)dsw_l3_cleanup(0);
    (void)dsw_l2_addr_delete(0, const_cast<uint8_t *>(kRouterMac), 10);
    (void)dsw_l2_addr_delete(0, const_cast<uint8_t *>(kNeighbour), 10);
    (void)dsw_port_untagged_vlan_set(0, kIn, 1);
    (void)dsw_vlan_destroy(0, 10);
    (void)dsw_vlan_destroy(0, 20);
    board::resetPorts();
}

// Port 20 untagged in VLAN 10 with port 21 and the CPU, ports 24 to 31 untagged in VLAN 20, so
// that routed frames leave as the switched ones do, without a tag to insert; interface 1
// (MAC M) on VLAN 10 with its L2 entry marked L3, interface 2 (MAC M2) on VLAN 20; the
// neighbour's static entry on port 21; the out ports' peers keep an eighth of port 21's record
// each. The L3 module starts afresh.
bool routerUp() {
    std::vector<int> peers = {kIn, kSwitched};
    for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) peers.push_back(p);
    routerDown();
    if (!switchstart::framePortsUp(peers)) return false;
    for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) {
        if (!board::setPeerKeep(p, board::kPeerFrames / kOuts)) return false;
    }
    const pbmp_t outs = portsOf({}, kFirstOut, kOuts);
    return dsw_l3_init(0) >= 0 && dsw_vlan_create(0, 10) == 0 &&
           dsw_vlan_port_add(0, 10, portsOf({0, kIn, kSwitched}), portsOf({kIn, kSwitched})) == 0 &&
           dsw_port_untagged_vlan_set(0, kIn, 10) == 0 && dsw_vlan_create(0, 20) == 0 &&
           dsw_vlan_port_add(0, 20, outs, outs) == 0 &&
           l3routes::createInterface(1, kRouterMac, 10) == 0 &&
           l3routes::createInterface(2, kEgressMac, 20) == 0 &&
           staticEntry(kRouterMac, 0, DSW_L2_L3LOOKUP) && staticEntry(kNeighbour, kSwitched, 0);
}

// The 254 routes and the destinations, each with the port the reference gives; the same every run.
struct Table {
    std::vector<Route> routes, sorted;
    std::vector<uint32_t> destinations;
    std::vector<int> want;
};

Table makeTable() {
    std::mt19937 rng(74);
    Table t;
    t.routes = l3routes::randomRoutes(rng, kFirstOut, kOuts);
    t.sorted = l3routes::longestFirst(t.routes);
    // Inside a route's prefix, so that every frame is routed to a port (the default route's
    // frames would go to the CPU, another path).
    while (t.destinations.size() < size_t(kDestinations)) {
        const Route &r = t.routes[rng() % (t.routes.size() - 1)];
        const uint32_t dst = r.addr | (l3routes::unicast(rng) & ~l3routes::maskOf(r.len));
        const int port = expectedPort(t.sorted, dst);
        if (port < kFirstOut) continue;
        t.destinations.push_back(dst);
        t.want.push_back(port);
    }
    return t;
}

bool addRoutes(const std::vector<Route> &routes) {
    for (const Route &r : routes) {
        dsw_l3_route_t p = l3routes::publicRoute(r);
        if (dsw_l3_route_add(0, &p) != 0) return false;
    }
    return true;
}

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Frames of every out port so far, each port's count into `out`.
void countOut(std::vector<uint64_t> *out) {
    out->assign(kOuts, 0);
    for (int p = 0; p < kOuts; ++p) (*out)[size_t(p)] = board::framesOut(kFirstOut + p);
}

void BM_RoutedFramesBesidePipelineAndLookup(benchmark::State &state) {
    if (!routerUp()) return state.SkipWithError("the router's ports and interfaces failed");
    const Table t = makeTable();
    std::vector<board::Frame> routed;
    for (uint32_t dst : t.destinations)
        routed.push_back(board::withFcs(l3routes::udpFrame(kRouterMac, dst)));
    std::vector<board::Frame> switched;
    for (uint32_t dst : t.destinations)
        switched.push_back(board::withFcs(l3routes::udpFrame(kNeighbour, dst)));
    // Each pass sends every destination this many times.
    constexpr int kRounds = 20;
    constexpr uint64_t kFrames = uint64_t(kRounds) * kDestinations;
    std::vector<uint64_t> perPort(kOuts, 0);
    for (int w : t.want) perPort[size_t(w - kFirstOut)] += kRounds;
    // Every frame of `frames` into port 20, kRounds times over.
    auto sendRounds = [](const std::vector<board::Frame> &frames) {
        for (int round = 0; round < kRounds; ++round) {
            for (const board::Frame &f : frames) board::portReceive(kIn, f);
        }
    };
    std::vector<double> alone, beside, through, lookups;
    static std::string lost;  // the error text outlives the run
    lost.clear();
    for (auto _ : state) {
        // The pipeline alone: switched by the L2 stage, no routes installed.
        const uint64_t before = board::framesOut(kSwitched);
        double s0 = threadSeconds();
        sendRounds(switched);
        alone.push_back(double(kFrames) / (threadSeconds() - s0));
        board::clearPeerFrames(kSwitched);
        const uint64_t got = board::framesOut(kSwitched) - before;

        state.PauseTiming();
        const bool added = addRoutes(t.routes);
        state.ResumeTiming();
        // The same switched frames with the rules installed: every rule tried, none hits.
        s0 = threadSeconds();
        sendRounds(switched);
        beside.push_back(double(kFrames) / (threadSeconds() - s0));
        board::clearPeerFrames(kSwitched);
        const uint64_t gotBeside = board::framesOut(kSwitched) - before - got;
        std::vector<uint64_t> start, end;
        countOut(&start);
        s0 = threadSeconds();
        sendRounds(routed);
        through.push_back(double(kFrames) / (threadSeconds() - s0));
        countOut(&end);
        for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) board::clearPeerFrames(p);

        // The reference's lookup of the same destinations.
        s0 = threadSeconds();
        int sum = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (uint32_t dst : t.destinations) sum += expectedPort(t.sorted, dst);
        }
        benchmark::DoNotOptimize(sum);
        lookups.push_back(double(kFrames) / (threadSeconds() - s0));

        state.PauseTiming();
        const bool deleted = dsw_l3_route_delete_all(0, nullptr) == 0;
        state.ResumeTiming();
        if (!added || !deleted) {
            routerDown();
            return state.SkipWithError("a route add or the delete failed");
        }
        if (got != kFrames || gotBeside != kFrames) {
            lost = std::to_string(got != kFrames ? got : gotBeside) + " of " +
                   std::to_string(kFrames) + " switched frames reached port 21";
        }
        for (int p = 0; p < kOuts && lost.empty(); ++p) {
            const uint64_t n = end[size_t(p)] - start[size_t(p)];
            if (n != perPort[size_t(p)]) {
                lost = std::to_string(n) + " of " + std::to_string(perPort[size_t(p)]) +
                       " routed frames reached port " + std::to_string(kFirstOut + p);
            }
        }
        if (!lost.empty()) break;
    }
    routerDown();
    if (!lost.empty()) return state.SkipWithError(lost.c_str());
    const double a = median(alone), r = median(through);
    state.counters["alone_fps"] = a;
    state.counters["routed_fps"] = r;
    state.counters["switched_rules_fps"] = median(beside);
    state.counters["lookup_per_s"] = median(lookups);
    state.counters["arrived"] = 1.0;
    state.counters["ratio"] = r > 0 ? a / r : 0.0;
    state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
}
BENCHMARK(BM_RoutedFramesBesidePipelineAndLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
    return benchtask::runAsTask(argc, argv, [] {
        if (!benchunit::switchUp()) {
            std::fprintf(stderr, "l3_frames_bench: unit 0 did not come up\n");
            return false;
        }
        dsw_debug_level &= ~DSW_DBG_API;
        return true;
    });
}
