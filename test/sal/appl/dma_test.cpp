// DMA memory: guarded blocks in board RAM on their own list, guard checks on release, the listing,
// the cache operations, and the bus access routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bsp/cacheDma.h"
#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "sal/appl/dma.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "test/sal/appl/board_fixture.h"
#include "test/sal/core/core_fixture.h"
#include "test/support/capture.h"

namespace {

constexpr uint32_t kEndGuard = 0xbbbbbbbb;

uint32_t wordAt(const void *p, size_t offset) {
    uint32_t w;
    std::memcpy(&w, static_cast<const char *>(p) + offset, sizeof(w));
    return w;
}

std::string statText(int compress) {
    qeltest::CaptureStdout out;
    sal_dma_alloc_stat(compress);
    return out.text();
}

std::string line(const void *p, unsigned size, const char *desc) {
    char buf[256];
    std::snprintf(buf, sizeof(buf), "%8p: 0x%08x %s\n", p, size, desc);
    return buf;
}

class DmaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saltest::boardUp();
        sal_dma_cache_funcs_set(&cacheNullFuncs);
        // The listings below compare the whole text, so no other block may be live.
        ASSERT_EQ(statText(0), "Grand total of 0 bytes allocated\n");
    }
};

TEST_F(DmaTest, BlocksAreGuardedInBoardRam) {
    saltest::AssertCatcher asserts;
    struct {
        unsigned size;
        size_t guard_at;
    } cases[] = {{0, 0}, {1, 4}, {4, 4}, {6, 8}, {8, 8}, {9, 12}, {1500, 1500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        void *p = sal_dma_alloc(c.size, "dma layout");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(wordAt(p, c.guard_at), kEndGuard);
        // Handed out as the uncached view, inside the region kept for DMA.
        EXPECT_EQ(ram_cached_to_uncached(p), p);
        uint32_t phys = ram_to_phys(p);
        EXPECT_GE(phys, DMA_MEM_PHYS_BASE);
        EXPECT_LE(phys + c.guard_at + 4, DMA_MEM_PHYS_BASE + DMA_MEM_SIZE);
        std::memset(p, 0x5A, c.size);  // the whole area is the caller's
        sal_dma_free(p);
    }
    EXPECT_TRUE(asserts.exprs().empty());
    EXPECT_EQ(statText(0), "Grand total of 0 bytes allocated\n");
}

TEST_F(DmaTest, ReleaseChecksGuardsAndKeepsDamagedBlocks) {
    saltest::AssertCatcher asserts;
    void *keep = sal_dma_alloc(16, "keep");
    void *twice = sal_dma_alloc(6, "twice");
    sal_dma_free(twice);
    std::string before = statText(0);
    sal_dma_free(twice);  // the start guard is 0xcc now
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"GOOD_START(p)"});
    EXPECT_EQ(statText(0), before);

    asserts.reports().clear();
    sal_dma_free(reinterpret_cast<void *>(16));
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"GOOD_PTR(addr)"});

    // Writing into the rounded area goes unnoticed; past it the end guard is damaged.
    asserts.reports().clear();
    auto *over = static_cast<unsigned char *>(sal_dma_alloc(6, "overrun"));
    over[7] = 0;
    sal_dma_free(over);
    EXPECT_TRUE(asserts.exprs().empty());
    over = static_cast<unsigned char *>(sal_dma_alloc(6, "overrun"));
    over[8] = 0;
    sal_dma_free(over);
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"GOOD_END(p)"});
    // The damaged block stays listed, and everything else still frees cleanly.
    EXPECT_NE(statText(0).find(" overrun\n"), std::string::npos);
    over[8] = static_cast<unsigned char>(kEndGuard);
    asserts.reports().clear();
    sal_dma_free(over);
    sal_dma_free(keep);
    EXPECT_TRUE(asserts.exprs().empty());
    EXPECT_EQ(statText(0), "Grand total of 0 bytes allocated\n");
}

TEST_F(DmaTest, ListsBlocksNewestFirst) {
    void *a = sal_dma_alloc(6, "rx pool");
    void *b = sal_dma_alloc(32, nullptr);
    void *c = sal_dma_alloc(100, "descriptors");
    EXPECT_EQ(statText(0), line(c, 100, "descriptors") + line(b, 32, "???") +
                               line(a, 6, "rx pool") + "Grand total of 138 bytes allocated\n");
    sal_dma_free(b);  // from the middle
    EXPECT_EQ(statText(0), line(c, 100, "descriptors") + line(a, 6, "rx pool") +
                               "Grand total of 106 bytes allocated\n");
    sal_dma_free(c);  // the newest
    sal_dma_free(a);  // the last
}

TEST_F(DmaTest, CompressedListingFoldsRunsOfOneDescription) {
    // Three alike as the last run: one line, no closing line.
    void *p1 = sal_dma_alloc(10, "pkt");
    void *p2 = sal_dma_alloc(20, "pkt");
    void *p3 = sal_dma_alloc(30, "pkt");
    EXPECT_EQ(statText(1), line(p3, 30, "pkt") + "Grand total of 60 bytes allocated\n");

    // A run closed by a different block names that block, the run's length and its size.
    void *q = sal_dma_alloc(4, "desc");
    void *q2 = sal_dma_alloc(4, "desc");
    char closing[128];
    std::snprintf(closing, sizeof(closing), "...to %8p, repeats %4d times.  Total size 0x%08x\n",
                  p3, 2, 8u);
    EXPECT_EQ(statText(1), line(q2, 4, "desc") + closing + line(p3, 30, "pkt") +
                               "Grand total of 68 bytes allocated\n");
    for (void *p : {q2, q, p3, p2, p1}) sal_dma_free(p);
}

TEST_F(DmaTest, NoDmaMemoryGivesNull) {
    saltest::AssertCatcher asserts;
    qeltest::CaptureStdout out;
    EXPECT_EQ(sal_dma_alloc(DMA_MEM_SIZE, "too big"), nullptr);
    EXPECT_EQ(sal_dma_alloc(0xFFFFFFF0u, "too big"), nullptr);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(asserts.exprs().empty());
}

TEST_F(DmaTest, CacheOperationsAreEmptyOnThisBoard) {
    int x;
    EXPECT_EQ(sal_dma_vtop(&x), &x);
    EXPECT_EQ(sal_dma_ptov(&x), &x);
    EXPECT_EQ(sal_dma_flush(&x, sizeof(x)), 0);
    EXPECT_EQ(sal_dma_inval(&x, sizeof(x)), 0);
    sal_dma_cache_funcs_set(nullptr);  // none installed: the same
    EXPECT_EQ(sal_dma_vtop(&x), &x);
    EXPECT_EQ(sal_dma_flush(&x, sizeof(x)), 0);
}

// An installed set is called, for each header a list change touches.
int flushCalls;
STATUS countingFlush(void *, size_t) {
    ++flushCalls;
    return 7;
}
void *plusOne(void *p) {
    return static_cast<char *>(p) + 1;
}

TEST_F(DmaTest, InstalledCacheOperationsAreUsed) {
    const CACHE_FUNCS funcs = {countingFlush, nullptr, plusOne, nullptr};
    sal_dma_cache_funcs_set(&funcs);
    char x[2];
    EXPECT_EQ(sal_dma_flush(x, 2), 7);
    EXPECT_EQ(sal_dma_inval(x, 2), 0);
    EXPECT_EQ(sal_dma_vtop(x), x + 1);
    EXPECT_EQ(sal_dma_ptov(x), x);
    flushCalls = 0;
    void *a = sal_dma_alloc(4, "flush");
    EXPECT_EQ(flushCalls, 1);  // its own header
    void *b = sal_dma_alloc(4, "flush");
    EXPECT_EQ(flushCalls, 3);  // and the older block's newer link
    sal_dma_free(a);
    EXPECT_EQ(flushCalls, 4);  // b's older link
    sal_dma_free(b);
    sal_dma_cache_funcs_set(&cacheNullFuncs);
}

TEST_F(DmaTest, ConfigurationSpaceIsNotReachable) {
    pci_dev_t dev = {0, 0, 0};
    for (uint32_t offset : {0x0u, 0x2u, 0x4u, 0x3Cu, 0xFCu, 0xFFFFu}) {
        EXPECT_EQ(pci_config_getw(&dev, offset), 0xFFFFFFFFu);
        EXPECT_EQ(pci_config_putw(&dev, offset, 0), -1);
    }
}

TEST_F(DmaTest, AccessRoutinesGoThroughTheBus) {
    auto *p = static_cast<unsigned char *>(sal_dma_alloc(16, "access"));
    ASSERT_NE(p, nullptr);
    uintptr_t at = KSEG1_BASE + ram_to_phys(p);
    EXPECT_EQ(pci_dma_putw(nullptr, at, 0x12345678u), 0);
    uint32_t w;
    std::memcpy(&w, p, 4);
    EXPECT_EQ(w, 0x12345678u);
    EXPECT_EQ(pci_dma_getw(nullptr, at), 0x12345678u);
    EXPECT_EQ(pci_dma_puth(nullptr, at + 4, 0xFFFF), 0);
    EXPECT_EQ(pci_dma_putb(nullptr, at + 6, 0xFF), 0);
    // Widened without sign.
    EXPECT_EQ(pci_dma_geth(nullptr, at + 4), 65535);
    EXPECT_EQ(int(pci_dma_geth(nullptr, at + 4)), 65535);
    EXPECT_EQ(int(pci_dma_getb(nullptr, at + 6)), 255);
    EXPECT_EQ(p[6], 0xFF);
    sal_dma_free(p);

    EXPECT_EQ(pci_memory_putw(nullptr, chip::kRegBase + 0x200, 0xCAFEF00Du), 0);
    EXPECT_EQ(chip::switchChip().reg(0x200), 0xCAFEF00Du);
    EXPECT_EQ(pci_memory_getw(nullptr, chip::kRegBase + 0x178), 0x0001B218u);
}

// The memory check reports the top of memory, reads the word below it, and reads and writes the
// device's address: a word of DMA memory passes (and keeps its value), an address where nothing
// answers fails with the probe's message.
TEST_F(DmaTest, MemoryCheckProbesTheTopAndTheAddress) {
    auto *word = static_cast<uint32_t *>(sal_dma_alloc(16, "probe"));
    ASSERT_NE(word, nullptr);
    *word = 0xC0FFEE11u;
    const uintptr_t addr = ram_host_to_target_cached(word);
    {
        qeltest::CaptureStdout out;
        const uint32_t before = debugk_select(DK_PCI);
        EXPECT_EQ(sal_memory_check(addr), 0);
        debugk_select(before);
        EXPECT_EQ(out.text(), "System Memory Top: 0x88000000\n");
    }
    EXPECT_EQ(*word, 0xC0FFEE11u);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(sal_memory_check(0), -1);
        EXPECT_EQ(sal_memory_check(addr + 2), -1);  // misaligned
        char second[80];
        std::snprintf(second, sizeof second, "sal_memory_check: vxMemProbe R/W error (addr=0x%x)\n",
                      unsigned(addr + 2));
        EXPECT_EQ(out.text(),
                  "sal_memory_check: vxMemProbe R/W error (addr=0x0)\n" + std::string(second));
    }
    sal_dma_free(word);
}

}  // namespace
