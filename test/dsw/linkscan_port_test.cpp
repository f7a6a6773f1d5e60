// Link scan with the port module behind it over the chip model: a link-up report of an external
// copper port, loopback through link scan's forcing, and the information record of a linked
// port and of a stacking port.
#include <string>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "dsw/linkscan.h"
#include "dsw/port/port.h"
#include "host/board/phy_wiring.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/board_phys.h"
#include "host/chip/mac.h"
#include "host/chip/phy.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/linkscan_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using lstest::waitFor;

class LinkscanPortTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        cfg.set("miim_timeout_usec", "20000");
        // The board's external PHY addresses, as the diagnostic layer sets them.
        for (const board::PhyWiring &w : board::phyWiring()) {
            if (w.extAddr < 0) continue;
            cfg.set(std::string("port_phy_addr_ge") + std::to_string(w.port - 1),
                    std::to_string(w.extAddr));
        }
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(dsw_init(0), 0);
        lstest::clearSeen();
        ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
        soctest::clearMessages();
    }
    void TearDown() override {
        dsw_linkscan_enable_set(0, 0);
        dsw_linkscan_detach(0);
        dswtest::switchApiDown(0);
        board::controlExecute("phy 31 loopback-link normal");
        board::resetPorts();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    static std::string reportsOf(int port) { return lstest::reportsOf("A", port); }
    static chip::MacView mac(int port) {
        chip::MacView v;
        EXPECT_TRUE(chip::switchChip().mac().view(port, &v));
        return v;
    }
    static bool forced(int port) {
        return (SOC_PERSIST(0)->lc_pbm_override_ports.pbits[port / 32] >> (port % 32)) & 1;
    }
    // Port 6 linked at the far end and reported up by the scan.
    void linkedPort6() {
        ASSERT_TRUE(board::setFarEnd(6, board::FarEnd::peer));
        ASSERT_EQ(dsw_linkscan_mode_set(0, 6, DSW_LINKSCAN_MODE_SW), 0);
        ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
        ASSERT_TRUE(waitFor([] { return reportsOf(6) == "0 1"; }, 30000000));
    }
    soctest::ScopedConfig cfg;
};

TEST_F(LinkscanPortTest, AnExternalCopperPortIsReportedUp) {
    linkedPort6();
    const std::string log = soctest::messagesOf(0x100000);
    EXPECT_NE(log.find("Port ge5: link down\n"), std::string::npos);
    EXPECT_NE(log.find("Port ge5: link up (1000Mb Full Duplex Copper)\n"), std::string::npos);
    uint32_t lo = 0;
    chip::switchChip().sbusRegister(chip::SbusBlocks::registerAddress("EPC_LINK_BMAP"), &lo);
    EXPECT_EQ(lo >> 6 & 1, 1u);
    EXPECT_TRUE(mac(6).rxEnable && mac(6).txEnable);
}

TEST_F(LinkscanPortTest, LoopbackForcesTheLinkThroughLinkScan) {
    ASSERT_EQ(dsw_linkscan_mode_set(0, 31, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    ASSERT_TRUE(waitFor([] { return reportsOf(31) == "0"; }, 30000000));
    EXPECT_FALSE(mac(31).rxEnable);

    // PHY loopback of a blade port's SerDes that never links: -9 after the PHY layer's wait, the
    // MAC left disabled and the forcing released.
    ASSERT_EQ(board::controlExecute("phy 31 loopback-link never"), "phy 31 loopback-link never");
    {
        qeltest::ScopedTimeScale fast(20);  // the 5 s wait
        EXPECT_EQ(dsw_port_loopback_set(0, 31, 2), -9);
    }
    EXPECT_FALSE(mac(31).rxEnable);
    EXPECT_FALSE(forced(31));

    // MAC loopback: forced up, reported up without the PHY's link.
    ASSERT_EQ(dsw_port_loopback_set(0, 31, 1), 0);
    int lb = -1;
    EXPECT_EQ(dsw_port_loopback_get(0, 31, &lb), 0);
    EXPECT_EQ(lb, 1);
    EXPECT_TRUE(mac(31).loopback);
    EXPECT_TRUE(forced(31));
    EXPECT_TRUE(waitFor([] { return reportsOf(31) == "0 1"; }));
    int link = -1;
    EXPECT_EQ(dsw_port_link_status_get(0, 31, &link), 0);
    EXPECT_EQ(link, 1);

    // 0 clears both loopbacks and the forcing: down, as the PHY is.
    ASSERT_EQ(dsw_port_loopback_set(0, 31, 0), 0);
    EXPECT_EQ(dsw_port_loopback_get(0, 31, &lb), 0);
    EXPECT_EQ(lb, 0);
    EXPECT_FALSE(mac(31).loopback);
    EXPECT_FALSE(forced(31));
    EXPECT_TRUE(waitFor([] { return reportsOf(31) == "0 1 0"; }));
}

// A speed change of a linked external port: the PHY relinks as slowly as a real one, link scan
// sees it go down and come back, and the port module sets the MAC to the PHY's new speed within
// 3 s; back to autonegotiation both are at 1,000 again.
TEST_F(LinkscanPortTest, SpeedChangesReachTheMacThroughLinkScan) {
    constexpr int kExternal1 = 48;
    ASSERT_TRUE(board::setFarEnd(kExternal1, board::FarEnd::peer));
    ASSERT_EQ(dsw_linkscan_mode_set(0, kExternal1, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 250000), 0);
    ASSERT_TRUE(waitFor([] { return reportsOf(kExternal1) == "0 1"; }, 30000000));
    ASSERT_EQ(mac(kExternal1).speed, 1000);
    const auto both = [](int speed) {
        return waitFor(
            [&] {
                return mac(kExternal1).speed == speed &&
                       chip::externalPhy(kExternal1)->line().speed == speed;
            },
            3000000);
    };
    ASSERT_EQ(dsw_port_speed_set(0, kExternal1, 100), 0);
    EXPECT_TRUE(both(100)) << reportsOf(kExternal1);
    EXPECT_TRUE(waitFor([] { return reportsOf(kExternal1) == "0 1 0 1"; }, 3000000))
        << reportsOf(kExternal1);
    int speed = 0;
    EXPECT_EQ(dsw_port_speed_get(0, kExternal1, &speed), 0);
    EXPECT_EQ(speed, 100);
    ASSERT_EQ(dsw_port_autoneg_set(0, kExternal1, 1), 0);
    EXPECT_TRUE(both(1000)) << reportsOf(kExternal1);
    EXPECT_TRUE(waitFor([] { return reportsOf(kExternal1) == "0 1 0 1 0 1"; }, 3000000))
        << reportsOf(kExternal1);
    EXPECT_EQ(dsw_port_speed_get(0, kExternal1, &speed), 0);
    EXPECT_EQ(speed, 1000);
}

TEST_F(LinkscanPortTest, InformationOfALinkedAndOfAStackingPort) {
    linkedPort6();
    dsw_port_info_t info;
    ASSERT_EQ(dsw_port_info_get(0, 6, &info), 0);
    EXPECT_EQ(info.linkstatus, 1);
    EXPECT_EQ(info.enable, 1);
    EXPECT_EQ(info.speed, 1000);
    EXPECT_EQ(info.duplex, 1);
    EXPECT_EQ(info.linkscan, DSW_LINKSCAN_MODE_SW);
    EXPECT_NE(info.autoneg, 0);
    EXPECT_NE(info.local_advert, 0u);
    EXPECT_EQ(info.remote_advert_valid, 1);
    EXPECT_NE(info.frame_max, 0);
    // The MAC's loopback, no-loopback, and the PHY's loopback and autonegotiation bits.
    EXPECT_EQ(info.ability & 0x3c0000u, 0x3c0000u);
    EXPECT_NE(info.ability & 0x20u, 0u);  // 1000 full in common

    // Setting everything with autonegotiation on leaves out speed, duplex and pause; so does a
    // save on the negotiating port.
    dsw_port_info_t set = info;
    (void)dsw_port_info_set(0, 6, &set);  // settings of modules not built yet answer -16
    EXPECT_EQ(set.action_mask & DSW_PORT_ATTR_NEGOTIATED, 0u);
    dsw_port_info_t saved;
    ASSERT_EQ(dsw_port_info_save(0, 6, &saved), 0);
    EXPECT_EQ(saved.action_mask & DSW_PORT_ATTR_NEGOTIATED, 0u);
    EXPECT_NE(saved.action_mask & DSW_PORT_ATTR_AUTONEG, 0u);

    // A stacking port: only the fields of the stacking masks read.
    dsw_port_info_t st;
    ASSERT_EQ(dsw_port_info_get(0, 1, &st), 0);
    EXPECT_EQ(st.action_mask, DSW_PORT_ATTR_STACKING_MASK | DSW_PORT_ATTR_STACKING_ZIR);
    EXPECT_EQ(st.vlanfilter, 0u);
    EXPECT_EQ(st.untagged_vlan, 0);
    EXPECT_EQ(st.local_advert, 0u);
    EXPECT_EQ(st.mdix, 0);
    EXPECT_EQ(st.mcast_limit, 0);
}

}  // namespace
