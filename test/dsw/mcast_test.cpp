// L2 multicast over the chip model: init clears the groups, join and leave with their results,
// the all-routers group's ports in a new group, row references, and the trunk's join.
#include <vector>

#include "dsw/l2/l2.h"
#include "dsw/l2/mcast.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"

namespace {

const dsw_mac_t kGroup = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
const dsw_mac_t kRouters = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x02};

class McastTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
    }
    static uint64_t row(int index) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, L2MCm, COPYNO_ALL, index, e), 0);
        return uint64_t(e[0]) | uint64_t(e[1]) << 32;  // the bitmap and VALID (bit 54)
    }
    static uint64_t bits(std::initializer_list<int> ps) {
        uint64_t b = 0;
        for (int p : ps) b |= uint64_t(1) << p;
        return b;
    }
    static bool hasEntry(const dsw_mac_t mac, dsw_vlan_t vid) {
        dsw_l2_addr_t a;
        return dsw_l2_addr_get(0, const_cast<uint8_t *>(mac), vid, &a) == 0;
    }
    static dsw_mcast_addr_t group(const dsw_mac_t mac, std::initializer_list<int> ps,
                                  int index = -1) {
        dsw_mcast_addr_t m;
        dsw_mcast_addr_t_init(&m, mac, 1);
        for (int p : ps) m.pbmp.pbits[p / 32] |= 1u << (p % 32);
        m.l2mc_index = index;
        return m;
    }
    static int join(int port) {
        return dsw_mcast_join(0, const_cast<uint8_t *>(kGroup), 1, port, nullptr, nullptr);
    }
};

constexpr uint64_t kValid = uint64_t(1) << 54;

TEST_F(McastTest, InitClearsGroupsStaticOnesToo) {
    dsw_l2_addr_t st;
    dsw_l2_addr_t_init(&st, kGroup, 1);
    st.flags = DSW_L2_STATIC | DSW_L2_MCAST;
    st.l2mc_index = 5;
    ASSERT_EQ(dsw_l2_addr_add(0, &st), 0);
    const uint32_t e[2] = {0xff, 1u << 22};
    ASSERT_EQ(soc_mem_write(0, L2MCm, COPYNO_ALL, 5, e), 0);
    EXPECT_EQ(dsw_mcast_init(0), 256);
    EXPECT_FALSE(hasEntry(kGroup, 1));
    EXPECT_EQ(row(5), 0u);
    int count = 9;
    EXPECT_EQ(dsw_mcast_bitmap_max_get(0, &count), -16);
    EXPECT_EQ(count, 0);
}

TEST_F(McastTest, JoinAndLeave) {
    EXPECT_EQ(join(10), 1);
    EXPECT_EQ(join(11), 2);
    dsw_mcast_addr_t got;
    ASSERT_EQ(dsw_mcast_port_get(0, const_cast<uint8_t *>(kGroup), 1, &got), 0);
    EXPECT_EQ(row(got.l2mc_index), kValid | bits({10, 11}));
    pbmp_t ut = {};
    pbmp_t members = {};
    ASSERT_EQ(dsw_vlan_port_get(0, 1, &members, &ut), 0);
    EXPECT_EQ(got.ubmp.pbits[0], ut.pbits[0]);  // the VLAN's untagged ports
    const int index = got.l2mc_index;
    EXPECT_EQ(dsw_mcast_leave(0, const_cast<uint8_t *>(kGroup), 1, 11), 4);
    EXPECT_EQ(dsw_mcast_leave(0, const_cast<uint8_t *>(kGroup), 1, 10), 3);
    EXPECT_FALSE(hasEntry(kGroup, 1));
    EXPECT_EQ(row(index), 0u);  // the last reference clears the row
    EXPECT_EQ(dsw_mcast_leave(0, const_cast<uint8_t *>(kGroup), 1, 10), -7);
}

TEST_F(McastTest, NewGroupsTakeTheAllRoutersPorts) {
    dsw_mcast_addr_t r = group(kRouters, {20, 21});
    ASSERT_EQ(dsw_mcast_addr_add(0, &r), 0);
    EXPECT_EQ(join(10), 1);
    dsw_mcast_addr_t got;
    ASSERT_EQ(dsw_mcast_port_get(0, const_cast<uint8_t *>(kGroup), 1, &got), 0);
    EXPECT_EQ(got.pbmp.pbits[0], uint32_t(bits({10, 20, 21})));
    pbmp_t routers = {};
    EXPECT_EQ(dsw_mcast_join(0, const_cast<uint8_t *>(kGroup), 1, 12, nullptr, &routers), 2);
    EXPECT_EQ(routers.pbits[0], uint32_t(bits({20, 21})));
    // Only the all-routers ports left: the group goes.
    EXPECT_EQ(dsw_mcast_leave(0, const_cast<uint8_t *>(kGroup), 1, 10), 4);
    EXPECT_EQ(dsw_mcast_leave(0, const_cast<uint8_t *>(kGroup), 1, 12), 3);
    EXPECT_FALSE(hasEntry(kGroup, 1));
}

TEST_F(McastTest, PublicCallsCheckTheirArgumentsAndAdjustTheStackPorts) {
    // Stack ports 1 and 2, port 2 inactive: a new group takes the active one tagged, an add
    // leaves out the inactive one, a remove every stack port; none is ever untagged.
    SOC_PERSIST(0)->stk_current = pbmp_t{{uint32_t(bits({1, 2})), 0}};
    SOC_PERSIST(0)->stk_inactive = pbmp_t{{uint32_t(bits({2})), 0}};
    const struct {
        const char *name;
        int (*call)(int, dsw_mcast_addr_t *);
        uint64_t ports, wantPorts;
    } cases[] = {
        {"addr add", dsw_mcast_addr_add, bits({10}), bits({1, 10})},
        {"port add", dsw_mcast_port_add, bits({1, 2, 11}), bits({1, 11})},
        {"port remove", dsw_mcast_port_remove, bits({1, 2, 11}), bits({11})},
        {"addr add w/ index", dsw_mcast_addr_add_w_l2mcindex, bits({2, 12}), bits({1, 2, 12})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dsw_mcast_addr_t m = group(kGroup, {}, 7);
        m.pbmp.pbits[0] = uint32_t(c.ports);
        m.ubmp.pbits[0] = uint32_t(bits({1, 2, 10}));
        c.call(0, &m);
        EXPECT_EQ(m.pbmp.pbits[0], uint32_t(c.wantPorts));
        EXPECT_EQ(m.ubmp.pbits[0], uint32_t(bits({10})));
        EXPECT_EQ(c.call(0, nullptr), -4);
    }
    SOC_PERSIST(0)->stk_current = SOC_PERSIST(0)->stk_inactive = pbmp_t{};
    dsw_mcast_addr_t m = group(kGroup, {10});
    EXPECT_EQ(dsw_mcast_port_get(0, const_cast<uint8_t *>(kGroup), 1, nullptr), -4);
    EXPECT_EQ(dsw_mcast_addr_remove_w_l2mcindex(0, nullptr), -4);
    // A unit the module never initialised: -17, whatever the record.
    EXPECT_EQ(dsw_esw_mcast_addr_add(DSW_MAX_CHIP_UNITS, &m), -17);
    EXPECT_EQ(dsw_esw_mcast_port_remove(-1, nullptr), -17);
    EXPECT_EQ(dsw_esw_mcast_port_get(DSW_MAX_CHIP_UNITS, const_cast<uint8_t *>(kGroup), 1, &m),
              -17);
}

TEST_F(McastTest, RowsAndTheirReferences) {
    // A unicast address is no group.
    dsw_l2_addr_t uc;
    const dsw_mac_t station = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50};
    dsw_l2_addr_t_init(&uc, station, 1);
    uc.port = 6;
    ASSERT_EQ(dsw_l2_addr_add(0, &uc), 0);
    dsw_mcast_addr_t m = group(station, {10});
    EXPECT_EQ(dsw_mcast_addr_add(0, &m), -8);
    // Two addresses on one row: the row stays until the second goes.
    const dsw_mac_t other = {0x01, 0x00, 0x5e, 0x7f, 0x00, 0x01};
    dsw_mcast_addr_t a = group(kGroup, {10}, 7), b = group(other, {11}, 7);
    ASSERT_EQ(dsw_mcast_addr_add_w_l2mcindex(0, &a), 0);
    ASSERT_EQ(dsw_mcast_addr_add_w_l2mcindex(0, &b), 0);
    ASSERT_EQ(dsw_mcast_addr_add_w_l2mcindex(0, &b), 0);  // the same row: nothing changes
    EXPECT_EQ(row(7), kValid | bits({11}));
    ASSERT_EQ(dsw_mcast_addr_remove(0, const_cast<uint8_t *>(kGroup), 1), 0);
    EXPECT_EQ(row(7), kValid | bits({11}));
    // Moved to a free row: the old row's last reference goes and the row is cleared.
    dsw_mcast_addr_t moved = group(other, {12});
    ASSERT_EQ(dsw_mcast_addr_add(0, &moved), 0);
    dsw_mcast_addr_t got;
    ASSERT_EQ(dsw_mcast_port_get(0, const_cast<uint8_t *>(other), 1, &got), 0);
    EXPECT_EQ(got.l2mc_index, 0);
    EXPECT_EQ(row(7), 0u);
    ASSERT_EQ(dsw_mcast_addr_remove(0, const_cast<uint8_t *>(other), 1), 0);

    // A failed L2 add gives the row's reference back: a full bucket of statics refuses the
    // address, and the row's one other user still clears it on its way out.
    a = group(kGroup, {10}, 9);
    ASSERT_EQ(dsw_mcast_addr_add_w_l2mcindex(0, &a), 0);
    uint32_t hc = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, HASH_CONTROLr, REG_ANY_PORT, 0), &hc), 0);
    const int hash = int(soc_reg_field_get(0, HASH_CONTROLr, hc, L2_AND_VLAN_MAC_HASH_SELECTf));
    auto bucketOf = [&](const dsw_mac_t mac) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, mac);
        soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, 1);
        return soc_l2x_software_hash(0, hash, e);
    };
    const uint32_t target = bucketOf(other);
    int filled = 0;
    for (uint32_t n = 0; filled < 8; ++n) {
        const dsw_mac_t mac = {0x02, 0x20, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0x01};
        if (bucketOf(mac) != target) continue;
        dsw_l2_addr_t s;
        dsw_l2_addr_t_init(&s, mac, 1);
        s.flags = DSW_L2_STATIC;
        s.port = 20;
        ASSERT_EQ(dsw_l2_addr_add(0, &s), 0);
        ++filled;
    }
    b = group(other, {11}, 9);
    EXPECT_EQ(dsw_mcast_addr_add_w_l2mcindex(0, &b), -6);
    ASSERT_EQ(dsw_mcast_addr_remove(0, const_cast<uint8_t *>(kGroup), 1), 0);
    EXPECT_EQ(row(9), 0u);
}

TEST_F(McastTest, RunsOutOfRows) {
    for (int i = 0; i < 256; ++i) {
        const dsw_mac_t mac = {0x01, 0x00, 0x5e, 0x10, uint8_t(i >> 8), uint8_t(i)};
        dsw_mcast_addr_t m = group(mac, {10});
        ASSERT_EQ(dsw_mcast_addr_add(0, &m), 0) << i;
    }
    dsw_mcast_addr_t last = group(kGroup, {10});
    EXPECT_EQ(dsw_mcast_addr_add(0, &last), -6);
}

TEST_F(McastTest, TrunkJoinAddsItsLocalMembers) {
    int t = -1;
    ASSERT_EQ(dsw_trunk_create(0, &t), 0);
    dsw_trunk_add_info_t r;
    dsw_trunk_add_info_t_init(&r);
    r.member_count = 2;
    r.dlf_member = r.mc_member = r.ipmc_member = -1;
    r.member_port[0] = 6;
    r.member_port[1] = 8;
    ASSERT_EQ(dsw_trunk_set(0, t, &r), 0);
    EXPECT_EQ(join(10), 1);
    ASSERT_EQ(dsw_trunk_mcast_join(0, t, 1, const_cast<uint8_t *>(kGroup)), 0);
    dsw_mcast_addr_t got;
    ASSERT_EQ(dsw_mcast_port_get(0, const_cast<uint8_t *>(kGroup), 1, &got), 0);
    EXPECT_EQ(got.pbmp.pbits[0], uint32_t(bits({6, 8, 10})));
}

}  // namespace
