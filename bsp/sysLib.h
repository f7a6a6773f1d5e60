// Board-support library: the board's own hardware as the kernel and the start-up use it.
#pragma once

#include <cstdint>
#include "host/os/kernel.h"
#include "host/os/sio.h"

// Start-up.
void sysHwInit();
void sysHwInit2();

// System clock.
STATUS sysClkConnect(VOIDFUNCPTR routine, intptr_t arg);
void sysClkEnable();
void sysClkDisable();
// The rate itself is set and read with sysClkRateSet/sysClkRateGet (kernel.h).

// Serial channels and polled console output.
SIO_CHAN *sysSerialChanGet(int channel);  // (SIO_CHAN *)-1 for a channel that does not exist
void sysSerialPrintString(const char *text);

// Reset and identity.
[[noreturn]] void sysReboot();
void sysLedSet(int code);
const char *sysModel();
const char *sysBspRev();

// Network.
void sysBindFix();
STATUS sysEnetAddrSet(const uint8_t *address);  // 6 bytes, kept in RAM only

// Board settings: values the image would otherwise carry built in (default passwords), given to
// the board from outside. Returns `fallback` when the setting is not given. The text stays valid.
const char *sysSettingGet(const char *name, const char *fallback);
