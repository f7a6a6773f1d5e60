// Configuration properties by unit, chip and port; block names; unit names; the chip family's
// miscellaneous set-up; big-endian loads and stores in byte buffers.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"

// The most specific property: name.unit, name.chip type, name.chip group, name; NULL when none.
char *soc_property_get_str(int unit, const char *name);
int soc_property_get(int unit, const char *name, int def);
// Unset: all 64 bits when all_if_absent, else none; unparsable: none.
pbmp_t soc_property_get_pbmp(int unit, const char *name, int all_if_absent);
// name_<port name>, the same without its trailing digits, name_port<n>, name.
int soc_property_port_get(int unit, int port, const char *name, int def);
int soc_property_mcu_channel_get(int unit, int channel, const char *name, int def);
int soc_property_cos_get(int unit, int cos, const char *name, int def);

// Block types to names and back ("?" / 0 when unknown).
const char *soc_block_name_lookup(uint32_t blk_type);
const char *soc_block_port_name_lookup(uint32_t blk_type);
uint32_t soc_block_name_match(const char *name);
uint32_t soc_block_port_name_match(const char *name);

// 1 when the unit is a switch device with a control record and attached.
int soc_attached(int unit);
// The device's name, "<UNKNOWN>" when it has none.
const char *soc_dev_name(int unit);
// The chip family's miscellaneous initialisation; SOC_E_INIT when the unit is not attached.
int soc_misc_init(int unit);

uint32_t soc_ntohl_load(const void *a);
uint16_t soc_ntohs_load(const void *a);
uint32_t soc_htonl_store(void *a, uint32_t value);
uint16_t soc_htons_store(void *a, uint16_t value);
