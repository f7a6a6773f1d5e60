// The board's CPLD: the register window, read, write and read-modify-write routines, the named
// field accessors, the watchdog control and the "cpld" and "sms" console commands.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

constexpr uintptr_t CPLD_BASE = 0xBDFFFF00u;
constexpr uint32_t CPLD_SIZE = 0x100u;

// Register offsets.
constexpr uint32_t CPLD_SLOT = 0x00, CPLD_WDOG = 0x04, CPLD_POSTCTL = 0x0C;
constexpr uint32_t CPLD_RESET_CAUSE = 0x10, CPLD_CONTROL = 0x14, CPLD_MM = 0x18;
constexpr uint32_t CPLD_VERSION = 0x20, CPLD_MM_STATUS = 0x40, CPLD_POST_STATUS = 0x44;
constexpr uint32_t CPLD_POST_CODE = 0x48, CPLD_POST_MODE = 0x4C;

constexpr uint8_t CPLD_CTL_WDOG = 0x08;  // control register: watchdog enable

extern uint8_t reset_cause;  // register 0x10 as diagCPLD_init found it
extern uint8_t feedWdog;     // while set the system task feeds the watchdog

// 1 on success, 0 on failure. Without an output place the register is printed.
int cpldRegisterGet(uint32_t offset, uint8_t *value);
int cpldRegisterSet(uint32_t offset, uint8_t value);
uint8_t pldRead(uint32_t offset);  // 0 when the read fails
void pldWrite(uint32_t offset, uint8_t value);
void pldOr(uint32_t offset, uint8_t bits);
void pldAnd(uint32_t offset, uint8_t mask);
void pldAndOr(uint32_t offset, uint8_t mask, uint8_t bits);

int diagCPLD_init();  // maps the window, captures and clears the reset cause; 1
int diagCPLD_done();  // -1 when never mapped

// Field accessors.
uint8_t cpldSlotID();
int cpldGetSwitchBay();
int cpldGetActiveMM();
int cpldMMSelect();
int cpldVersion();
int cpldRelease();
void cpldReset();
uint8_t postResetGet();
void postResetSet(int flag);
uint8_t postSkipGet();
void postSkipSet(int flag);
uint8_t cpldTestGet();
void cpldTestSet(int flag);
void postCompSet(int flag);
uint8_t postDiagGet();
void postDiagSet(uint8_t code);
int postModeGet();
void cpldLEDSet(int ok, int fault);  // 1 sets, 0 clears, -1 keeps
void postLEDSet(int ok, int fault);  // -1 takes the remembered value

// Watchdog.
void feedWatchdog();
void watchDogLastFeed();
void enableWatchdog();
void disableWatchdog();
void stopfeeding();
void initWatchdog();

// Console commands.
diagResult diagCPLD_reg(int argc, char **argv);
diagResult diagCPLD_sms_toggle(int argc, char **argv);
