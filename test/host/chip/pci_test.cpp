// The board's PCI configuration path with the chip's header, and BAR0's message buffer words.
#include <gtest/gtest.h>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/board/pci.h"
#include "host/chip/chip.h"

namespace {

// Reverses the four bytes, so 0x80000800 becomes 0x00080080.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
}

// The chip is shared by the whole process, so it is attached once, reset before each test and
// freed of faults after it, even when the test failed.
class PciPath : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    void SetUp() override { chip::switchChip().reset(); }
    void TearDown() override { chip::switchChip().clearFaults(); }
    // Mechanism #1 as the firmware drives it: the address word byte-reversed.
    void select(int dev, uint32_t reg) {
        // Bit 31 enables the access, and the device number starts at bit 11. The selection stays
        // in force for later data accesses of any width.
        hw_write32(board::kPciConfigAddress, swap32(0x80000000u | uint32_t(dev) << 11 | reg));
    }
    uint32_t read32(int dev, uint32_t reg) {
        select(dev, reg);
        return swap32(hw_read32(board::kPciConfigData));
    }
    std::string fault(std::vector<std::string> words) {
        words.insert(words.begin(), "chip-fault");
        return chip::switchChip().faultCommand(words);
    }
};

TEST_F(PciPath, HeaderReadsLittleEndianInEveryWidth) {
    EXPECT_EQ(read32(0, 0x00), 0xB21814E4u);
    EXPECT_EQ(board::pciConfigBus().addressWord(), 0x80000000u);
    select(0, 0x00);
    // Narrow reads are not swapped back, so the upper half of 0xB21814E4 appears as 0x18B2.
    EXPECT_EQ(hw_read16(board::kPciConfigData + 2), 0x18B2);  // bytes 18 B2 in bus order
    EXPECT_EQ(hw_read8(board::kPciConfigData + 0), 0xE4);
    EXPECT_EQ(hw_read8(board::kPciConfigData + 3), 0xB2);
    select(0, 0x08);
    EXPECT_EQ(hw_read8(board::kPciConfigData + 0), 0x01);  // the revision
    EXPECT_EQ(read32(0, 0x3C) & 0xFFFF, 0x0100u);          // pin INTA, line 0
    EXPECT_EQ(read32(1, 0x00), 0xFFFFFFFFu);               // no device 1
}

TEST_F(PciPath, Bar0SizesAsA64KWindow) {
    EXPECT_EQ(read32(0, 0x10), 0x08000000u);
    select(0, 0x10);
    // All ones needs no swap. The address bits that stay zero give the window's size: 0xFFFF0000
    // leaves 16 low bits, or 64K. The base has to be written back afterwards.
    hw_write32(board::kPciConfigData, 0xFFFFFFFFu);
    EXPECT_EQ(read32(0, 0x10), 0xFFFF0000u);
    select(0, 0x10);
    hw_write32(board::kPciConfigData, swap32(0x08000000u));
    EXPECT_EQ(read32(0, 0x10), 0x08000000u);
}

TEST_F(PciPath, AbsentChipReadsAllOnes) {
    EXPECT_EQ(fault({"pci-absent"}), "pci header absent");
    EXPECT_EQ(read32(0, 0x00), 0xFFFFFFFFu);
    EXPECT_EQ(read32(0, 0x10), 0xFFFFFFFFu);
    chip::switchChip().clearFaults();
    EXPECT_EQ(read32(0, 0x00), 0xB21814E4u);
}

TEST_F(PciPath, MessageBufferIsPlainStorageWithStuckBits) {
    constexpr uintptr_t kBar0 = 0xA8000000u;
    // All words are written before the first is read, so two offsets sharing storage would show
    // up.
    for (uint32_t i = 0; i < 20; ++i) hw_write32(kBar0 + 4 * i, 0xA5A50000u | i);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(hw_read32(kBar0 + 4 * i), 0xA5A50000u | i);
    EXPECT_EQ(fault({"stuck", "0x8", "3", "1"}), "stuck 0x8 bit 3 at 1");
    // Writing zero leaves only the stuck bit: 1 << 3 = 0x8.
    hw_write32(kBar0 + 8, 0);
    EXPECT_EQ(hw_read32(kBar0 + 8), 0x8u);
}

}  // namespace
