// Installed field entries that move: the chip layer's moves with their port bits and range
// checks, priority changes of installed rules (a full group, a frame stream while a rule is
// raised above 100 others, a move into another slice with its counts), and the pass-through
// bring-up's 47 rules installed through the public API, ordered in FP_TCAM, each counting its own
// frames.
#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

#include "dsw/port/port.h"
#include "sal/core/alloc.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/field_fixture.h"
#include "test/support/frames.h"
#include "test/support/switch_start.h"

namespace {

using Frame = std::vector<uint8_t>;

pbmp_t ports(std::initializer_list<int> list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

pbmp_t portsOf(const std::vector<int> &list) {
    pbmp_t p = {};
    for (int port : list) p.pbits[port / 32] |= 1u << (port % 32);
    return p;
}

constexpr uint64_t kSender = 0x00005e005301ull, kOther = 0x00005e005399ull;
constexpr uint64_t kBroadcast = 0xffffffffffffull;

// A frame with its FCS: the addresses, a customer tag (vid >= 0), a type and a padded body.
Frame frame(uint64_t da, uint64_t sa, int vid = -1, uint16_t type = 0x0800) {
    Frame f = testframes::macHeader(da, sa);
    if (vid >= 0) f.insert(f.end(), {0x81, 0x00, uint8_t(vid >> 8), uint8_t(vid)});
    f.insert(f.end(), {uint8_t(type >> 8), uint8_t(type)});
    f.resize(60, 0x5a);
    return board::withFcs(f);
}

class FieldMovesTest : public dswtest::FieldUnitTest {
  protected:
    void TearDown() override {
        board::resetPorts();
        FieldUnitTest::TearDown();
    }
    static int tcamIdx(int eid, uint16_t flags = _FP_ENTRY_PRIMARY) {
        int idx = -1;
        EXPECT_EQ(_field_entry_tcam_idx_get(0, part(eid, flags), &idx), 0);
        return idx;
    }
    static uint32_t get(soc_mem_t mem, int index, soc_field_t f) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        return soc_mem_field32_get(0, mem, e, f);
    }
    static int portBit(int port, int slice, int index) {
        int v = -1;
        EXPECT_EQ(_field_rorori_ipbm_entry_get(0, port * 8 + slice, index, &v), 0);
        return v;
    }
    static uint64_t count(int eid, int n = 0) {
        uint64_t v = ~0ull;
        EXPECT_EQ(dsw_field_counter_get(0, eid, n, &v), 0) << eid;
        return v;
    }
    static uint32_t txFrames(int port) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, GTPKTr, port, 0), &v), 0);
        return v;
    }
    static std::vector<uint32_t> shiftedTables(bool fresh);
    static void counted(int eid) {
        ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
        ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 1, 0), 0);
    }
};

TEST_F(FieldMovesTest, TheChipLayerMovesRowsWithTheirPortBits) {
    const int gid = group({dswFieldQualSrcIp, dswFieldQualInPorts}, 0);
    std::vector<int> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(entry(gid));
    const int last = ids.back();
    ASSERT_EQ(tcamIdx(last), 127);
    ASSERT_EQ(dsw_field_qualify_InPorts(0, last, ports({5}), ports({5, 6})), 0);
    ASSERT_EQ(dsw_field_action_add(0, last, dswFieldActionDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, last), 0);
    _field_entry_t *parts[4];
    ASSERT_EQ(_field_entry_get_by_id(0, last, parts), 0);
    // +1 from the last row of slice 0: row 0 of slice 1, its policy and port bits with it.
    ASSERT_EQ(_field_rorori_entry_move(0, parts, 1), 0);
    EXPECT_EQ(get(FP_TCAMm, 127, VALIDf), 0u);
    EXPECT_EQ(get(FP_TCAMm, 128, VALIDf), 3u);
    EXPECT_EQ(get(FP_POLICY_TABLEm, 128, DROPf), 1u);
    EXPECT_EQ(portBit(5, 1, 0), 1);
    EXPECT_EQ(portBit(6, 1, 0), 0);
    EXPECT_EQ(portBit(0, 1, 0), 1);
    // The parts still report their old place; beyond the table's ends nothing is written.
    EXPECT_EQ(_field_rorori_entry_move(0, parts, 1024), -4);
    EXPECT_EQ(_field_rorori_entry_move(0, parts, -128), -4);
    EXPECT_EQ(get(FP_TCAMm, 128, VALIDf), 3u);
    // Within a slice: one row to another, the old one invalid.
    const int first = ids[0];
    ASSERT_EQ(dsw_field_entry_install(0, first), 0);
    ASSERT_EQ(_field_entry_get_by_id(0, first, parts), 0);
    ASSERT_EQ(_field_rorori_entry_move(0, parts, 3), 0);
    EXPECT_EQ(get(FP_TCAMm, 3, VALIDf), 3u);
    EXPECT_EQ(get(FP_TCAMm, 0, VALIDf), 0u);
    EXPECT_EQ(portBit(5, 0, 3), 1);
}

TEST_F(FieldMovesTest, AFullGroupRefusesAnInstalledRulesChange) {
    const int gid = group({dswFieldQualSrcIp}, 0);
    group({dswFieldQualDstIp}, 1);  // the group cannot grow
    for (int s = 2; s < 8; ++s) group({dswFieldQualDstIp}, s);
    std::vector<int> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(entry(gid));
    int more = 0;
    ASSERT_NE(dsw_field_entry_create(0, gid, &more), 0);
    ASSERT_EQ(dsw_field_entry_install(0, ids[5]), 0);
    EXPECT_EQ(dsw_field_entry_prio_set(0, ids[5], 10), -15);
    EXPECT_EQ(dsw_field_entry_prio_set(0, ids[6], 10), 0);  // not installed: its own slot serves
}

// A rule raised above 100 installed rules of its slice takes a running stream at once; every
// frame goes to exactly one of the two ports while the rows shift.
TEST_F(FieldMovesTest, ARaisedRuleTakesARunningStreamWithoutLossOrDoubles) {
    ASSERT_TRUE(switchstart::framePortsUp({1, 2, 3}));
    const int gid = group({dswFieldQualInPorts, dswFieldQualSrcIp}, 6);
    std::vector<int> low;
    for (int i = 0; i < 100; ++i) {
        const int eid = entry(gid);
        ASSERT_EQ(dsw_field_qualify_InPorts(0, eid, ports({1}), ports({1})), 0);
        ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionRedirectPort, 0, 2), 0);
        ASSERT_EQ(dsw_field_entry_prio_set(0, eid, 10), 0);
        ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
        low.push_back(eid);
    }
    const int raised = entry(gid);
    ASSERT_EQ(dsw_field_qualify_InPorts(0, raised, ports({1}), ports({1})), 0);
    ASSERT_EQ(dsw_field_action_add(0, raised, dswFieldActionRedirectPort, 0, 3), 0);
    ASSERT_EQ(dsw_field_entry_install(0, raised), 0);
    ASSERT_EQ(tcamIdx(raised), 6 * 128 + 100);

    const uint32_t tx2 = txFrames(2), tx3 = txFrames(3);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    const Frame f = frame(kOther, kSender);
    std::thread stream([&] {
        while (!stop) {
            board::portReceive(1, f);
            ++sent;
        }
    });
    while (sent < 20) std::this_thread::yield();
    const int rv = dsw_field_entry_prio_set(0, raised, 100);
    const int atRaise = sent;
    while (sent < atRaise + 20) std::this_thread::yield();
    stop = true;
    stream.join();
    ASSERT_EQ(rv, 0);
    EXPECT_EQ(tcamIdx(raised), 6 * 128);
    // The peers keep the last frames only: the ports' transmit counters count them all.
    const size_t to2 = txFrames(2) - tx2, to3 = txFrames(3) - tx3;
    EXPECT_EQ(to2 + to3, size_t(sent.load()));
    EXPECT_GE(to3, 19u);
    EXPECT_LE(to2, size_t(atRaise) + 1);
    // Once raised, every frame takes the raised rule.
    board::clearPeerFrames(2);
    board::clearPeerFrames(3);
    board::portReceive(1, f);
    EXPECT_TRUE(board::peerFrames(2).empty());
    EXPECT_EQ(board::peerFrames(3).size(), 1u);
    for (size_t i = 1; i < low.size(); ++i) EXPECT_EQ(tcamIdx(low[i]), tcamIdx(low[i - 1]) + 1);
}

TEST_F(FieldMovesTest, AMoveIntoAnotherSliceKeepsBothCountsOfAnInstalledRule) {
    ASSERT_TRUE(switchstart::framePortsUp({1, 2}));
    const int gid = group({dswFieldQualInPorts, dswFieldQualSrcIp}, 0);
    group({dswFieldQualDstIp}, 1);  // the group grows into slice 2
    std::vector<int> ids;
    for (int i = 0; i < 129; ++i) ids.push_back(entry(gid));
    const int last = ids.back();
    ASSERT_EQ(part(last)->fs->slice_numb, 2);
    ASSERT_EQ(dsw_field_qualify_InPorts(0, last, ports({1}), ports({1})), 0);
    counted(last);
    ASSERT_EQ(dsw_field_entry_install(0, last), 0);
    board::portReceive(1, frame(kOther, kSender));
    board::portReceive(1, frame(kOther, kSender));
    ASSERT_EQ(dsw_field_counter_set(0, last, 1, 9), 0);
    EXPECT_EQ(count(last), 2u);
    ASSERT_EQ(dsw_field_entry_prio_set(0, last, 5), 0);
    ASSERT_EQ(part(last)->fs->slice_numb, 0);
    EXPECT_EQ(count(last), 2u);
    EXPECT_EQ(count(last, 1), 9u);
    // The row in slice 0 counts in its new pair.
    EXPECT_EQ(get(FP_TCAMm, tcamIdx(last), VALIDf), 3u);
    EXPECT_EQ(get(FP_POLICY_TABLEm, tcamIdx(last), COUNTER_INDEXf),
              uint32_t(part(last)->counter->index));
    board::portReceive(1, frame(kOther, kSender));
    EXPECT_EQ(count(last), 3u);
}

TEST_F(FieldMovesTest, AMoveIntoAnotherSliceCarriesTheMeterPairAndItsRows) {
    const int gid = group({dswFieldQualInPorts, dswFieldQualSrcIp}, 0);
    group({dswFieldQualDstIp}, 1);  // the group grows into slice 2
    std::vector<int> ids;
    for (int i = 0; i < 129; ++i) ids.push_back(entry(gid));
    const int last = ids.back();
    ASSERT_EQ(part(last)->fs->slice_numb, 2);
    // A pair taken in slice 0 already: the moved meter takes the next.
    ASSERT_EQ(dsw_field_meter_create(0, ids[0]), 0);
    ASSERT_EQ(dsw_field_meter_create(0, last), 0);
    ASSERT_EQ(dsw_field_action_add(0, last, dswFieldActionMeterConfig, 1, 2), 0);
    ASSERT_EQ(dsw_field_meter_set(0, last, 2, 1000, 64), 0);
    ASSERT_EQ(dsw_field_entry_install(0, last), 0);
    const int old_row = 2 * 128 + 1;
    EXPECT_EQ(get(FP_METER_TABLEm, old_row, REFRESHCOUNTf), 15u);
    ASSERT_EQ(dsw_field_entry_prio_set(0, last, 5), 0);
    ASSERT_EQ(part(last)->fs->slice_numb, 0);
    ASSERT_NE(part(last)->meter, nullptr);
    EXPECT_EQ(part(last)->meter->index, 1);
    EXPECT_EQ(get(FP_METER_TABLEm, 2 * 1 + 1, REFRESHCOUNTf), 15u);
    EXPECT_EQ(get(FP_METER_TABLEm, 2 * 1 + 1, BUCKETCOUNTf), 131072u);
    EXPECT_EQ(get(FP_POLICY_TABLEm, tcamIdx(last), METER_INDEX_ODDf), 1u);
    EXPECT_EQ(get(FP_POLICY_TABLEm, tcamIdx(last), METER_PAIR_MODEf), 1u);
    int free_meters = 0;
    _field_stage_t *stage = nullptr;
    ASSERT_EQ(_field_stage_control_get(0, _FP_STAGE_INGRESS, &stage), 0);
    ASSERT_EQ(_field_meter_free_get(stage, &stage->slices[2], &free_meters), 0);
    EXPECT_EQ(free_meters, 64);
}

// The pass-through bring-up's table (a double-wide group at priority 6), with its own port
// numbers: management ports 5 to 8, external ports 40 to 53, blade ports 24 to 37.
TEST_F(FieldMovesTest, TheBringUpRulesEndOrderedInTheTcamEachCountingItsOwnFrames) {
    const std::vector<int> mgmt = {5, 6, 7, 8};
    std::vector<int> ext, blade;
    for (int i = 0; i < 14; ++i) {
        ext.push_back(40 + i);
        blade.push_back(24 + i);
    }
    std::vector<int> all = mgmt;
    all.insert(all.end(), ext.begin(), ext.end());
    all.insert(all.end(), blade.begin(), blade.end());
    ASSERT_TRUE(switchstart::framePortsUp({5,  6,  7,  8,  24, 25, 26, 27, 28, 29, 30,
                                           31, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43,
                                           44, 45, 46, 47, 48, 49, 50, 51, 52, 53}));
    for (int port : all) ASSERT_EQ(dsw_port_control_set(0, port, 16, 1), 0) << port;
    // Double tagging as the bring-up sets it: the frames' own tags are the inner VLAN.
    for (int port : all) {
        ASSERT_EQ(dsw_port_inner_tpid_set(0, port, 0x8100), 0) << port;
        ASSERT_EQ(dsw_port_tpid_set(0, port, 0x9100), 0) << port;
        ASSERT_EQ(dsw_port_dtag_mode_set(0, port, 2), 0) << port;
    }
    const int gid = group({dswFieldQualDstMac, dswFieldQualInPorts, dswFieldQualOuterVlan,
                           dswFieldQualInnerVlan, dswFieldQualEtherType, dswFieldQualDstPort},
                          6, DSW_FIELD_GROUP_MODE_DOUBLE);
    dsw_mac_t sys = {0x00, 0x00, 0x5e, 0x00, 0x53, 0x77};
    dsw_mac_t ones = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    struct Rule {
        int eid;
        Frame frame;  // a frame only this rule takes first
        int port;     // sent on
    };
    std::vector<Rule> rules;
    const auto add = [&](const std::vector<int> &in, int prio, auto &&setup, Frame f, int from) {
        const int eid = entry(gid);
        ASSERT_EQ(dsw_field_qualify_InPorts(0, eid, portsOf(in), SOC_INFO(0).all.bitmap), 0);
        setup(eid);
        counted(eid);
        ASSERT_EQ(dsw_field_entry_prio_set(0, eid, prio), 0);
        ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
        rules.push_back({eid, std::move(f), from});
    };
    const uint64_t sysMac = 0x00005e005377ull;
    add(
        mgmt, -1,
        [&](int e) {
            ASSERT_EQ(dsw_field_qualify_DstMac(0, e, sys, ones), 0);
            ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionL3ChangeVlan, 1, 0), 0);
            ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDropCancel, 0, 0), 0);
            ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, 0), 0);
        },
        frame(sysMac, kSender), 5);
    add(
        mgmt, -1,
        [&](int e) {
            ASSERT_EQ(dsw_field_qualify_InnerVlan(0, e, 4095, 0xffff), 0);
            ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDropCancel, 0, 0), 0);
        },
        frame(kOther, kSender, 4095), 6);
    add(
        mgmt, -1,
        [&](int e) {
            ASSERT_EQ(dsw_field_qualify_EtherType(0, e, 0x0806, 0xffff), 0);
            ASSERT_EQ(dsw_field_qualify_DstMac(0, e, ones, ones), 0);
            ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDropCancel, 0, 0), 0);
        },
        frame(kBroadcast, kSender, -1, 0x0806), 7);
    add(
        mgmt, -3,
        [&](int e) { ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDrop, 0, 0), 0); },
        frame(kOther, kSender), 8);
    for (size_t i = 0; i < ext.size(); ++i) {
        add(
            {ext[i]}, -2,
            [&](int e) {
                ASSERT_EQ(
                    dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, uint32_t(blade[i])),
                    0);
            },
            frame(kOther, kSender), ext[i]);
    }
    add(
        ext, -1,
        [&](int e) {
            ASSERT_EQ(dsw_field_qualify_InnerVlan(0, e, 4095, 0xffff), 0);
            ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionDrop, 0, 0), 0);
        },
        frame(kOther, kSender, 4095), ext[0]);
    for (size_t i = 0; i < blade.size(); ++i) {
        add(
            {blade[i]}, -1,
            [&](int e) {
                ASSERT_EQ(dsw_field_qualify_InnerVlan(0, e, 4095, 0xffff), 0);
                ASSERT_EQ(dsw_field_action_add(0, e, 24, 0, 0), 0);  // RedirectPortCancel
            },
            frame(kOther, kSender, 4095), blade[i]);
        add(
            {blade[i]}, -2,
            [&](int e) {
                ASSERT_EQ(
                    dsw_field_action_add(0, e, dswFieldActionRedirectPort, 0, uint32_t(ext[i])), 0);
            },
            frame(kOther, kSender), blade[i]);
    }
    ASSERT_EQ(rules.size(), 47u);

    // In FP_TCAM the valid rows of the group's slices are the rules' rows, in priority order.
    std::vector<int> rows;
    for (const Rule &r : rules) rows.push_back(tcamIdx(r.eid));
    std::vector<std::pair<int, int>> byRow;
    for (const Rule &r : rules) byRow.emplace_back(tcamIdx(r.eid), part(r.eid)->prio);
    std::sort(byRow.begin(), byRow.end());
    for (size_t i = 1; i < byRow.size(); ++i) {
        EXPECT_GE(_field_entry_prio_cmp(byRow[i - 1].second, byRow[i].second), 0) << i;
    }
    int valid = 0;
    for (int i = 6 * 128; i < 8 * 128; ++i) valid += get(FP_TCAMm, i, VALIDf) == 3;
    EXPECT_EQ(valid, 2 * 47);
    for (const Rule &r : rules) {
        EXPECT_EQ(get(FP_TCAMm, tcamIdx(r.eid), VALIDf), 3u) << r.eid;
        EXPECT_EQ(get(FP_TCAMm, tcamIdx(r.eid, _FP_ENTRY_SECONDARY), VALIDf), 3u) << r.eid;
    }

    // Each rule's frame counts in its rule alone.
    for (const Rule &r : rules) board::portReceive(r.port, r.frame);
    for (const Rule &r : rules) EXPECT_EQ(count(r.eid), 1u) << r.eid;
}

// The rows of the tables that entry moves write, in index order.
std::vector<uint32_t> moveTables() {
    std::vector<uint32_t> rows;
    for (soc_mem_t mem : {FP_TCAMm, FP_POLICY_TABLEm, FP_SLICE_ENTRY_PORT_SELm, FP_COUNTER_TABLEm,
                          FP_METER_TABLEm}) {
        const int words = SOC_MEM_WORDS(0, mem);
        for (int i = 0; i <= SOC_MEM_INDEX_MAX(0, mem); ++i) {
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, i, e), 0);
            rows.insert(rows.end(), e, e + words);
        }
    }
    return rows;
}

// Installed rules of a group that grows into a second slice and of a double-wide group, each with
// port bits of its own, counters and a meter, through priority changes that shift them up, down
// and across the slice boundary. `fresh` reads every row anew for each move, as when the change
// has no record of the rows it moved.
std::vector<uint32_t> FieldMovesTest::shiftedTables(bool fresh) {
    const auto prio = [&](int eid, int p) {
        if (fresh) {
            _field_rorori_move_rows_free(0);
            sal_alloc_fail_next("FP move rows");
        }
        EXPECT_EQ(dsw_field_entry_prio_set(0, eid, p), 0) << eid;
        sal_alloc_fail_next(nullptr);
    };
    const auto rule = [](int eid, int i) {
        EXPECT_EQ(
            dsw_field_qualify_InPorts(0, eid, ports({1 + i % 5, 7}), ports({1, 2, 3, 4, 5, 7})), 0);
        EXPECT_EQ(dsw_field_action_add(0, eid, dswFieldActionRedirectPort, 0, uint32_t(10 + i % 3)),
                  0);
        if (i % 3 == 0) {
            EXPECT_EQ(dsw_field_counter_create(0, eid), 0);
            EXPECT_EQ(dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 1, 0), 0);
        }
    };
    const int gid = group({dswFieldQualInPorts, dswFieldQualSrcIp}, 0);
    group({dswFieldQualDstIp}, 1);  // the group grows into slice 2
    std::vector<int> ids;
    for (int i = 0; i < 129; ++i) {
        ids.push_back(entry(gid));
        rule(ids.back(), i);
        if (i % 2 == 0 || i == 128) {
            EXPECT_EQ(dsw_field_entry_install(0, ids.back()), 0);
        }
    }
    EXPECT_EQ(dsw_field_counter_set(0, ids[126], 1, 7), 0);  // crosses into slice 2 below
    prio(ids[128], 50);  // slice 0 shifts down, its last rule into slice 2
    prio(ids[10], 1);
    prio(ids[20], 30);
    prio(ids[30], 20);
    prio(ids[20], 10);  // below ids[30] again
    prio(ids[64], -1);
    const int dbl = group({dswFieldQualInPorts, dswFieldQualSrcIp, dswFieldQualDstIp}, 4,
                          DSW_FIELD_GROUP_MODE_DOUBLE);
    std::vector<int> wide;
    for (int i = 0; i < 12; ++i) {
        wide.push_back(entry(dbl));
        rule(wide.back(), i);
        EXPECT_EQ(dsw_field_entry_install(0, wide.back()), 0);
    }
    EXPECT_EQ(dsw_field_meter_create(0, wide[9]), 0);
    EXPECT_EQ(dsw_field_action_add(0, wide[9], dswFieldActionMeterConfig, 1, 2), 0);
    EXPECT_EQ(dsw_field_meter_set(0, wide[9], 2, 1000, 64), 0);
    EXPECT_EQ(dsw_field_entry_install(0, wide[9]), 0);
    prio(wide[9], 40);
    prio(wide[11], 30);
    prio(wide[9], 5);
    return moveTables();
}

TEST_F(FieldMovesTest, PriorityChangesLeaveTheTablesAsMovesThatReadEveryRowAnew) {
    const std::vector<uint32_t> recorded = shiftedTables(false);
    ASSERT_FALSE(HasFailure());
    TearDown();
    SetUp();
    const std::vector<uint32_t> fresh = shiftedTables(true);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(recorded.size(), fresh.size());
    size_t differ = 0;
    for (size_t i = 0; i < recorded.size(); ++i) differ += recorded[i] != fresh[i];
    EXPECT_EQ(differ, 0u);
}

// What one change read stays with it: a port bit written between two changes (as the chip shell's
// table write would) goes along with the rule that the second change moves.
TEST_F(FieldMovesTest, AChangeReadsThePortBitsThatAnotherWriterChangedBeforeIt) {
    const int gid = group({dswFieldQualInPorts, dswFieldQualSrcIp}, 0);
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(entry(gid));
        ASSERT_EQ(dsw_field_qualify_InPorts(0, ids.back(), ports({1}), ports({1, 2})), 0);
        ASSERT_EQ(dsw_field_action_add(0, ids.back(), dswFieldActionDrop, 0, 0), 0);
        ASSERT_EQ(dsw_field_entry_install(0, ids.back()), 0);
    }
    ASSERT_EQ(dsw_field_entry_prio_set(0, ids[3], 10), 0);  // to slot 0, the others down by one
    const int slot = tcamIdx(ids[1]);
    ASSERT_EQ(portBit(2, 0, slot), 0);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, 2 * 8, e), 0);
    const soc_field_t f = slot < 32 ? ENTRIES_PER_PORT_31_0f : ENTRIES_PER_PORT_63_32f;
    soc_mem_field32_set(0, FP_SLICE_ENTRY_PORT_SELm, e, f,
                        soc_mem_field32_get(0, FP_SLICE_ENTRY_PORT_SELm, e, f) | 1u << (slot % 32));
    ASSERT_EQ(soc_mem_write(0, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, 2 * 8, e), 0);
    ASSERT_EQ(dsw_field_entry_prio_set(0, ids[1], 20), 0);  // to slot 0
    EXPECT_EQ(tcamIdx(ids[1]), 0);
    EXPECT_EQ(portBit(2, 0, 0), 1);
    EXPECT_EQ(portBit(1, 0, 0), 1);
}

}  // namespace
