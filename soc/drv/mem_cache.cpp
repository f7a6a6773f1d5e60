// Table caches: per block copy, one entry slot per index from 0 to the table's last index and a
// bitmap of the slots that hold the hardware entry. Reads fill the cache lazily.
#include "soc/drv/mem_cache.h"

#include <cstring>

#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_dma.h"
#include "soc/feature.h"

namespace {

bool cachable(int unit, soc_mem_t mem) {
    return (soc_mem_info(unit, mem)->flags & SOC_MEM_FLAG_CACHABLE) != 0;
}

// Fills a new cache from the chip by one table DMA of the whole table, each entry at its own
// slot, and marks every slot valid. Without the engine, DMA memory or a good read the cache starts
// empty and fills as entries are read or written. The copy is not cached yet, so the read goes
// to the chip.
void preload(int unit, soc_mem_t mem, int blk, uint32_t *cache, unsigned size, uint8_t *vmap) {
    if (!soc_feature(unit, soc_feature_table_dma) || !soc_mem_dmaable(unit, mem, blk)) return;
    auto *buf = static_cast<uint32_t *>(soc_cm_salloc(unit, static_cast<int>(size), "dma"));
    if (buf == nullptr) return;
    int first = soc_mem_info(unit, mem)->index_min;
    int last = SOC_MEM_INDEX_MAX(unit, mem);
    int words = SOC_MEM_WORDS(unit, mem);
    if (soc_mem_read_range(unit, mem, blk, first, last, buf + static_cast<size_t>(first) * words) >=
        0) {
        std::memcpy(cache, buf, size);
        for (int i = first; i <= last; ++i) vmap[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    soc_cm_sfree(unit, buf);
}

}  // namespace

int soc_mem_cache_get(int unit, soc_mem_t mem, int copyno) {
    SAL_ASSERT(soc_unit_valid(unit));
    SAL_ASSERT(SOC_MEM_IS_VALID(unit, mem));
    if (!cachable(unit, mem)) return 0;
    soc_mem_state_t &ms = SOC_CONTROL(unit)->mem_state[mem];
    soc_mem_lock(unit, mem);
    int cached = 1;
    if (copyno != COPYNO_ALL) {
        SAL_ASSERT(SOC_MEM_BLOCK_VALID(unit, mem, copyno));
        cached = (copyno >= 0 && copyno < SOC_MEM_COPIES && ms.cache[copyno] != nullptr) ? 1 : 0;
    } else {
        soc_mem_for_each_copy(unit, mem, COPYNO_ALL, [&](int blk) {
            if (ms.cache[blk] == nullptr) cached = 0;
            return SOC_E_NONE;
        });
    }
    soc_mem_unlock(unit, mem);
    return cached;
}

int soc_mem_cache_set(int unit, soc_mem_t mem, int copyno, int enable) {
    SAL_ASSERT(soc_unit_valid(unit));
    SAL_ASSERT(SOC_MEM_IS_VALID(unit, mem));
    if (!cachable(unit, mem)) return enable ? SOC_E_UNAVAIL : SOC_E_NONE;
    int last = SOC_MEM_INDEX_MAX(unit, mem);
    int words = SOC_MEM_WORDS(unit, mem);
    unsigned cache_size = static_cast<unsigned>((last + 1) * words * 4);
    unsigned vmap_size = static_cast<unsigned>((last + 8) / 8);
    soc_cm_debug(
        DK_CM_SOCMEM, "soc_mem_cache_set: unit %d memory %s.%s %sable\n", unit, soc_mem_ufname[mem],
        copyno == COPYNO_ALL ? "*" : SOC_INFO(unit).block_name[copyno], enable ? "en" : "dis");
    if (copyno != COPYNO_ALL) SAL_ASSERT(SOC_MEM_BLOCK_VALID(unit, mem, copyno));
    soc_mem_state_t &ms = SOC_CONTROL(unit)->mem_state[mem];
    soc_mem_lock(unit, mem);
    int rv = soc_mem_for_each_copy(unit, mem, copyno, [&](int blk) {
        if (ms.cache[blk] != nullptr) sal_free(ms.cache[blk]);
        if (ms.vmap[blk] != nullptr) sal_free(ms.vmap[blk]);
        ms.cache[blk] = nullptr;
        ms.vmap[blk] = nullptr;
        if (!enable) return SOC_E_NONE;
        auto *cache = static_cast<uint32_t *>(sal_alloc(cache_size, "table-cache"));
        if (cache == nullptr) return SOC_E_MEMORY;
        auto *vmap = static_cast<uint8_t *>(sal_alloc(vmap_size, "table-vmap"));
        if (vmap == nullptr) {
            sal_free(cache);
            return SOC_E_MEMORY;
        }
        std::memset(vmap, 0, vmap_size);
        std::memset(cache, 0, cache_size);
        preload(unit, mem, blk, cache, cache_size, vmap);
        soc_cm_debug(DK_CM_SOCMEM, "soc_mem_cache_set: cache=%p size=%d vmap=%p\n",
                     static_cast<void *>(cache), static_cast<int>(cache_size),
                     static_cast<void *>(vmap));
        ms.vmap[blk] = vmap;
        ms.cache[blk] = cache;
        return SOC_E_NONE;
    });
    soc_mem_unlock(unit, mem);
    return rv;
}

int soc_mem_cache_invalidate(int unit, soc_mem_t mem, int copyno, int index) {
    SAL_ASSERT(soc_unit_valid(unit));
    SAL_ASSERT(SOC_MEM_IS_VALID(unit, mem));
    if (!cachable(unit, mem)) return SOC_E_UNAVAIL;
    if (index < soc_mem_info(unit, mem)->index_min || index > SOC_MEM_INDEX_MAX(unit, mem)) {
        soc_cm_debug(DK_CM_WARN, "soc_mem_cache_invalidate: invalid index %d for memory %s\n",
                     index, SOC_MEM_NAME(unit, mem));
        return SOC_E_PARAM;
    }
    soc_mem_state_t &ms = SOC_CONTROL(unit)->mem_state[mem];
    soc_mem_lock(unit, mem);
    soc_mem_for_each_copy(unit, mem, copyno, [&](int blk) {
        if (ms.vmap[blk] != nullptr) {
            ms.vmap[blk][index / 8] &= static_cast<uint8_t>(~(1u << (index % 8)));
        }
        return SOC_E_NONE;
    });
    soc_mem_unlock(unit, mem);
    return SOC_E_NONE;
}
