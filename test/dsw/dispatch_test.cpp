// The dispatch table's slot order, the entry points' trace rule, and the trace lines.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dsw/api_info.h"
#include "dsw/dispatch.h"
#include "test/dsw/dsw_fixture.h"

namespace {

using dswtest::DswTest;
using dswtest::trace;

// The table lists 872 implementations from slot 3 on, so the last one is slot 3 + 871 = 874 and
// the dispatch record has 875 slots. A new entry point must be put in its sorted place, and all
// slots after it move up by one.
TEST(DispatchTable, SlotsInByteOrderOfTheImplementationNames) {
    EXPECT_EQ(DSW_DISPATCH_SLOTS, 875);
    std::vector<std::string> names;
    for (const dsw_api_info_t &info : dsw_api_info) names.push_back(info.name);
    ASSERT_EQ(names.size(), 872u);
    std::vector<std::string> sorted = names;
    // In byte order a name comes before its own extensions, so "init" precedes "init_check", and
    // capitals come before the underscore and small letters.
    std::sort(sorted.begin(), sorted.end());  // std::string compares bytes
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(dsw_api_info[i].slot, static_cast<int>(3 + i)) << names[i];
        EXPECT_EQ(names[i], sorted[i]) << "slot " << 3 + i;
    }
    // Sorting alone would also accept a table in which one name had been exchanged for another;
    // these fixed numbers tie well-spread names to their places.
    const std::map<std::string, int> stated = {{"auth_detach", 3},
                                               {"clear", 13},
                                               {"cosq_config_get", 14},
                                               {"field_qualify_InPort", 143},
                                               {"field_qualify_UserDefined", 195},
                                               {"field_qualify_VaDur", 196},
                                               {"field_qualify_VlanFormat", 197},
                                               {"info_get", 269},
                                               {"init", 270},
                                               {"init_check", 271},
                                               {"init_phy_id_map", 272},
                                               {"init_selective", 273},
                                               {"ipmc_add", 274},
                                               {"vpls_bitmap_init", 874}};
    for (const auto &[name, slot] : stated) {
        auto it = std::find(names.begin(), names.end(), name);
        // Has to end the test on a miss, because the next line indexes the table with the
        // iterator's distance from the start, which is valid only for a name that was found.
        ASSERT_NE(it, names.end()) << name;
        EXPECT_EQ(dsw_api_info[it - names.begin()].slot, slot) << name;
    }
    EXPECT_STREQ(dsw_esw_dispatch.name, "esw");
    // Compares the functions themselves, so a table filled in the wrong order is noticed even when
    // the names and slot numbers agree.
    EXPECT_EQ(dsw_esw_dispatch.attach, &_dsw_esw_attach);
    EXPECT_EQ(dsw_esw_dispatch.detach, &_dsw_esw_detach);
    EXPECT_EQ(dsw_esw_dispatch.init, &dsw_esw_init);
    EXPECT_EQ(dsw_esw_dispatch.clear, &dsw_esw_clear);
    EXPECT_EQ(dsw_esw_dispatch.field_qualify_VaDur, &dsw_esw_field_qualify_VaDur);
}

// The first number of a pair is how many arguments an entry point takes, the second how many its
// trace line prints. With {3, 2}, auth_egress_get shows unit and port and then "..." for the rest.
TEST(DispatchTable, ArgumentCountsOfTheEntryPoints) {
    std::map<std::pair<int, int>, int> histogram;
    for (const dsw_api_info_t &info : dsw_api_info) {
        // Left out because dsw_init is written by hand and prints no trace line. The stated counts
        // therefore add up to 871, one less than the table has names.
        if (std::string(info.name) != "init") ++histogram[{info.nargs, info.nshown}];
    }
    const std::map<std::pair<int, int>, int> stated = {
        {{1, 1}, 82},  {{2, 2}, 87}, {{2, 1}, 109}, {{3, 3}, 104}, {{3, 2}, 132}, {{3, 1}, 36},
        {{4, 3}, 143}, {{4, 2}, 43}, {{4, 1}, 22},  {{5, 3}, 58},  {{5, 2}, 3},   {{5, 1}, 15},
        {{6, 3}, 23},  {{6, 2}, 4},  {{6, 1}, 6},   {{7, 3}, 2},   {{7, 2}, 2}};
    EXPECT_EQ(histogram, stated);
    // The histogram would not notice two entry points with exchanged counts, so a few are also
    // checked by name.
    const std::map<std::string, std::pair<int, int>> examples = {
        {"auth_detach", {1, 1}},           {"auth_egress_get", {3, 2}},
        {"auth_egress_set", {3, 3}},       {"l2_addr_delete", {3, 1}},
        {"vlan_port_add", {4, 2}},         {"stat_get", {4, 3}},
        {"cosq_discard_port_get", {7, 3}}, {"field_group_create", {4, 1}}};
    for (const dsw_api_info_t &info : dsw_api_info) {
        auto it = examples.find(info.name);
        if (it == examples.end()) continue;
        EXPECT_EQ(std::make_pair(info.nargs, info.nshown), it->second) << info.name;
    }
}

TEST(DispatchTable, ChipFamilySlotsInTheirOrder) {
    // The info table is indexed by slot number elsewhere in this test, which is right only if each
    // record sits at its own slot.
    for (int i = 0; i < MDSW_DRIVER_SLOTS; ++i) EXPECT_EQ(mdsw_slot_info[i].slot, i);
    EXPECT_STREQ(mdsw_slot_info[43].name, "mdsw_cosq_detach");
    EXPECT_STREQ(mdsw_slot_info[92].name, "mdsw_l3_ip6_get");
    EXPECT_STREQ(mdsw_slot_info[139].name, "mdsw_ipmc_egress_intf_delete");
    // The IPv6 host and route slots hold the IPv4 slots' functions.
    EXPECT_EQ(mdsw_zedovira_driver.mdsw_l3_ip6_get, mdsw_zedovira_driver.mdsw_l3_get);
    EXPECT_EQ(mdsw_zedovira_driver.mdsw_defip_ip6_add, mdsw_zedovira_driver.mdsw_defip_add);
}

// Kept at file level because a dispatch slot is a plain function pointer and cannot carry captured
// state. Each test sets what it needs before calling.
int fakeResult;
int fakeCalls;
int fakeInitCheck(int) {
    ++fakeCalls;
    return fakeResult;
}

class TraceTest : public DswTest {};

// The API class is not switched on here, so neither a refused call nor a successful one may leave
// a line.
TEST_F(TraceTest, NothingWithoutTheApiClass) {
    int enable = 0;
    EXPECT_EQ(dsw_auth_egress_get(3, 5, &enable), -3);
    EXPECT_EQ(dsw_init(0), 0);
    EXPECT_EQ(trace(), "");
}

TEST_F(TraceTest, RefusedUnitsAreTracedWithoutTheirSlot) {
    ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
    // Outlives the test: the fixture's TearDown still calls through the unit's table.
    static dsw_dispatch_t fake;
    // A copy of the real table with a single slot replaced, so that all other calls on unit 0,
    // those of the teardown among them, still reach their real functions.
    fake = dsw_esw_dispatch;
    fake.init_check = fakeInitCheck;
    // Possible only after dsw_attach, which sets up the unit's control record.
    dsw_control[0]->dispatch = &fake;
    fakeCalls = 0;
    dsw_debug_level |= DSW_DBG_API;
    int enable = 0;
    // Unit 3 has not been attached, and -1 cannot be an index. Each has to be refused before the
    // unit's table is looked up, yet the refusal is still traced.
    for (int unit : {3, 128, -1}) EXPECT_EQ(dsw_auth_egress_get(unit, 5, &enable), -3) << unit;
    for (int unit : {3, 128, -1}) EXPECT_EQ(dsw_init_check(unit), -3) << unit;
    EXPECT_EQ(fakeCalls, 0);
    EXPECT_EQ(trace(),
              "API: dsw_auth_egress_get(3,5,...) -> -3 Invalid unit\n"
              "API: dsw_auth_egress_get(128,5,...) -> -3 Invalid unit\n"
              "API: dsw_auth_egress_get(-1,5,...) -> -3 Invalid unit\n"
              "API: dsw_init_check(3) -> -3 Invalid unit\n"
              "API: dsw_init_check(128) -> -3 Invalid unit\n"
              "API: dsw_init_check(-1) -> -3 Invalid unit\n");
}

TEST_F(TraceTest, ResultTextsAndShownArguments) {
    ASSERT_EQ(dsw_init(0), 0);
    // Outlives the test: the fixture's TearDown still calls through the unit's table.
    static dsw_dispatch_t fake;
    fake = dsw_esw_dispatch;
    fake.init_check = fakeInitCheck;
    dsw_control[0]->dispatch = &fake;
    // Switched on only after dsw_init, so the many lines of the initialisation stay out of the
    // trace.
    dsw_debug_level |= DSW_DBG_API;
    // Output arguments such as this one never appear by address; they are covered by the "..." in
    // the line, which keeps the expected text the same from run to run.
    uint64_t value = 0;
    dsw_info_t info;
    struct Case {
        std::function<int()> call;
        int rv;
        const char *line;
    };
    const Case cases[] = {
        {[] { return dsw_cosq_config_set(0, 9); }, -4,
         "API: dsw_cosq_config_set(0,9) -> -4 Invalid parameter\n"},
        {[&] { return dsw_stat_get(0, 5, 104, &value); }, -4,
         "API: dsw_stat_get(0,5,104,...) -> -4 Invalid parameter\n"},
        {[&] { return dsw_info_get(0, &info); }, 0, "API: dsw_info_get(0,...) -> 0 Ok\n"},
        {[] {
             // Results from 0 upwards read "Ok", so 5 does too. Setting the value inside the call
             // keeps the cases independent of their order.
             fakeResult = 5;
             return dsw_init_check(0);
         },
         5, "API: dsw_init_check(0) -> 5 Ok\n"},
        {[] {
             // One below -18, the lowest code used here that has a text of its own; it must give
             // the fallback text and not read past the table.
             fakeResult = -19;
             return dsw_init_check(0);
         },
         -19, "API: dsw_init_check(0) -> -19 Unknown error\n"},
        {[] {
             fakeResult = -18;
             return dsw_init_check(0);
         },
         -18, "API: dsw_init_check(0) -> -18 Invalid port\n"},
    };
    for (const Case &c : cases) {
        // Emptied before each call, since the comparison is with the whole trace and not with a
        // part of it.
        trace().clear();
        EXPECT_EQ(c.call(), c.rv) << c.line;
        EXPECT_EQ(trace(), c.line);
    }
}

TEST_F(TraceTest, InnerCallsOfTheInitialisationAreTraced) {
    // Set before dsw_init this time, because the lines wanted are those of the entry points it
    // calls on the way.
    dsw_debug_level |= DSW_DBG_API;
    ASSERT_EQ(dsw_init(0), 0);
    const std::string t = trace();
    // The opening bracket is part of the search, or the line of dsw_init_selective would match
    // too.
    EXPECT_EQ(t.find("API: dsw_init("), std::string::npos);  // written by hand, not traced
    EXPECT_NE(t.find("API: dsw_linkscan_enable_set(0,0) -> 0 Ok\n"), std::string::npos);
    EXPECT_NE(t.find("API: dsw_init_selective(0,2023167) -> 0 Ok\n"), std::string::npos);
    EXPECT_NE(t.find("API: dsw_port_init(0) -> 0 Ok\n"), std::string::npos);
    EXPECT_NE(t.find("API: dsw_auth_init(0) -> 0 Ok\n"), std::string::npos);
    EXPECT_EQ(t.find("dsw_ipmc_init"), std::string::npos);
}

TEST_F(TraceTest, NoHookNoLine) {
    dsw_debug_level |= DSW_DBG_API;
    // The class is on but there is nothing to print with. The entry point has to test the hook
    // before using it and still return its result.
    dsw_debug_print = nullptr;
    EXPECT_EQ(dsw_init_check(3), -3);
    EXPECT_EQ(trace(), "");
}

}  // namespace
