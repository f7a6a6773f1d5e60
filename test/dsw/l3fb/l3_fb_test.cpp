// The Zedovira route slots (29-32 of l3_fb_hw_ops) on the L3 test chip: route records into
// L3_DEFIP rows through the LPM table manager and back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dsw/l3/l3.h"
#include "soc/error.h"
#include "test/dsw/l3fb/l3_fb_module.h"
#include "test/soc/l3/lpm_fixture.h"

namespace {

using lpmtest::Row;

class L3FbRouteTest : public lpmtest::LpmTest {
  protected:
    void SetUp() override {
        LpmTest::SetUp();
        init(64);
        module_.attach();
        module_.md().tbl_desc[L3_TBL_DEFIP] = {L3_DEFIPm, 32, nullptr};
        _dsw_l3_bk_info[0].defip_ip4_count = _dsw_l3_bk_info[0].defip_ip6_count = 0;
    }
    void TearDown() override {
        module_.detach();
        LpmTest::TearDown();
    }
    static l3_route_cfg_t v4(uint32_t addr, int len, int vrf = 5) {
        l3_route_cfg_t r = {};
        r.ip_addr = addr;
        r.prefix_len = len;
        r.vrf = vrf;
        r.hw_index = -1;
        return r;
    }
    static l3_route_cfg_t v6(std::vector<uint8_t> bytes, int len, int vrf = 5) {
        l3_route_cfg_t r = {};
        r.flags = L3_IP6;
        for (size_t i = 0; i < bytes.size(); ++i) r.ip6_addr[i] = bytes[i];
        r.prefix_len = len;
        r.vrf = vrf;
        r.hw_index = -1;
        return r;
    }

    l3fbtest::FbModule module_;
};

TEST_F(L3FbRouteTest, AddCutsTheAddressToItsPrefixAndCounts) {
    ASSERT_NE(l3_fb_hw_ops.lpm_add, nullptr);
    l3_route_cfg_t r = v4(0x0a010203u, 16);
    r.priority = 3;
    ASSERT_EQ(l3_fb_hw_ops.lpm_add(0, &r, 17), 0);
    EXPECT_EQ(r.ip_addr, 0x0a010000u);
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 1);
    l3_route_cfg_t q = v4(0x0a01ffffu, 16);
    int nh = 0;
    ASSERT_EQ(l3_fb_hw_ops.lpm_get(0, &q, &nh), 0);
    EXPECT_EQ(nh, 17);
    EXPECT_EQ(q.priority, 3);
    const Row s = stored(q.hw_index / 2);
    EXPECT_EQ(s.get(IP_ADDR0f), 0x0a010000u);
    EXPECT_EQ(s.get(IP_ADDR_MASK0f), 0xffff0000u);
    ASSERT_EQ(l3_fb_hw_ops.lpm_del(0, &q), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 0);
    EXPECT_EQ(l3_fb_hw_ops.lpm_get(0, &q, &nh), SOC_E_NOT_FOUND);
    EXPECT_EQ(l3_fb_hw_ops.lpm_del(0, &q), SOC_E_NOT_FOUND);
    EXPECT_EQ(l3_fb_hw_ops.lpm_get(0, nullptr, &nh), SOC_E_PARAM);
}

// The second route of a row lies in half 1: found at an odd index, parsed from half 1, and its
// hit cleared there alone.
TEST_F(L3FbRouteTest, HalfOneRouteAndItsHitBit) {
    l3_route_cfg_t a = v4(0x0a010000u, 24), b = v4(0x0a020000u, 24);
    a.flags = L3_HIT;
    b.flags = L3_HIT | 0x400;
    ASSERT_EQ(l3_fb_hw_ops.lpm_add(0, &a, 1), 0);
    ASSERT_EQ(l3_fb_hw_ops.lpm_add(0, &b, 2), 0);
    l3_route_cfg_t q = v4(0x0a020000u, 24);
    q.flags = L3_HIT_CLEAR;
    int nh = 0;
    ASSERT_EQ(l3_fb_hw_ops.lpm_get(0, &q, &nh), 0);
    ASSERT_EQ(q.hw_index % 2, 1);
    EXPECT_EQ(nh, 2);
    EXPECT_EQ(q.flags, L3_HIT | 0x400u);
    const int row = q.hw_index / 2;
    EXPECT_EQ(stored(row).get(HIT1f), 0u);
    EXPECT_EQ(stored(row).get(HIT0f), 1u);
    const int index = q.hw_index;
    q.flags = 0;
    ASSERT_EQ(l3_fb_hw_ops.lpm_get(0, &q, &nh), 0);
    EXPECT_EQ(q.hw_index, index);
    EXPECT_EQ(q.flags & L3_HIT, 0u);
}

TEST_F(L3FbRouteTest, VrfKeysAndLimits) {
    SOC_CONTROL(0)->max_vrf = 1023;
    const struct {
        int vrf;
        int rv, key, mask;
    } cases[] = {{-2, 0, 1023, 0},
                 {-1, 0, 0, 0},
                 {7, 0, 7, 1023},
                 {1023, 0, 1023, 1023},
                 {2000, SOC_E_PARAM, 2000, 1023},
                 {-3, SOC_E_PARAM, -3, 1023}};
    for (const auto &c : cases) {
        l3_route_cfg_t r = v4(0, 0, c.vrf);
        int key = 0, mask = 0;
        EXPECT_EQ(_dsw_fb_internal_lpm_vrf_calc(0, &r, &key, &mask), c.rv) << c.vrf;
        if (c.rv == 0) {
            EXPECT_EQ(key, c.key) << c.vrf;
            EXPECT_EQ(mask, c.mask) << c.vrf;
        }
    }
    l3_route_cfg_t r = v4(0x0a000000u, 8, 2000);
    EXPECT_EQ(l3_fb_hw_ops.lpm_add(0, &r, 1), SOC_E_PARAM);
    l3_route_cfg_t discard = v4(0x0a000000u, 8);
    discard.flags = 0x100000;
    ASSERT_EQ(l3_fb_hw_ops.lpm_add(0, &discard, 1), 0);
    int nh = 0;
    ASSERT_EQ(l3_fb_hw_ops.lpm_get(0, &discard, &nh), 0);
    EXPECT_EQ(discard.flags, 0x100000u);
}

TEST_F(L3FbRouteTest, Ipv6RouteReadsBackItsLengthAndBothHalves) {
    l3_route_cfg_t r = v6({0x20, 0x01, 0x0d, 0xb8, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}, 48);
    r.flags |= L3_HIT;
    r.priority = 5;
    ASSERT_EQ(l3_fb_hw_ops.lpm_add(0, &r, 33), 0);
    EXPECT_EQ(r.ip6_addr[6], 0);  // cut to 48 bits in the caller's record
    EXPECT_EQ(r.ip6_addr[8], 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip6_count, 1);
    l3_route_cfg_t q = v6({0x20, 0x01, 0x0d, 0xb8, 0xaa, 0xbb}, 48);
    int nh = 0;
    ASSERT_EQ(l3_fb_hw_ops.lpm_get(0, &q, &nh), 0);
    EXPECT_EQ(nh, 33);
    EXPECT_EQ(q.flags, L3_IP6 | L3_HIT);
    const Row s = stored(q.hw_index);
    EXPECT_EQ(s.get(NEXT_HOP_INDEX1f), 33u);
    EXPECT_EQ(s.get(PRI1f), 5u);
    EXPECT_EQ(s.get(HIT1f), 1u);
    EXPECT_EQ(s.get(IP_ADDR1f), 0x20010db8u);
    EXPECT_EQ(s.get(IP_ADDR0f), 0xaabb0000u);
    l3_route_cfg_t back = {};
    back.flags = L3_IP6;
    ASSERT_EQ(_dsw_fb_lpm_ent_get_key(0, &back, const_cast<uint32_t *>(s.w)), 0);
    EXPECT_EQ(back.prefix_len, 48);
    EXPECT_EQ(back.vrf, 5);
}

int collect(int, l3_trv_desc_t *trv, void *info, int *nh, int *) {
    auto *seen = static_cast<std::vector<std::string> *>(trv->user_data);
    const auto *r = static_cast<l3_route_cfg_t *>(info);
    seen->push_back(std::to_string(r->ip_addr) + "/" + std::to_string(r->prefix_len) + " vrf " +
                    std::to_string(r->vrf) + " nh " + std::to_string(*nh) + " at " +
                    std::to_string(r->hw_index));
    return 0;
}

TEST_F(L3FbRouteTest, WalkReportsEveryStoredRouteOnce) {
    std::set<std::string> want;
    for (int i = 0; i < 12; ++i) {
        // Longer prefixes later: rows move as zones are inserted before others.
        l3_route_cfg_t r = v4(0x0a000000u + uint32_t(i) * 0x10000u, 8 + i, i % 2 ? 5 : -2);
        ASSERT_EQ(l3_fb_hw_ops.lpm_add(0, &r, 100 + i), 0);
        l3_route_cfg_t q = v4(r.ip_addr, r.prefix_len, r.vrf);
        int nh = 0;
        ASSERT_EQ(l3_fb_hw_ops.lpm_get(0, &q, &nh), 0);
        want.insert(std::to_string(r.ip_addr) + "/" + std::to_string(r.prefix_len) + " vrf " +
                    std::to_string(r.vrf) + " nh " + std::to_string(100 + i));
    }
    l3_route_cfg_t six = v6({0x20, 0x01}, 16);
    ASSERT_EQ(l3_fb_hw_ops.lpm_add(0, &six, 9), 0);
    std::vector<std::string> seen;
    l3_trv_desc_t trv = {};
    trv.op_cb = collect;
    trv.user_data = &seen;
    ASSERT_EQ(l3_fb_hw_ops.lpm_update_match(0, &trv), 0);
    ASSERT_EQ(seen.size(), want.size());
    std::set<std::string> got;
    for (const std::string &s : seen) {
        EXPECT_EQ(s.find(" at -1"), std::string::npos) << s;
        got.insert(s.substr(0, s.find(" at ")));
    }
    EXPECT_EQ(got, want);
    seen.clear();
    trv.flags = L3_IP6;
    ASSERT_EQ(l3_fb_hw_ops.lpm_update_match(0, &trv), 0);
    EXPECT_EQ(seen.size(), 1u);
}

// The unit's vector slots: the interface VRF slots, the next-hop add, the ECMP slots and the
// route slots are the Zedovira instance's own; its host and IP multicast slots stay empty.
TEST_F(L3FbRouteTest, ZedoviraVectorSlots) {
    const auto *slots = reinterpret_cast<void *const *>(&l3_fb_hw_ops);
    for (int n : {4, 5, 13}) EXPECT_NE(slots[n], nullptr) << n;
    for (int n = 16; n <= 32; ++n) EXPECT_NE(slots[n], nullptr) << n;
}

// On the DIR56218 (no L3_DEFIP) the route slots answer -16 and report no assertion.
class L3FbNoTableTest : public accesstest::AccessTest {};

TEST_F(L3FbNoTableTest, RouteSlotsAnswerUnavailable) {
    attach();
    ASSERT_FALSE(SOC_MEM_IS_VALID(0, L3_DEFIPm));
    l3_route_cfg_t r = {};
    r.hw_index = -1;
    l3_trv_desc_t trv = {};
    int nh = 0;
    EXPECT_EQ(_dsw_fb_lpm_get(0, &r, &nh), SOC_E_UNAVAIL);
    EXPECT_EQ(_dsw_fb_lpm_add(0, &r, 1), SOC_E_UNAVAIL);
    EXPECT_EQ(_dsw_fb_lpm_del(0, &r), SOC_E_UNAVAIL);
    EXPECT_EQ(_dsw_fb_lpm_update_match(0, &trv), SOC_E_UNAVAIL);
    EXPECT_EQ(assertionsText(), "");
}

// The route table's part of the L3 start-up: on a chip of the family that routes in its tables
// (no fp_based_routing) it hands the table to the LPM manager, whose zones then hold the whole
// table as the head zone's free rows; with fp_based_routing the routes are field-processor rules
// and the manager is never started.
class L3FbDefipInitTest : public lpmtest::LpmTest {
  protected:
    void SetUp() override {
        LpmTest::SetUp();
        module_.attach();
        module_.md().tbl_desc[L3_TBL_DEFIP] = {L3_DEFIPm, 32, nullptr};
        soc_fb_lpm_deinit(0);
    }
    void TearDown() override {
        module_.detach();
        LpmTest::TearDown();
        soc_feature_init(0);
    }
    l3fbtest::FbModule module_;
};

TEST_F(L3FbDefipInitTest, RouteTableGoesToTheLpmManagerWithoutFpRouting) {
    int count = -1;
    ASSERT_TRUE(soc_feature(0, soc_feature_fp_based_routing));
    EXPECT_EQ(_dsw_dov3_defip_table_init(0, &count), 0);
    EXPECT_EQ(count, 254);
    EXPECT_EQ(soc_fb_lpm_zones(0), nullptr);

    testchip::setFeature(soc_feature_fp_based_routing, false);
    soc_feature_init(0);
    EXPECT_EQ(_dsw_dov3_defip_table_init(0, &count), 0);
    const int rows = SOC_MEM_INDEX_MAX(0, L3_DEFIPm) + 1;
    EXPECT_EQ(count, rows);
    const soc_fb_lpm_zone_t *zones = soc_fb_lpm_zones(0);
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones[SOC_FB_LPM_HEAD_ZONE].fent, rows);
    EXPECT_EQ(insert(lpmtest::ip4(0x0a000000, 8)), 0);  // a route goes in through the manager
    // A table the manager cannot index is refused, and the start-up with it.
    SOC_MEM_INDEX_MAX(0, L3_DEFIPm) = 2 * SOC_FB_LPM_MAX_ROWS;
    EXPECT_EQ(_dsw_dov3_defip_table_init(0, &count), SOC_E_CONFIG);
}

}  // namespace
