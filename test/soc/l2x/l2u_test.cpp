// The L2 user table over the chip model: placement by mask, the same key found again, a full
// table, bad indexes, absent keys and failed reads; the BPDU addresses it holds steer frames to
// the CPU in the model's L2 stage.
#include "soc/l2u.h"

#include <gtest/gtest.h>

#include "soc/drv/misc.h"
#include "test/soc/l2x/l2_fixture.h"
#include "test/support/frames.h"

namespace {

using UserEntry = std::array<uint32_t, 5>;

// A 1 bit in macMask means that this address bit must match. The mask 0xffffffffff00 leaves the
// last octet free and covers 256 addresses, while kExact covers one.
UserEntry userEntry(uint64_t mac, uint64_t macMask, int port = 9) {
    UserEntry e{};
    uint8_t m[6], k[6];
    testframes::macBytes(mac, m);
    testframes::macBytes(macMask, k);
    soc_mem_field32_set(0, L2_USER_ENTRYm, e.data(), VALIDf, 1);
    soc_mem_mac_addr_set(0, L2_USER_ENTRYm, e.data(), MAC_ADDRf, m);
    soc_mem_mac_addr_set(0, L2_USER_ENTRYm, e.data(), MASKf, k);
    soc_mem_field32_set(0, L2_USER_ENTRYm, e.data(), PORT_TGIDf, uint32_t(port));
    return e;
}

constexpr uint64_t kExact = 0xffffffffffffull;

class L2uTest : public l2test::L2Test {};

TEST_F(L2uTest, PlacementByMaskAndTheSameKey) {
    struct Case {
        const char *what;
        UserEntry entry;
        int index;  // given, or -1
        int rv, at;
    };
    // The cases build on one another in one table. The second exact entry lands at 1 because the
    // first holds 0, and the fourth answers 0 because its key is already there, whatever its port.
    // Reordering them changes the expected indexes.
    const Case cases[] = {
        {"exact to the bottom", userEntry(0x020000000001ull, kExact), -1, 0, 0},
        {"masked to the top", userEntry(0x020000000000ull, 0xffffffffff00ull), -1, 0, 127},
        {"next exact", userEntry(0x020000000002ull, kExact), -1, 0, 1},
        {"same key, other data", userEntry(0x020000000001ull, kExact, 20), -1, 0, 0},
        {"given index", userEntry(0x020000000003ull, kExact), 50, 0, 50},
        {"index past the table", userEntry(0x020000000004ull, kExact), 128, -4, -9},
    };
    for (const Case &c : cases) {
        // No insert returns -9 as an index, so finding it afterwards shows that the refused call
        // left the output alone.
        int at = -9;
        UserEntry e = c.entry;
        EXPECT_EQ(soc_l2u_insert(0, e.data(), c.index, &at), c.rv) << c.what;
        EXPECT_EQ(at, c.at) << c.what;
    }
    // The first entry kept its data.
    UserEntry got{};
    ASSERT_EQ(soc_l2u_get(0, got.data(), 0), 0);
    // Port 9 and not 20: the repeated key got its index back without its new data being written.
    EXPECT_EQ(soc_mem_field32_get(0, L2_USER_ENTRYm, got.data(), PORT_TGIDf), 9u);
    EXPECT_EQ(soc_l2u_get(0, got.data(), 128), -4);
    EXPECT_EQ(soc_l2u_get(0, nullptr, 0), -4);

    UserEntry absent = userEntry(0x02000000000full, kExact);
    int at = -9;
    // Code -7 means that the key is not in the table, and -4 below is the answer to a null entry,
    // as it was to an index past the end.
    EXPECT_EQ(soc_l2u_delete(0, absent.data(), -1, &at), -7);
    EXPECT_EQ(soc_l2u_delete(0, nullptr, -1, &at), -4);
    UserEntry masked = userEntry(0x020000000000ull, 0xffffffffff00ull);
    EXPECT_EQ(soc_l2u_delete(0, masked.data(), -1, &at), 0);
    EXPECT_EQ(at, 127);
    // The masked entry is gone by now, but its range 02:00:00:00:00:00 to ff still holds the exact
    // entries at 0, 1 and 50. The index reported is the lowest of them.
    EXPECT_EQ(soc_l2u_overlap_check(0, masked.data(), &at), -8);  // the exact ones in it
    EXPECT_EQ(at, 0);
}

TEST_F(L2uTest, FullTableAndFailedAccess) {
    // With no masked entry at the top, exact entries may fill the whole table, so the 128 inserts
    // take indexes 0 to 127 in order.
    for (int i = 0; i < 128; ++i) {
        UserEntry e = userEntry(0x040000000000ull + uint64_t(i), kExact);
        int at = -1;
        ASSERT_EQ(soc_l2u_insert(0, e.data(), -1, &at), 0) << i;
        ASSERT_EQ(at, i);
    }
    UserEntry more = userEntry(0x050000000000ull, kExact);
    int at = -1;
    EXPECT_EQ(soc_l2u_insert(0, more.data(), -1, &at), -6);
    // A refused read is the answer, for a read and for a search.
    chip::switchChip().failSchan(1);
    UserEntry got{};
    EXPECT_EQ(soc_l2u_get(0, got.data(), 5), -11);
    // The fault is used up by one operation, so it is armed again for the search.
    chip::switchChip().failSchan(1);
    // The table is still full, so -11 in place of -6 shows that a failed read ends the search
    // before it can report a full table.
    EXPECT_EQ(soc_l2u_insert(0, more.data(), -1, &at), -11);
    EXPECT_EQ(soc_l2u_delete_all(0), 0);
    EXPECT_EQ(soc_l2u_insert(0, more.data(), -1, &at), 0);
    // After the clear the lowest index is free again.
    EXPECT_EQ(at, 0);
}

TEST_F(L2uTest, BpduAddressesReachTheCpuAlone) {
    const uint8_t stp[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e};
    ASSERT_EQ(soc_bpdu_addr_set(0, 3, stp), 0);
    uint8_t back[6] = {};
    ASSERT_EQ(soc_bpdu_addr_get(0, 3, back), 0);
    EXPECT_EQ(std::memcmp(back, stp, 6), 0);
    // A masked entry of the low 16 addresses.
    UserEntry group = userEntry(0x0180c2000000ull, 0xfffffffffff0ull);
    // userEntry leaves the CPU bit at 0. Without this the group entry would match but not ask for
    // the CPU.
    soc_mem_field32_set(0, L2_USER_ENTRYm, group.data(), CPUf, 1);
    int at = -1;
    ASSERT_EQ(soc_l2u_insert(0, group.data(), -1, &at), 0);
    struct Case {
        const char *frame;
        bool cpuAlone;  // else flooded
    };
    for (const Case &c : {Case{"bpdu_0e", true}, Case{"bpdu_05", true}, Case{"bpdu_10", false}}) {
        // Port 6 sends and 7 and 8 listen. Their frames are dropped before each case so that the
        // counts belong to that case alone.
        for (int p = 7; p <= 8; ++p) board::clearPeerFrames(p);
        uint64_t cpu = cpuFrames();
        l2test::send(6, c.frame);
        // The CPU gets one frame in the flooded case too, so it is the peer count below that tells
        // the two outcomes apart.
        EXPECT_EQ(cpuFrames() - cpu, 1u) << c.frame;
        EXPECT_EQ(board::peerFrames(7).size() + board::peerFrames(8).size(), c.cpuAlone ? 0u : 2u)
            << c.frame;
    }
}

}  // namespace
