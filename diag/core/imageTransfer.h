// Image transfer: the console's image download and upload and the SNMP action task, which turns
// the agent's image requests into the same download.
#pragma once

#include "host/os/kernel/kernel.h"

// Bytes received by the running download; 0 when none runs. The MIB's progress.
extern int size;
extern MSG_Q_ID SNMPQId;
extern const char *const img_str[4];

// Queues a download of `file` from `server` into image kind 0-3 for the action task; 0, or -1.
int snmp_getImage(const char *server, const char *file, int kind);
