// The register tools of the switch-chip diagnostic layer that the register menus call: S-channel
// register reads and writes, the CMIC (PCI memory) window, the unit's S-channel lock, the debug
// counters and their selects, MDIO in its clause-22, clause-45 and block forms, the PHY revision
// line, and the chip's self-test. Read routines print the value themselves when given no result
// location. A unit without a control record is refused: FAILED after the error line of -3.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

diagResult diagDSW_schan_read(int unit, uint32_t addr, uint32_t *result, bool is64);
diagResult diagDSW_schan_write(int unit, uint32_t addr, uint32_t value, bool is64);
// DONE; FAILED for a unit without a record or an offset that is not a multiple of 4 (nothing is
// accessed then).
diagResult diagDSW_socpci_read(int unit, uint32_t offset, uint32_t *result);
diagResult diagDSW_socpci_write(int unit, uint32_t offset, uint32_t value);
int diagDSW_SCHAN_LOCK(int unit);
int diagDSW_SCHAN_UNLOCK(int unit);

// Debug counters: receive 0-8, transmit 0-11.
diagResult diagDSW_debug_sel(bool receive, int counter, uint32_t mask);
diagResult diagDSW_debug_get(bool receive, int counter, int port, const char *portText);
diagResult diagDSW_debug_clr(bool receive, int counter);

diagResult diagDSW_miim22_read(int unit, uint8_t phy, uint8_t reg, uint16_t *result);
diagResult diagDSW_miim22_write(int unit, uint8_t phy, uint8_t reg, uint16_t value);
diagResult diagDSW_miim45_read(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t *result);
diagResult diagDSW_miim45_write(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t value);
// Block registers: the block is selected through register 0x1F (an internal SerDes: the block;
// an external XGXS PHY: the block shifted left by 4; a 10G XGXS PHY: the block with the register
// number's bit 0x10 set; its IEEE block is block 0).
diagResult diagDSW_imiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *result);
diagResult diagDSW_imiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);
diagResult diagDSW_xmiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *result);
diagResult diagDSW_xmiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);
diagResult diagDSW_xgxs_reg_get(int unit, uint8_t phy, uint16_t block, uint8_t reg,
                                uint16_t *result);
diagResult diagDSW_xgxs_reg_set(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);
diagResult diagDSW_ieee_reg_get(int unit, uint8_t phy, uint8_t reg, uint16_t *result);
diagResult diagDSW_ieee_reg_set(int unit, uint8_t phy, uint8_t reg, uint16_t value);

// The port PHY's name and revision.
void diagDSW_phy_rev(int unit, int port, const char *name);
// The Rorori family runs no self-test: SKIPPED.
diagResult diagDSW_FBHX_bist(int unit);

// Not built yet: the 10G MAC registers (this chip has none, and no port reaches them), the packet
// buffer test and the chip shell's register decoder.
diagResult diagDSW_xmac_reg_get(int unit, int port, char reg);
diagResult diagDSW_xmac_reg_set(int unit, int port, char reg, uint32_t value);
diagResult diagDSW_packet_test(int unit, uint8_t pattern);
diagResult gea_schan32_read(int unit, uint32_t addr, uint32_t *result);
diagResult gea_schan64_read(int unit, uint32_t addr, uint64_t *result);
