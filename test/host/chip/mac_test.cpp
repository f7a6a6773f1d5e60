// The chip model's MAC view and queued cells: what the view derives from the port registers and
// the PHY's line, the "mac" command, and how stalled cells leave in each mode of the stall.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/board/board.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "host/chip/chip_layout.h"
#include "host/chip/sbus.h"

namespace {

namespace L = chip::layout;
using chip::SbusBlocks;

void setReg(const char *name, int port, uint32_t v) {
    uint32_t a = SbusBlocks::portRegisterAddress(name, port);
    if (a == 0xffffffffu) a = SbusBlocks::registerAddress(name, port);
    ASSERT_TRUE(chip::switchChip().setSbusRegister(a, v)) << name;
}

constexpr uint32_t kSchanMmu = 6;  // the MMU's S-bus number

// The port's queued cells as an S-channel read of COSLCCOUNT gives them.
uint32_t cells(int port, int cos = 0) {
    uint32_t msg[3] = {L::SCHAN_HEADER::OPCODE.put(L::READ_REG_CMD) |
                           L::SCHAN_HEADER::DSTBLK.put(kSchanMmu) | L::SCHAN_HEADER::DATALEN.put(4),
                       SbusBlocks::registerAddress("COSLCCOUNT", port, cos), 0};
    bool ok = chip::switchChip().schan().withBus([&](SbusBlocks &b) { return b.serve(msg, 3); });
    EXPECT_TRUE(ok);
    return msg[1];
}

class ChipMacTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    void SetUp() override { chip::switchChip().reset(); }
    void TearDown() override {
        chip::setPortPartner(6, {});
        chip::switchChip().reset();
    }
};

TEST_F(ChipMacTest, StalledCellsLeaveByTheirMode) {
    auto &c = chip::switchChip();
    EXPECT_EQ(cells(6), 0u);
    // Stuck: never.
    ASSERT_EQ(board::controlExecute("chip-fault cells 6 40"), "cells port 6 stuck");
    setReg("GE_EGR_PKT_DROP_CTL", 6, 1);
    setReg("GMACC0", 6, L::reg::GMACC0::L32B.bit());
    EXPECT_EQ(cells(6), 40u);
    EXPECT_EQ(cells(6, 1), 0u);
    EXPECT_EQ(cells(7), 0u);
    // Flush: once FLUSH is 1.
    setReg("GE_EGR_PKT_DROP_CTL", 6, 0);
    ASSERT_EQ(board::controlExecute("chip-fault cells 6 40 flush"), "cells port 6 flush");
    EXPECT_EQ(cells(6), 40u);
    setReg("GE_EGR_PKT_DROP_CTL", 6, 1);
    EXPECT_EQ(cells(6), 0u);
    setReg("GE_EGR_PKT_DROP_CTL", 6, 0);
    EXPECT_EQ(cells(6), 0u);  // gone for good
    // Loopback: once L32B is 1.
    setReg("GMACC0", 6, 0);
    ASSERT_TRUE(c.mac().stallCells(6, 7, chip::MacDevice::CellMode::Loopback));
    EXPECT_EQ(cells(6), 7u);
    setReg("GMACC0", 6, L::reg::GMACC0::L32B.bit());
    EXPECT_EQ(cells(6), 0u);
    // Drain: one cell every MS ms of target time.
    ASSERT_EQ(board::controlExecute("chip-fault cells 6 3 drain 100000"), "cells port 6 drain");
    EXPECT_EQ(cells(6), 3u);
    ASSERT_EQ(board::controlExecute("chip-fault cells 6 2 drain 5"), "cells port 6 drain");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(cells(6), 0u);

    for (const char *bad :
         {"chip-fault cells 54 1", "chip-fault cells 6 1 drain", "chip-fault cells 6 1 drain 0",
          "chip-fault cells 6 1 slow", "chip-fault cells 6"}) {
        EXPECT_EQ(board::controlExecute(bad).rfind("error: usage", 0), 0u) << bad;
    }
}

TEST_F(ChipMacTest, ViewFollowsTheActiveMac) {
    namespace G = L::reg::GMACC1;
    namespace F = L::reg::FE_MAC1;
    auto &mac = chip::switchChip().mac();
    setReg("GMACC1", 6, G::RXEN0.bit() | G::TXEN0.bit() | G::FULLD.bit() | G::FCTX.bit());
    setReg("FE_MAC1", 6, F::RX_EN.bit() | F::RX_PAU.bit() | F::LBACK.bit());
    setReg("FE_MAXF", 6, 1523);
    setReg("EGR_ENABLE", 6, 1);
    setReg("EPC_LINK_BMAP", 0, 1u << 6);
    chip::MacView v;
    ASSERT_TRUE(mac.view(6, &v));
    EXPECT_EQ(v.active, chip::MacView::Active::Gigabit);
    EXPECT_EQ(v.speed, 1000);
    EXPECT_TRUE(v.rxEnable && v.txEnable && v.fullDuplex && v.pauseTx && v.egressEnable &&
                v.linkGate);
    EXPECT_FALSE(v.pauseRx || v.loopback);
    EXPECT_EQ(v.frameMax, 1518u);  // MAXFR's reset value
    EXPECT_FALSE(v.passes());      // no link yet

    ASSERT_TRUE(chip::setPortPartner(6, {chip::LinkPartner::Kind::Forced, 0, 1000, true}));
    for (int i = 0; i < 200 && !v.phyLink; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(mac.view(6, &v));
    }
    EXPECT_EQ(v.phySpeed, 1000);
    EXPECT_TRUE(v.passes());

    // The 10/100 MAC at 100 Mb/s: its own enables and the PHY's 1000 Mb/s no longer agree.
    setReg("GE_PORT_CONFIG", 6, L::reg::GE_PORT_CONFIG::SPEED_SELECT.put(1));
    ASSERT_TRUE(mac.view(6, &v));
    EXPECT_EQ(v.active, chip::MacView::Active::Fe100);
    EXPECT_EQ(v.speed, 100);
    EXPECT_TRUE(v.rxEnable && v.txEnable && v.pauseRx && v.loopback);
    EXPECT_FALSE(v.fullDuplex || v.pauseTx);
    EXPECT_EQ(v.frameMax, 1522u);
    EXPECT_FALSE(v.passes());
    EXPECT_EQ(board::controlExecute("mac 6"),
              "port 6 10/100 MAC at 100 Mb/s\n"
              "receive on, transmit on, half duplex, pause tx off rx on, loopback on, largest "
              "frame 1522\n"
              "egress on, link bitmap on, PHY up at 1000 Mb/s, frames blocked");

    // Port 2 runs its gigabit MAC at 2.5 Gb/s by the block's PLL_MODE_DEF_S1; port 6 never.
    uint32_t gpc =
        (SbusBlocks::portRegisterAddress("GE_PORT_CONFIG", 2) & L::SBUS_ADDRESS::BLOCK.mask()) |
        L::reg::GPORT_CONFIG::offset;
    ASSERT_TRUE(
        chip::switchChip().setSbusRegister(gpc, L::reg::GPORT_CONFIG::PLL_MODE_DEF_S1.bit()));
    ASSERT_TRUE(mac.view(2, &v));
    EXPECT_EQ(v.speed, 2500);
    ASSERT_TRUE(mac.view(1, &v));
    EXPECT_EQ(v.speed, 1000);

    EXPECT_EQ(board::controlExecute("mac 0"), "error: port 0 has no MAC");
    EXPECT_EQ(board::controlExecute("mac 54"), "error: usage: mac PORT");
    EXPECT_EQ(board::controlExecute("mac"), "error: usage: mac PORT");
}

// The port listing's loopback of a port: the active MAC's own bit (GMACC0.L32B for the gigabit
// MAC, FE_MAC1.LBACK for the 10/100 MAC), the other MAC's bit left out.
TEST_F(ChipMacTest, PortListingShowsTheActiveMacsLoopback) {
    namespace S = L::reg::GE_PORT_CONFIG;
    auto loopbackOf6 = [] {
        std::string all = board::controlExecute("port");
        size_t line = all.find("port 6 ");
        if (line == std::string::npos) return std::string("<no port 6>");
        size_t at = all.find(" loopback ", line);
        if (at == std::string::npos || at > all.find('\n', line)) return std::string("<none>");
        at += 10;
        return all.substr(at, all.find(' ', at) - at);
    };
    struct Case {
        uint32_t speedSelect, gmacc0, feMac1;
        const char *want;
    } cases[] = {
        {0, 0, 0, "none"},
        {0, L::reg::GMACC0::L32B.bit(), 0, "mac"},
        {0, 0, L::reg::FE_MAC1::LBACK.bit(), "none"},
        {1, 0, L::reg::FE_MAC1::LBACK.bit(), "mac"},
        {2, 0, L::reg::FE_MAC1::LBACK.bit(), "mac"},
        {1, L::reg::GMACC0::L32B.bit(), 0, "none"},
    };
    for (const Case &c : cases) {
        setReg("GE_PORT_CONFIG", 6, S::SPEED_SELECT.put(c.speedSelect));
        setReg("GMACC0", 6, c.gmacc0);
        setReg("FE_MAC1", 6, c.feMac1);
        EXPECT_EQ(loopbackOf6(), c.want) << c.speedSelect << " " << c.gmacc0 << " " << c.feMac1;
    }
}

}  // namespace
