// Port controls and port-table configuration types, frame size, egress MTU, layer-3 MTU and the
// inter-frame gap. The controls turn one chip setting of a port on or off by number; the
// configuration types name PORT_TAB fields for the VLAN and switch controls.
#include "dsw/port/port_ctrl.h"

#include "dsw/port/port.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mac/xaui.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"

namespace {

// The largest 14-bit value is 16383, and 16383 - 4 = 16379.
constexpr int kMtuSizeMax = 16379;  // the 14-bit MTU_SIZE holds size + 4
// Passed in place of a port number when addressing a register that is not per port, such as the
// bridge bitmap.
constexpr int kAnyPort = -10;

// Fields of other members of the family that this chip's PORT_TAB and EGR_PORT lack: the field
// id that names none, which the port table access answers with -16.
constexpr soc_field_t kAbsent = FIELDf;

// Choices of the port table access: bit 0 writes the CPU port's PORT_TAB, bit 1 its IPORT_TABLE.
constexpr int kTabPlain = 0;
constexpr int kTabCpu = 1;
constexpr int kTabBoth = 3;

// Returns the whole register, so that dsw_esw_port_frame_max_set can replace MTU_SIZE and write
// the other bits back unchanged.
int egr_mtu_read(int unit, int port, uint32_t *v) {
    return soc_reg32_read(unit, soc_reg_addr(unit, EGR_MTU_SIZEr, port, 0), v);
}

// The XAUI error-symbol routines answer -16 for a port that is neither VaDur nor 10-gigabit.
bool xaui_port(int unit, int port) {
    return IS_HG_PORT(unit, port) || IS_XE_PORT(unit, port);
}

// Sets or clears one port's bit in a bitmap spread over one or two registers. Port 35 is bit 3 of
// word 1, since 35 / 32 = 1 and 35 % 32 = 3.
int bridge_bitmap_set(int unit, int port, int value) {
    uint32_t lo = 0, hi = 0;
    const bool has_hi = soc_feature(unit, soc_feature_register_hi);
    SOC_IF_ERROR_RETURN(
        soc_reg32_read(unit, soc_reg_addr(unit, PORT_BRIDGE_BMAPr, kAnyPort, 0), &lo));
    // Word 1 stays 0 where the chip has no high register, so the membership test below still gets
    // a full bitmap.
    uint32_t word[2] = {soc_reg_field_get(unit, PORT_BRIDGE_BMAPr, lo, BITMAPf), 0};
    if (has_hi) {
        SOC_IF_ERROR_RETURN(
            soc_reg32_read(unit, soc_reg_addr(unit, PORT_BRIDGE_BMAP_HIr, kAnyPort, 0), &hi));
        word[1] = soc_reg_field_get(unit, PORT_BRIDGE_BMAP_HIr, hi, BITMAPf);
    }
    const bool set = _dsw_pbmp_member(pbmp_t{{word[0], word[1]}}, port);
    // Nothing is written when the bit already has the wanted state. The XOR below depends on this
    // return: it flips the bit, which is right only because the bit is known to differ.
    if (set == (value != 0)) return SOC_E_NONE;
    word[port / 32] ^= 1u << (port % 32);
    soc_reg_field_set(unit, PORT_BRIDGE_BMAPr, &lo, BITMAPf, word[0]);
    SOC_IF_ERROR_RETURN(
        soc_reg32_write(unit, soc_reg_addr(unit, PORT_BRIDGE_BMAPr, kAnyPort, 0), lo));
    if (!has_hi) return SOC_E_NONE;
    soc_reg_field_set(unit, PORT_BRIDGE_BMAP_HIr, &hi, BITMAPf, word[1]);
    return soc_reg32_write(unit, soc_reg_addr(unit, PORT_BRIDGE_BMAP_HIr, kAnyPort, 0), hi);
}

// The 10-gigabit MAC's pass of control frames (MAC_RXCTRL.RXPASSCTRL): this chip's description
// has no such register, so the answer is -16.
int rxpassctrl_set(int unit, int, int) {
    return SOC_REG_IS_VALID(unit, MAC_RXCTRLr) ? SOC_E_INTERNAL : SOC_E_UNAVAIL;
}
// The value pointer is never written, so the caller's variable keeps what it held.
int rxpassctrl_get(int unit, int, int *) {
    return SOC_REG_IS_VALID(unit, MAC_RXCTRLr) ? SOC_E_INTERNAL : SOC_E_UNAVAIL;
}

// Serves both directions: control_set passes the new value and a null result pointer, control_get
// the reverse. Neither pointer is used, so the nulls do no harm.
int efp_filter(int unit, int, const int *, int *) {
    // EGR_PORT has no EFP_FILTER_ENABLE here.
    return soc_reg_field_valid(unit, EGR_PORTr, kAbsent) ? SOC_E_INTERNAL : SOC_E_UNAVAIL;
}

// The PORT_TAB field of control types 7 to 10 (layer 3 and IP multicast).
soc_field_t l3_field(int type) {
    // The type is not checked here; the case labels of the callers keep it within 7 to 10. Type 8
    // gives index 1, V6L3_ENABLE, while types 9 and 10 give kAbsent and so end in -16.
    static constexpr soc_field_t kFields[] = {V4L3_ENABLEf, V6L3_ENABLEf, kAbsent, kAbsent};
    return kFields[type - 7];
}

// Most types are switches and take the value reduced to 0 or 1, so 5 counts as 1. Types 5 and 18
// hand the value on as given, and type 6 ignores it.
int control_set(int unit, int port, int type, int value) {
    const int on = value != 0 ? 1 : 0;
    switch (type) {
        case 0: {
            if (!_dsw_chip_in(unit, CHIP_DOV3) ||
                !(IS_E_PORT(unit, port) || IS_CPU_PORT(unit, port))) {
                return SOC_E_UNAVAIL;
            }
            // The table's result is held back because chips with the source-trunk bridge bitmap
            // need that updated too. The bitmap is handled whatever the table answered, and its
            // error is returned ahead of the table's.
            const int rv = _dsw_esw_port_tab_set(unit, port, kTabCpu, PORT_BRIDGEf, on);
            if (!soc_feature(unit, soc_feature_src_trunk_port_bridge)) return rv;
            SOC_IF_ERROR_RETURN(bridge_bitmap_set(unit, port, on));
            return rv;
        }
        case 5:
            return _dsw_chip_in(unit, CHIP_DOV3)
                       ? _dsw_esw_port_err_sym_detect_set(unit, port, value)
                       : SOC_E_UNAVAIL;
        // Setting this type stores nothing: it reads the error-symbol count and drops it, so the
        // caller sees only the status of that read.
        case 6: {
            uint32_t count = 0;
            if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
            return _dsw_esw_port_err_sym_count_get(unit, port, &count);
        }
        case 7:
        case 8:
        case 9:
        case 10:
            if (!_dsw_chip_in(unit, CHIP_DOV3) || IS_ST_PORT(unit, port)) return SOC_E_UNAVAIL;
            return _dsw_esw_port_tab_set(unit, port, kTabCpu, l3_field(type), on);
        case 14: {
            int rv = SOC_E_UNAVAIL;
            if (_dsw_chip_in(unit, CHIP_DOV3) && IS_E_PORT(unit, port)) {
                rv = _dsw_esw_port_tab_set(unit, port, kTabPlain, PASS_CONTROL_FRAMESf, on);
            }
            // Tested last, so for a 10-gigabit port the MAC's answer replaces that of the table.
            if (IS_XE_PORT(unit, port)) rv = rxpassctrl_set(unit, port, on);
            return rv;
        }
        case 15:
            return _dsw_esw_port_tab_set(unit, port, kTabBoth, kAbsent, on);
        case 16:
            return _dsw_esw_port_tab_set(unit, port, kTabBoth, FILTER_ENABLEf, on);
        case 17:
            return efp_filter(unit, port, &on, nullptr);
        case 18:
            // The switch goes to the MAC driver as its control number 0; control_get reads the
            // same number back.
            return _dsw_mac_call<&mac_driver_t::md_control_set>(unit, port, 0, uint32_t(value));
        case 19:
            return _dsw_esw_port_tab_set(unit, port, kTabBoth, kAbsent, on);
        default:
            return SOC_E_UNAVAIL;
    }
}

// Types 6 and 18 read into a local and store *value only on success, so a failed read does not
// disturb the caller's variable. An unknown type leaves it alone as well.
int control_get(int unit, int port, int type, int *value) {
    switch (type) {
        case 0:
            if (!_dsw_chip_in(unit, CHIP_DOV3) || IS_ST_PORT(unit, port)) return SOC_E_UNAVAIL;
            return _dsw_esw_port_tab_get(unit, port, PORT_BRIDGEf, value);
        case 5:
            return _dsw_chip_in(unit, CHIP_DOV3)
                       ? _dsw_esw_port_err_sym_detect_get(unit, port, value)
                       : SOC_E_UNAVAIL;
        case 6: {
            if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_UNAVAIL;
            uint32_t count = 0;
            const int rv = _dsw_esw_port_err_sym_count_get(unit, port, &count);
            if (rv >= 0) *value = int(count);
            return rv;
        }
        case 7:
        case 8:
        case 9:
        case 10:
            if (!_dsw_chip_in(unit, CHIP_DOV3) || IS_ST_PORT(unit, port)) return SOC_E_UNAVAIL;
            return _dsw_esw_port_tab_get(unit, port, l3_field(type), value);
        case 14:
            // A 10-gigabit port reports its MAC; an Ethernet port the PORT_TAB field its setter
            // writes.
            if (IS_XE_PORT(unit, port)) return rxpassctrl_get(unit, port, value);
            if (_dsw_chip_in(unit, CHIP_DOV3) && IS_E_PORT(unit, port)) {
                return _dsw_esw_port_tab_get(unit, port, PASS_CONTROL_FRAMESf, value);
            }
            return SOC_E_UNAVAIL;
        case 15:
            return _dsw_esw_port_tab_get(unit, port, kAbsent, value);
        case 16:
            return _dsw_esw_port_tab_get(unit, port, FILTER_ENABLEf, value);
        case 17:
            return efp_filter(unit, port, nullptr, value);
        case 18: {
            uint32_t v = 0;
            const int rv = _dsw_mac_call<&mac_driver_t::md_control_get>(unit, port, 0, &v);
            if (rv >= 0) *value = int(v);
            return rv;
        }
        case 19:
            return _dsw_esw_port_tab_get(unit, port, kAbsent, value);
        default:
            return SOC_E_UNAVAIL;
    }
}

// PORT_TAB fields of the configuration types 0 to 17 (15, the VaDur trunk, is two fields).
constexpr soc_field_t kConfigFields[] = {kAbsent,
                                         kAbsent,
                                         kAbsent,
                                         VLAN_PRECEDENCEf,
                                         kAbsent,
                                         MAC_BASED_VID_ENABLEf,
                                         SUBNET_BASED_VID_ENABLEf,
                                         kAbsent,
                                         kAbsent,
                                         kAbsent,
                                         kAbsent,
                                         kAbsent,
                                         kAbsent,
                                         CFI_AS_CNGf,
                                         NNI_PORTf,
                                         kAbsent,
                                         ALLOW_SRC_MODf,
                                         kAbsent};
// A type is its position in the list, so entries must keep their order. The 18 entries make 0 to
// 17 the valid range, and an entry added at the end widens it by itself.
constexpr int kConfigTypes = int(sizeof(kConfigFields) / sizeof(kConfigFields[0]));
// This type is stored inverted: the set and get functions both swap 0 and 1 around the table
// access.
constexpr int kConfigUrpfCheck = 1;
// Handled apart from the list. Its kAbsent entry there is only a placeholder that keeps type 16 at
// index 16.
constexpr int kConfigVadurTrunk = 15;

}  // namespace

namespace {

// A XAUI operation of a VaDur or 10-gigabit port under the port lock; -16 for other ports.
template <typename F>
int xaui_op(int unit, int port, F op) {
    // The port kind is tested before the lock is taken, so a refused port never runs the
    // operation.
    if (!xaui_port(unit, port)) return SOC_E_UNAVAIL;
    return _dsw_with_port_lock(unit, op);
}

}  // namespace

int _dsw_esw_port_err_sym_detect_set(int unit, int port, int enable) {
    soc_cm_debug(DK_CM_PORT, "_dsw_esw_port_err_sym_detect_set: u=%d p=%d enable=%d\n", unit, port,
                 enable);
    return xaui_op(unit, port, [&] { return soc_xaui_err_sym_detect_set(unit, port, enable); });
}

// status has to point at a readable int even for a refused port, because the trace prints it
// whatever the outcome.
int _dsw_esw_port_err_sym_detect_get(int unit, int port, int *status) {
    const int rv =
        xaui_op(unit, port, [&] { return soc_xaui_err_sym_detect_get(unit, port, status); });
    soc_cm_debug(DK_CM_PORT, "_dsw_esw_port_err_sym_detect_get: u=%d p=%d status=%d\n", unit, port,
                 *status);
    return rv;
}

// Checks the port itself, unlike the two detect functions, which rely on their caller for that.
// The trace prints the count even after a refusal, so callers start it at 0.
int _dsw_esw_port_err_sym_count_get(int unit, int port, uint32_t *count) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const int rv = xaui_op(unit, port, [&] { return soc_xaui_err_sym_count(unit, port, count); });
    soc_cm_debug(DK_CM_PORT, "_dsw_esw_port_err_sym_count_get: u=%d p=%d count=%d\n", unit, port,
                 int(*count));
    return rv;
}

// The port is checked before the type is looked at, so a bad port is reported as such even with an
// unknown type. In the trace the number after rv= is the value, and the type follows the colon.
int dsw_esw_port_control_set(int unit, int port, int type, int value) {
    soc_cm_debug(DK_CM_PORT, "dsw_port_control_set: u=%d p=%d rv=%d : %d\n", unit, port, value,
                 type);
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return control_set(unit, port, type, value);
}

// value must not be null, and should be initialised: the trace prints it even when the read
// failed, and then it may still hold what the caller put there.
int dsw_esw_port_control_get(int unit, int port, int type, int *value) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const int rv = control_get(unit, port, type, value);
    soc_cm_debug(DK_CM_PORT, "dsw_port_control_get: u=%d p=%d v=%d\n", unit, port, *value);
    return rv;
}

// An out-of-range type answers SOC_E_INTERNAL, where the controls above answer -16. Other types
// except 15 go to one field in both PORT_TAB and the CPU port's IPORT_TABLE: type 3 with value 1
// sets VLAN_PRECEDENCE.
int _dsw_esw_port_config_set(int unit, int port, int type, int value) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (type < 0 || type >= kConfigTypes) return SOC_E_INTERNAL;
    // A value of 0 becomes 1, and a nonzero one, 1 or 5 alike, becomes 0.
    if (type == kConfigUrpfCheck) value = value == 0 ? 1 : 0;
    if (type != kConfigVadurTrunk) {
        return _dsw_esw_port_tab_set(unit, port, kTabBoth, kConfigFields[type], value);
    }
    // A negative value takes the port out of its trunk by clearing both fields. Otherwise the
    // trunk number is written before the flag that turns membership on, so the flag is not set
    // without a number in place. Here both fields are kAbsent, so the first access ends the call
    // with -16.
    if (value < 0) {
        SOC_IF_ERROR_RETURN(_dsw_esw_port_tab_set(unit, port, kTabBoth, kAbsent, 0));
        return _dsw_esw_port_tab_set(unit, port, kTabBoth, kAbsent, 0);
    }
    SOC_IF_ERROR_RETURN(_dsw_esw_port_tab_set(unit, port, kTabBoth, kAbsent, value));
    return _dsw_esw_port_tab_set(unit, port, kTabBoth, kAbsent, 1);
}

int _dsw_esw_port_config_get(int unit, int port, int type, int *value) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (type < 0 || type >= kConfigTypes) return SOC_E_INTERNAL;
    // Mirrors the setter: the membership flag is read first, and a clear flag is reported as -1,
    // the negative value that the setter takes as leaving the trunk.
    if (type == kConfigVadurTrunk) {
        int trunk = 0;
        SOC_IF_ERROR_RETURN(_dsw_esw_port_tab_get(unit, port, kAbsent, &trunk));
        if (trunk == 0) {
            *value = -1;
            return SOC_E_NONE;
        }
        return _dsw_esw_port_tab_get(unit, port, kAbsent, value);
    }
    SOC_IF_ERROR_RETURN(_dsw_esw_port_tab_get(unit, port, kConfigFields[type], value));
    // Undoes the setter's swap, and only after a successful read, so an error never reports an
    // inverted leftover.
    if (type == kConfigUrpfCheck) *value = *value == 0 ? 1 : 0;
    return SOC_E_NONE;
}

// Frame size: the MAC takes the size, EGR_MTU_SIZE the size + 4. A size outside 0..16379 is
// refused first: the 14-bit field could not hold it, and a wider value trips the field setter's
// assertion, which restarts the board.
int dsw_esw_port_frame_max_set(int unit, int port, int size) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (size < 0 || size > kMtuSizeMax) return SOC_E_PARAM;
    // The MAC goes first, and a refusal there leaves EGR_MTU_SIZE untouched. If the register
    // access below fails instead, the MAC keeps the new size. Chips outside CHIP_DOV3 need only
    // the MAC step.
    SOC_IF_ERROR_RETURN(_dsw_mac_call<&mac_driver_t::md_frame_max_set>(unit, port, size));
    if (!_dsw_chip_in(unit, CHIP_DOV3)) return SOC_E_NONE;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(egr_mtu_read(unit, port, &v));
    // A size of 1518 is stored as 1522, and the largest size, 16379, as 16383, which just fills
    // the field.
    soc_reg_field_set(unit, EGR_MTU_SIZEr, &v, MTU_SIZEf, uint32_t(size + 4));
    return soc_reg32_write(unit, soc_reg_addr(unit, EGR_MTU_SIZEr, port, 0), v);
}

// Reads the MAC, not EGR_MTU_SIZE, so the result is the size as it was set, without the extra 4.
int dsw_esw_port_frame_max_get(int unit, int port, int *size) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return _dsw_mac_call<&mac_driver_t::md_frame_max_get>(unit, port, size);
}

// The layer-3 MTU needs EGR_MTU_SIZE.L3_MTU_SIZE (egr_l3_mtu), which this chip lacks.
int dsw_esw_port_l3_mtu_set(int unit, int port, int) {
    // The feature test comes before the port check, so without the feature even an invalid port
    // gets -16 and not a port error.
    if (!soc_feature(unit, soc_feature_egr_l3_mtu)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

int dsw_esw_port_l3_mtu_get(int unit, int port, int *) {
    if (!soc_feature(unit, soc_feature_egr_l3_mtu)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return SOC_E_UNAVAIL;
}

// The gap is given in bit times for one pair of speed and duplex. Only the port is checked here;
// the other arguments reach the MAC driver as they are.
int dsw_esw_port_ifg_set(int unit, int port, int speed, int duplex, int bit_times) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return _dsw_mac_call<&mac_driver_t::md_ifg_set>(unit, port, speed, duplex, bit_times);
}

// speed and duplex are inputs that select which gap to read, not results; only bit_times is handed
// over for the driver to fill.
int dsw_esw_port_ifg_get(int unit, int port, int speed, int duplex, int *bit_times) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return _dsw_mac_call<&mac_driver_t::md_ifg_get>(unit, port, speed, duplex, bit_times);
}
