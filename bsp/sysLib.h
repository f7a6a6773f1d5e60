// Board-support library: the board's own hardware as the kernel, the start-up and the application
// use it. The switch chip's CPU core, its SoC registers at 0xB8000000, the two UARTs, the clocks,
// reset and identity.
#pragma once

#include <cstdint>
#include "host/os/cachelib.h"
#include "host/os/kernel/kernel.h"
#include "host/os/io/ns16550.h"
#include "host/os/io/sio.h"

// ---- boot entry, CPU access and cache library -------------------------------------------------
// Start types passed by the boot entry.
constexpr int BOOT_NORMAL = 0x00;
constexpr int BOOT_NO_AUTOBOOT = 0x01;
constexpr int BOOT_CLEAR = 0x02;  // cold start: memory is not kept
constexpr int BOOT_QUICK_AUTOBOOT = 0x04;

// The image's first routine: sets up the CPU and calls the image's first C routine (usrInit)
// with start type 0. On the target it never returns; here it returns once the board is reset and
// the kernel has stopped.
void sysInit();
// The image's first C routine, which sysInit calls; the image connects it, as the target's link
// would (none: sysInit returns after the CPU set-up).
extern void (*sysUsrInitRtn)(int startType);
void sysGpInit();
void sysWbFlush();

// Coprocessor-0, TLB and I/O accessors; each is one instruction on the target.
void sysSetCompare(uint32_t value);
uint32_t sysGetCompare();
void sysSetCount(uint32_t value);
uint32_t sysGetCount();
uint32_t readCount();
uint32_t sysGetPrid();
uint32_t sysGetConfig();
uint32_t ReadCP0_16();
uint32_t readConfig();
uint32_t ReadCP0_22();
uint32_t ReadSR();
uint32_t readStatus();
uint32_t SetSR(uint32_t value);  // returns the old value
uint32_t ReadCause();
uint32_t SetCause(uint32_t value);  // returns the old value
uint32_t ReadEPC();
uint32_t ReadBVA();
uint32_t ReadERRPC();
uint32_t readInstr();
void setPageSize(uint32_t mask);
void setTlbEntry(uint32_t index, uint32_t entryHi, uint32_t entryLo0, uint32_t entryLo1);
void setTlbWired(uint32_t count);
uint32_t getTlbWired();
int8_t sysinbyte(uintptr_t address);
int16_t sysinword(uintptr_t address);
uint32_t sysinlong(uintptr_t address);
void sysoutbyte(uintptr_t address, uint8_t value);  // at address XOR 3: the lane mirrored
void sysoutword(uintptr_t address, uint16_t value);
void sysoutlong(uintptr_t address, uint32_t value);
void EnableCache();
void DisableCache();
// The stack pointer and the caller's return address, as 32-bit target values.
uint32_t vxSpGet();
uint32_t vxPcGet();

STATUS cacheDsw47xxLibInit(CACHE_MODE instMode, CACHE_MODE dataMode);
STATUS cacheDsw47xxEnable(CACHE_TYPE cache);
STATUS cacheDsw47xxDisable(CACHE_TYPE cache);
STATUS cacheDsw47xxFlush(CACHE_TYPE cache, void *address, size_t bytes);
STATUS cacheDsw47xxInvalidate(CACHE_TYPE cache, void *address, size_t bytes);
STATUS cacheDsw47xxClear(CACHE_TYPE cache, void *address, size_t bytes);
STATUS cacheDsw47xxTextUpdate(void *address, size_t bytes);
void *cacheDsw47xxDmaMalloc(size_t bytes);
STATUS cacheDsw47xxDmaFree(void *buf);
void *cacheDsw47xxVirtToPhys(void *address);
void *cacheDsw47xxPhysToVirt(void *address);
void FlushAll_Dcache();
void FlushAll_Icache();
void reset_caches();
void Invalidate_Icache(uintptr_t address, size_t bytes);
void Invalidate_Dcache(uintptr_t address, size_t bytes);
void Clear_Dcache(uintptr_t address, size_t bytes);
void Flush_Dcache(uintptr_t address, size_t bytes);
void loadtag(uintptr_t address);
uint32_t readtag();

// ---- board hardware: interrupts, clocks, reset and identity ------------------------------------
constexpr uintptr_t SOC_REG_BASE = 0xB8000000u;
constexpr int sysVectorIRQ0 = 68;  // a PCI device's interrupt line is added to it

void sysHwInit();
void sysHwInit2();
void platform_init();

STATUS sysClkConnect(VOIDFUNCPTR routine, intptr_t arg);
void sysClkEnable();
void sysClkDisable();
// sysClkRateSet/sysClkRateGet (declared in kernel.h): 1 to 3,600 ticks per second; 100 until set.
extern int sysSoftCompare;  // the Compare value of the next tick

STATUS sysAuxClkConnect(VOIDFUNCPTR routine, intptr_t arg);
void sysAuxClkEnable();
void sysAuxClkDisable();
STATUS sysAuxClkRateSet(int ticksPerSecond);  // 1 to 10,000
int sysAuxClkRateGet();
void show_auxtimer();
extern int auxClkIntCtr;

uint32_t get_sb_clock();       // backplane clock, Hz
uint32_t get_sb_mips_clock();  // CPU clock, Hz
void sys47xxClocks(uint32_t *cpu, uint32_t *backplane, uint32_t *third);

void sysSw0Gen();
void sysSw1Gen();
STATUS sysAutoAck(int vector);

[[noreturn]] void sysReboot();
void sysWdReboot();

// The application's routines at the board watchdog's pre-reset interrupt, which it connects when
// it arms the watchdog: the watchdog's last period, then (after "Watchdog RESET...") the crash
// record the watchdog task saves. Either may be none.
extern void (*sysWatchdogLastFeedRtn)();
extern void (*sysWatchdogResetRtn)();

void sysLedSet(int code);
void sysLedDsply(const char *text);  // a four-letter text; this board has no such display

const char *sysModel();
const char *sysBspRev();
uint32_t sysGetSocDevId();
uint32_t sysGetSocRevId();
int sysIsFlashProm();
int sysSlotIdGet();
int sysIsLM();
// Tests only: non-zero makes sysIsLM answer 1, to reach the line-module paths (0 at start).
extern int sysIsLMTest;
int sysBoardRev();

// Memory tops as target addresses (0x88000000: the end of the 128 MB of RAM in the cached
// window); not host pointers.
uintptr_t sysPhysMemTop();
uintptr_t sysMemTop();

int sysBusTas(char *address);
int sysBusEid();
int sysBusEar();
int sysMaskVmeErr();
int sysUnmaskVmeErr();
extern int sysProcNum;  // defined with the network start, which sets it from the boot line
int sysProcNumGet();
void sysProcNumSet(int number);

// Time-of-day hooks (none installed on this board: every routine returns -1).
struct SYS_TOD_FUNCS {
    int (*init)();
    int (*get)(int *year, int *month, int *day, int *hour, int *minute, int *second);
    int (*set)(int year, int month, int day, int hour, int minute, int second);
    int (*getSecond)();
    int (*watchdogArm)(int seconds);
};
extern SYS_TOD_FUNCS sysTodFuncs;
int sysTodInit();
int sysTodGet(int *year, int *month, int *day, int *hour, int *minute, int *second);  // month 1-12
int sysTodSet(int year, int month, int day, int hour, int minute, int second);
int sysTodGetSecond();
int sysTodWatchdogArm(int seconds);

// An optional print routine for bring-up messages (none installed).
extern void (*bringupPrintRtn)(const char *text);

STATUS sysEnetAddrGet(const char *name, int unit, uint8_t *address);
STATUS sysEnetAddrSet(const uint8_t *address);  // 6 bytes, kept in RAM only
void sysBindFix();

// ---- console UART channels and polled output ---------------------------------------------------
extern NS16550_CHAN ns16550Chan[2];
void sysSerialHwInit();
void sysSerialHwInit2();
void sysSerialInt(intptr_t channel);
void sysSerialHwReset();
SIO_CHAN *sysSerialChanGet(int channel);  // (SIO_CHAN *)-1 for a channel that does not exist
int sysBaudSpeed(int baud);
void sysSerialPutc(int c);
int sysSerialGetc();
void sysSerialPrintString(const char *text);
void sysSerialPrintStringNL(const char *text);
void sysSerialPrintHex(uint32_t value, int newLine);
void sysSerialUARTPollInit(int channel);
uint8_t sysSerialInByte(uintptr_t address);
void sysSerialOutByte(uintptr_t address, uint8_t value);
void sysSerialDelay();

// ---- register dump, stack backtrace and return to the boot ROM ---------------------------------
extern int sysToMonitorBacktrace;
extern int sysToMonitorReboot;
extern int sysToMonitorExcMessage;
// The routine the application installs to run in place of the boot monitor (sal_shell when boot
// flag 0x8000 is set). The monitor entry below does not call it.
extern void (*sysToMonitorHook)();
int sysToMonitor(int startType);
void sysPrintCPURegs(const char *label);
void sysPrintCPURegsprintf(const char *label);
void sysBacktraceMips(const char *header, const char *trailer, int polled);

// The walk itself, over the code and stack words that `fetch` reads (false: not readable). The
// live backtrace reads the calling task's own image; tests give a synthetic one.
using sysBtFetch = bool (*)(void *context, uint32_t address, uint32_t *word);
void sysBacktraceWalk(const char *header, const char *trailer, int polled, uint32_t sp, uint32_t pc,
                      sysBtFetch fetch, void *context);

// Board settings: values the image would otherwise carry built in (default passwords), given to
// the board from outside. Returns `fallback` when the setting is not given. The text stays valid.
const char *sysSettingGet(const char *name, const char *fallback);
