// The Zedovira-family entry rows: an entry part as one FP_POLICY_TABLE row (its actions, counter
// and meter) and one FP_TCAM row (key, mask, valid bits) at the same index, the action encoding
// with REDIRECTION as the one redirect field, next hops, the mirror-to-port reservations of the
// mirror actions and their release, removal, the row clear, and the moves of installed entries
// with their counter and meter fields. Callers hold the unit's field lock.
#include <cstring>

#include "dsw/field/field_layer.h"
#include "dsw/field/field_zed.h"
#include "dsw/l3/l3.h"
#include "dsw/mirror.h"
#include "sal/core/seam.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

// Shared by encode and _field_fb_action_remove, which must agree on the number or a removed
// ingress mirror would keep its reservation.
constexpr int ACTION_MIRROR_INGRESS = 31;
constexpr uint32_t NH_MULTIPATH = 0x80000000u;
constexpr uint32_t REDIRECT_CHAIN_BITS = 0x1FE00000u;  // bits 21 to 28
// The top of the eight chain bits. Bit 7 of param0 also lands here, but the Chain case then sets
// or clears it by slice parity.
constexpr uint32_t REDIRECT_CHAIN_VALID = 1u << 28;

// Two inclusive ranges over the action numbers, so the result depends on the order of the enum: an
// action added between the end points becomes color related without any change here.
bool color_related(int action) {
    return (action >= dswFieldActionRpDrop && action <= dswFieldActionYpOuterlanPrioNew) ||
           (action >= dswFieldActionGpDrop && action <= dswFieldActionGpOuterVlanPrioNew);
}

// Changes only the row buffer in memory. The chip sees nothing until the caller passes the buffer
// to soc_mem_write, which is why an encoding error part way through leaves the table as it was.
void put(int unit, soc_mem_t mem, uint32_t *p, soc_field_t f, uint32_t value) {
    soc_mem_field32_set(unit, mem, p, f, value);
}
uint32_t get(int unit, soc_mem_t mem, const uint32_t *p, soc_field_t f) {
    return soc_mem_field32_get(unit, mem, p, f);
}

// A bounded write (a value its field cannot hold is refused and nothing is written).
int bounded(int unit, soc_mem_t mem, uint32_t *p, soc_field_t f, uint32_t value) {
    return _field_layer_bounded_set(unit, mem, p, f, value,
                                    "FP Error: Policy _value_ %d > %d (max).\n");
}

// A field by its name, for the fields only some chips' descriptions place (INVALIDf when the
// table has none).
soc_field_t field_named(int unit, soc_mem_t mem, const char *name) {
    // Tested first because the field list of a table the chip lacks must not be walked.
    if (!SOC_MEM_IS_VALID(unit, mem)) return INVALIDf;
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    for (int i = 0; i < mi->nFields; ++i) {
        const soc_field_t f = mi->fields[i].field;
        if (std::strcmp(soc_fieldnames[f], name) == 0) return f;
    }
    return INVALIDf;
}

int tables_of(int unit, int stage_id, soc_mem_t *tcam, soc_mem_t *policy) {
    return _field_fb_tcam_policy_mem_get(unit, stage_id, tcam, policy);
}

// Both ends are inclusive. The TCAM's range also stands for the policy table, since a part uses
// the same index in both.
bool tcam_index_ok(int unit, soc_mem_t tcam, int idx) {
    return idx >= SOC_MEM_INFO(unit, tcam).index_min && idx <= SOC_MEM_INDEX_MAX(unit, tcam);
}

// Rows of a simple action: a constant into one field, then P0 (bounded) into another. `say`
// traces the fields written as "\t Setting NAMEf=%d\n".
struct simple_action {
    int action;
    // INVALIDf here means there is no constant to write, as for action 40, which only stores
    // param0.
    soc_field_t field;
    uint8_t value;
    // INVALIDf here means that param0 is ignored.
    soc_field_t p0_field;
    bool say;
};
// Searched before the switch in encode, so an action listed here never reaches a case there.
// Action 0 with param0 6 gives CHANGE_PRIORITY 1 and NEWPRI 6. Rows that share a field overwrite
// each other: with both Drop and DropCancel on an entry, the later one in its action list decides
// DROP.
constexpr simple_action simple_actions[] = {
    {0, CHANGE_PRIORITYf, 1, NEWPRIf, false},
    {1, CHANGE_PRIORITYf, 2, NEWPRIf, false},
    {2, CHANGE_PRIORITYf, 4, INVALIDf, false},
    {3, CHANGE_PRIORITYf, 5, NEWPRIf, false},
    {4, CHANGE_PRIORITYf, 6, INVALIDf, false},
    {5, CHANGE_PRIORITYf, 7, INVALIDf, false},
    {6, CHANGE_PRIORITYf, 8, INVALIDf, false},
    {7, CHANGE_PRIORITYf, 9, NEWPRIf, false},
    {8, CHANGE_PRIORITYf, 10, INVALIDf, false},
    {9, CHANGE_PRIORITYf, 11, INVALIDf, false},
    {10, CHANGE_PRIORITYf, 12, INVALIDf, false},
    {11, CHANGE_PRIORITYf, 13, NEWPRIf, false},
    {12, CHANGE_PRIORITYf, 14, INVALIDf, false},
    {13, CHANGE_PRIORITYf, 15, INVALIDf, false},
    {14, CHANGE_DSCP_TOSf, 1, NEWDSCP_TOSf, true},
    {15, CHANGE_DSCP_TOSf, 2, INVALIDf, true},
    {16, CHANGE_DSCP_TOSf, 4, INVALIDf, true},
    {17, CHANGE_DSCP_TOSf, 3, NEWDSCP_TOSf, true},
    {18, CHANGE_DSCP_TOSf, 4, INVALIDf, true},
    {dswFieldActionSwitchToCpuCancel, COPY_TO_CPUf, 3, INVALIDf, false},
    {24, PACKET_REDIRECTIONf, 2, INVALIDf, false},
    {dswFieldActionDrop, DROPf, 1, INVALIDf, false},
    {dswFieldActionDropCancel, DROPf, 2, INVALIDf, false},
    {34, L3SW_CHANGE_MACDA_OR_VLANf, 2, INVALIDf, false},
    {36, L3SW_CHANGE_MACDA_OR_VLANf, 5, INVALIDf, false},
    {dswFieldActionL3SwitchCancel, L3SW_CHANGE_MACDA_OR_VLANf, 7, INVALIDf, false},
    {dswFieldActionAddClassTag, L3SW_CHANGE_MACDA_OR_VLANf, 3, CLASSIFICATION_TAGf, false},
    {40, INVALIDf, 0, DROP_PRECEDENCEf, false},
    {dswFieldActionRpDrop, RP_DROPf, 1, INVALIDf, false},
    {42, RP_DROPf, 2, INVALIDf, false},
    {43, INVALIDf, 0, RP_DROP_PRECEDENCEf, false},
    {44, RP_COPY_TO_CPUf, 1, INVALIDf, false},
    {45, RP_COPY_TO_CPUf, 2, INVALIDf, false},
    {46, RP_CHANGE_DSCPf, 1, RP_DSCPf, false},
    {61, YP_DROPf, 1, INVALIDf, false},
    {62, YP_DROPf, 2, INVALIDf, false},
    {63, INVALIDf, 0, YP_DROP_PRECEDENCEf, false},
    {64, YP_COPY_TO_CPUf, 1, INVALIDf, true},
    {65, YP_COPY_TO_CPUf, 2, INVALIDf, true},
    {66, YP_CHANGE_DSCPf, 1, YP_DSCPf, false},
};

int simple(int unit, soc_mem_t mem, const simple_action &s, uint32_t p0, uint32_t *p) {
    if (s.field != INVALIDf) {
        if (s.say)
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting %sf=%d\n", soc_fieldnames[s.field], s.value));
        // Written before param0 is checked. If the check below fails, the constant stays in the
        // buffer, but the install returns before writing the row.
        put(unit, mem, p, s.field, s.value);
    }
    if (s.p0_field == INVALIDf) return SOC_E_NONE;
    if (s.say)
        FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting %sf=%d\n", soc_fieldnames[s.p0_field], int(p0)));
    return bounded(unit, mem, p, s.p0_field, p0);
}

// An ingress (egress) mirror: one reservation per part. A part that holds it already keeps it and
// writes the index it keeps, so that a reinstall mirrors to the same port.
int mirror(int unit, soc_mem_t mem, _field_entry_t *f_ent, const _field_action_t *fa, uint32_t *p,
           bool egress) {
    // Must come before the index is read: the reservation settles which index the entry holds.
    SOC_IF_ERROR_RETURN(_field_entry_mtp_reserve(unit, f_ent, fa, egress));
    const uint8_t kept = egress ? f_ent->em_mtp_index : f_ent->im_mtp_index;
    SOC_IF_ERROR_RETURN(bounded(unit, mem, p, egress ? EM_MTP_INDEXf : IM_MTP_INDEXf, kept));
    // MIRROR is one field for both directions, bit 0 for ingress and bit 1 for egress, so the old
    // value is kept with an OR. An entry with both mirrors ends up with 3.
    put(unit, mem, p, MIRRORf, get(unit, mem, p, MIRRORf) | (egress ? 2u : 1u));
    if (soc_feature(unit, soc_feature_field_mirror_pkts_ctl)) {
        // A setting of the whole unit, not of this entry. Removing the mirror action does not turn
        // it off again.
        SOC_IF_ERROR_RETURN(
            soc_reg_field32_modify(unit, ING_CONFIGr, -10, ENABLE_FP_FOR_MIRROR_PKTSf, 1));
    }
    return SOC_E_NONE;
}

int encode(int unit, soc_mem_t mem, _field_entry_t *f_ent, _field_action_t *fa, uint32_t *p) {
    const uint32_t p0 = fa->param0, p1 = fa->param1;
    const int a = fa->action;
    // The table goes first; only actions that need a check, a computed value or entry state fall
    // through to the switch.
    for (const simple_action &s : simple_actions) {
        if (s.action == a) return simple(unit, mem, s, p0, p);
    }
    switch (a) {
        case dswFieldActionCopyToCpu:
            // param1 counts only when param0 is nonzero, so with param0 0 a large param1 is
            // accepted and ignored. The check stands before the first write.
            if (p0 != 0 && p1 > 255) {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP ERROR: param1=%d out of range for CopyToCpu.\n", int(p1)));
                return SOC_E_PARAM;
            }
            put(unit, mem, p, COPY_TO_CPUf, 1);
            // On a table without MATCHED_RULE the copy to the CPU is still installed and param1 is
            // dropped without an error.
            if (p0 != 0 && soc_mem_field_valid(unit, mem, MATCHED_RULEf)) {
                return bounded(unit, mem, p, MATCHED_RULEf, p1);
            }
            return SOC_E_NONE;
        case 20:  // CopyToCpuCancel
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting COPY_TO_CPUf\n"));
            put(unit, mem, p, COPY_TO_CPUf, 2);
            return SOC_E_NONE;
        case dswFieldActionRedirectPort:
            // Each value must fit in six bits, because they are packed side by side below: a
            // param1 of 64 would carry into param0's part.
            if (p0 > 0x3f || p1 > 0x3f) {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP Error: param0 0x%x > 0x3f OR  param1 0x%x > 0x3f\n", p0, p1));
                return SOC_E_PARAM;
            }
            put(unit, mem, p, PACKET_REDIRECTIONf, 1);
            // param0 goes to bits 6 and up, param1 to bits 0 to 5. For example, 2 and 5 give 2 *
            // 64 + 5 = 133.
            put(unit, mem, p, REDIRECTIONf, p0 * 64 + p1);
            return SOC_E_NONE;
        case 23:  // RedirectTrunk: only the trunk's low five bits count.
            put(unit, mem, p, PACKET_REDIRECTIONf, 1);
            // Trunk 3 gives 35, and so does trunk 35, since 35 & 31 is 3. With the same
            // PACKET_REDIRECTION code 1, this is the row that RedirectPort writes for param0 0 and
            // param1 35.
            put(unit, mem, p, REDIRECTIONf, 32 + (p0 & 31u));
            return SOC_E_NONE;
        case dswFieldActionRedirectPbmp:
        case dswFieldActionEgressMask:
            // The two actions differ only in this code; the bitmap in param0 goes into the same
            // field, and one too wide for it fails the action.
            put(unit, mem, p, PACKET_REDIRECTIONf, a == dswFieldActionRedirectPbmp ? 3 : 4);
            return bounded(unit, mem, p, REDIRECTIONf, p0);
        case dswFieldActionChain: {
            put(unit, mem, p, CHAINf, 1);
            // Read, change and write back, so that the low 21 bits an earlier action put in
            // REDIRECTION survive. A param0 of 3 adds 0x600000.
            uint32_t r = (get(unit, mem, p, REDIRECTIONf) & ~REDIRECT_CHAIN_BITS) | (p0 << 21);
            const bool second = (p1 & 2u) != 0;
            // Bit 1 of param1 says in which slices the chain bit is set: when it is set, in even
            // slices, when it is clear, in odd ones. With param0 3 and param1 2, an even slice
            // gets 0x10600000 and an odd slice 0x00600000.
            bool valid = second;
            if (_field_in_odd_slice(f_ent)) {
                FP_DEBUG(DSW_DBG_VERBOSE, ("FP: Installing eid=%d in odd slice.\n", f_ent->eid));
                valid = !second;
            } else {
                FP_DEBUG(DSW_DBG_VERBOSE, ("FP: Installing eid=%d in even slice.\n", f_ent->eid));
            }
            r = valid ? (r | REDIRECT_CHAIN_VALID) : (r & ~REDIRECT_CHAIN_VALID);
            put(unit, mem, p, REDIRECTIONf, r);
            return SOC_E_NONE;
        }
        case dswFieldActionMirrorOverride:
            // Refused rather than skipped, so the caller learns that the override would not take
            // effect.
            if (!soc_feature(unit, soc_feature_field_mirror_ovr)) return SOC_E_PARAM;
            put(unit, mem, p, MIRROR_OVERRIDEf, 1);
            return SOC_E_NONE;
        case ACTION_MIRROR_INGRESS:
            return mirror(unit, mem, f_ent, fa, p, false);
        case dswFieldActionMirrorEgress:
            return mirror(unit, mem, f_ent, fa, p, true);
        case dswFieldActionL3ChangeVlan:  // 33
        case 35:                          // L3ChangeMacDa
        case 37:                          // L3Switch
            // The simple rows 34, 36, L3SwitchCancel and AddClassTag write this same field, so a
            // row can hold just one of these actions. All three here take param0 as the next hop
            // or egress object.
            put(unit, mem, p, L3SW_CHANGE_MACDA_OR_VLANf, a == 33 ? 1 : a == 35 ? 4 : 6);
            return _field_fb_policy_set_l3_info(unit, mem, p0, p);
        case dswFieldActionUpdateCounter: {
            // The action carries no index of its own, so a counter must be attached to the entry
            // before it is installed.
            if (f_ent->counter == nullptr) return SOC_E_PARAM;
            // Packs the mode into four bits: the low three as they are, and flag 0x100 moved down
            // to bit 3. A counter_mode of 0x105 becomes 5 | 8 = 13.
            const uint32_t mode =
                (uint32_t(f_ent->counter_mode) & 7u) | ((f_ent->counter_mode & 0x100) ? 8u : 0u);
            FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: Updating Counter idx=0x%x, mode=0x%x\n",
                                        uint32_t(f_ent->counter->index), mode));
            SOC_IF_ERROR_RETURN(
                bounded(unit, mem, p, COUNTER_INDEXf, uint32_t(f_ent->counter->index)));
            return bounded(unit, mem, p, COUNTER_MODEf, mode);
        }
        default:
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Unknown action\n"));
            return SOC_E_PARAM;
    }
}

}  // namespace

// Encodes one action into p_entry on top of what is already there, so a row is built by calling it
// for each action on the same buffer. tcam_idx is used only in the trace.
int _field_fb_action_get(int unit, soc_mem_t policy_mem, _field_entry_t *f_ent, int tcam_idx,
                         _field_action_t *fa, uint32_t *p_entry) {
    if (f_ent == nullptr || fa == nullptr || p_entry == nullptr) return SOC_E_PARAM;
    SAL_ASSERT(fa->action != dswFieldActionMeterConfig);
    // Meters are written by _field_fb_meter_idx_get from the entry itself, so a meter action is
    // refused here even where the assert does not stop the program.
    if (fa->action == dswFieldActionMeterConfig) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN _field_fb_action_get(eid=%d, tcam_idx=0x%x, ", f_ent->eid, tcam_idx));
    FP_DEBUG(DSW_DBG_VVERBOSE, ("action={%s,%d,%d})\n", _field_fb_action_name(fa->action),
                                int(fa->param0), int(fa->param1)));
    SOC_IF_ERROR_RETURN(encode(unit, policy_mem, f_ent, fa, p_entry));
    // Reached only when the encoding succeeded; after an error the flag stays as it was.
    fa->dirty = 0;
    FP_DEBUG(DSW_DBG_VVERBOSE, ("END _field_fb_action_get()\n"));
    return SOC_E_NONE;
}

int _field_fb_policy_set_l3_info(int unit, soc_mem_t mem, uint32_t value, uint32_t *p) {
    if (p == nullptr) return SOC_E_PARAM;
    uint32_t flags = 0;
    int idx = 0;
    const int rv = dsw_dov3_l3_egress_id_parse(unit, int(value), &flags, &idx);
    // This code means a different format of value, not a failure; other negative codes are
    // returned. Here 0x80000C00 is multipath group 3 (0xC00 >> 10), while plain 5 is next hop 5.
    if (rv == SOC_E_DISABLED) {
        // Egress objects are not in use: the value is the next hop, or with bit 31 a multipath
        // group in its bits 10 and up.
        const uint32_t v = value & ~NH_MULTIPATH;
        flags = (value & NH_MULTIPATH) ? L3_MULTIPATH : 0;
        idx = int((value & NH_MULTIPATH) ? v >> 10 : v);
    } else if (rv < 0) {
        return rv;
    }
    if ((flags & L3_MULTIPATH) == 0) {
        FP_DEBUG(DSW_DBG_VVERBOSE, ("Install unipath L3 policy(Next hop id: %d)", idx));
        // ECMP tells the two forms apart: with 0 the row carries NEXT_HOP_INDEX, with 1 it carries
        // ECMP_PTR and ECMP_COUNT.
        put(unit, mem, p, ECMPf, 0);
        return bounded(unit, mem, p, NEXT_HOP_INDEXf, uint32_t(idx));
    }
    FP_DEBUG(DSW_DBG_VVERBOSE, ("Install mpath L3 policy (Ecmp_group: %d)", idx));
    put(unit, mem, p, ECMPf, 1);
    SOC_IF_ERROR_RETURN(bounded(unit, mem, p, ECMP_PTRf, uint32_t(idx)));
    int paths = 0;
    SOC_IF_ERROR_RETURN(dsw_dov3_max_ecmp_get(unit, &paths));
    // The field holds the count less one, so a maximum of 32 paths is written as 31. The number is
    // the unit's maximum, not the path count of this group.
    return bounded(unit, mem, p, ECMP_COUNTf, uint32_t(paths) - 1u);
}

int _field_fb_meter_idx_get(int unit, _field_entry_t *f_ent, soc_mem_t mem, uint32_t *p) {
    if (f_ent == nullptr || p == nullptr || f_ent->group == nullptr) return SOC_E_PARAM;
    // An entry without a meter is not an error; its meter fields keep what the buffer holds, which
    // is zero during an install.
    if (f_ent->meter == nullptr) return SOC_E_NONE;
    const uint32_t index = uint32_t(f_ent->meter->index);
    // Both halves get the same index. Which of them is tested and updated is decided by the bits
    // below in mode 1, and by METER_PAIR_MODE.
    put(unit, mem, p, METER_INDEX_EVENf, index);
    put(unit, mem, p, METER_INDEX_ODDf, index);
    if (f_ent->meter_mode == 1) {
        // In mode 1 just one half is used: meter_sel 1 sets the EVEN test and update bits and
        // clears the ODD ones, and any other value does the reverse.
        const uint32_t peak = f_ent->meter_sel == 1 ? 1 : 0;
        put(unit, mem, p, METER_TEST_EVENf, peak);
        put(unit, mem, p, METER_UPDATE_EVENf, peak);
        put(unit, mem, p, METER_TEST_ODDf, 1 - peak);
        put(unit, mem, p, METER_UPDATE_ODDf, 1 - peak);
    }
    put(unit, mem, p, METER_PAIR_MODEf, uint32_t(f_ent->meter_mode));
    return SOC_E_NONE;
}

int _field_fb_tcam_get(int unit, _field_entry_t *f_ent, soc_mem_t mem, uint32_t *t) {
    if (f_ent == nullptr || f_ent->group == nullptr || t == nullptr) return SOC_E_PARAM;
    const _field_group_t *fg = f_ent->group;
    // Only ingress groups have a key layout here; entries of other stages are refused.
    if (fg->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    // A disabled group's entry is still written with its key and mask. Only bit 0 of VALID
    // differs, 3 against 2.
    put(unit, mem, t, VALIDf, (fg->flags & FIELD_GROUP_ENABLED) ? 3 : 2);
    // A second half carries nothing but VALID. The other fields stay zero, which is why the buffer
    // has to be zero on entry.
    if (f_ent->flags & _FP_ENTRY_SECOND_HALF) return SOC_E_NONE;
    const _field_tcam_t &k = f_ent->tcam;
    soc_mem_field_set(unit, mem, t, KEYf, k.key);
    soc_mem_field_set(unit, mem, t, MASKf, k.mask);
    // InPort and Drop both keep their value in k.f4, so one row can serve just one of them, and
    // InPort wins if the group has both.
    if (field_qset_test(fg->qset, dswFieldQualInPort)) {
        const soc_field_t port = field_named(unit, mem, "SOURCE_PORT_NUMBER");
        const soc_field_t port_mask = field_named(unit, mem, "SOURCE_PORT_NUMBER_MASK");
        // Only the port field is tested, so a chip description has to place the field and its mask
        // together.
        if (port != INVALIDf) {
            put(unit, mem, t, port, k.f4);
            // The mask is cut to five bits for this field; a stored mask of 0x3f is written as
            // 0x1f. The F4 branch writes it whole.
            put(unit, mem, t, port_mask, k.f4_mask & 0x1f);
        } else {
            put(unit, mem, t, F4f, k.f4);
            put(unit, mem, t, F4_MASKf, k.f4_mask);
        }
    } else if (field_qset_test(fg->qset, dswFieldQualDrop)) {
        put(unit, mem, t, F4f, k.f4);
        put(unit, mem, t, F4_MASKf, k.f4_mask);
    }
    int part = 0;
    SOC_IF_ERROR_RETURN(_dsw_field_get_entry_part(f_ent, &part));
    // The select row of this entry's own part is what counts. FPF1 code 0 gives 1 for both value
    // and mask; any other code gives 0 for both.
    const uint32_t ipbm = fg->sel[part].fpf1 == 0 ? 1 : 0;
    put(unit, mem, t, IPBM_SELf, ipbm);
    put(unit, mem, t, IPBM_SEL_MASKf, ipbm);
    const bool vadur = field_qset_test(fg->qset, dswFieldQualVaDur);
    // The stored value is reduced to one bit. Qualifying on 0 with a nonzero mask gives type 0
    // with mask 1, which stays distinct from no qualifier, where the mask is 0 too.
    put(unit, mem, t, PKT_TYPEf, vadur && k.vadur != 0 ? 1 : 0);
    put(unit, mem, t, PKT_TYPE_MASKf, vadur && k.vadur_mask != 0 ? 1 : 0);
    return SOC_E_NONE;
}

// Builds the whole policy row in memory, writes it, then builds and writes the key row at the same
// index. It rewrites the full row, so actions no longer on the list disappear from it.
int _field_fb_tcam_policy_install(int unit, _field_entry_t *f_ent, int tcam_idx) {
    if (f_ent == nullptr || f_ent->fs == nullptr) return SOC_E_PARAM;
    soc_mem_t tcam = INVALIDm, policy = INVALIDm;
    SOC_IF_ERROR_RETURN(tables_of(unit, f_ent->fs->stage_id, &tcam, &policy));
    if (!tcam_index_ok(unit, tcam, tcam_idx)) return SOC_E_PARAM;
    // Must start at zero: the mirror and chain encoders read back their fields and add to them.
    uint32_t p[SOC_MAX_MEM_WORDS] = {};
    const bool handed = (f_ent->flags & _FP_ENTRY_COLOR_HANDED) != 0;
    for (_field_action_t *fa = f_ent->actions; fa != nullptr; fa = fa->next) {
        // Skipped actions never reach _field_fb_action_get, so their dirty flags are left alone.
        if (handed && color_related(fa->action)) continue;
        SOC_IF_ERROR_RETURN(_field_fb_action_get(unit, policy, f_ent, tcam_idx, fa, p));
    }
    if (soc_mem_field_valid(unit, policy, GREEN_TO_PIDf)) {
        put(unit, policy, p, GREEN_TO_PIDf, f_ent->color_indep == 1 ? 1 : 0);
    }
    SOC_IF_ERROR_RETURN(_field_fb_meter_idx_get(unit, f_ent, policy, p));
    // The policy first: the key never meets an old policy.
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, policy, COPYNO_ALL, tcam_idx, p));
    uint32_t t[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(_field_fb_tcam_get(unit, f_ent, tcam, t));
    return soc_mem_write(unit, tcam, COPYNO_ALL, tcam_idx, t);
}

// -- Mirror reservations, removal and the row clear.

namespace {

int mtp_unreserve(int unit, soc_mem_t mem, const uint32_t *p, _field_entry_t *f_ent, bool egress) {
    if (f_ent == nullptr || p == nullptr) return SOC_E_PARAM;
    if (egress) {
        FP_DEBUG(DSW_DBG_VVERBOSE, ("_field_fb_egr_mtp_unreserve(eid=%d)\n", f_ent->eid));
    } else {
        FP_DEBUG(DSW_DBG_VVERBOSE, ("_field_fb_ing_mtp_unreserve(eid=%d)\n", f_ent->eid));
    }
    const uint16_t flag = egress ? _FP_ENTRY_MTP_EGR : _FP_ENTRY_MTP_ING;
    // The flag records that a reservation is held, so a second release of the same direction does
    // nothing and returns success.
    if ((f_ent->flags & flag) == 0) return SOC_E_NONE;
    // The index comes from the row, not from the entry, so p must be the policy row as installed,
    // read before it is cleared.
    const uint32_t idx = get(unit, mem, p, egress ? EM_MTP_INDEXf : IM_MTP_INDEXf);
    SOC_IF_ERROR_RETURN(_dsw_esw_mirror_mtp_unreserve(unit, int(idx)));
    // Cleared only after the unreserve succeeded, so a failed release can be tried again.
    f_ent->flags &= uint16_t(~flag);
    return SOC_E_NONE;
}

// The policy row of an installed part at tcam_idx, with the stage's tables.
int policy_row(int unit, const _field_entry_t *f_ent, int tcam_idx, soc_mem_t *policy,
               uint32_t *p) {
    soc_mem_t tcam = INVALIDm;
    // Reads f_ent->fs without a check; callers test it for null first.
    SOC_IF_ERROR_RETURN(tables_of(unit, f_ent->fs->stage_id, &tcam, policy));
    if (!tcam_index_ok(unit, tcam, tcam_idx)) return SOC_E_PARAM;
    return soc_mem_read(unit, *policy, COPYNO_ALL, tcam_idx, p);
}

}  // namespace

int _field_fb_ing_mtp_unreserve(int unit, soc_mem_t mem, const uint32_t *p, _field_entry_t *f_ent) {
    return mtp_unreserve(unit, mem, p, f_ent, false);
}

int _field_fb_egr_mtp_unreserve(int unit, soc_mem_t mem, const uint32_t *p, _field_entry_t *f_ent) {
    return mtp_unreserve(unit, mem, p, f_ent, true);
}

int _field_fb_action_remove(int unit, _field_entry_t *f_ent, _field_action_t *fa, int tcam_idx) {
    if (f_ent == nullptr || fa == nullptr || f_ent->fs == nullptr) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VERBOSE, ("FP: FB removing action=%s\n", _field_fb_action_name(fa->action)));
    const bool egress = fa->action == dswFieldActionMirrorEgress;
    // Only mirrors hold a resource outside the row. For other actions the row is left untouched,
    // and their fields stay until the row is written again or cleared.
    if (fa->action != ACTION_MIRROR_INGRESS && !egress) return SOC_E_NONE;
    soc_mem_t policy = INVALIDm;
    uint32_t p[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(policy_row(unit, f_ent, tcam_idx, &policy, p));
    SOC_IF_ERROR_RETURN(mtp_unreserve(unit, policy, p, f_ent, egress));
    // Drops this direction's bit and keeps the other: removing the ingress mirror from 3 leaves 2.
    // The freed index stays in its field.
    put(unit, policy, p, MIRRORf, get(unit, policy, p, MIRRORf) & ~(egress ? 2u : 1u));
    return soc_mem_write(unit, policy, COPYNO_ALL, tcam_idx, p);
}

int _field_fb_mtp_release(int unit, _field_entry_t *f_ent, int tcam_idx) {
    if (f_ent == nullptr || f_ent->fs == nullptr) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("_field_fb_mtp_release(eid=%d, tcam_idx=%#x)\n", f_ent->eid, tcam_idx));
    soc_mem_t policy = INVALIDm;
    uint32_t p[SOC_MAX_MEM_WORDS] = {};
    // One read serves both directions, as each release takes its index from this row. If the
    // ingress release fails, the egress one is not tried.
    SOC_IF_ERROR_RETURN(policy_row(unit, f_ent, tcam_idx, &policy, p));
    SOC_IF_ERROR_RETURN(_field_fb_ing_mtp_unreserve(unit, policy, p, f_ent));
    return _field_fb_egr_mtp_unreserve(unit, policy, p, f_ent);
}

int _field_fb_entry_remove(int unit, _field_entry_t *f_ent, int tcam_idx) {
    if (f_ent == nullptr || f_ent->fs == nullptr) return SOC_E_PARAM;
    // The release has to come before the clear, because the clear wipes the indexes it reads.
    // Without reservations the extra table read is saved.
    if (f_ent->flags & (_FP_ENTRY_MTP_ING | _FP_ENTRY_MTP_EGR)) {
        SOC_IF_ERROR_RETURN(_field_fb_mtp_release(unit, f_ent, tcam_idx));
    }
    SOC_IF_ERROR_RETURN(_field_fb_tcam_policy_clear(unit, f_ent->fs->stage_id, tcam_idx));
    // Out of the chip until installed again.
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int _field_fb_tcam_policy_clear(int unit, int stage_id, int tcam_idx) {
    soc_mem_t tcam = INVALIDm, policy = INVALIDm;
    SOC_IF_ERROR_RETURN(tables_of(unit, stage_id, &tcam, &policy));
    // A negative index would be a write that bypasses the table cache, not row 0: refused too.
    if (!tcam_index_ok(unit, tcam, tcam_idx)) return SOC_E_PARAM;
    // The key goes first, the reverse of the install, so that no packet matches the row while its
    // policy is already empty.
    SOC_IF_ERROR_RETURN(
        soc_mem_write(unit, tcam, COPYNO_ALL, tcam_idx, SOC_MEM_INFO(unit, tcam).null_entry));
    return soc_mem_write(unit, policy, COPYNO_ALL, tcam_idx, SOC_MEM_INFO(unit, policy).null_entry);
}

// -- Entry moves.

int _field_fb_counter_adjust_wide_mode(int unit, soc_mem_t policy_mem, _field_entry_t *f_ent,
                                       _field_entry_t *s_ent, uint32_t *p, uint32_t *s) {
    // The rule is the DIR56218 layer's, on the same policy fields.
    if (policy_mem != FP_POLICY_TABLEm) return SOC_E_PARAM;
    return _field_rorori_counter_adjust_wide_mode(unit, f_ent, s_ent, p, s);
}

int _field_fb_meter_adjust_wide_mode(int unit, soc_mem_t policy_mem, _field_entry_t *f_ent,
                                     _field_entry_t *s_ent, uint32_t *p, uint32_t *s) {
    // The rule is the DIR56218 layer's: a field the table lacks reads 0 and is not written.
    if (policy_mem != FP_POLICY_TABLEm) return SOC_E_PARAM;
    return _field_rorori_meter_adjust_wide_mode(unit, f_ent, s_ent, p, s);
}

// Moves all parts of an entry by the same signed number of rows. It copies what is in the tables
// rather than encoding the actions again, and does not itself update slice_idx in the parts.
int _field_fb_entry_move(int unit, _field_entry_t **parts, int amount) {
    if (parts == nullptr || parts[0] == nullptr || parts[0]->fs == nullptr ||
        parts[0]->group == nullptr) {
        return SOC_E_PARAM;
    }
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, parts[0]->group->stage_id, &stage));
    soc_mem_t tcam = INVALIDm, policy = INVALIDm;
    SOC_IF_ERROR_RETURN(tables_of(unit, stage->stage_id, &tcam, &policy));
    int count = 0;
    while (count < _FP_PARTS && parts[count] != nullptr) ++count;
    int from[_FP_PARTS] = {}, to[_FP_PARTS] = {};
    uint32_t rows[_FP_PARTS][SOC_MAX_MEM_WORDS] = {};
    // All indexes are checked and all policy rows read before the first write, so a move out of
    // range leaves the chip unchanged.
    for (int i = 0; i < count; ++i) {
        FP_DEBUG(DSW_DBG_VVERBOSE,
                 ("FP: _field_fb_entry_move (eid=%d, amount=%d)\n", parts[i]->eid, amount));
        SOC_IF_ERROR_RETURN(_field_entry_tcam_idx_get(unit, parts[i], &from[i]));
        to[i] = from[i] + amount;
        if (!tcam_index_ok(unit, tcam, from[i]) || !tcam_index_ok(unit, tcam, to[i])) {
            FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: Invalid index range for _field_fb_entry_move \n"
                                        "                       from %d to %d",
                                        from[i], to[i]));
            return SOC_E_PARAM;
        }
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, policy, COPYNO_ALL, from[i], rows[i]));
    }
    _field_entry_t *first = parts[0];
    const uint8_t gflags = first->group->flags;
    // Decides whether the first part leaves its slice, or its half of one for an intraslice group.
    // With 128 rows, slice_idx 120 and amount 10 give 130, which is outside; for an intraslice
    // group the limit is 64.
    int slots = stage->tcam_slice_sz;
    if (gflags & FIELD_GROUP_INTRASLICE) slots /= 2;
    const int dest = first->slice_idx + amount;
    if (dest < 0 || dest >= slots) {
        // Into another slice: the counter and meter fields name that slice's pairs.
        if ((gflags & (FIELD_GROUP_SINGLE | FIELD_GROUP_INTRASLICE)) == 0 && count > 1) {
            SOC_IF_ERROR_RETURN(_field_fb_counter_adjust_wide_mode(unit, policy, parts[0], parts[1],
                                                                   rows[0], rows[1]));
            SOC_IF_ERROR_RETURN(_field_fb_meter_adjust_wide_mode(unit, policy, parts[0], parts[1],
                                                                 rows[0], rows[1]));
        } else {
            // Takes the index the entry's counter holds now, so a counter for the new slice must
            // be attached before the move. The same goes for the meter below.
            if (first->counter != nullptr) {
                put(unit, policy, rows[0], COUNTER_INDEXf, uint32_t(first->counter->index));
            }
            if (first->meter != nullptr) {
                put(unit, policy, rows[0], METER_INDEX_EVENf, uint32_t(first->meter->index));
                put(unit, policy, rows[0], METER_INDEX_ODDf, uint32_t(first->meter->index));
            }
        }
    }
    for (int i = count - 1; i >= 0; --i) {
        // Writes the buffered row, with any changes made above; the old rows are cleared only
        // after all parts stand in their new place.
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, policy, COPYNO_ALL, to[i], rows[i]));
        uint32_t key[SOC_MAX_MEM_WORDS] = {};
        // The key is copied straight from the table, so VALID, key and mask move exactly as
        // installed.
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, tcam, COPYNO_ALL, from[i], key));
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, tcam, COPYNO_ALL, to[i], key));
    }
    // An old row that is also a part's new row keeps what was just written there.
    for (int i = 0; i < count; ++i) {
        bool reused = false;
        // Parts at 10 and 138 moved by 128 go to 138 and 266: row 138 is in use again, so only row
        // 10 is cleared. With amount 0 nothing is cleared.
        for (int j = 0; j < count; ++j) reused = reused || to[j] == from[i];
        if (!reused)
            SOC_IF_ERROR_RETURN(_field_fb_tcam_policy_clear(unit, stage->stage_id, from[i]));
    }
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: _field_fb_entry_move success\n"));
    return SOC_E_NONE;
}
