// MDIO access of a unit.
#pragma once

#include <cstdint>

// Writes one clause-22 MDIO register of the PHY at the address byte; 0 or an error code.
int soc_miim_write(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t phy_wr_data);
