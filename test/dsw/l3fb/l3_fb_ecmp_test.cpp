// The ECMP slots (16-19 of l3_fb_hw_ops) on the L3 test chip: path lists of groups of M entries
// in L3_ECMP and its copy INITIAL_L3_ECMP, the table's last entry holding M.
#include <gtest/gtest.h>

#include <vector>

#include "dsw/l3/l3.h"
#include "soc/error.h"
#include "test/dsw/l3fb/l3_fb_module.h"
#include "test/soc/l3/lpm_fixture.h"

namespace {

// Checks the ECMP slots by comparing their answers with next hops read straight from the tables.
// SetUp backs both tables with storage, names L3_ECMP in the module record and shrinks the table
// size to 256; entries() is the independent view the test compares against. The group size has to
// be set before groups are added, and group g starts at entry 4 * g.
class L3FbEcmpTest : public lpmtest::LpmTest {
  protected:
    void SetUp() override {
        LpmTest::SetUp();
        for (soc_mem_t mem : {L3_ECMPm, INITIAL_L3_ECMPm}) {
            const soc_mem_info_t *mi = soc_mem_info(0, mem);
            // The width is rounded up to whole 32-bit words: an entry of 5 bytes takes (5 + 3) / 4
            // = 2.
            ASSERT_TRUE(chip::switchChip().addTableStorage(soc_mem_addr(0, mem, mi->minblock, 0),
                                                           mi->index_max + 1, (mi->bytes + 3) / 4));
        }
        module_.attach();
        _dsw_l3_module_data_t &md = module_.md();
        md.tbl_desc[L3_TBL_ECMP] = {L3_ECMPm, 4, nullptr};
        md.ecmp_max_paths = 4;
        size_ = _dsw_l3_bk_info[0].ecmp_table_size;
        // 256 entries of four per group make groups 0 to 63. The record is global, so TearDown
        // puts the old size back.
        _dsw_l3_bk_info[0].ecmp_table_size = 256;
    }
    void TearDown() override {
        module_.detach();
        _dsw_l3_bk_info[0].ecmp_table_size = size_;
        LpmTest::TearDown();
    }
    // A failed read marks the test as failed but still adds an element, so the result keeps count
    // elements.
    static std::vector<uint32_t> entries(soc_mem_t mem, int first, int count) {
        std::vector<uint32_t> out;
        for (int i = first; i < first + count; ++i) {
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, i, e), 0);
            out.push_back(soc_mem_field32_get(0, mem, e, NEXT_HOP_INDEXf));
        }
        return out;
    }

    l3fbtest::FbModule module_;
    int size_ = 0;
};

TEST_F(L3FbEcmpTest, GroupsRepeatTheirPathsInBothTables) {
    ASSERT_EQ(l3_fb_hw_ops.ecmp_max_grp_size_set(0, 4), 0);
    for (soc_mem_t mem : {L3_ECMPm, INITIAL_L3_ECMPm}) {
        EXPECT_EQ(entries(mem, 255, 1), std::vector<uint32_t>{4}) << mem;
    }
    int list[] = {7, 9, 0};
    ASSERT_EQ(l3_fb_hw_ops.ecmp_grp_add(0, 2, list), 0);
    const std::vector<uint32_t> want = {7, 9, 7, 9};
    for (soc_mem_t mem : {L3_ECMPm, INITIAL_L3_ECMPm}) EXPECT_EQ(entries(mem, 8, 4), want) << mem;
    int got[4] = {-1, -1, -1, -1};
    // The get takes the first entry's index, 2 * 4 = 8, not the group number. The -1 fill shows
    // that the zeros after the two distinct paths are written by the slot.
    ASSERT_EQ(l3_fb_hw_ops.ecmp_grp_get(0, 8, 4, got), 0);
    EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{7, 9, 0, 0}));

    int fives[] = {5, 0};
    ASSERT_EQ(l3_fb_hw_ops.ecmp_grp_add(0, 3, fives), 0);
    EXPECT_EQ(entries(L3_ECMPm, 12, 4), (std::vector<uint32_t>{5, 5, 5, 5}));
    ASSERT_EQ(l3_fb_hw_ops.ecmp_grp_get(0, 12, 4, got), 0);
    EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{5, 0, 0, 0}));

    // The last group has one entry less: the table's last entry keeps M.
    int last[] = {3, 6, 0};
    // Group 63 covers entries 252 to 255, so the repeat 3, 6, 3 stops before the 4 in entry 255.
    ASSERT_EQ(l3_fb_hw_ops.ecmp_grp_add(0, 63, last), 0);
    EXPECT_EQ(entries(L3_ECMPm, 252, 4), (std::vector<uint32_t>{3, 6, 3, 4}));

    ASSERT_EQ(l3_fb_hw_ops.ecmp_grp_del(0, 2), 0);
    for (soc_mem_t mem : {L3_ECMPm, INITIAL_L3_ECMPm}) {
        EXPECT_EQ(entries(mem, 8, 4), (std::vector<uint32_t>{0, 0, 0, 0})) << mem;
    }
    // Group 3 starts right behind the deleted entries 8 to 11 and must keep its path.
    EXPECT_EQ(entries(L3_ECMPm, 12, 1), std::vector<uint32_t>{5});
}

}  // namespace
