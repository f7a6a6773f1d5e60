// Frames routed by the chip model over routes set up through the public L3 API: 253 routes of
// random lengths to next hops on ports 24 to 31 and the default route to the CPU fill the rules;
// each of 1,000 random destinations must leave by the longest matching prefix that a sorted
// reference computes, with the next hop's MAC and the interface's MAC as source (a few of them
// made by scapy and read by tshark too); after routes are deleted their traffic follows the next
// shorter prefix.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/l2/l2.h"
#include "dsw/l3/l3.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/l3_routes.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"

namespace {

using l3routes::expectedPort;
using l3routes::maskOf;
using l3routes::Route;

constexpr int kIn = 20, kFirstOut = 24, kOuts = 8;
const uint8_t *const kM = l3routes::kRouterMac;
const uint8_t *const kM2 = l3routes::kEgressMac;

std::vector<uint8_t> udpFrame(uint32_t dst) {
    return l3routes::udpFrame(kM, dst);
}

pbmp_t portsOf(std::initializer_list<int> list, int first = 0, int count = 0) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    for (int port = first; port < first + count; ++port) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

std::string dotted(uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, a >> 16 & 255u, a >> 8 & 255u, a & 255u);
    return buf;
}

// Frames the CPU got, held or dropped for want of a receive buffer.
uint64_t cpuCount() {
    uint64_t n = 0;
    for (const auto &c : chip::switchChip().packetDma().classCounts()) n += c.held + c.dropped;
    return n;
}

// A few routed frames made by scapy (l3_route_frames.py) over the installed routes, read by
// tshark from pcap far ends on the eight out ports: one into a route to each port, and where a
// longer route sits inside a shorter one to another port, one inside each, with TTLs from 255
// down to 2. Each leaves the port of its longest prefix with the next hop's MAC, the interface's
// MAC, VLAN 20, its TTL one less, a valid IPv4 checksum and FCS.
void scapyFramesAsTsharkReads(const std::vector<Route> &routes) {
    std::mt19937 rng(7474);
    const std::vector<Route> ref = l3routes::longestFirst(routes);
    struct Sent {
        uint32_t dst;
        int port;
    };
    std::vector<Sent> sent;
    // An address inside `r` that the reference sends to `port`, if a few tries find one.
    const auto inside = [&](const Route &r, int port) {
        for (int tries = 0; tries < 64; ++tries) {
            const uint32_t dst = r.addr | (l3routes::unicast(rng) & ~maskOf(r.len));
            if (expectedPort(ref, dst) == port) {
                sent.push_back({dst, port});
                return;
            }
        }
    };
    for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) {
        for (const Route &r : routes) {
            if (r.port != p) continue;
            inside(r, p);
            break;
        }
    }
    ASSERT_EQ(sent.size(), size_t(kOuts));
    int nested = 0;
    for (const Route &in : routes) {
        for (const Route &out : routes) {
            if (nested == 2 || out.len >= in.len || out.port == 0 || out.port == in.port ||
                (in.addr & maskOf(out.len)) != out.addr) {
                continue;
            }
            inside(in, in.port);
            inside(out, out.port);
            ++nested;
        }
    }
    EXPECT_GT(nested, 0) << "the routes nest nowhere";
    const int ttls[] = {64, 255, 2, 128, 17};
    std::string args;
    for (size_t i = 0; i < sent.size(); ++i) {
        args += " f" + std::to_string(i) + "=" + dotted(sent[i].dst) + "/" +
                std::to_string(ttls[i % std::size(ttls)]);
    }
    const auto frames = rxtest::scapyFramesOf("test/dsw/l3_route_frames.py" + args);
    if (frames.size() != sent.size()) GTEST_SKIP() << "python3-scapy missing";

    qeltest::TempDir dir;
    std::string err;
    for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) {
        ASSERT_TRUE(board::setFarEndPath(p, board::FarEnd::pcap,
                                         dir.file("p" + std::to_string(p) + ".pcap"), &err))
            << err;
    }
    const uint64_t cpu = cpuCount();
    for (size_t i = 0; i < sent.size(); ++i) {
        board::portReceive(kIn, board::withFcs(frames.at("f" + std::to_string(i))));
    }
    for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) {
        ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));  // closes the file
    }
    EXPECT_EQ(cpuCount(), cpu);
    for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) {
        std::string want;
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].port != p) continue;
            char mac[18];
            std::snprintf(mac, sizeof mac, "00:00:5e:00:53:%02x", p);
            want += std::string(mac) + "\t00:10:18:00:00:14\t20\t" + dotted(sent[i].dst) + "\t" +
                    std::to_string(ttls[i % std::size(ttls)] - 1) + "\t1\t1\n";
        }
        EXPECT_EQ(rxtest::tsharkFields(dir.file("p" + std::to_string(p) + ".pcap"),
                                       "-e eth.dst -e eth.src -e vlan.id -e ip.dst -e ip.ttl"
                                       " -e ip.checksum.status -e eth.fcs.status"),
                  want)
            << "port " << p;
    }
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
        ASSERT_EQ(l3routes::createInterface(id, mac, vlan), 0);
    }
    static dsw_l3_route_t publicRoute(const Route &r) { return l3routes::publicRoute(r); }
    // A full table of random routes to the out ports, made from `rng` and added.
    static void installRandomRoutes(std::mt19937 &rng, std::vector<Route> *routes) {
        *routes = l3routes::randomRoutes(rng, kFirstOut, kOuts);
        for (const Route &r : *routes) {
            // The rule moves' driver traces are kept by the fixture: dropped as they go (a 32-bit
            // host runs out of memory otherwise).
            soctest::clearMessages();
            dsw_l3_route_t p = publicRoute(r);
            ASSERT_EQ(dsw_l3_route_add(0, &p), 0) << std::hex << r.addr << "/" << std::dec << r.len;
        }
    }
    // Sends one frame to dst and tells where it went: an out port, 0 for the CPU, -1 nowhere
    // or more than once. A routed frame must carry the next hop's and the interface's MACs.
    static int routeOne(uint32_t dst) {
        for (int p = kFirstOut; p < kFirstOut + kOuts; ++p) board::clearPeerFrames(p);
        const uint64_t cpu = cpuCount();
        board::portReceive(kIn, board::withFcs(udpFrame(dst)));
        int where = cpuCount() > cpu ? 0 : -1;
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
    auto unicast = [&rng] { return l3routes::unicast(rng); };
    std::vector<Route> routes;
    ASSERT_NO_FATAL_FAILURE(installRandomRoutes(rng, &routes));
    dsw_l3_route_t extra = publicRoute({0x0b000000, 8, kFirstOut});
    EXPECT_EQ(dsw_l3_route_add(0, &extra), SOC_E_FULL);

    const auto sorted = l3routes::longestFirst;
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

// The same table's routes for frames made by scapy, as tshark reads them where they left.
TEST_F(L3RouteFramesTest, ScapyFramesLeaveByTheLongestPrefixAsTsharkReadsThem) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    std::mt19937 rng(74);
    std::vector<Route> routes;
    ASSERT_NO_FATAL_FAILURE(installRandomRoutes(rng, &routes));
    scapyFramesAsTsharkReads(routes);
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
