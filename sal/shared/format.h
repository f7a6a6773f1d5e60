// Integer text conversion and formatting, and rounded and scaled arithmetic for display.
#pragma once

#include <cstdint>

// Text to integer: an optional '-', then "0x"/"0X" hexadecimal, "0b"/"0B" binary, a leading '0'
// octal, else decimal. Decimal digits are always taken and, in hexadecimal, any letter (a-z and
// A-Z worth 10-35), without checking the value against the base; the first other character ends
// the number. The sign applies last. A null text gives 0.
int _shr_ctoi(const char *s);

// The same without a sign, for addresses.
uint32_t _shr_ctoa(const char *s);

// Writes value in base (2 to 16, lower-case digits) with at least min_digits digits, padded with
// '0', and a terminator. Value 0 with min_digits 0 gives an empty text; another base an empty text.
void _shr_format_integer(char *buf, uint32_t value, int min_digits, int base);

// Writes the multi-word value val[nwords - 1] (most significant) .. val[0]: a single decimal
// digit when the value is below 10, else "0x", the highest non-zero word without leading zeros
// and every lower word as 8 hex digits.
void _shr_format_long_integer(char *buf, const uint32_t *val, int nwords);

// a / b rounded to the nearest, halves up (5/1 is 5, 4/3 is 1, 5/2 is 3). A zero divisor trips an
// assertion and gives 0.
uint32_t _shr_div32r(uint32_t a, uint32_t b);

// value * 10^exp / divisor (truncated) without intermediate overflow; a result outside int is
// saturated. A zero divisor trips an assertion and gives 0.
int _shr_div_exp10(int value, int divisor, int exp);

// A decimal text (optional '-', at most one '.') as a fixed-point integer with digits decimals
// (0 to 9; other values give 0), rounded half away from zero. Out-of-range values saturate.
int _shr_atof_exp10(const char *text, int digits);

// Expresses the 64-bit value hi:lo in units of base (1000 or 1024) with scale (1, 10, 100 or
// 1000) parts per unit: *out gets the scaled count and the result is the unit text ("", "k" or
// "K", "M", "G", "T"). Another base or scale gives null with *out 0.
const char *_shr_scale_uint64(uint32_t hi, uint32_t lo, uint32_t base, int scale, uint32_t *out);
