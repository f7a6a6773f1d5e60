// The 10-Gigabit cores of XAUI and VaDur ports.
#pragma once

#include "soc/chip.h"

// Resets and configures the port's 10-Gigabit core for the speed in Mb/s (12000 selects the
// 12 Gb/s LCPLL setting of a VaDur port; 0 or less leaves it); 0, also when the PLL did not lock
// (reported only), or the first failing access's code.
int soc_fusioncore_reset(int unit, int port, int speed);

// The port's field of CMIC_XGXS_PLL_CONTROL_1 and its CMIC_XGXS_MDIO_CONFIG register, for ports
// 24 to 27 of the chip families that have them; -1 otherwise.
int _xmac_pll_control_field(int unit, int port);
int _xmac_mdio_config_reg(int unit, int port);

// Whether the 10G driver's debug classes (verbose and 10G) are on.
bool soc_xmac_debug(int unit);
// Whether the port is in the unit's LMD port bitmap.
bool soc_xmac_lmd_port(int unit, int port);
