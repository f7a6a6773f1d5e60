// The Zedovira-family field layer's set-up: the table clears, the four field-selector tables of
// the ingress stage (their rows depend on the chip: the VED56800 group's wider module and port
// fields, and the features field_wide, src_mac_group, field_qual_Ip6High and field_qual_drop),
// port filtering and meter refresh, the chip vector, detach, the layer's name tables, the select
// codes of a group into the per-port selector rows, and the UDF offsets of a spec.
#include "dsw/field/field_zed.h"

#include "dsw/field/field_layer.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

using Q = dsw_field_qual_t;

constexpr uint32_t CHIP_VED56800_GROUP = CHIP_VED56800_B580 | CHIP_VED56800_B700 | CHIP_VED56800;

// When a row of a selector table exists.
enum : uint8_t {
    ON_ALL = 0,
    WIDE_ELSEWHERE = 0x1,  // field_wide needed except on a VED56800-group chip
    WIDE = 0x2,            // field_wide needed
    MAC_GROUP = 0x4,       // src_mac_group needed
    QUAL_DROP = 0x8,       // field_qual_drop needed
    IP6_HIGH = 0x10,       // field_qual_Ip6High needed
};

// One qualifier of a select code: offset and width inside the selector's field, elsewhere and on a
// VED56800-group chip.
struct sel_row {
    int8_t code;
    Q qid;
    uint8_t offset, width;
    uint8_t offset8, width8;
    uint8_t when;
};
constexpr sel_row same(int code, Q q, int offset, int width, uint8_t when = ON_ALL) {
    return {int8_t(code),   q,   uint8_t(offset), uint8_t(width), uint8_t(offset),
            uint8_t(width), when};
}
constexpr sel_row two(int code, Q q, int offset, int width, int offset8, int width8,
                      uint8_t when = ON_ALL) {
    return {int8_t(code),    q,   uint8_t(offset), uint8_t(width), uint8_t(offset8),
            uint8_t(width8), when};
}

constexpr sel_row fpf1_rows[] = {
    two(0, dswFieldQualIpType, 29, 2, 21, 2, WIDE_ELSEWHERE),
    two(0, dswFieldQualInPorts, 0, 29, 0, 21),
    two(1, dswFieldQualMHOpcode, 24, 3, 28, 3, WIDE_ELSEWHERE),
    two(1, dswFieldQualSrcModid, 18, 6, 20, 8),
    two(1, dswFieldQualSrcPortTgid, 12, 6, 14, 6),
    two(1, dswFieldQualSrcPort, 12, 12, 14, 14),
    two(1, dswFieldQualSrcTrunk, 12, 8, 14, 8),
    two(1, dswFieldQualDstModid, 6, 6, 6, 8),
    two(1, dswFieldQualDstPort, 0, 12, 0, 14),
    same(1, dswFieldQualDstPortTgid, 0, 6),
    same(1, dswFieldQualDstTrunk, 0, 8),
    same(2, dswFieldQualL4SrcPort, 16, 16),
    same(2, dswFieldQualL4DstPort, 0, 16),
    same(3, dswFieldQualOuterVlan, 16, 16),
    same(3, dswFieldQualInnerVlan, 0, 16),
    same(4, dswFieldQualEtherType, 16, 16),
    same(4, dswFieldQualOuterVlan, 0, 16),
    same(5, dswFieldQualEtherType, 8, 16),
    same(5, dswFieldQualIpProtocol, 0, 8),
    same(6, dswFieldQualInnerVlan, 16, 16, WIDE),
    same(6, dswFieldQualLookupStatus, 0, 16),
    same(7, dswFieldQualIpInfo, 29, 3),
    same(7, dswFieldQualPacketRes, 25, 4),
    same(7, dswFieldQualMHOpcode, 22, 3),
    same(7, dswFieldQualIpType, 20, 2),
    same(7, dswFieldQualL2Format, 16, 2),
    same(7, dswFieldQualVlanFormat, 18, 2),
    same(7, dswFieldQualOuterVlan, 0, 16),
    same(8, dswFieldQualOuterVlan, 16, 16, MAC_GROUP),
    same(8, dswFieldQualSrcMacGroup, 12, 4, MAC_GROUP),
    same(9, dswFieldQualSrcMacGroup, 28, 4, MAC_GROUP),
    same(9, dswFieldQualLookupStatus, 0, 16, MAC_GROUP),
};
// Matched outside the selector bits: every FPF1 code up to the first empty one carries them.
constexpr Q fpf1_everywhere[] = {dswFieldQualVaDur, dswFieldQualStage, dswFieldQualStageIngress,
                                 dswFieldQualIp4,   dswFieldQualIp6,   dswFieldQualPacketFormat};

// FPF2 codes 0 to 2 share the IPv4 fields; they differ at bits 40 and 24.
constexpr sel_row fpf2_ip4_common[] = {
    same(0, dswFieldQualSrcIp, 96, 32),     same(0, dswFieldQualDstIp, 64, 32),
    same(0, dswFieldQualIpProtocol, 56, 8), same(0, dswFieldQualDSCP, 16, 8),
    same(0, dswFieldQualIpFlags, 14, 2),    same(0, dswFieldQualTcpControl, 8, 6),
    same(0, dswFieldQualTtl, 0, 8),         same(0, dswFieldQualIp6HopLimit, 0, 8)};
constexpr sel_row fpf2_rows[] = {
    same(0, dswFieldQualL4SrcPort, 40, 16),
    same(0, dswFieldQualL4DstPort, 24, 16),
    same(1, dswFieldQualRangeCheck, 40, 16),
    same(1, dswFieldQualL4DstPort, 24, 16),
    same(2, dswFieldQualRangeCheck, 40, 16),
    same(2, dswFieldQualL4SrcPort, 24, 16),
    same(3, dswFieldQualSrcIp6, 0, 128),
    same(4, dswFieldQualDstIp6, 0, 128),
    same(5, dswFieldQualDstIp6High, 50, 64),
    same(5, dswFieldQualIp6NextHeader, 42, 8),
    same(5, dswFieldQualIp6TrafficClass, 34, 8),
    same(5, dswFieldQualIp6FlowLabel, 14, 20),
    same(5, dswFieldQualTtl, 6, 8),
    same(5, dswFieldQualIp6HopLimit, 6, 8),
    same(5, dswFieldQualTcpControl, 0, 6),
    same(6, dswFieldQualDstMac, 80, 48),
    same(6, dswFieldQualSrcMac, 32, 48),
    same(6, dswFieldQualEtherType, 16, 16),
    same(6, dswFieldQualOuterVlan, 0, 16),
    same(7, dswFieldQualSrcMac, 64, 48),
    same(7, dswFieldQualSrcIp, 32, 32),
    same(7, dswFieldQualEtherType, 16, 16),
    same(7, dswFieldQualOuterVlan, 0, 16),
    same(8, dswFieldQualDstMac, 64, 48),
    same(8, dswFieldQualDstIp, 32, 32),
    same(8, dswFieldQualEtherType, 16, 16),
    same(8, dswFieldQualOuterVlan, 0, 16),
    same(9, dswFieldQualUserDefined0, 0, 128),
    same(10, dswFieldQualUserDefined1, 0, 128),
};
constexpr sel_row fpf2_wide_rows[] = {
    same(11, dswFieldQualDstIp6High, 64, 64, IP6_HIGH),
    same(11, dswFieldQualSrcIp6High, 0, 64, IP6_HIGH),
};

constexpr sel_row fpf3_rows[] = {
    same(0, dswFieldQualIpInfo, 13, 3),       same(0, dswFieldQualPacketRes, 9, 4),
    same(0, dswFieldQualMHOpcode, 6, 3),      same(0, dswFieldQualIpType, 4, 2),
    same(0, dswFieldQualL2Format, 0, 2),      same(0, dswFieldQualVlanFormat, 2, 2),
    two(1, dswFieldQualSrcModid, 6, 6, 6, 8), two(1, dswFieldQualSrcPort, 0, 12, 0, 14),
    same(1, dswFieldQualSrcPortTgid, 0, 6),   same(1, dswFieldQualSrcTrunk, 0, 8),
    two(2, dswFieldQualDstModid, 6, 6, 6, 8), two(2, dswFieldQualDstPort, 0, 12, 0, 14),
    same(2, dswFieldQualDstPortTgid, 0, 6),   same(2, dswFieldQualDstTrunk, 0, 8),
    same(3, dswFieldQualLookupStatus, 0, 16), same(4, dswFieldQualDSCP, 6, 8),
    same(4, dswFieldQualTcpControl, 0, 6),    same(5, dswFieldQualOuterVlan, 0, 16),
};
constexpr sel_row fpf3_wide_rows[] = {
    two(1, dswFieldQualMHOpcode, 12, 3, 14, 3), two(2, dswFieldQualMHOpcode, 12, 3, 14, 3),
    same(6, dswFieldQualIpProtocol, 8, 8),      same(6, dswFieldQualDSCP, 0, 8),
    same(7, dswFieldQualRangeCheck, 0, 16),
};

constexpr sel_row fpf4_rows[] = {
    same(0, dswFieldQualInPort, 0, 5),
    same(1, dswFieldQualDrop, 4, 1, QUAL_DROP),
    same(1, dswFieldQualL2Format, 2, 2, QUAL_DROP),
    same(1, dswFieldQualIpType, 0, 2, QUAL_DROP),
};

bool ved56800_group(int unit) {
    return (SOC_INFO(unit).chip & CHIP_VED56800_GROUP) != 0;
}

bool row_present(int unit, const sel_row &r) {
    const bool wide = soc_feature(unit, soc_feature_field_wide) != 0;
    if ((r.when & WIDE) && !wide) return false;
    if ((r.when & WIDE_ELSEWHERE) && !wide && !ved56800_group(unit)) return false;
    if ((r.when & MAC_GROUP) && !soc_feature(unit, soc_feature_src_mac_group)) return false;
    if ((r.when & QUAL_DROP) && !soc_feature(unit, soc_feature_field_qual_drop)) return false;
    if ((r.when & IP6_HIGH) && !soc_feature(unit, soc_feature_field_qual_Ip6High)) return false;
    return true;
}

template <size_t N>
int add_rows(int unit, const _field_fpf_table_t &t, const sel_row (&rows)[N], int code = -1) {
    const bool v8 = ved56800_group(unit);
    for (const sel_row &r : rows) {
        if (!row_present(unit, r)) continue;
        const int c = code >= 0 ? code : r.code;
        SOC_IF_ERROR_RETURN(
            _field_qual_add(&t, r.qid, v8 ? r.offset8 : r.offset, v8 ? r.width8 : r.width, c));
    }
    return SOC_E_NONE;
}

_field_fpf_table_t table_of(_field_stage_t *stage, int f, soc_field_t fpf) {
    return {stage->fpf_lists[f], stage->fpf_qsets[f], fpf};
}

void table_dump(const _field_stage_t *stage, int f, const char *name) {
    FP_DEBUG(DSW_DBG_VERBOSE, ("Field Stage =%s\n", _field_fb_stage_name(stage)));
    _field_qual_info_tbl_dump(_FP_SEL_CODES, stage->fpf_lists[f], name);
}

// The selector tables are built for the ingress stage alone.
int ingress_only(const _field_stage_t *stage) {
    if (stage == nullptr) return SOC_E_PARAM;
    return stage->stage_id == _FP_STAGE_INGRESS ? SOC_E_NONE : SOC_E_UNAVAIL;
}

constexpr soc_mem_t cleared_tables[] = {FP_UDF_OFFSETm,    FP_RANGE_CHECKm, FP_TCAMm,
                                        FP_POLICY_TABLEm,  FP_METER_TABLEm, FP_COUNTER_TABLEm,
                                        FP_PORT_FIELD_SELm};
// Cleared when the chip description has them.
constexpr soc_mem_t cleared_if_valid[] = {IFP_PORT_FIELD_SELm, FP_SLICE_MAPm};

#define FIELD_FB_QUAL_NAME_(name) #name,
constexpr const char *fb_qual_names[] = {DSW_FIELD_QUALIFIERS(FIELD_FB_QUAL_NAME_)};
#undef FIELD_FB_QUAL_NAME_
constexpr const char *fb_stage_names[] = {"Ingress Stage", "Lookup Stage", "Egress Stage"};

constexpr _field_funct_t fb_functions = _field_layer_functions({
    .detach = _field_fb_detach,
    .udf_spec_set = _dsw_field_fb_udf_spec_set,
    .udf_spec_get = _dsw_field_fb_udf_spec_get,
    .group_install = _field_fb_group_install,
    .selcodes_install = _field_fb_selcodes_install,
    .entry_remove = _field_fb_entry_remove,
    .entry_move = _field_fb_entry_move,
    .action_remove = _field_fb_action_remove,
    .mtp_release = _field_fb_mtp_release,
    .tcam_policy_clear = _field_fb_tcam_policy_clear,
    .tcam_policy_install = _field_fb_tcam_policy_install,
});

}  // namespace

const char *_field_fb_qual_name(int qid) {
    constexpr int n = int(sizeof(fb_qual_names) / sizeof(fb_qual_names[0]));
    return qid >= 0 && qid < n ? fb_qual_names[qid] : "??";
}

// The action texts are the field processor's own (one table of 109 names).
const char *_field_fb_action_name(int action) {
    return _field_action_name(action);
}

const char *_field_fb_stage_name(const _field_stage_t *stage) {
    if (stage == nullptr || stage->stage_id < 0 || stage->stage_id > 2) return "??";
    return fb_stage_names[stage->stage_id];
}

int _field_fb_hw_clear(int unit, _field_stage_t *stage) {
    SOC_IF_ERROR_RETURN(ingress_only(stage));
    for (soc_mem_t mem : cleared_tables)
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, mem, COPYNO_ALL, 1));
    for (soc_mem_t mem : cleared_if_valid) {
        if (SOC_MEM_IS_VALID(unit, mem))
            SOC_IF_ERROR_RETURN(soc_mem_clear(unit, mem, COPYNO_ALL, 1));
    }
    return SOC_E_NONE;
}

int _field_fb_fpf1_init(int unit, _field_stage_t *stage) {
    SOC_IF_ERROR_RETURN(ingress_only(stage));
    const _field_fpf_table_t t = table_of(stage, _FP_FPF1, KEYf);
    SOC_IF_ERROR_RETURN(add_rows(unit, t, fpf1_rows));
    for (int code = 0; code < _FP_SEL_CODES && stage->fpf_lists[_FP_FPF1][code] != nullptr;
         ++code) {
        for (Q q : fpf1_everywhere) SOC_IF_ERROR_RETURN(_field_qual_add(&t, q, 0, 0, code));
    }
    table_dump(stage, _FP_FPF1, "_field_table_fpf1");
    return SOC_E_NONE;
}

int _field_fb15_fpf2_init(int unit, const _field_fpf_table_t *table) {
    if (table == nullptr) return SOC_E_PARAM;
    return add_rows(unit, *table, fpf2_wide_rows);
}

int _field_fb_fpf2_init(int unit, _field_stage_t *stage) {
    SOC_IF_ERROR_RETURN(ingress_only(stage));
    const _field_fpf_table_t t = table_of(stage, _FP_FPF2, KEYf);
    if (soc_feature(unit, soc_feature_field_wide))
        SOC_IF_ERROR_RETURN(_field_fb15_fpf2_init(unit, &t));
    for (int code = 0; code <= 2; ++code)
        SOC_IF_ERROR_RETURN(add_rows(unit, t, fpf2_ip4_common, code));
    SOC_IF_ERROR_RETURN(add_rows(unit, t, fpf2_rows));
    table_dump(stage, _FP_FPF2, "_field_table_fpf2");
    return SOC_E_NONE;
}

int _field_fb15_fpf3_init(int unit, const _field_fpf_table_t *table) {
    if (table == nullptr) return SOC_E_PARAM;
    return add_rows(unit, *table, fpf3_wide_rows);
}

int _field_fb_fpf3_init(int unit, _field_stage_t *stage) {
    SOC_IF_ERROR_RETURN(ingress_only(stage));
    const _field_fpf_table_t t = table_of(stage, _FP_FPF3, KEYf);
    if (soc_feature(unit, soc_feature_field_wide))
        SOC_IF_ERROR_RETURN(_field_fb15_fpf3_init(unit, &t));
    SOC_IF_ERROR_RETURN(add_rows(unit, t, fpf3_rows));
    table_dump(stage, _FP_FPF3, "_field_table_fpf3");
    return SOC_E_NONE;
}

int _field_fb_fpf4_init(int unit, _field_stage_t *stage) {
    SOC_IF_ERROR_RETURN(ingress_only(stage));
    return add_rows(unit, table_of(stage, _FP_FPF4, F4f), fpf4_rows);
}

int _field_fb_functions_init(_field_funct_t *functions) {
    if (functions == nullptr) return SOC_E_PARAM;
    *functions = fb_functions;
    return SOC_E_NONE;
}

int _dsw_field_fb_init(int unit, field_control_t *fc) {
    if (fc == nullptr) return SOC_E_PARAM;
    constexpr _field_layer_steps_t steps = {
        _field_fb_hw_clear,
        {_field_fb_fpf1_init, _field_fb_fpf2_init, _field_fb_fpf3_init, _field_fb_fpf4_init}};
    SOC_IF_ERROR_RETURN(_field_layer_init(unit, fc, steps, true));
    if ((SOC_INFO(unit).chip & CHIP_REZ56504) != 0 && !soc_feature(unit, soc_feature_field_wide)) {
        SOC_IF_ERROR_RETURN(
            soc_reg_field32_modify(unit, FP_CAM_CONTROL_UPPERr, -10, SECRET_CHAIN_MODEf, 1));
    }
    return _field_fb_functions_init(&fc->functions);
}

int _field_fb_detach(int unit, field_control_t *fc) {
    if (fc == nullptr) return SOC_E_PARAM;
    return _field_layer_detach(unit, fc, _field_fb_hw_clear, true);
}

// -- Select codes into the per-port selector rows.

namespace {

// The per-slice selector fields: F1, F2 and F3 of FP_PORT_FIELD_SEL (and IFP_PORT_FIELD_SEL), the
// FPF4 field of FP_F4_SELECT.
constexpr soc_field_t slice_fields[16][3] = {
    {SLICE0_F1f, SLICE0_F2f, SLICE0_F3f},    {SLICE1_F1f, SLICE1_F2f, SLICE1_F3f},
    {SLICE2_F1f, SLICE2_F2f, SLICE2_F3f},    {SLICE3_F1f, SLICE3_F2f, SLICE3_F3f},
    {SLICE4_F1f, SLICE4_F2f, SLICE4_F3f},    {SLICE5_F1f, SLICE5_F2f, SLICE5_F3f},
    {SLICE6_F1f, SLICE6_F2f, SLICE6_F3f},    {SLICE7_F1f, SLICE7_F2f, SLICE7_F3f},
    {SLICE8_F1f, SLICE8_F2f, SLICE8_F3f},    {SLICE9_F1f, SLICE9_F2f, SLICE9_F3f},
    {SLICE10_F1f, SLICE10_F2f, SLICE10_F3f}, {SLICE11_F1f, SLICE11_F2f, SLICE11_F3f},
    {SLICE12_F1f, SLICE12_F2f, SLICE12_F3f}, {SLICE13_F1f, SLICE13_F2f, SLICE13_F3f},
    {SLICE14_F1f, SLICE14_F2f, SLICE14_F3f}, {SLICE15_F1f, SLICE15_F2f, SLICE15_F3f}};
constexpr soc_field_t f4_fields[16] = {SLICE_0_F4f,  SLICE_1_F4f,  SLICE_2_F4f,  SLICE_3_F4f,
                                       SLICE_4_F4f,  SLICE_5_F4f,  SLICE_6_F4f,  SLICE_7_F4f,
                                       SLICE_8_F4f,  SLICE_9_F4f,  SLICE_10_F4f, SLICE_11_F4f,
                                       SLICE_12_F4f, SLICE_13_F4f, SLICE_14_F4f, SLICE_15_F4f};

// A 10-gigabit, stacking or CPU port, whose selector row has a copy in IFP_PORT_FIELD_SEL.
bool uses_ifp_row(int unit, int port) {
    if (!SOC_MEM_IS_VALID(unit, IFP_PORT_FIELD_SELm)) return false;
    const soc_info_t &si = SOC_INFO(unit);
    return port == si.cmic_port || soc_pbmp_member(si.xe.bitmap, port) ||
           soc_pbmp_member(si.st.bitmap, port);
}

// FPF1 codes 8 and 9 are the chip's 3 and 6, with the MAC block index in place of the inner VLAN.
uint32_t hw_fpf1(int code) {
    return code == 8 ? 3u : code == 9 ? 6u : uint32_t(code);
}

}  // namespace

int _field_fb_group_install(int unit, _field_group_t *fg) {
    SAL_ASSERT(fg != NULL);
    if (fg == nullptr) return SOC_E_PARAM;
    const _field_slice_t *fs = fg->slices;
    // Part p on slice offset[p] of the group's slices, for each width.
    int parts = 0;
    int slice_of[_FP_PARTS] = {0, 0, 0, 0};
    switch (fg->flags & FIELD_GROUP_WIDTH_MASK) {
        case 0x01:
            parts = 1;
            break;
        case 0x02:
            parts = 2;
            slice_of[1] = 1;
            break;
        case 0x04:
            parts = 3;
            slice_of[1] = 1;
            slice_of[2] = 2;
            break;
        case 0x09:
            parts = 2;
            break;
        case 0x0A:
            parts = 4;
            slice_of[2] = slice_of[3] = 1;
            break;
        default:
            return SOC_E_PARAM;
    }
    for (int p = 0; p < parts; ++p) {
        SOC_IF_ERROR_RETURN(
            _field_fb_selcodes_install(unit, fg, fs[slice_of[p]].slice_numb, fg->pbmp, p));
    }
    return SOC_E_NONE;
}

int _field_fb_selcodes_install(int unit, _field_group_t *fg, uint8_t slice_numb, pbmp_t pbmp,
                               int part) {
    if (fg == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_field_fb_mode_set(unit, slice_numb, fg, fg->flags));
    if (fg->stage_id != _FP_STAGE_INGRESS) return SOC_E_UNAVAIL;
    return _field_fb_ingress_selcodes_install(unit, fg, slice_numb, pbmp, part);
}

int _field_fb_ingress_selcodes_install(int unit, _field_group_t *fg, uint8_t slice_numb,
                                       pbmp_t pbmp, int part) {
    if (fg == nullptr || slice_numb >= 16 || part < 0 || part >= _FP_PARTS) return SOC_E_PARAM;
    // The even part of an intraslice pair carries the slice's codes.
    if ((part & 1) != 0 && (fg->flags & FIELD_GROUP_INTRASLICE) != 0) return SOC_E_NONE;
    const _field_sel_t &sel = fg->sel[part];
    const int codes[3] = {sel.fpf1, sel.fpf2, sel.fpf3};
    const soc_field_t *fields = slice_fields[slice_numb];
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(pbmp, port)) continue;
        soc_mem_t mems[2] = {FP_PORT_FIELD_SELm, IFP_PORT_FIELD_SELm};
        const int n = uses_ifp_row(unit, port) ? 2 : 1;
        uint32_t rows[2][SOC_MAX_MEM_WORDS] = {};
        for (int m = 0; m < n; ++m) {
            SOC_IF_ERROR_RETURN(soc_mem_read(unit, mems[m], COPYNO_ALL, port, rows[m]));
            for (int f = 0; f < 3; ++f) {
                if (codes[f] == -1) continue;
                const uint32_t v = f == 0 ? hw_fpf1(codes[f]) : uint32_t(codes[f]);
                soc_mem_field32_set(unit, mems[m], rows[m], fields[f], v);
            }
        }
        for (int m = 0; m < n; ++m) {
            SOC_IF_ERROR_RETURN(soc_mem_write(unit, mems[m], COPYNO_ALL, port, rows[m]));
        }
    }
    if (soc_feature(unit, soc_feature_field_qual_drop)) {
        SOC_IF_ERROR_RETURN(soc_reg_field32_modify(unit, FP_F4_SELECTr, -10, f4_fields[slice_numb],
                                                   sel.fpf4 == -1 ? 0u : uint32_t(sel.fpf4)));
    }
    return SOC_E_NONE;
}

// -- UDF offsets of a spec.

namespace {

constexpr uint32_t UDF_VADUR = 0x800;

// Words 29 to 31 hold VaDur header data: the VaDur flag there needs the feature.
int vadur_words_check(int unit, uint32_t flags, uint32_t offset) {
    if (offset >= 29 && (flags & UDF_VADUR) != 0 &&
        !soc_feature(unit, soc_feature_field_udf_vadur)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: device does not support UDF VaDur data.\n"));
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

}  // namespace

int _dsw_field_fb_udf_spec_set(int unit, dsw_field_udf_spec_t *spec, uint32_t flags,
                               uint32_t offset) {
    return _field_layer_udf_spec_set(unit, spec, flags, offset, vadur_words_check);
}

// The reading is the DIR56218 layer's: the same words, the same flag.
int _dsw_field_fb_udf_spec_get(int unit, dsw_field_udf_spec_t *spec, uint32_t *flags,
                               uint32_t *offset) {
    return _field_rorori_udf_spec_get(unit, spec, flags, offset);
}
