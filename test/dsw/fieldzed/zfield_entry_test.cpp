// The Zedovira-family entry rows on the field test chip, read back through the S-channel: install
// (policy row, then TCAM row), the action encoding's differences, next hops, mirror-to-port
// reservations and their release, action and entry removal, the row clear and entry moves.
#include <gtest/gtest.h>

#include "dsw/mirror.h"
#include "test/dsw/fieldzed/zfield_fixture.h"

namespace {

using zfieldtest::read;
using zfieldtest::regField;
using zfieldtest::Row;

class ZFieldEntryTest : public zfieldtest::ZFieldTest {
  protected:
    static Row policy(int idx) { return read(FP_POLICY_TABLEm, idx); }
    static Row tcam(int idx) { return read(FP_TCAMm, idx); }
    static int refs(int slot) { return _dsw_mirror_units[0].mtp[slot].ref_count; }
    // One action encoded into an empty policy buffer for a copy of the entry's part placed in
    // slice `slice`: the result, the buffer in *out.
    static int encode(int eid, int action, uint32_t p0, uint32_t p1, int slice, Row *out) {
        _field_entry_t e = *part(eid);
        e.fs = &stage()->slices[slice];
        _field_action_t fa = {};
        fa.action = action;
        fa.param0 = p0;
        fa.param1 = p1;
        fa.dirty = 1;
        const int rv = _field_fb_action_get(0, FP_POLICY_TABLEm, &e, 0, &fa, out->w);
        if (rv == 0) {
            EXPECT_EQ(fa.dirty, 0);
        }
        return rv;
    }
};

// Install writes the policy row, then the TCAM row: VALID 3 (2 in a disabled group), key and
// mask, InPort in F4, IPBM_SEL for an FPF1 code 0, PKT_TYPE from the VaDur qualifier. A refused
// TCAM write leaves the new policy beside the old (empty) key.
TEST_F(ZFieldEntryTest, InstallWritesPolicyThenTcam) {
    const int gid = group({dswFieldQualIpType, dswFieldQualInPort, dswFieldQualVaDur});
    const int eid = entry(gid);
    ASSERT_EQ(dsw_field_qualify_InPort(0, eid, 5, 0x1f), 0);
    ASSERT_EQ(dsw_field_qualify_VaDur(0, eid, 1, 1), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    const int idx = tcamIndex(eid);
    ASSERT_EQ(part(eid)->group->sel[0].fpf1, 0);

    chip::switchChip().failSchan(1, 1);
    EXPECT_LT(dsw_field_entry_install(0, eid), 0);
    chip::switchChip().clearFaults();
    EXPECT_EQ(policy(idx).get(DROPf), 1u);
    EXPECT_TRUE(tcam(idx).zero());

    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    const Row t = tcam(idx);
    EXPECT_EQ(t.get(VALIDf), 3u);
    EXPECT_EQ(t.get(F4f), 5u);
    EXPECT_EQ(t.get(F4_MASKf), 0x1fu);
    EXPECT_EQ(t.get(IPBM_SELf), 1u);
    EXPECT_EQ(t.get(IPBM_SEL_MASKf), 1u);
    EXPECT_EQ(t.get(PKT_TYPEf), 1u);
    EXPECT_EQ(t.get(PKT_TYPE_MASKf), 1u);
    uint32_t key[SOC_MAX_MEM_WORDS] = {}, mask[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(0, FP_TCAMm, t.w, KEYf, key);
    soc_mem_field_get(0, FP_TCAMm, t.w, MASKf, mask);
    for (int w = 0; w < 6; ++w) {
        EXPECT_EQ(key[w], part(eid)->tcam.key[w]) << w;
        EXPECT_EQ(mask[w], part(eid)->tcam.mask[w]) << w;
    }
    EXPECT_EQ(policy(idx).get(GREEN_TO_PIDf), 0u);

    ASSERT_EQ(dsw_field_group_enable_set(0, gid, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    EXPECT_EQ(tcam(idx).get(VALIDf), 2u);
}

// A group on another FPF1 code: no IPBM_SEL; without VaDur in the group no PKT_TYPE; Drop alone
// puts its F4 class in F4.
TEST_F(ZFieldEntryTest, TcamRowOfAnotherCode) {
    const int eid = entry(group({dswFieldQualL4DstPort, dswFieldQualDrop}));
    ASSERT_EQ(dsw_field_qualify_Drop(0, eid, 1, 1), 0);
    ASSERT_EQ(dsw_field_qualify_L4DstPort(0, eid, 80, 0xffff), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    const Row t = tcam(tcamIndex(eid));
    EXPECT_NE(part(eid)->group->sel[0].fpf1, 0);
    EXPECT_EQ(t.get(IPBM_SELf), 0u);
    EXPECT_EQ(t.get(PKT_TYPE_MASKf), 0u);
    EXPECT_EQ(t.get(F4f), part(eid)->tcam.f4);
    EXPECT_EQ(t.get(F4_MASKf), part(eid)->tcam.f4_mask);
    EXPECT_NE(t.get(F4_MASKf), 0u);
    // The second half of an intraslice pair is VALID alone; another stage has no TCAM row.
    _field_entry_t half = *part(eid);
    half.flags |= _FP_ENTRY_SECOND_HALF;
    Row h(FP_TCAMm);
    ASSERT_EQ(_field_fb_tcam_get(0, &half, FP_TCAMm, h.w), 0);
    EXPECT_EQ(h.get(VALIDf), 3u);
    h.set(VALIDf, 0);
    EXPECT_TRUE(h.zero());
    _field_group_t other = *half.group;
    other.stage_id = 2;
    half.group = &other;
    EXPECT_EQ(_field_fb_tcam_get(0, &half, FP_TCAMm, h.w), SOC_E_INTERNAL);
}

// The encoding's differences from the DIR56218's, one case each.
TEST_F(ZFieldEntryTest, ActionEncodings) {
    l3Paths(8);
    const int eid = entry(group({dswFieldQualL4DstPort}));
    constexpr uint32_t kMpath = 0x80000000u;
    const struct {
        int action;
        uint32_t p0, p1;
        int slice, rv;
        soc_field_t field;
        uint32_t value;
        soc_field_t field2;
        uint32_t value2;
    } cases[] = {
        {dswFieldActionRedirectPort, 3, 5, 0, 0, REDIRECTIONf, 197, PACKET_REDIRECTIONf, 1},
        {dswFieldActionRedirectPort, 63, 63, 0, 0, REDIRECTIONf, 4095, PACKET_REDIRECTIONf, 1},
        {dswFieldActionRedirectPort, 64, 5, 0, SOC_E_PARAM, PACKET_REDIRECTIONf, 0, REDIRECTIONf,
         0},
        {dswFieldActionRedirectPort, 3, 64, 0, SOC_E_PARAM, PACKET_REDIRECTIONf, 0, REDIRECTIONf,
         0},
        {23, 5, 0, 0, 0, REDIRECTIONf, 37, PACKET_REDIRECTIONf, 1},
        {23, 37, 0, 0, 0, REDIRECTIONf, 37, PACKET_REDIRECTIONf, 1},
        {dswFieldActionRedirectPbmp, 0x1234, 0, 0, 0, REDIRECTIONf, 0x1234, PACKET_REDIRECTIONf, 3},
        {dswFieldActionEgressMask, 0x1234, 0, 0, 0, REDIRECTIONf, 0x1234, PACKET_REDIRECTIONf, 4},
        {dswFieldActionChain, 5, 0, 2, 0, REDIRECTIONf, 5u << 21, CHAINf, 1},
        {dswFieldActionChain, 5, 0, 3, 0, REDIRECTIONf, (5u << 21) | (1u << 28), CHAINf, 1},
        {dswFieldActionChain, 5, 2, 2, 0, REDIRECTIONf, (5u << 21) | (1u << 28), CHAINf, 1},
        {dswFieldActionChain, 5, 2, 3, 0, REDIRECTIONf, 5u << 21, CHAINf, 1},
        {dswFieldActionCopyToCpu, 1, 7, 0, 0, MATCHED_RULEf, 7, COPY_TO_CPUf, 1},
        {dswFieldActionCopyToCpu, 0, 300, 0, 0, MATCHED_RULEf, 0, COPY_TO_CPUf, 1},
        {dswFieldActionCopyToCpu, 1, 300, 0, SOC_E_PARAM, COPY_TO_CPUf, 0, MATCHED_RULEf, 0},
        {37, kMpath + 3072, 0, 0, 0, ECMP_PTRf, 3, ECMP_COUNTf, 7},
        {37, kMpath + 3072, 0, 0, 0, ECMPf, 1, L3SW_CHANGE_MACDA_OR_VLANf, 6},
        {37, 9, 0, 0, 0, NEXT_HOP_INDEXf, 9, ECMPf, 0},
        {dswFieldActionL3ChangeVlan, 9, 0, 0, 0, NEXT_HOP_INDEXf, 9, L3SW_CHANGE_MACDA_OR_VLANf, 1},
        {37, 0x2000, 0, 0, SOC_E_PARAM, NEXT_HOP_INDEXf, 0, ECMPf, 0},
        {dswFieldActionCosQNew, 7, 0, 0, 0, NEWPRIf, 7, CHANGE_PRIORITYf, 1},
        {dswFieldActionCosQNew, 8, 0, 0, SOC_E_PARAM, NEWPRIf, 0, CHANGE_PRIORITYf, 1},
        {17, 33, 0, 0, 0, NEWDSCP_TOSf, 33, CHANGE_DSCP_TOSf, 3},
        {dswFieldActionDropCancel, 0, 0, 0, 0, DROPf, 2, DROPf, 2},
        {66, 9, 0, 0, 0, YP_DSCPf, 9, YP_CHANGE_DSCPf, 1},
        {49, 0, 0, 0, SOC_E_PARAM, DROPf, 0, DROPf, 0},
        {dswFieldActionUpdateCounter, 0, 0, 0, SOC_E_PARAM, COUNTER_MODEf, 0, COUNTER_INDEXf, 0},
    };
    for (const auto &c : cases) {
        Row p(FP_POLICY_TABLEm);
        EXPECT_EQ(encode(eid, c.action, c.p0, c.p1, c.slice, &p), c.rv)
            << c.action << " " << c.p0 << "/" << c.p1 << " slice " << c.slice;
        EXPECT_EQ(p.get(c.field), c.value) << c.action << " " << c.p0 << "/" << c.p1;
        EXPECT_EQ(p.get(c.field2), c.value2) << c.action << " " << c.p0 << "/" << c.p1;
    }
}

TEST_F(ZFieldEntryTest, EncodingMessages) {
    const int eid = entry(group({dswFieldQualL4DstPort}));
    fpTrace(DSW_DBG_ERR | DSW_DBG_VVERBOSE | DSW_DBG_VERBOSE);
    Row p(FP_POLICY_TABLEm);
    EXPECT_EQ(encode(eid, dswFieldActionCosQNew, 8, 0, 0, &p), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: Policy _value_ 8 > 7 (max).\n"));
    EXPECT_TRUE(traced("BEGIN _field_fb_action_get(eid=1, tcam_idx=0x0, action={CosQNew,8,0})\n"));
    EXPECT_FALSE(traced("END _field_fb_action_get()\n"));
    EXPECT_EQ(encode(eid, dswFieldActionRedirectPort, 64, 5, 0, &p), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: param0 0x40 > 0x3f OR  param1 0x5 > 0x3f\n"));
    EXPECT_EQ(encode(eid, 14, 9, 0, 0, &p), 0);
    EXPECT_TRUE(traced("\t Setting CHANGE_DSCP_TOSf=1\n\t Setting NEWDSCP_TOSf=9\n"));
    EXPECT_EQ(encode(eid, 20, 0, 0, 0, &p), 0);
    EXPECT_TRUE(traced("\t Setting COPY_TO_CPUf\n"));
    EXPECT_EQ(encode(eid, dswFieldActionChain, 1, 0, 3, &p), 0);
    EXPECT_TRUE(traced("FP: Installing eid=1 in odd slice.\n"));
    EXPECT_TRUE(traced("END _field_fb_action_get()\n"));
    dswtest::trace().clear();
    l3Paths(4);
    EXPECT_EQ(encode(eid, 37, 0x80000000u + 2048, 0, 0, &p), 0);
    EXPECT_TRUE(traced("Install mpath L3 policy (Ecmp_group: 2)"));
    EXPECT_EQ(encode(eid, 37, 12, 0, 0, &p), 0);
    EXPECT_TRUE(traced("Install unipath L3 policy(Next hop id: 12)"));
    // No multipath paths (no L3 module): ECMP_COUNT would be -1, refused.
    l3Paths(0);
    EXPECT_EQ(encode(eid, 37, 0x80000000u + 2048, 0, 0, &p), SOC_E_PARAM);
}

// Mirror actions: one reservation per part across reinstalls, its slot in the policy row; the
// action's removal releases it and clears its MIRROR bit; removing DropCancel changes nothing.
TEST_F(ZFieldEntryTest, MirrorReservationsAndActionRemove) {
    feature(soc_feature_field_mirror_pkts_ctl, true);
    soc_feature_init(0);
    const int eid = entry(group({dswFieldQualL4DstPort}));
    ASSERT_EQ(dsw_field_action_add(0, eid, 31, 0, 5), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDropCancel, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    const int idx = tcamIndex(eid);
    const int slot = int(policy(idx).get(IM_MTP_INDEXf));
    EXPECT_EQ(refs(slot), 1);
    EXPECT_EQ(policy(idx).get(MIRRORf), 1u);
    EXPECT_EQ(regField(ING_CONFIGr, ENABLE_FP_FOR_MIRROR_PKTSf), 1u);
    EXPECT_NE(part(eid)->flags & _FP_ENTRY_MTP_ING, 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    EXPECT_EQ(refs(slot), 1);
    EXPECT_EQ(policy(idx).get(IM_MTP_INDEXf), uint32_t(slot));

    const Row before = policy(idx);
    ASSERT_EQ(dsw_field_action_remove(0, eid, dswFieldActionDropCancel), 0);
    const Row after = policy(idx);
    for (int w = 0; w < SOC_MAX_MEM_WORDS; ++w) EXPECT_EQ(after.w[w], before.w[w]) << w;

    ASSERT_EQ(dsw_field_action_remove(0, eid, 31), 0);
    EXPECT_EQ(refs(slot), 0);
    EXPECT_EQ(policy(idx).get(MIRRORf), 0u);
    EXPECT_EQ(part(eid)->flags & _FP_ENTRY_MTP_ING, 0);
}

// Entry remove: its mirror-to-ports released, both rows emptied, the part dirty; a row clear
// past the table or before it is refused.
TEST_F(ZFieldEntryTest, EntryRemoveEmptiesBothRows) {
    const int gid = group({dswFieldQualL4DstPort});
    const int in = entry(gid), out = entry(gid);
    ASSERT_EQ(dsw_field_action_add(0, in, 31, 0, 5), 0);
    ASSERT_EQ(dsw_field_action_add(0, out, dswFieldActionMirrorEgress, 0, 6), 0);
    ASSERT_EQ(dsw_field_entry_install(0, in), 0);
    ASSERT_EQ(dsw_field_entry_install(0, out), 0);
    const int in_idx = tcamIndex(in), out_idx = tcamIndex(out);
    const int in_slot = int(policy(in_idx).get(IM_MTP_INDEXf));
    const int out_slot = int(policy(out_idx).get(EM_MTP_INDEXf));
    EXPECT_EQ(policy(out_idx).get(MIRRORf), 2u);
    EXPECT_NE(in_slot, out_slot);
    EXPECT_EQ(refs(in_slot), 1);
    EXPECT_EQ(refs(out_slot), 1);
    for (int eid : {in, out}) {
        const int idx = tcamIndex(eid);
        ASSERT_EQ(dsw_field_entry_remove(0, eid), 0);
        EXPECT_TRUE(policy(idx).zero()) << eid;
        EXPECT_TRUE(tcam(idx).zero()) << eid;
        EXPECT_NE(part(eid)->flags & _FP_ENTRY_DIRTY, 0) << eid;
        EXPECT_EQ(part(eid)->flags & (_FP_ENTRY_MTP_ING | _FP_ENTRY_MTP_EGR), 0) << eid;
    }
    EXPECT_EQ(refs(in_slot), 0);
    EXPECT_EQ(refs(out_slot), 0);
    const int eid = in;
    EXPECT_EQ(_field_fb_tcam_policy_clear(0, 0, SOC_MEM_INDEX_MAX(0, FP_TCAMm) + 1), SOC_E_PARAM);
    EXPECT_EQ(_field_fb_tcam_policy_clear(0, 0, -1), SOC_E_PARAM);
    EXPECT_EQ(_field_fb_tcam_policy_clear(0, 1, 0), SOC_E_UNAVAIL);
    EXPECT_EQ(_field_fb_mtp_release(0, part(eid), SOC_MEM_INDEX_MAX(0, FP_TCAMm) + 1), SOC_E_PARAM);
}

// Moves: within the slice the rows go as they are; across a slice boundary the counter and meter
// indexes come from the part's objects; one past the last row changes nothing.
TEST_F(ZFieldEntryTest, EntryMoves) {
    const int eid = entry(group({dswFieldQualL4DstPort}));
    ASSERT_EQ(dsw_field_qualify_L4DstPort(0, eid, 80, 0xffff), 0);
    ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 1, 0), 0);
    ASSERT_EQ(dsw_field_meter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    _field_entry_t *p = part(eid);
    const int from = tcamIndex(eid);
    const Row pol = policy(from), key = tcam(from);
    ASSERT_EQ(pol.get(METER_PAIR_MODEf), uint32_t(p->meter_mode));
    _field_entry_t *parts[4] = {p, nullptr, nullptr, nullptr};

    fpTrace(DSW_DBG_VVERBOSE);
    ASSERT_EQ(_field_fb_entry_move(0, parts, 1), 0);
    EXPECT_TRUE(traced("FP: _field_fb_entry_move (eid=1, amount=1)\n"));
    EXPECT_TRUE(traced("FP: _field_fb_entry_move success\n"));
    for (int w = 0; w < SOC_MAX_MEM_WORDS; ++w) {
        EXPECT_EQ(policy(from + 1).w[w], pol.w[w]) << w;
        EXPECT_EQ(tcam(from + 1).w[w], key.w[w]) << w;
    }
    EXPECT_TRUE(policy(from).zero());
    EXPECT_TRUE(tcam(from).zero());
    ASSERT_EQ(_field_entry_slice_idx_change(0, p, 1), 0);

    // Into the next slice: the caller has given the part that slice's counter and meter pairs.
    const int slice_sz = stage()->tcam_slice_sz;
    p->counter->index = 7;
    p->meter->index = 9;
    ASSERT_EQ(_field_fb_entry_move(0, parts, slice_sz), 0);
    const Row moved = policy(from + 1 + slice_sz);
    EXPECT_EQ(moved.get(COUNTER_INDEXf), 7u);
    EXPECT_EQ(moved.get(METER_INDEX_EVENf), 9u);
    EXPECT_EQ(moved.get(METER_INDEX_ODDf), 9u);
    EXPECT_EQ(moved.get(COUNTER_MODEf), pol.get(COUNTER_MODEf));
    EXPECT_EQ(tcam(from + 1 + slice_sz).get(VALIDf), 3u);
    EXPECT_TRUE(tcam(from + 1).zero());
    ASSERT_EQ(_field_entry_slice_idx_change(0, p, slice_sz), 0);

    // One past the last row: -4, nothing written.
    const int at = tcamIndex(eid);
    const int past = SOC_MEM_INDEX_MAX(0, FP_TCAMm) + 1 - at;
    const Row keep = tcam(at);
    fpTrace(DSW_DBG_VVERBOSE);
    EXPECT_EQ(_field_fb_entry_move(0, parts, past), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP: Invalid index range for _field_fb_entry_move \n"));
    for (int w = 0; w < SOC_MAX_MEM_WORDS; ++w) EXPECT_EQ(tcam(at).w[w], keep.w[w]) << w;
    EXPECT_TRUE(tcam(SOC_MEM_INDEX_MAX(0, FP_TCAMm)).zero());
    _field_entry_t *none[4] = {};
    EXPECT_EQ(_field_fb_entry_move(0, none, 1), SOC_E_PARAM);
}

// The generic priority change moves installed entries through the layer's entry move.
TEST_F(ZFieldEntryTest, PriorityChangeMovesThroughTheLayer) {
    const int gid = group({dswFieldQualL4DstPort});
    const int a = entry(gid), b = entry(gid);
    ASSERT_EQ(dsw_field_entry_prio_set(0, a, 10), 0);
    ASSERT_EQ(dsw_field_entry_prio_set(0, b, 5), 0);
    ASSERT_EQ(dsw_field_action_add(0, b, dswFieldActionDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, a), 0);
    ASSERT_EQ(dsw_field_entry_install(0, b), 0);
    ASSERT_EQ(dsw_field_entry_prio_set(0, b, 20), 0);
    EXPECT_LT(tcamIndex(b), tcamIndex(a));
    EXPECT_EQ(policy(tcamIndex(b)).get(DROPf), 1u);
    EXPECT_EQ(tcam(tcamIndex(b)).get(VALIDf), 3u);
    EXPECT_EQ(tcam(tcamIndex(a)).get(VALIDf), 3u);
    EXPECT_EQ(policy(tcamIndex(a)).get(DROPf), 0u);
}

// A double-wide entry moved by one slice: part 0 lands on part 1's old row, which keeps what the
// move wrote there; the counter fields follow the part that owns the counter.
TEST_F(ZFieldEntryTest, DoubleWideMoveAcrossSlices) {
    const int eid =
        entry(group({dswFieldQualL4DstPort, dswFieldQualSrcIp6}, -1, DSW_FIELD_GROUP_MODE_DOUBLE));
    ASSERT_EQ(dsw_field_counter_create(0, eid), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionUpdateCounter, 1, 0), 0);
    ASSERT_EQ(dsw_field_action_add(0, eid, dswFieldActionDrop, 0, 0), 0);
    ASSERT_EQ(dsw_field_entry_install(0, eid), 0);
    _field_entry_t *parts[4] = {};
    ASSERT_EQ(_field_entry_get_by_id(0, eid, parts), 0);
    ASSERT_NE(parts[1], nullptr);
    const int slice_sz = stage()->tcam_slice_sz;
    const int p0 = tcamIndex(eid), p1 = tcamIndex(eid, _FP_ENTRY_SECONDARY);
    ASSERT_EQ(p1, p0 + slice_sz);
    const Row key0 = tcam(p0), key1 = tcam(p1);
    ASSERT_NE(policy(p0).get(COUNTER_MODEf), 0u);
    parts[0]->counter->index = 6;
    ASSERT_EQ(_field_fb_entry_move(0, parts, slice_sz), 0);
    for (int w = 0; w < SOC_MAX_MEM_WORDS; ++w) {
        EXPECT_EQ(tcam(p0 + slice_sz).w[w], key0.w[w]) << w;
        EXPECT_EQ(tcam(p1 + slice_sz).w[w], key1.w[w]) << w;
    }
    EXPECT_EQ(policy(p0 + slice_sz).get(COUNTER_INDEXf), 6u);
    EXPECT_EQ(policy(p1 + slice_sz).get(COUNTER_MODEf), 0u);
    EXPECT_TRUE(tcam(p0).zero());
    EXPECT_TRUE(policy(p0).zero());
}

}  // namespace
