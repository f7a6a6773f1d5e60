// The port loopback modes on the DIR56218 model: each mode's sub-steps as the message hook gets
// them (kind 2, the failing one as kind 3), what the mode leaves in the port and its PHYs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "diag/core/config.h"
#include "diag/switch/filter.h"
#include "diag/switch/loopback.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/phyTools.h"
#include "diag/switch/regTools.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/linkscan.h"
#include "host/board/ports.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "test/diag/switch/lb_fixture.h"
#include "test/diag/switch/sfp_module.h"

namespace {

constexpr int kExt1 = 48, kExt8 = 7, kSerdes1 = 37;

class LbModesTest : public lbtest::LoopbackTest {
  protected:
    // The set-up's own sub-steps, without the register accesses of the calls inside them.
    static std::vector<std::string> subSteps() {
        std::vector<std::string> out;
        for (const std::string &t : switchtest::textsOf(2))
            if (t.rfind("soc_miim", 0) != 0) out.push_back(t);
        return out;
    }
    // Link scanning on the ports, as their bring-up leaves it: the link waits need it.
    static void scan(std::initializer_list<int> ports) {
        for (int p : ports) ASSERT_EQ(dsw_linkscan_mode_set(0, p, DSW_LINKSCAN_MODE_SW), 0);
        ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    }
    static int loopback(int port) {
        int lb = -1;
        EXPECT_EQ(dsw_port_loopback_get(0, port, &lb), 0);
        return lb;
    }
};

const std::vector<std::string> kNone = {
    "diag_iphy_power( unit, port, true)\n",
    "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)\n",
    "diag_port_speed( unit, port, speed)\n", "diag_port_master( unit, port, PORT_AUTO)\n",
    "dsw_port_enable_set( unit, port, true)\n"};
const std::vector<std::string> kMac = {"diag_iphy_power( unit, port, false)\n",
                                       "dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_MAC)\n",
                                       "dsw_port_loopback_get(unit, port, &lb)\n",
                                       "diag_port_speed( unit, port, speed)\n",
                                       "dsw_port_enable_set( unit, port, true)\n"};

TEST_F(LbModesTest, NoLoopbackWithAndWithoutPair) {
    ASSERT_EQ(diag_ge_loopback(0, kExt1, MAC_LOOPBACK, -1, -1), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diag_ge_loopback(0, kExt1, NO_LOOPBACK, -1, -1), 0);
    EXPECT_EQ(subSteps(), kNone);
    EXPECT_EQ(loopback(kExt1), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diag_ge_loopback(0, kExt1, NO_LOOPBACK, kExt8, -1), 0);
    std::vector<std::string> want = kNone;
    for (const char *t :
         {"dsw_port_loopback_set(unit, pair, DSW_PORT_LOOPBACK_NONE)\n",
          "diag_port_speed( unit, pair, speed)\n", "diag_port_master( unit, pair, PORT_AUTO)\n",
          "dsw_port_enable_set( unit, pair, true)\n"})
        want.push_back(t);
    EXPECT_EQ(subSteps(), want);
    // The pair's internal PHY power is left as it was: no power sub-step for it.
    EXPECT_TRUE(switchtest::textsOf(3).empty());
}

TEST_F(LbModesTest, MacPhyFallbackAndUnknownMode) {
    EXPECT_EQ(diag_ge_loopback(0, kExt1, MAC_LOOPBACK, -1, -1), 0);
    EXPECT_EQ(subSteps(), kMac);
    EXPECT_EQ(loopback(kExt1), 1);
    int mode = -1;
    EXPECT_EQ(diagDSW_loopback_get(0, kExt1, &mode), PASSED);
    EXPECT_EQ(mode, 1);
    // PHY loopback on a port without an external PHY falls back to MAC loopback.
    switchtest::clearRecords();
    EXPECT_EQ(diag_ge_loopback(0, kSerdes1, PHY_LOOPBACK, -1, -1), 0);
    EXPECT_EQ(switchtest::plain(), "Using MAC loopback on unit 0 port 37\n");
    EXPECT_EQ(subSteps(), kMac);
    EXPECT_EQ(loopback(kSerdes1), 1);
    // PHY loopback where there is an external PHY.
    switchtest::clearRecords();
    EXPECT_EQ(diag_ge_loopback(0, kExt1, PHY_LOOPBACK, -1, -1), 0);
    EXPECT_EQ(switchtest::plain(), "");
    EXPECT_EQ(loopback(kExt1), 2);
    switchtest::clearRecords();
    EXPECT_EQ(diag_ge_loopback(0, kExt1, 7, -1, -1), 0);
    EXPECT_EQ(switchtest::plain(), "Warning : ge_loopback defaults to NONE\n");
    EXPECT_EQ(subSteps(), kNone);
    EXPECT_EQ(loopback(kExt1), 0);
    EXPECT_EQ(diagDSW_port_loopback(0, 0, -1, MAC_LOOPBACK), FAILED);  // the CPU port: no class
}

TEST_F(LbModesTest, ExternalLoopbacks) {
    scan({kExt1, kSerdes1});
    switchtest::clearRecords();
    // External 1: the copper PHY's own external loopback links without a far end.
    EXPECT_EQ(diag_ge_loopback(0, kExt1, EXT_LOOPBACK, -1, -1), 0) << lbtest::failedSteps();
    EXPECT_EQ(subSteps().front(), "dsw_port_enable_set( unit, port, true)\n");
    EXPECT_EQ(subSteps()[1], "diag_phy_ext_lb( unit, port, speed)\n");
    EXPECT_EQ(diag_phy_ext_lb_get(0, kExt1), 1);
    int mode = -1;
    EXPECT_EQ(diagDSW_loopback_get(0, kExt1, &mode), PASSED);
    EXPECT_EQ(mode, EXT_LOOPBACK);
    EXPECT_EQ(diag_phy_ext_lb_set(0, kExt1, 0), 0);
    // SerDes 1 over a plug links; with no far end the wait gives up after 10 s.
    ASSERT_TRUE(board::setFarEnd(kSerdes1, board::FarEnd::plug));
    ASSERT_EQ(diag_port_link(0, kSerdes1, 1), PASSED);
    switchtest::clearRecords();
    EXPECT_EQ(diag_ge_loopback(0, kSerdes1, EXT_LOOPBACK, -1, -1), 0) << lbtest::failedSteps();
    EXPECT_EQ(subSteps().back(), "diag_wait_for_link(unit, port, 10)\n");
    ASSERT_TRUE(board::setFarEnd(kSerdes1, board::FarEnd::none));
    switchtest::clearRecords();
    {
        qeltest::ScopedTimeScale fast(20);  // the 10 s give-up is target time
        EXPECT_EQ(diag_ge_loopback(0, kSerdes1, EXT_LOOPBACK, -1, -1), -1);
    }
    EXPECT_EQ(switchtest::plain(), "# No Link (unit:0 port:37)\n");
    EXPECT_EQ(switchtest::textsOf(3),
              (std::vector<std::string>{"diag_wait_for_link(unit, port, 10)\n"}));
}

TEST_F(LbModesTest, PairOverACable) {
    scan({kExt1, kExt8});
    ASSERT_TRUE(board::setFarEnd(kExt1, board::FarEnd::cable, kExt8));
    for (int p : {kExt1, kExt8}) ASSERT_EQ(diag_port_link(0, p, 1), PASSED);
    EXPECT_EQ(diag_ge_loopback(0, kExt1, PAIR_LOOPBACK, kExt8, -1), 0) << lbtest::failedSteps();
    EXPECT_EQ(subSteps().back(), "diag_wait_for_pair(unit, port, unit, pair, 5)\n");
    EXPECT_EQ(diagDSW_pair_loopback(0, kExt1, 0, kExt8, -1, NO_LOOPBACK), PASSED);
}

// The VaDur set-up's source switch: two looped set-ups save the source once, the next
// no-loopback set-up restores it. (No DIR56218 port is a VaDur port; the set-up runs on any.)
TEST_F(LbModesTest, VaDurSourceSwitch) {
    diag_dma_src_set(0, 0, 0);
    ASSERT_EQ(diag_hg_loopback(0, kExt1, MAC_LOOPBACK), 0);
    int mod = -1, port = -1;
    diag_dma_src_get(0, &mod, &port);
    EXPECT_EQ(mod, 9);
    EXPECT_EQ(port, 0);         // the CPU port
    diag_dma_src_set(0, 3, 5);  // what a second set-up would save, were it to save again
    ASSERT_EQ(diag_hg_loopback(0, kExt1, EXT_LOOPBACK), 0);
    EXPECT_EQ(diagHGSavedMod[0], 0);
    switchtest::clearRecords();
    ASSERT_EQ(diag_hg_loopback(0, kExt1, 5), 0);
    EXPECT_EQ(switchtest::plain(), "Warning : hg_loopback defaults to NONE\n");
    diag_dma_src_get(0, &mod, &port);
    EXPECT_EQ(mod, 0);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(diagHGLoop[0], 0);
    EXPECT_EQ(loopback(kExt1), 0);
}

// SerDes 1 as a port reached through an SFP module, as the application of a board with SFP ports
// answers for it, the module behind the SFP hooks: the SFP PHY's external loopback and its
// read-back, the link wait without the copper PHY's retry, a lower speed without a loopback,
// the remote loopback bit; the port loopback set-up itself waits for link only.
TEST_F(LbModesTest, SfpPortLoopbacks) {
    scan({kSerdes1});
    diagDSW_sfp_set_get(sfptest::sfpSet, sfptest::sfpGet);
    diagDSW_sfp_port_set([](int unit, int port) { return unit == 0 && port == kSerdes1 ? 1 : 0; });
    struct Restore {
        ~Restore() { diagDSW_sfp_port_set(nullptr); }
    } restore;
    sfptest::Sfp &sfp = sfptest::sfp();
    sfp = sfptest::Sfp{};
    sfp.regs[29] = 0xffe0;  // upper bits kept by the page selects
    EXPECT_EQ(diag_sfp_port(0, kSerdes1), 1);
    EXPECT_EQ(diag_sfp_port(0, kExt1), 0);
    ASSERT_TRUE(board::setFarEnd(kSerdes1, board::FarEnd::plug));
    ASSERT_EQ(diag_port_link(0, kSerdes1, 1), PASSED);

    switchtest::clearRecords();
    EXPECT_EQ(diag_ge_loopback(0, kSerdes1, EXT_LOOPBACK, -1, -1), 0) << lbtest::failedSteps();
    EXPECT_EQ(subSteps().back(), "diag_wait_for_link(unit, port, 10)\n");
    EXPECT_TRUE(sfp.log.empty());

    switchtest::clearRecords();
    EXPECT_EQ(diag_phy_ext_lb(0, kSerdes1, 1000), 0) << lbtest::failedSteps();
    const std::vector<std::string> info = switchtest::textsOf(2);
    ASSERT_GE(info.size(), 3u);
    EXPECT_EQ(info[0], "_diag_phy_ext_lb(unit, port, speed)\n");
    EXPECT_EQ(info[1], "diag_sfp_ext_lb_set(unit, port, true)\n");
    EXPECT_EQ(info[2], "diag_port_speed(unit, port, 1000)\n");
    EXPECT_EQ(sfp.pages[18] & 1, 1);
    EXPECT_EQ(switchtest::plain(), "");  // linked: no retry
    sfp.log.clear();
    EXPECT_EQ(diag_phy_ext_lb_get(0, kSerdes1), 1);
    EXPECT_EQ(sfp.log, (std::vector<std::string>{"get 29", "set 29=fff2", "get 30", "get 29",
                                                 "set 29=ffe0"}));
    int mode = -1;
    EXPECT_EQ(diagDSW_loopback_get(0, kSerdes1, &mode), PASSED);
    EXPECT_EQ(mode, EXT_LOOPBACK);
    ASSERT_EQ(diag_sfp_ext_lb_set(0, kSerdes1, 0), 0);
    EXPECT_EQ(diag_phy_ext_lb_get(0, kSerdes1), 0);

    // 100 Mb/s: no loopback is needed, the negative speed made positive, then the link wait
    // (whose outcome is the link's at that speed).
    sfp.log.clear();
    switchtest::clearRecords();
    {
        qeltest::ScopedTimeScale fast(20);  // a link wait that may give up: target time
        (void)diag_phy_ext_lb(0, kSerdes1, -100);
    }
    EXPECT_EQ(switchtest::textsOf(2),
              (std::vector<std::string>{"_diag_phy_ext_lb(unit, port, speed)\n",
                                        "diag_port_speed(unit, port, speed)\n"}));
    EXPECT_TRUE(sfp.log.empty());
    uint32_t speed = 0;
    ASSERT_EQ(config_param_dswport_get(CONFIG_PARAM_SPEED, 0, kSerdes1, &speed), 1);
    EXPECT_EQ(speed, 100u);

    // Without link the SFP port gives up after the first wait.
    ASSERT_TRUE(board::setFarEnd(kSerdes1, board::FarEnd::none));
    switchtest::clearRecords();
    {
        qeltest::ScopedTimeScale fast(20);  // the give-up is target time
        EXPECT_EQ(diag_phy_ext_lb(0, kSerdes1, 1000), -1);
    }
    EXPECT_EQ(switchtest::plain(), "# No Link (unit:0 port:37)\n");

    // Remote loopback: the SFP PHY's register 0x14, bit 14.
    sfp.regs[0x14] = 0x0001;
    EXPECT_EQ(diag_phy_rem_lb_set(0, kSerdes1, 1), 0);
    EXPECT_EQ(sfp.regs[0x14], 0x4001);
    EXPECT_EQ(diag_phy_rem_lb_get(0, kSerdes1), 1);
    EXPECT_EQ(diag_phy_rem_lb_set(0, kSerdes1, 0), 0);
    EXPECT_EQ(diag_phy_rem_lb_get(0, kSerdes1), 0);

    // Back to the board's answer: no SFP port, no SFP access.
    diagDSW_sfp_port_set(nullptr);
    sfp.log.clear();
    EXPECT_EQ(diag_sfp_port(0, kSerdes1), 0);
    EXPECT_EQ(diag_phy_ext_lb_get(0, kSerdes1), 0);
    EXPECT_TRUE(sfp.log.empty());
}

}  // namespace
