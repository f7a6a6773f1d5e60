// Start-up steps of the board devices that are not built yet.
#pragma once

#include "diag/board/cpld.h"  // diagCPLD_init, initWatchdog
#include "diag/board/vpd.h"   // tarnix_vpd

// Board platform hook early in the start-up; PASSED.
int diagPlatformEarly();
// The CPLD upgrade decision; 1 when a new program was played.
int xpgaUpdate();
