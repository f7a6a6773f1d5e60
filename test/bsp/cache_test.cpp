// The cache library: its record, the tag reset after a cold start, enabling both caches through
// the one setting, invalid caches, line ranges, and DMA memory from the board's region.
#include <gtest/gtest.h>

#include <cerrno>

#include "bsp/cacheDma.h"
#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/os/kernel/arch.h"
#include "host/os/cachelib.h"
#include "host/os/internal/host_cpu.h"
#include "test/support/bsp_board.h"

namespace {

constexpr uint64_t kLines = 32 * 1024 / 16;

uint64_t ops(int op) {
    return host::cpuCacheOps(op);
}

class CacheTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qeltest::bspBoardUp();
        sysCacheLibInit = cacheDsw47xxLibInit;
    }
};

TEST_F(CacheTest, InitResetsTheTagsWhileUncachedAndEnablingTurnsBothCachesOn) {
    DisableCache();  // as after a cold start
    uint64_t tagD = ops(CACHE_INDEX_STORE_TAG_D), tagI = ops(CACHE_INDEX_STORE_TAG_I);
    ASSERT_EQ(cacheLibInit(CACHE_COPYBACK, CACHE_COPYBACK), OK);
    EXPECT_EQ(ops(CACHE_INDEX_STORE_TAG_D) - tagD, kLines);
    EXPECT_EQ(ops(CACHE_INDEX_STORE_TAG_I) - tagI, kLines);
    EXPECT_EQ(cacheDataMode, CACHE_COPYBACK);
    EXPECT_FALSE(cacheDataEnabled);
    EXPECT_TRUE(cacheMmuAvailable);
    EXPECT_EQ(cacheLib.lockRtn, nullptr);
    EXPECT_EQ(cacheLib.pipeFlushRtn, nullptr);

    uint64_t wbD = ops(CACHE_INDEX_WB_INVALIDATE_D), invI = ops(CACHE_INDEX_INVALIDATE_I);
    EXPECT_EQ(cacheEnable(INSTRUCTION_CACHE), OK);
    EXPECT_EQ(mfc0(CP0_CONFIG) & CONFIG_K0_MASK, CONFIG_K0_CACHED);
    EXPECT_TRUE(cacheDataEnabled);
    EXPECT_EQ(ops(CACHE_INDEX_WB_INVALIDATE_D) - wbD, kLines);
    EXPECT_EQ(ops(CACHE_INDEX_INVALIDATE_I) - invI, kLines);
    EXPECT_NE(cacheUserFuncs.flushRtn, nullptr);
    EXPECT_EQ(cacheDmaFuncs.flushRtn, nullptr);  // DMA memory is uncached

    // Set up again while cached: the tags are kept.
    tagD = ops(CACHE_INDEX_STORE_TAG_D);
    cacheLibInit(CACHE_COPYBACK, CACHE_COPYBACK);
    EXPECT_EQ(ops(CACHE_INDEX_STORE_TAG_D), tagD);

    EXPECT_EQ(cacheDisable(DATA_CACHE), OK);
    EXPECT_EQ(mfc0(CP0_CONFIG) & CONFIG_K0_MASK, CONFIG_K0_UNCACHED);
    EXPECT_FALSE(cacheDataEnabled);
    EXPECT_EQ(cacheUserFuncs.flushRtn, nullptr);
    EXPECT_EQ(cacheEnable(DATA_CACHE), OK);
}

TEST_F(CacheTest, RoutinesRefuseCachesTheyDoNotHandle) {
    cacheLibInit(CACHE_COPYBACK, CACHE_COPYBACK);
    void *p = ram_phys_to_cached(0x100000);
    errno = 0;
    EXPECT_EQ(cacheFlush(INSTRUCTION_CACHE, p, 64), ERROR);
    EXPECT_EQ(errno, S_cacheLib_INVALID_CACHE);
    EXPECT_EQ(cacheInvalidate(INSTRUCTION_CACHE, p, 64), OK);
    errno = 0;
    EXPECT_EQ(cacheClear(INSTRUCTION_CACHE, p, 64), ERROR);
    EXPECT_EQ(errno, S_cacheLib_INVALID_CACHE);
    EXPECT_EQ(cacheEnable(static_cast<CACHE_TYPE>(2)), ERROR);
    EXPECT_EQ(cacheInvalidate(static_cast<CACHE_TYPE>(2), p, 64), ERROR);

    uint64_t wb = ops(CACHE_HIT_WB_D), wbInv = ops(CACHE_HIT_WB_INVALIDATE_D);
    EXPECT_EQ(cacheFlush(DATA_CACHE, p, 64), OK);
    EXPECT_EQ(cacheClear(DATA_CACHE, p, 32), OK);
    EXPECT_EQ(ops(CACHE_HIT_WB_D) - wb, 4u);
    EXPECT_EQ(ops(CACHE_HIT_WB_INVALIDATE_D) - wbInv, 2u);
    uint64_t wbAll = ops(CACHE_INDEX_WB_INVALIDATE_D), invI = ops(CACHE_HIT_INVALIDATE_I);
    EXPECT_EQ(cacheTextUpdate(p, 48), OK);
    EXPECT_EQ(ops(CACHE_INDEX_WB_INVALIDATE_D) - wbAll, kLines);
    EXPECT_EQ(ops(CACHE_HIT_INVALIDATE_I) - invI, 3u);
}

TEST_F(CacheTest, LineRangesTouchOnlyTheLinesOfTheRange) {
    struct Case {
        uintptr_t address;
        size_t bytes;
        uint64_t lines;
    };
    for (Case c : {Case{0x8000000F, 1, 1}, Case{0x80000010, 0, 0}, Case{0x80000010, 16, 1},
                   Case{0x8000001F, 2, 2}, Case{0xA0000100, 64, 4}}) {
        uint64_t before = ops(CACHE_HIT_WB_D);
        Flush_Dcache(c.address, c.bytes);
        EXPECT_EQ(ops(CACHE_HIT_WB_D) - before, c.lines) << std::hex << c.address << " " << c.bytes;
    }
}

TEST_F(CacheTest, DmaMemoryIsTheUncachedViewOfTheBoardsRegion) {
    cacheLibInit(CACHE_COPYBACK, CACHE_COPYBACK);
    size_t free = cacheDmaFreeBytes();
    void *p = cacheLib.dmaMallocRtn(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ram_cached_to_uncached(p), p);
    uint32_t phys = ram_to_phys(p);
    EXPECT_GE(phys, DMA_MEM_PHYS_BASE);
    EXPECT_EQ(cacheLib.dmaVirtToPhysRtn(p), reinterpret_cast<void *>(uintptr_t(phys)));
    EXPECT_EQ(cacheLib.dmaPhysToVirtRtn(reinterpret_cast<void *>(uintptr_t(phys))), p);
    EXPECT_EQ(cacheLib.dmaFreeRtn(p), OK);
    EXPECT_EQ(cacheDmaFreeBytes(), free);
    EXPECT_EQ(cacheLib.dmaMallocRtn(DMA_MEM_SIZE + 1), nullptr);
}

}  // namespace
