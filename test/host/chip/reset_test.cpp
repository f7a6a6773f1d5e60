// The chip model's reset behaviour and status latches: the CMIC soft reset, blocks held in reset
// by CMIC_SOFT_RESET_REG, the PLL lock bit, the pipelines' table reset with DONE, the
// memory-failure and L2 parity sources, the S-channel error latch and the DMA status sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"
#include "host/chip/sbus.h"
#include "soc/schan.h"

namespace {

constexpr uint32_t kCtrl = 0x50;
constexpr uint32_t kConfig = 0x10c;
// Raw sources: the tests read bits here that the mask at 0x148 has not enabled. The mask matters
// for interruptLine().
constexpr uint32_t kIrqStat = 0x144;
constexpr uint32_t kIrqMask = 0x148;
constexpr uint32_t kMsg = 0x800;
// NACK bit of CMIC_SCHAN_CTRL, set when the addressed block refuses the message, as one held in
// reset does.
constexpr uint32_t kNack = 1u << 21;
constexpr uint32_t kSoftReset = 0x25c;
// Bit 28 of the interrupt status and mask. MMU memory failures and L2 entry parity errors both
// raise it, so a test has to look at the status registers behind it to tell them apart.
constexpr uint32_t kMemFail = 0x10000000;

// S-bus numbers and block bits (the block table's schan and cmic columns).
constexpr uint32_t kSchanMmu = 6;
constexpr uint32_t kSchanIpipe = 7;
constexpr uint32_t kSchanEpipe = 9;

uint32_t rd(uint32_t off) {
    return hw_read32(chip::kRegBase + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(chip::kRegBase + off, v);
}

uint32_t regAddr(const char *name, int port = 0, int index = 0) {
    return chip::SbusBlocks::registerAddress(name, port, index);
}

// The S-bus address of entry `index` of a table, in the first block of its type.
uint32_t tableAddr(const char *name, int index, int *words) {
    // Looks the table up by name, then takes the first block whose type matches the table's. An
    // unknown name fails the test and returns 0 with *words untouched, which is why callers
    // initialise it.
    for (int t = 0; t < chip::desc::tableCount; ++t) {
        const chip::desc::Table &tab = chip::desc::tables[t];
        if (std::string(tab.name) != name) continue;
        for (int b = 0; b < chip::desc::blockCount; ++b) {
            if (chip::desc::blocks[b].type != tab.blockType) continue;
            *words = (tab.bytes + 3) / 4;
            // The block's cmic number goes in from bit 20 up and the entry index is added last:
            // block number 7 contributes 0x700000, and entry 5 adds 5.
            return (tab.base | uint32_t(chip::desc::blocks[b].cmic) << 20) + uint32_t(index);
        }
    }
    ADD_FAILURE() << name;
    return 0;
}

// Reaches the chip by two routes: op() sends S-channel messages through the CMIC registers as a
// driver would, while sbus() asks the model directly. The direct route leaves the message buffer
// and control register alone, so it can check state without disturbing what is under test.
class ChipResetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    // The tests share one chip, so it is reset on both sides of each. Some tests end with a fault
    // still set, such as the hung table reset, and leave the cleanup to TearDown.
    void SetUp() override { chip::switchChip().reset(); }
    void TearDown() override { chip::switchChip().reset(); }

    // One register message; CMIC_SCHAN_CTRL after it, MSG_DONE cleared again.
    uint32_t op(uint32_t opcode, uint32_t schan, uint32_t addr, uint32_t value = 0) {
        // Message layout: header in word 0, address in word 1, data in word 2. Reads send the data
        // word too, as 0. All three must be in place before 0x80 is written to the control
        // register, which starts the message.
        wr(kMsg, soc_schan_header(int(opcode), int(schan), 0, 4));
        wr(kMsg + 4, addr);
        wr(kMsg + 8, value);
        wr(kCtrl, 0x80);
        // Sampled before the write below clears MSG_DONE, so the caller sees the control register
        // as the message left it, NACK bit included.
        uint32_t ctrl = rd(kCtrl);
        wr(kCtrl, 1);
        return ctrl;
    }
    uint32_t readReg(uint32_t schan, uint32_t addr, bool *nack = nullptr) {
        uint32_t ctrl = op(READ_REG_CMD, schan, addr);
        if (nack != nullptr) *nack = (ctrl & kNack) != 0;
        // The reply's data replaces the address in word 1, so it must be fetched before the next
        // message. After a NACK the value means nothing; callers expecting one look only at *nack.
        return rd(kMsg + 4);
    }
    bool writeReg(uint32_t schan, uint32_t addr, uint32_t value) {
        return (op(WRITE_REG_CMD, schan, addr, value) & kNack) == 0;
    }
    uint32_t sbus(uint32_t addr) {
        uint32_t v = 0;
        EXPECT_TRUE(chip::switchChip().sbusRegister(addr, &v));
        return v;
    }
};

// Soils CMIC registers and one pipeline register, then pulses RESET_CPS: the CMIC ones must fall
// back to 0 while ING_CONFIG keeps 0x1234.
TEST_F(ChipResetTest, CmicSoftResetRestoresResetValuesOnly) {
    chip::SwitchChip &c = chip::switchChip();
    wr(kIrqMask, 0x10);
    wr(0x174, 0x01000001);  // CMIC_ENDIANESS_SEL
    wr(0x24c, 0x0ad42aaa);  // CMIC_SBUS_RING_MAP
    wr(kConfig, 0x43 | 0x3);
    ASSERT_TRUE(writeReg(kSchanIpipe, regAddr("ING_CONFIG"), 0x1234));
    wr(kConfig, rd(kConfig) | 0x20);  // RESET_CPS
    // Bit 0x20 clears itself, so no second write is needed to end the reset.
    EXPECT_EQ(rd(kConfig), 0x43u);
    EXPECT_EQ(rd(kIrqMask), 0u);
    EXPECT_EQ(rd(0x174), 0u);
    EXPECT_EQ(rd(0x24c), 0u);
    EXPECT_EQ(rd(chip::kIdentityOffset), 0x0001B218u);
    EXPECT_EQ(sbus(regAddr("ING_CONFIG")), 0x1234u);  // the blocks keep their state
    EXPECT_FALSE(c.interruptLine());
}

TEST_F(ChipResetTest, BlocksHeldInResetLoseStateAndRefuseMessages) {
    uint32_t ing = regAddr("ING_CONFIG");
    uint32_t cfap = regAddr("CFAPCONFIG");
    // Power-on: the blocks run before the register is ever written.
    ASSERT_TRUE(writeReg(kSchanIpipe, ing, 0x1));
    ASSERT_TRUE(writeReg(kSchanMmu, cfap, 0xfff));

    // A set bit lets a block run and a clear bit holds it, so 0 holds them all.
    wr(kSoftReset, 0);  // every block held
    bool nack = false;
    readReg(kSchanIpipe, ing, &nack);
    EXPECT_TRUE(nack);
    EXPECT_FALSE(writeReg(kSchanMmu, cfap, 0x1));

    // 0x23c sets bits 2 to 5 and 9. The MMU's bit 6 (0x40) stays clear, so releasing other blocks
    // must not free it.
    wr(kSoftReset, 0x23c);  // PLL and port blocks: the pipelines and the MMU stay held
    readReg(kSchanIpipe, ing, &nack);
    EXPECT_TRUE(nack);

    wr(kSoftReset, 0x3ff);
    EXPECT_EQ(rd(kSoftReset), 0x3ffu);
    // The 0x1 written before the hold is gone: a released block starts from its reset values.
    // Likewise CFAPCONFIG reads 0 below, not 0xfff.
    EXPECT_EQ(readReg(kSchanIpipe, ing, &nack), 0x60000eu);  // back at its reset value
    EXPECT_FALSE(nack);
    EXPECT_EQ(readReg(kSchanMmu, cfap, &nack), 0u);
    EXPECT_FALSE(nack);

    // Holding only the MMU again resets the MMU alone.
    ASSERT_TRUE(writeReg(kSchanIpipe, ing, 0x5));
    ASSERT_TRUE(writeReg(kSchanMmu, cfap, 0x7));
    // 0x3bf drops bit 6 alone. The pipeline's 0x5 must survive this, while the MMU's 0x7 must not.
    wr(kSoftReset, 0x3ff & ~0x40u);
    wr(kSoftReset, 0x3ff);
    EXPECT_EQ(sbus(ing), 0x5u);
    EXPECT_EQ(sbus(cfap), 0u);
}

TEST_F(ChipResetTest, PllReadsLockedUnlessFaulted) {
    EXPECT_EQ(rd(0x588) & (1u << 14), 1u << 14);
    // The lock bit reads set without any setup; only this injected fault takes it away, until
    // clearFaults().
    chip::switchChip().failPllLock(true);
    EXPECT_EQ(rd(0x588) & (1u << 14), 0u);
    chip::switchChip().clearFaults();
    EXPECT_EQ(rd(0x588) & (1u << 14), 1u << 14);
}

TEST_F(ChipResetTest, PipelineTableResetClearsTablesAndReportsDone) {
    chip::SwitchChip &c = chip::switchChip();
    struct Case {
        const char *control;
        uint32_t schan;
        const char *table;  // a table of that pipeline
    } cases[] = {{"ING_HW_RESET_CONTROL_2", kSchanIpipe, "VLAN_TAB"},
                 {"EGR_HW_RESET_CONTROL_1", kSchanEpipe, "EGR_VLAN"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.control);
        int words = 0;
        // Entry 1 lies inside the range that COUNT 2 clears (entries 0 and 1) and entry 5 outside
        // it. Both get the same pattern, so any difference afterwards comes from the reset.
        uint32_t first = tableAddr(k.table, 1, &words);
        uint32_t beyond = tableAddr(k.table, 5, &words);
        std::vector<uint32_t> entry(size_t(words), 0xa5a5a5a5u);
        std::vector<uint32_t> back(size_t(words), 0u);
        ASSERT_TRUE(c.setTableEntry(first, entry.data(), words));
        ASSERT_TRUE(c.setTableEntry(beyond, entry.data(), words));

        uint32_t addr = regAddr(k.control);
        uint32_t start = (1u << 17) | (1u << 16) | 2;  // VALID, RESET_ALL, COUNT 2
        ASSERT_TRUE(writeReg(k.schan, addr, start));
        // The first read after the start must lack DONE (bit 18) and the second must have it,
        // 0x30002 becoming 0x70002; the third shows that DONE stays. An extra read added before
        // this one would upset the check.
        EXPECT_EQ(readReg(k.schan, addr) & (1u << 18), 0u);  // not yet
        EXPECT_EQ(readReg(k.schan, addr), start | (1u << 18));
        EXPECT_EQ(readReg(k.schan, addr), start | (1u << 18));
        ASSERT_TRUE(c.tableEntry(first, back.data(), words));
        EXPECT_EQ(back, std::vector<uint32_t>(size_t(words), 0u));
        ASSERT_TRUE(c.tableEntry(beyond, back.data(), words));
        EXPECT_EQ(back, entry);  // past COUNT
        // Writing 0 takes DONE away as well, leaving the register ready for another start.
        ASSERT_TRUE(writeReg(k.schan, addr, 0));
        EXPECT_EQ(readReg(k.schan, addr), 0u);
    }
    // A hung reset never shows DONE.
    c.hangHwReset(true);
    uint32_t addr = regAddr("ING_HW_RESET_CONTROL_2");
    // 0x34000 is VALID and RESET_ALL with COUNT 0x4000. Five reads are enough to tell, as a
    // working reset shows DONE on the second.
    ASSERT_TRUE(writeReg(kSchanIpipe, addr, 0x34000));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readReg(kSchanIpipe, addr) & (1u << 18), 0u);
}

// Two masks stand in the way: MEMFAILINTMASK decides whether the failure reaches the CMIC status
// bit, and the CMIC mask whether that bit raises the interrupt line.
TEST_F(ChipResetTest, MemoryFailureDrivesItsSourceUntilCleared) {
    chip::SwitchChip &c = chip::switchChip();
    uint32_t status = regAddr("MEMFAILINTSTATUS");
    wr(kIrqMask, kMemFail);
    EXPECT_TRUE(c.injectMemFail(7, 0x123));
    EXPECT_EQ(sbus(status), 0x280u);  // CFAPPARITYERROR, count 1
    EXPECT_EQ(sbus(regAddr("CFAPPARITYERRORPTR")), 0x123u);
    EXPECT_EQ(rd(kIrqStat) & kMemFail, 0u);  // masked in MEMFAILINTMASK
    ASSERT_TRUE(writeReg(kSchanMmu, regAddr("MEMFAILINTMASK"), 0x1ff));
    EXPECT_EQ(rd(kIrqStat) & kMemFail, kMemFail);
    EXPECT_TRUE(c.interruptLine());
    EXPECT_TRUE(c.injectMemFail(3, 0x456));
    // Failures accumulate: bits 7 and 3 give 0x88, and the count, held from bit 9 up, is now 2 and
    // adds 0x400. Each failure bit has its own pointer register, so the second address does not
    // overwrite the first.
    EXPECT_EQ(sbus(status), 0x488u);
    EXPECT_EQ(sbus(regAddr("CBPCELLCRCERRPTR")), 0x456u);
    // Bit 9 is refused, since that is where the count begins.
    EXPECT_FALSE(c.injectMemFail(9, 0));
    ASSERT_TRUE(writeReg(kSchanMmu, status, 0));
    EXPECT_EQ(rd(kIrqStat) & kMemFail, 0u);
    EXPECT_FALSE(c.interruptLine());
}

TEST_F(ChipResetTest, L2ParityLatchesUntilTheEnablePulse) {
    chip::SwitchChip &c = chip::switchChip();
    uint32_t ctrl = regAddr("L2_ENTRY_PARITY_CONTROL");
    uint32_t status = regAddr("L2_ENTRY_PARITY_STATUS");
    EXPECT_FALSE(c.injectL2Parity(5, 0x04));  // not armed
    ASSERT_TRUE(writeReg(kSchanIpipe, ctrl, 0x3));
    EXPECT_TRUE(c.injectL2Parity(5, 0x04));
    // The entry index sits from bit 9, the second argument from bit 1 and the error flag in bit 0:
    // 0xa00 | 0x8 | 0x1 = 0xa09. MEMFAILINTMASK is never written here, so this source does not
    // depend on it.
    EXPECT_EQ(sbus(status), (5u << 9) | (0x04u << 1) | 1u);
    EXPECT_EQ(rd(kIrqStat) & kMemFail, kMemFail);
    // Dropping control bit 0 clears the error flag, 0xa09 becoming 0xa08, and the interrupt source
    // with it. Setting the bit again must not bring the old error back.
    ASSERT_TRUE(writeReg(kSchanIpipe, ctrl, 0x2));
    EXPECT_EQ(rd(kIrqStat) & kMemFail, 0u);
    EXPECT_EQ(sbus(status), (5u << 9) | (0x04u << 1));  // location kept, error re-armed
    ASSERT_TRUE(writeReg(kSchanIpipe, ctrl, 0x3));
    EXPECT_EQ(rd(kIrqStat) & kMemFail, 0u);
}

TEST_F(ChipResetTest, SchanErrorAndDmaStatusSources) {
    chip::SwitchChip &c = chip::switchChip();
    c.injectSchanError(0x1234);
    EXPECT_EQ(rd(kIrqStat), 0x20000u);
    // Writing the error latch register releases the latch, and the source drops with it.
    wr(0x5c, 0);
    EXPECT_EQ(rd(kIrqStat), 0u);
    struct Case {
        uint32_t bit;
        uint32_t source;
    } cases[] = {{4, 0x100}, {7, 0x4000}, {8, 0x80}, {11, 0x2000}, {0, 0}, {3, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.bit);
        // The low bits pick a DMA status bit and 0x80 says set rather than clear: 0x84 sets bit 4,
        // raising source 0x100, and a plain 4 clears it. Bits 0 and 3 drive no source.
        wr(0x104, 0x80 + k.bit);
        EXPECT_EQ(rd(kIrqStat), k.source);
        wr(0x104, k.bit);
        EXPECT_EQ(rd(kIrqStat), 0u);
    }
}

TEST_F(ChipResetTest, QueuedCellsReadZeroUnlessStalled) {
    uint32_t cells = regAddr("COSLCCOUNT", 6, 0);
    EXPECT_EQ(readReg(kSchanMmu, cells), 0u);
    // The stall belongs to port 6 alone; port 7 must still read 0.
    EXPECT_TRUE(chip::switchChip().stallCells(6, 40));
    EXPECT_EQ(readReg(kSchanMmu, cells), 40u);
    EXPECT_EQ(readReg(kSchanMmu, regAddr("COSLCCOUNT", 7, 0)), 0u);
}

TEST_F(ChipResetTest, ControlChannelSetsTheFaults) {
    struct Case {
        const char *line;
        const char *answer;
    } cases[] = {
        {"chip-fault memfail 9", "error: usage"},
        {"chip-fault memfail 7 0x10 3", "error: usage"},
        {"chip-fault cells 54 1", "error: usage"},
        {"chip-fault l2-entry-parity 5", "error: usage"},
        {"chip-fault l2-entry-parity 5 4", "error: L2 entry parity check not armed"},
        {"chip-fault pll-unlocked", "pll unlocked"},
        {"chip-fault hw-reset-hang", "table resets never finish"},
        {"chip-fault memfail 7 0x10", "memfail bit 7"},
        {"chip-fault schan-error 0x21", "schan-error 0x21"},
        {"chip-fault cells 6 9", "cells port 6"},
    };
    // The commands run in order on one chip: the refused ones come first, then the accepted ones,
    // whose faults pile up for the checks below. Only the start of each answer is compared. On a
    // mismatch the command is run a second time to print its answer.
    for (const Case &c : cases) {
        EXPECT_EQ(board::controlExecute(c.line).rfind(c.answer, 0), 0u)
            << c.line << ": " << board::controlExecute(c.line);
    }
    EXPECT_EQ(rd(0x588) & (1u << 14), 0u);
    EXPECT_EQ(sbus(regAddr("CFAPPARITYERRORPTR")), 0x10u);
    // Only the S-channel error shows: the memory failure injected above is still masked in
    // MEMFAILINTMASK, which this test leaves at its reset value.
    EXPECT_EQ(rd(kIrqStat), 0x20000u);
    EXPECT_EQ(sbus(regAddr("COSLCCOUNT", 6, 0)), 9u);
    EXPECT_EQ(board::controlExecute("chip-fault clear"), "cleared");
    EXPECT_EQ(rd(0x588) & (1u << 14), 1u << 14);
}

}  // namespace
