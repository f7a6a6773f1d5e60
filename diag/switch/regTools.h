// The register tools of the switch-chip diagnostic layer: S-channel registers, the CMIC (PCI
// memory) window, clause-22 and clause-45 PHY registers, the block-paged registers of the internal
// SerDes and of XGXS PHYs, the layer's value texts and register lines, the port predicates, the
// S-channel lock and the debug counters.
// Public tools answer a diagResult (PASSED, FAILED); a read tool given no value location prints
// the value instead. The block routines answer 0 or -1 and trace every MII operation.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Register numbers of the PHY tools.
constexpr uint8_t MII_CTRL_REG = 0x00;
constexpr uint8_t BLKNO_REG = 0x1f;
constexpr uint8_t XGXS_BLKNO_REG = 0x1f;
constexpr uint16_t IEEE_BLOCK = 0;
constexpr uint8_t IEEE_NOT_BIT = 0x10;

// Value texts: the low n (3, 5 or 8) bits of the low byte; 16 bits in groups of four; 32 bits in
// groups of eight. Each returns its own static text.
char *diag_bits_str(uint32_t value, int n);
char *diag_bits16_str(uint16_t value);
char *diag_bits32_str(uint32_t value);
// Register lines through the message hook; a null prefix gives four blanks.
void diag_show_blk_reg16(const char *prefix, uint16_t reg, uint16_t block, uint16_t value);
void diag_show_lbl_reg16(const char *prefix, uint16_t reg, const char *label, uint16_t value);
void diag_show_reg16(const char *prefix, uint16_t reg, uint16_t value);
void diag_show_reg32(const char *prefix, uint32_t addr, uint32_t value);
// A clause-45 device's name in register lines: "PMAPMD", "PCS   ", "PHYXS " or its number.
const char *diag_c45_dev_name(uint8_t dev);

// Block access: select the block in register 0x1f, access the register, back to block 0; the
// XGXS form takes the block shifted left by 4 and waits 1 ms after the select and 2 us after the
// access. The first failure ends the routine with -1.
int set_block(int unit, uint8_t phy, uint16_t block);
int reset_block(int unit, uint8_t phy);
int diag_imiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *value);
int diag_imiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);
int diag_xmiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *value);
int diag_xmiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);

// S-channel registers by S-bus address; a 64-bit read keeps the low word, a 64-bit write clears
// the high word.
diagResult diagDSW_schan_read(int unit, uint32_t addr, uint32_t *result, bool is64);
diagResult diagDSW_schan_write(int unit, uint32_t addr, uint32_t value, bool is64);
// A CMIC register at its byte offset (the aligned word below an unaligned one). FAILED with
// nothing accessed for a unit without a record or an offset past the CMIC window, else DONE.
diagResult diagDSW_socpci_read(int unit, uint32_t offset, uint32_t *result);
diagResult diagDSW_socpci_write(int unit, uint32_t offset, uint32_t value);
// The unit's S-channel mutex, taken without a time limit; sal_mutex_take's / _give's result.
int diagDSW_SCHAN_LOCK(int unit);
int diagDSW_SCHAN_UNLOCK(int unit);

diagResult diagDSW_miim22_read(int unit, uint8_t phy, uint8_t reg, uint16_t *result);
diagResult diagDSW_miim22_write(int unit, uint8_t phy, uint8_t reg, uint16_t value);
diagResult diagDSW_miim45_read(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t *result);
diagResult diagDSW_miim45_write(int unit, uint8_t phy, uint8_t dev, uint16_t reg, uint16_t value);
diagResult diagDSW_imiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *result);
diagResult diagDSW_imiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);
diagResult diagDSW_xmiim_read(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t *result);
diagResult diagDSW_xmiim_write(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);
// XGXS block registers 0x10-0x1f (the register number ORed with 0x10) and IEEE registers (block
// 0). A failed read is FAILED with nothing stored or printed.
diagResult diagDSW_xgxs_reg_get(int unit, uint8_t phy, uint16_t block, uint8_t reg,
                                uint16_t *result);
diagResult diagDSW_xgxs_reg_set(int unit, uint8_t phy, uint16_t block, uint8_t reg, uint16_t value);
diagResult diagDSW_ieee_reg_get(int unit, uint8_t phy, uint8_t reg, uint16_t *result);
diagResult diagDSW_ieee_reg_set(int unit, uint8_t phy, uint8_t reg, uint16_t value);
// The MIIM words of the last clause-22 access, once after each such access.
void diag_miim_dump(uint32_t param, uint32_t addr);
extern uint8_t diag_miim_flag;

// Port predicates, 0 or 1: an external PHY (FE/GE driver name "54...", XE "87..."); an SFP port
// and a 100 Mb/s port read after PHY initialisation, neither on this board.
int diag_ext_phy(int unit, int port);
// The board's answer to whether a port reaches its medium through an SFP module, given by the
// application of a board that has SFP ports (as it gives the SFP register hooks); null, the
// default and this board's, makes diag_sfp_port answer 0 for every port.
using diagSfpPortHook = int (*)(int unit, int port);
void diagDSW_sfp_port_set(diagSfpPortHook hook);
int diag_sfp_port(int unit, int port);
int diag_fe_phy_port(int unit, int port);
// PASSED when the port is one of the unit's switch ports, else FAILED.
diagResult diagDSW_port_valid(int unit, int port);

// Debug counters of unit 0: receive 0-8, transmit 0-11; FAILED for another number before any
// access. The select writes the mask (unless it is 0xFFFFFFFF, -1) and, in engineering mode
// only, shows "RDBGC<n>_SELECT = 0x... [bits]"; the read shows "<port> RDBGC<n> = 0x... [bits]";
// the clear zeroes the counter on every port. Register results are not looked at: PASSED.
diagResult diagDSW_debug_sel(bool receive, int counter, uint32_t mask);
diagResult diagDSW_debug_get(bool receive, int counter, int port, const char *portText);
diagResult diagDSW_debug_clr(bool receive, int counter);

// Every byte of every packet engine buffer set to the value and read back (testFrame.cpp):
// PASSED, or FAILED with each difference printed.
diagResult diagDSW_packet_test(int unit, uint8_t pattern);

// The 10G MAC registers of a port by selector letter (either case): C MAC_CTRL, X MAC_XGXS_CTRL,
// S MAC_XGXS_STAT (read only), T MAC_TXCTRL, R MAC_RXCTRL, L MAC_RXLSSCTRL (64 bits, the low word
// shown and set), F XPORT_CONFIG (32 bits). The get reads one register, or all seven for '*', each
// as a reported step and a line (none for a failed read); another letter prints "    Unknown MAC
// Register" and is FAILED. The set reads a 64-bit register and writes it back with its low word
// replaced (nothing written after a failed read) or writes XPORT_CONFIG; another letter (S and *
// too) prints "Must be ctrl|xgxs|stat|txctrl|rxctrl|lss|config" and is FAILED. On a chip whose
// description lacks the register a step answers -4 without an access: FAILED.
diagResult diagDSW_xmac_reg_get(int unit, int port, char reg);
diagResult diagDSW_xmac_reg_set(int unit, int port, char reg, uint32_t value);
// Clears a 10G port's latched link faults: MAC_RXLSSCTRL's low word set to 3, then after 100 ms
// back to 0, the upper word kept; no steps. 0, or the code of the first failed access (-4 on a
// chip without the register, nothing accessed; after a failed read nothing is written).
int diagDSW_xmac_clear_local_faults(int unit, int port);

// A raw S-channel register read: one read, its value returned and shown (a clear-on-read
// register shows the value it had, once). 64 bits: bits 63-32 to out[0], 31-0 to out[1]; a null out
// still reads. 32 bits: FAILED at once for a null out. FAILED on a read error, the out words
// unchanged. A successful read is shown decoded by register name and fields through
// diagDSW_reg_show.
diagResult gea_schan32_read(int unit, uint32_t addr, uint32_t *out);
diagResult gea_schan64_read(int unit, uint32_t addr, uint32_t *out);

// Shows a register value read at an S-channel address decoded by name and fields: the chip
// shell's register printer, set by the image at start-up; null before, and nothing is shown.
using diagRegShowFn = void (*)(int unit, uint32_t addr, uint64_t value);
extern diagRegShowFn diagDSW_reg_show;
