// Network start of the image: the boot-time half (usrNetInit, in bootLine.h) and the second half
// once the management device exists (bss_usrNetInit), with the interface helpers they share.
#pragma once

#include "host/os/kernel/kernel.h"

extern int sysProcNum;  // the processor number of the boot line, set once

STATUS usrNetIfAttach(const char *devName, int unit, const char *addr);
STATUS usrNetIfConfig(const char *devName, int unit, const char *addr, const char *hostName,
                      int netmask);
// The MIB module hooks of the agent's start (nothing to do: 0), and the agent's start.
int usrMib2Init();
int usrMib2CleanUp();
int usrSnmpdInit();
