// The internal SerDes model: the reset bit's 1 ms and a stuck reset, block selection and the
// read-only mode word, power-down, the 1000BASE-X line at 1 and 2.5 Gb/s, and SGMII following
// the copper PHY in front of it; a powered-down SerDes passes no frames; the port states a frame
// asks of its PHYs follow every change, made on any thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "host/chip/phy.h"
#include "host/chip/phy546x.h"
#include "host/chip/serdes.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/test_kernel.h"

namespace {

using chip::LinkPartner;
using chip::SerdesPhy;
namespace ab = chip::ability;

void waitNs(uint64_t ns) {
    uint64_t until = host::targetNanos() + ns;
    while (host::targetNanos() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

uint16_t rd(chip::Phy &p, int reg) {
    uint16_t v = 0;
    EXPECT_TRUE(p.read22(reg, &v));
    return v;
}
uint16_t blockRd(chip::Phy &p, int block, int reg) {
    EXPECT_TRUE(p.write22(0x1f, uint16_t(block)));
    return rd(p, reg);
}
void blockWr(chip::Phy &p, int block, int reg, uint16_t v) {
    EXPECT_TRUE(p.write22(0x1f, uint16_t(block)));
    EXPECT_TRUE(p.write22(reg, v));
}

TEST(SerdesModelTest, ResetBlocksAndModeWord) {
    SerdesPhy s(0x0143, 0xbd58, true);
    EXPECT_EQ(rd(s, 3), 0xbd58);
    blockWr(s, 5, 0x17, 0x9e90);
    blockWr(s, 0, 0x10, 0x0000);
    EXPECT_EQ(blockRd(s, 0, 0x14), 1);  // SGMII: the inverse of 0x10 bit 0
    blockWr(s, 0, 0x14, 0);             // read only
    EXPECT_EQ(blockRd(s, 0, 0x14), 1);
    EXPECT_EQ(rd(s, 0x1f), 0);
    EXPECT_EQ(blockRd(s, 5, 0x17), 0x9e90);
    EXPECT_EQ(blockRd(s, 1, 0x17), 0);  // another block's register
    {
        // Target time stands still from the reset to the looks at its bit, so the bit is still
        // set at the first however slowly the host runs.
        qeltest::HeldTargetTime held;
        ASSERT_TRUE(s.write22(0, 0x8000));
        EXPECT_EQ(rd(s, 0) & 0x8000, 0x8000);
        held.advance(1'500'000);
        EXPECT_EQ(rd(s, 0), 0x1140);
    }
    EXPECT_EQ(blockRd(s, 5, 0x17), 0);  // the reset took the blocks back too
    s.setResetStuck(true);
    ASSERT_TRUE(s.write22(0, 0x8000));
    waitNs(1'500'000);
    EXPECT_EQ(rd(s, 0) & 0x8000, 0x8000);
    s.setResetStuck(false);
    EXPECT_EQ(rd(s, 0) & 0x8000, 0);
}

TEST(SerdesModelTest, FiberLineAndSgmiiBehindCopper) {
    SerdesPhy s(0x0143, 0xbd58, true);
    s.setPartner({LinkPartner::Kind::Auto, ab::k1000Full | ab::k2500Full | ab::kPauseRx, 0, true});
    waitNs(11'000'000);
    chip::LineState l = s.line();
    EXPECT_TRUE(l.link && l.anComplete);
    EXPECT_EQ(l.speed, 1000);  // 2.5 Gb/s forbidden at power-on
    EXPECT_EQ(rd(s, 5), 0x01a0);
    blockWr(s, 2, 0x10, 0);
    blockWr(s, 2, 0x1b, 1);
    waitNs(11'000'000);
    EXPECT_EQ(s.line().speed, 2500);
    EXPECT_EQ(blockRd(s, 2, 0x1d), 1);
    s.setAnHold(true);
    waitNs(11'000'000);
    EXPECT_EQ(rd(s, 1) & 0x0024, 0x0004);  // link without autonegotiation complete
    s.setAnHold(false);
    ASSERT_TRUE(s.write22(0, 0x1940));  // power down
    waitNs(11'000'000);
    EXPECT_FALSE(s.line().link);
    // SGMII behind a copper PHY: its line and its partner word.
    auto copper =
        std::make_shared<chip::GenericPhy>(chip::GenericPhy::Medium::Copper, 0x0143, 0xbc90);
    SerdesPhy t(0x0143, 0xbd60, false);
    t.setCopperSide(copper);
    blockWr(t, 0, 0x10, 0);
    copper->setPartner({LinkPartner::Kind::Auto, ab::k100Full, 0, true});
    waitNs(11'000'000);
    EXPECT_TRUE(t.line().link);
    EXPECT_EQ(t.line().speed, 100);
    EXPECT_EQ(rd(t, 5), 0x9401);
    copper->setPartner({});
    waitNs(11'000'000);
    EXPECT_FALSE(t.line().link);
    EXPECT_EQ(rd(t, 5), 0x0001);
}

}  // namespace

namespace {

TEST(SerdesFramesTest, PoweredDownSerdesPassesNoFrames) {
    board::ramInit(true);
    chip::attachToBoard();
    chip::switchChip().reset();
    board::resetPorts();
    ASSERT_TRUE(board::setFarEnd(24, board::FarEnd::peer));
    board::Frame f = board::withFcs(std::vector<uint8_t>(60, 0x5a));
    chip::switchChip().pipeline().fromCpu(24, f);
    EXPECT_EQ(board::peerFrames(24).size(), 1u);
    std::shared_ptr<chip::Phy> serdes = chip::internalPhy(24);
    ASSERT_TRUE(serdes->write22(0, 0x1940));  // power down
    EXPECT_FALSE(chip::portPassesFrames(24));
    chip::switchChip().pipeline().fromCpu(24, f);
    EXPECT_EQ(board::peerFrames(24).size(), 1u);
    ASSERT_TRUE(serdes->write22(0, 0x1140));
    chip::switchChip().pipeline().fromCpu(24, f);
    EXPECT_EQ(board::peerFrames(24).size(), 2u);
    EXPECT_TRUE(chip::portPassesFrames(6));  // port 6's SerDes is up; port 3 has none
    EXPECT_TRUE(chip::portPassesFrames(3));
    board::resetPorts();
    chip::switchChip().reset();
}

// Each thread that passes frames keeps a port's loopback, isolation and power states and derives
// them anew when a PHY's change count moves: every state follows a write made on another thread,
// both ways, and a power-on of the PHY clears it.
TEST(SerdesFramesTest, PortStatesFollowEveryChangeOnAnyThread) {
    board::ramInit(true);
    chip::attachToBoard();
    chip::switchChip().reset();
    int port = -1;  // a port with a copper PHY in front of its SerDes
    for (int p = 1; p < 64 && port < 0; ++p) {
        if (std::dynamic_pointer_cast<chip::Dir546xPhy>(chip::externalPhy(p)) != nullptr &&
            chip::internalPhy(p) != nullptr)
            port = p;
    }
    ASSERT_GE(port, 0);
    std::shared_ptr<chip::Phy> copper = chip::externalPhy(port), serdes = chip::internalPhy(port);
    struct Case {
        const char *what;
        chip::Phy *phy;
        int reg;
        uint16_t on, off;
        bool (*state)(int);
        bool whenOn;
    };
    const Case cases[] = {
        {"copper control loopback", copper.get(), 0, 0x5140, 0x1140, chip::portPhyLoopback, true},
        {"copper external loopback", copper.get(), 0x18, 0x8000, 0x0000, chip::portPhyLoopback,
         true},
        {"SerDes control loopback", serdes.get(), 0, 0x5140, 0x1140, chip::portPhyLoopback, true},
        {"copper remote loopback", copper.get(), 0x18, 0x8004, 0x0004, chip::portLineLoopback,
         true},
        {"copper isolates", copper.get(), 0x18, 0x0022, 0x0002, chip::portPassesFrames, false},
        {"SerDes powered down", serdes.get(), 0, 0x1940, 0x1140, chip::portPassesFrames, false},
    };
    auto elsewhere = [](chip::Phy *phy, int reg, uint16_t v) {
        std::thread([&] { EXPECT_TRUE(phy->write22(reg, v)); }).join();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.state(port), !c.whenOn);  // derived and kept by this thread
        elsewhere(c.phy, c.reg, c.on);
        EXPECT_EQ(c.state(port), c.whenOn);
        elsewhere(c.phy, c.reg, c.off);
        EXPECT_EQ(c.state(port), !c.whenOn);
        elsewhere(c.phy, c.reg, c.on);
        EXPECT_EQ(c.state(port), c.whenOn);
        std::thread([&] { c.phy->powerOn(); }).join();
        EXPECT_EQ(c.state(port), !c.whenOn);
    }
    chip::switchChip().reset();
}

// The change count moves on every write and setter, never on a read.
TEST(SerdesModelTest, ChangeCountMovesOnChangesOnly) {
    chip::Dir546xPhy phy(0x0143, 0xBC90);
    struct Case {
        const char *what;
        bool changes;
        void (*act)(chip::Dir546xPhy &);
    };
    const Case cases[] = {
        {"write22", true, [](chip::Dir546xPhy &p) { (void)p.write22(0x18, 0x8000); }},
        {"power-on", true, [](chip::Dir546xPhy &p) { p.powerOn(); }},
        {"partner", true, [](chip::Dir546xPhy &p) { p.setPartner({}); }},
        {"loopback no link", true, [](chip::Dir546xPhy &p) { p.setLoopbackNoLink(true); }},
        {"loopback stuck", true, [](chip::Dir546xPhy &p) { p.setLoopbackStuck(false); }},
        {"reset stuck", true, [](chip::Dir546xPhy &p) { p.setResetStuck(false); }},
        {"cable", true, [](chip::Dir546xPhy &p) { p.setCable(chip::Cable{}); }},
        {"fiber partner", true, [](chip::Dir546xPhy &p) { p.setFiberPartner(false); }},
        {"restore line", true, [](chip::Dir546xPhy &p) { p.restoreLine(); }},
        {"absent", true, [](chip::Dir546xPhy &p) { p.setAbsent(false); }},
        {"read22", false,
         [](chip::Dir546xPhy &p) {
             uint16_t v;
             (void)p.read22(0, &v);
         }},
        {"line", false, [](chip::Dir546xPhy &p) { (void)p.line(); }},
        {"loopback states", false,
         [](chip::Dir546xPhy &p) {
             (void)p.externalLoopback();
             (void)p.remoteLoopback();
             (void)p.isolated();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = phy.changes();
        c.act(phy);
        EXPECT_EQ(phy.changes() != before, c.changes);
    }
}

}  // namespace
