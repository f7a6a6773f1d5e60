// The diagnostic layer's port services of the port model: the device maps, the unit's chip and
// switch start, port checks, a port's PHY data and its external PHY registers, and a port's
// bring-up into service (link scan by software) and its shutdown. The back-pressure setting waits
// for its module.
#include "diag/switch/portCtl.h"

#include <cstdio>

#include "diag/core/config.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/switch/portLeds.h"
#include "diag/switch/regTools.h"
#include "diag/switch/startup.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/linkscan.h"
#include "dsw/vlan.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/phy/phyident.h"
#include "soc/property.h"

// No device is mapped before the bring-up's device mapping.
int diagDSWUnitMap[18] = {255, 255, 255, 255, 255, 255, 255, 255, 255,
                          255, 255, 255, 255, 255, 255, 255, 255, 255};
int Unit2Mod[18];

namespace {

constexpr int kInternalBus = 0x80;  // the MDIO address byte of a port's internal SerDes
constexpr uint8_t kShadowAux = 0x18, kShadowMisc = 0x1C;

bool phyInfo(int unit) {
    return unit >= 0 && unit < SOC_PHY_MAX_UNITS && phy_port_info[unit] != nullptr;
}
bool portInRange(int port) {
    return port >= 0 && port < SOC_PHY_MAX_PORTS;
}

constexpr int kAbsentUnit = 255;
constexpr int kDeviceHmac = 4;  // the HMAC device's entry of the unit map
constexpr int kLinkscanNone = 0, kLinkscanSw = 1;
constexpr int kLoopbackNone = 0, kDuplexFull = 1;
constexpr int kStpDisable = 0, kStpForward = 4;
constexpr uint16_t kMiiCtrlReset = 0x8000, kMiiCtrlPowerDown = 0x0800, kMiiCtrlRestartAn = 0x0200;
constexpr uint32_t kConfigSpeed = 1;

bool member(const soc_ptype_t &group, int port) {
    return port >= 0 && port < 64 && ((group.bitmap.pbits[port / 32] >> (port % 32)) & 1u);
}

bool hasExternalPhy(int unit, int port) {
    return phyInfo(unit) && portInRange(port) &&
           (phy_port_info[unit][port].phy_flags & PHY_FLAGS_EXTERNAL);
}

// One step of a port sequence through the result hook: FAILED when the call answers a negative
// code, else PASSED; the overall result folds it.
template <typename Call>
void portStep(diagResult *overall, const char *text, Call call) {
    diagHookPutR(text, STARTED);
    const diagResult r = call() < 0 ? FAILED : PASSED;
    diagHookPutR(text, r);
    diagFold(overall, r);
}

// A call trace of the layer's own routines: the call's text as information before it runs and as
// an error when it fails; -1 then.
template <typename Call>
int traced(const char *text, Call call) {
    diagHookText(text, 2);
    if (call() < 0) {
        diagHookText(text, 3);
        return -1;
    }
    return 0;
}

// The internal SerDes's MII control register read, changed and written back: through block 0 of
// its register blocks on a 10G port, as a plain MII register elsewhere.
int iphyControl(int unit, int port, const char *readText, uint16_t set, uint16_t clear) {
    const int addr = soc_phy_addr_int_of_port(unit, port);
    if (addr < 0) return -1;
    const uint8_t iphy = uint8_t(addr);
    uint16_t ctrl = 0;
    auto change = [&] { ctrl = uint16_t((ctrl | set) & ~clear); };
    if (member(SOC_INFO(unit).xe, port)) {
        auto ok = [](diagResult r) { return r == PASSED ? 0 : -1; };
        if (traced("diag_imiim_read( unit, iphy, BLK0, MII_CTRL_REG, &mii_ctrl)\n",
                   [&] { return ok(diagDSW_imiim_read(unit, iphy, 0, 0, &ctrl)); }) < 0)
            return -1;
        change();
        return traced("diag_imiim_write(unit, iphy, BLK0, MII_CTRL_REG, mii_ctrl)\n",
                      [&] { return ok(diagDSW_imiim_write(unit, iphy, 0, 0, ctrl)); });
    }
    if (traced(readText, [&] { return soc_miim_read(unit, iphy, 0, &ctrl); }) < 0) return -1;
    change();
    return traced("soc_miim_write(unit, iphy, MII_CTRL_REG, mii_ctrl)\n",
                  [&] { return soc_miim_write(unit, iphy, 0, ctrl); });
}

// The internal SerDes powered up or down.
int iphyPower(int unit, int port, bool on) {
    return iphyControl(unit, port, "soc_miim_read( unit, iphy, MII_CTRL_REG, &mii_ctrl)\n",
                       on ? 0 : kMiiCtrlPowerDown, on ? kMiiCtrlPowerDown : 0);
}

// The internal SerDes held in reset or let go.
int iphyReset(int unit, int port, bool reset) {
    return iphyControl(unit, port, "soc_miim_read(unit, iphy, MII_CTRL_REG, &mii_ctrl)\n",
                       reset ? kMiiCtrlReset : 0, reset ? 0 : kMiiCtrlReset);
}

// The external PHY powered down (autonegotiation restarted on the way, so that the partner sees
// the link go) or up, through its MII control register.
int phyPower(int unit, int port, bool on) {
    const int addr = soc_phy_addr_of_port(unit, port);
    if (addr < 0) return -1;
    const uint8_t phy = uint8_t(addr);
    uint16_t ctrl = 0;
    auto write = [&] {
        return traced("soc_miim_write(unit, phy, MII_CTRL_REG, mii_ctrl)\n",
                      [&] { return soc_miim_write(unit, phy, 0, ctrl); });
    };
    if (traced("soc_miim_read(unit, phy, MII_CTRL_REG, &mii_ctrl)\n",
               [&] { return soc_miim_read(unit, phy, 0, &ctrl); }) < 0)
        return -1;
    if (on) {
        ctrl = uint16_t(ctrl & ~kMiiCtrlPowerDown);
        return write();
    }
    ctrl = uint16_t(ctrl | kMiiCtrlPowerDown | kMiiCtrlRestartAn);
    if (write() < 0) return -1;
    ctrl = uint16_t(ctrl & ~kMiiCtrlRestartAn);
    return write();
}

// The port's speed through the board's configuration (-1: the port's default); an XE port runs
// at 10000 full duplex.
int portSpeed(int unit, int port, int speed) {
    const bool xe = member(SOC_INFO(unit).xe, port);
    if (member(SOC_INFO(unit).hg, port) && !xe) return 0;
    if (speed == -1) speed = xe ? 10000 : -1000;
    if (!xe) {
        (void)config_param_dswport_set(kConfigSpeed, unit, port, speed < 0 ? 0 : speed);
        return 0;
    }
    if (speed == 0) return 0;
    SOC_IF_ERROR_RETURN(dsw_port_autoneg_set(unit, port, 0));
    SOC_IF_ERROR_RETURN(dsw_port_speed_set(unit, port, 10000));
    return dsw_port_duplex_set(unit, port, kDuplexFull);
}

int portForward(int unit, int port, bool forward) {
    return dsw_port_stp_set(unit, port, forward ? kStpForward : kStpDisable);
}

// The layer's link of one port taken down (PHY powered down, link scan's state pinned down, the
// internal SerDes held in reset) or brought up in the reverse order. A 10G port's link is left.
diagResult portLink(int unit, int port, bool up) {
    if (unit == diagDSWUnitMap[kDeviceHmac]) return SKIPPED;
    if (member(SOC_INFO(unit).xe, port)) {
        if (diagDSW_startupPrint) diagHookText("Port Link for XE Ports TBD\n", 0);
        return DONE;
    }
    if (!member(SOC_INFO(unit).ge, port)) return DONE;
    diagResult rv = DONE;
    auto step = [&rv](const char *text, auto call) { portStep(&rv, text, call); };
    const bool external = hasExternalPhy(unit, port);
    if (!up) {
        if (external)
            step("diag_phy_power(unit, port, false)", [=] { return phyPower(unit, port, false); });
        step("diag_link_down( unit, port, true)",
             [=] { return _dsw_link_force(unit, port, 1, 0); });
        step("diag_iphy_reset(unit, port, true)", [=] { return iphyReset(unit, port, true); });
        return rv;
    }
    if (external)
        step("diag_phy_power(unit, port, true)", [=] { return phyPower(unit, port, true); });
    step("diag_iphy_reset(unit, port, false)", [=] { return iphyReset(unit, port, false); });
    step("diag_link_down( unit, port, false)", [=] { return _dsw_link_force(unit, port, 0, 0); });
    return rv;
}

// Every Ethernet port's link up or down; in POST mode the links stay down, their SerDes powered.
int diagLinks(int unit, bool up) {
    const bool post = diagDSW_postMode != 0;
    if (diagDSW_startupPrint) {
        char text[64];
        if (up && post)
            std::snprintf(text, sizeof text, "External Links DOWN for POST Unit %d\n", unit);
        else
            std::snprintf(text, sizeof text, "External Links %s Unit %d\n", up ? "UP" : "DOWN",
                          unit);
        diagHookText(text, 0);
    }
    const soc_ptype_t &ether = SOC_INFO(unit).ether;
    for (int i = 0; i < ether.num; ++i) {
        const int port = ether.port[i];
        if (up) (void)iphyPower(unit, port, true);
        (void)portLink(unit, port, up && !post);
    }
    return 0;
}

// One call of a start step reported through the result hook: FAILED when negative.
template <typename Call>
bool hookCall(const char *text, Call call) {
    diagHookPutR(text, STARTED);
    int rv = call();
    diagHookPutR(text, rv < 0 ? FAILED : PASSED);
    return rv >= 0;
}

}  // namespace

int diagDSW_device_mapping(const int *devUnit, const int *unitModid) {
    for (int i = 0; i < 18; ++i) diagDSWUnitMap[i] = devUnit[i];
    Unit2Mod[0] = unitModid[0];
    return 0;
}

diagResult diagDSW_SOC_init(int unit) {
    QEL_SEAM("diagDSW_SOC_init: the layer's link-scan callback, DMA buffers and vectors");
    if (!hookCall("soc_reset_init(unit)", [unit] { return soc_reset_init(unit); })) return FAILED;
    if (!hookCall("soc_misc_init(unit)", [unit] { return soc_misc_init(unit); })) return FAILED;
    if (!hookCall("soc_mmu_init(unit)", [unit] { return soc_mmu_init(unit); })) return FAILED;
    if (!hookCall("dsw_init(unit)", [unit] { return dsw_init(unit); })) return FAILED;
    return PASSED;
}

diagResult diagDSW_FBHX_start(int unit) {
    if (unit == kAbsentUnit || !soc_unit_valid(unit) ||
        !(SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY))
        return SKIPPED;
    diagResult rv = DONE;
    auto step = [&rv](const char *text, auto call) { portStep(&rv, text, call); };
    step("dsw_linkscan_enable_set(unit, LINKSCAN_TIMEOUT)",
         [unit] { return dsw_linkscan_enable_set(unit, DIAG_LINKSCAN_US); });
    // Every port joins VLAN 1, the CPU port included; the front ports untagged.
    step("dsw_vlan_port_add(unit, DSW_VLAN_DEFAULT, PBMP_ALL(unit), PBMP_PORT_ALL(unit))", [unit] {
        return dsw_vlan_port_add(unit, DSW_VLAN_DEFAULT, SOC_INFO(unit).all.bitmap,
                                 SOC_INFO(unit).port.bitmap);
    });
    step("diag_links(unit, true)", [unit] { return diagLinks(unit, true); });
    return rv;
}

diagResult diagDSW_port_valid(int unit, int port) {
    return soc_unit_valid(unit) && SOC_PORT_VALID(unit, port) ? PASSED : FAILED;
}

diagResult diagDSW_port_link_get(int unit, int port, int *link) {
    int up = 0;
    if (dsw_port_link_status_get(unit, port, &up) < 0) return FAILED;
    if (link != nullptr) *link = up;
    return PASSED;
}

diagResult diagDSW_phy_data(int unit, int port, uint8_t *phyAddr, uint8_t *intAddr,
                            uint8_t *phyKind, const char **phyName) {
    if (!phyInfo(unit) || !portInRange(port)) return DONE;
    const soc_phy_info_t &pi = phy_port_info[unit][port];
    if (phyAddr != nullptr) *phyAddr = pi.phy_addr;
    if (intAddr != nullptr) *intAddr = pi.phy_addr_int;
    if (phyKind != nullptr) *phyKind = uint8_t(soc_phy_model_lookup(pi.phy_id0, pi.phy_id1));
    if (phyName != nullptr) *phyName = pi.phy_name != nullptr ? pi.phy_name : "";
    return DONE;
}

diagResult diagDSW_phy_reg_set(int unit, int port, uint8_t reg, uint8_t shadow, uint16_t value) {
    if (!phyInfo(unit) || !portInRange(port)) return SKIPPED;
    int addr = soc_phy_addr_of_port(unit, port);
    if (addr < 0 || (addr & kInternalBus)) return SKIPPED;  // no external PHY
    uint16_t word = value;
    if (reg == kShadowMisc) {
        word = uint16_t(0x8000 | ((shadow << 10) & 0x7FFF) | (value & 0x3FF));
    } else if (reg == kShadowAux) {
        word = uint16_t((value & ~0x7) | (shadow & 0x7));
        if (shadow == 7) word |= 0x8000;
    }
    return soc_miim_write(unit, uint8_t(addr), reg, word) < 0 ? FAILED : PASSED;
}

diagResult diagDSW_port_init(int unit, int port, int speed, uint8_t reset) {
    if (unit == kAbsentUnit) return SKIPPED;
    if (!soc_unit_valid(unit) || !portInRange(port)) return DONE;
    diagResult rv = DONE;
    auto step = [&rv](const char *text, auto call) { portStep(&rv, text, call); };
    const bool xe = member(SOC_INFO(unit).xe, port), ge = member(SOC_INFO(unit).ge, port),
               fe = member(SOC_INFO(unit).fe, port), hg = member(SOC_INFO(unit).hg, port);
    if (hg && !xe && !ge && !fe) {
        step("dsw_port_enable_set( unit, port, true)",
             [=] { return dsw_port_enable_set(unit, port, 1); });
        step("dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)",
             [=] { return dsw_port_loopback_set(unit, port, kLoopbackNone); });
        step("dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_SW)",
             [=] { return dsw_port_linkscan_set(unit, port, kLinkscanSw); });
        step("dsw_port_autoneg_set( unit, port, false)",
             [=] { return dsw_port_autoneg_set(unit, port, 0); });
        step("dsw_port_duplex_set( unit, port, DSW_PORT_DUPLEX_FULL)",
             [=] { return dsw_port_duplex_set(unit, port, kDuplexFull); });
        step("dsw_port_pause_set( unit, port, 0, 0)",
             [=] { return dsw_port_pause_set(unit, port, 0, 0); });
        step("diag_port_forward( unit, port, true)", [=] { return portForward(unit, port, true); });
        step("dsw_port_enable_set( unit, port, true)",
             [=] { return dsw_port_enable_set(unit, port, 1); });
        return rv;
    }
    if (!xe && !ge && !fe) return DONE;
    const bool external = hasExternalPhy(unit, port);
    step("diag_iphy_power( unit, port, true)", [=] { return iphyPower(unit, port, true); });
    step("dsw_port_enable_set( unit, port, true)",
         [=] { return dsw_port_enable_set(unit, port, 1); });
    step("dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_NONE)",
         [=] { return dsw_port_linkscan_set(unit, port, kLinkscanNone); });
    if (reset && (fe || external)) {
        step("diag_phy_init( unit, port)", [=] { return soc_phyctrl_init(unit, port); });
    }
    step("dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)",
         [=] { return dsw_port_loopback_set(unit, port, kLoopbackNone); });
    step("diag_port_speed( unit, port, speed)", [=] { return portSpeed(unit, port, speed); });
    if (xe) {
        step("diag_port_forward( unit, port, true)", [=] { return portForward(unit, port, true); });
        step("dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_SW)",
             [=] { return dsw_port_linkscan_set(unit, port, kLinkscanSw); });
    } else {
        // Pause both ways behind an external PHY and on 10/100 ports; off behind the SerDes only.
        const int pause = fe || external ? 1 : 0;
        step(pause ? "dsw_port_pause_set( unit, port, 1, 1)"
                   : "dsw_port_pause_set( unit, port, 0, 0)",
             [=] { return dsw_port_pause_set(unit, port, pause, pause); });
        step("diag_port_forward( unit, port, true)", [=] { return portForward(unit, port, true); });
        step("dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_SW)",
             [=] { return dsw_port_linkscan_set(unit, port, kLinkscanSw); });
    }
    step("dsw_port_enable_set( unit, port, true)",
         [=] { return dsw_port_enable_set(unit, port, 1); });
    step("diag_link_down( unit, port, false)", [=] { return _dsw_link_force(unit, port, 0, 0); });
    return rv;
}

diagResult diagDSW_port_dead(int unit, int port) {
    if (unit == kAbsentUnit) return SKIPPED;
    if (!soc_unit_valid(unit) || !portInRange(port)) return SKIPPED;
    diagResult rv = DONE;
    auto step = [&rv](const char *text, auto call) { portStep(&rv, text, call); };
    if (member(SOC_INFO(unit).hg, port)) {
        step("dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_NONE)",
             [=] { return dsw_port_linkscan_set(unit, port, kLinkscanNone); });
        step("dsw_port_enable_set( unit, port, false)",
             [=] { return dsw_port_enable_set(unit, port, 0); });
        return rv;
    }
    if (!member(SOC_INFO(unit).ether, port)) return SKIPPED;
    step("dsw_port_enable_set( unit, port, false)",
         [=] { return dsw_port_enable_set(unit, port, 0); });
    step("dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_NONE)",
         [=] { return dsw_port_linkscan_set(unit, port, kLinkscanNone); });
    step("dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)",
         [=] { return dsw_port_loopback_set(unit, port, kLoopbackNone); });
    step("dsw_port_stp_set( unit, port, DSW_STG_STP_DISABLE)",
         [=] { return dsw_port_stp_set(unit, port, kStpDisable); });
    step("dsw_port_enable_set( unit, port, false)",
         [=] { return dsw_port_enable_set(unit, port, 0); });
    step("dsw_stat_clear( unit, port)", [=] { return dsw_stat_clear(unit, port); });
    return rv;
}

int dsw_set_port_with_bp(int unit, int port) {
    QEL_SEAM("dsw_set_port_with_bp: ingress back-pressure of the port");
    (void)unit;
    (void)port;
    return SOC_E_UNAVAIL;
}
