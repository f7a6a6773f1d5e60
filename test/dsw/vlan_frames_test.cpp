// Frames through the model's VLAN, spanning-tree and egress stages as the API programs them:
// after the double-tagging step, VLAN 100 holds blade ports 24 and 25 untagged and external port
// 48 tagged; ports 24, 30 and 48 take VLAN 100 for what they receive untagged. Frames are made by
// scapy (vlan_frames.py); what leaves port 48 is read by tshark from a pcap far end.
#include <string>
#include <vector>

#include "dsw/port/port.h"
#include "dsw/vlan/stg.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"

namespace {

constexpr int kBlade = 24, kPeer = 25, kOutsider = 30, kFar = 48;

const std::vector<uint8_t> &frame(const std::string &name) {
    static const auto frames = rxtest::scapyFramesOf("test/dsw/vlan_frames.py");
    static const std::vector<uint8_t> none;
    const auto it = frames.find(name);
    return it == frames.end() ? none : it->second;
}

void send(int port, const std::string &name) {
    board::portReceive(port, board::withFcs(frame(name)));
}

uint32_t rdisc(int port) {
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, RDISCr, port, 0), &v), 0);
    return v;
}

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

class VlanFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        if (frame("c_tagged").empty()) GTEST_SKIP() << "python3-scapy missing";
        ASSERT_EQ(dsw_init(0), 0);
        // The double-tagging step on the ports in use and the CPU port.
        for (int port : {0, kBlade, kPeer, kOutsider, kFar}) {
            ASSERT_EQ(dsw_port_inner_tpid_set(0, port, 0x8100), 0) << port;
            ASSERT_EQ(dsw_port_tpid_set(0, port, 0x9100), 0) << port;
            ASSERT_EQ(dsw_port_dtag_mode_set(0, port, 2), 0) << port;
        }
        ASSERT_EQ(dsw_vlan_create(0, 100), 0);
        ASSERT_EQ(dsw_vlan_port_add(0, 100, ports({kBlade, kPeer, kFar}), ports({kBlade, kPeer})),
                  0);
        for (int port : {kBlade, kOutsider, kFar}) {
            ASSERT_EQ(dsw_port_untagged_vlan_set(0, port, 100), 0) << port;
        }
        ASSERT_EQ(dsw_port_vlan_member_set(0, kOutsider, 1), 0);  // the ingress filter
        // What the start-up does for every live port: forwarding in every group; link scan puts
        // the linked ports in the link gate.
        ASSERT_TRUE(switchstart::forwardPorts({kBlade, kPeer, kOutsider, kFar}));
        soctest::openLinkGate();
        for (int port : {kBlade, kPeer, kOutsider, kFar}) {
            ASSERT_TRUE(board::setFarEnd(port, board::FarEnd::peer));
        }
    }
    void TearDown() override {
        board::resetPorts();
        DswTest::TearDown();
    }
    static std::vector<uint8_t> only(int port) {
        const std::vector<board::Frame> got = board::peerFrames(port);
        EXPECT_EQ(got.size(), 1u) << "port " << port;
        return got.empty() ? std::vector<uint8_t>{} : got[0];
    }
    static void clear() {
        for (int port : {kBlade, kPeer, kOutsider, kFar}) board::clearPeerFrames(port);
    }
};

TEST_F(VlanFramesTest, CustomerFramesGetTheServiceTagOnTheTaggedPortOnly) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark missing";
    qeltest::TempDir dir;
    const std::string pcap = dir.file("p48.pcap");
    std::string err;
    ASSERT_TRUE(board::setFarEndPath(kFar, board::FarEnd::pcap, pcap, &err)) << err;
    send(kBlade, "c_tagged");
    // The untagged member gets the frame as it came, C-tag and all.
    EXPECT_EQ(only(kPeer), board::withFcs(frame("c_tagged")));
    ASSERT_TRUE(board::setFarEnd(kFar, board::FarEnd::none));  // closes the file
    const qeltest::CommandResult r = qeltest::runCommand(
        "tshark -r " + pcap +
        " -d ethertype==0x9100,vlan -o eth.fcs:Always -o eth.check_fcs:TRUE -T fields -e eth.type "
        "-e vlan.id -e vlan.etype -e eth.fcs.status 2>/dev/null");
    EXPECT_EQ(r.output, "0x9100\t100,7\t0x8100,0x0800\t1\n");
}

TEST_F(VlanFramesTest, ServiceFramesFromAnNniPortLeaveWithTheCustomerTagOnly) {
    ASSERT_EQ(dsw_port_dtag_mode_set(0, kFar, 1), 0);
    send(kFar, "s_tagged");
    EXPECT_EQ(only(kBlade), board::withFcs(frame("s_stripped")));
    EXPECT_EQ(only(kPeer), board::withFcs(frame("s_stripped")));
}

TEST_F(VlanFramesTest, IngressFilterAndSpanningTreeStates) {
    // Port 30 takes VLAN 100 but is no member of it.
    const uint32_t before = rdisc(kOutsider);
    send(kOutsider, "outsider");
    EXPECT_EQ(rdisc(kOutsider), before + 1);
    EXPECT_TRUE(board::peerFrames(kFar).empty());
    EXPECT_TRUE(board::peerFrames(kBlade).empty());

    // Blocking: the port neither forwards nor sends; nothing is learned.
    ASSERT_EQ(dsw_port_stp_set(0, kFar, DSW_STG_STP_BLOCK), 0);
    send(kFar, "far_plain");
    send(kBlade, "c_tagged");
    EXPECT_TRUE(board::peerFrames(kBlade).empty());
    EXPECT_TRUE(board::peerFrames(kFar).empty());
    EXPECT_EQ(board::peerFrames(kPeer).size(), 1u);  // the blade frame, to the other member
    const std::string station = "00:00:5e:00:53:48 vlan 100";
    EXPECT_EQ(board::controlExecute("l2 100").find(station), std::string::npos);

    // Learning: the source is learned, the frame goes nowhere.
    clear();
    ASSERT_EQ(dsw_port_stp_set(0, kFar, DSW_STG_STP_LEARN), 0);
    send(kFar, "far_plain");
    EXPECT_NE(board::controlExecute("l2 100").find(station), std::string::npos);
    EXPECT_TRUE(board::peerFrames(kBlade).empty());
    EXPECT_TRUE(board::peerFrames(kPeer).empty());

    // Forwarding again: the learned destination gets the blade's frame alone.
    ASSERT_EQ(dsw_port_stp_set(0, kFar, DSW_STG_STP_FORWARD), 0);
    send(kBlade, "c_tagged");
    EXPECT_EQ(board::peerFrames(kFar).size(), 1u);
    EXPECT_TRUE(board::peerFrames(kPeer).empty());
}

}  // namespace
