// The cache library of the MIPS32 core: 32 KB instruction and data caches with 16-byte lines, the
// whole-cache and line-range primitives, and the routines of the cache library's record. DMA
// memory comes from the board's DMA region (cacheDma.h), handed out uncached.
#include <cerrno>

#include "bsp/cacheDma.h"
#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/os/kernel/arch.h"

namespace {

constexpr uintptr_t kCacheSize = 32 * 1024;
constexpr uintptr_t kLineSize = 16;
constexpr uintptr_t kIndexBase = 0x80000000u;
constexpr uintptr_t kLow28 = 0x0FFFFFFFu;

// Interrupts off, TagLo and TagHi cleared, one index operation per line of the whole cache.
void wholeCache(int op) {
    int key = intLock();
    mtc0(CP0_TAGLO, 0);
    mtc0(CP0_TAGHI, 0);
    for (uintptr_t a = kIndexBase; a < kIndexBase + kCacheSize; a += kLineSize) mipsCache(op, a);
    intUnlock(key);
}

// One hit operation per line from the line of `address` while below the end of the range.
void lineRange(int op, uintptr_t address, size_t bytes) {
    uintptr_t line = ((address & ~(kLineSize - 1)) & kLow28) | kIndexBase;
    uintptr_t end = ((address + bytes) & kLow28) | kIndexBase;
    int key = intLock();
    for (; line < end; line += kLineSize) mipsCache(op, line);
    intUnlock(key);
}

// A host pointer's range as the target addresses the cache sees; one of another memory has none
// (the caches only hold board RAM), and nothing is done for it.
bool targetRange(void *address, uintptr_t *target) {
    uintptr_t t = ram_host_to_target_cached(address);
    if (t == 0) return false;
    *target = t;
    return true;
}

STATUS badCache() {
    errno = S_cacheLib_INVALID_CACHE;
    return ERROR;
}

}  // namespace

void FlushAll_Dcache() {
    wholeCache(CACHE_INDEX_WB_INVALIDATE_D);
}

void FlushAll_Icache() {
    wholeCache(CACHE_INDEX_INVALIDATE_I);
}

void reset_caches() {
    // Before the caches are first on: no interrupt handling.
    mtc0(CP0_TAGLO, 0);
    mtc0(CP0_TAGHI, 0);
    for (uintptr_t a = kIndexBase; a < kIndexBase + kCacheSize; a += kLineSize)
        mipsCache(CACHE_INDEX_STORE_TAG_D, a);
    for (uintptr_t a = kIndexBase; a < kIndexBase + kCacheSize; a += kLineSize)
        mipsCache(CACHE_INDEX_STORE_TAG_I, a);
}

void Invalidate_Icache(uintptr_t address, size_t bytes) {
    // Run from the uncached alias on the target, so that it never evicts itself.
    lineRange(CACHE_HIT_INVALIDATE_I, address, bytes);
}

void Invalidate_Dcache(uintptr_t address, size_t bytes) {
    // Dirty lines are written back too.
    lineRange(CACHE_HIT_WB_INVALIDATE_D, address, bytes);
}

void Clear_Dcache(uintptr_t address, size_t bytes) {
    lineRange(CACHE_HIT_WB_INVALIDATE_D, address, bytes);
}

void Flush_Dcache(uintptr_t address, size_t bytes) {
    lineRange(CACHE_HIT_WB_D, address, bytes);
}

void loadtag(uintptr_t address) {
    mipsCache(CACHE_INDEX_LOAD_TAG_D, address);
}

uint32_t readtag() {
    return mfc0(CP0_TAGLO);
}

STATUS cacheDsw47xxLibInit(CACHE_MODE instMode, CACHE_MODE dataMode) {
    (void)instMode;
    cacheLib = CACHE_LIB{
        .enableRtn = cacheDsw47xxEnable,
        .disableRtn = cacheDsw47xxDisable,
        .lockRtn = nullptr,
        .unlockRtn = nullptr,
        .flushRtn = cacheDsw47xxFlush,
        .invalidateRtn = cacheDsw47xxInvalidate,
        .clearRtn = cacheDsw47xxClear,
        .textUpdateRtn = cacheDsw47xxTextUpdate,
        .pipeFlushRtn = nullptr,
        .dmaMallocRtn = cacheDsw47xxDmaMalloc,
        .dmaFreeRtn = cacheDsw47xxDmaFree,
        .dmaVirtToPhysRtn = cacheDsw47xxVirtToPhys,
        .dmaPhysToVirtRtn = cacheDsw47xxPhysToVirt,
    };
    // The cached segment still uncached, as after a cold start: the tags are not to be trusted.
    if ((mfc0(CP0_CONFIG) & CONFIG_K0_MASK) == CONFIG_K0_UNCACHED) reset_caches();
    cacheDataMode = dataMode;
    cacheDataEnabled = FALSE;
    cacheMmuAvailable = TRUE;
    return OK;
}

// Both caches follow the one setting of the cached segment.
STATUS cacheDsw47xxEnable(CACHE_TYPE cache) {
    if (cache != INSTRUCTION_CACHE && cache != DATA_CACHE) return badCache();
    int key = intLock();
    FlushAll_Dcache();
    FlushAll_Icache();
    EnableCache();
    intUnlock(key);
    cacheDataEnabled = TRUE;
    cacheFuncsSet();
    return OK;
}

STATUS cacheDsw47xxDisable(CACHE_TYPE cache) {
    if (cache != INSTRUCTION_CACHE && cache != DATA_CACHE) return badCache();
    int key = intLock();
    FlushAll_Dcache();
    FlushAll_Icache();
    DisableCache();
    intUnlock(key);
    cacheDataEnabled = FALSE;
    cacheFuncsSet();
    return OK;
}

STATUS cacheDsw47xxFlush(CACHE_TYPE cache, void *address, size_t bytes) {
    if (cache != DATA_CACHE) return badCache();
    uintptr_t t;
    if (targetRange(address, &t)) Flush_Dcache(t, bytes);
    return OK;
}

STATUS cacheDsw47xxInvalidate(CACHE_TYPE cache, void *address, size_t bytes) {
    uintptr_t t;
    bool inRam = targetRange(address, &t);
    if (cache == INSTRUCTION_CACHE) {
        if (inRam) Invalidate_Icache(t, bytes);
        return OK;
    }
    if (cache != DATA_CACHE) return badCache();
    if (inRam) Invalidate_Dcache(t, bytes);
    return OK;
}

STATUS cacheDsw47xxClear(CACHE_TYPE cache, void *address, size_t bytes) {
    if (cache != DATA_CACHE) return badCache();
    uintptr_t t;
    if (targetRange(address, &t)) Clear_Dcache(t, bytes);
    return OK;
}

STATUS cacheDsw47xxTextUpdate(void *address, size_t bytes) {
    FlushAll_Dcache();
    uintptr_t t;
    if (targetRange(address, &t)) Invalidate_Icache(t, bytes);
    return OK;
}

void *cacheDsw47xxDmaMalloc(size_t bytes) {
    // The board's DMA region: already the uncached view, so nothing of it is in the data cache.
    void *block = cacheDmaMalloc(bytes);
    if (block == nullptr) return nullptr;
    uintptr_t t;
    if (targetRange(ram_uncached_to_cached(block), &t)) {
        Flush_Dcache(t, bytes);
        Invalidate_Dcache(t, bytes);
    }
    return block;
}

STATUS cacheDsw47xxDmaFree(void *buf) {
    return cacheDmaFree(buf) == OK ? OK : ERROR;
}

// Physical addresses are offsets in board RAM; the virtual address of one is its uncached view.
void *cacheDsw47xxVirtToPhys(void *address) {
    uint32_t phys = ram_to_phys(address);
    return phys == 0xFFFFFFFFu ? nullptr : reinterpret_cast<void *>(uintptr_t(phys));
}

void *cacheDsw47xxPhysToVirt(void *address) {
    return ram_phys_to_uncached(uint32_t(reinterpret_cast<uintptr_t>(address)));
}
