// The port module's physical layer: the MAC kept in step with the PHY on a link change, and the
// physical settings of a port (autonegotiation, speed, duplex, master/slave, interface, loopback,
// pause and its address, the advertisements, the ability, the link state), each carried out
// through the PHY control layer and the port's MAC driver.
#include "dsw/linkscan.h"
#include "dsw/port/port.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/core.h"
#include "sal/shared/error.h"
#include "soc/feature.h"
#include "soc/phy/phy.h"
#include "soc/reg.h"

namespace {

const char *err(int rv) {
    return _shr_errmsg_text(rv);
}

// Link scan re-examines the port; its answer does not change the setting's result.
void link_change(int unit, int port) {
    dsw_link_change(unit, _dsw_pbmp_port(port));
}

bool simulated() {
    return (sal_boot_flags_get() & BOOT_F_SIMULATED) != 0;
}

// A VaDur port that has no gigabit MAC beside its 10-gigabit one.
bool hg_only(int unit, int port) {
    return IS_HG_PORT(unit, port) && !_dsw_pbmp_member(SOC_INFO(unit).gx.bitmap, port);
}

// Pause at full duplex as autonegotiation resolves it from the two advertisements.
void resolve_pause(uint32_t local, uint32_t remote, int *tx, int *rx) {
    const bool lrx = local & DSW_PORT_ABIL_PAUSE_RX, ltx = local & DSW_PORT_ABIL_PAUSE_TX;
    const bool rrx = remote & DSW_PORT_ABIL_PAUSE_RX, rtx = remote & DSW_PORT_ABIL_PAUSE_TX;
    *tx = (rrx && lrx) || (rrx && !rtx && ltx);
    *rx = (rrx && lrx) || (lrx && rtx && !ltx);
}

// A step of the MAC's follow-up on a link change: its failure noted with the step's name.
int step(int rv, const char *what) {
    if (rv < 0) soc_cm_debug(DK_CM_PORT, "%s rv=%d\n", what, rv);
    return rv;
}

int link_down(int unit, int port) {
    SOC_IF_ERROR_RETURN(
        step(_dsw_mac_call<&mac_driver_t::md_enable_set>(unit, port, 0), "MAC_ENABLE_SET FALSE"));
    if (soc_feature(unit, soc_feature_link_down_hd)) {
        SOC_IF_ERROR_RETURN(step(_dsw_mac_call<&mac_driver_t::md_duplex_set>(unit, port, 0),
                                 "MAC_DUPLEX_SET HALF"));
    }
    if (soc_feature(unit, soc_feature_link_down_fd)) {
        SOC_IF_ERROR_RETURN(step(_dsw_mac_call<&mac_driver_t::md_duplex_set>(unit, port, 1),
                                 "MAC_DUPLEX_SET FULL"));
    }
    const int rv = soc_phyctrl_linkdn_evt(unit, port);
    if (rv >= 0 || rv == SOC_E_UNAVAIL) return SOC_E_NONE;
    return step(rv, "soc_phyctrl_linkdn_evt");
}

int link_up(int unit, int port, int an) {
    const int rv = soc_phyctrl_linkup_evt(unit, port);
    if (rv < 0 && rv != SOC_E_UNAVAIL) return step(rv, "soc_phyctrl_linkup_evt");
    int duplex = 1;
    if (!hg_only(unit, port)) {
        int speed = 0;
        SOC_IF_ERROR_RETURN(step(soc_phyctrl_speed_get(unit, port, &speed), "phyctrl_speed_get"));
        SOC_IF_ERROR_RETURN(
            step(_dsw_mac_call<&mac_driver_t::md_speed_set>(unit, port, speed), "MAC_SPEED_SET"));
        SOC_IF_ERROR_RETURN(
            step(soc_phyctrl_duplex_get(unit, port, &duplex), "phyctrl_duplex_get"));
        SOC_IF_ERROR_RETURN(step(_dsw_mac_call<&mac_driver_t::md_duplex_set>(unit, port, duplex),
                                 duplex ? "MAC_DUPLEX_SET FULL" : "MAC_DUPLEX_SET HALF"));
    }
    soc_port_if_t pif = SOC_PORT_IF_NOCXN;
    SOC_IF_ERROR_RETURN(step(soc_phyctrl_interface_get(unit, port, &pif), "phyctrl_interface_get"));
    SOC_IF_ERROR_RETURN(_dsw_mac_call<&mac_driver_t::md_interface_set>(unit, port, pif));
    if (an) {
        soc_port_mode_t local = 0, remote = 0;
        SOC_IF_ERROR_RETURN(
            step(soc_phyctrl_adv_local_get(unit, port, &local), "soc_phyctrl_adv_local_get"));
        SOC_IF_ERROR_RETURN(
            step(soc_phyctrl_adv_remote_get(unit, port, &remote), "soc_phyctrl_adv_remote_get"));
        int tx = 0, rx = 0;
        if (duplex) resolve_pause(local, remote, &tx, &rx);
        SOC_IF_ERROR_RETURN(
            step(_dsw_mac_call<&mac_driver_t::md_pause_set>(unit, port, tx, rx), "MAC_PAUSE_SET"));
    }
    SOC_IF_ERROR_RETURN(
        step(_dsw_mac_call<&mac_driver_t::md_enable_set>(unit, port, 1), "MAC_ENABLE_SET TRUE"));
    return SOC_E_NONE;
}

// An ability mask of a checked port read under the port lock, and its debug line.
int mask_get(const char *name, int (*get)(int, int, uint32_t *), int unit, int port,
             uint32_t *mask) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const int rv = _dsw_with_port_lock(unit, [&] { return get(unit, port, mask); });
    soc_cm_debug(DK_CM_PORT, "%s: u=%d p=%d abil=0x%x rv=%d\n", name, unit, port, *mask, rv);
    return rv;
}

}  // namespace

int _dsw_port_update(int unit, int port, int link) {
    int an = 0, done = 0;
    SOC_IF_ERROR_RETURN(soc_phyctrl_auto_negotiate_get(unit, port, &an, &done));
    return link ? link_up(unit, port, an) : link_down(unit, port);
}

int dsw_esw_port_update(int unit, int port, int link) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const int rv = _dsw_port_locked(unit, port, [&] {
        int r = _dsw_port_update(unit, port, link);
        if (r >= 0) r = _dsw_port_mmu_update(unit, port, link);
        return r;
    });
    soc_cm_debug(DK_CM_PORT, "dsw_port_update: u=%d p=%d link=%d rv=%d\n", unit, port, link, rv);
    return rv;
}

int dsw_esw_port_linkscan_get(int unit, int port, int *linkscan) {
    return dsw_linkscan_mode_get(unit, port, linkscan);
}

int dsw_esw_port_linkscan_set(int unit, int port, int linkscan) {
    return dsw_linkscan_mode_set(unit, port, linkscan);
}

// Autonegotiation and duplex.

int dsw_esw_port_autoneg_get(int unit, int port, int *autoneg) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    int an = 0, done = 0;
    _dsw_port_lock(unit);
    const int rv = soc_phyctrl_auto_negotiate_get(unit, port, &an, &done);
    _dsw_port_unlock(unit);
    *autoneg = an;
    soc_cm_debug(DK_CM_PORT, "dsw_port_autoneg_get: u=%d p=%d an=%d done=%d rv=%d\n", unit, port,
                 an, done, rv);
    return rv;
}

int dsw_esw_port_autoneg_set(int unit, int port, int autoneg) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    const int rv = soc_phyctrl_auto_negotiate_set(unit, port, autoneg);
    _dsw_port_unlock(unit);
    if (autoneg) {
        // While negotiating the link is down: the MAC takes its link-down duplex.
        if (soc_feature(unit, soc_feature_link_down_hd)) {
            SOC_IF_ERROR_RETURN(_dsw_mac_call<&mac_driver_t::md_duplex_set>(unit, port, 0));
        }
        if (soc_feature(unit, soc_feature_link_down_fd)) {
            SOC_IF_ERROR_RETURN(_dsw_mac_call<&mac_driver_t::md_duplex_set>(unit, port, 1));
        }
    }
    soc_cm_debug(DK_CM_PORT, "dsw_port_autoneg_set: u=%d p=%d an=%d rv=%d\n", unit, port, autoneg,
                 rv);
    return rv;
}

int dsw_esw_port_duplex_get(int unit, int port, int *duplex) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    int d = 0;
    _dsw_port_lock(unit);
    const int rv = soc_phyctrl_duplex_get(unit, port, &d);
    _dsw_port_unlock(unit);
    *duplex = d ? 1 : 0;
    soc_cm_debug(DK_CM_PORT, "dsw_port_duplex_get: u=%d p=%d dup=%d rv=%d\n", unit, port, *duplex,
                 rv);
    return rv;
}

int dsw_esw_port_duplex_set(int unit, int port, int duplex) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const int rv = _dsw_port_locked(unit, port, [&] {
        int r = soc_phyctrl_auto_negotiate_set(unit, port, 0);
        if (r < 0) {
            soc_cm_debug(DK_CM_VERBOSE, "PHY_AUTONEG_SET failed: %s\n", err(r));
            return r;
        }
        if ((r = soc_phyctrl_duplex_set(unit, port, duplex)) < 0) {
            soc_cm_debug(DK_CM_VERBOSE, "PHY_DUPLEX_SET failed: %s\n", err(r));
            return r;
        }
        if ((r = _dsw_mac_call<&mac_driver_t::md_duplex_set>(unit, port, duplex)) < 0) {
            soc_cm_debug(DK_CM_VERBOSE, "MAC_DUPLEX_SET failed: %s\n", err(r));
        }
        return r;
    });
    if (rv >= 0 && !simulated()) link_change(unit, port);
    soc_cm_debug(DK_CM_PORT, "dsw_port_duplex_set: u=%d p=%d dup=%d rv=%d\n", unit, port, duplex,
                 rv);
    return rv;
}

// Speed.

int _dsw_port_speed_set(int unit, int port, int speed) {
    // This chip has no PHYMOD strap: the PHY is programmed unless the MAC loops back.
    int mac_lb = 0;
    SOC_IF_ERROR_RETURN(_dsw_mac_call<&mac_driver_t::md_lb_get>(unit, port, &mac_lb));
    if (!mac_lb) {
        SOC_IF_ERROR_RETURN(soc_phyctrl_auto_negotiate_set(unit, port, 0));
        const int rv = soc_phyctrl_speed_set(unit, port, speed);
        if (rv < 0) {
            soc_cm_debug(DK_CM_VERBOSE, "PHY_SPEED_SET failed: %s\n", err(rv));
            return rv;
        }
    }
    const bool hg = IS_HG_PORT(unit, port);
    int phy_enable = 0, phy_lb = 0;
    if (hg) {
        soc_phyctrl_enable_get(unit, port, &phy_enable);
        soc_phyctrl_enable_set(unit, port, 0);
        soc_phyctrl_loopback_get(unit, port, &phy_lb);
    }
    const int rv = _dsw_mac_call<&mac_driver_t::md_speed_set>(unit, port, speed);
    if (rv < 0) soc_cm_debug(DK_CM_VERBOSE, "MAC_SPEED_SET failed: %s\n", err(rv));
    if (hg) {
        soc_phyctrl_enable_set(unit, port, phy_enable);
        soc_phyctrl_loopback_set(unit, port, phy_lb);
    }
    return rv;
}

int dsw_esw_port_speed_set(int unit, int port, int speed) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    const int rv = _dsw_port_speed_set(unit, port, speed);
    _dsw_port_unlock(unit);
    if (rv >= 0 && !simulated()) link_change(unit, port);
    soc_cm_debug(DK_CM_PORT, "dsw_port_speed_set: u=%d p=%d speed=%d rv=%d\n", unit, port, speed,
                 rv);
    return rv;
}

int dsw_esw_port_speed_get(int unit, int port, int *speed) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    int mac_lb = 0;
    int rv = _dsw_mac_call<&mac_driver_t::md_lb_get>(unit, port, &mac_lb);
    if (rv >= 0) {
        if (!mac_lb && !hg_only(unit, port)) {
            rv = soc_phyctrl_speed_get(unit, port, speed);
        } else {
            rv = _dsw_mac_call<&mac_driver_t::md_speed_get>(unit, port, speed);
        }
    }
    _dsw_port_unlock(unit);
    soc_cm_debug(DK_CM_PORT, "dsw_port_speed_get: u=%d p=%d speed=%d rv=%d\n", unit, port, *speed,
                 rv);
    return rv;
}

int dsw_esw_port_speed_max(int unit, int port, int *speed) {
    uint32_t ability = 0;
    SOC_IF_ERROR_RETURN(dsw_port_ability_get(unit, port, &ability));
    int max = *speed;
    if (ability & DSW_PORT_ABIL_10GB) {
        const int chip_max = SOC_INFO(unit).port_speed_max[port];
        max = IS_HG_PORT(unit, port) && chip_max != 0 ? chip_max : 10000;
    } else if (ability & DSW_PORT_ABIL_3000MB) {
        max = 3000;
    } else if (ability & DSW_PORT_ABIL_2500MB) {
        max = 2500;
    } else if (ability & DSW_PORT_ABIL_1000MB) {
        max = 1000;
    } else if (ability & DSW_PORT_ABIL_100MB) {
        max = 100;
    } else if (ability & DSW_PORT_ABIL_10MB) {
        max = 10;
    }
    *speed = max;
    soc_cm_debug(DK_CM_PORT, "dsw_port_speed_max: u=%d p=%d speed=%d rv=%d\n", unit, port, max, 0);
    return SOC_E_NONE;
}

// Master/slave and interface.

int dsw_esw_port_master_get(int unit, int port, int *ms) {
    return _dsw_port_locked(unit, port, [&] { return soc_phyctrl_master_get(unit, port, ms); });
}

int dsw_esw_port_master_set(int unit, int port, int ms) {
    const int rv = _dsw_port_locked(unit, port, [&] {
        const int r = soc_phyctrl_master_set(unit, port, ms);
        if (r < 0) soc_cm_debug(DK_CM_VERBOSE, "PHY_MASTER_SET failed: %s\n", err(r));
        return r;
    });
    if (rv >= 0) link_change(unit, port);
    return rv;
}

int dsw_esw_port_interface_get(int unit, int port, int *intf) {
    return _dsw_port_locked(unit, port, [&] {
        soc_port_if_t pif = SOC_PORT_IF_NOCXN;
        const int r = soc_phyctrl_interface_get(unit, port, &pif);
        if (r >= 0) *intf = int(pif);
        return r;
    });
}

int dsw_esw_port_interface_set(int unit, int port, int intf) {
    const int rv = _dsw_port_locked(unit, port, [&] {
        // The PHY only: the MAC follows at the next link-up.
        const int r = soc_phyctrl_interface_set(unit, port, soc_port_if_t(intf));
        if (r < 0) soc_cm_debug(DK_CM_VERBOSE, "PHY_INTERFACE_SET failed: %s\n", err(r));
        return r;
    });
    if (rv >= 0) link_change(unit, port);
    return rv;
}

// Loopback.

int dsw_esw_port_loopback_set(int unit, int port, int loopback) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    int rv = SOC_E_NONE;
    if (loopback) rv = _dsw_link_force(unit, port, 1, 0);
    _dsw_port_lock(unit);
    if (rv >= 0) {
        rv = _dsw_mac_call<&mac_driver_t::md_lb_set>(unit, port, loopback == 1 ? 1 : 0);
        if (rv >= 0) rv = soc_phyctrl_loopback_set(unit, port, loopback == 2 ? 1 : 0);
    }
    _dsw_port_unlock(unit);
    if (loopback && rv >= 0) {
        rv = _dsw_mac_call<&mac_driver_t::md_enable_set>(unit, port, 1);
        if (rv >= 0) rv = _dsw_link_force(unit, port, 1, 1);
        if (rv >= 0) rv = _dsw_port_mmu_update(unit, port, 1);
    }
    if (!loopback || rv < 0) _dsw_link_force(unit, port, 0, 0);
    soc_cm_debug(DK_CM_PORT, "dsw_port_loopback_set: u=%d p=%d lb=%d rv=%d\n", unit, port, loopback,
                 rv);
    return rv < 0 ? rv : SOC_E_NONE;
}

int dsw_esw_port_loopback_get(int unit, int port, int *loopback) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    int phy = 0, mac = 0;
    _dsw_port_lock(unit);
    int rv = soc_phyctrl_loopback_get(unit, port, &phy);
    if (rv >= 0) rv = _dsw_mac_call<&mac_driver_t::md_lb_get>(unit, port, &mac);
    _dsw_port_unlock(unit);
    if (rv >= 0) *loopback = mac ? 1 : phy ? 2 : 0;
    soc_cm_debug(DK_CM_PORT, "dsw_port_loopback_get: u=%d p=%d lb=%d rv=%d\n", unit, port,
                 rv >= 0 ? *loopback : 0, rv);
    return rv;
}

// Pause.

int dsw_esw_port_pause_get(int unit, int port, int *pause_tx, int *pause_rx) {
    return _dsw_port_locked(unit, port, [&] {
        return _dsw_mac_call<&mac_driver_t::md_pause_get>(unit, port, pause_tx, pause_rx);
    });
}

int dsw_esw_port_pause_set(int unit, int port, int pause_tx, int pause_rx) {
    return _dsw_port_locked(unit, port, [&] {
        int r = _dsw_mac_call<&mac_driver_t::md_pause_set>(unit, port, pause_tx, pause_rx);
        if (r >= 0) r = _dsw_port_mmu_update(unit, port, -1);
        return r;
    });
}

int dsw_esw_port_pause_sym_get(int unit, int port, int *pause) {
    return _dsw_port_locked(unit, port, [&] {
        int tx = 0, rx = 0;
        const int r = _dsw_mac_call<&mac_driver_t::md_pause_get>(unit, port, &tx, &rx);
        if (r >= 0) *pause = tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
        return r;
    });
}

int dsw_esw_port_pause_sym_set(int unit, int port, int pause) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    static const int kTx[] = {0, 0, 1, 1}, kRx[] = {0, 1, 0, 1};
    if (pause < 0 || pause > 3) return SOC_E_PARAM;
    return dsw_port_pause_set(unit, port, kTx[pause], kRx[pause]);
}

int dsw_esw_port_pause_addr_get(int unit, int port, dsw_mac_t mac) {
    return _dsw_port_locked(unit, port, [&] {
        return _dsw_mac_call<&mac_driver_t::md_pause_addr_get>(unit, port, mac);
    });
}

int dsw_esw_port_pause_addr_set(int unit, int port, dsw_mac_t mac) {
    return _dsw_port_locked(unit, port, [&] {
        return _dsw_mac_call<&mac_driver_t::md_pause_addr_set>(unit, port,
                                                               static_cast<const uint8_t *>(mac));
    });
}

// Advertisements and ability.

int dsw_esw_port_advert_get(int unit, int port, uint32_t *ability_mask) {
    return mask_get("dsw_port_advert_get", soc_phyctrl_adv_local_get, unit, port, ability_mask);
}

int dsw_esw_port_advert_set(int unit, int port, uint32_t ability_mask) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    const int chip_max = SOC_INFO(unit).port_speed_max[port];
    if (IS_HG_PORT(unit, port) && chip_max != 0) {
        if (chip_max < 13000) ability_mask &= ~DSW_PORT_ABIL_13GB;
        if (chip_max < 12000) ability_mask &= ~DSW_PORT_ABIL_12GB;
    }
    _dsw_port_lock(unit);
    const int rv = soc_phyctrl_adv_local_set(unit, port, ability_mask);
    _dsw_port_unlock(unit);
    soc_cm_debug(DK_CM_PORT, "dsw_port_advert_set: u=%d p=%d abil=0x%x rv=%d\n", unit, port,
                 ability_mask, rv);
    return rv;
}

int _dsw_port_advert_remote_get(int unit, int port, uint32_t *ability) {
    int an = 0, done = 0;
    SOC_IF_ERROR_RETURN(soc_phyctrl_auto_negotiate_get(unit, port, &an, &done));
    if (!an) return SOC_E_DISABLED;
    if (!done) return SOC_E_BUSY;
    return soc_phyctrl_adv_remote_get(unit, port, ability);
}

int dsw_esw_port_advert_remote_get(int unit, int port, uint32_t *ability_mask) {
    return mask_get("dsw_port_advert_remote_get", _dsw_port_advert_remote_get, unit, port,
                    ability_mask);
}

int _dsw_port_ability_get(int unit, int port, uint32_t *ability) {
    soc_port_mode_t phy = 0, mac = 0;
    SOC_IF_ERROR_RETURN(soc_phyctrl_ability_get(unit, port, &phy));
    SOC_IF_ERROR_RETURN(_dsw_mac_call<&mac_driver_t::md_ability_get>(unit, port, &mac));
    *ability = (mac & phy) | (mac & DSW_PORT_ABIL_LB_MAC) |
               (phy & (DSW_PORT_ABIL_LB_PHY | DSW_PORT_ABIL_AN | DSW_PORT_ABIL_COMBO)) |
               DSW_PORT_ABIL_LB_NONE;
    return SOC_E_NONE;
}

int dsw_esw_port_ability_get(int unit, int port, uint32_t *ability_mask) {
    return mask_get("dsw_port_ability_get", _dsw_port_ability_get, unit, port, ability_mask);
}

// Link state.

int _dsw_port_link_get(int unit, int port, int hw, int *up) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    _dsw_port_lock(unit);
    int rv = SOC_E_NONE;
    if (!hw) {
        rv = soc_phyctrl_link_get(unit, port, up);
    } else {
        uint32_t words[2] = {soc_cmic_read(unit, CMIC_LINK_STAT), 0};
        if (soc_feature(unit, soc_feature_status_link_fail)) {
            words[0] ^= soc_cmic_read(unit, CMIC_MIIM_INT_SEL_MAP);
        }
        if (soc_feature(unit, soc_feature_register_hi)) {
            words[1] = soc_cmic_read(unit, CMIC_LINK_STAT_HI);
        }
        *up = (words[port / 32] >> (port % 32)) & 1;
        if (*up) {
            rv = soc_phyctrl_link_get(unit, port, up);
            soc_phy_info_t pi;
            if (rv >= 0 && soc_phy_info_get(unit, port, &pi) >= 0 &&
                !(pi.phy_flags & PHY_FLAGS_EXTERNAL)) {
                rv = soc_phyctrl_link_get(unit, port, up);
            }
        } else if (soc_feature(unit, soc_feature_dodeca_serdes) && IS_GE_PORT(unit, port)) {
            int ignored = 0;
            rv = soc_phyctrl_link_get(unit, port, &ignored);
        }
    }
    // The MAC fault status of chips with bigmac_fault_stat: not this chip.
    _dsw_port_unlock(unit);
    soc_phy_info_t pi;
    if (rv >= 0 && soc_phy_info_get(unit, port, &pi) >= 0 &&
        (pi.phy_flags & PHY_FLAGS_MEDIUM_CHANGED)) {
        int medium = 0;
        if (soc_phyctrl_medium_get(unit, port, &medium) >= 0) {
            soc_phy_medium_status_notify(unit, port, medium);
        }
    }
    soc_cm_debug(DK_CM_LINK | DK_CM_VERBOSE | DK_CM_PORT,
                 "_dsw_port_link_get: u=%d p=%d hw=%d up=%d rv=%d\n", unit, port, hw, *up, rv);
    return rv;
}

int dsw_esw_port_link_status_get(int unit, int port, int *up) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    int rv = _dsw_link_get(unit, port, up);
    if (rv == SOC_E_DISABLED) rv = _dsw_port_link_get(unit, port, 0, up);
    soc_cm_debug(DK_CM_PORT, "dsw_port_linkstatus_get: u=%d p=%d up=%d rv=%d\n", unit, port, *up,
                 rv);
    return rv;
}
