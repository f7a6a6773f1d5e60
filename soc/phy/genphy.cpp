// The generic MII and gigabit PHY operations.
#include "soc/phy/genphy.h"

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/time.h"
#include "sal/shared/bitop.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phydrv.h"
#include "soc/property.h"
#include "soc/timeout.h"

namespace {

constexpr uint32_t DK_PHY = 0x40000;

// MII registers and bits.
constexpr uint8_t MII_CTRL = 0, MII_STAT = 1, MII_ANA = 4, MII_ANP = 5, MII_GB_CTRL = 9,
                  MII_GB_STAT = 10, MII_ESR = 15, MII_ECR = 0x10;
constexpr uint16_t CTRL_RESET = 0x8000, CTRL_LOOPBACK = 0x4000, CTRL_SS_LSB = 0x2000,
                   CTRL_AE = 0x1000, CTRL_RAN = 0x0200, CTRL_FD = 0x0100, CTRL_SS_MSB = 0x0040;
constexpr uint16_t STAT_ES = 0x0100, STAT_AN_DONE = 0x0020, STAT_LA = 0x0004;

// Port ability bits.
constexpr uint32_t M_10HD = 0x1, M_10FD = 0x2, M_100HD = 0x4, M_100FD = 0x8, M_1000HD = 0x10,
                   M_1000FD = 0x20, M_PAUSE_TX = 0x400, M_PAUSE_RX = 0x800,
                   M_PAUSE = M_PAUSE_TX | M_PAUSE_RX;

phy_ctrl_t *ext(int unit, int port) {
    return phy_port_info[unit][port].ext_pc;
}
uint32_t &flags(int unit, int port) {
    return phy_port_info[unit][port].phy_flags;
}
int rd(int unit, int port, uint8_t reg, uint16_t *v) {
    phy_ctrl_t *pc = ext(unit, port);
    return pc->read(unit, pc->phy_id, reg, v);
}
int wr(int unit, int port, uint8_t reg, uint16_t v) {
    phy_ctrl_t *pc = ext(unit, port);
    return pc->write(unit, pc->phy_id, reg, v);
}

bool is_fe_port(int unit, int port) {
    const pbmp_t &b = SOC_INFO(unit).fe.bitmap;
    return (b.pbits[port / 32] >> (port % 32)) & 1u;
}

// The speed bits of register 4 (and 5) as abilities, and back.
uint16_t speed_adv(soc_port_mode_t mode) {
    return uint16_t(((mode & M_10HD) ? 0x20 : 0) | ((mode & M_10FD) ? 0x40 : 0) |
                    ((mode & M_100HD) ? 0x80 : 0) | ((mode & M_100FD) ? 0x100 : 0));
}
soc_port_mode_t speed_mode(uint16_t adv) {
    return ((adv & 0x20) ? M_10HD : 0) | ((adv & 0x40) ? M_10FD : 0) |
           ((adv & 0x80) ? M_100HD : 0) | ((adv & 0x100) ? M_100FD : 0);
}
// The gigabit pause rule of registers 4 and 5: 11 alone tx, 11 and 10 rx, 10 alone both.
soc_port_mode_t ge_pause_mode(uint16_t adv) {
    if (adv & 0x800) return (adv & 0x400) ? M_PAUSE_RX : M_PAUSE_TX;
    return (adv & 0x400) ? M_PAUSE : 0;
}

int an_resolve(int unit, int port, int *speed, int *duplex) {
    uint16_t ana = 0, anp = 0, stat = 0, esr = 0, gb_stat = 0, gb_ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_ANA, &ana));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_ANP, &anp));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_STAT, &stat));
    if (stat & STAT_ES) {
        SOC_IF_ERROR_RETURN(rd(unit, port, MII_ESR, &esr));
        if (esr & 0xf000) {
            SOC_IF_ERROR_RETURN(rd(unit, port, MII_GB_STAT, &gb_stat));
            SOC_IF_ERROR_RETURN(rd(unit, port, MII_GB_CTRL, &gb_ctrl));
        }
    }
    uint16_t c = ana & anp;
    if ((gb_ctrl & 0x200) && (gb_stat & 0x800)) {
        *speed = 1000, *duplex = 1;
    } else if ((gb_ctrl & 0x100) && (gb_stat & 0x400)) {
        *speed = 1000, *duplex = 0;
    } else if (c & 0x100) {
        *speed = 100, *duplex = 1;
    } else if (c & 0x280) {
        *speed = 100, *duplex = 0;
    } else if (c & 0x40) {
        *speed = 10, *duplex = 1;
    } else if (c & 0x20) {
        *speed = 10, *duplex = 0;
    } else {
        return SOC_E_FAIL;
    }
    return SOC_E_NONE;
}

// Speed and duplex: forced from control, else resolved once autonegotiation completed (0
// before).
int speed_duplex_get(int unit, int port, int *speed, int *duplex) {
    uint16_t ctrl = 0, stat = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_STAT, &stat));
    if (ctrl & CTRL_AE) {
        *speed = 0, *duplex = 0;
        return (stat & STAT_AN_DONE) ? an_resolve(unit, port, speed, duplex) : SOC_E_NONE;
    }
    *duplex = (ctrl & CTRL_FD) ? 1 : 0;
    return phy_ctrl_speed(ctrl, speed);
}

// Restarts autonegotiation when it is on.
int an_restart(int unit, int port) {
    uint16_t ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    return (ctrl & CTRL_AE) ? wr(unit, port, MII_CTRL, ctrl | CTRL_RAN) : SOC_E_NONE;
}

// The partner gates: -12 without autonegotiation, an empty mask before it completes.
int remote_gate(int unit, int port, uint16_t *anp, bool *complete) {
    uint16_t ctrl = 0, stat = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_STAT, &stat));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_ANP, anp));
    if (!(ctrl & CTRL_AE)) return SOC_E_DISABLED;
    *complete = stat & STAT_AN_DONE;
    return SOC_E_NONE;
}

int phy_is_brcm_5400(int unit, int port) {
    uint16_t id0 = uint16_t(soc_phy_id0reg_get(unit, port)),
             id1 = uint16_t(soc_phy_id1reg_get(unit, port));
    uint32_t oui = _shr_bit_rev_by_byte_word32((uint32_t(id0) << 6) | ((id1 >> 10) & 0x3f));
    return (oui & 0xffff) == 0x1018 && ((id1 >> 4) & 0x3f) == 4;
}

}  // namespace

int phy_ctrl_speed(uint16_t ctrl, int *speed) {
    switch (ctrl & (CTRL_SS_LSB | CTRL_SS_MSB)) {
        case CTRL_SS_MSB:
            *speed = 1000;
            return SOC_E_NONE;
        case CTRL_SS_LSB:
            *speed = 100;
            return SOC_E_NONE;
        case 0:
            *speed = 10;
            return SOC_E_NONE;
        default:
            return SOC_E_UNAVAIL;
    }
}

int phy_common_fe_ge_reset(int unit, int port, void *) {
    uint16_t ctrl = 0, v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    SOC_IF_ERROR_RETURN(wr(unit, port, MII_CTRL, ctrl | CTRL_RESET));
    int usec = soc_property_get(unit, "phy_reset_timeout", 10000);
    if (sal_boot_flags_get() & BOOT_F_SIMULATED) usec = 10000000;
    soc_timeout_t to;
    soc_timeout_init(&to, usec, 1);
    for (;;) {
        SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &v));
        if (!(v & CTRL_RESET)) return SOC_E_NONE;
        if (soc_timeout_check(&to)) break;
    }
    soc_cm_debug(DK_CM_WARN | DK_PHY, "phy_common_fe_ge_reset: timeout on u=%d p=%d\n", unit, port);
    return wr(unit, port, MII_CTRL, ctrl);
}

int phy_common_fe_init(int unit, int port) {
    SOC_IF_ERROR_RETURN(soc_phy_reset(unit, port));
    SOC_IF_ERROR_RETURN(wr(unit, port, MII_CTRL, CTRL_AE | CTRL_RAN | CTRL_FD | CTRL_SS_LSB));
    return wr(unit, port, MII_ANA, 0x01e1);
}

int phy_common_ge_init(int unit, int port) {
    SOC_IF_ERROR_RETURN(soc_phy_reset(unit, port));
    SOC_IF_ERROR_RETURN(phy_common_ge_interface_set(
        unit, port, (flags(unit, port) & PHY_FLAGS_TBI) ? SOC_PORT_IF_TBI : SOC_PORT_IF_GMII));
    SOC_IF_ERROR_RETURN(wr(unit, port, MII_GB_CTRL, 0x0600));
    SOC_IF_ERROR_RETURN(wr(unit, port, MII_CTRL, CTRL_AE | CTRL_RAN | CTRL_FD | CTRL_SS_MSB));
    if (phy_is_brcm_5400(unit, port)) {
        uint32_t t = sal_time_usecs();
        SOC_IF_ERROR_RETURN(wr(unit, port, 0x1f, 0x0800));
        SOC_IF_ERROR_RETURN(wr(unit, port, 0x1d, uint16_t((t + uint32_t(port)) & 0x3ff)));
    }
    return SOC_E_NONE;
}

int phy_common_fe_ge_link_get(int unit, int port, int *link) {
    *link = 0;
    if (flags(unit, port) & PHY_FLAGS_DISABLED) return SOC_E_NONE;
    uint16_t stat = 0, ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_STAT, &stat));
    if (!(stat & STAT_LA)) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    if (!(ctrl & CTRL_AE)) {
        *link = 1;
        return SOC_E_NONE;
    }
    soc_timeout_t to;
    soc_timeout_init(&to, phy_port_info[unit][port].an_timeout, 0);
    for (;;) {
        SOC_IF_ERROR_RETURN(rd(unit, port, MII_STAT, &stat));
        if (!(stat & STAT_LA)) return SOC_E_NONE;
        if (stat & STAT_AN_DONE) {
            *link = 1;
            return SOC_E_NONE;
        }
        if (soc_timeout_check(&to)) return SOC_E_BUSY;
    }
}

int phy_common_fe_ge_enable_set(int unit, int port, int enable) {
    uint32_t &f = flags(unit, port);
    f = enable ? f & ~PHY_FLAGS_DISABLED : f | PHY_FLAGS_DISABLED;
    return SOC_E_NONE;
}

int phy_common_fe_ge_enable_get(int unit, int port, int *enable) {
    *enable = (flags(unit, port) & PHY_FLAGS_DISABLED) ? 0 : 1;
    return SOC_E_NONE;
}

int phy_common_fe_ge_duplex_set(int unit, int port, int duplex) {
    uint16_t ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    ctrl = duplex ? (ctrl | CTRL_FD) : (ctrl & ~CTRL_FD);
    return wr(unit, port, MII_CTRL, ctrl);
}

int phy_common_fe_ge_duplex_get(int unit, int port, int *duplex) {
    int speed = 0;
    return speed_duplex_get(unit, port, &speed, duplex);
}

int phy_common_fe_ge_speed_set(int unit, int port, int speed) {
    uint16_t bits;
    switch (speed) {
        case 0:
            return SOC_E_NONE;
        case 10:
            bits = 0;
            break;
        case 100:
            bits = CTRL_SS_LSB;
            break;
        case 1000:
            bits = CTRL_SS_MSB;
            break;
        default:
            return SOC_E_CONFIG;
    }
    uint16_t ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    return wr(unit, port, MII_CTRL, uint16_t((ctrl & ~(CTRL_SS_LSB | CTRL_SS_MSB)) | bits));
}

int phy_common_fe_ge_speed_get(int unit, int port, int *speed) {
    int duplex = 0;
    return speed_duplex_get(unit, port, speed, &duplex);
}

int phy_common_fe_ge_master_set(int unit, int port, int master) {
    if (is_fe_port(unit, port)) return SOC_E_NONE;
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_GB_CTRL, &v));
    switch (master) {
        case 0:
            v = uint16_t((v | 0x1000) & ~0x800);
            break;
        case 1:
            v |= 0x1800;
            break;
        case 2:
            v &= uint16_t(~0x1000);
            break;
        default:
            break;
    }
    return wr(unit, port, MII_GB_CTRL, v);
}

int phy_common_fe_ge_master_get(int unit, int port, int *master) {
    if (is_fe_port(unit, port)) {
        *master = 3;
        return SOC_E_NONE;
    }
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_GB_CTRL, &v));
    *master = (v & 0x1000) ? ((v & 0x800) ? 1 : 0) : 2;
    return SOC_E_NONE;
}

int phy_common_fe_ge_an_set(int unit, int port, int an) {
    uint16_t ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    ctrl = an ? (ctrl | CTRL_AE | CTRL_RAN) : uint16_t(ctrl & ~(CTRL_AE | CTRL_RAN));
    return wr(unit, port, MII_CTRL, ctrl);
}

int phy_common_fe_ge_an_get(int unit, int port, int *an, int *an_done) {
    uint16_t ctrl = 0, stat = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_STAT, &stat));
    *an = (ctrl & CTRL_AE) ? 1 : 0;
    *an_done = (stat & STAT_AN_DONE) ? 1 : 0;
    return SOC_E_NONE;
}

int phy_common_fe_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    uint16_t ana = uint16_t(0x01 | speed_adv(mode));
    switch (mode & M_PAUSE) {
        case 0:
            break;
        case M_PAUSE:
            ana |= 0x400;
            break;
        default:
            return SOC_E_UNAVAIL;
    }
    SOC_IF_ERROR_RETURN(wr(unit, port, MII_ANA, ana));
    return an_restart(unit, port);
}

int phy_common_fe_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0;
    uint16_t ana = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_ANA, &ana));
    *mode = speed_mode(ana) | ((ana & 0x400) ? M_PAUSE : 0);
    return SOC_E_NONE;
}

int phy_common_fe_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0;
    uint16_t anp = 0;
    bool complete = false;
    SOC_IF_ERROR_RETURN(remote_gate(unit, port, &anp, &complete));
    if (complete) *mode = speed_mode(anp) | ((anp & 0x400) ? M_PAUSE : 0);
    return SOC_E_NONE;
}

int phy_common_ge_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    uint16_t gb = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_GB_CTRL, &gb));
    gb &= uint16_t(~0x300);
    uint16_t ana = uint16_t(0x01 | speed_adv(mode));
    if (mode & M_1000HD) gb |= 0x100;
    if (mode & M_1000FD) gb |= 0x200;
    switch (mode & M_PAUSE) {
        case M_PAUSE:
            ana |= 0x400;
            break;
        case M_PAUSE_TX:
            ana |= 0x800;
            break;
        case M_PAUSE_RX:
            ana |= 0xc00;
            break;
        default:
            break;
    }
    SOC_IF_ERROR_RETURN(wr(unit, port, MII_ANA, ana));
    SOC_IF_ERROR_RETURN(wr(unit, port, MII_GB_CTRL, gb));
    return an_restart(unit, port);
}

int phy_common_ge_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0;
    uint16_t ana = 0, gb = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_ANA, &ana));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_GB_CTRL, &gb));
    *mode = speed_mode(ana) | ge_pause_mode(ana) | ((gb & 0x200) ? M_1000FD : 0) |
            ((gb & 0x100) ? M_1000HD : 0);
    return SOC_E_NONE;
}

int phy_common_ge_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0;
    uint16_t anp = 0, gb_stat = 0;
    bool complete = false;
    SOC_IF_ERROR_RETURN(remote_gate(unit, port, &anp, &complete));
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_GB_STAT, &gb_stat));
    if (complete) {
        *mode = speed_mode(anp) | ge_pause_mode(anp) | ((gb_stat & 0x800) ? M_1000FD : 0) |
                ((gb_stat & 0x400) ? M_1000HD : 0);
    }
    return SOC_E_NONE;
}

int phy_common_fe_ge_lb_set(int unit, int port, int enable) {
    uint16_t ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    ctrl = enable ? (ctrl | CTRL_LOOPBACK) : uint16_t(ctrl & ~CTRL_LOOPBACK);
    return wr(unit, port, MII_CTRL, ctrl);
}

int phy_common_fe_ge_lb_get(int unit, int port, int *enable) {
    uint16_t ctrl = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_CTRL, &ctrl));
    *enable = (ctrl & CTRL_LOOPBACK) ? 1 : 0;
    return SOC_E_NONE;
}

int phy_common_fe_interface_set(int, int, soc_port_if_t pif) {
    return pif == SOC_PORT_IF_NOCXN || pif == SOC_PORT_IF_MII ? SOC_E_NONE : SOC_E_UNAVAIL;
}

int phy_common_fe_interface_get(int, int, soc_port_if_t *pif) {
    *pif = SOC_PORT_IF_MII;
    return SOC_E_NONE;
}

int phy_common_ge_interface_set(int unit, int port, soc_port_if_t pif) {
    if (pif == SOC_PORT_IF_NOCXN) return SOC_E_NONE;
    if (pif == SOC_PORT_IF_NULL || pif > SOC_PORT_IF_TBI) return SOC_E_UNAVAIL;
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_ECR, &v));
    uint32_t &f = flags(unit, port);
    if (pif == SOC_PORT_IF_TBI) {
        v |= 0x8000;
        f |= PHY_FLAGS_TBI;
    } else {
        v &= uint16_t(~0x8000);
        f &= ~PHY_FLAGS_TBI;
    }
    return wr(unit, port, MII_ECR, v);
}

int phy_common_ge_interface_get(int unit, int port, soc_port_if_t *pif) {
    *pif = (flags(unit, port) & PHY_FLAGS_TBI) ? SOC_PORT_IF_TBI : SOC_PORT_IF_GMII;
    return SOC_E_NONE;
}

int phy_common_fe_ability_get(int unit, int port, soc_port_mode_t *mode) {
    *mode = 0x304c00;
    uint16_t stat = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_STAT, &stat));
    if (stat & 0xc400) *mode |= M_100FD;
    if (stat & 0x2200) *mode |= M_100HD;
    if (stat & 0x1000) *mode |= M_10FD;
    if (stat & 0x0800) *mode |= M_10HD;
    return SOC_E_NONE;
}

int phy_common_ge_ability_get(int unit, int port, soc_port_mode_t *mode) {
    SOC_IF_ERROR_RETURN(phy_common_fe_ability_get(unit, port, mode));
    *mode |= 0x19c00;
    uint16_t esr = 0;
    SOC_IF_ERROR_RETURN(rd(unit, port, MII_ESR, &esr));
    if (esr & 0xa000) *mode |= M_1000FD;
    if (esr & 0x5000) *mode |= M_1000HD;
    return SOC_E_NONE;
}

int phy_common_fe_ge_medium_get(int, int, int *medium) {
    if (medium == nullptr) return SOC_E_PARAM;
    *medium = 1;
    return SOC_E_NONE;
}

int phy_common_fe_cable_diag(int, int, void *) {
    return SOC_E_UNAVAIL;
}

phy_driver_t phy_drv_fe = phy_common_driver("Fast Ethernet PHY Driver", false);
phy_driver_t phy_drv_ge = phy_common_driver("Gigabit PHY Driver", true);
