// The switch chip's CMIC as the bus sees it: reset values, bit commands, the message buffer and
// its alias, the S-channel engine against the blocks' registers and tables, refusals, the fault
// switches, the interrupt status, mask and line, and the bus lock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/schan.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "soc/schan.h"
#include "test/support/test_kernel.h"

namespace {

constexpr uint32_t kCtrl = 0x50;
constexpr uint32_t kConfig = 0x10c;
constexpr uint32_t kIrqStat = 0x144;
constexpr uint32_t kIrqMask = 0x148;
constexpr uint32_t kMsg = 0x800;
constexpr uint32_t kDone = 0x2;
constexpr uint32_t kStart = 0x1;
constexpr uint32_t kNack = 1u << 21;
constexpr uint32_t kTimeoutBit = 1u << 22;

// S-bus numbers of blocks (the block table's schan column).
constexpr uint32_t kSchanGport0 = 2;
constexpr uint32_t kSchanMmu = 6;
constexpr uint32_t kSchanIpipe = 7;

uint32_t rd(uint32_t off) {
    return hw_read32(chip::kRegBase + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(chip::kRegBase + off, v);
}

class ChipTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    void SetUp() override { chip::switchChip().reset(); }
    void TearDown() override {
        chip::switchChip().reset();
        chip::switchChip().setInterruptVector(68);
    }

    // Sends `words` message words, starts the operation and returns CMIC_SCHAN_CTRL after it.
    uint32_t send(const std::vector<uint32_t> &words) {
        for (size_t i = 0; i < words.size(); ++i) wr(kMsg + 4 * uint32_t(i), words[i]);
        wr(kCtrl, 0x80);
        return rd(kCtrl);
    }
    uint32_t msg(int i) { return rd(kMsg + 4 * uint32_t(i)); }
    uint32_t readReg(uint32_t schan, uint32_t addr, uint32_t *ctrl = nullptr) {
        uint32_t c = send({soc_schan_header(READ_REG_CMD, schan, 0, 4), addr});
        if (ctrl) *ctrl = c;
        wr(kCtrl, 1);  // clear MSG_DONE
        return msg(1);
    }
    uint32_t writeReg(uint32_t schan, uint32_t addr, uint32_t value) {
        uint32_t c = send({soc_schan_header(WRITE_REG_CMD, schan, 0, 4), addr, value});
        wr(kCtrl, 1);
        return c;
    }
};

TEST_F(ChipTest, PowerOnValuesOfTheCmic) {
    EXPECT_EQ(rd(kConfig), 0x43u);
    EXPECT_EQ(rd(chip::kIdentityOffset), 0x0001B218u);
    EXPECT_EQ(rd(kCtrl), 0u);
    EXPECT_EQ(rd(kIrqStat), 0u);
    EXPECT_EQ(rd(kIrqMask), 0u);
    // The identity and the status ignore writes; plain words keep them.
    wr(chip::kIdentityOffset, 0);
    wr(kIrqStat, 0xffffffffu);
    wr(0x190, 0x12345678u);
    EXPECT_EQ(rd(chip::kIdentityOffset), 0x0001B218u);
    EXPECT_EQ(rd(kIrqStat), 0u);
    EXPECT_EQ(rd(0x190), 0x12345678u);
}

// The board setting "chip-device-id" replaces the device id at the next reset; a text that is no
// 16-bit number leaves the DIR56218's (and is reported once on the standard error).
TEST_F(ChipTest, IdentityTakesTheBoardsDeviceId) {
    const struct {
        const char *setting;
        uint32_t identity;
    } cases[] = {
        {"0xb018", 0x0001B018u}, {"4660", 0x00011234u}, {"0x12345", 0x0001B218u},
        {"zz", 0x0001B218u},     {"-1", 0x0001B218u},   {"", 0x0001B218u},
    };
    for (const auto &c : cases) {
        host::setSetting("chip-device-id", c.setting);
        chip::switchChip().reset();
        EXPECT_EQ(rd(chip::kIdentityOffset), c.identity) << c.setting;
    }
}

TEST_F(ChipTest, ControlRegistersTakeBitCommands) {
    struct Case {
        uint32_t reg;
        uint32_t write;
        uint32_t before;
        uint32_t after;
    } cases[] = {
        {kCtrl, 0x80 + 21, 0, kNack},        // set bit 21
        {kCtrl, 21, kNack | kDone, kDone},   // clear bit 21 only
        {kCtrl, 0x80 + 31, 0, 0x80000000u},  // BIT_POS is five bits
        {kCtrl, 0x1, kDone | kNack, kNack},  // clear MSG_DONE
        {0x104, 0x80 + 14, 0, 1u << 14},     // CMIC_DMA_STAT too
        {0x104, 14, (1u << 14) | 1u, 1u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.write);
        chip::switchChip().setReg(c.reg, c.before);
        wr(c.reg, c.write);
        EXPECT_EQ(rd(c.reg), c.after);
    }
}

TEST_F(ChipTest, MessageBufferHasItsAliasForTwentyWords) {
    for (uint32_t i = 0; i < 22; ++i) wr(kMsg + 4 * i, 0x1000u + i);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(rd(4 * i), 0x1000u + i) << i;
    wr(0x10, 0xabcd);
    EXPECT_EQ(rd(kMsg + 0x10), 0xabcdu);
    // Word 20 of the old buffer would be CMIC_SCHAN_CTRL: not an alias.
    EXPECT_EQ(rd(kMsg + 80), 0x1000u + 20);
    EXPECT_EQ(rd(kCtrl), 0u);
}

TEST_F(ChipTest, RegisterReadGivesResetValueAndWriteReadsBack) {
    uint32_t ctrl = 0;
    // ING_CONFIG (ipipe general) resets to 0x60000e; the reply is READ_REG_ACK.
    EXPECT_EQ(readReg(kSchanIpipe, 0x1780000, &ctrl), 0x60000eu);
    EXPECT_EQ(ctrl & (kDone | kNack | kStart), kDone);
    EXPECT_EQ(soc_schan_header_opcode(msg(0)), uint32_t(READ_REG_ACK));
    // GRPKT of port 6 and of port 7 are separate instances.
    EXPECT_EQ(writeReg(kSchanGport0, 0x20001b, 1234) & kNack, 0u);
    EXPECT_EQ(soc_schan_header_opcode(msg(0)), uint32_t(WRITE_REG_ACK));
    EXPECT_EQ(readReg(kSchanGport0, 0x20001b), 1234u);
    EXPECT_EQ(readReg(kSchanGport0, 0x20101b), 0u);
    uint32_t v = 0;
    ASSERT_TRUE(chip::switchChip().sbusRegister(0x20001b, &v));
    EXPECT_EQ(v, 1234u);
    // An mmu port register has one instance per port number: COSLCCOUNT(3) of port 6.
    EXPECT_EQ(writeReg(kSchanMmu, 0x606032, 77) & kNack, 0u);
    ASSERT_TRUE(chip::switchChip().sbusRegister(0x606032, &v));
    EXPECT_EQ(v, 0u) << "COSLCCOUNT is read-only";
}

TEST_F(ChipTest, RefusedMessagesGetNackAndLeaveTheMessage) {
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
    } cases[] = {
        {"no block with that S-bus number", {soc_schan_header(READ_REG_CMD, 15, 0, 4), 0xf0001b}},
        {"address of another block",
         {soc_schan_header(READ_REG_CMD, kSchanIpipe, 0, 4), 0x1980000}},
        {"no register at the address",
         {soc_schan_header(READ_REG_CMD, kSchanIpipe, 0, 4), 0x17fff00}},
        {"unknown opcode", {soc_schan_header(ARL_LOOKUP_CMD, kSchanIpipe, 0, 4), 0x1780000}},
        {"64-bit read of a 32-bit chip",
         {soc_schan_header(READ_REG_CMD, kSchanIpipe, 0, 8), 0x1780000}},
        {"table write of the wrong length",
         {soc_schan_header(WRITE_MEM_CMD, kSchanIpipe, 0, 8), 0x6700005, 1, 2}},
        {"no table at the address", {soc_schan_header(READ_MEM_CMD, kSchanIpipe, 0, 4), 0x6702000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chip::switchChip().setReg(kCtrl, kTimeoutBit);
        uint32_t ctrl = send(c.words);
        EXPECT_EQ(ctrl & (kDone | kNack | kStart | kTimeoutBit), kDone | kNack);
        for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(msg(int(i)), c.words[i]);
        wr(kCtrl, 1);
        // The next operation clears NACK.
        readReg(kSchanIpipe, 0x1780000, &ctrl);
        EXPECT_EQ(ctrl & kNack, 0u);
        wr(kCtrl, 1);
    }
}

TEST_F(ChipTest, TableEntriesAreWrittenAndReadBack) {
    // L2X (ipipe, 12-byte entries) entry 5 at 0x6700005.
    uint32_t ctrl = send({soc_schan_header(WRITE_MEM_CMD, kSchanIpipe, 0, 12), 0x6700005,
                          0x11111111, 0x22222222, 0x333});
    EXPECT_EQ(ctrl & (kDone | kNack), kDone);
    EXPECT_EQ(soc_schan_header_opcode(msg(0)), uint32_t(WRITE_MEM_ACK));
    wr(kCtrl, 1);
    ctrl = send({soc_schan_header(READ_MEM_CMD, kSchanIpipe, 0, 4), 0x6700005});
    EXPECT_EQ(ctrl & (kDone | kNack), kDone);
    EXPECT_EQ(soc_schan_header_opcode(msg(0)), uint32_t(READ_MEM_ACK));
    EXPECT_EQ(soc_schan_header_decode(msg(0)).datalen, 12u);
    EXPECT_EQ(msg(1), 0x11111111u);
    EXPECT_EQ(msg(2), 0x22222222u);
    EXPECT_EQ(msg(3), 0x333u);
    wr(kCtrl, 1);
    // Entries never written read zero; the host view sees the same entry.
    send({soc_schan_header(READ_MEM_CMD, kSchanIpipe, 0, 4), 0x6700004});
    EXPECT_EQ(msg(1) | msg(2) | msg(3), 0u);
    uint32_t e[3];
    ASSERT_TRUE(chip::switchChip().tableEntry(0x6700005, e, 3));
    EXPECT_EQ(e[2], 0x333u);
    // The meter windows share the storage of FP_SC_METER_TABLE: DLF entry 0 is entry 108.
    uint32_t m[2] = {0x1234, 0x56};
    ASSERT_TRUE(chip::switchChip().setTableEntry(0xc78006c, m, 2));
    wr(kCtrl, 1);
    send({soc_schan_header(READ_MEM_CMD, kSchanIpipe, 0, 4), 0xc78006c});
    EXPECT_EQ(msg(1), 0x1234u);
    EXPECT_EQ(msg(2), 0x56u);
}

TEST_F(ChipTest, FaultSwitchesRefuseOrHangOperations) {
    chip::SwitchChip &c = chip::switchChip();
    c.failSchan(1);
    uint32_t ctrl = 0;
    readReg(kSchanIpipe, 0x1780000, &ctrl);
    EXPECT_EQ(ctrl & (kDone | kNack), kDone | kNack);
    EXPECT_EQ(readReg(kSchanIpipe, 0x1780000, &ctrl), 0x60000eu);
    EXPECT_EQ(ctrl & kNack, 0u);

    c.hangSchan(1);
    ctrl = send({soc_schan_header(READ_REG_CMD, kSchanIpipe, 0, 4), 0x1780000});
    EXPECT_EQ(ctrl & (kDone | kStart), kStart);
    EXPECT_EQ(rd(kCtrl) & kDone, 0u) << "never done";
    // The abort pulse of CMIC_CONFIG ends the operation; the register keeps what is written.
    wr(kConfig, 0x43 | 0x80);
    wr(kConfig, 0x43);
    EXPECT_EQ(rd(kCtrl) & (kStart | kDone), 0u);
    EXPECT_EQ(rd(kConfig), 0x43u);
    EXPECT_EQ(c.schanAborts(), 1u);
    EXPECT_EQ(readReg(kSchanIpipe, 0x1780000, &ctrl), 0x60000eu);
    EXPECT_EQ(c.schanStarts(), 4u);
}

TEST_F(ChipTest, ControlChannelDrivesTheFaults) {
    struct Case {
        const char *line;
        const char *answerStart;
    } cases[] = {
        {"chip-fault", "error: usage"},
        {"chip-fault schan-nack x", "error: usage"},
        {"chip-fault stuck 0x800 32 1", "error: usage"},
        {"chip-fault stuck 0x10000 1 1", "error: usage"},
        {"chip-fault bogus", "error: usage"},
        {"chip-fault schan-nack 2", "schan-nack 2"},
        {"chip-fault clear", "cleared"},
        {"chip-fault schan-hang", "schan-hang 1"},
        {"chip-fault clear", "cleared"},
        {"chip-fault stuck 0x800 7 0", "stuck 0x800 bit 7 at 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(board::controlExecute(c.line).rfind(c.answerStart, 0), 0u)
            << board::controlExecute(c.line);
    }
    // Bit 7 of message word 0 stays 0 at both of its addresses.
    wr(kMsg, 0xff);
    EXPECT_EQ(rd(kMsg), 0x7fu);
    wr(0x0, 0x80);
    EXPECT_EQ(rd(0x0), 0u);
    EXPECT_EQ(board::controlExecute("chip-fault clear"), "cleared");
    wr(kMsg, 0xff);
    EXPECT_EQ(rd(kMsg), 0xffu);
    // schan-nack 2 refuses exactly two operations.
    board::controlExecute("chip-fault schan-nack 2");
    uint32_t ctrl = 0;
    for (int i = 0; i < 3; ++i) {
        readReg(kSchanIpipe, 0x1780000, &ctrl);
        EXPECT_EQ((ctrl & kNack) != 0, i < 2) << i;
    }
}

// Every device's fault words make chip-fault's help, its usage and its refusals.
TEST_F(ChipTest, FaultWordsMakeTheHelpAndTheUsage) {
    std::vector<chip::SwitchChip::Fault> faults = chip::switchChip().faults();
    std::string help = board::controlExecute("chip-fault help");
    std::string usage = board::controlExecute("chip-fault bogus");
    EXPECT_EQ(usage, "error: usage: chip-fault " + chip::switchChip().faultSynopsis());
    std::istringstream lines(help);
    std::string line;
    for (const chip::SwitchChip::Fault &f : faults) {
        SCOPED_TRACE(f.word.word);
        ASSERT_TRUE(std::getline(lines, line));
        std::string head = f.word.word + (f.word.arguments.empty() ? "" : " " + f.word.arguments);
        EXPECT_EQ(line.rfind(head + "  ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - f.word.help.size()), f.word.help);
        EXPECT_NE(usage.find(" " + head), std::string::npos);
        // No word takes four arguments, none of them a word.
        EXPECT_EQ(board::controlExecute("chip-fault " + f.word.word + " zz zz zz zz"), usage);
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
    for (const char *word : {"stuck", "schan-nack", "tdma-hang", "l2-parity", "memfail", "clear"}) {
        EXPECT_NE(usage.find(std::string(" ") + word), std::string::npos) << word;
    }
}

std::atomic<int> isrCalls{0};
std::atomic<int> isrAtInterruptLevel{0};
void countingIsr(intptr_t) {
    ++isrCalls;
    if (intContext()) ++isrAtInterruptLevel;
}

TEST_F(ChipTest, InterruptStatusIsComposedAndTheLineFollowsTheMask) {
    constexpr int kVector = 190;
    chip::SwitchChip &c = chip::switchChip();
    c.setInterruptVector(kVector);
    ASSERT_EQ(intConnect(kVector, countingIsr, 0), OK);
    isrCalls = 0;
    isrAtInterruptLevel = 0;

    // A finished operation latches MSG_DONE, which is source 0x1; masked, the line stays low.
    send({soc_schan_header(READ_REG_CMD, kSchanIpipe, 0, 4), 0x1780000});
    EXPECT_EQ(rd(kIrqStat), 0x1u);
    EXPECT_FALSE(c.interruptLine());
    // Enabling the source asserts the line: the routine runs on the interrupt thread.
    wr(kIrqMask, 0x1);
    EXPECT_TRUE(c.interruptLine());
    EXPECT_TRUE(qeltest::waitFor([] { return isrCalls.load() == 1; }));
    // Every mask write re-evaluates the level line.
    wr(kIrqMask, 0x1);
    EXPECT_TRUE(qeltest::waitFor([] { return isrCalls.load() == 2; }));
    // Clearing the latch lowers it; a mask write then raises nothing.
    wr(kCtrl, 1);
    EXPECT_EQ(rd(kIrqStat), 0u);
    EXPECT_FALSE(c.interruptLine());
    wr(kIrqMask, 0x1);
    // Other sources: the control latches and those other models drive.
    c.setIrqSources(0x20000000u, true);
    chip::switchChip().setReg(kCtrl, (1u << 8) | (1u << 18));
    EXPECT_EQ(rd(kIrqStat), 0x20000000u | 0x10u | 0x80000u);
    c.setIrqSources(0x20000000u, false);
    EXPECT_EQ(rd(kIrqStat), 0x10u | 0x80000u);
    taskDelay(2);
    EXPECT_EQ(isrCalls.load(), 2);
    EXPECT_EQ(isrAtInterruptLevel.load(), 2);
    intDisconnect(kVector);
}

// A source that becomes pending while another thread selects it in the mask raises the line once
// either side sees the other: the source changes without the core's lock.
TEST_F(ChipTest, SourceAndMaskChangingAtOnceNeverLoseTheInterrupt) {
    constexpr int kVector = 191;
    constexpr uint32_t kSource = 0x20000000u;
    chip::SwitchChip &c = chip::switchChip();
    c.setInterruptVector(kVector);
    ASSERT_EQ(intConnect(kVector, countingIsr, 0), OK);
    std::atomic<int> round{0};
    std::atomic<bool> stop{false};
    std::thread source([&] {
        for (int seen = 0;;) {
            while (round.load() == seen && !stop.load()) {
            }
            if (stop.load()) return;
            seen = round.load();
            c.setIrqSources(kSource, true);
        }
    });
    for (int i = 1; i <= 200; ++i) {
        c.setIrqSources(kSource, false);
        wr(kIrqMask, 0);
        qeltest::flushInterrupts();
        int before = isrCalls.load();
        round.store(i);  // the source thread sets the source while the mask is written
        wr(kIrqMask, kSource);
        ASSERT_TRUE(qeltest::waitFor([&] { return isrCalls.load() > before; })) << "round " << i;
    }
    stop.store(true);
    source.join();
    wr(kIrqMask, 0);
    c.setIrqSources(kSource, false);
    intDisconnect(kVector);
}

// The bus lock under contention: every holder is alone (no increment lost) and every waiter is
// woken (none hangs).
// A device listening to a word sees every write of it after the owner, at either offset of an
// aliased word and from the write after it began to listen; reads and writes of words no one
// listens to still reach their owner at both offsets.
TEST(CmicCoreTest, AListenerSeesTheWritesOfAWordAtEitherOffset) {
    struct Words : chip::ChipDevice {
        const char *name() const override { return "words"; }
        uint32_t readWord(uint32_t offset) override { return v[offset / 4 % 32]; }
        void writeWord(uint32_t offset, uint32_t value) override {
            v[offset / 4 % 32] = value;
            log->push_back({offset, value});
        }
        uint32_t v[32] = {};
        std::vector<std::pair<uint32_t, uint32_t>> *log;
    };
    std::vector<std::pair<uint32_t, uint32_t>> owned, heard;
    Words owner, ear;
    owner.log = &owned;
    ear.log = &heard;
    chip::CmicCore core;
    core.map(kMsg, 4 * 22, &owner);
    core.map(0x0, 4 * 20, &owner);
    core.windowWrite(kMsg + 4, 1, 4);
    core.listen(kMsg + 4, &ear);
    core.windowWrite(kMsg + 4, 2, 4);
    core.windowWrite(0x4, 3, 4);
    core.windowWrite(0x8, 4, 4);
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(heard, (W{{kMsg + 4, 2}, {kMsg + 4, 3}}));
    EXPECT_EQ(owned, (W{{kMsg + 4, 1}, {kMsg + 4, 2}, {kMsg + 4, 3}, {kMsg + 8, 4}}));
    for (uint32_t off : {kMsg + 4, 0x4u}) EXPECT_EQ(core.windowRead(off, 4), 3u) << off;
    EXPECT_EQ(core.windowRead(kMsg + 8, 4), 4u);
}

TEST(BusLockTest, HoldersAreAloneAndWaitersWake) {
    constexpr int kThreads = 4, kRounds = 20000;
    chip::BusLock lock;
    long counter = 0;  // plain: only a holder touches it
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<chip::BusLock> g(lock);
                long v = counter;
                if (i % 64 == 0) std::this_thread::yield();  // a holder that loses the CPU
                counter = v + 1;
            }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

// An agent is asked about the messages of the opcodes it names and no other (one naming none, about
// no message); one that keeps the default is asked about every message. The storage answers the
// messages no agent claims.
TEST(SbusAgentTest, AnAgentIsAskedOnlyAboutTheOpcodesItNames) {
    namespace L = chip::layout;
    struct Seen : chip::SbusAgent {
        explicit Seen(uint64_t ops) : ops(ops) {}
        uint64_t opcodes() const override { return ops; }
        bool serve(chip::SbusBlocks &, uint32_t *msg, int, bool *) override {
            seen.push_back(L::SCHAN_HEADER::OPCODE.get(msg[0]));
            return false;
        }
        uint64_t ops;
        std::vector<uint32_t> seen;
    };
    struct Every : Seen {
        Every() : Seen(0) {}
        uint64_t opcodes() const override { return SbusAgent::opcodes(); }
    };
    chip::SbusBlocks blocks;
    Seen writes(chip::opcodeBit(L::WRITE_REG_CMD)), none(0);
    Every every;
    for (Seen *a : {&writes, &none, static_cast<Seen *>(&every)}) blocks.addAgent(a);
    const uint32_t addr = chip::SbusBlocks::registerAddress("ING_CONFIG");
    const auto header = [](uint32_t op, uint32_t len) { return op << 26 | 7u << 20 | len << 7; };
    uint32_t write[L::SCHAN_MESSAGE_WORDS] = {header(L::WRITE_REG_CMD, 4), addr, 5};
    uint32_t read[L::SCHAN_MESSAGE_WORDS] = {header(L::READ_REG_CMD, 4), addr};
    ASSERT_TRUE(blocks.serve(write, L::SCHAN_MESSAGE_WORDS));
    ASSERT_TRUE(blocks.serve(read, L::SCHAN_MESSAGE_WORDS));
    EXPECT_EQ(read[1], 5u);
    EXPECT_EQ(writes.seen, std::vector<uint32_t>{L::WRITE_REG_CMD});
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(every.seen, (std::vector<uint32_t>{L::WRITE_REG_CMD, L::READ_REG_CMD}));
}

// An agent naming the blocks it looks at sees the messages whose address names one of them and
// no other (one naming none, no message); one that keeps the default sees every message.
TEST(SbusAgentTest, AnAgentIsAskedOnlyAboutTheBlocksItNames) {
    namespace L = chip::layout;
    struct Seen : chip::SbusAgent {
        explicit Seen(uint32_t blocks) : blocks(blocks) {}
        uint32_t addressBlocks() const override { return blocks; }
        bool serve(chip::SbusBlocks &, uint32_t *msg, int, bool *) override {
            seen.push_back(msg[1]);
            return false;
        }
        uint32_t blocks;
        std::vector<uint32_t> seen;
    };
    struct Every : Seen {
        Every() : Seen(0) {}
        uint32_t addressBlocks() const override { return SbusAgent::addressBlocks(); }
    };
    const uint32_t ing = chip::SbusBlocks::registerAddress("ING_CONFIG");
    const uint32_t mac = chip::SbusBlocks::portRegisterAddress("GMACC0", 0);
    ASSERT_NE(chip::addressBlockBit(ing), chip::addressBlockBit(mac));
    chip::SbusBlocks blocks;
    Seen ingOnly(chip::addressBlockBit(ing)),
        both(chip::addressBlockBit(ing) | chip::addressBlockBit(mac)), none(0);
    Every every;
    for (Seen *a : {&ingOnly, &both, static_cast<Seen *>(&every), &none}) blocks.addAgent(a);
    for (uint32_t addr : {ing, mac}) {
        uint32_t read[L::SCHAN_MESSAGE_WORDS] = {L::READ_REG_CMD << 26 | 4u << 7, addr};
        blocks.serve(read, L::SCHAN_MESSAGE_WORDS);
    }
    const struct {
        const Seen &agent;
        std::vector<uint32_t> want;
    } cases[] = {{ingOnly, {ing}}, {both, {ing, mac}}, {every, {ing, mac}}, {none, {}}};
    for (const auto &c : cases) EXPECT_EQ(c.agent.seen, c.want) << c.agent.blocks;
}

}  // namespace
