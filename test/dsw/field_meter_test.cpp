// Meters, user-defined fields, range checkers and the dumps of the field processor on unit 0 over
// the chip model: the API's cases, the rows they leave in FP_METER_TABLE, FP_POLICY_TABLE,
// FP_UDF_OFFSET, FP_RANGE_CHECK and the match registers, and the console text of the dumps.
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "test/dsw/field_fixture.h"

namespace {

using dswtest::qset;
using dswtest::trace;

// The row is read from the chip model through soc_mem_read, so a check on it proves what reached
// the table and not what the software records hold. The buffer starts at zero and EXPECT does not
// stop on a failed read, so the value returned after such a failure means nothing, though the test
// is still marked as failed.
uint32_t memField(soc_mem_t mem, int row, soc_field_t f) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    EXPECT_EQ(soc_mem_read(0, mem, COPYNO_ALL, row, e), 0);
    return soc_mem_field32_get(0, mem, e, f);
}

using soctest::printed;

class FieldMeterTest : public dswtest::FieldUnitTest {
  protected:
    // EXPECT is used because ASSERT can return only from a void function. The id therefore comes
    // back even when the meter could not be created.
    static int meteredEntry(int gid) {
        const int eid = entry(gid);
        EXPECT_EQ(dsw_field_meter_create(0, eid), 0);
        return eid;
    }
    // Meter number 1 is the peak meter and 2 the committed one. Both outputs start at 1 so that an
    // expected 0 must have been written by the call. The ASSERT leaves this helper only; the
    // calling test goes on.
    static void expectMeter(int eid, int num, uint32_t rate, uint32_t burst) {
        uint32_t r = 1, b = 1;
        ASSERT_EQ(dsw_field_meter_get(0, eid, num, &r, &b), 0);
        EXPECT_EQ(r, rate);
        EXPECT_EQ(b, burst);
    }
    // Each slice owns 128 meter rows, two per pair: the even one (which = 0) for the peak meter
    // and the odd one (which = 1) for the committed meter. Slice 3, pair 5, which 1 gives 3 * 128
    // + 2 * 5 + 1 = 395. The slice is that of the part holding the meter, which in a wide entry
    // may be the second part. The entry must have a meter.
    static int meterRow(int eid, int which) {
        _field_entry_t *holder = nullptr;
        EXPECT_EQ(_field_meter_find(0, eid, &holder), 0);
        return holder->fs->slice_numb * 128 + 2 * holder->meter->index + which;
    }
};

TEST_F(FieldMeterTest, MeterSetGetLimitsAndFlowMode) {
    const int gid = group({dswFieldQualSrcIp});
    const int e = meteredEntry(gid);
    expectMeter(e, 1, 0, 0);
    expectMeter(e, 2, 0, 0);
    EXPECT_EQ(dsw_field_meter_create(0, e), SOC_E_EXISTS);
    fpErrors();
    // Values over the limits are cut to the maximum with a warning, and the call still returns 0.
    // The rate is one over its limit and is kept as 0x1FFFFFF; the burst of 20000 is kept as
    // 16384.
    ASSERT_EQ(dsw_field_meter_set(0, e, 1, 0x2000000, 20000), 0);
    EXPECT_TRUE(traced("FP Warning: excess rate=0x2000000 > rate_max=0x1ffffff.\n")) << trace();
    EXPECT_TRUE(traced("FP Warning: excess burst=0x4e20 > burst_max=0x4000.\n")) << trace();
    expectMeter(e, 1, 0x1FFFFFF, 16384);
    struct Case {
        int num;
        bool notice;
    };
    // Both numbers are refused by set and get alike, but only 0 is reported on the trace; for 3
    // the test requires that the message be absent. The odd ending of the message is part of the
    // expected text.
    for (const Case c : {Case{0, true}, Case{3, false}}) {
        trace().clear();
        uint32_t r = 0, b = 0;
        EXPECT_EQ(dsw_field_meter_set(0, e, c.num, 1, 1), SOC_E_PARAM) << c.num;
        EXPECT_EQ(dsw_field_meter_get(0, e, c.num, &r, &b), SOC_E_PARAM) << c.num;
        EXPECT_EQ(traced("FP Error: invalid meter_num: " + std::to_string(c.num) + ".i\n"),
                  c.notice)
            << trace();
    }
    // The refused sets changed nothing.
    expectMeter(e, 1, 0x1FFFFFF, 16384);
    uint32_t r = 0, b = 0;
    EXPECT_EQ(dsw_field_meter_get(0, e, 1, nullptr, &b), SOC_E_PARAM);
    // Flow mode on the peak meter: the committed one is refused.
    ASSERT_EQ(dsw_field_action_add(0, e, dswFieldActionMeterConfig, 1, 1), 0);
    // The trace is emptied first so that the message checked below can only come from these two
    // calls.
    trace().clear();
    EXPECT_EQ(dsw_field_meter_set(0, e, 2, 100, 10), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_meter_get(0, e, 2, &r, &b), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: Meter in Flow mode: invalid meter_num: 2.\n")) << trace();
    EXPECT_EQ(dsw_field_meter_set(0, e, 1, 100, 10), 0);
    expectMeter(e, 1, 100, 10);
    // MeterConfig's own checks.
    EXPECT_EQ(dsw_field_action_add(0, e, dswFieldActionMeterConfig, 4, 0), SOC_E_PARAM);
    // Flow mode needs a selector naming one of the two meters, and 3 names neither. The check
    // after it shows that a refused MeterConfig leaves the mode set earlier in place.
    EXPECT_EQ(dsw_field_action_add(0, e, dswFieldActionMeterConfig, 1, 3), SOC_E_PARAM);
    EXPECT_EQ(part(e)->meter_mode, 1);
    // MeterConfig needs a meter on the entry beforehand; without one the action is refused at once
    // and not at install time. Destroying a meter that is not there has an error code of its own.
    const int bare = entry(gid);
    EXPECT_EQ(dsw_field_action_add(0, bare, dswFieldActionMeterConfig, 2, 0), SOC_E_RESOURCE);
    EXPECT_EQ(dsw_field_meter_destroy(0, bare), SOC_E_EMPTY);
}

TEST_F(FieldMeterTest, PairsOfASliceSharingAndTheSecondSlice) {
    const int one = group({dswFieldQualSrcIp}, 1);
    std::vector<int> eids;
    // 64 pairs take all 128 meter rows of the group's slice. The next entry can still be created,
    // but its meter cannot.
    for (int i = 0; i < 64; ++i) eids.push_back(meteredEntry(one));
    const int extra = entry(one);
    EXPECT_EQ(dsw_field_meter_create(0, extra), SOC_E_RESOURCE);
    // A two-slice group: the 65th pair comes from the second part's slice.
    const int two = group({dswFieldQualSrcIp, dswFieldQualSrcMac, dswFieldQualDstMac}, 2,
                          DSW_FIELD_GROUP_MODE_DOUBLE);
    int last = 0;
    // The first 64 pairs come from the primary's slice. The last entry finds that slice full, so
    // its meter hangs on the secondary part and takes index 0 there, while the primary's pointer
    // stays null. Code looking for a wide entry's meter must therefore check both parts.
    for (int i = 0; i < 65; ++i) last = meteredEntry(two);
    EXPECT_EQ(part(last)->meter, nullptr);
    ASSERT_NE(part(last, _FP_ENTRY_SECONDARY)->meter, nullptr);
    EXPECT_EQ(part(last, _FP_ENTRY_SECONDARY)->meter->index, 0);
    // Sharing: across slices -4, onto a meter -8; either entry's end keeps the pair.
    const int other = entry(two);
    // The first refusal is for entries whose groups lie in different slices, the second for a
    // target that already has a meter. The target's own pair must be destroyed before it can
    // share, as the next step does.
    EXPECT_EQ(dsw_field_meter_share(0, eids[0], other), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_meter_share(0, eids[0], eids[1]), SOC_E_EXISTS);
    ASSERT_EQ(dsw_field_meter_destroy(0, eids[1]), 0);
    ASSERT_EQ(dsw_field_meter_set(0, eids[0], 2, 500, 50), 0);
    ASSERT_EQ(dsw_field_meter_share(0, eids[0], eids[1]), 0);
    EXPECT_EQ(part(eids[0])->meter->entries, 2);
    // Destroying the entry that created the pair only drops its reference: the count falls from 2
    // to 1, and the rates set through that entry are still read through the other one.
    ASSERT_EQ(dsw_field_entry_destroy(0, eids[0]), 0);
    expectMeter(eids[1], 2, 500, 50);
    EXPECT_EQ(part(eids[1])->meter->entries, 1);
    // The pair freed before the share is the one left.
    EXPECT_EQ(dsw_field_meter_create(0, extra), 0);
    // The slice is full again: 62 untouched pairs, the shared one and the one just given to the
    // extra entry make 64.
    EXPECT_EQ(dsw_field_meter_create(0, entry(one)), SOC_E_RESOURCE);
    ASSERT_EQ(dsw_field_meter_destroy(0, eids[1]), 0);
    // The destroy before this one dropped the last reference and cleared the entry's meter, so a
    // repeat finds nothing.
    EXPECT_EQ(dsw_field_meter_destroy(0, eids[1]), SOC_E_EMPTY);
}

// The rows fit a bucket holding 32768 << size bits and a burst counted in thousands of bits, with
// the smallest sufficient size chosen. A burst of 32 is 32000 and fits size 0; 33 is 33000 and
// needs size 1. The count is 65536 << size, so it follows the bucket and not the exact burst,
// except that burst 0 gives 0. The last two rows lie on either side of 32768 << 12 = 134217728:
// 134217000 fits, 134218000 does not.
TEST_F(FieldMeterTest, BucketArithmetic) {
    struct Case {
        uint32_t burst;
        int rv;
        uint32_t size, count;
    };
    const Case cases[] = {{0, 0, 0, 0},
                          {1, 0, 0, 65536},
                          {32, 0, 0, 65536},
                          {33, 0, 1, 131072},
                          {16384, 0, 9, 33554432},
                          {134217, 0, 12, 268435456},
                          {134218, SOC_E_PARAM, 0, 0}};
    for (const Case &c : cases) {
        uint32_t size = 0, count = 0;
        ASSERT_EQ(_field_fb_bucket_calc(0, c.burst, &size, &count), c.rv) << c.burst;
        // The outputs are not compared after a refusal.
        if (c.rv != 0) continue;
        EXPECT_EQ(size, c.size) << c.burst;
        EXPECT_EQ(count, c.count) << c.burst;
    }
}

TEST_F(FieldMeterTest, InstallWritesTheMeterRowsAndThePolicy) {
    const int gid = group({dswFieldQualSrcIp});
    // Flow mode on the committed meter: only the odd row.
    const int flow = meteredEntry(gid);
    // Mode 1 is flow mode and selector 2 picks the committed meter, the one in the odd row.
    ASSERT_EQ(dsw_field_action_add(0, flow, dswFieldActionMeterConfig, 1, 2), 0);
    ASSERT_EQ(dsw_field_meter_set(0, flow, 2, 1000, 64), 0);
    ASSERT_EQ(dsw_field_entry_install(0, flow), 0);
    const int odd = meterRow(flow, 1);
    // The refresh count is the rate divided by 64 and rounded down: 1000 / 64 gives 15. The burst
    // of 64 is 64000 bits, too much for the 32768 of size 0, hence size 1 and count 131072.
    EXPECT_EQ(memField(FP_METER_TABLEm, odd, REFRESHCOUNTf), 15u);
    EXPECT_EQ(memField(FP_METER_TABLEm, odd, BUCKETSIZEf), 1u);
    EXPECT_EQ(memField(FP_METER_TABLEm, odd, BUCKETCOUNTf), 131072u);
    EXPECT_EQ(memField(FP_METER_TABLEm, odd, REFRESH_MODEf), 0u);
    EXPECT_EQ(memField(FP_METER_TABLEm, odd - 1, BUCKETCOUNTf), 0u);
    EXPECT_EQ(part(flow)->meter->dirty, 0);
    int idx = 0;
    ASSERT_EQ(_field_entry_tcam_idx_get(0, part(flow), &idx), 0);
    const uint32_t index = uint32_t(part(flow)->meter->index);
    struct Want {
        soc_field_t f;
        uint32_t v;
    };
    // Both index fields carry the pair's index even though only the committed meter is in use.
    // What keeps the peak meter out of the decision is that its test and update bits are 0.
    for (const Want w :
         {Want{METER_PAIR_MODEf, 1}, Want{METER_INDEX_EVENf, index}, Want{METER_INDEX_ODDf, index},
          Want{METER_TEST_ODDf, 1}, Want{METER_UPDATE_ODDf, 1}, Want{METER_TEST_EVENf, 0},
          Want{METER_UPDATE_EVENf, 0}}) {
        EXPECT_EQ(memField(FP_POLICY_TABLEm, idx, w.f), w.v) << w.f;
    }
    // srTCM: both rows with REFRESH_MODE 1; a rate below 64 kbit/s refreshes by 0.
    const int sr = meteredEntry(gid);
    ASSERT_EQ(dsw_field_action_add(0, sr, dswFieldActionMeterConfig, 6, 0), 0);
    ASSERT_EQ(dsw_field_meter_set(0, sr, 1, 2000, 100), 0);
    // 63 / 64 rounds down to 0, and a burst of 16384 needs size 9, whose count is 65536 << 9 =
    // 33554432.
    ASSERT_EQ(dsw_field_meter_set(0, sr, 2, 63, 16384), 0);
    ASSERT_EQ(dsw_field_entry_install(0, sr), 0);
    EXPECT_EQ(memField(FP_METER_TABLEm, meterRow(sr, 0), REFRESH_MODEf), 1u);
    EXPECT_EQ(memField(FP_METER_TABLEm, meterRow(sr, 1), REFRESH_MODEf), 1u);
    EXPECT_EQ(memField(FP_METER_TABLEm, meterRow(sr, 0), REFRESHCOUNTf), 31u);
    EXPECT_EQ(memField(FP_METER_TABLEm, meterRow(sr, 1), REFRESHCOUNTf), 0u);
    EXPECT_EQ(memField(FP_METER_TABLEm, meterRow(sr, 1), BUCKETSIZEf), 9u);
    EXPECT_EQ(memField(FP_METER_TABLEm, meterRow(sr, 1), BUCKETCOUNTf), 33554432u);
    // A removed entry's meter is written again by the next install.
    ASSERT_EQ(dsw_field_entry_remove(0, sr), 0);
    EXPECT_EQ(part(sr)->meter->dirty, 3);
    ASSERT_EQ(dsw_field_entry_install(0, sr), 0);
    EXPECT_EQ(part(sr)->meter->dirty, 0);
    // A copy gets a pair of its own with the mode and the rates of the meters in use.
    int copy = 0, flow_copy = 0;
    ASSERT_EQ(dsw_field_entry_copy(0, sr, &copy), 0);
    ASSERT_NE(part(copy)->meter, part(sr)->meter);
    EXPECT_EQ(part(copy)->meter_mode, 6);
    expectMeter(copy, 1, 2000, 100);
    expectMeter(copy, 2, 63, 16384);
    // Only meter 2 is compared, since the source entry uses that one alone in flow mode.
    ASSERT_EQ(dsw_field_entry_copy(0, flow, &flow_copy), 0);
    EXPECT_EQ(part(flow_copy)->meter_mode, 1);
    EXPECT_EQ(part(flow_copy)->meter_sel, 2);
    expectMeter(flow_copy, 2, 1000, 64);
    // The refresh mode of the committed row by meter mode: 1 for the two colour-aware markers
    // (6 and 7) alone.
    const struct {
        uint32_t mode, refresh;
    } modes[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {6, 1}, {7, 1}};
    for (const auto &m : modes) {
        const int eid = meteredEntry(gid);
        ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionMeterConfig, m.mode, 2), 0) << m.mode;
        // In flow mode with selector 2 the peak meter is not selected and setting it would be
        // refused, so mode 1 skips that call.
        if (m.mode != 1) {
            ASSERT_EQ(dsw_field_meter_set(0, eid, 1, 2000, 100), 0) << m.mode;
        }
        ASSERT_EQ(dsw_field_meter_set(0, eid, 2, 1000, 64), 0) << m.mode;
        ASSERT_EQ(dsw_field_entry_install(0, eid), 0) << m.mode;
        EXPECT_EQ(memField(FP_METER_TABLEm, meterRow(eid, 1), REFRESH_MODEf), m.refresh) << m.mode;
    }
}

TEST_F(FieldMeterTest, AWideEntrysMeterFieldsFollowTheMeterToTheSecondPart) {
    const int gid = group({dswFieldQualSrcIp, dswFieldQualSrcMac, dswFieldQualDstMac}, 2,
                          DSW_FIELD_GROUP_MODE_DOUBLE);
    // The slice has free pairs, so the meter starts on the primary part; the move to the second
    // part is made by hand below.
    const int eid = meteredEntry(gid);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionMeterConfig, 2, 0), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionRpDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    _field_entry_t *p = part(eid), *q = part(eid, _FP_ENTRY_SECONDARY);
    int pi = 0, qi = 0;
    ASSERT_EQ(_field_entry_tcam_idx_get(0, p, &pi), 0);
    ASSERT_EQ(_field_entry_tcam_idx_get(0, q, &qi), 0);
    // The adjustment works on row buffers, so both rows are first read back as the install left
    // them. The two ASSERTs after the reads make sure that the primary's row really holds
    // something to be moved.
    uint32_t pb[SOC_MAX_MEM_WORDS] = {}, qb[SOC_MAX_MEM_WORDS] = {};
    ASSERT_EQ(soc_mem_read(0, FP_POLICY_TABLEm, COPYNO_ALL, pi, pb), 0);
    ASSERT_EQ(soc_mem_read(0, FP_POLICY_TABLEm, COPYNO_ALL, qi, qb), 0);
    ASSERT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, pb, METER_PAIR_MODEf), 2u);
    ASSERT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, pb, RP_DROPf), 1u);
    // The meter handed to the second part, as a move into its slice does.
    q->meter = p->meter;
    p->meter = nullptr;
    // An index other than the one already in the primary's row shows that the index fields are
    // taken from the meter's record and not copied across from the old row.
    q->meter->index = 5;
    ASSERT_EQ(_field_rorori_meter_adjust_wide_mode(0, p, q, pb, qb), 0);
    EXPECT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, pb, METER_PAIR_MODEf), 0u);
    EXPECT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, pb, RP_DROPf), 0u);
    EXPECT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, qb, METER_PAIR_MODEf), 2u);
    EXPECT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, qb, RP_DROPf), 1u);
    EXPECT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, qb, METER_INDEX_EVENf), 5u);
    EXPECT_EQ(soc_mem_field32_get(0, FP_POLICY_TABLEm, qb, METER_INDEX_ODDf), 5u);
    // The index 5 was written into the live record only for this check, so 0 is put back before
    // the test ends.
    q->meter->index = 0;
}

TEST_F(FieldMeterTest, UdfSpecsSlotsAndTheOffsetTable) {
    dsw_field_udf_spec_t spec = {};
    ASSERT_EQ(dsw_field_udf_spec_set(0, &spec, 0, 4), 0);
    // The row of the spec is 32 * tags + 8 * frame format + protocol type. These flags select row
    // 84 = 2 * 32 + 2 * 8 + 4.
    ASSERT_EQ(dsw_field_udf_spec_set(0, &spec, 0x10 | 2 | 0x1c0, 6), 0);
    EXPECT_EQ(spec.offset[0], 4u);
    EXPECT_EQ(spec.offset[84], 6u);
    // Bits 8 and 0x10 exclude each other. An offset of 31 is refused with bit 8 alone but taken
    // with 0x1000 added, and 32 is refused even then. An accepted value is stored unchanged.
    EXPECT_EQ(dsw_field_udf_spec_set(0, &spec, 0x18, 4), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_udf_spec_set(0, &spec, 8, 31), SOC_E_PARAM);
    ASSERT_EQ(dsw_field_udf_spec_set(0, &spec, 8 | 0x1000, 31), 0);
    EXPECT_EQ(spec.offset[32], 31u);
    EXPECT_EQ(dsw_field_udf_spec_set(0, &spec, 8 | 0x1000, 32), SOC_E_PARAM);
    int id = 0, again = 0;
    ASSERT_EQ(dsw_field_udf_create(0, &spec, &id), 0);
    // Creating an equal spec again gives back the existing id and takes no second slot.
    ASSERT_EQ(dsw_field_udf_create(0, &spec, &again), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(again, id);
    EXPECT_EQ(memField(FP_UDF_OFFSETm, 84, UDF1_OFFSET0f), 6u);
    dsw_field_udf_spec_t read = {};
    ASSERT_EQ(dsw_field_udf_get(0, &read, id), 0);
    EXPECT_EQ(read.offset[84], 6u);
    dsw_field_udf_spec_t other = spec;
    other.offset[1] = 9;
    // A different spec cannot replace one under an id in use, and 9 lies past the eight ids.
    EXPECT_EQ(dsw_field_udf_create_id(0, &other, id), SOC_E_EXISTS);
    EXPECT_EQ(dsw_field_udf_create_id(0, &other, 9), SOC_E_PARAM);
    // Bit 31 (IPv4 options added) round-trips; the other UDFs' fields stay.
    dsw_field_udf_spec_t opts = {};
    opts.offset[3] = 0x80000005u;
    // The id selects the columns: id - 1 = 4 * UDF + user number. Id 7 gives 6 = 4 * 1 + 2, the
    // columns UDF2_OFFSET2 and UDF2_ADD_IPV4_OPTIONS2, and id 1 gives UDF1_OFFSET0.
    ASSERT_EQ(dsw_field_udf_create_id(0, &opts, 7), 0);
    EXPECT_EQ(memField(FP_UDF_OFFSETm, 3, UDF2_OFFSET2f), 5u);
    EXPECT_EQ(memField(FP_UDF_OFFSETm, 3, UDF2_ADD_IPV4_OPTIONS2f), 1u);
    ASSERT_EQ(dsw_field_udf_get(0, &read, 7), 0);
    EXPECT_EQ(read.offset[3], 0x80000005u);
    EXPECT_EQ(memField(FP_UDF_OFFSETm, 84, UDF1_OFFSET0f), 6u);
    // A word the field cannot hold ends the write at its row.
    dsw_field_udf_spec_t bad = {};
    // The largest offset is 31, so 40 does not fit. Rows are written in ascending order and
    // nothing is rolled back: row 39 keeps the new 3 and row 40 its old 0.
    for (int r = 0; r < 96; ++r) bad.offset[r] = r == 40 ? 40 : 3;
    EXPECT_EQ(_dsw_field_fb_udf_write(0, &bad, 0, 1), SOC_E_PARAM);
    EXPECT_EQ(memField(FP_UDF_OFFSETm, 39, UDF1_OFFSET1f), 3u);
    EXPECT_EQ(memField(FP_UDF_OFFSETm, 40, UDF1_OFFSET1f), 0u);
    // The UDF number runs from 0 to 1 and the user number from 0 to 3; each call goes one past one
    // of them.
    EXPECT_EQ(_dsw_field_fb_udf_write(0, &bad, 2, 0), SOC_E_PARAM);
    EXPECT_EQ(_dsw_field_fb_udf_read(0, &read, 0, 4), SOC_E_PARAM);
    // In use by a group: -8 until the group goes.
    dsw_field_qset_t q = qset({});
    ASSERT_EQ(dsw_field_qset_add_udf(0, &q, 7), 0);
    // Adding the same id again is accepted and changes nothing, so the second place stays 0. Id 2
    // is refused further down because no UDF was created under it.
    ASSERT_EQ(dsw_field_qset_add_udf(0, &q, 7), 0);
    EXPECT_EQ(q.udf_id[0], 7);
    EXPECT_EQ(q.udf_id[1], 0);
    EXPECT_TRUE(field_qset_test(q, dswFieldQualUserDefined1));
    EXPECT_EQ(dsw_field_qset_add_udf(0, &q, 2), SOC_E_PARAM);
    int gid = 0;
    ASSERT_EQ(dsw_field_group_create(0, q, 2, &gid), 0);
    EXPECT_EQ(dsw_field_udf_destroy(0, 7), SOC_E_EXISTS);
    ASSERT_EQ(dsw_field_group_destroy(0, gid), 0);
    ASSERT_EQ(dsw_field_udf_destroy(0, 7), 0);
    EXPECT_EQ(memField(FP_UDF_OFFSETm, 3, UDF2_OFFSET2f), 0u);
    EXPECT_EQ(dsw_field_udf_destroy(0, 7), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_udf_destroy(0, 0), SOC_E_PARAM);
}

TEST_F(FieldMeterTest, UdfMatchRegisters) {
    int ft = -1;
    uint16_t et = 0;
    ASSERT_EQ(dsw_field_udf_ethertype_set(0, 2, 1, 0x88cc), 0);
    ASSERT_EQ(dsw_field_udf_ethertype_get(0, 2, &ft, &et), 0);
    EXPECT_EQ(ft, 1);
    EXPECT_EQ(et, 0x88cc);
    // The frame type is read back along with the value, so a second set must replace both; a type
    // left over from the first would show here.
    ASSERT_EQ(dsw_field_udf_ethertype_set(0, 2, 0, 0x0800), 0);
    ASSERT_EQ(dsw_field_udf_ethertype_get(0, 2, &ft, &et), 0);
    EXPECT_EQ(ft, 0);
    EXPECT_EQ(et, 0x0800);
    fpErrors();
    // Frame type 4 has no L2_PACKET_FORMAT code: refused, the register kept.
    EXPECT_EQ(dsw_field_udf_ethertype_set(0, 2, 4, 0x1234), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: invalid frametype=4\n")) << trace();
    ASSERT_EQ(dsw_field_udf_ethertype_get(0, 2, &ft, &et), 0);
    EXPECT_EQ(et, 0x0800);
    EXPECT_EQ(dsw_field_udf_ethertype_set(0, 8, 1, 1), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_udf_ethertype_get(0, 2, nullptr, &et), SOC_E_PARAM);
    uint32_t flags = 0;
    uint8_t proto = 0;
    ASSERT_EQ(dsw_field_udf_ipprotocol_set(0, 1, 3, 17), 0);
    ASSERT_EQ(dsw_field_udf_ipprotocol_get(0, 1, &flags, &proto), 0);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(proto, 17);
    // Registers 0 and 1 exist, 2 does not; and flags reach up to 3, so 4 is refused on a valid
    // register.
    EXPECT_EQ(dsw_field_udf_ipprotocol_set(0, 2, 1, 6), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_udf_ipprotocol_set(0, 0, 4, 6), SOC_E_PARAM);
}

TEST_F(FieldMeterTest, RangesShareRowsAndTakeIds) {
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(dsw_field_range_create(0, &a, 2, 1000, 2000), 0);
    ASSERT_EQ(dsw_field_range_create_id(0, 2, 1, 10, 20), 0);
    // Equal flags and bounds share one row of the checker table, yet each create hands out an id
    // of its own, skipping ids already taken.
    ASSERT_EQ(dsw_field_range_create(0, &b, 2, 1000, 2000), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);  // 2 is taken
    ASSERT_EQ(dsw_field_range_create(0, &c, 1, 10, 20), 0);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(dsw_field_range_create_id(0, 2, 1, 10, 20), SOC_E_EXISTS);
    // The row of a range is known only from the stage's list of ranges, so it is looked up there
    // by id. An id not on the list gives -1.
    const auto row = [](int rid) {
        _field_stage_t *stage = nullptr;
        EXPECT_EQ(_field_stage_control_get(0, _FP_STAGE_INGRESS, &stage), 0);
        for (const _field_range_t *fr = stage->ranges; fr != nullptr; fr = fr->next) {
            if (fr->rid == rid) return fr->hw_index;
        }
        return -1;
    };
    EXPECT_EQ(row(a), row(b));
    EXPECT_EQ(row(2), row(c));
    EXPECT_NE(row(a), row(2));
    EXPECT_EQ(memField(FP_RANGE_CHECKm, row(a), LOWER_BOUNDSf), 1000u);
    EXPECT_EQ(memField(FP_RANGE_CHECKm, row(a), UPPER_BOUNDSf), 2000u);
    // Flag 2 is stored as select 0 and flag 1 as select 1.
    EXPECT_EQ(memField(FP_RANGE_CHECKm, row(a), SOURCE_DESTINATION_SELECTf), 0u);
    EXPECT_EQ(memField(FP_RANGE_CHECKm, row(2), SOURCE_DESTINATION_SELECTf), 1u);
    // The shared row stays enabled until both ranges are gone.
    const int shared = row(a);
    // The row number was saved beforehand because the lookup by id fails once the range is gone.
    ASSERT_EQ(dsw_field_range_destroy(0, a), 0);
    EXPECT_EQ(memField(FP_RANGE_CHECKm, shared, ENABLEf), 1u);
    ASSERT_EQ(dsw_field_range_destroy(0, b), 0);
    EXPECT_EQ(memField(FP_RANGE_CHECKm, shared, ENABLEf), 0u);
    EXPECT_EQ(dsw_field_range_destroy(0, b), SOC_E_NOT_FOUND);
    // Outputs the caller does not need may be null.
    EXPECT_EQ(dsw_field_range_get(0, c, nullptr, nullptr, nullptr), 0);
    uint32_t flags = 0;
    int lo = 0, hi = 0;
    ASSERT_EQ(dsw_field_range_get(0, c, &flags, &lo, &hi), 0);
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 20);
    // Refusals that create nothing.
    int none = 0;
    // Exactly one of the flags 1 and 2 must be given, so both together and neither are refused.
    // The bounds are 16 bits wide, which makes 0x10000 the first value too large.
    EXPECT_EQ(dsw_field_range_create(0, &none, 3, 1, 2), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_range_create(0, &none, 0, 1, 2), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_range_create(0, &none, 2, 1, 0x10000), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_range_create(0, nullptr, 2, 1, 2), SOC_E_PARAM);
    EXPECT_EQ(dsw_field_range_group_create(0, &none, 2, 1, 2, 1), SOC_E_UNAVAIL);
    // Sixteen rows: 15 more distinct ranges fill them, the next is refused.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(dsw_field_range_create(0, &none, 2, 100 + i, 200), 0);
    EXPECT_EQ(dsw_field_range_create(0, &none, 2, 99, 200), SOC_E_RESOURCE);
    // A full table still accepts a range equal to an existing one, since it needs no new row.
    EXPECT_EQ(dsw_field_range_create(0, &none, 1, 10, 20), 0);  // shares row(c)
}

TEST_F(FieldMeterTest, ShowAndDumps) {
    int rid = 0;
    ASSERT_EQ(dsw_field_range_create(0, &rid, 2, 1000, 2000), 0);
    dsw_field_udf_spec_t spec = {};
    spec.offset[0] = 4;
    // Ids 3 and 5 fall into different UDFs, as 2 = 4 * 0 + 2 and 4 = 4 * 1 + 0, so the qualifier
    // set below names both user-defined qualifiers. The show output lists them by id - 1, as udf 2
    // and udf 4.
    ASSERT_EQ(dsw_field_udf_create_id(0, &spec, 3), 0);
    spec.offset[0] = 5;
    ASSERT_EQ(dsw_field_udf_create_id(0, &spec, 5), 0);
    dsw_field_qset_t q = qset({dswFieldQualInPorts});
    ASSERT_EQ(dsw_field_qset_add_udf(0, &q, 3), 0);
    ASSERT_EQ(dsw_field_qset_add_udf(0, &q, 5), 0);
    soctest::clearMessages();
    _field_qset_dump("", &q, "");
    EXPECT_EQ(printed(), "{UserDefined0, UserDefined1, InPorts : udf_id={3, 5}}");
    const int gid = group({dswFieldQualSrcIp, dswFieldQualIpType}, 4);
    const int eid = entry(gid);
    soctest::clearMessages();
    ASSERT_EQ(dsw_field_show(0, "FP"), 0);
    const std::string show = printed();
    EXPECT_NE(show.find("FP:\tunit 0: field_status={group_total="), std::string::npos) << show;
    EXPECT_NE(show.find("PIPELINE STAGE INGRESS\nFP:\t      :tcam_sz=1024(0x400), tcam_slices=8,"
                        " tcam_slice_sz=128(0x80), tcam_ext_numb=-1,\n"),
              std::string::npos)
        << show;
    EXPECT_NE(show.find("FP: Range ID=1, flag=0x02, min=1000, max=2000, hw_index=0(0x00), "
                        "style=REZ56504\n"),
              std::string::npos)
        << show;
    // The use counts are still 0: adding a UDF to a qualifier set does not count as a use, and the
    // group created above has none.
    EXPECT_NE(show.find("FP:\tudf 2: use_count=0, udf_num=UserDefined0, user_num=2\n"
                        "FP:\tudf 4: use_count=0, udf_num=UserDefined1, user_num=0\n"),
              std::string::npos)
        << show;
    EXPECT_NE(show.find("GID   " + std::to_string(gid) + ": gid=" + std::to_string(gid)),
              std::string::npos)
        << show;
    EXPECT_NE(show.find("         selcodes[0]={FPF1="), std::string::npos) << show;
    EXPECT_NE(show.find("         slice_pri=                    {slice_numb=4, pbmp={0x"),
              std::string::npos)
        << show;
    EXPECT_NE(show.find("         group_status={prio_min=-1, prio_max=0, entries_total=128, "
                        "entries_free=127,\n                       counters_total="),
              std::string::npos)
        << show;
    soctest::clearMessages();
    ASSERT_EQ(dsw_field_entry_dump(0, eid), 0);
    const std::string dump = printed();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // dump begins with the text. The padding lines up ids of one and two digits.
    EXPECT_EQ(dump.rfind("EID " + std::string(eid < 10 ? "  " : " ") + std::to_string(eid) +
                             ": gid=" + std::to_string(gid) + ",\n         slice=4, ",
                         0),
              0u)
        << dump;
    EXPECT_NE(dump.find("Not installed\n              tcam: color_indep="), std::string::npos);
    const std::string tail = "         meter=NULL,\n         counter=NULL\n\n";
    ASSERT_GE(dump.size(), tail.size());
    // Comparing the end of the text also proves that nothing is printed after the counter line.
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail) << dump;
    // With a meter and a counter.
    ASSERT_EQ(dsw_field_meter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
    soctest::clearMessages();
    ASSERT_EQ(dsw_field_entry_dump(0, eid), 0);
    EXPECT_NE(printed().find("         meter={peak_kbits_sec=0x00, peak_kbits_burst=0x00, "
                             "commit_kbits_sec=0x00, commit_kbits_burst=0x00,  mode=0x00, "
                             "entries=1, Dirty}\n         counter={idx=0, mode=0x01, entries=1}"),
              std::string::npos)
        << printed();
    EXPECT_EQ(dsw_field_entry_dump(0, 99999), SOC_E_NOT_FOUND);
    // Before init.
    ASSERT_EQ(dsw_field_detach(0), 0);
    soctest::clearMessages();
    // After the detach the dump reports an uninitialized unit before it looks at the group id,
    // which was valid until then.
    EXPECT_EQ(dsw_field_group_dump(0, gid), SOC_E_INIT);
    EXPECT_EQ(printed(), "FP: unit 0 not initialized\n");
}

TEST_F(FieldMeterTest, PostEtherTypeUdf) {
    int id = 0;
    ASSERT_EQ(_dsw_field_setup_post_ethertype_udf(0, &id), 0);
    dsw_field_udf_spec_t spec = {};
    ASSERT_EQ(dsw_field_udf_get(0, &spec, id), 0);
    // The index is again 32 * tags + 8 * frame format + protocol type. In these three rows the
    // offset is 4 plus the number of tags.
    EXPECT_EQ(spec.offset[0], 4u);            // untagged IPv4
    EXPECT_EQ(spec.offset[32 + 8 + 4], 5u);   // one tag, SNAP, other
    EXPECT_EQ(spec.offset[64 + 16 + 1], 6u);  // two tags, LLC, IPv6
    int again = 0;
    // A second setup builds an equal spec, so it gets the existing id and no further slot is used.
    ASSERT_EQ(_dsw_field_setup_post_ethertype_udf(0, &again), 0);
    EXPECT_EQ(again, id);
}

}  // namespace
