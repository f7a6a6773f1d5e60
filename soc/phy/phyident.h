// PHY identification of a unit's ports and the register conventions the PHY drivers share.
#pragma once

#include "soc/phy/phyctrl.h"

// Stores every front-panel port's external and internal MDIO address bytes; 0.
int soc_phy_init(int unit);
// Identifies the port's PHYs: sets each record's driver (null when absent) and the port's PHY
// information; 0 or the MDIO reads' failure.
int soc_phy_probe(int unit, int port, phy_ctrl_t *ext_pc, phy_ctrl_t *int_pc);
// MII register 0's duplex bit and speed bits through the port's external record.
int phy_common_fe_ge_duplex_set(int unit, int port, int duplex);
int phy_common_fe_ge_speed_set(int unit, int port, int speed);
