// Table hashing: the hash CRCs against zlib and crcmod (through python3), the L2 key, and the
// buckets the selections give on a unit over the chip model.
#include "soc/hash/hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sal/shared/bitop.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "test/soc/access/access_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kCheck = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

struct Ref {
    uint32_t crc32;
    uint32_t crc16;
};

// Runs hash_ref.py over the data strings; one result per string.
std::vector<Ref> python_reference(const std::vector<Bytes> &data) {
    const char *src = std::getenv("QEL_SOURCE_DIR");
    std::string script = std::string(src != nullptr ? src : ".") + "/test/soc/hash/hash_ref.py";
    char path[] = "/tmp/qel_hash_ref_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    FILE *f = fdopen(fd, "w");
    for (const Bytes &d : data) {
        for (uint8_t b : d) std::fprintf(f, "%02x", b);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    std::string cmd = "/usr/bin/python3 " + script + " " + path;
    std::vector<Ref> out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p != nullptr) {
        char line[64];
        while (std::fgets(line, sizeof(line), p) != nullptr) {
            char *end = nullptr;
            Ref r{};
            r.crc32 = static_cast<uint32_t>(std::strtoul(line, &end, 16));
            r.crc16 = static_cast<uint32_t>(std::strtoul(end, nullptr, 16));
            out.push_back(r);
        }
        EXPECT_EQ(pclose(p), 0) << cmd;
    }
    unlink(path);
    EXPECT_EQ(out.size(), data.size()) << "reference script failed: " << cmd;
    return out;
}

TEST(HashCrc, CheckValues) {
    EXPECT_EQ(soc_vuvaz_crc32(kCheck.data(), 9), 0x11B4BFB4u);
    EXPECT_EQ(soc_vuvaz_crc16(kCheck.data(), 9), 0xBCDD);
    EXPECT_EQ(soc_crc32b(kCheck.data(), 72), 0x11B4BFB4u);
    EXPECT_EQ(soc_crc16b(kCheck.data(), 72), 0xBCDD);
}

TEST(HashCrc, RandomDataAgreesWithZlibAndCrcmod) {
    std::mt19937 rng(56218);
    std::vector<Bytes> data;
    for (int n = 1; n <= 40; ++n) {
        Bytes d(static_cast<size_t>(n % 17 + 1));
        for (uint8_t &b : d) b = static_cast<uint8_t>(rng());
        data.push_back(d);
    }
    std::vector<Ref> ref = python_reference(data);
    ASSERT_EQ(ref.size(), data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        int n = static_cast<int>(data[i].size());
        EXPECT_EQ(soc_vuvaz_crc32(data[i].data(), n), ref[i].crc32) << i;
        EXPECT_EQ(soc_vuvaz_crc16(data[i].data(), n), ref[i].crc16) << i;
        EXPECT_EQ(soc_crc32b(data[i].data(), n * 8), ref[i].crc32) << i;
        EXPECT_EQ(soc_crc16b(data[i].data(), n * 8), ref[i].crc16) << i;
    }
}

// The bit-length CRC-16 over any number of bits, a partial last byte included, against the
// bit-serial definition: each data bit, lowest first, enters at the top of an unreflected register.
TEST(HashCrc, BitLengthCrc16MatchesBitSerialCrc) {
    std::mt19937 rng(16);
    uint8_t data[12];
    for (uint8_t &b : data) b = static_cast<uint8_t>(rng());
    for (int nbits = 1; nbits <= 96; ++nbits) {
        uint16_t reg = 0;
        for (int bit = 0; bit < nbits; ++bit) {
            uint16_t in = (data[bit / 8] >> (bit % 8)) & 1u;
            uint16_t feedback = ((reg >> 15) ^ in) & 1u;
            reg = static_cast<uint16_t>(reg << 1);
            if (feedback) reg ^= 0x8005u;
        }
        EXPECT_EQ(soc_crc16b(data, nbits), reg) << nbits;
    }
}

// The 76-bit key CRCs, nibble by nibble, against bit-serial registers.
TEST(HashCrc, Key76MatchesBitSerialCrc) {
    std::mt19937 rng(76);
    for (int t = 0; t < 20; ++t) {
        uint8_t key[10];
        for (uint8_t &b : key) b = static_cast<uint8_t>(rng());
        // The key's bits enter the top of a reflected register one at a time (a division of
        // the key itself, no augmentation); the result is the register reversed.
        uint32_t reg32 = 0;
        uint32_t reg16 = 0;
        for (int bit = 0; bit < 76; ++bit) {
            uint32_t in = (key[bit / 8] >> (bit % 8)) & 1u;
            uint32_t out32 = reg32 & 1u;
            reg32 = (reg32 >> 1 | in << 31) ^ (out32 ? 0xEDB88320u : 0u);
            uint32_t out16 = reg16 & 1u;
            reg16 = (reg16 >> 1 | in << 15) ^ (out16 ? 0xA001u : 0u);
        }
        reg32 = _shr_bit_rev32(reg32);
        reg16 = _shr_bit_rev16(reg16);
        EXPECT_EQ(soc_vuvaz15_key76_crc32(key), reg32) << t;
        EXPECT_EQ(soc_vuvaz15_key76_crc16(key), reg16) << t;
    }
}

TEST(HashKey, L2KeyLayout) {
    const uint8_t mac[6] = {0, 0, 0, 0, 0, 1};
    uint8_t key[8];
    soc_vuvaz_l2x_param_to_key(mac, 1, key);
    const uint8_t want[8] = {0x10, 0, 0, 0, 0, 0, 0x10, 0};
    EXPECT_EQ(Bytes(key, key + 8), Bytes(want, want + 8));

    // Key bit 4 + k is address bit k; bits 52-63 the VLAN id.
    const uint8_t mac2[6] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
    soc_vuvaz_l2x_param_to_key(mac2, 0xabc, key);
    uint64_t k = 0;
    for (int i = 7; i >= 0; --i) k = k << 8 | key[i];
    EXPECT_EQ(k, 0xabcull << 52 | 0x123456789abcull << 4);
}

class HashUnitTest : public accesstest::AccessTest {};

TEST_F(HashUnitTest, L2BucketsBySelection) {
    attach();
    uint8_t key[8];
    const uint8_t mac[6] = {0, 0, 0, 0, 0, 1};
    soc_vuvaz_l2x_param_to_key(mac, 1, key);
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_LSB, key), 1u);
    EXPECT_EQ(SOC_CONTROL(0)->hash_mask_l2, 1023u);
    EXPECT_EQ(SOC_CONTROL(0)->hash_bits_l2, 10);
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_ZERO, key), 0u);
    uint32_t c32 = soc_vuvaz_crc32(key, 8);
    uint32_t c16 = soc_vuvaz_crc16(key, 8);
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_CRC32_UPPER, key), c32 >> 22);
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_CRC32_LOWER, key), c32 & 1023u);
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_CRC16_LOWER, key), c16 & 1023u);
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_CRC16_UPPER, key), c16 >> 6);

    soctest::clearMessages();
    EXPECT_EQ(soc_fb_l2_hash(0, 7, key), 0u);
    bool reported = false;
    for (const auto &m : soctest::messages()) {
        if (m.text == "soc_fb_l2_hash: invalid hash_sel 7\n") reported = true;
    }
    EXPECT_TRUE(reported);

    // The mask is fixed on first use.
    SOC_MEM_INDEX_MAX(0, L2_HITDA_ONLYm) = 511;
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_CRC32_LOWER, key), c32 & 1023u);
}

TEST_F(HashUnitTest, OlderSelectionNumbersNameTheSameHashes) {
    attach();
    uint8_t key[8];
    const uint8_t mac[6] = {0x00, 0x10, 0x18, 0xab, 0xcd, 0xef};
    soc_vuvaz_l2x_param_to_key(mac, 0x123, key);
    const int fb[] = {FB_HASH_CRC16_UPPER, FB_HASH_CRC16_LOWER, FB_HASH_LSB,
                      FB_HASH_ZERO,        FB_HASH_CRC32_UPPER, FB_HASH_CRC32_LOWER};
    // Both use the L2 mask that the first call fixes.
    EXPECT_EQ(soc_fb_l2_hash(0, FB_HASH_ZERO, key), 0u);
    for (int sel = 0; sel < 6; ++sel) {
        EXPECT_EQ(soc_vuvaz_l2_hash(0, sel, key), soc_fb_l2_hash(0, fb[sel], key)) << sel;
    }
    soctest::clearMessages();
    EXPECT_EQ(soc_vuvaz_l2_hash(0, 6, key), 0u);
    bool reported = false;
    for (const auto &m : soctest::messages()) {
        if (m.text == "soc_vuvaz_l2_hash: invalid hash_sel 6\n") reported = true;
    }
    EXPECT_TRUE(reported);
}

// Called first on a chip without L2X_VALID, the older numbering leaves the shared L2 mask alone
// and still gives buckets inside the L2 table.
TEST_F(HashUnitTest, OlderNumberingFirstKeepsTheL2MaskOfTheTable) {
    attach();
    ASSERT_FALSE(SOC_MEM_IS_VALID(0, L2X_VALIDm));
    uint8_t key[8];
    const uint8_t mac[6] = {0x00, 0x10, 0x18, 0xab, 0xcd, 0xef};
    soc_vuvaz_l2x_param_to_key(mac, 0x123, key);
    const uint32_t last = uint32_t(SOC_MEM_INDEX_MAX(0, L2_HITDA_ONLYm));
    EXPECT_LE(soc_vuvaz_l2_hash(0, 4, key), last);
    EXPECT_EQ(SOC_CONTROL(0)->hash_mask_l2, 0u);
    EXPECT_LE(soc_fb_l2_hash(0, FB_HASH_CRC32_UPPER, key), last);
    EXPECT_EQ(SOC_CONTROL(0)->hash_mask_l2, last);
}

TEST_F(HashUnitTest, VlanMacBucketsAndSelection) {
    attach();
    const uint8_t key[6] = {0x34, 0x12, 0x56, 0x78, 0x9a, 0xbc};
    EXPECT_EQ(soc_fb_vlan_mac_hash(0, FB_HASH_LSB, key), 0x34u);
    EXPECT_EQ(SOC_CONTROL(0)->hash_mask_vlan_mac, 127u);
    EXPECT_EQ(SOC_CONTROL(0)->hash_bits_vlan_mac, 7);
    EXPECT_EQ(soc_fb_vlan_mac_hash(0, FB_HASH_CRC32_UPPER, key), soc_vuvaz_crc32(key, 6) >> 25);

    // The selection comes from HASH_CONTROL, reset value 2, for either bank.
    int sel = -1;
    EXPECT_EQ(soc_fb_rv_vlanmac_hash_sel_get(0, 1, &sel), 0);
    EXPECT_EQ(sel, 2);
    sel = -1;
    EXPECT_EQ(soc_fb_l2x_entry_bank_hash_sel_get(0, 0, &sel), 0);
    EXPECT_EQ(sel, 2);
}

TEST_F(HashUnitTest, EntryHashUsesMacAndVlanFields) {
    attach();
    uint32_t entry[3] = {};
    const uint8_t mac[6] = {0x00, 0x10, 0x18, 0x00, 0x12, 0x34};
    soc_mem_mac_addr_set(0, L2Xm, entry, MAC_ADDRf, mac);
    soc_mem_field32_set(0, L2Xm, entry, VLAN_IDf, 100);
    uint8_t key[8];
    soc_vuvaz_l2x_param_to_key(mac, 100, key);
    for (int sel = 0; sel <= 5; ++sel) {
        EXPECT_EQ(soc_fb_l2x_entry_hash(0, sel, entry), soc_fb_l2_hash(0, sel, key)) << sel;
    }
    EXPECT_EQ(soc_fb_l2x_entry_hash(0, FB_HASH_LSB, entry), 0x234u & 1023u);
}

}  // namespace
