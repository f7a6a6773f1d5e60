// Board-support library. Until the board's SoC, UARTs and timers are modelled, the clock, the
// console channels, polled output and reset reach the host through its interim hooks.
#include "bsp/sysLib.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include "host/os/host_hooks.h"
#include "host/os/host_kernel.h"
#include "sal/core/seam.h"

namespace {
constexpr int kSysClkVector = 70;  // hardware line 5: the system clock
bool sysClkConnected;
bool sysClkRunning;
char sysModelText[64];
}  // namespace

void sysHwInit() { QEL_SEAM("SoC register set-up, interrupt table and UART channels"); }

void sysHwInit2() { QEL_SEAM("interrupt connections of the UARTs and the watchdog"); }

STATUS sysClkConnect(VOIDFUNCPTR routine, intptr_t arg) {
    if (!sysClkConnected) sysHwInit2();
    sysClkConnected = true;
    return intConnect(kSysClkVector, routine, arg);
}

void sysClkEnable() {
    // Interim tick source: a periodic interrupt at the kernel's rate, scaled by the time scale.
    host::periodicInterrupt(kSysClkVector, sysClkRateGet());
    sysClkRunning = true;
}

void sysClkDisable() {
    if (!sysClkRunning) return;
    host::periodicInterrupt(kSysClkVector, 0);
    sysClkRunning = false;
}

SIO_CHAN *sysSerialChanGet(int channel) {
    if (channel != 0 && channel != 1) return reinterpret_cast<SIO_CHAN *>(-1);
    return host::consoleChannelOf(channel);
}

void sysSerialPrintString(const char *text) {
    // The console line wants CR before every LF, as the polled UART output sends it.
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '\n') out.push_back('\r');
        out.push_back(*p);
    }
    int key = intLock();
    host::polledWrite(out);
    intUnlock(key);
}

[[noreturn]] void sysReboot() {
    QEL_SEAM("reset through the SoC reset control register");
    host::resetRequest(true);
    for (;;) taskSuspend(0);
}

void sysLedSet(int code) {
    QEL_SEAM("progress LED register");
    (void)code;
}

const char *sysModel() {
    std::strcpy(sysModelText, "DIR56218 (MIPS32)\n");
    std::strcat(sysModelText, "Board: RORORI");
    return sysModelText;
}

const char *sysBspRev() { return "1.0/0"; }

void sysBindFix() { QEL_SEAM("socket bind fix"); }

STATUS sysEnetAddrSet(const uint8_t *address) {
    QEL_SEAM("Ethernet address kept in RAM");
    (void)address;
    return OK;
}

const char *sysSettingGet(const char *name, const char *fallback) {
    static std::mutex lock;
    static std::map<std::string, std::string> kept;
    std::string value = host::setting(name, fallback ? fallback : "");
    std::lock_guard<std::mutex> g(lock);
    auto &slot = kept[name];
    if (slot != value) slot = value;
    return slot.c_str();
}
