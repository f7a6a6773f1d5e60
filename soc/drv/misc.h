// Chip miscellaneous controls: the reserved BPDU addresses, counter auto-zero, the field filter
// enable of older chips and the CMIC LED processor; and the text dumps of a unit's control
// structure and of its chip description with the port and block model.
#pragma once

#include <cstdint>

#include "soc/chip.h"

// BPDU destination addresses in L2_USER_ENTRY 0 to 5; -16 off the DOV3 families, -4 bad index.
int soc_bpdu_addr_set(int unit, int index, const uint8_t mac[6]);
int soc_bpdu_addr_get(int unit, int index, uint8_t mac[6]);
int soc_autoz_set(int unit, int port, int enable);
int soc_autoz_get(int unit, int port, int *enable);
int _ffp_config_get(int unit, int port, uint32_t *value);
int _ffp_config_set(int unit, int port, uint32_t value);
int soc_filter_enable_set(int unit, int enable);
int soc_filter_enable_get(int unit, int *enable);
int soc_filter_enable_hw_get(int unit, int *enable);
// Stops the LED processor, loads the program (at most 256 bytes) and starts it; 0 bytes leaves
// it stopped. -16 without an LED processor.
int soc_ledproc_config(int unit, const uint8_t *program, int bytes);
// The unit's control structure, each line after the prefix; -3 for an invalid unit.
int soc_dump(int unit, const char *pfx);
// The chip description, then (for a valid unit) the unit's port and block model.
void soc_chip_dump(int unit, const soc_driver_t *d);
