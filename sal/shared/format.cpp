// Integer text conversion and formatting, rounded and scaled arithmetic.
#include "sal/shared/format.h"

#include <climits>

#include "sal/core/alloc.h"
#include "sal/core/libc.h"

namespace {

const char kDigits[] = "0123456789abcdef";

// The digit value of c as _shr_ctoi takes it in base, or -1 when c ends the number.
int parse_digit(char c, uint32_t base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base > 10) {
        if (c >= 'a' && c <= 'z') return c - 'a' + 10;
        if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    }
    return -1;
}

uint32_t parse_unsigned(const char *s) {
    uint32_t base = sal_number_base(&s);
    uint32_t n = 0;
    for (int d; (d = parse_digit(*s, base)) >= 0; s++) n = n * base + static_cast<uint32_t>(d);
    return n;
}

int saturate_int(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

int _shr_ctoi(const char *s) {
    if (s == nullptr) return 0;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    }
    uint32_t n = parse_unsigned(s);
    return static_cast<int>(neg ? 0u - n : n);
}

uint32_t _shr_ctoa(const char *s) {
    return s == nullptr ? 0 : parse_unsigned(s);
}

void _shr_format_integer(char *buf, uint32_t value, int min_digits, int base) {
    char rev[32];
    int n = 0;
    if (base >= 2 && base <= 16) {
        for (uint32_t v = value; v != 0; v /= static_cast<uint32_t>(base)) {
            rev[n++] = kDigits[v % static_cast<uint32_t>(base)];
        }
    }
    char *p = buf;
    if (base >= 2 && base <= 16) {
        for (int i = n; i < min_digits; i++) *p++ = '0';
    }
    while (n > 0) *p++ = rev[--n];
    *p = 0;
}

void _shr_format_long_integer(char *buf, const uint32_t *val, int nwords) {
    int top = nwords - 1;
    while (top > 0 && val[top] == 0) top--;
    if (top <= 0 && (nwords <= 0 || val[0] < 10)) {
        buf[0] = static_cast<char>('0' + (nwords <= 0 ? 0 : val[0]));
        buf[1] = 0;
        return;
    }
    buf[0] = '0';
    buf[1] = 'x';
    char *p = buf + 2;
    _shr_format_integer(p, val[top], 1, 16);
    while (*p != 0) p++;
    for (int i = top - 1; i >= 0; i--) {
        _shr_format_integer(p, val[i], 8, 16);
        p += 8;
    }
}

uint32_t _shr_div32r(uint32_t a, uint32_t b) {
    SAL_ASSERT(b != 0);
    if (b == 0) return 0;
    uint32_t q = a / b;
    uint32_t r = a % b;
    return r >= b - r ? q + 1 : q;  // 2r >= b, without overflow
}

int _shr_div_exp10(int value, int divisor, int exp) {
    SAL_ASSERT(divisor != 0);
    if (divisor == 0) return 0;
    // Scale the value up first while that cannot overflow, so that as little as possible of the
    // power is applied after the division.
    while (exp > 0 && value < 214748364 && value > -214748364) {
        value *= 10;
        exp--;
    }
    bool neg = (value < 0) != (divisor < 0);
    int64_t q = static_cast<int64_t>(value) / divisor;
    int64_t r = static_cast<int64_t>(value) % divisor;
    int64_t p = 1;
    int64_t result = q;
    if (exp > 0) {
        for (; exp > 0; exp--) {
            if (__builtin_mul_overflow(p, 10, &p)) return neg ? INT_MIN : INT_MAX;
        }
        int64_t hi, lo;
        if (__builtin_mul_overflow(p, q, &hi) || __builtin_mul_overflow(p, r, &lo) ||
            __builtin_add_overflow(hi, lo / divisor, &result)) {
            return neg ? INT_MIN : INT_MAX;
        }
    }
    return saturate_int(result);
}

int _shr_atof_exp10(const char *text, int digits) {
    if (text == nullptr || digits < 0 || digits > 9) return 0;
    const char *p = text;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        p++;
    }
    // Any value from this on saturates the result, so it is kept there and never overflows.
    constexpr uint64_t kCap = 100000000000ull;
    uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        if (n > kCap) n = kCap;
    }
    if (*p == '.') p++;
    // One decimal more than asked, for the rounding.
    for (int i = 0; i <= digits; i++) {
        n *= 10;
        if (n > kCap) n = kCap;
        if (*p >= '0' && *p <= '9') {
            n += static_cast<uint64_t>(*p - '0');
            p++;
        }
    }
    uint64_t rounded = (n + 5) / 10;
    return saturate_int(neg ? -static_cast<int64_t>(rounded) : static_cast<int64_t>(rounded));
}

const char *_shr_scale_uint64(uint32_t hi, uint32_t lo, uint32_t base, int scale, uint32_t *out) {
    if (out != nullptr) *out = 0;
    if (base != 1000 && base != 1024) return nullptr;
    if (scale != 1 && scale != 10 && scale != 100 && scale != 1000) return nullptr;
    const uint64_t value = (static_cast<uint64_t>(hi) << 32) | lo;

    // The unit: divide (rounded) until the value fits 32 bits, then grow the exponent while the
    // value in units of base^k exceeds base.
    int n = 0;
    uint64_t v = value;
    while (v > 0xffffffffu) {
        uint64_t q = v / base;
        uint64_t r = v % base;
        v = r >= base - r ? q + 1 : q;
        n++;
    }
    for (uint64_t d = 1; v / d > base; d *= base) n++;

    uint32_t count;
    if (n == 0) {
        count = static_cast<uint32_t>(scale) * static_cast<uint32_t>(value);
    } else {
        // The count in the unit shown, rounded to the nearest, from the exact value: there is no
        // unit above T, so larger values are counted in T too.
        int m = n < 4 ? n : 4;
        uint64_t d = 1;
        for (int i = 0; i < m; i++) d *= base;
        uint64_t q = value / d;
        uint64_t frac = (value % d) * static_cast<uint64_t>(scale);
        uint64_t c = q * static_cast<uint64_t>(scale) + frac / d;
        if (frac % d >= d - frac % d) c++;
        count = c > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(c);
    }
    if (out != nullptr) *out = count;

    switch (n) {
        case 0:
            return "";
        case 1:
            return base == 1000 ? "k" : "K";
        case 2:
            return "M";
        case 3:
            return "G";
        default:
            return "T";
    }
}
