// The platform's cache library: calls through the board's record of routines.
#include "host/os/cachelib.h"

CACHE_LIB cacheLib;
CACHE_MODE cacheDataMode = CACHE_DISABLED;
BOOL cacheDataEnabled = FALSE;
BOOL cacheMmuAvailable = FALSE;
STATUS (*sysCacheLibInit)(CACHE_MODE, CACHE_MODE) = nullptr;

const CACHE_FUNCS cacheNullFuncs = {nullptr, nullptr, nullptr, nullptr};
// Both sets start as copies of the null set, so a driver finds empty entries until cacheFuncsSet
// runs.
CACHE_FUNCS cacheUserFuncs = cacheNullFuncs;
CACHE_FUNCS cacheDmaFuncs = cacheNullFuncs;

STATUS cacheLibInit(CACHE_MODE instMode, CACHE_MODE dataMode) {
    // With no board routine nothing can fill cacheLib, so this fails, while the calls below return
    // OK on an empty slot.
    if (sysCacheLibInit == nullptr) return ERROR;
    return sysCacheLibInit(instMode, dataMode);
}

// Only forwards to the board: neither cacheDataEnabled nor the function sets change in this
// function itself.
STATUS cacheEnable(CACHE_TYPE cache) {
    return cacheLib.enableRtn ? cacheLib.enableRtn(cache) : OK;
}

STATUS cacheDisable(CACHE_TYPE cache) {
    return cacheLib.disableRtn ? cacheLib.disableRtn(cache) : OK;
}

STATUS cacheFlush(CACHE_TYPE cache, void *address, size_t bytes) {
    return cacheLib.flushRtn ? cacheLib.flushRtn(cache, address, bytes) : OK;
}

STATUS cacheInvalidate(CACHE_TYPE cache, void *address, size_t bytes) {
    return cacheLib.invalidateRtn ? cacheLib.invalidateRtn(cache, address, bytes) : OK;
}

STATUS cacheClear(CACHE_TYPE cache, void *address, size_t bytes) {
    return cacheLib.clearRtn ? cacheLib.clearRtn(cache, address, bytes) : OK;
}

STATUS cacheTextUpdate(void *address, size_t bytes) {
    return cacheLib.textUpdateRtn ? cacheLib.textUpdateRtn(address, bytes) : OK;
}

namespace {
// A function set's entries take no cache argument, so these two wrappers fix it to DATA_CACHE.
// Going through cacheFlush keeps the test for an empty slot.
STATUS userFlush(void *address, size_t bytes) {
    return cacheFlush(DATA_CACHE, address, bytes);
}
STATUS userInvalidate(void *address, size_t bytes) {
    return cacheInvalidate(DATA_CACHE, address, bytes);
}
}  // namespace

// The two address translators are copied out of cacheLib here, so its slots must be filled first;
// a later change to them needs another call. Flush and invalidate look up their slot each time.
void cacheFuncsSet() {
    if (cacheDataEnabled)
        cacheUserFuncs = {userFlush, userInvalidate, cacheLib.dmaVirtToPhysRtn,
                          cacheLib.dmaPhysToVirtRtn};
    else
        cacheUserFuncs = cacheNullFuncs;
    // DMA buffers come uncached and the driver translates their addresses through the device
    // enumerator: nothing is to be done.
    cacheDmaFuncs = cacheNullFuncs;
}
