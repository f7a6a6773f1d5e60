// The gigabit MAC driver of the tri-speed ports: the GMACC registers in gigabit mode, the 10/100
// MAC's operations in the 10/100 modes, and the PLL mode of the 2.5 Gb/s-capable ports.
//
// Steps for chips outside the DOV3 groups (MCLKFQ, AUTOZ, GTH_FE_IPGR, GEGR_ENABLE) use fields and
// registers this description does not hold; they are left out.
#include "soc/mac/mac_ge.h"

#include "soc/chip_family.h"
#include "soc/feature.h"
#include "soc/mac/mac.h"
#include "soc/mac/mac_fe.h"
#include "soc/mac/mac_reg.h"
#include "soc/phy/phyctrl.h"

const mac_driver_t soc_mac_ge = {
    .drv_name = "1000Mb MAC Driver",
    .md_init = mac_ge_init,
    .md_enable_set = mac_ge_enable_set,
    .md_enable_get = mac_ge_enable_get,
    .md_duplex_set = mac_ge_duplex_set,
    .md_duplex_get = mac_ge_duplex_get,
    .md_speed_set = mac_ge_speed_set,
    .md_speed_get = mac_ge_speed_get,
    .md_pause_set = mac_ge_pause_set,
    .md_pause_get = mac_ge_pause_get,
    .md_pause_addr_set = mac_ge_pause_addr_set,
    .md_pause_addr_get = mac_ge_pause_addr_get,
    .md_lb_set = mac_ge_loopback_set,
    .md_lb_get = mac_ge_loopback_get,
    .md_interface_set = mac_ge_interface_set,
    .md_interface_get = mac_ge_interface_get,
    .md_ability_get = mac_ge_ability_get,
    .md_frame_max_set = mac_ge_frame_max_set,
    .md_frame_max_get = mac_ge_frame_max_get,
    .md_ifg_set = mac_ge_ifg_set,
    .md_ifg_get = mac_ge_ifg_get,
    .md_encap_set = mac_ge_encap_set,
    .md_encap_get = mac_ge_encap_get,
    .md_control_set = nullptr,
    .md_control_get = nullptr,
};

namespace {

using mac_reg::member;

constexpr soc_port_mode_t GE_ABILITY = 0x4FC20;
constexpr soc_port_mode_t FE_MODES = 0xF;
constexpr soc_port_mode_t MODE_2500FB = 0x80;
constexpr int GE_IPGT_MAX = 0x3f;     // IPGT of GMACC2, bits 0-5
constexpr int GE_MAXFR_MAX = 0xffff;  // MAXFR, bits 0-15
constexpr int STACK_HEADER = 16;      // the stacking ports' frames carry a module header
constexpr int IFG_MAX = 0x7ffffff0;   // a gap that still rounds up
constexpr int FRAME_STACKING_INTERNAL = 16360;
constexpr int FRAME_DEFAULT = 1518;

bool is_ge(int unit, int port) {
    return member(SOC_INFO(unit).ge, port);
}

bool is_stack(int unit, int port) {
    return member(SOC_INFO(unit).st, port);
}

bool dir_family(int unit) {
    return (SOC_INFO(unit).chip & CHIP_DIR56218) != 0;
}

bool serdes_2500(int unit, int port) {
    return soc_pbmp_member(SOC_INFO(unit).serdes_2500_bitmap, port);
}

bool external_phy(int unit, int port) {
    return phy_port_info[unit] != nullptr &&
           (phy_port_info[unit][port].phy_flags & PHY_FLAGS_EXTERNAL) != 0;
}

soc_field_t pll_field(int port) {
    return port == 1 ? PLL_MODE_DEF_S0f : PLL_MODE_DEF_S1f;
}

int notify_ge(int unit, int port, soc_phy_event_t event, uint32_t value) {
    if (!soc_feature(unit, soc_feature_dodeca_serdes) || !is_ge(unit, port)) return SOC_E_NONE;
    return soc_phyctrl_notify(unit, port, event, value);
}

// Whether the port is in a 10/100 mode (0 or 1), the hand-over to the 10/100 MAC.
int fe_mode(int unit, int port, bool *fe) {
    soc_mac_mode_t mode = SOC_MAC_MODE_1000_T;
    SOC_IF_ERROR_RETURN(soc_mac_mode_get(unit, port, &mode));
    *fe = mode == SOC_MAC_MODE_10_100 || mode == SOC_MAC_MODE_10;
    return SOC_E_NONE;
}

#define MAC_GE_HAND_OVER(unit, port, call)              \
    do {                                                \
        bool fe_ = false;                               \
        SOC_IF_ERROR_RETURN(fe_mode(unit, port, &fe_)); \
        if (fe_) return call;                           \
    } while (0)

// The stored gap of a speed and duplex the gigabit driver accepts; null for any other.
int *stored_ifg(int unit, int port, int speed, int duplex) {
    soc_ifg_settings_t &s = SOC_PERSIST(unit)->port_ifg[port];
    bool fe = soc_feature(unit, soc_feature_fe_gig_macs);
    switch (speed) {
        case 10:
            return fe ? (duplex ? &s.full_10 : &s.half_10) : nullptr;
        case 100:
            return fe ? (duplex ? &s.full_100 : &s.half_100) : nullptr;
        case 1000:
            return duplex ? &s.full_1000 : &s.half_1000;
        case 2500:
            if (!duplex) return nullptr;
            return soc_feature(unit, soc_feature_turbo_gigs) ||
                           (dir_family(unit) && serdes_2500(unit, port))
                       ? &s.full_2500
                       : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

int mac_ge_ifg_to_ipg(int, int, int, int, int ifg, int *ipg) {
    if (ifg > IFG_MAX) return SOC_E_PARAM;
    int g = (ifg + 7) & ~7;
    if (g < 64) g = 64;
    *ipg = g / 8;
    return SOC_E_NONE;
}

int mac_ge_ipg_to_ifg(int, int, int, int, int ipg, int *ifg) {
    *ifg = ipg * 8;
    return SOC_E_NONE;
}

int mac_ge_ipg_update(int unit, int port) {
    int duplex = 0, speed = 0;
    SOC_IF_ERROR_RETURN(mac_ge_duplex_get(unit, port, &duplex));
    SOC_IF_ERROR_RETURN(mac_ge_speed_get(unit, port, &speed));
    if (speed == 10 || speed == 100) return mac_fe_ipg_update(unit, port);
    const soc_ifg_settings_t &s = SOC_PERSIST(unit)->port_ifg[port];
    int ifg;
    if (speed == 1000) {
        ifg = duplex ? s.full_1000 : s.half_1000;
    } else if (speed == 2500) {
        ifg = duplex ? s.full_2500 : s.half_2500;
    } else {
        return SOC_E_INTERNAL;
    }
    int ipg = 0;
    SOC_IF_ERROR_RETURN(mac_ge_ifg_to_ipg(unit, port, speed, duplex, ifg, &ipg));
    if (ipg > GE_IPGT_MAX) return SOC_E_PARAM;
    return mac_reg::modify(unit, GMACC2r, port, {{IPGTf, static_cast<uint32_t>(ipg)}}, true);
}

int mac_ge_init(int unit, int port) {
    if (soc_feature(unit, soc_feature_fe_gig_macs)) {
        SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, SOC_MAC_MODE_10_100));
        SOC_IF_ERROR_RETURN(mac_fe_init(unit, port));
    }
    SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, SOC_MAC_MODE_1000_T));

    uint64_t c0 = 0, c1 = 0, c2 = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, GMACC0r, port, &c0));
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, GMACC1r, port, &c1));
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, GMACC2r, port, &c2));
    uint64_t n0 = c0, n1 = c1, n2 = c2;
    for (soc_field_t f : {SRSTf, L10Bf, L32Bf, TMDSf})
        soc_reg64_field32_set(unit, GMACC0r, &n0, f, 0);
    uint32_t fc = is_stack(unit, port) ? 0 : 1;
    for (mac_reg::field_value fv : {mac_reg::field_value{FULLDf, 1},
                                    {FCTXf, fc},
                                    {FCRXf, fc},
                                    {LONGPf, 1},
                                    {MIFGf, 2},
                                    {GLVRf, 1},
                                    {TXEN0f, 0},
                                    {RXEN0f, 0},
                                    {JUMBOf, 1}}) {
        soc_reg64_field32_set(unit, GMACC1r, &n1, fv.first, fv.second);
    }
    if (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) {
        SOC_IF_ERROR_RETURN(
            mac_reg::put(unit, PAUSE_CONTROLr, port,
                         mac_reg::build(unit, PAUSE_CONTROLr, {{ENABLEf, 1}, {VALUEf, 0xC000}})));
    }
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, TEST2r, port, 0));
    if (n2 != c2) SOC_IF_ERROR_RETURN(mac_reg::put(unit, GMACC2r, port, n2));
    if (n1 != c1) SOC_IF_ERROR_RETURN(mac_reg::put(unit, GMACC1r, port, n1));
    if (n0 != c0) SOC_IF_ERROR_RETURN(mac_reg::put(unit, GMACC0r, port, n0));

    if (serdes_2500(unit, port)) {
        bool internal = !external_phy(unit, port);
        (void)mac_ge_frame_max_set(unit, port, internal ? FRAME_STACKING_INTERNAL : FRAME_DEFAULT);
        uint32_t pll = internal ? 1 : 0;
        uint32_t hgig = is_stack(unit, port) ? 1 : 0;
        bool s0 = port == 1;
        SOC_IF_ERROR_RETURN(
            mac_reg::modify(unit, GPORT_CONFIGr, port,
                            {{CLR_CNTf, 1},
                             {GPORT_ENf, 1},
                             {s0 ? DROP_ON_WRONG_SOP_EN_S0f : DROP_ON_WRONG_SOP_EN_S1f, 0},
                             {s0 ? PLL_MODE_DEF_S0f : PLL_MODE_DEF_S1f, pll},
                             {s0 ? HGIG2_EN_S0f : HGIG2_EN_S1f, hgig},
                             {s0 ? SEL_LCPLL_S0f : SEL_LCPLL_S1f, 1}}));
        SOC_IF_ERROR_RETURN(mac_reg::modify(unit, GPORT_CONFIGr, port, {{CLR_CNTf, 0}}));
    }
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, GSA0r, port, 0));
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, GSA1r, port, 0));
    SOC_IF_ERROR_RETURN(mac_ge_ipg_update(unit, port));
    if (mac_reg::group_in(unit, {"VED56601", "REZ56504", "REV56102", "RAR56304", "VED56800",
                                 "DIR56218", "VOD56112", "VUV56314", "ZAZ56514"})) {
        SOC_IF_ERROR_RETURN(mac_reg::put(
            unit, FE_IPGRr, port, mac_reg::build(unit, FE_IPGRr, {{IPGR1f, 6}, {IPGR2f, 15}})));
    }
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, EGR_ENABLEr, port, {{PRT_ENABLEf, 1}}));
    if (soc_feature(unit, soc_feature_block_ctrl_ingress)) {
        uint64_t v = 0;
        SOC_IF_ERROR_RETURN(mac_reg::get(unit, RSV_MASKr, port, &v));
        SOC_IF_ERROR_RETURN(
            mac_reg::put(unit, RSV_MASKr, port, static_cast<uint32_t>(v) | (1u << 27)));
    }
    if (dir_family(unit) && serdes_2500(unit, port)) {
        SOC_IF_ERROR_RETURN(soc_phyctrl_init(unit, port));
    }
    return SOC_E_NONE;
}

int mac_ge_enable_set(int unit, int port, int enable) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_enable_set(unit, port, enable));
    if (enable) {
        SOC_IF_ERROR_RETURN(mac_reg::modify(unit, GMACC1r, port, {{TXEN0f, 1}, {RXEN0f, 1}}, true));
        SOC_IF_ERROR_RETURN(mac_reg::link_mask2_port(unit, port, true));
    } else {
        // The transmitter stays on so that queued frames can leave.
        SOC_IF_ERROR_RETURN(mac_reg::modify(unit, GMACC1r, port, {{RXEN0f, 0}}, true));
        SOC_IF_ERROR_RETURN(mac_reg::link_mask2_port(unit, port, false));
        SOC_IF_ERROR_RETURN(soc_drain_cells(unit, port));
    }
    return notify_ge(unit, port, enable ? phyEventResume : phyEventStop, 1);
}

int mac_ge_enable_get(int unit, int port, int *enable) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_enable_get(unit, port, enable));
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GMACC1r, port, RXEN0f, &v));
    *enable = static_cast<int>(v);
    return SOC_E_NONE;
}

int mac_ge_duplex_set(int unit, int port, int duplex) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_duplex_set(unit, port, duplex));
    if (serdes_2500(unit, port)) duplex = 1;
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, GMACC1r, port, &v));
    uint64_t n = v;
    soc_reg64_field32_set(unit, GMACC1r, &n, FULLDf, duplex ? 1 : 0);
    if (n != v) {
        SOC_IF_ERROR_RETURN(mac_reg::put(unit, GMACC1r, port, n));
        SOC_IF_ERROR_RETURN(mac_ge_ipg_update(unit, port));
    }
    return notify_ge(unit, port, phyEventDuplex, static_cast<uint32_t>(duplex));
}

int mac_ge_duplex_get(int unit, int port, int *duplex) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_duplex_get(unit, port, duplex));
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GMACC1r, port, FULLDf, &v));
    *duplex = static_cast<int>(v);
    return SOC_E_NONE;
}

int mac_se_speed_set(int unit, int port, int speed) {
    int cur = 0;
    SOC_IF_ERROR_RETURN(mac_ge_speed_get(unit, port, &cur));
    if (cur == speed) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, GMACC0r, port, {{SRSTf, 1}}));
    SOC_IF_ERROR_RETURN(
        mac_reg::modify(unit, GPORT_CONFIGr, port, {{pll_field(port), speed == 2500 ? 1u : 0u}}));
    return mac_reg::modify(unit, GMACC0r, port, {{SRSTf, 0}});
}

int mac_ge_speed_set(int unit, int port, int speed) {
    if (!is_ge(unit, port)) return SOC_E_CONFIG;
    if (dir_family(unit) && serdes_2500(unit, port) && !external_phy(unit, port)) {
        SOC_IF_ERROR_RETURN(mac_se_speed_set(unit, port, speed));
    }
    switch (speed) {
        case 10:
        case 100: {
            soc_mac_mode_t mode = speed == 10 && soc_feature(unit, soc_feature_trimac)
                                      ? SOC_MAC_MODE_10
                                      : SOC_MAC_MODE_10_100;
            SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, mode));
            SOC_IF_ERROR_RETURN(mac_fe_speed_set(unit, port, speed));
            break;
        }
        case 1000:
            SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, SOC_MAC_MODE_1000_T));
            SOC_IF_ERROR_RETURN(notify_ge(unit, port, phyEventSpeed, 1000));
            break;
        case 2500:
            SOC_IF_ERROR_RETURN(soc_mac_mode_set(unit, port, SOC_MAC_MODE_1000_T));
            break;
        case 0:
            break;
        default:
            return SOC_E_CONFIG;
    }
    return mac_ge_ipg_update(unit, port);
}

int mac_ge_speed_get(int unit, int port, int *speed) {
    soc_mac_mode_t mode = SOC_MAC_MODE_1000_T;
    SOC_IF_ERROR_RETURN(soc_mac_mode_get(unit, port, &mode));
    if (mode == SOC_MAC_MODE_10_100 || mode == SOC_MAC_MODE_10) {
        return mac_fe_speed_get(unit, port, speed);
    }
    if (mode != SOC_MAC_MODE_1000_T) return SOC_E_INTERNAL;
    *speed = 1000;
    if (dir_family(unit) && serdes_2500(unit, port)) {
        uint32_t pll = 0;
        SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GPORT_CONFIGr, port, pll_field(port), &pll));
        if (pll) *speed = 2500;
    }
    return SOC_E_NONE;
}

int mac_ge_pause_set(int unit, int port, int pause_tx, int pause_rx) {
    if (pause_tx < 0 && pause_rx < 0) return SOC_E_NONE;
    if (dir_family(unit) && is_stack(unit, port)) pause_tx = pause_rx = 0;
    MAC_GE_HAND_OVER(unit, port, mac_fe_pause_set(unit, port, pause_tx, pause_rx));
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, GMACC1r, port, &v));
    uint64_t n = v;
    if (pause_tx >= 0) soc_reg64_field32_set(unit, GMACC1r, &n, FCTXf, pause_tx ? 1 : 0);
    if (pause_rx >= 0) soc_reg64_field32_set(unit, GMACC1r, &n, FCRXf, pause_rx ? 1 : 0);
    if (n == v) return SOC_E_NONE;
    return mac_reg::put(unit, GMACC1r, port, n);
}

int mac_ge_pause_get(int unit, int port, int *pause_tx, int *pause_rx) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_pause_get(unit, port, pause_tx, pause_rx));
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, GMACC1r, port, &v));
    *pause_tx = mac_reg::field(unit, GMACC1r, v, FCTXf) ? 1 : 0;
    *pause_rx = mac_reg::field(unit, GMACC1r, v, FCRXf) ? 1 : 0;
    return SOC_E_NONE;
}

int mac_ge_pause_addr_set(int unit, int port, const uint8_t *mac) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_pause_addr_set(unit, port, mac));
    uint32_t hi = uint32_t(mac[0]) << 24 | uint32_t(mac[1]) << 16 | uint32_t(mac[2]) << 8 | mac[3];
    uint32_t lo = uint32_t(mac[4]) << 8 | mac[5];
    SOC_IF_ERROR_RETURN(
        mac_reg::put(unit, GSA0r, port, mac_reg::build(unit, GSA0r, {{STAD1f, hi}})));
    return mac_reg::put(unit, GSA1r, port, mac_reg::build(unit, GSA1r, {{STAD2f, lo}}));
}

int mac_ge_pause_addr_get(int unit, int port, uint8_t *mac) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_pause_addr_get(unit, port, mac));
    uint32_t hi = 0, lo = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GSA0r, port, STAD1f, &hi));
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GSA1r, port, STAD2f, &lo));
    mac[0] = uint8_t(hi >> 24);
    mac[1] = uint8_t(hi >> 16);
    mac[2] = uint8_t(hi >> 8);
    mac[3] = uint8_t(hi);
    mac[4] = uint8_t(lo >> 8);
    mac[5] = uint8_t(lo);
    return SOC_E_NONE;
}

int mac_ge_loopback_set(int unit, int port, int loopback) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_loopback_set(unit, port, loopback));
    return mac_reg::modify(unit, GMACC0r, port, {{L32Bf, loopback ? 1u : 0u}}, true);
}

int mac_ge_loopback_get(int unit, int port, int *loopback) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_loopback_get(unit, port, loopback));
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GMACC0r, port, L32Bf, &v));
    *loopback = static_cast<int>(v);
    return SOC_E_NONE;
}

int mac_ge_interface_set(int unit, int port, soc_port_if_t pif) {
    uint32_t on;
    switch (pif) {
        case SOC_PORT_IF_MII:
        case SOC_PORT_IF_GMII:
        case SOC_PORT_IF_SGMII:
            on = 1;
            break;
        case SOC_PORT_IF_TBI:
            on = 0;
            break;
        default:
            return SOC_E_UNAVAIL;
    }
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, GPCSCr, port, {{RCSELf, on}}, true));
    return mac_reg::modify(unit, GMACC0r, port, {{TMDSf, on}}, true);
}

int mac_ge_interface_get(int unit, int port, soc_port_if_t *pif) {
    uint32_t tmds = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GMACC0r, port, TMDSf, &tmds));
    *pif = tmds == 0 ? SOC_PORT_IF_TBI : SOC_PORT_IF_GMII;
    return SOC_E_NONE;
}

int mac_ge_ability_get(int unit, int port, soc_port_mode_t *mode) {
    soc_port_mode_t m = GE_ABILITY;
    if (soc_feature(unit, soc_feature_fe_gig_macs)) m |= FE_MODES;
    if (dir_family(unit) && serdes_2500(unit, port)) m |= MODE_2500FB;
    *mode = m;
    return SOC_E_NONE;
}

int mac_ge_frame_max_set(int unit, int port, int size) {
    int value = size;
    if (is_stack(unit, port)) {
        if (size > GE_MAXFR_MAX) return SOC_E_PARAM;
        value = size + STACK_HEADER;
    }
    // MAXFR holds 16 bits: a size outside them is refused before either MAC is written.
    if (size < 0 || value > GE_MAXFR_MAX) return SOC_E_PARAM;
    if (soc_feature(unit, soc_feature_fe_gig_macs)) {
        SOC_IF_ERROR_RETURN(mac_fe_frame_max_set(unit, port, size));
    }
    return mac_reg::put(unit, MAXFRr, port, static_cast<uint64_t>(value));
}

int mac_ge_frame_max_get(int unit, int port, int *size) {
    MAC_GE_HAND_OVER(unit, port, mac_fe_frame_max_get(unit, port, size));
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAXFRr, port, &v));
    *size = static_cast<int>(static_cast<uint32_t>(v));
    if (is_stack(unit, port)) *size -= STACK_HEADER;
    return SOC_E_NONE;
}

int mac_ge_ifg_set(int unit, int port, int speed, int duplex, int ifg) {
    int ipg = 0, real = 0;
    SOC_IF_ERROR_RETURN(mac_ge_ifg_to_ipg(unit, port, speed, duplex, ifg, &ipg));
    mac_ge_ipg_to_ifg(unit, port, speed, duplex, ipg, &real);
    int *stored = stored_ifg(unit, port, speed, duplex);
    if (stored == nullptr) return SOC_E_PARAM;
    // A gap the speed's IPG field cannot hold is refused, nothing stored.
    if (speed == 10 || speed == 100) {
        int fe_ipg = 0;
        SOC_IF_ERROR_RETURN(mac_fe_ifg_to_ipg(unit, port, speed, duplex, real, &fe_ipg));
    } else if (ipg > GE_IPGT_MAX) {
        return SOC_E_PARAM;
    }
    *stored = real;
    int cur_duplex = 0, cur_speed = 0;
    SOC_IF_ERROR_RETURN(mac_ge_duplex_get(unit, port, &cur_duplex));
    SOC_IF_ERROR_RETURN(mac_ge_speed_get(unit, port, &cur_speed));
    if (cur_duplex != (duplex ? 1 : 0) || cur_speed != speed) return SOC_E_NONE;
    if (speed == 10 || speed == 100) return mac_fe_ipg_update(unit, port);
    return mac_ge_ipg_update(unit, port);
}

int mac_ge_ifg_get(int unit, int port, int speed, int duplex, int *ifg) {
    int *stored = stored_ifg(unit, port, speed, duplex);
    if (stored == nullptr) return SOC_E_PARAM;
    *ifg = *stored;
    return SOC_E_NONE;
}

int mac_ge_encap_set(int, int, int mode) {
    return mode == 0 ? SOC_E_NONE : SOC_E_PARAM;
}

int mac_ge_encap_get(int, int, int *mode) {
    *mode = 0;
    return SOC_E_NONE;
}
