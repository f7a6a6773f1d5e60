// The generic MII and gigabit operations: against the model's copper PHY on port 6 (identified as
// a DIR5400, so phy_drv_ge drives it) with a model partner, and against a register file standing
// in for a PHY where the partner words must be exact.
#include <map>
#include <string>
#include <vector>

#include "sal/core/time.h"
#include "soc/error.h"
#include "soc/phy/genphy.h"
#include "soc/phy/phydrv.h"
#include "test/soc/phy/phy_fixture.h"

namespace {

using Log = std::vector<std::string>;
namespace ab = chip::ability;

// Brings port 6 up through probe and init with a copper PHY of the model behind it. Tests then
// call either the port-level soc_phyctrl functions or the phy_common functions directly, and check
// the PHY's registers in the model.
class GenPhyTest : public phytest::PhyTest {
  protected:
    void SetUp() override {
        phytest::PhyTest::SetUp();
        boardAddresses();
        // The identifier has to be in place before the probe, which selects the driver from it.
        // The assertion on the driver below keeps the tests from running against another one.
        identity(chip::externalPhy(6), 0x0020, 0x6040);  // DIR5400
        ASSERT_EQ(soc_phyctrl_probe(0, 6), 0);
        ASSERT_EQ(info(6).ext_pc->pd, &phy_drv_ge);
        ASSERT_EQ(soc_phyctrl_init(0, 6), 0);
    }
    // Reads the model's register itself, not through the driver, so it shows what really reached
    // the PHY.
    uint16_t reg(int r) {
        uint16_t v = 0;
        EXPECT_TRUE(chip::externalPhy(6)->read22(r, &v));
        return v;
    }
    // The partner negotiates too; what the link resolves to depends on the abilities given here.
    void partner(uint32_t abilities) {
        chip::externalPhy(6)->setPartner({chip::LinkPartner::Kind::Auto, abilities, 0, true});
    }
    void settle() {
        // Waits 12 ms for negotiation to finish. Subtracting before the signed comparison keeps
        // this right when the microsecond counter wraps: from 0xfffffff0 to 0x10 is 32.
        uint32_t start = sal_time_usecs();
        while (int32_t(sal_time_usecs() - start) < 12000) sal_usleep(1000);
    }
};

TEST_F(GenPhyTest, InitAndResolutionAgainstTheModelPartner) {
    EXPECT_EQ(reg(9), 0x0600);
    // The mask picks negotiation enable, restart, full duplex and the 1000 speed bit. Restart
    // (0x200) has to read 0 again, the other three 1.
    EXPECT_EQ(reg(0) & 0x1340, 0x1140);
    EXPECT_EQ(reg(0x1f), 0);  // the DIR5400's 0x1F/0x1D writes reach plain registers
    int speed = -1, duplex = -1, link = -1;
    // Before negotiation completes, the call succeeds and reports speed 0, so a caller cannot take
    // success alone as a valid speed.
    EXPECT_EQ(soc_phyctrl_speed_get(0, 6, &speed), 0);
    EXPECT_EQ(speed, 0);  // autonegotiation not complete yet
    partner(ab::k1000Full | ab::k100Full);
    settle();
    EXPECT_EQ(soc_phyctrl_link_get(0, 6, &link), 0);
    EXPECT_EQ(link, 1);
    EXPECT_EQ(soc_phyctrl_speed_get(0, 6, &speed), 0);
    EXPECT_EQ(soc_phyctrl_duplex_get(0, 6, &duplex), 0);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(duplex, 1);
    uint32_t mode = 0;
    EXPECT_EQ(soc_phyctrl_adv_remote_get(0, 6, &mode), 0);
    EXPECT_EQ(mode, ab::k1000Full | ab::k100Full);
    EXPECT_EQ(soc_phyctrl_ability_get(0, 6, &mode), 0);
    EXPECT_EQ(mode, 0x31dc3fu);
    // Forced: speed and duplex from control.
    EXPECT_EQ(soc_phyctrl_auto_negotiate_set(0, 6, 0), 0);
    EXPECT_EQ(soc_phyctrl_speed_set(0, 6, 100), 0);
    EXPECT_EQ(soc_phyctrl_duplex_set(0, 6, 0), 0);
    EXPECT_EQ(soc_phyctrl_speed_get(0, 6, &speed), 0);
    EXPECT_EQ(soc_phyctrl_duplex_get(0, 6, &duplex), 0);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(duplex, 0);
    // With negotiation off there is no partner advertisement to report.
    EXPECT_EQ(soc_phyctrl_adv_remote_get(0, 6, &mode), SOC_E_DISABLED);
    // Speed 0 is accepted and causes no logged access, whereas an unsupported speed is refused.
    EXPECT_TRUE(logOf([&] { EXPECT_EQ(soc_phyctrl_speed_set(0, 6, 0), 0); }).empty());
    EXPECT_EQ(soc_phyctrl_speed_set(0, 6, 2500), SOC_E_CONFIG);
}

TEST_F(GenPhyTest, AutonegotiationThatNeverCompletesTimesOut) {
    partner(ab::k1000Full);
    ASSERT_EQ(board::controlExecute("phy 6 an-hold on"), "phy 6 an-hold on");
    settle();
    int link = -1;
    uint32_t start = sal_time_usecs();
    // The call waits at least 250 ms for completion before it gives up, and it still sets link to
    // 0 along with the error.
    EXPECT_EQ(soc_phyctrl_link_get(0, 6, &link), SOC_E_BUSY);
    EXPECT_GE(int32_t(sal_time_usecs() - start), 250000);
    EXPECT_EQ(link, 0);
}

TEST_F(GenPhyTest, DisabledPortReportsNoLinkWithoutMdio) {
    // The link is given a partner and time to come up first, so the 0 below comes from the
    // disabled port and not from a missing partner.
    partner(ab::k1000Full);
    settle();
    EXPECT_EQ(soc_phyctrl_enable_set(0, 6, 0), 0);
    int link = -1, enable = -1;
    EXPECT_TRUE(logOf([&] { EXPECT_EQ(soc_phyctrl_link_get(0, 6, &link), 0); }).empty());
    EXPECT_EQ(link, 0);
    EXPECT_EQ(soc_phyctrl_enable_get(0, 6, &enable), 0);
    EXPECT_EQ(enable, 0);
}

TEST_F(GenPhyTest, StuckResetRestoresControlAndSucceeds) {
    EXPECT_EQ(soc_phyctrl_auto_negotiate_set(0, 6, 0), 0);
    EXPECT_EQ(soc_phyctrl_speed_set(0, 6, 100), 0);
    // Forced 100 full: speed bit 0x2000 and duplex bit 0x0100, negotiation off. A value unlike the
    // one after init shows whether the reset restores it.
    ASSERT_EQ(reg(0), 0x2100);
    ASSERT_EQ(board::controlExecute("phy 6 reset-stuck on"), "phy 6 reset-stuck on");
    soctest::clearMessages();
    // A reset that never completes is logged but still returns success, so callers have to rely on
    // control being written back.
    EXPECT_EQ(phy_common_fe_ge_reset(0, 6, nullptr), 0);
    EXPECT_NE(soctest::messagesOf(0x40000).find("phy_common_fe_ge_reset: timeout on u=0 p=6\n"),
              std::string::npos);
    ASSERT_EQ(board::controlExecute("phy 6 reset-stuck off"), "phy 6 reset-stuck off");
    EXPECT_EQ(reg(0), 0x2100);
}

TEST_F(GenPhyTest, AdvertisementPauseForms) {
    uint16_t ana = reg(4);
    // The fast-ethernet form cannot express transmit-only pause; it refuses and leaves register 4
    // as it was.
    EXPECT_EQ(phy_common_fe_adv_local_set(0, 6, ab::k100Full | ab::kPauseTx), SOC_E_UNAVAIL);
    EXPECT_EQ(reg(4), ana);
    EXPECT_EQ(phy_common_ge_adv_local_set(0, 6, ab::k100Full | ab::kPauseTx), 0);
    // Transmit-only pause is the asymmetric bit alone: 0x0800 + 0x0100 for 100 full + selector 1.
    // Receive-only below sets both pause bits, 0x0c00, and symmetric pause sets 0x0400 alone.
    EXPECT_EQ(reg(4), 0x0901);
    uint32_t mode = 0;
    EXPECT_EQ(phy_common_ge_adv_local_get(0, 6, &mode), 0);
    EXPECT_EQ(mode, ab::k100Full | ab::kPauseTx);
    EXPECT_EQ(phy_common_ge_adv_local_set(0, 6, ab::k1000Half | ab::kPauseRx), 0);
    EXPECT_EQ(reg(4), 0x0c01);
    EXPECT_EQ(reg(9) & 0x300, 0x100);
    EXPECT_EQ(phy_common_fe_adv_local_set(0, 6, ab::k10Half | ab::kPauseTx | ab::kPauseRx), 0);
    EXPECT_EQ(reg(4), 0x0421);
    int role = -1;
    EXPECT_EQ(soc_phyctrl_master_set(0, 6, 1), 0);
    EXPECT_EQ(soc_phyctrl_master_get(0, 6, &role), 0);
    EXPECT_EQ(role, 1);
}

// A register file standing in for a PHY, for exact partner words.
std::map<int, uint16_t> fakeRegs;
// Unit and address are ignored. A register not in the map reads as 0, because the lookup inserts a
// zero.
int fakeRead(int, uint32_t, uint32_t reg, uint16_t *v) {
    *v = fakeRegs[int(reg)];
    return 0;
}
int fakeWrite(int, uint32_t, uint32_t reg, uint16_t v) {
    fakeRegs[int(reg)] = v;
    return 0;
}

TEST_F(GenPhyTest, ResolutionByTheFirstRowThatHolds) {
    phy_ctrl_t *pc = info(6).ext_pc;
    // Replaced only after SetUp, whose probe and init need the model's PHY.
    pc->read = fakeRead;
    pc->write = fakeWrite;
    struct Case {
        const char *what;
        uint16_t ana, anp, esr, gb_ctrl, gb_stat;
        int rv, speed, duplex;
    };
    // Gigabit partner bits sit two places above the local ones: 0x0200 matches 0x0800. In the
    // third row both sides offer 1000 full, but without extended status only 0x01e1 & 0x0101 =
    // 0x0101 counts, giving 100 full. In the last row 0x0041 & 0x0021 leaves just the selector, so
    // there is no common mode.
    const Case cases[] = {
        {"1000 full both", 0x01e1, 0x01e1, 0x3000, 0x0200, 0x0800, 0, 1000, 1},
        {"1000 half", 0x01e1, 0x0021, 0x3000, 0x0100, 0x0400, 0, 1000, 0},
        {"no extended status: registers 4 and 5", 0x01e1, 0x0101, 0, 0x0200, 0x0800, 0, 100, 1},
        {"only T4 in common", 0x0201, 0x0201, 0, 0, 0, 0, 100, 0},
        {"10 full", 0x0061, 0x0041, 0, 0, 0, 0, 10, 1},
        {"nothing in common", 0x0041, 0x0021, 0, 0, 0, SOC_E_FAIL, 0, 0},
    };
    for (const Case &c : cases) {
        // Control has negotiation on, and status 0x0024 says complete with link up. The extended
        // status bit 0x100 is set only for rows with a nonzero register 15.
        fakeRegs = {{0, 0x1140},    {1, uint16_t(0x0024 | (c.esr ? 0x100 : 0))},
                    {4, c.ana},     {5, c.anp},
                    {9, c.gb_ctrl}, {10, c.gb_stat},
                    {15, c.esr}};
        int speed = -1, duplex = -1;
        EXPECT_EQ(phy_common_fe_ge_speed_get(0, 6, &speed), c.rv) << c.what;
        EXPECT_EQ(phy_common_fe_ge_duplex_get(0, 6, &duplex), c.rv) << c.what;
        if (c.rv == 0) {
            EXPECT_EQ(speed, c.speed) << c.what;
            EXPECT_EQ(duplex, c.duplex) << c.what;
        }
    }
    // Forced speed bits 13 and 6 together.
    fakeRegs = {{0, 0x2040}};
    // Negotiation is off in 0x2040, so speed comes from control, where both speed bits set name no
    // valid speed.
    int speed = 0;
    EXPECT_EQ(phy_common_fe_ge_speed_get(0, 6, &speed), SOC_E_UNAVAIL);
}

}  // namespace
