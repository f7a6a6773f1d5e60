// Frames through the chip model with the pass-through toolkit's work in place: flood blocking of
// a management port (broadcast and unknown unicast kept from the External ports, known unicast
// passed), a redirect rule, and a change-VLAN rule end to end (out of a SerDes port, read by
// tshark, and to the CPU through the switch API's receive).
#include <cstring>
#include <string>
#include <vector>

#include "diag/switch/fieldRules.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/l2/l2.h"
#include "dsw/records.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "soc/chip_ids.h"
#include "soc/mem_access.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/peers.h"
#include "test/support/switch_start.h"

namespace {

constexpr int kMgmt1 = 47, kExt1 = 48, kSerdes1 = 37;
// The board's External ports.
constexpr int kExternal[] = {48, 50, 52, 6, 8, 10, 12, 49, 51, 53, 7, 9, 11, 13};

std::vector<uint8_t> frame(uint64_t da, uint64_t sa) {
    std::vector<uint8_t> f;
    for (int i = 5; i >= 0; --i) f.push_back(uint8_t(da >> (8 * i)));
    for (int i = 5; i >= 0; --i) f.push_back(uint8_t(sa >> (8 * i)));
    f.insert(f.end(), {0x88, 0xb5});
    f.resize(60, 0x5a);
    return board::withFcs(f);
}

class FieldFramesTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        std::vector<int> peers(std::begin(kExternal), std::end(kExternal));
        peers.push_back(kSerdes1);
        peers.push_back(kMgmt1);
        ASSERT_TRUE(switchstart::framePortsUp(peers));
        ASSERT_EQ(dsw_field_init(0), 0);
        ASSERT_EQ(diag_dsw_create_grp(0, nullptr, 6), 0);
    }
    void TearDown() override {
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        SwitchDiagTest::TearDown();
    }
    static void clearPeers() {
        for (int p : kExternal) board::clearPeerFrames(p);
        board::clearPeerFrames(kSerdes1);
        board::clearPeerFrames(kMgmt1);
    }
    // The External ports that received anything.
    static std::vector<int> externalsReached() {
        std::vector<int> out;
        for (int p : kExternal)
            if (!board::peerFrames(p).empty()) out.push_back(p);
        return out;
    }
};

TEST_F(FieldFramesTest, BlockedManagementPortFloodsNoExternalPortButReachesAKnownStation) {
    pbmp_t ext{};
    for (int p : kExternal) ext.pbits[p / 32] |= 1u << (p % 32);
    // Without the blocks a broadcast from Management 1 reaches the External ports.
    clearPeers();
    board::portReceive(kMgmt1, frame(0xffffffffffffull, 0x020000000047ull));
    EXPECT_FALSE(externalsReached().empty());

    ASSERT_EQ(diagSystem_block_non_ucast(0, kMgmt1, ext), 0);
    dsw_mac_t station = {0x02, 0, 0, 0, 0, 0x48};
    dsw_l2_addr_t a;
    dsw_l2_addr_t_init(&a, station, 1);
    a.port = kExt1;
    a.flags = DSW_L2_STATIC;
    ASSERT_EQ(dsw_l2_addr_add(0, &a), 0);
    clearPeers();
    board::portReceive(kMgmt1, frame(0xffffffffffffull, 0x020000000047ull));  // broadcast
    board::portReceive(kMgmt1, frame(0x0200000000aaull, 0x020000000047ull));  // unknown
    EXPECT_EQ(externalsReached(), std::vector<int>{});
    board::portReceive(kMgmt1, frame(0x020000000048ull, 0x020000000047ull));  // known
    EXPECT_EQ(externalsReached(), std::vector<int>{kExt1});
    EXPECT_EQ(board::peerFrames(kExt1).size(), 1u);
}

// Needs the field processor's entry install and the model's field-processor stage.
TEST_F(FieldFramesTest, RedirectRuleSendsAnExternalFrameToItsSerdesPartnerOnly) {
    diagFpRule r;
    std::memset(&r, 0, sizeof r);
    r.in_pbmp.pbits[kExt1 / 32] = 1u << (kExt1 % 32);
    r.action_flags = DIAG_FP_ACT_REDIRECT;
    r.redirect_port = kSerdes1;
    ASSERT_EQ(diag_dsw_fp_add_entry(0, &r), 0);
    clearPeers();
    board::portReceive(kExt1, frame(0xffffffffffffull, 0x020000000048ull));
    EXPECT_EQ(board::peerFrames(kSerdes1).size(), 1u);
    EXPECT_EQ(externalsReached(), std::vector<int>{});
    EXPECT_TRUE(board::peerFrames(kMgmt1).empty());
}

// The change-VLAN rule of the pass-through bring-up over a frame that scapy made: from Management
// 1, tagged 4095 (the management VLAN, of which the port is a member), to the module's MAC.
class ChangeVlanTest : public FieldFramesTest {
  protected:
    void SetUp() override {
        FieldFramesTest::SetUp();
        ASSERT_EQ(dsw_switch_control_set(0, 185, 1), 0);  // egress-object mode
        ASSERT_EQ(qel_l3_egress_add_vlan_entry(0, 1, &nh_), 0);
        ASSERT_EQ(dsw_vlan_create(0, 4095), 0);
        ASSERT_TRUE(switchstart::tagIn(4095, {kMgmt1}));
    }
    // The rule: InPorts {47}, DstMac the module's MAC -> L3ChangeVlan nh and `action`.
    static void addRule(uint32_t action, int redirect) {
        diagFpRule r;
        std::memset(&r, 0, sizeof r);
        r.in_pbmp.pbits[kMgmt1 / 32] = 1u << (kMgmt1 % 32);
        r.qual_flags = DIAG_FP_QUAL_DSTMAC;
        std::memcpy(r.dst_mac, kModuleMac, 6);
        std::memset(r.dst_mac_mask, 0xff, 6);
        r.action_flags = DIAG_FP_ACT_CHANGE_VLAN | action;
        r.vid = 1;
        r.redirect_port = redirect;
        ASSERT_EQ(diag_dsw_fp_add_entry(0, &r), 0);
    }
    static std::vector<uint8_t> tagged4095() {
        std::vector<uint8_t> f = rxtest::frame("vid4095");
        EXPECT_EQ(std::memcmp(f.data(), kModuleMac, 6), 0);
        EXPECT_EQ(f[14] << 8 | f[15], 0x0fff);
        return f;
    }
    static constexpr uint8_t kModuleMac[6] = {0x02, 0, 0, 0, 0, 0x01};
    int nh_ = -1;
};

TEST_F(ChangeVlanTest, RuleMovesAManagementFrameIntoVlan1OutOfSerdes1) {
    NEED_SCAPY();
    EXPECT_EQ(nh_, 1);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, ING_L3_NEXT_HOPm, COPYNO_ALL, nh_, e), 0);
    EXPECT_EQ(soc_mem_field32_get(0, ING_L3_NEXT_HOPm, e, VLAN_IDf), 1u);
    ASSERT_TRUE(switchstart::tagIn(1, {kSerdes1}));
    addRule(DIAG_FP_ACT_REDIRECT, kSerdes1);
    qeltest::TempDir dir("qel-change-vlan");
    const std::string pcap = dir.file("s1.pcap");
    std::string error;
    ASSERT_TRUE(board::setCapture(kSerdes1, pcap, &error)) << error;
    clearPeers();
    board::portReceive(kMgmt1, board::withFcs(tagged4095()));
    ASSERT_TRUE(board::setCapture(kSerdes1, "", &error)) << error;
    const std::vector<board::Frame> out = board::peerFrames(kSerdes1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(externalsReached(), std::vector<int>{});
    if (qeltest::haveProgram("tshark")) {
        const qeltest::CommandResult r = qeltest::runCommand(
            "tshark -r " + pcap +
            " -T fields -E separator=, -e eth.dst -e vlan.id -e ip.src 2>/dev/null");
        EXPECT_EQ(r.output, "02:00:00:00:00:01,1,10.0.0.5\n");
    } else {
        ASSERT_GE(out[0].size(), 16u);
        EXPECT_EQ((out[0][14] << 8 | out[0][15]) & 0xfff, 1);
    }
}

// To the CPU instead: its copy keeps the frame's VLAN, 4095, and the switch API's receive hands
// it on in the default VLAN, 1.
TEST_F(ChangeVlanTest, RuleToTheCpuKeepsVlan4095WhichTheReceiveMakesTheDefaultVlan) {
    NEED_SCAPY();
    addRule(DIAG_FP_ACT_TO_CPU, 0);
    chip::PacketDma &dma = chip::switchChip().packetDma();
    const size_t held = dma.heldFrames().size();
    clearPeers();
    board::portReceive(kMgmt1, board::withFcs(tagged4095()));
    const std::vector<std::vector<uint8_t>> cpu = dma.heldFrames();
    ASSERT_EQ(cpu.size(), held + 1);
    ASSERT_GE(cpu.back().size(), 16u);
    EXPECT_EQ(cpu.back()[14] << 8 | cpu.back()[15], 0x0fff);
    EXPECT_TRUE(board::peerFrames(kSerdes1).empty());
    EXPECT_EQ(externalsReached(), std::vector<int>{});

    rxtest::Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    dsw_rx_cfg_t cfg = dsw_rx_default_cfg;
    cfg.all_cos_pps = 0;
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    board::portReceive(kMgmt1, board::withFcs(tagged4095()));
    EXPECT_TRUE(qeltest::waitFor([&] { return sink.count() >= 1; }));
    for (size_t i = 0; i < sink.count(); ++i) {
        const rxtest::Seen s = sink.at(i);
        EXPECT_EQ(s.port, kMgmt1);
        ASSERT_GE(s.data.size(), 16u);
        EXPECT_EQ(s.data[14] << 8 | s.data[15], 0x0001) << i;
    }
    EXPECT_EQ(dsw_rx_stop(0, nullptr), 0);
    EXPECT_EQ(dsw_rx_unregister(0, rxtest::record, 100), 0);
}

}  // namespace
