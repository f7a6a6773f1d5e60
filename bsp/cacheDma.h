// Cache-safe memory for DMA and the cache function sets that go with it. The chip reads and writes
// DMA memory by its physical address, an offset in board RAM, so it comes from a region of board
// RAM kept for it: the upper 16 MB (physical 0x07000000 to 0x07FFFFFF), which nothing else on the
// board uses. Blocks are handed out as uncached views, so their users need no cache maintenance.
#pragma once

#include <cstddef>
#include <cstdint>
#include "host/os/cachelib.h"
#include "host/os/kernel/kernel.h"

constexpr uint32_t DMA_MEM_PHYS_BASE = 0x07000000u;
constexpr uint32_t DMA_MEM_SIZE = 0x01000000u;
constexpr size_t DMA_MEM_ALIGN = 16;  // a cache line

// First fit; null when no free piece is large enough or board RAM is not set up. The block is
// aligned to a cache line. Callable at interrupt level.
void *cacheDmaMalloc(size_t bytes);
// Takes either view of a block from cacheDmaMalloc; ERROR for anything else (nothing is freed).
STATUS cacheDmaFree(void *buf);
// Free bytes of the region (for tests and memory reports).
size_t cacheDmaFreeBytes();
// The cache function sets (cacheNullFuncs, cacheDmaFuncs) are the cache library's (cachelib.h);
// DMA memory being uncached, its set is the null set.
