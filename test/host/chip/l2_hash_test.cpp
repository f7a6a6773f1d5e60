// The L2 block's hash commands in the chip model: its own key CRCs against zlib and crcmod, the
// bucket of each hash selection, and lookup, insert and delete against the L2X storage.
#include "host/chip/l2_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/chip/chip.h"
#include "host/chip/sbus.h"
#include "test/support/peers.h"

namespace {

// Destination block numbers for bits 20-25 of the header that send() builds. The tests get their
// commands served at 7, and the same insert sent to 6 must be refused.
constexpr uint32_t kSchanIpipe = 7;
constexpr uint32_t kSchanMmu = 6;
// The shift binds before the OR, so this is 0x6700000. Entry n of the table is at this address
// plus n, which is how a reply's index is turned into a storage address.
constexpr uint32_t kL2xBase = 0x6000000u | 7u << 20;
constexpr uint32_t kHashControl = 0x1080025u | 7u << 20;

// The VLAN goes in bits 52-63 and the MAC in bits 4-51, with the low four bits zero: MAC 1 in VLAN
// 1 gives 0x0010000000000010. Both are masked, so callers may pass raw random numbers.
uint64_t keyOf(uint64_t mac, uint32_t vlan) {
    return uint64_t(vlan & 0xfff) << 52 | (mac & 0xffffffffffffull) << 4;
}

// The peer CRCs of the test data strings: zlib's CRC-32 and crcmod's CRC-16, as the hashing
// tests take them.
std::vector<std::pair<uint32_t, uint32_t>> peerCrcs(const std::vector<uint64_t> &keys) {
    qeltest::TempDir dir;
    std::string in;
    for (uint64_t k : keys) {
        // Sixteen digits and a NUL. Bytes go out lowest first, and each snprintf overwrites the
        // NUL of the one before, so the key 0x0010000000000010 becomes "1000000000001000".
        char hex[17];
        for (int i = 0; i < 8; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", unsigned(k >> (8 * i)) & 0xff);
        in += std::string(hex) + "\n";
    }
    qeltest::writeHostFile(dir.file("keys"), in);
    qeltest::CommandResult r =
        qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                            "/test/soc/hash/hash_ref.py " + dir.file("keys"));
    // An ASSERT cannot be used in a function that returns a value, so a failed script still
    // reaches the parser, and the caller has to check the number of pairs.
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    unsigned c32 = 0, c16 = 0;
    int used = 0;
    const char *p = r.output.c_str();
    // %n is not counted in sscanf's result, so 2 means that both CRCs were read. It gives the
    // length consumed, which moves p to the next pair; the end of the output stops the loop.
    while (std::sscanf(p, "%x %x\n%n", &c32, &c16, &used) == 2) {
        out.push_back({c32, c16});
        p += used;
    }
    return out;
}

TEST(L2HashModel, KeyCrcsAgreeWithZlibAndCrcmod) {
    std::mt19937_64 rng(5131);
    std::vector<uint64_t> keys = {keyOf(0x000000000001ull, 1), keyOf(0xffffffffffffull, 4095)};
    for (int i = 0; i < 30; ++i) keys.push_back(keyOf(rng(), uint32_t(rng())));
    auto ref = peerCrcs(keys);
    // Must be fatal, since the loop below indexes ref by the key's position.
    ASSERT_EQ(ref.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(chip::l2hash::keyCrc32(keys[i]), ref[i].first) << i;
        EXPECT_EQ(chip::l2hash::keyCrc16(keys[i]), ref[i].second) << i;
    }
}

TEST(L2HashModel, BucketBySelection) {
    const uint64_t mac = 0x123456789abcull;
    const uint32_t vlan = 0xabc;
    uint64_t key = keyOf(mac, vlan);
    uint32_t c32 = chip::l2hash::keyCrc32(key);
    uint32_t c16 = chip::l2hash::keyCrc16(key);
    struct Case {
        int sel;
        uint32_t bucket;
    };
    // A bucket number has ten bits: selections 1 and 2 take the top and bottom ten of the CRC-32,
    // 5 and 4 those of the CRC-16. Selection 3 gives 0xabc & 1023 = 0x2bc, and 0, 6 and 7 always
    // give bucket 0.
    const Case cases[] = {
        {0, 0},           {1, c32 >> 22},          {2, c32 & 1023}, {3, 0xabc & 1023},
        {4, c16 & 1023u}, {5, uint32_t(c16) >> 6}, {6, 0},          {7, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chip::l2hash::bucketOf(mac, vlan, c.sel), c.bucket) << c.sel;
    // Selection 3 is the low bits of the MAC address itself.
    EXPECT_EQ(chip::l2hash::bucketOf(0x000000000001ull, 1, 3), 1u);
}

// Messages straight to the blocks, without the CMIC.
class L2HashBlocks : public ::testing::Test {
  protected:
    // The faults are set by free functions that take no blocks, so the new blocks of the next test
    // would not get rid of one left pending.
    void TearDown() override { chip::l2hash::clearFaults(); }

    // Packs the MAC in bits 0-47 and the VLAN in bits 48-59. MAC 0x100 in VLAN 1, valid, gives the
    // words 0x100, 0x10000 and 0x1000000.
    static void entry(uint32_t *e, uint64_t mac, uint32_t vlan, bool valid = true) {
        e[0] = uint32_t(mac);
        e[1] = uint32_t(mac >> 32) & 0xffff;
        e[1] |= (vlan & 0xfff) << 16;
        e[2] = valid ? 1u << 24 : 0;  // VALID is bit 88
    }
    struct Reply {
        bool served;
        bool ok;
        uint32_t opcode;
        bool failed;
        uint32_t entry[3];
        uint32_t index;
        uint32_t flags;  // bit 0 full or missing, bit 1 FIFO full, bits 2-9 parity bitmap
    };
    // Builds the header and three entry words, then decodes the reply from the same buffer, which
    // serve() overwrites. The defaults are the accepted destination and length in bytes; the
    // refusal test changes one at a time.
    Reply send(uint32_t opcode, const uint32_t *e, uint32_t dst = kSchanIpipe, uint32_t len = 12) {
        uint32_t msg[22] = {};
        msg[0] = opcode << 26 | dst << 20 | 0u << 14 | len << 7;
        msg[1] = e[0];
        msg[2] = e[1];
        msg[3] = e[2];
        Reply r{};
        r.served = chip::l2hash::serve(blocks, msg, 22, &r.ok);
        r.opcode = msg[0] >> 26;
        r.failed = msg[0] & 1u;
        r.entry[0] = msg[1];
        r.entry[1] = msg[2];
        r.entry[2] = msg[3] & 0x1fffffff;
        // The 13-bit index straddles two words: its low three bits are the top of word 3, the
        // other ten the bottom of word 4. Index 13 arrives as 5 in word 3 and 1 in word 4.
        r.index = msg[3] >> 29 | (msg[4] & 0x3ff) << 3;
        r.flags = (msg[4] >> 10) & 0x3ff;
        return r;
    }
    // Reads the table storage directly, so the tests can check what a command stored without
    // relying on the lookup command.
    uint32_t slotWord2(uint32_t index) {
        uint32_t e[3] = {};
        blocks.tableEntry(kL2xBase + index, e, 3);
        return e[2];
    }
    chip::SbusBlocks blocks;
};

TEST_F(L2HashBlocks, InsertPlacesByTheSelectedHash) {
    std::mt19937_64 rng(11120);
    for (int sel = 0; sel <= 5; ++sel) {
        blocks.reset();
        ASSERT_TRUE(blocks.setRegisterValue(kHashControl, uint32_t(sel) << 15));
        // Four keys fit in one bucket of eight slots, so no insert can fail for lack of room, even
        // under selection 0 where all of them share bucket 0.
        for (int i = 0; i < 4; ++i) {
            uint64_t mac = rng() & 0xffffffffffffull;
            uint32_t vlan = uint32_t(rng()) & 0xfff;
            uint32_t e[3];
            entry(e, mac, vlan);
            Reply r = send(chip::l2hash::kInsertCmd, e);
            ASSERT_TRUE(r.served && r.ok);
            EXPECT_EQ(r.opcode, chip::l2hash::kInsertAck);
            EXPECT_FALSE(r.failed);
            // Eight slots to a bucket: the index divided by 8 is the bucket, the remainder the
            // slot.
            EXPECT_EQ(r.index / 8, chip::l2hash::bucketOf(mac, vlan, sel)) << sel;
            uint32_t stored[3];
            ASSERT_TRUE(blocks.tableEntry(kL2xBase + r.index, stored, 3));
            EXPECT_EQ(stored[0], e[0]);
            EXPECT_EQ(stored[1], e[1]);
        }
    }
}

TEST_F(L2HashBlocks, BucketSlotsLookupAndDelete) {
    // Selection 0: every key in bucket 0.
    ASSERT_TRUE(blocks.setRegisterValue(kHashControl, 0));
    uint32_t e[3];
    for (uint32_t i = 0; i < 8; ++i) {
        entry(e, 0x100 + i, 1, /*valid=*/false);  // the insert makes the entry valid
        Reply r = send(chip::l2hash::kInsertCmd, e);
        EXPECT_EQ(r.index, i);
        EXPECT_TRUE(slotWord2(i) & (1u << 24));
    }
    // A ninth key for the eight slots of bucket 0, so the insert fails with only the "full" bit
    // set.
    entry(e, 0x200, 1);
    Reply full = send(chip::l2hash::kInsertCmd, e);
    EXPECT_TRUE(full.failed);
    EXPECT_EQ(full.flags, 1u);

    // A repeated key is replaced in its own slot, here slot 5.
    entry(e, 0x105, 1);
    e[2] |= 1u << 20;  // STATIC_BIT, bit 85
    // The bucket is still full here, so success shows that a matching key is looked for before a
    // lack of free slots is reported.
    Reply again = send(chip::l2hash::kInsertCmd, e);
    EXPECT_FALSE(again.failed);
    EXPECT_EQ(again.index, 5u);
    EXPECT_TRUE(slotWord2(5) & (1u << 20));

    Reply found = send(chip::l2hash::kLookupCmd, e);
    EXPECT_EQ(found.opcode, chip::l2hash::kLookupAck);
    EXPECT_FALSE(found.failed);
    EXPECT_EQ(found.index, 5u);
    EXPECT_EQ(found.entry[2], slotWord2(5));

    Reply del = send(chip::l2hash::kDeleteCmd, e);
    EXPECT_FALSE(del.failed);
    EXPECT_EQ(del.index, 5u);
    EXPECT_EQ(slotWord2(5), 0u);
    // For delete and lookup, flag bit 0 means that the key is missing.
    Reply gone = send(chip::l2hash::kDeleteCmd, e);
    EXPECT_TRUE(gone.failed);
    EXPECT_EQ(gone.flags, 1u);
    Reply miss = send(chip::l2hash::kLookupCmd, e);
    EXPECT_TRUE(miss.failed);
    EXPECT_EQ(miss.flags, 1u);

    // A freed slot takes the next new key; an invalid entry with the key never matches.
    entry(e, 0x105, 1);
    EXPECT_EQ(send(chip::l2hash::kInsertCmd, e).index, 5u);
}

TEST_F(L2HashBlocks, RefusalsAndFaults) {
    uint32_t e[3];
    entry(e, 0xabc, 2);
    EXPECT_FALSE(send(chip::l2hash::kInsertCmd, e, kSchanMmu).ok);
    EXPECT_FALSE(send(chip::l2hash::kInsertCmd, e, kSchanIpipe, 8).ok);
    bool ok = true;
    // For a foreign opcode serve() itself returns false, whereas the refusals above show in ok.
    uint32_t other[22] = {7u << 26};
    EXPECT_FALSE(chip::l2hash::serve(blocks, other, 22, &ok));  // a table read is not an L2 command

    chip::l2hash::failModfifo(1);
    Reply r = send(chip::l2hash::kInsertCmd, e);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.flags, 2u);
    EXPECT_FALSE(send(chip::l2hash::kInsertCmd, e).failed);  // only the next one

    // The key is in the table by now, so the failure comes from the fault and not from a miss:
    // flag bit 0 stays clear and the bitmap reads back as 0x81 << 2 = 0x204.
    chip::l2hash::failParity(1, 0x81);
    r = send(chip::l2hash::kLookupCmd, e);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.flags, 0x81u << 2);

    chip::l2hash::badReply(1);
    EXPECT_EQ(send(chip::l2hash::kDeleteCmd, e).opcode, chip::l2hash::kLookupAck);
    // Only the opcode is compared, so it does not matter whether the first delete removed the
    // entry.
    EXPECT_EQ(send(chip::l2hash::kDeleteCmd, e).opcode, chip::l2hash::kDeleteAck);
}

TEST_F(L2HashBlocks, ControlChannelSetsTheFaults) {
    chip::attachToBoard();
    struct Case {
        const char *line;
        const char *answer;
    } cases[] = {
        {"chip-fault l2-parity", "error: usage"},
        {"chip-fault l2-parity 0x100", "error: usage"},
        {"chip-fault l2-modfifo 1 2", "error: usage"},
        {"chip-fault l2-bad-reply x", "error: usage"},
        {"chip-fault l2-modfifo", "l2-modfifo 1"},
        {"chip-fault l2-bad-reply 3", "l2-bad-reply 3"},
        {"chip-fault clear", "cleared"},
        {"chip-fault l2-parity 0x81 2", "l2-parity 2"},
    };
    for (const Case &c : cases) {
        // rfind from position 0 is a prefix test. The message is evaluated only on a mismatch, and
        // then runs the command a second time.
        EXPECT_EQ(board::controlExecute(c.line).rfind(c.answer, 0), 0u)
            << c.line << ": " << board::controlExecute(c.line);
    }
    uint32_t e[3];
    entry(e, 0x42, 3);
    // The last case left two parity faults pending after the clear. Two lookups use them up, and
    // the third is a plain miss, as this test's table is empty.
    for (int i = 0; i < 3; ++i) {
        Reply r = send(chip::l2hash::kLookupCmd, e);
        EXPECT_EQ(r.flags, i < 2 ? 0x81u << 2 : 1u) << i;
    }
}

}  // namespace
