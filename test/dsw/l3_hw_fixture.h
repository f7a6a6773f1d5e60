// Unit 0 with a fixture L3 module record: the switch API up with its own L3 module released,
// then the record's hardware operations set up as the L3 start-up does (descriptors and vector,
// clearing, field-processor routing). The routing code's field-processor calls go through a
// counting stand-in that forwards each call to the field API and keeps the qualifier values it
// was given, per entry.
#pragma once

#include <cstring>
#include <unordered_map>
#include <string>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/l3/l3.h"
#include "sal/core/alloc.h"
#include "soc/error.h"
#include "test/dsw/dsw_fixture.h"

namespace l3hwtest {

// The values last handed in for one entry, noted before the call is forwarded, so a value the
// field API rejects stays here too. ip_type starts at -1 to set an entry without a type apart from
// one given type 0.
struct Qual {
    uint32_t lookup_data = 0, lookup_mask = 0;
    int ip_type = -1;
    uint8_t dst[16] = {}, dst_mask[16] = {};
    uint32_t l3_switch = 0;  // parameter 0 of the L3Switch action handed in
};

// quals is keyed by entry id, and destroying an entry removes nothing from it: a record stays
// until the whole log is replaced by an empty one.
struct FpLog {
    std::unordered_map<std::string, int> calls;
    std::unordered_map<int, Qual> quals;
};

// The function is inline, so its static log is one object for all source files that include this
// header; assigning an empty FpLog through the reference resets it.
inline FpLog &fpLog() {
    static FpLog log;
    return log;
}

// The map creates a missing name at zero, so a call that was not made reads as 0 in a test, and so
// does a misspelt name.
inline int count(const char *name) {
    ++fpLog().calls[name];
    return 0;
}

inline const l3_fp_calls_t &countingCalls() {
    // The lambdas fill the structure by position. Several share the signature (int, int), such as
    // entry_install and entry_remove, so two of them in the wrong order would still compile; keep
    // the order of l3_fp_calls_t.
    static const l3_fp_calls_t calls = {
        [](int u, dsw_field_qset_t q, int p, int *g) {
            count("group_create");
            return dsw_field_group_create(u, q, p, g);
        },
        [](int u, int g) {
            count("group_destroy");
            return dsw_field_group_destroy(u, g);
        },
        [](int u, int g, int *e) {
            count("entry_create");
            return dsw_field_entry_create(u, g, e);
        },
        [](int u, int e) {
            count("entry_destroy");
            return dsw_field_entry_destroy(u, e);
        },
        [](int u, int e) {
            count("entry_install");
            return dsw_field_entry_install(u, e);
        },
        [](int u, int e) {
            count("entry_remove");
            return dsw_field_entry_remove(u, e);
        },
        [](int u, int e, int p) {
            count("entry_prio_set");
            return dsw_field_entry_prio_set(u, e, p);
        },
        [](int u, int e, uint32_t d, uint32_t m) {
            count("qualify_LookupStatus");
            fpLog().quals[e].lookup_data = d;
            fpLog().quals[e].lookup_mask = m;
            return dsw_field_qualify_LookupStatus(u, e, d, m);
        },
        [](int u, int e, int t) {
            count("qualify_IpType");
            fpLog().quals[e].ip_type = t;
            return dsw_field_qualify_IpType(u, e, t);
        },
        [](int u, int e, dsw_ip6_t d, dsw_ip6_t m) {
            count("qualify_DstIp6");
            // The bytes are copied because the log is read after the call that owns the arrays has
            // returned.
            std::memcpy(fpLog().quals[e].dst, d, 16);
            std::memcpy(fpLog().quals[e].dst_mask, m, 16);
            return dsw_field_qualify_DstIp6(u, e, d, m);
        },
        [](int u, int e, int a, uint32_t p0, uint32_t p1) {
            count("action_add");
            // Other actions are forwarded without a record. The parameter is kept as handed in, so
            // 100008 stays 100008 here even where the policy row ends up holding 8.
            if (a == 37) fpLog().quals[e].l3_switch = p0;
            return dsw_field_action_add(u, e, a, p0, p1);
        },
        [](int u, int e) {
            count("action_remove_all");
            return dsw_field_action_remove_all(u, e);
        },
        [](int u, int e) {
            count("counter_create");
            return dsw_field_counter_create(u, e);
        },
        [](int u, int s, int d) {
            count("counter_share");
            return dsw_field_counter_share(u, s, d);
        },
        [](int u, int e) {
            count("counter_destroy");
            return dsw_field_counter_destroy(u, e);
        },
        [](int u, int e, int n, uint64_t *v) {
            count("counter_get");
            return dsw_field_counter_get(u, e, n, v);
        },
        [](int u, int e, int n, uint64_t v) {
            count("counter_set");
            return dsw_field_counter_set(u, e, n, v);
        },
    };
    return calls;
}

// The field-processor calls of all kinds made so far.
inline int fpCallsTotal() {
    int n = 0;
    for (const auto &c : fpLog().calls) n += c.second;
    return n;
}

// The operations take a unit number and find their record through _dsw_l3_module_data[0], so the
// fixture puts its own record there and the helpers call through md_->hw_call. Helpers return the
// operation's code, which lets a test expect failures as well.
class L3HwTest : public dswtest::DswTest {
  public:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_EQ(dsw_l3_cleanup(0), 0);  // the unit's own L3 module and its rules released
        ASSERT_EQ(_dsw_l3_module_data[0], nullptr);
        // Switched before restart() below, so that the calls which build the groups and entries
        // are counted as well.
        l3_fp_calls = &countingCalls();
        md_ = static_cast<_dsw_l3_module_data_t *>(sal_alloc(sizeof(*md_), "l3_module_data"));
        ASSERT_NE(md_, nullptr);
        std::memset(md_, 0, sizeof(*md_));
        nh_ext_ = new _dsw_l3_tbl_ext_t[256]();
        // 255 is the last index of the 256 records allocated above, as 7 is for the 8 terminator
        // words; change each pair together.
        md_->nh_tbl = {0, 255, 0, nh_ext_};
        tnl_ext_ = new uint32_t[8]();
        md_->tnl_term_tbl = {0, 7, 0, tnl_ext_};
        md_->tnl_term_used = &tnl_used_;
        _dsw_l3_module_data[0] = md_;
        restart();
    }
    // The routing is taken down first, while the record and the counting calls are still in place.
    // The global pointer is cleared before the record is freed, and the real call table goes back
    // for tests that run later in the same process.
    void TearDown() override {
        (void)_dsw_rp_l3_deinit(0);
        _dsw_l3_module_data[0] = nullptr;
        sal_free(md_);
        delete[] nh_ext_;
        delete[] tnl_ext_;
        l3_fp_calls = &l3_fp_api_calls;
        fpLog() = FpLog();
        std::memset(&_dsw_l3_bk_info[0], 0, sizeof(_dsw_l3_bk_info[0]));
        DswTest::TearDown();
    }

    // The L3 start-up's hardware steps on the fixture record, in their order.
    void restart() {
        (void)_dsw_rp_l3_deinit(0);
        // Emptied after the deinit and before the init: the teardown's calls are dropped, and the
        // counts a test reads begin with the new set-up, for example exactly 254 entry_create.
        fpLog() = FpLog();
        std::memset(&_dsw_l3_bk_info[0], 0, sizeof(_dsw_l3_bk_info[0]));
        std::memset(nh_ext_, 0, sizeof(_dsw_l3_tbl_ext_t) * 256);
        md_->flags = 0;
        ASSERT_EQ(_dsw_dov3_l3_hw_op_init(0), 0);
        ASSERT_NE(md_->hw_call, nullptr);
        ASSERT_EQ(md_->hw_call->clear_all(0), 0);
        ASSERT_EQ(_dsw_rp_l3_init(0), 0);
    }

    _dsw_l3_module_data_t *module() { return md_; }
    l3_fp_info_t &fpInfo() { return md_->fp_info; }
    const l3_fp_rule_t &rule(int slot) { return md_->fp_info.rules[slot]; }
    // Marks next hop n (0 to 255) as in use in the shadow table, which nh_add by itself does not
    // do here; the tunnel refresh looks at this mark.
    void useNextHop(int n) { nh_ext_[n].ref_count = 1; }

    int addHost(uint32_t ip, int nh) {
        l3_entry_cfg_t h = {};
        h.ip_addr = ip;
        // -1 asks for a new slot. A slot number here, such as 253, would make the same call a
        // replace.
        h.hw_index = -1;
        return md_->hw_call->l3_add(0, &h, nh);
    }
    int delHost(uint32_t ip) {
        l3_entry_cfg_t h = {};
        h.ip_addr = ip;
        return md_->hw_call->l3_del(0, &h);
    }
    // l3_get writes the slot into hw_index when it succeeds. Every error becomes -1, not just a
    // missing host.
    int hostSlot(uint32_t ip) {
        l3_entry_cfg_t h = {};
        h.ip_addr = ip;
        return md_->hw_call->l3_get(0, &h, nullptr) == 0 ? h.hw_index : -1;
    }
    int addRoute(uint32_t ip, int len, int nh) {
        l3_route_cfg_t r = {};
        r.ip_addr = ip;
        r.prefix_len = len;
        r.hw_index = -1;
        return md_->hw_call->lpm_add(0, &r, nh);
    }
    // A route is found by address and length together, so both must be those given to addRoute.
    int delRoute(uint32_t ip, int len) {
        l3_route_cfg_t r = {};
        r.ip_addr = ip;
        r.prefix_len = len;
        return md_->hw_call->lpm_del(0, &r);
    }
    int routeSlot(uint32_t ip, int len) {
        l3_route_cfg_t r = {};
        r.ip_addr = ip;
        r.prefix_len = len;
        return md_->hw_call->lpm_get(0, &r, nullptr) == 0 ? r.hw_index : -1;
    }
    // The route region has no holes; every route of a group is at least as long as every route
    // of a lower group; each group's longest and shortest name its extremes.
    void checkOrder() {
        const l3_fp_info_t &fi = md_->fp_info;
        const int R = fi.rules_per_group;
        int prev_max = -1;
        for (int g = 0; g < fi.group_count; ++g) {
            // 1000 lies above and -1 below any prefix length, so the first route of the group sets
            // both.
            int lo = 1000, hi = -1, n = 0;
            // The scan ends at top_route, so free slots above it are no holes. With 200 routes,
            // group 0 counts 127 and group 1 counts 73.
            for (int s = g * R; s < (g + 1) * R && s <= fi.top_route; ++s) {
                ASSERT_TRUE(fi.rules[s].flags & L3_FP_RULE_INSTALLED) << "hole at " << s;
                lo = std::min(lo, fi.rules[s].prefix_len);
                hi = std::max(hi, fi.rules[s].prefix_len);
                ++n;
            }
            ASSERT_EQ(fi.groups[g].count, n) << g;
            // An empty group has -1 as longest and shortest, which must not be used as an index
            // below.
            if (n == 0) continue;
            // Equal lengths may lie on both sides of a group boundary, hence not strictly greater.
            // Inside a group slots need no order, because the entry priority ranks the rules
            // there.
            EXPECT_GE(lo, prev_max) << "group " << g;
            EXPECT_EQ(fi.rules[fi.groups[g].shortest].prefix_len, lo) << g;
            EXPECT_EQ(fi.rules[fi.groups[g].longest].prefix_len, hi) << g;
            prev_max = hi;
        }
    }
    // Static, so that the captureless case lambdas of the tests can call it without an object. A
    // failed read is reported and gives 0.
    static uint32_t action(int eid, int act) {
        uint32_t p0 = 0, p1 = 0;
        EXPECT_EQ(dsw_field_action_get(0, eid, act, &p0, &p1), 0) << act;
        return p0;
    }

  private:
    _dsw_l3_module_data_t *md_ = nullptr;
    // Null until SetUp allocates them: TearDown also runs after a SetUp that stopped early, and
    // delete[] on null does nothing.
    _dsw_l3_tbl_ext_t *nh_ext_ = nullptr;
    uint32_t *tnl_ext_ = nullptr;
    // One 32-bit word serves as the used bitmap of terminators 0 to 7; the record points straight
    // at this member.
    uint32_t tnl_used_ = 0;
};

}  // namespace l3hwtest
