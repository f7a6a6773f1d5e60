// Bit and byte reversal and bit counting on 32-bit words (the byte-buffer words of
// sal/shared/byteorder.h come with it).
#pragma once

#include <cstdint>

#include "sal/shared/byteorder.h"

uint32_t _shr_swap32(uint32_t x);  // bytes 0123 -> 3210
uint32_t _shr_swap16(uint32_t x);  // the low 2 bytes swapped; the upper half is dropped
int _shr_popcount(uint32_t x);

// Reverse the order of the low 8, 16 or 32 bits; higher bits are dropped.
uint32_t _shr_bit_rev8(uint32_t x);
uint32_t _shr_bit_rev16(uint32_t x);
uint32_t _shr_bit_rev32(uint32_t x);

// Reverses the bits within each of the 4 bytes and keeps the byte order.
uint32_t _shr_bit_rev_by_byte_word32(uint32_t x);
