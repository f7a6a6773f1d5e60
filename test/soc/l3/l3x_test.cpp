// The L3X host table on the L3 test chip: the software hash of an entry, the bucket search of the
// lookup, the valid count and the clear of every bucket.
#include <gtest/gtest.h>

#include <vector>

#include "soc/error.h"
#include "soc/hash/l3.h"
#include "soc/l3x.h"
#include "soc/mem_census.h"
#include "soc/reg.h"
#include "test/soc/l3/lpm_fixture.h"

namespace {

struct L3xEntry {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    L3xEntry(uint32_t ip, uint32_t src = 0, uint32_t vlan = 0, bool ipmc = false) {
        set(IP_ADDRf, ip).set(SRC_IP_ADDRf, src).set(VLAN_IDf, vlan).set(IPMCf, ipmc ? 1 : 0);
    }
    L3xEntry &set(soc_field_t f, uint32_t v) {
        soc_mem_field32_set(0, L3Xm, w, f, v);
        return *this;
    }
    uint32_t get(soc_field_t f) const { return soc_mem_field32_get(0, L3Xm, w, f); }
};

class L3xTest : public lpmtest::LpmTest {
  protected:
    static void setHashMode(uint32_t mode) {
        uint32_t v = 0;
        ASSERT_EQ(soc_reg_read_any_block(0, HASH_CONTROLr, &v), 0);
        soc_reg_field_set(0, HASH_CONTROLr, &v, HASH_SELECTf, mode);
        ASSERT_EQ(soc_reg_write_all_blocks(0, HASH_CONTROLr, v), 0);
    }
    static void store(int index, L3xEntry e, bool valid = true) {
        e.set(L3_VALIDf, valid ? 1 : 0);
        ASSERT_EQ(soc_mem_write(0, L3Xm, COPYNO_ALL, index, e.w), 0);
    }
};

TEST_F(L3xTest, SoftwareHashIsTheKeysBucket) {
    for (int mode = 0; mode < 6; ++mode) {
        L3xEntry e(0x0a010203u, 0xc0a80001u, 12);
        uint8_t key[10];
        soc_vuvaz_l3x_param_to_key(0x0a010203u, 0xc0a80001u, 0, key);
        EXPECT_EQ(soc_l3x_software_hash(0, mode, 1, 0, e.w), int(soc_vuvaz_l3_hash(0, mode, 1, key)))
            << mode;
        // Source ignored: the key's source bytes are 0.
        soc_vuvaz_l3x_param_to_key(0x0a010203u, 0, 0, key);
        EXPECT_EQ(soc_l3x_software_hash(0, mode, 1, 1, e.w), int(soc_vuvaz_l3_hash(0, mode, 1, key)))
            << mode;
        EXPECT_LT(soc_l3x_software_hash(0, mode, 0, 0, e.w), 1024) << mode;
    }
}

// The lookup reads exactly the 8 slots of the key's bucket in ascending order and skips a slot
// whose key matches but whose L3_VALID is clear.
TEST_F(L3xTest, LookupSearchesOneBucketAndSkipsInvalidSlots) {
    setHashMode(5);
    L3xEntry key(0x0a000001u);
    const int bucket = soc_l3x_software_hash(0, 5, 0, 0, key.w);
    ASSERT_GE(bucket, 0);
    const int first = bucket * 8;
    store(first + 2, L3xEntry(0x0a000001u).set(NEXT_HOP_INDEXf, 2), false);
    store(first + 5, L3xEntry(0x0a000001u).set(NEXT_HOP_INDEXf, 5));
    store(first + 1, L3xEntry(0x0a000002u));
    L3xEntry result(0);
    int index = -2;
    const uint64_t s0 = chip::switchChip().schanStarts();
    ASSERT_EQ(soc_l3x_lookup(0, key.w, result.w, &index), 0);
    // HASH_CONTROL, then slots first..first+5.
    EXPECT_EQ(chip::switchChip().schanStarts() - s0, 1u + 6u);
    EXPECT_EQ(index, first + 5);
    EXPECT_EQ(result.get(NEXT_HOP_INDEXf), 5u);
    EXPECT_EQ(key.get(L3_VALIDf), 1u);

    L3xEntry missing(0x0b000001u);
    const uint64_t s1 = chip::switchChip().schanStarts();
    EXPECT_EQ(soc_l3x_lookup(0, missing.w, result.w, &index), SOC_E_NOT_FOUND);
    EXPECT_EQ(chip::switchChip().schanStarts() - s1, 1u + 8u);
    EXPECT_EQ(index, -1);
}

TEST_F(L3xTest, EntriesCountValidBitsAndDeleteAllClearsThem) {
    EXPECT_EQ(soc_l3x_entries(0), 0);
    EXPECT_EQ(soc_mem_entries(0, L3Xm, COPYNO_ALL), 0);
    const struct {
        int row;
        uint32_t bits;
    } rows[] = {{0, 0xff}, {7, 0x81}, {1023, 0x10}};
    for (const auto &r : rows) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field32_set(0, L3X_VALIDm, e, BUCKET_BITMAPf, r.bits);
        ASSERT_EQ(soc_mem_write(0, L3X_VALIDm, COPYNO_ALL, r.row, e), 0);
    }
    EXPECT_EQ(soc_l3x_entries(0), 8 + 2 + 1);
    ASSERT_EQ(soc_l3x_delete_all(0), 0);
    EXPECT_EQ(soc_l3x_entries(0), 0);
}

TEST_F(L3xTest, CommandWorkStaysUnavailable) {
    L3xEntry e(0x0a000001u);
    EXPECT_EQ(soc_l3x_insert(0, e.w), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_l3x_delete(0, e.w), SOC_E_UNAVAIL);
    testchip::setFeature(soc_feature_l3_lookup_cmd, true);
    uint32_t &w = SOC_CONTROL(0)->features[soc_feature_l3_lookup_cmd / 32];
    w |= 1u << (soc_feature_l3_lookup_cmd % 32);
    int index = 0;
    EXPECT_EQ(soc_l3x_lookup(0, e.w, e.w, &index), SOC_E_UNAVAIL);
    EXPECT_EQ(index, -1);
}

}  // namespace
