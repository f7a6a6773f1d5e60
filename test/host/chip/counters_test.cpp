// The chip model's counter registers and statistics DMA: a pass into board RAM as set up, a
// wrong stage giving zeros, passes on every EN write, the engine's faults, counter widths, the
// "counter" command, the CLR_CNT clear and the MAC counting of bad frames.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/chip_desc.h"

namespace {

// Drives the chip model the way a driver would, by register writes at offsets from chip::kRegBase
// and by board command strings, then checks board RAM, the status register and the model's own
// counters. The fixture attaches the model to the board once for the suite, and before each test
// it resets the chip and ports and fills the RAM area with a marker. A DMA test calls setUp()
// first, then pass(), which writes the enable bit and waits for the engine to settle. The
// remaining tests change counters by command, by a message through the registers at 0x800, or by
// frames received on port 6.
constexpr uint32_t kPhys = 0x07800000;
constexpr uint32_t kDmaStat = 0x104;
constexpr uint32_t kIterDoneSource = 0x100000;

uint32_t rd(uint32_t off) {
    return hw_read32(chip::kRegBase + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(chip::kRegBase + off, v);
}

class StatDmaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    void SetUp() override {
        chip::switchChip().reset();
        board::resetPorts();
        // 64 ports of 256 words each. The marker tells a slot the engine wrote as zero from one it
        // never touched.
        std::fill(ram(), ram() + 64 * 256, 0xdeadbeefu);
    }
    void TearDown() override {
        board::resetPorts();
        chip::switchChip().reset();
    }
    uint32_t *ram() { return static_cast<uint32_t *>(ram_phys_to_uncached(kPhys)); }
    // Each port has a 256-word block and each counter two words, low word first: port 6, slot 20
    // is word 6 * 256 + 40 = 1576.
    uint32_t slot(int port, int k) { return ram()[port * 256 + 2 * k]; }
    uint32_t slotHigh(int port, int k) { return ram()[port * 256 + 2 * k + 1]; }
    chip::Counters &ctrs() { return chip::switchChip().counters(); }
    // The set-up the driver writes for ports 0 and 6 (port 6: block 2, index 0).
    void setUp(uint32_t ing = 0x000E1507) {
        wr(0x164, kPhys);
        // One bit per port: 0x41 is bits 0 and 6.
        wr(0x16c, 0x41);
        wr(0x780, 0);
        wr(0x480, 0x02000000);
        wr(0x5c4, 0);
        wr(0x460, ing);
        wr(0x464, 0x000A0D09);
        wr(0x468, 0x0000003C);
    }
    void pass() {
        wr(0x168, 0x80000000u);
        // Needed when the pass runs on the engine's thread; without it the checks could read RAM
        // too early.
        chip::switchChip().statDma().settle();
    }
};

TEST_F(StatDmaTest, PassFillsEachPortsBlockInMapOrder) {
    ctrs().set(6, "RIPD4", 11);
    ctrs().set(6, "HOLD", 12);
    ctrs().set(6, "TDBGC0", 22);
    ctrs().set(6, "GRFCS", 33);
    ctrs().set(6, "GTPOK", 44);
    ctrs().set(0, "RIPD4", 5);
    ctrs().set(7, "GRFCS", 77);  // not selected
    setUp();
    pass();
    EXPECT_EQ(slot(6, 0), 11u);
    EXPECT_EQ(slotHigh(6, 0), 0u);
    EXPECT_EQ(slot(6, 20), 12u);
    EXPECT_EQ(slot(6, 21), 22u);
    EXPECT_EQ(slot(6, 34), 33u);
    EXPECT_EQ(slot(6, 93), 44u);
    // Port 6 has 94 counters, slots 0 to 93, so the marker must survive in slot 94.
    EXPECT_EQ(slot(6, 94), 0xdeadbeefu);
    EXPECT_EQ(slot(0, 0), 5u);
    // Slot 33 is the last of port 0's 34 and was written as zero; slot 34 still holds the marker.
    EXPECT_EQ(slot(0, 33), 0u);
    EXPECT_EQ(slot(0, 34), 0xdeadbeefu) << "the CPU port gets pipeline slots only";
    EXPECT_EQ(slot(7, 34), 0xdeadbeefu);
    uint32_t st = rd(kDmaStat);
    EXPECT_EQ(st & (1u << 13), 1u << 13);
    EXPECT_EQ(st & (1u << 14), 1u << 14);
    EXPECT_EQ(st & (3u << 16), 0u);
    EXPECT_TRUE(chip::switchChip().cmic().sources() & kIterDoneSource);
    // The value written is a bit number, not a mask: 14 clears bit 14, and the interrupt source
    // drops with it.
    wr(kDmaStat, 14);
    EXPECT_FALSE(chip::switchChip().cmic().sources() & kIterDoneSource);

    // EN already reads 1: the next write starts another pass.
    uint64_t passes = chip::switchChip().statDma().passes();
    // A new value shows that the second pass really copied again, since RAM still holds 11 from
    // the first.
    ctrs().set(6, "RIPD4", 12);
    pass();
    EXPECT_EQ(chip::switchChip().statDma().passes(), passes + 1);
    EXPECT_EQ(slot(6, 0), 12u);

    // A stage that holds no counter gives zeros.
    setUp(0x00011507);
    pass();
    EXPECT_EQ(slot(6, 0), 0u);
    EXPECT_EQ(slot(6, 34), 33u);
}

TEST_F(StatDmaTest, FaultWords) {
    setUp();
    EXPECT_EQ(board::controlExecute("chip-fault sdma-error"), "statistics DMA fails 1 passes");
    pass();
    EXPECT_EQ(rd(kDmaStat) & 0x10000u, 0x10000u);
    wr(kDmaStat, 16);
    EXPECT_EQ(rd(kDmaStat) & 0x10000u, 0u);
    // Bit 14 has to start clear, because the check after the two hung passes expects it to read 0.
    wr(kDmaStat, 14);

    EXPECT_EQ(board::controlExecute("chip-fault sdma-hang 2"), "statistics DMA hangs 2 passes");
    pass();
    pass();
    EXPECT_EQ(rd(kDmaStat) & (1u << 14), 0u);
    EXPECT_EQ(rd(kDmaStat) & (1u << 17), 0u);
    // The two hung passes used up the fault's count, so this third one completes.
    pass();
    EXPECT_EQ(rd(kDmaStat) & (1u << 14), 1u << 14);

    EXPECT_EQ(board::controlExecute("chip-fault sdma-active"), "statistics DMA stays active");
    pass();
    // This fault takes no count: bit 17 stays set until the clear command.
    EXPECT_EQ(rd(kDmaStat) & (1u << 17), 1u << 17);
    board::controlExecute("chip-fault clear");
    EXPECT_EQ(rd(kDmaStat) & (1u << 17), 0u);
}

// A pass that a task's write starts has run when the write returns, on the task's own thread:
// no hand-off to the engine's thread and back. A write from any other host thread hands the pass
// to the engine's thread, which runs it.
TEST_F(StatDmaTest, APassATaskStartsHasRunWhenItsWriteReturns) {
    setUp();
    ctrs().set(6, "GRPKT", 9);
    chip::StatDma &engine = chip::switchChip().statDma();
    uint64_t passes = engine.passes();
    // Written directly, not through pass(), whose settle() would hide a pass still running when
    // the write returns.
    wr(0x168, 0x80000000u);
    EXPECT_EQ(engine.passes(), passes + 1);
    EXPECT_EQ(engine.lastPassThread(), std::this_thread::get_id());
    EXPECT_EQ(rd(kDmaStat) & (1u << 14 | 1u << 17), 1u << 14);
    EXPECT_TRUE(chip::switchChip().cmic().sources() & kIterDoneSource);
    EXPECT_EQ(slot(6, 61), 9u);
    // Drops the interrupt source, so that finding it set at the end proves the second pass raised
    // it.
    wr(kDmaStat, 14);

    ctrs().set(6, "GRPKT", 10);
    std::thread writer([] { wr(0x168, 0x80000000u); });
    // Taken before join(), after which get_id() no longer names the thread.
    const std::thread::id other = writer.get_id();
    writer.join();
    // join() only shows that the write returned; the pass itself may still be running on the
    // engine's thread.
    engine.settle();
    EXPECT_EQ(engine.passes(), passes + 2);
    EXPECT_NE(engine.lastPassThread(), other);
    EXPECT_NE(engine.lastPassThread(), std::this_thread::get_id());
    EXPECT_EQ(slot(6, 61), 10u);
    EXPECT_TRUE(chip::switchChip().cmic().sources() & kIterDoneSource);
}

TEST_F(StatDmaTest, CountersKeepTheirWidthAndTheCommandShowsThem) {
    EXPECT_EQ(ctrs().rows(0).size(), 34u);
    EXPECT_EQ(ctrs().rows(6).size(), 94u);
    EXPECT_TRUE(ctrs().rows(54).empty());
    // Bit 26 lies outside this counter's width, so set() drops it and keeps the low bits:
    // 0x4000003 reads back as 3.
    ctrs().set(6, "RDISC", (1u << 26) | 3);
    EXPECT_EQ(*ctrs().value(6, "RDISC"), 3u);
    // Unlike set(), the command refuses a value over 32 bits instead of cutting it to 1.
    EXPECT_EQ(board::controlExecute("counter 6 GRPKT 0x100000001"),
              "error: usage: counter PORT [NAME [VALUE]]");
    EXPECT_EQ(board::controlExecute("counter 6 GRPKT 7"), "GRPKT 0x00000007");
    EXPECT_EQ(board::controlExecute("counter 6 GRPKT"), "7");
    EXPECT_EQ(board::controlExecute("counter 0 GRPKT"), "error: port 0 has no counter GRPKT");
    std::string all = board::controlExecute("counter 6");
    // Position 0, not merely found: the listing starts with RIPD4, which is also slot 0 of the DMA
    // block.
    EXPECT_EQ(all.find("RIPD4 0\n"), 0u);
    EXPECT_NE(all.find("RDISC 3\n"), std::string::npos);
    EXPECT_NE(all.find("GRPKT 7\n"), std::string::npos);
}

TEST_F(StatDmaTest, ClrCntZeroesTheBlocksMacCounters) {
    // Port 6 sits in the second gport block with ports 6 to 17.
    const chip::desc::Block &blk = chip::desc::blocks[chip::desc::ports[6].block];
    ctrs().set(6, "GRPKT", 5);
    // Port 17 shares port 6's block and must be cleared too; port 5 is in another block, and RDISC
    // is not a MAC counter, so both keep their values.
    ctrs().set(17, "GTBYT", 6);
    ctrs().set(6, "RDISC", 7);
    ctrs().set(5, "GRPKT", 8);
    uint32_t addr = uint32_t(blk.cmic) << 20 | 0x80000;
    uint32_t header = 13u << 26 | uint32_t(blk.schan) << 20 | 4u << 7;
    wr(0x800, header);
    wr(0x804, addr);
    wr(0x808, 0x2);
    // Starts the operation, so the three message words must be in place before it. Bit 1 reads set
    // straight afterwards, with no polling.
    wr(0x50, 0x80);
    EXPECT_EQ(rd(0x50) & 0x2u, 0x2u);
    EXPECT_EQ(*ctrs().value(6, "GRPKT"), 0u);
    EXPECT_EQ(*ctrs().value(17, "GTBYT"), 0u);
    EXPECT_EQ(*ctrs().value(6, "RDISC"), 7u);
    EXPECT_EQ(*ctrs().value(5, "GRPKT"), 8u);
}

TEST_F(StatDmaTest, BadFramesCountByTheirSize) {
    struct Case {
        size_t len;  // with the FCS
        bool bad;
        const char *counter;
    };
    const Case cases[] = {
        {60, false, "GRUND"},  {60, true, "GRFRG"},  {2000, false, "GROVR"},
        {2000, true, "GRJBR"}, {100, true, "GRFCS"}, {100, false, "GRPOK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.counter);
        uint32_t before = *ctrs().value(6, c.counter);
        // withFcs() adds the last 4 bytes: a 60-byte case starts as 56 bytes of payload.
        std::vector<uint8_t> f(c.len - 4, 0x11);
        board::portReceive(6, board::withFcs(f, c.bad));
        EXPECT_EQ(*ctrs().value(6, c.counter), before + 1);
    }
    // All six frames count here, good or bad, while only the 100-byte frame with a good FCS counts
    // in GRPOK.
    EXPECT_EQ(*ctrs().value(6, "GRPKT"), 6u);
    EXPECT_EQ(*ctrs().value(6, "GRPOK"), 1u);
    EXPECT_EQ(*ctrs().value(6, "GRFCS"), 1u) << "undersize and oversize frames are not FCS errors";
    // The packet counter wraps at 2^32.
    ctrs().set(6, "GRPKT", 0xffffffffu);
    // 60 bytes plus the FCS make a good 64-byte frame, which takes the counter from 0xffffffff to
    // 0.
    board::portReceive(6, board::withFcs(std::vector<uint8_t>(60, 0x11)));
    EXPECT_EQ(*ctrs().value(6, "GRPKT"), 0u);
}

}  // namespace
