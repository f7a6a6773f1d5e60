// CRCs against independent implementations: zlib's crc32 (linked, and through python3), crcmod's
// CRC-16 and XMODEM CRC-16 (through python3) and bit-serial registers written here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sal/shared/bitop.h"
#include "sal/shared/crc.h"

#ifdef QEL_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kCheck = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

std::vector<Bytes> random_buffers(uint32_t seed, int count, int max_len) {
    std::mt19937 rng(seed);
    std::vector<Bytes> out;
    for (int i = 0; i < count; i++) {
        Bytes b(rng() % (max_len + 1));
        for (auto &c : b) c = static_cast<uint8_t>(rng());
        out.push_back(b);
    }
    return out;
}

// The reflected register, one bit at a time, least significant bit of each byte first.
uint32_t reflected_bits(uint32_t h, const uint8_t *data, int nbits, uint32_t poly) {
    for (int i = 0; i < nbits; i++) {
        uint32_t bit = (data[i / 8] >> (i % 8)) & 1;
        bool out = ((h ^ bit) & 1) != 0;
        h >>= 1;
        if (out) h ^= poly;
    }
    return h;
}

// The register that divides the data itself: each bit enters at the top (bit width - 1).
uint32_t entering_bits(uint32_t h, const uint8_t *data, int nbits, uint32_t poly, int width) {
    for (int i = 0; i < nbits; i++) {
        uint32_t bit = (data[i / 8] >> (i % 8)) & 1;
        bool out = (h & 1) != 0;
        h = (h >> 1) | (bit << (width - 1));
        if (out) h ^= poly;
    }
    return h;
}

std::string hex(const Bytes &b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

struct RefRequest {
    std::string kind;
    uint32_t start;
    Bytes data;
};

// Runs test/sal/shared/crc_ref.py on the requests and returns its results, one per request.
std::vector<uint32_t> python_reference(const std::vector<RefRequest> &reqs) {
    const char *src = std::getenv("QEL_SOURCE_DIR");
    std::string script = std::string(src != nullptr ? src : ".") + "/test/sal/shared/crc_ref.py";
    char path[] = "/tmp/qel_crc_ref_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    FILE *f = fdopen(fd, "w");
    for (const auto &r : reqs) {
        std::fprintf(f, "%s %x %s\n", r.kind.c_str(), static_cast<unsigned>(r.start),
                     hex(r.data).c_str());
    }
    std::fclose(f);
    std::string cmd = "/usr/bin/python3 " + script + " " + path;
    FILE *p = popen(cmd.c_str(), "r");
    std::vector<uint32_t> out;
    if (p != nullptr) {
        char line[64];
        while (std::fgets(line, sizeof(line), p) != nullptr) {
            out.push_back(static_cast<uint32_t>(std::strtoul(line, nullptr, 16)));
        }
        EXPECT_EQ(pclose(p), 0) << cmd;
    }
    unlink(path);
    EXPECT_EQ(out.size(), reqs.size()) << "reference script failed: " << cmd;
    return out;
}

TEST(Crc, CheckValues) {
    EXPECT_EQ(_shr_crc32(0xFFFFFFFF, kCheck.data(), 9), 0xD9C60B34u);
    EXPECT_EQ(~_shr_swap32(_shr_crc32(0xFFFFFFFF, kCheck.data(), 9)), 0xCBF43926u);
    EXPECT_EQ(_shr_crc16(0, kCheck.data(), 9), 0xBB3D);
    EXPECT_EQ(_shr_crc16(0xFFFF, kCheck.data(), 9), 0x4B37);
    EXPECT_EQ(_shr_crc16b(0, kCheck.data(), 72), 0xBB3D);
    EXPECT_EQ(_shr_crc32b(0xFFFFFFFF, kCheck.data(), 72), 0xD9C60B34u);
    EXPECT_EQ(_shr_crc16_xmodem(0, kCheck.data(), 9), 0x31C3);
    // Nothing processed leaves the start value.
    EXPECT_EQ(_shr_crc32(0x12345678, kCheck.data(), 0), 0x12345678u);
    EXPECT_EQ(_shr_crc16(0x1234, kCheck.data(), 0), 0x1234);
    EXPECT_EQ(_shr_crc16_xmodem(0x1234, kCheck.data(), 0), 0x1234);
}

// zlib keeps the complemented register in the CPU's order: crc32(c, d) continues from the
// register ~c, and _shr_crc32 keeps the same register byte-reversed.
TEST(Crc, Crc32AgreesWithZlib) {
    std::mt19937 rng(7);
    auto bufs = random_buffers(1, 200, 3000);
    std::vector<RefRequest> reqs;
    std::vector<uint32_t> starts;
    for (const auto &b : bufs) {
        uint32_t c = reqs.size() % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
        starts.push_back(c);
        reqs.push_back({"zlib32", c, b});
    }
    auto ref = python_reference(reqs);
    ASSERT_EQ(ref.size(), bufs.size());
    for (size_t i = 0; i < bufs.size(); i++) {
        uint32_t h =
            _shr_crc32(_shr_swap32(~starts[i]), bufs[i].data(), static_cast<int>(bufs[i].size()));
        EXPECT_EQ(~_shr_swap32(h), ref[i]) << "buffer " << i << " length " << bufs[i].size();
#ifdef QEL_HAVE_ZLIB
        // zlib treats a null buffer as a request for its start value, so give it a real one.
        static const Bytef empty = 0;
        const Bytef *zdata = bufs[i].empty() ? &empty : bufs[i].data();
        uLong z = crc32(starts[i], zdata, static_cast<uInt>(bufs[i].size()));
        EXPECT_EQ(~_shr_swap32(h), static_cast<uint32_t>(z)) << "buffer " << i;
#endif
    }
}

TEST(Crc, Crc16AgreesWithCrcmod) {
    std::mt19937 rng(11);
    auto bufs = random_buffers(2, 200, 2000);
    std::vector<RefRequest> reqs;
    for (const auto &b : bufs) {
        uint32_t start =
            reqs.size() % 4 == 0 ? 0 : (reqs.size() % 4 == 1 ? 0xFFFF : rng() & 0xFFFF);
        reqs.push_back({"crc16", start, b});
    }
    auto ref = python_reference(reqs);
    ASSERT_EQ(ref.size(), bufs.size());
    for (size_t i = 0; i < bufs.size(); i++) {
        int len = static_cast<int>(bufs[i].size());
        uint16_t start = static_cast<uint16_t>(reqs[i].start);
        EXPECT_EQ(_shr_crc16(start, bufs[i].data(), len), ref[i]) << "buffer " << i;
        EXPECT_EQ(_shr_crc16b(start, bufs[i].data(), 8 * len), ref[i]) << "buffer " << i;
    }
}

// The XMODEM CRC-16, whole and continued byte by byte as the receivers use it.
TEST(Crc, XmodemCrc16AgreesWithCrcmod) {
    std::mt19937 rng(13);
    auto bufs = random_buffers(5, 200, 1100);
    std::vector<RefRequest> reqs;
    for (const auto &b : bufs) {
        uint32_t start = reqs.size() % 2 == 0 ? 0 : rng() & 0xFFFF;
        reqs.push_back({"xmodem16", start, b});
    }
    auto ref = python_reference(reqs);
    ASSERT_EQ(ref.size(), bufs.size());
    for (size_t i = 0; i < bufs.size(); i++) {
        uint16_t start = static_cast<uint16_t>(reqs[i].start);
        EXPECT_EQ(_shr_crc16_xmodem(start, bufs[i].data(), static_cast<int>(bufs[i].size())),
                  ref[i])
            << "buffer " << i;
        uint16_t h = start;
        for (uint8_t c : bufs[i]) h = _shr_crc16_xmodem(h, &c, 1);
        EXPECT_EQ(h, ref[i]) << "buffer " << i;
    }
}

// The "data entering at the top" registers, fed the data and then a zero word of their width,
// from start 0 give the plain CRC of the data: checked against the same peers.
TEST(Crc, DirectFormsOverAppendedZerosGiveThePlainCrc) {
    auto bufs = random_buffers(3, 60, 500);
    std::vector<RefRequest> reqs;
    for (const auto &b : bufs) {
        reqs.push_back({"zlib32", 0xFFFFFFFF, b});  // from register 0: ~crc32(~0, d)
        reqs.push_back({"crc16", 0, b});
    }
    auto ref = python_reference(reqs);
    ASSERT_EQ(ref.size(), reqs.size());
    for (size_t i = 0; i < bufs.size(); i++) {
        Bytes d = bufs[i];
        int bits = static_cast<int>(d.size()) * 8;
        Bytes d32 = d;
        d32.insert(d32.end(), 4, 0);
        Bytes d16 = d;
        d16.insert(d16.end(), 2, 0);
        EXPECT_EQ(_shr_crc32bd15(0, d32.data(), bits + 32), ~ref[2 * i]) << "buffer " << i;
        EXPECT_EQ(_shr_crc16bd15(0, d16.data(), bits + 16), ref[2 * i + 1]) << "buffer " << i;
    }
}

// Bit lengths that end inside a byte, against the bit-serial registers.
TEST(Crc, BitLengthVariantsAgreeWithBitSerialRegisters) {
    std::mt19937 rng(5);
    auto bufs = random_buffers(4, 300, 64);
    for (const auto &b : bufs) {
        Bytes d = b;
        d.push_back(static_cast<uint8_t>(rng()));  // the byte that supplies the partial bits
        int max_bits = static_cast<int>(d.size()) * 8;
        int nbits = static_cast<int>(rng() % (max_bits + 1));
        uint32_t s32 = static_cast<uint32_t>(rng());
        uint16_t s16 = static_cast<uint16_t>(rng());
        SCOPED_TRACE(testing::Message() << "nbits " << nbits);
        EXPECT_EQ(_shr_crc16b(s16, d.data(), nbits), reflected_bits(s16, d.data(), nbits, 0xA001));
        EXPECT_EQ(_shr_crc16bd15(s16, d.data(), nbits),
                  entering_bits(s16, d.data(), nbits, 0xA001, 16));
        EXPECT_EQ(_shr_crc32bd15(s32, d.data(), nbits),
                  entering_bits(s32, d.data(), nbits, 0xEDB88320, 32));
    }
    // Every remainder 1 to 7 over a fixed buffer, where the bits past nbits are set (they must be
    // ignored).
    const uint8_t d[3] = {0x5A, 0xC3, 0xFF};
    for (int nbits = 8; nbits < 16; nbits++) {
        EXPECT_EQ(_shr_crc16b(0xFFFF, d, nbits), reflected_bits(0xFFFF, d, nbits, 0xA001));
        EXPECT_EQ(_shr_crc16bd15(0xFFFF, d, nbits), entering_bits(0xFFFF, d, nbits, 0xA001, 16));
        EXPECT_EQ(_shr_crc32bd15(0xFFFFFFFF, d, nbits),
                  entering_bits(0xFFFFFFFF, d, nbits, 0xEDB88320, 32));
    }
}

// The chip's own fold of a partial byte into the byte-reversed register; values worked by hand.
TEST(Crc, Crc32bFoldsPartialBytes) {
    auto bufs = random_buffers(6, 100, 300);
    std::mt19937 rng(9);
    for (const auto &b : bufs) {
        uint32_t s = static_cast<uint32_t>(rng());
        EXPECT_EQ(_shr_crc32b(s, b.data(), static_cast<int>(b.size()) * 8),
                  _shr_crc32(s, b.data(), static_cast<int>(b.size())));
    }
    struct Case {
        uint32_t start;
        Bytes data;
        int nbits;
        uint32_t expected;
    };
    const Case cases[] = {
        // b = (0 >> 31 ^ 1) & 1 = 1 -> 0xEDB88320; h << 1 = 0; byte-reversed.
        {0x00000000, {0x01}, 1, 0x2083B8EDu},
        // b = 1 -> 0xEDB88320; XOR 0xFFFFFFFE = 0x12477CDE; byte-reversed.
        {0xFFFFFFFF, {0x00}, 1, 0xDE7C4712u},
        // b = (0x7F ^ 0x7F) & 0x7F = 0; h << 7 = 0xFFFFFF80; byte-reversed.
        {0xFFFFFFFF, {0x7F}, 7, 0x80FFFFFFu},
        {0xFFFFFFFF, {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x05}, 75, 0xF8388283u},
        {0x12345678, {0xA5, 0x5A, 0xFF}, 23, 0x920B24E5u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(_shr_crc32b(c.start, c.data.data(), c.nbits), c.expected)
            << "start " << std::hex << c.start << " nbits " << std::dec << c.nbits;
    }
}

}  // namespace
