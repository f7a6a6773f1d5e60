// VLAN classification routines behind the public MAC, subnet, translation and double-tagging
// operations.
#pragma once

#include <cstdint>

#include "dsw/dispatch.h"

// Declares the helpers that turn prefixes and IPv4 addresses into byte arrays, the subnet table
// routines that take those arrays, and the translation workers. Addresses and masks are 16 bytes,
// first byte most significant, and the subnet routines use only the upper eight as the key.
int _dsw_vlan_ip6_add(int unit, const uint8_t ip6[16], int prefix, dsw_vlan_t vid, int prio);
int _dsw_vlan_ip6_delete(int unit, const uint8_t ip6[16], int prefix);
int _dsw_vlan_ip6_delete_all(int unit);
int _dsw_vlan_subnet_add(int unit, const uint8_t addr[16], const uint8_t mask[16], dsw_vlan_t vid,
                         int prio);
int _dsw_vlan_subnet_delete(int unit, const uint8_t addr[16], const uint8_t mask[16]);
int _dsw_vlan_subnet_delete_all(int unit);
void _dsw_vlan_ip6_mask_create(int prefix, uint8_t mask[16]);
int _dsw_vlan_ip6_mask_length(const uint8_t mask[16]);
void _dsw_vlan_ip4_to_bytes(uint8_t bytes[4], uint32_t value);
int _dsw_fb_vlan_translate_add(int unit, int port, dsw_vlan_t old_vid, dsw_vlan_t new_vid, int prio,
                               int kind);
int _dsw_fb_vlan_translate_delete(int unit, int port, dsw_vlan_t old_vid, int kind);
