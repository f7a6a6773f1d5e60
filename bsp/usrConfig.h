// Start-up of the image: from the first C routine to the application tasks.
#pragma once

#include <cstdint>
#include "host/os/dosfs.h"
#include "host/os/kernel.h"
#include "host/os/symlib.h"

// Start types passed by the boot entry.
constexpr int BOOT_NORMAL = 0x00;
constexpr int BOOT_NO_AUTOBOOT = 0x01;
constexpr int BOOT_CLEAR = 0x02;  // cold start: memory is not kept
constexpr int BOOT_QUICK_AUTOBOOT = 0x04;

extern int sysStartType;
extern const char *creationDate;

// The image's built-in symbol table.
extern const SYMBOL standTbl[];
extern const int standTblSize;

// First routine of the image; on the target it never returns. Here it returns once the board
// is reset and the kernel has stopped.
void usrInit(int startType);
void usrClock(intptr_t arg);
// The date and time dosFs stamps on files: the operating system's clock.
void dateTimeHook(DOS_DATE_TIME *dateTime);
int sysSetClock();
int vxSpawn();
