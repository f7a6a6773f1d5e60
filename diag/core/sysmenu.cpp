// System menu: information and version display, the port listing, the clock routines with their
// BCD table and the time and date commands, temperatures, the self-test entries, menu verbosity,
// the OS shell, ping, the management-interface commands, the board reset with its confirmation,
// the crash test entry and the operator's exit.
#include "diag/core/sysmenu.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/board/flashImage.h"
#include "diag/board/platform.h"
#include "diag/board/vpd.h"
#include "diag/core/cli.h"
#include "diag/core/cliInput.h"
#include "diag/core/menus.h"
#include "diag/core/nvram.h"
#include "diag/core/post.h"
#include "diag/core/result.h"
#include "diag/core/snmpAgent.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "diag/ports/portMap.h"
#include "sal/shared/parse.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "host/os/net/inet.h"
#include "host/os/net/net.h"
#include "sal/appl/appl.h"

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

const char *const kSensorLabels[] = {"Temperature Sensor 0", "Temperature Sensor 1",
                                     "Temperature Sensor 2", "Temperature Sensor 3", nullptr};
const char *const kVerbosityNames[] = {"quiet", "normal", "verbose"};

// What the build supplies for the information display.
#ifndef QEL_BUILD_DATE
#define QEL_BUILD_DATE "unknown"
#define QEL_BUILD_TIME "unknown"
#define QEL_BUILD_USER "unknown"
#define QEL_BUILD_VIEW "unknown"
#endif

void label(const char *name) {
    diagTextf("%-24s ", name);
}

const char *bayText(uint8_t slot) {
    switch (slot) {
        case 1:
            return "1";
        case 2:
            return "2";
        case 4:
            return "3";
        case 7:
            return "4";
        default:
            return "Error";
    }
}

const char *verbosityName(int32_t v) {
    return v >= 0 && v <= 2 ? kVerbosityNames[v] : kVerbosityNames[1];
}

// Reads a decimal number word, the whole word; false when it is not one.
bool readNumber(const char *word, unsigned long *value) {
    uint32_t v = 0;
    if (shr_parse_uint(word, SHR_PARSE_DEC, 0xFFFFFFFFu, &v) != SHR_PARSE_OK) return false;
    *value = v;
    return true;
}

// Day of the week by Gauss's rule, 1 Sunday to 7 Saturday.
int dayOfWeek(uint32_t month, uint32_t day, uint32_t year) {
    int Y = 2000 + int(year) - (month <= 2 ? 1 : 0);
    int m = month >= 3 ? int(month) - 2 : int(month) + 10;
    int w = ((13 * m - 1) / 5 + (5 * (Y % 100)) / 4 + int(day) + 77 + Y / 400 - 2 * (Y / 100)) % 7;
    return w + 1;
}

void showTime() {
    uint32_t y, mo, d, h, mi, s, w;
    getClock(&y, &mo, &d, &h, &mi, &s, &w);
    diagTextf("%02lu:%02lu:%02lu\n", (unsigned long)h, (unsigned long)mi, (unsigned long)s);
}

void showDate() {
    uint32_t y, mo, d, h, mi, s, w;
    getClock(&y, &mo, &d, &h, &mi, &s, &w);
    diagTextf("%02lu/%02lu/%02lu\n", (unsigned long)mo, (unsigned long)d, (unsigned long)y);
}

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

diagResult diagSystem_test(int, char **) {
    if (gVerb < 3) gVerb = 3;
    diagResult rv = DONE;
    return diagStep(&rv, "POST", [] { return diagPOST_test(); });
}

diagResult diagSystem_codes(int, char **) {
    diagListPOST();
    return DONE;
}

diagResult diagSystem_info(int, char **) {
    diagText("\n");
    label("System:");
    diagText("TARNIX\n");
    diagVPD_macinfo();
    label("VXWorks:");
    diagText("5.5\n");
    uint8_t image = 0;
    nvramGetImage(&image);
    label("Active Image:");
    diagTextf("%d\n", image);
    const struct {
        const char *name;
        int slot;
    } slots[] = {{"KRS Image1:", 1}, {"KRS Image2:", 2}, {"Boot Image:", 98}};
    for (const auto &s : slots) {
        char version[40] = "";
        getImageVersionString(s.slot, version);
        label(s.name);
        diagTextf("%s\n", version);
    }
    label("Diagnostic Version:");
    diagText("0.0.0.18\n");
    label("PLD Firmware:");
    diagTextf("%d.%d\n", cpldVersion(), cpldRelease());
    label("Slot ID:");
    diagTextf("%s\n", bayText(cpldSlotID()));
    label("Management Module:");
    int mm = cpldMMSelect();
    diagTextf("%s\n", mm == 1 ? "A" : mm == 2 ? "B" : "Error");
    nvramGetReset();
    diagPlatformInfo();
    diagText("\n---- Active Image Build Data ----\n");
    diagTextf("Compile date: %s, %s\n", QEL_BUILD_DATE, QEL_BUILD_TIME);
    diagTextf("Compiled by: %s\n", QEL_BUILD_USER);
    diagTextf("Compile view: %s\n", QEL_BUILD_VIEW);
    return DONE;
}

diagResult diagSystem_time(int, char **) {
    showTime();
    return DONE;
}

diagResult diagSystem_date(int, char **) {
    showDate();
    return DONE;
}

diagResult diagSystem_timeset(int argc, char **argv) {
    if (argc < 3) {
        diagText("settime <hour(0-23)> <minute> [<seconds>]\n");
        return DONE;
    }
    unsigned long hour = 0, minute = 0, second = 0;
    bool ok = readNumber(argv[1], &hour) && readNumber(argv[2], &minute) &&
              (argc < 4 || readNumber(argv[3], &second));
    if (!ok || hour > 23 || minute > 59 || second > 59) {
        diagText("Error : bad value\n");
        return FAILED;
    }
    uint32_t y, mo, d, h, mi, s, w;
    getClock(&y, &mo, &d, &h, &mi, &s, &w);
    setClock(y, mo, d, uint32_t(hour), uint32_t(minute), uint32_t(second), w);
    showTime();
    return DONE;
}

diagResult diagSystem_dateset(int argc, char **argv) {
    if (argc < 4) {
        diagText("setdate <month> <day> <year>\n");
        return DONE;
    }
    unsigned long month = 0, day = 0, year = 0;
    bool ok =
        readNumber(argv[1], &month) && readNumber(argv[2], &day) && readNumber(argv[3], &year);
    if (ok && year > 1999) year -= 2000;
    if (!ok || month == 0 || month > 12 || day == 0 || day > 31 || year > 99) {
        diagText("Error : bad value\n");
        return FAILED;
    }
    uint32_t y, mo, d, h, mi, s, w;
    getClock(&y, &mo, &d, &h, &mi, &s, &w);
    setClock(uint32_t(year), uint32_t(month), uint32_t(day), h, mi, s,
             uint32_t(dayOfWeek(uint32_t(month), uint32_t(day), uint32_t(year))));
    showDate();
    return DONE;
}

diagResult diagSystem_degrees(int, char **) {
    for (int i = 0; kSensorLabels[i] != nullptr; ++i)
        diagTextf("    %s .......................... %s\n", kSensorLabels[i], diagTemperature(i));
    return DONE;
}

diagResult diagSystem_verb(int argc, char **argv) {
    if (argc < 2) {
        diagTextf("menu [quiet|normal|verbose] (currently %s)\n",
                  verbosityName(cliRun.menuListing));
        return DONE;
    }
    int32_t v = argv[1][0] == 'q' ? 0 : argv[1][0] == 'v' ? 2 : 1;
    diagCLI_verbose(v);
    diagTextf("menu is currently %s\n", verbosityName(v));
    return DONE;
}

diagResult diagSystem_shell(int, char **) {
    sal_shell();
    return DONE;
}

diagResult diagSystem_ping(int argc, char **argv) {
    if (argc < 2) {
        diagText("Usage: ping <a.b.c.d> [<count>] \n");
        return FAILED;
    }
    unsigned long count = 5;
    if (argc > 2 && !readNumber(argv[2], &count)) {
        diagText("Usage: ping <a.b.c.d> [<count>] \n");
        return FAILED;
    }
    if (count == 0) count = 1;
    ping(argv[1], int(count), 0);
    return DONE;
}

diagResult diagSystem_exit(int, char **) {
    cliRun.running = 0;
    return DONE;
}

diagResult diagSystem_ifcfg(int argc, char **argv) {
    if (argc != 4) {
        diagTextf("usage: %s <ipaddr> <netmask> <gateway>\n", argv[0]);
        return FAILED;
    }
    static const char *const refusals[] = {"Error: invalid ip address.\n",
                                           "Error: invalid netmask.\n",
                                           "Error: invalid gateway address.\n"};
    uint32_t values[3];
    for (int i = 0; i < 3; ++i) {
        values[i] = vx::inet_addr(argv[i + 1]);
        if (values[i] == vx::INADDR_NONE_) {
            diagText(refusals[i]);
            return FAILED;
        }
    }
    diagSystem_ifconfig(values[0], values[1], values[2]);
    diagTextf(
        "New management interface configuration:\nIp address: %s\nIp netmask: %s\nIP "
        "gateway: %s\n",
        argv[1], argv[2], argv[3]);
    return DONE;
}

diagResult diagSystem_ifcur(int, char **) {
    ifShow(nullptr);
    return DONE;
}

diagResult diagSystem_ports(int, char **) {
    diagText("    System #      Type    # (m/u/ p)\n");
    if (thePortMap == nullptr) return DONE;
    for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!is_port_valid(p->sys_port)) continue;
        diagTextf("%s Port %2d - %s\n", p->valid ? "   " : "BAD", p->sys_port,
                  port2info(p, false, nullptr, 0));
    }
    return DONE;
}
