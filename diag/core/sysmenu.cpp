// System menu: the clock routines with their BCD table, the board reset with its confirmation,
// and the crash test entry.
#include "diag/core/sysmenu.h"

#include <array>
#include <ctime>

#include "diag/board/cpld.h"
#include "diag/core/cliInput.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "diag/core/snmpAgent.h"
#include "diag/core/syslog.h"
#include "host/board/bus.h"
#include "host/os/clib.h"

namespace {

constexpr std::array<uint8_t, 356> dec2hexTable() {
    std::array<uint8_t, 356> t{};
    for (int v = 0; v < 100; ++v) {
        uint8_t bcd = uint8_t((v / 10) << 4 | (v % 10));
        t[size_t(v)] = bcd;
        t[size_t(100 + bcd)] = uint8_t(v);
    }
    return t;
}
constexpr int kResetWaitSeconds = 2;

// The crash entry's store: a word to an odd address of board RAM, which the CPU refuses with an
// address-error exception before anything is written.
constexpr uintptr_t kMisalignedWord = KSEG1_BASE + 0x101;

}  // namespace

const std::array<uint8_t, 356> dec2hex = dec2hexTable();

void getClock(uint32_t *year, uint32_t *month, uint32_t *day, uint32_t *hour, uint32_t *minute,
              uint32_t *second, uint32_t *weekday) {
    time_t now = vx::time(nullptr);
    struct tm t = {};
    vx::gmtime_r(&now, &t);
    uint32_t y = static_cast<uint32_t>(t.tm_year);
    *year = y > 99 ? y - 100 : y;
    *month = static_cast<uint32_t>(t.tm_mon + 1);
    *day = static_cast<uint32_t>(t.tm_mday);
    *hour = static_cast<uint32_t>(t.tm_hour);
    *minute = static_cast<uint32_t>(t.tm_min);
    *second = static_cast<uint32_t>(t.tm_sec);
    *weekday = static_cast<uint32_t>(t.tm_wday + 1);
}

void setClock(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    vx::printf("Need Set-Time\n");
}

void diagReset(int flag) {
    postResetSet(flag);
    if (postResetGet())
        diagText("Resetting the System After Extended/Full Diags...\n");
    else
        syslog("Resetting the System ...");
    taskDelay(kResetWaitSeconds * sysClkRateGet());
    cpldReset();
}

diagResult diagSystem_reset(int, char **) {
    if (cliConfirm("reset")) diagReset(0);
    return DONE;
}

diagResult diagSystem_com(int, char **) {
    diagTextf("SNMP community name: %s\n", communityString);
    return DONE;
}

diagResult diagSystem_crash(int, char **) {
    hw_write32(kMisalignedWord, 0);
    return DONE;
}

// Commands of the System menu, its interface menu and the global system commands not built yet.
QEL_SEAM_HANDLER(diagSystem_test)
QEL_SEAM_HANDLER(diagSystem_codes)
QEL_SEAM_HANDLER(diagSystem_info)
QEL_SEAM_HANDLER(diagSystem_ports)
QEL_SEAM_HANDLER(diagSystem_time)
QEL_SEAM_HANDLER(diagSystem_date)
QEL_SEAM_HANDLER(diagSystem_timeset)
QEL_SEAM_HANDLER(diagSystem_dateset)
QEL_SEAM_HANDLER(diagSystem_degrees)
QEL_SEAM_HANDLER(diagSystem_verb)
QEL_SEAM_HANDLER(diagSystem_shell)
QEL_SEAM_HANDLER(diagSystem_ifcfg)
QEL_SEAM_HANDLER(diagSystem_ifcur)
QEL_SEAM_HANDLER(diagSystem_ping)
QEL_SEAM_HANDLER(diagSystem_exit)
