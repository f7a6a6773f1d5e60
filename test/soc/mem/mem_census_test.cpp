// Entry counts, the walk of every table, and the parity switches and clears of tables, over the
// chip model.
#include "soc/mem_census.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/soc/access/access_fixture.h"

namespace {

// Each test starts with unit 0 freshly attached and checks the driver from outside: by the rows it
// leaves, the registers it sets, the messages it prints and the S-channel operations it costs.
class MemCensusTest : public accesstest::AccessTest {
  protected:
    void SetUp() override {
        accesstest::AccessTest::SetUp();
        attach();
    }
    static uint64_t starts() { return chip::switchChip().schanStarts(); }
    // Reads the register from the chip, which is itself an access; take any difference of starts()
    // before calling this.
    static uint32_t reg(soc_reg_t r) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, 0, 0), &v), 0);
        return v;
    }
};

TEST_F(MemCensusTest, EntriesCountValidVlansAndTheSoftwareCount) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(0, VLAN_TABm, e, VALIDf, 1);
    ASSERT_EQ(soc_mem_write(0, VLAN_TABm, COPYNO_ALL, 1, e), 0);
    // Two rows far apart, 1 and 4095, so the count has to come from a walk over the table and its
    // valid bits.
    ASSERT_EQ(soc_mem_write(0, VLAN_TABm, COPYNO_ALL, 4095, e), 0);
    EXPECT_EQ(soc_mem_entries(0, VLAN_TABm, COPYNO_ALL), 2);
    EXPECT_EQ(soc_vlan_entries(0), 2);
    // L2X is kept by its own layer: its software count stays 0.
    EXPECT_EQ(soc_mem_entries(0, L2Xm, COPYNO_ALL), 0);
    *soc_mem_entry_count(0, VLAN_MACm, SOC_INFO(0).mem_block_any[VLAN_MACm]) = 7;
    // No VLAN_MAC row was written, so the 7 can come only from the software count stored just
    // above.
    EXPECT_EQ(soc_mem_entries(0, VLAN_MACm, COPYNO_ALL), 7);
    // Block 11 holds no copy of L2X. The call answers with an error and a warning, but without an
    // assertion, as the last check confirms.
    EXPECT_EQ(soc_mem_entries(0, L2Xm, 11), -4);
    EXPECT_NE(
        soctest::messagesOf(DK_CM_WARN).find("soc_mem_entries: invalid block 11 for memory L2X\n"),
        std::string::npos);
    EXPECT_EQ(assertionsText(), "");
}

struct Walk {
    std::vector<soc_mem_t> seen;
    // The call's own table is already in the list when the two are compared, so the size is at
    // least 1 and a value of 0 means no call fails.
    size_t fail_at;  // 1-based call that fails
};

// Returns a positive 5 on success to show that the walk hands back the callback's last result and
// stops only for a negative one.
int walker(int, soc_mem_t mem, void *data) {
    auto *w = static_cast<Walk *>(data);
    w->seen.push_back(mem);
    return w->seen.size() == w->fail_at ? -11 : 5;
}

TEST_F(MemCensusTest, IterateWalksValidTablesAndStopsAtAFailure) {
    Walk all{{}, 0};
    EXPECT_EQ(soc_mem_iterate(0, walker, &all), 5) << "the last result";
    ASSERT_EQ(all.seen.size(), 133u) << "every valid table";
    // Strictly rising numbers also rule out a table being visited twice.
    for (size_t i = 1; i < all.seen.size(); ++i) EXPECT_LT(all.seen[i - 1], all.seen[i]);

    Walk third{{}, 3};
    EXPECT_EQ(soc_mem_iterate(0, walker, &third), -11);
    EXPECT_EQ(third.seen.size(), 3u);
    // The failing table is named from the first walk's list: its third element is the table at
    // which this walk stopped.
    EXPECT_NE(
        soctest::messagesOf(DK_CM_ERR).find("soc_mem_iterate: Failed on memory (" +
                                            std::string(SOC_MEM_NAME(0, all.seen[2])) + ")\n"),
        std::string::npos);
    EXPECT_EQ(soc_mem_iterate(0, nullptr, nullptr), -4);
}

// MEMFAILINTMASK: CRCERRORINTMASK 3, XQ 6, CFAP 7; MISCCONFIG: CELLCRCCHECKEN 2, PARITY_CHECK_EN
// 10; L2_ENTRY_PARITY_CONTROL: PARITY_IRQ_EN 0, PARITY_EN 1.
TEST_F(MemCensusTest, ParityControlSwitchesTheTablesFields) {
    // The three register values are the full contents expected after the call, not changes. The
    // cases share one unit and build on each other, so inserting or moving one alters the values
    // and message counts of those that follow.
    struct Case {
        soc_mem_t mem;
        int enable;
        uint32_t memfail, misc, l2;
        uint64_t messages;  // S-channel operations
    };
    // Traced: XQ sets bit 6 (0x40) and the check's bit 10 (0x400), a read and a write for each
    // register, 4 operations. CFAP adds bit 7, giving 0xc0, and merely reads the second register,
    // 3 operations. CBPDATA0 adds 0x8 and 0x4. XQ off takes 0x40 and 0x400 away again, leaving
    // 0x88 and 0x004.
    const Case cases[] = {
        {PORT_TABm, 1, 0, 0, 0, 0},
        {MMU_XQ5m, 1, 0x40, 0x400, 0, 4},
        {MMU_XQ5m, 1, 0x40, 0x400, 0, 2},   // nothing changes: read, no write
        {MMU_CFAPm, 1, 0xc0, 0x400, 0, 3},  // the check was on already
        {MMU_CBPDATA0m, 1, 0xc8, 0x404, 0, 4},
        {MMU_XQ5m, 0, 0x88, 0x004, 0, 4},
        {L2Xm, 1, 0x88, 0x004, 0x3, 2},  // read and written whole, always
        {L2_ENTRY_ONLYm, 0, 0x88, 0x004, 0x0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(SOC_MEM_NAME(0, c.mem)) + (c.enable ? " on" : " off"));
        uint64_t s0 = starts();
        EXPECT_EQ(soc_mem_parity_control(0, c.mem, COPYNO_ALL, c.enable), 0);
        // Checked before the registers are read back, since those reads would add to the total.
        EXPECT_EQ(starts() - s0, c.messages);
        EXPECT_EQ(reg(MEMFAILINTMASKr), c.memfail);
        EXPECT_EQ(reg(MISCCONFIGr), c.misc);
        EXPECT_EQ(reg(L2_ENTRY_PARITY_CONTROLr), c.l2);
    }
}

TEST_F(MemCensusTest, ParityCleanClearsOnlyProtectedTables) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(0, L2Xm, e, VALIDf, 1);
    ASSERT_EQ(soc_mem_write(0, L2Xm, COPYNO_ALL, 9, e), 0);
    uint32_t v[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(0, VLAN_TABm, v, VALIDf, 1);
    ASSERT_EQ(soc_mem_write(0, VLAN_TABm, COPYNO_ALL, 9, v), 0);

    EXPECT_EQ(soc_mem_parity_clean(0, L2Xm, COPYNO_ALL), 0);
    EXPECT_EQ(soc_mem_parity_clean(0, VLAN_TABm, COPYNO_ALL), 0);
    // A table without parity protection is also answered with 0, so success does not mean that the
    // table was cleared.
    EXPECT_EQ(soc_mem_parity_clean(0, PORT_TABm, COPYNO_ALL), 0);
    uint32_t r[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, L2Xm, COPYNO_ALL, 9, r), 0);
    EXPECT_EQ(soc_mem_field32_get(0, L2Xm, r, VALIDf), 0u) << "L2X is parity-protected here";
    ASSERT_EQ(soc_mem_read(0, VLAN_TABm, COPYNO_ALL, 9, r), 0);
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_TABm, r, VALIDf), 1u) << "VLAN_TAB is not";

    chip::switchChip().failSchan(1);
    // A failed clear is reported as -1, not as the -11 that a failed S-channel operation gives
    // elsewhere.
    EXPECT_EQ(soc_mem_parity_clean(0, L2Xm, COPYNO_ALL), -1);
}

}  // namespace
