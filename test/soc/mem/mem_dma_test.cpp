// Range reads by table DMA and range writes and clears by SLAM over the chip model: what the
// engines are programmed with, the data they move (also from buffers outside DMA memory), the
// caches they keep or bypass, and their failures (never done, engine error) in both wait modes.
#include "soc/mem_dma.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/mem_cache.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/soc/access/access_fixture.h"

namespace {

using chip::TableEngines;
using soctest::ScopedConfig;

chip::SwitchChip &model() {
    return chip::switchChip();
}

// Uses the block in mem_block_any, so the result can be compared directly with the address the
// engines are programmed with.
uint32_t hwAddr(soc_mem_t mem, int index) {
    return soc_mem_addr(0, mem, SOC_INFO(0).mem_block_any[mem], index);
}

// Reads the table straight from the model. It starts no S-channel message, so a test may call it
// between taking a counter and checking it, and a cached copy in the driver cannot hide what the
// chip holds.
std::vector<uint32_t> hardware(soc_mem_t mem, int index) {
    std::vector<uint32_t> e(size_t(SOC_MEM_WORDS(0, mem)));
    EXPECT_TRUE(model().tableEntry(hwAddr(mem, index), e.data(), int(e.size())));
    return e;
}

// The assertion returns from this helper only; a failed set-up is reported, but the calling test
// goes on.
void setHardware(soc_mem_t mem, int index, const std::vector<uint32_t> &e) {
    ASSERT_TRUE(model().setTableEntry(hwAddr(mem, index), e.data(), int(e.size())));
}

// A distinct entry per index, within the table's data mask.
std::vector<uint32_t> pattern(soc_mem_t mem, int index) {
    // The factor is odd, so different indexes give different products modulo 2^32, and index + 1
    // keeps entry 0 from starting at zero. Before the mask, index 0 gives 0x9e3779b9, 0x9e3779ba
    // and index 1 starts with 0x3c6ef372. Without the mask, bits outside the table's data would
    // spoil the comparisons.
    int w = SOC_MEM_WORDS(0, mem);
    std::vector<uint32_t> mask(static_cast<size_t>(SOC_MAX_MEM_WORDS));
    soc_mem_datamask_get(0, mem, mask.data());
    std::vector<uint32_t> e(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
        e[size_t(i)] = (0x9e3779b9u * uint32_t(index + 1) + uint32_t(i)) & mask[size_t(i)];
    return e;
}

// Where the caller's buffer lives: DMA memory, or ordinary memory the driver must bounce.
enum class Buffer { kDma, kHeap };

// Owns each buffer handed to the driver until the test ends. The counters are not set back between
// steps, so the tests take a value before the call and compare the difference.
class MemDmaTest : public accesstest::AccessTest {
  protected:
    void TearDown() override {
        // The cache setting belongs to the unit's record and would otherwise reach beyond this
        // test. The check covers a test that ends with no unit attached.
        if (soc_control[0] != nullptr) soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 0);
        for (uint32_t *b : dma_) soc_cm_sfree(0, b);
        dma_.clear();
        accesstest::AccessTest::TearDown();
    }
    // The size is in 32-bit words. The 0xee filling marks words that a transfer did not touch.
    uint32_t *buffer(Buffer kind, size_t words) {
        if (kind == Buffer::kHeap) {
            // Growing heap_ moves the inner vectors without moving their storage, so pointers
            // returned earlier stay valid.
            heap_.emplace_back(words, 0xeeeeeeeeu);
            return heap_.back().data();
        }
        auto *b = static_cast<uint32_t *>(soc_cm_salloc(0, int(words * 4), "test"));
        std::memset(b, 0xee, words * 4);
        dma_.push_back(b);
        return b;
    }
    static uint64_t starts() { return model().schanStarts(); }
    static uint64_t transfers(TableEngines::Engine e) { return model().tableTransfers(e); }

    std::vector<uint32_t *> dma_;
    std::vector<std::vector<uint32_t>> heap_;
};

TEST_F(MemDmaTest, RangeReadGoesByOneTableDma) {
    attach();
    const int w = SOC_MEM_WORDS(0, PORT_TABm);
    // Entries outside the range that is read get distinct values too, so a transfer starting at a
    // wrong index returns data that does not match.
    for (int i = 0; i < 54; ++i) setHardware(PORT_TABm, i, pattern(PORT_TABm, i));
    for (Buffer kind : {Buffer::kDma, Buffer::kHeap}) {
        SCOPED_TRACE(kind == Buffer::kDma ? "DMA memory" : "bounced");
        // Room for all 54 entries although 44 are read; the remaining ten keep the filling, which
        // lets the check below see an overrun.
        uint32_t *buf = buffer(kind, size_t(54 * w));
        uint64_t s0 = starts(), t0 = transfers(TableEngines::kTableDma);
        // Both ends of the range are included: 10 to 53 is 44 entries.
        ASSERT_EQ(soc_mem_read_range(0, PORT_TABm, COPYNO_ALL, 10, 53, buf), 0);
        EXPECT_EQ(starts(), s0) << "no S-channel message";
        EXPECT_EQ(transfers(TableEngines::kTableDma), t0 + 1);
        for (int i = 10; i <= 53; ++i) {
            std::vector<uint32_t> got(buf + (i - 10) * w, buf + (i - 9) * w);
            EXPECT_EQ(got, pattern(PORT_TABm, i)) << i;
        }
        EXPECT_EQ(buf[44 * w], 0xeeeeeeeeu) << "nothing past the range";
        EXPECT_EQ(model().reg(TableEngines::kTdmaCfg), 0u) << "configuration left 0";
    }
    // The model keeps the last start word, here that of the bounced read. With three-word entries
    // the beats field in bits 16 to 20 is 3 and the low half is 1.
    uint32_t start = model().tableLastStart(TableEngines::kTableDma);
    EXPECT_EQ((start >> 16) & 0x1f, uint32_t(w)) << "beats";
    EXPECT_EQ(start & 0xffffu, 1u) << "EN alone below the beats";
    EXPECT_EQ(model().reg(TableEngines::kTdmaSbusAddr), hwAddr(PORT_TABm, 10));
    EXPECT_EQ(model().reg(TableEngines::kTdmaCount), 44u);
}

TEST_F(MemDmaTest, SingleEntryRangeProgramsACountOfOne) {
    attach();
    // The last index of the table, where a count taken as end minus start would be 0 instead of 1.
    setHardware(VLAN_TABm, 4095, pattern(VLAN_TABm, 4095));
    uint32_t *buf = buffer(Buffer::kDma, 2);
    ASSERT_EQ(soc_mem_read_range(0, VLAN_TABm, COPYNO_ALL, 4095, 4095, buf), 0);
    EXPECT_EQ(model().reg(TableEngines::kTdmaCount), 1u);
    EXPECT_EQ(std::vector<uint32_t>(buf, buf + 2), pattern(VLAN_TABm, 4095));
}

TEST_F(MemDmaTest, CachedCopyIsReadThroughItsCacheNotByDma) {
    attach();
    setHardware(PORT_TABm, 7, pattern(PORT_TABm, 7));
    // Enabling the cache loads the table into it, so entry 7 has to be in the chip before this
    // call.
    ASSERT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 1), 0);
    EXPECT_EQ(soc_mem_dmaable(0, PORT_TABm, SOC_INFO(0).mem_block_any[PORT_TABm]), 0);
    const int w = SOC_MEM_WORDS(0, PORT_TABm);
    uint32_t *buf = buffer(Buffer::kHeap, size_t(4 * w));
    // Taken after the cache is enabled, because the preload is itself a table DMA and would be
    // counted.
    uint64_t s0 = starts(), t0 = transfers(TableEngines::kTableDma);
    ASSERT_EQ(soc_mem_read_range(0, PORT_TABm, COPYNO_ALL, 5, 8, buf), 0);
    EXPECT_EQ(transfers(TableEngines::kTableDma), t0);
    EXPECT_EQ(starts(), s0) << "served by the preloaded cache";
    // Entry 7 is the third of the range 5 to 8, so it starts two entries into the buffer.
    EXPECT_EQ(std::vector<uint32_t>(buf + 2 * w, buf + 3 * w), pattern(PORT_TABm, 7));
}

TEST_F(MemDmaTest, EnabledCacheIsPreloadedByTableDma) {
    attach();
    for (int i = 0; i < 54; ++i) setHardware(PORT_TABm, i, pattern(PORT_TABm, i));
    const int w = SOC_MEM_WORDS(0, PORT_TABm);
    const int blk = SOC_INFO(0).mem_block_any[PORT_TABm];
    uint64_t s0 = starts(), t0 = transfers(TableEngines::kTableDma);
    ASSERT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 1), 0);
    EXPECT_EQ(transfers(TableEngines::kTableDma), t0 + 1);
    EXPECT_EQ(starts(), s0);
    const soc_mem_state_t &ms = soc()->mem_state[PORT_TABm];
    for (int i = 0; i < 54; ++i) {
        // The valid map has one bit per index, lowest bit first: index 13 is bit 5 of byte 1. The
        // cached entries lie one after another, w words each.
        EXPECT_EQ((ms.vmap[blk][i / 8] >> (i % 8)) & 1, 1) << i;
        EXPECT_EQ(std::vector<uint32_t>(ms.cache[blk] + i * w, ms.cache[blk] + (i + 1) * w),
                  pattern(PORT_TABm, i))
            << i;
    }

    // A failed preload leaves the cache empty: it fills from the chip as entries are read.
    model().tableEngineFail(TableEngines::kTableDma, 1);
    // Enabling a cache that is already on loads it afresh. The failed transfer is not reported to
    // the caller: the call still returns 0, and the cleared map byte shows that entries 0 to 7 no
    // longer count as valid.
    ASSERT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 1), 0);
    EXPECT_EQ(soc()->mem_state[PORT_TABm].vmap[blk][0], 0);
    std::vector<uint32_t> e(static_cast<size_t>(w));
    s0 = starts();
    // Entry 5 is not valid in the cache, so this read costs exactly one S-channel message.
    ASSERT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 5, e.data()), 0);
    EXPECT_EQ(e, pattern(PORT_TABm, 5));
    EXPECT_EQ(starts(), s0 + 1);
}

TEST_F(MemDmaTest, RangeWriteGoesByOneSlamAndUpdatesTheCache) {
    attach();
    // The cache is on before the writes, so a write that reached only the chip would leave old
    // entries for the reads below.
    ASSERT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 1), 0);
    const int w = SOC_MEM_WORDS(0, PORT_TABm);
    for (Buffer kind : {Buffer::kDma, Buffer::kHeap}) {
        SCOPED_TRACE(kind == Buffer::kDma ? "DMA memory" : "bounced");
        uint32_t *buf = buffer(kind, size_t(20 * w));
        for (int i = 0; i < 20; ++i) {
            // The second pass writes other values than the first; with equal ones, data left by
            // the first pass would satisfy the checks even if the bounced write moved nothing.
            // Indexes 100 to 119 only seed the pattern, the entries written stay 30 to 49.
            std::vector<uint32_t> e = pattern(PORT_TABm, i + (kind == Buffer::kHeap ? 100 : 0));
            std::memcpy(buf + i * w, e.data(), size_t(w) * 4);
        }
        uint64_t s0 = starts(), t0 = transfers(TableEngines::kSlam);
        ASSERT_EQ(soc_mem_write_range(0, PORT_TABm, COPYNO_ALL, 30, 49, buf), 0);
        EXPECT_EQ(transfers(TableEngines::kSlam), t0 + 1);
        for (int i = 30; i <= 49; ++i) {
            std::vector<uint32_t> want(buf + (i - 30) * w, buf + (i - 29) * w);
            EXPECT_EQ(hardware(PORT_TABm, i), want) << i;
            std::vector<uint32_t> cached(static_cast<size_t>(w));
            // Chip and cache are checked separately: hardware() looks at the table itself, while
            // this read has to be served from the cache for the message count to stay unchanged.
            ASSERT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, i, cached.data()), 0);
            EXPECT_EQ(cached, want) << i;
        }
        EXPECT_EQ(starts(), s0) << "the cache holds what SLAM wrote";
        EXPECT_EQ(model().reg(TableEngines::kSlamCfg), 0u);
    }
}

// SLAM from a higher to a lower index: the address of the lower one, ORDER 1, and the count modulo
// the entries of 64 words.
TEST_F(MemDmaTest, DescendingSlamProgramsTheLowerAddress) {
    attach();
    struct Case {
        soc_mem_t mem;
        int begin, end;
        uint32_t order;
    };
    // FP_TCAM entries are 12 words (count 8 modulo 5), PORT_TAB 3 (modulo 21), VLAN_TAB 2.
    for (const Case &c :
         {Case{FP_TCAMm, 10, 3, 1}, Case{PORT_TABm, 10, 3, 1}, Case{VLAN_TABm, 3, 10, 0}}) {
        SCOPED_TRACE(SOC_MEM_NAME(0, c.mem));
        int w = SOC_MEM_WORDS(0, c.mem);
        uint32_t *buf = buffer(Buffer::kDma, size_t(8 * w));
        for (int i = 0; i < 8; ++i) {
            // The buffer is in ascending index order in each case, so its first entry belongs to
            // index 3 even when the call names 10 as the beginning.
            std::vector<uint32_t> e = pattern(c.mem, 3 + i);
            std::memcpy(buf + i * w, e.data(), size_t(w) * 4);
        }
        // Called directly so that begin and end reach the engine code in the order given here.
        ASSERT_EQ(
            _soc_dov3_mem_slam(0, c.mem, SOC_INFO(0).mem_block_any[c.mem], c.begin, c.end, buf), 0);
        uint32_t start = model().tableLastStart(TableEngines::kSlam);
        EXPECT_EQ(model().reg(TableEngines::kSlamSbusAddr), hwAddr(c.mem, 3));
        EXPECT_EQ(model().reg(TableEngines::kSlamCount), 8u);
        EXPECT_EQ((start >> 21) & 1u, c.order);
        // Worked through: FP_TCAM has 64 / 12 = 5 entries and 8 % 5 = 3, PORT_TAB has 21 and
        // VLAN_TAB 32, so both of those give 8. The field starts at bit 22, just above the order
        // bit.
        EXPECT_EQ((start >> 22) & 0x3fu, uint32_t(8 % (64 / w)));
        EXPECT_EQ((start >> 16) & 0x1fu, uint32_t(w));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(hardware(c.mem, 3 + i), pattern(c.mem, 3 + i)) << i;
    }
}

// Faults of either engine in either wait mode: an engine that never finishes times out (-9), is
// aborted and left idle; an engine error is -11 without an abort.
TEST_F(MemDmaTest, EngineFaultsAreReportedAndLeaveTheEngineIdle) {
    struct Case {
        TableEngines::Engine engine;
        bool hang;
        bool polled;
        int rv;
        const char *text;
    };
    const Case cases[] = {
        {TableEngines::kTableDma, true, false, -9, "_soc_dov3_mem_dma: timeout\n"},
        {TableEngines::kTableDma, true, true, -9, "_soc_dov3_mem_dma: timeout\n"},
        {TableEngines::kTableDma, false, false, -11, "_soc_dov3_mem_dma: failed(NAK)\n"},
        {TableEngines::kTableDma, false, true, -11, "_soc_dov3_mem_dma: failed(NAK)\n"},
        {TableEngines::kSlam, true, false, -9, "_soc_dov3_mem_slam: timeout\n"},
        {TableEngines::kSlam, true, true, -9, "_soc_dov3_mem_slam: timeout\n"},
        {TableEngines::kSlam, false, false, -11, "_soc_dov3_mem_slam: failed(NAK)\n"},
        {TableEngines::kSlam, false, true, -11, "_soc_dov3_mem_slam: failed(NAK)\n"},
    };
    for (const Case &c : cases) {
        bool tdma = c.engine == TableEngines::kTableDma;
        SCOPED_TRACE(std::string(tdma ? "table DMA" : "SLAM") + (c.hang ? " hang" : " error") +
                     (c.polled ? " polled" : " interrupt"));
        // Lives for one iteration, so each case attaches with its own wait mode. The short
        // time-outs of 20 ms keep the hanging cases quick.
        ScopedConfig config;
        config.set("tdma_timeout_usec", "20000");
        config.set("tslam_timeout_usec", "20000");
        config.set("tdma_intr_enable", c.polled ? "0" : "1");
        config.set("tslam_intr_enable", c.polled ? "0" : "1");
        // The unit goes down and the model is reset before the new attach, so the case starts with
        // the settings above and with nothing left from the previous fault.
        soctest::unitDown();
        model().reset();
        attach();
        soctest::clearMessages();
        // The fault is set for a single transfer, which is why the repeated call at the end of the
        // case can succeed.
        if (c.hang) {
            model().tableEngineHang(c.engine, 1);
        } else {
            model().tableEngineFail(c.engine, 1);
        }
        // Two PORT_TAB entries of three words. The buffer is needed again for the second call, and
        // TearDown frees it.
        uint32_t *buf = buffer(Buffer::kDma, 6);
        uint64_t aborts = model().tableAborts(c.engine);
        int rv = tdma ? soc_mem_read_range(0, PORT_TABm, COPYNO_ALL, 0, 1, buf)
                      : soc_mem_write_range(0, PORT_TABm, COPYNO_ALL, 0, 1, buf);
        EXPECT_EQ(rv, c.rv);
        std::string errors = soctest::messagesOf(DK_CM_ERR);
        EXPECT_NE(errors.find(c.text), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Abort Failed"), std::string::npos);
        EXPECT_EQ(model().reg(tdma ? TableEngines::kTdmaCfg : TableEngines::kSlamCfg), 0u);
        // Checked before the engine is used again, since a further transfer would hide a
        // configuration or run state left behind by the fault.
        EXPECT_FALSE(model().tableEngineRunning(c.engine));
        EXPECT_EQ(model().tableAborts(c.engine), aborts + (c.hang ? 1 : 0))
            << "abort on time-out only";
        // The engine works again at once.
        EXPECT_EQ(tdma ? soc_mem_read_range(0, PORT_TABm, COPYNO_ALL, 0, 1, buf)
                       : soc_mem_write_range(0, PORT_TABm, COPYNO_ALL, 0, 1, buf),
                  0);
    }
}

// The SLAM-clear flag and the 4096-byte chunk are what initialisation sets (from
// "mem_clear_hw_acceleration" and "mem_clear_chunk_size"); the test sets them as it will.
TEST_F(MemDmaTest, ClearGoesBySlamInChunks) {
    attach();
    // Without this flag the clear writes entry by entry over the S-channel and no SLAM transfer
    // would be counted.
    soc()->soc_flags |= SOC_F_MEM_CLEAR_USE_DMA;
    struct Case {
        soc_mem_t mem;
        uint16_t chunk;
        uint64_t transfers;
    };
    // The transfer count is the number of entries divided by the entries per chunk, rounded up,
    // with at least one entry per chunk. A PORT_TAB entry takes 12 bytes, so 4096 bytes hold 341
    // and the 54 entries go at once, while 2 bytes hold none and are raised to one.
    const Case cases[] = {
        {MMU_CCPm, 4096, 4},   // 4096 one-word entries, 1024 a chunk
        {VLAN_TABm, 4096, 8},  // 4096 two-word entries, 512 a chunk
        {PORT_TABm, 4096, 1},  // 54 entries fit one chunk
        {PORT_TABm, 2, 54},    // a chunk below one entry holds one entry
        {PORT_TABm, 0, 54},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(SOC_MEM_NAME(0, c.mem)) + " chunk " + std::to_string(c.chunk));
        soc()->mem_clear_chunk = c.chunk;
        int last = SOC_MEM_INDEX_MAX(0, c.mem);
        // The first, middle and last entries get a pattern, so that a chunk that is skipped or cut
        // short at either end leaves a visible value.
        for (int i : {0, last / 2, last}) setHardware(c.mem, i, pattern(c.mem, i));
        uint64_t s0 = starts(), t0 = transfers(TableEngines::kSlam);
        ASSERT_EQ(soc_mem_clear(0, c.mem, COPYNO_ALL, 1), 0);
        EXPECT_EQ(transfers(TableEngines::kSlam), t0 + c.transfers);
        EXPECT_EQ(starts(), s0);
        // A cleared entry holds the table's null entry, so the comparison is with that and not
        // with zeros.
        const uint32_t *null_entry = soc_mem_info(0, c.mem)->null_entry;
        int w = SOC_MEM_WORDS(0, c.mem);
        for (int i : {0, last / 2, last}) {
            EXPECT_EQ(hardware(c.mem, i), std::vector<uint32_t>(null_entry, null_entry + w)) << i;
        }
    }
}

// A detach initialises the chip once more, which selects clearing by SLAM; the next attach
// starts from a cleared record all the same, so its clear writes entry by entry as the first did.
TEST_F(MemDmaTest, ReattachedUnitClearsTablesAsAFirstAttach) {
    struct Cost {
        uint64_t writes, slams;
    };
    // Returns the S-channel messages and SLAM transfers of one whole clear. The result is checked
    // with EXPECT because an ASSERT cannot be used in a function that returns a value.
    auto clearCost = [] {
        uint64_t s0 = starts(), t0 = transfers(TableEngines::kSlam);
        EXPECT_EQ(soc_mem_clear(0, PORT_TABm, COPYNO_ALL, 1), 0);
        return Cost{starts() - s0, transfers(TableEngines::kSlam) - t0};
    };
    attach();
    Cost first = clearCost();
    EXPECT_EQ(first.slams, 0u);
    // One message per entry: the highest index is 53, so 54 writes.
    EXPECT_EQ(first.writes, uint64_t(SOC_MEM_INDEX_MAX(0, PORT_TABm) + 1));
    attach();  // detaches (the chip reset and initialisation) and attaches the same record
    // Compared as a whole, so that any other flag carried over from the detach, such as the one
    // selecting SLAM clears, fails here.
    EXPECT_EQ(soc()->soc_flags, SOC_F_ATTACHED);
    Cost again = clearCost();
    EXPECT_EQ(again.writes, first.writes);
    EXPECT_EQ(again.slams, first.slams);
}

TEST_F(MemDmaTest, FailedClearChunkStopsTheClear) {
    attach();
    soc()->soc_flags |= SOC_F_MEM_CLEAR_USE_DMA;
    soc()->mem_clear_chunk = 4096;
    // Only the first transfer fails. The table needs four chunks of 1024 entries, and the error
    // names the first, 0 to 1023; the clear has to return that failure although later chunks could
    // succeed.
    model().tableEngineFail(TableEngines::kSlam, 1);
    EXPECT_EQ(soc_mem_clear(0, MMU_CCPm, COPYNO_ALL, 1), -11);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("soc_mem_write_range: write MMU_CCP.mmu0[0-1023] "
                                                  "failed: Operation failed\n"),
              std::string::npos)
        << soctest::messagesOf(DK_CM_ERR);
}

}  // namespace
