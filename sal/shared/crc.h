// The CRC variants of the chip's hash computations, and the CRC-16 of the XMODEM protocols. None
// applies a final XOR; the caller gives the start value. Lengths are in bytes, or in bits for the
// "b" variants, whose last partial byte supplies its low bits. The tables are constant, built at
// compile time, so any task may call any of them.
#pragma once

#include <cstdint>

// Reflected CRC-32 (polynomial 0xEDB88320) with the register kept byte-reversed: reversing the
// result's bytes gives the usual reflected register. Start 0xFFFFFFFF over "123456789" gives
// 0xD9C60B34.
uint32_t _shr_crc32(uint32_t start, const uint8_t *data, int len);

// _shr_crc32 over the whole bytes, then the remaining nbits % 8 low bits of the next byte folded
// into the register by the chip's own rule (not a plain bit-serial step).
uint32_t _shr_crc32b(uint32_t start, const uint8_t *data, int nbits);

// Reflected CRC-32 with the data entering at the top of the register (the division of the data
// itself): over the data followed by four zero bytes, from start 0, it gives the table-driven
// reflected CRC-32 of the data.
uint32_t _shr_crc32bd15(uint32_t start, const uint8_t *data, int nbits);

// Reflected CRC-16, polynomial 0xA001, a nibble at a time. Start 0 over "123456789" gives
// 0xBB3D, start 0xFFFF gives 0x4B37.
uint16_t _shr_crc16(uint16_t start, const uint8_t *data, int len);

// The same CRC-16 bit-serially over nbits (bytewise table, then the remaining bits).
uint16_t _shr_crc16b(uint16_t start, const uint8_t *data, int nbits);

// The CRC-16 with the data entering at the top of the register, as _shr_crc32bd15 does.
uint16_t _shr_crc16bd15(uint16_t start, const uint8_t *data, int nbits);

// XMODEM CRC-16: polynomial 0x1021, most significant bit first, not reflected. Start 0 (the
// protocol's) over "123456789" gives 0x31C3.
uint16_t _shr_crc16_xmodem(uint16_t start, const uint8_t *data, int len);
