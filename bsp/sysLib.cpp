// Board-support library: the SoC set-up, the interrupt lines and their vectors, the system clock on
// the core's Count/Compare, the auxiliary clock on the timer core, reset, the progress LEDs, the
// board and SoC identity, the time-of-day hooks, the Ethernet address and the bind fix.
#include "bsp/sysLib.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "bsp/nvRam.h"
#include "host/board/bus.h"
#include "host/os/kernel/arch.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/settings.h"

void (*sysWatchdogLastFeedRtn)();
void (*sysWatchdogResetRtn)();

namespace {

// SoC registers.
constexpr uintptr_t SOC_CHIP_ID = SOC_REG_BASE + 0x00;
constexpr uintptr_t SOC_STRAPS = SOC_REG_BASE + 0x04;
constexpr uintptr_t SOC_LED_BYTE = SOC_REG_BASE + 0x67;  // low byte of the LED word at 0x64
constexpr uintptr_t SOC_REG_68 = SOC_REG_BASE + 0x68;
constexpr uintptr_t SOC_REG_6C = SOC_REG_BASE + 0x6C;
constexpr uintptr_t SOC_REG_70 = SOC_REG_BASE + 0x70;
constexpr uintptr_t SOC_WD_INT = SOC_REG_BASE + 0x74;
constexpr uintptr_t SOC_WD_COUNTER = SOC_REG_BASE + 0x80;
constexpr uintptr_t SOC_REG_100 = SOC_REG_BASE + 0x100;
constexpr uintptr_t SOC_REG_104 = SOC_REG_BASE + 0x104;
constexpr uintptr_t SOC_RESET = SOC_REG_BASE + 0x110;
constexpr uintptr_t SOC_REG_114 = SOC_REG_BASE + 0x114;
constexpr uintptr_t SOC_UART0_IIR = SOC_REG_BASE + 0x302;
constexpr uintptr_t SOC_UART1_IIR = SOC_REG_BASE + 0x402;
constexpr uintptr_t AUX_TIMER_STATUS = SOC_REG_BASE + 0x5020;
constexpr uintptr_t AUX_TIMER_ENABLE = SOC_REG_BASE + 0x5024;
constexpr uintptr_t AUX_TIMER_PERIOD = SOC_REG_BASE + 0x5028;

constexpr uint32_t kTaskSR = 0x1000FC01u;     // CP0 usable, hardware lines 0-5, interrupts on
constexpr uint32_t kBootSR = 0x1000FC00u;     // the same with interrupts off
constexpr uint32_t kIrqEnable = 0x0000C401u;  // global enable, hardware lines 0, 4 and 5

// Vectors.
constexpr int kVecDispatch = 65;
constexpr int kVecWatchdog = 69;
constexpr int kVecSysClk = 70;
constexpr int kVecAuxClk = 71;
constexpr int kVecFirstDefault = 65;
constexpr int kVecLastDefault = 76;
constexpr int kVecFirstChained = 71;
constexpr int kVecLastChained = 77;

// The lines in the order they are taken: cause bit, vector, mask bit, no demultiplexer.
constexpr PRIO_TABLE intPrioTable[] = {
    {0x0100, 32, 0x0100, 0}, {0x0200, 33, 0x0200, 0}, {0x0400, 65, 0x0400, 0},
    {0x0800, 66, 0x0800, 0}, {0x1000, 67, 0x1000, 0}, {0x2000, 68, 0x2000, 0},
    {0x4000, 69, 0x4000, 0}, {0x8000, 70, 0x8000, 0},
};

constexpr uint32_t kSbClock = 133000000u;
constexpr uintptr_t kPhysMemTop = 0x88000000u;
constexpr uint32_t kDisabledCompare = 0xFFFFFF00u;
constexpr int kClkRateMin = 1, kClkRateMax = 3600;
constexpr int kAuxRateMin = 1, kAuxRateMax = 10000;
constexpr uint32_t kCatchUpTicks = 16;
constexpr uint32_t kCompareMargin = 200;  // counts the handler needs before the next match

constexpr int kNvRamMacOffset = 1024;
constexpr int kNvRamBindFixOffset = 1032;
constexpr int kBindFixStep = 240;

// System clock.
int sysClkTicksPerSecond = 100;
int sysClkConnected;
int sysClkRunning;
VOIDFUNCPTR sysClkRoutine;
intptr_t sysClkArg;
uint32_t sysClkPeriod;

// Auxiliary clock.
int sysAuxClkTicksPerSecond;
int sysAuxClkConnected;
int sysAuxClkRunning;
VOIDFUNCPTR sysAuxClkRoutine;
intptr_t sysAuxClkArg;

int sysDefaultIntSeen;
int sysWatchdogIntSeen;

uint8_t sysEnetAddr[6];
bool sysEnetAddrValid;

char sysModelText[64];

void sysDefaultInt(intptr_t) {
    if (!sysDefaultIntSeen) {
        // Interrupts the UARTs raised before their driver ran.
        (void)hw_read8(SOC_UART1_IIR);
        (void)hw_read8(SOC_UART0_IIR);
        sysDefaultIntSeen = 1;
    }
    sysLedSet(4);
}

// Hardware line 0: every routine of the secondary vectors runs on every dispatch.
void sysIntDispatch(intptr_t) {
    sysLedSet(8);
    for (int vector = kVecFirstChained; vector <= kVecLastChained; ++vector) {
        VOIDFUNCPTR routine;
        intptr_t parameter;
        if (intHandlerGet(vector, &routine, &parameter) == OK) routine(vector);
    }
}

void sysWatchdogInt(intptr_t) {
    if (sysWatchdogIntSeen) return;
    int key = intLock();
    hw_write32(SOC_WD_INT, 0);
    if (sysWatchdogLastFeedRtn != nullptr) sysWatchdogLastFeedRtn();
    sysSerialPrintString("\nWatchdog RESET...\n");
    if (sysWatchdogResetRtn != nullptr) sysWatchdogResetRtn();
    sysWatchdogIntSeen = 1;
    intUnlock(key);
}

void sysClkInt(intptr_t) {
    if (!sysClkRunning) {
        sysSetCompare(sysSoftCompare);
        return;
    }
    int key = intLock();
    uint32_t count = sysGetCount();
    uint32_t late = count - uint32_t(sysSoftCompare);
    if (late < sysClkPeriod - kCompareMargin) {
        sysSoftCompare = int(uint32_t(sysSoftCompare) + sysClkPeriod);
        sysSetCompare(uint32_t(sysSoftCompare));
    } else if (late < kCatchUpTicks * sysClkPeriod) {
        // Compare is left alone: the timer stays pending and this runs again for the missed tick.
        sysSoftCompare = int(uint32_t(sysSoftCompare) + sysClkPeriod);
    } else {
        // Too far behind: the lost ticks are dropped.
        sysSoftCompare = int(count + sysClkPeriod);
        sysSetCompare(uint32_t(sysSoftCompare));
    }
    intUnlock(key);
    if (sysClkRoutine != nullptr) sysClkRoutine(sysClkArg);
}

void sysAuxClkInt(intptr_t) {
    ++auxClkIntCtr;
    sysLedSet(2);
    if (hw_read32(AUX_TIMER_STATUS) & 1u) {
        hw_write32(AUX_TIMER_STATUS, 1);
        if (sysAuxClkRoutine != nullptr) sysAuxClkRoutine(sysAuxClkArg);
    }
}

}  // namespace

int sysSoftCompare;
int auxClkIntCtr;
SYS_TOD_FUNCS sysTodFuncs;
void (*bringupPrintRtn)(const char *text);

// ---- start-up ----------------------------------------------------------------------------------

void sysHwInit() {
    hw_write32(SOC_REG_6C, 0xFFFFFFFFu);
    hw_write32(SOC_WD_INT, 3);
    hw_write32(SOC_REG_70, 3);
    hw_write32(SOC_REG_68, 0xFF);
    hw_write32(SOC_REG_114, 1);
    hw_write32(SOC_REG_114, 3);
    taskSRInit(kTaskSR);
    intPrioTableSet(intPrioTable, int(sizeof intPrioTable / sizeof intPrioTable[0]));
    SetSR(kBootSR);
    if (bringupPrintRtn != nullptr) bringupPrintRtn("HWOK");
}

void sysHwInit2() {
    uint32_t sr = ReadSR();
    sysSerialHwInit();
    sysSerialPrintString("\x11\n");  // XON and a new line on the console
    platform_init();
    for (int vector = kVecFirstDefault; vector <= kVecLastDefault; ++vector)
        intConnect(vector, sysDefaultInt, vector);
    intConnect(kVecDispatch, sysIntDispatch, 0);
    intConnect(kVecWatchdog, sysWatchdogInt, 0);
    intConnect(kVecSysClk, sysClkInt, 0);
    SetSR(sr | kIrqEnable);
    sysSerialHwInit2();
    if (bringupPrintRtn != nullptr) bringupPrintRtn("IRQs\n");
}

void platform_init() {
    hw_write32(SOC_REG_100, 0x03020100u);
    hw_write32(SOC_REG_104, 0x10);
}

// ---- system clock ------------------------------------------------------------------------------

STATUS sysClkConnect(VOIDFUNCPTR routine, intptr_t arg) {
    if (!sysClkConnected) {
        sysHwInit2();
        sysClkConnected = 1;
    }
    sysClkRoutine = routine;
    sysClkArg = arg;
    return OK;
}

void sysClkEnable() {
    // Count runs at half the CPU clock.
    uint32_t period = (get_sb_mips_clock() / uint32_t(sysClkTicksPerSecond)) / 2;
    int key = intLock();
    sysClkPeriod = period;
    sysSetCompare(0);
    sysSetCount(1);
    sysSetCompare(period);
    sysSoftCompare = int(period);
    sysClkRunning = 1;
    intUnlock(key);
}

void sysClkDisable() {
    int key = intLock();
    sysSetCompare(0);
    sysSetCount(1);
    sysClkPeriod = kDisabledCompare;
    sysSetCompare(kDisabledCompare);
    sysSoftCompare = int(kDisabledCompare);
    sysClkRunning = 0;
    intUnlock(key);
}

int sysClkRateGet() {
    return sysClkTicksPerSecond;
}

STATUS sysClkRateSet(int ticksPerSecond) {
    if (ticksPerSecond < kClkRateMin || ticksPerSecond > kClkRateMax) return ERROR;
    sysClkTicksPerSecond = ticksPerSecond;
    if (sysClkRunning) {
        sysClkDisable();
        sysClkEnable();
    }
    return OK;
}

// ---- auxiliary clock ---------------------------------------------------------------------------

STATUS sysAuxClkConnect(VOIDFUNCPTR routine, intptr_t arg) {
    if (!sysAuxClkConnected) {
        sysAuxClkConnected = 1;
        intConnect(kVecAuxClk, sysAuxClkInt, 0);
    }
    sysAuxClkRoutine = routine;
    sysAuxClkArg = arg;
    return OK;
}

void sysAuxClkEnable() {
    // No rate set since start: there is no period to run at.
    if (sysAuxClkTicksPerSecond <= 0) return;
    hw_write32(AUX_TIMER_PERIOD, get_sb_clock() / uint32_t(sysAuxClkTicksPerSecond));
    hw_write32(AUX_TIMER_ENABLE, 1);
    sysAuxClkRunning = 1;
}

void sysAuxClkDisable() {
    hw_write32(AUX_TIMER_PERIOD, 0);
    hw_write32(AUX_TIMER_ENABLE, 0);
    sysAuxClkRunning = 0;
}

STATUS sysAuxClkRateSet(int ticksPerSecond) {
    if (ticksPerSecond < kAuxRateMin || ticksPerSecond > kAuxRateMax) return ERROR;
    sysAuxClkTicksPerSecond = ticksPerSecond;
    if (sysAuxClkRunning) {
        sysAuxClkDisable();
        sysAuxClkEnable();
    }
    return OK;
}

int sysAuxClkRateGet() {
    return sysAuxClkTicksPerSecond;
}

void show_auxtimer() {
    vx::printf("Aux timer core base address is 0x%x\n", static_cast<unsigned>(AUX_TIMER_STATUS));
}

// ---- clock queries -----------------------------------------------------------------------------

uint32_t get_sb_clock() {
    return kSbClock;
}

uint32_t get_sb_mips_clock() {
    uint32_t straps = hw_read32(SOC_STRAPS);
    if (!(straps & 0x8u)) return 266000000u;
    bool family1 = ((sysGetSocDevId() >> 4) & 0xFu) == 1;
    switch ((straps >> 4) & 3u) {
        case 0:
            return 266000000u;
        case 1:
            return 299250000u;
        case 2:
            return family1 ? 199500000u : 332500000u;
        default:
            return 133000000u;
    }
}

void sys47xxClocks(uint32_t *cpu, uint32_t *backplane, uint32_t *third) {
    if (cpu) *cpu = get_sb_mips_clock();
    if (backplane) *backplane = get_sb_clock();
    if (third) *third = 0;
}

// ---- software interrupts -----------------------------------------------------------------------

void sysSw0Gen() {
    SetCause(ReadCause() | CAUSE_SW0);
}

void sysSw1Gen() {
    SetCause(ReadCause() | CAUSE_SW1);
}

STATUS sysAutoAck(int vector) {
    switch (vector) {
        case 32:
            SetCause(ReadCause() & ~CAUSE_SW0);
            return OK;
        case 33:
            SetCause(ReadCause() & ~CAUSE_SW1);
            return OK;
        case kVecSysClk:
            sysSetCompare(0);
            return OK;
        default:
            return ERROR;
    }
}

// ---- reset and LEDs ----------------------------------------------------------------------------

void sysReboot() {
    hw_write32(SOC_RESET, 0);
    hw_write32(SOC_RESET, 1);
    for (;;) mipsHalt();
}

void sysWdReboot() {
    // The SoC watchdog resets the chip on its next count.
    hw_write32(SOC_WD_COUNTER, 1);
}

void sysLedSet(int code) {
    hw_write8(SOC_LED_BYTE, static_cast<uint8_t>(~code & 0xFF));
}

// This board has no LED text display: the hook shows nothing.
void sysLedDsply(const char *text) {
    (void)text;
}

// ---- identity, memory and bus ------------------------------------------------------------------

const char *sysModel() {
    std::strcpy(sysModelText, "DIR56218 (MIPS32)\n");
    std::strcat(sysModelText, "Board: RORORI");
    return sysModelText;
}

const char *sysBspRev() {
    return "1.0/0";
}
uint32_t sysGetSocDevId() {
    return hw_read32(SOC_CHIP_ID) & 0xFFFFu;
}
uint32_t sysGetSocRevId() {
    return (hw_read32(SOC_CHIP_ID) >> 16) & 0xFFu;
}
int sysIsFlashProm() {
    return int((hw_read32(SOC_STRAPS) >> 8) & 1u);
}
// This board is no line module: its slot number here is 0, and it has no board revision.
int sysSlotIdGet() {
    return 0;
}
// A test's switch that makes sysIsLM answer as a line-module board would; nothing on the board
// sets it.
int sysIsLMTest = 0;
int sysIsLM() {
    return sysIsLMTest != 0 ? 1 : 0;
}
int sysBoardRev() {
    return 0;
}

uintptr_t sysPhysMemTop() {
    return kPhysMemTop;
}

uintptr_t sysMemTop() {
    static uintptr_t top = sysPhysMemTop();
    return top;
}

// The VxWorks bus hooks: this board has no VME bus, so a test-and-set always succeeds and no bus
// error is ever latched or masked.
int sysBusTas(char *address) {
    (void)address;
    return 1;
}
int sysBusEid() {
    return 0;
}
int sysBusEar() {
    return -1;
}
int sysMaskVmeErr() {
    return 0;
}
int sysUnmaskVmeErr() {
    return 0;
}
int sysProcNumGet() {
    return sysProcNum;
}
void sysProcNumSet(int number) {
    sysProcNum = number;
}

// ---- time of day -------------------------------------------------------------------------------

int sysTodInit() {
    return sysTodFuncs.init ? sysTodFuncs.init() : -1;
}

int sysTodGet(int *year, int *month, int *day, int *hour, int *minute, int *second) {
    return sysTodFuncs.get ? sysTodFuncs.get(year, month, day, hour, minute, second) : -1;
}

int sysTodSet(int year, int month, int day, int hour, int minute, int second) {
    return sysTodFuncs.set ? sysTodFuncs.set(year, month, day, hour, minute, second) : -1;
}

int sysTodGetSecond() {
    return sysTodFuncs.getSecond ? sysTodFuncs.getSecond() : -1;
}

int sysTodWatchdogArm(int seconds) {
    return sysTodFuncs.watchdogArm ? sysTodFuncs.watchdogArm(seconds) : -1;
}

// ---- network -----------------------------------------------------------------------------------

STATUS sysEnetAddrGet(const char *name, int unit, uint8_t *address) {
    if (name == nullptr || address == nullptr) return ERROR;
    if (sysEnetAddrValid) {
        std::memcpy(address, sysEnetAddr, 6);
        address[5] = static_cast<uint8_t>(address[5] + unit);
        return OK;
    }
    char mac[6];
    if (sysNvRamGet(mac, 6, kNvRamMacOffset) != OK) {
        const uint8_t fallback[6] = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(unit)};
        std::memcpy(address, fallback, 6);
        return ERROR;
    }
    bool blank = true;
    for (char c : mac) blank = blank && (c == 0 || static_cast<uint8_t>(c) == 0xFF);
    if (blank) {
        vx::printf("Error: Invalid MAC address. Please program valid mac address!!\n");
        return ERROR;
    }
    std::memcpy(address, mac, 6);
    address[5] = static_cast<uint8_t>(address[5] + unit);
    return OK;
}

STATUS sysEnetAddrSet(const uint8_t *address) {
    if (address == nullptr) return ERROR;
    std::memcpy(sysEnetAddr, address, 6);
    sysEnetAddrValid = true;
    return OK;
}

void sysBindFix() {
    // Without the stored byte there is nothing to step from: no sockets are bound.
    char stored;
    if (sysNvRamGet(&stored, 1, kNvRamBindFixOffset) != OK) return;
    uint8_t n = static_cast<uint8_t>(static_cast<uint8_t>(stored) + kBindFixStep);
    char next = static_cast<char>(n);
    sysNvRamSet(&next, 1, kNvRamBindFixOffset);
    for (int i = 0; i < n; ++i) {
        int s = vx::socket(vx::AF_INET_, vx::SOCK_STREAM_, 0);
        if (s < 0) continue;
        vx::sockaddr_in any{};
        any.sin_len = sizeof any;
        any.sin_family = vx::AF_INET_;
        vx::bind(s, reinterpret_cast<vx::sockaddr *>(&any), sizeof any);
        vx::close(s);
    }
}

// ---- board settings ----------------------------------------------------------------------------

const char *sysSettingGet(const char *name, const char *fallback) {
    static std::mutex lock;
    static std::map<std::string, std::string> kept;
    std::string value = host::setting(name, fallback ? fallback : "");
    std::lock_guard<std::mutex> g(lock);
    auto &slot = kept[name];
    if (slot != value) slot = value;
    return slot.c_str();
}
