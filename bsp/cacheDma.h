// Cache-safe memory for DMA and the cache function sets that go with it. The chip reads and writes
// DMA memory by its physical address, an offset in board RAM, so it comes from a region of board
// RAM kept for it: the upper 16 MB (physical 0x07000000 to 0x07FFFFFF), which nothing else on the
// board uses. Blocks are handed out as uncached views, so their users need no cache maintenance.
#pragma once

#include <cstddef>
#include <cstdint>
#include "host/os/kernel.h"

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

// A cache function set: each entry empty when nothing is to be done.
struct CACHE_FUNCS {
    STATUS (*flushRtn)(void *address, size_t bytes);
    STATUS (*invalidateRtn)(void *address, size_t bytes);
    void *(*virtToPhysRtn)(void *address);
    void *(*physToVirtRtn)(void *address);
};

// The null set (all entries empty) and the set that DMA memory needs; on this board DMA memory is
// uncached, so that is the null set too.
extern const CACHE_FUNCS cacheNullFuncs;
extern const CACHE_FUNCS cacheDmaFuncs;
