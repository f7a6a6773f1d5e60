// NVRAM kept in flash: a 32 KB window inside one sector of the boot flash, read and written
// through the flash sector cache. Offsets of its fields: boot line 0, MAC address 1024, bind-fix
// counter 1032, time zone 1040.
#pragma once

#include "host/os/kernel/kernel.h"

constexpr int NV_RAM_SIZE = 32768;
constexpr int NV_BOOT_OFFSET = 0;
constexpr int NV_MAC_OFFSET = 1024;
constexpr int NV_BIND_FIX_OFFSET = 1032;
constexpr int NV_TIME_ZONE_OFFSET = 1040;
constexpr int NV_TIME_ZONE_SIZE = 64;

// Both refuse (-1) a negative offset or length and a range past the window. A set is on the chip
// when it returns 0.
STATUS sysNvRamGet(char *buf, int len, int offset);
STATUS sysNvRamSet(const char *buf, int len, int offset);
// 1 when the time-zone text is usable (four ':' and printable, ended by NUL, LF or CR within 64
// bytes); the end is replaced by a NUL in place.
int sysTimeZoneGood(char *text);
