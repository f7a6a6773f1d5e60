// Table caches: a cached copy of a table per block copy, served to reads instead of the chip.
#pragma once

#include "soc/chip.h"

// Switches the cache of the table on or off in one block copy, or in every copy for copyno -1.
int soc_mem_cache_set(int unit, soc_mem_t mem, int copyno, int enable);
