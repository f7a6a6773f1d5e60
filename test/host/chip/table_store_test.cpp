// The chip model's table storage and table engines as the bus and the control channel see them:
// the views that share a table's storage, the overlapping meter ranges, refused addresses, the CBP
// tables outside MMU debug mode, stuck bits and bad cells, and the table DMA and SLAM engines
// programmed by hand (data in RAM, beats, order, DONE, ERROR, abort, interrupt sources, faults).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/chip/chip.h"

namespace {

using chip::TableEngines;
using Entry = std::vector<uint32_t>;

// Table addresses: base, the block's address number in bits 20-23, plus the index.
constexpr uint32_t kIpipe = 7u << 20;
constexpr uint32_t kMmu = 6u << 20;
constexpr uint32_t kL2x = 0x6000000 | kIpipe;
constexpr uint32_t kL2EntryOnly = 0x6010000 | kIpipe;
constexpr uint32_t kL2HitDaOnly = 0x6020000 | kIpipe;
constexpr uint32_t kL2HitSaOnly = 0x6030000 | kIpipe;
constexpr uint32_t kL2User = 0x6040000 | kIpipe;
constexpr uint32_t kL2UserOnly = 0x6050000 | kIpipe;
constexpr uint32_t kL2UserDataOnly = 0x6060000 | kIpipe;
constexpr uint32_t kVlanSubnet = 0x4020000 | kIpipe;
constexpr uint32_t kVlanSubnetDataOnly = 0x4040000 | kIpipe;
constexpr uint32_t kScMeter = 0xc080000 | kIpipe;
constexpr uint32_t kScMcastMeter = 0xc080036 | kIpipe;
constexpr uint32_t kScDlfMeter = 0xc08006c | kIpipe;
constexpr uint32_t kPortTab = 0x1000000 | kIpipe;
constexpr uint32_t kCbpData0 = 0xa000000 | kMmu;

constexpr uint32_t kCtrl = 0x50;
constexpr uint32_t kIrqStat = 0x144;
constexpr uint32_t kMsg = 0x800;
constexpr uint32_t kNack = 1u << 21;
constexpr uint32_t kSchanIpipe = 7;
constexpr uint32_t kSchanMmu = 6;

chip::SwitchChip &model() {
    return chip::switchChip();
}

uint32_t rd(uint32_t off) {
    return hw_read32(chip::kRegBase + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(chip::kRegBase + off, v);
}

Entry get(uint32_t addr, int words) {
    Entry e(static_cast<size_t>(words), 0xdeadbeefu);
    EXPECT_TRUE(model().tableEntry(addr, e.data(), words)) << std::hex << addr;
    return e;
}
void put(uint32_t addr, const Entry &e) {
    ASSERT_TRUE(model().setTableEntry(addr, e.data(), int(e.size()))) << std::hex << addr;
}

// `len` bits (at most 32) from bit `bp`.
uint32_t bits(const Entry &e, int bp, int len) {
    uint32_t v = 0;
    for (int b = 0; b < len; ++b) v |= ((e[size_t((bp + b) / 32)] >> ((bp + b) % 32)) & 1u) << b;
    return v;
}
void setBits(Entry &e, int bp, int len, uint32_t v) {
    for (int b = 0; b < len; ++b) {
        uint32_t &w = e[size_t((bp + b) / 32)];
        w = (w & ~(1u << ((bp + b) % 32))) | ((v >> b) & 1u) << ((bp + b) % 32);
    }
}

// An S-channel table read or write by hand; CMIC_SCHAN_CTRL after it.
uint32_t schan(const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); ++i) wr(kMsg + 4 * uint32_t(i), words[i]);
    wr(kCtrl, 0x80);
    return rd(kCtrl);
}
uint32_t header(uint32_t opcode, uint32_t dst, uint32_t len) {
    return opcode << 26 | dst << 20 | len << 7;
}

class TableStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        board::ramInit(true);
        chip::attachToBoard();
    }
    void SetUp() override { model().reset(); }
    void TearDown() override { model().reset(); }
};

// L2X bit positions: VALID 88, HITDA 91, HITSA 92, VLAN_ID 48..59.
TEST_F(TableStoreTest, L2EntryAndHitBitViewsShareTheL2Storage) {
    Entry full(3, 0);
    setBits(full, 0, 32, 0x12345678u);
    setBits(full, 48, 12, 0xabc);
    setBits(full, 88, 1, 1);
    setBits(full, 91, 1, 1);
    setBits(full, 92, 1, 1);
    put(kL2x + 17, full);

    Entry only = get(kL2EntryOnly + 17, 3);
    Entry want = full;
    setBits(want, 91, 2, 0);
    EXPECT_EQ(only, want) << "the entry without its hit bits";
    // Entry 17 is bit 1 of hit-bit entry 2.
    EXPECT_EQ(get(kL2HitDaOnly + 2, 1), Entry{0x2});
    EXPECT_EQ(get(kL2HitSaOnly + 2, 1), Entry{0x2});

    // Writing the entry-only view keeps the hit bits.
    put(kL2EntryOnly + 17, Entry{0, 0, 0});
    Entry after = get(kL2x + 17, 3);
    EXPECT_EQ(after[0] | after[1] | bits(after, 64, 27), 0u);
    EXPECT_EQ(bits(after, 91, 2), 3u);
    // Writing a hit-bit entry changes only those bits of its eight entries.
    put(kL2x + 16, full);
    put(kL2HitDaOnly + 2, Entry{0x1});
    EXPECT_EQ(bits(get(kL2x + 16, 3), 91, 2), 3u);
    EXPECT_EQ(bits(get(kL2x + 17, 3), 91, 2), 2u) << "HITDA of 17 cleared, HITSA kept";
    EXPECT_EQ(bits(get(kL2x + 16, 3), 48, 12), 0xabcu);
}

TEST_F(TableStoreTest, KeyAndDataViewsShareTheirTablesStorage) {
    struct Case {
        const char *name;
        uint32_t full, data_view;
        int full_words, data_words, data_bp, data_len, key_len;
        uint32_t key_view;
        int key_words;
    };
    const Case cases[] = {
        {"L2_USER_ENTRY", kL2User, kL2UserDataOnly, 5, 1, 121, 20, 121, kL2UserOnly, 4},
        {"VLAN_SUBNET", kVlanSubnet, kVlanSubnetDataOnly, 5, 1, 129, 15, 129, 0x4030000 | kIpipe,
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Entry e(static_cast<size_t>(c.full_words), 0);
        setBits(e, 0, 1, 1);
        setBits(e, 1, 32, 0xcafef00du);
        setBits(e, c.data_bp, c.data_len, 0x5a5a5u & ((1u << c.data_len) - 1));
        put(c.full + 5, e);
        EXPECT_EQ(get(c.data_view + 5, c.data_words)[0], 0x5a5a5u & ((1u << c.data_len) - 1));
        Entry key = get(c.key_view + 5, c.key_words);
        EXPECT_EQ(bits(key, 0, 1), 1u);
        EXPECT_EQ(bits(key, 1, 32), 0xcafef00du);
        // A data write leaves the key.
        put(c.data_view + 5, Entry(static_cast<size_t>(c.data_words), 0x3));
        Entry after = get(c.full + 5, c.full_words);
        EXPECT_EQ(bits(after, c.data_bp, c.data_len), 0x3u);
        EXPECT_EQ(bits(after, 1, 32), 0xcafef00du);
    }
}

TEST_F(TableStoreTest, MeterTablesOverlapTheirCombinedRange) {
    put(kScMeter + 54, Entry{0x11, 0x22});
    put(kScDlfMeter + 53, Entry{0x33, 0x44});
    EXPECT_EQ(get(kScMcastMeter + 0, 2), (Entry{0x11, 0x22}));
    EXPECT_EQ(get(kScMeter + 161, 2), (Entry{0x33, 0x44}));
}

TEST_F(TableStoreTest, AddressesOutsideEveryTableAreRefused) {
    struct Case {
        const char *name;
        uint32_t addr;
        int words;
        bool ok;
    };
    const Case cases[] = {
        {"last L2X", kL2x + 8191, 3, true},
        {"past L2X", kL2x + 8192, 3, false},
        {"past the meters", kScDlfMeter + 54, 2, false},
        {"last PORT_TAB", kPortTab + 53, 3, true},
        {"past PORT_TAB", kPortTab + 54, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t ctrl = schan({header(7, kSchanIpipe, 4), c.addr});
        EXPECT_EQ((ctrl & kNack) == 0, c.ok);
        if (c.ok) {
            EXPECT_EQ(rd(kMsg) >> 26, 8u) << "read acknowledged";
        }
    }
}

TEST_F(TableStoreTest, CellBufferTablesNeedNoDebugMode) {
    std::vector<uint32_t> write = {header(9, kSchanMmu, 16), kCbpData0 + 100};
    for (uint32_t i = 0; i < 4; ++i) write.push_back(0x01010101u * (i + 1));
    EXPECT_EQ(schan(write) & kNack, 0u);
    EXPECT_EQ(schan({header(7, kSchanMmu, 4), kCbpData0 + 100}) & kNack, 0u);
    EXPECT_EQ(rd(kMsg + 4), 0x01010101u);
    EXPECT_EQ(rd(kMsg + 16), 0x04040404u);
}

TEST_F(TableStoreTest, StuckBitsAndBadCellsHoldWhateverIsWritten) {
    struct Case {
        const char *line;
        const char *answer;
    };
    const Case cases[] = {
        {"chip-fault table-stuck 0x6700005 3 1", "table-stuck 0x6700005 bit 3 at 1"},
        {"chip-fault table-stuck 0x6700005 96 1", "error: usage"},
        {"chip-fault table-stuck 0x6702000 0 1", "error: usage"},
        {"chip-fault table-bad 0x1700009", "table-bad 0x1700009"},
        {"chip-fault table-bad", "error: usage"},
        {"chip-fault tdma-hang x", "error: usage"},
        {"chip-fault tslam-error 2", "tslam-error 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string answer = board::controlExecute(c.line);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    }
    put(kL2x + 5, Entry{0, 0, 0});
    EXPECT_EQ(get(kL2x + 5, 3), (Entry{0x8, 0, 0}));
    EXPECT_EQ(get(kL2EntryOnly + 5, 3), (Entry{0x8, 0, 0})) << "seen through the view too";
    // A bit named through a view sticks in the storage it shows: HITDA_ONLY[0] bit 1 is HITDA of
    // L2X entry 1.
    EXPECT_TRUE(model().stickTableBit(kL2HitDaOnly + 0, 1, true));
    put(kL2x + 1, Entry{0, 0, 0});
    EXPECT_EQ(get(kL2x + 1, 3), (Entry{0, 0, 1u << (91 - 64)}));
    put(kPortTab + 9, Entry{0xffffffffu, 0xffffffffu, 0xff});
    EXPECT_EQ(get(kPortTab + 9, 3), (Entry{0, 0, 0}));
    put(kPortTab + 10, Entry{0xffffffffu, 0, 0});
    EXPECT_EQ(get(kPortTab + 10, 3), (Entry{0xffffffffu, 0, 0})) << "the neighbour is sound";
    EXPECT_EQ(board::controlExecute("chip-fault clear"), "cleared");
    put(kPortTab + 9, Entry{1, 2, 3});
    EXPECT_EQ(get(kPortTab + 9, 3), (Entry{1, 2, 3}));
}

// What the frame path keeps decoded stays current: every change of a table's storage moves its
// count, through the table, a view, an S-channel write, a stuck bit, a clear or a reset, and a
// register write moves none.
TEST_F(TableStoreTest, EveryChangeOfATablesStorageMovesItsCount) {
    using Blocks = chip::SbusBlocks;
    const auto changes = [](uint32_t addr) {
        return model().schan().withBus([&](Blocks &b) {
            int index = 0;
            const Blocks::TableStore *t = b.findTable(addr, &index);
            return t != nullptr ? Blocks::changesOf(*t) : ~uint64_t(0);
        });
    };
    const uint32_t userWords = 5;
    struct Case {
        const char *what;
        uint32_t table;  // whose count must move (its views' with it)
        std::function<void()> change;
        bool moves;
    };
    const Case cases[] = {
        {"an entry set", kL2User, [] { put(kL2User + 3, Entry(userWords, 1)); }, true},
        {"through a view", kL2User, [] { put(kL2UserDataOnly + 3, Entry{7}); }, true},
        {"an S-channel write", kPortTab,
         [] {
             EXPECT_EQ(schan({header(0x09, kSchanIpipe, 12), kPortTab + 4, 1, 2, 3}) & kNack, 0u);
         },
         true},
        {"a stuck bit", kL2x, [] { EXPECT_TRUE(model().stickTableBit(kL2x + 9, 2, true)); }, true},
        {"a block clear", kL2User,
         [] {
             model().schan().withBus([](Blocks &b) {
                 b.clearTables(~0u, 1);
                 return 0;
             });
         },
         true},
        {"a reset", kPortTab, [] { model().reset(); }, true},
        {"a register write", kPortTab,
         [] {
             model().schan().withBus([](Blocks &b) {
                 return b.setRegisterValue(Blocks::registerAddress("ING_CONFIG"), 1);
             });
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = changes(c.table);
        const uint64_t viewBefore = c.table == kL2User ? changes(kL2UserOnly) : 0;
        c.change();
        EXPECT_EQ(changes(c.table) != before, c.moves);
        if (c.table == kL2User) {
            EXPECT_NE(changes(kL2UserOnly), viewBefore) << "the view's too";
        }
    }
}

// A counter advanced in place ends as a read, an add and a write would leave it: its value (mod
// 2^32), the table's change count and the row's write count, a view's other bits and a stuck bit;
// another width or an index past the table is refused with nothing changed.
TEST_F(TableStoreTest, AddingToAnEntryIsAReadAddAndWrite) {
    using Blocks = chip::SbusBlocks;
    const uint32_t counters = Blocks::tableAddress("FP_COUNTER_TABLE", 0);
    struct Case {
        const char *what;
        uint32_t table, index, start, add;
        bool stuck;  // bit 4 of the entry stuck at 1
        bool done;
    };
    const Case cases[] = {
        {"a counter", counters, 7, 41, 1, false, true},
        {"past 2^32", counters, 8, 0xfffffff0u, 0x20, false, true},
        {"a stuck bit", counters, 9, 0, 3, true, true},
        {"a view", kL2UserDataOnly, 3, 5, 0x100, false, true},
        {"three words", kPortTab, 2, 0, 1, false, false},
        {"past the table", counters, ~0u >> 12, 0, 1, false, false},
    };
    // The entry (and for a view the whole entry it shows), the change count and the row's writes
    // after `how` advanced it.
    struct State {
        bool done;
        Entry entry, full;
        uint64_t changes;
        uint32_t writes;
        bool operator==(const State &) const = default;
    };
    const auto run = [&](const Case &c, bool inPlace) {
        model().reset();
        if (c.stuck) {
            EXPECT_TRUE(model().stickTableBit(c.table + c.index, 4, true));
        }
        return model().schan().withBus([&](Blocks &b) {
            int at = 0;
            const Blocks::TableStore *t = b.findTable(c.table, &at);
            EXPECT_NE(t, nullptr);
            b.watchRows(*t);
            Entry e(size_t(t->words), 0);
            e[0] = c.start;
            b.setEntryAt(*t, int(c.index), e.data());
            State s{};
            const uint64_t changes = Blocks::changesOf(*t);
            const uint32_t writes = Blocks::rowWritesOf(*t, c.index);
            if (inPlace) {
                s.done = b.addToEntry(*t, c.index, c.add);
            } else if ((s.done = t->words == 1 && b.entryAt(*t, int(c.index), e.data()))) {
                e[0] += c.add;
                b.setEntryAt(*t, int(c.index), e.data());
            }
            s.changes = Blocks::changesOf(*t) - changes;
            s.writes = Blocks::rowWritesOf(*t, c.index) - writes;
            if (s.done) {
                s.entry.assign(size_t(t->words), 0);
                b.entryAt(*t, int(c.index), s.entry.data());
            }
            if (t->full != nullptr) {
                s.full.assign(size_t(t->full->words), 0);
                b.entryAt(*t->full, int(c.index), s.full.data());
            }
            return s;
        });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const State want = run(c, false), got = run(c, true);
        EXPECT_EQ(got.done, c.done);
        EXPECT_TRUE(got == want);
        if (c.done) {
            EXPECT_EQ(got.changes, 1u);
        }
    }
    EXPECT_EQ(run(cases[1], true).entry, (Entry{0x10}));
    EXPECT_EQ(run(cases[2], true).entry, (Entry{0x13}));
}

// The engines programmed as a driver would: a DMA buffer in board RAM by its physical address.
class TableEngineTest : public TableStoreTest {
  protected:
    static constexpr uint32_t kPhys = 0x07800000;
    uint32_t *ram() { return static_cast<uint32_t *>(ram_phys_to_uncached(kPhys)); }
    uint32_t start(uint32_t base, uint32_t pci, uint32_t sbus, uint32_t count, uint32_t cfg) {
        wr(base, pci);
        wr(base + 4, sbus);
        wr(base + 8, count);
        wr(base + 12, cfg);
        return rd(base + 12);
    }
    static constexpr uint32_t beats(uint32_t n) { return n << 16; }
};

TEST_F(TableEngineTest, TableDmaCopiesEntriesIntoRam) {
    for (uint32_t i = 0; i < 4; ++i) put(kPortTab + 20 + i, Entry{i + 1, 0x100 + i, 0x10 + i});
    std::memset(ram(), 0xee, 64);
    uint32_t cfg = start(TableEngines::kTdmaPciAddr, kPhys, kPortTab + 20, 4, beats(3) | 1);
    EXPECT_EQ(cfg & 0xc, TableEngines::kDone);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ram()[3 * i], i + 1);
        EXPECT_EQ(ram()[3 * i + 2], 0x10 + i);
    }
    EXPECT_EQ(ram()[12], 0xeeeeeeeeu);
    EXPECT_EQ(rd(kIrqStat) & TableEngines::kTdmaDoneSource, TableEngines::kTdmaDoneSource);
    wr(TableEngines::kTdmaCfg, 0);
    EXPECT_EQ(rd(kIrqStat) & TableEngines::kTdmaDoneSource, 0u);
}

TEST_F(TableEngineTest, SlamWritesInEitherOrderFromTheLowestSlot) {
    for (uint32_t order : {0u, TableEngines::kOrder}) {
        SCOPED_TRACE(order ? "descending" : "ascending");
        for (uint32_t i = 0; i < 6; ++i) ram()[2 * i] = 0x50 + i + order, ram()[2 * i + 1] = i;
        uint32_t vlan = 0x5000000 | kIpipe;
        uint32_t cfg = start(TableEngines::kSlamPciAddr, kPhys, vlan + 3, 3, beats(2) | order | 1);
        EXPECT_EQ(cfg & 0xc, TableEngines::kDone);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(get(vlan + 3 + i, 2), (Entry{0x50 + i + order, i}));
        EXPECT_EQ(rd(kIrqStat) & TableEngines::kTslamDoneSource, TableEngines::kTslamDoneSource);
        wr(TableEngines::kSlamCfg, 0);
    }
}

TEST_F(TableEngineTest, BadTransfersEndWithError) {
    struct Case {
        const char *name;
        uint32_t base, sbus, count, beats;
        uint32_t phys;
    };
    const Case cases[] = {
        {"beats not the entry size", TableEngines::kTdmaPciAddr, kPortTab, 2, 2, kPhys},
        {"range runs past the table", TableEngines::kTdmaPciAddr, kPortTab + 50, 8, 3, kPhys},
        {"buffer outside RAM", TableEngines::kTdmaPciAddr, kPortTab, 2, 3, 0x08000000},
        {"SLAM beats", TableEngines::kSlamPciAddr, kPortTab, 2, 4, kPhys},
        {"SLAM to no table", TableEngines::kSlamPciAddr, kPortTab + 54, 1, 3, kPhys},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t cfg = start(c.base, c.phys, c.sbus, c.count, beats(c.beats) | 1);
        EXPECT_EQ(cfg & 0xc, TableEngines::kDone | TableEngines::kError);
        wr(c.base + 12, 0);
    }
}

TEST_F(TableEngineTest, HungTransferEndsOnlyByAbort) {
    for (TableEngines::Engine e : {TableEngines::kTableDma, TableEngines::kSlam}) {
        uint32_t base =
            e == TableEngines::kTableDma ? TableEngines::kTdmaPciAddr : TableEngines::kSlamPciAddr;
        model().tableEngineHang(e, 1);
        uint32_t cfg = start(base, kPhys, kPortTab, 1, beats(3) | 1);
        EXPECT_EQ(cfg & TableEngines::kDone, 0u);
        EXPECT_TRUE(model().tableEngineRunning(e));
        EXPECT_EQ(rd(base + 12) & TableEngines::kDone, 0u) << "never done by itself";
        wr(base + 12, TableEngines::kAbort);
        EXPECT_EQ(rd(base + 12) & TableEngines::kDone, TableEngines::kDone);
        EXPECT_FALSE(model().tableEngineRunning(e));
        wr(base + 12, 0);
        // The next transfer runs.
        EXPECT_EQ(start(base, kPhys, kPortTab, 1, beats(3) | 1) & 0xc, TableEngines::kDone);
        wr(base + 12, 0);
    }
}

}  // namespace
