// Console work not built yet. Menu handlers still pending are defined with DIAG_PENDING in
// pending.cpp, so that `git grep -c '^DIAG_PENDING(' -- diag` counts what is left; each prints one
// line naming the command as not available and returns SKIPPED.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "diag/core/sysmenu.h"  // getClock, which the result printer calls
#include "sal/core/seam.h"

// The one line of a pending handler: "<keyword>: not available". Returns SKIPPED.
diagResult diagPending(const char *handler, int argc, char **argv);

#define DIAG_PENDING(handler)                     \
    diagResult handler(int argc, char **argv) {   \
        QEL_SEAM(#handler);                       \
        return diagPending(#handler, argc, argv); \
    }

// Routines of the console that the result printer calls and that are not built yet.

// Step timing lines: 0 starts the timer, 1 a lap mark, 2 to 4 the delta, running and total lines.
void diagTime(int operation);

// Text of the last reading of temperature sensor 0 to 3, in that sensor's own buffer.
char *diagTemperature(int index);

// Rebuilds the SNMP community and labels from the VPD.
void snmpPreInit();
