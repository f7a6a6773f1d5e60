// Start-up of the image: from the first C routine to the application tasks.
#pragma once

#include "host/os/kernel.h"

// Start types passed by the boot entry.
constexpr int BOOT_NORMAL = 0x00;
constexpr int BOOT_NO_AUTOBOOT = 0x01;
constexpr int BOOT_CLEAR = 0x02;  // cold start: memory is not kept
constexpr int BOOT_QUICK_AUTOBOOT = 0x04;

extern int sysStartType;

[[noreturn]] void usrInit(int startType);
