// The abstraction layer's formatting engine and conversions. Where the engine's documented output
// is the same as the C library's, each case is also checked against the host's vsnprintf.
#include "sal/core/libc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sal/core/alloc.h"

namespace {

// Formats with the engine into a roomy buffer; a returned length that differs from the stored text
// is made visible in the result.
std::string sal_fmt(const char *fmt, ...) {
    char buf[256];
    memset(buf, 0x5a, sizeof buf);
    va_list ap;
    va_start(ap, fmt);
    int n = sal_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string s(buf);
    if (n != static_cast<int>(s.size())) s += "<returned " + std::to_string(n) + ">";
    return s;
}

// sal_snprintf without the compiler's format checks, which rightly object to the hostile formats.
int sal_fmt_into(char *buf, int size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = sal_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

std::string libc_fmt(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

struct FormatCase {
    const char *call;
    std::string got;
    std::string want;
    bool like_libc;  // the C library gives the same text
    std::string libc;
};

// want, like_libc, format, arguments...
#define ROW(want, like_libc, ...)                            \
    FormatCase {                                             \
#__VA_ARGS__, sal_fmt(__VA_ARGS__), want, like_libc, \
            like_libc ? libc_fmt(__VA_ARGS__) : ""           \
    }

void check(const std::vector<FormatCase> &cases) {
    for (const FormatCase &c : cases) {
        EXPECT_EQ(c.got, c.want) << c.call;
        if (c.like_libc) {
            EXPECT_EQ(c.libc, c.want) << c.call << " (C library)";
        }
    }
}

TEST(SalFormat, ConversionsFlagsWidthPrecision) {
    std::vector<FormatCase> cases = {
        // signed decimal, signs and padding
        ROW("42", true, "%d", 42),
        ROW("-7", true, "%i", -7),
        ROW("-2147483648", true, "%d", INT_MIN),
        ROW("-0042", true, "%05d", -42),
        ROW("  -42", true, "%5d", -42),
        ROW("42   |", true, "%-5d|", 42),
        ROW("-42  |", true, "%-05d|", -42),
        ROW("+5", true, "%+d", 5),
        ROW("-5", true, "%+d", -5),
        ROW(" 5", true, "% d", 5),
        ROW("-5", true, "% d", -5),
        ROW("+5", true, "%+ d", 5),
        ROW("+5", true, "% +d", 5),
        ROW("+0005", true, "%+ 05d", 5),
        ROW("+0005", true, "%0 +5d", 5),
        ROW(" 0005", true, "% 05d", 5),
        ROW("00042", true, "%05d", 42),
        ROW("-5", true, "%0d", -5),
        ROW("-005", true, "%.3d", -5),
        ROW("    -005", true, "%08.3d", -5),  // a precision switches the zero flag off
        ROW("0", false, "%.0d", 0),           // at least one digit
        // unsigned, octal, hexadecimal
        ROW("4294967295", true, "%u", 4294967295u),
        ROW("ff", true, "%x", 255),
        ROW("FF", true, "%X", 255),
        ROW("000000FF", true, "%08X", 255),
        ROW("10", true, "%o", 8),
        ROW("010", true, "%#o", 8),
        ROW("00010", true, "%#05o", 8),
        ROW("0XFF", true, "%#X", 255),
        ROW("0x05", false, "%#x", 5),  // the prefix counts in the digit count
        ROW("0x0000ff", false, "%#.4x", 255),
        ROW("0x0000ff", true, "%#08x", 255),  // the prefix goes ahead of zero padding
        ROW("  0xff", true, "%#6x", 255),
        ROW("0xff  |", true, "%-#6x|", 255),
        ROW("  0042", true, "%6.4u", 42),
        // 'h': the low 16 bits
        ROW("-1", true, "%hd", 65535),
        ROW("-32768", true, "%hi", 0x18000),
        ROW("65535", true, "%hu", 65535),
        ROW("9029", true, "%hu", 0x12345),
        ROW("2345", true, "%hx", 0x12345),
        ROW("177777", true, "%ho", 0xFFFFF),
        // 'l': a long
        ROW("123456789", true, "%ld", 123456789L),
        ROW("-123456789", true, "%ld", -123456789L),
        ROW("deadbeef", true, "%lx", 0xdeadbeefUL),
        // pointers: lower-case hexadecimal without a prefix
        ROW("1234abcd", false, "%p", reinterpret_cast<void *>(uintptr_t{0x1234abcd})),
        ROW("0", false, "%p", static_cast<void *>(nullptr)),
        ROW("0000abcd", false, "%08p", reinterpret_cast<void *>(uintptr_t{0xabcd})),
        ROW("abcd", false, "%#p", reinterpret_cast<void *>(uintptr_t{0xabcd})),
        // characters and texts
        ROW("A", true, "%c", 'A'),
        ROW("[]", false, "[%c]", 0),  // a character 0 outputs nothing
        ROW("[   ]", false, "[%3c]", 0),
        ROW("  x", true, "%3c", 'x'),
        ROW("x  |", true, "%-3c|", 'x'),
        ROW("abc", true, "%s", "abc"),
        ROW("abc", true, "%.3s", "abcdef"),
        ROW("abcdef", false, "%.0s", "abcdef"),  // a precision of 0 takes the whole text
        ROW("abcdef", true, "%.9s", "abcdef"),
        ROW("     abc", true, "%8s", "abc"),
        ROW("abc     |", true, "%-8s|", "abc"),
        ROW("   ab", true, "%5.2s", "abcdef"),
        ROW("000ab", false, "%05s", "ab"),
        ROW("(null)", false, "%s", static_cast<const char *>(nullptr)),
        ROW("(nu", false, "%.3s", static_cast<const char *>(nullptr)),
        // percent, unknown conversions and the end of the format
        ROW("%", true, "%%"),
        ROW("100%", true, "%d%%", 100),
        ROW("q", false, "%q"),
        ROW("q", false, "%-08.3q"),
        ROW("abc", false, "abc%"),
        ROW("abc", false, "abc%-08"),
        // fixed point
        ROW("3.141590", true, "%f", 3.14159),
        ROW("-0.01", true, "%.2f", -0.005),
        ROW("1.00", true, "%.2f", 1.0),
        ROW("3.", false, "%.0f", 2.5),
        ROW("3.", false, "%.f", 2.5),
        ROW("1.000e12", false, "%.3f", 1.0e12),
        ROW("    3.14", true, "%8.2f", 3.14159),
        ROW("    3.14", false, "%08.2f", 3.14159),  // the zero flag has no effect
        ROW("3.14    |", true, "%-8.2f|", 3.14159),
        ROW("0.000000", true, "%f", 0.0),
        ROW("inf", true, "%f", HUGE_VAL),
        ROW("-inf", true, "%f", -HUGE_VAL),
        ROW("   -inf", true, "%7.2f", -HUGE_VAL),
        ROW("nan", true, "%f", NAN),
        ROW("-nan", true, "%f", std::copysign(NAN, -1.0)),
        ROW("1." + std::string(SAL_FTOA_DIGITS_MAX, '0'), false, "%.40f", 1.0),
        // widths and precisions from arguments, and their repetition
        ROW("   42", true, "%*d", 5, 42),
        ROW("7   |", true, "%-*d|", 4, 7),
        ROW("ab", true, "%.*s", 2, "abcdef"),
        ROW("   007", true, "%*.*d", 6, 3, 7),
        ROW("42", false, "%*d", -5, 42),  // a negative width gives no padding
        ROW("abcdef", false, "%.*s", -1, "abcdef"),
        ROW("42  |", false, "%8-4d|", 42),  // a later width replaces the earlier one
        ROW("007", false, "%.1.3d", 7),
        ROW("   42", false, "%l5d", 42L),
        // several conversions in one format
        ROW("port 3: ge3 up 1000M", true, "port %d: %s%d %s %dM", 3, "ge", 3, "up", 1000),
    };
    if (sizeof(long) == 8) {
        const long big = static_cast<long>(INT64_C(1234567890123));
        cases.push_back(ROW("1234567890123", true, "%ld", big));
        cases.push_back(ROW("-1234567890123", true, "%ld", -big));
        cases.push_back(ROW("-9223372036854775808", true, "%ld", LONG_MIN));
        cases.push_back(ROW("18446744073709551615", true, "%lu", ULONG_MAX));
        cases.push_back(ROW("0x123456789abcdef0", true, "%#lx",
                            static_cast<unsigned long>(UINT64_C(0x123456789abcdef0))));
    } else {
        cases.push_back(ROW("-1", true, "%ld", static_cast<long>(-1)));
        cases.push_back(ROW("ffffffff", true, "%lx", ULONG_MAX));
        cases.push_back(ROW("4294967295", true, "%lu", ULONG_MAX));
    }
    if (sizeof(void *) == 8) {
        cases.push_back(
            ROW("123456789a", false, "%p",
                reinterpret_cast<void *>(static_cast<uintptr_t>(UINT64_C(0x123456789a)))));
        cases.push_back(ROW("ffffffffffffffff", false, "%p",
                            reinterpret_cast<void *>(static_cast<uintptr_t>(UINTPTR_MAX))));
    } else {
        cases.push_back(ROW("ffffffff", false, "%p",
                            reinterpret_cast<void *>(static_cast<uintptr_t>(UINTPTR_MAX))));
    }
    check(cases);
}

// Every buffer size from 0 up cuts the same output at size - 1, always terminates, touches no byte
// past the terminator, and returns the full length.
TEST(SalFormat, CutsAtEverySizeAndReturnsFullLength) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(sal_snprintf(buf, 8, "%s", "abcdefghij"), 10);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(buf[8], '#');

    const char *fmt = "<%-6d|%#x|%5.2s|%c|%.2f>";
    const std::string full = sal_fmt(fmt, -42, 255, "xyz", 'k', 2.5);
    ASSERT_EQ(full, "<-42   |0xff|   xy|k|2.50>");
    const int len = static_cast<int>(full.size());
    for (int size = 0; size <= len + 2; size++) {
        std::vector<char> area(len + 8, '#');
        int n = sal_snprintf(area.data(), size, fmt, -42, 255, "xyz", 'k', 2.5);
        EXPECT_EQ(n, len) << "size " << size;
        int stored = size > 0 ? std::min(size - 1, len) : 0;
        if (size > 0) {
            EXPECT_EQ(std::string(area.data()), full.substr(0, stored)) << "size " << size;
        }
        for (size_t i = size > 0 ? stored + 1 : 0; i < area.size(); i++) {
            ASSERT_EQ(area[i], '#') << "size " << size << " byte " << i;
        }
    }

    // The unbounded front ends store everything.
    char big[64];
    EXPECT_EQ(sal_sprintf(big, fmt, -42, 255, "xyz", 'k', 2.5), len);
    EXPECT_EQ(std::string(big), full);
    EXPECT_EQ(sal_snprintf(nullptr, 0, "%d", 12345), 5);
}

TEST(SalFormat, StoresCountSoFar) {
    int a = -1, b = -1;
    long l = -1;
    short h = -1;
    EXPECT_EQ(sal_fmt("abc%nde%n%ln%hn", &a, &b, &l, &h), "abcde");
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(h, 5);

    // The count is of the whole output, also past the end of a short buffer.
    char buf[4];
    int n = -1;
    EXPECT_EQ(sal_snprintf(buf, sizeof buf, "%8d%n!", 1, &n), 9);
    EXPECT_EQ(n, 8);
    EXPECT_STREQ(buf, "   ");
}

// Formats whose widths or precisions exceed every buffer: the conversion text is cut to the
// conversion buffer, padding is only counted past the end, and the length saturates at INT_MAX.
TEST(SalFormat, HostileWidthsAndPrecisionsStayInBounds) {
    struct Result {
        int returned;
        std::string stored;
    };
    std::vector<char> area(64 + 8, '#');
    char *buf = area.data();
    // The engine is given 64 bytes; the 8 beyond must stay untouched.
    auto run = [&](int n) {
        for (size_t i = 64; i < area.size(); i++) EXPECT_EQ(area[i], '#') << "byte " << i;
        return Result{n, std::string(buf)};
    };
    const std::string d35 = std::string(SAL_ITOA_DIGITS_MAX - 1, '0') + "5";

    Result c = run(sal_fmt_into(buf, 64, "%.99d", 5));
    EXPECT_EQ(c.stored, d35);
    EXPECT_EQ(c.returned, SAL_ITOA_DIGITS_MAX);

    c = run(sal_fmt_into(buf, 64, "%-+.99d|", -5));
    EXPECT_EQ(c.stored, "-" + d35 + "|");

    c = run(sal_fmt_into(buf, 64, "%#.99x", 255));
    EXPECT_EQ(c.stored, "0x" + std::string(SAL_ITOA_DIGITS_MAX - 2, '0') + "ff");

    c = run(sal_fmt_into(buf, 64, "%#.2147483647o|", 8));
    EXPECT_EQ(c.stored, std::string(SAL_ITOA_DIGITS_MAX - 1, '0') + "10|");
    c = run(sal_fmt_into(buf, 64, "%-+.2147483647d|", 1));
    EXPECT_EQ(c.stored, "+" + std::string(SAL_ITOA_DIGITS_MAX - 1, '0') + "1|");

    c = run(sal_fmt_into(buf, 64, "%.99f", -4294967295.0));
    EXPECT_EQ(c.stored, "-4294967295." + std::string(SAL_FTOA_DIGITS_MAX, '0'));
    EXPECT_LT(c.returned, SAL_CONVERSION_BUFFER);

    c = run(sal_fmt_into(buf, 64, "%2147483647d", 1));
    EXPECT_EQ(c.returned, INT_MAX);
    EXPECT_EQ(c.stored, std::string(63, ' '));

    c = run(sal_fmt_into(buf, 64, "%99999999999999999999d|", 1));
    EXPECT_EQ(c.returned, INT_MAX);

    int counted = 0;
    c = run(sal_fmt_into(buf, 64, "%2147483647d%2147483647s%n", 1, "x", &counted));
    EXPECT_EQ(c.returned, INT_MAX);
    EXPECT_EQ(counted, INT_MAX);

    c = run(sal_fmt_into(buf, 64, "%*d|%.*d", INT_MIN, 5, INT_MIN, 6));
    EXPECT_EQ(c.stored, "5|6");

    c = run(sal_fmt_into(buf, 1, "%s%d", "abc", 12));
    EXPECT_EQ(c.returned, 5);
    EXPECT_EQ(c.stored, "");
}

TEST(SalItoa, BasesDigitsAndCase) {
    struct Case {
        uint32_t num;
        int base, caps, prec;
        const char *want;
    };
    const Case cases[] = {
        {0, 10, 0, 0, "0"},
        {0, 16, 0, 3, "000"},
        {42, 10, 0, 5, "00042"},
        {12345, 10, 0, 2, "12345"},
        {255, 16, 0, 0, "ff"},
        {255, 16, 1, 0, "FF"},
        {0xABCDEF01u, 16, 1, 10, "00ABCDEF01"},
        {5, 2, 0, 8, "00000101"},
        {0xFFFFFFFFu, 2, 0, 0, "11111111111111111111111111111111"},
        {0xFFFFFFFFu, 8, 0, 0, "37777777777"},
        {0xFFFFFFFFu, 10, 0, 0, "4294967295"},
        {35, 3, 0, 0, "1022"},
        {1, 10, 0, 99, "00000000000000000000000000000000001"},  // cut to 35 characters
        {7, 1, 0, 0, ""},                                       // no such base
        {7, 17, 0, 0, ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        EXPECT_EQ(sal_itoa(buf, c.num, c.base, c.caps, c.prec), buf);
        EXPECT_STREQ(buf, c.want) << c.num << " base " << c.base << " prec " << c.prec;
    }
}

TEST(SalFtoa, FixedPointText) {
    struct Case {
        double f;
        int decimals;
        std::string want;
    };
    const Case cases[] = {
        {2.5, 0, "3."},
        {1.0, 2, "1.00"},
        {1.0e12, 3, "1.000e12"},
        {-1.5, 1, "-1.5"},
        {0.125, 2, "0.13"},  // half rounds up
        {-0.005, 2, "-0.01"},
        {4294967295.0, 0, "4294967295."},
        {4294967296.0, 2, "4.29e9"},
        {1.0, -3, "1."},
        {1.0, 99, "1." + std::string(SAL_FTOA_DIGITS_MAX, '0')},
        {-4294967295.0, 99, "-4294967295." + std::string(SAL_FTOA_DIGITS_MAX, '0')},
        {HUGE_VAL, 6, "inf"},
        {-HUGE_VAL, 6, "-inf"},
        {NAN, 2, "nan"},
        {std::copysign(NAN, -1.0), 2, "-nan"},
    };
    for (const Case &c : cases) {
        char buf[SAL_CONVERSION_BUFFER + 8];
        memset(buf, '#', sizeof buf);
        sal_ftoa(buf, c.f, c.decimals);
        EXPECT_EQ(std::string(buf), c.want) << c.f << " with " << c.decimals;
        for (size_t i = SAL_CONVERSION_BUFFER; i < sizeof buf; i++) EXPECT_EQ(buf[i], '#');
    }

    // The largest values scale below 10 and end with their decimal exponent.
    char buf[SAL_CONVERSION_BUFFER];
    sal_ftoa(buf, -1.7e308, 3);
    EXPECT_EQ(std::string(buf).substr(0, 2), "-1") << buf;
    EXPECT_EQ(std::string(buf).substr(std::string(buf).size() - 4), "e308") << buf;
}

TEST(SalCtoi, PrefixesSignsAndEnd) {
    struct Case {
        const char *text;
        int want;
        int end;  // offset of the first character not taken
    };
    const Case cases[] = {
        {"0x1F", 31, 4},
        {"0XfF", 255, 4},
        {"-010", -8, 4},
        {"0b101", 5, 5},
        {"0B11", 3, 4},
        {"09", 9, 2},     // '8' and '9' are taken in octal
        {"0b12", 4, 4},   // and '2' in binary, with their decimal values
        {"12ab", 12, 2},  // letters are digits only below the base
        {"0x1g", 1, 3},
        {"0", 0, 1},
        {"0x", 0, 2},
        {"", 0, 0},
        {"-", 0, 1},
        {"+5", 0, 0},
        {" 5", 0, 0},
        {"2147483647", 2147483647, 10},
        {"4294967295", -1, 10},  // 32-bit arithmetic
        {"-0x80000000", INT_MIN, 11},
    };
    for (const Case &c : cases) {
        char *end = nullptr;
        EXPECT_EQ(sal_ctoi(c.text, &end), c.want) << c.text;
        EXPECT_EQ(end, c.text + c.end) << c.text;
        EXPECT_EQ(sal_ctoi(c.text, nullptr), c.want) << c.text;
    }
    char marker = 0;
    char *end = &marker;
    EXPECT_EQ(sal_ctoi(nullptr, &end), 0);
    EXPECT_EQ(end, &marker);
}

TEST(SalMemcmp, UnsignedBytesFirstDifference) {
    struct Case {
        const char *a, *b;
        int len, want;
    };
    const Case cases[] = {
        {"ab", "ac", 2, -1},
        {"ac", "ab", 2, 1},
        {"ab", "ac", 1, 0},
        {"ab", "ac", 0, 0},
        {"ab", "ab", 2, 0},
        {"\xff", "\x01", 1, 1},
        {"a\x01z",
         "a\xff"
         "a",
         3, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sal_memcmp(c.a, c.b, c.len), c.want) << c.a << " " << c.b << " " << c.len;
    }
}

TEST(SalStrdup, CopiesIntoGuardedMemory) {
    const char text[] = "port ge0 up";
    char *copy = sal_strdup(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    sal_free(copy);

    char *empty = sal_strdup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    sal_free(empty);

    EXPECT_EQ(sal_strdup(nullptr), nullptr);
}

}  // namespace
