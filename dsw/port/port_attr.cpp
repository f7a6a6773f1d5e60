// The remaining per-port attributes: colour by packet priority and by CFI, the priority maps,
// back-pressure jamming, trunk hash selection, routed-packet modifications, forced forwarding,
// the inner tag of egress double tagging, port classes and the MAC fault flags.
#include "dsw/port/port.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/reg.h"

namespace {

// The first three are the colours callers use, the last two the codes stored in the CNG fields.
// The numbers differ, so they must pass through color_encode and color_decode: yellow is 1 to a
// caller but 3 in the register, and red is 2 to a caller but 1 in the register.
constexpr int kColorGreen = 0;
constexpr int kColorYellow = 1;
constexpr int kColorRed = 2;
constexpr int kCodeYellow = 3;
constexpr int kCodeRed = 1;

// Outside the CHIP_DOV3 group every colour is stored as 0. Within it, any value other than green
// or yellow takes the red code.
uint32_t color_encode(int unit, int color) {
    if (!_dsw_chip_in(unit, CHIP_DOV3) || color == kColorGreen) return 0;
    return color == kColorYellow ? kCodeYellow : kCodeRed;
}

// Reverses color_encode: 3 gives yellow and 1 gives red. Code 2, which the encoder does not
// produce, also reads as red.
int color_decode(int unit, uint32_t code) {
    if (!_dsw_chip_in(unit, CHIP_DOV3) || code == 0) return kColorGreen;
    return code == kCodeYellow ? kColorYellow : kColorRed;
}

// Indexed directly by packet priority, so callers must have limited it to 0 to 7 first.
const soc_field_t kPriorityCng[8] = {PRIORITY0_CNGf, PRIORITY1_CNGf, PRIORITY2_CNGf,
                                     PRIORITY3_CNGf, PRIORITY4_CNGf, PRIORITY5_CNGf,
                                     PRIORITY6_CNGf, PRIORITY7_CNGf};

// Stores the code in the field of the port's CNG_MAP, written only when it changes.
int cng_field_set(int unit, int port, soc_field_t field, uint32_t code) {
    return _dsw_reg_field_update(unit, CNG_MAPr, port, field, code);
}

// Reads the port's CNG_MAP and turns the field's code back into a colour. If the read fails,
// *color is left as it was.
int cng_field_get(int unit, int port, soc_field_t field, int *color) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, CNG_MAPr, port, 0), &v));
    *color = color_decode(unit, soc_reg_field_get(unit, CNG_MAPr, v, field));
    return SOC_E_NONE;
}

// The L3 modification bits and their fields.
const soc_field_t kL3Mods[4] = {L3_UC_SA_DISABLEf, L3_UC_DA_DISABLEf, L3_UC_TTL_DISABLEf,
                                L3_UC_VLAN_DISABLEf};

// Ports in the st group keep these bits in a different register. Setter and getter both choose
// through this helper, so they always address the same one.
soc_reg_t l3_mods_reg(int unit, int port) {
    return IS_ST_PORT(unit, port) ? IEGR_PORT_L3UC_MODSr : EGR_PORT_L3UC_MODSr;
}

// Both conditions count: the JAM field must exist in GE_PORT_CONFIG, and the unit must not have
// the unimac feature, which rules jamming out even where the field is present.
bool jam_available(int unit) {
    return !soc_feature(unit, soc_feature_unimac) &&
           soc_reg_field_valid(unit, GE_PORT_CONFIGr, JAM_ENf);
}

}  // namespace

// The feature and the priority range are tested before the port, so a unit without colour support
// answers SOC_E_UNAVAIL even for a bad port. Priority 3 with yellow writes code 3 to
// PRIORITY3_CNG.
int dsw_esw_port_priority_color_set(int unit, int port, int prio, int color) {
    if (!soc_feature(unit, soc_feature_color)) return SOC_E_UNAVAIL;
    if (prio < 0 || prio > 7) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return cng_field_set(unit, port, kPriorityCng[prio], color_encode(unit, color));
}

int dsw_esw_port_priority_color_get(int unit, int port, int prio, int *color) {
    if (!soc_feature(unit, soc_feature_color)) return SOC_E_UNAVAIL;
    if (prio < 0 || prio > 7) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return cng_field_get(unit, port, kPriorityCng[prio], color);
}

// Here the port is checked before the feature, the reverse of the priority variant, so a bad port
// is reported as such even without colour support.
int dsw_esw_port_cfi_color_set(int unit, int port, int cfi, int color) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!soc_feature(unit, soc_feature_color)) return SOC_E_UNAVAIL;
    if (SOC_INFO(unit).chip & CHIP_RIV56224) return SOC_E_UNAVAIL;  // ING_PRI_CNG_MAP chips
    // Any nonzero cfi selects the CFI1 field; cfi 1 with red stores code 1 in CFI1_CNG.
    return cng_field_set(unit, port, cfi ? CFI1_CNGf : CFI0_CNGf, color_encode(unit, color));
}

int dsw_esw_port_cfi_color_get(int unit, int port, int cfi, int *color) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!soc_feature(unit, soc_feature_color)) return SOC_E_UNAVAIL;
    // Refuses the same chips as the setter, so a colour that cannot be set is not reported either.
    if (SOC_INFO(unit).chip & CHIP_RIV56224) return SOC_E_UNAVAIL;
    return cng_field_get(unit, port, cfi ? CFI1_CNGf : CFI0_CNGf, color);
}

// The priority maps live in ING_PRI_CNG_MAP and EGR_PRI_CNG_MAP, which this chip lacks.
int dsw_esw_port_vlan_priority_map_set(int unit, int port, int, int, int, int) {
    // The check comes first so that an invalid unit or port gets its own error code; a valid one
    // gets SOC_E_UNAVAIL. The other map routines below follow the same order, and the getters
    // leave their outputs unwritten.
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_vlan_priority_map_get(int unit, int port, int, int, int *, int *) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_vlan_priority_unmap_set(int unit, int port, int, int, int, int) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_vlan_priority_unmap_get(int unit, int port, int, int, int *, int *) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

// Changes one field by read, modify and write, so the rest of GE_PORT_CONFIG keeps its value.
int dsw_esw_port_jam_set(int unit, int port, int enable) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // Where jamming does not apply, switching it off already holds and succeeds, while switching
    // it on is a configuration error.
    if (!IS_E_PORT(unit, port) || !_dsw_chip_in(unit, CHIP_DOV3))
        return enable ? SOC_E_CONFIG : SOC_E_NONE;
    if (!jam_available(unit)) return SOC_E_UNAVAIL;
    const uint32_t addr = soc_reg_addr(unit, GE_PORT_CONFIGr, port, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    // Reduced to 0 or 1 so that it can be compared with the field: an enable of 5 counts as 1, and
    // a port already jamming needs no write.
    const uint32_t want = enable ? 1 : 0;
    if (soc_reg_field_get(unit, GE_PORT_CONFIGr, v, JAM_ENf) == want) return SOC_E_NONE;
    soc_reg_field_set(unit, GE_PORT_CONFIGr, &v, JAM_ENf, want);
    return soc_reg32_write(unit, addr, v);
}

int dsw_esw_port_jam_get(int unit, int port, int *enable) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // Matches the setter, which accepts "off" for these ports: they read as not jamming instead of
    // giving an error.
    if (!IS_E_PORT(unit, port) || !_dsw_chip_in(unit, CHIP_DOV3)) {
        *enable = 0;
        return SOC_E_NONE;
    }
    if (!jam_available(unit)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, soc_reg_addr(unit, GE_PORT_CONFIGr, port, 0), &v));
    *enable = int(soc_reg_field_get(unit, GE_PORT_CONFIGr, v, JAM_ENf));
    return SOC_E_NONE;
}

// Trunk hash selection needs port_trunk_index, which this chip lacks; the port is not looked at.
int dsw_esw_port_trunk_index_set(int unit, int, int) {
    // The feature flag only selects the error code; neither outcome stores a selection.
    return soc_feature(unit, soc_feature_port_trunk_index) ? SOC_E_INTERNAL : SOC_E_UNAVAIL;
}

int dsw_esw_port_trunk_index_get(int unit, int, int *) {
    return soc_feature(unit, soc_feature_port_trunk_index) ? SOC_E_INTERNAL : SOC_E_UNAVAIL;
}

// Maps flag bits 0 to 3 to the SA, DA, TTL and VLAN disable fields. All four are rewritten on each
// call, so the flags are the complete new state, not an addition: 0x5 sets SA and TTL and clears
// DA and VLAN. Higher bits are ignored.
int dsw_esw_port_l3_modify_set(int unit, int port, uint32_t flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    const soc_reg_t reg = l3_mods_reg(unit, port);
    const uint32_t addr = soc_reg_addr(unit, reg, port, 0);
    uint64_t v = 0;
    // The value is handled as 64 bits, which lets one code path serve either register that
    // l3_mods_reg may return.
    SOC_IF_ERROR_RETURN(soc_reg_read(unit, reg, addr, &v));
    for (int bit = 0; bit < 4; ++bit) {
        soc_reg64_field32_set(unit, reg, &v, kL3Mods[bit], (flags >> bit) & 1u);
    }
    return soc_reg_write(unit, reg, addr, v);
}

// Rebuilds the setter's flag layout from the four fields, so TTL and VLAN set read back as 0xc.
// *flags is written only after the register read succeeds.
int dsw_esw_port_l3_modify_get(int unit, int port, uint32_t *flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
    const soc_reg_t reg = l3_mods_reg(unit, port);
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read(unit, reg, soc_reg_addr(unit, reg, port, 0), &v));
    *flags = 0;
    for (int bit = 0; bit < 4; ++bit) {
        if (soc_reg64_field32_get(unit, reg, v, kL3Mods[bit])) *flags |= 1u << bit;
    }
    return SOC_E_NONE;
}

// IPMC modifications are refused on this chip (its own chip flag).
int dsw_esw_port_ipmc_modify_set(int unit, int port, uint32_t) {
    // The chip test precedes the port check, so on a refused chip the port number makes no
    // difference to the answer.
    if (!_dsw_chip_in(unit, CHIP_DOV3) || (SOC_INFO(unit).chip & CHIP_DIR56218))
        return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_ipmc_modify_get(int unit, int port, uint32_t *) {
    if (!_dsw_chip_in(unit, CHIP_DOV3) || (SOC_INFO(unit).chip & CHIP_DIR56218))
        return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

// Forced forwarding needs force_forward, which this chip lacks.
int dsw_esw_port_force_forward_set(int unit, int port, int, int) {
    // Without the feature the port is not examined; with it, a bad port is reported before the
    // refusal.
    if (!soc_feature(unit, soc_feature_force_forward)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_force_forward_get(int unit, int port, int *, int *) {
    if (!soc_feature(unit, soc_feature_force_forward)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

// The inner tag of egress double tagging: EGR_SRC_PORT of varav chips only.
int dsw_esw_port_vlan_inner_tag_set(int unit, int port, uint16_t) {
    // An invalid port is distinguished from a valid one, which gets SOC_E_UNAVAIL; the tag value
    // is not used.
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_vlan_inner_tag_get(int unit, int port, uint16_t *) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

// Port classes: neither PORT_TAB.VFP_PORT_GROUP_ID nor EGR_PORT.EGR_PORT_GROUP_ID exists here.
int dsw_esw_port_class_set(int unit, int port, int pclass, uint32_t) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // Classes 0 and 1 are known but unsupported, so they give SOC_E_UNAVAIL; any other number,
    // such as 2, is a bad parameter.
    return pclass == 0 || pclass == 1 ? SOC_E_UNAVAIL : SOC_E_PARAM;
}

int dsw_esw_port_class_get(int unit, int port, int pclass, uint32_t *pclass_id) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    // Tested before the class number, so a null output gives SOC_E_PARAM even for class 0 or 1. A
    // non-null output is not written.
    if (pclass_id == nullptr) return SOC_E_PARAM;
    return pclass == 0 || pclass == 1 ? SOC_E_UNAVAIL : SOC_E_PARAM;
}

// Unlike the refusals above, this succeeds with zero flags for a valid port. Zero therefore means
// that no fault is reported, not that the MAC was examined.
int dsw_esw_port_fault_get(int unit, int port, uint32_t *flags) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    *flags = 0;
    // No MAC fault status on this chip (bigmac_fault_stat).
    return SOC_E_NONE;
}
