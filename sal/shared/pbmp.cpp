// Text form of port bitmaps.
#include "sal/shared/pbmp.h"

#include <cstddef>

namespace {

// Turns port bitmaps into fixed-width hexadecimal text and reads hexadecimal or decimal text back.
// Formatting puts the high word first, so ports 32-63 come before ports 0-31. Decoding fills the
// words from the last digit backwards, while decimal text can only reach word 0.
const char kHexDigits[] = "0123456789abcdef";

void pbmp_format_word(uint32_t w, char *p) {
    for (int i = 7; i >= 0; i--) {
        p[i] = kHexDigits[w & 0xf];
        w >>= 4;
    }
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

char *_shr_pbmp_format(pbmp_t pbmp, char *buf) {
    if (buf == nullptr) return buf;
    buf[0] = '0';
    buf[1] = 'x';
    pbmp_format_word(pbmp.pbits[1], buf + 2);
    pbmp_format_word(pbmp.pbits[0], buf + 10);
    buf[18] = 0;
    return buf;
}

int _shr_pbmp_decode(const char *text, pbmp_t *out) {
    if (out == nullptr) return -1;
    // Cleared before the text is looked at, so an empty or null text leaves an empty bitmap behind
    // the -1.
    for (uint32_t &w : out->pbits) w = 0;
    if (text == nullptr || text[0] == 0) return -1;

    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *digits = text + 2;
        size_t n = 0;
        while (digits[n] != 0) n++;
        // From the last digit backwards: digit i from the end covers ports 4i to 4i+3.
        for (size_t i = 0; i < n; i++) {
            int v = hex_digit_value(digits[n - 1 - i]);
            if (v < 0) return -1;
            // In "0x100000000" the 1 has i = 8, so bit is 32 and port 32 lands in bit 0 of word 1.
            size_t bit = 4 * i;
            if (bit < 32 * SHR_PBMP_WORD_MAX) {
                out->pbits[bit / 32] |= static_cast<uint32_t>(v) << (bit % 32);
            }
        }
        return 0;
    }

    uint32_t value = 0;
    for (const char *p = text; *p != 0; p++) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    out->pbits[0] = value;
    return 0;
}
