// The board's MDIO address map of the switch chip's ports, which the chip driver's unit
// initialisation calls back (after the PHY software set-up, before the chip reset).
#pragma once

#include <cstdint>

// Gives the external PHYs of the DIR56218 unit their MII addresses; other units stay unchanged.
void diag_phy_map(int unit);
// Records one port's external PHY address in the driver's PHY information and reverse map, and
// on a Zedovira-family chip in the CMIC's address map. 0.
int diag_phy_map_port(int unit, int port, uint8_t address);
// The CMIC's external PHY address map: the port's PHY_ID field and MIIM_ADDR_MAP_ENABLE, each
// written only when it changes. 0.
int diag_cmic_phy_map(int unit, int port, uint8_t address);
