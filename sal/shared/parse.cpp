// Argument parsers shared by the console menus and the chip shell.
#include "sal/shared/parse.h"

#include "sal/core/libc.h"

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Digits of base from p on; at least one. Every digit is taken, also past max, and *p moves
// past them on an overflow too, so that a word with text after its digits is told apart.
int scan_digits(const char **p, uint32_t base, uint32_t max, uint32_t *value) {
    const char *s = *p;
    uint64_t v = 0;
    bool over = false;
    for (int d; (d = digit_value(*s)) >= 0 && uint32_t(d) < base; ++s) {
        if (over) continue;
        v = v * base + uint32_t(d);
        over = v > max;
    }
    if (s == *p) return SHR_PARSE_E_SYNTAX;
    *p = s;
    if (over) return SHR_PARSE_E_RANGE;
    *value = uint32_t(v);
    return SHR_PARSE_OK;
}

// Where the digits of a number start and their base, by its prefix and the bases allowed; 0
// when the text is none of them.
uint32_t number_base(const char **p, uint32_t bases) {
    const char *start = *p;
    const char *digits = start;
    uint32_t base = sal_number_base(&digits);
    if (bases & SHR_PARSE_HEX_WORD) {
        *p = base == 16 ? digits : start;
        return 16;
    }
    if (base == 16 && (bases & SHR_PARSE_HEX)) {
        *p = digits;
        return 16;
    }
    if (base == 8 && (bases & SHR_PARSE_OCT)) return 8;  // the leading '0' is a digit too
    // "0x" and "0b" without their base, and a leading 0 without octal, read as decimal: the
    // letter then ends the number.
    return (bases & SHR_PARSE_DEC) ? 10 : 0;
}

// A whole word: what the scan left must be the word's end. Text after the digits makes the word
// no number at all, whatever its digits' value.
int whole(const char *p, int rv) {
    if (rv == SHR_PARSE_E_SYNTAX || rv == SHR_PARSE_E_EMPTY) return rv;
    if (*p != 0) return SHR_PARSE_E_SYNTAX;
    return rv;
}

// A number at *p; *p moves past its digits whenever there are any.
int scan_number(const char **p, uint32_t bases, uint32_t max, uint32_t *value) {
    if (*p == nullptr || **p == 0) return SHR_PARSE_E_EMPTY;
    const char *s = *p;
    uint32_t base = number_base(&s, bases);
    if (base == 0) return SHR_PARSE_E_SYNTAX;
    int rv = scan_digits(&s, base, max, value);
    if (rv != SHR_PARSE_E_SYNTAX) *p = s;
    return rv;
}

// A number inside a compound word: one must stand here. An overflow is noted in *over and the
// parse goes on, so that a word malformed further on is SHR_PARSE_E_SYNTAX all the same.
int scan_part(const char **p, uint32_t bases, uint32_t max, uint32_t *value, bool *over) {
    int rv = scan_number(p, bases, max, value);
    if (rv == SHR_PARSE_E_EMPTY) return SHR_PARSE_E_SYNTAX;  // the word ends early
    if (rv == SHR_PARSE_E_RANGE) {
        *over = true;
        return SHR_PARSE_OK;
    }
    return rv;
}

// The end of a compound word: nothing may follow, then an overflow noted on the way.
int compound_end(const char *p, bool over) {
    if (*p != 0) return SHR_PARSE_E_SYNTAX;
    return over ? SHR_PARSE_E_RANGE : SHR_PARSE_OK;
}

// One or two hexadecimal digits, a byte of a MAC address.
int scan_mac_byte(const char **p, uint8_t *byte) {
    const char *s = *p;
    int hi = digit_value(s[0]);
    if (hi < 0) return SHR_PARSE_E_SYNTAX;
    int lo = digit_value(s[1]);
    if (lo < 0) {
        *byte = uint8_t(hi);
        *p = s + 1;
    } else {
        *byte = uint8_t(hi << 4 | lo);
        *p = s + 2;
    }
    return SHR_PARSE_OK;
}

bool equal_nocase(const char *a, const char *b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

constexpr uint32_t kPortNumberMax = 65535;

}  // namespace

int shr_scan_uint(const char **text, uint32_t bases, uint32_t max, uint32_t *value) {
    if (text == nullptr) return SHR_PARSE_E_EMPTY;
    const char *p = *text;
    uint32_t v = 0;
    int rv = scan_number(&p, bases, max, &v);
    if (rv < 0) return rv;
    *text = p;
    *value = v;
    return SHR_PARSE_OK;
}

int shr_parse_uint(const char *text, uint32_t bases, uint32_t max, uint32_t *value) {
    const char *p = text;
    uint32_t v = 0;
    int rv = scan_number(&p, bases, max, &v);
    rv = whole(p, rv);
    if (rv == SHR_PARSE_OK) *value = v;
    return rv;
}

int shr_parse_int(const char *text, uint32_t bases, int32_t min, int32_t max, int32_t *value) {
    if (text == nullptr || *text == 0) return SHR_PARSE_E_EMPTY;
    bool negative = *text == '-';
    uint32_t magnitude = 0;
    int rv = shr_parse_uint(text + (negative ? 1 : 0), bases, 0xFFFFFFFFu, &magnitude);
    if (rv == SHR_PARSE_E_EMPTY) return SHR_PARSE_E_SYNTAX;  // a '-' alone
    if (rv < 0) return rv;
    int64_t v = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (v < min || v > max) return SHR_PARSE_E_RANGE;
    *value = int32_t(v);
    return SHR_PARSE_OK;
}

int shr_parse_hex(const char *text, uint32_t max, uint32_t *value) {
    return shr_parse_uint(text, SHR_PARSE_HEX_WORD, max, value);
}

int shr_parse_bytes(int count, const char *const *words, uint32_t word_max, uint8_t *bytes,
                    int room, int *bad) {
    // Every word is checked before any byte is stored.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            uint32_t v = 0;
            int rv = i < room ? shr_parse_hex(words[i], word_max, &v) : SHR_PARSE_E_RANGE;
            if (rv < 0) {
                if (bad != nullptr) *bad = i;
                return rv;
            }
            if (pass == 1) bytes[i] = uint8_t(v);
        }
    }
    return count > 0 ? count : 0;
}

int shr_parse_mac(const char *text, uint8_t mac[6]) {
    if (text == nullptr || *text == 0) return SHR_PARSE_E_EMPTY;
    uint8_t m[6];
    const char *p = text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && *p++ != ':') return SHR_PARSE_E_SYNTAX;
        if (scan_mac_byte(&p, &m[i]) < 0) return SHR_PARSE_E_SYNTAX;
    }
    if (*p != 0) return SHR_PARSE_E_SYNTAX;
    for (int i = 0; i < 6; ++i) mac[i] = m[i];
    return SHR_PARSE_OK;
}

int shr_parse_ipv4(const char *text, uint32_t *addr) {
    if (text == nullptr || *text == 0) return SHR_PARSE_E_EMPTY;
    const char *p = text;
    uint32_t a = 0;
    bool over = false;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return SHR_PARSE_E_SYNTAX;
        uint32_t part = 0;
        int rv = scan_part(&p, SHR_PARSE_DEC, 255, &part, &over);
        if (rv < 0) return rv;
        a = a << 8 | part;
    }
    int rv = compound_end(p, over);
    if (rv == SHR_PARSE_OK) *addr = a;
    return rv;
}

int shr_parse_ipv4_mask(const char *text, uint32_t *mask) {
    uint32_t m = 0;
    int rv = shr_parse_ipv4(text, &m);
    if (rv < 0) return rv;
    // Contiguous from the top: the inverted mask plus one is a power of two (or zero).
    uint32_t host = ~m;
    if ((host & (host + 1)) != 0) return SHR_PARSE_E_RANGE;
    *mask = m;
    return SHR_PARSE_OK;
}

int shr_parse_range(const char *text, uint32_t bases, uint32_t max, uint32_t *low, uint32_t *high) {
    if (text == nullptr || *text == 0) return SHR_PARSE_E_EMPTY;
    const char *p = text;
    uint32_t a = 0, b = 0;
    bool over = false;
    int rv = scan_part(&p, bases, max, &a, &over);
    if (rv < 0) return rv;
    if (*p++ != '-') return SHR_PARSE_E_SYNTAX;
    rv = scan_part(&p, bases, max, &b, &over);
    if (rv < 0) return rv;
    rv = compound_end(p, over);
    if (rv < 0) return rv;
    if (a > b) return SHR_PARSE_E_RANGE;
    *low = a;
    *high = b;
    return SHR_PARSE_OK;
}

int shr_parse_bool(const char *text, int *value) {
    if (text == nullptr || *text == 0) return SHR_PARSE_E_EMPTY;
    static constexpr struct {
        const char *word;
        int value;
    } kWords[] = {{"on", 1}, {"yes", 1}, {"off", 0}, {"no", 0}};
    for (const auto &w : kWords) {
        if (equal_nocase(text, w.word)) {
            *value = w.value;
            return SHR_PARSE_OK;
        }
    }
    return SHR_PARSE_E_SYNTAX;
}

int shr_parse_pbmp(const char *text, pbmp_t *pbmp) {
    if (text == nullptr || *text == 0) return SHR_PARSE_E_EMPTY;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *p = text + 2;
        if (*p == 0) return SHR_PARSE_E_SYNTAX;
        int significant = 0;
        for (; *p != 0; ++p) {
            if (digit_value(*p) < 0) return SHR_PARSE_E_SYNTAX;
            if (significant > 0 || *p != '0') ++significant;
        }
        if (significant > 8 * SHR_PBMP_WORD_MAX) return SHR_PARSE_E_RANGE;
    } else {
        uint32_t v = 0;
        int rv = shr_parse_uint(text, SHR_PARSE_DEC, 0xFFFFFFFFu, &v);
        if (rv < 0) return rv;
    }
    pbmp_t bits;
    if (_shr_pbmp_decode(text, &bits) < 0) return SHR_PARSE_E_SYNTAX;
    *pbmp = bits;
    return SHR_PARSE_OK;
}

int shr_parse_port_text(const char *text, shr_port_text_t *port) {
    if (text == nullptr || *text == 0) return SHR_PARSE_E_EMPTY;
    shr_port_text_t t = {};
    t.number = -1;
    t.unit = -1;
    const char *p = text;
    uint32_t n = 0;
    bool over = false;
    int len = 0;
    for (; is_letter(*p); ++p) {
        if (len == SHR_PORT_TYPE_LEN - 1) over = true;
        if (len < SHR_PORT_TYPE_LEN - 1) t.type[len++] = *p;
    }
    if (len > 0) {
        t.form = SHR_PORT_TYPED;
        if (*p != 0) {
            int rv = scan_part(&p, SHR_PARSE_DEC, kPortNumberMax, &n, &over);
            if (rv < 0) return rv;
            t.number = int(n);
        }
    } else {
        int rv = scan_part(&p, SHR_PARSE_DEC, kPortNumberMax, &n, &over);
        if (rv < 0) return rv;
        t.form = SHR_PORT_SYSTEM;
        t.number = int(n);
        if (*p == '.') {
            ++p;
            t.form = SHR_PORT_CHIP;
            t.unit = int(n);
            rv = scan_part(&p, SHR_PARSE_DEC, kPortNumberMax, &n, &over);
            if (rv < 0) return rv;
            t.number = int(n);
        }
    }
    int rv = compound_end(p, over);
    if (rv < 0) return rv;
    *port = t;
    return SHR_PARSE_OK;
}

int shr_parse_port(const char *text, shr_port_lookup_t lookup, void *cookie, int *port) {
    shr_port_text_t t;
    int rv = shr_parse_port_text(text, &t);
    if (rv < 0) return rv;
    if (lookup == nullptr) return SHR_PARSE_E_NOT_FOUND;
    int found = 0;
    rv = lookup(&t, cookie, &found);
    if (rv < 0) return rv;
    *port = found;
    return SHR_PARSE_OK;
}
