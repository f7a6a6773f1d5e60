// The board platform layer: its start-up hooks, the sensors' set-up and the port-map adaptation to
// the chassis.
#include "diag/board/platform.h"

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/board/vpd.h"
#include "diag/core/runner.h"
#include "sal/core/seam.h"

// The VPD EEPROM and the board logic answer at addresses that carry the module's slot.
void diagPlatformVPDAddr() {
    uint8_t slot = cpldSlotID();
    diagI2CsetAddr("vpd", uint8_t(0xA0 | slot << 1));
    diagI2CsetAddr("pld", uint8_t(0xB0 | slot << 1));
}

int diagPlatformInit() {
    diagPlatformVPDAddr();
    QEL_SEAM("board port map, its pre-emphasis values and the default VPD image");
    return 2;
}

int diagTempConf(const char *name, uint8_t config, int hyst, int os) {
    bool ok = true;
    if (config != 0) ok = diagI2Cwrite(name, 1, 1, &config) && ok;
    const struct {
        uint32_t reg;
        int degrees;
    } limits[] = {{2, hyst}, {3, os}};
    for (const auto &l : limits) {
        if (l.degrees == 0) continue;
        uint32_t v = uint32_t(l.degrees) * 256;
        uint8_t bytes[2] = {uint8_t(v >> 8), uint8_t(v)};
        ok = diagI2Cwrite(name, l.reg, 2, bytes) && ok;
    }
    return ok ? 1 : 0;
}

int diagPlatformDeviceInit() {
    diagResult rv = DONE;
    ++gLevel;
    BOOLTEST(rv, diagTempConf("tp1", 0x18, 74, 80));
    BOOLTEST(rv, diagTempConf("tp2", 0x18, 82, 90));
    BOOLTEST(rv, diagTempConf("tp3", 0x18, 0, 0));
    BOOLTEST(rv, diagTempConf("tp4", 0x18, 0, 0));
    --gLevel;
    return rv;
}

void ZQS_port_map() {
    // Chassis type 5 in bay 1 or 2 swaps SerDes ports 9/13 and 10/14 of the board port map.
    QEL_SEAM("port-map adaptation of the board port map to the chassis");
}
