// The chip model's memory-manager status registers, read and written as the S-channel does: the
// queues that hold frames (HOLD_COS0 of the selected port), the queues at their limit
// (HOL_STAT_BMAP by class, HOL_STAT_BMAP_HI) and the back-pressure discards (BKP_DISC_BMAP, _HI),
// the last two kept until written; and the control channel's hold of a port's egress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/sbus.h"

namespace {

namespace L = chip::layout;
using chip::SbusBlocks;

constexpr uint32_t kSchanIpipe = 7;  // the ingress pipeline's S-bus number

uint32_t addr(const char *name, int index = 0) {
    uint32_t a = SbusBlocks::portRegisterAddress(name, index);
    return a != 0xffffffffu ? a : SbusBlocks::registerAddress(name, 0, index);
}

// One register message through the S-bus: a read answers the value.
uint32_t message(uint32_t opcode, uint32_t dst, uint32_t address, uint32_t value = 0) {
    uint32_t msg[3] = {L::SCHAN_HEADER::OPCODE.put(opcode) | L::SCHAN_HEADER::DSTBLK.put(dst) |
                           L::SCHAN_HEADER::DATALEN.put(4),
                       address, value};
    bool ok = chip::switchChip().schan().withBus([&](SbusBlocks &b) { return b.serve(msg, 3); });
    EXPECT_TRUE(ok) << std::hex << address;
    return msg[1];
}
uint32_t readReg(const char *name, int index = 0) {
    return message(L::READ_REG_CMD, kSchanIpipe, addr(name, index));
}
void writeReg(const char *name, uint32_t value, int index = 0) {
    message(L::WRITE_REG_CMD, kSchanIpipe, addr(name, index), value);
}
uint32_t held(int port) {
    writeReg("HOLD_COS_PORT_SELECT", uint32_t(port));
    return readReg("HOLD_COS0");
}

const std::vector<uint8_t> kFrame(1000, 0x5a);

class ChipMmuStatusTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    void SetUp() override { chip::switchChip().reset(); }
    void TearDown() override { chip::switchChip().reset(); }

    static chip::QosStage &qos() { return chip::switchChip().pipeline().qos(); }
    static void setLimit(int port, int queue, uint32_t frames) {
        ASSERT_TRUE(chip::switchChip().setSbusRegister(
            SbusBlocks::registerAddress("HOLCOSPKTSETLIMIT", port, queue),
            L::reg::HOLCOSPKTSETLIMIT::PKTSETLIMIT.put(frames)));
    }
    // Frames for queue `queue` of the port behind an egress meter of 32 kbits that never drains:
    // the first four leave, the rest wait or drop at the queue's limit.
    static void send(int port, uint32_t queue, int frames) {
        const uint32_t meter = L::reg::EGRMETERINGCONFIG::THD_SEL.put(1);
        for (int i = 0; i < frames; ++i) qos().enqueue(port, queue, kFrame, queue, meter);
    }
};

TEST_F(ChipMmuStatusTest, IdleChipShowsNothing) {
    for (const char *name : {"BKP_DISC_BMAP", "BKP_DISC_BMAP_HI", "HOL_STAT_BMAP_HI"}) {
        EXPECT_EQ(readReg(name), 0u) << name;
    }
    for (int q = 0; q < 8; ++q) EXPECT_EQ(readReg("HOL_STAT_BMAP", q), 0u) << q;
    for (int port : {0, 6, 49}) EXPECT_EQ(held(port), 0u) << port;
}

TEST_F(ChipMmuStatusTest, HeldQueuesAndQueuesAtTheirLimit) {
    setLimit(6, 0, 2);
    setLimit(49, 3, 1);
    send(6, 0, 5);  // one waits: held, not yet at the limit
    EXPECT_EQ(held(6), 0x1u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 0), 0u);
    send(6, 0, 1);  // the second reaches it
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 0), 0x40u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 1), 0u);
    send(49, 3, 5);  // port 49 by bit 17 of the high word, whatever its class
    EXPECT_EQ(held(49), 0x8u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP_HI"), 1u << 17);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 3), 0u);
    EXPECT_EQ(held(7), 0u);

    // A write clears what the register shows, whatever its value; held queues stay.
    writeReg("HOL_STAT_BMAP", 0x12345678u, 0);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 0), 0u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP_HI"), 1u << 17);
    EXPECT_EQ(held(6), 0x1u);
    writeReg("HOLD_COS0", 0);
    EXPECT_EQ(held(6), 0x1u);
    send(6, 0, 1);  // dropped at the full queue: at its limit again
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 0), 0x40u);
    writeReg("HOL_STAT_BMAP_HI", 0);
    EXPECT_EQ(readReg("HOL_STAT_BMAP_HI"), 0u);

    // Without a meter in EGRMETERINGCONFIG the waiting frames leave: nothing held, while the
    // queue's limit stays shown until the register is written.
    EXPECT_EQ(qos().due(6).size(), 2u);
    EXPECT_EQ(held(6), 0u);
    EXPECT_EQ(held(49), 0x8u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 0), 0x40u);
    qos().reset();
    EXPECT_EQ(held(49), 0u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 0), 0u);
}

TEST_F(ChipMmuStatusTest, WaitingFramesAreQueuedCellsUntilFlushed) {
    constexpr uint32_t kSchanMmu = 6;
    auto cells = [&](int port, int cos) {
        return message(L::READ_REG_CMD, kSchanMmu,
                       SbusBlocks::registerAddress("COSLCCOUNT", port, cos));
    };
    auto flush = [&](uint32_t on) {
        ASSERT_TRUE(chip::switchChip().setSbusRegister(
            SbusBlocks::portRegisterAddress("GE_EGR_PKT_DROP_CTL", 6),
            L::reg::GE_EGR_PKT_DROP_CTL::FLUSH.put(on)));
    };
    setLimit(6, 2, 8);
    send(6, 2, 7);  // three wait, of 8 cells each
    EXPECT_EQ(cells(6, 2), 24u);
    EXPECT_EQ(cells(6, 0), 0u);
    flush(1);
    EXPECT_EQ(cells(6, 2), 0u);
    EXPECT_EQ(held(6), 0u);
    flush(0);
    EXPECT_EQ(cells(6, 2), 0u);
    EXPECT_TRUE(qos().due(6).empty());
    EXPECT_NE(qos().queueView(6).find("queue 2 frames 7 dropped 3 waiting 0\n"), std::string::npos)
        << qos().queueView(6);
}

TEST_F(ChipMmuStatusTest, HeldEgressKeepsFramesUntilReleased) {
    for (const char *bad : {"chip-fault egress-hold 6", "chip-fault egress-hold 0 on",
                            "chip-fault egress-hold 54 on", "chip-fault egress-hold 6 yes"}) {
        EXPECT_EQ(board::controlExecute(bad).rfind("error: usage: chip-fault", 0), 0u) << bad;
    }
    ASSERT_EQ(board::controlExecute("chip-fault egress-hold 6 on"), "egress of port 6 held");
    setLimit(6, 1, 3);
    // Without a meter every frame waits; the fourth drops at the limit.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(qos().enqueue(6, 1, kFrame, 1, 0)) << i;
    EXPECT_TRUE(qos().due(6).empty());
    EXPECT_EQ(held(6), 0x2u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 1), 0x40u);
    ASSERT_EQ(board::controlExecute("chip-fault egress-hold 6 off"), "egress of port 6 released");
    EXPECT_EQ(qos().due(6).size(), 3u);
    EXPECT_EQ(held(6), 0u);
    // The fault's end releases it too.
    ASSERT_EQ(board::controlExecute("chip-fault egress-hold 6 on"), "egress of port 6 held");
    ASSERT_EQ(board::controlExecute("chip-fault clear").rfind("error", 0), std::string::npos);
    EXPECT_TRUE(qos().enqueue(6, 1, kFrame, 1, 0));
}

TEST_F(ChipMmuStatusTest, QueuedCellsShowAsHeld) {
    ASSERT_EQ(board::controlExecute("chip-fault cells 7 5"), "cells port 7 stuck");
    EXPECT_EQ(held(7), 0x1u);
    EXPECT_EQ(readReg("HOL_STAT_BMAP", 0), 0u);
}

TEST_F(ChipMmuStatusTest, BackPressureDiscardsMarkTheIngressPort) {
    namespace B = L::reg::BKPMETERINGCONFIG;
    // A meter that never empties: pause past 32 kbits, discard past 56.
    const uint32_t config = B::PAUSE_THD.put(1) | B::BKPDISCARD_EN.put(1);
    for (int port : {6, 40}) {
        ASSERT_TRUE(chip::switchChip().setSbusRegister(
            SbusBlocks::registerAddress("BKPMETERINGCONFIG", port), config));
    }
    std::vector<uint8_t> frame = kFrame;
    for (int i = 0; i < 6; ++i) frame[i] = uint8_t(0x10 + i);  // a unicast destination
    auto ingress = [&](int port, int frames) {
        int dropped = 0;
        chip::switchChip().schan().withBus([&](SbusBlocks &b) {
            for (int i = 0; i < frames; ++i)
                dropped += qos().ingress(b, port, frame, 0, false).drop;
            return 0;
        });
        return dropped;
    };
    EXPECT_EQ(ingress(6, 7), 0);
    EXPECT_EQ(readReg("BKP_DISC_BMAP"), 0u);  // paused, not discarding
    EXPECT_EQ(ingress(6, 3), 3);
    EXPECT_EQ(ingress(40, 10), 3);
    EXPECT_EQ(readReg("BKP_DISC_BMAP"), 0x40u);
    EXPECT_EQ(readReg("BKP_DISC_BMAP_HI"), 1u << 8);
    writeReg("BKP_DISC_BMAP", 0x40);
    EXPECT_EQ(readReg("BKP_DISC_BMAP"), 0u);
    EXPECT_EQ(readReg("BKP_DISC_BMAP_HI"), 1u << 8);
    writeReg("BKP_DISC_BMAP_HI", 0);
    EXPECT_EQ(readReg("BKP_DISC_BMAP_HI"), 0u);
}

}  // namespace
