// Start-up of the image: from the first C routine to the application tasks.
#pragma once

#include <cstdint>
#include "bsp/sysLib.h"  // the start types
#include "host/os/io/dosfs.h"
#include "host/os/kernel/kernel.h"
#include "host/os/symlib.h"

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

// The hooks through which the lower layers call the routines above them, connected as the
// target's link would: the boot entry's usrInit, the abstraction layer's clock rate, reboot,
// enumerator start and configuration defaults, the diagnostics' system configuration steps.
// qelsim calls it before the boot entry; test programs at their start.
void usrLayersConnect();
// The switch driver's start hooks of this board: the device enumerator over the switch chip at
// 0xA8000000 (sets `bde`; its result) and the configuration presets (none).
int bde_create();
void sal_config_init_defaults();
