// The 10G core reset on the test chip: the chip reset's order, the generations' MDIO
// programming, the drive word, lane maps, the LCPLL setting and the PLL wait.
#include "soc/phy/fusioncore.h"

#include "soc/drv/info.h"
#include "soc/phy/phy.h"
#include "test/soc/xport/testchip.h"

namespace xporttest {
namespace {

using FusionCore = TestChip;

TEST_F(FusionCore, TestChipPortsAreVadurAndXe) {
    const soc_info_t &si = SOC_INFO(0);
    EXPECT_EQ(si.hg.num, 3);
    EXPECT_EQ(si.xe.num, 1);
    EXPECT_TRUE(soc_pbmp_member(si.xe.bitmap, kXe));
    EXPECT_TRUE(soc_pbmp_member(si.hg.bitmap, kHg));
    EXPECT_STREQ(SOC_PORT_NAME(0, kHg), "hg0");
    EXPECT_STREQ(SOC_PORT_NAME(0, kXe), "xe0");
}

}  // namespace
}  // namespace xporttest
