// Keyed tables over the chip model: the sorted algorithm on a fixture table (no table of this chip
// is sorted, so one table's description is marked sorted for the test), and the routing of the
// hashed and content-addressable tables.
#include "soc/mem_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "host/chip/chip.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/hash/hash.h"
#include "soc/hash/vlan_mac.h"
#include "soc/l2x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/soc/access/access_fixture.h"

namespace {

constexpr soc_mem_t kFixture = FP_COUNTER_TABLEm;  // one word a row, one copy

// The fixture's order: the low 16 bits are the key, the high 16 bits data.
int cmpLow16(int, void *a, void *b) {
    uint32_t ka = *static_cast<uint32_t *>(a) & 0xffff;
    uint32_t kb = *static_cast<uint32_t *>(b) & 0xffff;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

class KeyedTest : public accesstest::AccessTest {
  protected:
    void SetUp() override {
        accesstest::AccessTest::SetUp();
        attach();
    }
    // Marks the fixture table sorted with room for `capacity` entries and no entry yet.
    void sortedFixture(int capacity) {
        original_ = SOC_CONTROL(0)->chip_driver;
        driver_ = *original_;
        infos_.assign(original_->mem_info, original_->mem_info + NUM_SOC_MEM);
        sorted_ = *infos_[kFixture];
        sorted_.flags |= SOC_MEM_FLAG_SORTED;
        sorted_.cmp_fn = cmpLow16;
        infos_[kFixture] = &sorted_;
        driver_.mem_info = infos_.data();
        SOC_CONTROL(0)->chip_driver = &driver_;
        copy_ = SOC_INFO(0).mem_block_any[kFixture];
        savedMax_ = SOC_MEM_INDEX_MAX(0, kFixture);
        SOC_MEM_INDEX_MAX(0, kFixture) = capacity - 1;
        *soc_mem_entry_count(0, kFixture, copy_) = 0;
    }
    void TearDown() override {
        if (original_ != nullptr) {
            SOC_CONTROL(0)->chip_driver = original_;
            SOC_MEM_INDEX_MAX(0, kFixture) = savedMax_;
            *soc_mem_entry_count(0, kFixture, copy_) = 0;
        }
        accesstest::AccessTest::TearDown();
    }
    int count() { return *soc_mem_entry_count(0, kFixture, copy_); }
    // The first n rows of the fixture copy.
    std::vector<uint32_t> rows(int n) {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i) {
            uint32_t v = 0;
            EXPECT_EQ(soc_mem_read(0, kFixture, copy_, i, &v), 0);
            out.push_back(v);
        }
        return out;
    }
    int insert(uint32_t v, int copyno = COPYNO_ALL) {
        return soc_mem_insert(0, kFixture, copyno, &v);
    }

    const soc_driver_t *original_ = nullptr;
    soc_driver_t driver_{};
    std::vector<const soc_mem_info_t *> infos_;
    soc_mem_info_t sorted_{};
    int copy_ = 0;
    int savedMax_ = 0;
};

TEST_F(KeyedTest, SortedInsertKeepsOrder) {
    sortedFixture(6);
    uint32_t key = 30, found = 0;
    int index = -1;
    EXPECT_EQ(soc_mem_search(0, kFixture, COPYNO_ALL, &index, &key, &found, 0), -7);
    EXPECT_EQ(index, 0);  // an empty copy: the insertion point is index_min

    for (uint32_t v : {50u, 10u, 30u, 20u, 40u}) ASSERT_EQ(insert(v), 0);
    EXPECT_EQ(rows(5), (std::vector<uint32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(count(), 5);

    // Smaller than all: everything moves up one.
    ASSERT_EQ(insert(5, copy_), 0);
    EXPECT_EQ(rows(6), (std::vector<uint32_t>{5, 10, 20, 30, 40, 50}));
    EXPECT_EQ(count(), 6);

    // A present key is overwritten in place; the count stays.
    ASSERT_EQ(insert(0xabcd0000u | 30), 0);
    EXPECT_EQ(rows(6)[3], 0xabcd0000u | 30);
    EXPECT_EQ(count(), 6);

    // Full: refused before anything is written.
    EXPECT_EQ(insert(25), -6);
    EXPECT_EQ(rows(6), (std::vector<uint32_t>{5, 10, 20, 0xabcd0000u | 30, 40, 50}));
    EXPECT_EQ(count(), 6);

    key = 40;
    ASSERT_EQ(soc_mem_search(0, kFixture, COPYNO_ALL, &index, &key, &found, 0), 0);
    EXPECT_EQ(index, 4);
    key = 45;
    EXPECT_EQ(soc_mem_search(0, kFixture, COPYNO_ALL, &index, &key, &found, 0), -7);
    EXPECT_EQ(index, 5);
}

TEST_F(KeyedTest, SortedLowestMatchAndDelete) {
    sortedFixture(16);
    // Equal keys at 3, 4 and 5.
    const uint32_t content[] = {1, 2, 3, 0x100007, 0x200007, 0x300007, 9, 11};
    for (int i = 0; i < 8; ++i) ASSERT_EQ(soc_mem_write(0, kFixture, copy_, i, &content[i]), 0);
    *soc_mem_entry_count(0, kFixture, copy_) = 8;
    uint32_t key = 7, found = 0;
    int index = -1;
    ASSERT_EQ(soc_mem_search(0, kFixture, COPYNO_ALL, &index, &key, &found, 1), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(found, 0x100007u);
    key = 8;
    EXPECT_EQ(soc_mem_search(0, kFixture, COPYNO_ALL, &index, &key, &found, 1), -7);
    EXPECT_EQ(index, 6);

    // Delete by key: later entries move down, the last row becomes the null entry.
    key = 3;
    ASSERT_EQ(soc_mem_delete(0, kFixture, COPYNO_ALL, &key), 0);
    EXPECT_EQ(rows(8), (std::vector<uint32_t>{1, 2, 0x100007, 0x200007, 0x300007, 9, 11, 0}));
    EXPECT_EQ(count(), 7);
    EXPECT_EQ(soc_mem_delete(0, kFixture, copy_, &key), -7);
    EXPECT_EQ(count(), 7);
}

TEST_F(KeyedTest, SortedAccessFailureIsReportedAndReturned) {
    sortedFixture(8);
    for (uint32_t v : {10u, 20u, 30u}) ASSERT_EQ(insert(v), 0);
    soctest::clearMessages();
    chip::switchChip().failSchan(1);  // the search's first probe
    EXPECT_EQ(insert(5), -11);
    char text[120];
    std::snprintf(text, sizeof(text), "soc_mem_search: read %s.%s[1] failed\n",
                  soc_mem_ufname[kFixture], SOC_INFO(0).block_name[copy_]);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), text);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(rows(4), (std::vector<uint32_t>{10, 20, 30, 0}));
}

TEST_F(KeyedTest, DeletingTheOnlyEntryLeavesTheNullEntry) {
    sortedFixture(4);
    ASSERT_EQ(insert(0x55), 0);
    uint32_t key = 0x55;
    ASSERT_EQ(soc_mem_delete(0, kFixture, COPYNO_ALL, &key), 0);
    EXPECT_EQ(rows(1)[0], 0u);
    EXPECT_EQ(count(), 0);
}

// An explicit copy of a hashed table goes to its layer, as copy -1 does: the entry lands in its
// bucket, not at the sorted path's index_min.
TEST_F(KeyedTest, ExplicitCopyOfHashedTableUsesItsLayer) {
    uint32_t e[3] = {};
    const uint8_t mac[6] = {0x00, 0x10, 0x18, 0x01, 0x02, 0x03};
    soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, mac);
    soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, 10);
    soc_mem_field32_set(0, L2Xm, e, VALIDf, 1);
    int l2copy = SOC_INFO(0).mem_block_any[L2Xm];
    ASSERT_EQ(soc_mem_insert(0, L2Xm, l2copy, e), 0);
    uint32_t bucket = soc_l2x_software_hash(0, FB_HASH_CRC32_LOWER, e);
    ASSERT_NE(bucket, 0u);
    uint32_t row[3];
    ASSERT_EQ(soc_mem_read(0, L2Xm, l2copy, int(bucket) * 8, row), 0);
    EXPECT_EQ(soc_l2x_entry_compare_key(0, row, e), 0);
    ASSERT_EQ(soc_mem_read(0, L2Xm, l2copy, 0, row), 0);
    EXPECT_EQ(soc_mem_field32_get(0, L2Xm, row, VALIDf), 0u);

    uint32_t found[3];
    int index = -1;
    ASSERT_EQ(soc_mem_search(0, L2Xm, l2copy, &index, e, found, 0), 0);
    EXPECT_EQ(index, int(bucket) * 8);
    // Delete by index goes through the layer; an empty slot has nothing to delete.
    EXPECT_EQ(soc_mem_delete_index(0, L2Xm, l2copy, index + 1), -7);
    ASSERT_EQ(soc_mem_delete_index(0, L2Xm, l2copy, index), 0);
    EXPECT_EQ(soc_mem_search(0, L2Xm, COPYNO_ALL, &index, e, found, 0), -7);

    uint32_t v[2] = {};
    soc_mem_mac_addr_set(0, VLAN_MACm, v, MAC_ADDRf, mac);
    soc_mem_field32_set(0, VLAN_MACm, v, VALIDf, 1);
    int vmcopy = SOC_INFO(0).mem_block_any[VLAN_MACm];
    ASSERT_EQ(soc_mem_insert(0, VLAN_MACm, vmcopy, v), 0);
    ASSERT_EQ(soc_mem_search(0, VLAN_MACm, vmcopy, &index, v, found, 0), 0);
    EXPECT_EQ(index, int(soc_fb_vlan_mac_entry_hash(0, FB_HASH_CRC32_LOWER, v)) * 4);
    ASSERT_EQ(soc_mem_delete(0, VLAN_MACm, vmcopy, v), 0);
    EXPECT_EQ(soc_mem_search(0, VLAN_MACm, COPYNO_ALL, &index, v, found, 0), -7);
}

// Tables with neither a layer nor an order are refused before any S-channel traffic.
TEST_F(KeyedTest, TablesWithoutLayerOrOrderAreRefused) {
    const soc_mem_t tables[] = {L2_ENTRY_ONLYm, L2_HITDA_ONLYm, L2_HITSA_ONLYm, FP_TCAMm,
                                L2_USER_ENTRYm, VLAN_SUBNETm,   L3_TUNNELm,     PORT_TABm};
    for (soc_mem_t mem : tables) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {1};
        uint32_t out[SOC_MAX_MEM_WORDS];
        int index = 0;
        uint64_t before = chip::switchChip().schanStarts();
        EXPECT_EQ(soc_mem_search(0, mem, COPYNO_ALL, &index, e, out, 0), -16) << mem;
        EXPECT_EQ(soc_mem_insert(0, mem, COPYNO_ALL, e), -16) << mem;
        EXPECT_EQ(soc_mem_delete(0, mem, COPYNO_ALL, e), -16) << mem;
        EXPECT_EQ(soc_mem_delete_index(0, mem, COPYNO_ALL, 0), -16) << mem;
        EXPECT_EQ(chip::switchChip().schanStarts(), before) << mem;
    }
    // PORT_TAB is no keyed table at all: that is also a programming error.
    EXPECT_NE(assertionsText().find("soc_mem_is_sorted(unit,mem)"), std::string::npos);
}

TEST_F(KeyedTest, InvalidCopyIsRefused) {
    uint32_t e[3] = {};
    int gport = -1;
    for (int b = 0; b < SOC_MAX_NUM_BLKS && gport < 0; ++b) {
        if (SOC_INFO(0).block_valid[b] && !SOC_MEM_BLOCK_VALID(0, L2Xm, b)) gport = b;
    }
    ASSERT_GE(gport, 0);
    EXPECT_EQ(soc_mem_insert(0, L2Xm, gport, e), -4);
    EXPECT_EQ(soc_mem_delete(0, L2Xm, gport, e), -4);
    int index = 0;
    EXPECT_EQ(soc_mem_search(0, L2Xm, gport, &index, e, e, 0), -4);
    EXPECT_NE(assertionsText().find("SOC_MEM_BLOCK_VALID(unit,mem,copyno)"), std::string::npos);
}

}  // namespace
