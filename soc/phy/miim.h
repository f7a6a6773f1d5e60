// MDIO access of a unit: clause-22 and clause-45 reads, writes and read-modify-writes through the
// CMIC's MIIM unit, one at a time per unit under the MIIM lock and with the hardware link scan
// paused, completed by the MIIM-done interrupt or by polling. Task level only.
//
// The address byte `phy_id`: bits 0-4 the MDIO address, bit 5 clause-45 select, bit 6 the second
// external bus, bit 7 the internal bus.
#pragma once

#include <cstdint>

int soc_miim_write(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t phy_wr_data);
// The result is stored only on success.
int soc_miim_read(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t *phy_rd_data);
int soc_miim_modify(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t phy_wr_data,
                    uint16_t phy_wr_mask);
int soc_miimc45_write(int unit, uint8_t phy_id, uint8_t phy_devad, uint16_t phy_reg_addr,
                      uint16_t phy_wr_data);
int soc_miimc45_read(int unit, uint8_t phy_id, uint8_t phy_devad, uint16_t phy_reg_addr,
                     uint16_t *phy_rd_data);
int soc_miimc45_modify(int unit, uint8_t phy_id, uint8_t phy_devad, uint16_t phy_reg_addr,
                       uint16_t phy_wr_data, uint16_t phy_wr_mask);

// The access functions of PHY control records: the low 8 bits of the address and register
// (clause 22); device (combined >> 16) & 0x3f and register combined & 0xffff (clause 45).
int soc_esw_miim_write(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t phy_wr_data);
int soc_esw_miim_read(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t *phy_rd_data);
int soc_esw_miimc45_write(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t phy_wr_data);
int soc_esw_miimc45_read(int unit, uint32_t phy_id, uint32_t phy_reg_addr, uint16_t *phy_rd_data);
