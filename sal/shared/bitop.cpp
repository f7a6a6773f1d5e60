// Bit and byte reversal and bit counting.
#include "sal/shared/bitop.h"

uint32_t _shr_swap32(uint32_t x) {
    return (x << 24) | ((x & 0xff00) << 8) | ((x >> 8) & 0xff00) | (x >> 24);
}

uint32_t _shr_swap16(uint32_t x) {
    return ((x & 0xff) << 8) | ((x >> 8) & 0xff);
}

int _shr_popcount(uint32_t x) {
    int n = 0;
    for (; x != 0; x &= x - 1) n++;
    return n;
}

uint32_t _shr_bit_rev_by_byte_word32(uint32_t x) {
    x = ((x & 0x55555555) << 1) | ((x >> 1) & 0x55555555);
    x = ((x & 0x33333333) << 2) | ((x >> 2) & 0x33333333);
    x = ((x & 0x0f0f0f0f) << 4) | ((x >> 4) & 0x0f0f0f0f);
    return x;
}

uint32_t _shr_bit_rev32(uint32_t x) {
    return _shr_swap32(_shr_bit_rev_by_byte_word32(x));
}

uint32_t _shr_bit_rev16(uint32_t x) {
    return _shr_bit_rev32(x) >> 16;
}

uint32_t _shr_bit_rev8(uint32_t x) {
    return _shr_bit_rev32(x) >> 24;
}
