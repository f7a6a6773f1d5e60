// The IP multicast API on this chip, which has no ip_mcast: the unit's start leaves the module
// out, every call that tests the feature answers -16 (never -17), the checks before the test
// still answer first, the egress-port calls reach the chip layer, and a stack-port change runs
// the module's hook.
#include <functional>
#include <string>
#include <vector>

#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/init.h"
#include "dsw/records.h"
#include "dsw/stk.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "test/dsw/dsw_fixture.h"

namespace {

// The group starts with the bits 1110 (0xe), which makes it an IPv4 multicast address; the source
// is an ordinary one. An address check therefore has no reason to refuse the pair.
constexpr dsw_ip_t kSrc = 0x0a000001, kGroup = 0xe0010101;

// Each test starts on a fully initialised unit, so an answer of -16 comes from the missing feature
// and not from a bring-up that never ran.
class IpmcTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
    }
};

TEST_F(IpmcTest, TheModuleIsLeftOutAndItsInitIsRefused) {
    EXPECT_EQ(dsw_ipmc_init(0), SOC_E_UNAVAIL);
    // The initialised-module mask has the L3 module but not the IP multicast one.
    const int mask = dsw_init_check(0);
    // The L3 bit is the counter-check: without it, an empty mask would also pass the test for the
    // absent IPMC bit.
    EXPECT_NE(mask & int(DSW_MODULE_L3), 0);
    EXPECT_EQ(mask & int(DSW_MODULE_IPMC), 0);
    // The clear passes the module's -16 over.
    EXPECT_EQ(dsw_clear(0), 0);
}

// Calls each function with arguments that pass whatever checks come before the feature test, so
// that the feature test is what answers.
TEST_F(IpmcTest, EveryFeatureGatedCallAnswersUnavailable) {
    dsw_ipmc_addr_t a;
    dsw_ipmc_addr_t_init(&a, kSrc, kGroup, 1);
    dsw_ipmc_counters_t c;
    dsw_l3_intf_t intf;
    dsw_l3_intf_t_init(&intf);
    intf.vlan = 1;
    uint32_t vec[128] = {};
    int ids[4] = {}, n = 0;
    // Bits 1 and 2, so ports 1 and 2.
    const pbmp_t ports = {{0x6, 0}};
    // Each call is wrapped with a name that is printed when it fails. The lambdas capture the
    // locals above by reference, so they may run only inside this test. The add with a null entry
    // must give the same answer as the others, which holds only if the feature is tested before
    // the pointer is refused.
    const std::vector<std::pair<const char *, std::function<int()>>> calls = {
        {"detach", [] { return dsw_ipmc_detach(0); }},
        {"enable", [] { return dsw_ipmc_enable(0, 1); }},
        {"source_port_check", [] { return dsw_ipmc_source_port_check(0, 1); }},
        {"source_ip_search", [] { return dsw_ipmc_source_ip_search(0, 1); }},
        {"add", [&] { return dsw_ipmc_add(0, &a); }},
        {"add null", [] { return dsw_ipmc_add(0, nullptr); }},
        {"remove", [&] { return dsw_ipmc_remove(0, &a); }},
        {"delete", [] { return dsw_ipmc_delete(0, kSrc, kGroup, 1, 0); }},
        {"delete_all", [] { return dsw_ipmc_delete_all(0); }},
        {"remove_all", [] { return dsw_ipmc_remove_all(0); }},
        {"get", [&] { return dsw_ipmc_get(0, kSrc, kGroup, 1, &a); }},
        {"find", [&] { return dsw_ipmc_find(0, &a); }},
        {"get_by_index", [&] { return dsw_ipmc_get_by_index(0, 0, &a); }},
        {"entry_enable_set", [] { return dsw_ipmc_entry_enable_set(0, kSrc, kGroup, 1, 1); }},
        {"sport_mismatch", [] { return dsw_ipmc_sport_mismatch_action(0, kSrc, kGroup, 1, 1); }},
        {"cos_set", [] { return dsw_ipmc_cos_set(0, kSrc, kGroup, 1, 3); }},
        {"ttl_threshold_set", [] { return dsw_ipmc_ttl_threshold_set(0, kSrc, kGroup, 1, 9); }},
        {"port_tgid_set", [] { return dsw_ipmc_port_tgid_set(0, kSrc, kGroup, 1, 0, 3); }},
        {"port_modid_set", [] { return dsw_ipmc_port_modid_set(0, kSrc, kGroup, 1, 0); }},
        {"add_l2_ports", [&] { return dsw_ipmc_add_l2_ports(0, kSrc, kGroup, 1, ports, ports); }},
        {"delete_l2_ports", [] { return dsw_ipmc_delete_l2_ports(0, kSrc, kGroup, 1, 2); }},
        {"add_l3_ports", [&] { return dsw_ipmc_add_l3_ports(0, kSrc, kGroup, 1, ports); }},
        {"delete_l3_port", [] { return dsw_ipmc_delete_l3_port(0, kSrc, kGroup, 1, 2); }},
        {"counters_get", [&] { return dsw_ipmc_counters_get(0, 2, &c); }},
        {"repl_get", [&] { return dsw_ipmc_repl_get(0, 0, 2, vec); }},
        {"repl_add", [&] { return dsw_ipmc_repl_add(0, 0, ports, 1); }},
        {"repl_delete", [&] { return dsw_ipmc_repl_delete(0, 0, ports, 1); }},
        {"repl_delete_all", [&] { return dsw_ipmc_repl_delete_all(0, 0, ports); }},
        {"repl_set", [&] { return dsw_ipmc_repl_set(0, 0, 2, vec); }},
        {"egress_intf_set", [&] { return dsw_ipmc_egress_intf_set(0, 0, 2, 1, ids); }},
        {"egress_intf_get", [&] { return dsw_ipmc_egress_intf_get(0, 0, 2, 4, ids, &n); }},
        {"egress_intf_add", [&] { return dsw_ipmc_egress_intf_add(0, 0, 2, &intf); }},
        {"egress_intf_delete", [&] { return dsw_ipmc_egress_intf_delete(0, 0, 2, &intf); }},
        {"egress_intf_delete_all", [] { return dsw_ipmc_egress_intf_delete_all(0, 0, 2); }},
        {"bitmap_set", [&] { return dsw_ipmc_bitmap_set(0, 0, 1, ports); }},
        {"bitmap_del", [&] { return dsw_ipmc_bitmap_del(0, 0, 1, ports); }},
    };
    for (const auto &call : calls) EXPECT_EQ(call.second(), SOC_E_UNAVAIL) << call.first;
    pbmp_t got = {{7, 7}};
    EXPECT_EQ(dsw_ipmc_bitmap_get(0, 0, 1, &got), SOC_E_UNAVAIL);
    // Starts at 7 so that the 0 below can only come from the call: this one clears its output even
    // though it answers unavailable.
    int max = 7;
    EXPECT_EQ(dsw_ipmc_bitmap_max_get(0, &max), SOC_E_UNAVAIL);
    EXPECT_EQ(max, 0);
}

TEST_F(IpmcTest, ChecksBeforeTheFeatureTestAnswerFirst) {
    dsw_ipmc_addr_t a;
    EXPECT_EQ(dsw_ipmc_get(0, kSrc, kGroup, 1, nullptr), SOC_E_PARAM);
    // The values on either side of the range 0 to 7. The list in the test above passes 3 and gets
    // as far as the feature test.
    for (int cos : {8, -1}) EXPECT_EQ(dsw_ipmc_cos_set(0, kSrc, kGroup, 1, cos), SOC_E_PARAM);
    // 256 is one more than eight bits hold and is refused as a parameter, where 9 in the test
    // above gets through to the feature test.
    EXPECT_EQ(dsw_ipmc_ttl_threshold_set(0, kSrc, kGroup, 1, 256), SOC_E_PARAM);
    EXPECT_EQ(dsw_ipmc_port_tgid_set(0, kSrc, kGroup, 1, 1, 9999), SOC_E_PARAM);
    // The entry is passed uninitialised: the call answers unavailable without needing anything
    // from it.
    EXPECT_EQ(dsw_ipmc_get_by_index(0, 0, &a), SOC_E_UNAVAIL);
    // A current stack port may not leave a group's port maps.
    soc_persist_t &p = *SOC_PERSIST(0);
    // p refers to the unit's own record, not to a copy, so the old bitmap is kept and put back at
    // the end. The checks between are EXPECTs, which carry on after a failure, so the restore is
    // still reached.
    const pbmp_t saved = p.stk_current;
    p.stk_current.pbits[0] |= 1u << 5;
    EXPECT_EQ(dsw_ipmc_delete_l2_ports(0, kSrc, kGroup, 1, 5), SOC_E_PORT);
    EXPECT_EQ(dsw_ipmc_delete_l3_port(0, kSrc, kGroup, 1, 5), SOC_E_PORT);
    // Port 6 is not marked as a stack port, so the same call gets past the port check and ends at
    // the feature test.
    EXPECT_EQ(dsw_ipmc_delete_l2_ports(0, kSrc, kGroup, 1, 6), SOC_E_UNAVAIL);
    p.stk_current = saved;
}

TEST_F(IpmcTest, EgressPortsReachTheChipLayer) {
    // Succeeds although dsw_ipmc_init is refused on this chip; the egress-port calls do not depend
    // on the module's own init.
    EXPECT_EQ(dsw_ipmc_egress_port_init(0), 0);
    dsw_mac_t mac = {};
    // The unit's ports end at 53, so 54 is the first one refused.
    EXPECT_EQ(dsw_ipmc_egress_port_set(0, 54, mac, 0, 1, 0), SOC_E_PARAM);
    EXPECT_EQ(dsw_ipmc_egress_port_set(0, 5, mac, 0, 4097, 0), SOC_E_PARAM);
    // 4096 is the highest VLAN value let through, as 4097 is refused above. With the arguments
    // accepted, the answer is the chip layer's.
    EXPECT_EQ(dsw_ipmc_egress_port_set(0, 5, mac, 0, 4096, 0), SOC_E_UNAVAIL);
    int untag = 0, ttl = 0;
    dsw_vlan_t vid = 0;
    // A null output pointer is refused before the chip layer is asked, and so is port -1 below,
    // which does not mean every port here.
    EXPECT_EQ(dsw_ipmc_egress_port_get(0, 5, mac, &untag, nullptr, &ttl), SOC_E_PARAM);
    EXPECT_EQ(dsw_ipmc_egress_port_get(0, -1, mac, &untag, &vid, &ttl), SOC_E_PARAM);
    EXPECT_EQ(dsw_ipmc_egress_port_get(0, 5, mac, &untag, &vid, &ttl), SOC_E_UNAVAIL);
}

TEST_F(IpmcTest, AStackPortChangeRunsTheHook) {
    dsw_debug_level |= DSW_DBG_IPMC | DSW_DBG_STK;
    // Cleared after the bring-up in SetUp, so the line looked for below can only come from the two
    // stack-port changes.
    dswtest::trace().clear();
    // Port 1 is made a stack port and then released, which leaves the unit without it again.
    ASSERT_EQ(dsw_stk_port_set(0, 1, DSW_STK_ENABLE), 0);
    ASSERT_EQ(dsw_stk_port_set(0, 1, 0), 0);
    const std::string &t = dswtest::trace();
    // The search stops after 0x, so the flags' value is left open and either of the two changes
    // can satisfy it.
    EXPECT_NE(t.find("IPMC 0: stk_update port 1 flags 0x"), std::string::npos) << t;
    // Called directly, both hooks answer 0 and not -16: a missing IP multicast module must not
    // make a stack-port change fail.
    EXPECT_EQ(_dsw_esw_ipmc_stk_update(0, 3, 0), 0);
    EXPECT_EQ(_ozama_ipmc_stk_update(0), 0);
}

}  // namespace
