// The L3X host table on the L3 test chip: the software hash of an entry, the bucket search of the
// lookup, the valid count and the clear of every bucket.
#include <gtest/gtest.h>

#include <string>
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
    void SetUp() override {
        LpmTest::SetUp();
        // The tables of the chip's L3X commands.
        for (soc_mem_t mem : {L3X_BASEm, L3X_HITm, HASHINPUTm}) {
            const soc_mem_info_t *mi = soc_mem_info(0, mem);
            ASSERT_TRUE(chip::switchChip().addTableStorage(soc_mem_addr(0, mem, mi->minblock, 0),
                                                           mi->index_max + 1, (mi->bytes + 3) / 4));
        }
    }
    static void feature(soc_feature_t f) {
        testchip::setFeature(f, true);
        SOC_CONTROL(0)->features[f / 32] |= 1u << (f % 32);
    }
    static uint32_t row(soc_mem_t mem, int index) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        return e[0];
    }
    static L3xEntry at(int index) {
        L3xEntry e(0);
        EXPECT_EQ(soc_mem_read(0, L3Xm, COPYNO_ALL, index, e.w), 0);
        return e;
    }
    static uint64_t starts() { return chip::switchChip().schanStarts(); }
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
        EXPECT_EQ(soc_l3x_software_hash(0, mode, 1, 0, e.w),
                  int(soc_vuvaz_l3_hash(0, mode, 1, key)))
            << mode;
        // Source ignored: the key's source bytes are 0.
        soc_vuvaz_l3x_param_to_key(0x0a010203u, 0, 0, key);
        EXPECT_EQ(soc_l3x_software_hash(0, mode, 1, 1, e.w),
                  int(soc_vuvaz_l3_hash(0, mode, 1, key)))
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

// The chip places entries by HASH_CONTROL.HASH_SELECT with its own hash: an entry inserted by
// command lies in the bucket that the software hash and the chip's hash unit give, and the
// lookup by command finds it there.
TEST_F(L3xTest, ChipAndDriverAgreeOnBuckets) {
    feature(soc_feature_l3_lookup_cmd);
    const struct {
        uint32_t ip, src;
        bool ipmc;
    } keys[] = {{0x0a000001u, 0, false},          {0xc0a80a07u, 0, false},
                {0xe0000105u, 0x0a010203u, true}, {0xef7f0001u, 0x0b000001u, true},
                {0xe0000105u, 0, false},          {0xffffffffu, 0, false},
                {0x0a000009u, 0x0b000001u, true}};  // IPMC on a unicast address: no source
    for (int mode = 0; mode < 6; ++mode) {
        setHashMode(uint32_t(mode));
        for (const auto &k : keys) {
            L3xEntry e(k.ip, k.src, 0, k.ipmc);
            e.set(NEXT_HOP_INDEXf, 77);
            ASSERT_EQ(soc_l3x_insert(0, e.w), 0) << mode << " " << std::hex << k.ip;
            const bool mc = k.ipmc && (k.ip >> 28) == 0xe;
            const int bucket = soc_l3x_software_hash(0, mode, mc ? 1 : 0, 0, e.w);
            EXPECT_EQ(soc_l3x_hash(0, 0, e.w), bucket) << mode << " " << std::hex << k.ip;
            L3xEntry key(k.ip, k.src, 0, k.ipmc), found(0);
            int index = -2;
            ASSERT_EQ(soc_l3x_lookup(0, key.w, found.w, &index), 0)
                << mode << " " << std::hex << k.ip;
            EXPECT_EQ(index / 8, bucket) << mode << " " << std::hex << k.ip;
            EXPECT_EQ(found.w[0], key.w[0]);
            EXPECT_EQ(found.get(NEXT_HOP_INDEXf), 77u);
            EXPECT_EQ(found.get(L3_VALIDf), 1u);
            ASSERT_EQ(soc_l3x_delete(0, e.w), 0);
            EXPECT_EQ(soc_l3x_lookup(0, key.w, found.w, &index), SOC_E_NOT_FOUND);
            EXPECT_EQ(index, -1);
        }
    }
    EXPECT_EQ(soc_l3x_entries(0), 0);
}

// Under hash mode 3 every key lands in bucket 0: eight inserts fill it.
TEST_F(L3xTest, FullBucketRefusesInsertWithoutHitWrite) {
    feature(soc_feature_l3_lookup_cmd);
    feature(soc_feature_l3x_ins_igns_hit);
    setHashMode(3);
    for (uint32_t i = 0; i < 8; ++i) {
        L3xEntry e(0x0a000000u + i);
        ASSERT_EQ(soc_l3x_insert(0, e.w), 0) << i;
    }
    EXPECT_EQ(row(L3X_VALIDm, 0), 0xffu);
    EXPECT_EQ(soc_l3x_entries(0), 8);
    L3xEntry ninth(0x0a000100u);
    ninth.set(L3_HITf, 1);
    const uint64_t s0 = starts();
    EXPECT_EQ(soc_l3x_insert(0, ninth.w), SOC_E_FULL);
    EXPECT_EQ(starts() - s0, 1u);  // the refused insert alone
    EXPECT_EQ(row(L3X_HITm, 0), 0u);
    // The same refusal by the chip-fault word, in a bucket with room.
    EXPECT_EQ(chip::switchChip().faultCommand({"chip-fault", "l3-bucket-full", "1"}),
              "l3-bucket-full 1");
    setHashMode(5);
    EXPECT_EQ(soc_l3x_insert(0, ninth.w), SOC_E_FULL);
    EXPECT_EQ(soc_l3x_insert(0, ninth.w), 0);
}

// The chip's insert ignores the hit bit: the driver sets the slot's L3X_HIT bit after it, and
// writes nothing when the bit already agrees.
TEST_F(L3xTest, InsertSyncsTheHitBit) {
    feature(soc_feature_l3_lookup_cmd);
    feature(soc_feature_l3x_ins_igns_hit);
    setHashMode(3);
    ASSERT_EQ(soc_l3x_insert(0, L3xEntry(0x0a000001u).w), 0);
    L3xEntry hit(0x0a000002u);
    hit.set(L3_HITf, 1);
    uint64_t s0 = starts();
    ASSERT_EQ(soc_l3x_insert(0, hit.w), 0);
    // Insert, lookup, hit row read and write.
    EXPECT_EQ(starts() - s0, 4u);
    EXPECT_EQ(row(L3X_HITm, 0), 0x2u);
    s0 = starts();
    ASSERT_EQ(soc_l3x_insert(0, L3xEntry(0x0a000003u).w), 0);
    EXPECT_EQ(starts() - s0, 3u);  // no write: the bit agrees
    EXPECT_EQ(row(L3X_HITm, 0), 0x2u);
    // The lookup by command: the stored words and the slot's index.
    L3xEntry key(0x0a000002u), found(0);
    int index = -2;
    ASSERT_EQ(soc_l3x_cmd_lookup(0, key.w, found.w, &index), 0);
    EXPECT_EQ(index, 1);
}

// With the delete bug, an entry of a bucket whose 8 valid bits are all set is taken out by its
// valid bit and L3X_BASE row; the chip's delete command is not sent (it would clear L3X too).
TEST_F(L3xTest, DeleteFromFullBucketWorksAroundTheChip) {
    feature(soc_feature_l3x_delete_bf_bug);
    setHashMode(3);
    for (uint32_t i = 0; i < 7; ++i) ASSERT_EQ(soc_l3x_insert(0, L3xEntry(0x0a000000u + i).w), 0);
    // Not full: the command deletes (L3X cleared by the chip).
    ASSERT_EQ(soc_l3x_delete(0, L3xEntry(0x0a000003u).w), 0);
    EXPECT_EQ(row(L3X_VALIDm, 0), 0x77u);
    EXPECT_EQ(at(3).get(IP_ADDRf), 0u);
    for (uint32_t i : {3u, 7u}) ASSERT_EQ(soc_l3x_insert(0, L3xEntry(0x0a000000u + i).w), 0);
    ASSERT_EQ(row(L3X_VALIDm, 0), 0xffu);
    ASSERT_NE(row(L3X_BASEm, 5), 0u);
    ASSERT_EQ(soc_l3x_delete(0, L3xEntry(0x0a000005u).w), 0);
    EXPECT_EQ(row(L3X_VALIDm, 0), 0xdfu);
    uint32_t base[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, L3X_BASEm, COPYNO_ALL, 5, base), 0);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(base[w], 0u);
    EXPECT_EQ(at(5).get(IP_ADDRf), 0x0a000005u);  // no delete command reached the chip
    // An absent entry: the chip refuses the command.
    EXPECT_EQ(soc_l3x_delete(0, L3xEntry(0x0b000000u).w), SOC_E_FAIL);
}

}  // namespace
