// XAUI error-symbol counts, the bit-error-rate test (pattern generator and checker) and the lane
// configuration of a 10-gigabit or VaDur port's internal SerDes, over clause-22 MDIO at the port's
// internal address; register 0x1F selects the register block.
//
// Results: 0 or an MDIO error (the first one); SOC_E_PARAM from the test and configuration
// operations for a port that is neither 10-gigabit nor VaDur (the PHY untouched);
// SOC_E_CONFIG from soc_xaui_err_sym_count while detection is off. Register 0x1F is left at block
// 0 by the error-symbol operations and at the value found by the others, on every path past
// their first MDIO access. Two operations on one port must not interleave.
#pragma once

#include <cstdint>

// The lane configuration; only the low four bits of the first three count.
struct soc_xaui_config_t {
    uint8_t preemphasis;         // 0-15
    uint8_t driver_current;      // 0-15
    uint8_t pre_driver_current;  // 0-15
    uint8_t equalizer;           // 0-7
};

int soc_xaui_err_sym_detect_set(int unit, int port, int enable);
int soc_xaui_err_sym_detect_get(int unit, int port, int *enabled);
int soc_xaui_err_sym_count(int unit, int port, uint32_t *count);
int soc_xaui_txbert_enable(int unit, int port, int enable);
int soc_xaui_txbert_pkt_count_get(int unit, int port, uint32_t *count);
int soc_xaui_txbert_byte_count_get(int unit, int port, uint32_t *count);
int soc_xaui_rxbert_enable(int unit, int port, int enable);
int soc_xaui_rxbert_pkt_count_get(int unit, int port, uint32_t *count, uint32_t *lock);
int soc_xaui_rxbert_byte_count_get(int unit, int port, uint32_t *count, uint32_t *lock);
int soc_xaui_rxbert_bit_err_count_get(int unit, int port, uint32_t *count, uint32_t *lock);
int soc_xaui_rxbert_byte_err_count_get(int unit, int port, uint32_t *count, uint32_t *lock);
int soc_xaui_rxbert_pkt_err_count_get(int unit, int port, uint32_t *count, uint32_t *lock);
int soc_xaui_config_set(int unit, int port, soc_xaui_config_t *config);
int soc_xaui_config_get(int unit, int port, soc_xaui_config_t *config);
