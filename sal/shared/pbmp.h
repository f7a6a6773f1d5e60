// Port bitmaps: one bit per chip port, and their text form as the shells and the diagnostics
// print and parse it.
#pragma once

#include <cstdint>

constexpr int SHR_PBMP_WORD_MAX = 2;

// Word 0 holds ports 0-31 (port p is bit p % 32 of word p / 32), word 1 ports 32-63.
struct pbmp_t {
    uint32_t pbits[SHR_PBMP_WORD_MAX];
};

// Length of the text _shr_pbmp_format writes, terminator included.
constexpr int SHR_PBMP_FMT_LEN = 19;

// Writes "0x", then word 1 and word 0 as 8 lower-case hex digits each, and a terminator into buf
// (at least SHR_PBMP_FMT_LEN bytes); returns buf. A null buf is returned untouched.
char *_shr_pbmp_format(pbmp_t pbmp, char *buf);

// Parses "0x"/"0X" and hex digits of any length (bits past port 63 are dropped) or a decimal
// 32-bit number (wrapping) into *out, which is cleared first. Returns 0, or -1 on a character that
// does not belong (out may then hold the bits decoded so far), on an empty text or a null text.
int _shr_pbmp_decode(const char *text, pbmp_t *out);
