// The 10/100 Mb/s MAC driver: the FE and station-address registers of a port.
//
// Units outside the two DOV3 chip classes drive gigabit-group ports through GTH_ twins of these
// registers and use fields this chip lacks; their description is not held here, so every unit
// takes the FE registers.
#include "soc/mac/mac_fe.h"

#include <climits>

#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mac/mac.h"
#include "soc/mac/mac_reg.h"
#include "soc/phy/link.h"

const mac_driver_t soc_mac_fe = {
    .drv_name = "10Mb/100Mb MAC Driver",
    .md_init = mac_fe_init,
    .md_enable_set = mac_fe_enable_set,
    .md_enable_get = mac_fe_enable_get,
    .md_duplex_set = mac_fe_duplex_set,
    .md_duplex_get = mac_fe_duplex_get,
    .md_speed_set = mac_fe_speed_set,
    .md_speed_get = mac_fe_speed_get,
    .md_pause_set = mac_fe_pause_set,
    .md_pause_get = mac_fe_pause_get,
    .md_pause_addr_set = mac_fe_pause_addr_set,
    .md_pause_addr_get = mac_fe_pause_addr_get,
    .md_lb_set = mac_fe_loopback_set,
    .md_lb_get = mac_fe_loopback_get,
    .md_interface_set = mac_fe_interface_set,
    .md_interface_get = mac_fe_interface_get,
    .md_ability_get = mac_fe_ability_get,
    .md_frame_max_set = mac_fe_frame_max_set,
    .md_frame_max_get = mac_fe_frame_max_get,
    .md_ifg_set = mac_fe_ifg_set,
    .md_ifg_get = mac_fe_ifg_get,
    .md_encap_set = mac_fe_encap_set,
    .md_encap_get = mac_fe_encap_get,
    .md_control_set = nullptr,
    .md_control_get = nullptr,
};

namespace {

using mac_reg::member;

constexpr soc_port_mode_t FE_ABILITY = 0x44C0F;
constexpr int FE_IPGT_MAX = 0x7f;     // IPGT, bits 6-0
constexpr int FE_MAXF_MAX = 0xffff;   // the whole register's MAXFR field
constexpr int IFG_MAX = INT_MAX - 7;  // a gap that still rounds up

bool first_class(int unit) {
    return (SOC_INFO(unit).chip & CHIP_DOV3) != 0;
}

bool is_fe(int unit, int port) {
    return member(SOC_INFO(unit).fe, port);
}

bool is_ge(int unit, int port) {
    return member(SOC_INFO(unit).ge, port);
}

// The PHY hears of a change on a gigabit-group port of a dodeca-SerDes chip.
int notify_ge(int unit, int port, soc_phy_event_t event, uint32_t value) {
    if (!soc_feature(unit, soc_feature_dodeca_serdes) || !is_ge(unit, port)) return SOC_E_NONE;
    return soc_phyctrl_notify(unit, port, event, value);
}

// The stored gap of a speed and duplex; null for a speed the 10/100 MAC lacks.
int *stored_ifg(int unit, int port, int speed, int duplex) {
    soc_ifg_settings_t &s = SOC_PERSIST(unit)->port_ifg[port];
    switch (speed) {
        case 10:
            return duplex ? &s.full_10 : &s.half_10;
        case 100:
            return duplex ? &s.full_100 : &s.half_100;
        default:
            return nullptr;
    }
}

const std::initializer_list<const char *> kSecondRowGroups = {
    "RUR5690", "DUR5665",  "RUZ5695",  "VED56601", "REZ56504", "REV56102", "RAR56304",
    "ZAV5650", "VED56800", "DIR56218", "VOD56112", "VUV56314", "ZAZ56514"};

}  // namespace

int mac_fe_ifg_to_ipg(int unit, int port, int speed, int duplex, int ifg, int *ipg) {
    (void)port;
    if (ifg > IFG_MAX) return SOC_E_PARAM;
    int g = (ifg + 7) & ~7;
    if (g < 64) g = 64;
    int v;
    if (duplex) {
        v = g / 4 - 3;
    } else if (mac_reg::group_in(unit, {"DIR5605", "DIR5615"})) {
        v = g / 4 - 8;
    } else if (mac_reg::group_in(unit, kSecondRowGroups)) {
        bool ext = soc_feature(unit, soc_feature_ext_gth_hd_ipg);
        if (speed == 10) {
            v = g / 4 - (ext ? 4 : 12);
        } else if (speed == 100) {
            v = g / 4 - (ext ? 5 : 13);
        } else {
            return SOC_E_INTERNAL;
        }
    } else {
        v = g / 4 - 6;
    }
    // IPGT holds 7 bits: a wider gap is refused rather than written past the field.
    if (v > FE_IPGT_MAX) return SOC_E_PARAM;
    *ipg = v;
    return SOC_E_NONE;
}

int mac_fe_ipg_to_ifg(int unit, int port, int speed, int duplex, int ipg, int *ifg) {
    (void)port;
    if (duplex) {
        *ifg = ipg * 4 + 12;
    } else if (mac_reg::group_in(unit, {"DIR5605", "DIR5615"})) {
        *ifg = ipg * 4 + 32;
    } else if (mac_reg::group_in(unit, kSecondRowGroups)) {
        bool ext = soc_feature(unit, soc_feature_ext_gth_hd_ipg);
        *ifg = ipg * 4 + (speed == 10 ? (ext ? 16 : 48) : (ext ? 20 : 52));
    } else {
        *ifg = ipg * 4 + 24;
    }
    return SOC_E_NONE;
}

int mac_fe_ipg_update(int unit, int port) {
    int duplex = 0, speed = 0;
    SOC_IF_ERROR_RETURN(mac_fe_duplex_get(unit, port, &duplex));
    SOC_IF_ERROR_RETURN(mac_fe_speed_get(unit, port, &speed));
    int *ifg = stored_ifg(unit, port, speed, duplex);
    if (ifg == nullptr) return SOC_E_INTERNAL;
    int ipg = 0;
    if (duplex || !first_class(unit)) {
        SOC_IF_ERROR_RETURN(mac_fe_ifg_to_ipg(unit, port, speed, duplex, *ifg, &ipg));
    } else if (mac_reg::group_in(unit, {"REV56102", "VOD56112"})) {
        ipg = 17;
    } else if (mac_reg::group_in(unit, {"VED56601", "REZ56504", "RAR56304", "VED56800", "DIR56218",
                                        "VUV56314", "ZAZ56514"})) {
        ipg = 18;
    } else {
        return SOC_E_INTERNAL;
    }
    return mac_reg::put(unit, FE_IPGTr, port, static_cast<uint64_t>(ipg));
}

int mac_fe_init(int unit, int port) {
    if (is_fe(unit, port) && soc_feature(unit, soc_feature_trimac)) {
        SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, SOC_MAC_MODE_10_100));
        if (SOC_INFO(unit).chip & CHIP_DIR56218) {
            SOC_IF_ERROR_RETURN(soc_reg_field32_modify(unit, GMACC0r, port, SRSTf, 1));
            SOC_IF_ERROR_RETURN(soc_reg_field32_modify(unit, GMACC0r, port, SRSTf, 0));
        }
    }
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_MAC2r, port,
                                        {{FULL_DUPf, 0},
                                         {EXC_DEFf, 1},
                                         {LG_CHKf, 0},
                                         {HUGE_FRf, 0},
                                         {DEL_CRCf, 0},
                                         {CRC_ENf, 0},
                                         {PAD_ENf, 0},
                                         {VLAN_PADf, 0},
                                         {AUTO_PADf, 0},
                                         {PURE_PADf, 0},
                                         {LONG_PREf, 0},
                                         {NO_BOFFf, 0},
                                         {BP_NO_BOFFf, 0}}));
    uint32_t col_win = soc_feature(unit, soc_feature_coll_win_erratum) ? 48 : 55;
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_CLRTr, port, {{COL_WINf, col_win}, {RETRYf, 15}}));
    if (soc_feature(unit, soc_feature_fe_maxframe)) {
        SOC_IF_ERROR_RETURN(mac_reg::put(unit, FE_MAXFr, port, 1519));
    }
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_IPGRr, port, {{IPGR2f, 18}, {IPGR1f, 12}}));
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_SUPPr, port, {{SPEEDf, 1}, {BIT_MODEf, 0}}));
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_TESTr, port,
                                        {{SHORT_QNTAf, 0}, {TEST_PAUSEf, 0}, {TEST_BACKf, 0}}));
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_MAC1r, port,
                                        {{TX_PAUf, 1}, {RX_PAUf, 1}, {LBACKf, 0}, {RX_ENf, 0}}));
    for (soc_reg_t esa : {ESA0r, ESA1r, ESA2r})
        SOC_IF_ERROR_RETURN(mac_reg::put(unit, esa, port, 0));
    SOC_IF_ERROR_RETURN(mac_fe_ipg_update(unit, port));
    if (soc_feature(unit, soc_feature_rsv_mask)) {
        SOC_IF_ERROR_RETURN(_soc_mac_rsv_mask_rflt_set(unit, port, 0));
    }
    if (is_ge(unit, port)) return SOC_E_NONE;
    if (is_fe(unit, port) && soc_feature(unit, soc_feature_trimac)) {
        return mac_reg::modify(unit, EGR_ENABLEr, port, {{PRT_ENABLEf, 1}});
    }
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, EGR_ENABLEr, port, &v));
    return mac_reg::put(unit, EGR_ENABLEr, port, v | (uint64_t(1) << (port % 8)));
}

int mac_fe_enable_set(int unit, int port, int enable) {
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_MAC1r, port, {{RX_ENf, enable ? 1u : 0u}}));
    SOC_IF_ERROR_RETURN(mac_reg::link_mask2_port(unit, port, enable != 0));
    if (!enable) SOC_IF_ERROR_RETURN(soc_drain_cells(unit, port));
    if (soc_feature(unit, soc_feature_dodeca_serdes)) {
        SOC_IF_ERROR_RETURN(
            soc_phyctrl_notify(unit, port, enable ? phyEventResume : phyEventStop, 1));
    }
    return SOC_E_NONE;
}

int mac_fe_enable_get(int unit, int port, int *enable) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, FE_MAC1r, port, RX_ENf, &v));
    *enable = static_cast<int>(v);
    return SOC_E_NONE;
}

int mac_fe_duplex_set(int unit, int port, int duplex) {
    int enabled = 0;
    SOC_IF_ERROR_RETURN(mac_fe_enable_get(unit, port, &enabled));
    if (enabled) SOC_IF_ERROR_RETURN(mac_fe_enable_set(unit, port, 0));
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, FE_MAC2r, port, {{FULL_DUPf, duplex ? 1u : 0u}}));
    SOC_IF_ERROR_RETURN(mac_fe_ipg_update(unit, port));
    if (enabled) SOC_IF_ERROR_RETURN(mac_fe_enable_set(unit, port, 1));
    return notify_ge(unit, port, phyEventDuplex, static_cast<uint32_t>(duplex));
}

int mac_fe_duplex_get(int unit, int port, int *duplex) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, FE_MAC2r, port, FULL_DUPf, &v));
    *duplex = v ? 1 : 0;
    return SOC_E_NONE;
}

int mac_fe_speed_set(int unit, int port, int speed) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, FE_SUPPr, port, &v));
    bool trimac_fe = is_fe(unit, port) && soc_feature(unit, soc_feature_trimac);
    switch (speed) {
        case 100:
            if (trimac_fe) SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, SOC_MAC_MODE_10_100));
            soc_reg64_field32_set(unit, FE_SUPPr, &v, SPEEDf, 1);
            break;
        case 10:
            if (trimac_fe) SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, SOC_MAC_MODE_10));
            soc_reg64_field32_set(unit, FE_SUPPr, &v, SPEEDf, 0);
            break;
        case 0:
            break;
        default:
            return SOC_E_CONFIG;
    }
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, FE_SUPPr, port, v));
    SOC_IF_ERROR_RETURN(mac_fe_ipg_update(unit, port));
    return notify_ge(unit, port, phyEventSpeed, static_cast<uint32_t>(speed));
}

int mac_fe_speed_get(int unit, int port, int *speed) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, FE_SUPPr, port, SPEEDf, &v));
    *speed = v ? 100 : 10;
    return SOC_E_NONE;
}

int mac_fe_pause_set(int unit, int port, int pause_tx, int pause_rx) {
    if (pause_tx < 0 && pause_rx < 0) return SOC_E_NONE;
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, FE_MAC1r, port, &v));
    if (pause_tx >= 0) soc_reg64_field32_set(unit, FE_MAC1r, &v, TX_PAUf, pause_tx ? 1 : 0);
    if (pause_rx >= 0) soc_reg64_field32_set(unit, FE_MAC1r, &v, RX_PAUf, pause_rx ? 1 : 0);
    return mac_reg::put(unit, FE_MAC1r, port, v);
}

int mac_fe_pause_get(int unit, int port, int *pause_tx, int *pause_rx) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, FE_MAC1r, port, &v));
    *pause_tx = mac_reg::field(unit, FE_MAC1r, v, TX_PAUf) ? 1 : 0;
    *pause_rx = mac_reg::field(unit, FE_MAC1r, v, RX_PAUf) ? 1 : 0;
    return SOC_E_NONE;
}

int mac_fe_pause_addr_set(int unit, int port, const uint8_t *mac) {
    const uint32_t words[3] = {uint32_t(mac[4]) << 8 | mac[5], uint32_t(mac[2]) << 8 | mac[3],
                               uint32_t(mac[0]) << 8 | mac[1]};
    const soc_reg_t regs[3] = {ESA0r, ESA1r, ESA2r};
    for (int i = 0; i < 3; ++i) {
        SOC_IF_ERROR_RETURN(
            mac_reg::put(unit, regs[i], port, mac_reg::build(unit, regs[i], {{STAD0f, words[i]}})));
    }
    return SOC_E_NONE;
}

int mac_fe_pause_addr_get(int unit, int port, uint8_t *mac) {
    const soc_reg_t regs[3] = {ESA0r, ESA1r, ESA2r};
    uint32_t words[3] = {};
    for (int i = 0; i < 3; ++i) {
        SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, regs[i], port, STAD0f, &words[i]));
    }
    for (int i = 0; i < 3; ++i) {
        mac[2 * i] = uint8_t(words[2 - i] >> 8);
        mac[2 * i + 1] = uint8_t(words[2 - i]);
    }
    return SOC_E_NONE;
}

int mac_fe_loopback_set(int unit, int port, int loopback) {
    return mac_reg::modify(unit, FE_MAC1r, port, {{LBACKf, loopback ? 1u : 0u}});
}

int mac_fe_loopback_get(int unit, int port, int *loopback) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, FE_MAC1r, port, LBACKf, &v));
    *loopback = static_cast<int>(v);
    return SOC_E_NONE;
}

int mac_fe_interface_set(int, int, soc_port_if_t pif) {
    return pif == SOC_PORT_IF_MII ? SOC_E_NONE : SOC_E_UNAVAIL;
}

int mac_fe_interface_get(int, int, soc_port_if_t *pif) {
    *pif = SOC_PORT_IF_MII;
    return SOC_E_NONE;
}

int mac_fe_ability_get(int unit, int port, soc_port_mode_t *mode) {
    if (!is_fe(unit, port)) {
        *mode = 0;
        return SOC_E_UNAVAIL;
    }
    *mode = FE_ABILITY;
    return SOC_E_NONE;
}

int mac_fe_frame_max_set(int unit, int port, int size) {
    int value = size;
    if (soc_feature(unit, soc_feature_fe_maxframe)) {
        if (size == INT_MAX) return SOC_E_PARAM;
        value = size + 1;
    }
    // The register holds 16 bits: a size outside them is refused, nothing written.
    if (size < 0 || value > FE_MAXF_MAX) return SOC_E_PARAM;
    return mac_reg::put(unit, FE_MAXFr, port, static_cast<uint64_t>(value));
}

int mac_fe_frame_max_get(int unit, int port, int *size) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, FE_MAXFr, port, &v));
    *size = static_cast<int>(static_cast<uint32_t>(v));
    if (soc_feature(unit, soc_feature_fe_maxframe)) *size -= 1;
    return SOC_E_NONE;
}

int mac_fe_ifg_set(int unit, int port, int speed, int duplex, int ifg) {
    int ipg = 0, real = 0;
    SOC_IF_ERROR_RETURN(mac_fe_ifg_to_ipg(unit, port, speed, duplex, ifg, &ipg));
    mac_fe_ipg_to_ifg(unit, port, speed, duplex, ipg, &real);
    int *stored = stored_ifg(unit, port, speed, duplex);
    if (stored == nullptr) return SOC_E_PARAM;
    *stored = real;
    int cur_duplex = 0, cur_speed = 0;
    SOC_IF_ERROR_RETURN(mac_fe_duplex_get(unit, port, &cur_duplex));
    SOC_IF_ERROR_RETURN(mac_fe_speed_get(unit, port, &cur_speed));
    if (cur_duplex != (duplex ? 1 : 0) || cur_speed != speed) return SOC_E_NONE;
    return mac_fe_ipg_update(unit, port);
}

int mac_fe_ifg_get(int unit, int port, int speed, int duplex, int *ifg) {
    int *stored = stored_ifg(unit, port, speed, duplex);
    if (stored == nullptr) return SOC_E_PARAM;
    *ifg = *stored;
    return SOC_E_NONE;
}

int mac_fe_encap_set(int, int, int mode) {
    return mode == 0 ? SOC_E_NONE : SOC_E_PARAM;
}

int mac_fe_encap_get(int, int, int *mode) {
    *mode = 0;
    return SOC_E_NONE;
}
