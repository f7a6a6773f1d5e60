// CRC variants used for the chip's hash computations, and the XMODEM CRC-16.
#include "sal/shared/crc.h"

#include <array>

#include "sal/shared/bitop.h"

namespace {

constexpr uint32_t kCrc32Poly = 0xEDB88320;
constexpr uint32_t kCrc16Poly = 0xA001;
constexpr uint32_t kCrc16XmodemPoly = 0x1021;

uint32_t crc32_table[256];          // R: bytewise reflected CRC-32
uint32_t crc32_swapped_table[256];  // S: R with its bytes reversed
uint32_t crc16_table[256];          // Q: bytewise reflected CRC-16
bool crc32_table_built;
bool crc32_swapped_table_built;
bool crc16_table_built;

// The fixed nibble table of the CRC-16: the same polynomial, four bits at a time.
constexpr uint16_t crc16_nibble_table[16] = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

// Shifts the reflected register c right over nbits bits, folding in poly for every 1 that leaves.
uint32_t crc_shift_bits(uint32_t c, int nbits, uint32_t poly) {
    for (int i = 0; i < nbits; i++) c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
    return c;
}

void crc32_table_build() {
    if (crc32_table_built) return;
    for (uint32_t i = 0; i < 256; i++) crc32_table[i] = crc_shift_bits(i, 8, kCrc32Poly);
    crc32_table_built = true;
}

void crc32_swapped_table_build() {
    if (crc32_swapped_table_built) return;
    crc32_table_build();
    for (int i = 0; i < 256; i++) crc32_swapped_table[i] = _shr_swap32(crc32_table[i]);
    crc32_swapped_table_built = true;
}

void crc16_table_build() {
    if (crc16_table_built) return;
    for (uint32_t i = 0; i < 256; i++) crc16_table[i] = crc_shift_bits(i, 8, kCrc16Poly);
    crc16_table_built = true;
}

// The XMODEM CRC-16 table: each byte shifted through the register from the top.
constexpr std::array<uint16_t, 256> kCrc16XmodemTable = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t r = i << 8;
        for (int b = 0; b < 8; b++) r = (r & 0x8000) ? (r << 1) ^ kCrc16XmodemPoly : r << 1;
        t[i] = static_cast<uint16_t>(r);
    }
    return t;
}();

uint32_t low_mask(int r) {
    return (1u << r) - 1;
}

// A length in bits as whole bytes and the bits left over (a negative length is none).
void split_bits(int nbits, int *nbytes, int *r) {
    if (nbits < 0) nbits = 0;
    *nbytes = nbits / 8;
    *r = nbits % 8;
}

// The reflected CRC of `width` bits (16 or 32) with the data entering at the top of the register:
// whole bytes through the bytewise table, then the low bits of the last partial byte.
uint32_t crc_data_on_top(uint32_t h, const uint8_t *data, int nbits, int width,
                         const uint32_t *table, uint32_t poly) {
    int nbytes, r;
    split_bits(nbits, &nbytes, &r);
    for (int i = 0; i < nbytes; i++) {
        h = (h >> 8) ^ (static_cast<uint32_t>(data[i]) << (width - 8)) ^ table[h & 0xff];
    }
    if (r == 0) return h;
    uint32_t c = crc_shift_bits(h & low_mask(r), r, poly);
    return c ^ (h >> r) ^ ((data[nbytes] & low_mask(r)) << (width - r));
}

}  // namespace

uint32_t _shr_crc32(uint32_t start, const uint8_t *data, int len) {
    crc32_swapped_table_build();
    uint32_t h = start;
    for (int i = 0; i < len; i++) h = (h << 8) ^ crc32_swapped_table[(h >> 24) ^ data[i]];
    return h;
}

uint32_t _shr_crc32b(uint32_t start, const uint8_t *data, int nbits) {
    int nbytes, r;
    split_bits(nbits, &nbytes, &r);
    uint32_t h = _shr_crc32(start, data, nbytes);
    if (r == 0) return h;
    uint32_t b = ((h >> (32 - r)) ^ data[nbytes]) & low_mask(r);
    b = crc_shift_bits(b, r, kCrc32Poly);
    return _shr_swap32(b ^ (h << r));
}

uint32_t _shr_crc32bd15(uint32_t start, const uint8_t *data, int nbits) {
    crc32_table_build();
    return crc_data_on_top(start, data, nbits, 32, crc32_table, kCrc32Poly);
}

uint16_t _shr_crc16(uint16_t start, const uint8_t *data, int len) {
    uint32_t h = start;
    for (int i = 0; i < len; i++) {
        uint32_t byte = data[i];
        uint32_t b = (h >> 4) ^ crc16_nibble_table[h & 0xf] ^ crc16_nibble_table[byte & 0xf];
        h = (b >> 4) ^ crc16_nibble_table[b & 0xf] ^ crc16_nibble_table[byte >> 4];
    }
    return static_cast<uint16_t>(h);
}

uint16_t _shr_crc16b(uint16_t start, const uint8_t *data, int nbits) {
    crc16_table_build();
    int nbytes, r;
    split_bits(nbits, &nbytes, &r);
    uint32_t h = start;
    for (int i = 0; i < nbytes; i++) h = (h >> 8) ^ crc16_table[(data[i] ^ h) & 0xff];
    if (r == 0) return static_cast<uint16_t>(h);
    uint32_t c = crc_shift_bits((h ^ data[nbytes]) & low_mask(r), r, kCrc16Poly);
    return static_cast<uint16_t>((c ^ (h >> r)) & 0xffff);
}

uint16_t _shr_crc16bd15(uint16_t start, const uint8_t *data, int nbits) {
    crc16_table_build();
    return static_cast<uint16_t>(crc_data_on_top(start, data, nbits, 16, crc16_table, kCrc16Poly));
}

uint16_t _shr_crc16_xmodem(uint16_t start, const uint8_t *data, int len) {
    uint16_t h = start;
    for (int i = 0; i < len; i++) {
        h = static_cast<uint16_t>((h << 8) ^ kCrc16XmodemTable[((h >> 8) ^ data[i]) & 0xff]);
    }
    return h;
}
