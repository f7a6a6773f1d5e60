// Bit and byte reversal and bit counting on 32-bit words; big-endian words in byte buffers.
#pragma once

#include <cstdint>

uint32_t _shr_swap32(uint32_t x);  // bytes 0123 -> 3210
uint32_t _shr_swap16(uint32_t x);  // the low 2 bytes swapped; the upper half is dropped
int _shr_popcount(uint32_t x);

// Reverse the order of the low 8, 16 or 32 bits; higher bits are dropped.
uint32_t _shr_bit_rev8(uint32_t x);
uint32_t _shr_bit_rev16(uint32_t x);
uint32_t _shr_bit_rev32(uint32_t x);

// Reverses the bits within each of the 4 bytes and keeps the byte order.
uint32_t _shr_bit_rev_by_byte_word32(uint32_t x);

// The 32-bit word stored most significant byte first at p (any alignment), and its store.
inline uint32_t _shr_get_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void _shr_put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
