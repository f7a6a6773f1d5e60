// The 54xx drivers on the model's copper PHYs given 54xx identities: the model set-ups' writes,
// the link-down reset that puts registers back, disable, and the raw register address word.
#include <algorithm>
#include <string>
#include <vector>

#include "soc/error.h"
#include "soc/phy/phy54xx.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/phyreg.h"
#include "test/soc/phy/phy_fixture.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint16_t kId0 = 0x0020;                   // OUI 0x1018
// The model sits in bits 4 to 9 of the second ID word: (0x6050 >> 4) & 0x3f is 5, and 0x6060 gives
// 6.
constexpr uint16_t k5401 = 0x6050, k5402 = 0x6060;  // model numbers 5 and 6

class Phy54xxTest : public phytest::PhyTest {
  protected:
    void SetUp() override {
        phytest::PhyTest::SetUp();
        // Has to follow the base set-up, whose attach supplies the port names. It runs
        // soc_phyctrl_software_init again because the first run came before the address properties
        // were set.
        boardAddresses();
    }
    // Port 4's PHY (address 20), and port 3's: its default address 4 reaches port 49's PHY.
    void fit(int port, std::shared_ptr<chip::Phy> phy, uint16_t id1, phy_driver_t *expected) {
        // The identity must change before the probe, which picks the driver from it.
        identity(phy, kId0, id1);
        ASSERT_EQ(soc_phyctrl_probe(0, port), 0);
        ASSERT_EQ(info(port).ext_pc->pd, expected);
        ASSERT_EQ(soc_phyctrl_init(0, port), 0);
    }
    uint16_t reg(int port, uint32_t flags, uint16_t bank, uint8_t r) {
        uint16_t v = 0;
        EXPECT_EQ(phy_reg_ge_read(0, info(port).ext_pc, flags, bank, r, &v), 0);
        return v;
    }
};

TEST_F(Phy54xxTest, Dir5402SetupOnOddAndEvenPorts) {
    fit(3, chip::externalPhy(49), k5402, &phy_5402drv_ge);
    fit(4, chip::externalPhy(4), k5402, &phy_5402drv_ge);
    Log log = logOf([&] { EXPECT_EQ(phy_5402_setup(0, 3), 0); });
    // Port 3 gets one write more, 18=0212 to shadow 2. On both ports 0x0c20 raises bit 0x0800 of
    // 0x18 and the closing 0x0420 drops it, with the select in 0x17 and its data in 0x15 in
    // between.
    EXPECT_EQ(writes(log), (Log{"18=0212", "18=0c20", "17=0007", "15=8107", "18=0420"}));
    log = logOf([&] { EXPECT_EQ(phy_5402_setup(0, 4), 0); });
    EXPECT_EQ(writes(log), (Log{"18=0c20", "17=0007", "15=8107", "18=0420"}));
    EXPECT_EQ(reg(3, 0, 2, 0x18), 0x0212);
    EXPECT_EQ(reg(4, 0, 7, 0x15), 0x8107);
}

TEST_F(Phy54xxTest, LinkDownResetPutsRegistersBack) {
    fit(4, chip::externalPhy(4), k5402, &phy_5402drv_ge);
    ASSERT_EQ(soc_phyctrl_auto_negotiate_set(0, 4, 0), 0);
    ASSERT_EQ(soc_phyctrl_speed_set(0, 4, 100), 0);
    ASSERT_EQ(soc_phyctrl_adv_local_set(0, 4, 0x0008 | 0x0400), 0);
    ASSERT_EQ(soc_phyctrl_master_set(0, 4, 1), 0);
    uint16_t before[] = {reg(4, 0, 0, 0), reg(4, 0, 0, 4), reg(4, 0, 0, 9)};
    // Spoils shadow 0 of 0x18, so that the 0x0420 expected at the end shows the event's own set-up
    // and not what init left.
    ASSERT_EQ(phy_reg_ge_write(0, info(4).ext_pc, 0, 0, 0x18, 0x0000), 0);
    Log log = logOf([&] { EXPECT_EQ(soc_phyctrl_linkdn_evt(0, 4), 0); });
    // 0xa100 is the reset bit 0x8000 over 0x2100, the forced 100 Mb/s full duplex control value.
    EXPECT_NE(std::find(log.begin(), log.end(), "write c22 external0 addr 20 reg 0x00 data 0xa100"),
              log.end());  // the reset
    EXPECT_EQ(reg(4, 0, 0, 0), before[0]);
    EXPECT_EQ(reg(4, 0, 0, 4), before[1]);
    EXPECT_EQ(reg(4, 0, 0, 9), before[2]);
    EXPECT_EQ(reg(4, 0, 0, 0x18), 0x0420);  // the set-up ran again
}

TEST_F(Phy54xxTest, DisableAndTheAddressWord) {
    fit(4, chip::externalPhy(4), k5402, &phy_5402drv_ge);
    fit(6, chip::externalPhy(6), k5401, &phy_5401drv_ge);
    EXPECT_EQ(soc_phyctrl_enable_set(0, 4, 0), 0);
    EXPECT_EQ(reg(4, 0, 0, 0x10) & 0x2000, 0x2000);
    EXPECT_TRUE(info(4).phy_flags & PHY_FLAGS_DISABLED);
    EXPECT_EQ(soc_phyctrl_enable_set(0, 4, 1), 0);
    EXPECT_EQ(reg(4, 0, 0, 0x10) & 0x2000, 0);
    // The 5401 has no change to show in 0x10: its disable is expected to set the port flag alone,
    // so the value from before serves as reference.
    uint16_t ecr = reg(6, 0, 0, 0x10);
    EXPECT_EQ(soc_phyctrl_enable_set(0, 6, 0), 0);
    EXPECT_EQ(reg(6, 0, 0, 0x10), ecr);
    EXPECT_TRUE(info(6).phy_flags & PHY_FLAGS_DISABLED);
    // 1000BASE-X register 1; shadow 7 of 0x1C.
    ASSERT_EQ(phy_reg_ge_write(0, info(4).ext_pc, PHY_REG_1000X, 0, 1, 0x0149), 0);
    ASSERT_EQ(phy_reg_ge_write(0, info(4).ext_pc, 0, 7, 0x1c, 0x0155), 0);
    uint32_t v = 0;
    // The address word has the register in its low byte and the bank in the next one, so 0x071c is
    // bank 7 of 0x1c; bit 0x40000000 picks the 1000BASE-X registers.
    EXPECT_EQ(soc_phyctrl_reg_read(0, 4, 0, 0x40000001, &v), 0);
    EXPECT_EQ(v, 0x0149u);
    EXPECT_EQ(soc_phyctrl_reg_read(0, 4, 0, 0x0000071c, &v), 0);
    // Reading gives the shadow number back in bits 10 and up: 7 << 10 is 0x1c00, plus the stored
    // 0x0155.
    EXPECT_EQ(v, 0x1d55u);
    EXPECT_EQ(soc_phyctrl_reg_write(0, 4, 0, 0x00000315, 0x1234), 0);
    EXPECT_EQ(reg(4, 0, 3, 0x15), 0x1234);
    // Data comes before mask: 0x1234 keeps all but its low four bits, which become 0xf, giving
    // 0x123f. Swapped arguments would give 0x120f.
    EXPECT_EQ(soc_phyctrl_reg_modify(0, 4, 0, 0x00000315, 0x00ff, 0x000f), 0);
    EXPECT_EQ(reg(4, 0, 3, 0x15), 0x123f);
}

}  // namespace
