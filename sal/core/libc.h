// The abstraction layer's own string and formatted-output routines. The formatting engine needs no
// platform stdio, so the driver can format into bounded buffers and at interrupt level.
#pragma once

#include <cstdarg>
#include <cstdint>

// The size that means "no bound" to sal_vsnprintf; sal_sprintf and sal_vsprintf pass it.
constexpr int SAL_VSNPRINTF_UNBOUNDED = 0x7FFFFFF0;

// Each conversion is built in a buffer of this size before it is copied out with padding.
constexpr int SAL_CONVERSION_BUFFER = 40;

// Longest text sal_itoa produces (digits and leading zeros, without the terminator); a larger
// minimum digit count is cut to it.
constexpr int SAL_ITOA_DIGITS_MAX = 35;

// Most digits after the point that sal_ftoa writes; a larger count is cut to it, so that its text
// (sign, ten integer digits, point, digits, terminator) always fits the conversion buffer.
constexpr int SAL_FTOA_DIGITS_MAX = 27;

// Formats into buf: stores at most size - 1 characters and a terminator (nothing at all when size
// is 0) and returns the length of the whole output, also when it was cut. Flags - + space # 0,
// width, precision, '*', 'h' (16-bit value) and 'l' (a long); conversions d i u o x X p c s f n %.
// Other conversion characters are output as they are.
int sal_vsnprintf(char *buf, int size, const char *fmt, va_list ap);
int sal_snprintf(char *buf, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int sal_vsprintf(char *buf, const char *fmt, va_list ap);
int sal_sprintf(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes the digits of num in base (2 to 16) with at least prec digits (leading '0's), letters in
// upper case when caps is non-zero, and a terminator; returns buf. At most 36 bytes are written.
// A base outside 2 to 16 gives an empty text.
char *sal_itoa(char *buf, uint32_t num, int base, int caps, int prec);

// Fixed-point text of f with decimals digits after the point, always with the point; values of
// 2^32 and more are scaled below 10 and get "e" and the exponent. Infinity gives "inf" and NaN
// "nan", with '-' when the sign bit is set. Writes at most SAL_CONVERSION_BUFFER bytes.
void sal_ftoa(char *buf, double f, int decimals);

// Text to integer: an optional '-', then "0x"/"0X" hexadecimal, "0b"/"0B" binary, a leading '0'
// octal, else decimal. Stores the first character not taken in *end when end is given. A null text
// gives 0 and leaves *end alone.
int sal_ctoi(const char *s, char **end);

// The base that a number's prefix gives ("0x"/"0X" 16, "0b"/"0B" 2, a leading '0' 8, else 10),
// with *s moved past the prefix. The text to integer conversions share it.
uint32_t sal_number_base(const char **s);

// Compares len bytes as unsigned values: -1, 0 or 1.
int sal_memcmp(const void *s1, const void *s2, int len);

// A copy of s in memory from sal_alloc, or null when memory is short.
char *sal_strdup(const char *s);
