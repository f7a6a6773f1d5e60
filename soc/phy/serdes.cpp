// What the internal SerDes drivers share.
#include "soc/phy/serdes.h"

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/phy/genphy.h"
#include "soc/phy/phyreg.h"
#include "soc/property.h"
#include "soc/timeout.h"

namespace serdes {
namespace {

// Carries the port operations that several internal SerDes drivers have in common, with the
// differences supplied by a serdes_kind_t of names, options and callbacks. Register traffic goes
// through read, write and modify to the port's internal PHY record, which must be in place before
// any call. Three pieces of state steer the behaviour: the port's flag word, the set of stop
// reasons and the stored fiber configuration. Events enter through notify, which may hold the
// SerDes powered down during a change and then call back into the driver to set autonegotiation.
constexpr uint32_t DK_PHY = 0x40000;
constexpr uint32_t M_1000FD = 0x20, M_1000HD = 0x10, M_PAUSE_TX = 0x400, M_PAUSE_RX = 0x800;
// Split the mode bits by duplex. The low digits A and 5 alternate, so a pair such as 0x30
// separates into full 0x20 and half 0x10.
constexpr uint32_t M_FULL_GROUP = 0x4a8002aa, M_HALF_GROUP = 0x25400155;

bool is_fiber(int unit, int port) {
    return flags(unit, port) & PHY_FLAGS_FIBER;
}

// Powers the SerDes down while a reason stops it: the disable of this driver, a drain, or a
// copper medium together with a MAC disable or a duplex or speed change.
int stop_evaluate(const serdes_kind_t &k, int unit, int port) {
    uint32_t s = pc(unit, port)->stop;
    int copper = (s & PHY_STOP_COPPER) ? 1 : 0;
    // A copper medium alone does not stop the SerDes, nor does a speed change alone; the two
    // together do. A disable or a drain is enough by itself.
    int stopped =
        (s & (PHY_STOP_PHY_DISABLED | PHY_STOP_DRAIN)) ||
                (copper &&
                 (s & (PHY_STOP_MAC_DISABLED | PHY_STOP_DUPLEX_CHANGE | PHY_STOP_SPEED_CHANGE)))
            ? 1
            : 0;
    soc_cm_debug(DK_PHY, "%s_stop: u=%d p=%d copper=%d stop=%d flg=0x%x\n", k.prefix, unit, port,
                 copper, stopped, s);
    // Bit 0x0800 of register 0 powers down. The modify skips the write if the bit is already
    // right, so evaluating again costs only the block selection and a read.
    return modify(unit, port, 0, 0x00, stopped ? 0x0800 : 0, 0x0800);
}

// Reasons accumulate as bits, so independent callers can each hold the SerDes down without knowing
// about one another.
int stop(const serdes_kind_t &k, int unit, int port, uint32_t reasons) {
    pc(unit, port)->stop |= reasons;
    return stop_evaluate(k, unit, port);
}

// Drops only the given reasons. The SerDes stays down while what remains still calls for it.
int resume(const serdes_kind_t &k, int unit, int port, uint32_t reasons) {
    pc(unit, port)->stop &= ~reasons;
    return stop_evaluate(k, unit, port);
}

// A change made while the reason holds the SerDes stopped; on a failure the reason goes again
// and the power-down bit is re-evaluated, so the failure never leaves the SerDes stopped.
template <typename F>
int stopped_change(const serdes_kind_t &k, int unit, int port, uint32_t reason, F change) {
    // Remembers whether someone else had already set the reason, so that the failure path does not
    // take it away from them.
    bool had = pc(unit, port)->stop & reason;
    int rv = stop(k, unit, port, reason);
    if (rv >= 0) rv = change();
    if (rv >= 0) return resume(k, unit, port, reason);
    if (!had) {
        pc(unit, port)->stop &= ~reason;
        (void)stop_evaluate(k, unit, port);
    }
    return rv;
}

int notify_interface(const serdes_kind_t &k, int unit, int port, uint32_t pif) {
    // The port's forced-SGMII flag counts only for kinds that allow it. Bit 0 of register 0x10 is
    // then cleared for SGMII and set for every other interface.
    bool sgmii = pif == SOC_PORT_IF_SGMII ||
                 (k.forced_sgmii && (flags(unit, port) & PHY_FLAGS_FORCED_SGMII));
    return modify(unit, port, 0, 0x10, sgmii ? 0 : 1, 0x01);
}

int notify_duplex(const serdes_kind_t &k, int unit, int port, uint32_t duplex) {
    bool fiber = is_fiber(unit, port);
    soc_cm_debug(DK_PHY, "%s: u=%d p=%d duplex=%d fiber=%d\n", k.duplex_trace, unit, port,
                 int(duplex), fiber ? 1 : 0);
    if (sal_boot_flags_get() & BOOT_F_SIMULATED) return SOC_E_NONE;
    // Fiber is set to full duplex whatever duplex the event reports, and without stopping the
    // SerDes.
    if (fiber) return modify(unit, port, 0, 0x00, 0x0100, 0x0100);
    SOC_IF_ERROR_RETURN(stopped_change(k, unit, port, PHY_STOP_DUPLEX_CHANGE, [&] {
        return modify(unit, port, 0, 0x00, duplex ? 0x0100 : 0, 0x0100);
    }));
    // Unless SGMII autonegotiation is in use, autonegotiation is switched off so that the duplex
    // just written holds.
    if (flags(unit, port) & PHY_FLAGS_SGMII_AN) return SOC_E_NONE;
    return k.an_set(unit, port, 0);
}

int notify_speed(const serdes_kind_t &k, int unit, int port, uint32_t speed) {
    bool fiber = is_fiber(unit, port);
    if (k.speed_trace != nullptr) {
        soc_cm_debug(DK_PHY, "%s: u=%d p=%d speed=%d fiber=%d\n", k.speed_trace, unit, port,
                     int(speed), fiber ? 1 : 0);
    }
    if (sal_boot_flags_get() & BOOT_F_SIMULATED) return SOC_E_NONE;
    bool sgmii = false;
    SOC_IF_ERROR_RETURN(sgmii_mode(unit, port, &sgmii));
    // Fiber outside SGMII runs at 1000 only, with 0 accepted as "not given". The check comes
    // before the stop, so a refused speed does not disturb the link.
    if (fiber && !sgmii && speed != 0 && speed != 1000) return SOC_E_CONFIG;
    SOC_IF_ERROR_RETURN(stopped_change(k, unit, port, PHY_STOP_SPEED_CHANGE, [&] {
        uint16_t bits = 0;
        // A speed with no encoding fails inside the stopped section, and stopped_change then
        // withdraws its reason and returns the error.
        int rv = sgmii_speed_bits(int(speed), &bits);
        return rv < 0 ? rv : modify(unit, port, 0, 0x00, bits, 0x2040);
    }));
    if ((flags(unit, port) & PHY_FLAGS_SGMII_AN) || fiber) return SOC_E_NONE;
    return k.an_set(unit, port, 0);
}

}  // namespace

phy_ctrl_t *pc(int unit, int port) {
    return phy_port_info[unit][port].int_pc;
}

// Returns a reference, so callers change the stored word itself. It is the same word soc_phy_probe
// fills in.
uint32_t &flags(int unit, int port) {
    return phy_port_info[unit][port].phy_flags;
}

int read(int unit, int port, uint16_t block, uint8_t reg, uint16_t *v) {
    return phy_reg_serdes_read(unit, pc(unit, port), block, reg, v);
}

int write(int unit, int port, uint16_t block, uint8_t reg, uint16_t v) {
    return phy_reg_serdes_write(unit, pc(unit, port), block, reg, v);
}

// Bits outside the mask survive. Each call selects the block anew, so callers need not track the
// current one.
int modify(int unit, int port, uint16_t block, uint8_t reg, uint16_t v, uint16_t mask) {
    return phy_reg_serdes_modify(unit, pc(unit, port), block, reg, v, mask);
}

// Asks the hardware for the mode in use, not the flags. On a failed read the output is left
// untouched.
int sgmii_mode(int unit, int port, bool *sgmii) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x14, &v));
    *sgmii = v & 1;
    return SOC_E_NONE;
}

// Receive-only pause needs both bits, while symmetric pause is 0x080 alone, so the result is not a
// simple OR of two flags. pause_mode is the exact inverse and must change together with this.
uint16_t pause_bits(soc_port_mode_t mode) {
    switch (mode & (M_PAUSE_TX | M_PAUSE_RX)) {
        case M_PAUSE_TX:
            return 0x100;
        case M_PAUSE_RX:
            return 0x180;
        case M_PAUSE_TX | M_PAUSE_RX:
            return 0x080;
        default:
            return 0;
    }
}

soc_port_mode_t pause_mode(uint16_t reg) {
    switch (reg & 0x180) {
        case 0x100:
            return M_PAUSE_TX;
        case 0x180:
            return M_PAUSE_RX;
        case 0x080:
            return M_PAUSE_TX | M_PAUSE_RX;
        default:
            return 0;
    }
}

// The results fit the mask 0x2040 of register 0: 10 leaves both bits clear, 100 sets 0x2000 and
// 1000 sets 0x0040. Speed 0 is treated as 1000.
int sgmii_speed_bits(int speed, uint16_t *bits) {
    switch (speed) {
        case 10:
            *bits = 0;
            return SOC_E_NONE;
        case 100:
            *bits = 0x2000;
            return SOC_E_NONE;
        case 0:
        case 1000:
            *bits = 0x0040;
            return SOC_E_NONE;
        default:
            return SOC_E_CONFIG;
    }
}

void fiber_config_init(int unit, int port) {
    // Taken from the flag at this moment, so the fiber flag has to be settled before this is
    // called.
    int fiber = is_fiber(unit, port) ? 1 : 0;
    soc_phy_config_t &c = pc(unit, port)->fiber;
    c.enable = fiber;
    c.preferred = fiber;
    c.autoneg_enable = 1;
    // 0xC20 is 1000 full duplex (0x20) plus transmit pause (0x400) and receive pause (0x800).
    c.autoneg_advert = 0xc20;
    c.force_speed = 1000;
    c.force_duplex = 1;
    // The one value master_set accepts, and what master_get reports from this record.
    c.master = 3;
    c.mdix = 2;
}

int prop(int unit, int port, const char *name, int def) {
    return soc_property_port_get(unit, port, name, def);
}

// Polls until reset bit 0x8000 clears. The result rests on the last value read, so a reset that
// finishes just as the time runs out still counts as done. A failed read ends the wait with false.
bool reset_wait(int unit, int port, int usec) {
    soc_timeout_t to;
    soc_timeout_init(&to, usec, 0);
    uint16_t ctrl = 0x8000;
    do {
        if (read(unit, port, 0, 0x00, &ctrl) < 0) return false;
    } while ((ctrl & 0x8000) && !soc_timeout_check(&to));
    return !(ctrl & 0x8000);
}

int init(const serdes_kind_t &k, int unit, int port, int (*no_reset)(int unit, int port)) {
    soc_cm_debug(DK_PHY, "%s_init: u=%d p=%d\n", k.prefix, unit, port);
    uint32_t &f = flags(unit, port);
    // Without an external PHY the SerDes is the port's medium, so it is reset and marked as fiber
    // before the driver's own setup runs. With one, both steps are left out.
    if (!(f & PHY_FLAGS_EXTERNAL)) {
        SOC_IF_ERROR_RETURN(soc_phy_reset(unit, port));
        f |= PHY_FLAGS_FIBER;
    }
    return no_reset(unit, port);
}

int link_get(int unit, int port, int *link) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x01, &v));
    *link = (v & 0x0004) ? 1 : 0;
    return SOC_E_NONE;
}

int enable_set(const serdes_kind_t &k, int unit, int port, int enable) {
    soc_cm_debug(DK_PHY, "%s_enable_set: u=%d p=%d en=%d\n", k.prefix, unit, port, enable);
    uint32_t &f = flags(unit, port);
    if (enable) {
        // The flag holds the administrative state and enable_get reports it alone. Enabling
        // withdraws just this driver's stop reason, so the SerDes may stay down for another one.
        f &= ~PHY_FLAGS_DISABLED;
        return resume(k, unit, port, PHY_STOP_PHY_DISABLED);
    }
    f |= PHY_FLAGS_DISABLED;
    return stop(k, unit, port, PHY_STOP_PHY_DISABLED);
}

int enable_get(int unit, int port, int *enable) {
    *enable = (flags(unit, port) & PHY_FLAGS_DISABLED) ? 0 : 1;
    return SOC_E_NONE;
}

// Only full duplex is possible, so this checks the request and writes no register.
int duplex_set(const serdes_kind_t &k, int unit, int port, int duplex) {
    int rv = duplex ? SOC_E_NONE : SOC_E_UNAVAIL;
    soc_cm_debug(DK_PHY, "%s_duplex_set: u=%d p=%d duplex=%d rv=%d\n", k.prefix, unit, port, duplex,
                 rv);
    return rv;
}

int duplex_get(int, int, int *duplex) {
    *duplex = 1;
    return SOC_E_NONE;
}

// There is no master or slave role to choose, so any setting but 3 is refused.
int master_set(int, int, int master) {
    return master == 3 ? SOC_E_NONE : SOC_E_PARAM;
}

int master_get(int unit, int port, int *master) {
    *master = pc(unit, port)->fiber.master;
    return SOC_E_NONE;
}

// Both registers are read before either output is written, so a failure leaves the caller's values
// alone. Bit 0x1000 of control is the enable and bit 0x0020 of status is completion.
int an_get(const serdes_kind_t &k, int unit, int port, int *an, int *an_done) {
    uint16_t ctrl = 0, stat = 0;
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x00, &ctrl));
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x01, &stat));
    *an = (ctrl & 0x1000) ? 1 : 0;
    *an_done = (stat & 0x0020) ? 1 : 0;
    soc_cm_debug(DK_PHY, "%s_an_get: u=%d p=%d an=%d an_done=%d\n", k.prefix, unit, port, *an,
                 *an_done);
    return SOC_E_NONE;
}

int lb_set(const serdes_kind_t &k, int unit, int port, int enable) {
    // Loopback is bit 0x4000 of register 0; the speed, duplex and power bits beside it are kept.
    int rv = modify(unit, port, 0, 0x00, enable ? 0x4000 : 0, 0x4000);
    soc_cm_debug(DK_PHY, "%s_lb_set: u=%d p=%d lb=%d rv=%d\n", k.prefix, unit, port, enable, rv);
    return rv;
}

int lb_get(int unit, int port, int *enable) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x00, &v));
    *enable = (v & 0x4000) ? 1 : 0;
    return SOC_E_NONE;
}

// Only judges whether the interface type is acceptable. Nothing is stored or written.
int interface_set(const serdes_kind_t &k, int unit, int port, soc_port_if_t pif) {
    int rv = (pif == SOC_PORT_IF_NOCXN || pif == SOC_PORT_IF_MII || pif == SOC_PORT_IF_GMII ||
              pif == SOC_PORT_IF_SGMII)
                 ? SOC_E_NONE
                 : SOC_E_UNAVAIL;
    soc_cm_debug(DK_PHY, "%s_interface_set: u=%d p=%d pif=%d rv=%d\n", k.prefix, unit, port,
                 int(pif), rv);
    return rv;
}

int speed_set_sgmii(int unit, int port, int speed, bool *done) {
    bool sgmii = false;
    SOC_IF_ERROR_RETURN(sgmii_mode(unit, port, &sgmii));
    *done = sgmii;
    if (!sgmii) return SOC_E_NONE;
    uint16_t bits = 0;
    SOC_IF_ERROR_RETURN(sgmii_speed_bits(speed, &bits));
    return modify(unit, port, 0, 0x00, bits, 0x2040);
}

int speed_get_sgmii(int unit, int port, int *speed, bool *done) {
    *speed = 1000;
    bool sgmii = false;
    SOC_IF_ERROR_RETURN(sgmii_mode(unit, port, &sgmii));
    *done = sgmii;
    if (!sgmii) return SOC_E_NONE;
    uint16_t ctrl = 0, stat = 0, anp = 0;
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x00, &ctrl));
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x01, &stat));
    if (ctrl & 0x1000) {
        // Autonegotiation is on but unfinished, so there is no speed yet and 0 is reported.
        if (!(stat & 0x0020)) {
            *speed = 0;
            return SOC_E_NONE;
        }
        SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x05, &anp));
        // Without bit 0 the partner's word is not read as an SGMII one, and the default of 1000
        // stands.
        if (!(anp & 1)) return SOC_E_NONE;
        static const int speeds[] = {10, 100, 1000};
        // Bits 10 and 11 carry the speed: 0x0401 gives code 1, which is 100, and 0x0801 gives code
        // 2, which is 1000. Code 3 has no speed and is refused.
        int code = (anp >> 10) & 3;
        if (code == 3) return SOC_E_UNAVAIL;
        *speed = speeds[code];
        return SOC_E_NONE;
    }
    return phy_ctrl_speed(ctrl, speed);
}

int adv_local_set(int unit, int port, soc_port_mode_t mode) {
    // Mode 0xC20 becomes 0x20 | 0x080 = 0xA0. The mask 0x1E0 also covers bit 0x40, which is never
    // set here, so half duplex is withdrawn from the advertisement.
    uint16_t v = uint16_t(((mode & M_1000FD) ? 0x20 : 0) | pause_bits(mode));
    return modify(unit, port, 0, 0x04, v, 0x1e0);
}

int adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x04, &v));
    *mode = ((v & 0x20) ? M_1000FD : 0) | pause_mode(v);
    return SOC_E_NONE;
}

int adv_remote_get(int unit, int port, soc_port_mode_t *mode, bool *sgmii) {
    *mode = 0;
    SOC_IF_ERROR_RETURN(sgmii_mode(unit, port, sgmii));
    uint16_t anp = 0;
    SOC_IF_ERROR_RETURN(read(unit, port, 0, 0x05, &anp));
    if (*sgmii) {
        // Each entry holds the half and full duplex bits of one speed, and bit 0x1000 then picks
        // between them: 0x1801 selects 0x0030 and leaves 0x20, 1000 full duplex. Code 3 gives no
        // mode.
        static const soc_port_mode_t speeds[] = {0x0003, 0x000c, 0x0030, 0};
        soc_port_mode_t m = speeds[(anp >> 10) & 3];
        *mode = m & ((anp & 0x1000) ? M_FULL_GROUP : M_HALF_GROUP);
        return SOC_E_NONE;
    }
    *mode = ((anp & 0x20) ? M_1000FD : 0) | ((anp & 0x40) ? M_1000HD : 0) | pause_mode(anp);
    return SOC_E_NONE;
}

int medium_config_set(const serdes_kind_t &k, int unit, int port, int medium,
                      soc_phy_config_t *cfg) {
    // Medium 1 is known but not present on a SerDes, so it gets a different code from a value that
    // is no medium at all.
    if (medium == 1) return SOC_E_CONFIG;
    if (medium != 2) return SOC_E_PARAM;
    soc_phy_config_t &f = pc(unit, port)->fiber;
    f = *cfg;
    const pbmp_t &b2500 = SOC_INFO(unit).serdes_2500_bitmap;
    bool is2500 = (b2500.pbits[port / 32] >> (port % 32)) & 1u;
    // Trims the stored copy to what the port can do. Ports in the 2500 bitmap use the driver
    // kind's wider mask, and the caller's structure is not changed.
    f.autoneg_advert &= is2500 ? k.advert_2500 : 0xc20;
    // On a port not running as fiber the settings are only stored.
    if (!is_fiber(unit, port)) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(k.speed_set(unit, port, f.force_speed));
    SOC_IF_ERROR_RETURN(duplex_set(k, unit, port, f.force_duplex));
    SOC_IF_ERROR_RETURN(k.adv_local_set(unit, port, f.autoneg_advert));
    // Autonegotiation comes last, once the forced speed and the advertisement have been set. A
    // failure in an earlier step returns before it.
    SOC_IF_ERROR_RETURN(k.an_set(unit, port, f.autoneg_enable));
    return SOC_E_NONE;
}

int medium_config_get(int unit, int port, int medium, soc_phy_config_t *cfg) {
    if (medium == 1) return SOC_E_CONFIG;
    if (medium != 2) return SOC_E_PARAM;
    *cfg = pc(unit, port)->fiber;
    return SOC_E_NONE;
}

int medium_get(int, int, int *medium) {
    *medium = 2;
    return SOC_E_NONE;
}

int reg_read(int unit, int port, uint32_t, uint32_t addr, uint32_t *data) {
    uint16_t v = 0;
    // The low 8 bits of the address are the register and the 16 above them the block: 0x801012 is
    // register 0x12 of block 0x8010.
    SOC_IF_ERROR_RETURN(read(unit, port, uint16_t(addr >> 8), uint8_t(addr), &v));
    *data = v;
    return SOC_E_NONE;
}

int reg_write(int unit, int port, uint32_t, uint32_t addr, uint32_t data) {
    SOC_IF_ERROR_RETURN(write(unit, port, uint16_t(addr >> 8), uint8_t(addr), uint16_t(data)));
    return SOC_E_NONE;
}

// Uses the same address split as reg_read. Data and mask are cut to 16 bits, so higher bits have
// no effect.
int reg_modify(int unit, int port, uint32_t, uint32_t addr, uint32_t data, uint32_t mask) {
    SOC_IF_ERROR_RETURN(
        modify(unit, port, uint16_t(addr >> 8), uint8_t(addr), uint16_t(data), uint16_t(mask)));
    return SOC_E_NONE;
}

int notify(const serdes_kind_t &k, int unit, int port, soc_phy_event_t event, uint32_t value) {
    switch (event) {
        case phyEventInterface:
            return notify_interface(k, unit, port, value);
        case phyEventDuplex:
            return notify_duplex(k, unit, port, value);
        case phyEventSpeed:
            return notify_speed(k, unit, port, value);
        case phyEventStop:
            // For stop and resume the event value is itself the set of reason bits.
            return stop(k, unit, port, value);
        case phyEventResume:
            return resume(k, unit, port, value);
        case phyEventAutoneg:
            // Kinds that do not take the autonegotiation event answer it as they would an unknown
            // event.
            if (k.autoneg_event) return k.an_set(unit, port, value != 0 ? 1 : 0);
            return SOC_E_PARAM;
        default:
            return SOC_E_PARAM;
    }
}

}  // namespace serdes
