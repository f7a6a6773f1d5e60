// The LPM route table manager on the L3 test chip: zones in longest-prefix order, shared rows,
// moves by one row per zone boundary, deletes that fill the hole, the source-check copies, the
// hash index, and a long random run that keeps every invariant.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "soc/error.h"
#include "soc/mem_search.h"
#include "test/soc/l3/lpm_fixture.h"

namespace lpmtest {
namespace {

constexpr int kV4 = 99;   // zone of an IPv4 route of length 0 with a specific VRF
constexpr int kV6 = 132;  // the same for IPv6

TEST_F(LpmTest, OperationsBeforeInitAnswerInit) {
    Row r = ip4(0x0a000000u, 8);
    int slot = 0;
    EXPECT_EQ(soc_fb_lpm_insert(0, r.w), SOC_E_INIT);
    EXPECT_EQ(soc_fb_lpm_delete(0, r.w), SOC_E_INIT);
    EXPECT_EQ(soc_fb_lpm_match(0, r.w, r.w, &slot), SOC_E_INIT);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(soc_fb_lpm_ipv4_delete_index(0, 0), SOC_E_INIT);
    EXPECT_EQ(soc_fb_lpm_lookup(0), SOC_E_UNAVAIL);
    // A node names rows up to 8191 only.
    SOC_MEM_INDEX_MAX(0, L3_DEFIPm) = 16383;
    EXPECT_EQ(soc_fb_lpm_init(0), SOC_E_CONFIG);
    SOC_MEM_INDEX_MAX(0, L3_DEFIPm) = 1023;
}

TEST_F(LpmTest, FirstRouteOfAnyZoneGetsTheMiddleRow) {
    const struct {
        const char *what;
        Row route;
        int zone;
        int slot;  // of row 512 out of 1,024
    } cases[] = {
        {"ipv4 /24 vrf 5", ip4(0x0a010200u, 24), kV4 + 24, 1024},
        {"ipv4 /0 global", ip4(0, 0, kGlobal), 0, 1024},
        {"ipv4 /32 override", ip4(0x0a010203u, 32, kOverride), 198 + 32, 1024},
        {"ipv6 /64 vrf 5", ip6(0x20010db800000001ull, 64), kV6 + 64, 512},
        {"ipv6 /48 global", ip6(0x20010db8aaaa0000ull, 48, kGlobal), 33 + 48, 512},
        {"ipv6 /16 override", ip6(0x2001000000000000ull, 16, kOverride), 231 + 16, 512},
    };
    for (const auto &c : cases) {
        init(1024);
        ASSERT_EQ(insert(c.route), 0) << c.what;
        EXPECT_EQ(slotOf(c.route), c.slot) << c.what;
        EXPECT_EQ(zone(c.zone).start, 512) << c.what;
        EXPECT_EQ(zone(c.zone).end, 512) << c.what;
        EXPECT_EQ(zone(c.zone).fent, 1024 - 512 - 1) << c.what;
        EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).fent, 512) << c.what;
        EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).next, c.zone) << c.what;
        EXPECT_EQ(stored(512).get(NEXT_HOP_INDEX0f), 1u) << c.what;
    }
}

TEST_F(LpmTest, TwoIpv4RoutesShareARowAndARepeatRewritesItsSlot) {
    init(16);
    ASSERT_EQ(insert(ip4(0x0a010000u, 24, 5, 11)), 0);
    ASSERT_EQ(insert(ip4(0x0a020000u, 24, 5, 12)), 0);
    EXPECT_EQ(slotOf(ip4(0x0a010000u, 24)), 16);
    EXPECT_EQ(slotOf(ip4(0x0a020000u, 24)), 17);
    Row r = stored(8);
    EXPECT_EQ(r.get(NEXT_HOP_INDEX0f), 11u);
    EXPECT_EQ(r.get(NEXT_HOP_INDEX1f), 12u);
    EXPECT_EQ(r.get(IP_ADDR1f), 0x0a020000u);
    for (int i : {7, 9}) EXPECT_EQ(stored(i).get(VALID0f), 0u) << i;  // no row moved
    // The same route again: its slot is rewritten, nothing else changes.
    ASSERT_EQ(insert(ip4(0x0a010000u, 24, 5, 21)), 0);
    EXPECT_EQ(slotOf(ip4(0x0a010000u, 24)), 16);
    EXPECT_EQ(stored(8).get(NEXT_HOP_INDEX0f), 21u);
    EXPECT_EQ(stored(8).get(NEXT_HOP_INDEX1f), 12u);
    EXPECT_EQ(zone(kV4 + 24).vent, 1);
    EXPECT_EQ(zone(kV4 + 24).end, 8);
}

// Rows 0..3 hold /24, /16 and /8 with the only free rows after /16 and /8: a /32 borrows the
// free row of /16, which moves down by one row, and /24 then moves down by one row too.
TEST_F(LpmTest, LongerPrefixGoesFirstAndEachZoneBetweenMovesOneRow) {
    init(6);
    ASSERT_EQ(insert(ip4(0x08000000u, 8)), 0);
    ASSERT_EQ(insert(ip4(0x10100000u, 16)), 0);
    ASSERT_EQ(insert(ip4(0x18181800u, 24)), 0);
    EXPECT_EQ(slotOf(ip4(0x18181800u, 24)), 0);
    EXPECT_EQ(slotOf(ip4(0x10100000u, 16)), 2);
    EXPECT_EQ(slotOf(ip4(0x08000000u, 8)), 6);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).fent, 0);
    ASSERT_EQ(insert(ip4(0x20202020u, 32)), 0);
    const struct {
        uint32_t addr;
        int len;
        int row;
    } order[] = {
        {0x20202020u, 32, 0}, {0x18181800u, 24, 1}, {0x10100000u, 16, 2}, {0x08000000u, 8, 3}};
    for (const auto &o : order) {
        EXPECT_EQ(slotOf(ip4(o.addr, o.len)), o.row * 2) << o.len;
        EXPECT_EQ(stored(o.row).get(IP_ADDR0f), o.addr) << o.len;
    }
    EXPECT_EQ(zone(kV4 + 16).fent, 0);
    EXPECT_EQ(zone(kV4 + 8).fent, 2);
    // The table is full now for a new zone... but not for a second route of a zone's row.
    EXPECT_EQ(insert(ip4(0x08080000u, 16)), 0);
    EXPECT_EQ(slotOf(ip4(0x08080000u, 16)), 5);
}

// Nodes in the index bucket of an IPv4 route's key: the rows a look-up of a new key reads.
int chainLength(const Row &r) {
    const uint32_t key[SOC_FB_LPM_KEY_WORDS] = {r.get(IP_ADDR0f), r.get(IP_ADDR_MASK0f), 0,
                                                SOC_FB_LPM_IP4_KEY_WORD3, r.get(VRF_ID_0f)};
    const soc_fb_lpm_index_t *ix = soc_fb_lpm_index(0);
    int n = 0;
    for (uint16_t node = ix->bucket_table[_soc_fb_lpm_key_crc(key) % uint32_t(ix->bucket_count)];
         node != SOC_FB_LPM_NO_NODE; node = ix->link_table[node & 0x3fff]) {
        ++n;
    }
    return n;
}

// A zone move takes the row from what the manager wrote, without reading it back, unless the row
// was handed to a caller with a hit, which the caller may clear in the row (the route layer
// does): that row is read from the table and the caller's change moves with the route.
TEST_F(LpmTest, MovesReadBackOnlyRowsHandedOutWithAHit) {
    const struct {
        const char *what;
        bool handedOut;
        uint32_t hit;
        int reads;  // rows read back from the chip by the moves
    } cases[] = {{"own rows", false, 1, 0},
                 {"handed out with a hit", true, 1, 1},
                 {"handed out without a hit", true, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        init(6);
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(soc_mem_write(0, L3_DEFIPm, COPYNO_ALL, i, Row().w), 0);
        }
        Row mid = ip4(0x10100000u, 16);
        mid.set(HIT0f, c.hit);
        for (const Row &r : {ip4(0x08000000u, 8), mid, ip4(0x18181800u, 24)}) {
            ASSERT_EQ(insert(r), 0);
        }
        if (c.handedOut) {
            Row out;
            int slot = -1;
            ASSERT_EQ(soc_fb_lpm_match(0, mid.w, out.w, &slot), 0);
            ASSERT_EQ(slot, 2);
            // As the route layer clears a hit: the row rewritten outside the manager.
            if (out.get(HIT0f)) {
                out.set(HIT0f, 0);
                ASSERT_EQ(soc_mem_write(0, L3_DEFIPm, COPYNO_ALL, slot / 2, out.w), 0);
            }
        }
        Row before[6];
        for (int i = 0; i < 6; ++i) before[i] = stored(i);
        const Row top = ip4(0x20202020u, 32);
        const int lookups = chainLength(top);
        const uint64_t ops0 = chip::switchChip().schanStarts();
        ASSERT_EQ(insert(top), 0);
        const int ops = int(chip::switchChip().schanStarts() - ops0);
        int writes = 0;
        for (int i = 0; i < 6; ++i) {
            writes += std::memcmp(before[i].w, stored(i).w, sizeof(before[i].w)) != 0 ? 1 : 0;
        }
        EXPECT_EQ(writes, 3);  // the /24 and /16 rows one row down, the /32 at row 0
        EXPECT_EQ(ops, writes + lookups + c.reads);
        EXPECT_EQ(slotOf(mid), 4);
        EXPECT_EQ(stored(2).get(HIT0f), c.handedOut ? 0u : c.hit);
        soc_fb_lpm_deinit(0);
    }
}

// A row written outside the manager (as the chip shell's table write does) moves as written:
// the manager's copy of it is not written back over it.
TEST_F(LpmTest, ARowWrittenDirectlyMovesAsWritten) {
    const struct {
        const char *what;
        bool range;  // written by the range write, else by the entry write
    } cases[] = {{"entry write", false}, {"range write", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        init(6);
        for (const Row &r : {ip4(0x08000000u, 8), ip4(0x10100000u, 16), ip4(0x18181800u, 24)}) {
            ASSERT_EQ(insert(r), 0);
        }
        ASSERT_EQ(slotOf(ip4(0x10100000u, 16)), 2);
        Row direct = stored(1);
        direct.set(NEXT_HOP_INDEX0f, 77).set(PRI0f, 3);
        if (c.range) {
            ASSERT_EQ(soc_mem_write_range(0, L3_DEFIPm, COPYNO_ALL, 1, 1, direct.w), 0);
        } else {
            ASSERT_EQ(soc_mem_write(0, L3_DEFIPm, COPYNO_ALL, 1, direct.w), 0);
        }
        // A longer prefix takes row 0: the /24 and /16 rows each move one row down.
        ASSERT_EQ(insert(ip4(0x20202020u, 32)), 0);
        ASSERT_EQ(slotOf(ip4(0x10100000u, 16)), 4);
        EXPECT_EQ(stored(2).get(NEXT_HOP_INDEX0f), 77u);
        EXPECT_EQ(stored(2).get(PRI0f), 3u);
        // And once more, by a delete that fills the hole with its zone's last route.
        ASSERT_EQ(insert(ip4(0x10110000u, 16)), 0);
        ASSERT_EQ(remove(ip4(0x10110000u, 16)), 0);
        EXPECT_EQ(stored(slotOf(ip4(0x10100000u, 16)) / 2).get(NEXT_HOP_INDEX0f), 77u);
        soc_fb_lpm_deinit(0);
    }
}

TEST_F(LpmTest, TableFullUnlinksTheNewZoneAndWritesNothing) {
    init(2);
    ASSERT_EQ(insert(ip6(0x2001000000000000ull, 16)), 0);
    ASSERT_EQ(insert(ip6(0x2002000000000000ull, 16)), 0);
    EXPECT_EQ(insert(ip6(0x2003000000000000ull, 20)), SOC_E_FULL);
    EXPECT_EQ(zone(kV6 + 20).start, -1);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).next, kV6 + 16);
    EXPECT_EQ(insert(ip6(0x2004000000000000ull, 16)), SOC_E_FULL);
    EXPECT_EQ(zone(kV6 + 16).vent, 2);
}

TEST_F(LpmTest, DeleteFillsTheHoleWithTheZonesLastRoute) {
    init(16);
    const Row a = ip4(0x0a010000u, 24, 5, 1), b = ip4(0x0a020000u, 24, 5, 2),
              c = ip4(0x0a030000u, 24, 5, 3);
    for (const Row &r : {a, b, c}) ASSERT_EQ(insert(r), 0);
    EXPECT_EQ(slotOf(c), 18);  // row 9, half 0
    ASSERT_EQ(remove(a), 0);
    EXPECT_EQ(slotOf(a), -1);
    EXPECT_EQ(slotOf(c), 16);
    EXPECT_EQ(slotOf(b), 17);
    EXPECT_EQ(stored(8).get(NEXT_HOP_INDEX0f), 3u);
    EXPECT_EQ(stored(9).get(VALID0f), 0u);
    EXPECT_EQ(zone(kV4 + 24).vent, 1);
    EXPECT_EQ(remove(a), SOC_E_NOT_FOUND);

    // The last routes of the zone: it leaves the list and its rows go back to the zone before.
    ASSERT_EQ(remove(b), 0);
    EXPECT_EQ(slotOf(c), 16);
    ASSERT_EQ(remove(c), 0);
    EXPECT_EQ(zone(kV4 + 24).start, -1);
    EXPECT_EQ(zone(kV4 + 24).prev, -1);
    EXPECT_EQ(zone(kV4 + 24).fent, 0);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).next, -1);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).fent, 16);
}

TEST_F(LpmTest, Ipv6DeleteMovesTheLastRowAndNullsIt) {
    init(16);
    const Row a = ip6(0x2001000000000000ull, 32, 5, 1), b = ip6(0x2002000000000000ull, 32, 5, 2);
    ASSERT_EQ(insert(a), 0);
    ASSERT_EQ(insert(b), 0);
    EXPECT_EQ(slotOf(b), 9);
    ASSERT_EQ(remove(a), 0);
    EXPECT_EQ(slotOf(b), 8);
    EXPECT_EQ(stored(9).get(VALID0f), 0u);
    EXPECT_EQ(stored(9).get(MODE0f), 0u);
    EXPECT_EQ(soc_fb_lpm_ipv6_delete_index(0, 8), 0);
    EXPECT_EQ(slotOf(b), -1);
    EXPECT_EQ(soc_fb_lpm_ipv6_delete_index(0, 8), SOC_E_PARAM);
}

TEST_F(LpmTest, DeleteByIndexTakesTheRouteOfThatHalf) {
    init(16);
    ASSERT_EQ(insert(ip4(0x0a010000u, 24, 5, 1)), 0);
    ASSERT_EQ(insert(ip4(0x0a020000u, 24, 5, 2)), 0);
    EXPECT_EQ(soc_fb_lpm_ipv4_delete_index(0, 17), 0);
    EXPECT_EQ(slotOf(ip4(0x0a020000u, 24)), -1);
    EXPECT_EQ(slotOf(ip4(0x0a010000u, 24)), 16);
    EXPECT_EQ(soc_fb_lpm_ipv4_delete_index(0, 17), SOC_E_PARAM);  // half 1 is empty now
    EXPECT_EQ(soc_fb_lpm_ipv4_delete_index(0, 2), SOC_E_PARAM);
}

TEST_F(LpmTest, UrpfCopiesEveryRowIntoTheSecondHalf) {
    init(32, true);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).fent, 16);
    Row def = ip4(0, 0, 5, 7);
    def.set(DST_DISCARD0f, 1);
    ASSERT_EQ(insert(def), 0);
    ASSERT_EQ(insert(ip4(0x0a000000u, 8, 5, 8)), 0);
    ASSERT_EQ(insert(ip6(0, 0, 5, 9)), 0);
    for (int row = 0; row < 16; ++row) {
        Row p = stored(row), c = stored(row + 16);
        if (!p.get(VALID0f)) {
            EXPECT_EQ(c.get(VALID0f), 0u) << row;
            continue;
        }
        EXPECT_EQ(c.get(IP_ADDR0f), p.get(IP_ADDR0f)) << row;
        EXPECT_EQ(c.get(NEXT_HOP_INDEX0f), p.get(NEXT_HOP_INDEX0f)) << row;
        EXPECT_EQ(c.get(DST_DISCARD0f), 0u) << row;
        EXPECT_EQ(c.get(RPE0f), p.get(IP_ADDR_MASK0f) == 0 ? 1u : 0u) << row;
        if (p.get(MODE0f)) {
            EXPECT_EQ(c.get(RPE1f), 1u) << row;  // both masks 0
        }
    }
    EXPECT_EQ(stored(slotOf(def) / 2).get(DST_DISCARD0f), 1u);
    int copies = 0;
    for (int row = 16; row < 32; ++row) copies += stored(row).get(VALID0f) ? 1 : 0;
    EXPECT_EQ(copies, 3);
}

TEST_F(LpmTest, RoutesDifferingOnlyInVrfAreFoundUnderTheirOwnKeys) {
    init(64);
    ASSERT_EQ(insert(ip4(0x0a000000u, 8, 5, 1)), 0);
    ASSERT_EQ(insert(ip4(0x0a000000u, 8, 6, 2)), 0);
    ASSERT_EQ(insert(ip4(0x0a000000u, 8, kGlobal, 3)), 0);
    const int s5 = slotOf(ip4(0x0a000000u, 8, 5)), s6 = slotOf(ip4(0x0a000000u, 8, 6));
    ASSERT_GE(s5, 0);
    ASSERT_GE(s6, 0);
    EXPECT_NE(s5, s6);
    Row out;
    int slot = -1;
    ASSERT_EQ(soc_fb_lpm_match(0, ip4(0x0a000000u, 8, 6).w, out.w, &slot), 0);
    EXPECT_EQ(out.get((slot & 1) ? NEXT_HOP_INDEX1f : NEXT_HOP_INDEX0f), 2u);
    EXPECT_EQ(slotOf(ip4(0x0a000000u, 8, 7)), -1);
    int vrf = 0;
    ASSERT_EQ(soc_fb_lpm_vrf_get(0, ip4(0, 8, kGlobal).w, &vrf), 0);
    EXPECT_EQ(vrf, -2);
    ASSERT_EQ(soc_fb_lpm_vrf_get(0, ip4(0, 8, kOverride).w, &vrf), 0);
    EXPECT_EQ(vrf, -1);
}

TEST_F(LpmTest, ReenteringARowKeepsTheChainsAndAMissingSlotIsReported) {
    init(16);
    ASSERT_EQ(insert(ip4(0x0a010000u, 24, 5, 1)), 0);
    ASSERT_EQ(insert(ip4(0x0a020000u, 24, 5, 2)), 0);
    Row row = stored(8);
    ASSERT_EQ(soc_fb_lpm_hash_insert(0, row.w, 8, 0x4000, 0), 0);
    ASSERT_EQ(soc_fb_lpm_hash_insert(0, row.w, 8, 0x4000, 0), 0);
    EXPECT_EQ(slotOf(ip4(0x0a010000u, 24)), 16);
    EXPECT_EQ(slotOf(ip4(0x0a020000u, 24)), 17);
    // Each node once: a delete of both leaves nothing to find.
    ASSERT_EQ(remove(ip4(0x0a010000u, 24)), 0);
    ASSERT_EQ(remove(ip4(0x0a020000u, 24)), 0);
    EXPECT_EQ(slotOf(ip4(0x0a010000u, 24)), -1);
    EXPECT_EQ(slotOf(ip4(0x0a020000u, 24)), -1);

    soctest::clearMessages();
    soc_fb_lpm_hash_delete(0, ip4(0x0a010000u, 24).w, 5);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), "\ndel  index: H 5 A 5\n");
}

TEST_F(LpmTest, InvalidMasksAndModesAreRefusedBeforeAnyChange) {
    init(16);
    Row holes = ip4(0x0a000000u, 8);
    holes.set(IP_ADDR_MASK0f, 0xff00ff00u);
    EXPECT_EQ(insert(holes), SOC_E_PARAM);
    Row half6 = ip6(0x2001000000000000ull, 16);
    half6.set(MODE1f, 0);
    EXPECT_EQ(insert(half6), SOC_E_PARAM);
    Row low = ip6(0x2001000000000000ull, 48);
    low.set(IP_ADDR_MASK1f, 0xffff0000u);  // lower word set under a short upper word
    EXPECT_EQ(insert(low), SOC_E_PARAM);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).next, -1);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).fent, 16);
}

// The generic keyed operations hand L3_DEFIP to the manager.
TEST_F(LpmTest, KeyedTableOperationsUseTheManager) {
    init(16);
    Row r = ip4(0x0a010000u, 24, 5, 4);
    ASSERT_EQ(soc_mem_insert(0, L3_DEFIPm, COPYNO_ALL, r.w), 0);
    EXPECT_EQ(slotOf(r), 16);
    Row out;
    int index = -1;
    ASSERT_EQ(soc_mem_search(0, L3_DEFIPm, COPYNO_ALL, &index, r.w, out.w, 0), 0);
    EXPECT_EQ(index, 16);
    EXPECT_EQ(out.get(NEXT_HOP_INDEX0f), 4u);
    EXPECT_EQ(soc_mem_delete_index(0, L3_DEFIPm, COPYNO_ALL, 8), SOC_E_UNAVAIL);
    ASSERT_EQ(soc_mem_delete(0, L3_DEFIPm, COPYNO_ALL, r.w), 0);
    EXPECT_EQ(soc_mem_search(0, L3_DEFIPm, COPYNO_ALL, &index, r.w, out.w, 0), SOC_E_NOT_FOUND);
    EXPECT_EQ(assertionsText(), "");
}

// --- A long random run against a shadow of the stored routes ---

struct Route {
    bool v6;
    uint64_t addr;
    int len;
    int vrf;
    bool operator<(const Route &o) const {
        if (v6 != o.v6) return !v6;
        if (addr != o.addr) return addr < o.addr;
        if (len != o.len) return len < o.len;
        return vrf < o.vrf;
    }
    Row row(uint32_t nh) const {
        return v6 ? ip6(addr, len, vrf, nh) : ip4(uint32_t(addr), len, vrf, nh);
    }
};

int zoneOfRoute(const Route &r) {
    const int cls = r.vrf == kGlobal ? 0 : r.vrf == kOverride ? 198 : 99;
    return cls + (r.v6 ? 33 + r.len : r.len);
}

class LpmRandomTest : public LpmTest {
  protected:
    static constexpr int kRows = 48;

    // The zone list, the rows of each zone and the index against the shadow.
    void check(const std::map<Route, uint32_t> &shadow) {
        int z = SOC_FB_LPM_HEAD_ZONE, row = zone(z).fent;
        std::set<int> listed;
        for (int n = zone(z).next; n != -1; z = n, n = zone(n).next) {
            ASSERT_LT(n, z);
            ASSERT_EQ(zone(n).prev, z);
            ASSERT_EQ(zone(n).start, row) << "zone " << n;
            ASSERT_EQ(zone(n).end, zone(n).start + zone(n).vent - 1);
            ASSERT_GT(zone(n).vent, 0);
            listed.insert(n);
            int singles = 0;
            for (int r = zone(n).start; r <= zone(n).end; ++r) {
                Row s = stored(r);
                ASSERT_EQ(s.get(VALID0f), 1u) << "row " << r;
                if (!s.get(MODE0f) && !s.get(VALID1f)) {
                    ++singles;
                    ASSERT_TRUE(r == zone(n).end || r == zone(n).start) << "row " << r;
                }
            }
            ASSERT_LE(singles, 1) << "zone " << n;
            row = zone(n).end + zone(n).fent + 1;
        }
        ASSERT_EQ(row, kRows);
        // Every stored route is found through the index, in its zone's rows, with its next hop.
        int found = 0;
        for (const auto &[route, nh] : shadow) {
            Row out;
            int slot = -1;
            ASSERT_EQ(soc_fb_lpm_match(0, route.row(0).w, out.w, &slot), 0) << route.addr;
            const int r = route.v6 ? slot : slot / 2;
            ASSERT_TRUE(listed.count(zoneOfRoute(route)));
            const soc_fb_lpm_zone_t &zz = zone(zoneOfRoute(route));
            ASSERT_GE(r, zz.start);
            ASSERT_LE(r, zz.end);
            const bool h1 = !route.v6 && (slot & 1);
            ASSERT_EQ(out.get(h1 ? NEXT_HOP_INDEX1f : NEXT_HOP_INDEX0f), nh);
            ++found;
        }
        // The routes of the zones' rows are exactly the shadow's.
        int routes = 0;
        for (int n : listed) {
            for (int r = zone(n).start; r <= zone(n).end; ++r) {
                Row s = stored(r);
                routes += s.get(MODE0f) ? 1 : int(s.get(VALID0f) + s.get(VALID1f));
            }
        }
        ASSERT_EQ(routes, found);
        // No row outside the zones' rows in use holds a route the chip could still match.
        std::vector<bool> inZone(kRows, false);
        for (int n : listed) {
            for (int r = zone(n).start; r <= zone(n).end; ++r) inZone[size_t(r)] = true;
        }
        for (int r = 0; r < kRows; ++r) {
            if (inZone[size_t(r)]) continue;
            Row s = stored(r);
            ASSERT_EQ(s.get(VALID0f) | s.get(VALID1f), 0u) << "free row " << r;
        }
    }
};

TEST_F(LpmRandomTest, TenThousandInsertsAndDeletesKeepEveryInvariant) {
    init(kRows);
    std::mt19937 rng(15209);
    std::map<Route, uint32_t> shadow;
    const int vrfs[] = {5, 6, kGlobal, kOverride};
    for (int op = 0; op < 10000; ++op) {
        Route r;
        r.v6 = rng() % 4 == 0;
        r.len = int(rng() % 5) * (r.v6 ? 16 : 8);
        r.vrf = vrfs[rng() % 4];
        const uint64_t a = uint64_t(rng() % 4) << (r.v6 ? 48 : 24);
        r.addr = r.len == 0 ? 0
                            : (r.v6 ? a & (~uint64_t(0) << (64 - r.len))
                                    : a & (0xffffffffull << (32 - r.len)) & 0xffffffffull);
        const bool del = !shadow.empty() && rng() % 2 == 0;
        if (del) {
            auto it = shadow.begin();
            std::advance(it, rng() % shadow.size());
            ASSERT_EQ(remove(it->first.row(0)), 0) << op;
            shadow.erase(it);
        } else {
            const uint32_t nh = 1 + rng() % 1000;
            const int rv = insert(r.row(nh));
            if (rv == SOC_E_FULL) {
                ASSERT_EQ(shadow.count(r), 0u) << op;
            } else {
                ASSERT_EQ(rv, 0) << op;
                shadow[r] = nh;
            }
        }
        if (op % 25 == 0) {
            ASSERT_NO_FATAL_FAILURE(check(shadow)) << "after op " << op;
            soctest::clearMessages();
        }
    }
    ASSERT_NO_FATAL_FAILURE(check(shadow));
    for (const auto &entry : shadow) ASSERT_EQ(remove(entry.first.row(0)), 0);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).next, -1);
    EXPECT_EQ(zone(SOC_FB_LPM_HEAD_ZONE).fent, kRows);
}

}  // namespace
}  // namespace lpmtest
