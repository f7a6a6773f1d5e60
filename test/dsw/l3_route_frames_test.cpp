// Frames routed by the chip model over routes set up through the public L3 API: 253 routes of
// random lengths to next hops on ports 24 to 31 and the default route to the CPU fill the rules;
// each of 1,000 random destinations must leave by the longest matching prefix that a sorted
// reference computes, with the next hop's MAC and the interface's MAC as source; after routes
// are deleted their traffic follows the next shorter prefix.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/l2.h"
#include "dsw/l3.h"
#include "dsw/port.h"
#include "dsw/records.h"
#include "dsw/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kIn = 20, kFirstOut = 24, kOuts = 8;
const uint8_t kM[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x0a};   // interface 1, VLAN 10
const uint8_t kM2[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x14};  // interface 2, VLAN 20

struct Route {
    uint32_t addr;
    int len;
    int port;  // 0: the CPU
};

uint32_t maskOf(int len) {
    return len == 0 ? 0 : ~(len >= 32 ? 0u : (1u << (32 - len)) - 1u);
}

// The reference: routes sorted longest prefix first; the first that covers the address wins.
int expectedPort(const std::vector<Route> &sorted, uint32_t dst) {
    for (const Route &r : sorted) {
        if ((dst & maskOf(r.len)) == r.addr) return r.port;
    }
    return -1;
}

std::vector<uint8_t> udpFrame(uint32_t dst) {
    std::vector<uint8_t> f(14 + 20 + 8 + 26, 0);
    std::memcpy(&f[0], kM, 6);
    const uint8_t station[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x24};
    std::memcpy(&f[6], station, 6);
    f[12] = 0x08;
    uint8_t *ip = &f[14];
    const uint16_t total = 20 + 8 + 26;
    ip[0] = 0x45;
    ip[2] = uint8_t(total >> 8);
    ip[3] = uint8_t(total);
    ip[8] = 64;
    ip[9] = 17;
    const uint32_t src = 0xc0000201;  // 192.0.2.1
    for (int b = 0; b < 4; ++b) {
        ip[12 + b] = uint8_t(src >> (24 - 8 * b));
        ip[16 + b] = uint8_t(dst >> (24 - 8 * b));
    }
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += uint32_t(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    ip[10] = uint8_t(~sum >> 8);
    ip[11] = uint8_t(~sum);
    uint8_t *udp = ip + 20;
    udp[0] = 0x04;  // ports 1024 -> 2048, no checksum
    udp[2] = 0x08;
    udp[5] = 8 + 26;
    return f;
}

pbmp_t portsOf(std::initializer_list<int> list, int first = 0, int count = 0) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    for (int port = first; port < first + count; ++port) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

class L3RouteFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        std::vector<int> peers = {kIn};
        for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) peers.push_back(p);
        ASSERT_TRUE(switchstart::framePortsUp(peers));
        ASSERT_EQ(dsw_vlan_create(0, 10), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, 10, portsOf({0, kIn}), portsOf({kIn})), 0);
        ASSERT_EQ(dsw_port_untagged_vlan_set(0, kIn, 10), 0);
        ASSERT_EQ(dsw_vlan_create(0, 20), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, 20, portsOf({}, kFirstOut, kOuts), portsOf({})), 0);
        intf(1, kM, 10);
        intf(2, kM2, 20);
        dsw_l2_addr_t l2;
        dsw_l2_addr_t_init(&l2, const_cast<uint8_t *>(kM), 10);
        l2.flags = DSW_L2_STATIC | DSW_L2_L3LOOKUP;
        l2.port = 0;
        ASSERT_EQ(dsw_l2_addr_add(0, &l2), 0);
    }
    void TearDown() override {
        dsw_l3_cleanup(0);
        board::resetPorts();
        DswTest::TearDown();
    }
    static void intf(int id, const uint8_t *mac, int vlan) {
        dsw_l3_intf_t i;
        dsw_l3_intf_t_init(&i);
        std::memcpy(i.mac_addr, mac, 6);
        i.vlan = dsw_vlan_t(vlan);
        i.flags = L3_WITH_ID;
        i.intf_id = id;
        ASSERT_EQ(dsw_l3_intf_create(0, &i), 0);
    }
    static dsw_l3_route_t publicRoute(const Route &r) {
        dsw_l3_route_t p;
        dsw_l3_route_t_init(&p);
        p.ip_addr = r.addr;
        p.ip_mask = maskOf(r.len);
        if (r.port == 0) {
            p.flags = L3_LOCAL_ROUTE;
            return p;
        }
        p.intf = 2;
        p.port_tgid = r.port;
        const uint8_t mac[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, uint8_t(r.port)};
        std::memcpy(p.mac_addr, mac, 6);
        return p;
    }
    // Frames the CPU got, held or dropped for want of a receive buffer.
    static uint64_t cpuFrames() {
        uint64_t n = 0;
        for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
        return n;
    }
    // Sends one frame to dst and tells where it went: an out port, 0 for the CPU, -1 nowhere
    // or more than once. A routed frame must carry the next hop's and the interface's MACs.
    static int routeOne(uint32_t dst) {
        for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) board::clearPeerFrames(p);
        const uint64_t cpu = cpuFrames();
        board::portReceive(kIn, board::withFcs(udpFrame(dst)));
        int where = cpuFrames() > cpu ? 0 : -1;
        for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) {
            const auto frames = board::peerFrames(p);
            if (frames.empty()) continue;
            if (where != -1 || frames.size() != 1) return -1;
            const auto &f = frames[0];
            if (f.size() < 38 || f[5] != p || std::memcmp(&f[6], kM2, 6) != 0) return -1;
            if (f[12] != 0x81 || f[15] != 20) return -1;  // tagged in VLAN 20
            uint32_t got = 0;
            for (int b = 0; b < 4; ++b) got = got << 8 | f[18 + 16 + b];
            if (got != dst || f[18 + 8] != 63) return -1;  // TTL one less
            where = p;
        }
        return where;
    }
};

TEST_F(L3RouteFramesTest, FramesLeaveByTheLongestMatchingPrefix) {
    std::mt19937 rng(74);
    // Unicast space below the multicast range, outside 0/8 and 127/8.
    auto unicast = [&rng] {
        for (;;) {
            const uint32_t a = rng();
            const uint32_t top = a >> 24;
            if (top != 0 && top != 127 && top < 224) return a;
        }
    };
    std::vector<Route> routes;
    std::set<std::pair<uint32_t, int>> keys;
    while (routes.size() < 253) {
        const int len = 8 + int(rng() % 23);
        const uint32_t addr = unicast() & maskOf(len);
        if (!keys.insert({addr, len}).second) continue;
        routes.push_back({addr, len, kFirstOut + int(rng() % kOuts)});
    }
    routes.push_back({0, 0, 0});
    for (const Route &r : routes) {
        // The rule moves' driver traces are kept by the fixture: dropped as they go (a 32-bit
        // host runs out of memory otherwise).
        soctest::clearMessages();
        dsw_l3_route_t p = publicRoute(r);
        ASSERT_EQ(dsw_l3_route_add(0, &p), 0) << std::hex << r.addr << "/" << std::dec << r.len;
    }
    dsw_l3_route_t extra = publicRoute({0x0b000000, 8, kFirstOut});
    EXPECT_EQ(dsw_l3_route_add(0, &extra), SOC_E_FULL);

    auto sorted = [](std::vector<Route> v) {
        std::stable_sort(v.begin(), v.end(), [](const Route &a, const Route &b) {
            return a.len > b.len;
        });
        return v;
    };
    // Half the destinations inside a route's prefix, half anywhere.
    auto destination = [&](const std::vector<Route> &from, int i) {
        if (i % 2) return unicast();
        const Route &r = from[rng() % (from.size() - 1)];
        return r.addr | (unicast() & ~maskOf(r.len));
    };
    const std::vector<Route> ref = sorted(routes);
    int to_cpu = 0;
    for (int i = 0; i < 1000; ++i) {
        if (i % 100 == 0) soctest::clearMessages();
        const uint32_t dst = destination(routes, i);
        const int want = expectedPort(ref, dst);
        ASSERT_EQ(routeOne(dst), want) << i << " " << std::hex << dst;
        to_cpu += want == 0;
    }
    EXPECT_GT(to_cpu, 0);
    EXPECT_LT(to_cpu, 1000);

    // Deleted routes: their traffic follows the next shorter prefix.
    std::vector<Route> gone;
    for (int k = 0; k < 30; ++k) {
        soctest::clearMessages();
        const size_t at = rng() % (routes.size() - 1);
        gone.push_back(routes[at]);
        dsw_l3_route_t p = publicRoute(routes[at]);
        ASSERT_EQ(dsw_l3_route_delete(0, &p), 0);
        routes.erase(routes.begin() + long(at));
    }
    const std::vector<Route> after = sorted(routes);
    for (int i = 0; i < 300; ++i) {
        const Route &r = gone[size_t(i) % gone.size()];
        const uint32_t dst = r.addr | (unicast() & ~maskOf(r.len));
        ASSERT_EQ(routeOne(dst), expectedPort(after, dst)) << i << " " << std::hex << dst;
    }
}

}  // namespace

namespace {

// A host added through the public call routes its frames and reads back hit, until an age pass
// clears the hit (the host stays) and a second pass, without a frame between, deletes it.
TEST_F(L3RouteFramesTest, AHostRoutesItsFramesAndReadsHit) {
    const uint32_t dst = 0x0a090909;
    dsw_l3_host_t h;
    dsw_l3_host_t_init(&h);
    h.ip_addr = dst;
    h.intf = 2;
    h.port_tgid = 26;
    h.mac_addr[5] = 26;
    ASSERT_EQ(dsw_l3_host_add(0, &h), 0);
    dsw_l3_host_t f = h;
    ASSERT_EQ(dsw_l3_host_find(0, &f), 0);
    EXPECT_EQ(f.flags & L3_HIT, 0u);
    ASSERT_EQ(routeOne(dst), 26);
    ASSERT_EQ(dsw_l3_host_find(0, &f), 0);
    EXPECT_EQ(f.flags & L3_HIT, L3_HIT);
    auto none = [](int, int, dsw_l3_host_t *, void *) { return 0; };
    ASSERT_EQ(dsw_l3_host_age(0, L3_HIT, none, nullptr), 0);
    ASSERT_EQ(dsw_l3_host_find(0, &f), 0);
    EXPECT_EQ(f.flags & L3_HIT, 0u);
    ASSERT_EQ(dsw_l3_host_age(0, L3_HIT, none, nullptr), 0);
    EXPECT_EQ(dsw_l3_host_find(0, &f), SOC_E_NOT_FOUND);
    EXPECT_EQ(routeOne(dst), 0);  // no rule: switched to the router's L2 entry, the CPU
}

}  // namespace
