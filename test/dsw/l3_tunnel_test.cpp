// Tunnels through the public L3 API on unit 0: terminators in L3_TUNNEL and their order (specific
// sources ahead of the any-source entry of a destination), the key checks and type codes, shared
// initiators, the DSCP maps, the tunnel settings, and the IPv6 prefix map this chip lacks.
#include <cstring>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/l3/l3.h"
#include "dsw/records.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/l3_api_fixture.h"

namespace {

constexpr uint32_t kOnes = 0xffffffffu;

// Reads the table entry itself, so a check does not depend on the API's own get. A failed read is
// recorded as a test failure but does not stop the test; the value then comes from whatever the
// zeroed buffer holds.
uint32_t memField(soc_mem_t mem, int index, soc_field_t f) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
    return soc_mem_field32_get(0, mem, e, f);
}

class L3TunnelTest : public l3apitest::L3ApiTest {
  protected:
    L3TunnelTest() : L3ApiTest(3) {}
    // A source of 0 means any source and gets a zero mask; any other source gets a full one. The
    // destination mask is full in both cases, so tests of bad masks overwrite the field
    // afterwards.
    static dsw_l3_tunnel_terminator_t term(uint32_t dip, uint32_t sip, int type = 1) {
        dsw_l3_tunnel_terminator_t t;
        dsw_l3_tunnel_terminator_t_init(&t);
        t.dip = dip;
        t.dip_mask = kOnes;
        t.sip = sip;
        t.sip_mask = sip == 0 ? 0 : kOnes;
        t.type = type;
        return t;
    }
    // The L3_TUNNEL index holding (dip, sip), or -1.
    static int termIndex(uint32_t dip, uint32_t sip) {
        for (int i = 0; i < 8; ++i) {
            // VALIDf has to be checked along with the key, as an unused slot may still hold
            // matching address bits. The masks are not compared, so a sip of 0 finds the
            // any-source entry.
            if (memField(L3_TUNNELm, i, VALIDf) && memField(L3_TUNNELm, i, DIPf) == dip &&
                memField(L3_TUNNELm, i, SIPf) == sip) {
                return i;
            }
        }
        return -1;
    }
    static dsw_l3_intf_t intfOf(int id) {
        dsw_l3_intf_t i;
        dsw_l3_intf_t_init(&i);
        i.intf_id = id;
        return i;
    }
    // Only the destination varies, so two calls with the same dip give equal initiators and two
    // with different dips must not share an entry.
    static dsw_l3_tunnel_initiator_t initiator(uint32_t dip) {
        dsw_l3_tunnel_initiator_t t;
        dsw_l3_tunnel_initiator_t_init(&t);
        t.type = 1;
        t.ttl = 64;
        t.dip = dip;
        t.sip = 0xc0000201;
        t.dscp = 10;
        t.dmac[5] = 0x77;
        return t;
    }
};

// The any-source entry also matches the packets of the specific one, so their relative position
// matters whatever the order of adding and wherever free slots lie. Each case builds the pair
// differently and then compares the two indexes.
TEST_F(L3TunnelTest, ASpecificSourceStaysAheadOfTheAnySourceEntry) {
    const uint32_t d = 0x0a000001, s = 0x0a000002;
    struct Case {
        const char *what;
        int fillers;  // other destinations added first
        int hole;     // filler deleted before the pair (-1: none)
        bool specific_first;
    };
    // With the any-source entry added first, the specific one must still end up ahead of it, even
    // in an empty table. The third case is the reverse trap: the specific entry is in place when a
    // lower slot is freed, and simply putting the any-source entry into that slot would reverse
    // the order.
    for (const Case &c : {Case{"empty table", 0, -1, false}, Case{"hole below", 3, 1, false},
                          Case{"any-source second, hole below", 3, 0, true},
                          Case{"any-source second", 2, -1, true}}) {
        std::vector<dsw_l3_tunnel_terminator_t> fill;
        for (int k = 0; k < c.fillers; ++k) {
            // Filler destinations start at 0x0b000001, so none of them can be mistaken for the
            // pair under 0x0a000001.
            fill.push_back(term(0x0b000001 + uint32_t(k), 0));
            ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &fill.back()), 0) << c.what;
        }
        dsw_l3_tunnel_terminator_t any = term(d, 0), spec = term(d, s);
        if (c.specific_first) {
            ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &spec), 0) << c.what;
            if (c.hole >= 0) {
                ASSERT_EQ(dsw_l3_tunnel_terminator_delete(0, &fill[c.hole]), 0);
            }
            ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &any), 0) << c.what;
        } else {
            ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &any), 0) << c.what;
            if (c.hole >= 0) {
                ASSERT_EQ(dsw_l3_tunnel_terminator_delete(0, &fill[c.hole]), 0);
            }
            ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &spec), 0) << c.what;
        }
        const int si = termIndex(d, s), ai = termIndex(d, 0);
        // Both indexes must be real before they are compared: a missing specific entry would give
        // -1, which is less than any valid index and would pass the order check.
        ASSERT_GE(si, 0) << c.what;
        ASSERT_GE(ai, 0) << c.what;
        EXPECT_LT(si, ai) << c.what;
        // Both still found by their keys after the move.
        dsw_l3_tunnel_terminator_t g = term(d, s);
        EXPECT_EQ(dsw_l3_tunnel_terminator_get(0, &g), 0) << c.what;
        g = term(d, 0);
        EXPECT_EQ(dsw_l3_tunnel_terminator_get(0, &g), 0) << c.what;
        // Clean for the next case: the tables are set up again.
        ASSERT_EQ(dsw_l3_cleanup(0), 0);
        ASSERT_EQ(dsw_l3_init(0), 0);
    }
}

TEST_F(L3TunnelTest, TerminatorDuplicatesReplaceFullTableAndKeyChecks) {
    dsw_l3_tunnel_terminator_t t = term(0x0a000001, 0x0a000002);
    ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &t), 0);
    // The slot is remembered to show that a replace rewrites the entry in place.
    const int at = termIndex(0x0a000001, 0x0a000002);
    EXPECT_EQ(dsw_l3_tunnel_terminator_add(0, &t), SOC_E_EXISTS);
    t.flags = L3_REPLACE;
    t.type = 3;
    ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &t), 0);
    EXPECT_EQ(termIndex(0x0a000001, 0x0a000002), at);
    // The highest used index is still 0, so neither the refused duplicate nor the replace took a
    // second slot.
    EXPECT_EQ(_dsw_l3_module_data[0]->tnl_term_tbl.idx_maxused, 0);
    // Seven more destinations join the one already there and fill all eight slots, so the ninth
    // has nowhere to go.
    for (int k = 1; k < 8; ++k) {
        dsw_l3_tunnel_terminator_t o = term(0x0c000000 + uint32_t(k), 0);
        ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &o), 0) << k;
    }
    dsw_l3_tunnel_terminator_t ninth = term(0x0d000001, 0);
    EXPECT_EQ(dsw_l3_tunnel_terminator_add(0, &ninth), SOC_E_FULL);

    // The table is still full here, yet the bad keys must give SOC_E_PARAM and not SOC_E_FULL: the
    // key is checked before a slot is sought. The destination needs a full mask.
    dsw_l3_tunnel_terminator_t bad = term(0x0a000009, 0);
    bad.dip_mask = 0xffffff00u;
    EXPECT_EQ(dsw_l3_tunnel_terminator_add(0, &bad), SOC_E_PARAM);
    bad = term(0x0a000009, 0);
    // Source 0 under a full mask is refused; any source is expressed by a zero mask.
    bad.sip_mask = kOnes;
    EXPECT_EQ(dsw_l3_tunnel_terminator_add(0, &bad), SOC_E_PARAM);
    bad = term(0x0a000009, 0);
    // A partial source mask is refused too, and by get as well as by add.
    bad.sip_mask = 0xffff0000u;
    EXPECT_EQ(dsw_l3_tunnel_terminator_get(0, &bad), SOC_E_PARAM);
    // A source under a zero mask is any source.
    dsw_l3_tunnel_terminator_t g = term(0x0c000001, 0);
    g.sip = 0x01020304;
    ASSERT_EQ(dsw_l3_tunnel_terminator_delete(0, &g), 0);
    EXPECT_EQ(termIndex(0x0c000001, 0), -1);
    EXPECT_EQ(dsw_l3_tunnel_terminator_delete(0, &g), SOC_E_NOT_FOUND);
}

TEST_F(L3TunnelTest, TerminatorTypesEncodeAndDecode) {
    struct Case {
        int type;
        uint32_t flags;
        uint32_t tunnel_type, sub_type;
    };
    int k = 0;
    // For type 1 the sub type depends on the flags: FINF alone gives 2, SINF alone gives 1, and no
    // flag gives 3, the same as allowing both. The other types are told apart by the tunnel type
    // and sub type together, as with 2 giving 1 and 2.
    for (const Case &c :
         {Case{1, 0, 0, 3}, Case{1, TNL_TERM_ALLOW_FINF, 0, 2}, Case{1, TNL_TERM_ALLOW_SINF, 0, 1},
          Case{2, 0, 1, 2}, Case{3, 0, 1, 1}, Case{9, 0, 1, 0}}) {
        dsw_l3_tunnel_terminator_t t = term(0x0a000010 + uint32_t(k++), 0, c.type);
        t.flags = c.flags;
        ASSERT_EQ(dsw_l3_tunnel_terminator_add(0, &t), 0) << c.type;
        const int i = termIndex(t.dip, 0);
        ASSERT_GE(i, 0);
        EXPECT_EQ(memField(L3_TUNNELm, i, TUNNEL_TYPEf), c.tunnel_type) << c.type;
        EXPECT_EQ(memField(L3_TUNNELm, i, SUB_TUNNEL_TYPEf), c.sub_type) << c.type;
        // The lookup key carries type 0, so the type compared below must have been filled in by
        // the get.
        dsw_l3_tunnel_terminator_t g = term(t.dip, 0, 0);
        ASSERT_EQ(dsw_l3_tunnel_terminator_get(0, &g), 0);
        EXPECT_EQ(g.type, c.type);
        if (c.type == 1) {
            const uint32_t both = TNL_TERM_ALLOW_FINF | TNL_TERM_ALLOW_SINF;
            // An entry added with no flag reads back with both set, because sub type 3 does not
            // record that the caller left them out.
            EXPECT_EQ(g.flags & both, c.flags ? c.flags : both) << c.flags;
        }
    }
    // Type 5 has no terminator code, and the refused add must leave no entry behind.
    dsw_l3_tunnel_terminator_t t = term(0x0a000020, 0, 5);
    EXPECT_EQ(dsw_l3_tunnel_terminator_add(0, &t), SOC_E_PARAM);
    EXPECT_EQ(termIndex(0x0a000020, 0), -1);
}

TEST_F(L3TunnelTest, EqualInitiatorsShareOneEntry) {
    dsw_l3_intf_t a = intfOf(1), b = intfOf(2), c = intfOf(3);
    dsw_l3_tunnel_initiator_t t = initiator(0x0a000001);
    ASSERT_EQ(dsw_l3_tunnel_initiator_set(0, &a, &t), 0);
    ASSERT_EQ(dsw_l3_tunnel_initiator_set(0, &b, &t), 0);
    int ia = 0, ib = 0;
    ASSERT_EQ(_dsw_dov3_l3_intf_tnl_init_get(0, 1, &ia), 0);
    ASSERT_EQ(_dsw_dov3_l3_intf_tnl_init_get(0, 2, &ib), 0);
    // Index 0 is not handed to an interface that has a tunnel, so a nonzero value shows that an
    // entry was really assigned.
    EXPECT_NE(ia, 0);
    EXPECT_EQ(ia, ib);
    // One reference for each of the two interfaces; the entry has to stay until both are cleared.
    EXPECT_EQ(_dsw_l3_module_data[0]->tnl_init_tbl.ext_arr[ia].ref_count, 2u);
    EXPECT_EQ(memField(EGR_IP_TUNNELm, ia, DIPf), 0x0a000001u);
    dsw_l3_tunnel_initiator_t other = initiator(0x0a000002);
    ASSERT_EQ(dsw_l3_tunnel_initiator_set(0, &c, &other), 0);
    int ic = 0;
    ASSERT_EQ(_dsw_dov3_l3_intf_tnl_init_get(0, 3, &ic), 0);
    EXPECT_NE(ic, ia);

    // Clearing the first interface drops only its own reference. The second must still read the
    // full initiator, and the hardware entry must be untouched.
    ASSERT_EQ(dsw_l3_tunnel_initiator_clear(0, &a), 0);
    dsw_l3_tunnel_initiator_t g;
    dsw_l3_tunnel_initiator_t_init(&g);
    ASSERT_EQ(dsw_l3_tunnel_initiator_get(0, &b, &g), 0);
    EXPECT_EQ(g.dip, 0x0a000001u);
    EXPECT_EQ(g.ttl, 64);
    EXPECT_EQ(g.dscp, 10);
    EXPECT_EQ(memField(EGR_IP_TUNNELm, ia, DIPf), 0x0a000001u);
    EXPECT_EQ(dsw_l3_tunnel_initiator_get(0, &a, &g), SOC_E_NOT_FOUND);
    // A repeated clear must fail and not drop another reference, since the one left belongs to the
    // second interface.
    EXPECT_EQ(dsw_l3_tunnel_initiator_clear(0, &a), SOC_E_NOT_FOUND);
    dsw_l3_intf_t none = intfOf(7);
    EXPECT_EQ(dsw_l3_tunnel_initiator_clear(0, &none), SOC_E_NOT_FOUND);  // no such interface
    ASSERT_EQ(dsw_l3_tunnel_initiator_clear(0, &b), 0);
    EXPECT_EQ(_dsw_l3_module_data[0]->tnl_init_tbl.ext_arr[ia].ref_count, 0u);

    // Each bad value is put back before the next is tried, so every refusal has a single cause.
    // 256 is one more than an 8-bit TTL can hold.
    t.ttl = 256;
    EXPECT_EQ(dsw_l3_tunnel_initiator_set(0, &a, &t), SOC_E_PARAM);
    t.ttl = 64;
    t.dscp_sel = 3;
    EXPECT_EQ(dsw_l3_tunnel_initiator_set(0, &a, &t), SOC_E_PARAM);
    t.dscp_sel = 0;
    t.type = 6;  // no initiator code: refused by the write, the reference given back
    EXPECT_EQ(dsw_l3_tunnel_initiator_set(0, &a, &t), SOC_E_PARAM);
    // After three refused sets the interface must still have no tunnel.
    EXPECT_EQ(dsw_l3_tunnel_initiator_get(0, &a, &g), SOC_E_NOT_FOUND);
}

TEST_F(L3TunnelTest, DscpMapsTwoOnThisChip) {
    int m0 = -1, m1 = -1, m2 = -1;
    ASSERT_EQ(dsw_l3_tunnel_dscp_map_create(0, 0, &m0), 0);
    ASSERT_EQ(dsw_l3_tunnel_dscp_map_create(0, 0, &m1), 0);
    EXPECT_EQ(m0, 0);
    EXPECT_EQ(m1, 1);
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_create(0, 0, &m2), SOC_E_FULL);
    int id = 1;
    // Asking for an id in use fails unless L3_REPLACE is given too.
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_create(0, L3_WITH_ID, &id), SOC_E_EXISTS);
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_create(0, L3_WITH_ID | L3_REPLACE, &id), 0);
    // An id past the two maps is a bad parameter, not a full table, although both maps are taken.
    id = 2;
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_create(0, L3_WITH_ID, &id), SOC_E_PARAM);

    for (int m : {0, 1}) {
        dsw_l3_dscp_map_t e = {3, 1, 40 + m};
        ASSERT_EQ(dsw_l3_tunnel_dscp_map_set(0, m, &e), 0);
        // Each map has its own block of 32 entries, and this key lands on entry 15 of it: index 15
        // for map 0 and 32 + 15 = 47 for map 1.
        EXPECT_EQ(memField(EGR_DSCP_TABLEm, m * 32 + 15, DSCPf), uint32_t(40 + m));
        dsw_l3_dscp_map_t g = {3, 1, 0};
        ASSERT_EQ(dsw_l3_tunnel_dscp_map_get(0, m, &g), 0);
        EXPECT_EQ(g.dscp, 40 + m);
    }
    dsw_l3_dscp_map_t e = {8, 0, 1};
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_set(0, 0, &e), SOC_E_PARAM);
    // DSCP is a six-bit value, so 64 is the first one out of range.
    e = {0, 0, 64};
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_set(0, 0, &e), SOC_E_PARAM);
    ASSERT_EQ(dsw_l3_tunnel_dscp_map_destroy(0, 1), 0);
    e = {3, 1, 5};
    // A destroyed map gives SOC_E_NOT_FOUND because its id is still in range, whereas id 2 below
    // gives SOC_E_PARAM.
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_set(0, 1, &e), SOC_E_NOT_FOUND);
    EXPECT_EQ(memField(EGR_DSCP_TABLEm, 47, DSCPf), 41u);  // kept after destroy
    EXPECT_EQ(dsw_l3_tunnel_dscp_map_destroy(0, 2), SOC_E_PARAM);
}

TEST_F(L3TunnelTest, TunnelSettingsAndThePrefixMap) {
    const soc_reg_t regs[5] = {EGR_TUNNEL_CONTROLr, EGR_TUNNEL_PIMDR1_CFG0r,
                               EGR_TUNNEL_PIMDR1_CFG1r, EGR_TUNNEL_PIMDR2_CFG0r,
                               EGR_TUNNEL_PIMDR2_CFG1r};
    // Reads the five registers directly, so the state before and after a refused set can be
    // compared as a whole.
    auto raw = [&] {
        std::vector<uint32_t> v;
        for (soc_reg_t r : regs) {
            uint32_t x = 0;
            EXPECT_EQ(soc_reg_read_any_block(0, r, &x), 0);
            v.push_back(x);
        }
        return v;
    };
    const std::vector<uint32_t> before = raw();
    // 65536 is one past what the first word accepts; the other four are acceptable. The registers
    // must all be unchanged afterwards, so the check has to come before the first write.
    dsw_l3_tunnel_config_t c = {{65536, 1, 2, 3, 4}};
    EXPECT_EQ(dsw_l3_tunnel_config_set(0, &c), SOC_E_PARAM);
    EXPECT_EQ(raw(), before);
    // The first word is at its limit of 65535, while the others use the high bits of a full 32-bit
    // value.
    c = {{65535, 0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff00}};
    ASSERT_EQ(dsw_l3_tunnel_config_set(0, &c), 0);
    dsw_l3_tunnel_config_t g = {};
    ASSERT_EQ(dsw_l3_tunnel_config_get(0, &g), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.words[i], c.words[i]) << i;
    EXPECT_EQ(dsw_l3_tunnel_config_set(0, nullptr), SOC_E_PARAM);

    dsw_ip6_t p = {0x20, 0x01, 0x0d, 0xb8};
    dsw_ip6_t list[2];
    int n = 0;
    // The arguments are well formed, so SOC_E_UNAVAIL reports the missing feature and not a bad
    // parameter. All four calls must agree on it.
    EXPECT_EQ(dsw_l3_ip6_prefix_map_add(0, p), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_ip6_prefix_map_delete(0, p), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_ip6_prefix_map_get(0, 2, list, &n), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_ip6_prefix_map_delete_all(0), SOC_E_UNAVAIL);
}

}  // namespace
