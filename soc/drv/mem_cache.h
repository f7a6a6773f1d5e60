// Table caches: a cached copy of a table per block copy, served to reads instead of the chip, with
// a bitmap of the slots that hold the hardware entry.
#pragma once

#include "soc/chip.h"

// Switches the cache of the table on or off in one block copy, or in every copy for copyno -1.
// Enabling discards and rebuilds an existing cache. 0; -16 enabling a table that is not
// cachable; -2 out of memory.
int soc_mem_cache_set(int unit, soc_mem_t mem, int copyno, int enable);
// 1 when the copy (every present copy for -1) is cached.
int soc_mem_cache_get(int unit, soc_mem_t mem, int copyno);
// Marks the index's slot stale in every matching cached copy. 0; -16 not cachable; -4 bad index.
int soc_mem_cache_invalidate(int unit, soc_mem_t mem, int copyno, int index);
