// Frames routed by the chip model's routing stage through the field-processor rules of the L3
// hardware operations, set up through the unit's vector and the L2 API alone: interface 1 (MAC
// M, VLAN 10, port 24 untagged) with its L2 entry marked L3, interface 2 (MAC M2, VLAN 20, port
// 30 tagged), next hops 5 (MAC N) and 6 (MAC N2) to port 30. Frames are made by scapy
// (l3_frames.py); what leaves port 30 is read by tshark from a pcap far end.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/l2/l2.h"
#include "dsw/l3/l3.h"
#include "dsw/mirror.h"
#include "dsw/port/port.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kIn = 24, kOut = 30;
const uint8_t kM[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x0a};
const uint8_t kM2[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x14};
const uint8_t kN[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x30};
const uint8_t kN2[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x31};

const std::vector<uint8_t> &frame(const std::string &name) {
    static const auto frames = rxtest::scapyFramesOf("test/dsw/l3_frames.py");
    static const std::vector<uint8_t> none;
    const auto it = frames.find(name);
    return it == frames.end() ? none : it->second;
}

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

class L3FramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        if (frame("host").empty()) GTEST_SKIP() << "python3-scapy missing";
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp({kIn, kOut}));
        ASSERT_EQ(dsw_vlan_create(0, 10), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, 10, ports({0, kIn}), ports({kIn})), 0);
        ASSERT_EQ(dsw_port_untagged_vlan_set(0, kIn, 10), 0);
        ASSERT_EQ(dsw_vlan_create(0, 20), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, 20, ports({kOut}), ports({})), 0);
        hw_ = _dsw_l3_hw(0);
        ASSERT_NE(hw_, nullptr);
        intf(1, kM, 10);
        intf(2, kM2, 20);
        dsw_l2_addr_t l2;
        dsw_l2_addr_t_init(&l2, const_cast<uint8_t *>(kM), 10);
        l2.flags = DSW_L2_STATIC | DSW_L2_L3LOOKUP;
        l2.port = 0;
        ASSERT_EQ(dsw_l2_addr_add(0, &l2), 0);
        nextHop(5, kN);
        nextHop(6, kN2);
        l3_entry_cfg_t h = {};
        h.ip_addr = 0x0a000005;
        h.hw_index = -1;
        ASSERT_EQ(hw_->l3_add(0, &h, 5), 0);
    }
    void TearDown() override {
        board::resetPorts();
        DswTest::TearDown();
    }
    void intf(int id, const uint8_t *mac, int vlan) {
        dsw_l3_intf_t i = {};
        i.intf_id = id;
        std::memcpy(i.mac_addr, mac, 6);
        i.vlan = dsw_vlan_t(vlan);
        ASSERT_EQ(hw_->intf_add(0, &i), 0);
    }
    void nextHop(int idx, const uint8_t *mac) {
        dsw_l3_egress_t e = {};
        e.intf = 2;
        e.vlan = 20;
        e.port = kOut;
        std::memcpy(e.mac_addr, mac, 6);
        ASSERT_EQ(hw_->nh_add(0, idx, &e), 0);
    }
    void route(uint32_t ip, int len, int nh) {
        l3_route_cfg_t r = {};
        r.ip_addr = ip;
        r.prefix_len = len;
        r.hw_index = -1;
        ASSERT_EQ(hw_->lpm_add(0, &r, nh), 0);
    }
    static void send(const std::string &name) {
        board::clearPeerFrames(kOut);
        board::portReceive(kIn, board::withFcs(frame(name)));
    }
    static size_t cpuFrames() { return chip::switchChip().packetDma().heldFrames().size(); }
    // What tshark reads of the frames port 30 sent into a pcap file while `run` ran.
    static std::string sentAsTshark(const std::function<void()> &run) {
        qeltest::TempDir dir;
        const std::string pcap = dir.file("p30.pcap");
        std::string err;
        EXPECT_TRUE(board::setFarEndPath(kOut, board::FarEnd::pcap, pcap, &err)) << err;
        run();
        EXPECT_TRUE(board::setFarEnd(kOut, board::FarEnd::peer));  // closes the file
        return qeltest::runCommand(
                   "tshark -r " + pcap +
                   " -o eth.fcs:Always -o eth.check_fcs:TRUE -o ip.check_checksum:TRUE -T fields"
                   " -e eth.dst -e eth.src -e vlan.id -e ip.dst -e ip.ttl -e ip.checksum.status"
                   " -e eth.fcs.status 2>/dev/null")
            .output;
    }
    _dsw_l3_hw_calls_t *hw_ = nullptr;
};

TEST_F(L3FramesTest, AHostRuleRoutesToItsNextHop) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    const std::string out = sentAsTshark([] { send("host"); });
    EXPECT_EQ(out, "00:00:5e:00:53:30\t00:10:18:00:00:14\t20\t10.0.0.5\t63\t1\t1\n");
    // The rule counted the frame: its hit flags, cleared by the read.
    l3_entry_cfg_t h = {};
    h.ip_addr = 0x0a000005;
    h.flags = L3_HIT_CLEAR;
    ASSERT_EQ(hw_->l3_get(0, &h, nullptr), 0);
    EXPECT_EQ(h.flags, L3_HIT);
    h.flags = 0;
    ASSERT_EQ(hw_->l3_get(0, &h, nullptr), 0);
    EXPECT_EQ(h.flags, 0u);
}

TEST_F(L3FramesTest, AnAddressWithoutRuleIsOnlySwitched) {
    const size_t cpu = cpuFrames();
    send("other");
    EXPECT_TRUE(board::peerFrames(kOut).empty());
    // The router's L2 entry sends it to the CPU, unchanged.
    ASSERT_EQ(cpuFrames(), cpu + 1);
}

TEST_F(L3FramesTest, ARouteForwardsAndTheHostWinsOverIt) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    route(0x0a000000, 24, 6);
    route(0x0a000100, 24, 6);
    const std::string out = sentAsTshark([] {
        send("routed");
        send("host");
    });
    EXPECT_EQ(out,
              "00:00:5e:00:53:31\t00:10:18:00:00:14\t20\t10.0.1.7\t63\t1\t1\n"
              "00:00:5e:00:53:30\t00:10:18:00:00:14\t20\t10.0.0.5\t63\t1\t1\n");
}

TEST_F(L3FramesTest, ATtlOfOneGoesToTheCpu) {
    const size_t cpu = cpuFrames();
    send("ttl1");
    EXPECT_TRUE(board::peerFrames(kOut).empty());
    ASSERT_EQ(cpuFrames(), cpu + 1);
    // The host's rule matched it.
    l3_entry_cfg_t h = {};
    h.ip_addr = 0x0a000005;
    ASSERT_EQ(hw_->l3_get(0, &h, nullptr), 0);
    EXPECT_EQ(h.flags, L3_HIT);
}

// A write to what a routed frame takes from its next hop shows in the next frame: the next hop's
// MAC, then its interface's MAC.
TEST_F(L3FramesTest, RoutedFramesFollowNextHopAndInterfaceWrites) {
    const auto macsOut = [] {
        send("host");
        const std::vector<board::Frame> out = board::peerFrames(kOut);
        if (out.size() != 1 || out[0].size() < 12) return std::string("no frame");
        return std::string(out[0].begin(), out[0].begin() + 12);
    };
    const auto macs = [](const uint8_t *dst, const uint8_t *src) {
        std::string s(dst, dst + 6);
        return s + std::string(src, src + 6);
    };
    EXPECT_EQ(macsOut(), macs(kN, kM2));
    nextHop(5, kN2);
    EXPECT_EQ(macsOut(), macs(kN2, kM2));
    intf(2, kM, 20);
    EXPECT_EQ(macsOut(), macs(kN2, kM));
}

// A routed frame that goes somewhere as it is carries a new FCS all the same: the ingress
// mirror's copy of it beside the tagged copy to the next hop, and the frame that its egress sends
// untagged as it came, with the checksum of its new TTL.
TEST_F(L3FramesTest, RoutedFramesLeavingAsTheyAreCarryAGoodFcs) {
    constexpr int kMirror = 31;
    ASSERT_TRUE(switchstart::framePortsUp({kIn, kOut, kMirror}));
    ASSERT_EQ(
        dsw_mirror_port_set(0, kIn, -1, kMirror, DSW_MIRROR_PORT_ENABLE | DSW_MIRROR_PORT_INGRESS),
        0);
    send("host");
    const std::vector<board::Frame> copies = board::peerFrames(kMirror);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(board::fcsGood(copies[0]));
    ASSERT_EQ(board::peerFrames(kOut).size(), 1u);
    EXPECT_TRUE(board::fcsGood(board::peerFrames(kOut)[0]));
    ASSERT_EQ(dsw_mirror_port_set(0, kIn, -1, -1, 0), 0);

    ASSERT_EQ(dsw_vlan_port_remove(0, 20, ports({kOut})), 0);
    ASSERT_EQ(dsw_vlan_port_add(0, 20, ports({kOut}), ports({kOut})), 0);
    // What the next hop should get: the MACs, TTL 63 and a checksum computed over the header.
    std::vector<uint8_t> want = frame("host");
    std::copy(kN, kN + 6, want.begin());
    std::copy(kM2, kM2 + 6, want.begin() + 6);
    ASSERT_EQ(want[14 + 8], 64);
    want[14 + 8] = 63;
    board::setIpv4Checksum(&want, 14);
    send("host");
    const std::vector<board::Frame> out = board::peerFrames(kOut);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], board::withFcs(want));
}

}  // namespace
