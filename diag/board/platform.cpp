// The board platform layer: its start-up hooks, the sensors' set-up and readings, the port-map
// adaptation to the chassis, the CPLD upgrade, and the board's datapath and traffic test entries.
#include "diag/board/platform.h"

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/board/vme.h"
#include "diag/board/vpd.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "sal/core/seam.h"

int diagPlatformEarly() {
    return PASSED;  // this board has nothing to set up this early
}

// The VPD EEPROM and the board logic answer at addresses that carry the module's slot.
void diagPlatformVPDAddr() {
    uint8_t slot = cpldSlotID();
    diagI2CsetAddr("vpd", uint8_t(0xA0 | slot << 1));
    diagI2CsetAddr("pld", uint8_t(0xB0 | slot << 1));
}

int diagPlatformInit() {
    diagPlatformVPDAddr();
    QEL_SEAM("board port map, its pre-emphasis values and the default VPD image");
    return 2;  // PASSED, the hook's only answer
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

int xpgaUpdate() {
    uint8_t v = uint8_t(cpldVersion() * 16 + cpldRelease());
    const uint8_t *program;
    uint32_t length;
    if (XPGAdownload(vme_17e_id_data, VME_17E_ID_SIZE)) {
        if (v > 0x80) return 0;
        syslogf("XPGA(17E) Version %d.%d detected. Performing upgrade...", v >> 4, v & 0xF);
        program = vme_17e_data;
        length = VME_17E_SIZE;
    } else {
        if (!XPGAdownload(vme_5e_id_data, VME_5E_ID_SIZE)) return 0;  // no device it knows
        if (v > 0x90) return 0;
        syslogf("XPGA(5E) Version %d.%d detected. Performing upgrade...", v >> 4, v & 0xF);
        program = vme_5e_data;
        length = VME_5E_SIZE;
    }
    if (!XPGAdownload(program, length)) {
        syslog("XPGA Upgrade FAILED");
        return 0;
    }
    // The new program takes effect when the card is powered again; until then every start finds
    // the old version and plays the program, whose USERCODE check ends it early.
    syslog(
        "*** Notice : Card MUST be Removed and Re-Installed for XPGA Upgrade to take effect !!!! "
        "***");
    return 1;
}

char *diagTemperature(int index) {
    static const char *const sensors[] = {"tp1", "tp2", "tp3", "tp4"};
    static char texts[4][80];
    static char other[80];
    if (index < 0 || index > 3) return getLM75(nullptr, other);
    return getLM75(sensors[index], texts[index]);
}

diagResult diagSystem_post(int, char **) {
    return DONE;  // the self-test results are shown by the start-up; the command has nothing to add
}

QEL_SEAM_HANDLER(diagPath_passthru)
QEL_SEAM_HANDLER(diagPath_psnake)
QEL_SEAM_HANDLER(diagTraffic_test)
QEL_SEAM_HANDLER(diagTraffic_snake)
QEL_SEAM_HANDLER(diagTraffic_srds)
QEL_SEAM_HANDLER(diagTraffic_mgmt)
QEL_SEAM_HANDLER(diagTraffic_extn)
QEL_SEAM_HANDLER(diagTraffic_pextn)
QEL_SEAM_HANDLER(diagTraffic_emi)
