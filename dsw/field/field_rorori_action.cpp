// The DIR56218's action encoding: each action of an entry part as fields of its FP_POLICY_TABLE
// row, the mirror-to-port reservations of the mirror actions, an action's removal from an
// installed entry, and the release of a part's reservations. Callers hold the unit's field lock.
#include "dsw/field/field.h"
#include "dsw/field/field_layer.h"
#include "dsw/l3/l3.h"
#include "dsw/mirror.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

// A bounded write (a value its field cannot hold is refused and nothing is written).
int bounded(int unit, uint32_t *p, soc_field_t f, uint32_t value) {
    // On refusal the error comes back before the row buffer changes, so a caller can return it as
    // it is.
    return _field_layer_bounded_set(unit, FP_POLICY_TABLEm, p, f, value,
                                    "FP Error: Policy value %d > %d (max).\n");
}

// No range check here, and nothing is returned: a caller gets no word of a value too wide for the
// field. A parameter whose range is still unknown belongs in bounded.
void put(int unit, uint32_t *p, soc_field_t f, uint32_t value) {
    soc_mem_field32_set(unit, FP_POLICY_TABLEm, p, f, value);
}

// A multipath group (bit 31) or one next hop. In the L3 module's egress-object mode an L3Switch
// names its next hop by egress object (100000 + index): the policy holds the index the module
// keeps for that object. The change forms always take a next-hop index.
int next_hop(int unit, uint32_t *p, uint32_t param0, bool egressId) {
    uint32_t value = param0 & 0x7fffffffu;
    // Only L3Switch passes egressId as true, and bit 31 rules out the translation because a
    // multipath group is no egress object. With the base of 100000, param0 100007 gives idx 7, and
    // 7 is written if the module's table covers it.
    if (egressId && !(param0 & 0x80000000u) && _dsw_l3_egress_mode(unit) &&
        param0 >= uint32_t(L3_EGRESS_NH_BASE)) {
        // An id past the module's next-hop table stays as it is, and the bound refuses it.
        const _dsw_l3_tbl_t &nh = _dsw_l3_md(unit)->nh_tbl;
        const uint32_t idx = param0 - uint32_t(L3_EGRESS_NH_BASE);
        if (idx >= uint32_t(nh.idx_min) && idx <= uint32_t(nh.idx_max)) value = idx;
    }
    if (param0 & 0x80000000u) {
        // The group value packs pointer and count: bits 10 and up go to ECMP_PTR, the low ten to
        // ECMP_COUNT. For param0 0x80001403 the value is 0x1403, which gives pointer 5 and count
        // 3.
        put(unit, p, ECMPf, 1);
        SOC_IF_ERROR_RETURN(bounded(unit, p, ECMP_PTRf, value >> 10));
        return bounded(unit, p, ECMP_COUNTf, value & 0x3ffu);
    }
    // ECMP is cleared explicitly because an earlier action of the same part may have set it in
    // this buffer.
    put(unit, p, ECMPf, 0);
    return bounded(unit, p, NEXT_HOP_INDEXf, value);
}

// An ingress (egress) mirror: one reservation per part, whose index the part keeps, so that a
// reinstall writes the mirror again without reserving twice.
int mirror(int unit, _field_entry_t *f_ent, const _field_action_t *fa, uint32_t *p, bool egress) {
    // Must come first: it either reserves or finds the reservation already held, and in both cases
    // leaves the index in the part, where the next line picks it up.
    SOC_IF_ERROR_RETURN(_field_entry_mtp_reserve(unit, f_ent, fa, egress));
    const uint8_t kept = egress ? f_ent->em_mtp_index : f_ent->im_mtp_index;
    const uint32_t bits = soc_mem_field32_get(unit, FP_POLICY_TABLEm, p, MIRRORf);
    // Bit 0 is the ingress mirror and bit 1 the egress one. ORing keeps the other direction, so a
    // part with both actions ends with MIRROR 3 in whichever order they are encoded.
    put(unit, p, MIRRORf, bits | (egress ? 2u : 1u));
    SOC_IF_ERROR_RETURN(bounded(unit, p, egress ? EM_MTP_INDEXf : IM_MTP_INDEXf, kept));
    // A chip with the feature field_mirror_pkts_ctl would also set ING_CONFIG's
    // ENABLE_FP_FOR_MIRROR_PKTS here; the DIR56218 has neither the feature nor the field.
    return SOC_E_NONE;
}

// With the split field the ports come from the action's bitmap, low word and high word; without it
// they come from param0 and the bitmap is not looked at.
int redirect_pbmp(int unit, uint32_t *p, const _field_action_t *fa) {
    if (soc_feature(unit, soc_feature_table_hi)) {
        put(unit, p, REDIRECTION_LOf, fa->ports.pbits[0]);
        return bounded(unit, p, REDIRECTION_HIf, fa->ports.pbits[1]);
    }
    return bounded(unit, p, REDIRECTIONf, fa->param0);
}

// The port and trunk forms of a chip without REDIRECTION_LO: the low bits of REDIRECTION.
void redirect_low(int unit, uint32_t *p, uint32_t value, uint32_t bits) {
    if (soc_feature(unit, soc_feature_table_hi)) {
        put(unit, p, REDIRECTION_LOf, value);
        return;
    }
    // Only the low `bits` bits are replaced and the rest of REDIRECTION is kept. The value must
    // already fit in them, since it is ORed in unmasked: 11 bits clear 0x7ff, 7 bits clear 0x7f.
    const uint32_t old = soc_mem_field32_get(unit, FP_POLICY_TABLEm, p, REDIRECTIONf);
    put(unit, p, REDIRECTIONf, (old & ~((1u << bits) - 1u)) | value);
}

// Adds one action to the policy row being built in p. The actions of a part share one buffer, so
// where two of them use the same field the later one in the list decides. An error can leave p
// partly changed; the policy install then returns before it writes the row, so the table keeps its
// old contents.
int encode(int unit, _field_entry_t *f_ent, const _field_action_t *fa, uint32_t *p) {
    const uint32_t p0 = fa->param0, p1 = fa->param1;
    const int a = fa->action;
    // CosQNew .. PrioIntCancel: the CHANGE_PRIORITY code of each, NEWPRI for the "New" forms.
    static constexpr int8_t prio_codes[14] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    if (a >= 0 && a <= 13) {
        // The action number itself is the index, so the table depends on the order of the
        // enumeration. Action 2 writes code 4 and nothing else; action 3 writes code 5 and also
        // puts param0 in NEWPRI.
        put(unit, p, CHANGE_PRIORITYf, uint32_t(prio_codes[a]));
        if (a == 0 || a == 1 || a == 3 || a == 7 || a == 11) {
            return bounded(unit, p, NEWPRIf, p0);
        }
        return SOC_E_NONE;
    }
    switch (a) {
        case 14:  // TosNew
        case 17:  // DscpNew
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting CHANGE_DSCP_TOSf=%d\n", a == 14 ? 1 : 3));
            // TOS and DSCP share both the code field and NEWDSCP_TOS, so a row carries one of the
            // two changes; the code tells which, and code 4 cancels either.
            put(unit, p, CHANGE_DSCP_TOSf, a == 14 ? 1 : 3);
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting NEWDSCP_TOSf=%d\n", int(p0)));
            return bounded(unit, p, NEWDSCP_TOSf, p0);
        case 15:  // TosCopy
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting CHANGE_DSCP_TOSf=2\n"));
            put(unit, p, CHANGE_DSCP_TOSf, 2);
            return SOC_E_NONE;
        case 16:  // TosCancel
        case 18:  // DscpCancel
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting CHANGE_DSCP_TOSf=4\n"));
            put(unit, p, CHANGE_DSCP_TOSf, 4);
            return SOC_E_NONE;
        case dswFieldActionCopyToCpu:
            // param1 counts only when param0 is non-zero. The check runs before COPY_TO_CPU is
            // set, so a refused action leaves the buffer alone.
            if (p0 != 0 && p1 > 255) {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP ERROR: param1=%d out of range for CopyToCpu.\n", int(p1)));
                return SOC_E_PARAM;
            }
            put(unit, p, COPY_TO_CPUf, 1);
            return p0 != 0 ? bounded(unit, p, MATCHED_RULEf, p1) : SOC_E_NONE;
        case 20:  // CopyToCpuCancel
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting COPY_TO_CPUf\n"));
            put(unit, p, COPY_TO_CPUf, 2);
            return SOC_E_NONE;
        case dswFieldActionSwitchToCpuCancel:
            // The third code of the field that the copy and its cancel also write, so these
            // actions displace one another within a row.
            put(unit, p, COPY_TO_CPUf, 3);
            return SOC_E_NONE;
        case dswFieldActionRedirectPort:
            // These limits make the packed value below fit: the largest is 15 * 128 + 127 = 2047,
            // exactly eleven bits.
            if (p0 > 15 || p1 > 127) {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP Error: param0 0x%x > 0xf OR  param1 0x%x > 0x7f\n", p0, p1));
                return SOC_E_PARAM;
            }
            put(unit, p, PACKET_REDIRECTIONf, 1);
            // Module and port are packed as param0 * 128 + param1: 2 and 5 give 261.
            redirect_low(unit, p, p0 * 128 + p1, 11);
            return SOC_E_NONE;
        case 23:  // RedirectTrunk
            put(unit, p, PACKET_REDIRECTIONf, 1);
            // Bit 6 is set on top of a six-bit trunk number, so trunk 5 becomes 69. Bits of param0
            // above the low six are dropped, not refused.
            redirect_low(unit, p, 64 + (p0 & 63u), 7);
            return SOC_E_NONE;
        case 24:  // RedirectPortCancel
            put(unit, p, PACKET_REDIRECTIONf, 2);
            return SOC_E_NONE;
        case dswFieldActionRedirectPbmp:
        case dswFieldActionEgressMask:
            put(unit, p, PACKET_REDIRECTIONf, a == dswFieldActionRedirectPbmp ? 3 : 4);
            return redirect_pbmp(unit, p, fa);
        case dswFieldActionChain: {
            put(unit, p, CHAINf, 1);
            // CHAIN_INDEX has seven bits: a wider index is refused, not cut.
            SOC_IF_ERROR_RETURN(bounded(unit, p, CHAIN_INDEXf, p0));
            const bool second = (p1 & 2u) != 0;
            // CHAIN_VALID depends on both bit 1 of param1 and the parity of the slice. With the
            // bit clear an odd slice gets 1 and an even one 0; with it set the two swap.
            if (_field_in_odd_slice(f_ent)) {
                FP_DEBUG(DSW_DBG_VERBOSE, ("FP: Installing eid=%d in odd slice.\n", f_ent->eid));
                put(unit, p, CHAIN_VALIDf, second ? 0 : 1);
            } else {
                FP_DEBUG(DSW_DBG_VERBOSE, ("FP: Installing eid=%d in even slice.\n", f_ent->eid));
                put(unit, p, CHAIN_VALIDf, second ? 1 : 0);
            }
            return SOC_E_NONE;
        }
        case dswFieldActionDrop:
            put(unit, p, DROPf, 1);
            return SOC_E_NONE;
        case dswFieldActionDropCancel:
            put(unit, p, DROPf, 2);
            return SOC_E_NONE;
        case dswFieldActionMirrorOverride:
            // Refused before the buffer is touched, because the field is written only on a chip
            // with this feature.
            if (!soc_feature(unit, soc_feature_field_mirror_ovr)) return SOC_E_PARAM;
            put(unit, p, MIRROR_OVERRIDEf, 1);
            return SOC_E_NONE;
        case 31:  // MirrorIngress
            return mirror(unit, f_ent, fa, p, false);
        case dswFieldActionMirrorEgress:
            return mirror(unit, f_ent, fa, p, true);
        case dswFieldActionL3ChangeVlan:  // 33
        case 35:                          // L3ChangeMacDa
        case 37:                          // L3Switch
            // One field holds the codes of all these L3 actions and of the class tag: 1, 4 and 6
            // for the changes, 2, 5 and 7 for their cancels, 3 for the tag.
            put(unit, p, L3SW_CHANGE_MACDA_OR_VLANf, a == 33 ? 1 : a == 35 ? 4 : 6);
            return next_hop(unit, p, p0, a == 37);
        case 34:  // L3ChangeVlanCancel
        case 36:  // L3ChangeMacDaCancel
        case dswFieldActionL3SwitchCancel:
            put(unit, p, L3SW_CHANGE_MACDA_OR_VLANf, a == 34 ? 2 : a == 36 ? 5 : 7);
            return SOC_E_NONE;
        case dswFieldActionAddClassTag:
            // Code 3 replaces any L3 change encoded earlier in the same row, as both live in this
            // field.
            put(unit, p, L3SW_CHANGE_MACDA_OR_VLANf, 3);
            return bounded(unit, p, CLASSIFICATION_TAGf, p0);
        case 40:
            return bounded(unit, p, DROP_PRECEDENCEf, p0);
        // The policy install passes over the actions from RpDrop to YpOuterlanPrioNew when the
        // part has _FP_ENTRY_COLOR_HANDED. The RP and YP fields written here also appear in
        // meter_colour_fields, which a move uses to carry them to the other part's row; a field
        // added here but not there would stay behind.
        case dswFieldActionRpDrop:
        case 42:
            put(unit, p, RP_DROPf, a == 41 ? 1 : 2);
            return SOC_E_NONE;
        case 43:
            return bounded(unit, p, RP_DROP_PRECEDENCEf, p0);
        case 44:
        case 45:
            put(unit, p, RP_COPY_TO_CPUf, a == 44 ? 1 : 2);
            return SOC_E_NONE;
        case 46:
            put(unit, p, RP_CHANGE_DSCPf, 1);
            return bounded(unit, p, RP_DSCPf, p0);
        case 61:
        case 62:
            put(unit, p, YP_DROPf, a == 61 ? 1 : 2);
            return SOC_E_NONE;
        case 63:
            return bounded(unit, p, YP_DROP_PRECEDENCEf, p0);
        case 64:
        case 65:
            FP_DEBUG(DSW_DBG_VVERBOSE, ("\t Setting YP_COPY_TO_CPUf=%d\n", a == 64 ? 1 : 2));
            put(unit, p, YP_COPY_TO_CPUf, a == 64 ? 1 : 2);
            return SOC_E_NONE;
        case 66:
            put(unit, p, YP_CHANGE_DSCPf, 1);
            return bounded(unit, p, YP_DSCPf, p0);
        case dswFieldActionUpdateCounter: {
            if (f_ent->counter == nullptr) return SOC_E_PARAM;
            // The low three bits of counter_mode pass through and its bit 8 becomes bit 3 of the
            // field: 0x103 gives 3 | 8 = 11.
            const uint32_t mode =
                (uint32_t(f_ent->counter_mode) & 7u) | ((f_ent->counter_mode & 0x100) ? 8u : 0u);
            FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: Updating Counter idx=0x%x, mode=0x%x\n",
                                        uint32_t(f_ent->counter->index), mode));
            // The index is taken from the counter as it stands now. A move that leaves the slice
            // keeps this row's other fields but writes the counter index again.
            SOC_IF_ERROR_RETURN(bounded(unit, p, COUNTER_INDEXf, uint32_t(f_ent->counter->index)));
            return bounded(unit, p, COUNTER_MODEf, mode);
        }
        default:
            // One unlisted action is enough to fail the install of the whole part.
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: Unknown action\n"));
            return SOC_E_PARAM;
    }
}

}  // namespace

int _field_entry_mtp_reserve(int unit, _field_entry_t *f_ent, const _field_action_t *fa,
                             bool egress) {
    const uint16_t flag = egress ? _FP_ENTRY_MTP_EGR : _FP_ENTRY_MTP_ING;
    // This makes the call repeatable: a part that already holds a reservation in this direction
    // keeps it, and the new parameters are not looked at.
    if ((f_ent->flags & flag) != 0) return SOC_E_NONE;
    int idx = 0;
    SOC_IF_ERROR_RETURN(
        _dsw_esw_mirror_mtp_reserve(unit, int(fa->param0), int(fa->param1), 0, &idx));
    // Flag and index are stored only after the reservation succeeded, so after a failure the part
    // holds nothing and a later release passes it by.
    f_ent->flags |= flag;
    (egress ? f_ent->em_mtp_index : f_ent->im_mtp_index) = uint8_t(idx);
    if (egress) {
        FP_DEBUG(DSW_DBG_NORMAL, ("FP.MirrorEgress: modid=%d, port=%d, mtp_idx=%d\n",
                                  int(fa->param0), int(fa->param1), idx));
    } else {
        FP_DEBUG(DSW_DBG_NORMAL, ("FP.MirrorIngress: modid=%d, port=%d, mtp_idx=%d\n",
                                  int(fa->param0), int(fa->param1), idx));
    }
    return SOC_E_NONE;
}

// Encodes into the caller's buffer and touches no policy table row; tcam_idx serves only the debug
// output.
int _field_rorori_action_get(int unit, _field_entry_t *f_ent, int tcam_idx, _field_action_t *fa,
                             uint32_t *p) {
    if (f_ent == nullptr || fa == nullptr || p == nullptr) return SOC_E_PARAM;
    SAL_ASSERT(fa->action != dswFieldActionMeterConfig);
    // Metering is not encoded as an action: the policy install writes the meter fields from the
    // part's meter after the action list.
    if (fa->action == dswFieldActionMeterConfig) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN _field_rorori_action_get(eid=%d, tcam_idx=0x%x, ", f_ent->eid, tcam_idx));
    SOC_IF_ERROR_RETURN(encode(unit, f_ent, fa, p));
    // Cleared only on success, so an action that failed to encode keeps its dirty state.
    fa->dirty = 0;
    FP_DEBUG(DSW_DBG_VVERBOSE, ("END _field_rorori_action_get()\n"));
    return SOC_E_NONE;
}

namespace {

// Releases the part's ingress (egress) reservation when it holds one, whatever the release
// answers. The index is the one the part kept; its policy row holds the same while installed.
void mtp_unreserve(int unit, _field_entry_t *f_ent, bool egress) {
    const uint16_t flag = egress ? _FP_ENTRY_MTP_EGR : _FP_ENTRY_MTP_ING;
    // The flag, not the index, tells whether a reservation is held. A second release therefore
    // does nothing and cannot give back an index that was reserved for someone else meanwhile.
    if ((f_ent->flags & flag) == 0) return;
    (void)_dsw_esw_mirror_mtp_unreserve(unit, egress ? f_ent->em_mtp_index : f_ent->im_mtp_index);
    // With the flag gone, the next install of a mirror action reserves afresh and does not reuse
    // the old index.
    f_ent->flags &= uint16_t(~flag);
}

}  // namespace

// The policy row is accepted but not read, as the index comes from the part. A part without an
// ingress reservation is no error.
int _field_rorori_ing_mtp_unreserve(int unit, const uint32_t *, _field_entry_t *f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VVERBOSE, ("_field_rorori_ing_mtp_unreserve(eid=%d)\n", f_ent->eid));
    mtp_unreserve(unit, f_ent, false);
    return SOC_E_NONE;
}

int _field_rorori_egr_mtp_unreserve(int unit, const uint32_t *, _field_entry_t *f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VVERBOSE, ("_field_rorori_egr_mtp_unreserve(eid=%d)\n", f_ent->eid));
    mtp_unreserve(unit, f_ent, true);
    return SOC_E_NONE;
}

int _field_rorori_action_remove(int unit, _field_entry_t *f_ent, _field_action_t *fa,
                                int tcam_idx) {
    if (f_ent == nullptr || fa == nullptr) return SOC_E_PARAM;
    const bool egress = fa->action == dswFieldActionMirrorEgress;
    // Only the two mirror actions hold something outside the row; for any other action this
    // returns success and leaves the installed row as it is.
    if (fa->action != 31 && !egress) return SOC_E_NONE;
    uint32_t p[SOC_MAX_MEM_WORDS] = {};
    // The row is read before the release, so a failed read returns with the reservation still held
    // and the row unchanged.
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_POLICY_TABLEm, COPYNO_ALL, tcam_idx, p));
    if (egress) {
        _field_rorori_egr_mtp_unreserve(unit, p, f_ent);
    } else {
        _field_rorori_ing_mtp_unreserve(unit, p, f_ent);
    }
    const uint32_t bits = soc_mem_field32_get(unit, FP_POLICY_TABLEm, p, MIRRORf);
    // Only this direction's bit goes, so the other mirror keeps working: removing the egress
    // mirror from MIRROR 3 leaves 1. The mirror index field keeps its old value.
    put(unit, p, MIRRORf, bits & ~(egress ? 2u : 1u));
    return soc_mem_write(unit, FP_POLICY_TABLEm, COPYNO_ALL, tcam_idx, p);
}

// Releases both directions but does not write the row, whose MIRROR bits stay as they were. If the
// row cannot be read, neither reservation is released.
int _field_rorori_mtp_release(int unit, _field_entry_t *f_ent, int tcam_idx) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("_field_rorori_mtp_release(eid=%d, tcam_idx=%#x)\n", f_ent->eid, tcam_idx));
    uint32_t p[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_POLICY_TABLEm, COPYNO_ALL, tcam_idx, p));
    _field_rorori_ing_mtp_unreserve(unit, p, f_ent);
    _field_rorori_egr_mtp_unreserve(unit, p, f_ent);
    return SOC_E_NONE;
}
