// Frames through the chip model with the pass-through toolkit's work in place: flood blocking of
// a management port (broadcast and unknown unicast kept from the External ports, known unicast
// passed), a redirect rule, and a change-VLAN rule end to end.
#include <cstring>
#include <vector>

#include "diag/switch/fieldRules.h"
#include "dsw/dispatch.h"
#include "dsw/field.h"
#include "dsw/l2.h"
#include "dsw/records.h"
#include "host/board/ports.h"
#include "soc/chip_ids.h"
#include "soc/mem_access.h"
#include "test/diag/switch/switch_fixture.h"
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

TEST_F(FieldFramesTest, ChangeVlanRuleMovesAManagementFrameIntoVlan1) {
    ASSERT_EQ(dsw_switch_control_set(0, 185, 1), 0);  // egress-object mode
    int nh = -1;
    ASSERT_EQ(qel_l3_egress_add_vlan_entry(0, 1, &nh), 0);
    EXPECT_EQ(nh, 1);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, ING_L3_NEXT_HOPm, COPYNO_ALL, nh, e), 0);
    EXPECT_EQ(soc_mem_field32_get(0, ING_L3_NEXT_HOPm, e, VLAN_IDf), 1u);
    ASSERT_TRUE(switchstart::tagIn(1, {kSerdes1}));
    // The frame's own VLAN, 4095, as the bring-up makes it: the management port a member.
    ASSERT_EQ(dsw_vlan_create(0, 4095), 0);
    ASSERT_TRUE(switchstart::tagIn(4095, {kMgmt1}));
    diagFpRule r;
    std::memset(&r, 0, sizeof r);
    r.in_pbmp.pbits[kMgmt1 / 32] = 1u << (kMgmt1 % 32);
    r.qual_flags = DIAG_FP_QUAL_DSTMAC;
    const uint8_t own[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(r.dst_mac, own, 6);
    std::memset(r.dst_mac_mask, 0xff, 6);
    r.action_flags = DIAG_FP_ACT_CHANGE_VLAN | DIAG_FP_ACT_REDIRECT;
    r.vid = 1;
    r.redirect_port = kSerdes1;
    ASSERT_EQ(diag_dsw_fp_add_entry(0, &r), 0);
    std::vector<uint8_t> f = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x47, 0x81, 0x00, 0x0f, 0xff,
                              0x08, 0x00};
    f.resize(64, 0x5a);
    clearPeers();
    board::portReceive(kMgmt1, board::withFcs(f));
    const std::vector<board::Frame> out = board::peerFrames(kSerdes1);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_GE(out[0].size(), 16u);
    EXPECT_EQ((out[0][14] << 8 | out[0][15]) & 0xfff, 1);  // tagged VLAN 1
}

}  // namespace
