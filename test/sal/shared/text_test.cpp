// Port bitmap text, number text and formatting, rounded and scaled arithmetic, error texts and
// bit utilities: tables of cases against the values the routines are documented to give.
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sal/core/alloc.h"
#include "sal/shared/bitop.h"
#include "sal/shared/error.h"
#include "sal/shared/format.h"
#include "sal/shared/pbmp.h"
#include "sal/shared/reload.h"

namespace {

std::vector<std::string> g_asserts;

void record_assert(const char *expr, const char *, int) {
    g_asserts.push_back(expr);
}

// Installs a hook that records failed checks and returns, as the diagnostics' hook does.
class AssertCapture {
  public:
    AssertCapture() {
        g_asserts.clear();
        sal_assert_set(record_assert);
    }
    ~AssertCapture() { sal_assert_set(nullptr); }
};

std::string pbmp_text(uint32_t w1, uint32_t w0) {
    pbmp_t p;
    p.pbits[0] = w0;
    p.pbits[1] = w1;
    char buf[SHR_PBMP_FMT_LEN];
    return _shr_pbmp_format(p, buf);
}

// "rv text" of a decode; the bitmap only when the decode succeeded.
std::string pbmp_decode(const char *text) {
    pbmp_t p;
    p.pbits[0] = p.pbits[1] = 0xdeadbeef;
    int rv = _shr_pbmp_decode(text, &p);
    if (rv != 0) return std::to_string(rv);
    return "0 " + pbmp_text(p.pbits[1], p.pbits[0]);
}

std::string long_integer(std::vector<uint32_t> words) {
    char buf[64];
    _shr_format_long_integer(buf, words.data(), static_cast<int>(words.size()));
    return buf;
}

std::string integer(uint32_t value, int min_digits, int base) {
    char buf[64];
    _shr_format_integer(buf, value, min_digits, base);
    return buf;
}

std::string scale(uint32_t hi, uint32_t lo, uint32_t base, int sc) {
    uint32_t out = 12345;
    const char *unit = _shr_scale_uint64(hi, lo, base, sc, &out);
    return std::to_string(out) + (unit == nullptr ? " null" : " [" + std::string(unit) + "]");
}

// With the assertion texts it tripped, if any.
std::string checked(const std::function<long long()> &f) {
    AssertCapture capture;
    std::string s = std::to_string(f());
    for (const auto &a : g_asserts) s += " assert(" + a + ")";
    return s;
}

std::string errmsg(int rv) {
    return _shr_errmsg_text(rv);
}

struct Case {
    const char *what;
    std::function<std::string()> run;
    const char *expected;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> c = {
        // Port bitmap text: word 1 then word 0, 8 lower-case digits each.
        {"format ports 0 and 63", [] { return pbmp_text(0x80000000, 0x00000001); },
         "0x8000000000000001"},
        {"format empty", [] { return pbmp_text(0, 0); }, "0x0000000000000000"},
        {"format lower case", [] { return pbmp_text(0x0000ABCD, 0xEF012345); },
         "0x0000abcdef012345"},
        {"decode 0x1", [] { return pbmp_decode("0x1"); }, "0 0x0000000000000001"},
        {"decode 0X alone", [] { return pbmp_decode("0X"); }, "0 0x0000000000000000"},
        {"decode decimal 12", [] { return pbmp_decode("12"); }, "0 0x000000000000000c"},
        {"decode 64-bit mixed case", [] { return pbmp_decode("0xFfFfFfFf0000a5A5"); },
         "0 0xffffffff0000a5a5"},
        {"decode bits past 63 dropped", [] { return pbmp_decode("0x3ffffffff00000001"); },
         "0 0xffffffff00000001"},
        {"decode one word of digits", [] { return pbmp_decode("0x100000000"); },
         "0 0x0000000100000000"},
        {"decode decimal wraps at 32 bits", [] { return pbmp_decode("4294967297"); },
         "0 0x0000000000000001"},
        {"decode 0x1g", [] { return pbmp_decode("0x1g"); }, "-1"},
        {"decode g1 in hex", [] { return pbmp_decode("0xg1"); }, "-1"},
        {"decode decimal with letter", [] { return pbmp_decode("12a"); }, "-1"},
        {"decode sign", [] { return pbmp_decode("-1"); }, "-1"},
        {"decode space", [] { return pbmp_decode("0x 1"); }, "-1"},
        {"decode trailing space", [] { return pbmp_decode("3 "); }, "-1"},
        {"decode empty text", [] { return pbmp_decode(""); }, "-1"},
        {"decode null text", [] { return pbmp_decode(nullptr); }, "-1"},

        // Multi-word integers.
        {"long {5, 0}",
         [] {
             return long_integer({5, 0});
         },
         "5"},
        {"long {10, 0}",
         [] {
             return long_integer({10, 0});
         },
         "0xa"},
        {"long {1, 2}",
         [] {
             return long_integer({1, 2});
         },
         "0x200000001"},
        {"long {0, 0}",
         [] {
             return long_integer({0, 0});
         },
         "0"},
        {"long {9}", [] { return long_integer({9}); }, "9"},
        {"long {0xdeadbeef, 0}",
         [] {
             return long_integer({0xdeadbeef, 0});
         },
         "0xdeadbeef"},
        {"long {0, 0, 1}",
         [] {
             return long_integer({0, 0, 1});
         },
         "0x10000000000000000"},
        {"long {3, 0, 0xab, 0}",
         [] {
             return long_integer({3, 0, 0xab, 0});
         },
         "0xab0000000000000003"},

        // Integers in a base.
        {"integer ff", [] { return integer(255, 0, 16); }, "ff"},
        {"integer 0 no digits", [] { return integer(0, 0, 10); }, ""},
        {"integer 0 one digit", [] { return integer(0, 1, 10); }, "0"},
        {"integer padded binary", [] { return integer(5, 4, 2); }, "0101"},
        {"integer all ones", [] { return integer(0xFFFFFFFF, 0, 2); },
         "11111111111111111111111111111111"},
        {"integer wider than min", [] { return integer(1234, 2, 10); }, "1234"},
        {"integer base 17", [] { return integer(10, 3, 17); }, ""},

        // Number text.
        {"ctoi -0x1F", [] { return std::to_string(_shr_ctoi("-0x1F")); }, "-31"},
        {"ctoi 010", [] { return std::to_string(_shr_ctoi("010")); }, "8"},
        {"ctoi 0b101", [] { return std::to_string(_shr_ctoi("0b101")); }, "5"},
        {"ctoi 12ab", [] { return std::to_string(_shr_ctoi("12ab")); }, "12"},
        {"ctoi letters past f in hex", [] { return std::to_string(_shr_ctoi("0x1g")); }, "32"},
        {"ctoi 9 in octal", [] { return std::to_string(_shr_ctoi("019")); }, "17"},
        {"ctoi 0xFFFFFFFF", [] { return std::to_string(_shr_ctoi("0xFFFFFFFF")); }, "-1"},
        {"ctoi sign alone", [] { return std::to_string(_shr_ctoi("-")); }, "0"},
        {"ctoa 0x80000000", [] { return std::to_string(_shr_ctoa("0x80000000")); }, "2147483648"},
        {"ctoa takes no sign", [] { return std::to_string(_shr_ctoa("-5")); }, "0"},

        // Rounded division: to the nearest, halves up.
        {"div32r 5/1", [] { return checked([] { return _shr_div32r(5, 1); }); }, "5"},
        {"div32r 4/3", [] { return checked([] { return _shr_div32r(4, 3); }); }, "1"},
        {"div32r 5/3", [] { return checked([] { return _shr_div32r(5, 3); }); }, "2"},
        {"div32r 5/2", [] { return checked([] { return _shr_div32r(5, 2); }); }, "3"},
        {"div32r 0/7", [] { return checked([] { return _shr_div32r(0, 7); }); }, "0"},
        {"div32r max/2", [] { return checked([] { return _shr_div32r(0xFFFFFFFF, 2); }); },
         "2147483648"},
        {"div32r half of max",
         [] { return checked([] { return _shr_div32r(0x80000000, 0xFFFFFFFF); }); }, "1"},
        {"div32r below half",
         [] { return checked([] { return _shr_div32r(0x7FFFFFFF, 0xFFFFFFFF); }); }, "0"},
        {"div32r by zero", [] { return checked([] { return _shr_div32r(7, 0); }); },
         "0 assert(b != 0)"},

        // value * 10^exp / divisor.
        {"div_exp10 1*100/3", [] { return checked([] { return _shr_div_exp10(1, 3, 2); }); }, "33"},
        {"div_exp10 no power", [] { return checked([] { return _shr_div_exp10(5, 2, 0); }); }, "2"},
        {"div_exp10 power after the division",
         [] { return checked([] { return _shr_div_exp10(123456789, 1000, 3); }); }, "123456789"},
        {"div_exp10 large value, no overflow",
         [] { return checked([] { return _shr_div_exp10(2000000000, 1000000000, 5); }); },
         "200000"},
        {"div_exp10 remainder term",
         [] { return checked([] { return _shr_div_exp10(1500000000, 1000000000, 5); }); },
         "150000"},
        {"div_exp10 negative value",
         [] { return checked([] { return _shr_div_exp10(-300000000, 7, 1); }); }, "-428571428"},
        {"div_exp10 negative divisor",
         [] { return checked([] { return _shr_div_exp10(300000000, -7, 1); }); }, "-428571428"},
        {"div_exp10 negative result too large",
         [] { return checked([] { return _shr_div_exp10(-1000000000, 3, 1); }); }, "-2147483648"},
        {"div_exp10 result too large",
         [] { return checked([] { return _shr_div_exp10(2000000000, 1, 1); }); }, "2147483647"},
        {"div_exp10 by zero", [] { return checked([] { return _shr_div_exp10(7, 0, 1); }); },
         "0 assert(divisor != 0)"},

        // Decimal text as fixed point.
        {"atof 1.25 d1", [] { return std::to_string(_shr_atof_exp10("1.25", 1)); }, "13"},
        {"atof -1.25 d1", [] { return std::to_string(_shr_atof_exp10("-1.25", 1)); }, "-13"},
        {"atof 3 d2", [] { return std::to_string(_shr_atof_exp10("3", 2)); }, "300"},
        {"atof 0.45 d1", [] { return std::to_string(_shr_atof_exp10("0.45", 1)); }, "5"},
        {"atof 0.44 d1", [] { return std::to_string(_shr_atof_exp10("0.44", 1)); }, "4"},
        {"atof 1.999 d2", [] { return std::to_string(_shr_atof_exp10("1.999", 2)); }, "200"},
        {"atof second point ends", [] { return std::to_string(_shr_atof_exp10("1.2.3", 2)); },
         "120"},
        {"atof letter ends", [] { return std::to_string(_shr_atof_exp10("12abc", 0)); }, "12"},
        {"atof .5 d0", [] { return std::to_string(_shr_atof_exp10(".5", 0)); }, "1"},
        {"atof 9 decimals", [] { return std::to_string(_shr_atof_exp10("2.1234567894", 9)); },
         "2123456789"},
        {"atof digits 10", [] { return std::to_string(_shr_atof_exp10("1", 10)); }, "0"},
        {"atof digits -1", [] { return std::to_string(_shr_atof_exp10("1", -1)); }, "0"},
        {"atof saturates", [] { return std::to_string(_shr_atof_exp10("99999999999", 0)); },
         "2147483647"},
        {"atof saturates negative",
         [] { return std::to_string(_shr_atof_exp10("-99999999999999999999999", 9)); },
         "-2147483648"},

        // Scaled 64-bit values.
        {"scale below base", [] { return scale(0, 999, 1000, 10); }, "9990 []"},
        {"scale at base", [] { return scale(0, 1000, 1000, 1); }, "1000 []"},
        {"scale k", [] { return scale(0, 1500, 1000, 10); }, "15 [k]"},
        {"scale K", [] { return scale(0, 1536, 1024, 10); }, "15 [K]"},
        {"scale K by 100", [] { return scale(0, 1536, 1024, 100); }, "150 [K]"},
        {"scale K by 1000", [] { return scale(0, 1536, 1024, 1000); }, "1500 [K]"},
        {"scale M", [] { return scale(0, 2500000, 1000, 10); }, "25 [M]"},
        {"scale rounds to nearest", [] { return scale(0, 2549999, 1000, 10); }, "25 [M]"},
        {"scale rounds half up", [] { return scale(0, 2550000, 1000, 10); }, "26 [M]"},
        {"scale 2^32 in G", [] { return scale(1, 0, 1024, 1); }, "4 [G]"},
        {"scale 10^15 in T", [] { return scale(0x38D7E, 0xA4C68000, 1000, 10); }, "10000 [T]"},
        {"scale 10^18 still in T", [] { return scale(0x0DE0B6B3, 0xA7640000, 1000, 1); },
         "1000000 [T]"},
        {"scale max in T", [] { return scale(0xFFFFFFFF, 0xFFFFFFFF, 1000, 1); }, "18446744 [T]"},
        {"scale max saturates", [] { return scale(0xFFFFFFFF, 0xFFFFFFFF, 1000, 1000); },
         "4294967295 [T]"},
        {"scale bad base", [] { return scale(0, 5, 1023, 10); }, "0 null"},
        {"scale bad scale", [] { return scale(0, 5, 1000, 2); }, "0 null"},

        // Error texts.
        {"err 0", [] { return errmsg(0); }, "Ok"},
        {"err -1", [] { return errmsg(-1); }, "Internal error"},
        {"err -2", [] { return errmsg(-2); }, "Out of memory"},
        {"err -3", [] { return errmsg(-3); }, "Invalid unit"},
        {"err -4", [] { return errmsg(-4); }, "Invalid parameter"},
        {"err -5", [] { return errmsg(-5); }, "Table empty"},
        {"err -6", [] { return errmsg(-6); }, "Table full"},
        {"err -7", [] { return errmsg(-7); }, "Entry not found"},
        {"err -8", [] { return errmsg(-8); }, "Entry exists"},
        {"err -9", [] { return errmsg(-9); }, "Operation timed out"},
        {"err -10", [] { return errmsg(-10); }, "Operation still running"},
        {"err -11", [] { return errmsg(-11); }, "Operation failed"},
        {"err -12", [] { return errmsg(-12); }, "Operation disabled"},
        {"err -13", [] { return errmsg(-13); }, "Invalid identifier"},
        {"err -14", [] { return errmsg(-14); }, "No resources for operation"},
        {"err -15", [] { return errmsg(-15); }, "Invalid configuration"},
        {"err -16", [] { return errmsg(-16); }, "Feature unavailable"},
        {"err -17", [] { return errmsg(-17); }, "Feature not initialized"},
        {"err -18", [] { return errmsg(-18); }, "Invalid port"},
        {"err -19", [] { return errmsg(-19); }, "Unknown error"},
        {"err 1", [] { return errmsg(1); }, "Unknown error"},
        {"err INT_MIN", [] { return errmsg(INT_MIN); }, "Unknown error"},
        {"err INT_MAX", [] { return errmsg(INT_MAX); }, "Unknown error"},
        {"err table last", [] { return std::string(_shr_errmsg[19]); }, "Unknown error"},
    };
    return c;
}

class TextTable : public testing::TestWithParam<size_t> {};

TEST_P(TextTable, GivesDocumentedText) {
    const Case &c = cases()[GetParam()];
    EXPECT_EQ(c.run(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Shared, TextTable, testing::Range<size_t>(0, cases().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             std::string n = cases()[info.param].what;
                             for (auto &ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return std::to_string(info.param) + "_" + n;
                         });

TEST(Pbmp, FormatOfNullBufferIsNull) {
    pbmp_t p = {{1, 2}};
    EXPECT_EQ(_shr_pbmp_format(p, nullptr), nullptr);
}

TEST(Pbmp, FormatAndDecodeRoundTrip) {
    uint32_t words[][2] = {
        {0, 0}, {1, 0}, {0, 0x80000000}, {0x12345678, 0x9abcdef0}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (auto &w : words) {
        pbmp_t p = {{w[0], w[1]}};
        char buf[SHR_PBMP_FMT_LEN];
        pbmp_t q;
        ASSERT_EQ(_shr_pbmp_decode(_shr_pbmp_format(p, buf), &q), 0) << buf;
        EXPECT_EQ(q.pbits[0], w[0]) << buf;
        EXPECT_EQ(q.pbits[1], w[1]) << buf;
    }
}

TEST(Bitop, Table) {
    struct {
        const char *what;
        uint32_t got;
        uint32_t expected;
    } const cases[] = {
        {"swap32", _shr_swap32(0x12345678), 0x78563412},
        {"swap16", _shr_swap16(0x12345678), 0x7856},
        {"popcount 0", static_cast<uint32_t>(_shr_popcount(0)), 0},
        {"popcount", static_cast<uint32_t>(_shr_popcount(0xF0F0F0F1)), 17},
        {"popcount all", static_cast<uint32_t>(_shr_popcount(0xFFFFFFFF)), 32},
        {"bit_rev8", _shr_bit_rev8(0x01), 0x80},
        {"bit_rev8 low byte only", _shr_bit_rev8(0x1FE), 0x7F},
        {"bit_rev16", _shr_bit_rev16(0x0001), 0x8000},
        {"bit_rev16 low half only", _shr_bit_rev16(0xFFFF1234), 0x2C48},
        {"bit_rev32", _shr_bit_rev32(0x12345678), 0x1E6A2C48},
        {"bit_rev32 top", _shr_bit_rev32(0x80000000), 0x00000001},
        {"bit_rev_by_byte", _shr_bit_rev_by_byte_word32(0x01020304), 0x8040C020},
        {"bit_rev_by_byte mixed", _shr_bit_rev_by_byte_word32(0x12345678), 0x482C6A1E},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(Reload, KeepsTheBufferUntilFreed) {
    void *p = nullptr;
    ASSERT_EQ(_shr_reload_alloc(&p, 64, "reload_test"), 0);
    ASSERT_NE(p, nullptr);
    static_cast<char *>(p)[63] = 7;
    void *first = p;
    EXPECT_EQ(_shr_reload_alloc(&p, 64, "reload_test"), 0);
    EXPECT_EQ(p, first);
    EXPECT_EQ(static_cast<char *>(p)[63], 7);
    EXPECT_EQ(_shr_reload_free(&p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(_shr_reload_free(&p), 0);
}

}  // namespace
