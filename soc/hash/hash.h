// Table hashing: the CRCs and key builders the chip uses to place entries of its hashed tables in
// buckets, so that the driver finds the bucket the hardware chose. Keys are byte arrays whose bit b
// is bit b % 8 of byte b / 8.
#pragma once

#include <cstdint>

#include "soc/chip.h"

// Hash CRC-32: polynomial 0x04C11DB7, start 0, no final XOR, bytes taken low bit first into an
// unreflected register. "123456789" gives 0x11B4BFB4.
uint32_t soc_vuvaz_crc32(const uint8_t *data, int nbytes);
// Hash CRC-16: polynomial 0x8005 in the same form. "123456789" gives 0xBCDD.
uint16_t soc_vuvaz_crc16(const uint8_t *data, int nbytes);
// The same over a number of bits (the last partial byte gives its low bits).
uint32_t soc_crc32b(const uint8_t *data, int nbits);
uint16_t soc_crc16b(const uint8_t *data, int nbits);
// CRCs over a 76-bit key, a nibble at a time from the top of the register.
uint32_t soc_vuvaz15_key76_crc32(const uint8_t *key);
uint16_t soc_vuvaz15_key76_crc16(const uint8_t *key);

// Hash selections of this chip's generation (HASH_CONTROL.L2_AND_VLAN_MAC_HASH_SELECT).
constexpr int FB_HASH_ZERO = 0;
constexpr int FB_HASH_CRC32_UPPER = 1;
constexpr int FB_HASH_CRC32_LOWER = 2;
constexpr int FB_HASH_LSB = 3;
constexpr int FB_HASH_CRC16_LOWER = 4;
constexpr int FB_HASH_CRC16_UPPER = 5;

// The 8-byte L2 key: bits 3:0 zero, 51:4 the MAC address (first octet most significant), 63:52
// the VLAN id.
void soc_vuvaz_l2x_param_to_key(const uint8_t mac[6], int vlan, uint8_t key[8]);
void soc_vuvaz_l2x_base_entry_to_key(int unit, const uint32_t *entry, uint8_t key[8]);

// The bucket of an L2 key or L2X entry under a selection; an invalid selection gives 0.
uint32_t soc_fb_l2_hash(int unit, int hash_sel, const uint8_t *key);
uint32_t soc_fb_l2x_entry_hash(int unit, int hash_sel, const uint32_t *entry);
int soc_fb_l2x_entry_bank_hash_sel_get(int unit, int bank, int *hash_sel);
// The bucket of a 6-byte VLAN-MAC key (the MAC address, last octet first).
uint32_t soc_fb_vlan_mac_hash(int unit, int hash_sel, const uint8_t *key);
int soc_fb_rv_vlanmac_hash_sel_get(int unit, int bank, int *hash_sel);

// The older numbering of the selections (HASH_CONTROL.HASH_SELECT of those chips).
uint32_t soc_vuvaz_l2_hash(int unit, int hash_sel, const uint8_t *key);

// The flow of soc_dov3_l3_ecmp_hash: addresses as numbers (IPv4) or network-order bytes (IPv6),
// the L4 ports, v6 1 for an IPv6 flow, and the number of paths minus one.
struct soc_dov3_ecmp_hash_t {
    uint32_t dip;
    uint32_t sip;
    uint8_t dip6[16];
    uint8_t sip6[16];
    uint16_t l4_dst_port;
    uint16_t l4_src_port;
    uint8_t v6;
    int ecmp_count;
};
// The path, 0 to ecmp_count, that the chip's ECMP hash (HASH_CONTROL.ECMP_HASH_SEL; a field the
// chip lacks reads as 0) gives the flow; -4 for a null record or a count below 0, -1 for a
// selection above 3, or the register read's error.
int soc_dov3_l3_ecmp_hash(int unit, const soc_dov3_ecmp_hash_t *key);
