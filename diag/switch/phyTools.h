// The diagnostic layer's PHY and SerDes tools and external loopback controls that the port
// control and the port commands call: a port's state in one line, the VaDur register dump, the
// SFP loopback, the PHY and SerDes register dumps and single register access.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// The port's status columns into `text` (printed when null) and its link into *link (when
// given).
diagResult diagDSW_port_info(int unit, int port, char *text, uint8_t *link);
// The VaDur port register dump; 0.
int diag_hg_port_regs(int unit, int port, const char *title);
// The SFP module's PHY loopback on or off.
int diag_sfp_ext_lb_set(int unit, int port, uint8_t on);
// The external PHY's registers (SKIPPED without one), the internal SerDes' registers and a
// 10G PHY's registers at an MDIO address, printed under the name; a null name reads only.
diagResult diagDSW_phy_regs(int unit, int port, const char *name);
diagResult diagDSW_iphy_regs(int unit, int port, const char *name);
int diagDSW_xphy_regs(int unit, uint8_t phyAddr, const char *name);
// One external PHY register read and printed; 0x18 and 0x1c through their shadow.
diagResult diagDSW_phy_reg_get(int unit, int port, uint8_t reg, uint8_t shadow);
// One register of the port's internal SerDes: read (printed when value is null) or written and
// read back.
diagResult diagDSW_iphy_reg_get(int unit, int port, uint8_t reg, uint16_t *value);
diagResult diagDSW_iphy_reg_set(int unit, int port, uint8_t reg, uint16_t value);
