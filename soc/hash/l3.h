// Hashing of the L3 host tables: the L3X key of the older table design and its bucket, and the
// bucket of a key of the newer L3 entry table. Keys are byte arrays whose bit b is bit b % 8 of
// byte b / 8, as in hash.h.
#pragma once

#include <cstdint>

// The 10-byte L3X key: bytes 0-3 the destination (or group) address and bytes 4-7 the source
// address, each least significant byte first; byte 8 the VLAN id's bits 7:0, byte 9 its 11:8.
void soc_vuvaz_l3x_param_to_key(uint32_t ip, uint32_t src_ip, uint16_t vlan, uint8_t key[10]);

// The L3X key of an L3X entry: IP_ADDR; SRC_IP_ADDR unless no_source is set; the VLAN id only on
// chips with source-group-VLAN keys whose L3X key flags (bit 3) take it.
void soc_vuvaz_l3x_base_entry_to_key(int unit, const uint32_t *entry, int no_source,
                                     uint8_t key[10]);

// The bucket of an L3X key under a HASH_CONTROL.HASH_SELECT mode: 0 the CRC-16's upper bits, 1
// its lower bits, 2 the key's low 24 bits, 3 zero, 4 the CRC-32's upper bits, 5 its lower bits;
// any other mode reports itself and gives 0. With `with_source` 0 the key is the destination
// address alone (4 bytes), else the 8 address bytes (10 bytes with the VLAN id on chips with
// source-group-VLAN keys). The bucket mask is fixed on first use from L3X_VALID.
uint32_t soc_vuvaz_l3_hash(int unit, int hash_sel, int with_source, const uint8_t *key);

// The bucket of an L3 entry key of nbits bits (a whole number of bytes) under one of the FB_HASH_*
// selections of hash.h; an invalid selection reports itself and gives 0. The bucket mask is
// fixed on first use from L3_ENTRY_HIT_ONLY.
uint32_t soc_fb_l3_hash(int unit, int hash_sel, int key_nbits, const uint8_t *key);

// The key of an L3 entry (read through the L3_ENTRY_IPV4_UNICAST view for its V6 and IPMC bits,
// then through the view they select): the addresses least significant byte first, a multicast
// key's VLAN id, the VRF id where the view has one; a key that is not whole bytes is moved up
// to the next byte boundary. Fills key[0..33] (the longest key, 272 bits, and zeros after the
// key) and returns the key's length in bits. The chip must describe the four views.
int soc_fb_l3x_base_entry_to_key(int unit, const uint32_t *entry, uint8_t *key);
