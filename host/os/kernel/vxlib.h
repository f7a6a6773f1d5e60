// The target's memory probe (vxLib): one access at an address that answers a fault instead of
// taking the exception when nothing is there.
#pragma once

#include "host/os/kernel/kernel.h"

constexpr int VX_READ = 0;
constexpr int VX_WRITE = 1;

// A read (VX_READ: into *pVal) or a write (VX_WRITE: from *pVal) of 1, 2 or 4 bytes at `adrs`:
// OK, or ERROR with nothing accessed when the address is misaligned or neither target RAM nor a
// device window answers there (the bus error a real probe catches).
STATUS vxMemProbe(char *adrs, int mode, int length, char *pVal);
