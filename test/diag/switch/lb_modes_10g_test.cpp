// The 10G loopback modes on the synthetic 10G test chip (system loopback in the port's 10G PHY's
// PCS, the remote mode's fallback, the system-loopback query, the 10G MAC's remote loopback on
// the wire), and a loopback whose read-back differs, through the model's stuck loopback bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/switch/counters.h"
#include "diag/switch/loopback.h"
#include "diag/switch/phyIdent.h"
#include "dsw/dispatch.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "soc/counter/counter.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/diag/switch/lb_fixture.h"
#include "test/dsw/dsw_fixture.h"
#include "test/diag/switch/testchip_diag.h"

namespace {

constexpr int kXe = xporttest::kXe;

// The set-up's own sub-steps, without the register accesses of the calls inside them.
std::vector<std::string> subSteps() {
    std::vector<std::string> out;
    for (const std::string &t : switchtest::textsOf(2))
        if (t.rfind("soc_miim", 0) != 0 && t.rfind("diag_imiim", 0) != 0 &&
            t.rfind("set_block", 0) != 0 && t.rfind("reset_block", 0) != 0 &&
            t.rfind("dsw_port_autoneg", 0) != 0 && t.rfind("dsw_port_speed", 0) != 0 &&
            t.rfind("dsw_port_duplex", 0) != 0)
            out.push_back(t);
    return out;
}

class XeLoopback : public switchtest::TestChipDiag {
  protected:
    void SetUp() override {
        TestChipDiag::SetUp();
        ASSERT_EQ(soc_phy_common_init(0), 0);
        for (int port = 24; port <= 27; ++port) ASSERT_EQ(soc_phyctrl_probe(0, port), 0);
        ASSERT_EQ(dsw_init(0), 0);
        switchtest::clearRecords();
    }
    void TearDown() override {
        board::controlExecute("phy 25 int loopback-stuck off");
        board::resetPorts();
        dswtest::switchApiDown(0);
        soc_counter_stop(0);
        TestChipDiag::TearDown();
    }
    static uint16_t pcsControl() {
        uint16_t v = 0;
        EXPECT_EQ(soc_miimc45_read(0, uint8_t(soc_phy_addr_of_port(0, kXe)), 3, 0, &v), 0);
        return v;
    }
    static uint32_t grpkt() { return *chip::switchChip().counters().value(kXe, "GRPKT"); }
    static board::Frame frame(uint8_t n) {
        std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02,
                                  0,    0,    0,    0,    n,    0x88, 0xb5};
        f.resize(60, n);
        return board::withFcs(f);
    }
};

TEST_F(XeLoopback, SystemLoopbackInThePcsLoopsTheFrames) {
    ASSERT_TRUE(board::setFarEnd(kXe, board::FarEnd::peer));
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 0);
    EXPECT_EQ(diag_xe_loopback(0, kXe, SYS_LOOPBACK, -1, -1, -1), 0) << lbtest::failedSteps();
    EXPECT_EQ(subSteps(), (std::vector<std::string>{"diag_xe_sys_lb_set( unit, port, true)\n",
                                                    "dsw_port_enable_set( unit, port, true)\n"}));
    EXPECT_EQ(switchtest::plain(), "PHY SYS Loopback OK !\n");
    EXPECT_EQ(pcsControl() & 0x4000, 0x4000);
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 1);
    // The core answers clause 45 in its PCS alone: its PMA/PMD identifier reads as nothing.
    uint16_t id = 0;
    ASSERT_EQ(soc_miimc45_read(0, uint8_t(soc_phy_addr_of_port(0, kXe)), 1, 2, &id), 0);
    EXPECT_EQ(id, 0xFFFF);
    int mode = -1;
    EXPECT_EQ(diag_port_loopback_get(0, kXe, &mode), 0);
    EXPECT_EQ(mode, SYS_LOOPBACK);
    // What the chip sends out of the port comes back into it; the wire gets nothing.
    const uint32_t in = grpkt();
    chip::switchChip().pipeline().fromCpu(kXe, frame(1));
    EXPECT_EQ(grpkt(), in + 1);
    EXPECT_TRUE(board::peerFrames(kXe).empty());
    // Off, and off again on a clear bit: silent, 0.
    for (int i = 0; i < 2; ++i) {
        switchtest::clearRecords();
        EXPECT_EQ(diag_xe_sys_lb_set(0, kXe, 0), 0);
        EXPECT_EQ(switchtest::plain(), "");
    }
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 0);
    chip::switchChip().pipeline().fromCpu(kXe, frame(2));
    EXPECT_EQ(board::peerFrames(kXe).size(), 1u);
}

TEST_F(XeLoopback, RemoteModeFallsBackToNoLoopback) {
    ASSERT_EQ(diag_xe_sys_lb_set(0, kXe, 1), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diag_xe_loopback(0, kXe, REM_LOOPBACK, -1, -1, -1), 0) << lbtest::failedSteps();
    EXPECT_EQ(switchtest::plain(), "Warning : xe_loopback defaults to NONE\n");
    EXPECT_EQ(subSteps(), (std::vector<std::string>{
                              "diag_iphy_power( unit, port, true)\n",
                              "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)\n",
                              "diag_port_speed( unit, port, speed)\n",
                              "diag_xe_sys_lb_set( unit, port, false)\n",
                              "dsw_port_enable_set( unit, port, true)\n"}));
    // The no-loopback set-up switched system loopback off.
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 0);
}

TEST_F(XeLoopback, QueryAnswersZeroForAnUnreadableRegister) {
    ASSERT_EQ(diag_xe_sys_lb_set(0, kXe, 1), 0);
    // The PHY gone: the bus reads 0xFFFF, which is no loopback.
    board::controlExecute("phy 25 int absent on");
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 0);
    board::controlExecute("phy 25 int absent off");
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 1);
    // A transaction that never completes.
    board::controlExecute("chip-fault miim-hang 1");
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 0);
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 1);
}

TEST_F(XeLoopback, AStuckPcsBitFailsTheEnable) {
    board::controlExecute("phy 25 int loopback-stuck on");
    EXPECT_EQ(diag_xe_loopback(0, kXe, SYS_LOOPBACK, -1, -1, -1), -1);
    EXPECT_EQ(switchtest::plain(), "SYS loopback enable failed\n");
    EXPECT_EQ(switchtest::textsOf(3),
              (std::vector<std::string>{"diag_xe_sys_lb_set( unit, port, true)\n"}));
    EXPECT_EQ(diag_xe_sys_lb_get(0, kXe), 0);
}

TEST_F(XeLoopback, MacRemoteLoopbackTurnsWireFramesBack) {
    ASSERT_TRUE(board::setFarEnd(kXe, board::FarEnd::peer));
    ASSERT_EQ(diagDSW_xmac_rem_lb(0, kXe, 1), PASSED);
    const uint32_t in = grpkt();
    const board::Frame f = frame(3);
    board::portReceive(kXe, f);
    EXPECT_EQ(board::peerFrames(kXe), (std::vector<board::Frame>{f}));
    EXPECT_EQ(grpkt(), in);
    ASSERT_EQ(diagDSW_xmac_rem_lb(0, kXe, 0), PASSED);
    board::portReceive(kXe, f);
    EXPECT_EQ(board::peerFrames(kXe).size(), 1u);
    EXPECT_EQ(grpkt(), in + 1);
}

// On the DIR56218: a PHY loopback whose bit does not take reads back as none.
class LbReadBack : public lbtest::LoopbackTest {
  protected:
    void TearDown() override {
        board::controlExecute("phy 48 loopback-stuck off");
        LoopbackTest::TearDown();
    }
};

TEST_F(LbReadBack, GePhyLoopbackThatDoesNotTake) {
    board::controlExecute("phy 48 loopback-stuck on");
    EXPECT_EQ(diag_ge_loopback(0, 48, PHY_LOOPBACK, -1, -1), -1);
    EXPECT_EQ(switchtest::plain(), "**** Loopback NOT Set ****\n");
    int lb = -1;
    EXPECT_EQ(dsw_port_loopback_get(0, 48, &lb), 0);
    EXPECT_EQ(lb, 0);
    // No later sub-step ran: the speed and the enable after the read-back are not traced.
    for (const std::string &t : switchtest::textsOf(2))
        EXPECT_EQ(t.find("diag_port_speed"), std::string::npos) << t;
}

}  // namespace
namespace {

// The PHY loopback of a 10G port without an external PHY sets the loopback bit of its XGXS
// core's block 0 and waits for the core's link (MAC_XGXS_STAT), which the loop brings up at
// once: no far end is needed, and nothing waits out the 5 s poll.
TEST_F(XeLoopback, PhyLoopbackOfTheXgxsCoreLinksWithoutAFarEnd) {
    int link = -1;
    ASSERT_EQ(soc_phyctrl_link_get(0, kXe, &link), 0);
    EXPECT_EQ(link, 0);  // no far end
    ASSERT_EQ(dsw_port_loopback_set(0, kXe, DSW_PORT_LOOPBACK_PHY), 0);
    int lb = -1;
    EXPECT_EQ(dsw_port_loopback_get(0, kXe, &lb), 0);
    EXPECT_EQ(lb, DSW_PORT_LOOPBACK_PHY);
    ASSERT_EQ(soc_phyctrl_link_get(0, kXe, &link), 0);
    EXPECT_EQ(link, 1);
    int mode = -1;
    EXPECT_EQ(diag_port_loopback_get(0, kXe, &mode), 0);
    EXPECT_EQ(mode, 2);  // PHY
    ASSERT_EQ(dsw_port_loopback_set(0, kXe, DSW_PORT_LOOPBACK_NONE), 0);
    ASSERT_EQ(soc_phyctrl_link_get(0, kXe, &link), 0);
    EXPECT_EQ(link, 0);
}

// The identification of the port's 10G PHY on this chip: through the XGXS block (registers 2 and
// 3 of block 0) the core's identifier; through clause 45 (device 1) nothing, as the core answers
// in its PCS alone, so that check fails and shows its line.
TEST_F(XeLoopback, XgxsAndClause45Identification) {
    const uint8_t addr = uint8_t(soc_phy_addr_of_port(0, kXe));
    uint16_t pid[2] = {};
    ASSERT_EQ(diag_xphy_id(0, addr, pid), 0);
    EXPECT_EQ(pid[0], 0x0143);
    EXPECT_EQ(pid[1], 0xBD90);
    const uint32_t uid = (0x0143u << 16 | 0xBD90u) >> 10;
    EXPECT_EQ(diagDSW_xphy_oui(0, addr, "xe0", uid), PASSED);
    EXPECT_EQ(diagDSW_xphy_oui(0, addr, "xe0", uid ^ 1), FAILED);
    ASSERT_EQ(diag_xphy_id_45(0, addr, pid), 0);
    EXPECT_EQ(pid[0], 0xFFFF);
    EXPECT_EQ(pid[1], 0xFFFF);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_xphy_oui_45(0, addr, "xe0", uid), FAILED);
    const std::vector<std::string> lines = switchtest::textsOf(2);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "xe0 UID=0x3fffff (0x0050ef) model=???? (0x3f) rev=A15 (0x0f)\n"),
              lines.end())
        << ::testing::PrintToString(lines);
}

}  // namespace
