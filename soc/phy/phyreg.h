// PHY register access beyond the 32 plain MII registers, through a PHY record's read and write
// routines at its address: the shadow set of fast-Ethernet PHYs; the expansion, auxiliary-shadow
// (0x18), shadow (0x1C) and 0x1D banks and the 1000BASE-X register set of gigabit PHYs; the
// register blocks of SerDes and XGXS cores (0x1F); XGXS lanes behind the address extension
// (0x1E). Each returns 0 or the first failing step's code; a selector sequence is not atomic.
#pragma once

#include <cstdint>

#include "soc/phy/phyctrl.h"

// Flags of a gigabit register name: the 1000BASE-X register set.
constexpr uint32_t PHY_REG_1000X = 0x40000000;

// A read-modify-write that skips the write when nothing changes.
int phy_reg_modify(int unit, phy_ctrl_t *pc, uint8_t reg, uint16_t data, uint16_t mask);

int phy_reg_fe_read(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, uint16_t *data);
int phy_reg_fe_write(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, uint16_t data);
int phy_reg_fe_modify(int unit, phy_ctrl_t *pc, uint16_t bank, uint8_t reg, uint16_t data,
                      uint16_t mask);

int phy_reg_ge_read(int unit, phy_ctrl_t *pc, uint32_t flags, uint16_t bank, uint8_t reg,
                    uint16_t *data);
int phy_reg_ge_write(int unit, phy_ctrl_t *pc, uint32_t flags, uint16_t bank, uint8_t reg,
                     uint16_t data);
int phy_reg_ge_modify(int unit, phy_ctrl_t *pc, uint32_t flags, uint16_t bank, uint8_t reg,
                      uint16_t data, uint16_t mask);

int phy_reg_serdes_read(int unit, phy_ctrl_t *pc, uint16_t block, uint8_t reg, uint16_t *data);
int phy_reg_serdes_write(int unit, phy_ctrl_t *pc, uint16_t block, uint8_t reg, uint16_t data);
int phy_reg_serdes_modify(int unit, phy_ctrl_t *pc, uint16_t block, uint8_t reg, uint16_t data,
                          uint16_t mask);

// An XGXS core selects its blocks through 0x1F as a SerDes core does: the same routines.
inline constexpr auto &phy_reg_xgxs_read = phy_reg_serdes_read;
inline constexpr auto &phy_reg_xgxs_write = phy_reg_serdes_write;
inline constexpr auto &phy_reg_xgxs_modify = phy_reg_serdes_modify;

// AER address: bits 31-16 the extension (0 none), the block the word AND 0xFFF0, the register
// bit 15 * 0x10 + bits 3-0.
int phy_reg_aer_read(int unit, phy_ctrl_t *pc, uint32_t addr, uint16_t *data);
int phy_reg_aer_write(int unit, phy_ctrl_t *pc, uint32_t addr, uint16_t data);
int phy_reg_aer_modify(int unit, phy_ctrl_t *pc, uint32_t addr, uint16_t data, uint16_t mask);
