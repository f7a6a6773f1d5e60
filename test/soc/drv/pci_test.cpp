// The CMIC window's names by offset, the pattern test of the S-channel message buffer on the chip
// model (and with a bit of the buffer stuck), the analyser trigger, and the property lookup order
// by unit, chip type, chip group and plain name.
#include <string>

#include "host/chip/chip.h"
#include "sal/core/alloc.h"
#include "soc/drv/pci.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

using soctest::ScopedConfig;

// The chip model is shared by the whole program, so registers and stuck bits set here would reach
// other tests; it is reset on both sides of each test.
class PciTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
    }
    // The unit is detached first, so that the driver is no longer using the chip when it is reset.
    void TearDown() override {
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
};

// Names of repeated registers are worked out from the offset: 0x854 is (0x854 - 0x800) / 4 = 21,
// hence D21, and 0x858 lies just past the buffer. The rows sit mostly on the edges of such ranges
// and in the gaps between them.
TEST_F(PciTest, NamesOfTheCmicWindow) {
    ASSERT_EQ(soctest::attachModel(), 0);
    struct {
        uint32_t offset;
        const char *name;
    } cases[] = {
        {0x0, "CMIC_SCHAN_D00"},        {0x4c, "CMIC_SCHAN_D19"},
        {0x800, "CMIC_SCHAN_D00"},      {0x854, "CMIC_SCHAN_D21"},
        {0x858, "CMIC_UNUSED_0x0858"},  {0x50, "CMIC_SCHAN_CTRL"},
        {0x5c, "CMIC_SCHAN_ERR"},       {0x7c, "CMIC_COS_ENABLE_COS7"},
        {0x8c, "CMIC_ARL_MBUF03"},      {0x90, "CMIC_UNUSED_0x0090"},
        {0xa0, "CMIC_ARL_MBUF10"},      {0xec, "CMIC_ARL_MBUF33"},
        {0xfc, "CMIC_UNUSED_0x00fc"},   {0x10c, "CMIC_CONFIG"},
        {0x13c, "CMIC_I2C_RESET"},      {0x144, "CMIC_IRQ_STAT"},
        {0x15c, "CMIC_MIIM_READ_DATA"}, {0x170, "CMIC_STAT_DMA_CURRENT"},
        {0x174, "CMIC_ENDIAN_SELECT"},  {0x178, "CMIC_UNUSED_0x0178"},
        {0x1fc, "CMIC_UNUSED_0x01fc"},  {0x1000, "CMIC_LED_CTRL"},
        {0x1004, "CMIC_LED_STATUS"},    {0x1008, "CMIC_UNUSED_0x1008"},
        {0x1804, "CMIC_LED_PROG01"},    {0x1bfc, "CMIC_LED_PROGff"},
        {0x1c00, "CMIC_LED_DATA00"},    {0x1ffc, "CMIC_LED_DATAff"},
        {0x2000, "CMIC_UNUSED_0x2000"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(soc_pci_off2name(0, c.offset), c.name) << std::hex << c.offset;
    }
    // Without the chip's LED processor and message alias, their offsets have no names.
    uint32_t saved[SOC_FEATURE_WORDS];
    // Features are cleared on the attached unit itself, so they are copied out first and put back
    // before the detach.
    std::memcpy(saved, soc()->features, sizeof(saved));
    std::memset(soc()->features, 0, sizeof(saved));
    EXPECT_STREQ(soc_pci_off2name(0, 0x1000), "CMIC_UNUSED_0x1000");
    EXPECT_STREQ(soc_pci_off2name(0, 0x800), "CMIC_UNUSED_0x0800");
    EXPECT_STREQ(soc_pci_off2name(0, 0x10), "CMIC_SCHAN_D04");
    std::memcpy(soc()->features, saved, sizeof(saved));
    // The name table begins at offset 0x50, so 0x90 is entry 16. A null entry is what marks a hole
    // inside the table.
    EXPECT_EQ(_soc_pci_reg_names[(0x90 - 0x50) / 4], nullptr);
}

TEST_F(PciTest, MessageBufferTestOnTheModel) {
    ASSERT_EQ(soctest::attachModel(), 0);
    // With boot flag 0x10000 the rotating patterns are skipped and only the first pass runs; with
    // 0 both run.
    for (unsigned flags : {0u, 0x10000u}) {
        sal_boot_flags_set(flags);
        EXPECT_EQ(soc_pci_test(0), 0) << flags;
        for (uint32_t off = 0x800; off <= 0x854; off += 4) {
            EXPECT_EQ(chip::switchChip().reg(off), 0u) << off;  // left at 0
        }
    }
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), "");
    // The test holds the S-channel mutex only while it runs.
    EXPECT_EQ(sal_mutex_take(soc()->schan_mutex, 0), 0);
    sal_mutex_give(soc()->schan_mutex);
}

// The first fault is missed with the flag set and found without it: 0xff7f0080 and 0xff7f0000
// differ in bit 7 alone. The second is a bit stuck at 1 in word 0x15, whose first pattern
// 0x40404040 has that bit at 0.
TEST_F(PciTest, StuckBitOfTheMessageBuffer) {
    ASSERT_EQ(soctest::attachModel(), 0);
    // Bit 7 is 0 in every first-pass pattern: only the rotating patterns find it.
    chip::switchChip().stickBit(0x800, 7, false);
    sal_boot_flags_set(0x10000);
    EXPECT_EQ(soc_pci_test(0), 0);
    sal_boot_flags_set(0);
    soctest::clearMessages();
    EXPECT_EQ(soc_pci_test(0), -1);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "FATAL PCI error testing PCIM[0x0]:\nWrote 0xff7f0080, read 0xff7f0000, re-read "
              "0xff7f0000\n");
    // A failure returns before the pass that writes zeroes. Word 0 failed before the rotating
    // patterns reached word 1, which still holds its first-pass value.
    EXPECT_EQ(chip::switchChip().reg(0x804), 0x54545454u) << "words are not cleared";
    // A bit the first pass writes differently fails there, whatever the boot flags.
    chip::switchChip().clearFaults();
    chip::switchChip().stickBit(0x854, 0, true);
    sal_boot_flags_set(0x10000);
    soctest::clearMessages();
    EXPECT_EQ(soc_pci_test(0), -1);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "FATAL PCI error testing PCIM[0x15]:\nWrote 0x40404040, read 0x40404041, re-read "
              "0x40404041\n");
    // The failing path has to give the mutex back as well.
    EXPECT_EQ(sal_mutex_take(soc()->schan_mutex, 0), 0);
    sal_mutex_give(soc()->schan_mutex);
}

// Word i gets 0x55555555 - i * 0x01010101, so word 21 gets 0x40404040 and each of the 22 words has
// a value of its own. That makes 22 writes of patterns and 22 of zeroes.
TEST_F(PciTest, FirstPassPatterns) {
    ASSERT_EQ(soctest::attachFake(), 0);
    sal_boot_flags_set(0x10000);
    soctest::fake().writes.clear();
    EXPECT_EQ(soc_pci_test(0), 0);
    const auto &w = soctest::fake().writes;
    // Stops the test here if writes are missing, since the lines below index up to 43.
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(w[0], (std::pair<uint32_t, uint32_t>{0x800, 0x55555555}));
    EXPECT_EQ(w[1], (std::pair<uint32_t, uint32_t>{0x804, 0x54545454}));
    EXPECT_EQ(w[21], (std::pair<uint32_t, uint32_t>{0x854, 0x40404040}));
    EXPECT_EQ(w.size(), 44u);  // one pass of patterns, one of zeroes
    EXPECT_EQ(w[43], (std::pair<uint32_t, uint32_t>{0x854, 0}));
}

TEST_F(PciTest, AnalyzerTriggerReadsTheUnusedWord) {
    ASSERT_EQ(soctest::attachModel(), 0);
    chip::switchChip().setReg(0x1fc, 0x1234);
    EXPECT_EQ(soc_pci_analyzer_trigger(0), 0x1234u);
}

// The first name that is set wins, and each of the first rows leaves out the winner of the row
// before. The value 0x10 shows that hexadecimal is accepted. A variable of unit 1 is not seen by
// unit 0, which gets the default 1 and not 3.
TEST_F(PciTest, PropertyLookupOrder) {
    ASSERT_EQ(soctest::attachModel(), 0);
    struct {
        std::vector<std::pair<std::string, std::string>> set;
        int expect;
    } cases[] = {
        {{{"x.0", "5"}, {"x.DIR56218_A0", "4"}, {"x.DIR56218", "6"}, {"x", "7"}}, 5},
        {{{"x.DIR56218_A0", "4"}, {"x.DIR56218", "6"}, {"x", "7"}}, 4},
        {{{"x.DIR56218", "6"}, {"x", "7"}}, 6},
        {{{"x", "0x10"}}, 16},
        {{{"x.1", "3"}}, 1},  // another unit's
        {{}, 1},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that its variables are removed after each row; otherwise x.0
        // of the first row would win in all the others.
        ScopedConfig cfg;
        for (const auto &kv : c.set) cfg.set(kv.first, kv.second);
        EXPECT_EQ(soc_property_get(0, "x", 1), c.expect);
    }
}

}  // namespace
