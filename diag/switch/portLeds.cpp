// The diagnostic layer's LED services over MDIO and the link-scan switch of the switch API.
#include "diag/switch/portLeds.h"

#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace {

constexpr int kUnits = 8;
bool linkscanOn[kUnits];  // as last recorded by diagDSW_linkscan_enable

constexpr int kInternalBus = 0x80;  // the MDIO address byte of a port's internal SerDes

}  // namespace

diagResult diagDSW_port_leds(int unit, int port, int mode) {
    uint16_t clear, set;
    switch (mode) {
        case 0:
            return DONE;
        case DIAG_LED_OFF:
        case DIAG_LED_AMBER:
            clear = PHY_EXT_CTRL_LED_ON;
            set = PHY_EXT_CTRL_LED_OFF;
            break;
        case DIAG_LED_ON:
        case DIAG_LED_GREEN:
            clear = PHY_EXT_CTRL_LED_OFF;
            set = PHY_EXT_CTRL_LED_ON;
            break;
        case DIAG_LED_RESET:
            clear = PHY_EXT_CTRL_LED_OFF | PHY_EXT_CTRL_LED_ON;
            set = 0;
            break;
        default:
            dswdiag::message("Unsupported LED operation\n", 0);
            return DONE;
    }
    // The port's PHY information comes with the chip's PHY set-up; without it there is no address.
    if (unit < 0 || unit >= SOC_PHY_MAX_UNITS || phy_port_info[unit] == nullptr) return SKIPPED;
    int addr = soc_phy_addr_of_port(unit, port);
    if (addr < 0 || (addr & kInternalBus)) return SKIPPED;  // no external PHY
    const uint8_t phy = uint8_t(addr);
    diagResult rv = DONE;
    uint16_t val = 0;
    bool read = dswdiag::step(&rv, "soc_miim_read( unit, phy, MII_ECR_REG, &val)", [&] {
                    return soc_miim_read(unit, phy, MII_ECR_REG, &val);
                }) == PASSED;
    val = uint16_t((val & ~clear) | set);
    // A value that was not read is not written.
    dswdiag::step(&rv, "soc_miim_write(unit, phy, MII_ECR_REG, val)",
                  [&] { return read ? soc_miim_write(unit, phy, MII_ECR_REG, val) : -1; });
    return rv;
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
