// Frames through the model's field-processor stage with the rules of meters, user-defined fields
// and range checkers that the switch API installs on ports 1 to 4 (VLAN 1, untagged): a committed
// rate that colours the excess red, the post-EtherType word under 0, 1 and 2 tags, and L4 port
// ranges. The frames are built here, byte by byte, so that the IPv4 options and the tags sit
// exactly where the test needs them.
#include <initializer_list>
#include <set>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/switch_start.h"

namespace {

using Frame = std::vector<uint8_t>;

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

dsw_field_qset_t qset(std::initializer_list<int> quals) {
    dsw_field_qset_t q = {};
    for (int x : quals) field_qset_add(q, x);
    return q;
}

struct Spec {
    int tags = 0;          // customer tags before the EtherType
    bool options = false;  // one 4-byte IPv4 option (IHL 6)
    uint16_t type = 0x0800;
    uint8_t proto = 17;
    uint16_t sport = 1024, dport = 2048;
    bool later_fragment = false;
};

// A 60-byte frame (64 with its FCS) from 00:00:5e:00:53:01 to the unknown 00:00:5e:00:53:99.
Frame build(const Spec &s) {
    Frame f = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x99, 0x00, 0x00, 0x5e, 0x00, 0x53, 0x01};
    for (int t = 0; t < s.tags; ++t) {
        f.insert(f.end(), {0x81, 0x00, 0x00, uint8_t(t == 0 ? 1 : 7)});  // VLAN 1, then 7
    }
    f.push_back(uint8_t(s.type >> 8));
    f.push_back(uint8_t(s.type));
    if (s.type == 0x0800) {
        const uint8_t ihl = s.options ? 6 : 5;
        const uint16_t frag = s.later_fragment ? 0x0010 : 0;
        f.insert(f.end(), {uint8_t(0x40 | ihl),
                           0,
                           0,
                           40,
                           0,
                           1,
                           uint8_t(frag >> 8),
                           uint8_t(frag),
                           64,
                           s.proto,
                           0,
                           0,
                           192,
                           0,
                           2,
                           1,
                           192,
                           0,
                           2,
                           2});
        if (s.options) f.insert(f.end(), {1, 1, 1, 0});  // NOP, NOP, NOP, end
        f.insert(f.end(), {uint8_t(s.sport >> 8), uint8_t(s.sport), uint8_t(s.dport >> 8),
                           uint8_t(s.dport)});
    }
    f.resize(60, 0xa5);
    return f;
}

class FieldColourFramesTest : public dswtest::DswTest {
  protected:
    void SetUp() override {
        DswTest::SetUp();
        ASSERT_EQ(dsw_init(0), 0);
        ASSERT_TRUE(switchstart::framePortsUp({1, 2, 3, 4}));
        ASSERT_EQ(dsw_vlan_port_remove(0, 1, ports({0})), 0);
    }
    void TearDown() override {
        host::holdTargetTime(false);
        board::resetPorts();
        DswTest::TearDown();
    }
    int group(std::initializer_list<int> quals, int pri = 5) {
        int gid = 0;
        EXPECT_EQ(
            dsw_field_group_create_mode(0, qset(quals), pri, DSW_FIELD_GROUP_MODE_SINGLE, &gid), 0);
        return gid;
    }
    static int rule(int gid) {
        int eid = 0;
        EXPECT_EQ(dsw_field_entry_create(0, gid, &eid), 0);
        EXPECT_EQ(dsw_field_qualify_InPorts(0, eid, ports({1}), ports({1, 2, 3, 4})), 0);
        return eid;
    }
    // Whether the frame, sent on port 1, reached port 2's peer (it floods when not dropped).
    static bool passes(const Frame &f) {
        board::clearPeerFrames(2);
        board::portReceive(1, board::withFcs(f));
        return !board::peerFrames(2).empty();
    }
    static int passing(const Frame &f, int n) {
        int got = 0;
        for (int i = 0; i < n; ++i) got += passes(f) ? 1 : 0;
        return got;
    }
};

TEST_F(FieldColourFramesTest, ACommittedRateDropsTheRedExcessAndCountsByColour) {
    const int eid = rule(group({dswFieldQualInPorts}));
    ASSERT_EQ(dsw_field_meter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionMeterConfig, 1, 2), 0);
    ASSERT_EQ(dsw_field_meter_set(0, eid, 2, 1000, 64), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionRpDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 4, 0), 0);
    host::holdTargetTime(true);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    // 65,536 bits hold 128 frames of 512 bits; the other 72 are red.
    const Frame f = build({});
    EXPECT_EQ(passing(f, 200), 128);
    uint64_t green = 0, other = 0;
    ASSERT_EQ(dsw_field_counter_get(0, eid, 0, &green), 0);
    ASSERT_EQ(dsw_field_counter_get(0, eid, 1, &other), 0);
    EXPECT_EQ(green, 128u);
    EXPECT_EQ(other, 72u);
    // A second of target time refills 960,000 bits, cut to the bucket's 65,536.
    host::advanceTargetTime(1000000000ull);
    EXPECT_EQ(passing(f, 200), 128);
    // Without the refresh the bucket stays empty.
    ASSERT_EQ(soc_reg_field32_modify(0, AUX_ARB_CONTROLr, -10, FP_REFRESH_ENABLEf, 0), 0);
    host::advanceTargetTime(1000000000ull);
    EXPECT_EQ(passing(f, 10), 0);
}

TEST_F(FieldColourFramesTest, TwoRateMeterColoursYellowBetweenTheRates) {
    // trTCM: 8 frames of committed burst, 16 of peak; yellow frames take a DSCP, red ones drop.
    const int eid = rule(group({dswFieldQualInPorts}));
    ASSERT_EQ(dsw_field_meter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionMeterConfig, 2, 0), 0);
    ASSERT_EQ(dsw_field_meter_set(0, eid, 1, 64, 1), 0);  // size 0: 32,768 bits, 64 frames
    ASSERT_EQ(dsw_field_meter_set(0, eid, 2, 64, 0), 0);  // burst 0: an empty bucket
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionRpDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 6, 0), 0);
    host::holdTargetTime(true);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    const Frame f = build({});
    EXPECT_EQ(passing(f, 80), 64);
    uint64_t green = 0, yellow = 0;
    ASSERT_EQ(dsw_field_counter_get(0, eid, 0, &green), 0);
    ASSERT_EQ(dsw_field_counter_get(0, eid, 1, &yellow), 0);
    EXPECT_EQ(green, 0u);
    EXPECT_EQ(yellow, 64u);
}

TEST_F(FieldColourFramesTest, PostEtherTypeWordUnderZeroOneAndTwoTags) {
    int udf = 0;
    ASSERT_EQ(_dsw_field_setup_post_ethertype_udf(0, &udf), 0);
    dsw_field_qset_t q = qset({dswFieldQualInPorts});
    ASSERT_EQ(dsw_field_qset_add_udf(0, &q, udf), 0);
    int gid = 0;
    ASSERT_EQ(dsw_field_group_create_mode(0, q, 5, DSW_FIELD_GROUP_MODE_SINGLE, &gid), 0);
    const int eid = rule(gid);
    uint8_t data[4] = {0x45, 0, 0, 0}, mask[4] = {0xff, 0, 0, 0};
    ASSERT_EQ(dsw_field_qualify_UserDefined(0, eid, udf, data, mask), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    for (int tags : {0, 1, 2}) {
        Spec s;
        s.tags = tags;
        EXPECT_FALSE(passes(build(s))) << tags << " tags";
        s.options = true;
        EXPECT_TRUE(passes(build(s))) << tags << " tags, options";
    }
}

TEST_F(FieldColourFramesTest, DestinationPortRange) {
    int rid = 0;
    ASSERT_EQ(dsw_field_range_create(0, &rid, 2, 1000, 2000), 0);
    const int gid = group({dswFieldQualInPorts, dswFieldQualRangeCheck});
    const int eid = rule(gid);
    ASSERT_EQ(dsw_field_qualify_RangeCheck(0, eid, rid, 0), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    struct Case {
        const char *name;
        Spec spec;
        bool dropped;
    };
    const auto spec = [](uint8_t proto, uint16_t dport, uint16_t type = 0x0800,
                         bool later = false) {
        Spec s;
        s.proto = proto;
        s.dport = dport;
        s.type = type;
        s.later_fragment = later;
        return s;
    };
    const Case cases[] = {
        {"TCP to 1500", spec(6, 1500), true},
        {"UDP to 1000", spec(17, 1000), true},
        {"UDP to 2000", spec(17, 2000), true},
        {"UDP to 2500", spec(17, 2500), false},
        {"later fragment to 1500", spec(17, 1500, 0x0800, true), false},
        {"non-IP", spec(17, 1500, 0x88b5), false},
    };
    for (const Case &c : cases) EXPECT_EQ(!passes(build(c.spec)), c.dropped) << c.name;
    // Inverted: the frames outside the range.
    ASSERT_EQ(dsw_field_qualify_RangeCheck(0, eid, rid, 1), 0);
    ASSERT_EQ(dsw_field_entry_reinstall(0, eid), 0);
    EXPECT_FALSE(passes(build(spec(17, 2500)))) << "inverted, 2500";
    EXPECT_TRUE(passes(build(spec(6, 1500)))) << "inverted, 1500";
}

}  // namespace
