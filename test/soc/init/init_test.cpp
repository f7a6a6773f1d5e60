// Reset and initialisation of unit 0 over the chip model: the registers the reset, the family's
// pipeline set-up and its MMU set-up leave, a second initialisation, the reset sequence's
// choices (skipped reset, the PLL, the external MDIO master, a table reset that never ends),
// the MMU's queue limits and packet aging, the L2 age timer, the memory-failure and L2 parity
// analysis, the self-test's skip, the dumps and the LED processor load.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/chip/chip.h"
#include "sal/appl/dma.h"
#include "sal/core/dpc.h"
#include "sal/core/time.h"
#include "sal/shared/avl.h"
#include "soc/drv/init.h"
#include "soc/drv/intr.h"
#include "soc/drv/misc.h"
#include "soc/drv/parity.h"
#include "soc/drv/post.h"
#include "soc/drv/zedovira.h"
#include "soc/error.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/schan.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using soctest::ScopedConfig;

// What soc_cm_print wrote since the messages were last cleared.
using soctest::printed;

// Brings unit 0 up over the chip model, or over a scripted register set where the exact sequence
// of writes matters, and checks registers, unit flags and messages afterwards. A full start-up is
// soc_reset_init, soc_misc_init and soc_mmu_init in that order; tests of a single stage run just
// the stages it needs. Results are read from the model directly, so they do not pass through the
// driver's own register access. Fault tests inject an error and wait, because the driver serves it
// asynchronously. Configuration properties and boot flags are shared by the whole program, so they
// are confined to a case or set back after use.
int compareWords(void *, const void *a, const void *b) {
    return std::memcmp(a, b, 12);
}

class InitTest : public soctest::UnitTest {
  protected:
    // The chip is reset before the attach, so that the driver meets a chip without anything left
    // from an earlier test.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        ASSERT_EQ(soctest::attachModel(), 0);
        soctest::clearMessages();
    }
    void TearDown() override {
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }

    // The whole start-up sequence of the board's switch-chip layer.
    void initAll() {
        // The order matters: soc_misc_init leaves the MMU ports disabled and soc_mmu_init enables
        // them. A failed ASSERT leaves only this helper, so the calling test still runs on.
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(soc_misc_init(0), 0);
        ASSERT_EQ(soc_mmu_init(0), 0);
    }
    // Asks the model for the register at the address the driver computes, without a bus access by
    // the driver.
    uint32_t cmic(soc_reg_t reg) {
        return chip::switchChip().reg(soc_reg_addr(0, reg, REG_ANY_PORT, 0));
    }
    // A block register as the model holds it.
    uint32_t sbus(soc_reg_t reg, int port = REG_ANY_PORT, int index = 0) {
        // A marker value: if the model has no such register, the expectation fails and the
        // returned value is recognisable instead of random.
        uint32_t v = 0xdeadbeef;
        EXPECT_TRUE(chip::switchChip().sbusRegister(soc_reg_addr(0, reg, port, index), &v))
            << soc_reg_name[reg];
        return v;
    }
    // Changes the model behind the driver's back, so the driver's own state stays as it was.
    void setSbus(soc_reg_t reg, int port, int index, uint32_t v) {
        ASSERT_TRUE(chip::switchChip().setSbusRegister(soc_reg_addr(0, reg, port, index), v));
    }
};

TEST_F(InitTest, RegistersAfterResetMiscAndMmuInitialisation) {
    initAll();
    // The registers are sampled while this array is built, so it has to come after initAll(). A
    // masked row compares just the bits it names: CMIC_CONFIG leaves out bit 6, and ING_CONFIG
    // keeps bits 2 and 3.
    struct Case {
        const char *what;
        uint32_t value;
        // Several values follow from sizes. 54 ports fill 32 bits of MMUPORTENABLE and 22 of its
        // HI half, 0x3fffff. Eight classes share 768 queue entries on ports 0 to 5 and 512 on the
        // others, giving 96 and 64 each. 4095 is the last index of a pool of 4096 cells.
        uint32_t expected;
    } cases[] = {
        {"CMIC_SOFT_RESET_REG", cmic(CMIC_SOFT_RESET_REGr), 0x3ff},
        {"CMIC_SBUS_RING_MAP", cmic(CMIC_SBUS_RING_MAPr), 0x0ad42aaa},
        {"CMIC_MIIM_PORT_TYPE_MAP", cmic(CMIC_MIIM_PORT_TYPE_MAPr), 0},
        {"CMIC_ENDIANESS_SEL (packet DMA big-endian)", cmic(CMIC_ENDIANESS_SELr), 0x02000002},
        // Bursts, address alignment, scatter-gather, the MDIO override, the link-scan map.
        {"CMIC_CONFIG", cmic(CMIC_CONFIGr) & ~0x40u, 0x0c0c2003},
        {"CMIC_RATE_ADJUST", cmic(CMIC_RATE_ADJUSTr), 0x1001b},
        {"CMIC_RATE_ADJUST_INT_MDIO", cmic(CMIC_RATE_ADJUST_INT_MDIOr), 0x1001b},
        {"CMIC_RATE_ADJUST_I2C", cmic(CMIC_RATE_ADJUST_I2Cr), 0x1001b},
        // With the descriptor-done and chain-done sources of DMA channels 0 and 1 (0x780).
        {"CMIC_IRQ_MASK", cmic(CMIC_IRQ_MASKr), 0x10038790},
        {"stacking ports' GPORT_CONFIG", sbus(GPORT_CONFIGr, 1), 0x3d},
        {"GPORT_CONFIG of ports 6 to 13", sbus(GPORT_CONFIGr, 6), 0x1},
        {"GPORT_CONFIG of ports 46 to 53", sbus(GPORT_CONFIGr, 53), 0x1},
        {"EPC_LINK_BMAP", sbus(EPC_LINK_BMAPr), 0x1},
        {"EPC_LINK_BMAP_HI", sbus(EPC_LINK_BMAP_HIr), 0x0},
        {"EGR_ENABLE of port 0", sbus(EGR_ENABLEr, 0), 0x1},
        {"EGR_ENABLE of port 53", sbus(EGR_ENABLEr, 53), 0x1},
        {"L2_ENTRY_PARITY_CONTROL", sbus(L2_ENTRY_PARITY_CONTROLr), 0x3},
        {"MEMFAILINTMASK", sbus(MEMFAILINTMASKr), 0x1ff},
        {"MEMFAILINTSTATUS", sbus(MEMFAILINTSTATUSr), 0},
        {"MISCCONFIG", sbus(MISCCONFIGr), 0x604},
        {"ING_CONFIG", sbus(ING_CONFIGr) & 0xc, 0xc},
        {"EGR_CONFIG_1", sbus(EGR_CONFIG_1r), 0x1},
        {"ING_HW_RESET_CONTROL_2", sbus(ING_HW_RESET_CONTROL_2r), 0},
        {"EGR_HW_RESET_CONTROL_1", sbus(EGR_HW_RESET_CONTROL_1r), 0},
        {"CFAPCONFIG", sbus(CFAPCONFIGr), 4095},
        {"CFAPFULLTHRESHOLD", sbus(CFAPFULLTHRESHOLDr), 0},
        {"HOLCOSPKTSETLIMIT port 0 class 0", sbus(HOLCOSPKTSETLIMITr, 0, 0), 96},
        {"HOLCOSPKTSETLIMIT port 5 class 7", sbus(HOLCOSPKTSETLIMITr, 5, 7), 96},
        {"HOLCOSPKTSETLIMIT port 6 class 0", sbus(HOLCOSPKTSETLIMITr, 6, 0), 64},
        {"HOLCOSPKTSETLIMIT port 53 class 7", sbus(HOLCOSPKTSETLIMITr, 53, 7), 64},
        {"PKTAGINGTIMER", sbus(PKTAGINGTIMERr), 0},
        {"PKTAGINGLIMIT", sbus(PKTAGINGLIMITr), 0},
        {"MMUPORTENABLE", sbus(MMUPORTENABLEr), 0xffffffff},
        {"MMUPORTENABLE_HI", sbus(MMUPORTENABLE_HIr), 0x3fffff},
    };
    for (const Case &c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
    EXPECT_EQ(soc()->soc_flags, SOC_F_ATTACHED | SOC_F_INITED | SOC_F_MEM_CLEAR_USE_DMA);
    EXPECT_EQ(soc()->mem_clear_chunk, 4096);
    EXPECT_NE(soc()->port_rate_egress_lock, nullptr);
    // A normal start-up must not log a single error or warning.
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR | DK_CM_WARN), "");
}

TEST_F(InitTest, SecondInitialisationLeavesTheSameRegisters) {
    initAll();
    // A snapshot of the model's block registers as pairs. Comparing all of it later also catches a
    // register that the second start-up changes and this test does not name.
    std::vector<std::pair<uint32_t, uint32_t>> first = chip::switchChip().sbusRegisters();
    sal_mutex_id lock = soc()->port_rate_egress_lock;
    // State the chip would lose in a reset: queue limits, a port block, a pipeline register.
    setSbus(HOLCOSPKTSETLIMITr, 9, 3, 7);
    setSbus(GPORT_CONFIGr, 1, 0, 0);
    setSbus(L2_AGE_TIMERr, REG_ANY_PORT, 0, 5);
    // A flag that a fresh start-up does not set. The exact comparison of soc_flags below fails if
    // the second initialisation lets it survive.
    soc()->soc_flags |= SOC_F_LSE;
    // An entry in the L2 shadow, which the new initialisation empties.
    ASSERT_NE(soc()->arlShadow, nullptr);
    // Three words, the 12 bytes that compareWords compares.
    uint32_t l2[3] = {0x1234, 0x5678, 0x1};
    ASSERT_EQ(shr_avl_insert(soc()->arlShadow, compareWords, l2), 0);
    ASSERT_EQ(shr_avl_count(soc()->arlShadow), 1);
    initAll();
    EXPECT_EQ(shr_avl_count(soc()->arlShadow), 0);
    EXPECT_EQ(chip::switchChip().sbusRegisters(), first);
    EXPECT_EQ(soc()->soc_flags, SOC_F_ATTACHED | SOC_F_INITED | SOC_F_MEM_CLEAR_USE_DMA);
    EXPECT_NE(soc()->port_rate_egress_lock, nullptr);
    (void)lock;  // destroyed and made again: the id may be reused
}

TEST_F(InitTest, InvalidOrUnattachedUnitIsRefused) {
    EXPECT_EQ(soc_init(5), SOC_E_UNIT);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), "soc_init: unit 5 not valid\n");
    soctest::clearMessages();
    soctest::unitDown();
    // The same return code as for unit 5, so the message is what tells a number that is not valid
    // from a unit that is not attached.
    EXPECT_EQ(soc_init(0), SOC_E_UNIT);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), "soc_init: unit 0 not attached\n");
    EXPECT_EQ(soc_mmu_init(0), SOC_E_INIT);
}

TEST_F(InitTest, FailedInitialisationLeavesTheUnitNotInitialised) {
    initAll();
    // A message-buffer bit stuck at 0: the PCI test fails after the reset.
    chip::switchChip().stickBit(0x800, 7, false);
    EXPECT_EQ(soc_reset_init(0), -1);
    // initAll() had set this flag, so a failed second reset has to take it away and not merely
    // leave it unset.
    EXPECT_EQ(soc()->soc_flags & SOC_F_INITED, 0u);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("FATAL PCI error testing PCIM[0x0]"),
              std::string::npos);
    // With the simulation's emulation flags the test is skipped and the unit comes up.
    sal_boot_flags_set(0x20000);
    // The bit is still stuck here, so success shows that the test was skipped and not that it
    // passed.
    EXPECT_EQ(soc_reset_init(0), 0);
    sal_boot_flags_set(0);
    EXPECT_NE(soc()->soc_flags & SOC_F_INITED, 0u);
}

TEST_F(InitTest, InitialisationChoices) {
    struct Case {
        const char *name;
        const char *property;
        const char *value;
        bool overrideMdio;  // OVER_RIDE_EXT_MDIO_MSTR_CNTRL
        // 0x3 is attached and initialised, and 0x100 is the flag for clearing memories by DMA,
        // which goes away when the acceleration is turned off.
        uint32_t flags;
        uint16_t chunk;
    } cases[] = {
        {"defaults", nullptr, nullptr, true, 0x103, 4096},
        {"external MDIO master", "mdio_external_master", "1", false, 0x103, 4096},
        {"no clear acceleration", "mem_clear_hw_acceleration", "0", true, 0x3, 4096},
        {"smaller clear chunks", "mem_clear_chunk_size", "512", true, 0x103, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so that a case's property ends with it and does not reach the next
        // one.
        ScopedConfig cfg;
        if (c.property != nullptr) cfg.set(c.property, c.value);
        ASSERT_EQ(soc_reset_init(0), 0);
        // Bit 26 is the override. It is on by default and off when an external MDIO master is
        // configured.
        EXPECT_EQ((cmic(CMIC_CONFIGr) >> 26) & 1u, c.overrideMdio ? 1u : 0u);
        EXPECT_EQ(soc()->soc_flags, c.flags);
        EXPECT_EQ(soc()->mem_clear_chunk, c.chunk);
    }
}

TEST_F(InitTest, ResetSequenceWrites) {
    // Over a scripted CMIC the writes of the reset itself are visible.
    struct Case {
        const char *name;
        const char *skipReset;
        unsigned bootFlags;
        int resetCpsWrites;
    } cases[] = {
        {"hard reset", nullptr, 0, 1},
        {"property soc_skip_reset", "1", 0, 0},
        {"boot flag without hard reset", nullptr, 0x80000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfig cfg;
        if (c.skipReset != nullptr) cfg.set("soc_skip_reset", c.skipReset);
        // A new attach for each case, so that the lists of writes start from the same state.
        ASSERT_EQ(soctest::attachFake(), 0);
        soctest::clearMessages();
        sal_boot_flags_set(c.bootFlags);
        ASSERT_EQ(soc_reset(0), 0);
        // Boot flags are global, so they go back to 0 before the checks.
        sal_boot_flags_set(0);
        // RESET_CPS set (the scripted CMIC keeps the bit; the chip clears it).
        int cps = 0;
        uint32_t before = 0;
        for (uint32_t v : soctest::fake().writesTo(0x10c)) {
            // Counts rising edges of bit 0x20 and not writes that contain it. Because the scripted
            // register keeps the bit, later writes of the same register repeat it: 0x03, 0x23,
            // 0x23 would count once.
            cps += ((v & ~before) & 0x20) ? 1 : 0;
            before = v;
        }
        EXPECT_EQ(cps, c.resetCpsWrites);
        // The block reset runs in every case.
        EXPECT_EQ(soctest::fake().writesTo(0x25c), (std::vector<uint32_t>{0, 0x23c, 0x3ff}));
        EXPECT_EQ(soctest::fake().writesTo(0x24c), std::vector<uint32_t>{0x0ad42aaa});
        EXPECT_EQ(soctest::fake().writesTo(0x4a8), std::vector<uint32_t>{0});
        // Only the property announces the skip; the boot flag skips the hard reset without a
        // warning.
        EXPECT_EQ(soctest::messagesOf(DK_CM_WARN),
                  c.skipReset ? "soc_init: skipping hard reset\n" : "");
        EXPECT_EQ(soc()->soc_flags & SOC_F_BUSY, 0u);
    }
}

TEST_F(InitTest, UnlockedPllIsReportedAndTheResetGoesOn) {
    chip::switchChip().failPllLock(true);
    ASSERT_EQ(soc_reset_init(0), 0);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "soc_xgxs_lcpll_lock_check: LCPLL not locked on unit 0 status = 0x00000000\n");
    // The ring map is written by the reset sequence, so its value shows that the sequence carried
    // on past the failed lock check.
    EXPECT_EQ(cmic(CMIC_SBUS_RING_MAPr), 0x0ad42aaau);
}

TEST_F(InitTest, TableResetThatNeverEndsIsOnlyReported) {
    // The reset stage runs before the hang is switched on, so that the table resets in
    // soc_misc_init are what times out.
    ASSERT_EQ(soc_reset_init(0), 0);
    chip::switchChip().hangHwReset(true);
    soctest::clearMessages();
    EXPECT_EQ(soc_misc_init(0), 0);
    EXPECT_EQ(soctest::messagesOf(DK_CM_WARN),
              "unit 0 : ING_HW_RESET timeout\nunit 0 : EGR_HW_RESET timeout\n");
    // The control register is cleared after the timeout as well, so the reset request does not
    // stay set.
    EXPECT_EQ(sbus(ING_HW_RESET_CONTROL_2r), 0u);
    EXPECT_EQ(sbus(MMUPORTENABLEr), 0u);  // the MMU set-up is not part of misc_init
    EXPECT_EQ(sbus(EGR_CONFIG_1r), 1u);   // the steps after the reset ran
}

TEST_F(InitTest, QueueLimitsFromWeights) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> props;
        int skid;  // SKIDMARKER
        int port;
        // A class of weight 0 gets a reserve of 4 plus the skid marker, and the others divide what
        // is left by weight, rounded down. Seven zero classes of 512 leave 512 - 28 = 484. Weight
        // 2 among nine shares gets 1024 / 9 = 113 and weight 1 gets 56. With skid 3 two zero
        // classes take 14, so six share 754 at 125 each.
        std::vector<uint32_t> limits;
        // The default matters: a case that names no warning requires that none is printed.
        std::string warning = "";
    } cases[] = {
        {"equal shares, 768 entries", {}, 0, 0, {96, 96, 96, 96, 96, 96, 96, 96}},
        {"equal shares, 512 entries", {}, 0, 6, {64, 64, 64, 64, 64, 64, 64, 64}},
        {"one class takes all",
         {{"mmu_xq_weight_cos1", "0"},
          {"mmu_xq_weight_cos2", "0"},
          {"mmu_xq_weight_cos3", "0"},
          {"mmu_xq_weight_cos4", "0"},
          {"mmu_xq_weight_cos5", "0"},
          {"mmu_xq_weight_cos6", "0"},
          {"mmu_xq_weight_cos7", "0"}},
         0,
         6,
         {484, 4, 4, 4, 4, 4, 4, 4}},
        {"a double share truncates",
         {{"mmu_xq_weight_cos0", "2"}},
         0,
         6,
         {113, 56, 56, 56, 56, 56, 56, 56}},
        {"skid marker widens the reserve",
         {{"mmu_xq_weight_cos0", "0"}, {"mmu_xq_weight_cos1", "0"}},
         3,
         0,
         {7, 7, (768 - 14) / 6, (768 - 14) / 6, (768 - 14) / 6, (768 - 14) / 6, (768 - 14) / 6,
          (768 - 14) / 6}},
        {"all zeros: every queue the skid reserve alone",
         {{"mmu_xq_weight", "0"}},
         0,
         6,
         {4, 4, 4, 4, 4, 4, 4, 4}},
        {"shares summing to 0 are refused for the default",
         {{"mmu_xq_weight_cos0", "1"}, {"mmu_xq_weight_cos1", "-1"}},
         0,
         0,
         {96, 96, 96, 96, 96, 96, 96, 96},
         "unit 0: mmu_xq_weight of cos 1 is -1, below 0: refused, every class takes weight 1\n"},
        {"a negative share is refused for the default",
         {{"mmu_xq_weight_cos3", "-2"}},
         0,
         6,
         {64, 64, 64, 64, 64, 64, 64, 64},
         "unit 0: mmu_xq_weight of cos 3 is -2, below 0: refused, every class takes weight 1\n"},
        {"the largest shares do not overflow their sum",
         {{"mmu_xq_weight", "2147483647"}, {"mmu_xq_weight_cos7", "0"}},
         0,
         0,
         {109, 109, 109, 109, 109, 109, 109, 4}},
    };
    ASSERT_EQ(soc_reset_init(0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfig cfg;
        for (const auto &[name, value] : c.props) cfg.set(name, value);
        // Overwrites the whole register in every case, so that the marker of an earlier case
        // cannot widen the reserve of this one.
        setSbus(MISCCONFIGr, REG_ANY_PORT, 0, uint32_t(c.skid));
        soctest::clearMessages();
        // The set-up runs again without a reset in between, so it has to replace all the limits of
        // the case before.
        ASSERT_EQ(soc_zedovira_internal_mmu_init(0), 0);
        for (int cos = 0; cos < 8; ++cos) {
            EXPECT_EQ(sbus(HOLCOSPKTSETLIMITr, c.port, cos), c.limits[size_t(cos)]) << cos;
        }
        EXPECT_EQ(soctest::messagesOf(DK_CM_WARN), c.warning);
    }
}

TEST_F(InitTest, PacketAgingFromClassAges) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> props;
        // The timers fit the longest age times 8/7, rounded up: 100 gives 114.3, so 115, and 7162
        // gives 8185.1, so 8186. Where some classes are off, 7/2 of the shortest age takes the
        // place of the longest: 50 gives 175, and 175 * 8 / 7 = 200. The register stops at 8191.
        uint32_t timer;
        // Three bits for each class, class 0 lowest. They fit 7 minus the age counted in eighths
        // of the timer: with a timer of 200 an eighth is 25, so age 100 gives 7 - 4 = 3 and age 50
        // gives 7 - 2 = 5, together 5 << 3 | 3 = 0x2b. Classes that are off hold 0.
        uint32_t limit;
    } cases[] = {
        {"no aging", {}, 0, 0},
        {"7 everywhere", {{"mmu_xq_aging", "7"}}, 8, 0},
        {"100 everywhere", {{"mmu_xq_aging", "100"}}, 115, 0},
        {"100 and 50, others off",
         {{"mmu_xq_aging_cos0", "100"}, {"mmu_xq_aging_cos1", "50"}},
         200,
         0x2b},
        {"ages capped at 7162", {{"mmu_xq_aging", "9000"}}, 8186, 0},
        // 7 * 3000 / 2 = 10500 would make a timer of 12000: kept at 8191.
        {"long shortest age with classes off", {{"mmu_xq_aging_cos0", "3000"}}, 8191, 0x4},
    };
    ASSERT_EQ(soc_reset_init(0), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConfig cfg;
        for (const auto &[name, value] : c.props) cfg.set(name, value);
        ASSERT_EQ(soc_zedovira_internal_mmu_init(0), 0);
        EXPECT_EQ(sbus(PKTAGINGTIMERr), c.timer);
        EXPECT_EQ(sbus(PKTAGINGLIMITr), c.limit);
    }
}

TEST_F(InitTest, CellPoolThresholdsOnlyForTheLargePool) {
    ASSERT_EQ(soc_reset_init(0), 0);
    ASSERT_EQ(soc_zedovira_internal_mmu_init(0), 0);
    EXPECT_EQ(sbus(CFAPFULLTHRESHOLDr), 0u);
    // The macro names a writable entry of the driver's memory table, which later tests use too.
    // The call below is therefore an EXPECT and not an ASSERT, so that the old value is put back
    // even when it fails.
    int saved = SOC_MEM_INDEX_MAX(0, MMU_CFAPm);
    SOC_MEM_INDEX_MAX(0, MMU_CFAPm) = 0x17ff;  // as on the family's 6144-cell devices
    EXPECT_EQ(soc_zedovira_internal_mmu_init(0), 0);
    SOC_MEM_INDEX_MAX(0, MMU_CFAPm) = saved;
    EXPECT_EQ(sbus(CFAPCONFIGr), 0x17ffu);
    // Two thresholds in one register, 0x1700 (5888 cells) from bit 14 and 0x1770 (6000 cells) from
    // bit 0, both below the pool's 6144.
    EXPECT_EQ(sbus(CFAPFULLTHRESHOLDr), (0x1700u << 14) | 0x1770u);
}

TEST_F(InitTest, TransmitQueueTablesAndTheAgeTimer) {
    // A marker that must survive the refused ports below, which shows that an error leaves the
    // caller's variable alone.
    soc_mem_t mem = -1;
    EXPECT_EQ(soc_fb_xq_mem(0, 53, &mem), 0);
    EXPECT_EQ(mem, MMU_XQ53m);
    mem = -1;
    EXPECT_EQ(soc_fb_xq_mem(0, 60, &mem), SOC_E_PORT);
    EXPECT_EQ(soc_fb_xq_mem(0, -1, &mem), SOC_E_PORT);
    EXPECT_EQ(mem, -1);

    // The count of S-channel operations stays the same across the next call, so the maximum is
    // answered without reading the chip.
    uint64_t before = chip::switchChip().schanStarts();
    int max = 0;
    EXPECT_EQ(soc_zedovira_age_timer_max_get(0, &max), 0);
    // 2^20 - 1, the largest age that the 20-bit field can hold.
    EXPECT_EQ(max, 1048575);
    EXPECT_EQ(chip::switchChip().schanStarts(), before);

    int age = 0, enabled = 0;
    EXPECT_EQ(soc_zedovira_age_timer_get(0, &age, &enabled), 0);
    EXPECT_EQ(age, 300);
    EXPECT_EQ(enabled, 1);
    // Values beyond the fields are cut to their widths.
    EXPECT_EQ(soc_zedovira_age_timer_set(0, 0x100005, 3), 0);
    // The age 0x100005 loses bit 20 and becomes 5, and the enable value 3 is cut to 1, which is
    // stored in bit 20. The register therefore looks like the age that was passed in, but its top
    // bit is the enable.
    EXPECT_EQ(sbus(L2_AGE_TIMERr), 0x100005u);
    EXPECT_EQ(soc_zedovira_age_timer_get(0, &age, &enabled), 0);
    EXPECT_EQ(age, 5);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(soc_zedovira_age_timer_set(0, 0, 0), 0);
    EXPECT_EQ(sbus(L2_AGE_TIMERr), 0u);
}

TEST_F(InitTest, MemoryFailureIsAnalysedAndTheSourceEnabledAgain) {
    initAll();
    soctest::clearMessages();
    // Both failures latched before the source is served.
    soc_intr_disable(0, IRQ_MEM_FAIL);
    // With the source off, the two failures collect in the status register and are served
    // together. With it on, the first could be analysed alone and the count in the message would
    // be 1.
    ASSERT_TRUE(chip::switchChip().injectMemFail(7, 0x123));
    ASSERT_TRUE(chip::switchChip().injectMemFail(3, 0x456));
    soc_intr_enable(0, IRQ_MEM_FAIL);
    // Counts analyses and not failures: one pass over two failures adds 1.
    ASSERT_TRUE(qeltest::waitFor([&] { return soc()->stats.intr_mmu_error_count == 1; }));
    // A second wait, because the source is turned on again separately from the count, and the
    // checks below need the whole analysis to be over.
    ASSERT_TRUE(qeltest::waitFor([&] { return (soc()->irq_mask & IRQ_MEM_FAIL) != 0; }));
    // 0x488 is bits 7 and 3 for the two failures, plus the fail count 2 from bit 9, which is
    // 0x400. Bit 7 is reported before bit 3.
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "soc_fb_mmu_parity_error:unit = 0,INTSTATUS  = 0x00000488 Fail Count = 2\n"
              "unit = 0, CFAPPARITYERRORPTR 0x00000123\n"
              "unit = 0, CBPCELLCRCERRPTR 0x00000456\n");
    EXPECT_EQ(sbus(MEMFAILINTSTATUSr), 0u);
    EXPECT_FALSE(chip::switchChip().interruptLine());

    // An analysis that finds nothing still reports and re-enables, without counting.
    soctest::clearMessages();
    // Turned off by hand, so that the check of irq_mask below proves that the analysis itself
    // turned it on.
    soc_intr_disable(0, IRQ_MEM_FAIL);
    soc_fb_mmu_parity_error(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "soc_fb_mmu_parity_error:unit = 0,INTSTATUS  = 0x00000000 Fail Count = 0\n");
    EXPECT_EQ(soc()->stats.intr_mmu_error_count, 1u);
    EXPECT_NE(soc()->irq_mask & IRQ_MEM_FAIL, 0u);
}

TEST_F(InitTest, MemoryFailureMessagesInReportOrder) {
    initAll();
    struct Case {
        int bit;
        uint32_t location;
        const char *line;
    } cases[] = {
        {0, 0, "unit = 0, CFAPFAILERROR\n"},
        {7, 0x11, "unit = 0, CFAPPARITYERRORPTR 0x00000011\n"},
        {1, 0, "unit = 0, MMU Soft Reset Error\n"},
        {2, 0, "unit = 0, MMU Cell not in progress\n"},
        {3, 0x22, "unit = 0, CBPCELLCRCERRPTR 0x00000022\n"},
        {4, 0x33, "unit = 0, CBPPKTHDRPARITYERRPTR 0x00000033\n"},
        {5, 0x44, "unit = 0, CBPCELLHDRPARITYERRPTR 0x00000044\n"},
        {6, 0x55, "unit = 0, XQPARITYERRORPBM 0x00000055\n"},
        {8, 0x66, "unit = 0, CCPPARITYERRORPTR 0x00000066\n"},
    };
    // Keeps the interrupt path from collecting the failures first, so that all nine are still
    // latched for the direct call.
    soc_intr_disable(0, IRQ_MEM_FAIL);
    // The status holds all nine failure bits, 0x1ff, and the count 9 << 9 = 0x1200, together
    // 0x13ff.
    std::string expected =
        "soc_fb_mmu_parity_error:unit = 0,INTSTATUS  = 0x000013ff Fail Count = 9\n";
    for (const Case &c : cases) {
        ASSERT_TRUE(chip::switchChip().injectMemFail(c.bit, c.location));
        // The rows stand in the order of the report, where bit 7 follows bit 0. Comparing one
        // joined string therefore checks the order as well as the lines.
        expected += c.line;
    }
    soctest::clearMessages();
    EXPECT_EQ(_soc_fb_mmu_parity_error(0), 0);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), expected);
}

TEST_F(InitTest, L2ParityErrorIsAnalysedOnTheDeferredCallThread) {
    initAll();
    soctest::clearMessages();
    // Bucket 5 and entry bitmap 0x04 make up the status in the message: 5 << 9 is 0xa00, 0x04 << 1
    // is 0x08, and bit 0 marks the error, so 0xa09.
    ASSERT_TRUE(chip::switchChip().injectL2Parity(5, 0x04));
    const std::string line =
        "_soc_hx_ipipe_parity_error:unit = 0,L2_ENTRY_PARITY_STATUS  = 0x00000a09, Bucket = 5 "
        "Entry Bitmap 0x04\n";
    // Waiting for the line alone would be too early: the MMU analysis prints its own message after
    // it, and the source is enabled again at the end.
    ASSERT_TRUE(qeltest::waitFor([&] {
        return soctest::messagesOf(DK_CM_ERR).find(line) != std::string::npos &&
               (soc()->irq_mask & IRQ_MEM_FAIL) != 0;
    }));
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              line + "soc_fb_mmu_parity_error:unit = 0,INTSTATUS  = 0x00000000 Fail Count = 0\n");
    // The enable was pulsed: the latch re-armed, the check and its interrupt on.
    EXPECT_EQ(sbus(L2_ENTRY_PARITY_CONTROLr), 0x3u);
    // Bit 0 is gone, while the bucket and bitmap of the last error can still be read.
    EXPECT_EQ(sbus(L2_ENTRY_PARITY_STATUSr), 0xa08u);
    EXPECT_FALSE(chip::switchChip().interruptLine());
    // The MMU analysis ran but found no failure, so its counter does not move.
    EXPECT_EQ(soc()->stats.intr_mmu_error_count, 0u);
}

TEST_F(InitTest, SchanErrorReportIsServedAndCleared) {
    initAll();
    soctest::clearMessages();
    // ERRBIT, opcode 11 (register read) to S-bus 7.
    chip::switchChip().injectSchanError(1u | 11u << 1 | 7u << 7);
    // The counter moves when the interrupt has been served, so the register and the message are
    // looked at after that.
    ASSERT_TRUE(qeltest::waitFor([&] { return soc()->stats.intr_schan_error_count == 1; }));
    EXPECT_EQ(cmic(CMIC_SCHAN_ERRr), 0u);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("UNIT 0 SCHAN ERROR: V/E=1 SRC=0 DST=7 "),
              std::string::npos)
        << soctest::messagesOf(DK_CM_ERR);
    EXPECT_FALSE(chip::switchChip().interruptLine());
}

TEST_F(InitTest, SelfTestIsSkippedWithoutFastEthernetPorts) {
    ASSERT_EQ(soctest::attachFake(), 0);
    // Drops the writes of the attach, so that the empty list at the end speaks for the self-test
    // alone, both with the default setting and with the property at 0.
    soctest::fake().writes.clear();
    EXPECT_EQ(soc_post_init(0), 0);
    ScopedConfig cfg;
    cfg.set("post_init_enable", "0");
    EXPECT_EQ(soc_post_init(0), 0);
    EXPECT_TRUE(soctest::fake().writes.empty());
}

TEST_F(InitTest, SelfTestFrameWhoseDmaNeverCompletesTimesOut) {
    ASSERT_EQ(soctest::attachFake(), 0);
    soctest::FakeCmic &f = soctest::fake();
    f.regs[0x100] = 0x0f00;  // CMIC_DMA_CTRL of other channels
    f.writes.clear();
    // The descriptor and frame in DMA memory, where the engine reaches them.
    auto *buf = static_cast<uint32_t *>(sal_dma_alloc(256, "tx_pkt"));
    ASSERT_NE(buf, nullptr);
    std::memset(buf, 0, 256);
    uint32_t start = sal_time_usecs();
    EXPECT_EQ(_soc_dma_tx_packet_port(0, 1, 42, buf), SOC_E_TIMEOUT);
    // The unsigned difference read as signed stays right when the microsecond counter wraps
    // between the two readings. The transmit must have waited at least 100 ms before giving up.
    EXPECT_GE(int32_t(sal_time_usecs() - start), 100000);
    // Channel 1 set to transmit, started, then its enable and both done bits cleared and the
    // control restored.
    EXPECT_EQ(f.writesTo(0x100), (std::vector<uint32_t>{0x0f00 | 0x100, 0x0f00}));
    EXPECT_EQ(f.writesTo(0x114).size(), 1u);
    // A write names a bit by its number, and 0x80 says set instead of clear: 0x81 sets bit 1, the
    // enable of channel 1, and then 1, 9 and 5 clear that enable and the two done bits.
    EXPECT_EQ(f.writesTo(0x104), (std::vector<uint32_t>{0x81, 1, 9, 5}));

    // A remote CPU starts nothing.
    f.writes.clear();
    // Put back to 0 right after the call, because the transfer over the model below would
    // otherwise return 0 without sending anything.
    soc()->remote_cpu = 1;
    EXPECT_EQ(_soc_dma_tx_packet_port(0, 1, 42, buf), 0);
    soc()->remote_cpu = 0;
    EXPECT_TRUE(f.writes.empty());

    // Over the model the engine sends the frame, and the bits are cleared.
    f.regs[0x100] = 0;  // no abort request left for the detach
    ASSERT_EQ(soctest::attachModel(), 0);
    chip::SwitchChip &c = chip::switchChip();
    c.setReg(0x100, 0);
    EXPECT_EQ(_soc_dma_tx_packet_port(0, 1, 42, buf), 0);
    EXPECT_EQ(c.reg(0x104), 0u);
    EXPECT_EQ(c.reg(0x100), 0u);
    // Freed only here, after the engine has finished with the descriptor and frame inside it.
    sal_dma_free(buf);
}

TEST_F(InitTest, PortReceiveCheckOfTheSelfTest) {
    struct Case {
        uint32_t fcs;
        uint32_t packets;
        // A port passes with no checksum errors and at least one packet received. Five packets do
        // not make up for one error.
        int result;
    } cases[] = {{0, 1, 0}, {0, 0, SOC_E_FAIL}, {1, 5, SOC_E_FAIL}};
    for (const Case &c : cases) {
        // The counters are placed in the model directly, so no frame has to be sent.
        setSbus(GRFCSr, 6, 0, c.fcs);
        setSbus(GRPKTr, 6, 0, c.packets);
        EXPECT_EQ(_soc_rorori_port_tx_ok(0, 6), c.result) << c.fcs << " " << c.packets;
    }
}

TEST_F(InitTest, DumpsOfTheUnit) {
    initAll();
    // The start-up has already counted operations and interrupts. Zeroing the statistics makes the
    // numbers in the dump exact: three reads, so Sc=3 and SchanOps=3.
    soc()->stats = soc_stat_t{};
    for (int i = 0; i < 3; ++i) {
        schan_msg_t msg = {};
        msg.dwords[0] = soc_schan_header(READ_REG_CMD, 7, 0, 4);
        msg.dwords[1] = soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0);
        ASSERT_EQ(soc_schan_op(0, &msg, 2, 2, 1), 0);
    }
    soctest::clearMessages();
    EXPECT_EQ(soc_dump(0, "> "), 0);
    std::string dump = printed();
    EXPECT_NE(dump.find("> Unit 0 Driver Control Structure:\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("> Flags=0x103: attached initialized mem-clear-use-dma; board type 0x0\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("> Intr: Total=3 Sc=3 ScErr=0 MMU/ARLErr=0\n"
                        ">       LinkStat=0 GBPfull=0 PCIfatal=0 PCIparity=0\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("> SchanOps=3 GBP=0MB/0-bank MMUdbg=0 LinkPause=0\n"), std::string::npos)
        << dump;

    soctest::clearMessages();
    soc_chip_dump(0, soc()->chip_driver);
    dump = printed();
    EXPECT_NE(dump.find("\tchip\t\t\trorori zir dov3_switch zir_switch \n"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("\tdriver\t\t\ttype 26 (DIR56218_A0) group 18 (DIR56218)\n"),
              std::string::npos)
        << dump;
    size_t names = dump.find("\tport names\t\t0=");
    ASSERT_NE(names, std::string::npos) << dump;
    // Cuts out the port list, from its heading to the line break after the entry of port 53, the
    // last one, so that the breaks counted next belong to this list.
    std::string section = dump.substr(names, dump.find("\n\t", dump.find("53=", names)) - names);
    // Five names fit on a line, so 54 ports take 11 lines with 10 breaks between them, and the
    // last line starts at port 50.
    EXPECT_EQ(soctest::countOf(section, "\n\t\t\t\t"), 10) << section;
    EXPECT_NE(section.find("\n\t\t\t\t50="), std::string::npos) << section;

    soctest::clearMessages();
    EXPECT_EQ(soc_dump(5, ""), SOC_E_UNIT);
    soc_chip_dump(0, nullptr);
    // The exact comparison also shows that soc_dump printed nothing for the unit it refused.
    EXPECT_EQ(printed(), "unit 0: no driver attached\n");
}

TEST_F(InitTest, LedProgramLoad) {
    // The program memory is 256 words of 4 bytes: 0x1800 + 4 * 256 = 0x1c00, where the data memory
    // begins.
    constexpr uint32_t ctrl = 0x1000, prog = 0x1800, data = 0x1c00;
    chip::SwitchChip &c = chip::switchChip();
    c.setReg(ctrl, 1);
    // Two markers in the data memory. A load has to keep the one at 0x10 and clear the one at
    // 0x90, while a call without a program leaves both.
    c.setReg(data + 4 * 0x10, 0x77);
    c.setReg(data + 4 * 0x90, 0x88);
    EXPECT_EQ(soc_ledproc_config(0, nullptr, 0), 0);
    EXPECT_EQ(c.reg(ctrl), 0u);  // stopped, and nothing loaded
    EXPECT_EQ(c.reg(data + 4 * 0x90), 0x88u);

    // Longer than the 256 bytes of program memory, so the last 44 bytes must be left out.
    std::vector<uint8_t> program(300);
    for (size_t i = 0; i < program.size(); ++i) program[i] = uint8_t(i + 1);
    EXPECT_EQ(soc_ledproc_config(0, program.data(), int(program.size())), 0);
    EXPECT_EQ(c.reg(ctrl), 1u);
    EXPECT_EQ(c.reg(prog), 1u);
    EXPECT_EQ(c.reg(prog + 4 * 255), 0u);  // byte 255 of the program is 256 & 0xff
    EXPECT_EQ(c.reg(prog + 4 * 254), 255u);
    // Byte 256 of the program is 257 & 0xff = 1, so a load that ran past the end would leave 1
    // here and not 0.
    EXPECT_EQ(c.reg(prog + 4 * 256), 0u);  // the data memory starts here, untouched
    EXPECT_EQ(c.reg(data + 4 * 0x10), 0x77u);
    EXPECT_EQ(c.reg(data + 4 * 0x90), 0u);

    // A short program leaves the rest of the program memory at 0.
    EXPECT_EQ(soc_ledproc_config(0, program.data(), 2), 0);
    EXPECT_EQ(c.reg(prog + 4 * 1), 2u);
    // The long program had left 3 here, so 0 shows that the rest was cleared and not just skipped.
    EXPECT_EQ(c.reg(prog + 4 * 2), 0u);
}

TEST_F(InitTest, ControlsThatDoNothingOnThisChip) {
    ASSERT_EQ(soctest::attachFake(), 0);
    soctest::fake().writes.clear();
    for (int port : {1, 6, 53}) {
        // Starts at a value that is not a valid answer, so the 0 below must have been written by
        // the call.
        int on = 7;
        EXPECT_EQ(soc_autoz_get(0, port, &on), 0);
        EXPECT_EQ(on, 0);
        EXPECT_EQ(soc_autoz_set(0, port, 1), 0);
    }
    EXPECT_EQ(soc_filter_enable_set(0, 1), 0);
    int on = 0;
    EXPECT_EQ(soc_filter_enable_get(0, &on), 0);
    EXPECT_EQ(on, 1);
    // Covers the set calls too: they report success but do not write a register.
    EXPECT_TRUE(soctest::fake().writes.empty());
    uint8_t mac[6] = {0x01, 0x80, 0xc2, 0, 0, 0};
    EXPECT_EQ(soc_bpdu_addr_set(0, 6, mac), SOC_E_PARAM);
    EXPECT_EQ(soc_bpdu_addr_get(0, -1, mac), SOC_E_PARAM);
}

}  // namespace
