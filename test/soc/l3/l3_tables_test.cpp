// The L3 host table and route table layers on a chip without their tables (the DIR56218): every
// operation answers -16 before a table is touched and no assertion is reported; the lock pair and
// the route index's records work on every chip.
#include <gtest/gtest.h>

#include "host/chip/chip.h"
#include "sal/core/alloc.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/l3x.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_census.h"
#include "test/soc/access/access_fixture.h"

namespace {

class L3TablesTest : public accesstest::AccessTest {
  protected:
    void SetUp() override {
        AccessTest::SetUp();
        attach();
    }
    void TearDown() override {
        setFeature(soc_feature_lpm_tcam, false);
        AccessTest::TearDown();
    }
    static void setFeature(soc_feature_t f, bool on) {
        uint32_t &w = SOC_CONTROL(0)->features[f / 32];
        w = on ? (w | (1u << (f % 32))) : (w & ~(1u << (f % 32)));
    }
};

TEST_F(L3TablesTest, HostTableOperationsAnswerUnavailable) {
    ASSERT_FALSE(SOC_MEM_IS_VALID(0, L3Xm));
    ASSERT_FALSE(SOC_MEM_IS_VALID(0, L3_ENTRY_IPV4_UNICASTm));
    uint32_t entry[SOC_MAX_MEM_WORDS] = {}, result[SOC_MAX_MEM_WORDS] = {};
    int index = 5;
    const uint64_t starts = chip::switchChip().schanStarts();
    EXPECT_EQ(soc_l3x_init(0), SOC_E_NONE);
    EXPECT_EQ(soc_l3x_lookup(0, entry, result, &index), SOC_E_UNAVAIL);
    EXPECT_EQ(index, -1);
    const struct {
        const char *name;
        int rv;
    } calls[] = {
        {"soc_l3x_insert", soc_l3x_insert(0, entry)},
        {"soc_l3x_delete", soc_l3x_delete(0, entry)},
        {"soc_l3x_delete_all", soc_l3x_delete_all(0)},
        {"soc_l3x_entries", soc_l3x_entries(0)},
        {"soc_l3x_hash", soc_l3x_hash(0, 0, entry)},
        {"soc_l3x_software_hash", soc_l3x_software_hash(0, 1, 0, 0, entry)},
        {"soc_fb_l3x_insert", soc_fb_l3x_insert(0, entry)},
        {"soc_fb_l3x_delete", soc_fb_l3x_delete(0, entry)},
        {"soc_fb_l3x_bank_insert", soc_fb_l3x_bank_insert(0, 1, entry)},
        {"soc_fb_l3x_bank_delete", soc_fb_l3x_bank_delete(0, 1, entry)},
        {"soc_fb_l3x2_entry_hash", soc_fb_l3x2_entry_hash(0, entry)},
        {"soc_fb_l3x_entry_hash", soc_fb_l3x_entry_hash(0, 1, entry)},
        {"soc_fb_l3x_bank_entry_hash", soc_fb_l3x_bank_entry_hash(0, 1, entry)},
        {"soc_mem_entries(L3X)", soc_mem_entries(0, L3Xm, COPYNO_ALL)},
    };
    for (const auto &c : calls) EXPECT_EQ(c.rv, SOC_E_UNAVAIL) << c.name;
    index = 5;
    EXPECT_EQ(soc_fb_l3x_lookup(0, entry, result, &index), SOC_E_UNAVAIL);
    EXPECT_EQ(index, -1);
    index = 5;
    EXPECT_EQ(soc_fb_l3x_bank_lookup(0, 2, entry, result, &index), SOC_E_UNAVAIL);
    EXPECT_EQ(index, -1);
    for (uint32_t w : result) EXPECT_EQ(w, 0u);
    int sel = 0;
    EXPECT_EQ(soc_fb_l3x_entry_bank_hash_sel_get(0, 1, &sel), SOC_E_UNAVAIL);
    EXPECT_EQ(sel, -1);
    EXPECT_EQ(chip::switchChip().schanStarts(), starts);  // no table or register touched
    EXPECT_EQ(assertionsText(), "");
}

TEST_F(L3TablesTest, RouteManagerAnswersUnavailable) {
    ASSERT_FALSE(SOC_MEM_IS_VALID(0, L3_DEFIPm));
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    int slot = 3, vrf = 0;
    // Without lpm_tcam, and with the feature but without the table.
    for (bool feature : {false, true}) {
        setFeature(soc_feature_lpm_tcam, feature);
        const struct {
            const char *name;
            int rv;
        } calls[] = {
            {"init", soc_fb_lpm_init(0)},
            {"deinit", soc_fb_lpm_deinit(0)},
            {"delete_all", soc_fb_lpm_delete_all(0)},
            {"insert", soc_fb_lpm_insert(0, row)},
            {"delete", soc_fb_lpm_delete(0, row)},
            {"match", soc_fb_lpm_match(0, row, row, &slot)},
            {"lookup", soc_fb_lpm_lookup(0)},
            {"ipv4_delete_index", soc_fb_lpm_ipv4_delete_index(0, 4)},
            {"ipv6_delete_index", soc_fb_lpm_ipv6_delete_index(0, 4)},
            {"vrf_get", soc_fb_lpm_vrf_get(0, row, &vrf)},
            {"state_dump", soc_fb_lpm_state_dump(0)},
            {"ip4entry0_to_0", soc_fb_lpm_ip4entry0_to_0(0, row, row, 1)},
            {"ip4entry1_to_1", soc_fb_lpm_ip4entry1_to_1(0, row, row, 1)},
            {"ip4entry0_to_1", soc_fb_lpm_ip4entry0_to_1(0, row, row, 1)},
            {"ip4entry1_to_0", soc_fb_lpm_ip4entry1_to_0(0, row, row, 1)},
        };
        for (const auto &c : calls)
            EXPECT_EQ(c.rv, SOC_E_UNAVAIL) << c.name << " feature " << feature;
        EXPECT_EQ(slot, -1);
    }
    for (uint32_t w : row) EXPECT_EQ(w, 0u);
    EXPECT_EQ(assertionsText(), "");
}

// The lock pair is the table lock of L3_ENTRY_ONLY, which its holder may take again (the insert
// with packing takes it under callers that hold it).
TEST_F(L3TablesTest, HostTableLockIsReentrant) {
    EXPECT_EQ(soc_l3x_lock(0), SOC_E_NONE);
    EXPECT_EQ(soc_l3x_lock(0), SOC_E_NONE);
    soc_mem_lock(0, L3_ENTRY_ONLYm);
    soc_mem_unlock(0, L3_ENTRY_ONLYm);
    EXPECT_EQ(soc_l3x_unlock(0), SOC_E_NONE);
    EXPECT_EQ(soc_l3x_unlock(0), SOC_E_NONE);
    EXPECT_EQ(assertionsText(), "");
}

TEST(LpmIndex, MadeEmptyAndRefusedWhenSmallerThanItsBuckets) {
    soc_fb_lpm_index_t *ix = nullptr;
    ASSERT_EQ(_soc_fb_lpm_index_make(0, 8, 4, &ix), SOC_E_NONE);
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->unit, 0);
    EXPECT_EQ(ix->link_count, 8);
    EXPECT_EQ(ix->bucket_count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ix->bucket_table[i], SOC_FB_LPM_NO_NODE);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ix->link_table[i], SOC_FB_LPM_NO_NODE);
    EXPECT_EQ(_soc_fb_lpm_index_drop(ix), SOC_E_NONE);

    ix = reinterpret_cast<soc_fb_lpm_index_t *>(1);
    EXPECT_EQ(_soc_fb_lpm_index_make(0, 3, 4, &ix), SOC_E_MEMORY);
    EXPECT_EQ(ix, nullptr);
}

TEST(LpmIndex, AFailedAllocationLeavesNothing) {
    for (const char *desc : {"lpm_hash", "hash_table", "link_table"}) {
        soc_fb_lpm_index_t *ix = nullptr;
        sal_alloc_fail_next(desc);
        EXPECT_EQ(_soc_fb_lpm_index_make(0, 16, 8, &ix), SOC_E_MEMORY) << desc;
        EXPECT_EQ(ix, nullptr);
        sal_alloc_fail_next(nullptr);
    }
}

}  // namespace
