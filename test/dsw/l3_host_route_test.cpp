// Hosts and routes through the public L3 API on unit 0 (field-processor rules on this chip):
// adds, reads, replaces and deletes with their next-hop references, the bulk deletes, the age
// passes, the traverses, the shared rule slots, and what this chip refuses (multicast keys,
// multipath routes, prefix lengths past the family's).
#include <cstring>
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/l3/l3.h"
#include "dsw/mdsw.h"
#include "dsw/records.h"
#include "dsw/switch_control.h"
#include "soc/error.h"
#include "test/dsw/l3_api_fixture.h"

namespace {

// Each test drives the public host and route calls on unit 0, then checks the result from two
// sides: through the public reads, and in the module's own tables of rules, next hops and counts.
// The fixture's builders make a complete entry from a few arguments, and its slot helpers turn an
// address into a rule position, through which a test reaches that rule's next hop or its hit
// counter. Next-hop reference counts tie the checks together: a refused, replaced or deleted entry
// must leave no next hop held. Tests count entries from an empty table, so those that loop over
// cases empty it after each round.
constexpr int L3EgressModeControl = 185;
constexpr uint32_t kMask16 = 0xffff0000u;

// Packs four octets with the first one highest, so ip(10, 1, 2, 3) is 0x0a010203. Each octet is
// cast before its shift, because 224 << 24 would not fit a signed int.
uint32_t ip(int a, int b, int c, int d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

// The builders fill every field a test may compare, and the helpers below them read module state
// directly, so they depend on the layout of _dsw_l3_module_data as well as on the API.
class L3HostRouteTest : public l3apitest::L3ApiTest {
  protected:
    // Two interfaces are enough for the by-interface deletes, which need one that matches the
    // pattern and one that does not.
    L3HostRouteTest() : L3ApiTest(2) {}
    // Also used to build lookup keys, where only the address matters and a successful find
    // overwrites the rest. Calls that keep the defaults give the same interface, MAC and port, so
    // hosts added that way share one next hop.
    static dsw_l3_host_t host(uint32_t addr, int intf = 1, uint8_t mac = 0x30, int port = 24) {
        dsw_l3_host_t h;
        dsw_l3_host_t_init(&h);
        h.ip_addr = addr;
        h.intf = intf;
        const uint8_t m[6] = {0x00, 0x00, 0x5e, 0x00, 0x53, mac};
        std::memcpy(h.mac_addr, m, 6);
        h.port_tgid = port;
        return h;
    }
    // The default MAC and port differ from those of host(), so a default route never shares a next
    // hop with a default host.
    static dsw_l3_route_t route(uint32_t addr, int len, int intf = 1, uint8_t mac = 0x40,
                                int port = 25) {
        dsw_l3_route_t r;
        dsw_l3_route_t_init(&r);
        r.ip_addr = addr;
        // Length 8 gives ~((1 << 24) - 1) = 0xff000000 and length 32 gives all ones. Length 0 is
        // taken apart because it would shift a 32-bit value by 32, which is undefined.
        r.ip_mask = len == 0 ? 0 : ~(len >= 32 ? 0u : (1u << (32 - len)) - 1u);
        r.intf = intf;
        const uint8_t m[6] = {0x00, 0x00, 0x5e, 0x00, 0x54, mac};
        std::memcpy(r.mac_addr, m, 6);
        r.port_tgid = port;
        return r;
    }
    static bool hostThere(uint32_t addr) {
        dsw_l3_host_t h = host(addr);
        return dsw_l3_host_find(0, &h) == 0;
    }
    // The rule position of a host or route, by the chip-family reads.
    static int hostSlot(uint32_t addr) {
        // Zeroed flags make this an IPv4 lookup. A result of -1 covers every failure, not just an
        // absent host.
        _dsw_l3_host_entry_t e = {};
        e.ip_addr = addr;
        return dsw_dov3_l3_get(0, &e) == 0 ? e.hw_index : -1;
    }
    static int routeSlot(uint32_t addr, int len) {
        _dsw_l3_route_entry_t e = {};
        e.ip_addr = addr;
        e.prefix_len = len;
        return dsw_dov3_defip_get(0, &e) == 0 ? e.hw_index : -1;
    }
    static uint32_t nhRefs(int idx) {
        return _dsw_l3_module_data[0]->nh_tbl.ext_arr[idx].ref_count;
    }
    static int nhInUse() {
        const _dsw_l3_tbl_t &t = _dsw_l3_module_data[0]->nh_tbl;
        int n = 0;
        // Counts distinct next hops with at least one reference, not the references themselves:
        // 254 hosts behind one next hop count as 1. Index 0 is left out because it is the reserved
        // next hop that local routes use, and idx_max is itself a valid index.
        for (int i = 1; i <= t.idx_max; ++i) n += t.ext_arr[i].ref_count != 0;
        return n;
    }
    // Marks a rule as hit, as a routed frame does: its counter position counts one.
    static void hit(int slot) {
        // The slot indexes the rule array unchecked, so it must come from a lookup that found its
        // entry, not the -1 of a failed one.
        const l3_fp_rule_t &r = _dsw_l3_module_data[0]->fp_info.rules[slot];
        // Which of the rule's two counter positions is used depends on bit 0x2 of its flags; the
        // count has to go into the one the rule uses to be read as a hit.
        const int pos = (r.flags & 0x2) ? 0 : 1;
        ASSERT_EQ(dsw_field_counter_set(0, r.eid, pos, 1), 0);
    }
    static std::vector<uint32_t> hostsWalked(uint32_t start = 1, uint32_t end = 254,
                                             int *rv = nullptr) {
        std::vector<uint32_t> got;
        // The lambda captures nothing, so the vector reaches it through the user-data pointer.
        // Returning 0 lets the walk go on.
        auto cb = [](int, int, dsw_l3_host_t *h, void *ud) {
            static_cast<std::vector<uint32_t> *>(ud)->push_back(h->ip_addr);
            return 0;
        };
        const int r = dsw_l3_host_traverse(0, 0, start, end, cb, &got);
        if (rv != nullptr) *rv = r;
        return got;
    }
};

// ---- hosts -----------------------------------------------------------------------------------

TEST_F(L3HostRouteTest, AHostIsAddedFoundAndRefusedTwice) {
    dsw_l3_host_t h = host(ip(10, 1, 2, 3));
    ASSERT_EQ(dsw_l3_host_add(0, &h), 0);
    // The key carries interface, MAC and port 0, so the values compared below can only have come
    // from the table.
    dsw_l3_host_t f = host(ip(10, 1, 2, 3), 0, 0, 0);
    ASSERT_EQ(dsw_l3_host_find(0, &f), 0);
    EXPECT_EQ(f.intf, 1);
    EXPECT_EQ(f.port_tgid, 24);
    EXPECT_EQ(std::memcmp(f.mac_addr, h.mac_addr, 6), 0);
    int modid = -1;
    ASSERT_EQ(dsw_stk_my_modid_get(0, &modid), 0);
    EXPECT_EQ(f.module, modid);
    EXPECT_EQ(f.flags & L3_HIT, 0u);
    EXPECT_EQ(nhInUse(), 1);
    const int slot = hostSlot(ip(10, 1, 2, 3));
    ASSERT_GE(slot, 0);
    // The next hop's index is taken from the rule itself, so that its reference count can be
    // checked after the refused add.
    const int nh = _dsw_l3_module_data[0]->fp_info.rules[slot].nh;

    // A second add without L3_REPLACE must change nothing: the host count stays 1 and the next hop
    // keeps one reference, so any reference taken on the way is given back.
    EXPECT_EQ(dsw_l3_host_add(0, &h), SOC_E_EXISTS);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 1);
    EXPECT_EQ(nhRefs(nh), 1u);
    EXPECT_EQ(nhInUse(), 1);

    // The entry filled in by the find serves as the delete key. Its next hop had no other user, so
    // it is freed with the host.
    ASSERT_EQ(dsw_l3_host_delete(0, &f), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 0);
    EXPECT_EQ(nhInUse(), 0);
    EXPECT_EQ(dsw_l3_host_delete(0, &f), SOC_E_NOT_FOUND);
}

TEST_F(L3HostRouteTest, MulticastKeysAreRefusedAndTheLastUnicastAddressIsAHost) {
    dsw_l3_host_t v4 = host(ip(224, 1, 1, 1));
    dsw_l3_host_t v6 = host(0);
    v6.flags = L3_IP6;
    v6.ip6_addr[0] = 0xff;
    v6.ip6_addr[1] = 0x02;
    v6.ip6_addr[15] = 0x01;
    for (dsw_l3_host_t *h : {&v4, &v6}) {
        EXPECT_EQ(dsw_l3_host_find(0, h), SOC_E_UNAVAIL);
        EXPECT_EQ(dsw_l3_host_add(0, h), SOC_E_UNAVAIL);
        EXPECT_EQ(dsw_l3_host_delete(0, h), SOC_E_UNAVAIL);
        // The replace form is tried on a copy, so the key in the list keeps its flags. It must be
        // refused as unavailable too, not answered with a not-found.
        dsw_l3_host_t r = *h;
        r.flags |= L3_REPLACE;
        EXPECT_EQ(dsw_l3_host_add(0, &r), SOC_E_UNAVAIL);
    }
    EXPECT_EQ(nhInUse(), 0);
    dsw_l3_host_t top = host(ip(223, 255, 255, 255));
    ASSERT_EQ(dsw_l3_host_add(0, &top), 0);
    EXPECT_TRUE(hostThere(ip(223, 255, 255, 255)));
}

TEST_F(L3HostRouteTest, AReplaceKeepsTheSlotAndReleasesTheOldNextHop) {
    dsw_l3_host_t h = host(ip(10, 1, 2, 3), 1, 0x30, 24);
    ASSERT_EQ(dsw_l3_host_add(0, &h), 0);
    // A second host with its own next hop makes the count 2, and it must be undisturbed by the
    // replace of the first.
    dsw_l3_host_t other = host(ip(10, 1, 2, 4), 2, 0x31, 26);
    ASSERT_EQ(dsw_l3_host_add(0, &other), 0);
    const int slot = hostSlot(ip(10, 1, 2, 3));
    const int old_nh = _dsw_l3_module_data[0]->fp_info.rules[slot].nh;

    // Interface, MAC and port all change, so the replace needs a new next hop. Taking that one and
    // dropping the old leaves two in use; a total of 3 would mean the old reference leaked.
    dsw_l3_host_t r = host(ip(10, 1, 2, 3), 2, 0x32, 27);
    r.flags = L3_REPLACE;
    ASSERT_EQ(dsw_l3_host_add(0, &r), 0);
    EXPECT_EQ(hostSlot(ip(10, 1, 2, 3)), slot);
    EXPECT_EQ(nhRefs(old_nh), 0u);
    EXPECT_EQ(nhInUse(), 2);
    dsw_l3_host_t f = host(ip(10, 1, 2, 3));
    ASSERT_EQ(dsw_l3_host_find(0, &f), 0);
    EXPECT_EQ(f.intf, 2);
    EXPECT_EQ(f.port_tgid, 27);
    EXPECT_EQ(f.mac_addr[5], 0x32);
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 2);

    // A replace of a host that is not there is no add: the route table has no such /32 either.
    dsw_l3_host_t none = host(ip(10, 9, 9, 9));
    // This key has the default next hop, which the replace above released. If the failed call kept
    // a reference to it, the count below would be 3.
    none.flags = L3_REPLACE | L3_HOST_AS_ROUTE;
    EXPECT_EQ(dsw_l3_host_add(0, &none), SOC_E_NOT_FOUND);
    EXPECT_EQ(nhInUse(), 2);
}

TEST_F(L3HostRouteTest, DeleteByNetworkRemovesExactlyTheHostsOfThePrefix) {
    const std::vector<uint32_t> all = {ip(10, 1, 2, 3), ip(10, 1, 255, 1), ip(10, 1, 0, 0),
                                       ip(10, 2, 0, 1), ip(11, 1, 2, 3),   ip(10, 0, 255, 255)};
    for (uint32_t a : all) {
        dsw_l3_host_t h = host(a);
        ASSERT_EQ(dsw_l3_host_add(0, &h), 0);
    }
    dsw_l3_route_t net;
    dsw_l3_route_t_init(&net);
    net.ip_addr = ip(10, 1, 2, 3);
    net.ip_mask = kMask16;
    ASSERT_EQ(dsw_l3_host_delete_by_network(0, &net), 0);
    for (uint32_t a : all) {
        EXPECT_EQ(hostThere(a), (a & kMask16) != ip(10, 1, 0, 0)) << std::hex << a;
    }
    EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 3);
}

TEST_F(L3HostRouteTest, DeleteByInterfaceAndItsNegation) {
    struct Case {
        const char *what;
        uint32_t flags;
        bool on1, on2, cpu;  // which hosts stay
    };
    for (const Case &c :
         {Case{"plain", 0, false, true, true}, Case{"negated", L3_NEGATE, true, false, false}}) {
        dsw_l3_host_t a = host(ip(10, 0, 0, 1), 1);
        dsw_l3_host_t b = host(ip(10, 0, 0, 2), 2, 0x31, 26);
        // Built with interface 1 like the first host, but L3_L2TOCPU takes it off that interface:
        // the plain delete for interface 1 leaves it, and the negated one removes it.
        dsw_l3_host_t cpu = host(ip(10, 0, 0, 3));
        cpu.flags = L3_L2TOCPU;
        for (dsw_l3_host_t *h : {&a, &b, &cpu}) ASSERT_EQ(dsw_l3_host_add(0, h), 0) << c.what;
        dsw_l3_host_t pattern;
        dsw_l3_host_t_init(&pattern);
        pattern.intf = 1;
        pattern.flags = c.flags;
        ASSERT_EQ(dsw_l3_host_delete_by_interface(0, &pattern), 0) << c.what;
        EXPECT_EQ(hostThere(ip(10, 0, 0, 1)), c.on1) << c.what;
        EXPECT_EQ(hostThere(ip(10, 0, 0, 2)), c.on2) << c.what;
        EXPECT_EQ(hostThere(ip(10, 0, 0, 3)), c.cpu) << c.what;
        // Clears what the round left. After the plain round two hosts are still there, and adding
        // them again in the next round would give SOC_E_EXISTS.
        ASSERT_EQ(dsw_l3_host_delete_all(0, nullptr), 0);
        EXPECT_EQ(_dsw_l3_bk_info[0].l3_ip4_count, 0);
        EXPECT_EQ(nhInUse(), 0) << c.what;
    }
}

TEST_F(L3HostRouteTest, AgeKeepsAndClearsHitHostsAndDeletesTheRest) {
    const uint32_t a = ip(10, 0, 0, 1), b = ip(10, 0, 0, 2), c = ip(10, 0, 0, 3);
    for (uint32_t x : {a, b, c}) {
        dsw_l3_host_t h = host(x);
        ASSERT_EQ(dsw_l3_host_add(0, &h), 0);
    }
    // Two of the three hosts are marked, so the first pass has hosts to keep and one to delete.
    hit(hostSlot(a));
    hit(hostSlot(b));
    // Static so that the captureless callback can use it. It outlives the test body, hence the
    // clear before each use.
    static std::vector<uint32_t> aged;
    aged.clear();
    auto cb = [](int, int, dsw_l3_host_t *h, void *) {
        aged.push_back(h->ip_addr);
        EXPECT_EQ(h->intf, 0);  // the key only
        return 0;
    };
    ASSERT_EQ(dsw_l3_host_age(0, L3_HIT, cb, nullptr), 0);
    EXPECT_EQ(aged, std::vector<uint32_t>{c});
    EXPECT_TRUE(hostThere(a));
    EXPECT_TRUE(hostThere(b));
    dsw_l3_host_t f = host(a);
    ASSERT_EQ(dsw_l3_host_find(0, &f), 0);
    EXPECT_EQ(f.flags & L3_HIT, 0u);  // cleared by the pass
    // Only the first host is marked again. The second was spared by the first pass but lost its
    // hit there, so this pass deletes it: a host must be hit between two passes to stay.
    hit(hostSlot(a));
    aged.clear();
    ASSERT_EQ(dsw_l3_host_age(0, L3_HIT, cb, nullptr), 0);
    EXPECT_EQ(aged, std::vector<uint32_t>{b});
    EXPECT_TRUE(hostThere(a));
    // Without a hit flag every host goes.
    aged.clear();
    ASSERT_EQ(dsw_l3_host_age(0, 0, cb, nullptr), 0);
    EXPECT_EQ(aged, std::vector<uint32_t>{a});
    // All three hosts shared one next hop, so it becomes free only when the last of them is gone.
    EXPECT_EQ(nhInUse(), 0);
}

TEST_F(L3HostRouteTest, TraverseNumbersTheHostsOfTheWindow) {
    // Starts at 1 so that the 0 checked below must come from the call: walking an empty table
    // succeeds and reports nothing.
    int rv = 1;
    EXPECT_TRUE(hostsWalked(1, 254, &rv).empty());
    EXPECT_EQ(rv, 0);
    const std::vector<uint32_t> all = {ip(10, 0, 0, 1), ip(10, 0, 0, 2), ip(10, 0, 0, 3),
                                       ip(10, 0, 0, 4)};
    for (uint32_t a : all) {
        dsw_l3_host_t h = host(a);
        ASSERT_EQ(dsw_l3_host_add(0, &h), 0);
    }
    // An IPv6 host, 2000::1, beside the four IPv4 ones, to show that each walk numbers only its
    // own family.
    dsw_l3_host_t v6 = host(0);
    v6.flags = L3_IP6;
    v6.ip6_addr[0] = 0x20;
    v6.ip6_addr[15] = 1;
    ASSERT_EQ(dsw_l3_host_add(0, &v6), 0);
    static std::vector<int> numbers;
    numbers.clear();
    std::vector<uint32_t> got;
    auto cb = [](int, int n, dsw_l3_host_t *h, void *ud) {
        numbers.push_back(n);
        static_cast<std::vector<uint32_t> *>(ud)->push_back(h->ip_addr);
        EXPECT_EQ(h->intf, 1);
        EXPECT_EQ(h->port_tgid, 24);
        return 0;
    };
    // Numbers start at 1 and both ends of the window are included, so 2 to 3 gives the second and
    // third hosts added.
    ASSERT_EQ(dsw_l3_host_traverse(0, 0, 2, 3, cb, &got), 0);
    EXPECT_EQ(numbers, (std::vector<int>{2, 3}));
    EXPECT_EQ(got, (std::vector<uint32_t>{all[1], all[2]}));
    // A window that ends before it starts, and one that ends at 255, past the 254 rules, are both
    // refused as not found.
    EXPECT_EQ(dsw_l3_host_traverse(0, 0, 5, 3, cb, &got), SOC_E_NOT_FOUND);
    EXPECT_EQ(dsw_l3_host_traverse(0, 0, 1, 255, cb, &got), SOC_E_NOT_FOUND);
    numbers.clear();
    // The single IPv6 host is number 1, not 5, as the IPv4 hosts are not counted in this walk.
    ASSERT_EQ(dsw_l3_host_traverse(0, L3_IP6, 1, 254, cb, &got), 0);
    EXPECT_EQ(numbers, std::vector<int>{1});
}

TEST_F(L3HostRouteTest, HostsAndRoutesShareTheRuleSlots) {
    // 254 hosts fill the rules; the next, placed as a route or not, finds no rule either.
    for (int i = 0; i < 254; ++i) {
        dsw_l3_host_t h = host(ip(10, 0, i / 250, 1 + i % 250));
        ASSERT_EQ(dsw_l3_host_add(0, &h), 0) << i;
    }
    EXPECT_EQ(nhInUse(), 1);
    for (uint32_t flags : {0u, L3_HOST_AS_ROUTE}) {
        dsw_l3_host_t h = host(ip(10, 9, 0, 1));
        h.flags = flags;
        EXPECT_EQ(dsw_l3_host_add(0, &h), SOC_E_FULL) << flags;
    }
    // This route's next hop differs from the one the hosts share, so the count of 1 below shows
    // that the refused add did not keep it.
    dsw_l3_route_t r = route(ip(20, 0, 0, 0), 8);
    EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_FULL);
    EXPECT_EQ(nhInUse(), 1);
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 0);
    ASSERT_EQ(dsw_l3_host_delete_all(0, nullptr), 0);

    // 200 routes and 54 hosts fill them the same way.
    for (int i = 0; i < 200; ++i) {
        dsw_l3_route_t rt = route(ip(20, i, 0, 0), 16);
        ASSERT_EQ(dsw_l3_route_add(0, &rt), 0) << i;
    }
    // 200 + 54 = 254, so the next host finds the table full just as it did with hosts alone.
    for (int i = 0; i < 54; ++i) {
        dsw_l3_host_t h = host(ip(10, 0, 0, 1 + i));
        ASSERT_EQ(dsw_l3_host_add(0, &h), 0) << i;
    }
    dsw_l3_host_t h = host(ip(10, 9, 0, 1));
    EXPECT_EQ(dsw_l3_host_add(0, &h), SOC_E_FULL);
    dsw_l3_info_t info;
    ASSERT_EQ(dsw_l3_info(0, &info), 0);
    // The uneven split of 54 and 200 makes swapped host and route figures visible.
    EXPECT_EQ(info.words[14], 54);
    EXPECT_EQ(info.words[15], 200);
    EXPECT_EQ(info.words[8], 54);
    EXPECT_EQ(info.words[9], 200);
}

// ---- routes ----------------------------------------------------------------------------------

TEST_F(L3HostRouteTest, ARouteTwiceAndItsReplace) {
    dsw_l3_route_t r = route(ip(10, 0, 0, 0), 8, 1, 0x40, 25);
    ASSERT_EQ(dsw_l3_route_add(0, &r), 0);
    // A /16 inside the /8, with its own next hop. The replace of the /8 below must neither move
    // its rule nor touch this one.
    dsw_l3_route_t low = route(ip(10, 1, 0, 0), 16, 2, 0x41, 26);
    ASSERT_EQ(dsw_l3_route_add(0, &low), 0);
    EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_EXISTS);
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 2);
    EXPECT_EQ(nhInUse(), 2);
    const int slot = routeSlot(ip(10, 0, 0, 0), 8);
    const int old_nh = _dsw_l3_module_data[0]->fp_info.rules[slot].nh;

    dsw_l3_route_t rep = route(ip(10, 0, 0, 0), 8, 2, 0x42, 27);
    // The new next hop takes the place of the old, so two stay in use: this one and that of the
    // /16.
    rep.flags = L3_REPLACE;
    ASSERT_EQ(dsw_l3_route_add(0, &rep), 0);
    EXPECT_EQ(routeSlot(ip(10, 0, 0, 0), 8), slot);
    EXPECT_EQ(nhRefs(old_nh), 0u);
    EXPECT_EQ(nhInUse(), 2);
    // Interface, MAC and port are 0 in the key, so what is compared next was filled in by the
    // read.
    dsw_l3_route_t g = route(ip(10, 0, 0, 0), 8, 0, 0, 0);
    ASSERT_EQ(dsw_l3_route_get(0, &g), 0);
    EXPECT_EQ(g.intf, 2);
    EXPECT_EQ(g.port_tgid, 27);
    EXPECT_EQ(g.mac_addr[5], 0x42);
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 2);

    ASSERT_EQ(dsw_l3_route_delete(0, &g), 0);
    EXPECT_EQ(dsw_l3_route_get(0, &g), SOC_E_NOT_FOUND);
    EXPECT_EQ(nhInUse(), 1);
}

TEST_F(L3HostRouteTest, ALocalRouteReadsAsTheCpu) {
    // The builder still sets interface 1, a MAC and port 25, but with L3_LOCAL_ROUTE none of them
    // is kept, as the read below shows.
    dsw_l3_route_t r = route(ip(192, 0, 2, 0), 24);
    r.flags = L3_LOCAL_ROUTE;
    ASSERT_EQ(dsw_l3_route_add(0, &r), 0);
    EXPECT_EQ(nhInUse(), 0);  // the reserved next hop 0
    // Port 7 is a marker: the 0 expected below proves that the read wrote the field.
    dsw_l3_route_t g = route(ip(192, 0, 2, 0), 24, 0, 0, 7);
    ASSERT_EQ(dsw_l3_route_get(0, &g), 0);
    EXPECT_TRUE(g.flags & L3_LOCAL_ROUTE);
    EXPECT_EQ(g.port_tgid, 0);
    EXPECT_EQ(g.intf, 255);
    int modid = -1;
    ASSERT_EQ(dsw_stk_my_modid_get(0, &modid), 0);
    EXPECT_EQ(g.module, modid);
    const uint8_t zero[6] = {};
    EXPECT_EQ(std::memcmp(g.mac_addr, zero, 6), 0);
}

TEST_F(L3HostRouteTest, PrefixLengthsPastTheFamilyAreRefusedBeforeTheTable) {
    for (const uint32_t fam : {0u, L3_IP6}) {
        _dsw_l3_route_entry_t e = {};
        e.flags = fam;
        // One past the longest prefix of each family: 32 bits for IPv4 and 128 for IPv6.
        e.prefix_len = fam ? 129 : 33;
        // 77 here and -1 in the path count are markers that a refused call has to leave as they
        // are.
        e.hw_index = 77;
        _dsw_l3_route_entry_t paths[2];
        int n = -1;
        EXPECT_EQ(dsw_dov3_defip_get(0, &e), SOC_E_PARAM);
        EXPECT_EQ(dsw_dov3_defip_add(0, &e), SOC_E_PARAM);
        EXPECT_EQ(dsw_dov3_defip_del(0, &e), SOC_E_PARAM);
        EXPECT_EQ(dsw_dov3_defip_ecmp_get_all(0, &e, paths, 2, &n), SOC_E_PARAM);
        EXPECT_EQ(e.hw_index, 77);  // untouched: no slot was asked
        EXPECT_EQ(n, -1);
    }
    EXPECT_EQ(nhInUse(), 0);
}

TEST_F(L3HostRouteTest, TraverseReportsTheWindowWithMasks) {
    const int lens[5] = {0, 8, 16, 24, 32};
    for (int len : lens) {
        dsw_l3_route_t r = route(len == 0 ? 0 : ip(10, 1, 2, 3) & ~((1ull << (32 - len)) - 1), len);
        ASSERT_EQ(dsw_l3_route_add(0, &r), 0) << len;
    }
    static std::vector<dsw_l3_route_t> got;
    auto cb = [](int, int, dsw_l3_route_t *r, void *) {
        got.push_back(*r);
        return 0;
    };
    got.clear();
    // A window smaller than the table stops at its end: two of the five routes are reported.
    ASSERT_EQ(dsw_l3_route_traverse(0, 0, 1, 2, cb, nullptr), 0);
    EXPECT_EQ(got.size(), 2u);
    got.clear();
    ASSERT_EQ(dsw_l3_route_traverse(0, 0, 1, 5, cb, nullptr), 0);
    ASSERT_EQ(got.size(), 5u);
    bool saw0 = false, saw32 = false;
    for (const dsw_l3_route_t &r : got) {
        EXPECT_EQ(r.intf, 1);
        EXPECT_EQ(r.port_tgid, 25);
        // The default route and the /32 are the two extremes of turning a length back into a mask,
        // and the flags make sure that both were really seen.
        if (r.ip_addr == 0) {
            saw0 = true;
            EXPECT_EQ(r.ip_mask, 0u);
        }
        if (r.ip_addr == ip(10, 1, 2, 3)) {
            saw32 = true;
            EXPECT_EQ(r.ip_mask, 0xffffffffu);
        }
    }
    EXPECT_TRUE(saw0);
    EXPECT_TRUE(saw32);
    got.clear();
    // With no IPv6 routes the walk succeeds without calling back, although the window asks for
    // five.
    ASSERT_EQ(dsw_l3_route_traverse(0, L3_IP6, 1, 5, cb, nullptr), 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(L3HostRouteTest, InEgressModeRoutesReportTheirEgressObjects) {
    // In this mode a route names an egress object by its id in the interface field, and the
    // traverse gives the same id back there.
    ASSERT_EQ(dsw_switch_control_set(0, L3EgressModeControl, 1), 0);
    dsw_l3_egress_t e;
    dsw_l3_egress_t_init(&e);
    e.intf = 1;
    e.port = 25;
    e.mac_addr[5] = 0x44;
    int id = 0;
    ASSERT_EQ(dsw_l3_egress_create(0, 0, &e, &id), 0);
    for (int i = 0; i < 3; ++i) {
        dsw_l3_route_t r = route(ip(30, i, 0, 0), 16, id);
        ASSERT_EQ(dsw_l3_route_add(0, &r), 0);
    }
    static std::vector<int> intfs;
    intfs.clear();
    auto cb = [](int, int, dsw_l3_route_t *r, void *) {
        intfs.push_back(r->intf);
        return 0;
    };
    // Three routes use the object and the window takes the first two, so the id must appear
    // exactly twice.
    ASSERT_EQ(dsw_l3_route_traverse(0, 0, 1, 2, cb, nullptr), 0);
    EXPECT_EQ(intfs, (std::vector<int>{id, id}));
    dsw_l3_route_t r = route(ip(30, 0, 0, 0), 16, id);
    // The refused second add must not leave an extra reference on the egress object, or the
    // destroy at the end would not succeed.
    EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_EXISTS);
    ASSERT_EQ(dsw_l3_route_delete_all(0, nullptr), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 0);
    ASSERT_EQ(dsw_l3_egress_destroy(0, id), 0);  // no route keeps a reference
}

TEST_F(L3HostRouteTest, RouteAgeDeletesTheUnhitAndClearsTheHit) {
    dsw_l3_route_t a = route(ip(10, 0, 0, 0), 8);
    dsw_l3_route_t b = route(ip(11, 0, 0, 0), 8);
    ASSERT_EQ(dsw_l3_route_add(0, &a), 0);
    ASSERT_EQ(dsw_l3_route_add(0, &b), 0);
    hit(routeSlot(ip(10, 0, 0, 0), 8));
    static std::vector<dsw_l3_route_t> aged;
    aged.clear();
    auto cb = [](int, int, dsw_l3_route_t *r, void *) {
        aged.push_back(*r);
        return 0;
    };
    // Hit routes are spared although the flags are 0, unlike dsw_l3_host_age, where flags of 0
    // remove every host.
    ASSERT_EQ(dsw_l3_route_age(0, 0, cb, nullptr), 0);
    ASSERT_EQ(aged.size(), 1u);
    EXPECT_EQ(aged[0].ip_addr, ip(11, 0, 0, 0));
    // For a route the key includes the mask, so the callback gets it along with the address, while
    // interface and port stay 0.
    EXPECT_EQ(aged[0].ip_mask, 0xff000000u);
    EXPECT_EQ(aged[0].intf, 0);  // the key only
    EXPECT_EQ(aged[0].port_tgid, 0);
    EXPECT_GE(routeSlot(ip(10, 0, 0, 0), 8), 0);
    aged.clear();
    ASSERT_EQ(dsw_l3_route_age(0, 0, cb, nullptr), 0);  // its hit was cleared
    ASSERT_EQ(aged.size(), 1u);
    EXPECT_EQ(aged[0].ip_addr, ip(10, 0, 0, 0));
    EXPECT_EQ(_dsw_l3_bk_info[0].defip_ip4_count, 0);
    EXPECT_EQ(nhInUse(), 0);
}

TEST_F(L3HostRouteTest, RouteDeleteByInterfaceAndItsNegation) {
    struct Case {
        const char *what;
        uint32_t flags;
        bool on1, on2, local;
    };
    for (const Case &c :
         {Case{"plain", 0, false, true, true}, Case{"negated", L3_NEGATE, true, false, false}}) {
        dsw_l3_route_t a = route(ip(10, 0, 0, 0), 8, 1);
        dsw_l3_route_t b = route(ip(11, 0, 0, 0), 8, 2, 0x41, 26);
        // Interface 1 is set here as well, but a local route does not count as being on it: it
        // stays in the plain case and goes in the negated one.
        dsw_l3_route_t l = route(ip(12, 0, 0, 0), 8);
        l.flags = L3_LOCAL_ROUTE;
        for (dsw_l3_route_t *r : {&a, &b, &l}) ASSERT_EQ(dsw_l3_route_add(0, r), 0) << c.what;
        dsw_l3_route_t pattern;
        dsw_l3_route_t_init(&pattern);
        pattern.intf = 1;
        pattern.flags = c.flags;
        ASSERT_EQ(dsw_l3_route_delete_by_interface(0, &pattern), 0) << c.what;
        EXPECT_EQ(routeSlot(ip(10, 0, 0, 0), 8) >= 0, c.on1) << c.what;
        EXPECT_EQ(routeSlot(ip(11, 0, 0, 0), 8) >= 0, c.on2) << c.what;
        EXPECT_EQ(routeSlot(ip(12, 0, 0, 0), 8) >= 0, c.local) << c.what;
        // Removes the survivors, so that the next round can add the same three prefixes and the
        // next-hop count can be checked for leaks.
        ASSERT_EQ(dsw_l3_route_delete_all(0, nullptr), 0);
        EXPECT_EQ(nhInUse(), 0) << c.what;
    }
}

TEST_F(L3HostRouteTest, MultipathIsNotOfferedAndARouteHasOnePath) {
    dsw_l3_route_t r = route(ip(10, 0, 0, 0), 8);
    r.flags = L3_MULTIPATH;
    EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_UNAVAIL);
    EXPECT_EQ(nhInUse(), 0);
    // Setting a path limit is refused, but reading it works and gives 0; the -1 put in beforehand
    // shows that the value was written.
    EXPECT_EQ(dsw_l3_route_max_ecmp_set(0, 4), SOC_E_UNAVAIL);
    int max = -1;
    ASSERT_EQ(dsw_l3_route_max_ecmp_get(0, &max), 0);
    EXPECT_EQ(max, 0);
    r.flags = 0;
    ASSERT_EQ(dsw_l3_route_add(0, &r), 0);
    _dsw_l3_route_entry_t e = {};
    e.ip_addr = ip(10, 0, 0, 0);
    e.prefix_len = 8;
    ASSERT_EQ(dsw_dov3_defip_get(0, &e), 0);
    EXPECT_EQ(e.ecmp, 0);
    dsw_l3_route_t paths[4];
    int n = 0;
    // There is room for four paths and one is returned: the multipath read also serves an ordinary
    // route, giving its only next hop.
    ASSERT_EQ(dsw_l3_route_multipath_get(0, &r, paths, 4, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(paths[0].port_tgid, 25);
    EXPECT_EQ(paths[0].intf, 1);
}

}  // namespace
