// VLAN controls: switch-wide settings of VLAN classification and shared learning, per-port
// lookups and their precedence (port-table settings of the port module), and the per-VLAN
// control record, which this chip does not offer.
#include "dsw/debug.h"
#include "dsw/port/port.h"
#include "dsw/port/port_ctrl.h"
#include "dsw/vlan/vlan.h"
#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/reg.h"

namespace {

constexpr int kAnyPort = -10;  // the address of a chip-wide register

// Port settings of the port module.
constexpr int kSettingPrecedence = 3;
constexpr int kSettingMacLookup = 5;
constexpr int kSettingSubnetLookup = 6;

constexpr int kUnknownVlanToCpu = 24;  // the switch control of "dropunknown"

enum {
    kDropUnknown = 0,
    kPreferIp4 = 1,
    kPreferMac = 2,
    kShared = 3,
    kSharedId = 4,
};

enum {
    kPortPreferIp4 = 0,
    kPortPreferMac = 1,
    kPortLookupMac = 8,
    kPortLookupIp = 9,
};

const soc_ptype_t &ether(int unit) {
    return SOC_INFO(unit).ether;
}

// A setting made on every Ethernet port, unless the first already holds it.
int ether_setting_set(int unit, int setting, int value) {
    if (ether(unit).num == 0) return SOC_E_NONE;
    int cur = 0;
    SOC_IF_ERROR_RETURN(_dsw_esw_port_config_get(unit, ether(unit).port[0], setting, &cur));
    if (cur == value) return SOC_E_NONE;
    for (int i = 0; i < ether(unit).num; ++i) {
        SOC_IF_ERROR_RETURN(_dsw_esw_port_config_set(unit, ether(unit).port[i], setting, value));
    }
    return SOC_E_NONE;
}

int ether_setting_get(int unit, int setting, int *value) {
    if (ether(unit).num == 0) return SOC_E_PORT;
    return _dsw_esw_port_config_get(unit, ether(unit).port[0], setting, value);
}

// A field of VLAN_CTRL, and then of EGR_CONFIG, written only when VLAN_CTRL changes.
int learn_field_set(int unit, soc_field_t field, uint32_t value) {
    const uint32_t addr = soc_reg_addr(unit, VLAN_CTRLr, kAnyPort, 0);
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(soc_reg32_read(unit, addr, &v));
    const uint32_t old = v;
    soc_reg_field_set(unit, VLAN_CTRLr, &v, field, value);
    if (v == old) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(soc_reg32_write(unit, addr, v));
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_NONE;
    return soc_reg_field32_modify(unit, EGR_CONFIGr, kAnyPort, field, value);
}

int learn_field_get(int unit, soc_field_t field, int *value) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(_dsw_reg_field_read(unit, VLAN_CTRLr, kAnyPort, field, &v));
    *value = int(v);
    return SOC_E_NONE;
}

}  // namespace

int dsw_esw_vlan_control_set(int unit, int type, int arg) {
    DSW_DEBUG(DSW_DBG_VLAN | DSW_DBG_VERBOSE,
              ("VLAN %d: control set: type %d, arg %d\n", unit, type, arg));
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    switch (type) {
        case kDropUnknown:
            return dsw_switch_control_set(unit, kUnknownVlanToCpu, arg);
        case kPreferIp4:
            return ether_setting_set(unit, kSettingPrecedence, arg != 0 ? 1 : 0);
        case kPreferMac:
            return ether_setting_set(unit, kSettingPrecedence, arg == 0 ? 1 : 0);
        case kShared:
            return learn_field_set(unit, USE_LEARN_VIDf, arg != 0 ? 1 : 0);
        case kSharedId:
            // A VLAN id that LEARN_VID cannot hold is refused: the field setter would assert.
            if (arg < 0 || arg > 0xfff) return SOC_E_PARAM;
            return learn_field_set(unit, LEARN_VIDf, uint32_t(arg));
        default:
            // Translation needs vlan_translation, ignoring packet tags ignore_pkt_tag: absent.
            return SOC_E_UNAVAIL;
    }
}

int dsw_esw_vlan_control_get(int unit, int type, int *arg) {
    if (arg == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_ZIR)) return SOC_E_UNAVAIL;
    switch (type) {
        case kDropUnknown:
            return dsw_switch_control_get(unit, kUnknownVlanToCpu, arg);
        case kPreferIp4:
            return ether_setting_get(unit, kSettingPrecedence, arg);
        case kPreferMac: {
            int v = 0;
            SOC_IF_ERROR_RETURN(ether_setting_get(unit, kSettingPrecedence, &v));
            *arg = v ? 0 : 1;
            return SOC_E_NONE;
        }
        case kShared:
            return learn_field_get(unit, USE_LEARN_VIDf, arg);
        case kSharedId:
            return learn_field_get(unit, LEARN_VIDf, arg);
        default:
            return SOC_E_UNAVAIL;
    }
}

static int _dsw_vlan_control_port_set_one(int unit, int port, int type, int arg) {
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    switch (type) {
        case kPortPreferIp4:
            return _dsw_esw_port_config_set(unit, port, kSettingPrecedence, arg != 0 ? 1 : 0);
        case kPortPreferMac:
            return _dsw_esw_port_config_set(unit, port, kSettingPrecedence, arg == 0 ? 1 : 0);
        case kPortLookupMac:
            return _dsw_esw_port_config_set(unit, port, kSettingMacLookup, arg != 0 ? 1 : 0);
        case kPortLookupIp:
            return _dsw_esw_port_config_set(unit, port, kSettingSubnetLookup, arg != 0 ? 1 : 0);
        default:
            // Translation needs vlan_translation; the inner-priority, TPID-verify and TPID-select
            // controls are those of varav chips.
            return SOC_E_UNAVAIL;
    }
}

int dsw_esw_vlan_control_port_set(int unit, int port, int type, int arg) {
    if (port != -1) return _dsw_vlan_control_port_set_one(unit, port, type, arg);
    for (int i = 0; i < ether(unit).num; ++i) {
        SOC_IF_ERROR_RETURN(_dsw_vlan_control_port_set_one(unit, ether(unit).port[i], type, arg));
    }
    return SOC_E_NONE;
}

int dsw_esw_vlan_control_port_get(int unit, int port, int type, int *arg) {
    if (arg == nullptr) return SOC_E_PARAM;
    if (!_dsw_chip_in(unit, CHIP_DOV3_FAMILIES)) return SOC_E_UNAVAIL;
    int v = 0;
    switch (type) {
        case kPortPreferIp4:
            return _dsw_esw_port_config_get(unit, port, kSettingPrecedence, arg);
        case kPortPreferMac:
            SOC_IF_ERROR_RETURN(_dsw_esw_port_config_get(unit, port, kSettingPrecedence, &v));
            *arg = v ? 0 : 1;
            return SOC_E_NONE;
        case kPortLookupMac:
            return _dsw_esw_port_config_get(unit, port, kSettingMacLookup, arg);
        case kPortLookupIp:
            return _dsw_esw_port_config_get(unit, port, kSettingSubnetLookup, arg);
        default:
            return SOC_E_UNAVAIL;
    }
}

// The per-VLAN control record needs the feature vlan_ctrl, which this chip lacks.
int dsw_esw_vlan_control_vlan_set(int unit, dsw_vlan_t vlan, dsw_vlan_control_vlan_t) {
    if (!dsw_vlan_info[unit].init) return SOC_E_INIT;
    if (vlan == 0 || vlan > 4095) return SOC_E_BADID;
    return SOC_E_UNAVAIL;
}

int dsw_esw_vlan_control_vlan_get(int unit, dsw_vlan_t vlan, dsw_vlan_control_vlan_t *) {
    if (!dsw_vlan_info[unit].init) return SOC_E_INIT;
    if (vlan == 0 || vlan > 4095) return SOC_E_BADID;
    return SOC_E_UNAVAIL;
}
