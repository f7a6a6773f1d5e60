// The VLAN-MAC hashed table over the chip model: placement by bucket and slot, a full bucket, a
// repeated key replaced in place, lookup and delete; and the key comparisons of L2X and VLAN_MAC.
#include "soc/hash/vlan_mac.h"

#include <gtest/gtest.h>

#include "soc/hash/hash.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/soc/access/access_fixture.h"

namespace {

class VlanMacTest : public accesstest::AccessTest {
  protected:
    void SetUp() override {
        accesstest::AccessTest::SetUp();
        attach();
    }
    // An entry for MAC 00:00:00:00:hi:lo; with selection 2 (the reset value) the bucket is the
    // CRC's low bits, so the tests look it up through the driver's hash.
    static void entry(uint32_t *e, uint8_t hi, uint8_t lo, int vlan, int valid = 1) {
        e[0] = e[1] = 0;
        const uint8_t mac[6] = {0, 0, 0, 0, hi, lo};
        soc_mem_mac_addr_set(0, VLAN_MACm, e, MAC_ADDRf, mac);
        soc_mem_field32_set(0, VLAN_MACm, e, VLAN_IDf, static_cast<uint32_t>(vlan));
        soc_mem_field32_set(0, VLAN_MACm, e, VALIDf, static_cast<uint32_t>(valid));
    }
    static uint32_t bucket(const uint32_t *e) {
        return soc_fb_vlan_mac_entry_hash(0, FB_HASH_CRC32_LOWER, e);
    }
};

TEST_F(VlanMacTest, IndexIsBucketTimesFourPlusSlot) {
    uint32_t e[2];
    entry(e, 0x12, 0x34, 10);
    ASSERT_EQ(soc_fb_vlanmac_entry_ins(0, e), 0);
    uint32_t r[2] = {};
    int index = -2;
    ASSERT_EQ(soc_fb_vlanmac_entry_lkup(0, e, r, &index), 0);
    EXPECT_EQ(index, static_cast<int>(bucket(e) * 4));
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_MACm, r, VLAN_IDf), 10u);
}

TEST_F(VlanMacTest, FullBucketAndRepeatedKey) {
    uint32_t first[2];
    entry(first, 0x12, 0x34, 1);
    uint32_t b = bucket(first);
    // Fill the bucket's four slots directly with other keys, slot 0 left free.
    uint32_t other[2];
    for (int slot = 1; slot < 4; ++slot) {
        entry(other, 0x80, static_cast<uint8_t>(slot), 1);
        ASSERT_EQ(soc_mem_write(0, VLAN_MACm, COPYNO_ALL, static_cast<int>(b) * 4 + slot, other),
                  0);
    }
    // The key sits in slot 2: a repeat replaces it there, slot 0 stays free.
    entry(other, 0x12, 0x34, 7);
    ASSERT_EQ(soc_mem_write(0, VLAN_MACm, COPYNO_ALL, static_cast<int>(b) * 4 + 2, other), 0);
    entry(first, 0x12, 0x34, 9);
    ASSERT_EQ(soc_fb_vlanmac_entry_ins(0, first), 0);
    uint32_t r[2];
    ASSERT_EQ(soc_mem_read(0, VLAN_MACm, COPYNO_ALL, static_cast<int>(b) * 4 + 2, r), 0);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_MACm, r, VLAN_IDf), 9u);
    ASSERT_EQ(soc_mem_read(0, VLAN_MACm, COPYNO_ALL, static_cast<int>(b) * 4, r), 0);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_MACm, r, VALIDf), 0u);

    // Fill slot 0; a new key of the same bucket finds no room.
    entry(other, 0x80, 0x00, 1);
    ASSERT_EQ(soc_mem_write(0, VLAN_MACm, COPYNO_ALL, static_cast<int>(b) * 4, other), 0);
    uint64_t before = chip::switchChip().schanStarts();
    // Search a key with the same bucket among a few MAC addresses.
    uint32_t fresh[2];
    bool found = false;
    for (int lo = 0; lo < 65536 && !found; ++lo) {
        entry(fresh, static_cast<uint8_t>(0x40 | (lo >> 8)), static_cast<uint8_t>(lo), 1);
        found = bucket(fresh) == b;
    }
    ASSERT_TRUE(found);
    before = chip::switchChip().schanStarts();
    EXPECT_EQ(soc_fb_vlanmac_entry_ins(0, fresh), -6);
    EXPECT_EQ(chip::switchChip().schanStarts(), before + 5) << "selection read and four rows";
}

TEST_F(VlanMacTest, DeleteClearsOnlyValidAndLookupMisses) {
    uint32_t e[2];
    entry(e, 0xab, 0xcd, 33);
    ASSERT_EQ(soc_fb_vlanmac_entry_ins(0, e), 0);
    uint32_t r[2];
    int index = -2;
    ASSERT_EQ(soc_fb_vlanmac_entry_lkup(0, e, r, &index), 0);
    EXPECT_EQ(soc_fb_vlanmac_entry_del(0, e), 0);
    uint32_t row[2];
    ASSERT_EQ(soc_mem_read(0, VLAN_MACm, COPYNO_ALL, index, row), 0);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_MACm, row, VALIDf), 0u);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_MACm, row, VLAN_IDf), 33u);
    int idx2 = 5;
    EXPECT_EQ(soc_fb_vlanmac_entry_lkup(0, e, r, &idx2), -7);
    EXPECT_EQ(idx2, -1);
    EXPECT_EQ(soc_fb_vlanmac_entry_del(0, e), 0) << "deleting an absent key is not an error";
}

TEST_F(VlanMacTest, L2xOrdersByVlanFirst) {
    uint32_t a[3] = {};
    uint32_t b[3] = {};
    const uint8_t ff[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t zero[6] = {};
    soc_mem_mac_addr_set(0, L2Xm, a, MAC_ADDRf, ff);
    soc_mem_field32_set(0, L2Xm, a, VLAN_IDf, 1);
    soc_mem_mac_addr_set(0, L2Xm, b, MAC_ADDRf, zero);
    soc_mem_field32_set(0, L2Xm, b, VLAN_IDf, 2);
    EXPECT_LT(_soc_mem_cmp_l2x2(0, a, b), 0);
    EXPECT_GT(_soc_mem_cmp_l2x2(0, b, a), 0);
    EXPECT_EQ(_soc_mem_cmp_l2x2(0, a, a), 0);
}

}  // namespace
