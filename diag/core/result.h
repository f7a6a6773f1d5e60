// Result reporting of the diagnostics console and the small formatting and parsing routines that
// the test commands share. All output goes to the console through one output routine.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "diag/core/diag.h"

// The routine every report goes through (vprintk by default). Returns the previous one; null
// restores the default.
using diagOutputFn = int (*)(const char *fmt, va_list ap);
diagOutputFn diagOutputSet(diagOutputFn fn);

// Free text; closes an open line first. A text beginning with '%' gets the time of day instead.
void diagText(const char *text);
// diagText of a formatted text (at most 255 characters).
__attribute__((format(printf, 1, 2))) void diagTextf(const char *fmt, ...);
// Information and error lines one level deeper than gLevel, indented by that level.
void diagInfo(const char *text);
void diagErrs(const char *text);

// One result line of `name` at `level`; `total` 0 means no counts.
void putResult(const char *name, diagResult result, int32_t level, uint32_t total, uint32_t fails);
// The step reporter: putResult at gLevel within the verbosity settings.
void diagPutR(const char *name, diagResult result);

// Hooks for the switch-chip diagnostic layer: its results and messages one level deeper.
void diagHookPutR(const char *name, diagResult result);
void diagHookText(const char *text, int kind);  // kind 2 information, 3 error, else plain

// Bit strings, most significant bit first; each returns its own static buffer.
char *_d2b(uint32_t high, uint32_t low, char one, char zero);  // 71 characters
char *_l2b(uint32_t value, char one, char zero);               // 35 characters
char *_w2b(uint16_t value, char one, char zero);               // 19 characters
char *_b2b(uint8_t value, char one, char zero);                // 9 characters

// Hexadecimal dump, 16 bytes a row, addresses from `base`.
void diagDump(uint32_t base, const uint8_t *data, uint16_t length);

// A hexadecimal argument; 0 and a warning when it does not parse.
uint32_t getVal(const char *text);

// A MAC address from command words: six bytes, or with textForm twelve characters. 1 on success.
int getMAC(int count, char **words, uint8_t *out, int textForm);
// Writes "XX:XX:XX:XX:XX:XX" (18 bytes with the terminator) into out; returns 1.
int putMAC(const uint8_t *mac, char *out, int textForm);

// Temperature text of a sensor named by its I2C short name; out holds at least 10 characters.
char *getLM75(const char *device, char *out);
char *getDS1621(const char *device, char *out);

// 64-bit arithmetic on word pairs: high:low divided by the sign-extended divisor, its remainder,
// and the 32-bit product of a and b sign-extended.
int64_t diag_div(uint32_t high, uint32_t low, int32_t divisor);
int64_t diag_rem(uint32_t high, uint32_t low, int32_t divisor);
int64_t diag_mul(int32_t a, int32_t b);

void diagWait(uint32_t seconds, uint32_t microseconds);

// Register windows: a physical address below 512 MB maps to its uncached view (KSEG1), an
// address already in a segment (the CPLD window) to itself. 1; nothing to release.
int diagMmap(uintptr_t physical, uint32_t size, uintptr_t *mapped, uint32_t *handle);
int diagUnMap(uintptr_t mapped, uint32_t size, uint32_t handle);
