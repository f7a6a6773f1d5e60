// The Zedovira-family field layer's set-up on the field test chip: the table clears and their
// order, the selector tables by chip and feature, the chip vector, the chain mode, detach, the
// name tables, the select codes into the per-port rows, and the UDF offsets of a spec.
#include <gtest/gtest.h>

#include <vector>

#include "test/dsw/fieldzed/zfield_fixture.h"

namespace {

using zfieldtest::read;
using zfieldtest::regField;
using zfieldtest::Row;
using zfieldtest::write;

class ZFieldSetupTest : public zfieldtest::ZFieldTest {
  protected:
    // The description of qualifier q in selector f's code, or null.
    static const _field_qual_info_t *qual(int f, int code, int q) {
        for (const _field_qual_info_t *qi = stage()->fpf_lists[f][code]; qi != nullptr;
             qi = qi->next) {
            if (qi->qid == q) return qi;
        }
        return nullptr;
    }
    static bool has(int f, int code, int q) { return qual(f, code, q) != nullptr; }
    // The table's empty entry at its last row.
    static bool emptyAtEnd(soc_mem_t mem) {
        const Row r = read(mem, SOC_MEM_INDEX_MAX(0, mem));
        const int words = (SOC_MEM_INFO(0, mem).bytes + 3) / 4;
        for (int w = 0; w < words; ++w) {
            if (r.w[w] != SOC_MEM_INFO(0, mem).null_entry[w]) return false;
        }
        return true;
    }
    static int rows(soc_mem_t mem) {
        return SOC_MEM_INDEX_MAX(0, mem) - SOC_MEM_INFO(0, mem).index_min + 1;
    }
};

// The layer's vector: every slot of the family's own operations, the reused ones beside them.
TEST_F(ZFieldSetupTest, InitFillsTheChipVector) {
    const _field_funct_t &v = _field_control[0]->functions;
    EXPECT_EQ(v.detach, &_field_fb_detach);
    EXPECT_EQ(v.udf_spec_set, &_dsw_field_fb_udf_spec_set);
    EXPECT_EQ(v.udf_spec_get, &_dsw_field_fb_udf_spec_get);
    EXPECT_EQ(v.udf_write, &_dsw_field_fb_udf_write);
    EXPECT_EQ(v.udf_read, &_dsw_field_fb_udf_read);
    EXPECT_EQ(v.group_install, &_field_fb_group_install);
    EXPECT_EQ(v.selcodes_install, &_field_fb_selcodes_install);
    EXPECT_EQ(v.group_remove, &_dsw_field_fb_group_remove);
    EXPECT_EQ(v.entry_remove, &_field_fb_entry_remove);
    EXPECT_EQ(v.entry_move, &_field_fb_entry_move);
    EXPECT_EQ(v.action_remove, &_field_fb_action_remove);
    EXPECT_EQ(v.mtp_release, &_field_fb_mtp_release);
    EXPECT_EQ(v.selcode_get, &_dsw_field_fb_selcode_get);
    EXPECT_EQ(v.selcode_to_qset, &_dsw_field_fb_selcode_to_qset);
    EXPECT_EQ(v.qual_lists_get, &_dsw_field_fb_qual_lists_get);
    EXPECT_EQ(v.tcam_policy_clear, &_field_fb_tcam_policy_clear);
    EXPECT_EQ(v.tcam_policy_install, &_field_fb_tcam_policy_install);
    EXPECT_EQ(v.meter_install, &_dsw_field_fb_meter_install);
    EXPECT_EQ(v.reserved, nullptr);
    // Port filtering and meter refresh are on, off again after detach.
    EXPECT_EQ(regField(AUX_ARB_CONTROLr, FP_REFRESH_ENABLEf), 1u);
    ASSERT_EQ(dsw_field_detach(0), 0);
    EXPECT_EQ(regField(AUX_ARB_CONTROLr, FP_REFRESH_ENABLEf), 0u);
}

// The clears run in their order: a refused write in FP_TCAM's first rows leaves FP_UDF_OFFSET and
// FP_RANGE_CHECK cleared and every later table as it was; the whole clear empties them all.
TEST_F(ZFieldSetupTest, HardwareClearEmptiesTheTablesInOrder) {
    const std::vector<soc_mem_t> order = {
        FP_UDF_OFFSETm,     FP_RANGE_CHECKm,     FP_TCAMm,
        FP_POLICY_TABLEm,   FP_METER_TABLEm,     FP_COUNTER_TABLEm,
        FP_PORT_FIELD_SELm, IFP_PORT_FIELD_SELm, FP_SLICE_MAPm};
    auto mark = [&] {
        for (soc_mem_t mem : order) {
            Row r(mem);
            r.w[0] = 0x5;
            write(r, SOC_MEM_INDEX_MAX(0, mem));
        }
    };
    mark();
    // Row by row through the S-channel (not by table DMA), so that one write can be refused.
    const uint32_t flags = SOC_CONTROL(0)->soc_flags;
    SOC_CONTROL(0)->soc_flags &= ~SOC_F_MEM_CLEAR_USE_DMA;
    chip::switchChip().failSchan(1, rows(FP_UDF_OFFSETm) + rows(FP_RANGE_CHECKm) + 3);
    EXPECT_LT(_field_fb_hw_clear(0, stage()), 0);
    chip::switchChip().clearFaults();
    SOC_CONTROL(0)->soc_flags = flags;
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(emptyAtEnd(order[i]), i < 2) << soc_mem_name[order[i]];
    }
    EXPECT_TRUE(read(FP_TCAMm, 2).zero());
    mark();
    ASSERT_EQ(_field_fb_hw_clear(0, stage()), 0);
    for (soc_mem_t mem : order) EXPECT_TRUE(emptyAtEnd(mem)) << soc_mem_name[mem];
    // Detach clears them too.
    mark();
    ASSERT_EQ(dsw_field_detach(0), 0);
    for (soc_mem_t mem : order) EXPECT_TRUE(emptyAtEnd(mem)) << soc_mem_name[mem];
}

// Another stage than the ingress stage has no tables here: the clear and every builder say -16.
TEST_F(ZFieldSetupTest, OtherStagesAreRefused) {
    _field_stage_t other = *stage();
    other.stage_id = 2;
    EXPECT_EQ(_field_fb_hw_clear(0, &other), SOC_E_UNAVAIL);
    EXPECT_EQ(_field_fb_fpf1_init(0, &other), SOC_E_UNAVAIL);
    EXPECT_EQ(_field_fb_fpf2_init(0, &other), SOC_E_UNAVAIL);
    EXPECT_EQ(_field_fb_fpf3_init(0, &other), SOC_E_UNAVAIL);
    EXPECT_EQ(_field_fb_fpf4_init(0, &other), SOC_E_UNAVAIL);
    EXPECT_EQ(_dsw_field_fb_init(0, nullptr), SOC_E_PARAM);
}

// With the DIR56218's features (field_wide, src_mac_group, field_qual_Ip6High, field_qual_drop).
TEST_F(ZFieldSetupTest, SelectorTablesWithEveryFeature) {
    const struct {
        int f, code, q, offset, width;
    } cases[] = {
        {_FP_FPF1, 0, dswFieldQualInPorts, 0, 29},
        {_FP_FPF1, 0, dswFieldQualIpType, 29, 2},
        {_FP_FPF1, 1, dswFieldQualSrcPort, 12, 12},
        {_FP_FPF1, 1, dswFieldQualSrcModid, 18, 6},
        {_FP_FPF1, 1, dswFieldQualMHOpcode, 24, 3},
        {_FP_FPF1, 6, dswFieldQualInnerVlan, 16, 16},
        {_FP_FPF1, 8, dswFieldQualSrcMacGroup, 12, 4},
        {_FP_FPF1, 9, dswFieldQualSrcMacGroup, 28, 4},
        {_FP_FPF1, 9, dswFieldQualVaDur, 0, 0},
        {_FP_FPF2, 1, dswFieldQualRangeCheck, 40, 16},
        {_FP_FPF2, 2, dswFieldQualL4SrcPort, 24, 16},
        {_FP_FPF2, 2, dswFieldQualTtl, 0, 8},
        {_FP_FPF2, 11, dswFieldQualSrcIp6High, 0, 64},
        {_FP_FPF3, 1, dswFieldQualMHOpcode, 12, 3},
        {_FP_FPF3, 2, dswFieldQualDstPort, 0, 12},
        {_FP_FPF3, 7, dswFieldQualRangeCheck, 0, 16},
        {_FP_FPF4, 0, dswFieldQualInPort, 0, 5},
        {_FP_FPF4, 1, dswFieldQualDrop, 4, 1},
    };
    for (const auto &c : cases) {
        const _field_qual_info_t *qi = qual(c.f, c.code, c.q);
        ASSERT_NE(qi, nullptr) << c.f << "/" << c.code << " " << _field_qual_name(c.q);
        EXPECT_EQ(qi->offset, c.offset) << _field_qual_name(c.q);
        EXPECT_EQ(qi->width, c.width) << _field_qual_name(c.q);
        EXPECT_EQ(qi->fpf, c.f == _FP_FPF4 ? F4f : KEYf);
    }
    // Code 1 of FPF2 carries the L4 destination port, not the source port.
    EXPECT_FALSE(has(_FP_FPF2, 1, dswFieldQualL4SrcPort));
    EXPECT_FALSE(has(_FP_FPF2, 2, dswFieldQualL4DstPort));
    // The six qualifiers outside the selector bits reach every FPF1 code 0 to 9, and no further.
    for (int code = 0; code < 10; ++code) {
        for (int q : {dswFieldQualVaDur, dswFieldQualStage, dswFieldQualStageIngress,
                      dswFieldQualIp4, dswFieldQualIp6, dswFieldQualPacketFormat}) {
            EXPECT_TRUE(has(_FP_FPF1, code, q)) << code << " " << _field_qual_name(q);
        }
    }
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF1][10], nullptr);
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF3][8], nullptr);
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF2][12], nullptr);
}

class ZFieldNarrowTest : public ZFieldSetupTest {
  protected:
    void features() override {
        for (soc_feature_t f : {soc_feature_field_wide, soc_feature_src_mac_group,
                                soc_feature_field_qual_drop, soc_feature_field_qual_Ip6High}) {
            feature(f, false);
        }
    }
};

// Without the features their rows are missing; a group asking for Drop cannot be placed, and the
// REZ56504 without field_wide chains its upper slices.
TEST_F(ZFieldNarrowTest, SelectorTablesWithoutTheFeatures) {
    EXPECT_FALSE(has(_FP_FPF1, 0, dswFieldQualIpType));
    EXPECT_FALSE(has(_FP_FPF1, 1, dswFieldQualMHOpcode));
    EXPECT_FALSE(has(_FP_FPF1, 6, dswFieldQualInnerVlan));
    EXPECT_TRUE(has(_FP_FPF1, 6, dswFieldQualLookupStatus));
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF1][8], nullptr);
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF1][9], nullptr);
    EXPECT_TRUE(has(_FP_FPF1, 7, dswFieldQualPacketFormat));
    EXPECT_FALSE(has(_FP_FPF1, 8, dswFieldQualPacketFormat));
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF2][11], nullptr);
    EXPECT_FALSE(has(_FP_FPF3, 1, dswFieldQualMHOpcode));
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF3][6], nullptr);
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF3][7], nullptr);
    EXPECT_TRUE(has(_FP_FPF4, 0, dswFieldQualInPort));
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF4][1], nullptr);
    int gid = 0;
    EXPECT_EQ(dsw_field_group_create(0, zfieldtest::qset({dswFieldQualDrop}), 1, &gid),
              SOC_E_UNAVAIL);
    EXPECT_EQ(dsw_field_group_create(0, zfieldtest::qset({dswFieldQualSrcMacGroup}), 1, &gid),
              SOC_E_UNAVAIL);
    EXPECT_EQ(regField(FP_CAM_CONTROL_UPPERr, SECRET_CHAIN_MODEf), 1u);
}

class ZFieldVuvNarrowTest : public ZFieldNarrowTest {
  protected:
    uint32_t chipFlags() override { return CHIP_VUV56314; }
};

// The chain mode is the REZ56504's alone: a VUV56314 without field_wide leaves it.
TEST_F(ZFieldVuvNarrowTest, NoChainModeOnOtherChips) {
    EXPECT_EQ(regField(FP_CAM_CONTROL_UPPERr, SECRET_CHAIN_MODEf), 0u);
    EXPECT_EQ(_field_control[0]->functions.tcam_policy_install, &_field_fb_tcam_policy_install);
}

class ZFieldIp6Test : public ZFieldSetupTest {
  protected:
    void features() override { feature(soc_feature_field_qual_Ip6High, false); }
};

// FPF2 code 11 needs field_qual_Ip6High beside field_wide; with field_wide the chain mode stays.
TEST_F(ZFieldIp6Test, Ip6HighCodeNeedsItsFeature) {
    EXPECT_EQ(stage()->fpf_lists[_FP_FPF2][11], nullptr);
    EXPECT_TRUE(has(_FP_FPF3, 6, dswFieldQualIpProtocol));
    EXPECT_EQ(regField(FP_CAM_CONTROL_UPPERr, SECRET_CHAIN_MODEf), 0u);
}

class ZFieldVed56800Test : public ZFieldSetupTest {
  protected:
    uint32_t chipFlags() override { return CHIP_VED56800; }
    void features() override { feature(soc_feature_field_wide, false); }
};

// A VED56800-group chip: wider module and port fields; its FPF1 IpType and MHOpcode do not wait
// for field_wide; no chain mode (not a REZ56504).
TEST_F(ZFieldVed56800Test, WiderModuleAndPortFields) {
    const struct {
        int f, code, q, offset, width;
    } cases[] = {
        {_FP_FPF1, 0, dswFieldQualInPorts, 0, 21},  {_FP_FPF1, 0, dswFieldQualIpType, 21, 2},
        {_FP_FPF1, 1, dswFieldQualSrcPort, 14, 14}, {_FP_FPF1, 1, dswFieldQualSrcModid, 20, 8},
        {_FP_FPF1, 1, dswFieldQualMHOpcode, 28, 3}, {_FP_FPF1, 1, dswFieldQualDstPort, 0, 14},
        {_FP_FPF3, 1, dswFieldQualSrcModid, 6, 8},  {_FP_FPF3, 2, dswFieldQualDstPort, 0, 14},
    };
    for (const auto &c : cases) {
        const _field_qual_info_t *qi = qual(c.f, c.code, c.q);
        ASSERT_NE(qi, nullptr) << _field_qual_name(c.q);
        EXPECT_EQ(qi->offset, c.offset) << _field_qual_name(c.q);
        EXPECT_EQ(qi->width, c.width) << _field_qual_name(c.q);
    }
    EXPECT_FALSE(has(_FP_FPF3, 1, dswFieldQualMHOpcode));
    EXPECT_EQ(regField(FP_CAM_CONTROL_UPPERr, SECRET_CHAIN_MODEf), 0u);
}

TEST_F(ZFieldSetupTest, NameTables) {
    EXPECT_STREQ(_field_fb_qual_name(0), "UserDefined0");
    EXPECT_STREQ(_field_fb_qual_name(dswFieldQualVlanFormat), "VlanFormat");
    EXPECT_STREQ(_field_fb_qual_name(84), "??");
    EXPECT_STREQ(_field_fb_qual_name(-1), "??");
    EXPECT_STREQ(_field_fb_action_name(dswFieldActionRedirectPort), "RedirectPort");
    EXPECT_STREQ(_field_fb_action_name(108), "GpPrioIntCancel");
    EXPECT_STREQ(_field_fb_action_name(109), "??");
    _field_stage_t s = {};
    const char *names[] = {"Ingress Stage", "Lookup Stage", "Egress Stage", "??"};
    for (int id = 0; id < 4; ++id) {
        s.stage_id = id;
        EXPECT_STREQ(_field_fb_stage_name(&s), names[id]) << id;
    }
    EXPECT_STREQ(_field_fb_stage_name(nullptr), "??");
}

// A group's codes reach every port of its bitmap: FPF1 code 8 as 3, FPF2 and FPF3 in their
// fields, the FPF4 code in FP_F4_SELECT; the stacking and CPU ports' IFP_PORT_FIELD_SEL copies
// too, the others' not. A code of -1 leaves its field as it was.
TEST_F(ZFieldSetupTest, GroupInstallWritesThePerPortCodes) {
    const int gid = group({dswFieldQualSrcMacGroup, dswFieldQualOuterVlan, dswFieldQualDrop});
    _field_group_t *fg = nullptr;
    ASSERT_EQ(_field_group_get(0, gid, &fg), 0);
    ASSERT_EQ(fg->sel[0].fpf1, 8);
    const int slice = fg->slices[0].slice_numb;
    const soc_field_t f1_of[] = {SLICE0_F1f, SLICE1_F1f, SLICE2_F1f, SLICE3_F1f,
                                 SLICE4_F1f, SLICE5_F1f, SLICE6_F1f, SLICE7_F1f};
    const soc_field_t f1s = f1_of[slice];
    const int front = 10, stack = 1, cpu = SOC_INFO(0).cmic_port;
    ASSERT_TRUE(soc_pbmp_member(SOC_INFO(0).st.bitmap, stack));
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, front).get(f1s), 3u);
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, stack).get(f1s), 3u);
    EXPECT_EQ(read(IFP_PORT_FIELD_SELm, stack).get(f1s), 3u);
    EXPECT_EQ(read(IFP_PORT_FIELD_SELm, cpu).get(f1s), 3u);
    EXPECT_EQ(read(IFP_PORT_FIELD_SELm, front).get(f1s), 0u);
    const soc_field_t f4[] = {SLICE_0_F4f, SLICE_1_F4f, SLICE_2_F4f, SLICE_3_F4f,
                              SLICE_4_F4f, SLICE_5_F4f, SLICE_6_F4f, SLICE_7_F4f};
    EXPECT_EQ(regField(FP_F4_SELECTr, f4[slice]), uint32_t(fg->sel[0].fpf4));
    EXPECT_EQ(fg->sel[0].fpf4, 1);

    // Codes of -1 (nothing) and 9 by hand, on a row that holds other codes.
    Row r = read(FP_PORT_FIELD_SELm, front);
    r.set(SLICE5_F2f, 7).set(SLICE5_F3f, 4);
    write(r, front);
    _field_group_t g = *fg;
    g.sel[0] = {-1, 9, -1, -1, -1};
    pbmp_t one = {};
    soc_pbmp_port_add(one, front);
    ASSERT_EQ(_field_fb_ingress_selcodes_install(0, &g, 5, one, 0), 0);
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, front).get(SLICE5_F1f), 6u);
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, front).get(SLICE5_F2f), 7u);
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, front).get(SLICE5_F3f), 4u);
    EXPECT_EQ(regField(FP_F4_SELECTr, SLICE_5_F4f), 0u);
    // The odd part of an intraslice pair writes nothing; slice 16 and unknown widths are refused.
    g.flags = uint8_t(FIELD_GROUP_INTRASLICE | FIELD_GROUP_SINGLE);
    g.sel[1] = {-1, 2, -1, -1, -1};
    ASSERT_EQ(_field_fb_ingress_selcodes_install(0, &g, 5, one, 1), 0);
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, front).get(SLICE5_F1f), 6u);
    EXPECT_EQ(_field_fb_ingress_selcodes_install(0, &g, 16, one, 0), SOC_E_PARAM);
    g.flags = 0x03;
    EXPECT_EQ(_field_fb_group_install(0, &g), SOC_E_PARAM);
}

class ZFieldNoWideTest : public ZFieldSetupTest {
  protected:
    void features() override { feature(soc_feature_field_wide, false); }
};

// Without field_wide a double-wide group fails with -16 before any code is written.
TEST_F(ZFieldNoWideTest, DoubleWideNeedsFieldWide) {
    _field_group_t g = {};
    g.flags = FIELD_GROUP_DOUBLE;
    g.sel[0] = {-1, 2, -1, -1, -1};
    g.slices = stage()->slices;
    soc_pbmp_port_add(g.pbmp, 10);
    EXPECT_EQ(_field_fb_group_install(0, &g), SOC_E_UNAVAIL);
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, 10).get(SLICE0_F1f), 0u);
    g.flags = FIELD_GROUP_SINGLE;
    ASSERT_EQ(_field_fb_group_install(0, &g), 0);
    EXPECT_EQ(read(FP_PORT_FIELD_SELm, 10).get(SLICE0_F1f), 2u);
}

// One offset of a spec: the range and VaDur checks with their messages, the adjust flag as bit
// 31, read back with the flag.
TEST_F(ZFieldSetupTest, UdfSpecOffsets) {
    fpTrace(DSW_DBG_ERR);
    dsw_field_udf_spec_t spec = {};
    EXPECT_EQ(_dsw_field_fb_udf_spec_set(0, &spec, 0, 32), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: offset=32 out-of-range.\n"));
    EXPECT_EQ(_dsw_field_fb_udf_spec_set(0, &spec, 0x800, 29), SOC_E_PARAM);
    EXPECT_TRUE(traced("FP Error: device does not support UDF VaDur data.\n"));
    EXPECT_EQ(_dsw_field_fb_udf_spec_set(0, &spec, 0x800, 28), 0);
    EXPECT_EQ(_dsw_field_fb_udf_spec_set(0, &spec, 0, 29), 0);
    EXPECT_EQ(_dsw_field_fb_udf_spec_set(0, nullptr, 0, 1), SOC_E_PARAM);
    // Flags 0x10 (two tags) | 0x2 | 0x1c0 name row 84; 0x400 sets bit 31.
    ASSERT_EQ(_dsw_field_fb_udf_spec_set(0, &spec, 0x10 | 0x2 | 0x1c0 | 0x400, 5), 0);
    EXPECT_EQ(spec.offset[84], 0x80000005u);
    uint32_t flags = 0x10 | 0x2 | 0x1c0, offset = 0;
    ASSERT_EQ(_dsw_field_fb_udf_spec_get(0, &spec, &flags, &offset), 0);
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(flags, uint32_t(0x10 | 0x2 | 0x1c0 | 0x400));
    ASSERT_EQ(_dsw_field_fb_udf_spec_set(0, &spec, 0x10 | 0x2 | 0x1c0, 6), 0);
    ASSERT_EQ(_dsw_field_fb_udf_spec_get(0, &spec, &flags, &offset), 0);
    EXPECT_EQ(offset, 6u);
    EXPECT_EQ(flags & 0x400u, 0u);
    spec.offset[0] = 40;
    flags = 0;
    EXPECT_EQ(_dsw_field_fb_udf_spec_get(0, &spec, &flags, &offset), SOC_E_PARAM);
    // With field_udf_vadur the VaDur offsets are taken.
    feature(soc_feature_field_udf_vadur, true);
    soc_feature_init(0);
    EXPECT_EQ(_dsw_field_fb_udf_spec_set(0, &spec, 0x800, 31), 0);
}

// Through the public UDF calls: a slot's words reach FP_UDF_OFFSET through this layer's spec.
TEST_F(ZFieldSetupTest, UdfCreateWritesTheOffsetsThroughTheLayer) {
    dsw_field_udf_spec_t spec = {};
    ASSERT_EQ(dsw_field_udf_spec_set(0, &spec, 0x10 | 0x2 | 0x1c0 | 0x400, 5), 0);
    int id = 0;
    ASSERT_EQ(dsw_field_udf_create(0, &spec, &id), 0);
    bool found = false;
    for (int row = 0; row < 96; ++row) {
        const Row r = read(FP_UDF_OFFSETm, row);
        if (r.zero()) continue;
        found = true;
        EXPECT_EQ(row, 84);
    }
    EXPECT_TRUE(found);
}

}  // namespace
