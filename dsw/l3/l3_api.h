// The argument checks that the L3 API calls share, in the order they run: U the unit (-3), F the
// chip's L3 feature (-16), I the unit's L3 set-up (-17); X the chip family (-16); the largest
// VRF id; a MAC address that is multicast or zero and a VLAN of 0 or above 4095 (both -4).
#pragma once

#include <cstdint>

#include "dsw/types.h"

int _dsw_l3_check_ufi(int unit);
int _dsw_l3_check_x(int unit);
int _dsw_l3_vrf_max(int unit);
bool _dsw_l3_mac_bad(const uint8_t *mac);
bool _dsw_l3_vlan_bad(int vlan);

// The older route walk, which has no public entry of its own: -4 when end is below start.
int dsw_esw_l3_defip_traverse(int unit, dsw_l3_route_traverse_cb trav_fn, uint32_t start,
                              uint32_t end);
