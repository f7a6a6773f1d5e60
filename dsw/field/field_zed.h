// The Zedovira-family field layer (chips of that family other than the DIR56218 and the
// RIV56224): set-up and detach, the selector tables FPF1 to FPF4, the chip vector and the name
// tables (field_zed.cpp); the select codes of a group into the per-port selector rows; the UDF
// offsets of a spec; the entry rows in FP_TCAM and FP_POLICY_TABLE with their action encoding,
// mirror-to-port reservations, removal, row clear and moves (field_zed_entry.cpp). The table
// layouts are the chip description's. Every routine returns 0 or a negative SOC_E_ code; callers
// hold the unit's field lock.
#pragma once

#include "dsw/field/field.h"

// -- Set-up, detach, selector tables and names.
int _field_fb_detach(int unit, field_control_t *fc);
int _field_fb_hw_clear(int unit, _field_stage_t *stage);
int _field_fb_fpf1_init(int unit, _field_stage_t *stage);
int _field_fb_fpf2_init(int unit, _field_stage_t *stage);
int _field_fb_fpf3_init(int unit, _field_stage_t *stage);
int _field_fb_fpf4_init(int unit, _field_stage_t *stage);
// The field_wide additions: FPF2 code 11 (with field_qual_Ip6High), FPF3's MHOpcode rows and
// codes 6 and 7.
int _field_fb15_fpf2_init(int unit, const _field_fpf_table_t *table);
int _field_fb15_fpf3_init(int unit, const _field_fpf_table_t *table);
int _field_fb_functions_init(_field_funct_t *functions);
// Names for the layer's messages; "??" outside their tables (a null stage too).
const char *_field_fb_qual_name(int qid);
const char *_field_fb_action_name(int action);
const char *_field_fb_stage_name(const _field_stage_t *stage);

// -- Select codes of a group into FP_PORT_FIELD_SEL (and IFP_PORT_FIELD_SEL) and FP_F4_SELECT.
int _field_fb_group_install(int unit, _field_group_t *fg);
int _field_fb_selcodes_install(int unit, _field_group_t *fg, uint8_t slice_numb, pbmp_t pbmp,
                               int part);
int _field_fb_ingress_selcodes_install(int unit, _field_group_t *fg, uint8_t slice_numb,
                                       pbmp_t pbmp, int part);

// -- UDF offsets in a spec (flags 0x400: IPv4-options adjust, 0x800: VaDur header data).
int _dsw_field_fb_udf_spec_set(int unit, dsw_field_udf_spec_t *spec, uint32_t flags,
                               uint32_t offset);
int _dsw_field_fb_udf_spec_get(int unit, dsw_field_udf_spec_t *spec, uint32_t *flags,
                               uint32_t *offset);

// -- Entry rows.
int _field_fb_tcam_policy_install(int unit, _field_entry_t *f_ent, int tcam_idx);
// The FP_TCAM row of a part into t_entry (SOC_MAX_MEM_WORDS words, all zero on entry).
int _field_fb_tcam_get(int unit, _field_entry_t *f_ent, soc_mem_t tcam_mem, uint32_t *t_entry);
int _field_fb_meter_idx_get(int unit, _field_entry_t *f_ent, soc_mem_t policy_mem,
                            uint32_t *p_entry);
int _field_fb_action_get(int unit, soc_mem_t policy_mem, _field_entry_t *f_ent, int tcam_idx,
                         _field_action_t *fa, uint32_t *p_entry);
int _field_fb_policy_set_l3_info(int unit, soc_mem_t policy_mem, uint32_t value, uint32_t *p_entry);
int _field_fb_action_remove(int unit, _field_entry_t *f_ent, _field_action_t *fa, int tcam_idx);
int _field_fb_mtp_release(int unit, _field_entry_t *f_ent, int tcam_idx);
int _field_fb_ing_mtp_unreserve(int unit, soc_mem_t policy_mem, const uint32_t *p_entry,
                                _field_entry_t *f_ent);
int _field_fb_egr_mtp_unreserve(int unit, soc_mem_t policy_mem, const uint32_t *p_entry,
                                _field_entry_t *f_ent);
int _field_fb_entry_remove(int unit, _field_entry_t *f_ent, int tcam_idx);
int _field_fb_tcam_policy_clear(int unit, int stage_id, int tcam_idx);

// -- Entry moves.
int _field_fb_entry_move(int unit, _field_entry_t **parts, int amount);
int _field_fb_counter_adjust_wide_mode(int unit, soc_mem_t policy_mem, _field_entry_t *f_ent,
                                       _field_entry_t *s_ent, uint32_t *p_policy,
                                       uint32_t *s_policy);
int _field_fb_meter_adjust_wide_mode(int unit, soc_mem_t policy_mem, _field_entry_t *f_ent,
                                     _field_entry_t *s_ent, uint32_t *p_policy, uint32_t *s_policy);
