// The CMIC's table engines: table DMA reads a range of table entries into host memory, SLAM DMA
// writes host memory into a range of entries, and table clears go by SLAM in chunks. Buffers hold
// entries back to back, one word-count slot per entry, the first slot for the lowest index.
#pragma once

#include <cstdint>

#include "soc/chip.h"

// Non-zero when a range read of the copy may go by table DMA: the unit has the engine and the copy
// is not cached (a cached copy is read through its cache).
int soc_mem_dmaable(int unit, soc_mem_t mem, int copyno);
// Non-zero when the unit has the SLAM engine.
int soc_mem_slamable(int unit, soc_mem_t mem, int copyno);

// Reads entries index_min..index_max of the copy into `buffer`. A buffer outside DMA memory is
// bounced through DMA memory. 0, -9 the engine never finished (it is aborted and left idle), -11
// the engine reported an error, -2 no DMA memory for the bounce.
int _soc_dov3_mem_dma(int unit, soc_mem_t mem, int copyno, int index_min, int index_max,
                      void *buffer);
// Writes `buffer` into entries index_begin..index_end of the copy, in that direction (the buffer's
// first slot is the lower index either way). Results as for the table DMA.
int _soc_dov3_mem_slam(int unit, soc_mem_t mem, int copyno, int index_begin, int index_end,
                       const void *buffer);
// Clears the copy to `null_entry` by SLAM in chunks of the unit's clear chunk size (at least one
// entry). 0, -2 no DMA memory, or the first chunk's failure.
int _soc_dov3_mem_clear_slam(int unit, soc_mem_t mem, int copyno, const void *null_entry);
