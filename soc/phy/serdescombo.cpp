// The combo SerDes driver: the internal 2.5 Gb/s SerDes of a gigabit port, in 1000BASE-X mode
// towards the line (optionally at 2.5 Gb/s) or in SGMII mode behind an external copper PHY.
#include "sal/core/time.h"
#include "sal/shared/bitop.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phydrv.h"
#include "soc/phy/serdes.h"

namespace {

// Fills a phy_driver_t table whose entries turn port requests into SerDes register accesses,
// addressed by block and register through serdes::read, write and modify. Requests that need
// nothing special go to the shared serdes:: functions along with combo, which also gives that code
// the speed, advertisement and autonegotiation setters defined here. The 2.5 Gb/s extension is
// handled here: bit 0x80 of a port mode maps to block 2 registers 0x1b (local) and 0x1d (partner),
// and the forced rate sits in block 5 register 0x1e. The per-port state from serdes::pc carries
// settings from one call to the next.
constexpr uint32_t DK_PHY = 0x40000;

int phy_serdescombo_speed_set(int unit, int port, int speed);
int phy_serdescombo_adv_local_set(int unit, int port, soc_port_mode_t mode);
int phy_serdescombo_an_set(int unit, int port, int an);

// Filled by position, so the entries must follow the member order of serdes_kind_t. The three
// setters are declared above because the table takes their addresses before they are defined.
const serdes_kind_t combo = {
    "phy_serdescombo",
    "_phy_serdescombo_notify_duplex",
    "_phy_serdescombo_notify_speed",
    0xca0,
    false,
    true,
    phy_serdescombo_speed_set,
    phy_serdescombo_adv_local_set,
    phy_serdescombo_an_set,
};

// The transmit driver fields of block 5 register 0x17, each stored bit-reversed.
constexpr uint16_t kDriverShift[] = {0, 12, 8, 4};  // by control type 1-3

// Packs three properties into the top three nibbles of the register; the mask leaves the low
// nibble alone. Just the low four bits of each property count, since reversing eight bits moves
// them to the high nibble, which is the part kept. The defaults 9, 7 and 9 reverse to 0x90, 0xe0
// and 0x90, which gives 0x9e90.
int txdrv_init(int unit, int port) {
    uint32_t pre = _shr_bit_rev8(uint32_t(serdes::prop(unit, port, "serdes_preemphasis", 9)));
    uint32_t drv = _shr_bit_rev8(uint32_t(serdes::prop(unit, port, "serdes_driver_current", 7)));
    uint32_t pdrv =
        _shr_bit_rev8(uint32_t(serdes::prop(unit, port, "serdes_pre_driver_current", 9)));
    uint16_t v = uint16_t((((pre >> 4) & 0xf) << 12) | (((drv >> 4) & 0xf) << 8) |
                          (((pdrv >> 4) & 0xf) << 4));
    return serdes::modify(unit, port, 5, 0x17, v, 0xfff0);
}

int phy_serdescombo_init_no_reset(int unit, int port) {
    // The flags are reached by reference, so the tests below see whatever
    // serdes::fiber_config_init leaves in them.
    uint32_t &f = serdes::flags(unit, port);
    serdes::fiber_config_init(unit, port);
    bool fiber = f & PHY_FLAGS_FIBER;
    // Bit 0x8000 of the clause-22 control register starts a reset, so the settings below have to
    // come after it or they would be lost.
    SOC_IF_ERROR_RETURN(serdes::write(unit, port, 0, 0x00, 0x8000));
    sal_usleep(10000);
    // A one-tick sleep may end at once, and control read back mid-reset carries the reset bit
    // into the modify below, which would start a reset again. So the reset is also waited for,
    // up to the half second a clause-22 reset may take; a reset that never ends changes nothing
    // here (the set-up goes on, as without the wait).
    (void)serdes::reset_wait(unit, port, 500000);
    // Copper without SGMII autonegotiation runs forced: 0x0100 is full duplex alone, while 0x1300
    // adds autonegotiation enable (0x1000) and restart (0x0200). The mask covers all three bits,
    // so the forced case also turns autonegotiation off.
    bool forced = (f & PHY_FLAGS_COPPER) && !(f & PHY_FLAGS_SGMII_AN);
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x00, forced ? 0x0100 : 0x1300, 0x1300));
    SOC_IF_ERROR_RETURN(
        phy_serdescombo_adv_local_set(unit, port, serdes::pc(unit, port)->fiber.autoneg_advert));
    SOC_IF_ERROR_RETURN(txdrv_init(unit, port));
    // Both bits are set for either medium, and the copper case clears 0x04 again further down.
    // Fiber ends with 0x06 and copper with 0x02, so the two writes must stay in this order.
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x11, 0x06, 0x06));
    // Both bits are in the mask of the write, so a property of 0 clears its bit instead of leaving
    // what the register held.
    uint16_t v = 0;
    if (serdes::prop(unit, port, "serdes_automedium", 0)) v |= 0x10;
    if (fiber && serdes::prop(unit, port, "serdes_fiber_pref", 1)) v |= 0x01;
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x10, v, 0x11));
    if (!fiber) SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x11, 0, 0x04));
    if (!(f & PHY_FLAGS_EXTERNAL)) {
        // The cached advertisement gets the 2.5 Gb/s bit as well as the register. A repeated init
        // passes the cached value to phy_serdescombo_adv_local_set, which would write 0 to
        // register 0x1b if the bit were missing.
        serdes::pc(unit, port)->fiber.autoneg_advert |= 0x80;
        SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 2, 0x10, 0, 0x01));
        SOC_IF_ERROR_RETURN(serdes::write(unit, port, 2, 0x1b, 1));
    }
    soc_cm_debug(DK_PHY, "phy_serdescombo_init: u=%d p=%d %s\n", unit, port,
                 fiber ? "Fiber" : "Copper");
    return SOC_E_NONE;
}

int phy_serdescombo_init(int unit, int port) {
    return serdes::init(combo, unit, port, phy_serdescombo_init_no_reset);
}

int phy_serdescombo_enable_set(int unit, int port, int enable) {
    return serdes::enable_set(combo, unit, port, enable);
}
int phy_serdescombo_duplex_set(int unit, int port, int duplex) {
    return serdes::duplex_set(combo, unit, port, duplex);
}

// When serdes::speed_set_sgmii reports sgmii, the block 5 rate bits are left alone. Otherwise 2500
// sets both bits, 1000 and 0 clear them, and another speed gives SOC_E_CONFIG without touching
// them.
int phy_serdescombo_speed_set(int unit, int port, int speed) {
    bool sgmii = false;
    int rv = serdes::speed_set_sgmii(unit, port, speed, &sgmii);
    if (rv >= 0 && !sgmii) {
        if (speed != 0 && speed != 1000 && speed != 2500) {
            rv = SOC_E_CONFIG;
        } else {
            rv = serdes::modify(unit, port, 5, 0x1e, speed == 2500 ? 3 : 0, 0x03);
        }
    }
    // The speed is remembered after success only, so a refused request does not replace the last
    // accepted value.
    if (rv >= 0) serdes::pc(unit, port)->fiber.force_speed = speed;
    soc_cm_debug(DK_PHY, "phy_serdescombo_speed_set: u=%d p=%d speed=%d rv=%d\n", unit, port, speed,
                 rv);
    return rv;
}

// Outside SGMII mode the answer has two sources. Once status bit 0x20 (autonegotiation complete)
// is set, 2500 needs bit 0 in both the local and the partner register: local 1 and partner 0 give
// 1000. Until then the forced rate bits decide, and either of them being set reads as 2500.
int phy_serdescombo_speed_get(int unit, int port, int *speed) {
    bool sgmii = false;
    SOC_IF_ERROR_RETURN(serdes::speed_get_sgmii(unit, port, speed, &sgmii));
    if (sgmii) return SOC_E_NONE;
    uint16_t stat = 0, local = 0, partner = 0, forced = 0;
    SOC_IF_ERROR_RETURN(serdes::read(unit, port, 0, 0x01, &stat));
    if (stat & 0x20) {
        SOC_IF_ERROR_RETURN(serdes::read(unit, port, 2, 0x1b, &local));
        SOC_IF_ERROR_RETURN(serdes::read(unit, port, 2, 0x1d, &partner));
        *speed = (local & partner & 1) ? 2500 : 1000;
    } else {
        SOC_IF_ERROR_RETURN(serdes::read(unit, port, 5, 0x1e, &forced));
        *speed = (forced & 3) ? 2500 : 1000;
    }
    return SOC_E_NONE;
}

int phy_serdescombo_an_set(int unit, int port, int an) {
    soc_cm_debug(DK_PHY, "phy_serdescombo_an_set: u=%d p=%d an=%d\n", unit, port, an);
    // Flag bit 0x10 overrides the caller: a request to turn autonegotiation off becomes one to
    // turn it on, and 1 is also what gets cached below.
    if (serdes::flags(unit, port) & 0x10) an = 1;
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x11, an ? 1 : 0, 0x01));
    // Turning on enables and restarts autonegotiation in one write. The duplex bit 0x0100 is
    // outside the mask and keeps its value.
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x00, an ? 0x1200 : 0, 0x1200));
    // The property matters only while autonegotiation is on, and unset counts as 1 here. With
    // autonegotiation off the bit is cleared whatever the property says.
    bool automedium = an && serdes::prop(unit, port, "serdes_automedium", 1);
    SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 0, 0x10, automedium ? 0x10 : 0, 0x10));
    serdes::pc(unit, port)->fiber.autoneg_enable = an;
    // Drops a forced 2.5 Gb/s rate once autonegotiation takes over. Otherwise
    // phy_serdescombo_speed_get would report 2500 from these bits while negotiation is unfinished.
    if (an) SOC_IF_ERROR_RETURN(serdes::modify(unit, port, 5, 0x1e, 0, 0x03));
    return SOC_E_NONE;
}

int phy_serdescombo_an_get(int unit, int port, int *an, int *an_done) {
    return serdes::an_get(combo, unit, port, an, an_done);
}

int phy_serdescombo_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    SOC_IF_ERROR_RETURN(serdes::adv_local_set(unit, port, mode));
    // Register 0x1b is written whole, so a mode without bit 0x80 withdraws the 2.5 Gb/s offer. An
    // error from the shared function above leaves the register as it was.
    return serdes::write(unit, port, 2, 0x1b, (mode & 0x80) ? 1 : 0);
}

int phy_serdescombo_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    SOC_IF_ERROR_RETURN(serdes::adv_local_get(unit, port, mode));
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(serdes::read(unit, port, 2, 0x1b, &v));
    // ORed in, so the modes found by the shared function stay.
    if (v & 1) *mode |= 0x80;
    return SOC_E_NONE;
}

int phy_serdescombo_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    bool sgmii = false;
    SOC_IF_ERROR_RETURN(serdes::adv_remote_get(unit, port, mode, &sgmii));
    // In SGMII mode the partner's 2.5 Gb/s register is not consulted and the shared result stands.
    if (sgmii) return SOC_E_NONE;
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(serdes::read(unit, port, 2, 0x1d, &v));
    if (v & 1) *mode |= 0x80;
    return SOC_E_NONE;
}

int phy_serdescombo_lb_set(int unit, int port, int enable) {
    return serdes::lb_set(combo, unit, port, enable);
}
int phy_serdescombo_interface_set(int unit, int port, soc_port_if_t pif) {
    return serdes::interface_set(combo, unit, port, pif);
}
// The answer is fixed and does not depend on what phy_serdescombo_interface_set was given.
int phy_serdescombo_interface_get(int, int, soc_port_if_t *pif) {
    *pif = SOC_PORT_IF_SGMII;
    return SOC_E_NONE;
}
int phy_serdescombo_ability_get(int, int, soc_port_mode_t *mode) {
    *mode = 0x318ca0;
    return SOC_E_NONE;
}
int phy_serdescombo_medium_config_set(int unit, int port, int medium, soc_phy_config_t *cfg) {
    return serdes::medium_config_set(combo, unit, port, medium, cfg);
}

// Stores the low four bits of value, reversed, in the nibble chosen by type. For type 2 and value
// 7 the 16-bit reversal gives 0xe000, the shift by 12 - 8 = 4 moves it to 0x0e00, and field is
// 0x0f00, so the other nibbles stay. Higher bits of value are masked off without an error.
int phy_serdescombo_control_set(int unit, int port, int type, uint32_t value) {
    if (type == 0) return SOC_E_UNAVAIL;
    if (type < 1 || type > 3) return SOC_E_PARAM;
    uint16_t field = uint16_t(0xf000 >> (12 - kDriverShift[type]));
    uint16_t v = uint16_t((_shr_bit_rev16(value) >> (12 - kDriverShift[type])) & field);
    return serdes::modify(unit, port, 5, 0x17, v, field);
}

int phy_serdescombo_control_get(int unit, int port, int type, uint32_t *value) {
    if (type == 0) return SOC_E_UNAVAIL;
    // The range test also keeps the index into kDriverShift within its four entries.
    if (type < 1 || type > 3 || value == nullptr) return SOC_E_PARAM;
    uint16_t v = 0;
    SOC_IF_ERROR_RETURN(serdes::read(unit, port, 5, 0x17, &v));
    // Undoes the reversal of phy_serdescombo_control_set: a stored nibble 0xe becomes 0xe0, which
    // reverses to 7.
    uint32_t nibble = (v >> kDriverShift[type]) & 0xf;
    *value = _shr_bit_rev8(nibble << 4);
    return SOC_E_NONE;
}

int phy_serdescombo_notify(int unit, int port, soc_phy_event_t event, uint32_t value) {
    return serdes::notify(combo, unit, port, event, value);
}

// Starts from the shared table and replaces the entries this driver handles, so an operation not
// assigned below keeps what serdes::base_table gives it.
constexpr phy_driver_t combo_table() {
    phy_driver_t d = serdes::base_table("Internal 2.5G SERDES PHY Driver");
    d.pd_init = phy_serdescombo_init;
    d.pd_enable_set = phy_serdescombo_enable_set;
    d.pd_duplex_set = phy_serdescombo_duplex_set;
    d.pd_speed_set = phy_serdescombo_speed_set;
    d.pd_speed_get = phy_serdescombo_speed_get;
    d.pd_an_set = phy_serdescombo_an_set;
    d.pd_an_get = phy_serdescombo_an_get;
    d.pd_adv_local_set = phy_serdescombo_adv_local_set;
    d.pd_adv_local_get = phy_serdescombo_adv_local_get;
    d.pd_adv_remote_get = phy_serdescombo_adv_remote_get;
    d.pd_lb_set = phy_serdescombo_lb_set;
    d.pd_interface_set = phy_serdescombo_interface_set;
    d.pd_interface_get = phy_serdescombo_interface_get;
    d.pd_ability_get = phy_serdescombo_ability_get;
    d.pd_medium_config_set = phy_serdescombo_medium_config_set;
    d.pd_control_set = phy_serdescombo_control_set;
    d.pd_control_get = phy_serdescombo_control_get;
    d.pd_notify = phy_serdescombo_notify;
    return d;
}

}  // namespace

phy_driver_t phy_serdescombo_ge = combo_table();
