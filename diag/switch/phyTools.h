// The diagnostic layer's PHY and SerDes tools and external loopback controls that the port
// control and the port commands call: a port's state in one line, the VaDur register dump, the
// SFP loopback, the PHY and SerDes register dumps and single register access.
// The register tools report every MII access as a step and go on after a failed one; a value that
// was not read is neither printed nor stored. A PHY whose control register reads 0xffff (nothing
// answering) is FAILED and not read further. They do not check the unit.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// The speed column's text: " " for 0, "10Mb", "100Mb", "1Gb", "10Gb", else the number ("%3d").
const char *diag_speed_text(int speed);
// The port's status columns ("ena link speed nego dplx pau forward loopbk ls md") into `text`
// (room for 96 bytes; the line is printed after "# (unit/port) " when null), and into *link
// (when given) 1 when the port is enabled and linked, else 0. A speed of 0 shows the configured
// one. PASSED, or FAILED with the text "Error" when a query failed; SKIPPED for unit 255.
diagResult diagDSW_port_info(int unit, int port, char *text, uint8_t *link);
// The VaDur port register dump: SKIPPED on the board's switch devices.
int diag_hg_port_regs(int unit, int port, const char *title);
// The SFP module's PHY loopback on or off (on: 1000 Mb/s first, 2 s of settling after); 0, or -1
// at the first failed speed or SFP access before the page bits.
int diag_sfp_ext_lb_set(int unit, int port, uint8_t on);
// One bit of an SFP PHY page register (page 0 only selects the page); 0 or -1.
int diag_sfp_ext_bit_set(int unit, int port, int page, int bit, uint8_t on);
// The external PHY's registers (SKIPPED without one), the internal SerDes' registers and a
// 10G PHY's XGXS registers at an MDIO address, printed under the name; a null name reads only
// (the XGXS dump always prints and answers 0).
diagResult diagDSW_phy_regs(int unit, int port, const char *name);
diagResult diagDSW_iphy_regs(int unit, int port, const char *name);
int diagDSW_xphy_regs(int unit, uint8_t phyAddr, const char *name);
// One external PHY register read and printed; 0x18 and 0x1c through their shadow. SKIPPED on a
// 10G port or without external PHY.
diagResult diagDSW_phy_reg_get(int unit, int port, uint8_t reg, uint8_t shadow);
// One register of the port's internal SerDes: read (printed when value is null) or written and
// read back.
diagResult diagDSW_iphy_reg_get(int unit, int port, uint8_t reg, uint16_t *value);
diagResult diagDSW_iphy_reg_set(int unit, int port, uint8_t reg, uint16_t value);
