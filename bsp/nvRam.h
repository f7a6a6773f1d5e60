// NVRAM kept in flash: a byte window read and written at offsets.
#pragma once

#include "host/os/kernel.h"

STATUS sysNvRamGet(char *buf, int len, int offset);
STATUS sysNvRamSet(const char *buf, int len, int offset);
