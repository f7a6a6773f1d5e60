// The shared argument parsers: for each kind, good words and the words each must refuse (an
// overflow, trailing text, an empty word, a negative number), with the code told apart and the
// output left as it was on every refusal.
#include "sal/shared/parse.h"
#include "sal/shared/macaddr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Feeds words to the argument parsers and checks the result code, the value, and that a refusal
// leaves the output alone. One table carries the whole-word parsers: parse calls the function that
// belongs to a Kind, starts the output at a marker value and returns it as text, so that a single
// loop can compare every row. Separate tests cover what does not fit that form: a scanner that
// stops inside the word, lists of bytes, ports resolved through a callback, and MAC addresses
// parsed and formatted again.
enum class Kind {
    Dec1000,
    Number32,
    WithOctal16,
    Signed100,
    Hex16,
    Mac,
    Ipv4,
    Mask,
    Range,
    Bool,
    Pbmp,
    Port
};

const char *kindName(Kind k) {
    // Indexed by the enum's number, so the names must stay in the order of Kind, and a new kind
    // needs its name at the same place.
    static const char *const names[] = {"dec<=1000", "number32", "octal16", "int+-100",
                                        "hex16",     "mac",      "ipv4",    "mask",
                                        "range",     "bool",     "pbmp",    "port"};
    return names[int(k)];
}

std::string hex(uint32_t v) {
    // Eight digits and the terminator are the most a uint32_t needs. Without prefix or padding the
    // marker 0xdead reads "dead" and zero reads "0".
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// Parses text as kind; the result code and the output as text (its untouched start value on a
// refusal).
std::string parse(Kind k, const char *text, int *rc) {
    switch (k) {
        case Kind::Dec1000:
        case Kind::Number32:
        case Kind::WithOctal16:
        case Kind::Hex16: {
            uint32_t v = 0xdead;
            if (k == Kind::Dec1000) *rc = shr_parse_uint(text, SHR_PARSE_DEC, 1000, &v);
            if (k == Kind::Number32) *rc = shr_parse_uint(text, SHR_PARSE_NUMBER, 0xffffffff, &v);
            // With octal allowed, a leading 0 changes the meaning: "017" gives 15 (f) here, while
            // the decimal kind reads "010" as ten.
            if (k == Kind::WithOctal16)
                *rc = shr_parse_uint(text, SHR_PARSE_NUMBER | SHR_PARSE_OCT, 0xffff, &v);
            if (k == Kind::Hex16) *rc = shr_parse_hex(text, 0xffff, &v);
            return hex(v);
        }
        case Kind::Signed100: {
            // 7777 lies outside -100 to 100, so it cannot be mistaken for a parsed number.
            int32_t v = 7777;
            *rc = shr_parse_int(text, SHR_PARSE_NUMBER, -100, 100, &v);
            return std::to_string(v);
        }
        case Kind::Mac: {
            uint8_t m[6] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
            *rc = shr_parse_mac(text, m);
            char b[20];
            std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4],
                          m[5]);
            return b;
        }
        case Kind::Ipv4:
        case Kind::Mask: {
            uint32_t v = 0xdead;
            *rc = k == Kind::Ipv4 ? shr_parse_ipv4(text, &v) : shr_parse_ipv4_mask(text, &v);
            return hex(v);
        }
        case Kind::Range: {
            // Both ends start at the marker because a bad second end must not let the first one
            // through: "3-101" leaves dead-dead, not 3-dead.
            uint32_t lo = 0xdead, hi = 0xdead;
            *rc = shr_parse_range(text, SHR_PARSE_NUMBER, 100, &lo, &hi);
            return hex(lo) + "-" + hex(hi);
        }
        case Kind::Bool: {
            int v = 9;
            *rc = shr_parse_bool(text, &v);
            return std::to_string(v);
        }
        case Kind::Pbmp: {
            // pbits[0] holds the low 32 bits, and the high word is printed first to read like the
            // input: 0x3fffff00000001 gives 3fffff:1.
            pbmp_t p = {{0xdead, 0xdead}};
            *rc = shr_parse_pbmp(text, &p);
            return hex(p.pbits[1]) + ":" + hex(p.pbits[0]);
        }
        case Kind::Port: {
            // Each field has an old value, so a refusal that filled in only some of them would
            // show. On success a part missing from the text is -1 or an empty type: "17" gives
            // 1//-1/17, "e" gives 2/e/-1/-1 and "0.24" gives 3//0/24.
            shr_port_text_t t = {9, "old", 9, 9};
            *rc = shr_parse_port_text(text, &t);
            return std::to_string(t.form) + "/" + t.type + "/" + std::to_string(t.unit) + "/" +
                   std::to_string(t.number);
        }
    }
    return "";
}

constexpr int OK = SHR_PARSE_OK;
constexpr int EMPTY = SHR_PARSE_E_EMPTY;
constexpr int SYNTAX = SHR_PARSE_E_SYNTAX;
constexpr int RANGE = SHR_PARSE_E_RANGE;

struct Case {
    Kind kind;
    const char *text;
    int rc;
    const char *value;  // the output afterwards
};

TEST(Parse, EveryKindTakesItsFormsAndRefusesTheRest) {
    const Case cases[] = {
        {Kind::Dec1000, "1000", OK, "3e8"},
        {Kind::Dec1000, "010", OK, "a"},  // decimal: a leading 0 is not octal here
        {Kind::Dec1000, "1001", RANGE, "dead"},
        {Kind::Dec1000, "12x", SYNTAX, "dead"},
        {Kind::Dec1000, "0x10", SYNTAX, "dead"},
        {Kind::Dec1000, "", EMPTY, "dead"},
        {Kind::Dec1000, nullptr, EMPTY, "dead"},
        {Kind::Dec1000, "-1", SYNTAX, "dead"},
        {Kind::Dec1000, "+1", SYNTAX, "dead"},
        {Kind::Dec1000, " 1", SYNTAX, "dead"},

        {Kind::Number32, "4294967295", OK, "ffffffff"},
        {Kind::Number32, "0XfFfFfFfF", OK, "ffffffff"},
        {Kind::Number32, "0", OK, "0"},
        {Kind::Number32, "4294967296", RANGE, "dead"},
        {Kind::Number32, "0x100000000", RANGE, "dead"},
        {Kind::Number32, "99999999999999999999999", RANGE, "dead"},
        {Kind::Number32, "4294967296x", SYNTAX, "dead"},  // no number at all, however large
        {Kind::Number32, "0x", SYNTAX, "dead"},
        {Kind::Number32, "0x1g", SYNTAX, "dead"},
        {Kind::Number32, "0b1", SYNTAX, "dead"},
        {Kind::Number32, "-0x1", SYNTAX, "dead"},

        {Kind::WithOctal16, "017", OK, "f"},
        {Kind::WithOctal16, "0", OK, "0"},
        {Kind::WithOctal16, "0x17", OK, "17"},
        {Kind::WithOctal16, "0177777", OK, "ffff"},
        {Kind::WithOctal16, "0200000", RANGE, "dead"},
        {Kind::WithOctal16, "08", SYNTAX, "dead"},
        {Kind::WithOctal16, "-017", SYNTAX, "dead"},

        {Kind::Signed100, "-100", OK, "-100"},
        {Kind::Signed100, "100", OK, "100"},
        {Kind::Signed100, "-0x10", OK, "-16"},
        {Kind::Signed100, "-0", OK, "0"},
        {Kind::Signed100, "-101", RANGE, "7777"},
        {Kind::Signed100, "4294967396", RANGE, "7777"},
        {Kind::Signed100, "-", SYNTAX, "7777"},
        {Kind::Signed100, "--1", SYNTAX, "7777"},
        {Kind::Signed100, "5-", SYNTAX, "7777"},
        {Kind::Signed100, "", EMPTY, "7777"},

        {Kind::Hex16, "ffff", OK, "ffff"},
        {Kind::Hex16, "0xAb", OK, "ab"},
        {Kind::Hex16, "010", OK, "10"},
        {Kind::Hex16, "10000", RANGE, "dead"},
        {Kind::Hex16, "1G", SYNTAX, "dead"},
        {Kind::Hex16, "0x", SYNTAX, "dead"},
        {Kind::Hex16, "", EMPTY, "dead"},
        {Kind::Hex16, "-1", SYNTAX, "dead"},

        {Kind::Mac, "00:1b:2C:ff:4:5", OK, "001b2cff0405"},
        {Kind::Mac, "100:1b:2c:ff:44:55", SYNTAX, "eeeeeeeeeeee"},
        {Kind::Mac, "00:1b:2c:ff:44:55:66", SYNTAX, "eeeeeeeeeeee"},
        {Kind::Mac, "00:1b:2c:ff:44:55x", SYNTAX, "eeeeeeeeeeee"},
        {Kind::Mac, "00:1b:2c:ff:44", SYNTAX, "eeeeeeeeeeee"},
        {Kind::Mac, "00:1b::ff:44:55", SYNTAX, "eeeeeeeeeeee"},
        {Kind::Mac, "00-1b-2c-ff-44-55", SYNTAX, "eeeeeeeeeeee"},
        {Kind::Mac, "", EMPTY, "eeeeeeeeeeee"},
        {Kind::Mac, "-0:1b:2c:ff:44:55", SYNTAX, "eeeeeeeeeeee"},

        {Kind::Ipv4, "192.168.70.125", OK, "c0a8467d"},
        {Kind::Ipv4, "0.0.0.0", OK, "0"},
        {Kind::Ipv4, "1.2.3.256", RANGE, "dead"},
        {Kind::Ipv4, "1.256.3.4x", SYNTAX, "dead"},
        {Kind::Ipv4, "1.2.3.4.5", SYNTAX, "dead"},
        {Kind::Ipv4, "1.2.3", SYNTAX, "dead"},
        {Kind::Ipv4, "1.2..4", SYNTAX, "dead"},
        {Kind::Ipv4, "1.2.3.4x", SYNTAX, "dead"},
        {Kind::Ipv4, "", EMPTY, "dead"},
        {Kind::Ipv4, "1.-2.3.4", SYNTAX, "dead"},

        {Kind::Mask, "255.255.255.0", OK, "ffffff00"},
        {Kind::Mask, "255.255.255.255", OK, "ffffffff"},
        {Kind::Mask, "0.0.0.0", OK, "0"},
        {Kind::Mask, "255.0.255.0", RANGE, "dead"},
        {Kind::Mask, "0.0.0.255", RANGE, "dead"},
        {Kind::Mask, "255.255.256.0", RANGE, "dead"},
        {Kind::Mask, "255.255.255.0/24", SYNTAX, "dead"},
        {Kind::Mask, "", EMPTY, "dead"},

        {Kind::Range, "3-7", OK, "3-7"},
        {Kind::Range, "0x10-0x10", OK, "10-10"},
        {Kind::Range, "7-3", RANGE, "dead-dead"},
        {Kind::Range, "3-101", RANGE, "dead-dead"},
        {Kind::Range, "101-3x", SYNTAX, "dead-dead"},
        {Kind::Range, "3-7x", SYNTAX, "dead-dead"},
        {Kind::Range, "3", SYNTAX, "dead-dead"},
        {Kind::Range, "3-", SYNTAX, "dead-dead"},
        {Kind::Range, "", EMPTY, "dead-dead"},
        {Kind::Range, "-3-7", SYNTAX, "dead-dead"},

        {Kind::Bool, "on", OK, "1"},
        {Kind::Bool, "YES", OK, "1"},
        {Kind::Bool, "Off", OK, "0"},
        {Kind::Bool, "no", OK, "0"},
        {Kind::Bool, "only", SYNTAX, "9"},
        {Kind::Bool, "1", SYNTAX, "9"},
        {Kind::Bool, "", EMPTY, "9"},

        {Kind::Pbmp, "0x3fffff00000001", OK, "3fffff:1"},
        {Kind::Pbmp, "0x00000000000000000001", OK, "0:1"},  // leading zeros carry no port
        {Kind::Pbmp, "4294967295", OK, "0:ffffffff"},
        {Kind::Pbmp, "0x10000000000000000", RANGE, "dead:dead"},
        {Kind::Pbmp, "4294967296", RANGE, "dead:dead"},
        {Kind::Pbmp, "0x1z", SYNTAX, "dead:dead"},
        {Kind::Pbmp, "12z", SYNTAX, "dead:dead"},
        {Kind::Pbmp, "0x", SYNTAX, "dead:dead"},
        {Kind::Pbmp, "", EMPTY, "dead:dead"},
        {Kind::Pbmp, "-1", SYNTAX, "dead:dead"},

        {Kind::Port, "17", OK, "1//-1/17"},
        {Kind::Port, "e3", OK, "2/e/-1/3"},
        {Kind::Port, "cpu0", OK, "2/cpu/-1/0"},
        {Kind::Port, "e", OK, "2/e/-1/-1"},
        {Kind::Port, "0.24", OK, "3//0/24"},
        {Kind::Port, "65536", RANGE, "9/old/9/9"},
        {Kind::Port, "e65536", RANGE, "9/old/9/9"},
        {Kind::Port, "verylongname1", RANGE, "9/old/9/9"},
        {Kind::Port, "e3x", SYNTAX, "9/old/9/9"},
        {Kind::Port, "0.", SYNTAX, "9/old/9/9"},
        {Kind::Port, "0.1.2", SYNTAX, "9/old/9/9"},
        {Kind::Port, "", EMPTY, "9/old/9/9"},
        {Kind::Port, "-3", SYNTAX, "9/old/9/9"},
        {Kind::Port, "e-3", SYNTAX, "9/old/9/9"},
    };
    for (const Case &c : cases) {
        // One row has a null text, and building a std::string from that is undefined, so the trace
        // substitutes a word.
        SCOPED_TRACE(std::string(kindName(c.kind)) + " \"" + (c.text ? c.text : "(null)") + "\"");
        int rc = 99;
        std::string value = parse(c.kind, c.text, &rc);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(value, c.value);
    }
}

TEST(Parse, ScanStopsAfterTheNumber) {
    const struct {
        const char *text;
        uint32_t bases;
        int rc;
        uint32_t value;
        const char *rest;  // where the text pointer is afterwards
    } cases[] = {
        {"12zz", SHR_PARSE_HEX_WORD, OK, 0x12, "zz"},
        {"0x1Fg", SHR_PARSE_HEX_WORD, OK, 0x1f, "g"},
        {"10-20", SHR_PARSE_DEC, OK, 10, "-20"},
        {"zz", SHR_PARSE_HEX_WORD, SYNTAX, 0xdead, "zz"},
        {"100000000x", SHR_PARSE_HEX_WORD, RANGE, 0xdead, "100000000x"},
        {"", SHR_PARSE_DEC, EMPTY, 0xdead, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const char *p = c.text;
        uint32_t v = 0xdead;
        // Unlike the whole-word parsers, the scanner accepts what follows the digits. "100000000x"
        // is therefore RANGE, not SYNTAX: its nine hexadecimal digits are 2^32, one above the
        // limit. On a refusal p must stay at the start of the word.
        EXPECT_EQ(shr_scan_uint(&p, c.bases, 0xffffffff, &v), c.rc);
        EXPECT_EQ(v, c.value);
        EXPECT_STREQ(p, c.rest);
    }
}

TEST(Parse, ByteListsAreCheckedWholeBeforeAnyByteIsStored) {
    const struct {
        std::vector<const char *> words;
        // Limits the word, not the stored byte: with 0xffff the word 1a7 passes and is stored as
        // a7.
        uint32_t word_max;
        // How many bytes may be written. Three words with room for two fail as a whole, with RANGE
        // and index 2.
        int room;
        // The number of bytes stored, or the code of the refusal.
        int rc;
        // Index of the refused word; -1, its start value, when there was none.
        int bad;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {{"0", "1b", "0xFF"}, 0xff, 4, 3, -1, {0x00, 0x1b, 0xff, 0xee}},
        {{"1a7"}, 0xffff, 4, 1, -1, {0xa7, 0xee, 0xee, 0xee}},  // a 16-bit word's low byte
        {{}, 0xff, 4, 0, -1, {0xee, 0xee, 0xee, 0xee}},
        {{"1", "100"}, 0xff, 4, RANGE, 1, {0xee, 0xee, 0xee, 0xee}},
        {{"1", "2", "3x"}, 0xff, 4, SYNTAX, 2, {0xee, 0xee, 0xee, 0xee}},
        {{"1", ""}, 0xff, 4, EMPTY, 1, {0xee, 0xee, 0xee, 0xee}},
        {{"-1"}, 0xff, 4, SYNTAX, 0, {0xee, 0xee, 0xee, 0xee}},
        {{"1", "2", "3"}, 0xff, 2, RANGE, 2, {0xee, 0xee, 0xee, 0xee}},  // no room for the third
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.words.size()) + " words, first " +
                     (c.words.empty() ? "-" : c.words[0]));
        // The buffer is compared whole, so the marker bytes past the last stored one must survive
        // as well, and a list whose last word is bad must leave even the first byte at 0xee.
        std::vector<uint8_t> bytes(4, 0xee);
        int bad = -1;
        EXPECT_EQ(shr_parse_bytes(int(c.words.size()), c.words.data(), c.word_max, bytes.data(),
                                  c.room, &bad),
                  c.rc);
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// A port model's lookup: external port 3 is chip port 17, system port 5 is chip port 2.
int lookup(const shr_port_text_t *t, void *cookie, int *port) {
    // Counted through the cookie, so that the test can tell a refusal by the parser from one by
    // the lookup.
    ++*static_cast<int *>(cookie);
    // The number alone does not decide: "e3" is found by form, type and number together, while a
    // plain "3" is a system port, which this model does not know.
    if (t->form == SHR_PORT_TYPED && std::string(t->type) == "e" && t->number == 3) {
        *port = 17;
        return 0;
    }
    if (t->form == SHR_PORT_SYSTEM && t->number == 5) {
        *port = 2;
        return 0;
    }
    return SHR_PARSE_E_NOT_FOUND;
}

TEST(Parse, PortsResolveThroughTheLookup) {
    int calls = 0;
    int port = -7;
    EXPECT_EQ(shr_parse_port("e3", lookup, &calls, &port), OK);
    EXPECT_EQ(port, 17);
    EXPECT_EQ(shr_parse_port("5", lookup, &calls, &port), OK);
    EXPECT_EQ(port, 2);
    // Back to the marker, since the last lookup wrote 2; the three refusals that follow must all
    // leave it.
    port = -7;
    EXPECT_EQ(shr_parse_port("e4", lookup, &calls, &port), SHR_PARSE_E_NOT_FOUND);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(shr_parse_port("e3!", lookup, &calls, &port), SYNTAX);  // never asked
    EXPECT_EQ(calls, 3);
    // Without a lookup no port can be found, so a well-formed text ends in the same code as an
    // unknown port.
    EXPECT_EQ(shr_parse_port("e3", nullptr, nullptr, &port), SHR_PARSE_E_NOT_FOUND);
    EXPECT_EQ(port, -7);
}

// The MAC address text of the management driver's load string and traces: -1 for a refusal,
// the address untouched; the text back in two-digit groups.
TEST(Parse, MacAddressTextBothWays) {
    uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
    // In order: too few groups, a colon at the end, a group of three digits, nothing at all, and a
    // letter that is not hexadecimal.
    for (const char *bad : {"00:11:22", "0:1:2:3:4:5:", "00:11:22:33:44:555", "", "0:1:2:3:4:g"}) {
        EXPECT_EQ(parse_macaddr(bad, mac), -1) << bad;
        // The last word goes wrong only in its sixth group, so storing bytes on the way would
        // already have turned mac[0] from 9 to 0.
        EXPECT_EQ(mac[0], 9);
    }
    ASSERT_EQ(parse_macaddr("0:1:a:B:44:ff", mac), 0);
    // Twelve digits, five colons and the terminator.
    char text[18];
    format_macaddr(text, mac);
    EXPECT_STREQ(text, "00:01:0a:0b:44:ff");
}

}  // namespace
