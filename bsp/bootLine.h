// The boot line shared with the boot loader, its parameters, and the network start.
#pragma once

#include "host/os/bootlib.h"
#include "host/os/kernel/kernel.h"

extern BOOT_PARAMS sysBootParams;
extern int sysFlags;
extern char *sysBootHost;
extern char *sysBootFile;

// The boot line in RAM (255 characters at 0x80000700), kept across warm restarts.
char *sysBootLine();

void usrBootLineInit(int startType);
STATUS usrBootLineCrack(const char *bootString, BOOT_PARAMS *params);
// Network start (usrNetwork.cpp): at boot with the boot line (null: the one in RAM), and once the
// management device exists.
STATUS usrNetInit(const char *bootString);
STATUS bss_usrNetInit();
