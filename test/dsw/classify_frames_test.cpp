// Frames through the model's classification stages, configured through the switch API: the
// VLAN an untagged frame is classified into (the tag it leaves a tagged member by, and the VLAN
// its source is learned in), shared learning, DSCP trust choosing the queue, and flood blocking.
#include <initializer_list>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

using Frame = std::vector<uint8_t>;

constexpr uint64_t kBroadcast = 0xffffffffffffull;
constexpr uint64_t kNobody = 0x000a0b0c0dffull;  // never learned

// A frame with its FCS: the addresses, an optional tag, the EtherType and, for IPv4, a header
// with the source address and the DSCP.
Frame frame(uint64_t da, uint64_t sa, uint16_t type, uint32_t srcIp = 0, int dscp = 0,
            int vlan = -1) {
    Frame f = testframes::macHeader(da, sa);
    if (vlan >= 0) f.insert(f.end(), {0x81, 0x00, uint8_t(vlan >> 8), uint8_t(vlan)});
    f.insert(f.end(), {uint8_t(type >> 8), uint8_t(type)});
    if (type == 0x0800) {
        f.insert(f.end(), {0x45, uint8_t(dscp << 2), 0, 46, 0, 0, 0, 0, 64, 17, 0, 0});
        for (int i = 3; i >= 0; --i) f.push_back(uint8_t(srcIp >> (8 * i)));
        f.insert(f.end(), {10, 9, 9, 9});
    }
    f.resize(60, 0x5a);
    return board::withFcs(f);
}

class ClassifyFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp({6, 7, 10, 40}));
    }
    // Whether the station is learned in the VLAN.
    static bool learnedIn(uint64_t station, int vlan) {
        dsw_mac_t mac;
        testframes::macBytes(station, mac);
        dsw_l2_addr_t addr;
        return dsw_l2_addr_get(0, mac, dsw_vlan_t(vlan), &addr) == 0;
    }
    // The VLAN of the tag on the one frame port's peer got since it was cleared: -1 untagged,
    // -2 for no frame or more than one.
    static int tagOfOnly(int port) {
        const std::vector<board::Frame> got = board::peerFrames(port);
        if (got.size() != 1) return -2;
        const Frame &f = got[0];
        if (f.size() < 16 || f[12] != 0x81 || f[13] != 0x00) return -1;
        return (f[14] & 0x0f) << 8 | f[15];
    }
    static pbmp_t ports(std::initializer_list<int> list) {
        pbmp_t p = {};
        for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
        return p;
    }
    // VLANs 20 and 30 with port 7 untagged and port 6 tagged; port 6 tagged in VLAN 1 too.
    static void vlansFrom7To6() {
        for (dsw_vlan_t vid : {20, 30}) {
            ASSERT_EQ(dsw_vlan_create(0, vid), 0);
            ASSERT_EQ(dsw_vlan_port_add(0, vid, ports({6, 7}), ports({7})), 0);
        }
        ASSERT_TRUE(switchstart::tagIn(1, {6}));
    }
    static uint64_t queueCount(int port, int q) {
        const std::string view = chip::switchChip().pipeline().qos().queueView(port);
        const std::string key = "queue " + std::to_string(q) + " frames ";
        const size_t at = view.find(key);
        return at == std::string::npos ? ~0ull : std::stoull(view.substr(at + key.size()));
    }
};

TEST_F(ClassifyFramesTest, ProtocolVlanOfAnUntaggedFrame) {
    // VLAN 10: port 6 untagged, port 7 tagged; port 7 tagged in VLAN 1 too.
    ASSERT_EQ(dsw_vlan_create(0, 10), 0);
    ASSERT_EQ(dsw_vlan_port_add(0, 10, ports({6, 7}), ports({6})), 0);
    ASSERT_TRUE(switchstart::tagIn(1, {7}));
    ASSERT_EQ(dsw_port_protocol_vlan_add(0, 6, 1, 0x0800, 10), 0);
    board::clearPeerFrames(7);
    board::portReceive(6, frame(kBroadcast, 0x000a00000601ull, 0x0800, 0x0a000001));
    EXPECT_EQ(tagOfOnly(7), 10);
    EXPECT_TRUE(learnedIn(0x000a00000601ull, 10));
    // ARP stays in the port's VLAN.
    board::clearPeerFrames(7);
    board::portReceive(6, frame(kBroadcast, 0x000a00000602ull, 0x0806));
    EXPECT_EQ(tagOfOnly(7), 1);
    EXPECT_TRUE(learnedIn(0x000a00000602ull, 1));
    EXPECT_FALSE(learnedIn(0x000a00000602ull, 10));
}

TEST_F(ClassifyFramesTest, MacAndSubnetVlansAndTheirPrecedence) {
    const uint64_t station = 0x000a00000701ull;
    dsw_mac_t mac = {0x00, 0x0a, 0x00, 0x00, 0x07, 0x01};
    ASSERT_NO_FATAL_FAILURE(vlansFrom7To6());
    ASSERT_EQ(dsw_vlan_mac_add(0, mac, 20, 0), 0);
    ASSERT_EQ(dsw_vlan_ip4_add(0, 0x0a010000, 0xffff0000, 30, 0), 0);
    const Frame f = frame(kBroadcast, station, 0x0800, 0x0a010203);
    const struct {
        int lookupmac, lookupip, preferip4, vlan;
    } cases[] = {{0, 0, 0, 1}, {1, 0, 0, 20}, {0, 1, 0, 30}, {1, 1, 0, 20}, {1, 1, 1, 30}};
    for (const auto &c : cases) {
        for (int vlan : {1, 20, 30}) dsw_l2_addr_delete(0, mac, dsw_vlan_t(vlan));
        ASSERT_EQ(dsw_vlan_control_port_set(0, 7, 8, c.lookupmac), 0);
        ASSERT_EQ(dsw_vlan_control_port_set(0, 7, 9, c.lookupip), 0);
        ASSERT_EQ(dsw_vlan_control_port_set(0, 7, 0, c.preferip4), 0);
        board::clearPeerFrames(6);
        board::portReceive(7, f);
        EXPECT_EQ(tagOfOnly(6), c.vlan) << c.lookupmac << c.lookupip << c.preferip4;
        EXPECT_TRUE(learnedIn(station, c.vlan))
            << c.lookupmac << c.lookupip << c.preferip4 << " " << c.vlan;
    }
}

// One frame again and again while its classification tables change between frames: each frame
// takes the VLAN the tables give as it arrives, never the one an earlier frame was given.
TEST_F(ClassifyFramesTest, ARepeatedFrameTakesTheVlanOfTheTablesAsTheyStand) {
    const uint64_t station = 0x000a00000702ull;
    dsw_mac_t mac = {0x00, 0x0a, 0x00, 0x00, 0x07, 0x02};
    ASSERT_NO_FATAL_FAILURE(vlansFrom7To6());
    ASSERT_EQ(dsw_vlan_control_port_set(0, 7, 8, 1), 0);  // MAC lookup
    ASSERT_EQ(dsw_vlan_control_port_set(0, 7, 9, 1), 0);  // subnet lookup
    const Frame f = frame(kBroadcast, station, 0x0800, 0x0a010203);
    const struct {
        const char *change;
        int (*apply)(dsw_mac_t);
        int vlan;
    } steps[] = {
        {"none", [](dsw_mac_t) { return 0; }, 1},
        {"MAC entry", [](dsw_mac_t m) { return dsw_vlan_mac_add(0, m, 20, 0); }, 20},
        {"MAC entry gone", [](dsw_mac_t m) { return dsw_vlan_mac_delete(0, m); }, 1},
        {"subnet entry",
         [](dsw_mac_t) { return dsw_vlan_ip4_add(0, 0x0a010000, 0xffff0000, 30, 0); }, 30},
        {"subnet entry gone",
         [](dsw_mac_t) { return dsw_vlan_ip4_delete(0, 0x0a010000, 0xffff0000); }, 1},
        {"protocol entry",
         [](dsw_mac_t) { return dsw_port_protocol_vlan_add(0, 7, 1, 0x0800, 20); }, 20},
        {"protocol entry gone",
         [](dsw_mac_t) { return dsw_port_protocol_vlan_delete(0, 7, 1, 0x0800); }, 1},
    };
    for (const auto &s : steps) {
        ASSERT_EQ(s.apply(mac), 0) << s.change;
        for (int i = 0; i < 2; ++i) {
            board::clearPeerFrames(6);
            board::portReceive(7, f);
            EXPECT_EQ(tagOfOnly(6), s.vlan) << s.change << ", frame " << i;
        }
    }
}

TEST_F(ClassifyFramesTest, SharedLearning) {
    ASSERT_EQ(dsw_vlan_create(0, 10), 0);
    ASSERT_EQ(dsw_vlan_control_set(0, 4, 1), 0);  // sharedid
    ASSERT_EQ(dsw_vlan_control_set(0, 3, 1), 0);  // shared
    board::portReceive(6, frame(kBroadcast, 0x000a00000603ull, 0x0800, 0, 0, 10));
    EXPECT_TRUE(learnedIn(0x000a00000603ull, 1));
    EXPECT_FALSE(learnedIn(0x000a00000603ull, 10));
}

TEST_F(ClassifyFramesTest, TrustedDscpChoosesTheQueue) {
    // DSCP 20 of port 7 maps to priority 3; untrusted, the frame's priority is the port's 0.
    ASSERT_EQ(dsw_port_dscp_map_set(0, 7, 20, 20, 3), 0);
    int q3 = -1, q0 = -1;
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, 6, 3, &q3), 0);
    ASSERT_EQ(dsw_cosq_port_mapping_get(0, 6, 0, &q0), 0);
    ASSERT_NE(q3, q0);
    const Frame f = frame(kNobody, 0x000a00000704ull, 0x0800, 0x0a000004, 20);
    uint64_t before = queueCount(6, q0);
    board::portReceive(7, f);
    EXPECT_EQ(queueCount(6, q0), before + 1);
    ASSERT_EQ(dsw_port_dscp_map_mode_set(0, 7, 2), 0);
    before = queueCount(6, q3);
    board::portReceive(7, f);
    EXPECT_EQ(queueCount(6, q3), before + 1);
}

TEST_F(ClassifyFramesTest, FloodBlockingAndEgressMasks) {
    ASSERT_EQ(dsw_port_flood_block_set(0, 10, 40, 1), 0);
    for (int p : {6, 7, 40}) board::clearPeerFrames(p);
    board::portReceive(10, frame(kBroadcast, 0x000a00000a01ull, 0x0800));
    EXPECT_TRUE(board::peerFrames(40).empty());
    EXPECT_EQ(board::peerFrames(6).size(), 1u);
    board::portReceive(10, frame(kNobody, 0x000a00000a01ull, 0x0800));
    EXPECT_EQ(board::peerFrames(40).size(), 1u);

    // An egress mask of frames from port 10 keeps them from port 6.
    pbmp_t allowed = SOC_INFO(0).all.bitmap;
    allowed.pbits[0] &= ~(1u << 6);
    ASSERT_EQ(dsw_port_egress_set(0, 10, 0, allowed), 0);
    for (int p : {6, 7}) board::clearPeerFrames(p);
    board::portReceive(10, frame(kNobody, 0x000a00000a01ull, 0x0800));
    EXPECT_TRUE(board::peerFrames(6).empty());
    EXPECT_EQ(board::peerFrames(7).size(), 1u);
}

}  // namespace
