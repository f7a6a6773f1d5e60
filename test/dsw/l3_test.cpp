// The L3 layer over unit 0: the start-up and its records, the API's argument checks, interfaces,
// next hops and egress objects over the unit's hardware operations, and the ECMP groups over
// fixture ECMP slots (this chip has no ECMP table).
#include <cstring>
#include <map>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/l3/l3.h"
#include "dsw/l3/l3_api.h"
#include "dsw/mdsw.h"
#include "dsw/port/port.h"
#include "dsw/switch_control.h"
#include "soc/drv/cm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/dsw/dsw_fixture.h"

namespace {

using dswtest::DswTest;

// Number of the switch control that turns egress-object mode on and off. The tests see it take 0
// and 1, refuse 2 with SOC_E_PARAM, and answer SOC_E_INIT once L3 is cleaned up.
constexpr int L3EgressModeControl = 185;
// Last index of the 256-entry interface table. The start-up keeps it for itself and counts it as
// used, which is why intf_used_count is 1 and not 0 when no test interface exists.
constexpr int CPU_INTF = 255;

// The buffer is sized for the widest table entry, so one helper serves every table. The read is
// checked with EXPECT because gtest's ASSERT macros return void and do not compile in a function
// that returns a value.
uint32_t memField(soc_mem_t mem, int index, soc_field_t f) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
    return soc_mem_field32_get(0, mem, e, f);
}

// ECMP groups kept by the fixture: group -> its next-hop list.
std::map<int, std::vector<int>> &ecmpGroups() {
    // The hardware slots are plain function pointers and cannot carry state, so they meet in this
    // one map. It outlives a test, hence the clear in TearDown.
    static std::map<int, std::vector<int>> g;
    return g;
}

// `first` is an index into the member table, not a group number: with 4 paths per group, first 8
// is group 2. The answer is padded with zeros, so a group holding {2, 3} read with max 4 gives 2,
// 3, 0, 0.
int fxEcmpGet(int unit, int first, int max, int *list) {
    const int p = _dsw_l3_module_data[unit]->ecmp_max_paths;
    // For a group that was not added, operator[] makes an empty list, so the read gives zeros
    // instead of an error. The empty entry then stays until the group is deleted or the map is
    // cleared.
    const std::vector<int> &v = ecmpGroups()[first / p];
    for (int i = 0; i < max; ++i) list[i] = i < static_cast<int>(v.size()) ? v[i] : 0;
    return 0;
}

// Replaces the group's whole list, so adding or removing one member arrives here as a complete new
// list.
int fxEcmpAdd(int unit, int grp, int *list) {
    const int p = _dsw_l3_module_data[unit]->ecmp_max_paths;
    std::vector<int> v;
    // A 0 ends the list, as next hop 0 is not used as a member. The bound is tested first, so a
    // list with all p paths filled needs no 0 after it.
    for (int i = 0; i < p && list[i] != 0; ++i) v.push_back(list[i]);
    ecmpGroups()[grp] = v;
    return 0;
}

int fxEcmpDel(int, int grp) {
    ecmpGroups().erase(grp);
    return 0;
}

// Accepts any size and keeps nothing. The slot has to be filled and answer 0 for the group table
// set-up that the ECMP tests run.
int fxEcmpSize(int, int) {
    return 0;
}

// Starts unit 0 before each test and undoes the L3 layer after it. The static helpers build
// records that differ only in the values a test cares about, and read the reference counts the
// next-hop tests compare.
class L3Test : public DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        // The tests use _dsw_l3_module_data[0] without checking it. A fatal failure here makes
        // gtest skip the test body, so they don't run on a record that was not set up.
        ASSERT_EQ(_dsw_l3_bk_info[0].l3_initialized, 1);
        saved_ = l3_rp_hw_ops;  // filled by the first start-up; a test may set ECMP slots
    }
    void TearDown() override {
        // The clean-up runs first, while the vector still has the slots the test worked with and
        // the group map still has its lists. Only then are both put back.
        dsw_l3_cleanup(0);
        l3_rp_hw_ops = saved_;
        ecmpGroups().clear();
        DswTest::TearDown();
    }
    // An ASSERT that fails here leaves only this helper; the calling test is marked failed but
    // goes on to its next line.
    static void egressMode(int on) {
        ASSERT_EQ(dsw_switch_control_set(0, L3EgressModeControl, on), 0);
    }
    // With flags 0 the create picks the index itself and writes it to intf_id. For calls that look
    // up by id the other fields don't matter, so intf(0, 0, 0, 7) serves as the key for index 7.
    static dsw_l3_intf_t intf(int vlan, uint8_t last, uint32_t flags = 0, int id = 0) {
        dsw_l3_intf_t i;
        dsw_l3_intf_t_init(&i);
        const uint8_t mac[6] = {0x00, 0x10, 0x18, 0x00, 0x00, last};
        std::memcpy(i.mac_addr, mac, 6);
        i.vlan = static_cast<dsw_vlan_t>(vlan);
        i.flags = flags;
        i.intf_id = id;
        return i;
    }
    // Two calls with the same arguments give equal descriptions, which the sharing and find checks
    // rely on. The interface need not exist: EgressObjects builds on interface 1 without creating
    // it.
    static dsw_l3_egress_t egress(int intf, int port, uint8_t last = 0x22) {
        dsw_l3_egress_t e;
        dsw_l3_egress_t_init(&e);
        const uint8_t mac[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, last};
        std::memcpy(e.mac_addr, mac, 6);
        e.intf = intf;
        e.port = port;
        return e;
    }
    // Reads the software table, not the chip. There is no bounds check, so idx must lie in 0 to
    // 255 and L3 must be initialized. One count belongs to the object or the start-up, and each
    // user adds one more.
    static uint32_t nhCount(int idx) {
        return _dsw_l3_module_data[0]->nh_tbl.ext_arr[idx].ref_count;
    }
    // l3_rp_hw_ops is global and a later start-up does not refill it, so slots set by one test
    // would reach the next without this copy.
    _dsw_l3_hw_calls_t saved_{};
};

// What the unit's start-up leaves: the table sizes, the reserved interface and next hop, the
// per-port enables, egress-object mode off, the Rorori vector.
TEST_F(L3Test, StartUpRecordsAndReservedEntries) {
    dsw_l3_info_t info;
    dsw_l3_info_t_init(&info);
    ASSERT_EQ(dsw_l3_info(0, &info), 0);
    EXPECT_EQ(info.words[2], 256);
    EXPECT_EQ(info.words[7], 1);
    EXPECT_EQ(info.words[4], 254);
    EXPECT_EQ(info.words[5], 254);
    EXPECT_EQ(info.words[6], 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].ecmp_table_size, 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].nh_table_size, 256);
    EXPECT_EQ(_dsw_l3_bk_info[0].tnl_init_table_size, 7);
    EXPECT_EQ(_dsw_l3_bk_info[0].dscp_map_count, 2);
    // With an ECMP table size of 0 there are no groups to track, so no array is allocated.
    EXPECT_EQ(_dsw_l3_module_data[0]->ecmp_grp_tbl.ext_arr, nullptr);

    EXPECT_EQ(memField(EGR_L3_INTFm, CPU_INTF, L2_SWITCHf), 1u);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, EGR_L3_INTFm, COPYNO_ALL, CPU_INTF, e), 0);
    uint8_t mac[6];
    soc_mem_mac_addr_get(0, EGR_L3_INTFm, e, MAC_ADDRESSf, mac);
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::memcmp(mac, bcast, 6), 0);
    int my_mod = -1;
    ASSERT_EQ(dsw_stk_my_modid_get(0, &my_mod), 0);
    // Next hop 0 leads to port 0 of this unit's own module, the CPU. The count of 1 checked below
    // keeps its index taken, so the first next hop a test creates gets index 1.
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 0, MODULE_IDf), static_cast<uint32_t>(my_mod));
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 0, PORT_TGIDf), 0u);
    EXPECT_EQ(nhCount(0), 1u);

    // Every front port but the stacking ports, whose control answers -16.
    int enabled = 0;
    for (int port = 1; port < 54; ++port) {
        if (!_dsw_pbmp_member(SOC_INFO(0).port.bitmap, port) || IS_ST_PORT(0, port)) continue;
        EXPECT_EQ(memField(PORT_TABm, port, V4L3_ENABLEf), 1u) << port;
        EXPECT_EQ(memField(PORT_TABm, port, V6L3_ENABLEf), 1u) << port;
        ++enabled;
    }
    // Without this the loop could skip every port and still pass.
    EXPECT_GT(enabled, 0);
    int mode = -1;
    ASSERT_EQ(dsw_switch_control_get(0, L3EgressModeControl, &mode), 0);
    EXPECT_EQ(mode, 0);
    // The module record points at the global vector itself, not at a copy. That is why the ECMP
    // tests can fill slots in l3_rp_hw_ops after the start-up and have them used at once.
    EXPECT_EQ(_dsw_l3_module_data[0]->hw_call, &l3_rp_hw_ops);
    EXPECT_EQ(l3_rp_hw_ops.intf_vrf_get, nullptr);
    EXPECT_EQ(l3_rp_hw_ops.ecmp_grp_add, nullptr);

    // free_lpm starts at -1 so that the expected 0 can only come from the call.
    int free_intf = 0, free_hosts = 0, free_routes = 0, free_lpm = -1;
    ASSERT_EQ(dsw_l3_status(0, &free_intf, &free_hosts, &free_routes, &free_lpm), 0);
    EXPECT_EQ(free_intf, 255);
    EXPECT_EQ(free_hosts, 254);
    EXPECT_EQ(free_routes, 254);
    EXPECT_EQ(free_lpm, 0);
}

// Hosts and routes share the 254 routing rules: each one taken is free for neither.
TEST_F(L3Test, StatusCountsSharedRoutingRules) {
    // The counters are set by hand, which stands for three hosts and two routes without writing
    // any rule.
    _dsw_l3_bk_info[0].l3_ip4_count = 3;
    _dsw_l3_bk_info[0].defip_ip4_count = 2;
    int free_hosts = 0, free_routes = 0;
    ASSERT_EQ(dsw_l3_status(0, nullptr, &free_hosts, &free_routes, nullptr), 0);
    // 254 rules less 3 hosts less 2 routes leaves 249, the same figure for both kinds.
    EXPECT_EQ(free_hosts, 249);
    EXPECT_EQ(free_routes, 249);
    // The info record shows the two counters apart, 3 and 2, where the status call takes both off
    // one total.
    dsw_l3_info_t info;
    ASSERT_EQ(dsw_l3_info(0, &info), 0);
    EXPECT_EQ(info.words[14], 3);
    EXPECT_EQ(info.words[15], 2);
    EXPECT_EQ(info.words[8], 3);
    // No rules stand behind these counts, so they go back to 0 before the clean-up in TearDown
    // works on the records.
    _dsw_l3_bk_info[0].l3_ip4_count = 0;
    _dsw_l3_bk_info[0].defip_ip4_count = 0;
}

// A second set-up keeps the buffers, clears the counts and the mode, and gives next hop 0 a
// count of 1 again; the unit's second start-up leaves the vector as it was.
TEST_F(L3Test, SecondSetUpReusesBuffers) {
    // The mode, an interface and an extra count on next hop 0 are changed first, so that the
    // second set-up has something visible to reset.
    egressMode(1);
    dsw_l3_intf_t a = intf(10, 1);
    ASSERT_EQ(dsw_l3_intf_create(0, &a), 0);
    // Raises the count to 2; the 1 expected after the set-up therefore shows a reset and not an
    // untouched value.
    ++_dsw_l3_module_data[0]->nh_tbl.ext_arr[0].ref_count;
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[0];
    _dsw_l3_tbl_ext_t *nh = md->nh_tbl.ext_arr;
    uint32_t *used = _dsw_l3_bk_info[0].intf_used;
    ASSERT_EQ(dsw_dov3_l3_tables_init(0), 0);
    EXPECT_EQ(_dsw_l3_module_data[0], md);
    EXPECT_EQ(md->nh_tbl.ext_arr, nh);
    EXPECT_EQ(_dsw_l3_bk_info[0].intf_used, used);
    // Only the reserved interface is counted again. With the one created above it would be 2.
    EXPECT_EQ(_dsw_l3_bk_info[0].intf_used_count, 1);
    EXPECT_EQ(nhCount(0), 1u);
    EXPECT_EQ(md->flags, 0u);
    const _dsw_l3_hw_calls_t before = l3_rp_hw_ops;
    ASSERT_EQ(dsw_init(0), 0);
    EXPECT_EQ(std::memcmp(&before, &l3_rp_hw_ops, sizeof(before)), 0);
    EXPECT_EQ(_dsw_l3_module_data[0]->hw_call, &l3_rp_hw_ops);
}

// After the clean-up every call answers -17 and the ports' enables are off; without the chip's
// L3 feature -16 comes first.
TEST_F(L3Test, CleanupAndMissingFeature) {
    ASSERT_EQ(dsw_l3_cleanup(0), 0);
    // The record is gone from here until dsw_l3_init below, so nhCount and other direct reads of
    // it cannot be used in between.
    EXPECT_EQ(_dsw_l3_module_data[0], nullptr);
    EXPECT_EQ(memField(PORT_TABm, 1, V4L3_ENABLEf), 0u);
    EXPECT_EQ(memField(PORT_TABm, 1, V6L3_ENABLEf), 0u);
    dsw_l3_intf_t a = intf(10, 1);
    dsw_l3_info_t info;
    dsw_l3_egress_t e = egress(1, 2);
    int id = 0, mode = 0;
    uint32_t flags = 0;
    EXPECT_EQ(dsw_l3_intf_create(0, &a), SOC_E_INIT);
    EXPECT_EQ(dsw_l3_info(0, &info), SOC_E_INIT);
    EXPECT_EQ(dsw_l3_egress_create(0, 0, &e, &id), SOC_E_INIT);
    // SOC_E_INIT and not the SOC_E_UNAVAIL of MultipathUnavailable: the check for an initialized
    // unit comes before the check for ECMP.
    EXPECT_EQ(dsw_l3_egress_multipath_destroy(0, 200000), SOC_E_INIT);
    EXPECT_EQ(dsw_switch_control_get(0, L3EgressModeControl, &mode), SOC_E_INIT);
    EXPECT_EQ(dsw_l3_enable_set(0, 1), SOC_E_INIT);
    // This internal call answers as it does with the mode off, not with SOC_E_INIT.
    EXPECT_EQ(dsw_dov3_l3_egress_id_parse(0, 100001, &flags, &id), SOC_E_DISABLED);

    // Features are bits in 32-bit words: feature 40, for example, would be bit 8 of word 1. The
    // reference is to the live word, so clearing the bit changes what the L3 calls see at once.
    uint32_t &word = SOC_CONTROL(0)->features[soc_feature_l3 / 32];
    const uint32_t saved = word;
    word &= ~(1u << (soc_feature_l3 % 32));
    // L3 is not initialized here either, so getting SOC_E_UNAVAIL proves that the feature is
    // looked at first.
    EXPECT_EQ(dsw_l3_init(0), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_intf_create(0, &a), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_info(0, &info), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_egress_create(0, 0, &e, &id), SOC_E_UNAVAIL);
    // The bit must be back before the init below, which would otherwise be refused again.
    word = saved;
    ASSERT_EQ(dsw_l3_init(0), 0);
    EXPECT_EQ(dsw_l3_info(0, &info), 0);
}

// The argument checks, in their order, before any change.
TEST_F(L3Test, ArgumentChecks) {
    // Each case spoils one field of an interface that is otherwise good, so the refusal can be
    // pinned on that field. mac0 replaces the first MAC byte, where 0x01 is Ethernet's multicast
    // bit; zero clears the whole address.
    struct IntfCase {
        const char *what;
        uint8_t mac0;
        bool zero;
        int vlan, ttl, vrf;
    };
    for (const IntfCase &c :
         {IntfCase{"multicast MAC", 0x01, false, 10, 0, 0}, IntfCase{"zero MAC", 0, true, 10, 0, 0},
          IntfCase{"VLAN 0", 0, false, 0, 0, 0}, IntfCase{"VLAN 4096", 0, false, 4096, 0, 0},
          IntfCase{"ttl 256", 0, false, 10, 256, 0}, IntfCase{"vrf 1", 0, false, 10, 0, 1}}) {
        dsw_l3_intf_t i = intf(c.vlan == 4096 ? 10 : c.vlan, 1);
        if (c.vlan == 4096) i.vlan = 4096;
        i.mac_addr[0] = c.mac0;
        if (c.zero) std::memset(i.mac_addr, 0, 6);
        i.ttl = c.ttl;
        i.vrf = c.vrf;
        EXPECT_EQ(dsw_l3_intf_create(0, &i), SOC_E_PARAM) << c.what;
    }
    // Still only the reserved interface: none of the refused creates took an index.
    EXPECT_EQ(_dsw_l3_bk_info[0].intf_used_count, 1);

    dsw_l3_host_t h;
    dsw_l3_host_t_init(&h);
    h.ip_addr = 0x0a000001;
    h.priority = 8;
    EXPECT_EQ(dsw_l3_host_add(0, &h), SOC_E_PARAM);
    h.priority = 0;
    h.vrf = 1;
    EXPECT_EQ(dsw_l3_host_add(0, &h), SOC_E_PARAM);
    h.vrf = 0;
    h.ip_addr = 0xffffffff;
    EXPECT_EQ(dsw_l3_host_find(0, &h), SOC_E_NOT_FOUND);
    // The same record with its priority, VRF and address put right is accepted, so the refusals
    // above came from those fields.
    h.ip_addr = 0x0a000001;
    EXPECT_EQ(dsw_l3_host_add(0, &h), 0);

    dsw_l3_route_t r;
    dsw_l3_route_t_init(&r);
    r.ip_addr = 0x0a000000;
    EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_PARAM);
    r.ip_addr = 0;
    EXPECT_EQ(dsw_l3_route_add(0, &r), 0);
    for (int vrf : {-1, -2}) {  // the rules keep no VRF: the same default route
        r.vrf = vrf;
        EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_EXISTS) << vrf;
    }
    r.vrf = -3;
    EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_PARAM);
    r.vrf = 0;
    r.flags = L3_IP6;
    std::memset(r.ip6_mask, 0xff, 8);
    r.ip6_mask[8] = 0x80;  // 65 bits
    EXPECT_EQ(dsw_l3_route_add(0, &r), SOC_E_PARAM);
    EXPECT_EQ(dsw_esw_l3_defip_traverse(0, nullptr, 5, 3), SOC_E_PARAM);
    EXPECT_EQ(dsw_l3_ip_find_index(0, 1, &h), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_defip_find_index(0, 1, &r), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_validate_entry(0, 0x0a000001), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_invalidate_entry(0, 0x0a000001), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_host_validate_entry(0, 0x0a000001), SOC_E_UNAVAIL);
    dsw_l3_info_t info;
    EXPECT_EQ(dsw_l3_info(16, &info), SOC_E_UNIT);
    EXPECT_EQ(dsw_l3_info(0, nullptr), SOC_E_PARAM);
    dsw_l3_tunnel_config_t tc = {};
    EXPECT_EQ(dsw_l3_tunnel_config_get(0, &tc), 0);  // reaches the DOV3 layer
}

// Index allocation: 254 creates take 0 to 253, then the table is full; a deleted index is taken
// again; the reserved last index stays.
TEST_F(L3Test, InterfaceIndexes) {
    for (int i = 0; i < 254; ++i) {
        // VLANs 100 to 353 and last MAC bytes 0 to 253 make each interface different, so no create
        // can clash with an earlier one.
        dsw_l3_intf_t a = intf(100 + i, static_cast<uint8_t>(i));
        ASSERT_EQ(dsw_l3_intf_create(0, &a), 0) << i;
        ASSERT_EQ(a.intf_id, i);
    }
    dsw_l3_intf_t more = intf(2000, 1);
    EXPECT_EQ(dsw_l3_intf_create(0, &more), SOC_E_FULL);
    // The delete goes by intf_id alone; VLAN and MAC are left at 0. Index 7 is then the only hole,
    // so the interface refused a moment ago must land there.
    dsw_l3_intf_t seven = intf(0, 0, 0, 7);
    ASSERT_EQ(dsw_l3_intf_delete(0, &seven), 0);
    // A delete clears the hardware entry as well as the used mark.
    EXPECT_EQ(memField(EGR_L3_INTFm, 7, VIDf), 0u);
    ASSERT_EQ(dsw_l3_intf_create(0, &more), 0);
    EXPECT_EQ(more.intf_id, 7);
    EXPECT_EQ(dsw_l3_intf_delete_all(0), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].intf_used_count, 1);
    // Deleting all when only the reserved interface is left also answers 0.
    EXPECT_EQ(dsw_l3_intf_delete_all(0), 0);
    EXPECT_EQ(memField(EGR_L3_INTFm, CPU_INTF, L2_SWITCHf), 1u);
}

// With an id: -8 on an index in use, a rewrite with replace, the reserved index refused but its
// delete answering 0; get gives flags 0, find-vlan the stored flags and the lower index.
TEST_F(L3Test, InterfaceIdsAndLookups) {
    dsw_l3_intf_t a = intf(10, 1, L3_WITH_ID, 7);
    ASSERT_EQ(dsw_l3_intf_create(0, &a), 0);
    dsw_l3_intf_t b = intf(20, 2, L3_WITH_ID, 7);
    EXPECT_EQ(dsw_l3_intf_create(0, &b), SOC_E_EXISTS);
    b.flags |= L3_REPLACE;
    ASSERT_EQ(dsw_l3_intf_create(0, &b), 0);
    // The reserved interface and index 7: a replace rewrites the entry without counting it twice.
    EXPECT_EQ(_dsw_l3_bk_info[0].intf_used_count, 2);
    EXPECT_EQ(memField(EGR_L3_INTFm, 7, VIDf), 20u);
    dsw_l3_intf_t r = intf(30, 3, L3_WITH_ID, CPU_INTF);
    EXPECT_EQ(dsw_l3_intf_create(0, &r), SOC_E_EXISTS);
    r.flags |= L3_REPLACE;
    EXPECT_EQ(dsw_l3_intf_create(0, &r), SOC_E_PARAM);
    // The lower layer refuses the reserved index by itself, so the rule holds for callers that
    // don't come through the public call.
    EXPECT_EQ(dsw_dov3_l3_intf_id_create(0, &r), SOC_E_PARAM);
    dsw_l3_intf_t cpu = intf(0, 0, 0, CPU_INTF);
    EXPECT_EQ(dsw_l3_intf_delete(0, &cpu), 0);
    EXPECT_EQ(_dsw_l3_bk_info[0].intf_used_count, 2);

    dsw_l3_intf_t lo = intf(40, 4, L3_WITH_ID | L3_INTF_L2_SWITCH, 3);
    dsw_l3_intf_t hi = intf(40, 5, L3_WITH_ID, 9);
    // Index 9 is created before index 3, so finding 3 below shows a search by index and not by
    // age.
    ASSERT_EQ(dsw_l3_intf_create(0, &hi), 0);
    ASSERT_EQ(dsw_l3_intf_create(0, &lo), 0);
    // The last MAC byte 0 matches neither interface; this lookup goes by VLAN only.
    dsw_l3_intf_t q = intf(40, 0);
    ASSERT_EQ(dsw_l3_intf_find_vlan(0, &q), 0);
    EXPECT_EQ(q.intf_id, 3);
    EXPECT_EQ(q.flags, L3_INTF_L2_SWITCH);
    dsw_l3_intf_t g = intf(0, 0, 0, 3);
    ASSERT_EQ(dsw_l3_intf_get(0, &g), 0);
    EXPECT_EQ(g.flags, 0u);
    EXPECT_EQ(g.vlan, 40);
    // Here MAC and VLAN must both match. Both interfaces are on VLAN 40, and last byte 5 picks
    // index 9 over the lower 3. The same MAC on VLAN 41 finds nothing.
    dsw_l3_intf_t f = intf(40, 5);
    ASSERT_EQ(dsw_l3_intf_find(0, &f), 0);
    EXPECT_EQ(f.intf_id, 9);
    dsw_l3_intf_t none = intf(41, 5);
    EXPECT_EQ(dsw_l3_intf_find(0, &none), SOC_E_NOT_FOUND);
    dsw_l3_intf_t gone = intf(0, 0, 0, 100);
    EXPECT_EQ(dsw_l3_intf_get(0, &gone), SOC_E_NOT_FOUND);

    uint8_t mac[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x44};
    // This call returns the index itself in place of a status. Indexes 3, 7, 9 and 255 are taken,
    // so the lowest free one is 0.
    const int idx = dsw_l3_interface_create(0, mac, 50, 0);
    EXPECT_EQ(idx, 0);
    int found = -1;
    ASSERT_EQ(dsw_l3_interface_lookup(0, mac, 50, &found), 0);
    EXPECT_EQ(found, idx);
    ASSERT_EQ(dsw_l3_interface_find_by_vlan(0, 50, &found), 0);
    EXPECT_EQ(found, idx);
}

// The router-MAC L2 entry: made static on the CPU port, moved by a replace with a new MAC,
// removed with the interface.
TEST_F(L3Test, InterfaceRouterMacEntry) {
    dsw_l3_intf_t a = intf(1, 0x11, L3_INTF_ADD_TO_ARL);
    ASSERT_EQ(dsw_l3_intf_create(0, &a), 0);
    dsw_l2_addr_t l2;
    ASSERT_EQ(dsw_l2_addr_get(0, a.mac_addr, 1, &l2), 0);
    EXPECT_EQ(l2.flags & 0x30u, 0x30u);
    EXPECT_EQ(l2.port, 0);
    // The bit marks an interface that has a router-MAC entry in the L2 table; it is set by the
    // create and cleared by the delete below.
    EXPECT_TRUE(_dsw_l3_bit_get(_dsw_l3_bk_info[0].intf_arl, a.intf_id));

    dsw_l3_intf_t b = intf(1, 0x12, L3_WITH_ID | L3_REPLACE | L3_INTF_ADD_TO_ARL, a.intf_id);
    ASSERT_EQ(dsw_l3_intf_create(0, &b), 0);
    // The replace has to take the old MAC out of the L2 table, or frames to that address would
    // still match an entry for the CPU port.
    EXPECT_EQ(dsw_l2_addr_get(0, a.mac_addr, 1, &l2), SOC_E_NOT_FOUND);
    ASSERT_EQ(dsw_l2_addr_get(0, b.mac_addr, 1, &l2), 0);

    ASSERT_EQ(dsw_l3_intf_delete(0, &b), 0);
    EXPECT_EQ(dsw_l2_addr_get(0, b.mac_addr, 1, &l2), SOC_E_NOT_FOUND);
    EXPECT_FALSE(_dsw_l3_bit_get(_dsw_l3_bk_info[0].intf_arl, b.intf_id));
}

// Egress objects: refused while the mode is off; two equal creates give two ids, find the lower;
// a host's reference keeps an object from being destroyed; the walk leaves out next hop 0.
TEST_F(L3Test, EgressObjects) {
    dsw_l3_egress_t e = egress(1, 3);
    int id = 0;
    uint32_t flags = 0;
    int idx = 0;
    EXPECT_EQ(dsw_l3_egress_create(0, 0, &e, &id), SOC_E_DISABLED);
    EXPECT_EQ(dsw_dov3_l3_egress_id_parse(0, 100001, &flags, &idx), SOC_E_DISABLED);
    egressMode(1);
    int id1 = 0, id2 = 0;
    ASSERT_EQ(dsw_l3_egress_create(0, 0, &e, &id1), 0);
    ASSERT_EQ(dsw_l3_egress_create(0, 0, &e, &id2), 0);
    // An object id is 100000 plus the next-hop index. Index 0 is reserved, so the first object is
    // 100001. Equal descriptions are not shared here, unlike in dsw_dov3_nh_add, so the second
    // create takes index 2.
    EXPECT_EQ(id1, 100001);
    EXPECT_EQ(id2, 100002);
    int found = 0;
    ASSERT_EQ(dsw_l3_egress_find(0, &e, &found), 0);
    EXPECT_EQ(found, 100001);
    ASSERT_EQ(dsw_dov3_l3_egress_id_parse(0, id2, &flags, &idx), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(idx, 2);
    // 100256 would be index 256, one past the last of the 256 entries.
    EXPECT_EQ(dsw_dov3_l3_egress_id_parse(0, 100256, &flags, &idx), SOC_E_PARAM);

    dsw_l3_egress_t cpu;
    // Next hop 0 can be read as object 100000 although the walk below leaves it out.
    ASSERT_EQ(dsw_l3_egress_get(0, 100000, &cpu), 0);
    EXPECT_EQ(cpu.port, 0);
    EXPECT_EQ(cpu.mac_addr[0], 0xff);
    EXPECT_EQ(cpu.intf, CPU_INTF);
    // An id outside the table answers SOC_E_PARAM; one inside it that is taken answers
    // SOC_E_EXISTS.
    int wid = 100256;
    EXPECT_EQ(dsw_l3_egress_create(0, L3_WITH_ID, &e, &wid), SOC_E_PARAM);
    wid = id1;
    EXPECT_EQ(dsw_l3_egress_create(0, L3_WITH_ID, &e, &wid), SOC_E_EXISTS);

    int taken = -1;
    // Takes a reference as a host entry would, raising the count of next hop 1 from 1 to 2. The
    // destroy answers busy until dsw_dov3_nh_del gives that reference back.
    ASSERT_EQ(dsw_dov3_get_nh_from_egress_object(0, id1, 0, &taken), 0);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(dsw_l3_egress_destroy(0, id1), SOC_E_BUSY);
    ASSERT_EQ(dsw_dov3_nh_del(0, 1), 0);
    ASSERT_EQ(dsw_l3_egress_destroy(0, id1), 0);
    // The destroy clears the entry in both the egress and the ingress table.
    EXPECT_EQ(memField(EGR_L3_NEXT_HOPm, 1, INTF_NUMf), 0u);
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 1, PORT_TGIDf), 0u);
    dsw_l3_egress_t gone;
    EXPECT_EQ(dsw_l3_egress_get(0, id1, &gone), SOC_E_NOT_FOUND);

    std::vector<int> walked;
    // A lambda without captures converts to the C callback type, so the vector travels through the
    // user-data pointer.
    auto cb = [](int, int intf, dsw_l3_egress_t *, void *ud) {
        static_cast<std::vector<int> *>(ud)->push_back(intf);
        return 0;
    };
    ASSERT_EQ(dsw_l3_egress_traverse(0, cb, &walked), 0);
    EXPECT_EQ(walked, std::vector<int>{id2});

    egressMode(0);
    // Object id2 has not been destroyed; turning the mode off is enough to close access to it.
    EXPECT_EQ(dsw_l3_egress_get(0, id2, &gone), SOC_E_DISABLED);
    EXPECT_EQ(dsw_switch_control_set(0, L3EgressModeControl, 2), SOC_E_PARAM);
}

// Every multipath call answers -16 on this chip, even with the mode off; a host never takes a
// group.
TEST_F(L3Test, MultipathUnavailable) {
    // Neither object exists. The calls still answer SOC_E_UNAVAIL, so the ECMP check comes before
    // any look at the members.
    int ids[2] = {100001, 100002};
    int mp = 0, n = 0;
    EXPECT_EQ(dsw_l3_egress_multipath_create(0, 0, 2, ids, &mp), SOC_E_UNAVAIL);
    egressMode(1);
    EXPECT_EQ(dsw_l3_egress_multipath_create(0, 0, 2, ids, &mp), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_egress_multipath_destroy(0, 200000), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_egress_multipath_get(0, 200000, 2, ids, &n), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_egress_multipath_add(0, 200000, 100001), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_egress_multipath_delete(0, 200000, 100001), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_egress_multipath_find(0, 2, ids, &mp), SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_l3_egress_multipath_traverse(0, nullptr, nullptr), SOC_E_UNAVAIL);
    _dsw_l3_host_entry_t host = {};
    // 200000 is the first multipath id, so the host names a group. The answer is SOC_E_PARAM here,
    // not SOC_E_UNAVAIL.
    host.intf = 200000;
    int idx = 0;
    EXPECT_EQ(_dsw_dov3_nh_init_add(0, &host, nullptr, &idx), SOC_E_PARAM);
}

// Next hops by description: equal ones share one index whatever their flags, and the second
// delete clears the entry; next hop 0 never falls below 1; trunks fold into module and port.
TEST_F(L3Test, SharedNextHopsAndTrunkMapping) {
    dsw_l3_egress_t a = egress(CPU_INTF, 5);
    dsw_l3_egress_t b = a;
    b.flags = L3_REPLACE;
    int ia = -1, ib = -1;
    ASSERT_EQ(dsw_dov3_nh_add(0, 0, &a, &ia), 0);
    ASSERT_EQ(dsw_dov3_nh_add(0, 0, &b, &ib), 0);
    EXPECT_EQ(ia, ib);
    EXPECT_EQ(nhCount(ia), 2u);
    ASSERT_EQ(dsw_dov3_nh_del(0, ia), 0);
    // The first delete only drops the count from 2 to 1, so the hardware entry must still hold
    // port 5.
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, ia, PORT_TGIDf), 5u);
    ASSERT_EQ(dsw_dov3_nh_del(0, ia), 0);
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, ia, PORT_TGIDf), 0u);
    EXPECT_EQ(nhCount(ia), 0u);
    // The highest used index falls back to 0, as only the reserved next hop is left.
    EXPECT_EQ(_dsw_l3_module_data[0]->nh_tbl.idx_maxused, 0);
    ASSERT_EQ(dsw_dov3_nh_del(0, 0), 0);
    EXPECT_EQ(nhCount(0), 1u);

    dsw_l3_egress_t t;
    dsw_l3_egress_t_init(&t);
    t.flags = L3_TRUNK;
    // Trunk 69 (0x45) becomes module 1, port 69, and the trunk field is cleared. The reverse call
    // gets trunk 69 back from that pair and clears the module. Port 69 lies beyond the plain
    // ports, of which 64 is already refused below.
    t.trunk = 0x45;
    ASSERT_EQ(_dsw_dov3_nh_map_api_data_to_hw(0, &t), 0);
    EXPECT_EQ(t.module, 1);
    EXPECT_EQ(t.port, 0x45);
    EXPECT_EQ(t.trunk, 0);
    ASSERT_EQ(_dsw_dov3_nh_map_hw_data_to_api(0, t.port, t.module, &t), 0);
    EXPECT_EQ(t.trunk, 0x45);
    EXPECT_EQ(t.module, 0);
    dsw_l3_egress_t bad = egress(1, 64);
    EXPECT_EQ(_dsw_dov3_nh_map_api_data_to_hw(0, &bad), SOC_E_PORT);
    bad = egress(1, 1);
    bad.module = 16;
    EXPECT_EQ(_dsw_dov3_nh_map_api_data_to_hw(0, &bad), SOC_E_BADID);
}

// The shadow table alone: a failed write leaves nothing behind; a full table answers -6.
TEST_F(L3Test, ShadowTableEdges) {
    _dsw_l3_tbl_ext_t slots[4] = {};
    // A table of four slots, highest index 3, held on the stack. No hardware entry is behind it;
    // the callbacks below take the place of hash, compare and write.
    _dsw_l3_tbl_t t = {0, 3, 0, slots};
    // A constant hash makes every entry collide, which leaves the decision to the compare
    // callback.
    auto hash = [](int, void *, uint16_t *h) {
        *h = 7;
        return 0;
    };
    // The compare skips each entry it is shown, so no add can share a slot and the four adds take
    // 0, 1, 2 and 3.
    auto skip = [](int, void *, int, int *r) {
        *r = L3_CMP_SKIP;
        return 0;
    };
    auto fail = [](int, int, void *) { return SOC_E_FAIL; };
    auto ok = [](int, int, void *) { return 0; };
    int data = 0, idx = -1;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(_dsw_dov3_tbl_add(0, &t, 0, &data, hash, skip, ok, &idx), 0);
        EXPECT_EQ(idx, i);
    }
    EXPECT_EQ(_dsw_dov3_tbl_add(0, &t, L3_NO_SHARE, &data, hash, skip, ok, &idx), SOC_E_FULL);
    EXPECT_EQ(_dsw_dov3_tbl_add(0, &t, 0, &data, hash, skip, ok, &idx), SOC_E_FULL);
    // Slots 2 and 3 are freed by hand, so the highest used index must be lowered to 1 to agree
    // with them.
    slots[3] = {};
    slots[2] = {};
    t.idx_maxused = 1;
    // An assignment is an lvalue in C++, so &(idx = 3) sets the wanted index and passes its
    // address in one step. After the failed write the highest used index is still 1 and slot 3 has
    // no reference.
    EXPECT_EQ(_dsw_dov3_tbl_add(0, &t, L3_WITH_ID, &data, hash, skip, fail, &(idx = 3)),
              SOC_E_FAIL);
    EXPECT_EQ(t.idx_maxused, 1);
    EXPECT_EQ(slots[3].ref_count, 0u);
    // Index 4 is past the highest index 3 and is refused before the array is touched.
    EXPECT_EQ(_dsw_dov3_tbl_add(0, &t, L3_WITH_ID, &data, hash, skip, ok, &(idx = 4)), SOC_E_PARAM);
    uint16_t h1 = 0, h2 = 0;
    // The two records differ in flags only. Their hashes must agree, or equal next hops with
    // different flags could not share an index as SharedNextHopsAndTrunkMapping expects.
    dsw_l3_egress_t x = egress(1, 2), y = x;
    y.flags = L3_TRUNK | L3_MULTIPATH;
    _dsw_dov3_nh_hash_calc(0, &x, &h1);
    _dsw_dov3_nh_hash_calc(0, &y, &h2);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(dsw_dov3_l3_egress_mode_set(0, 2), SOC_E_PARAM);
    int mode = -1;
    ASSERT_EQ(dsw_dov3_l3_egress_mode_get(0, &mode), 0);
    EXPECT_EQ(mode, 0);
}

// The VLAN of a change-VLAN egress object: an interface in use gives its VLAN, a record naming
// an interface that does not exist keeps its own.
TEST_F(L3Test, ChangeVlanEgressObjects) {
    egressMode(1);
    // Interface 1 has not been created at this point, so the object keeps the VLAN 1 it asks for.
    dsw_l3_egress_t e = egress(1, 3);
    e.vlan = 1;
    int id = 0;
    ASSERT_EQ(dsw_l3_egress_create(0, 0, &e, &id), 0);
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, id - 100000, VLAN_IDf), 1u);

    // Once interface 1 exists on VLAN 20, the second object asks for VLAN 1 and gets 20.
    dsw_l3_intf_t i = intf(20, 9, L3_WITH_ID, 1);
    ASSERT_EQ(dsw_l3_intf_create(0, &i), 0);
    dsw_l3_egress_t f = egress(1, 4);
    f.vlan = 1;
    ASSERT_EQ(dsw_l3_egress_create(0, 0, &f, &id), 0);
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, id - 100000, VLAN_IDf), 20u);
    // Interface 256 is one past the end of the table, which is refused, unlike an index in range
    // that has no interface.
    dsw_l3_egress_t g = egress(256, 4);
    EXPECT_EQ(dsw_l3_egress_create(0, 0, &g, &id), SOC_E_PARAM);
}

// The ECMP groups and multipath objects over a fixture module record: four paths per group.
// Adding and deleting a member changes only that member's count; a create at a free id counts
// its members once; destroy releases them.
TEST_F(L3Test, MultipathOverEcmpFixture) {
    l3_rp_hw_ops.ecmp_grp_get = fxEcmpGet;
    l3_rp_hw_ops.ecmp_grp_add = fxEcmpAdd;
    l3_rp_hw_ops.ecmp_grp_del = fxEcmpDel;
    l3_rp_hw_ops.ecmp_max_grp_size_set = fxEcmpSize;
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[0];
    // Both values must be set before the group set-up, which works out the number of groups from
    // them: 16 entries at 4 paths give groups 0 to 3.
    md->ecmp_max_paths = 4;
    _dsw_l3_bk_info[0].ecmp_table_size = 16;
    ASSERT_EQ(_dsw_dov3_l3_ecmp_group_init(0), 0);
    EXPECT_EQ(md->ecmp_grp_tbl.idx_max, 3);
    int size = 0;
    // Group 3 covers entries 12 to 15 and loses the last one, leaving 3 paths. Group 2 covers 8 to
    // 11 and has all 4.
    ASSERT_EQ(_dsw_dov3_ecmp_max_grp_size_get(0, 3, &size), 0);
    EXPECT_EQ(size, 3);  // the table's last entry is not a path
    ASSERT_EQ(_dsw_dov3_ecmp_max_grp_size_get(0, 2, &size), 0);
    EXPECT_EQ(size, 4);
    egressMode(1);
    int nh[3];
    // Ports and MACs differ, and the objects take next hops 1, 2 and 3 with a count of 1 each.
    for (int k = 0; k < 3; ++k) {
        dsw_l3_egress_t e = egress(1, 3 + k, static_cast<uint8_t>(k));
        ASSERT_EQ(dsw_l3_egress_create(0, 0, &e, &nh[k]), 0);
    }
    auto counts = [&] { return std::vector<uint32_t>{nhCount(1), nhCount(2), nhCount(3)}; };
    int two[2] = {nh[1], nh[0]};
    int mp = 0;
    ASSERT_EQ(dsw_l3_egress_multipath_create(0, 0, 2, two, &mp), 0);
    EXPECT_EQ(mp, 200000);
    EXPECT_EQ(md->ecmp_in_use, 1);
    // Next hops 1 and 2 have one count from their own object and one from the group; next hop 3 is
    // not a member yet.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 2, 1}));
    ASSERT_EQ(dsw_l3_egress_multipath_add(0, mp, nh[2]), 0);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 2, 2}));
    ASSERT_EQ(dsw_l3_egress_multipath_delete(0, mp, nh[0]), 0);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{1, 2, 2}));
    EXPECT_EQ(dsw_l3_egress_multipath_delete(0, mp, nh[0]), SOC_E_NOT_FOUND);
    int members[4] = {}, n = 0;
    ASSERT_EQ(dsw_l3_egress_multipath_get(0, mp, 4, members, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(members[0], nh[1]);
    EXPECT_EQ(members[1], nh[2]);
    int found = 0;
    // The members are given in the opposite order to the one read back, and the group is still
    // found. One member out of the two is not a match.
    int rev[2] = {nh[2], nh[1]};
    ASSERT_EQ(dsw_l3_egress_multipath_find(0, 2, rev, &found), 0);
    EXPECT_EQ(found, mp);
    EXPECT_EQ(dsw_l3_egress_multipath_find(0, 1, rev, &found), SOC_E_NOT_FOUND);

    // 200002 names group 2 directly and leaves group 1 free, which the walk below must pass over.
    // Its one member raises next hop 1 from 1 to 2.
    int given = 200002;
    int one[1] = {nh[0]};
    ASSERT_EQ(dsw_l3_egress_multipath_create(0, L3_WITH_ID, 1, one, &given), 0);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 2, 2}));
    std::vector<int> walked;
    auto cb = [](int, int id, int, int *, void *ud) {
        static_cast<std::vector<int> *>(ud)->push_back(id);
        return 0;
    };
    ASSERT_EQ(dsw_l3_egress_multipath_traverse(0, cb, &walked), 0);
    EXPECT_EQ(walked, (std::vector<int>{200000, 200002}));

    int ref = -1;
    // With L3_MULTIPATH the call takes a reference on the group and gives its group index. The
    // test drops it by hand below, and only then can the group be destroyed.
    ASSERT_EQ(dsw_dov3_get_nh_from_egress_object(0, mp, L3_MULTIPATH, &ref), 0);
    EXPECT_EQ(dsw_l3_egress_multipath_destroy(0, mp), SOC_E_BUSY);
    --md->ecmp_grp_tbl.ext_arr[ref].ref_count;
    ASSERT_EQ(dsw_l3_egress_multipath_destroy(0, mp), 0);
    ASSERT_EQ(dsw_l3_egress_multipath_destroy(0, given), 0);
    // What remains is the count each object has for itself, so the objects can be destroyed next.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(md->ecmp_in_use, 0);
    // Shows that both destroys reached the fixture's delete slot.
    EXPECT_TRUE(ecmpGroups().empty());
    for (int id : nh) EXPECT_EQ(dsw_l3_egress_destroy(0, id), 0);
    EXPECT_EQ(md->nh_tbl.idx_maxused, 0);
    // Back to the values the start-up leaves on this chip, before TearDown cleans up.
    md->ecmp_max_paths = 0;
    _dsw_l3_bk_info[0].ecmp_table_size = 0;
}

// An ECMP table beside a path count of 0 (the start-up leaves it 0 on this chip family, table
// or not): the group table comes up empty instead of dividing by the count, and a multipath
// object is still refused.
TEST_F(L3Test, EcmpGroupTableWithoutPaths) {
    l3_rp_hw_ops.ecmp_max_grp_size_set = fxEcmpSize;
    _dsw_l3_module_data_t *md = _dsw_l3_module_data[0];
    md->ecmp_max_paths = 0;
    _dsw_l3_bk_info[0].ecmp_table_size = 16;
    ASSERT_EQ(_dsw_dov3_l3_ecmp_group_init(0), 0);
    // A highest index of -1 stands for a table with no groups.
    EXPECT_EQ(md->ecmp_grp_tbl.idx_max, -1);
    EXPECT_EQ(md->ecmp_grp_tbl.idx_maxused, 0);
    egressMode(1);
    int ids[2] = {100001, 100002};
    int mp = 0;
    // The table size is 16 here, so it is the missing paths that make the call unavailable.
    EXPECT_EQ(dsw_l3_egress_multipath_create(0, 0, 2, ids, &mp), SOC_E_UNAVAIL);
    _dsw_l3_bk_info[0].ecmp_table_size = 0;
}

// Next hops for host entries (egress-object mode off): a host to the CPU shares next hop 0, one
// by description takes its interface's VLAN and reads back as the host's next-hop fields; the
// whole-table read and the tunnel id of an interface.
TEST_F(L3Test, NextHopsOfHostEntries) {
    dsw_l3_intf_t i = intf(30, 7, L3_WITH_ID, 4);
    ASSERT_EQ(dsw_l3_intf_create(0, &i), 0);
    _dsw_l3_host_entry_t cpu = {};
    // The flag alone sends the host to next hop 0; no port or MAC is given. The count goes from 1
    // to 2, and the delete below takes it back.
    cpu.flags = L3_L2TOCPU;
    int idx = -1;
    ASSERT_EQ(_dsw_dov3_nh_init_add(0, &cpu, nullptr, &idx), 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(nhCount(0), 2u);
    ASSERT_EQ(dsw_dov3_nh_del(0, 0), 0);

    _dsw_l3_host_entry_t h = {};
    h.intf = 4;
    h.port_tgid = 6;
    const uint8_t mac[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x09};
    std::memcpy(h.nh_mac, mac, 6);
    ASSERT_EQ(_dsw_dov3_nh_init_add(0, &h, nullptr, &idx), 0);
    EXPECT_EQ(idx, 1);
    // The host gave no VLAN; 30 comes from interface 4.
    EXPECT_EQ(memField(ING_L3_NEXT_HOPm, 1, VLAN_IDf), 30u);
    _dsw_l3_host_entry_t back = {};
    ASSERT_EQ(_dsw_dov3_l3_get_nh_info(0, &back, idx), 0);
    EXPECT_EQ(back.intf, 4);
    EXPECT_EQ(back.port_tgid, 6);
    EXPECT_EQ(back.vid, 30);
    EXPECT_EQ(std::memcmp(back.nh_mac, mac, 6), 0);
    _dsw_l3_host_entry_t to_cpu = {};
    // Index 0 reads back as the CPU flag with the reserved interface, the reverse of the add
    // above.
    ASSERT_EQ(_dsw_dov3_l3_get_nh_info(0, &to_cpu, 0), 0);
    EXPECT_EQ(to_cpu.flags, L3_L2TOCPU);
    EXPECT_EQ(to_cpu.intf, CPU_INTF);
    EXPECT_EQ(_dsw_dov3_nh_init_add(0, &h, nullptr, nullptr), SOC_E_PARAM);
    // The next hop is for a host or for a route; passing both is refused.
    _dsw_l3_route_entry_t r = {};
    EXPECT_EQ(_dsw_dov3_nh_init_add(0, &h, &r, &idx), SOC_E_PARAM);

    int tnl = -1;
    ASSERT_EQ(_dsw_dov3_l3_get_tunnel_id(0, 4, &tnl), 0);
    EXPECT_EQ(tnl, 0);
    EXPECT_EQ(_dsw_dov3_l3_get_tunnel_id(0, 4, nullptr), SOC_E_PARAM);

    void *buf = nullptr;
    int count = 0;
    // The entry size is passed in bytes, hence words times 4. The call allocates the buffer, and
    // the caller must free it with soc_cm_sfree.
    ASSERT_EQ(_dsw_dov3_tbl_dma(0, EGR_L3_INTFm, SOC_MEM_WORDS(0, EGR_L3_INTFm) * 4, "intf", &buf,
                                &count),
              0);
    EXPECT_EQ(count, 256);
    const uint32_t *words = static_cast<const uint32_t *>(buf);
    // The entries lie one after another, so entry 4 starts at 4 times the words per entry.
    EXPECT_EQ(
        soc_mem_field32_get(0, EGR_L3_INTFm, words + 4 * SOC_MEM_WORDS(0, EGR_L3_INTFm), VIDf),
        30u);
    soc_cm_sfree(0, buf);
    // Three refusals with three answers: an entry size that doesn't fit the table, a table number
    // that does not exist, and a missing name.
    EXPECT_EQ(_dsw_dov3_tbl_dma(0, EGR_L3_INTFm, 0xffff, "intf", &buf, nullptr), SOC_E_UNAVAIL);
    EXPECT_EQ(_dsw_dov3_tbl_dma(0, -1, 8, "intf", &buf, nullptr), SOC_E_NOT_FOUND);
    EXPECT_EQ(_dsw_dov3_tbl_dma(0, EGR_L3_INTFm, 8, nullptr, &buf, nullptr), SOC_E_PARAM);
}

}  // namespace
