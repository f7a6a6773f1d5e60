// The 56XXX internal SerDes driver: the combo SerDes' twin on the gigabit ports of chips with
// the internal-SerDes feature, without 2.5 Gb/s and with its transmit driver in block 1.
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/serdes.h"

namespace {

// Drives the 56XXX internal SerDes by passing unit, port and the s56xxx record to the shared
// serdes functions, and keeps here only what differs. That is the set-up after reset, the speed
// and autonegotiation rules, and the transmit driver fields of block 1 register 0x10. The record
// carries pointers back to the speed, advertisement and autonegotiation setters, so shared code
// can reach them in turn. The port's flags decide between fiber and copper behaviour, and accepted
// speed and autonegotiation settings are kept in the port's fiber record.
constexpr uint32_t DK_PHY = 0x40000;

// Declared ahead because s56xxx needs the three addresses, while other functions below need
// s56xxx.
int phy_56xxx_speed_set(int unit, int port, int speed);
int phy_56xxx_adv_local_set(int unit, int port, soc_port_mode_t mode);
int phy_56xxx_an_set(int unit, int port, int an);

const serdes_kind_t s56xxx = {
    "phy_56xxx",         "phy_56xxx_notify_duplex", nullptr,          0xc20, true, false,
    phy_56xxx_speed_set, phy_56xxx_adv_local_set,   phy_56xxx_an_set,
};

// The transmit driver fields of block 1 register 0x10 by control type 1-3: shift and width.
struct field_t {
    int shift;
    uint16_t mask;
};
// Indexed by control type. Entry 0 only fills the place, as the control functions turn type 0 away
// before indexing. The other three fields cover bits 15-6 together, the same 0xffc0 that
// txdrv_init writes at once.
constexpr field_t kDriverField[] = {{0, 0}, {6, 0x7}, {12, 0xf}, {9, 0x7}};

// Loads the transmit driver from properties. With none set, fiber gets 0xfe00 (current 15,
// pre-driver 7, preemphasis 0) and copper gets 0xce00 (current 12).
int txdrv_init(int unit, int port) {
    bool fiber = serdes::flags(unit, port) & PHY_FLAGS_FIBER;
    int pre = serdes::prop(unit, port, "serdes_preemphasis", 0);
    int drv = serdes::prop(unit, port, "serdes_driver_current", fiber ? 15 : 12);
    int pdrv = serdes::prop(unit, port, "serdes_pre_driver_current", 7);
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x10, 0x1000, 0x1000));
    // Each property is cut to its field so that a large value cannot spill into a neighbour: a
    // driver current of 18 becomes 2.
    uint16_t v = uint16_t(((pre << 6) & 0x1c0) | ((drv << 12) & 0xf000) | ((pdrv << 9) & 0xe00));
    return serdes::modify(unit, port, 1, 0x10, v, 0xffc0);
}

// Set-up passed to serdes::init. The reset comes before the other register writes, because a reset
// afterwards could undo them.
int phy_56xxx_init_no_reset(int unit, int port) {
    uint32_t f = serdes::flags(unit, port);
    bool fiber = f & PHY_FLAGS_FIBER, external = f & PHY_FLAGS_EXTERNAL;
    serdes::fiber_config_init(unit, port);
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x00, 0x8000, 0x8000));
    // A timeout is only traced and the set-up carries on. A failed read in the wait ends up here
    // too.
    if (!serdes::reset_wait(unit, port, 10000)) {
        soc_cm_debug(DK_CM_WARN, "Combo SerDes reset failed: u=%d p=%d\n", unit, port);
    }
    // Autonegotiation starts on for a SerDes that faces the line as fiber, or when either flag
    // asks for it. Fiber behind an external PHY with neither flag gets bits 12 and 9 cleared.
    bool an = (fiber && !external) || (f & (PHY_FLAGS_PASSTHRU | PHY_FLAGS_SGMII_AN));
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x00, an ? 0x1200 : 0, 0x1200));
    SOC_IF_ERROR_RETURN(txdrv_init(unit, port));
    // Value and mask are the same, so this write only sets bits; with an external PHY bit 0 keeps
    // its value.
    uint16_t bits = external ? 0x06 : 0x07;
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x11, bits, bits));
    uint16_t v = 0;
    if (serdes::prop(unit, port, "serdes_automedium", 0)) v |= 0x10;
    if (serdes::prop(unit, port, "serdes_fiber_pref", 1) &&
        ((fiber && !external) || (f & PHY_FLAGS_PASSTHRU))) {
        v |= 0x01;
    }
    // Both bits are in the mask, so a property that is off clears its bit rather than leaving an
    // old setting.
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x10, v, 0x11));
    // Must follow the write of 0x06 or 0x07 above, since it takes bit 2 out again for copper.
    if (f & PHY_FLAGS_COPPER) SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x11, 0, 0x04));
    soc_cm_debug(DK_PHY, "phy_56xxx_init: u=%d p=%d %s\n", unit, port, fiber ? "Fiber" : "Copper");
    return SOC_E_NONE;
}

int phy_56xxx_init(int unit, int port) {
    return serdes::init(s56xxx, unit, port, phy_56xxx_init_no_reset);
}

int phy_56xxx_enable_set(int unit, int port, int enable) {
    return serdes::enable_set(s56xxx, unit, port, enable);
}
int phy_56xxx_duplex_set(int unit, int port, int duplex) {
    return serdes::duplex_set(s56xxx, unit, port, duplex);
}

int phy_56xxx_speed_set(int unit, int port, int speed) {
    bool sgmii = false;
    int rv = serdes::speed_set_sgmii(unit, port, speed, &sgmii);
    // Outside SGMII the shared writer leaves the speed alone, so only 0 and 1000 pass; 100 gives
    // SOC_E_CONFIG and force_speed keeps its old value.
    if (rv >= 0 && !sgmii && speed != 0 && speed != 1000) rv = SOC_E_CONFIG;
    if (rv >= 0) serdes::pc(unit, port)->fiber.force_speed = speed;
    soc_cm_debug(DK_PHY, "phy_56xxx_speed_set: u=%d p=%d speed=%d rv=%d\n", unit, port, speed, rv);
    return rv;
}

int phy_56xxx_speed_get(int unit, int port, int *speed) {
    bool sgmii = false;
    SOC_IF_ERROR_RETURN(serdes::speed_get_sgmii(unit, port, speed, &sgmii));
    if (!sgmii) *speed = 1000;
    return SOC_E_NONE;
}

int phy_56xxx_an_set(int unit, int port, int an) {
    soc_cm_debug(DK_PHY, "phy_56xxx_an_set: u=%d p=%d an=%d\n", unit, port, an);
    // This flag overrides the caller: a request for 0 still turns autonegotiation on, and 1 is
    // what gets recorded.
    if (serdes::flags(unit, port) & 0x10) an = 1;
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x11, an ? 1 : 0, 0x01));
    // Medium detection is used only together with autonegotiation, and is on unless the property
    // turns it off.
    bool automedium = an && serdes::prop(unit, port, "serdes_automedium", 1);
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x10, automedium ? 0x10 : 0, 0x10));
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x00, an ? 0x1200 : 0, 0x1200));
    // Recorded only once all three writes succeed; after a failure the record still holds the
    // earlier setting.
    serdes::pc(unit, port)->fiber.autoneg_enable = an;
    return SOC_E_NONE;
}

int phy_56xxx_an_get(int unit, int port, int *an, int *an_done) {
    return serdes::an_get(s56xxx, unit, port, an, an_done);
}
int phy_56xxx_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    return serdes::adv_local_set(unit, port, mode);
}
int phy_56xxx_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    return serdes::adv_local_get(unit, port, mode);
}
int phy_56xxx_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    bool sgmii = false;
    return serdes::adv_remote_get(unit, port, mode, &sgmii);
}
int phy_56xxx_lb_set(int unit, int port, int enable) {
    return serdes::lb_set(s56xxx, unit, port, enable);
}
int phy_56xxx_interface_set(int unit, int port, soc_port_if_t pif) {
    return serdes::interface_set(s56xxx, unit, port, pif);
}
// Reports a constant without reading the port, whatever phy_56xxx_interface_set was given.
int phy_56xxx_interface_get(int, int, soc_port_if_t *pif) {
    *pif = SOC_PORT_IF_GMII;
    return SOC_E_NONE;
}
int phy_56xxx_ability_get(int, int, soc_port_mode_t *mode) {
    *mode = 0x308c20;
    return SOC_E_NONE;
}
int phy_56xxx_medium_config_set(int unit, int port, int medium, soc_phy_config_t *cfg) {
    return serdes::medium_config_set(s56xxx, unit, port, medium, cfg);
}

int phy_56xxx_control_set(int unit, int port, int type, uint32_t value) {
    if (type == 0) return SOC_E_UNAVAIL;
    if (type < 1 || type > 3) return SOC_E_PARAM;
    const field_t &f = kDriverField[type];
    // Excess bits of value are dropped without an error: type 2 with 0x13 writes 0x3000 under mask
    // 0xf000.
    return serdes::modify(unit, port, 1, 0x10, uint16_t((value & f.mask) << f.shift),
                          uint16_t(f.mask << f.shift));
}

int phy_56xxx_control_get(int unit, int port, int type, uint32_t *value) {
    if (type == 0) return SOC_E_UNAVAIL;
    if (type < 1 || type > 3 || value == nullptr) return SOC_E_PARAM;
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(serdes::read(unit, port, 1, 0x10, &v));
    // Undoes the shift of the setter: from 0xfe00, type 3 gives (0xfe00 >> 9) & 7 = 7.
    const field_t &f = kDriverField[type];
    *value = (v >> f.shift) & f.mask;
    return SOC_E_NONE;
}

int phy_56xxx_notify(int unit, int port, soc_phy_event_t event, uint32_t value) {
    return serdes::notify(s56xxx, unit, port, event, value);
}

constexpr phy_driver_t s56xxx_table() {
    // Starts from the slots both drivers share, then adds those that need s56xxx or the code
    // above.
    phy_driver_t d = serdes::base_table("56XXX Internal SERDES PHY Driver");
    d.pd_init = phy_56xxx_init;
    d.pd_enable_set = phy_56xxx_enable_set;
    d.pd_duplex_set = phy_56xxx_duplex_set;
    d.pd_speed_set = phy_56xxx_speed_set;
    d.pd_speed_get = phy_56xxx_speed_get;
    d.pd_an_set = phy_56xxx_an_set;
    d.pd_an_get = phy_56xxx_an_get;
    d.pd_adv_local_set = phy_56xxx_adv_local_set;
    d.pd_adv_local_get = phy_56xxx_adv_local_get;
    d.pd_adv_remote_get = phy_56xxx_adv_remote_get;
    d.pd_lb_set = phy_56xxx_lb_set;
    d.pd_interface_set = phy_56xxx_interface_set;
    d.pd_interface_get = phy_56xxx_interface_get;
    d.pd_ability_get = phy_56xxx_ability_get;
    d.pd_medium_config_set = phy_56xxx_medium_config_set;
    d.pd_control_set = phy_56xxx_control_set;
    d.pd_control_get = phy_56xxx_control_get;
    d.pd_notify = phy_56xxx_notify;
    return d;
}

}  // namespace

phy_driver_t phy_56xxxdrv_ge = s56xxx_table();
