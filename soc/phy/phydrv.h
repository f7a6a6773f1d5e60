// The PHY driver tables a port's PHY records can point at (besides phy_null and phy_nocxn of
// soc/phy/phy.h).
#pragma once

#include "soc/phy/phyctrl.h"

extern phy_driver_t phy_drv_fe;
extern phy_driver_t phy_drv_ge;
extern phy_driver_t phy_5401drv_ge;
extern phy_driver_t phy_5402drv_ge;
extern phy_driver_t phy_5404drv_ge;
extern phy_driver_t phy_5411drv_ge;
extern phy_driver_t phy_5424drv_ge;
extern phy_driver_t phy_5464drv_ge;
extern phy_driver_t phy_serdes_ge;
extern phy_driver_t phy_serdescombo_ge;
extern phy_driver_t phy_56xxxdrv_ge;
extern phy_driver_t phy_xgxs_hg;
