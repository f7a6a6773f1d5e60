// Words stored in byte buffers in a stated byte order, whatever the host's: frames, flash
// records, EEPROM images and message buffers. Any alignment; each load and store touches exactly
// its bytes. The one set of byte-order helpers of the firmware.
#pragma once

#include <cstdint>

// Most significant byte first.
inline uint16_t _shr_get_be16(const uint8_t *p) {
    return uint16_t(uint16_t(p[0]) << 8 | p[1]);
}
inline void _shr_put_be16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline uint32_t _shr_get_be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void _shr_put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Least significant byte first.
inline uint32_t _shr_get_le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void _shr_put_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
