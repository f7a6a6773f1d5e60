// The combo and 56XXX SerDes drivers over the model's SerDes: init on fiber (past a slow reset)
// and behind an external PHY, the transmit driver controls, the stop reasons and the power-down
// bit, the speed and duplex notifications (a failing one leaves no reason behind), 2.5 Gb/s against
// a bay partner, and SGMII following the copper PHY.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/chip/serdes.h"
#include "sal/core/time.h"
#include "soc/error.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/serdes.h"
#include "test/soc/phy/phy_fixture.h"

namespace {

namespace ab = chip::ability;

class SerdesTest : public phytest::PhyTest {
  protected:
    // Port 1's SerDes facing the line: nothing answers at its default external address.
    void lineSide1() {
        chip::externalPhy(46)->setAbsent(true);
        ASSERT_EQ(soc_phyctrl_probe(0, 1), 0);
        ASSERT_EQ(info(1).ext_pc, nullptr);
        ASSERT_EQ(info(1).int_pc->pd, &phy_serdescombo_ge);
        ASSERT_EQ(soc_phyctrl_init(0, 1), 0);
    }
    uint16_t sd(int port, uint16_t block, uint8_t reg) {
        uint32_t v = 0xdead;
        EXPECT_EQ(soc_phyctrl_reg_read(0, port, 1, (uint32_t(block) << 8) | reg, &v), 0);
        return uint16_t(v);
    }
    bool poweredDown(int port) { return sd(port, 0, 0) & 0x0800; }
    int notify(int port, soc_phy_event_t event, uint32_t value) {
        return info(port).int_pc->pd->pd_notify(0, port, event, value);
    }
    void settle() {
        uint32_t start = sal_time_usecs();
        while (int32_t(sal_time_usecs() - start) < 12000) sal_usleep(1000);
    }
};

TEST_F(SerdesTest, ComboInitOnTheLineAndTransmitControls) {
    lineSide1();
    EXPECT_TRUE(info(1).phy_flags & PHY_FLAGS_FIBER);
    EXPECT_EQ(info(1).int_pc->fiber.autoneg_advert, 0xca0u);
    EXPECT_EQ(sd(1, 5, 0x17), 0x9e90);
    EXPECT_EQ(sd(1, 2, 0x1b), 1);
    EXPECT_EQ(sd(1, 2, 0x10) & 1, 0);
    EXPECT_EQ(soc_phyctrl_control_set(0, 1, 2, 7), 0);
    EXPECT_EQ((sd(1, 5, 0x17) >> 8) & 0xf, 0xe);
    uint32_t v = 0;
    EXPECT_EQ(soc_phyctrl_control_get(0, 1, 2, &v), 0);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(soc_phyctrl_control_get(0, 1, 1, &v), 0);
    EXPECT_EQ(v, 9u);
    EXPECT_EQ(soc_phyctrl_control_set(0, 1, 0, 1), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_phyctrl_control_set(0, 1, 4, 1), SOC_E_PARAM);
    // A medium advertisement is cut to what the port can do.
    soc_phy_config_t cfg = info(1).int_pc->fiber;
    cfg.autoneg_advert = 0xffffffff;
    EXPECT_EQ(soc_phyctrl_medium_config_set(0, 1, 2, &cfg), 0);
    EXPECT_EQ(info(1).int_pc->fiber.autoneg_advert, 0xca0u);
    EXPECT_EQ(soc_phyctrl_medium_config_set(0, 1, 1, &cfg), SOC_E_CONFIG);
}

TEST_F(SerdesTest, BayPartnerAt2500AndPause) {
    lineSide1();
    chip::internalPhy(1)->setPartner(
        {chip::LinkPartner::Kind::Auto,
         ab::k1000Full | ab::k1000Half | ab::k2500Full | ab::kPauseTx | ab::kPauseRx, 0, true});
    settle();
    int link = 0, speed = 0;
    EXPECT_EQ(soc_phyctrl_link_get(0, 1, &link), 0);
    EXPECT_EQ(link, 1);
    EXPECT_EQ(soc_phyctrl_speed_get(0, 1, &speed), 0);
    EXPECT_EQ(speed, 2500);
    uint32_t mode = 0;
    EXPECT_EQ(soc_phyctrl_adv_remote_get(0, 1, &mode), 0);
    EXPECT_EQ(mode, 0xcb0u);
    // Powered down, the line goes.
    EXPECT_EQ(soc_phyctrl_enable_set(0, 1, 0), 0);
    EXPECT_TRUE(poweredDown(1));
    EXPECT_EQ(soc_phyctrl_link_get(0, 1, &link), 0);
    EXPECT_EQ(link, 0);
}

TEST_F(SerdesTest, StopReasonsAndThePowerDownBit) {
    lineSide1();
    struct Step {
        soc_phy_event_t event;
        uint32_t reasons;
        bool down;
    };
    const Step steps[] = {
        {phyEventStop, PHY_STOP_MAC_DISABLED, false},
        {phyEventStop, PHY_STOP_COPPER, true},
        {phyEventResume, PHY_STOP_COPPER, false},
        {phyEventResume, PHY_STOP_MAC_DISABLED, false},
        {phyEventStop, PHY_STOP_DRAIN, true},
        {phyEventStop, PHY_STOP_DRAIN, true},
        {phyEventResume, PHY_STOP_DRAIN, false},  // reasons are bits, not counts
        {phyEventStop, PHY_STOP_PHY_DISABLED, true},
        {phyEventResume, PHY_STOP_PHY_DISABLED, false},
    };
    int i = 0;
    for (const Step &s : steps) {
        EXPECT_EQ(notify(1, s.event, s.reasons), 0) << i;
        EXPECT_EQ(poweredDown(1), s.down) << i;
        ++i;
    }
    EXPECT_EQ(info(1).int_pc->stop, 0u);
    // 1000BASE-X takes no 100 Mb/s; a duplex notification on fiber forces full.
    EXPECT_EQ(notify(1, phyEventSpeed, 100), SOC_E_CONFIG);
    EXPECT_EQ(info(1).int_pc->stop, 0u);
    EXPECT_EQ(notify(1, phyEventDuplex, 0), 0);
    EXPECT_EQ(sd(1, 0, 0) & 0x0100, 0x0100);
    EXPECT_EQ(notify(1, phyEventAutoneg, 0), 0);
    EXPECT_EQ(sd(1, 0, 0) & 0x1000, 0);
    EXPECT_EQ(notify(1, soc_phy_event_t(6), 0), SOC_E_PARAM);
}

// A SerDes reset that outlasts the init's sleep (one tick, which may end at once): control read
// back mid-reset must not carry the reset bit into the init's modify, which would start the
// reset again and, within its time, again with every later change of control.
TEST_F(SerdesTest, ComboInitWaitsOutASlowReset) {
    auto phy = std::dynamic_pointer_cast<chip::SerdesPhy>(chip::internalPhy(1));
    ASSERT_NE(phy, nullptr);
    struct Restore {
        std::shared_ptr<chip::SerdesPhy> phy;
        ~Restore() { phy->setResetTime(1'000'000); }
    } restore{phy};
    phy->setResetTime(30'000'000);  // beyond one tick of 1/60 s
    std::vector<std::string> w = writes(logOf([&] { lineSide1(); }));
    EXPECT_EQ(std::count_if(w.begin(), w.end(),
                            [](const std::string &x) {
                                return x.rfind("00=", 0) == 0 &&
                                       (std::stoul(x.substr(3), nullptr, 16) & 0x8000);
                            }),
              1);
    EXPECT_EQ(sd(1, 0, 0) & 0x9000, 0x1000);  // out of reset, autonegotiation on
    EXPECT_EQ(notify(1, phyEventStop, PHY_STOP_COPPER | PHY_STOP_MAC_DISABLED), 0);
    EXPECT_TRUE(poweredDown(1));
}

TEST_F(SerdesTest, Serdes56xxxDriveWordAndNotifications) {
    boardAddresses();
    ASSERT_EQ(soc_phyctrl_probe(0, 24), 0);
    ASSERT_EQ(soc_phyctrl_init(0, 24), 0);
    EXPECT_EQ(sd(24, 1, 0x10), 0xfe00);
    EXPECT_EQ(sd(24, 0, 0) & 0x1200, 0x1000);  // autonegotiation on (restart self-clears)
    EXPECT_EQ(notify(24, phyEventAutoneg, 1), SOC_E_PARAM);
    // Behind port 6's external PHY: copper drive word, SGMII once told.
    ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
    ASSERT_EQ(info(6).int_pc->pd, &phy_56xxxdrv_ge);
    ASSERT_EQ(info(6).int_pc->pd->pd_init(0, 6), 0);
    EXPECT_EQ(sd(6, 1, 0x10), 0xce00);
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventInterface, SOC_PORT_IF_SGMII), 0);
    EXPECT_EQ(sd(6, 0, 0x14) & 1, 1);
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventSpeed, 100), 0);
    EXPECT_EQ(sd(6, 0, 0) & 0x2040, 0x2000);
    EXPECT_EQ(info(6).int_pc->stop, 0u);
    // The SGMII partner word follows the copper link.
    chip::externalPhy(6)->setPartner({chip::LinkPartner::Kind::Auto, ab::k1000Full, 0, true});
    ASSERT_EQ(info(6).int_pc->pd->pd_an_set(0, 6, 1), 0);
    settle();
    int speed = 0;
    EXPECT_EQ(info(6).int_pc->pd->pd_speed_get(0, 6, &speed), 0);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(sd(6, 0, 5), 0x9801);
}

TEST_F(SerdesTest, Serdes56xxxInitPastAStuckReset) {
    ASSERT_EQ(board::controlExecute("phy 24 int reset-stuck on"), "phy 24 reset-stuck on");
    ASSERT_EQ(soc_phyctrl_probe(0, 24), 0);
    EXPECT_EQ(soc_phyctrl_init(0, 24), 0);
    EXPECT_NE(soctest::messagesOf(DK_CM_WARN).find("Combo SerDes reset failed: u=0 p=24\n"),
              std::string::npos);
    EXPECT_EQ(sd(24, 1, 0x10), 0xfe00);  // the init went on
}

TEST_F(SerdesTest, FailedNotificationLeavesNoReason) {
    boardAddresses();
    ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
    ASSERT_EQ(info(6).int_pc->pd->pd_init(0, 6), 0);
    miim().hang(1);
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventDuplex, 0), SOC_E_TIMEOUT);
    EXPECT_EQ(info(6).int_pc->stop, 0u);
    EXPECT_FALSE(poweredDown(6));
    // A speed the SGMII bits cannot take, after the stop was added.
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventInterface, SOC_PORT_IF_SGMII), 0);
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventSpeed, 2500), SOC_E_CONFIG);
    EXPECT_EQ(info(6).int_pc->stop, 0u);
    EXPECT_FALSE(poweredDown(6));
    // A reason that was already there stays.
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventStop, PHY_STOP_SPEED_CHANGE | PHY_STOP_COPPER), 0);
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventSpeed, 2500), SOC_E_CONFIG);
    EXPECT_EQ(info(6).int_pc->stop, PHY_STOP_SPEED_CHANGE | PHY_STOP_COPPER);
    EXPECT_TRUE(poweredDown(6));
}

}  // namespace
