// A peer far end's record of the frames it received.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/board/ports.h"

namespace {

// Frame i: its number in the first two bytes, `size` bytes in all.
board::Frame numbered(size_t i, size_t size) {
    board::Frame f(size, uint8_t(0x5a));
    f[0] = uint8_t(i >> 8);
    f[1] = uint8_t(i);
    return f;
}

TEST(PeerRecord, KeepsTheLastFramesOldestFirstWhateverTheirSizes) {
    constexpr int kPort = 5;
    // Frame counts below, at and past the record's length; sizes that change from frame to
    // frame (jumbo frames among small ones) so that a buffer kept is reused for another size.
    const size_t counts[] = {1, board::kPeerFrames, board::kPeerFrames + 1,
                             2 * board::kPeerFrames + 7};
    for (size_t n : counts) {
        board::resetPorts();
        ASSERT_TRUE(board::setFarEnd(kPort, board::FarEnd::peer));
        const auto sizeOf = [](size_t i) { return i % 7 == 3 ? size_t(9000) : 60 + i % 5; };
        for (size_t i = 0; i < n; ++i) board::portTransmit(kPort, numbered(i, sizeOf(i)));
        const std::vector<board::Frame> got = board::peerFrames(kPort);
        const size_t kept = std::min(n, board::kPeerFrames);
        ASSERT_EQ(got.size(), kept) << n << " frames";
        for (size_t k = 0; k < kept; ++k) {
            const size_t i = n - kept + k;
            ASSERT_EQ(got[k], numbered(i, sizeOf(i))) << "frame " << i << " of " << n;
        }
        board::clearPeerFrames(kPort);
        EXPECT_TRUE(board::peerFrames(kPort).empty());
        board::portTransmit(kPort, numbered(1, 64));
        EXPECT_EQ(board::peerFrames(kPort), std::vector<board::Frame>{numbered(1, 64)});
    }
    board::resetPorts();
}

TEST(PeerRecord, KeepsAsManyFramesAsSetUntilTheBoardIsReset) {
    constexpr int kPort = 6;
    board::resetPorts();
    ASSERT_TRUE(board::setFarEnd(kPort, board::FarEnd::peer));
    EXPECT_FALSE(board::setPeerKeep(kPort, 0));
    EXPECT_FALSE(board::setPeerKeep(board::kPortCount, 3));
    board::portTransmit(kPort, numbered(100, 64));
    ASSERT_TRUE(board::setPeerKeep(kPort, 3));
    EXPECT_TRUE(board::peerFrames(kPort).empty()) << "the record is cleared when its size is set";
    for (size_t i = 0; i < 5; ++i) board::portTransmit(kPort, numbered(i, 64));
    EXPECT_EQ(board::peerFrames(kPort),
              (std::vector<board::Frame>{numbered(2, 64), numbered(3, 64), numbered(4, 64)}));
    board::resetPorts();
    ASSERT_TRUE(board::setFarEnd(kPort, board::FarEnd::peer));
    for (size_t i = 0; i < board::kPeerFrames + 1; ++i) board::portTransmit(kPort, numbered(i, 64));
    EXPECT_EQ(board::peerFrames(kPort).size(), board::kPeerFrames);
    board::resetPorts();
}

}  // namespace
