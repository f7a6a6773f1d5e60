// The abstraction layer's formatting engine and the small conversions beside it.
#include "sal/core/libc.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "sal/core/alloc.h"

namespace {

constexpr char kDigitsLower[] = "0123456789abcdef";
constexpr char kDigitsUpper[] = "0123456789ABCDEF";

// What "%s" of a null text prints.
constexpr char kNullText[] = "(null)";

// Digits of num in base from the lowest into tmp; returns their count. Base 2 of a 32-bit value
// is the longest at 32 digits, and a 64-bit value is only converted in base 8, 10 or 16.
template <typename U>
int digits_reversed(char *tmp, U num, unsigned base, const char *digits) {
    int n = 0;
    do {
        tmp[n++] = digits[num % base];
        num /= base;
    } while (num != 0 && n < SAL_ITOA_DIGITS_MAX);
    return n;
}

// Digits of num in base, at least prec of them (cut to SAL_ITOA_DIGITS_MAX). The engine converts
// longs and pointers through this, which are wider than 32 bits on 64-bit hosts.
char *itoa_wide(char *buf, uint64_t num, int base, int caps, int prec) {
    if (base < 2 || base > 16) {
        buf[0] = 0;
        return buf;
    }
    if (prec > SAL_ITOA_DIGITS_MAX) prec = SAL_ITOA_DIGITS_MAX;
    const char *digits = caps ? kDigitsUpper : kDigitsLower;
    char tmp[SAL_ITOA_DIGITS_MAX];
    // 32-bit division is much cheaper where the value allows it.
    int n = num <= UINT32_MAX ? digits_reversed(tmp, static_cast<uint32_t>(num),
                                                static_cast<unsigned>(base), digits)
                              : digits_reversed(tmp, num, static_cast<unsigned>(base), digits);
    while (n < prec) tmp[n++] = '0';
    for (int i = 0; i < n; i++) buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
    return buf;
}

// The output side of the engine: counts every character and stores those before the last byte.
struct Output {
    char *buf;
    int limit;  // characters that may be stored: size - 1, or 0 when there is no room at all
    int pos;    // characters output so far, held at INT_MAX rather than wrapping

    void put(char c) {
        if (pos < limit) buf[pos] = c;
        if (pos < INT_MAX) pos++;
    }
    void repeat(char c, int count) {
        if (count <= 0) return;
        int room = limit - pos;
        if (room > 0) memset(buf + pos, c, static_cast<size_t>(count < room ? count : room));
        pos = count > INT_MAX - pos ? INT_MAX : pos + count;
    }
    void text(const char *s, int len) {
        if (len <= 0) return;
        int room = limit - pos;
        if (room > 0) memcpy(buf + pos, s, static_cast<size_t>(len < room ? len : room));
        pos = len > INT_MAX - pos ? INT_MAX : pos + len;
    }
};

// Decimal digits starting at *p, held at INT_MAX; leaves *p at the first non-digit.
int read_number(const char *&p) {
    int v = 0;
    while (*p >= '0' && *p <= '9') {
        int d = *p++ - '0';
        v = v > (INT_MAX - d) / 10 ? INT_MAX : v * 10 + d;
    }
    return v;
}

// Length of s, looking at no more than max characters when max is above 0 (a text cut by a
// precision need not be terminated).
int text_length(const char *s, int max) {
    size_t n = max > 0 ? strnlen(s, static_cast<size_t>(max)) : strlen(s);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

// Kept whole: the engine's steps (the spec after '%', the conversion, the padding) share the one
// argument list, and handing it to routines of their own takes a copy of it (va_copy), which
// format_bench measured at 1.3 to 2 times the time of these conversions.
// NOLINTNEXTLINE(readability-function-size)
int sal_vsnprintf(char *buf, int size, const char *fmt, va_list ap) {
    if (buf == nullptr) size = 0;
    Output out{buf, size > 0 ? size - 1 : 0, 0};
    if (fmt == nullptr) fmt = "";

    const char *p = fmt;
    while (*p != 0) {
        if (*p != '%') {
            // A run of plain characters goes out in one piece.
            const char *q = p;
            while (*q != 0 && *q != '%' && q - p < INT_MAX) q++;
            out.text(p, static_cast<int>(q - p));
            p = q;
            continue;
        }
        p++;

        bool left = false, plus = false, space = false, alt = false, zero = false;
        bool is_short = false, is_long = false, have_prec = false;
        int width = 0, prec = 0;
        for (;;) {
            char c = *p;
            if (c == '-') {
                left = true;
            } else if (c == '+') {
                plus = true;
            } else if (c == ' ') {
                space = true;
            } else if (c == '#') {
                alt = true;
            } else if (c == '0') {
                zero = true;
            } else if (c == 'h') {
                is_short = true;
            } else if (c == 'l') {
                is_long = true;
            } else if (c == '*') {
                width = va_arg(ap, int);
            } else if (c >= '1' && c <= '9') {
                width = read_number(p);
                continue;
            } else if (c == '.') {
                p++;
                have_prec = true;
                if (*p == '*') {
                    prec = va_arg(ap, int);
                    p++;
                } else {
                    prec = read_number(p);
                }
                if (prec < 0) prec = 0;
                continue;
            } else {
                break;
            }
            p++;
        }

        char conv = *p;
        if (conv == 0) break;
        p++;

        char cbuf[SAL_CONVERSION_BUFFER];
        const char *text = cbuf;
        int len = -1;              // length of text; -1 until known
        char prefix[2];            // sign or alternate-form prefix
        int prefix_len = 0;        // ... that goes ahead of zero padding
        bool cut_to_prec = false;  // 's' and 'c' are cut to a precision above 0
        // An integer's digits, with its sign or prefix, must fit the conversion buffer.
        int digit_prec = prec < SAL_ITOA_DIGITS_MAX ? prec : SAL_ITOA_DIGITS_MAX;

        switch (conv) {
            case 'd':
            case 'i': {
                int64_t v;
                if (is_long) {
                    v = va_arg(ap, long);
                } else {
                    v = va_arg(ap, int);
                }
                if (is_short) v = static_cast<int16_t>(static_cast<uint16_t>(v));
                uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                if (prec != 0) zero = false;
                char sign = v < 0 ? '-' : plus ? '+' : space ? ' ' : 0;
                char *digits = cbuf;
                if (sign != 0) {
                    if (zero) {
                        prefix[prefix_len++] = sign;
                    } else {
                        *digits++ = sign;
                    }
                }
                itoa_wide(digits, mag, 10, 0, digit_prec);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X':
            case 'p': {
                uint64_t v;
                if (conv == 'p') {
                    v = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
                    alt = false;
                } else {
                    if (is_long) {
                        v = va_arg(ap, unsigned long);
                    } else {
                        v = va_arg(ap, unsigned int);
                    }
                    if (is_short) v &= 0xFFFF;
                }
                if (prec != 0) zero = false;
                int base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
                // The alternate form's prefix counts in the digit count: %#x of 5 is 0x05.
                if (alt && conv == 'o') {
                    prefix[prefix_len++] = '0';
                    digit_prec += 1;
                } else if (alt && (conv == 'x' || conv == 'X')) {
                    prefix[prefix_len++] = '0';
                    prefix[prefix_len++] = conv;
                    digit_prec += 2;
                }
                if (!zero && prefix_len > 0) {
                    memcpy(cbuf, prefix, prefix_len);
                    itoa_wide(cbuf + prefix_len, v, base, conv == 'X', digit_prec);
                    prefix_len = 0;
                } else {
                    itoa_wide(cbuf, v, base, conv == 'X', digit_prec);
                }
                break;
            }
            case 'c': {
                char ch = static_cast<char>(va_arg(ap, int));
                cbuf[0] = ch;
                len = ch != 0 ? 1 : 0;
                cut_to_prec = true;
                break;
            }
            case 's': {
                text = va_arg(ap, const char *);
                if (text == nullptr) text = kNullText;
                len = text_length(text, prec);
                break;
            }
            case 'f': {
                double f = va_arg(ap, double);
                sal_ftoa(cbuf, f, have_prec ? prec : 6);
                zero = false;
                break;
            }
            case 'n': {
                if (is_short) {
                    *va_arg(ap, short *) = static_cast<short>(out.pos);
                } else if (is_long) {
                    *va_arg(ap, long *) = out.pos;
                } else {
                    *va_arg(ap, int *) = out.pos;
                }
                continue;
            }
            case '%':
                cbuf[0] = '%';
                len = 1;
                break;
            default:
                // Not a conversion: the character stands for itself; flags and width are dropped.
                out.put(conv);
                continue;
        }

        if (len < 0) len = static_cast<int>(strlen(text));
        if (cut_to_prec && prec > 0 && len > prec) len = prec;

        // A sign or prefix ahead of zero padding goes out first and takes its place in the width.
        if (prefix_len > 0) {
            out.text(prefix, prefix_len);
            width = width > prefix_len ? width - prefix_len : 0;
        }
        if (width < len) width = len;
        if (!left) out.repeat(zero ? '0' : ' ', width - len);
        out.text(text, len);
        if (left) out.repeat(' ', width - len);
    }

    if (size > 0) buf[out.pos < out.limit ? out.pos : out.limit] = 0;
    return out.pos;
}

int sal_snprintf(char *buf, int size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = sal_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

int sal_vsprintf(char *buf, const char *fmt, va_list ap) {
    return sal_vsnprintf(buf, SAL_VSNPRINTF_UNBOUNDED, fmt, ap);
}

int sal_sprintf(char *buf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = sal_vsnprintf(buf, SAL_VSNPRINTF_UNBOUNDED, fmt, ap);
    va_end(ap);
    return n;
}

char *sal_itoa(char *buf, uint32_t num, int base, int caps, int prec) {
    return itoa_wide(buf, num, base, caps, prec);
}

void sal_ftoa(char *buf, double f, int decimals) {
    char *p = buf;
    if (decimals < 0) decimals = 0;
    if (decimals > SAL_FTOA_DIGITS_MAX) decimals = SAL_FTOA_DIGITS_MAX;

    // Infinity and NaN have no digits; scaling them below 10 would never end.
    if (std::isnan(f) || std::isinf(f)) {
        if (std::signbit(f)) *p++ = '-';
        strcpy(p, std::isnan(f) ? "nan" : "inf");
        return;
    }

    if (f < 0) {
        *p++ = '-';
        f = -f;
    }
    double round = 0.5;
    for (int i = 0; i < decimals; i++) round /= 10;
    f += round;

    int exponent = 0;
    if (f >= 4294967296.0) {
        while (f >= 10) {
            f /= 10;
            exponent++;
        }
    }

    uint32_t whole = static_cast<uint32_t>(f);
    sal_itoa(p, whole, 10, 0, 0);
    p += strlen(p);
    *p++ = '.';
    f -= whole;
    for (int i = 0; i < decimals; i++) {
        f *= 10;
        int d = static_cast<int>(f);
        if (d > 9) d = 9;
        *p++ = static_cast<char>('0' + d);
        f -= d;
    }
    if (exponent != 0) {
        *p++ = 'e';
        sal_itoa(p, static_cast<uint32_t>(exponent), 10, 0, 0);
        p += strlen(p);
    }
    *p = 0;
}

uint32_t sal_number_base(const char **s) {
    const char *p = *s;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        *s = p + 2;
        return 16;
    }
    if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        *s = p + 2;
        return 2;
    }
    if (p[0] == '0') {
        *s = p + 1;
        return 8;
    }
    return 10;
}

int sal_ctoi(const char *s, char **end) {
    if (s == nullptr) return 0;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    }
    uint32_t base = sal_number_base(&s);
    // '8' and '9' are taken in octal, and '2' to '9' in binary, with their decimal values.
    uint32_t v = 0;
    for (;; s++) {
        uint32_t d;
        if (*s >= '0' && *s <= '9') {
            d = static_cast<uint32_t>(*s - '0');
        } else if (*s >= 'a' && *s <= 'z' && static_cast<uint32_t>(*s - 'a') + 10 < base) {
            d = static_cast<uint32_t>(*s - 'a') + 10;
        } else if (*s >= 'A' && *s <= 'Z' && static_cast<uint32_t>(*s - 'A') + 10 < base) {
            d = static_cast<uint32_t>(*s - 'A') + 10;
        } else {
            break;
        }
        v = v * base + d;
    }
    if (end != nullptr) *end = const_cast<char *>(s);
    if (neg) v = 0 - v;
    return static_cast<int>(v);
}

int sal_memcmp(const void *s1, const void *s2, int len) {
    const unsigned char *a = static_cast<const unsigned char *>(s1);
    const unsigned char *b = static_cast<const unsigned char *>(s2);
    for (int i = 0; i < len; i++) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

char *sal_strdup(const char *s) {
    if (s == nullptr) return nullptr;
    size_t n = strlen(s) + 1;
    if (n > UINT_MAX) return nullptr;
    char *copy = static_cast<char *>(sal_alloc(static_cast<unsigned int>(n), "sal_strdup"));
    if (copy != nullptr) memcpy(copy, s, n);
    return copy;
}
