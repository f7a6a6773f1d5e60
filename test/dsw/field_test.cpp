// The field processor over the chip model: unit control and its tables, qualifier sets and key
// values, the select-code searches on this chip's selector tables, groups and slices with their
// registers, the virtual slice map, and the faults mended on the way (read back through the
// S-channel).
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "dsw/init.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/core/alloc.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

using Quals = std::initializer_list<int>;

// Builds a set from literal ids. UDF ids fill udf_id from slot 0 in the order given, and the
// remaining slots stay zero, which udfIds reads as empty. The udf list must therefore fit in
// udf_id and should not contain 0.
dsw_field_qset_t qset(Quals quals, std::initializer_list<int> udf = {}) {
    dsw_field_qset_t q = {};
    for (int x : quals) field_qset_add(q, x);
    int i = 0;
    for (int id : udf) q.udf_id[i++] = id;
    return q;
}

// Scans ids upwards from 0, so the result is in ascending id order however the set was built.
// Expected vectors must be written in that order too.
std::vector<int> members(const dsw_field_qset_t &q) {
    std::vector<int> out;
    for (int x = 0; x < dswFieldQualCount; ++x) {
        if (field_qset_test(q, x)) out.push_back(x);
    }
    return out;
}
// Skips zero slots but keeps slot order. A comparison with {1, 2, 3} therefore also checks that
// the ids were stored in sorted order.
std::vector<int> udfIds(const dsw_field_qset_t &q) {
    std::vector<int> out;
    for (int id : q.udf_id) {
        if (id != 0) out.push_back(id);
    }
    return out;
}

// Shared list for plantRows and expectNullRows. A table added here is dirtied and checked by both;
// one whose null entry is not zero also needs its own branch in expectNullRows, as FP_SLICE_MAP
// has.
constexpr soc_mem_t kFpTables[] = {FP_UDF_OFFSETm, FP_PORT_FIELD_SELm, FP_RANGE_CHECKm,
                                   FP_TCAMm,       FP_POLICY_TABLEm,   FP_SLICE_ENTRY_PORT_SELm,
                                   FP_SLICE_MAPm,  FP_METER_TABLEm,    FP_COUNTER_TABLEm};

// Brings unit 0 up on the chip model for a test and takes it down afterwards. The chip, the ports,
// the debug mask and the trace are global, so a test that changes them relies on SetUp and
// TearDown to keep the change from the next one.
class FieldTest : public soctest::UnitTest {
  protected:
    // The order matters: the chip and ports are reset before the model is attached, the SOC layer
    // comes up before dsw_init, and the L3 groups can be released only once dsw_init has made
    // them.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(dsw_init(0), 0);
        // The L3 start-up keeps hosts and routes in field-processor groups of its own; released,
        // they leave the field processor empty for the test.
        ASSERT_EQ(dsw_l3_cleanup(0), 0);
        // The trace hook goes in after start-up and the trace is emptied, so tests that compare
        // the whole trace do not see start-up messages.
        dsw_debug_print = dswtest::keepTrace;
        dswtest::trace().clear();
        soctest::clearMessages();
    }
    void TearDown() override {
        // Puts back the mask that fpErrors narrows, so later tests again run with the default one.
        dsw_debug_level = DSW_DBG_NORMAL | DSW_DBG_ERR | DSW_DBG_WARN;
        // A test may already have detached the field processor, and a second detach answers
        // SOC_E_INIT, so the control record is checked first.
        if (_field_control[0] != nullptr) dsw_field_detach(0);
        dsw_esw_linkscan_detach(0);
        dswtest::switchApiDown(0);
        board::resetPorts();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    // Call this just before the call whose message is to be compared. It turns field-processor
    // errors on and drops earlier text, which lets a test match the trace exactly.
    static void fpErrors() {
        dsw_debug_level = DSW_DBG_FP | DSW_DBG_ERR;
        dswtest::trace().clear();
    }
    // Returns the live stage record, so writes through the pointer change what the field code
    // works on. EXPECT is used because a function returning a value cannot use ASSERT; on failure
    // the result is null.
    static _field_stage_t *stage() {
        _field_stage_t *s = nullptr;
        EXPECT_EQ(_field_stage_control_get(0, 0, &s), 0);
        return s;
    }
    // Looks the group up again on each call. Tests use this after dsw_field_group_set, which may
    // have rebuilt the group, instead of trusting an older pointer.
    static _field_group_t *group(int gid) {
        _field_group_t *g = nullptr;
        EXPECT_EQ(_field_group_get(0, gid, &g), 0);
        return g;
    }
    // Reads the whole row into a buffer sized for the widest table, then extracts the one field,
    // so it works for any table and any field that table has.
    static uint32_t memField(soc_mem_t mem, int index, soc_field_t f) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        return soc_mem_field32_get(0, mem, e, f);
    }
    // The buffer starts as zero and is checked to its full length, so words beyond a narrow
    // table's row do not disturb the answer.
    static bool rowZero(soc_mem_t mem, int index) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, index, e), 0);
        for (uint32_t w : e) {
            if (w != 0) return false;
        }
        return true;
    }
    static uint32_t reg(soc_reg_t r) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, r, -10, 0), &v), 0);
        return v;
    }
    // Gives the mode held for slice s, which must be 0 to 7 because it indexes the field list. The
    // tests expect 0 for a free slice, 1 on both slices of a double-wide group and 2 on the three
    // of a triple-wide one.
    static uint32_t sliceMode(int s) {
        static constexpr soc_field_t f[8] = {SLICE_0_MODEf, SLICE_1_MODEf, SLICE_2_MODEf,
                                             SLICE_3_MODEf, SLICE_4_MODEf, SLICE_5_MODEf,
                                             SLICE_6_MODEf, SLICE_7_MODEf};
        return soc_reg_field_get(0, FP_SLICE_CONFIGr, reg(FP_SLICE_CONFIGr), f[s]);
    }
    // The lookup enables sit in bits 8 to 15, one per slice. After the shift, bit n stands for
    // slice n: slices 2 and 3 give 0x0c, slices 4 to 6 give 0x70.
    static uint32_t lookupEnables() { return (reg(FP_SLICE_ENABLEr) >> 8) & 0xff; }
    // Makes row 0 of each listed table non-zero, so that a later clear can be told from a row that
    // was zero anyway. Only row 0 is written, and expectNullRows looks only there.
    static void plantRows() {
        for (soc_mem_t mem : kFpTables) {
            uint32_t e[SOC_MAX_MEM_WORDS] = {};
            for (int w = 0; w < SOC_MEM_WORDS(0, mem); ++w) e[w] = 0x5a5a5a5a;
            ASSERT_EQ(soc_mem_write(0, mem, COPYNO_ALL, 0, e), 0) << SOC_MEM_NAME(0, mem);
        }
    }
    // Every table's planted row is its null entry: zero, FP_SLICE_MAP the identity.
    static void expectNullRows() {
        for (soc_mem_t mem : kFpTables) {
            SCOPED_TRACE(SOC_MEM_NAME(0, mem));
            if (mem == FP_SLICE_MAPm) {
                expectMap({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}});
            } else {
                EXPECT_TRUE(rowZero(mem, 0));
            }
        }
    }
    // FP_SLICE_MAP row 0: per virtual slice {physical slice, virtual group}.
    static void expectMap(std::vector<std::pair<int, int>> map) {
        // The two field lists run in parallel and are indexed by virtual slice, so the caller must
        // pass eight pairs, in virtual-slice order.
        static constexpr soc_field_t phys[8] = {
            VIRTUAL_SLICE_0_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_1_PHYSICAL_SLICE_NUMBERf,
            VIRTUAL_SLICE_2_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_3_PHYSICAL_SLICE_NUMBERf,
            VIRTUAL_SLICE_4_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_5_PHYSICAL_SLICE_NUMBERf,
            VIRTUAL_SLICE_6_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_7_PHYSICAL_SLICE_NUMBERf};
        static constexpr soc_field_t grp[8] = {
            VIRTUAL_SLICE_0_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_1_VIRTUAL_SLICE_GROUPf,
            VIRTUAL_SLICE_2_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_3_VIRTUAL_SLICE_GROUPf,
            VIRTUAL_SLICE_4_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_5_VIRTUAL_SLICE_GROUPf,
            VIRTUAL_SLICE_6_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUPf};
        for (int v = 0; v < 8; ++v) {
            EXPECT_EQ(memField(FP_SLICE_MAPm, 0, phys[v]), uint32_t(map[size_t(v)].first)) << v;
            EXPECT_EQ(memField(FP_SLICE_MAPm, 0, grp[v]), uint32_t(map[size_t(v)].second)) << v;
        }
    }
    // Port x is bit x % 32 of word x / 32: port 3 sets bit 3 of word 0, port 40 would set bit 8 of
    // word 1.
    static pbmp_t ports(std::initializer_list<int> list) {
        pbmp_t p = {};
        for (int x : list) p.pbits[x / 32] |= 1u << (x % 32);
        return p;
    }
    // True when each front port among 0 to 63 has FILTER_ENABLE equal to want; the first port that
    // differs ends the scan with false.
    static bool frontPortsFilter(uint32_t want) {
        for (int p = 0; p < 64; ++p) {
            if (!soc_pbmp_member(SOC_INFO(0).port.bitmap, p)) continue;
            if (memField(PORT_TABm, p, FILTER_ENABLEf) != want) return false;
        }
        return true;
    }
};

// Follows the unit through init, detach, init again and a repeated init. Table rows are dirtied
// before the first detach and before the init after it, so each has to do its own clearing for the
// null-row check to pass.
TEST_F(FieldTest, InitBuildsTheStageClearsTheTablesAndDetachUndoesIt) {
    const _field_stage_t *s = stage();
    ASSERT_NE(s, nullptr);
    // The sizes agree with one another: 8 slices of 128 entries make the 1024 of the whole TCAM.
    EXPECT_EQ(s->tcam_sz, 1024);
    EXPECT_EQ(s->tcam_slices, 8);
    EXPECT_EQ(s->tcam_slice_sz, 128);
    EXPECT_EQ(s->counters_per_slice, 64);
    EXPECT_EQ(s->meters_per_slice, 64);
    EXPECT_EQ(_field_control[0]->tcam_ext_numb, -1);
    dsw_field_status_t st = {};
    ASSERT_EQ(dsw_field_status_get(0, &st), 0);
    EXPECT_EQ(st.group_total, 0);
    EXPECT_EQ(st.group_free, 0xBADD);
    EXPECT_EQ(st.flags, 7);
    // The eight UDF records form two blocks of four: record 5 has udf_num 1 and user_num 1.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(_field_control[0]->udf[i].udf_num, i / 4) << i;
        EXPECT_EQ(_field_control[0]->udf[i].user_num, i % 4) << i;
    }
    // Starts from a value that is not the expected one, so a get that returned success without
    // storing anything would be noticed.
    uint32_t v = 99;
    ASSERT_EQ(dsw_field_control_get(0, DSW_FIELD_CONTROL_STAGE, &v), 0);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(dsw_field_control_get(0, DSW_FIELD_CONTROL_COLOR_INDEPENDENT, &v), 0);
    EXPECT_EQ(v, 0u);
    for (uint32_t bad : {5u, 0xffffffffu, 2u}) {
        EXPECT_EQ(dsw_field_control_set(0, DSW_FIELD_CONTROL_STAGE, bad), SOC_E_PARAM) << bad;
    }
    // Unlike the refused stage values above, this control accepts a new value, and the get must
    // return it.
    EXPECT_EQ(dsw_field_control_set(0, DSW_FIELD_CONTROL_COLOR_INDEPENDENT, 1), 0);
    ASSERT_EQ(dsw_field_control_get(0, DSW_FIELD_CONTROL_COLOR_INDEPENDENT, &v), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(soc_reg_field_get(0, AUX_ARB_CONTROLr, reg(AUX_ARB_CONTROLr), FP_REFRESH_ENABLEf),
              1u);
    EXPECT_TRUE(frontPortsFilter(1));

    // Detach clears the tables and switches filtering and refresh off; init clears again.
    plantRows();
    ASSERT_EQ(dsw_field_detach(0), 0);
    expectNullRows();
    EXPECT_EQ(soc_reg_field_get(0, AUX_ARB_CONTROLr, reg(AUX_ARB_CONTROLr), FP_REFRESH_ENABLEf),
              0u);
    EXPECT_TRUE(frontPortsFilter(0));
    // Detach has just left the rows null, so they are dirtied again; otherwise the check after
    // init would pass even if init cleared nothing.
    plantRows();
    ASSERT_EQ(dsw_field_init(0), 0);
    expectNullRows();
    EXPECT_TRUE(frontPortsFilter(1));
    int gid = 0;
    ASSERT_EQ(dsw_field_group_create(0, qset({dswFieldQualSrcIp}), -1, &gid), 0);
    ASSERT_EQ(dsw_field_init(0), 0);  // a second init detaches first: no group is left
    ASSERT_EQ(dsw_field_status_get(0, &st), 0);
    EXPECT_EQ(st.group_total, 0);
    // The id handed out before the second init is no longer known, so callers cannot keep group
    // ids across an init.
    EXPECT_EQ(dsw_field_group_destroy(0, gid), SOC_E_NOT_FOUND);
}

// Calls the chip layer directly with a hand-made control record, first with no stage and then with
// stage 1 only. Both init and detach must refuse it before they write to the chip.
TEST_F(FieldTest, ChipLayerRefusesARecordWithoutTheIngressStage) {
    // A dirtied row is the evidence: if a refused call had cleared the tables, row 0 of the TCAM
    // would read zero at the end.
    plantRows();
    _field_stage_t other = {};
    other.stage_id = 1;
    field_control_t fc = {};
    EXPECT_EQ(_dsw_field_rorori_init(0, &fc), SOC_E_PARAM);  // no stage
    fc.stages = &other;
    EXPECT_EQ(_dsw_field_rorori_init(0, &fc), SOC_E_PARAM);
    EXPECT_EQ(_field_rorori_detach(0, &fc), SOC_E_PARAM);
    EXPECT_FALSE(rowZero(FP_TCAMm, 0));  // no table touched
}

// Separates two refusals: a unit number out of range gives SOC_E_UNIT, while a valid unit whose
// field processor is detached gives SOC_E_INIT. The same failing call is then made under two debug
// masks to show that the message depends on the mask and the return code does not.
TEST_F(FieldTest, UnitChecksAndTheNotInitializedMessage) {
    dsw_field_status_t st = {};
    EXPECT_EQ(dsw_field_status_get(128, &st), SOC_E_UNIT);
    ASSERT_EQ(dsw_field_detach(0), 0);
    dswtest::trace().clear();
    EXPECT_EQ(dsw_field_status_get(0, &st), SOC_E_INIT);
    EXPECT_EQ(dswtest::trace(), "");  // the default mask prints no field-processor message
    fpErrors();
    EXPECT_EQ(dsw_field_status_get(0, &st), SOC_E_INIT);
    EXPECT_EQ(dswtest::trace(), "FP Error: unit=0 not initialized\n");
    // Detaching twice is an error and not a no-op, which is why TearDown looks at the control
    // record first.
    EXPECT_EQ(dsw_field_detach(0), SOC_E_INIT);
}

TEST_F(FieldTest, QualifierSetsNamesAndKeyValues) {
    dsw_field_qset_t u = {};
    // The ids are given as 3, 1 and 2 on purpose: the union has to return them sorted.
    const dsw_field_qset_t a = qset({dswFieldQualSrcIp}, {3, 1}), b = qset({dswFieldQualTtl}, {2});
    ASSERT_EQ(_field_qset_union(&a, &b, &u), 0);
    EXPECT_EQ(udfIds(u), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(members(u), (std::vector<int>{dswFieldQualSrcIp, dswFieldQualTtl}));
    // A set joined with itself keeps id 2 once. As u still held 1, 2 and 3, this also shows that
    // the union replaces its output and does not add to it.
    ASSERT_EQ(_field_qset_union(&b, &b, &u), 0);
    EXPECT_EQ(udfIds(u), (std::vector<int>{2}));
    // The difference works on qualifiers only: Ttl is removed and DSCP stays, while UDF id 4 is
    // not carried over even though the right-hand set does not have it.
    const dsw_field_qset_t d =
        _field_qset_diff(qset({dswFieldQualTtl, dswFieldQualDSCP}, {4}), qset({dswFieldQualTtl}));
    EXPECT_EQ(members(d), (std::vector<int>{dswFieldQualDSCP}));
    EXPECT_TRUE(udfIds(d).empty());

    EXPECT_STREQ(_field_qual_name(84), "??");
    EXPECT_STREQ(_field_qual_name(dswFieldQualVlanFormat), "VlanFormat");
    EXPECT_STREQ(_field_group_mode_name(FIELD_GROUP_TRIPLE), "Triple");
    // The intraslice flag changes the name: a single-wide group that carries it is reported as
    // Double.
    EXPECT_STREQ(_field_group_mode_name(FIELD_GROUP_SINGLE | FIELD_GROUP_INTRASLICE), "Double");
    EXPECT_STREQ(_field_action_name(108), "GpPrioIntCancel");
    EXPECT_STREQ(_field_action_name(109), "??");

    struct Case {
        const char *what;
        int offset, width;
        uint32_t data, mask;
        int rv;
        uint32_t key0, key1;  // key words 0 and 1 after the write over 0xa5a5a5a5 in both
    };
    // In the first case the value 0x1234 starts at bit 24, so its low byte 0x34 fills the top byte
    // of word 0 and its high byte 0x12 the bottom byte of word 1. In the second, 0x1000 needs a
    // thirteenth bit and is refused for a 12-bit field. Width 32 has no larger value to refuse,
    // and width 0 succeeds without storing anything.
    const Case cases[] = {
        {"16 bits across words", 24, 16, 0x1234, 0xffff, 0, 0x34a5a5a5, 0xa5a5a512},
        {"12 bits too wide", 0, 12, 0x1000, 0xfff, SOC_E_PARAM, 0xa5a5a5a5, 0xa5a5a5a5},
        {"32 bits take any", 32, 32, 0xffffffff, 0xffffffff, 0, 0xa5a5a5a5, 0xffffffff},
        {"width 0", 8, 0, 0x7, 0x7, 0, 0xa5a5a5a5, 0xa5a5a5a5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        _field_entry_t e = {};
        // The background pattern shows whether bits next to the field were disturbed, which a
        // zeroed key would hide.
        e.tcam.key[0] = e.tcam.key[1] = 0xa5a5a5a5;
        const _field_qual_info_t qi = {dswFieldQualL4SrcPort, KEYf, c.offset, c.width, nullptr};
        EXPECT_EQ(_field_qual_value_set(&qi, &e, &c.data, &c.mask), c.rv);
        EXPECT_EQ(e.tcam.key[0], c.key0);
        EXPECT_EQ(e.tcam.key[1], c.key1);
        // The entry becomes dirty exactly when the call succeeds, including the width 0 case that
        // changes no key bit. A refused value leaves both the key and the flag alone.
        EXPECT_EQ((e.flags & _FP_ENTRY_DIRTY) != 0, c.rv == 0);
        // A zero-width field stored nothing, so there is no value to read back and compare.
        if (c.rv == 0 && c.width > 0) {
            uint32_t data = 0, mask = 0;
            ASSERT_EQ(_field_qual_value_get(&qi, &e, &data, &mask), 0);
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(mask, c.mask);
        }
    }
}

TEST_F(FieldTest, UnionRefusesAUdfIdBeyondTheSlots) {
    // The union's assertion reports and returns: an id above 8 ends it with -4.
    soctest::assertions().clear();
    // Installs a handler that records the assertion and returns, which lets the union carry on to
    // its own error return.
    sal_assert_set(soctest::keepAssertion);
    const dsw_field_qset_t a = qset({}, {9}), b = qset({}, {1});
    dsw_field_qset_t u = {};
    EXPECT_EQ(_field_qset_union(&a, &b, &u), SOC_E_PARAM);
    // The default handler goes back before the checks, because a failing ASSERT leaves the test at
    // once and would otherwise leave the recording handler installed for later tests.
    sal_assert_set(nullptr);
    ASSERT_EQ(soctest::assertions().size(), 1u);
    EXPECT_NE(soctest::assertions()[0].find("DSW_FIELD_USER_NUM_UDFS"), std::string::npos);
}

// Runs the select-code searches on a local group record first, then lets auto mode choose the
// width for real groups. The local record is never installed, so its codes can be set freely.
TEST_F(FieldTest, SelectCodesOnThisChipsTables) {
    _field_stage_t *s = stage();
    // Each of the 32 FPF1 codes offers the input ports and the IP type, so these two qualifiers do
    // not limit the choice of code.
    for (int c = 0; c < 32; ++c) {
        EXPECT_TRUE(field_qset_test(s->fpf_qsets[_FP_FPF1][c], dswFieldQualInPorts)) << c;
        EXPECT_TRUE(field_qset_test(s->fpf_qsets[_FP_FPF1][c], dswFieldQualIpType)) << c;
    }
    _field_group_t g = {};
    g.flags = FIELD_GROUP_SINGLE;
    // -1 marks a selector as unused. Since 0 is a real code, a zeroed record would look as if
    // codes had already been chosen.
    for (auto &sel : g.sel) sel = {-1, -1, -1, -1, -1};
    // The stage qualifiers ask nothing of FPF2, FPF3 or FPF4: the search settles on FPF1 code 0
    // and leaves the others unused.
    const dsw_field_qset_t stageOnly = qset({dswFieldQualStage, dswFieldQualStageIngress});
    ASSERT_EQ(_dsw_field_fb_selcode_single_get(s, &stageOnly, &g), 0);
    EXPECT_EQ(g.sel[0].fpf1, 0);
    EXPECT_EQ(g.sel[0].fpf2, -1);
    EXPECT_EQ(g.sel[0].fpf3, -1);
    EXPECT_EQ(g.sel[0].fpf4, -1);

    // The codes are reset because the previous search left a choice in part 0 that must not
    // influence this one.
    g.flags = FIELD_GROUP_DOUBLE;
    for (auto &sel : g.sel) sel = {-1, -1, -1, -1, -1};
    ASSERT_EQ(
        _dsw_field_fb_selcode_double_get(s, qset({dswFieldQualSrcIp6, dswFieldQualDstIp6}), &g), 0);
    // The two IPv6 addresses are split over the parts: FPF2 code 3 serves one in part 0 and code 4
    // the other in part 1.
    EXPECT_EQ(g.sel[0].fpf2, 3);
    EXPECT_EQ(g.sel[1].fpf2, 4);

    // Key positions of a single-wide part on FPF1 code 2 and FPF2 code 0.
    g.flags = FIELD_GROUP_SINGLE;
    g.sel[0] = {-1, 2, 0, -1, -1};
    // The list is built onto this head pointer, so it starts empty. The test owns the result and
    // releases it with _field_qual_list_destroy below.
    g.qual_lists[0] = nullptr;
    ASSERT_EQ(_field_fb_qual_list_get(0, s, &g, 0), 0);
    // Returns the key offset of the first list node for the qualifier, or -1 if the chosen codes
    // do not provide it.
    auto first = [&](int q) {
        for (const _field_qual_info_t *qi = g.qual_lists[0]; qi != nullptr; qi = qi->next) {
            if (qi->qid == q) return qi->offset;
        }
        return -1;
    };
    EXPECT_EQ(first(dswFieldQualL4SrcPort), 160);
    EXPECT_EQ(first(dswFieldQualSrcIp), 112);
    _field_qual_list_destroy(&g.qual_lists[0]);

    // Auto mode grows with the set; a set no width offers names where the search stopped.
    struct Case {
        Quals quals;
        int rv, mode;
    };
    // The sets grow step by step: one IPv4 address fits a single-wide group, two IPv6 addresses
    // need double, and a MAC address on top needs triple. The last set adds a second MAC address
    // and two user-defined qualifiers, which is more than triple can hold.
    const Case cases[] = {
        {{dswFieldQualSrcIp}, 0, DSW_FIELD_GROUP_MODE_SINGLE},
        {{dswFieldQualSrcIp6, dswFieldQualDstIp6}, 0, DSW_FIELD_GROUP_MODE_DOUBLE},
        {{dswFieldQualSrcIp6, dswFieldQualDstIp6, dswFieldQualDstMac},
         0,
         DSW_FIELD_GROUP_MODE_TRIPLE},
        {{dswFieldQualSrcIp6, dswFieldQualDstIp6, dswFieldQualSrcMac, dswFieldQualDstMac,
          dswFieldQualUserDefined0, dswFieldQualUserDefined1},
         SOC_E_RESOURCE,
         -1},
    };
    for (const Case &c : cases) {
        fpErrors();
        int gid = 0;
        ASSERT_EQ(
            dsw_field_group_create_mode(0, qset(c.quals), -1, DSW_FIELD_GROUP_MODE_AUTO, &gid),
            c.rv);
        // The trace is searched for the start of the message and not compared whole, as what
        // follows "qual=" depends on where the search gave up.
        if (c.rv < 0) {
            EXPECT_NE(
                dswtest::trace().find("FP Error: _dsw_field_fb_selcode_double_get() Failed qual="),
                std::string::npos);
            continue;
        }
        int mode = -1;
        ASSERT_EQ(dsw_field_group_mode_get(0, gid, &mode), 0);
        EXPECT_EQ(mode, c.mode);
        // The group is removed before the next case so that the wider modes find their
        // neighbouring slices free.
        ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);
    }
}

// The overlaid key bits can carry only one of two meanings at a time, so groups have to agree on
// it. The test checks a candidate against an installed group, then one group whose own parts
// disagree.
TEST_F(FieldTest, InnerVlanOverlayRefusesGroupsThatDisagree) {
    int gid = 0;
    ASSERT_EQ(dsw_field_group_create(0, qset({dswFieldQualSrcIp}), -1, &gid), 0);
    group(gid)->sel[0].fpf1 = 3;  // inner VLAN in the overlaid bits
    // The candidate is a local record that is never added to the stage. Its selectors start at -1
    // so that the parts not under test take no side.
    _field_group_t other = {};
    for (auto &sel : other.sel) sel = {-1, -1, -1, -1, -1};
    other.sel[0].fpf1 = 8;  // the MAC block index there
    EXPECT_EQ(_field_fb_selcode_conflict_check(0, &other), SOC_E_RESOURCE);
    // Code 6 does not clash with the inner VLAN of the installed group, so the candidate is
    // accepted.
    other.sel[0].fpf1 = 6;
    EXPECT_EQ(_field_fb_selcode_conflict_check(0, &other), 0);
    // Part 0 keeps code 6 and part 1 now has code 9. The clash lies within the one record, and
    // working out its overlay fails without another group being involved.
    other.sel[1].fpf1 = 9;  // one group asking for both
    int overlay = 0;
    EXPECT_EQ(_field_fb_group_inner_vlan_overlay_get(0, &other, &overlay), SOC_E_RESOURCE);
}

// Priority -1 lets the code choose a slice, while 0 to 7 names the first slice to use. The test
// covers both, then the sharing of a slice by port, and what a refused creation leaves behind.
TEST_F(FieldTest, GroupsTakeSlicesByPriorityModeAndPorts) {
    const dsw_field_qset_t q = qset({dswFieldQualSrcIp});
    int g1 = 0, g2 = 0, g3 = 0;
    ASSERT_EQ(dsw_field_group_create(0, q, -1, &g1), 0);
    ASSERT_EQ(dsw_field_group_create(0, q, -1, &g2), 0);
    EXPECT_EQ(g1, 1);
    EXPECT_EQ(g2, 2);
    EXPECT_EQ(group(g1)->slices->slice_numb, 0);
    EXPECT_EQ(group(g2)->slices->slice_numb, 1);
    // Frees id 1 and slice 0 while the second group stays. The next group gets both back, so the
    // lowest free id and slice are reused and numbering does not continue at 3.
    ASSERT_EQ(dsw_field_group_destroy(0, g1), 0);
    ASSERT_EQ(dsw_field_group_create(0, q, -1, &g3), 0);
    EXPECT_EQ(g3, 1);
    EXPECT_EQ(group(g3)->slices->slice_numb, 0);
    ASSERT_EQ(dsw_field_group_destroy(0, g3), 0);
    ASSERT_EQ(dsw_field_group_destroy(0, g2), 0);

    // Disjoint ports share a slice.
    int a = 0, b = 0;
    ASSERT_EQ(dsw_field_group_ports_create_mode(0, ports({1, 2}), q, -1, 0, &a), 0);
    ASSERT_EQ(dsw_field_group_ports_create_mode(0, ports({3}), q, -1, 0, &b), 0);
    EXPECT_EQ(group(a)->slices->slice_numb, 0);
    EXPECT_EQ(group(b)->slices->slice_numb, 0);
    // The caller asked only for SrcIp; creating the group for a set of ports added InPorts to its
    // qualifiers.
    EXPECT_TRUE(field_qset_test(group(b)->qset, dswFieldQualInPorts));
    ASSERT_EQ(dsw_field_group_destroy(0, a), 0);
    ASSERT_EQ(dsw_field_group_destroy(0, b), 0);

    struct Case {
        const char *what;
        Quals quals;
        int pri, mode, rv;
        std::vector<int> slices;  // their FP_SLICE_CONFIG modes are `mode`
        // An empty string requires that nothing was printed, while nullptr leaves the trace
        // unchecked.
        const char *message;
    };
    // Wide groups must start on an aligned slice. A double may start at 2 and takes 2 and 3, but
    // not at 3; a triple may start at 4 and takes 4 to 6, but not at 2.
    const Case cases[] = {
        {"double at an odd slice",
         {dswFieldQualSrcIp},
         3,
         1,
         SOC_E_PARAM,
         {},
         "FP Error: bad slice=3 for double-mode.\n"},
        {"double at 2", {dswFieldQualSrcIp}, 2, 1, 0, {2, 3}, ""},
        {"triple at 2",
         {dswFieldQualSrcIp},
         2,
         2,
         SOC_E_PARAM,
         {},
         "FP Error: bad slice=2 for triple-mode.\n"},
        {"triple at 4", {dswFieldQualSrcIp}, 4, 2, 0, {4, 5, 6}, ""},
        {"priority 8",
         {dswFieldQualSrcIp},
         8,
         0,
         SOC_E_PARAM,
         {},
         "FP Error: pri=8 out-of-range.\n"},
        {"external TCAM",
         {},
         -2,
         0,
         SOC_E_RESOURCE,
         {},
         "FP Error: unit=0 does not have external TCAM\n"},
        {"a qualifier the stage lacks", {dswFieldQualVrf}, -1, 0, SOC_E_UNAVAIL, {}, ""},
        {"Decap", {dswFieldQualDecap}, -1, 0, SOC_E_UNAVAIL, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fpErrors();
        // Sets the low eight bits and clears the lookup bits above them, so the lookup enables
        // read later come from this case's creation and not from an earlier one.
        ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, FP_SLICE_ENABLEr, -10, 0), 0xff), 0);
        int gid = 0;
        EXPECT_EQ(dsw_field_group_create_mode(0, qset(c.quals), c.pri, c.mode, &gid), c.rv);
        if (c.message != nullptr) {
            EXPECT_EQ(dswtest::trace(), c.message);
        }
        // A refused creation must undo whatever it had begun: no group is counted and no slice
        // keeps ports.
        if (c.rv < 0) {
            dsw_field_status_t st = {};
            ASSERT_EQ(dsw_field_status_get(0, &st), 0);
            EXPECT_EQ(st.group_total, 0);
            for (int s = 0; s < 8; ++s) EXPECT_TRUE(stage()->slices[s].pbmp.pbits[0] == 0) << s;
            continue;
        }
        uint32_t want_enables = 0;
        for (int s : c.slices) {
            EXPECT_EQ(sliceMode(s), uint32_t(c.mode)) << s;
            want_enables |= 1u << s;
        }
        EXPECT_EQ(lookupEnables(), want_enables);
        int enable = 0;
        ASSERT_EQ(dsw_field_group_enable_get(0, gid, &enable), 0);
        EXPECT_EQ(enable, 1);
        dsw_field_group_status_t gs = {};
        // Group status is refused even though the group exists; the error does not mean that the
        // id is unknown.
        EXPECT_EQ(dsw_field_group_status_get(0, gid, &gs), SOC_E_UNAVAIL);
        // Destroying returns the slices to mode 0, which also frees them for the next case.
        ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);
        for (int s : c.slices) EXPECT_EQ(sliceMode(s), 0u) << s;
    }
}

// Installs a single-wide and a double-wide group over prepared port rows, then compares whole
// rows, so a write to any unrelated field would show.
TEST_F(FieldTest, PassThroughGroupSelectCodesAndTheVirtualMap) {
    // Every port's row keeps the other slices' fields as they were.
    uint32_t before[54][SOC_MAX_MEM_WORDS] = {};
    for (int p = 0; p < 54; ++p) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        // Neither field is written by the two groups: slice 1 stays free, and slice 6 is taken by
        // the double-wide group but without an FPF4 code. Both values must survive.
        soc_mem_field32_set(0, FP_PORT_FIELD_SELm, e, SLICE1_F2f, 5);
        soc_mem_field32_set(0, FP_PORT_FIELD_SELm, e, SLICE6_F4f, 1);
        ASSERT_EQ(soc_mem_write(0, FP_PORT_FIELD_SELm, COPYNO_ALL, p, e), 0);
        std::memcpy(before[p], e, sizeof(e));
    }
    int single = 0, pass = 0;
    ASSERT_EQ(dsw_field_group_create(0, qset({dswFieldQualSrcIp}), -1, &single), 0);
    const dsw_field_qset_t q =
        qset({dswFieldQualDstMac, dswFieldQualInPorts, dswFieldQualOuterVlan, dswFieldQualInnerVlan,
              dswFieldQualEtherType, dswFieldQualDstPort});
    // Priority 6 in double mode puts the two parts in slices 6 and 7.
    ASSERT_EQ(dsw_field_group_create_mode(0, q, 6, DSW_FIELD_GROUP_MODE_DOUBLE, &pass), 0);
    EXPECT_EQ(sliceMode(6), 1u);
    EXPECT_EQ(sliceMode(7), 1u);
    for (int p = 0; p < 64; ++p) {
        if (!soc_pbmp_member(SOC_INFO(0).all.bitmap, p)) continue;
        SCOPED_TRACE("port " + std::to_string(p));
        uint32_t want[SOC_MAX_MEM_WORDS];
        std::memcpy(want, before[p], sizeof(want));
        // The codes expected for the double-wide group. A selector missing here is unused and must
        // keep what the row held before.
        const struct {
            soc_field_t f;
            uint32_t v;
        } codes[] = {{SLICE6_F1f, 0}, {SLICE6_F2f, 6}, {SLICE6_F3f, 2}, {SLICE7_F1f, 3}};
        for (const auto &c : codes) soc_mem_field32_set(0, FP_PORT_FIELD_SELm, want, c.f, c.v);
        // Single group on slice 0: FPF1 code 0 with FPF2 code 0 for SrcIp.
        soc_mem_field32_set(0, FP_PORT_FIELD_SELm, want, SLICE0_F1f, 0);
        soc_mem_field32_set(0, FP_PORT_FIELD_SELm, want, SLICE0_F2f, 0);
        uint32_t got[SOC_MAX_MEM_WORDS] = {};
        ASSERT_EQ(soc_mem_read(0, FP_PORT_FIELD_SELm, COPYNO_ALL, p, got), 0);
        EXPECT_EQ(std::memcmp(got, want, sizeof(got)), 0);
    }
    // Groups come first, in slice order: slice 0 has virtual group 0, and slices 6 and 7 share
    // group 1 because they are looked up as one. The free slices 1 to 5 follow with groups 2 to 6
    // of their own.
    expectMap({{0, 0}, {6, 1}, {7, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});

    // Destroying both rebuilds the map: eight single groups fit again.
    ASSERT_EQ(dsw_field_group_destroy(0, pass), 0);
    ASSERT_EQ(dsw_field_group_destroy(0, single), 0);
    for (int v = 0; v < 8; ++v) EXPECT_EQ(stage()->vmap[v].in_use, 0) << v;
    // Eight groups need all eight slices and all eight map rows, so anything left behind by the
    // destroyed pair would make one of these creations fail.
    for (int i = 0; i < 8; ++i) {
        int gid = 0;
        ASSERT_EQ(dsw_field_group_create(0, qset({dswFieldQualSrcIp}), -1, &gid), 0) << i;
    }
    expectMap({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}});
}

TEST_F(FieldTest, VirtualMapInsertsInSliceOrderAndRefusesAnOverflow) {
    const dsw_field_qset_t q = qset({dswFieldQualSrcIp});
    int gid = 0;
    // Slice 3 is taken first, so it heads the map with virtual group 0 and the free slices follow
    // in ascending order.
    ASSERT_EQ(dsw_field_group_create_mode(0, q, 3, 0, &gid), 0);
    expectMap({{3, 0}, {0, 1}, {1, 2}, {2, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}});
    ASSERT_EQ(dsw_field_group_create_mode(0, q, 1, 0, &gid), 0);
    // The group in slice 3 moves up with its virtual group; the new one takes the next free.
    expectMap({{1, 1}, {3, 0}, {0, 2}, {2, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}});

    // The virtual map as the stage holds it, full: a group in slice 0 no longer fits.
    _field_stage_t *s = stage();
    // The real map is copied before it is overwritten and put back at the end, so that teardown
    // works on a map that matches the installed groups.
    _field_vmap_t real[_FP_VMAP_SIZE];
    std::memcpy(real, s->vmap, sizeof(real));
    // Fills the eight rows with keys 1 to 7 and then 7 again. No row is free and slice 0 is not
    // among the keys, so adding it needs a row that does not exist.
    for (int v = 0; v < 8; ++v)
        s->vmap[v] = {1, v + 1 < 8 ? v + 1 : 7, v, v + 1, FIELD_GROUP_SINGLE};
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, FP_SLICE_MAPm, COPYNO_ALL, 0, row), 0);
    _field_vmap_t saved[_FP_VMAP_SIZE];
    std::memcpy(saved, s->vmap, sizeof(saved));
    // The refusal has to come before any change: both the map in memory and the row on the chip
    // are compared with copies taken just before the call.
    EXPECT_EQ(_field_find_and_adjust_virtual_map(0, s, FIELD_GROUP_SINGLE, 0), SOC_E_RESOURCE);
    EXPECT_EQ(std::memcmp(saved, s->vmap, sizeof(saved)), 0);
    uint32_t after[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, FP_SLICE_MAPm, COPYNO_ALL, 0, after), 0);
    EXPECT_EQ(std::memcmp(row, after, sizeof(row)), 0);
    // A group whose slice is already a key changes nothing.
    EXPECT_EQ(_field_find_and_adjust_virtual_map(0, s, FIELD_GROUP_SINGLE, 3), 0);
    std::memcpy(s->vmap, real, sizeof(real));
}

// Changing a group's qualifiers takes one of two paths. An empty group may be rebuilt with new
// select codes; one with entries keeps its codes, because the keys of those entries are laid out
// for them.
TEST_F(FieldTest, RequalificationAndEnable) {
    int gid = 0;
    ASSERT_EQ(dsw_field_group_create_mode(0, qset({dswFieldQualSrcIp}), 2, 0, &gid), 0);
    // Without entries the group is made again: same id and slice, the new set.
    ASSERT_EQ(dsw_field_group_set(0, gid, qset({dswFieldQualSrcIp, dswFieldQualDstIp})), 0);
    EXPECT_EQ(group(gid)->slices->slice_numb, 2);
    EXPECT_TRUE(field_qset_test(group(gid)->qset, dswFieldQualDstIp));
    // A set the stage cannot offer: refused, the old set restored.
    EXPECT_EQ(dsw_field_group_set(0, gid, qset({dswFieldQualVrf})), SOC_E_UNAVAIL);
    EXPECT_EQ(group(gid)->slices->slice_numb, 2);
    EXPECT_TRUE(field_qset_test(group(gid)->qset, dswFieldQualDstIp));

    // With an entry the codes stay: a set they offer is taken, one they cannot is refused.
    _field_group_t *g = group(gid);
    // A local entry placed in slot 0 is enough to make the group count as occupied. It must be
    // taken out again before the entry goes out of scope and before teardown meets the group.
    _field_entry_t e = {};
    e.group = g;
    e.fs = g->slices;
    g->slices->entries[0] = &e;
    EXPECT_EQ(dsw_field_group_set(0, gid, qset({dswFieldQualTtl})), 0);
    // Ttl is available under the codes chosen earlier, so it is accepted. SrcIp stays in the set
    // although the new one did not name it.
    EXPECT_TRUE(field_qset_test(g->qset, dswFieldQualTtl));
    EXPECT_TRUE(field_qset_test(g->qset, dswFieldQualSrcIp));
    EXPECT_EQ(dsw_field_group_set(0, gid, qset({dswFieldQualSrcMac})), SOC_E_RESOURCE);
    // The same pointer shows that the refused change did not rebuild the group, so the entry's
    // link to it is still good.
    EXPECT_EQ(group(gid), g);
    g->slices->entries[0] = nullptr;

    // Enable clears and sets the group's flag; the get reads the slice's lookup enable.
    ASSERT_EQ(dsw_field_group_enable_set(0, gid, 0), 0);
    EXPECT_EQ(g->flags & FIELD_GROUP_ENABLED, 0);
    int enable = 0;
    ASSERT_EQ(dsw_field_group_enable_get(0, gid, &enable), 0);
    EXPECT_EQ(enable, 1);
    ASSERT_EQ(dsw_field_group_enable_set(0, gid, 1), 0);
    EXPECT_NE(g->flags & FIELD_GROUP_ENABLED, 0);
    EXPECT_EQ(dsw_field_group_enable_get(0, gid + 1, &enable), SOC_E_NOT_FOUND);
}

// Checks that requests which cannot be carried out leave port rows, slice modes and UDF use counts
// as they were.
TEST_F(FieldTest, FaultsMended) {
    // An FPF1 code beyond SLICEn_F1's three bits is refused before any port row changes.
    int gid = 0;
    ASSERT_EQ(dsw_field_group_create(0, qset({dswFieldQualSrcIp}), -1, &gid), 0);
    _field_group_t *g = group(gid);
    int port = 0;
    while (!soc_pbmp_member(g->pbmp, port)) ++port;
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    // A recognisable code 5 is planted in the row of the group's first port, so an early write
    // would be seen even if it stored a 0.
    soc_mem_field32_set(0, FP_PORT_FIELD_SELm, row, SLICE0_F1f, 5);
    ASSERT_EQ(soc_mem_write(0, FP_PORT_FIELD_SELm, COPYNO_ALL, port, row), 0);
    const uint32_t mode = reg(FP_SLICE_CONFIGr);
    // The three-bit field holds 0 to 7, so 8 is the first code that does not fit; cut to three
    // bits it would read as 0, another valid code.
    g->sel[0].fpf1 = 8;
    EXPECT_EQ(_field_rorori_selcodes_install(0, g, 0, g->pbmp, 0), SOC_E_PARAM);
    EXPECT_EQ(memField(FP_PORT_FIELD_SELm, port, SLICE0_F1f), 5u);
    EXPECT_EQ(reg(FP_SLICE_CONFIGr), mode);
    // Puts a valid code back so that the destroy below works on a consistent group.
    g->sel[0].fpf1 = 0;
    ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);

    // A port outside the 64-bit bitmap.
    EXPECT_EQ(dsw_field_group_port_create_mode(0, 64, qset({}), -1, 0, &gid), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_group_port_create_mode_id(0, -1, qset({}), -1, 0, 5), SOC_E_PARAM);

    // A group whose set names an unconfigured UDF leaves every use count as it was.
    field_control_t *fc = _field_control[0];
    // UDF ids start at 1, so record 0 is id 1 and record 1 is id 2. With only the first valid, a
    // group wanting both is refused, and the count of id 1 must stay 1 and not end at 2.
    fc->udf[0].valid = 1;
    fc->udf[0].use_count = 1;  // held by another group
    const dsw_field_qset_t withUdf = qset({dswFieldQualUserDefined0}, {1, 2});
    EXPECT_EQ(dsw_field_group_create(0, withUdf, -1, &gid), SOC_E_RESOURCE);
    EXPECT_EQ(fc->udf[0].use_count, 1);
    EXPECT_EQ(fc->udf[1].use_count, 0);
    // With both valid, the same set is accepted. The counts rise from 1 and 0 to 2 and 1, and
    // destroying the group takes them back.
    fc->udf[1].valid = 1;
    ASSERT_EQ(dsw_field_group_create(0, withUdf, -1, &gid), 0);
    EXPECT_EQ(fc->udf[0].use_count, 2);
    EXPECT_EQ(fc->udf[1].use_count, 1);
    ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);
    EXPECT_EQ(fc->udf[0].use_count, 1);
    EXPECT_EQ(fc->udf[1].use_count, 0);
    // Restores both records to their state after init; the second keeps its user number 1.
    fc->udf[0] = {0, 0, 0, 0};
    fc->udf[1] = {0, 0, 0, 1};
}

// Covers two limits: a group cannot be destroyed while one of its slots holds an entry, and a
// slice hands out no more counters than it has.
TEST_F(FieldTest, DestroyKeepsAGroupWithEntriesAndCountersRunOut) {
    int gid = 0;
    ASSERT_EQ(dsw_field_group_create(0, qset({dswFieldQualSrcIp}), -1, &gid), 0);
    _field_group_t *g = group(gid);
    _field_entry_t e = {};
    e.group = g;
    e.fs = g->slices;
    // Slot 5 is used and not slot 0, so the check for remaining entries has to look beyond the
    // first slot.
    g->slices->entries[5] = &e;
    fpErrors();
    EXPECT_EQ(dsw_field_group_destroy(0, gid), SOC_E_BUSY);
    EXPECT_EQ(dswtest::trace(), "FP Error: entries still in group=1.\n");
    g->slices->entries[5] = nullptr;
    ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);

    _field_slice_t *fs = &stage()->slices[2];
    // Counters are handed out in ascending order from 0 to 63, which uses up the slice's 64; the
    // next request is refused. The slice needs no group for this.
    for (int i = 0; i < 64; ++i) {
        int index = -1;
        ASSERT_EQ(_field_counter_alloc(0, fs, &index), 0);
        EXPECT_EQ(index, i);
    }
    int index = -1;
    EXPECT_EQ(_field_counter_alloc(0, fs, &index), SOC_E_RESOURCE);
}

// Sets one UDF offset per case, looks for it in the expected row of the spec and reads it back
// through the matching get.
TEST_F(FieldTest, UdfOffsetsAndTheirRows) {
    struct Case {
        uint32_t flags, offset;
        int rv;
        int row;
    };
    // The same offset can be accepted or refused depending on the flags: 31 fails with flags 0 and
    // passes with 0x1000, while 27 passes with both. A row of -1 belongs to a refused case and is
    // not read.
    const Case cases[] = {
        {0, 27, 0, 0},
        {0x1000, 27, 0, 0},
        {0, 31, SOC_E_PARAM, -1},
        {0x1000, 31, 0, 0},
        {0, 32, SOC_E_PARAM, -1},
        {0x10 | 2 | 0x1c0, 4, 0, 84},
        {0x18, 4, SOC_E_RESOURCE, -1},
        {0x400 | 0x8, 5, 0, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // A fresh spec for each case, so a row filled by an earlier one cannot satisfy the check.
        dsw_field_udf_spec_t spec = {};
        EXPECT_EQ(_field_rorori_udf_spec_set(0, &spec, c.flags, c.offset), c.rv);
        if (c.rv < 0) continue;
        // The top bit of the stored word is not part of the offset and is masked off before the
        // comparison.
        EXPECT_EQ(spec.offset[c.row] & 0x7fffffffu, c.offset);
        // Flag 0x400 is removed from what the get is given, so if it is set afterwards it must
        // have been recovered from the spec.
        uint32_t flags = c.flags & ~0x400u, offset = 0;
        ASSERT_EQ(_field_rorori_udf_spec_get(0, &spec, &flags, &offset), 0);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(flags & 0x400u, c.flags & 0x400u);
    }
}

}  // namespace
