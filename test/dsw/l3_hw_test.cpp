// The L3 hardware operations over a fixture module record on unit 0: the vector and the table
// descriptors, hosts and routes as field-processor rules (through a counting stand-in of the
// field-processor calls that forwards to the field API), the interface, next-hop, tunnel and
// DSCP entries, and clearing.
#include <cstring>
#include <map>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/l3/l3.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "soc/drv/info.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/dsw/dsw_fixture.h"
#include "test/dsw/l3_hw_fixture.h"

namespace {

using l3hwtest::fpLog;
using l3hwtest::L3HwTest;

// Reads the entry from the table itself rather than from a shadow, so a test sees what an
// operation really wrote. A failed read is reported and leaves the buffer zero, so the result is
// then 0.
uint32_t memField(soc_mem_t mem, int index, soc_field_t f) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
    return soc_mem_field32_get(0, mem, e, f);
}

// Compares whole words, so it also notices bits that belong to no field named in these tests. It
// stops at the first word that is not zero.
bool memZero(soc_mem_t mem) {
    const int n = SOC_MEM_INDEX_MAX(0, mem) - soc_mem_info(0, mem)->index_min + 1;
    for (int i = 0; i < n; ++i) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, i, e), 0);
        for (int w = 0; w < SOC_MEM_WORDS(0, mem); ++w) {
            if (e[w] != 0) return false;
        }
    }
    return true;
}

// A field of an installed entry's policy row (its first part).
uint32_t policyField(int eid, soc_field_t f) {
    _field_entry_t *parts[4] = {};
    EXPECT_EQ(_field_entry_get_by_id(0, eid, parts), 0);
    int idx = -1;
    // The policy row has the same index as the entry's TCAM row, so the index found here is used
    // for FP_POLICY_TABLE.
    EXPECT_EQ(_field_entry_tcam_idx_get(0, parts[0], &idx), 0);
    return memField(FP_POLICY_TABLEm, idx, f);
}

// Sets all words of one entry to ones, so that a later clear has something to remove in whichever
// field it might miss.
void memPoke(soc_mem_t mem, int index) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    for (int w = 0; w < SOC_MEM_WORDS(0, mem); ++w) e[w] = 0xffffffffu;
    ASSERT_EQ(soc_mem_write(0, mem, COPYNO_ALL, index, e), 0);
}

// ---- the vector and the descriptors ----------------------------------------------------------

using Slot = void *_dsw_l3_hw_calls_t::*;

// A slot of a vector as a pointer, by its number.
const void *slotAt(const _dsw_l3_hw_calls_t &v, int n) {
    // Reads the vector as an array of pointers, which holds as long as it has nothing but pointer
    // members; n must stay below 42.
    const auto *words = reinterpret_cast<void *const *>(&v);
    return words[n];
}

TEST_F(L3HwTest, StartUpAttachesTheRoutingVectorAndItsDescriptors) {
    // A slot added or removed stops the build here, since the slot numbers below depend on the
    // layout.
    static_assert(sizeof(_dsw_l3_hw_calls_t) == 42 * sizeof(void *), "42 slots");
    _dsw_l3_module_data_t *md = module();
    ASSERT_EQ(md->hw_call, &l3_rp_hw_ops);
    for (int n = 0; n < 42; ++n) {
        // 5 + 4 + 5 = 14 slots are empty, which leaves 28 that must be filled. Both directions are
        // checked: a slot filled by mistake fails as well as one left out.
        const bool empty = (n >= 4 && n <= 8) || (n >= 16 && n <= 19) || (n >= 24 && n <= 28);
        EXPECT_EQ(slotAt(l3_rp_hw_ops, n) == nullptr, empty) << "slot " << n;
    }
    // Listed in the order of the L3_TBL_ constants. -1 stands for a descriptor with no memory
    // attached.
    const int want[L3_TBL_COUNT] = {
        EGR_L3_INTFm, ING_L3_NEXT_HOPm, -1, -1, -1, -1, -1, EGR_IP_TUNNELm,
        L3_TUNNELm,   EGR_DSCP_TABLEm,  -1, -1};
    for (int d = 0; d < L3_TBL_COUNT; ++d) EXPECT_EQ(md->tbl_desc[d].mem, want[d]) << d;
    EXPECT_EQ(md->tbl_desc[L3_TBL_INTF].field_map, l3_intf_fields);
    EXPECT_EQ(md->tbl_desc[L3_TBL_NH].field_map, l3_nh_fields);
    EXPECT_EQ(md->tbl_desc[L3_TBL_IP4_UC].field_map, nullptr);

    // Two groups with the routing qualifiers, 254 entries, 128 counters, nothing installed.
    const l3_fp_info_t &fi = md->fp_info;
    // Fatal on a mismatch, because the loop below indexes both groups.
    ASSERT_EQ(fi.group_count, 2);
    EXPECT_EQ(fi.rules_per_group, 127);
    // Longer prefixes in the outranking group: the lower slice, which the earlier id took.
    EXPECT_GT(fi.groups[0].gid, fi.groups[1].gid);
    for (int g = 0; g < 2; ++g) {
        dsw_field_qset_t q = {};
        ASSERT_EQ(dsw_field_group_get(0, fi.groups[g].gid, &q), 0);
        EXPECT_TRUE(field_qset_test(q, dswFieldQualDstIp6));
        EXPECT_TRUE(field_qset_test(q, dswFieldQualLookupStatus));
        EXPECT_TRUE(field_qset_test(q, dswFieldQualPacketFormat));
        EXPECT_EQ(fi.groups[g].longest, -1);
        EXPECT_EQ(fi.groups[g].shortest, -1);
    }
    // One entry per slot, 2 * 127 = 254, is created at start-up. Inserting a host or route later
    // installs one of these rather than creating another.
    EXPECT_EQ(fpLog().calls["entry_create"], 254);
    EXPECT_EQ(fpLog().calls["counter_create"], 128);
    // Two neighbouring rules share one counter. 127 is odd, so a group has 63 pairs and one rule
    // over: 64 counters and 63 shares, twice that for two groups.
    EXPECT_EQ(fpLog().calls["counter_share"], 126);
    EXPECT_EQ(fpLog().calls["entry_install"], 0);
    for (int i = 0; i < 254; ++i) EXPECT_EQ(fi.rules[i].flags & L3_FP_RULE_INSTALLED, 0u) << i;
    // Routes grow up from slot 0 and hosts down from slot 253. With nothing installed the two
    // marks stand just outside the ends, at -1 and 254, and the free region is what lies between
    // them.
    EXPECT_EQ(fi.top_route, -1);
    EXPECT_EQ(fi.lowest_host, 254);

    // A second start-up leaves both instances as they were.
    const _dsw_l3_hw_calls_t rp = l3_rp_hw_ops, fb = l3_fb_hw_ops;
    ASSERT_EQ(_dsw_dov3_l3_hw_op_init(0), 0);
    // A byte compare is enough, as the vector is 42 pointers with no padding. The copies were
    // taken before the second call, so a slot which that call alters shows up here.
    EXPECT_EQ(std::memcmp(&rp, &l3_rp_hw_ops, sizeof(rp)), 0);
    EXPECT_EQ(std::memcmp(&fb, &l3_fb_hw_ops, sizeof(fb)), 0);
}

TEST_F(L3HwTest, ClearingEmptiesTheSixTablesOfThisChip) {
    // EGR_L3_NEXT_HOP has no descriptor of its own, so clearing by walking the descriptors would
    // leave it out.
    const soc_mem_t tables[] = {EGR_L3_INTFm,   ING_L3_NEXT_HOPm, L3_TUNNELm,
                                EGR_IP_TUNNELm, EGR_DSCP_TABLEm,  EGR_L3_NEXT_HOPm};
    for (soc_mem_t m : tables) memPoke(m, 3);
    ASSERT_EQ(module()->hw_call->clear_all(0), 0);
    for (soc_mem_t m : tables) EXPECT_TRUE(memZero(m)) << soc_mem_name[m];
}

TEST_F(L3HwTest, AUnitOutsideTheFamilyGetsTwoDescriptorsAndNoVector) {
    const uint32_t chip = SOC_INFO(0).chip;
    // The chip number is put back before the first assertion: a failing ASSERT returns at once,
    // and the teardown would then run with the wrong chip.
    SOC_INFO(0).chip = 0;
    const int rv = _dsw_dov3_l3_hw_op_init(0);
    SOC_INFO(0).chip = chip;
    ASSERT_EQ(rv, 0);
    _dsw_l3_module_data_t *md = module();
    // SetUp had attached the vector and the interface and next-hop descriptors, so these checks
    // show that a second set-up takes old values away and does not just skip them.
    EXPECT_EQ(md->hw_call, nullptr);
    EXPECT_EQ(md->tbl_desc[L3_TBL_TNL_TERM].mem, L3_TUNNELm);
    EXPECT_EQ(md->tbl_desc[L3_TBL_TNL_TERM].entry_bytes, 24);
    EXPECT_EQ(md->tbl_desc[L3_TBL_ECMP].mem, -1);  // this chip has no L3_ECMP
    EXPECT_EQ(md->tbl_desc[L3_TBL_INTF].mem, -1);
    EXPECT_EQ(md->tbl_desc[L3_TBL_NH].mem, -1);
}

// ---- hosts -----------------------------------------------------------------------------------

TEST_F(L3HwTest, HostsFillSlotsFromTheTopAsFullLengthRules) {
    ASSERT_EQ(addHost(0x0a000005, 7), 0);
    EXPECT_EQ(hostSlot(0x0a000005), 253);
    const int eid = rule(253).eid;
    int prio = 0;
    ASSERT_EQ(dsw_field_entry_prio_get(0, eid, &prio), 0);
    // Priority is the prefix length on the 128-bit scale: an IPv4 address sits in the last 32
    // bits, so a host has 96 + 32 = 128.
    EXPECT_EQ(prio, 128);
    const l3hwtest::Qual &q = fpLog().quals[eid];
    // Data and mask are the same single bit: the rule wants that bit set and leaves the other bits
    // open.
    EXPECT_EQ(q.lookup_data, 0x100u);
    EXPECT_EQ(q.lookup_mask, 0x100u);
    EXPECT_EQ(q.ip_type, dswFieldIpTypeIpv4NoOpts);
    const uint8_t data[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 5};
    const uint8_t mask[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::memcmp(q.dst, data, 16), 0);
    EXPECT_EQ(std::memcmp(q.dst_mask, mask, 16), 0);
    EXPECT_EQ(action(eid, 37), 7u);
    EXPECT_EQ(action(eid, dswFieldActionUpdateCounter), 1u);  // odd slot: position 0
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 1);

    // In egress-object mode the rule's next hop is the egress object id, 100000 more; the
    // policy row holds the next-hop index the object stands for.
    module()->flags = L3_MODULE_EGRESS_MODE;
    ASSERT_EQ(addHost(0x0a000006, 8), 0);
    module()->flags = 0;
    EXPECT_EQ(hostSlot(0x0a000006), 252);
    // Shows both sides of the translation: 100000 + 8 is handed to the field API, while the row
    // below holds plain 8 and is not marked as ECMP.
    EXPECT_EQ(fpLog().quals[rule(252).eid].l3_switch, 100008u);
    EXPECT_EQ(policyField(rule(252).eid, NEXT_HOP_INDEXf), 8u);
    EXPECT_EQ(policyField(rule(252).eid, ECMPf), 0u);
    // Slot 252 is even and uses the other position of its counter, so the parameter is 2 where
    // slot 253 had 1.
    EXPECT_EQ(action(rule(252).eid, dswFieldActionUpdateCounter), 2u);
    EXPECT_EQ(fpInfo().lowest_host, 252);
    ASSERT_EQ(delHost(0x0a000006), 0);
    // Outside that mode the same number is no next-hop index the policy can hold.
    EXPECT_EQ(addHost(0x0a000006, 100008), SOC_E_PARAM);
    // The next host goes below.
    ASSERT_EQ(addHost(0x0a000006, 8), 0);
    // The rejected insert before this one used up no slot: 252 is still the next free one.
    EXPECT_EQ(hostSlot(0x0a000006), 252);
    EXPECT_EQ(action(rule(252).eid, 37), 8u);
    EXPECT_EQ(policyField(rule(252).eid, NEXT_HOP_INDEXf), 8u);
    EXPECT_EQ(action(rule(252).eid, dswFieldActionUpdateCounter), 2u);
    EXPECT_EQ(fpInfo().lowest_host, 252);

    // Deleting the first frees its slot for the next host.
    ASSERT_EQ(delHost(0x0a000005), 0);
    EXPECT_EQ(delHost(0x0a000005), SOC_E_NOT_FOUND);
    // Slot 252 is still occupied, so the lowest host does not change; the hole above it, at 253,
    // is found again by the next insert, before the region grows down to 251.
    EXPECT_EQ(fpInfo().lowest_host, 252);
    ASSERT_EQ(addHost(0x0a000007, 9), 0);
    EXPECT_EQ(hostSlot(0x0a000007), 253);

    // An IPv6 host is a full-length rule too.
    l3_entry_cfg_t h6 = {};
    h6.flags = L3_IP6;
    h6.hw_index = -1;
    h6.ip6_addr[0] = 0x20;
    h6.ip6_addr[15] = 1;
    ASSERT_EQ(module()->hw_call->l3_add(0, &h6, 11), 0);
    // The lookup fills in hw_index, which the next lines use to reach the rule.
    ASSERT_EQ(module()->hw_call->l3_get(0, &h6, nullptr), 0);
    ASSERT_EQ(dsw_field_entry_prio_get(0, rule(h6.hw_index).eid, &prio), 0);
    EXPECT_EQ(prio, 128);
    EXPECT_EQ(fpLog().quals[rule(h6.hw_index).eid].ip_type, dswFieldIpTypeIpv6);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip6_count, 1);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 2);
}

TEST_F(L3HwTest, HostHitsReadAndClearAndTheWalkIndexes) {
    ASSERT_EQ(addHost(0x0a000005, 7), 0);
    const l3_fp_rule_t &r = rule(253);
    // A frame counted in the rule's counter position.
    ASSERT_EQ(dsw_field_counter_set(0, r.eid, 0, 1), 0);
    l3_entry_cfg_t h = {};
    h.ip_addr = 0x0a000005;
    // Asks the lookup to zero the counter after reading it. On return flags holds the answer, so
    // the request bit must be gone and L3_HIT alone remain.
    h.flags = L3_HIT_CLEAR;
    int nh = -1;
    ASSERT_EQ(module()->hw_call->l3_get(0, &h, &nh), 0);
    EXPECT_EQ(h.flags, L3_HIT);
    EXPECT_EQ(h.hw_index, 253);
    EXPECT_EQ(nh, 7);
    // Starts at 9 so that a read which stores nothing cannot pass for a cleared counter.
    uint64_t v = 9;
    ASSERT_EQ(dsw_field_counter_get(0, r.eid, 0, &v), 0);
    EXPECT_EQ(v, 0u);
    // The same lookup again, now without the request: the counter is zero, so no hit is reported.
    h.flags = 0;
    ASSERT_EQ(module()->hw_call->l3_get(0, &h, &nh), 0);
    EXPECT_EQ(h.flags, 0u);

    // The walk: index 1 is the topmost slot; 0 and 255 are outside.
    l3_entry_cfg_t w = {};
    // Walk index i stands for slot 254 - i: 1 is slot 253 and 254 is slot 0. The hw_index returned
    // is the walk index, not the slot, so it must not be handed back to l3_add as a slot.
    ASSERT_EQ(module()->hw_call->l3_get_by_idx(0, nullptr, 1, &w, &nh), 0);
    EXPECT_EQ(w.ip_addr, 0x0a000005u);
    EXPECT_EQ(w.hw_index, 1);
    // In range, but slot 252 is empty: a gap gives the same code as an index outside the range.
    EXPECT_EQ(module()->hw_call->l3_get_by_idx(0, nullptr, 2, &w, &nh), SOC_E_NOT_FOUND);
    EXPECT_EQ(module()->hw_call->l3_get_by_idx(0, nullptr, 0, &w, &nh), SOC_E_NOT_FOUND);
    EXPECT_EQ(module()->hw_call->l3_get_by_idx(0, nullptr, 255, &w, &nh), SOC_E_NOT_FOUND);
    // Asked for IPv6, an IPv4 host answers 0 with its family's flags and nothing else.
    l3_entry_cfg_t w6 = {};
    w6.flags = L3_IP6;
    ASSERT_EQ(module()->hw_call->l3_get_by_idx(0, nullptr, 1, &w6, &nh), 0);
    EXPECT_EQ(w6.flags, 0u);
    EXPECT_EQ(w6.ip_addr, 0u);
}

TEST_F(L3HwTest, AHostReplaceNeedsAnInstalledHostSlot) {
    ASSERT_EQ(addHost(0x0a000005, 7), 0);
    ASSERT_EQ(addRoute(0x0a000100, 24, 3), 0);
    // 252 is a free slot, 0 holds the route, 254 is one past the last slot, and -2 is negative
    // without being the -1 that asks for an insert.
    for (int bad : {252, 0, 254, -2}) {
        l3_entry_cfg_t h = {};
        h.ip_addr = 0x0a000009;
        h.hw_index = bad;
        const int installs = fpLog().calls["entry_install"];
        EXPECT_EQ(module()->hw_call->l3_add(0, &h, 5), SOC_E_PARAM) << bad;
        // An unchanged install count shows that the index is refused before a rule is touched.
        EXPECT_EQ(fpLog().calls["entry_install"], installs) << bad;
    }
    l3_entry_cfg_t h = {};
    h.ip_addr = 0x0a000005;
    h.hw_index = 253;
    ASSERT_EQ(module()->hw_call->l3_add(0, &h, 5), 0);
    EXPECT_EQ(action(rule(253).eid, 37), 5u);
    // A replace changes the next hop of a host that is already counted, so the count stays at 1.
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 1);
}

// ---- routes ----------------------------------------------------------------------------------

// Group 0 (slots 0-126) full of /24 routes 10.1.i.0.
void fillGroup0(L3HwTest &t) {
    for (int i = 0; i < 127; ++i) ASSERT_EQ(t.addRoute(0x0a010000 | (i << 8), 24, 1), 0) << i;
}

// Each case starts from empty tables and checks where rules end up. Group 1 outranks group 0, so
// longer prefixes belong there; a full group passes on its longest route, and a hole is filled
// with the shortest route of the group above.
TEST_F(L3HwTest, RoutesKeepTheirOrderAcrossGroups) {
    struct Case {
        const char *name;
        // A plain function pointer: the lambdas capture nothing and reach the fixture through t.
        void (*run)(L3HwTest &t);
    };
    const Case cases[] = {
        {"a /24 into slot 0 with priority 120",
         [](L3HwTest &t) {
             ASSERT_EQ(t.addRoute(0x0a000100, 24, 3), 0);
             EXPECT_EQ(t.routeSlot(0x0a000100, 24), 0);
             int prio = 0;
             ASSERT_EQ(dsw_field_entry_prio_get(0, t.rule(0).eid, &prio), 0);
             // 96 + 24 = 120 on the same 128-bit scale that gives a host 128.
             EXPECT_EQ(prio, 120);
             const uint8_t mask[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0};
             EXPECT_EQ(std::memcmp(fpLog().quals[t.rule(0).eid].dst_mask, mask, 16), 0);
             EXPECT_EQ(t.fpInfo().top_route, 0);
             EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 1);
         }},
        {"a /0 with priority 0 and an all-zero mask",
         [](L3HwTest &t) {
             ASSERT_EQ(t.addRoute(0, 0, 3), 0);
             int prio = 9;
             ASSERT_EQ(dsw_field_entry_prio_get(0, t.rule(0).eid, &prio), 0);
             // A default route gets 0, not the 96 + 0 that the rule for other IPv4 lengths would
             // give. The initial 9 shows that the value was really read.
             EXPECT_EQ(prio, 0);
             const uint8_t zero[16] = {};
             EXPECT_EQ(std::memcmp(fpLog().quals[t.rule(0).eid].dst_mask, zero, 16), 0);
         }},
        {"a /16 into a full group 0 moves one /24 into group 1",
         [](L3HwTest &t) {
             fillGroup0(t);
             const int installs = fpLog().calls["entry_install"];
             ASSERT_EQ(t.addRoute(0x0a020000, 16, 2), 0);
             EXPECT_EQ(fpLog().calls["entry_install"] - installs, 2);  // the move and the new
             // Which slot of group 0 it takes is left open; what matters is that the shorter
             // prefix stays in the lower-ranked group while a /24 gives way to it.
             EXPECT_LT(t.routeSlot(0x0a020000, 16), 127);
             EXPECT_EQ(t.rule(127).prefix_len, 24);
             EXPECT_EQ(t.fpInfo().top_route, 127);
             t.checkOrder();
         }},
        {"a /28 goes straight into group 1",
         [](L3HwTest &t) {
             fillGroup0(t);
             const int installs = fpLog().calls["entry_install"];
             ASSERT_EQ(t.addRoute(0x0a030010, 28, 2), 0);
             // Longer than everything in group 0, the /28 needs no room there, so nothing moves
             // and only the new rule is installed.
             EXPECT_EQ(fpLog().calls["entry_install"] - installs, 1);
             EXPECT_EQ(t.routeSlot(0x0a030010, 28), 127);
         }},
        {"a delete in group 0 pulls group 1's shortest down and closes its hole",
         [](L3HwTest &t) {
             fillGroup0(t);
             ASSERT_EQ(t.addRoute(0x0a030010, 28, 2), 0);
             ASSERT_EQ(t.addRoute(0x0a030020, 30, 2), 0);
             const int installs = fpLog().calls["entry_install"];
             ASSERT_EQ(t.delRoute(0x0a013200, 24), 0);  // slot 50
             // The one install is for the /28, which changes groups from slot 127 to 50. The /30
             // then steps from 128 to 127 within its own group, and that must not cost a second
             // install.
             EXPECT_LE(fpLog().calls["entry_install"] - installs, 1);
             EXPECT_EQ(t.routeSlot(0x0a030010, 28), 50);
             EXPECT_EQ(t.routeSlot(0x0a030020, 30), 127);
             EXPECT_EQ(t.fpInfo().top_route, 127);
             EXPECT_EQ(t.fpInfo().groups[1].count, 1);
             // 129 routes less one leave 128: group 0 is full again and group 1 keeps one.
             EXPECT_EQ(t.fpInfo().groups[0].count, 127);
             t.checkOrder();
         }},
        {"a moved /32 route stays a route",
         [](L3HwTest &t) {
             fillGroup0(t);
             ASSERT_EQ(t.addRoute(0x0a040001, 32, 2), 0);
             EXPECT_EQ(t.routeSlot(0x0a040001, 32), 127);
             ASSERT_EQ(t.delRoute(0x0a010a00, 24), 0);  // slot 10
             // A /32 route has a full-length rule, just like a host. The move must carry over that
             // it is a route; otherwise the lowest host and the route count checked below would go
             // wrong.
             EXPECT_EQ(t.routeSlot(0x0a040001, 32), 10);
             EXPECT_EQ(t.fpInfo().top_route, 126);
             EXPECT_EQ(t.fpInfo().groups[1].count, 0);
             // Group 1 has lost its one route, so its extremes must return to -1 and not go on
             // naming slot 127.
             EXPECT_EQ(t.fpInfo().groups[1].longest, -1);
             EXPECT_EQ(t.fpInfo().lowest_host, 254);
             EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 127);
         }},
        {"the lowest host above the top route moves first; then -6",
         [](L3HwTest &t) {
             ASSERT_EQ(t.addRoute(0x0a000100, 24, 3), 0);
             // Host i goes to slot 253 - i, so the last one, i = 252, sits in slot 1, directly
             // above the route in slot 0.
             for (int i = 0; i < 253; ++i) ASSERT_EQ(t.addHost(0x0b000000 + i, 4), 0) << i;
             EXPECT_EQ(t.fpInfo().lowest_host, 1);
             EXPECT_EQ(t.addHost(0x0c000000, 4), SOC_E_FULL);
             EXPECT_EQ(t.addRoute(0x0a000200, 24, 3), SOC_E_FULL);
             const uint32_t low = 0x0b000000 + 252;  // the host of slot 1
             ASSERT_EQ(t.hostSlot(low), 1);
             // i = 53 was placed in slot 253 - 53 = 200, which is now the one free slot.
             ASSERT_EQ(t.delHost(0x0b000000 + 53), 0);  // slot 200
             ASSERT_EQ(t.addRoute(0x0a000200, 24, 3), 0);
             // The new route must take slot 1 to keep the route region unbroken, so the host there
             // moves to slot 200 first and is still found by its address.
             EXPECT_EQ(t.hostSlot(low), 200);
             EXPECT_EQ(t.routeSlot(0x0a000200, 24), 1);
             EXPECT_EQ(t.fpInfo().lowest_host, 2);
             EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 252);
             // 252 hosts and 2 routes fill all 254 slots again. The count checked next shows that
             // the refused route was not added to it.
             EXPECT_EQ(t.addRoute(0x0a000300, 24, 3), SOC_E_FULL);
             EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 2);
         }},
        {"a replace through the index changes only the next hop; a bad index -4",
         [](L3HwTest &t) {
             ASSERT_EQ(t.addRoute(0x0a000100, 24, 3), 0);
             ASSERT_EQ(t.addHost(0x0a000105, 4), 0);
             l3_route_cfg_t r = {};
             r.ip_addr = 0x0a000100;
             r.prefix_len = 24;
             int nh = 0;
             // The lookup sets r.hw_index to 0, and with that the lpm_add below becomes a replace
             // of slot 0.
             ASSERT_EQ(t.module()->hw_call->lpm_get(0, &r, &nh), 0);
             EXPECT_EQ(nh, 3);
             r.ip_addr = 0x0b000000;  // not used by a replace
             r.prefix_len = 8;
             ASSERT_EQ(t.module()->hw_call->lpm_add(0, &r, 6), 0);
             EXPECT_EQ(t.routeSlot(0x0a000100, 24), 0);
             EXPECT_EQ(action(t.rule(0).eid, 37), 6u);
             EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 1);
             // 1 is the first slot above the routes, 253 holds the host, and -5 and 300 lie
             // outside the table. None names an installed route.
             for (int bad : {1, 253, -5, 300}) {
                 r.hw_index = bad;
                 const int installs = fpLog().calls["entry_install"];
                 EXPECT_EQ(t.module()->hw_call->lpm_add(0, &r, 9), SOC_E_PARAM) << bad;
                 EXPECT_EQ(fpLog().calls["entry_install"], installs) << bad;
             }
             EXPECT_EQ(action(t.rule(0).eid, 37), 6u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases expect fixed slots and counts, so rules, log and counters of the case before
        // must be gone.
        restart();
        c.run(*this);
    }
}

// Inserting from the longest prefix down into full groups and removing again moves at most one
// route per higher group each time.
TEST_F(L3HwTest, EachInsertOrDeleteMovesAtMostOneRoutePerHigherGroup) {
    for (int i = 0; i < 200; ++i) {
        // The moves' memory traces are kept by the fixture: millions here, dropped as they go
        // (a 32-bit host runs out of memory otherwise).
        soctest::clearMessages();
        // Ten routes per length: i = 0 to 9 are /32 and i = 190 to 199 are /13. Each new route is
        // thus no longer than those before it and belongs in group 0, the worst case once that
        // group is full.
        const int len = 32 - i / 10;
        const int installs = fpLog().calls["entry_install"];
        ASSERT_EQ(addRoute(0x0a000000 | (uint32_t(i) << 8), len, 1), 0) << i;
        // With two groups the limit is 2: the new rule and one route pushed up into group 1.
        EXPECT_LE(fpLog().calls["entry_install"] - installs, fpInfo().group_count) << i;
    }
    checkOrder();
    // Removes 67 of the 200 routes. 133 remain, more than the 127 of group 0, so group 1 stays in
    // use and a delete in group 0 has a route to pull down to the very end.
    for (int i = 0; i < 200; i += 3) {
        soctest::clearMessages();
        const int len = 32 - i / 10;
        const int installs = fpLog().calls["entry_install"];
        ASSERT_EQ(delRoute(0x0a000000 | (uint32_t(i) << 8), len), 0) << i;
        // A delete installs no rule of its own, so the limit is one less than for an insert: a
        // single pull from group 1.
        EXPECT_LE(fpLog().calls["entry_install"] - installs, fpInfo().group_count - 1) << i;
        checkOrder();
    }
}

struct WalkSeen {
    std::vector<uint32_t> addrs;
    // Makes the next callback delete a route in the middle of the walk.
    bool delete_next = false;
};

int walkCb(int unit, _dsw_l3_trvrs_t *trv, void *info, int *, int *) {
    auto *seen = static_cast<WalkSeen *>(trv->user_data);
    const auto *r = static_cast<const l3_route_cfg_t *>(info);
    seen->addrs.push_back(r->ip_addr);
    if (seen->delete_next) {
        // Cleared before the delete, so that it happens once; a second try would find no route and
        // fail the expectation.
        seen->delete_next = false;
        l3_route_cfg_t gone = {};
        gone.ip_addr = 0x0a000300;
        gone.prefix_len = 24;
        // Goes through the same operations the walk is part of, so the walk must allow its
        // callback to change the table.
        EXPECT_EQ(_dsw_l3_hw(unit)->lpm_del(unit, &gone), 0);
    }
    return 0;
}

TEST_F(L3HwTest, TheRouteWalkSkipsARouteDeletedAfterTheCopy) {
    for (uint32_t a : {0x0a000100u, 0x0a000200u, 0x0a000300u}) ASSERT_EQ(addRoute(a, 24, 2), 0);
    WalkSeen seen;
    seen.delete_next = true;
    _dsw_l3_trvrs_t trv = {};
    trv.op_cb = walkCb;
    trv.user_data = &seen;
    ASSERT_EQ(module()->hw_call->lpm_update_match(0, &trv), 0);
    // The third route was deleted during the first callback. The walk had it in its copy but must
    // look again before calling back, so two addresses are seen, in slot order.
    EXPECT_EQ(seen.addrs, (std::vector<uint32_t>{0x0a000100u, 0x0a000200u}));
    // With this flag the walk is for IPv6 routes, and the two IPv4 routes that remain must not be
    // passed on.
    trv.flags = L3_IP6;
    seen.addrs.clear();
    ASSERT_EQ(module()->hw_call->lpm_update_match(0, &trv), 0);
    EXPECT_TRUE(seen.addrs.empty());
}

// ---- interface, next-hop, tunnel and DSCP entries ----------------------------------------------

TEST_F(L3HwTest, InterfacesAndNextHopsRoundTrip) {
    _dsw_l3_hw_calls_t *hw = module()->hw_call;
    dsw_l3_intf_t i = {};
    i.intf_id = 2;
    const uint8_t mac[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x02};
    std::memcpy(i.mac_addr, mac, 6);
    i.vlan = 20;
    i.ttl = 64;
    i.flags = L3_INTF_L2_SWITCH;
    ASSERT_EQ(hw->intf_add(0, &i), 0);
    dsw_l3_intf_t back = {};
    // The id is the key of the lookup; the other fields are outputs.
    back.intf_id = 2;
    back.ttl = 99;
    ASSERT_EQ(hw->intf_get(0, &back), 0);
    EXPECT_EQ(back.vlan, 20);
    EXPECT_EQ(std::memcmp(back.mac_addr, mac, 6), 0);
    EXPECT_EQ(back.flags, L3_INTF_L2_SWITCH);
    EXPECT_EQ(back.ttl, 99);  // this chip's interfaces have no TTL threshold
    EXPECT_EQ(hw->intf_get(0, nullptr), SOC_E_PARAM);

    dsw_l3_egress_t nh = {};
    nh.intf = 2;
    nh.vlan = 20;
    nh.port = 30;
    const uint8_t nmac[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x30};
    std::memcpy(nh.mac_addr, nmac, 6);
    ASSERT_EQ(hw->nh_add(0, 13, &nh), 0);
    // A next hop is split over two tables under one index: the ingress entry holds the port, the
    // egress entry the interface. nh_get has to join both again.
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 13, PORT_TGIDf), 30u);
    EXPECT_EQ(memField(EGR_L3_NEXT_HOPm, 13, INTF_NUMf), 2u);
    dsw_l3_egress_t got = {};
    ASSERT_EQ(hw->nh_get(0, 13, &got), 0);
    EXPECT_EQ(got.port, 30);
    EXPECT_EQ(got.vlan, 20);
    EXPECT_EQ(got.intf, 2);
    EXPECT_EQ(std::memcmp(got.mac_addr, nmac, 6), 0);
    // A trunk next hop: the trunk bit of PORT_TGID.
    nh.port = (1 << SOC_INFO(0).trunk_bit_pos) | 3;
    ASSERT_EQ(hw->nh_add(0, 14, &nh), 0);
    ASSERT_EQ(hw->nh_get(0, 14, &got), 0);
    EXPECT_EQ(got.flags & L3_TRUNK, L3_TRUNK);
    // The number comes back without the trunk bit; the L3_TRUNK flag carries that part of the
    // answer.
    EXPECT_EQ(got.trunk, 3);
    ASSERT_EQ(hw->nh_del(0, 13), 0);
    // Both halves must be cleared, or a later lookup of this index would join new data with old.
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 13, PORT_TGIDf), 0u);
    EXPECT_EQ(memField(EGR_L3_NEXT_HOPm, 13, INTF_NUMf), 0u);
}

TEST_F(L3HwTest, ATunnelOnAnInterfaceMarksItsUsedNextHops) {
    _dsw_l3_hw_calls_t *hw = module()->hw_call;
    dsw_l3_intf_t i = {};
    i.intf_id = 5;
    i.vlan = 50;
    i.mac_addr[5] = 5;
    ASSERT_EQ(hw->intf_add(0, &i), 0);
    // Next hops 0 to 4: 0 and 4 unused in the shadow, 2 through another interface.
    const int intf_of[5] = {5, 5, 6, 5, 5};
    for (int n = 0; n < 5; ++n) {
        dsw_l3_egress_t nh = {};
        nh.intf = intf_of[n];
        nh.port = 10 + n;
        ASSERT_EQ(hw->nh_add(0, n, &nh), 0);
        // Written to the tables, all five exist; in use, as the shadow table sees it, are 1, 2 and
        // 3.
        if (n >= 1 && n <= 3) useNextHop(n);
    }
    int t = 3;
    ASSERT_EQ(hw->intf_tnl_init_set(0, 5, &t), 0);
    int back = -1;
    ASSERT_EQ(hw->intf_tnl_init_get(0, 5, &back), 0);
    EXPECT_EQ(back, 3);
    // Marked are the next hops that are both in use and on interface 5. Number 2 fails on the
    // interface, 0 and 4 on the use.
    const uint32_t want[5] = {0, 1, 0, 1, 0};
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(memField(ING_L3_NEXT_HOPm, n, L3UC_TUNNEL_TYPEf), want[n]) << n;
        // The refresh writes entries back whole, so the ports 10 to 14 must come through
        // unchanged.
        EXPECT_EQ(memField(ING_L3_NEXT_HOPm, n, PORT_TGIDf), uint32_t(10 + n)) << n;
    }
    // A next hop added later through the tunnelled interface is marked at once.
    dsw_l3_egress_t nh = {};
    nh.intf = 5;
    // Number 7 has no use mark in the shadow: nh_add goes by the interface's tunnel alone.
    ASSERT_EQ(hw->nh_add(0, 7, &nh), 0);
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 7, L3UC_TUNNEL_TYPEf), 1u);
    ASSERT_EQ(hw->intf_tnl_init_reset(0, 5), 0);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(memField(ING_L3_NEXT_HOPm, n, L3UC_TUNNEL_TYPEf), 0u);
    EXPECT_EQ(hw->intf_tnl_init_get(0, 5, nullptr), SOC_E_PARAM);
    EXPECT_EQ(hw->intf_tnl_init_set(0, 5, nullptr), SOC_E_PARAM);
}

// Lives on the stack of the test, which therefore has to wait for done before it returns.
struct NhAddArgs {
    dsw_l3_egress_t nh;
    sal_sem_id done;
    int rv;
};

void nhAddTask(void *p) {
    auto *a = static_cast<NhAddArgs *>(p);
    // The result is stored before the semaphore is given, so the test can read rv once its take
    // succeeds.
    a->rv = _dsw_l3_hw(0)->nh_add(0, 9, &a->nh);
    sal_sem_give(a->done);
}

// The tunnel refresh copies, changes and writes back the whole next-hop table under its lock; a
// next hop written from another task waits for that lock, so it cannot fall in between and be
// lost.
TEST_F(L3HwTest, ANextHopWriteWaitsForTheTableLock) {
    NhAddArgs a = {};
    a.nh.intf = 5;
    a.nh.port = 17;
    a.done = sal_sem_create("nh_add_done", 1, 0);
    // Taken before the task exists, so the task cannot write ahead of it.
    soc_mem_lock(0, ING_L3_NEXT_HOPm);
    ASSERT_NE(sal_thread_create("nhAdd", 32 * 1024, 100, nhAddTask, &a), SAL_THREAD_ERROR);
    // The take must run into its time limit. The semaphore starts empty and is given only after
    // nh_add returns, so success here would mean the write had gone past the lock.
    EXPECT_NE(sal_sem_take(a.done, 200000), 0);  // still waiting for the lock
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 9, PORT_TGIDf), 0u);
    soc_mem_unlock(0, ING_L3_NEXT_HOPm);
    // Waits without limit, now that the lock is free. After this the task no longer uses the
    // arguments, and the semaphore can be destroyed.
    ASSERT_EQ(sal_sem_take(a.done, -1), 0);
    EXPECT_EQ(a.rv, 0);
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 9, PORT_TGIDf), 17u);
    sal_sem_destroy(a.done);
}

TEST_F(L3HwTest, TunnelTerminatorsInitiatorsAndTheDscpMap) {
    _dsw_l3_hw_calls_t *hw = module()->hw_call;
    dsw_l3_tunnel_terminator_t t = {};
    t.type = 1;  // IP in IP
    t.flags = TNL_TERM_ALLOW_FINF | 0x10000000;
    t.dip = 0xc0a80001;
    t.sip = 0;
    t.dip_mask = 0xffff0000;
    t.sip_mask = 0xffffffff;
    t.pbmp.pbits[0] = 0x3;
    ASSERT_EQ(hw->tnl_term_add(0, 2, &t), 0);
    dsw_l3_tunnel_terminator_t back = {};
    ASSERT_EQ(hw->tnl_term_get(0, 2, &back), 0);
    EXPECT_EQ(back.dip, 0xc0a80001u);
    // The masks are not stored as given but follow from the addresses: a source of 0 reads back as
    // mask 0, and a destination other than 0 as all ones, in spite of the 0xffff0000 passed in.
    EXPECT_EQ(back.sip_mask, 0u);
    EXPECT_EQ(back.dip_mask, 0xffffffffu);
    EXPECT_EQ(back.type, 1);
    EXPECT_EQ(back.flags, TNL_TERM_ALLOW_FINF | 0x10000000u);
    EXPECT_EQ(back.pbmp.pbits[0], 0x3u);
    EXPECT_EQ(hw->tnl_term_get(0, 3, &back), SOC_E_NOT_FOUND);
    t.type = 7;
    EXPECT_EQ(hw->tnl_term_add(0, 4, &t), SOC_E_PARAM);
    // A move takes the entry and its shadow record along.
    module()->tnl_term_tbl.ext_arr[2] = 0x12345678;
    // The test fills the shadow word and the used bit by hand, so that the move has something to
    // carry.
    _dsw_l3_bit_set(module()->tnl_term_used, 2);
    ASSERT_EQ(hw->tnl_term_shift(0, 2, 6), 0);
    EXPECT_EQ(hw->tnl_term_get(0, 2, &back), SOC_E_NOT_FOUND);
    ASSERT_EQ(hw->tnl_term_get(0, 6, &back), 0);
    EXPECT_EQ(back.dip, 0xc0a80001u);
    // Table entry, shadow word and used bit must move together, and the old index must be empty in
    // all three.
    EXPECT_EQ(module()->tnl_term_tbl.ext_arr[6], 0x12345678u);
    EXPECT_EQ(module()->tnl_term_tbl.ext_arr[2], 0u);
    EXPECT_TRUE(_dsw_l3_bit_get(module()->tnl_term_used, 6));
    EXPECT_FALSE(_dsw_l3_bit_get(module()->tnl_term_used, 2));
    ASSERT_EQ(hw->tnl_term_del(0, 6), 0);
    EXPECT_EQ(hw->tnl_term_get(0, 6, &back), SOC_E_NOT_FOUND);

    dsw_l3_tunnel_initiator_t in = {};
    in.type = 6;  // no such initiator type
    in.dip = 0x01020304;
    EXPECT_EQ(hw->tnl_init_add(0, 1, &in), SOC_E_PARAM);
    // Nothing may be written before the type is checked; start-up cleared this table, so one stray
    // write would show.
    EXPECT_TRUE(memZero(EGR_IP_TUNNELm));
    in.type = 2;
    in.ttl = 33;
    in.sip = 0x05060708;
    in.dscp_sel = 1;
    in.dscp = 10;
    in.dmac[0] = 0x02;
    ASSERT_EQ(hw->tnl_init_add(0, 1, &in), 0);
    dsw_l3_tunnel_initiator_t ib = {};
    ASSERT_EQ(hw->tnl_init_get(0, 1, &ib), 0);
    EXPECT_EQ(ib.type, 2);
    EXPECT_EQ(ib.ttl, 33);
    EXPECT_EQ(ib.dip, 0x01020304u);
    EXPECT_EQ(ib.sip, 0x05060708u);
    EXPECT_EQ(ib.dscp_sel, 1);
    EXPECT_EQ(ib.dscp, 10);
    EXPECT_EQ(ib.dmac[0], 0x02);
    ASSERT_EQ(hw->tnl_init_del(0, 1), 0);
    EXPECT_TRUE(memZero(EGR_IP_TUNNELm));
    EXPECT_EQ(hw->tnl_init_add(0, 1, nullptr), SOC_E_PARAM);

    dsw_l3_dscp_map_t m = {};
    m.dscp = 46;
    ASSERT_EQ(hw->tnl_dscp_set(0, 37, &m), 0);
    // Read straight from the table, so the set is checked without relying on the get that follows.
    EXPECT_EQ(memField(EGR_DSCP_TABLEm, 37, DSCPf), 46u);
    dsw_l3_dscp_map_t mb = {};
    ASSERT_EQ(hw->tnl_dscp_get(0, 37, &mb), 0);
    EXPECT_EQ(mb.dscp, 46);
    EXPECT_EQ(hw->tnl_dscp_set(0, 37, nullptr), SOC_E_PARAM);
}

// The terminator type codes both ways.
TEST(L3TunnelTypes, TerminatorAndInitiatorCodes) {
    struct Case {
        int type;
        uint32_t flags;
        int tnl, sub;
    };
    // For type 1 the two flags choose the sub code: neither or both give 3, ALLOW_FINF alone 2,
    // ALLOW_SINF alone 1.
    const Case cases[] = {{1, 0, 0, 3},
                          {1, TNL_TERM_ALLOW_FINF | TNL_TERM_ALLOW_SINF, 0, 3},
                          {1, TNL_TERM_ALLOW_FINF, 0, 2},
                          {1, TNL_TERM_ALLOW_SINF, 0, 1},
                          {3, 0, 1, 1},
                          {9, 0, 1, 0}};
    for (const Case &c : cases) {
        dsw_l3_tunnel_terminator_t t = {};
        t.type = c.type;
        t.flags = c.flags;
        int tnl = -1, sub = -1;
        ASSERT_EQ(_dsw_dov3_l3_set_tnl_term_type(0, &t, &tnl, &sub), 0) << c.type;
        EXPECT_EQ(tnl, c.tnl) << c.type;
        EXPECT_EQ(sub, c.sub) << c.type;
        dsw_l3_tunnel_terminator_t back = {};
        ASSERT_EQ(_dsw_dov3_l3_get_tnl_term_type(0, &back, tnl, sub), 0);
        // The flags are not compared: no flags and both flags share sub code 3, so the way back
        // cannot tell them apart.
        EXPECT_EQ(back.type, c.type);
    }
    dsw_l3_tunnel_terminator_t t = {};
    int tnl = 0, sub = 0;
    t.type = 4;
    EXPECT_EQ(_dsw_dov3_l3_set_tnl_term_type(0, &t, &tnl, &sub), SOC_E_PARAM);
    EXPECT_EQ(_dsw_dov3_l3_set_tnl_term_type(0, &t, nullptr, &sub), SOC_E_PARAM);
    ASSERT_EQ(_dsw_dov3_l3_get_tnl_term_type(0, &t, 1, 3), 0);
    // A pair of codes without a type is no error: the call returns 0 and the type is -1, which a
    // caller has to check.
    EXPECT_EQ(t.type, -1);
    // 0 and 5 pass through unchanged in both directions; 6 and -1, just outside, give -1 below.
    for (int v : {0, 5}) {
        EXPECT_EQ(_dsw_dov3_tnl_type_to_hw_code(0, v), v);
        EXPECT_EQ(_dsw_dov3_tnl_hw_code_to_type(0, v), v);
    }
    EXPECT_EQ(_dsw_dov3_tnl_type_to_hw_code(0, 6), -1);
    EXPECT_EQ(_dsw_dov3_tnl_type_to_hw_code(0, -1), -1);
}

TEST_F(L3HwTest, VrfOperationsOnAChipWithoutVlanControls) {
    // This chip's VLANs have no control record (-16): a binding has nothing to bind.
    dsw_l3_intf_t i = {};
    i.vlan = 10;
    i.vrf = 2;
    EXPECT_EQ(_dsw_fb_l3_intf_vrf_bind(0, &i), 0);
    EXPECT_EQ(_dsw_fb_l3_intf_vrf_get(0, &i), 0);
    // The 2 set above is overwritten with 0, so after a successful get the caller holds no
    // leftover of its own value.
    EXPECT_EQ(i.vrf, 0);
}

}  // namespace
