// The DIR56218's field layer: set-up and detach (table clears, port filtering, meter refresh),
// the four field-selector tables FPF1 to FPF4, the chip vector, the UDF offset store and read,
// and the select codes of a group into FP_PORT_FIELD_SEL.
#include <cstring>

#include "dsw/field/field.h"
#include "dsw/field/field_layer.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

using Q = dsw_field_qual_t;

constexpr uint32_t UDF_VADUR2 = 0x1000;

// One qualifier of a select code: number, offset in the selector, width.
struct qual_place {
    Q qid;
    int offset;
    int width;
};
constexpr qual_place fpf1_0[] = {
    {dswFieldQualDrop, 31, 1},        {dswFieldQualPacketRes, 27, 4},
    {dswFieldQualL2Format, 23, 2},    {dswFieldQualVlanFormat, 25, 2},
    {dswFieldQualSrcMacGroup, 16, 5}, {dswFieldQualLookupStatus, 0, 16}};
constexpr qual_place fpf1_1[] = {{dswFieldQualMHOpcode, 22, 3},    {dswFieldQualSrcModid, 18, 4},
                                 {dswFieldQualSrcPortTgid, 11, 7}, {dswFieldQualSrcTrunk, 11, 7},
                                 {dswFieldQualSrcPort, 11, 11},    {dswFieldQualDstModid, 7, 4},
                                 {dswFieldQualDstPortTgid, 0, 7},  {dswFieldQualDstTrunk, 0, 7},
                                 {dswFieldQualDstPort, 0, 11}};
constexpr qual_place fpf1_2[] = {{dswFieldQualL4SrcPort, 16, 16}, {dswFieldQualL4DstPort, 0, 16}};
constexpr qual_place fpf1_3[] = {{dswFieldQualOuterVlan, 16, 16}, {dswFieldQualInnerVlan, 0, 16}};
constexpr qual_place fpf1_4[] = {{dswFieldQualEtherType, 16, 16}, {dswFieldQualOuterVlan, 0, 16}};
constexpr qual_place fpf1_5[] = {{dswFieldQualEtherType, 8, 16}, {dswFieldQualIpProtocol, 0, 8}};
constexpr qual_place fpf1_6[] = {{dswFieldQualInnerVlan, 16, 16},
                                 {dswFieldQualLookupStatus, 0, 16}};
constexpr qual_place fpf1_7[] = {{dswFieldQualIpInfo, 29, 3},     {dswFieldQualPacketRes, 25, 4},
                                 {dswFieldQualMHOpcode, 22, 3},   {dswFieldQualL2Format, 16, 2},
                                 {dswFieldQualVlanFormat, 18, 2}, {dswFieldQualOuterVlan, 0, 16}};
// Every FPF1 code also carries these, without key bits.
constexpr Q fpf1_always[] = {dswFieldQualVaDur,   dswFieldQualIpType, dswFieldQualInPort,
                             dswFieldQualInPorts, dswFieldQualStage,  dswFieldQualStageIngress,
                             dswFieldQualIp4,     dswFieldQualIp6,    dswFieldQualPacketFormat};

// FPF2 codes 0 to 2 differ in the two 16-bit fields at 40 and 24.
#define FPF2_IP4(at40, at24)                                                                       \
    {                                                                                              \
        {dswFieldQualSrcIp, 96, 32}, {dswFieldQualDstIp, 64, 32}, {dswFieldQualIpProtocol, 56, 8}, \
            {at40, 40, 16}, {at24, 24, 16}, {dswFieldQualDSCP, 16, 8},                             \
            {dswFieldQualIpFlags, 14, 2}, {dswFieldQualTcpControl, 8, 6}, {dswFieldQualTtl, 0, 8}, \
        {                                                                                          \
            dswFieldQualIp6HopLimit, 0, 8                                                          \
        }                                                                                          \
    }
constexpr qual_place fpf2_0[] = FPF2_IP4(dswFieldQualL4SrcPort, dswFieldQualL4DstPort);
constexpr qual_place fpf2_1[] = FPF2_IP4(dswFieldQualRangeCheck, dswFieldQualL4DstPort);
constexpr qual_place fpf2_2[] = FPF2_IP4(dswFieldQualRangeCheck, dswFieldQualL4SrcPort);
#undef FPF2_IP4
constexpr qual_place fpf2_3[] = {{dswFieldQualSrcIp6, 0, 128}};
constexpr qual_place fpf2_4[] = {{dswFieldQualDstIp6, 0, 128}};
constexpr qual_place fpf2_5[] = {{dswFieldQualDstIp6High, 50, 64},
                                 {dswFieldQualIp6NextHeader, 42, 8},
                                 {dswFieldQualIp6TrafficClass, 34, 8},
                                 {dswFieldQualIp6FlowLabel, 14, 20},
                                 {dswFieldQualTtl, 6, 8},
                                 {dswFieldQualIp6HopLimit, 6, 8},
                                 {dswFieldQualTcpControl, 0, 6}};
constexpr qual_place fpf2_6[] = {{dswFieldQualDstMac, 80, 48},
                                 {dswFieldQualSrcMac, 32, 48},
                                 {dswFieldQualEtherType, 16, 16},
                                 {dswFieldQualOuterVlan, 0, 16}};
constexpr qual_place fpf2_7[] = {{dswFieldQualSrcMac, 64, 48},
                                 {dswFieldQualSrcIp, 32, 32},
                                 {dswFieldQualEtherType, 16, 16},
                                 {dswFieldQualOuterVlan, 0, 16}};
constexpr qual_place fpf2_8[] = {{dswFieldQualDstMac, 64, 48},
                                 {dswFieldQualDstIp, 32, 32},
                                 {dswFieldQualEtherType, 16, 16},
                                 {dswFieldQualOuterVlan, 0, 16}};
constexpr qual_place fpf2_9[] = {{dswFieldQualUserDefined0, 0, 128}};
constexpr qual_place fpf2_10[] = {{dswFieldQualUserDefined1, 0, 128}};
constexpr qual_place fpf2_11[] = {{dswFieldQualDstIp6High, 64, 64},
                                  {dswFieldQualSrcIp6High, 0, 64}};

constexpr qual_place fpf3_0[] = {{dswFieldQualIpInfo, 13, 3},
                                 {dswFieldQualPacketRes, 9, 4},
                                 {dswFieldQualMHOpcode, 6, 3},
                                 {dswFieldQualL2Format, 0, 2},
                                 {dswFieldQualVlanFormat, 2, 2}};
constexpr qual_place fpf3_1[] = {{dswFieldQualMHOpcode, 11, 3},
                                 {dswFieldQualSrcModid, 7, 4},
                                 {dswFieldQualSrcPortTgid, 0, 7},
                                 {dswFieldQualSrcTrunk, 0, 7},
                                 {dswFieldQualSrcPort, 0, 11}};
constexpr qual_place fpf3_2[] = {{dswFieldQualMHOpcode, 11, 3},
                                 {dswFieldQualDstModid, 7, 4},
                                 {dswFieldQualDstPortTgid, 0, 7},
                                 {dswFieldQualDstTrunk, 0, 7},
                                 {dswFieldQualDstPort, 0, 11}};
constexpr qual_place fpf3_3[] = {{dswFieldQualLookupStatus, 0, 16}};
constexpr qual_place fpf3_4[] = {{dswFieldQualDSCP, 6, 8}, {dswFieldQualTcpControl, 0, 6}};
constexpr qual_place fpf3_5[] = {{dswFieldQualOuterVlan, 0, 16}};
constexpr qual_place fpf3_6[] = {{dswFieldQualIpProtocol, 8, 8}, {dswFieldQualDSCP, 0, 8}};
constexpr qual_place fpf3_7[] = {{dswFieldQualRangeCheck, 0, 16}};

// FPF4: code 0 carries nothing.
constexpr qual_place fpf4_1[] = {{dswFieldQualDrop, 2, 1}, {dswFieldQualL2Format, 0, 2}};

struct code_table {
    const qual_place *quals;
    int count;
};
template <size_t N>
constexpr code_table T(const qual_place (&q)[N]) {
    return {q, int(N)};
}

constexpr code_table fpf1_table[] = {T(fpf1_0), T(fpf1_1), T(fpf1_2), T(fpf1_3),
                                     T(fpf1_4), T(fpf1_5), T(fpf1_6), T(fpf1_7)};
constexpr code_table fpf2_table[] = {T(fpf2_0), T(fpf2_1), T(fpf2_2),  T(fpf2_3),
                                     T(fpf2_4), T(fpf2_5), T(fpf2_6),  T(fpf2_7),
                                     T(fpf2_8), T(fpf2_9), T(fpf2_10), T(fpf2_11)};
constexpr code_table fpf3_table[] = {T(fpf3_0), T(fpf3_1), T(fpf3_2), T(fpf3_3),
                                     T(fpf3_4), T(fpf3_5), T(fpf3_6), T(fpf3_7)};

constexpr soc_mem_t cleared_tables[] = {
    FP_UDF_OFFSETm, FP_PORT_FIELD_SELm, FP_RANGE_CHECKm,
    FP_TCAMm,       FP_POLICY_TABLEm,   FP_SLICE_ENTRY_PORT_SELm,
    FP_SLICE_MAPm,  FP_METER_TABLEm,    FP_COUNTER_TABLEm};

// The per-slice selector fields of FP_PORT_FIELD_SEL, FPF1 to FPF4.
constexpr soc_field_t slice_sel_fields[8][4] = {{SLICE0_F1f, SLICE0_F2f, SLICE0_F3f, SLICE0_F4f},
                                                {SLICE1_F1f, SLICE1_F2f, SLICE1_F3f, SLICE1_F4f},
                                                {SLICE2_F1f, SLICE2_F2f, SLICE2_F3f, SLICE2_F4f},
                                                {SLICE3_F1f, SLICE3_F2f, SLICE3_F3f, SLICE3_F4f},
                                                {SLICE4_F1f, SLICE4_F2f, SLICE4_F3f, SLICE4_F4f},
                                                {SLICE5_F1f, SLICE5_F2f, SLICE5_F3f, SLICE5_F4f},
                                                {SLICE6_F1f, SLICE6_F2f, SLICE6_F3f, SLICE6_F4f},
                                                {SLICE7_F1f, SLICE7_F2f, SLICE7_F3f, SLICE7_F4f}};

_field_fpf_table_t table_of(_field_stage_t *stage, int f, soc_field_t fpf) {
    return {stage->fpf_lists[f], stage->fpf_qsets[f], fpf};
}

int add_codes(const _field_fpf_table_t &t, const code_table *rows, int count) {
    for (int code = 0; code < count; ++code) {
        for (int i = 0; i < rows[code].count; ++i) {
            const qual_place &q = rows[code].quals[i];
            SOC_IF_ERROR_RETURN(_field_qual_add(&t, q.qid, q.offset, q.width, code));
        }
    }
    return SOC_E_NONE;
}

int check_fc(const field_control_t *fc) {
    if (fc == nullptr || fc->stages == nullptr || fc->stages->stage_id != _FP_STAGE_INGRESS) {
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

constexpr _field_funct_t rorori_functions = _field_layer_functions({
    .detach = _field_rorori_detach,
    .udf_spec_set = _field_rorori_udf_spec_set,
    .udf_spec_get = _field_rorori_udf_spec_get,
    .group_install = _field_rorori_group_install,
    .selcodes_install = _field_rorori_selcodes_install,
    .entry_remove = _field_rorori_entry_remove,
    .entry_move = _field_rorori_entry_move,
    .action_remove = _field_rorori_action_remove,
    .mtp_release = _field_rorori_mtp_release,
    .tcam_policy_clear = _field_rorori_tables_entry_clear,
    .tcam_policy_install = _field_rorori_entry_install,
});

// Words 28 to 31 hold VaDur2 header data: they need the VaDur2 flag where the chip has the
// feature, and the flag needs the feature.
int vadur2_words_check(int unit, uint32_t flags, uint32_t offset) {
    if (offset < 28) return SOC_E_NONE;
    const bool vadur2 = soc_feature(unit, soc_feature_field_udf_vadur2);
    if (vadur2 && (flags & UDF_VADUR2) == 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: This is the offset for UDF-VaDur2 data."
                               "DSW_FIELD_USER_VADUR2 flag should be set.\n"));
        return SOC_E_PARAM;
    }
    if (!vadur2 && (flags & UDF_VADUR2) != 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: device does not support UDF VaDur2 data.\n"));
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

}  // namespace

int _field_rorori_hw_clear(int unit, _field_stage_t *) {
    for (soc_mem_t mem : cleared_tables)
        SOC_IF_ERROR_RETURN(soc_mem_clear(unit, mem, COPYNO_ALL, 1));
    return SOC_E_NONE;
}

static int _field_rorori_fpf1_init(int, _field_stage_t *stage) {
    const _field_fpf_table_t t = table_of(stage, _FP_FPF1, KEYf);
    SOC_IF_ERROR_RETURN(add_codes(t, fpf1_table, 8));
    for (int code = 0; code < _FP_SEL_CODES; ++code) {
        for (Q q : fpf1_always) SOC_IF_ERROR_RETURN(_field_qual_add(&t, q, 0, 0, code));
    }
    return SOC_E_NONE;
}
static int _field_rorori_fpf2_init(int, _field_stage_t *stage) {
    return add_codes(table_of(stage, _FP_FPF2, KEYf), fpf2_table, 12);
}
static int _field_rorori_fpf3_init(int, _field_stage_t *stage) {
    return add_codes(table_of(stage, _FP_FPF3, KEYf), fpf3_table, 8);
}
static int _field_rorori_fpf4_init(int, _field_stage_t *stage) {
    const code_table rows[] = {{nullptr, 0}, T(fpf4_1)};
    return add_codes(table_of(stage, _FP_FPF4, F4f), rows, 2);
}

static int _field_rorori_functions_init(_field_funct_t *functions) {
    if (functions == nullptr) return SOC_E_PARAM;
    *functions = rorori_functions;
    return SOC_E_NONE;
}

int _dsw_field_rorori_init(int unit, field_control_t *fc) {
    SOC_IF_ERROR_RETURN(check_fc(fc));
    constexpr _field_layer_steps_t steps = {_field_rorori_hw_clear,
                                            {_field_rorori_fpf1_init, _field_rorori_fpf2_init,
                                             _field_rorori_fpf3_init, _field_rorori_fpf4_init}};
    SOC_IF_ERROR_RETURN(_field_layer_init(unit, fc, steps, false));
    return _field_rorori_functions_init(&fc->functions);
}

int _field_rorori_detach(int unit, field_control_t *fc) {
    _field_rorori_move_rows_free(unit);
    SOC_IF_ERROR_RETURN(check_fc(fc));
    return _field_layer_detach(unit, fc, _field_rorori_hw_clear, false);
}

int _field_rorori_udf_spec_set(int unit, dsw_field_udf_spec_t *spec, uint32_t flags,
                               uint32_t offset) {
    return _field_layer_udf_spec_set(unit, spec, flags, offset, vadur2_words_check);
}

int _field_rorori_udf_spec_get(int unit, dsw_field_udf_spec_t *spec, uint32_t *flags,
                               uint32_t *offset) {
    if (spec == nullptr || flags == nullptr || offset == nullptr) return SOC_E_PARAM;
    uint8_t idx = 0;
    SOC_IF_ERROR_RETURN(_field_trans_flags_to_index(unit, *flags, &idx));
    const uint32_t word = spec->offset[idx];
    const uint32_t value = word & ~_FP_UDF_SPEC_ADD_IPV4_OPTIONS;
    if (value >= 32) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: offset=%d out-of-range.\n", int(value)));
        return SOC_E_PARAM;
    }
    *offset = value;
    if (word & _FP_UDF_SPEC_ADD_IPV4_OPTIONS) {
        *flags |= _FP_UDF_ADD_IPV4_OPTIONS;
    } else {
        *flags &= ~_FP_UDF_ADD_IPV4_OPTIONS;
    }
    return SOC_E_NONE;
}

int _field_rorori_group_install(int unit, _field_group_t *fg) {
    SAL_ASSERT(fg != NULL);
    if (fg == nullptr) return SOC_E_PARAM;
    if (fg->flags & FIELD_GROUP_INTRASLICE) return SOC_E_INTERNAL;
    _field_slice_t *fs = fg->slices;
    if (fg->flags & FIELD_GROUP_TRIPLE) {
        SOC_IF_ERROR_RETURN(
            _field_rorori_selcodes_install(unit, fg, fs[2].slice_numb, fg->pbmp, 2));
    }
    if (fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) {
        SOC_IF_ERROR_RETURN(
            _field_rorori_selcodes_install(unit, fg, fs[1].slice_numb, fg->pbmp, 1));
    }
    return _field_rorori_selcodes_install(unit, fg, fs[0].slice_numb, fg->pbmp, 0);
}

int _field_rorori_selcodes_install(int unit, _field_group_t *fg, uint8_t slice_numb, pbmp_t pbmp,
                                   int part) {
    if (fg == nullptr || part < 0 || part >= _FP_PARTS) return SOC_E_PARAM;
    if (fg->stage_id != _FP_STAGE_INGRESS) return SOC_E_UNAVAIL;
    if (slice_numb >= 8) return SOC_E_PARAM;
    const _field_sel_t &sel = fg->sel[part];
    const int codes[4] = {sel.fpf1, sel.fpf2, sel.fpf3, sel.fpf4};
    const soc_field_t *fields = slice_sel_fields[slice_numb];
    // A code its field cannot hold (FPF1 codes 8 to 31 in three bits) is refused before anything
    // is written.
    for (int f = 0; f < 4; ++f) {
        if (codes[f] == -1) continue;
        const int len = soc_mem_field_length(unit, FP_PORT_FIELD_SELm, fields[f]);
        if (codes[f] < 0 || codes[f] >= (1 << len)) return SOC_E_PARAM;
    }
    if (soc_feature(unit, soc_feature_field_wide)) {
        SOC_IF_ERROR_RETURN(_field_fb_mode_set(unit, slice_numb, fg, fg->flags));
    }
    for (int port = 0; port < 64; ++port) {
        if (((pbmp.pbits[port / 32] >> (port % 32)) & 1u) == 0) continue;
        uint32_t row[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_PORT_FIELD_SELm, COPYNO_ALL, port, row));
        for (int f = 0; f < 4; ++f) {
            if (codes[f] != -1) {
                soc_mem_field32_set(unit, FP_PORT_FIELD_SELm, row, fields[f], uint32_t(codes[f]));
            }
        }
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, FP_PORT_FIELD_SELm, COPYNO_ALL, port, row));
    }
    return SOC_E_NONE;
}
