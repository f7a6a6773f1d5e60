// Port and block configuration: the unit's port and block model (soc_info_t) from its chip
// description, the part actually fitted and the configuration properties.
#pragma once

#include <cstdint>

#include "soc/drv/control.h"

// Rebuilds the whole model of the unit.
void soc_info_config(int unit, soc_control_t *soc);

// Moves a 10-Gigabit port to the VaDur groups (to_hg non-zero) or to the Ethernet groups.
void soc_xport_type_update(int unit, int port, int to_hg);
// Makes every xe and hg port's group match its MAC's encapsulation; 0 or an error code.
int soc_xport_type_verify(int unit);

// The largest VRF id the chip supports; 0, or -4 for a null pointer.
int soc_max_supported_vrf_get(int unit, uint16_t *max_vrf);
// Sets max_vrf; 0, or -4 unless max is 2^n - 1 (n 0..15) and within the supported maximum.
int soc_max_vrf_set(int unit, int max);

// 0 <= copyno < 12, the table has a copy in that block and the block is present on the unit.
bool soc_mem_block_valid(int unit, soc_mem_t mem, int copyno);
#define SOC_MEM_BLOCK_VALID(unit, mem, copyno) soc_mem_block_valid(unit, mem, copyno)

// Port bitmap helpers of the model.
inline bool soc_pbmp_member(const pbmp_t &pbmp, int port) {
    return port >= 0 && port < 64 && ((pbmp.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}
inline void soc_pbmp_port_add(pbmp_t &pbmp, int port) {
    pbmp.pbits[port / 32] |= 1u << (port % 32);
}
inline void soc_pbmp_port_remove(pbmp_t &pbmp, int port) {
    pbmp.pbits[port / 32] &= ~(1u << (port % 32));
}
