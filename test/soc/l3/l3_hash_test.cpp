// L3 hashing: the L3X key, its buckets under the six hash modes against crcmod (through
// python3), the L3 entry key hash's selections, and the route index's key CRC.
#include "soc/hash/l3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sal/shared/crc.h"
#include "soc/drv/control.h"
#include "soc/hash/hash.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "test/soc/access/access_fixture.h"
#include "test/support/peers.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes &b) {
    std::string s;
    char h[3];
    for (uint8_t v : b) {
        std::snprintf(h, sizeof(h), "%02x", v);
        s += h;
    }
    return s;
}

// The reference script's answer to its input lines, a line each.
std::vector<std::string> peer(const std::vector<std::string> &lines) {
    qeltest::TempDir dir;
    std::string in;
    for (const std::string &l : lines) in += l + "\n";
    qeltest::writeHostFile(dir.file("keys"), in);
    qeltest::CommandResult r =
        qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                            "/test/soc/l3/l3_hash_ref.py " + dir.file("keys"));
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> out;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t nl = r.output.find('\n', at);
        if (nl == std::string::npos) nl = r.output.size();
        out.push_back(r.output.substr(at, nl - at));
        at = nl + 1;
    }
    EXPECT_EQ(out.size(), lines.size());
    return out;
}

void setFeature(soc_feature_t f, bool on) {
    uint32_t &w = SOC_CONTROL(0)->features[f / 32];
    w = on ? (w | (1u << (f % 32))) : (w & ~(1u << (f % 32)));
}

bool reported(const std::string &text) {
    for (const auto &m : soctest::messages()) {
        if (m.text == text) return true;
    }
    return false;
}

TEST(L3HashKey, AddressesLowByteFirstThenTheVlan) {
    uint8_t key[10];
    soc_vuvaz_l3x_param_to_key(0x0a010203u, 0xc0a80001u, 0xabc, key);
    EXPECT_EQ(hex(Bytes(key, key + 10)), "0302010a0100a8c0bc0a");
    // Only the VLAN id's 12 bits enter.
    soc_vuvaz_l3x_param_to_key(0, 0, 0xffff, key);
    EXPECT_EQ(key[8], 0xff);
    EXPECT_EQ(key[9], 0x0f);
}

TEST(L3HashKey, RouteKeyCrcIsCrc16Arc) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(_shr_crc16b(0, digits, 72), 0xBB3D);
    const uint32_t zero[SOC_FB_LPM_KEY_WORDS] = {};
    EXPECT_EQ(_soc_fb_lpm_key_crc(zero), 0);

    // Each word enters most significant byte first.
    std::mt19937 rng(15210);
    std::vector<std::vector<uint32_t>> keys = {{0x0a000000u, 0xff000000u, 0, 0x80000001u, 5},
                                               {0x0a000000u, 0xff000000u, 0, 0x80000001u, 6}};
    for (int i = 0; i < 20; ++i)
        keys.push_back({uint32_t(rng()), uint32_t(rng()), uint32_t(rng()), uint32_t(rng()),
                        uint32_t(rng() & 0x3ffu)});
    std::vector<std::string> lines;
    for (const auto &k : keys) {
        Bytes b;
        for (uint32_t w : k) {
            for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(w >> s));
        }
        lines.push_back("arc " + hex(b));
    }
    std::vector<std::string> ref = peer(lines);
    ASSERT_EQ(ref.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        char mine[8];
        std::snprintf(mine, sizeof(mine), "%x", _soc_fb_lpm_key_crc(keys[i].data()));
        EXPECT_EQ(mine, ref[i]) << i;
    }
}

TEST(L3HashKey, RouteKeysCompareWordByWordUnsigned) {
    const uint32_t a[5] = {1, 2, 3, 4, 5};
    const uint32_t b[5] = {1, 2, 3, 4, 6};
    const uint32_t c[5] = {0x80000000u, 0, 0, 0, 0};
    EXPECT_EQ(_soc_fb_lpm_key_cmp(a, a), 0);
    EXPECT_EQ(_soc_fb_lpm_key_cmp(a, b), -1);
    EXPECT_EQ(_soc_fb_lpm_key_cmp(b, a), 1);
    EXPECT_EQ(_soc_fb_lpm_key_cmp(c, a), 1);  // unsigned, not signed
}

TEST(L3HashKey, MaskLengths) {
    const struct {
        uint32_t mask;
        int len;
    } cases[] = {{0, 0},
                 {0x80000000u, 1},
                 {0xffff0000u, 16},
                 {0xfffffffeu, 31},
                 {0xffffffffu, 32},
                 {0x7fffffffu, -4},
                 {0xff00ff00u, -4},
                 {1, -4}};
    for (const auto &c : cases)
        EXPECT_EQ(_soc_fb_lpm_mask_len(c.mask), c.len) << std::hex << c.mask;
}

class L3HashUnitTest : public accesstest::AccessTest {
  protected:
    // Unit 0 with the bucket mask of an L3X_VALID of 1,024 buckets, as a chip with the table
    // fixes it on first use.
    void SetUp() override {
        AccessTest::SetUp();
        attach();
        SOC_CONTROL(0)->hash_mask_l3 = 0x3ff;
        SOC_CONTROL(0)->hash_bits_l3 = 10;
    }
    void TearDown() override {
        setFeature(soc_feature_l3_sgv, false);
        AccessTest::TearDown();
    }
};

// Modes 0 to 5 over a table of keys, with and without the source address and with the VLAN
// keys of feature l3_sgv (the 10 key bytes shifted up by 4 bits), against crcmod.
TEST_F(L3HashUnitTest, ModesAgreeWithCrcmod) {
    std::mt19937 rng(15207);
    struct Case {
        uint32_t ip, src;
        uint16_t vlan;
    };
    std::vector<Case> keys = {
        {0, 0, 0}, {0xffffffffu, 0xffffffffu, 0xfff}, {0xe0000001u, 0x0a000001u, 1}};
    for (int i = 0; i < 20; ++i)
        keys.push_back({uint32_t(rng()), uint32_t(rng()), uint16_t(rng() & 0xfff)});
    for (int form = 0; form < 3; ++form) {
        const int with_source = form > 0 ? 1 : 0;
        setFeature(soc_feature_l3_sgv, form == 2);
        std::vector<std::string> lines;
        std::vector<Bytes> raw;
        for (const Case &k : keys) {
            uint8_t key[10];
            soc_vuvaz_l3x_param_to_key(k.ip, k.src, k.vlan, key);
            raw.emplace_back(key, key + 10);
            Bytes hashed(key, key + (form == 0 ? 4 : 8));
            if (form == 2) {
                hashed.assign(10, 0);
                for (int i = 0; i < 10; ++i)
                    hashed[i] = uint8_t(key[i] << 4 | (i > 0 ? key[i - 1] >> 4 : 0));
            }
            lines.push_back(hex(hashed) + " 10");
        }
        std::vector<std::string> ref = peer(lines);
        ASSERT_EQ(ref.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            std::string mine;
            for (int mode = 0; mode < 6; ++mode) {
                char h[12];
                std::snprintf(h, sizeof(h), mode ? " %x" : "%x",
                              soc_vuvaz_l3_hash(0, mode, with_source, raw[i].data()));
                mine += h;
            }
            EXPECT_EQ(mine, ref[i]) << "form " << form << " key " << i;
        }
    }
}

TEST_F(L3HashUnitTest, InvalidModeReportsAndGivesZero) {
    uint8_t key[10];
    soc_vuvaz_l3x_param_to_key(0x0a010203u, 0, 0, key);
    soctest::clearMessages();
    EXPECT_EQ(soc_vuvaz_l3_hash(0, 6, 0, key), 0u);
    EXPECT_TRUE(reported("soc_vuvaz_l3_hash: invalid hash_sel 6\n"));
    soctest::clearMessages();
    EXPECT_EQ(soc_fb_l3_hash(0, 7, 40, key), 0u);
    EXPECT_TRUE(reported("soc_fb_l3_hash: invalid hash_sel 7\n"));
}

// The L3 entry key hash over bit lengths: the CRCs of the bits, and the key's own low bits with
// the zeros that made it whole bytes dropped.
TEST_F(L3HashUnitTest, EntryKeySelections) {
    const uint8_t key[34] = {0xf0, 0xde, 0xbc, 0x9a, 0x78, 0x56, 0x34, 0x12, 0xaa, 0x55, 0x11};
    EXPECT_EQ(soc_fb_l3_hash(0, FB_HASH_ZERO, 32, key), 0u);
    EXPECT_EQ(soc_fb_l3_hash(0, FB_HASH_CRC32_UPPER, 40, key), soc_crc32b(key, 40) >> 22);
    EXPECT_EQ(soc_fb_l3_hash(0, FB_HASH_CRC32_LOWER, 88, key), soc_crc32b(key, 88) & 0x3ffu);
    EXPECT_EQ(soc_fb_l3_hash(0, FB_HASH_CRC16_LOWER, 136, key), soc_crc16b(key, 136) & 0x3ffu);
    EXPECT_EQ(soc_fb_l3_hash(0, FB_HASH_CRC16_UPPER, 80, key), uint32_t(soc_crc16b(key, 80) >> 6));
    const struct {
        int nbits;
        uint32_t bucket;
    } lsb[] = {{32, 0xdef0 & 0x3ff},         {80, (0xdef0 >> 4) & 0x3ff},
               {264, (0xdef0 >> 4) & 0x3ff}, {40, (0xdef0 >> 2) & 0x3ff},
               {136, (0xdef0 >> 2) & 0x3ff}, {88, (0xdef0 >> 6) & 0x3ff},
               {272, (0xdef0 >> 6) & 0x3ff}, {128, 0xdef0 & 0x3ff}};
    for (const auto &c : lsb)
        EXPECT_EQ(soc_fb_l3_hash(0, FB_HASH_LSB, c.nbits, key), c.bucket) << c.nbits;
}

// A chip without L3X_VALID (the DIR56218) fixes no mask: every bit is kept and the upper-bit modes
// of a 32-bit width take nothing of the CRC-16.
class L3HashPlainUnit : public accesstest::AccessTest {};

TEST_F(L3HashPlainUnit, NoMaskIsFixedWithoutTheTable) {
    attach();
    ASSERT_FALSE(SOC_MEM_IS_VALID(0, L3X_VALIDm));
    uint8_t key[10];
    soc_vuvaz_l3x_param_to_key(0x0a010203u, 0x0b000001u, 0, key);
    EXPECT_EQ(soc_vuvaz_l3_hash(0, 5, 1, key), soc_vuvaz_crc32(key, 8));
    EXPECT_EQ(soc_vuvaz_l3_hash(0, 0, 1, key), 0u);
    EXPECT_EQ(SOC_CONTROL(0)->hash_mask_l3, 0u);
}

}  // namespace
