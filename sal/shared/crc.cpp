// CRC variants used for the chip's hash computations, and the XMODEM CRC-16.
#include "sal/shared/crc.h"

#include <array>

#include "sal/shared/bitop.h"
#include "sal/shared/byteorder.h"

namespace {

constexpr uint32_t kCrc32Poly = 0xEDB88320;
constexpr uint32_t kCrc16Poly = 0xA001;
constexpr uint32_t kCrc16XmodemPoly = 0x1021;

// The fixed nibble table of the CRC-16: the same polynomial, four bits at a time.
constexpr uint16_t crc16_nibble_table[16] = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

// Shifts the reflected register c right over nbits bits, folding in poly for every 1 that leaves.
constexpr uint32_t crc_shift_bits(uint32_t c, int nbits, uint32_t poly) {
    for (int i = 0; i < nbits; i++) c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
    return c;
}

// The reflected CRC-32 sliced over eight bytes a step: kCrc32Tables[0] is the bytewise table,
// and kCrc32Tables[k][i] is byte i followed by k zero bytes.
using Crc32Table = std::array<uint32_t, 256>;
constexpr std::array<Crc32Table, 8> kCrc32Tables = [] {
    std::array<Crc32Table, 8> t{};
    for (uint32_t i = 0; i < 256; i++) t[0][i] = crc_shift_bits(i, 8, kCrc32Poly);
    for (int k = 1; k < 8; k++) {
        for (int i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    }
    return t;
}();
constexpr const uint32_t *crc32_table = kCrc32Tables[0].data();

// Long buffers run as four interleaved lanes of kLane bytes each, so that the lanes' table
// look-ups overlap; kCrc32Advance[k][i] is the register (i << 8k) carried over kLane zero
// bytes, which joins one lane's register onto the next lane's.
constexpr int kLane = 64;
constexpr std::array<Crc32Table, 4> kCrc32Advance = [] {
    std::array<Crc32Table, 4> t{};
    for (int k = 0; k < 4; k++) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t r = i << (8 * k);
            for (int n = 0; n < kLane; n++) r = (r >> 8) ^ kCrc32Tables[0][r & 0xff];
            t[k][i] = r;
        }
    }
    return t;
}();

// The register r carried over the eight bytes at p, as two 32-bit halves (cheaper byte picks
// than one 64-bit word).
inline uint32_t crc32_step8(uint32_t r, const uint8_t *p) {
    const auto &t = kCrc32Tables;
    uint32_t lo = _shr_get_le32(p) ^ r;
    uint32_t hi = _shr_get_le32(p + 4);
    return t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
           t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
}

inline uint32_t crc32_advance_lane(uint32_t r) {
    const auto &t = kCrc32Advance;
    return t[0][r & 0xff] ^ t[1][(r >> 8) & 0xff] ^ t[2][(r >> 16) & 0xff] ^ t[3][r >> 24];
}

// The usual reflected CRC-32 register r carried over len bytes. Over four lanes A|B|C|D the
// register is advance(advance(advance(crc(r, A)) ^ crc(0, B)) ^ crc(0, C)) ^ crc(0, D), the CRC
// being linear.
uint32_t crc32_reflected(uint32_t r, const uint8_t *p, int len) {
    for (; len >= 4 * kLane; len -= 4 * kLane, p += 4 * kLane) {
        uint32_t b = 0, c = 0, d = 0;
        for (int i = 0; i < kLane; i += 8) {
            r = crc32_step8(r, p + i);
            b = crc32_step8(b, p + kLane + i);
            c = crc32_step8(c, p + 2 * kLane + i);
            d = crc32_step8(d, p + 3 * kLane + i);
        }
        r = crc32_advance_lane(crc32_advance_lane(crc32_advance_lane(r) ^ b) ^ c) ^ d;
    }
    for (; len >= 8; len -= 8, p += 8) r = crc32_step8(r, p);
    for (; len > 0; len--, p++) r = (r >> 8) ^ kCrc32Tables[0][(r ^ *p) & 0xff];
    return r;
}

// The bytewise reflected CRC-16.
constexpr std::array<uint32_t, 256> kCrc16Table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) t[i] = crc_shift_bits(i, 8, kCrc16Poly);
    return t;
}();
constexpr const uint32_t *crc16_table = kCrc16Table.data();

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
    // The byte-reversed register is the usual reflected one with its bytes swapped.
    return _shr_swap32(crc32_reflected(_shr_swap32(start), data, len));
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
    int nbytes, r;
    split_bits(nbits, &nbytes, &r);
    uint32_t h = start;
    for (int i = 0; i < nbytes; i++) h = (h >> 8) ^ crc16_table[(data[i] ^ h) & 0xff];
    if (r == 0) return static_cast<uint16_t>(h);
    uint32_t c = crc_shift_bits((h ^ data[nbytes]) & low_mask(r), r, kCrc16Poly);
    return static_cast<uint16_t>((c ^ (h >> r)) & 0xffff);
}

uint16_t _shr_crc16bd15(uint16_t start, const uint8_t *data, int nbits) {
    return static_cast<uint16_t>(crc_data_on_top(start, data, nbits, 16, crc16_table, kCrc16Poly));
}

uint16_t _shr_crc16_xmodem(uint16_t start, const uint8_t *data, int len) {
    uint16_t h = start;
    for (int i = 0; i < len; i++) {
        h = static_cast<uint16_t>((h << 8) ^ kCrc16XmodemTable[((h >> 8) ^ data[i]) & 0xff]);
    }
    return h;
}
