// The diagnostic layer's port services of the port model: the device maps, the unit's chip and
// switch start, port checks, a port's PHY data and its external PHY registers. The port bring-up
// and shutdown and the back-pressure setting wait for the port module.
#include "diag/switch/portCtl.h"

#include "diag/core/result.h"
#include "diag/switch/portLeds.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "sal/core/seam.h"
#include "soc/drv/control.h"
#include "soc/drv/init.h"
#include "soc/error.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "soc/phy/phyident.h"
#include "soc/property.h"

int diagDSWUnitMap[18];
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
    QEL_SEAM("diagDSW_FBHX_start: ports into VLAN 1 and links up");
    int rv = dsw_linkscan_enable_set(unit, DIAG_LINKSCAN_US);
    diagHookPutR("dsw_linkscan_enable_set(unit, 250000)", STARTED);
    // Without the link-scan module nothing was started: not a pass, and no stop of the board.
    diagResult result = rv == SOC_E_UNAVAIL ? SKIPPED : rv < 0 ? FAILED : PASSED;
    diagHookPutR("dsw_linkscan_enable_set(unit, 250000)", result);
    return result;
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
    QEL_SEAM("diagDSW_port_init: PHYs, loopback, speed, forwarding, link scan, enable, pause");
    (void)unit;
    (void)port;
    (void)speed;
    (void)reset;
    return SKIPPED;
}

diagResult diagDSW_port_dead(int unit, int port) {
    QEL_SEAM("diagDSW_port_dead: link scan off, disabled, no loopback, STP disabled, counters");
    (void)unit;
    (void)port;
    return SKIPPED;
}

int dsw_set_port_with_bp(int unit, int port) {
    QEL_SEAM("dsw_set_port_with_bp: ingress back-pressure of the port");
    (void)unit;
    (void)port;
    return SOC_E_UNAVAIL;
}
