// The IPv4 header checksum updated for a changed word against the full recomputation, over the
// TTL decrement a router makes: random headers (with options too) and the headers whose checksum
// is 0x0000 before or after, or is stored as 0xFFFF (the other zero, which verifies as well);
// and other words' changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/board/ports.h"

namespace {

constexpr size_t kIp = 14;  // after the Ethernet header

uint16_t wordAt(const std::vector<uint8_t> &f, size_t at) {
    return uint16_t(f[at] << 8 | f[at + 1]);
}

void putWord(std::vector<uint8_t> *f, size_t at, uint16_t v) {
    (*f)[at] = uint8_t(v >> 8);
    (*f)[at + 1] = uint8_t(v);
}

// The one's complement sum of the header's words, the checksum's left out when `skip` is set.
uint16_t onesSum(const std::vector<uint8_t> &f, bool skip) {
    const size_t len = size_t(f[kIp] & 0x0f) * 4;
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i += 2) {
        if (!(skip && i == 10)) sum += wordAt(f, kIp + i);
    }
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(sum);
}

// A frame with an IPv4 header of `words32` 32-bit words (5 to 15) of random bytes, its checksum
// computed; the payload after it random too.
std::vector<uint8_t> randomFrame(std::mt19937 &rng, int words32, int ttl) {
    std::vector<uint8_t> f(kIp + size_t(words32) * 4 + 26);
    for (auto &b : f) b = uint8_t(rng());
    putWord(&f, 12, 0x0800);
    f[kIp] = uint8_t(0x40 | words32);
    f[kIp + 8] = uint8_t(ttl);
    board::setIpv4Checksum(&f, kIp);
    return f;
}

// The identification word set so that the words other than the checksum sum to 0xFFFF (the
// checksum 0x0000) once the TTL is `ttl`; the TTL then set to `start`, the checksum computed.
std::vector<uint8_t> zeroChecksumAt(std::mt19937 &rng, int ttl, int start) {
    std::vector<uint8_t> f = randomFrame(rng, 5, ttl);
    putWord(&f, kIp + 4, 0);
    putWord(&f, kIp + 4, uint16_t(~onesSum(f, true)));
    f[kIp + 8] = uint8_t(start);
    board::setIpv4Checksum(&f, kIp);
    return f;
}

TEST(Ipv4Checksum, TtlDecrementUpdatesAsTheFullSumComputes) {
    std::mt19937 rng(1624);
    struct Case {
        std::string what;
        std::vector<uint8_t> frame;
    };
    std::vector<Case> cases;
    for (int words32 : {5, 6, 15}) {
        for (int ttl : {255, 128, 64, 2}) {
            for (int n = 0; n < 40; ++n) {
                cases.push_back({"random, " + std::to_string(words32 * 4) + "-byte header, TTL " +
                                     std::to_string(ttl),
                                 randomFrame(rng, words32, ttl)});
            }
        }
    }
    for (int ttl : {255, 64, 2}) {
        cases.push_back(
            {"checksum 0x0000 before, TTL " + std::to_string(ttl), zeroChecksumAt(rng, ttl, ttl)});
        cases.push_back({"checksum 0x0000 after, TTL " + std::to_string(ttl),
                         zeroChecksumAt(rng, ttl - 1, ttl)});
        std::vector<uint8_t> ones = zeroChecksumAt(rng, ttl, ttl);
        putWord(&ones, kIp + 10, 0xffff);
        cases.push_back({"checksum stored as 0xFFFF, TTL " + std::to_string(ttl), ones});
    }
    int zeroBefore = 0, zeroAfter = 0;
    for (const Case &c : cases) {
        std::vector<uint8_t> updated = c.frame;
        ASSERT_EQ(onesSum(updated, false), 0xffff) << c.what << ": the header does not verify";
        if (wordAt(updated, kIp + 10) == 0) ++zeroBefore;
        const uint16_t was = wordAt(updated, kIp + 8);
        --updated[kIp + 8];
        board::updateIpv4Checksum(&updated, kIp, was, uint16_t(was - 0x100));
        std::vector<uint8_t> full = c.frame;
        --full[kIp + 8];
        board::setIpv4Checksum(&full, kIp);
        if (wordAt(full, kIp + 10) == 0) ++zeroAfter;
        EXPECT_EQ(updated, full) << c.what;
        EXPECT_EQ(onesSum(updated, false), 0xffff) << c.what;
    }
    EXPECT_EQ(zeroBefore, 3) << "the cases meant to start at 0x0000";
    EXPECT_EQ(zeroAfter, 3) << "the cases meant to end at 0x0000";
}

// Any other word's change the same, the identification word's included: random changes, and
// one from 0x0000 to 0x0001 under a checksum of 0x0000 (~HC + ~m + m' = 0x1FFFF, whose carry
// folds in twice).
TEST(Ipv4Checksum, AnyWordsChangeUpdatesAsTheFullSumComputes) {
    std::mt19937 rng(1141);
    struct Case {
        std::vector<uint8_t> frame;
        size_t at;  // the changed word's offset in the header
        uint16_t now;
    };
    std::vector<Case> cases;
    for (int n = 0; n < 200; ++n) {
        // Not the first word (the header's length) nor the checksum itself.
        size_t at = 2 + 2 * (rng() % 9);
        if (at == 10) at = 4;
        cases.push_back({randomFrame(rng, 5, 64), at, uint16_t(rng())});
    }
    std::vector<uint8_t> zero = randomFrame(rng, 5, 64);
    putWord(&zero, kIp + 4, 0);
    // The fragment word set so that the others sum to 0xFFFF: the checksum 0x0000.
    putWord(&zero, kIp + 6, 0);
    putWord(&zero, kIp + 6, uint16_t(~onesSum(zero, true)));
    board::setIpv4Checksum(&zero, kIp);
    ASSERT_EQ(wordAt(zero, kIp + 10), 0);
    cases.push_back({zero, 4, 1});
    for (const Case &c : cases) {
        std::vector<uint8_t> updated = c.frame;
        const uint16_t was = wordAt(updated, kIp + c.at);
        putWord(&updated, kIp + c.at, c.now);
        board::updateIpv4Checksum(&updated, kIp, was, c.now);
        std::vector<uint8_t> full = c.frame;
        putWord(&full, kIp + c.at, c.now);
        board::setIpv4Checksum(&full, kIp);
        EXPECT_EQ(updated, full) << "word " << c.at << " from " << was << " to " << c.now;
    }
}

}  // namespace
