// Argument parsers shared by the console menus and the chip shell. Each takes one word (a
// terminated text) and either stores its value and returns SHR_PARSE_OK, or returns one of the
// negative codes below and leaves every output as it was. The whole word must be the value:
// characters after it, an empty or null word and a value out of the range asked for are errors;
// a word with characters that do not belong is SHR_PARSE_E_SYNTAX even where its digits overflow.
// Numbers take no sign unless they are signed, no blanks and no '+'.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"

constexpr int SHR_PARSE_OK = 0;
constexpr int SHR_PARSE_E_EMPTY = -1;      // null or empty word, or an empty part of one
constexpr int SHR_PARSE_E_SYNTAX = -2;     // a character that does not belong, trailing text too
constexpr int SHR_PARSE_E_RANGE = -3;      // well formed, but outside the range asked for
constexpr int SHR_PARSE_E_NOT_FOUND = -4;  // well formed, but the lookup knows no such thing

// The ways a number may be written; a parser takes the union it is given.
constexpr uint32_t SHR_PARSE_DEC = 0x1;  // decimal digits ("010" is ten without SHR_PARSE_OCT)
constexpr uint32_t SHR_PARSE_HEX = 0x2;  // "0x" or "0X" and hexadecimal digits
constexpr uint32_t SHR_PARSE_OCT = 0x4;  // a leading '0' and octal digits
constexpr uint32_t SHR_PARSE_NUMBER = SHR_PARSE_DEC | SHR_PARSE_HEX;
// Hexadecimal digits with or without "0x"/"0X": a hexadecimal word. Alone, never with the others.
constexpr uint32_t SHR_PARSE_HEX_WORD = 0x8;

// An unsigned number of the bases given, at most max.
int shr_parse_uint(const char *text, uint32_t bases, uint32_t max, uint32_t *value);

// A signed number: an optional '-' and a magnitude of the bases given, within min to max.
int shr_parse_int(const char *text, uint32_t bases, int32_t min, int32_t max, int32_t *value);

// A hexadecimal word (SHR_PARSE_HEX_WORD) of at most max.
int shr_parse_hex(const char *text, uint32_t max, uint32_t *value);

// The number at the start of *text as shr_parse_uint reads it, with *text moved past it; what
// follows is the caller's (*text stays put on an error). For the parts of compound words, and for
// the few texts whose documented reading takes a number as far as its digits go.
int shr_scan_uint(const char **text, uint32_t bases, uint32_t max, uint32_t *value);

// A list of words, each a hexadecimal word of at most word_max whose low byte is stored: the
// number of bytes stored (0 for no words), or a code with *bad (when given) the index of the
// word refused. More words than room is SHR_PARSE_E_RANGE at the first that does not fit.
int shr_parse_bytes(int count, const char *const *words, uint32_t word_max, uint8_t *bytes,
                    int room, int *bad);

// A MAC address "xx:xx:xx:xx:xx:xx": six groups of one or two hexadecimal digits.
int shr_parse_mac(const char *text, uint8_t mac[6]);

// An IPv4 address "a.b.c.d", four decimal parts of 0 to 255; a.b.c.d is a << 24 | ... | d.
int shr_parse_ipv4(const char *text, uint32_t *addr);

// A network mask in address form whose one bits are contiguous from the top (0.0.0.0 to
// 255.255.255.255); any other address is SHR_PARSE_E_RANGE.
int shr_parse_ipv4_mask(const char *text, uint32_t *mask);

// A range "a-b" of two unsigned numbers of the bases given, each at most max, with a <= b.
int shr_parse_range(const char *text, uint32_t bases, uint32_t max, uint32_t *low, uint32_t *high);

// "on" or "yes" (1), "off" or "no" (0), without regard to case.
int shr_parse_bool(const char *text, int *value);

// A port bitmap in its numeric forms, as _shr_pbmp_decode reads them: "0x" and hexadecimal
// digits for ports 0 to 63, or a decimal number for ports 0 to 31. A bit past port 63, or a
// decimal number past 32 bits, is SHR_PARSE_E_RANGE.
int shr_parse_pbmp(const char *text, pbmp_t *pbmp);

// A port as a command names it, before the port model resolves it. The forms:
//  SHR_PORT_SYSTEM  decimal digits: a system port number ("17");
//  SHR_PORT_TYPED   letters, then optional decimal digits: a port type with the number of the port
//                   within it ("e3", "ge0", "cpu0"), or the whole type without digits ("e");
//  SHR_PORT_CHIP    decimal digits '.' decimal digits: a chip unit and chip port ("0.24").
constexpr int SHR_PORT_SYSTEM = 1;
constexpr int SHR_PORT_TYPED = 2;
constexpr int SHR_PORT_CHIP = 3;
constexpr int SHR_PORT_TYPE_LEN = 8;  // the longest type name, terminator included

struct shr_port_text_t {
    int form;                      // SHR_PORT_SYSTEM, SHR_PORT_TYPED or SHR_PORT_CHIP
    char type[SHR_PORT_TYPE_LEN];  // SHR_PORT_TYPED: the letters; empty otherwise
    int number;                    // the port number of the form; -1 for a whole type
    int unit;                      // SHR_PORT_CHIP: the chip unit; -1 otherwise
};

// The syntax alone: the form and its parts. Numbers are decimal, at most 65535.
int shr_parse_port_text(const char *text, shr_port_text_t *port);

// Resolves a parsed port to the caller's port number (the port model installs one): 0 with *port
// set, or a negative code (SHR_PARSE_E_NOT_FOUND for a port that does not exist).
using shr_port_lookup_t = int (*)(const shr_port_text_t *text, void *cookie, int *port);

// shr_parse_port_text, then the lookup; the lookup's code when it refuses.
int shr_parse_port(const char *text, shr_port_lookup_t lookup, void *cookie, int *port);
