// The shell's value library: numbers in four bases and the random form, long integers, 64-bit
// decimals, MAC, IPv4 and IPv6 addresses, strings, and the port, port bitmap and port mode text of
// unit 0 (cpu0 and ge0-ge52).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/util.h"
#include "test/shell/shell_fixture.h"

namespace {

// The whole text has to be a number for isint to say 1. A leading 0 means octal, so 017 passes and
// 08 does not, and 0b102 fails on its last digit. A bare prefix or sign is no number, and the
// random form counts in either case.
TEST(ShellNumbers, IsintTable) {
    struct Case {
        const char *text;
        int want;
    } cases[] = {{"-0x1F", 1}, {"0b102", 0},     {"12a", 0},    {"rand(5)", 1}, {"08", 0},
                 {"0", 1},     {"017", 1},       {"0x", 0},     {"-", 0},       {"", 0},
                 {"0b101", 1}, {"RAND(1,9)", 1}, {"rand(5", 0}, {"-12", 1},     {"0xfG", 0}};
    for (const Case &c : cases) EXPECT_EQ(isint(c.text), c.want) << c.text;
    EXPECT_EQ(isint(nullptr), 0);
}

TEST(ShellNumbers, ParseIntegerWarnsAndTruncates) {
    qeltest::CaptureStdout out;
    // Bad text is not refused: the digits up to the first wrong character are used and a warning
    // is printed.
    EXPECT_EQ(parse_integer("12a"), 12);
    EXPECT_EQ(out.text(), "WARNING: truncated malformed integer \"12a\"\n");
    out.clear();
    EXPECT_EQ(parse_integer("-0x1F"), -31);
    // The leading 0 selects octal, hence 8 and not 10.
    EXPECT_EQ(parse_integer("010"), 8);
    EXPECT_EQ(parse_integer("0b101"), 5);
    EXPECT_EQ(out.text(), "");
    // Addresses are unsigned, so the top bit is kept as a plain value.
    EXPECT_EQ(parse_address("0x80000000"), 0x80000000u);
    EXPECT_EQ(parse_address("12z"), 12u);
    EXPECT_EQ(out.text(), "WARNING: truncated malformed address \"12z\"\n");
}

TEST(ShellNumbers, RandomForm) {
    int v = -1;
    // The results are random, so the bounds are tried many times. Both ends of rand(a,b) belong to
    // the range, while rand(n) stays below n: rand(1) can only be 0, and rand(0) gives 0 too.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(parse_integer("rand(3,3)"), 3);
        EXPECT_EQ(parse_integer("rand(1)"), 0);
        EXPECT_EQ(parse_integer("rand(0)"), 0);
        // Text after the closing bracket does not stop the random form from being recognised.
        v = parse_integer("rand(2,4)x");
        EXPECT_GE(v, 2);
        EXPECT_LE(v, 4);
    }
    // A result of 0 says that the text is not the random form; the caller then reads it as an
    // ordinary number, as the next check shows.
    EXPECT_EQ(parse_rand("rand(5", &v), 0);
    qeltest::CaptureStdout out;
    EXPECT_EQ(parse_integer("rand(5"), 0);  // malformed, not random
    EXPECT_NE(out.text().find("malformed"), std::string::npos);
}

TEST(ShellNumbers, LongIntegers) {
    // Word 0 is the least significant. The sevens would show if the parser left a word unwritten.
    uint32_t w[2] = {7, 7};
    parse_long_integer(w, 2, "0x123456789");
    EXPECT_EQ(w[0], 0x23456789u);
    EXPECT_EQ(w[1], 0x1u);
    // A negative value is stored in two's complement across all the words, not just the lowest
    // one.
    parse_long_integer(w, 2, "-1");
    EXPECT_EQ(w[0], 0xffffffffu);
    EXPECT_EQ(w[1], 0xffffffffu);
    parse_long_integer(w, 2, "0xabc00000000000000001");  // digits beyond two words dropped
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], 0u);

    // Values up to a single decimal digit print plainly and larger ones in hex: 5 stays 5, while
    // 10 becomes 0xa.
    struct Case {
        uint32_t w[2];
        const char *text;
    } cases[] = {{{5, 0}, "5"}, {{10, 0}, "0xa"}, {{0, 1}, "0x100000000"}, {{0, 0}, "0"}};
    char buf[40];
    for (const Case &c : cases) {
        format_long_integer(buf, c.w, 2);
        EXPECT_STREQ(buf, c.text);
    }
    // Adding 1 to 0xffffffff has to carry into word 1, and the subtraction below has to borrow it
    // back.
    uint32_t a[2] = {0xffffffffu, 0}, one[2] = {1, 0};
    add_long_integer(a, one, 2);
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[1], 1u);
    sub_long_integer(a, one, 2);
    EXPECT_EQ(a[0], 0xffffffffu);
    EXPECT_EQ(a[1], 0u);
    EXPECT_EQ(parse_uint64("0xfedcba9876543210"), 0xfedcba9876543210ull);
    format_uint64(buf, 0x100000000ull);
    EXPECT_STREQ(buf, "0x100000000");
}

TEST(ShellNumbers, Uint64Decimal) {
    struct Case {
        uint64_t v;
        char sep;
        const char *text;
    } cases[] = {
        {0, ',', "0"},           {1000, ',', "1,000"},
        {999, ',', "999"},       {1234567, ',', "1,234,567"},
        {1234567, 0, "1234567"}, {18446744073709551615ull, ',', "18,446,744,073,709,551,615"}};
    char buf[32];
    for (const Case &c : cases) {
        // The returned pointer stands on the terminating NUL, so a caller can append there. A
        // separator of 0 means no grouping.
        char *end = format_uint64_decimal(buf, c.v, c.sep);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(end, buf + std::strlen(c.text));
    }
    // The longest 64-bit value takes 26 characters with separators and 27 bytes with the NUL,
    // which bounds the buffer a caller needs.
    EXPECT_EQ(std::strlen("18,446,744,073,709,551,615"), 26u);
}

TEST(ShellAddresses, MacTable) {
    // The colon form needs exactly six groups. The 0x form takes up to 12 digits, filled in from
    // the right, so 0x123 ends in 01:23. Digits with neither colons nor 0x are refused.
    struct Case {
        const char *text;
        int rv;
        const char *want;
    } cases[] = {{"0:1:2:3:4:5", 0, "00:01:02:03:04:05"},
                 {"00:01:02:03:04:05:06", -1, nullptr},
                 {"0x1", 0, "00:00:00:00:00:01"},
                 {"0X0a0b0c0d0e0f", 0, "0a:0b:0c:0d:0e:0f"},
                 {"0x123", 0, "00:00:00:00:01:23"},
                 {"0x1234567890abc", -1, nullptr},  // 13 digits
                 {"0x", -1, nullptr},
                 {"0x12g", -1, nullptr},
                 {"123456", -1, nullptr}};
    for (const Case &c : cases) {
        uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(parse_macaddr(c.text, mac), c.rv) << c.text;
        // A refused text must leave the caller's address alone, so the first 9 is still there.
        if (c.want == nullptr) {
            EXPECT_EQ(mac[0], 9) << c.text;
            continue;
        }
        char buf[18];
        format_macaddr(buf, mac);
        EXPECT_STREQ(buf, c.want) << c.text;
    }
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0xff};
    // 0xff + 1 carries into the byte before it, giving 01:00. Taking off 256 then brings the
    // address back to zero.
    increment_macaddr(mac, 1);
    char buf[18];
    format_macaddr(buf, mac);
    EXPECT_STREQ(buf, "00:00:00:00:01:00");
    increment_macaddr(mac, -256);
    format_macaddr(buf, mac);
    EXPECT_STREQ(buf, "00:00:00:00:00:00");
}

TEST(ShellAddresses, Ipv4Table) {
    // Each part follows the usual bases, so 010 is octal 8 and 0x0a is 10. A single hex number
    // stands for the whole address, but three parts are too few.
    struct Case {
        const char *text;
        int rv;
        uint32_t ip;
    } cases[] = {{"10.0.0.1", 0, 0x0a000001},
                 {"10.0.0.256", -1, 0},
                 {"10.0.0", -1, 0},
                 {"0xc0a80101", 0, 0xc0a80101},
                 {"0x0a.010.0.1", 0, 0x0a080001},
                 {"1.2.3.4x", -1, 0},
                 {"1..2.3", -1, 0},
                 {"host", -1, 0}};
    for (const Case &c : cases) {
        uint32_t ip = 0xdeadbeef;
        EXPECT_EQ(parse_ipaddr(c.text, &ip), c.rv) << c.text;
        // On failure the output keeps its old value, seen here as 0xdeadbeef.
        EXPECT_EQ(ip, c.rv == 0 ? c.ip : 0xdeadbeef) << c.text;
    }
    char buf[24];
    format_ipaddr(buf, 0x0a000001);
    EXPECT_STREQ(buf, "10.0.0.1");
    // The mask is printed as its number of leading one bits: 0xffffff00 becomes /24.
    format_ipaddr_mask(buf, 0xc0a80100, 0xffffff00);
    EXPECT_STREQ(buf, "192.168.1.0/24");
    format_ipaddr_mask(buf, 0, 0);
    EXPECT_STREQ(buf, "0.0.0.0/0");
}

TEST(ShellAddresses, Ipv6Table) {
    // All eight groups must be marked off by seven colons. An empty group counts as zero, so
    // ::::::ffff:1 is complete, while 1::8 has only three groups and is refused: the double colon
    // does not stand for a run of zeros.
    struct Case {
        const char *text;
        int rv;
    } cases[] = {{"1:2:3:4:5:6:7:8", 0},    {"1::8", -1},          {"1:2:3:4:5:6:7:10000", -1},
                 {"1:2:3:4:5:6:7:8:9", -1}, {"1:2:3:4:5:6:7", -1}, {"1:2:3:4:5:6:7:8x", -1},
                 {"::::::ffff:1", 0},       {"12345", -1}};
    for (const Case &c : cases) {
        uint8_t ip6[16] = {};
        EXPECT_EQ(parse_ip6addr(c.text, ip6), c.rv) << c.text;
    }
    uint8_t ip6[16];
    ASSERT_EQ(parse_ip6addr("1:2:3:4:5:6:7:abcd", ip6), 0);
    char buf[40];
    format_ip6addr(buf, ip6);
    EXPECT_STREQ(buf, "0001:0002:0003:0004:0005:0006:0007:abcd");
    increment_ip6addr(ip6, 15, 0x33);  // 0xcd + 0x33 carries into byte 14
    format_ip6addr(buf, ip6);
    EXPECT_STREQ(buf, "0001:0002:0003:0004:0005:0006:0007:ac00");
    // Byte positions run from 0 to 15; position 16 is outside the address and changes nothing.
    increment_ip6addr(ip6, 16, 1);
    format_ip6addr(buf, ip6);
    EXPECT_STREQ(buf, "0001:0002:0003:0004:0005:0006:0007:ac00");
    // A text past 47 characters is no address, even where its first 47 would read as one.
    EXPECT_EQ(parse_ip6addr("1:2:3:4:5:6:7:00000000000000000000000000000000000000000008", ip6), -1);
}

TEST(ShellStrings, TabifyReplaceIndex) {
    // A run of blanks becomes a tab only where it reaches a tab stop. With width 4, the six blanks
    // after ab reach column 8 and make two tabs, while the two blanks in "x  y" end at column 3
    // and stay.
    struct Tab {
        const char *src;
        int width;
        const char *want;
    } tabs[] = {
        {"a       b", 8, "a\tb"}, {"        x", 8, "\tx"}, {"ab      cd  e", 4, "ab\t\tcd\te"},
        {"a b", 8, "a b"},        {"a   b", 1, "a   b"},   {"x  y", 4, "x  y"}};
    char out[64];
    for (const Tab &t : tabs) {
        tabify_line(out, t.src, t.width);
        EXPECT_STREQ(out, t.want) << t.src;
    }
    char buf[32] = "hello world";
    // Replaces 5 characters from position 6. The new text may be longer or shorter than the old
    // and the tail moves with it, so the buffer needs room for the result.
    EXPECT_STREQ(strrepl(buf, 6, 5, "there!"), "hello there!");
    EXPECT_STREQ(strrepl(buf, 0, 5, "Hi"), "Hi there!");
    const char *text = "Port ge3 Link";
    EXPECT_EQ(strcaseindex(text, "LINK"), text + 9);
    EXPECT_EQ(strcaseindex(text, "xe"), nullptr);
    EXPECT_EQ(strcaseindex("", "a"), nullptr);
    // Only the low four bits are used: 0x1b gives b.
    EXPECT_EQ(i2xdigit(0x1b), 'b');
    EXPECT_EQ(xdigit2i('F'), 15);
    // A character that is no hex digit gives 0, the same as '0' does, so the result alone cannot
    // tell them apart.
    EXPECT_EQ(xdigit2i('g'), 0);
}

using ShellPorts = shelltest::UnitZero;

TEST_F(ShellPorts, PortAndModPort) {
    int port = -1;
    // The word any gives port 0, yet the plain number 0 is refused; numbers are accepted up to 53,
    // which is ge52.
    EXPECT_EQ(parse_port(0, "any", &port), 0);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(parse_port(0, "0", &port), -1);
    EXPECT_EQ(parse_port(0, "54", &port), -1);
    ASSERT_EQ(parse_port(0, "53", &port), 0);
    EXPECT_EQ(port, 53);
    ASSERT_EQ(parse_port(0, "GE3", &port), 0);
    EXPECT_EQ(port, 4);
    EXPECT_EQ(parse_port(0, "xe0", &port), -1);
    int mp[2] = {};
    ASSERT_EQ(parse_mod_port(0, "2.4", mp), 0);
    EXPECT_EQ(mp[0], 2);
    EXPECT_EQ(mp[1], 4);
    EXPECT_EQ(parse_mod_port(0, "2.x", mp), -1);
    EXPECT_EQ(parse_mod_port(0, "2.", mp), -1);
    // A port name without a module part gives module -1.
    ASSERT_EQ(parse_mod_port(0, "cpu0", mp), 0);
    EXPECT_EQ(mp[0], -1);
    EXPECT_EQ(mp[1], 0);
}

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t b{};
    // Each word holds 32 ports: port 53 is bit 21 of word 1.
    for (int p : list) b.pbits[p / 32] |= 1u << (p % 32);
    return b;
}

pbmp_t range(int first, int last, int step = 1) {
    pbmp_t b{};
    for (int p = first; p <= last; p += step) b.pbits[p / 32] |= 1u << (p % 32);
    return b;
}

TEST_F(ShellPorts, PbmpTable) {
    pbmp_t all_but_cpu = range(1, 53);
    // In ge0-3 the bare 3 is a port number, not ge3, so the range is ports 1 to 3. A range that
    // runs backwards is valid and empty, ge:2 takes every second ge port from ge0, and a step of 0
    // is refused. The star leaves out the cpu port.
    struct Case {
        const char *text;
        int rv;
        pbmp_t want;
    } cases[] = {
        {"fe0,", -1, {}},
        {"", -1, {}},
        {"none", 0, {}},
        {"ge3-ge1", 0, {}},
        {"all,~cpu", 0, all_but_cpu},
        {"all,!cpu0", 0, all_but_cpu},
        {"1,25,27", 0, ports({1, 25, 27})},
        {"ge:2", 0, range(1, 53, 2)},
        {"fe0-fe46:2", -1, {}},
        {"ge0-3", 0, range(1, 3)},
        {"ge2-ge5", 0, range(3, 6)},
        {"cpu,ge0", 0, ports({0, 1})},
        {"0x3", 0, ports({0, 1})},
        {"ge53", -1, {}},
        {"ge1-", -1, {}},
        {"ge1:0", -1, {}},
        {"ge1:2x", -1, {}},
        {"bogus", -1, {}},
        {"ge1-ge2-ge3", -1, {}},
        {"ge-ge2", -1, {}},
        {"*", 0, all_but_cpu},
    };
    for (const Case &c : cases) {
        pbmp_t b{};
        EXPECT_EQ(parse_pbmp(0, c.text, &b), c.rv) << c.text;
        // After a refusal only the result code is checked; nothing is asked of the bitmap.
        if (c.rv == 0) {
            EXPECT_EQ(b.pbits[0], c.want.pbits[0]) << c.text;
            EXPECT_EQ(b.pbits[1], c.want.pbits[1]) << c.text;
        }
    }
}

TEST_F(ShellPorts, FormatPbmp) {
    // Neighbouring ports join into a range and a complete set shrinks to the bare ge. Port 60 has
    // no name on this unit, so the bitmap is printed in hex, with bit 60 set.
    struct Case {
        pbmp_t b;
        const char *want;
    } cases[] = {{ports({0, 1, 2, 3, 4, 6}), "cpu,ge0-ge3,ge5"},
                 {ports({60}), "0x1000000000000000"},
                 {{}, "none"},
                 {range(1, 53), "ge"},
                 {ports({53}), "ge52"}};
    char buf[FORMAT_PBMP_MAX];
    for (const Case &c : cases) {
        format_pbmp(0, buf, sizeof buf, c.b);
        EXPECT_STREQ(buf, c.want);
    }
    char small[8];
    std::memset(small, 'Z', sizeof small);
    // Five bytes hold "cpu," and the NUL. The next item does not fit and is left out whole, not
    // cut in the middle.
    format_pbmp(0, small, 5, ports({0, 1, 2, 3, 4, 6}));
    EXPECT_STREQ(small, "cpu,");
    EXPECT_EQ(small[5], 'Z');  // nothing past size
}

TEST(ShellPortModes, ParseAndFormat) {
    uint32_t mode = 0;
    // Case does not matter, and each name adds its own bit: three names, three bits in 0x2c.
    ASSERT_EQ(parse_port_mode("1000full,100half,100FULL", &mode), 0);
    EXPECT_EQ(mode, 0x2cu);
    EXPECT_EQ(parse_port_mode("1000full,bogus", &mode), -1);
    EXPECT_EQ(parse_port_mode("100fullx", &mode), -1);
    char buf[80];
    // Grouped output drops the duplex when a speed has both, so 100full and 100half become 100,
    // while 1000full keeps its suffix.
    ASSERT_EQ(format_port_mode(buf, sizeof buf, 0x2c, 1), 0);
    EXPECT_STREQ(buf, "1000full,100");
    // Ungrouped, each bit by its own row, in the table's order.
    ASSERT_EQ(format_port_mode(buf, sizeof buf, 0x2c, 0), 0);
    EXPECT_STREQ(buf, "1000full,100full,100half");
    ASSERT_EQ(format_port_mode(buf, sizeof buf, 0x4a8002aa | 0xc00, 1), 0);
    EXPECT_STREQ(buf, "full,pause");

    shelltest::ScopedAssertHook hook;
    // One byte less than the 80 that the function demands. It must report the assertion, return -1
    // and leave the buffer untouched.
    char small[79];
    std::memset(small, 'Z', sizeof small);
    EXPECT_EQ(format_port_mode(small, sizeof small, 0x2c, 1), -1);
    EXPECT_EQ(small[0], 'Z');
    ASSERT_EQ(shelltest::asserts().size(), 1u);
    EXPECT_EQ(shelltest::asserts()[0], "bufsize >= 80@util");
}

}  // namespace
