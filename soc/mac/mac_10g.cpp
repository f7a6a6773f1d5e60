// The 10G MAC of xe and VaDur ports: the driver table soc_mac_zir, remote loopback, the
// inter-frame gap in bytes, and the conversion between 10G Ethernet and VaDur.
#include "soc/mac/mac_10g.h"

#include "sal/core/thread.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/feature.h"
#include "soc/mac/mac_reg.h"
#include "soc/phy/fusioncore.h"
#include "soc/phy/link.h"
#include "soc/property.h"

namespace {

using mac_reg::member;

constexpr int kMaxFrame = 16360;
constexpr soc_port_mode_t kAbility = 0x65e00;

const char *const kEncap[] = {"IEEE", "VaDur", "B5632", "VaDur2"};
const char *const kIf[] = {"None", "Null",  "MII",   "GMII", "SGMII",
                           "TBI",  "XGMII", "RGMII", "RvMII"};

const char *encapName(int mode) {
    return mode >= 0 && mode < 4 ? kEncap[mode] : "unknown";
}
const char *ifName(int pif) {
    return pif >= 0 && pif < 9 ? kIf[pif] : "unknown";
}

bool is_hg(int unit, int port) {
    return member(SOC_INFO(unit).hg, port);
}
bool is_xe(int unit, int port) {
    return member(SOC_INFO(unit).xe, port);
}

const char *pname(int unit, int port) {
    return SOC_PORT_NAME(unit, port);
}

#define XMAC_DEBUG(unit, ...)                                \
    do {                                                     \
        if (soc_xmac_debug(unit)) soc_cm_print(__VA_ARGS__); \
    } while (0)

// A field of the port's register set, written only when it changed.
int setField(int unit, soc_reg_t reg, int port, soc_field_t f, uint32_t v) {
    return mac_reg::modify(unit, reg, port, {{f, v}}, true);
}

int &storedGap(int unit, int port) {
    return SOC_PERSIST(unit)->port_ifg[port].full_10000;
}

bool gapSpeed(int speed) {
    return speed == 10000 || speed == 12000;
}

}  // namespace

int xmac_enable_set(int unit, int port, int enable) {
    XMAC_DEBUG(unit, "xmac_enable_set: unit %d port %s %sable\n", unit, pname(unit, port),
               enable ? "en" : "dis");
    return mac_reg::modify(unit, MAC_CTRLr, port, {{TXENf, 1}, {RXENf, enable ? 1u : 0u}}, true);
}

int xmac_enable_get(int unit, int port, int *enable) {
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, MAC_CTRLr, port, RXENf, &v));
    *enable = int(v);
    XMAC_DEBUG(unit, "xmac_enable_get:u=%d port=%d enable=%c\n", unit, port, v ? 'T' : 'F');
    return SOC_E_NONE;
}

int xmac_duplex_set(int unit, int port, int duplex) {
    XMAC_DEBUG(unit, "xmac_duplex_set: unit %d port %s %s duplex\n", unit, pname(unit, port),
               duplex ? "FULL" : "HALF");
    return SOC_E_NONE;
}

int xmac_duplex_get(int unit, int port, int *duplex) {
    *duplex = 1;
    XMAC_DEBUG(unit, "xmac_duplex_get: unit %d port %s %s duplex\n", unit, pname(unit, port),
               "FULL");
    return SOC_E_NONE;
}

int xmac_pause_set(int unit, int port, int pause_tx, int pause_rx) {
    if (pause_tx >= 0) {
        SOC_IF_ERROR_RETURN(setField(unit, MAC_TXCTRLr, port, PAUSEENf, pause_tx ? 1 : 0));
    }
    if (pause_rx >= 0) {
        SOC_IF_ERROR_RETURN(setField(unit, MAC_RXCTRLr, port, RXPAUSENf, pause_rx ? 1 : 0));
    }
    return SOC_E_NONE;
}

int xmac_pause_get(int unit, int port, int *pause_tx, int *pause_rx) {
    uint32_t rx = 0, tx = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, MAC_RXCTRLr, port, RXPAUSENf, &rx));
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, MAC_TXCTRLr, port, PAUSEENf, &tx));
    *pause_rx = int(rx);
    *pause_tx = int(tx);
    XMAC_DEBUG(unit, "xmac_pause_get: unit %d port %s RX=%s TX=%s\n", unit, pname(unit, port),
               rx ? "on" : "off", tx ? "on" : "off");
    return SOC_E_NONE;
}

int xmac_pause_addr_set(int unit, int port, const uint8_t *mac) {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | mac[i];
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_TXMACSAr, port, v));
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_RXMACSAr, port, v));
    XMAC_DEBUG(unit, "xmac_pause_addr_set: unit %d port %s MAC=<%02x:%02x:%02x:%02x:%02x:%02x>\n",
               unit, pname(unit, port), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return SOC_E_NONE;
}

int xmac_pause_addr_get(int unit, int port, uint8_t *mac) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_RXMACSAr, port, &v));
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(v >> (8 * (5 - i)));
    XMAC_DEBUG(unit, "xmac_pause_addr_get: unit %d port %s MAC=<%02x:%02x:%02x:%02x:%02x:%02x>\n",
               unit, pname(unit, port), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return SOC_E_NONE;
}

int xmac_loopback_set(int unit, int port, int loopback) {
    XMAC_DEBUG(unit, "xmac_loopback_set: unit %d port %s %s loopback\n", unit, pname(unit, port),
               loopback ? "local" : "no");
    return setField(unit, MAC_CTRLr, port, LCLLOOPf, loopback ? 1 : 0);
}

int xmac_loopback_remote_set(int unit, int port, int loopback) {
    XMAC_DEBUG(unit, "xmac_loopback_remote_set: unit %d port %s %s loopback\n", unit,
               pname(unit, port), loopback ? "remote" : "no");
    return setField(unit, MAC_CTRLr, port, RMTLOOPf, loopback ? 1 : 0);
}

int xmac_loopback_get(int unit, int port, int *loopback) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_CTRLr, port, &v));
    const uint32_t local = mac_reg::field(unit, MAC_CTRLr, v, LCLLOOPf);
    const uint32_t remote = mac_reg::field(unit, MAC_CTRLr, v, RMTLOOPf);
    *loopback = int(local | remote);
    XMAC_DEBUG(unit, "xmac_loopback_get: unit %d port %s %s loopback\n", unit, pname(unit, port),
               remote ? "remote" : (*loopback ? "local" : "no"));
    return SOC_E_NONE;
}

int xmac_interface_set(int unit, int port, soc_port_if_t pif) {
    XMAC_DEBUG(unit, "xmac_interface_set: unit %d port %s %s interface\n", unit, pname(unit, port),
               ifName(int(pif)));
    return SOC_E_NONE;
}

int xmac_interface_get(int unit, int port, soc_port_if_t *pif) {
    *pif = soc_port_if_t(2);
    XMAC_DEBUG(unit, "xmac_interface_get: unit %d port %s %s interface\n", unit, pname(unit, port),
               ifName(2));
    return SOC_E_NONE;
}

int xmac_ability_get(int unit, int port, soc_port_mode_t *mode) {
    (void)unit;
    (void)port;
    *mode = kAbility;
    return SOC_E_NONE;
}

int xmac_frame_max_set(int unit, int port, int size) {
    const uint64_t v = uint64_t(is_xe(unit, port) ? size + 4 : size);
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_RXMAXSZr, port, v));
    return mac_reg::put(unit, MAC_TXMAXSZr, port, v);
}

int xmac_frame_max_get(int unit, int port, int *size) {
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_RXMAXSZr, port, &v));
    *size = int(uint32_t(v)) - (is_xe(unit, port) ? 4 : 0);
    return SOC_E_NONE;
}

int xmac_ifg_to_ipg(int unit, int port, int speed, int duplex, int ifg, int *ipg) {
    ifg = (ifg + 7) / 8 * 8;
    if (ifg < 64) ifg = 64;
    if (is_hg(unit, port) && duplex && gapSpeed(speed)) {
        *ipg = ifg / 8 - 4;
        return SOC_E_NONE;
    }
    if (is_xe(unit, port) && duplex && speed == 10000) {
        *ipg = ifg / 8;
        return SOC_E_NONE;
    }
    return SOC_E_PARAM;
}

int xmac_ipg_to_ifg(int unit, int port, int speed, int duplex, int ipg, int *ifg) {
    if (is_hg(unit, port) && duplex && gapSpeed(speed)) {
        *ifg = ipg * 8 + 32;
        return SOC_E_NONE;
    }
    if (is_xe(unit, port) && duplex && speed == 10000) {
        *ifg = ipg * 8;
        return SOC_E_NONE;
    }
    return SOC_E_PARAM;
}

int xmac_ipg_update(int unit, int port) {
    int duplex = 0, speed = 0;
    SOC_IF_ERROR_RETURN(xmac_duplex_get(unit, port, &duplex));
    SOC_IF_ERROR_RETURN(xmac_speed_get(unit, port, &speed));
    if (!duplex || !gapSpeed(speed)) return SOC_E_INTERNAL;
    int ipg = 0;
    SOC_IF_ERROR_RETURN(xmac_ifg_to_ipg(unit, port, speed, duplex, storedGap(unit, port), &ipg));
    return setField(unit, MAC_TXCTRLr, port, AVGIPGf, uint32_t(ipg) & 0x1f);
}

int xmac_ifg_set(int unit, int port, int speed, int duplex, int ifg) {
    int ipg = 0, back = 0;
    SOC_IF_ERROR_RETURN(xmac_ifg_to_ipg(unit, port, speed, duplex, ifg, &ipg));
    SOC_IF_ERROR_RETURN(xmac_ipg_to_ifg(unit, port, speed, duplex, ipg, &back));
    if (!duplex || !gapSpeed(speed)) return SOC_E_PARAM;
    storedGap(unit, port) = back;
    int cur_duplex = 0, cur_speed = 0;
    SOC_IF_ERROR_RETURN(xmac_duplex_get(unit, port, &cur_duplex));
    SOC_IF_ERROR_RETURN(xmac_speed_get(unit, port, &cur_speed));
    if (cur_duplex == duplex && cur_speed == speed) return xmac_ipg_update(unit, port);
    return SOC_E_NONE;
}

int xmac_ifg_get(int unit, int port, int speed, int duplex, int *ifg) {
    if (!duplex || !gapSpeed(speed)) return SOC_E_PARAM;
    *ifg = storedGap(unit, port);
    return SOC_E_NONE;
}

int xmac_init(int unit, int port) {
    XMAC_DEBUG(unit, "xmac_init: unit %d port %s\n", unit, pname(unit, port));
    uint64_t rx = 0, tx = 0, ctrl = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_RXCTRLr, port, &rx));
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_TXCTRLr, port, &tx));
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_CTRLr, port, &ctrl));
    soc_reg64_field32_set(unit, MAC_CTRLr, &ctrl, RXENf, 0);
    soc_reg64_field32_set(unit, MAC_CTRLr, &ctrl, TXENf, 0);
    const uint32_t pause = member(SOC_INFO(unit).st, port) ? 0 : 1;
    soc_reg64_field32_set(unit, MAC_TXCTRLr, &tx, PAUSEENf, pause);
    soc_reg64_field32_set(unit, MAC_RXCTRLr, &rx, RXPAUSENf, pause);
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_CTRLr, port, ctrl));
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_TXCTRLr, port, tx));
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_RXCTRLr, port, rx));
    SOC_IF_ERROR_RETURN(xmac_ipg_update(unit, port));

    SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_TXCTRLr, port, &tx));
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_TXMAXSZr, port, kMaxFrame));
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_RXMAXSZr, port, kMaxFrame));
    uint32_t hdr = 0;
    if (!is_xe(unit, port)) hdr = soc_property_get(unit, "zod5632_mode", 0) ? 2 : 1;
    soc_reg64_field32_set(unit, MAC_TXCTRLr, &tx, HDRMODEf, hdr);
    soc_reg64_field32_set(unit, MAC_RXCTRLr, &rx, HDRMODEf, hdr);
    soc_reg64_field32_set(unit, MAC_RXCTRLr, &rx, STRIPCRCf, 0);
    soc_reg64_field32_set(unit, MAC_TXCTRLr, &tx, CRC_MODEf, 2);
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_TXCTRLr, port, tx));
    SOC_IF_ERROR_RETURN(mac_reg::put(unit, MAC_RXCTRLr, port, rx));

    soc_reg64_field32_set(unit, MAC_CTRLr, &ctrl, RMTLOOPf, 0);
    soc_reg64_field32_set(unit, MAC_CTRLr, &ctrl, LCLLOOPf, 0);
    soc_reg64_field32_set(unit, MAC_CTRLr, &ctrl, RXENf, 1);
    soc_reg64_field32_set(unit, MAC_CTRLr, &ctrl, TXENf, 1);
    if (soc_feature(unit, soc_feature_lmd))
        soc_reg64_field32_set(unit, MAC_CTRLr, &ctrl, LMD_RSTBf, 1);
    return mac_reg::put(unit, MAC_CTRLr, port, ctrl);
}

int xmac_speed_get(int unit, int port, int *speed) {
    *speed = 10000;
    if (is_hg(unit, port) && soc_feature(unit, soc_feature_xgxs_lcpll)) {
        uint32_t refen = 0;
        SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, MAC_XGXS_CTRLr, port, LCREFENf, &refen));
        if (refen) {
            const soc_field_t f = _xmac_pll_control_field(unit, port);
            const uint32_t v =
                soc_cmic_read(unit, soc_reg_addr(unit, CMIC_XGXS_PLL_CONTROL_1r, REG_ANY_PORT, 0));
            if (f >= 0 && soc_reg_field_get(unit, CMIC_XGXS_PLL_CONTROL_1r, v, f)) *speed = 12000;
        }
    }
    XMAC_DEBUG(unit, "xmac_speed_get: unit %d port %s speed %dMb\n", unit, pname(unit, port),
               *speed);
    return SOC_E_NONE;
}

namespace {

// What a speed change puts back: the collection settings and the port's enable, largest frame
// and both loopbacks.
struct Saved {
    uint32_t flags;
    int interval;
    pbmp_t pbmp;
    int enable;
    int frame;
    uint32_t local;
    uint32_t remote;
};

int rebuild(int unit, int port, int speed, const Saved &s) {
    SOC_IF_ERROR_RETURN(xmac_enable_set(unit, port, 0));
    SOC_IF_ERROR_RETURN(soc_fusioncore_reset(unit, port, speed));
    SOC_IF_ERROR_RETURN(xmac_init(unit, port));
    SOC_IF_ERROR_RETURN(xmac_frame_max_set(unit, port, s.frame));
    SOC_IF_ERROR_RETURN(xmac_loopback_set(unit, port, int(s.local)));
    return xmac_loopback_remote_set(unit, port, int(s.remote));
}

}  // namespace

int xmac_speed_set(int unit, int port, int speed) {
    if (is_hg(unit, port) && soc_feature(unit, soc_feature_xgxs_lcpll)) {
        int cur = 0;
        SOC_IF_ERROR_RETURN(xmac_speed_get(unit, port, &cur));
        if (cur != speed && speed != 0) {
            if (!gapSpeed(speed)) return SOC_E_PARAM;
            soc_control_t *soc = SOC_CONTROL(unit);
            Saved s{soc->counter_flags, soc->counter_interval, soc->counter_pbmp, 0, 0, 0, 0};
            SOC_IF_ERROR_RETURN(xmac_enable_get(unit, port, &s.enable));
            SOC_IF_ERROR_RETURN(xmac_frame_max_get(unit, port, &s.frame));
            uint64_t ctrl = 0;
            SOC_IF_ERROR_RETURN(mac_reg::get(unit, MAC_CTRLr, port, &ctrl));
            s.local = mac_reg::field(unit, MAC_CTRLr, ctrl, LCLLOOPf);
            s.remote = mac_reg::field(unit, MAC_CTRLr, ctrl, RMTLOOPf);
            SOC_IF_ERROR_RETURN(soc_counter_stop(unit));
            // A failure part-way still gives the port its enable and the unit its collection.
            int rv = rebuild(unit, port, speed, s);
            const int en = xmac_enable_set(unit, port, s.enable);
            if (rv >= 0) rv = en;
            const int start = soc_counter_start(unit, s.flags, s.interval, s.pbmp);
            if (rv >= 0) rv = start;
            SOC_IF_ERROR_RETURN(rv);
        }
    }
    XMAC_DEBUG(unit, "xmac_speed_set: unit %d port %s speed %dMb\n", unit, pname(unit, port),
               speed);
    return SOC_E_NONE;
}

int soc_xmac_port_mode_update(int unit, int port, int to_hg) {
    soc_control_t *soc = SOC_CONTROL(unit);
    soc_linkscan_pause(unit);
    sal_mutex_take(soc->counter_lock, -1);
    soc_xport_type_update(unit, port, to_hg);
    int speed = 10000;
    if (to_hg && soc_feature(unit, soc_feature_xgxs_lcpll) &&
        soc_property_port_get(unit, port, "xgxs_lcpll_12gbps", 0) != 0) {
        speed = 12000;
    }
    int rv = soc_fusioncore_reset(unit, port, speed);
    if (rv >= 0) rv = xmac_init(unit, port);
    if (rv >= 0) rv = xmac_enable_set(unit, port, 0);
    if (rv >= 0) {
        pbmp_t one{};
        soc_pbmp_port_add(one, port);
        rv = soc_counter_set_by_port(unit, one, 0);
    }
    sal_mutex_give(soc->counter_lock);
    soc_linkscan_continue(unit);
    // Written whatever the rebuild gave.
    SOC_IF_ERROR_RETURN(
        mac_reg::modify(unit, XPORT_CONFIGr, port, {{VADUR_MODEf, to_hg ? 1u : 0u}}));
    return rv;
}

int xmac_encap_set(int unit, int port, int mode) {
    if (mode > 2) return SOC_E_PARAM;
    XMAC_DEBUG(unit, "xmac_encap_set: unit %d port %s %s encapsulation\n", unit, pname(unit, port),
               encapName(mode));
    int enabled = 0;
    SOC_IF_ERROR_RETURN(xmac_enable_get(unit, port, &enabled));
    if (enabled) SOC_IF_ERROR_RETURN(xmac_enable_set(unit, port, 0));
    int rv = SOC_E_NONE;
    const soc_info_t &si = SOC_INFO(unit);
    const bool convertible = soc_feature(unit, soc_feature_xport_convertible) != 0;
    if (mode == 1 && member(si.ether, port)) {
        if (convertible) {
            SOC_IF_ERROR_RETURN(soc_xmac_port_mode_update(unit, port, 1));
        } else {
            rv = SOC_E_PARAM;
        }
    } else if (mode == 0 && member(si.st, port)) {
        if (convertible) {
            SOC_IF_ERROR_RETURN(soc_xmac_port_mode_update(unit, port, 0));
        } else {
            rv = SOC_E_PARAM;
        }
    } else {
        SOC_IF_ERROR_RETURN(setField(unit, MAC_TXCTRLr, port, HDRMODEf, uint32_t(mode)));
        SOC_IF_ERROR_RETURN(setField(unit, MAC_RXCTRLr, port, HDRMODEf, uint32_t(mode)));
    }
    if (enabled) SOC_IF_ERROR_RETURN(xmac_enable_set(unit, port, 1));
    return rv;
}

int xmac_encap_get(int unit, int port, int *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, MAC_RXCTRLr, port, HDRMODEf, &v));
    *mode = int(v);
    XMAC_DEBUG(unit, "xmac_encap_get: unit %d port %s %s encapsulation\n", unit, pname(unit, port),
               encapName(*mode));
    return SOC_E_NONE;
}

int xmac_frame_spacing_stretch_set(int unit, int port, int value) {
    (void)unit;
    (void)port;
    (void)value;
    return SOC_E_UNAVAIL;
}

int xmac_control_set(int unit, int port, int type, uint32_t value) {
    XMAC_DEBUG(unit, "xmac_control_set: unit %d port %s: %d = %d\n", unit, pname(unit, port), type,
               int(value));
    if (type == 0) return xmac_frame_spacing_stretch_set(unit, port, int(value));
    return SOC_E_PARAM;
}

int xmac_control_get(int unit, int port, int type, uint32_t *value) {
    if (value == nullptr || type != 0) return SOC_E_PARAM;
    int rv = SOC_E_UNAVAIL;
    if (SOC_REG_IS_VALID(unit, MAC_TXCTRLr)) {
        uint32_t v = 0;
        SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, MAC_TXCTRLr, port, THROTDENOMf, &v));
        *value = v;
        rv = SOC_E_NONE;
    }
    XMAC_DEBUG(unit, "xmac_control_get: unit %d port %s: %d = %d: rv = %d\n", unit,
               pname(unit, port), type, int(*value), rv);
    return rv;
}

const mac_driver_t soc_mac_zir = {
    .drv_name = "ZIR 10G MAC Driver",
    .md_init = xmac_init,
    .md_enable_set = xmac_enable_set,
    .md_enable_get = xmac_enable_get,
    .md_duplex_set = xmac_duplex_set,
    .md_duplex_get = xmac_duplex_get,
    .md_speed_set = xmac_speed_set,
    .md_speed_get = xmac_speed_get,
    .md_pause_set = xmac_pause_set,
    .md_pause_get = xmac_pause_get,
    .md_pause_addr_set = xmac_pause_addr_set,
    .md_pause_addr_get = xmac_pause_addr_get,
    .md_lb_set = xmac_loopback_set,
    .md_lb_get = xmac_loopback_get,
    .md_interface_set = xmac_interface_set,
    .md_interface_get = xmac_interface_get,
    .md_ability_get = xmac_ability_get,
    .md_frame_max_set = xmac_frame_max_set,
    .md_frame_max_get = xmac_frame_max_get,
    .md_ifg_set = xmac_ifg_set,
    .md_ifg_get = xmac_ifg_get,
    .md_encap_set = xmac_encap_set,
    .md_encap_get = xmac_encap_get,
    .md_control_set = xmac_control_set,
    .md_control_get = xmac_control_get,
};
