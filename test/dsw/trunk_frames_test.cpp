// Frames through the chip model's trunk, L2 multicast and stack-port stage, set up through the
// API: flows spread over a trunk's members, one member per non-unicast frame, none back into the
// trunk, a group's frames to its ports within the VLAN only (one far end a pcap file that tshark
// reads), unknown groups flooded or dropped by the VLAN's filter mode, and a remote module's frames
// out of its stack port.
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dsw/l2/l2.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/switch_start.h"
#include "test/support/peers.h"

namespace {

using Mac = std::array<uint8_t, 6>;
const Mac kStation = {0x02, 0x00, 0x00, 0x00, 0x00, 0x08};
const Mac kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const Mac kGroup = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};

// A tagged IPv4 frame of the VLAN (without FCS).
std::vector<uint8_t> frame(const Mac &da, const Mac &sa, uint8_t vlan = 1) {
    std::vector<uint8_t> f(da.begin(), da.end());
    f.insert(f.end(), sa.begin(), sa.end());
    const uint8_t rest[] = {0x81, 0x00, 0x00, vlan, 0x08, 0x00, 0x45, 0x00, 0x00, 0x1c, 0,   0,
                            0,    0,    0x40, 0x11, 0,    0,    192,  0,    2,    1,    192, 0,
                            2,    2,    0x04, 0x00, 0x08, 0x00, 0,    8,    0,    0};
    f.insert(f.end(), rest, rest + sizeof(rest));
    f.resize(60, 0);
    return f;
}

class TrunkFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp(kPeers));
    }
    void TearDown() override {
        if (mdsw_driver[0] != nullptr) dsw_esw_l2_clear(0);
        DswTest::TearDown();
    }
    static void send(int port, const std::vector<uint8_t> &f) {
        board::portReceive(port, board::withFcs(f));
    }
    // The ports a frame sent into `port` left by.
    static std::set<int> sentOut(int port, const std::vector<uint8_t> &f) {
        std::map<int, uint64_t> before;
        for (int p : kPeers) before[p] = board::framesOut(p);
        send(port, f);
        std::set<int> out;
        for (int p : kPeers) {
            if (board::framesOut(p) != before[p]) out.insert(p);
        }
        return out;
    }
    static int makeTrunk(int psc) {
        int t = -1;
        EXPECT_EQ(dsw_trunk_create(0, &t), 0);
        dsw_trunk_add_info_t r;
        dsw_trunk_add_info_t_init(&r);
        r.member_count = 3;
        r.psc = psc;
        r.dlf_member = r.mc_member = r.ipmc_member = -1;
        r.member_port[0] = 6;
        r.member_port[1] = 8;
        r.member_port[2] = 10;
        EXPECT_EQ(dsw_trunk_set(0, t, &r), 0);
        return t;
    }
    static constexpr int kPeers[] = {1, 6, 8, 10, 11, 20};
};

TEST_F(TrunkFramesTest, FlowsSpreadOverTheMembers) {
    const int t = makeTrunk(1);  // by source MAC
    send(8, frame(kBroadcast, kStation));
    dsw_l2_addr_t got;
    ASSERT_EQ(dsw_l2_addr_get(0, const_cast<uint8_t *>(kStation.data()), 1, &got), 0);
    EXPECT_TRUE(got.flags & DSW_L2_TRUNK_MEMBER);
    EXPECT_EQ(got.tgid, t);
    const std::set<int> members = {6, 8, 10};
    std::map<int, int> used;
    for (int n = 0; n < 64; ++n) {
        const Mac sa = {0x02, 0x20, 0x00, 0x00, 0x00, uint8_t(n)};
        const std::set<int> out = sentOut(20, frame(kStation, sa));
        ASSERT_EQ(out.size(), 1u) << n;
        ASSERT_TRUE(members.count(*out.begin())) << n;
        EXPECT_EQ(sentOut(20, frame(kStation, sa)), out) << "the same flow, the same member " << n;
        ++used[*out.begin()];
    }
    for (int m : members) EXPECT_GT(used[m], 0) << m;
    // Non-unicast: one member of the trunk, none when it came from the trunk itself.
    for (int n = 0; n < 16; ++n) {
        const Mac sa = {0x02, 0x30, 0x00, 0x00, 0x00, uint8_t(n)};
        std::set<int> out = sentOut(20, frame(kBroadcast, sa));
        int inTrunk = 0;
        for (int p : out) inTrunk += int(members.count(p));
        EXPECT_EQ(inTrunk, 1) << n;
        EXPECT_TRUE(out.count(11)) << n;
        out = sentOut(6, frame(kBroadcast, sa));
        for (int m : members) EXPECT_FALSE(out.count(m)) << n << " " << m;
        EXPECT_TRUE(out.count(11) && out.count(20)) << n;
    }
}

TEST_F(TrunkFramesTest, GroupFramesReachTheGroupsPorts) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p10.pcap");
    std::string err;
    ASSERT_TRUE(board::setFarEndPath(10, board::FarEnd::pcap, pcap, &err)) << err;
    ASSERT_TRUE(switchstart::tagIn(1, {10}));  // the capture shows the VLAN
    uint8_t *group = const_cast<uint8_t *>(kGroup.data());
    ASSERT_EQ(dsw_mcast_join(0, group, 1, 10, nullptr, nullptr), 1);
    ASSERT_EQ(dsw_mcast_join(0, group, 1, 11, nullptr, nullptr), 2);
    EXPECT_EQ(sentOut(6, frame(kGroup, kStation)), std::set<int>({10, 11}));
    const qeltest::CommandResult shark =
        qeltest::runCommand("tshark -r " + pcap + " -T fields -e eth.dst -e vlan.id 2>/dev/null");
    EXPECT_EQ(shark.output, "01:00:5e:01:02:03\t1\n");
    // Without a group entry the address floods.
    ASSERT_EQ(dsw_mcast_leave(0, group, 1, 11), 4);
    ASSERT_EQ(dsw_mcast_leave(0, group, 1, 10), 3);
    EXPECT_EQ(sentOut(6, frame(kGroup, kStation)), std::set<int>({1, 8, 10, 11, 20}));
}

TEST_F(TrunkFramesTest, GroupsStayWithinTheirVlan) {
    // VLAN 5 holds ports 6, 10 and 20; port 11 joins the group without being a member.
    pbmp_t members = {};
    for (int p : {6, 10, 20}) members.pbits[0] |= 1u << p;
    ASSERT_EQ(dsw_vlan_create(0, 5), 0);
    ASSERT_EQ(dsw_vlan_port_add(0, 5, members, members), 0);
    uint8_t *group = const_cast<uint8_t *>(kGroup.data());
    ASSERT_EQ(dsw_mcast_join(0, group, 5, 10, nullptr, nullptr), 1);
    ASSERT_EQ(dsw_mcast_join(0, group, 5, 11, nullptr, nullptr), 2);
    EXPECT_EQ(sentOut(6, frame(kGroup, kStation, 5)), std::set<int>({10}));
    // Without a group entry the address floods within the VLAN, unless its filter mode drops
    // unknown groups; broadcasts flood either way.
    ASSERT_EQ(dsw_mcast_leave(0, group, 5, 11), 4);
    ASSERT_EQ(dsw_mcast_leave(0, group, 5, 10), 3);
    EXPECT_EQ(sentOut(6, frame(kGroup, kStation, 5)), std::set<int>({10, 20}));
    ASSERT_EQ(dsw_vlan_mcast_flood_set(0, 5, DSW_VLAN_MCAST_FLOOD_NONE), 0);
    EXPECT_TRUE(sentOut(6, frame(kGroup, kStation, 5)).empty());
    EXPECT_EQ(sentOut(6, frame(kBroadcast, kStation, 5)), std::set<int>({10, 20}));
}

TEST_F(TrunkFramesTest, RemoteModulesLeaveByTheirStackPort) {
    const Mac remote = {0x02, 0x00, 0x00, 0x00, 0x03, 0x09};
    dsw_l2_addr_t a;
    dsw_l2_addr_t_init(&a, remote.data(), 1);
    a.flags = DSW_L2_STATIC;
    a.modid = 3;
    a.port = 9;
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    ASSERT_EQ(dsw_stk_modport_set(0, 3, 1), 0);
    EXPECT_EQ(sentOut(6, frame(remote, kStation)), std::set<int>({1}));
    ASSERT_EQ(dsw_stk_ucbitmap_set(0, 0, 3, pbmp_t{}), 0);
    EXPECT_TRUE(sentOut(6, frame(remote, kStation)).empty());
}

}  // namespace
