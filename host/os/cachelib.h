// The cache library of the platform: one record of routines that the board fills (cacheLib), the
// calls that go through it, and the cache function sets that drivers use around DMA.
#pragma once

#include <cstddef>
#include <cstdint>
#include "host/os/kernel/kernel.h"

enum CACHE_TYPE { INSTRUCTION_CACHE = 0, DATA_CACHE = 1 };

using CACHE_MODE = uint32_t;
constexpr CACHE_MODE CACHE_DISABLED = 0x00;
constexpr CACHE_MODE CACHE_WRITETHROUGH = 0x01;
constexpr CACHE_MODE CACHE_COPYBACK = 0x02;

constexpr int S_cacheLib_INVALID_CACHE = 0x00450001;

// The board's cache routines, slots in this order; an empty slot makes its call do nothing and
// succeed (the DMA allocation then has no memory to give).
struct CACHE_LIB {
    STATUS (*enableRtn)(CACHE_TYPE cache);
    STATUS (*disableRtn)(CACHE_TYPE cache);
    STATUS (*lockRtn)(CACHE_TYPE cache);
    STATUS (*unlockRtn)(CACHE_TYPE cache);
    STATUS (*flushRtn)(CACHE_TYPE cache, void *address, size_t bytes);
    STATUS (*invalidateRtn)(CACHE_TYPE cache, void *address, size_t bytes);
    STATUS (*clearRtn)(CACHE_TYPE cache, void *address, size_t bytes);
    STATUS (*textUpdateRtn)(void *address, size_t bytes);
    STATUS (*pipeFlushRtn)();
    void *(*dmaMallocRtn)(size_t bytes);
    STATUS (*dmaFreeRtn)(void *buf);
    void *(*dmaVirtToPhysRtn)(void *address);
    void *(*dmaPhysToVirtRtn)(void *address);
};
extern CACHE_LIB cacheLib;

extern CACHE_MODE cacheDataMode;
extern BOOL cacheDataEnabled;
extern BOOL cacheMmuAvailable;

// The board's routine that fills cacheLib; the board support sets it at its boot entry, and
// cacheLibInit calls it with the two modes.
extern STATUS (*sysCacheLibInit)(CACHE_MODE instMode, CACHE_MODE dataMode);
STATUS cacheLibInit(CACHE_MODE instMode, CACHE_MODE dataMode);

STATUS cacheEnable(CACHE_TYPE cache);
STATUS cacheDisable(CACHE_TYPE cache);
STATUS cacheFlush(CACHE_TYPE cache, void *address, size_t bytes);
STATUS cacheInvalidate(CACHE_TYPE cache, void *address, size_t bytes);
STATUS cacheClear(CACHE_TYPE cache, void *address, size_t bytes);
STATUS cacheTextUpdate(void *address, size_t bytes);

// A cache function set: each entry empty when nothing is to be done.
struct CACHE_FUNCS {
    STATUS (*flushRtn)(void *address, size_t bytes);
    STATUS (*invalidateRtn)(void *address, size_t bytes);
    void *(*virtToPhysRtn)(void *address);
    void *(*physToVirtRtn)(void *address);
};

// The null set (all entries empty); the set for memory that the cache may hold (the data cache's
// flush and invalidate while it is enabled); and the set that DMA memory needs. DMA memory is
// handed out uncached here, so that is the null set. cacheFuncsSet brings the sets up to date
// after the data cache was enabled or disabled.
extern const CACHE_FUNCS cacheNullFuncs;
extern CACHE_FUNCS cacheUserFuncs;
extern CACHE_FUNCS cacheDmaFuncs;
void cacheFuncsSet();
