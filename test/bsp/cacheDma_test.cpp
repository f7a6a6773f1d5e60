// The cache-safe DMA allocator: first fit over its region of board RAM, uncached views, joined
// free pieces, and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "bsp/cacheDma.h"
#include "host/board/board.h"
#include "host/board/bus.h"

namespace {

class CacheDmaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { board::ramInit(false); }
    void SetUp() override { ASSERT_EQ(cacheDmaFreeBytes(), DMA_MEM_SIZE); }
    void TearDown() override { EXPECT_EQ(cacheDmaFreeBytes(), DMA_MEM_SIZE); }
};

TEST_F(CacheDmaTest, HandsOutAlignedUncachedBlocksOfTheRegion) {
    void *a = cacheDmaMalloc(1);
    void *b = cacheDmaMalloc(0);
    void *c = cacheDmaMalloc(100);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(ram_to_phys(a), DMA_MEM_PHYS_BASE);  // first fit from the bottom
    EXPECT_EQ(ram_to_phys(b), DMA_MEM_PHYS_BASE + 16);
    EXPECT_EQ(ram_to_phys(c), DMA_MEM_PHYS_BASE + 32);
    for (void *p : {a, b, c}) {
        EXPECT_EQ(ram_cached_to_uncached(p), p);
        EXPECT_EQ(ram_to_phys(p) % DMA_MEM_ALIGN, 0u);
    }
    EXPECT_EQ(cacheDmaFreeBytes(), DMA_MEM_SIZE - 16 - 16 - 112);
    EXPECT_EQ(cacheDmaFree(ram_uncached_to_cached(b)), OK);  // either view
    // The freed hole is the first fit for what it holds, not for more.
    void *d = cacheDmaMalloc(16);
    EXPECT_EQ(d, b);
    void *e = cacheDmaMalloc(17);
    EXPECT_EQ(ram_to_phys(e), DMA_MEM_PHYS_BASE + 144);
    for (void *p : {a, c, d, e}) EXPECT_EQ(cacheDmaFree(p), OK);
}

TEST_F(CacheDmaTest, FreedNeighboursJoinSoTheWholeRegionIsUsableAgain) {
    std::vector<void *> blocks;
    for (int i = 0; i < 16; ++i) blocks.push_back(cacheDmaMalloc(DMA_MEM_SIZE / 16));
    for (void *p : blocks) ASSERT_NE(p, nullptr);
    EXPECT_EQ(cacheDmaMalloc(1), nullptr);  // full
    // Freed out of order: every join (below, above, both) happens.
    for (int i : {1, 3, 2, 0, 15, 13, 14, 4, 5, 6, 7, 8, 9, 10, 12, 11})
        EXPECT_EQ(cacheDmaFree(blocks[i]), OK);
    void *all = cacheDmaMalloc(DMA_MEM_SIZE);
    EXPECT_EQ(ram_to_phys(all), DMA_MEM_PHYS_BASE);
    EXPECT_EQ(cacheDmaFree(all), OK);
}

TEST_F(CacheDmaTest, RefusesWhatItCannotGiveOrDidNotHandOut) {
    EXPECT_EQ(cacheDmaMalloc(DMA_MEM_SIZE + 1), nullptr);
    EXPECT_EQ(cacheDmaMalloc(SIZE_MAX), nullptr);
    void *a = cacheDmaMalloc(64);
    int notRam;
    EXPECT_EQ(cacheDmaFree(&notRam), ERROR);
    EXPECT_EQ(cacheDmaFree(static_cast<char *>(a) + 16), ERROR);  // inside a block
    EXPECT_EQ(cacheDmaFree(ram_phys_to_uncached(0x100)), ERROR);  // RAM outside the region
    EXPECT_EQ(cacheDmaFree(a), OK);
    EXPECT_EQ(cacheDmaFree(a), ERROR);  // freed already
}

}  // namespace
