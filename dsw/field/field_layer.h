// What the two chip-family field layers (the DIR56218's and the Zedovira family's) do alike: the
// set-up and detach steps around their own table clears and selector-table builders, the part of
// the chip vector both fill with the same operations, and the store of a UDF offset around each
// layer's own check of the header-data words. Every routine returns 0 or a negative SOC_E_ code;
// callers hold the unit's field lock.
#pragma once

#include "dsw/field/field.h"
#include "soc/error.h"
#include "soc/mem_access.h"

// A layer's set-up steps for one stage, run in this order: the hardware clear, then the builders
// of FPF1 to FPF4.
struct _field_layer_steps_t {
    int (*hw_clear)(int unit, _field_stage_t *stage);
    int (*fpf_init[4])(int unit, _field_stage_t *stage);
};

// The set-up steps on the first stage (all_stages false) or on every stage in list order, then
// port filtering and meter refresh switched on; the first failure is returned. The caller has
// checked the control record (and, for the first stage alone, that there is one).
inline int _field_layer_init(int unit, field_control_t *fc, const _field_layer_steps_t &steps,
                             bool all_stages) {
    for (_field_stage_t *stage = fc->stages; stage != nullptr;
         stage = all_stages ? stage->next : nullptr) {
        SOC_IF_ERROR_RETURN(steps.hw_clear(unit, stage));
        for (auto fpf_init : steps.fpf_init) SOC_IF_ERROR_RETURN(fpf_init(unit, stage));
    }
    SOC_IF_ERROR_RETURN(_field_port_filter_enable_set(unit, fc, 1));
    return _field_meter_refresh_enable_set(unit, fc, 1);
}

// Detach: the hardware clear of the first stage or of every stage, then port filtering and meter
// refresh switched off; the first failure is returned.
inline int _field_layer_detach(int unit, field_control_t *fc,
                               int (*hw_clear)(int unit, _field_stage_t *stage), bool all_stages) {
    for (_field_stage_t *stage = fc->stages; stage != nullptr;
         stage = all_stages ? stage->next : nullptr) {
        SOC_IF_ERROR_RETURN(hw_clear(unit, stage));
    }
    SOC_IF_ERROR_RETURN(_field_port_filter_enable_set(unit, fc, 0));
    return _field_meter_refresh_enable_set(unit, fc, 0);
}

// The routines of a chip vector that are the layer's own.
struct _field_layer_own_t {
    decltype(_field_funct_t::detach) detach;
    decltype(_field_funct_t::udf_spec_set) udf_spec_set;
    decltype(_field_funct_t::udf_spec_get) udf_spec_get;
    decltype(_field_funct_t::group_install) group_install;
    decltype(_field_funct_t::selcodes_install) selcodes_install;
    decltype(_field_funct_t::entry_remove) entry_remove;
    decltype(_field_funct_t::entry_move) entry_move;
    decltype(_field_funct_t::action_remove) action_remove;
    decltype(_field_funct_t::mtp_release) mtp_release;
    decltype(_field_funct_t::tcam_policy_clear) tcam_policy_clear;
    decltype(_field_funct_t::tcam_policy_install) tcam_policy_install;
};

// A chip vector: the layer's own routines, and the seven Zedovira-family operations both layers
// use (UDF table write and read, group removal, select-code search and its qualifier set,
// qualifier lists, meter install).
constexpr _field_funct_t _field_layer_functions(const _field_layer_own_t &own) {
    return {
        .detach = own.detach,
        .udf_spec_set = own.udf_spec_set,
        .udf_spec_get = own.udf_spec_get,
        .udf_write = _dsw_field_fb_udf_write,
        .udf_read = _dsw_field_fb_udf_read,
        .group_install = own.group_install,
        .selcodes_install = own.selcodes_install,
        .group_remove = _dsw_field_fb_group_remove,
        .entry_remove = own.entry_remove,
        .entry_move = own.entry_move,
        .action_remove = own.action_remove,
        .mtp_release = own.mtp_release,
        .selcode_get = _dsw_field_fb_selcode_get,
        .selcode_to_qset = _dsw_field_fb_selcode_to_qset,
        .qual_lists_get = _dsw_field_fb_qual_lists_get,
        .tcam_policy_clear = own.tcam_policy_clear,
        .tcam_policy_install = own.tcam_policy_install,
        .meter_install = _dsw_field_fb_meter_install,
        .reserved = nullptr,
    };
}

// The UDF offset flag asking the chip to add the IPv4 options' length, and the bit of a stored
// offset word that keeps it.
constexpr uint32_t _FP_UDF_ADD_IPV4_OPTIONS = 0x400;
constexpr uint32_t _FP_UDF_SPEC_ADD_IPV4_OPTIONS = 0x80000000u;

// Stores one offset into a UDF specification: an offset of 32 or more refused, then the layer's
// own check of the header-data words (`words_check`: 0 or the error to return), the packet-format
// index from the flags, and the offset stored with the IPv4-options bit.
inline int _field_layer_udf_spec_set(int unit, dsw_field_udf_spec_t *spec, uint32_t flags,
                                     uint32_t offset,
                                     int (*words_check)(int unit, uint32_t flags,
                                                        uint32_t offset)) {
    if (spec == nullptr) return SOC_E_PARAM;
    if (offset >= 32) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: offset=%d out-of-range.\n", int(offset)));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(words_check(unit, flags, offset));
    uint8_t idx = 0;
    SOC_IF_ERROR_RETURN(_field_trans_flags_to_index(unit, flags, &idx));
    spec->offset[idx] =
        offset | ((flags & _FP_UDF_ADD_IPV4_OPTIONS) ? _FP_UDF_SPEC_ADD_IPV4_OPTIONS : 0);
    return SOC_E_NONE;
}

// A bounded write of a policy row's field: a value the field cannot hold (compared unsigned, so a
// negative one always is) is refused with the layer's message `text` (printed with the value and
// the maximum), and nothing is written.
inline int _field_layer_bounded_set(int unit, soc_mem_t mem, uint32_t *row, soc_field_t f,
                                    uint32_t value, const char *text) {
    const int len = soc_mem_field_length(unit, mem, f);
    const uint32_t max = len >= 32 ? 0xffffffffu : (1u << len) - 1u;
    if (value > max) {
        FP_DEBUG(DSW_DBG_ERR, (text, int(value), int(max)));
        return SOC_E_PARAM;
    }
    soc_mem_field32_set(unit, mem, row, f, value);
    return SOC_E_NONE;
}
