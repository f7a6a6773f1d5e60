// MAC selection of a unit's ports: driver probe, MAC mode, speed read-back and cell drain.
#include "soc/mac/mac.h"

#include "sal/core/thread.h"
#include "soc/chip_family.h"
#include "soc/counter/counter.h"
#include "soc/drv/cm.h"
#include "soc/drv/misc.h"
#include "soc/feature.h"
#include "soc/mac/mac_fe.h"
#include "soc/mac/mac_ge.h"
#include "soc/mac/mac_reg.h"
#include "soc/phy/link.h"
#include "soc/property.h"
#include "soc/timeout.h"

namespace {

using mac_reg::member;

constexpr uint32_t DK_PHY = 0x40000;
constexpr int SOC_MAC_DRAIN_REASON = 4;  // the PHY's stop reason while cells drain
constexpr int SOC_LCCDRAIN_TIMEOUT_DEFAULT = 250000;

bool is_fe(int unit, int port) {
    return member(SOC_INFO(unit).fe, port);
}
bool is_ge(int unit, int port) {
    return member(SOC_INFO(unit).ge, port);
}
bool is_xe_or_hg(int unit, int port) {
    return member(SOC_INFO(unit).xe, port) || member(SOC_INFO(unit).hg, port);
}

// The port's FE_SUPP speed: 100 or 10.
int fe_supp_speed(int unit, int port, int *speed) {
    uint32_t s = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, FE_SUPPr, port, SPEEDf, &s));
    *speed = s ? 100 : 10;
    return SOC_E_NONE;
}

// The drain's PHY stop and resume: a gigabit port with a SerDes on a dodeca-SerDes chip, its PHY
// not autonegotiating SGMII.
bool drain_notifies_phy(int unit, int port) {
    const soc_info_t &si = SOC_INFO(unit);
    uint32_t flags = phy_port_info[unit] != nullptr ? phy_port_info[unit][port].phy_flags : 0;
    return is_ge(unit, port) && !soc_pbmp_member(si.no_serdes_bitmap, port) &&
           soc_feature(unit, soc_feature_dodeca_serdes) && !(flags & PHY_FLAGS_SGMII_AN);
}

// The state a drain changes, saved for the restore.
struct drain_saved {
    int pause_tx = 0;
    int pause_rx = 0;
    uint64_t drop_ctl = 0;
    uint64_t metering = 0;
    int loopback = -1;
    bool dov3 = false;
    bool metered = false;
};

// Waits for the port's cells to leave; 0, SOC_E_INTERNAL after the timeout (with its message), or
// the first read error.
int drain_wait(int unit, int port, int timeout, drain_saved *saved) {
    soc_mac_mode_t mode = SOC_MAC_MODE_10_100;
    if (soc_mac_mode_get(unit, port, &mode) < 0) mode = SOC_MAC_MODE_10_100;
    uint32_t prev = 0xffffffffu;
    soc_timeout_t to;
    soc_timeout_init(&to, timeout, 0);
    for (;;) {
        int count = 0;
        SOC_IF_ERROR_RETURN(soc_egress_cell_count(unit, port, &count));
        uint32_t cells = static_cast<uint32_t>(count);
        if (cells == 0) return SOC_E_NONE;
        if (cells == prev && saved->loopback < 0 && mode == SOC_MAC_MODE_1000_T) {
            // A stalled gigabit port loops its own traffic back to empty its queues.
            int lb = 0;
            if (mac_ge_loopback_get(unit, port, &lb) >= 0) {
                saved->loopback = lb;
                (void)mac_ge_loopback_set(unit, port, 1);
            }
        }
        if (cells < prev) {
            soc_timeout_init(&to, timeout, 0);
            prev = cells;
        }
        if (soc_timeout_check(&to)) break;
    }
    int count = 0;
    SOC_IF_ERROR_RETURN(soc_egress_cell_count(unit, port, &count));
    soc_cm_debug(DK_CM_ERR, "ERROR: port %d:%s: timeout draining packets (%d cells remain)\n", unit,
                 SOC_INFO(unit).port_name[port], count);
    return SOC_E_INTERNAL;
}

// The drain's restore after the wait; the first failing step's code, else `result`.
int drain_restore(int unit, int port, const drain_saved &saved, int result) {
    soc_control_t *soc = SOC_CONTROL(unit);
    if (saved.metered) {
        int rv = mac_reg::put(unit, EGRMETERINGCONFIGr, port, saved.metering);
        sal_mutex_give(soc->port_rate_egress_lock);
        SOC_IF_ERROR_RETURN(rv);
    }
    if (saved.loopback >= 0) SOC_IF_ERROR_RETURN(mac_ge_loopback_set(unit, port, saved.loopback));
    if (saved.dov3) {
        if (drain_notifies_phy(unit, port)) {
            SOC_IF_ERROR_RETURN(
                soc_phyctrl_notify(unit, port, phyEventResume, SOC_MAC_DRAIN_REASON));
        }
        SOC_IF_ERROR_RETURN(mac_reg::put(unit, GE_EGR_PKT_DROP_CTLr, port, saved.drop_ctl));
        SOC_IF_ERROR_RETURN(mac_ge_pause_set(unit, port, saved.pause_tx, saved.pause_rx));
    }
    return result;
}

}  // namespace

int soc_mac_probe(int unit, int port, const mac_driver_t **macdp) {
    if (is_fe(unit, port)) {
        *macdp = &soc_mac_fe;
    } else if (is_ge(unit, port)) {
        *macdp = &soc_mac_ge;
    } else if (is_xe_or_hg(unit, port)) {
        *macdp = &soc_mac_zir;
    } else {
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

int _port_sp_sel_get(int unit, int port) {
    // Without trimac the speed select is CONFIG.FX100 of the older families, whose port blocks
    // this description does not hold.
    if (!soc_feature(unit, soc_feature_trimac)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::field_get(unit, GE_PORT_CONFIGr, port, SPEED_SELECTf, &v));
    return static_cast<int>(v);
}

int _port_sp_sel_set(int unit, int port, int value) {
    if (!soc_feature(unit, soc_feature_trimac)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(mac_reg::modify(unit, GE_PORT_CONFIGr, port,
                                        {{SPEED_SELECTf, static_cast<uint32_t>(value)}}));
    return value;
}

int soc_mac_mode_get(int unit, int port, soc_mac_mode_t *mode) {
    bool trimac = soc_feature(unit, soc_feature_trimac);
    if (is_ge(unit, port) && soc_feature(unit, soc_feature_unimac)) {
        *mode = SOC_MAC_MODE_1000_T;
        return SOC_E_NONE;
    }
    if (is_ge(unit, port) || (is_fe(unit, port) && trimac)) {
        soc_mac_mode_t m = SOC_MAC_MODE_1000_T;
        if (soc_feature(unit, soc_feature_fe_gig_macs)) {
            int sel = _port_sp_sel_get(unit, port);
            if (sel < 0) return SOC_E_INTERNAL;
            if (trimac) {
                if (sel == 1) m = SOC_MAC_MODE_10_100;
                if (sel == 2) m = SOC_MAC_MODE_10;
            } else if (sel != 0) {
                m = SOC_MAC_MODE_10_100;
            }
        }
        *mode = m;
        return SOC_E_NONE;
    }
    if (is_fe(unit, port)) {
        *mode = SOC_MAC_MODE_10_100;
        return SOC_E_NONE;
    }
    if (is_xe_or_hg(unit, port)) {
        *mode = SOC_MAC_MODE_10000;
        return SOC_E_NONE;
    }
    return SOC_E_INTERNAL;
}

int soc_mac_mode_set(int unit, int port, soc_mac_mode_t mode) {
    soc_cm_debug(DK_PHY, "soc_mac_mode_set: reconfiguring port=%d mode=%d\n", port, int(mode));
    bool trimac = soc_feature(unit, soc_feature_trimac);
    switch (mode) {
        case SOC_MAC_MODE_10:
            if (!trimac) return SOC_E_CONFIG;
            break;
        case SOC_MAC_MODE_10_100:
            if (is_fe(unit, port) && !trimac) return SOC_E_NONE;
            if (is_ge(unit, port) && !soc_feature(unit, soc_feature_fe_gig_macs)) {
                return SOC_E_CONFIG;
            }
            break;
        case SOC_MAC_MODE_1000_T:
            if (!is_ge(unit, port)) return SOC_E_CONFIG;
            break;
        case SOC_MAC_MODE_10000:
            return is_xe_or_hg(unit, port) ? SOC_E_NONE : SOC_E_CONFIG;
        default:
            return SOC_E_INTERNAL;
    }

    soc_mac_mode_t cur = SOC_MAC_MODE_10_100;
    SOC_IF_ERROR_RETURN(soc_mac_mode_get(unit, port, &cur));
    if (cur == mode) return SOC_E_NONE;

    int duplex = 0, pause_tx = 0, pause_rx = 0, autoz = 0, loopback = 0, enable = 0;
    uint8_t mac[6] = {};
    SOC_IF_ERROR_RETURN(mac_ge_duplex_get(unit, port, &duplex));
    SOC_IF_ERROR_RETURN(mac_ge_pause_get(unit, port, &pause_tx, &pause_rx));
    SOC_IF_ERROR_RETURN(mac_ge_pause_addr_get(unit, port, mac));
    SOC_IF_ERROR_RETURN(soc_autoz_get(unit, port, &autoz));
    SOC_IF_ERROR_RETURN(mac_ge_loopback_get(unit, port, &loopback));
    SOC_IF_ERROR_RETURN(mac_ge_enable_get(unit, port, &enable));

    SOC_IF_ERROR_RETURN(mac_ge_enable_set(unit, port, 0));

    bool gig = mode == SOC_MAC_MODE_1000_T;
    if (gig) {
        soc_cm_debug(DK_PHY, "soc_mac_mode_set: port=%d, Gig mode\n", port);
    } else {
        soc_cm_debug(DK_PHY, "soc_mac_mode_set: port=%d, 10/100 mode\n", port);
    }
    // A failed speed select would leave the MAC in the old mode with the new mode's settings.
    SOC_IF_ERROR_RETURN(_port_sp_sel_set(unit, port, gig ? 0 : (mode == SOC_MAC_MODE_10 ? 2 : 1)));
    if (soc_feature(unit, soc_feature_fe_gig_ctrs)) {
        // The port's counters follow its MAC: the gigabit map or the 10/100 one, its result
        // ignored.
        (void)soc_port_cmap_set(unit, port, gig ? SOC_CTR_TYPE_GE : SOC_CTR_TYPE_GFE);
    }
    if (soc_feature(unit, soc_feature_rsv_mask)) {
        SOC_IF_ERROR_RETURN(_soc_mac_rsv_mask_rflt_set(unit, port, gig ? 1 : 0));
    }

    SOC_IF_ERROR_RETURN(mac_ge_duplex_set(unit, port, duplex));
    SOC_IF_ERROR_RETURN(mac_ge_pause_set(unit, port, pause_tx, pause_rx));
    SOC_IF_ERROR_RETURN(mac_ge_pause_addr_set(unit, port, mac));
    SOC_IF_ERROR_RETURN(soc_autoz_set(unit, port, autoz));
    SOC_IF_ERROR_RETURN(mac_ge_loopback_set(unit, port, loopback));
    if (enable) {
        SOC_IF_ERROR_RETURN(gig ? mac_ge_enable_set(unit, port, 1)
                                : mac_fe_enable_set(unit, port, 1));
    }
    return SOC_E_NONE;
}

int soc_mac_speed_get(int unit, int port, int *speed) {
    if (speed == nullptr) return SOC_E_PARAM;
    if (is_fe(unit, port)) return fe_supp_speed(unit, port, speed);
    soc_mac_mode_t mode = SOC_MAC_MODE_10_100;
    SOC_IF_ERROR_RETURN(soc_mac_mode_get(unit, port, &mode));
    switch (mode) {
        case SOC_MAC_MODE_1000_T: {
            *speed = 1000;
            const soc_info_t &si = SOC_INFO(unit);
            if ((si.chip & CHIP_DIR56218) && soc_pbmp_member(si.serdes_2500_bitmap, port)) {
                uint32_t pll = 0;
                SOC_IF_ERROR_RETURN(
                    mac_reg::field_get(unit, GPORT_CONFIGr, port,
                                       port == 1 ? PLL_MODE_DEF_S0f : PLL_MODE_DEF_S1f, &pll));
                if (pll) *speed = 2500;
            }
            return SOC_E_NONE;
        }
        case SOC_MAC_MODE_10000:
            *speed = 10000;
            return SOC_E_NONE;
        case SOC_MAC_MODE_10_100:
        case SOC_MAC_MODE_10:
            // The older families' GTH_FE_SUPP twin has no description here.
            return fe_supp_speed(unit, port, speed);
        default:
            return SOC_E_INTERNAL;
    }
}

int soc_egress_cell_count(int unit, int port, int *count) {
    *count = 0;
    if (mac_reg::group_in(unit, {"RUR5690", "RUZ5695", "REZ56504", "REV56102", "RAR56304",
                                 "DIR56218", "VOD56112", "VUV56314", "ZAZ56514", "RIV56224"})) {
        for (int cos = 0; cos < 8; ++cos) {
            uint64_t v = 0;
            SOC_IF_ERROR_RETURN(
                soc_reg_read(unit, COSLCCOUNTr, soc_reg_addr(unit, COSLCCOUNTr, port, cos), &v));
            *count += static_cast<int>(static_cast<uint32_t>(v));
        }
        return SOC_E_NONE;
    }
    // The other groups count in LCCCOUNT.LCC and GCCCOUNT.GCC, which this description lacks.
    return SOC_E_UNAVAIL;
}

int soc_drain_cells(int unit, int port) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int timeout = soc_property_get(unit, "lccdrain_timeout_usec", SOC_LCCDRAIN_TIMEOUT_DEFAULT);
    drain_saved saved;
    if (SOC_INFO(unit).chip & CHIP_DOV3) {
        SOC_IF_ERROR_RETURN(mac_ge_pause_get(unit, port, &saved.pause_tx, &saved.pause_rx));
        SOC_IF_ERROR_RETURN(mac_ge_pause_set(unit, port, 0, 0));
        SOC_IF_ERROR_RETURN(mac_reg::get(unit, GE_EGR_PKT_DROP_CTLr, port, &saved.drop_ctl));
        SOC_IF_ERROR_RETURN(
            mac_reg::put(unit, GE_EGR_PKT_DROP_CTLr, port,
                         mac_reg::build(unit, GE_EGR_PKT_DROP_CTLr, {{FLUSHf, 1}})));
        if (drain_notifies_phy(unit, port)) {
            SOC_IF_ERROR_RETURN(soc_phyctrl_notify(unit, port, phyEventStop, SOC_MAC_DRAIN_REASON));
        }
        saved.dov3 = true;
    }
    if (SOC_REG_IS_VALID(unit, EGRMETERINGCONFIGr)) {
        sal_mutex_take(soc->port_rate_egress_lock, -1);
        int rv = mac_reg::get(unit, EGRMETERINGCONFIGr, port, &saved.metering);
        if (rv >= 0) rv = mac_reg::put(unit, EGRMETERINGCONFIGr, port, 0);
        if (rv < 0) {
            sal_mutex_give(soc->port_rate_egress_lock);
            return rv;
        }
        saved.metered = true;
    }
    int rv = drain_wait(unit, port, timeout, &saved);
    return drain_restore(unit, port, saved, rv);
}

int _soc_mac_rsv_mask_rflt_set(int unit, int port, int enable) {
    if (!soc_feature(unit, soc_feature_rsv_mask)) return SOC_E_NONE;
    constexpr uint32_t RSV_RFLT = 1u << 26;
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(mac_reg::get(unit, RSV_MASKr, port, &v));
    uint32_t lo = static_cast<uint32_t>(v);
    lo = enable ? lo | RSV_RFLT : lo & ~RSV_RFLT;
    return mac_reg::put(unit, RSV_MASKr, port, lo);
}

int soc_mmu_flush_enable(int, int, int) {
    return SOC_E_NONE;
}

int soc_port_blk_init(int, int) {
    return SOC_E_NONE;
}

int soc_packet_purge_control_init(int unit, int port) {
    (void)soc_property_port_get(unit, port, "gport_rsv_mask", 0x478);
    return SOC_E_NONE;
}

int soc_egress_enable(int, int, int) {
    return SOC_E_NONE;
}
