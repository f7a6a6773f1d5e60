// The diagnostic layer's LED services over MDIO and the link-scan switch of the switch API.
#include "diag/switch/portLeds.h"

#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "sal/appl/io.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace {

constexpr int kUnits = 8;
bool linkscanOn[kUnits];  // as last recorded by diagDSW_linkscan_enable

constexpr int kInternalBus = 0x80;  // the MDIO address byte of a port's internal SerDes

}  // namespace

diagResult diagDSW_port_leds(int unit, int port, int mode) {
    uint16_t bits;
    switch (mode) {
        case 0:
            return DONE;
        case 1:
        case 4:
            bits = PHY_EXT_CTRL_LED_OFF;
            break;
        case 2:
        case 3:
            bits = PHY_EXT_CTRL_LED_ON;
            break;
        case 6:
            bits = 0;
            break;
        default:
            sal_printf("Unsupported LED operation\n");
            return DONE;
    }
    // The port's PHY information comes with the chip's PHY set-up; without it there is no address.
    if (unit < 0 || unit >= SOC_PHY_MAX_UNITS || phy_port_info[unit] == nullptr) return SKIPPED;
    int addr = soc_phy_addr_of_port(unit, port);
    if (addr < 0 || (addr & kInternalBus)) return SKIPPED;  // no external PHY
    uint16_t value = 0;
    if (soc_miim_read(unit, uint8_t(addr), PHY_EXT_CTRL, &value) < 0) return FAILED;
    value = uint16_t((value & ~(PHY_EXT_CTRL_LED_OFF | PHY_EXT_CTRL_LED_ON)) | bits);
    return soc_miim_write(unit, uint8_t(addr), PHY_EXT_CTRL, value) < 0 ? FAILED : PASSED;
}

diagResult diagDSW_linkscan_enable(int unit, bool on) {
    if (diagDSWHooks.verbose)
        dswdiag::message(on ? "**** Linkscan Enable ****\n" : "**** Linkscan Disable ****\n", 0);
    int rv = dsw_linkscan_enable_set(unit, on ? DIAG_LINKSCAN_US : 0);
    if (rv < 0) return FAILED;
    if (unit >= 0 && unit < kUnits) linkscanOn[unit] = on;
    return PASSED;
}

bool diagDSW_linkscan_enabled(int unit) {
    return unit >= 0 && unit < kUnits && linkscanOn[unit];
}
