// The Zedovira host and IP multicast slots (20-28 of l3_fb_hw_ops) on the L3 test chip: host and
// group records into entries of the L3 entry table's views through its commands, and back.
#include <gtest/gtest.h>

#include <cstring>

#include "dsw/l3/l3.h"
#include "soc/error.h"
#include "test/dsw/l3fb/l3_fb_module.h"
#include "test/soc/l3/l3_entry_fixture.h"

namespace {

using l3test::Entry;

// Sends host and multicast group records through their slots and checks return codes, the
// per-family counts in _dsw_l3_bk_info[0] and the raw table entries. SetUp attaches the module
// record, names the four views, zeroes the counts and picks the hash; v4() and v6() build the
// records. A get by key fills in hw_index, which read() and the by-index slots then use to reach
// the same entry. The last two tests cover the bucket ranges a key hashes to and the answers when
// the views are absent.
class L3FbHostTest : public l3test::L3EntryTest {
  protected:
    void SetUp() override {
        L3EntryTest::SetUp();
        module_.attach();
        _dsw_l3_module_data_t &md = module_.md();
        // The descriptors are set after attach(), which marks each one absent with mem -1.
        md.tbl_desc[L3_TBL_IP4_UC] = {L3_ENTRY_IPV4_UNICASTm, 16, l3_entry_fields};
        md.tbl_desc[L3_TBL_IP6_UC] = {L3_ENTRY_IPV6_UNICASTm, 28, l3_entry_fields_0};
        md.tbl_desc[L3_TBL_IP4_MC] = {L3_ENTRY_IPV4_MULTICASTm, 16, l3_entry_fields};
        md.tbl_desc[L3_TBL_IP6_MC] = {L3_ENTRY_IPV6_MULTICASTm, 56, l3_entry_fields_0};
        // The whole global record is saved before the counts are cleared. The tests expect exact
        // counts such as 1 and 0, so they must start from zero.
        bk_ = _dsw_l3_bk_info[0];
        _dsw_l3_bk_info[0].l3_ip4_count = _dsw_l3_bk_info[0].l3_ip6_count = 0;
        _dsw_l3_bk_info[0].l3_ipmc4_count = _dsw_l3_bk_info[0].l3_ipmc6_count = 0;
        // BucketRangeWithAndWithoutDualHash computes its first bucket with this same select, 2;
        // change both together.
        setHashSelect(2);
    }
    void TearDown() override {
        module_.detach();
        _dsw_l3_bk_info[0] = bk_;
        L3EntryTest::TearDown();
    }
    static l3_entry_cfg_t v4(uint32_t addr, uint32_t flags = 0) {
        l3_entry_cfg_t h = {};
        h.flags = flags;
        h.ip_addr = addr;
        h.vrf = 3;
        // -1 means that no index is known, so the slots go by the key; a record with a real index
        // is written in place.
        h.hw_index = -1;
        return h;
    }
    static l3_entry_cfg_t v6(uint8_t first, uint8_t last, uint32_t flags = 0) {
        l3_entry_cfg_t h = {};
        h.flags = L3_IP6 | flags;
        // The step of 17 gives each byte its own value, cut to 8 bits, so misplaced words show up
        // in a compare. From 0x20 the bytes run 0x20, 0x31, 0x42, and byte 14 is 0x20 + 238 = 270,
        // stored as 0x0e.
        for (int i = 0; i < 16; ++i) h.ip6_addr[i] = uint8_t(first + 17 * i);
        h.ip6_addr[15] = last;
        h.vrf = 4;
        h.hw_index = -1;
        return h;
    }
    static Entry read(soc_mem_t mem, int index) {
        Entry e(mem);
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e.w), 0);
        return e;
    }

    l3fbtest::FbModule module_;
    _dsw_l3_bk_info_t bk_ = {};
};

TEST_F(L3FbHostTest, Ip4HostAddGetDelete) {
    // The query below starts without flags, so the 0x400 it returns must have come from the stored
    // entry.
    l3_entry_cfg_t h = v4(0x0a000105u, 0x400);
    h.priority = 2;
    ASSERT_EQ(l3_fb_hw_ops.l3_add(0, &h, 33), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 1);
    l3_entry_cfg_t q = v4(0x0a000105u);
    q.vrf = 3;
    int nh = -1;
    ASSERT_EQ(l3_fb_hw_ops.l3_get(0, &q, &nh), 0);
    EXPECT_EQ(nh, 33);
    EXPECT_EQ(q.priority, 2);
    EXPECT_EQ(q.flags, 0x400u);
    EXPECT_EQ(q.vrf, 3);
    const Entry e = read(L3_ENTRY_IPV4_UNICASTm, q.hw_index);
    EXPECT_EQ(e.get(IP_ADDRf), 0x0a000105u);
    EXPECT_EQ(e.get(NEXT_HOP_INDEXf), 33u);
    // Another VRF is another key.
    l3_entry_cfg_t other = v4(0x0a000105u);
    other.vrf = 5;
    EXPECT_EQ(l3_fb_hw_ops.l3_get(0, &other, &nh), SOC_E_NOT_FOUND);
    // A rewrite in place by index.
    h.hw_index = q.hw_index;
    h.priority = 1;
    ASSERT_EQ(l3_fb_hw_ops.l3_add(0, &h, 34), 0);
    // The rewrite replaces the next hop of a host already counted, so the count stays at 1.
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 1);
    ASSERT_EQ(l3_fb_hw_ops.l3_get(0, &q, &nh), 0);
    EXPECT_EQ(nh, 34);
    ASSERT_EQ(l3_fb_hw_ops.l3_del(0, &q), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 0);
    EXPECT_EQ(l3_fb_hw_ops.l3_get(0, &q, &nh), SOC_E_NOT_FOUND);
    // A second delete answers SOC_E_FAIL, not the SOC_E_NOT_FOUND of a get, and must not take the
    // count below 0.
    EXPECT_EQ(l3_fb_hw_ops.l3_del(0, &q), SOC_E_FAIL);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 0);
}

// An IPv6 host keeps its 128 bits, and both halves carry its next hop, priority and hit.
TEST_F(L3FbHostTest, Ip6HostBothHalves) {
    l3_entry_cfg_t h = v6(0x20, 0x99, L3_HIT);
    h.priority = 3;
    ASSERT_EQ(l3_fb_hw_ops.l3_add(0, &h, 21), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip6_count, 1);
    l3_entry_cfg_t q = v6(0x20, 0x99);
    int nh = -1;
    ASSERT_EQ(l3_fb_hw_ops.l3_get(0, &q, &nh), 0);
    EXPECT_EQ(nh, 21);
    EXPECT_EQ(q.flags, L3_IP6 | L3_HIT);
    EXPECT_EQ(q.priority, 3);
    const Entry e = read(L3_ENTRY_IPV6_UNICASTm, q.hw_index);
    // The get returns one next hop, priority and hit for the entry, so the copies in each half are
    // checked in the raw fields.
    for (auto f : {std::pair{NEXT_HOP_INDEX_0f, 21u},
                   {NEXT_HOP_INDEX_1f, 21u},
                   {PRI_0f, 3u},
                   {PRI_1f, 3u},
                   {HIT_0f, 1u},
                   {HIT_1f, 1u}}) {
        EXPECT_EQ(e.get(f.first), f.second) << f.first;
    }
    // Read back by index: the same address.
    l3_entry_cfg_t r = {};
    // The family flag selects the IPv6 view. The rest of the record is zero, so the address
    // compared below comes from the table.
    r.flags = L3_IP6;
    ASSERT_EQ(l3_fb_hw_ops.l3_get_by_idx(0, nullptr, q.hw_index, &r, &nh), 0);
    EXPECT_EQ(std::memcmp(r.ip6_addr, h.ip6_addr, 16), 0);
    EXPECT_EQ(r.hw_index, q.hw_index);
    EXPECT_EQ(r.flags & L3_HIT, L3_HIT);
    ASSERT_EQ(l3_fb_hw_ops.l3_del(0, &q), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip6_count, 0);
}

// A get with clear-hit reports the hit flags as found and leaves the bits cleared.
TEST_F(L3FbHostTest, GetClearsHitBits) {
    for (bool ip6 : {false, true}) {
        l3_entry_cfg_t h = ip6 ? v6(0x30, 1, L3_HIT) : v4(0x0b000001u, L3_HIT);
        ASSERT_EQ(l3_fb_hw_ops.l3_add(0, &h, 5), 0);
        // The clear request travels in the query's flags; the host itself was stored with its hit
        // bit set.
        l3_entry_cfg_t q = ip6 ? v6(0x30, 1, L3_HIT_CLEAR) : v4(0x0b000001u, L3_HIT_CLEAR);
        int nh = -1;
        ASSERT_EQ(l3_fb_hw_ops.l3_get(0, &q, &nh), 0);
        EXPECT_EQ(q.flags & L3_HIT, L3_HIT) << ip6;
        if (ip6) {
            const Entry e = read(L3_ENTRY_IPV6_UNICASTm, q.hw_index);
            // An IPv6 host has a hit bit in each half, and the OR is 0 only if both were cleared.
            EXPECT_EQ(e.get(HIT_0f) | e.get(HIT_1f), 0u);
        } else {
            EXPECT_EQ(read(L3_ENTRY_IPV4_UNICASTm, q.hw_index).get(HITf), 0u);
        }
        // Just the family flag is kept: the L3_HIT from the first get and the clear request must
        // not go into the second one.
        q.flags &= L3_IP6;
        ASSERT_EQ(l3_fb_hw_ops.l3_get(0, &q, &nh), 0);
        EXPECT_EQ(q.flags & L3_HIT, 0u) << ip6;
    }
}

TEST_F(L3FbHostTest, GroupsAddGetReadDelete) {
    l3_entry_cfg_t g = v4(0xe0010203u, L3_IPMC | L3_HIT);
    g.src_ip_addr = 0x0a000001u;
    g.vid = 100;
    g.ipmc_index = 7;
    g.priority = 1;
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_add(0, &g), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ipmc4_count, 1);
    // The query repeats the group address, source, VLAN and VRF, and leaves the multicast index
    // and priority for the get to fill in.
    l3_entry_cfg_t q = v4(0xe0010203u, L3_IPMC);
    q.src_ip_addr = 0x0a000001u;
    q.vid = 100;
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_get(0, &q), 0);
    EXPECT_EQ(q.flags, L3_IPMC | L3_HIT);
    EXPECT_EQ(q.ipmc_index, 7);
    EXPECT_EQ(q.priority, 1);
    EXPECT_EQ(q.vrf, 3);
    // Read by index through the group slot, and through the host slot of a walk of IPv4 hosts:
    // 0 with just the multicast flag there.
    l3_entry_cfg_t r = {};
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_get_by_idx(0, nullptr, q.hw_index, &r), 0);
    EXPECT_EQ(r.ip_addr, 0xe0010203u);
    EXPECT_EQ(r.src_ip_addr, 0x0a000001u);
    EXPECT_EQ(r.vid, 100);
    EXPECT_EQ(r.ipmc_index, 7);
    l3_entry_cfg_t w = {};
    // The -5 here and the -1 in nh are markers: finding them unchanged shows that the host slot
    // wrote neither output for a multicast entry.
    w.hw_index = -5;
    int nh = -1;
    ASSERT_EQ(l3_fb_hw_ops.l3_get_by_idx(0, nullptr, q.hw_index, &w, &nh), 0);
    EXPECT_EQ(w.flags, L3_IPMC);
    EXPECT_EQ(w.ip_addr, 0u);
    EXPECT_EQ(w.hw_index, -5);
    EXPECT_EQ(nh, -1);
    // An empty slot.
    EXPECT_EQ(l3_fb_hw_ops.l3_get_by_idx(0, nullptr, (q.hw_index + 1) % 8192, &w, &nh),
              SOC_E_NOT_FOUND);
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_del(0, &q), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ipmc4_count, 0);

    // An IPv6 group of four quarters: the table keeps no first byte, the record shows 0xFF.
    l3_entry_cfg_t g6 = v6(0xff, 0x42, L3_IPMC);
    // Source bytes 0 to 15 all differ, so a swapped quarter would fail the compare of the record
    // read back.
    for (int i = 0; i < 16; ++i) g6.src_ip6_addr[i] = uint8_t(i);
    g6.vid = 200;
    g6.ipmc_index = 9;
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_add(0, &g6), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ipmc6_count, 1);
    l3_entry_cfg_t q6 = g6;
    q6.flags = L3_IP6 | L3_IPMC;
    q6.ip6_addr[0] = 0;  // any first byte finds the group
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_get(0, &q6), 0);
    // The query went in with 0 here, so the get itself wrote the 0xFF.
    EXPECT_EQ(q6.ip6_addr[0], 0xff);
    EXPECT_EQ(q6.ipmc_index, 9);
    l3_entry_cfg_t r6 = {};
    r6.flags = L3_IP6;
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_get_by_idx(0, nullptr, q6.hw_index, &r6), 0);
    EXPECT_EQ(std::memcmp(r6.ip6_addr, g6.ip6_addr, 16), 0);
    EXPECT_EQ(std::memcmp(r6.src_ip6_addr, g6.src_ip6_addr, 16), 0);
    EXPECT_EQ(r6.vid, 200);
    const Entry e = read(L3_ENTRY_IPV6_MULTICASTm, q6.hw_index);
    // Each of the four quarters carries its own copy of the multicast index, and all must agree.
    for (soc_field_t f : {L3MC_INDEX_0f, L3MC_INDEX_1f, L3MC_INDEX_2f, L3MC_INDEX_3f}) {
        EXPECT_EQ(e.get(f), 9u) << f;
    }
    ASSERT_EQ(l3_fb_hw_ops.l3_ipmc_del(0, &q6), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ipmc6_count, 0);
}

TEST_F(L3FbHostTest, BucketRangeWithAndWithoutDualHash) {
    uint32_t aux = 0;
    // The second hash is enabled in the register from the start, with select 5 against the 2 of
    // SetUp, so the two calls below differ only in the chip feature.
    soc_reg_field_set(0, L3_AUX_HASH_CONTROLr, &aux, ENABLEf, 1);
    soc_reg_field_set(0, L3_AUX_HASH_CONTROLr, &aux, HASH_SELECTf, 5);
    ASSERT_EQ(soc_reg_write_all_blocks(0, L3_AUX_HASH_CONTROLr, aux), 0);
    l3_entry_cfg_t h = v4(0x0a000203u);
    uint32_t key[SOC_MAX_MEM_WORDS] = {};
    // The key is built by hand from address, VRF and valid bit, giving bucket numbers to compare
    // with those the slot works out from the record.
    soc_mem_field32_set(0, L3_ENTRY_IPV4_UNICASTm, key, IP_ADDRf, h.ip_addr);
    soc_mem_field32_set(0, L3_ENTRY_IPV4_UNICASTm, key, VRF_IDf, uint32_t(h.vrf));
    soc_mem_field32_set(0, L3_ENTRY_IPV4_UNICASTm, key, VALIDf, 1);
    const int b0 = soc_fb_l3x_entry_hash(0, 2, key), b1 = soc_fb_l3x_entry_hash(0, 5, key);
    // With equal buckets the single-hash and dual-hash results would look the same and the test
    // would prove nothing.
    ASSERT_NE(b0, b1);
    int first = -2, second = -2;
    ASSERT_EQ(l3_fb_hw_ops.l3_bucket_get(0, &h, &first, &second), 0);
    // A bucket has 8 entries in two halves of 4. With one hash both halves lie in the same bucket:
    // bucket 10 would give 80 and 84.
    EXPECT_EQ(first, b0 * 8);
    EXPECT_EQ(second, b0 * 8 + 4);
    feature(soc_feature_dual_hash);
    ASSERT_EQ(l3_fb_hw_ops.l3_bucket_get(0, &h, &first, &second), 0);
    EXPECT_EQ(first, b0 * 8);
    // With the feature on, the second half comes from the other hash's bucket: buckets 10 and 20
    // would give 80 and 20 * 8 + 4 = 164.
    EXPECT_EQ(second, b1 * 8 + 4);
    EXPECT_EQ(l3_fb_hw_ops.l3_bucket_get(0, &h, nullptr, &second), SOC_E_PARAM);
}

TEST_F(L3FbHostTest, AbsentViewAnswers) {
    // A mem of -1 marks a view as absent, the state attach() leaves before SetUp names the tables.
    for (int d : {L3_TBL_IP4_UC, L3_TBL_IP6_UC, L3_TBL_IP4_MC, L3_TBL_IP6_MC})
        module_.md().tbl_desc[d].mem = -1;
    int nh = 0, first = 0, second = 0;
    for (uint32_t fam : {0u, L3_IP6}) {
        l3_entry_cfg_t h = fam ? v6(1, 2) : v4(0x0a000001u);
        // Without a view a get answers SOC_E_NOT_FOUND, as for a missing entry, while add, delete
        // and the bucket lookup answer SOC_E_DISABLED. Both families must agree.
        EXPECT_EQ(l3_fb_hw_ops.l3_get(0, &h, &nh), SOC_E_NOT_FOUND) << fam;
        EXPECT_EQ(l3_fb_hw_ops.l3_add(0, &h, 1), SOC_E_DISABLED) << fam;
        EXPECT_EQ(l3_fb_hw_ops.l3_del(0, &h), SOC_E_DISABLED) << fam;
        EXPECT_EQ(l3_fb_hw_ops.l3_ipmc_get(0, &h), SOC_E_NOT_FOUND) << fam;
        EXPECT_EQ(l3_fb_hw_ops.l3_ipmc_add(0, &h), SOC_E_DISABLED) << fam;
        EXPECT_EQ(l3_fb_hw_ops.l3_ipmc_del(0, &h), SOC_E_DISABLED) << fam;
        EXPECT_EQ(l3_fb_hw_ops.l3_bucket_get(0, &h, &first, &second), SOC_E_DISABLED) << fam;
    }
}

}  // namespace
