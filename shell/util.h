// The chip shell's value library: integers in four bases with a random form, long integers held as
// arrays of 32-bit words (word 0 least significant), 64-bit counters, MAC, IPv4 and IPv6
// addresses, a few string routines, and the text of ports, port bitmaps and port modes of a unit.
// Every command reads and prints its values through these, so all accept the same forms. The
// parsers print nothing except parse_integer and parse_address, which warn about a malformed
// number and still convert it. Nothing here keeps state or allocates memory.
//
// These rules differ on purpose from the strict parsers of sal/shared/parse.h, which the console
// menus use: a shell number is converted as far as it goes, "0" is octal, and IPv4 parts take
// their own base prefixes.
#pragma once

#include <cstdint>

#include "sal/shared/macaddr.h"  // parse_macaddr, format_macaddr: one pair for the firmware
#include "sal/shared/pbmp.h"

// ---- integers ----------------------------------------------------------------------------------

// 1 when the text is a well-formed integer, else 0 (also for null): the random form, or an
// optional '-', then "0b"/"0B" binary, "0x"/"0X" hexadecimal, a leading '0' octal (the '0' is a
// digit) or decimal, and at least one digit, every digit below the base ("08" and "0x" are not).
int isint(const char *text);

// Whether the number from `text` up to `end` (null: the end of the text), an optional '-' and
// the digits of a base prefix as sal_ctoi reads them, fits the 32 bits of the shell's integers:
// at most 0xffffffff (4294967295), and with '-' at most 0x80000000. The random form fits.
bool int_fits(const char *text, const char *end = nullptr);

// The value of a text that isint takes and that fits 32 bits: 0 with *value set; otherwise -1
// and "Invalid number: %s\n" (a number too wide) or nothing (not a number) printed.
int parse_int32(const char *text, int *value);

// The value of the text: the random form gives a random value; a text that isint refuses prints
// "WARNING: truncated malformed integer \"%s\"\n" and is converted as far as its digits go; a
// number too wide for 32 bits prints "Invalid number: %s\n" and keeps its low 32 bits.
int parse_integer(const char *text);

// The same for an address, with "WARNING: truncated malformed address \"%s\"\n".
uint32_t parse_address(const char *text);

// The random form "rand(N)" (0 to N-1) or "rand(A,B)" (A to B), "rand" in any case, characters
// after ')' ignored: 1 with *result written, or 0 when the text is not in that form. An empty
// range (high below low, as in rand(0)) gives 0.
int parse_rand(const char *text, int *result);

// Long integers of n words. parse_long_integer clears the words, then reads a "0x" text eight
// hexadecimal digits a word from the right (digits beyond n words are dropped) and any other text
// into word 0 through parse_integer; a leading '-' negates the whole value.
void parse_long_integer(uint32_t *words, int n, const char *text);
// "%d" for a value below 10, else "0x%x" of the highest non-zero word and "%08x" of each lower.
void format_long_integer(char *buf, const uint32_t *words, int n);
void add_long_integer(uint32_t *dst, const uint32_t *src, int n);  // dst += src, carry lost
void sub_long_integer(uint32_t *dst, const uint32_t *src, int n);  // dst -= src, borrow lost
void neg_long_integer(uint32_t *words, int n);                     // two's complement

uint64_t parse_uint64(const char *text);        // parse_long_integer over {low, high}
void format_uint64(char *buf, uint64_t value);  // format_long_integer over {low, high}
// Decimal with the separator (0 for none) after each group of three digits: 2^64 - 1 takes 26
// characters and the terminator. Returns a pointer to the terminator.
char *format_uint64_decimal(char *buf, uint64_t value, char separator);

// ---- addresses ---------------------------------------------------------------------------------

// Adds a signed amount to the address as a 48-bit number; a carry out of the first byte is lost.
void increment_macaddr(uint8_t mac[6], int amount);

// "a.b.c.d", each part a number of any base prefix from 0 to 255, or a text without '.' that isint
// accepts, taken as the address. 0, or -1 with *ip untouched.
int parse_ipaddr(const char *text, uint32_t *ip);
void format_ipaddr(char *buf, uint32_t ip);                      // "%d.%d.%d.%d", at least 16
void format_ipaddr_mask(char *buf, uint32_t ip, uint32_t mask);  // and "/%d", at least 19

// Exactly eight groups of hexadecimal digits, each at most 0xffff, separated by ':'; an empty
// group is 0 and "::" does not stand for several groups. A text of more than 47 characters is
// refused. 0, or -1 with the address untouched.
int parse_ip6addr(const char *text, uint8_t ip6[16]);
void format_ip6addr(char *buf, const uint8_t ip6[16]);  // eight "%04x" groups, at least 40
// Adds the amount at byte position (0 to 15) and carries towards byte 0; another position does
// nothing.
void increment_ip6addr(uint8_t ip6[16], int position, int amount);

// ---- strings -----------------------------------------------------------------------------------

// The first place in the text where the word begins, without regard to case; null for an empty
// or null text or when it does not occur.
const char *strcaseindex(const char *text, const char *word);
// Replaces count characters at position by the replacement; the buffer must hold the result.
char *strrepl(char *buf, int position, int count, const char *replacement);
char i2xdigit(int value);  // lower-case digit of the low four bits
int xdigit2i(int c);       // value of a hexadecimal digit, 0 for another character
// Copies the line with each run of at least two blanks that reaches a tab stop (multiples of
// width; below 2 counts as 1) written as a tab.
void tabify_line(char *dst, const char *src, int width);

// ---- ports, port bitmaps and port modes --------------------------------------------------------

// The port bitmap text of a unit: "0x" and hexadecimal digits, or items separated by ',' (see
// shell/README.md): group names fe ge xe hg st e cpu all * none, block names, a name and a
// zero-based position ("ge3"), a one-based front-panel number, ranges "a-b", a step ":n" and
// exclusions "~item" or "!item". 0, or -1 (the bitmap then holds a partial result).
int parse_pbmp(int unit, const char *text, pbmp_t *pbmp);
// "none", the port names ("cpu,ge0-ge3,ge5") or, for a bit outside the unit's ports, the "0x"
// form; at most size characters with the terminator are written. Returns 0.
int format_pbmp(int unit, char *buf, int size, pbmp_t pbmp);
// The shell's size for a formatted bitmap.
constexpr int FORMAT_PBMP_MAX = 128;

// One port: a number is the n-th front-panel port from 1, "any" the first valid port, else a port
// name without regard to case. 0, or -1.
int parse_port(int unit, const char *text, int *port);
// "m.p" (decimal digits on both sides) gives {m, p}; anything else {-1, parse_port}. 0, or -1.
int parse_mod_port(int unit, const char *text, int result[2]);

// Port ability bits by name ("1000full,100,pause"): 0 with *mode written, or -1.
int parse_port_mode(const char *text, uint32_t *mode);
// The names of the set bits joined by ','; grouped takes the rows of several bits ("full", "100")
// too. The size must be at least FORMAT_PORT_MODE_MIN: a smaller buffer reports "bufsize >= 80"
// through the assertion routine, is not written and gives -1; else 0.
int format_port_mode(char *buf, int size, uint32_t mode, int grouped);
constexpr int FORMAT_PORT_MODE_MIN = 80;
