// Trunks over the chip model: the module's checks and id space, what a set writes to TRUNK_GROUP,
// TRUNK_BITMAP, the source-trunk map and the non-unicast block masks, get, find, destroy and
// bitmap expansion.
#include <algorithm>
#include <vector>

#include "dsw/trunk.h"
#include "host/chip/chip.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"

namespace {

class TrunkTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
    }
    static uint32_t field(soc_mem_t mem, int index, soc_field_t f) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        return soc_mem_field32_get(0, mem, e, f);
    }
    // The ports of a 54-bit bitmap field held as _LO and _HI.
    static std::vector<int> ports(soc_mem_t mem, int index, soc_field_t lo, soc_field_t hi) {
        const uint64_t bits = field(mem, index, lo) | uint64_t(field(mem, index, hi)) << 32;
        std::vector<int> out;
        for (int p = 0; p < 54; ++p) {
            if (bits >> p & 1) out.push_back(p);
        }
        return out;
    }
    static std::vector<int> slots(int tid) {
        static const soc_field_t f[8] = {PORT0f, PORT1f, PORT2f, PORT3f,
                                         PORT4f, PORT5f, PORT6f, PORT7f};
        std::vector<int> out;
        for (soc_field_t x : f) out.push_back(int(field(TRUNK_GROUPm, tid, x)));
        return out;
    }
    // The member of each block-mask entry left open among `members` (-1: none, -2: several).
    static std::vector<int> openPorts(const std::vector<int> &members) {
        std::vector<int> out;
        for (int e = 0; e < 16; ++e) {
            const std::vector<int> blocked =
                ports(NONUCAST_TRUNK_BLOCK_MASKm, e, BLOCK_MASK_LOf, BLOCK_MASK_HIf);
            int open = -1;
            for (int m : members) {
                if (std::find(blocked.begin(), blocked.end(), m) != blocked.end()) continue;
                open = open == -1 ? m : -2;
            }
            out.push_back(open);
        }
        return out;
    }
    static dsw_trunk_add_info_t request(std::vector<int> members, int d = -1, int psc = 3) {
        dsw_trunk_add_info_t t;
        dsw_trunk_add_info_t_init(&t);
        t.member_count = int(members.size());
        t.psc = psc;
        t.dlf_member = t.mc_member = t.ipmc_member = d;
        for (size_t i = 0; i < members.size() && i < 8; ++i) t.member_port[i] = members[i];
        return t;
    }
};

TEST_F(TrunkTest, ChecksAndIds) {
    dsw_trunk_chip_info_t ci;
    ASSERT_EQ(dsw_trunk_chip_info_get(0, &ci), 0);
    EXPECT_EQ(std::vector<int>({ci.group_count, ci.id_min, ci.id_max, ci.ports_max,
                                ci.fabric_id_min, ci.fabric_id_max, ci.fabric_ports_max}),
              std::vector<int>({32, 0, 31, 8, -1, -1, 0}));
    uint32_t ing = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0), &ing), 0);
    EXPECT_EQ(soc_reg_field_get(0, ING_CONFIGr, ing, TRUNKS128f), 1u);
    int tid = -1;
    ASSERT_EQ(dsw_trunk_create(0, &tid), 0);
    EXPECT_EQ(tid, 0);
    EXPECT_EQ(dsw_trunk_create_id(0, 32), -13);
    EXPECT_EQ(dsw_trunk_create_id(0, tid), -8);
    EXPECT_EQ(_dsw_trunk_id_validate(0, 31), 0);
    EXPECT_EQ(_dsw_trunk_id_validate(0, 32), -13);
    // A created trunk without members.
    dsw_trunk_add_info_t got;
    ASSERT_EQ(dsw_trunk_get(0, tid, &got), 0);
    EXPECT_EQ(got.member_count, 0);
    EXPECT_EQ(got.psc, 3);
    EXPECT_EQ(got.dlf_member, -1);
    dsw_mac_t mac = {0x01, 0x00, 0x5e, 0x01, 0x02, 0x03};
    EXPECT_EQ(dsw_trunk_mcast_join(0, tid, 1, mac), 0);
    int psc = -1;
    EXPECT_EQ(dsw_trunk_psc_get(0, 5, &psc), -7);
    EXPECT_EQ(psc, 0);
    EXPECT_EQ(dsw_trunk_psc_set(0, tid, 7), 0);  // stored, tested at the next set
    dsw_trunk_add_info_t t = request({6, 8}, -1, 7);
    EXPECT_EQ(dsw_trunk_set(0, tid, &t), -4);
    EXPECT_EQ(dsw_trunk_psc_set(0, tid, 0), 0);
    EXPECT_EQ(dsw_trunk_psc_get(0, tid, &psc), 0);
    EXPECT_EQ(psc, 3);
    struct Bad {
        const char *what;
        std::vector<int> members;
        int d, mc, psc, rv;
    };
    const Bad bad[] = {
        {"no member", {}, -1, -1, 3, -4},
        {"nine members", {6, 8, 10, 12, 14, 16, 18, 20, 22}, -1, -1, 3, -4},
        {"the CPU port", {0, 6}, -1, -1, 3, -4},
        {"a stack port", {1, 6}, -1, -1, 3, -4},
        {"a port above 53", {60}, -1, -1, 3, -18},
        {"designations differ", {6, 8}, 0, -1, 3, -4},
        {"designation past the members", {6, 8}, 2, 2, 3, -4},
        {"redundant", {6, 8}, -1, -1, 7, -4},
        {"portindex", {6, 8}, -1, -1, 8, -4},
    };
    for (const Bad &b : bad) {
        dsw_trunk_add_info_t r = request(b.members, b.d, b.psc);
        if (b.members.size() > 8) r.member_count = int(b.members.size());
        r.mc_member = r.ipmc_member = b.mc;
        EXPECT_EQ(dsw_trunk_set(0, tid, &r), b.rv) << b.what;
    }
    t = request({6, 8, 10, 12, 14, 16, 18, 20});
    EXPECT_EQ(dsw_trunk_set(0, tid, &t), 0);  // eight
    pbmp_t pbmp = {};
    EXPECT_EQ(dsw_trunk_egress_set(0, tid, pbmp), -16);
    EXPECT_EQ(dsw_trunk_egress_get(0, tid, &pbmp), -16);
    int en = 0;
    EXPECT_EQ(dsw_trunk_override_ucast_get(0, 6, 32, 0, &en), -16);
    EXPECT_EQ(dsw_trunk_override_vlan_set(0, 6, 32, 1, 1), -16);
    EXPECT_EQ(dsw_trunk_pool_set(0, 6, tid, 0, nullptr), -16);
    // Every id taken: create has none left.
    for (int i = 1; i < 32; ++i) ASSERT_EQ(dsw_trunk_create_id(0, i), 0);
    EXPECT_EQ(dsw_trunk_create(0, &tid), -13);
}

TEST_F(TrunkTest, NotInitialised) {
    ASSERT_EQ(dsw_trunk_detach(0), 0);
    int tid = 0;
    dsw_trunk_chip_info_t ci;
    EXPECT_EQ(dsw_trunk_create(0, &tid), -17);
    EXPECT_EQ(dsw_trunk_create_id(0, 1), -17);
    EXPECT_EQ(dsw_trunk_chip_info_get(0, &ci), -17);
    EXPECT_EQ(dsw_trunk_find(0, 0, 6, &tid), -17);
    EXPECT_EQ(_dsw_trunk_id_validate(0, 0), -13);
}

TEST_F(TrunkTest, MembersInTheTables) {
    int t = -1;
    ASSERT_EQ(dsw_trunk_create(0, &t), 0);
    const std::vector<int> members = {6, 8, 10};
    struct Case {
        const char *what;
        std::vector<int> order;
        int d;
        std::vector<int> slots, open;
    };
    const std::vector<int> spread = {6, 8, 10, 6, 8, 10, 6, 8, 10, 6, 8, 10, 6, 8, 10, 6};
    const Case cases[] = {
        {"A, B, C", {6, 8, 10}, -1, {6, 8, 10, 6, 8, 10, 6, 8}, spread},
        {"C, A, B", {10, 6, 8}, -1, {10, 6, 8, 10, 6, 8, 10, 6}, spread},
        {"B designated", {6, 8, 10}, 1, {6, 8, 10, 6, 8, 10, 6, 8}, std::vector<int>(16, 8)},
    };
    for (const Case &c : cases) {
        dsw_trunk_add_info_t r = request(c.order, c.d);
        ASSERT_EQ(dsw_trunk_set(0, t, &r), 0) << c.what;
        EXPECT_EQ(slots(t), c.slots) << c.what;
        EXPECT_EQ(field(TRUNK_GROUPm, t, RTAGf), 3u) << c.what;
        EXPECT_EQ(ports(TRUNK_BITMAPm, t, TRUNK_BITMAP_LOf, TRUNK_BITMAP_HIf), members) << c.what;
        for (int p : members) {
            EXPECT_EQ(field(SOURCE_TRUNK_MAP_TABLEm, p, PORT_TYPEf), 1u) << c.what << p;
            EXPECT_EQ(field(SOURCE_TRUNK_MAP_TABLEm, p, TGIDf), uint32_t(t)) << c.what << p;
        }
        EXPECT_EQ(openPorts(members), c.open) << c.what;
        int found = -1;
        EXPECT_EQ(dsw_trunk_find(0, 0, 6, &found), 0) << c.what;
        EXPECT_EQ(found, t);
    }
    // A repeated member counts in the slots, once in get; a criterion change keeps the members.
    dsw_trunk_add_info_t r = request({6, 6, 8});
    ASSERT_EQ(dsw_trunk_set(0, t, &r), 0);
    EXPECT_EQ(slots(t), std::vector<int>({6, 6, 8, 6, 6, 8, 6, 6}));
    dsw_trunk_add_info_t got;
    ASSERT_EQ(dsw_trunk_get(0, t, &got), 0);
    EXPECT_EQ(got.member_count, 2);
    EXPECT_EQ(std::vector<int>(got.member_port, got.member_port + 2), std::vector<int>({6, 8}));
    // The dropped member leaves the source-trunk map and every block mask.
    EXPECT_EQ(field(SOURCE_TRUNK_MAP_TABLEm, 10, PORT_TYPEf), 0u);
    EXPECT_EQ(openPorts({10}), std::vector<int>(16, 10));
    ASSERT_EQ(dsw_trunk_psc_set(0, t, 1), 0);
    EXPECT_EQ(field(TRUNK_GROUPm, t, RTAGf), 1u);
    ASSERT_EQ(dsw_trunk_get(0, t, &got), 0);
    EXPECT_EQ(got.member_count, 2);
    // A port of this trunk in a second one is refused before anything is written.
    int t2 = -1;
    ASSERT_EQ(dsw_trunk_create(0, &t2), 0);
    r = request({12, 6});
    EXPECT_EQ(dsw_trunk_set(0, t2, &r), -8);
    EXPECT_EQ(field(SOURCE_TRUNK_MAP_TABLEm, 12, PORT_TYPEf), 0u);
    EXPECT_EQ(field(SOURCE_TRUNK_MAP_TABLEm, 6, TGIDf), uint32_t(t));
    // Expansion: a member brings its trunk; stacking ports mixed with others are refused.
    pbmp_t p = {{1u << 8, 0}};
    EXPECT_EQ(dsw_trunk_bitmap_expand(0, &p), 0);
    EXPECT_EQ(p.pbits[0], (1u << 6) | (1u << 8));
    p = {{(1u << 1) | (1u << 8), 0}};
    EXPECT_EQ(dsw_trunk_bitmap_expand(0, &p), -4);
    EXPECT_EQ(p.pbits[0], (1u << 1) | (1u << 8));
    int found = 7;
    EXPECT_EQ(dsw_trunk_find(0, 0, 60, &found), -7);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(dsw_trunk_find(0, 3, 6, &found), -7);  // another module: no marks
    EXPECT_EQ(dsw_trunk_find(0, 16, 6, &found), -13);
    EXPECT_EQ(dsw_trunk_find(0, 0, 64, &found), -18);
}

TEST_F(TrunkTest, DestroyClearsAndAFailureKeepsTheTrunk) {
    int t = -1;
    ASSERT_EQ(dsw_trunk_create(0, &t), 0);
    dsw_trunk_add_info_t r = request({6, 8, 10});
    ASSERT_EQ(dsw_trunk_set(0, t, &r), 0);
    // The chip layer fails part-way: the trunk stays with its members and a retry finishes.
    chip::switchChip().failSchan(1, 4);
    EXPECT_LT(dsw_trunk_destroy(0, t), 0);
    chip::switchChip().clearFaults();
    dsw_trunk_add_info_t got;
    ASSERT_EQ(dsw_trunk_get(0, t, &got), 0);
    EXPECT_EQ(got.member_count, 3);
    ASSERT_EQ(dsw_trunk_destroy(0, t), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(slots(t)[size_t(i)], 0);
    EXPECT_TRUE(ports(TRUNK_BITMAPm, t, TRUNK_BITMAP_LOf, TRUNK_BITMAP_HIf).empty());
    for (int p : {6, 8, 10}) {
        EXPECT_EQ(field(SOURCE_TRUNK_MAP_TABLEm, p, PORT_TYPEf), 0u) << p;
        EXPECT_EQ(field(SOURCE_TRUNK_MAP_TABLEm, p, TGIDf), 0u) << p;
        int found = 0;
        EXPECT_EQ(dsw_trunk_find(0, 0, p, &found), -7) << p;
    }
    for (int e = 0; e < 16; ++e) {
        EXPECT_TRUE(ports(NONUCAST_TRUNK_BLOCK_MASKm, e, BLOCK_MASK_LOf, BLOCK_MASK_HIf).empty());
    }
    EXPECT_EQ(dsw_trunk_get(0, t, &got), -7);
}

}  // namespace
