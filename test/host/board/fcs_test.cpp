// The frames' FCS against zlib's CRC-32 (the same polynomial, reflected, inverted): every length
// from none to past the 64-byte blocks and the 16-byte steps of the fast path, and the common
// frame sizes, over bytes that are not all alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/board/ports.h"

#ifdef QEL_HAVE_ZLIB
#include <zlib.h>

TEST(FrameFcs, AgreesWithZlibAtEveryLength) {
    std::mt19937 rng(1518);
    std::vector<uint8_t> bytes(9216);
    for (auto &b : bytes) b = uint8_t(rng());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (size_t n : {511, 512, 513, 1514, 1518, 1522, 4095, 9212, 9216}) lengths.push_back(n);
    for (size_t n : lengths) {
        for (size_t offset : {0, 1, 7}) {  // unaligned starts too
            if (offset + n > bytes.size()) continue;
            const uint32_t want = uint32_t(crc32(0L, bytes.data() + offset, uInt(n)));
            EXPECT_EQ(board::frameFcs(bytes.data() + offset, n), want) << n << " at " << offset;
        }
    }
}

TEST(FrameFcs, WithFcsFramesCheckGoodAndAFlippedBitBad) {
    std::vector<uint8_t> body(1514);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + 3);
    board::Frame f = board::withFcs(body);
    EXPECT_TRUE(board::fcsGood(f));
    f[700] ^= 0x10;
    EXPECT_FALSE(board::fcsGood(f));
    EXPECT_FALSE(board::fcsGood(board::withFcs(body, true)));
}
#endif
