// Table entries over the chip model: single reads and writes, the table caches (served without an
// S-channel message, filled lazily, invalidated per index), negated-index writes, clears and the
// MMU debug mode.
#include "soc/mem_access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "soc/drv/control.h"
#include "soc/drv/mem_cache.h"
#include "soc/mem.h"
#include "test/soc/access/access_fixture.h"

namespace {

// Works on PORT_TAB of unit 0 from two sides: through the driver calls, and through hardware() and
// setHardware(), which reach the model's entry without the driver. Comparing the two shows whether
// a value came from the chip or from the cache, and a difference of starts() shows how many
// S-channel operations a step cost.
class MemAccessTest : public accesstest::AccessTest {
  protected:
    void SetUp() override {
        accesstest::AccessTest::SetUp();
        attach();
    }
    // A test may end early with the cache still on, so it is switched off here while the unit is
    // still attached. Switching off a cache that is not on does no harm.
    void TearDown() override {
        soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 0);
        accesstest::AccessTest::TearDown();
    }
    // A running total, so tests sample it just before the step they measure and compare
    // differences.
    static uint64_t starts() { return chip::switchChip().schanStarts(); }
    // The model's copy of a PORT_TAB entry.
    static void hardware(int index, uint32_t *entry) {
        // An ASSERT returns from the enclosing function, which must therefore be void; a failure
        // here ends this helper, not the test that called it.
        uint32_t addr = soc_mem_addr(0, PORT_TABm, SOC_INFO(0).mem_block_any[PORT_TABm], index);
        ASSERT_TRUE(chip::switchChip().tableEntry(addr, entry, SOC_MEM_WORDS(0, PORT_TABm)));
    }
    // Changes the entry behind the driver's back: no S-channel operation is counted and a cached
    // slot keeps its old value. The cache tests depend on both.
    static void setHardware(int index, const uint32_t *entry) {
        uint32_t addr = soc_mem_addr(0, PORT_TABm, SOC_INFO(0).mem_block_any[PORT_TABm], index);
        ASSERT_TRUE(chip::switchChip().setTableEntry(addr, entry, SOC_MEM_WORDS(0, PORT_TABm)));
    }
};

TEST_F(MemAccessTest, WriteThenReadReachesTheChip) {
    uint32_t e[3] = {0x12345678u, 0x9au, 0};
    // The entry arrays in these tests hold three words, so the size is checked before the driver
    // fills one.
    ASSERT_EQ(SOC_MEM_WORDS(0, PORT_TABm), 3);
    EXPECT_EQ(soc_mem_write(0, PORT_TABm, COPYNO_ALL, 7, e), 0);
    uint32_t hw[3] = {};
    hardware(7, hw);
    EXPECT_EQ(hw[0], 0x12345678u);
    EXPECT_EQ(hw[1], 0x9au);
    uint32_t r[3] = {};
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 7, r), 0);
    EXPECT_EQ(0, std::memcmp(r, e, sizeof(e)));
}

TEST_F(MemAccessTest, BadIndexAndCopyAreRefused) {
    uint32_t r[3] = {};
    // An unchanged total at the end shows that bad arguments are turned away before a message is
    // sent.
    uint64_t before = starts();
    // A read has no use for a negative index, whereas a write takes -5 to mean entry 5 without the
    // cache.
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, -1, r), -4);
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, SOC_MEM_INDEX_MAX(0, PORT_TABm) + 1, r), -4);
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, 11, 0, r), -4);
    EXPECT_EQ(soc_mem_write(0, PORT_TABm, 11, 0, r), -4);
    EXPECT_EQ(starts(), before);
}

// A read under the caller's table lock is the same read: checks, cache and chip alike.
TEST_F(MemAccessTest, AReadUnderTheCallersLockIsTheSameRead) {
    uint32_t e[3] = {0x5a5u, 0x7u, 0};
    setHardware(9, e);
    uint32_t r[3] = {};
    // The _held form leaves locking to its caller, so the lock is taken before the first such read
    // and released after the last.
    soc_mem_lock(0, PORT_TABm);
    uint64_t before = starts();
    EXPECT_EQ(soc_mem_read_held(0, PORT_TABm, COPYNO_ALL, 9, r), 0);
    EXPECT_EQ(0, std::memcmp(r, e, sizeof(e)));
    EXPECT_EQ(soc_mem_read_held(0, PORT_TABm, COPYNO_ALL, -1, r), -4);
    EXPECT_EQ(soc_mem_read_held(0, PORT_TABm, 11, 0, r), -4);
    // Of the three reads just one reached the chip; the bad index and the bad copy cost nothing.
    EXPECT_EQ(starts(), before + 1);
    ASSERT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 1), 0);
    // Enabling the cache preloads each slot, so without this the first read would be served as
    // well and the total would not move.
    EXPECT_EQ(soc_mem_cache_invalidate(0, PORT_TABm, COPYNO_ALL, 9), 0);
    // Sampled again so that the traffic of enabling the cache is not counted with the two reads.
    before = starts();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(soc_mem_read_held(0, PORT_TABm, COPYNO_ALL, 9, r), 0);
    EXPECT_EQ(starts(), before + 1) << "the first read fills the slot, the second is served";
    soc_mem_unlock(0, PORT_TABm);
    EXPECT_EQ(0, std::memcmp(r, e, sizeof(e)));
}

TEST_F(MemAccessTest, CachedCopyServesRepeatedReads) {
    uint32_t e[3] = {0xabcu, 0, 0};
    // The chip's entry has to be in place before the cache is enabled, because the preload copies
    // what the table holds at that moment.
    setHardware(3, e);
    ASSERT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 1), 0);
    EXPECT_EQ(soc_mem_cache_get(0, PORT_TABm, COPYNO_ALL), 1);

    // The table DMA preload filled every slot: no read of the table reaches the chip.
    uint32_t r[3] = {};
    uint64_t before = starts();
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 3, r), 0);
    EXPECT_EQ(r[0], 0xabcu);
    EXPECT_EQ(starts(), before) << "preloaded";

    // A slot made stale fills from the chip once, then serves again.
    EXPECT_EQ(soc_mem_cache_invalidate(0, PORT_TABm, COPYNO_ALL, 3), 0);
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 3, r), 0);
    EXPECT_EQ(starts(), before + 1);
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 3, r), 0);
    EXPECT_EQ(starts(), before + 1) << "the second read is served by the cache";
    EXPECT_EQ(r[0], 0xabcu);

    // The hardware changes behind the cache: the cache keeps answering until invalidated.
    uint32_t e2[3] = {0xdefu, 0, 0};
    setHardware(3, e2);
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 3, r), 0);
    EXPECT_EQ(r[0], 0xabcu);
    // Needed before the new value can be seen: the read just above still returned 0xabc although
    // the chip already held 0xdef.
    EXPECT_EQ(soc_mem_cache_invalidate(0, PORT_TABm, COPYNO_ALL, 3), 0);
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 3, r), 0);
    // The total of 2 is one fill after each invalidation; the stale read in between added nothing.
    EXPECT_EQ(starts(), before + 2);
    EXPECT_EQ(r[0], 0xdefu);

    // The table has 54 entries, 0 to 53, so 54 is the first index past the end.
    EXPECT_EQ(soc_mem_cache_invalidate(0, PORT_TABm, COPYNO_ALL, 54), -4);
    EXPECT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 0), 0);
    EXPECT_EQ(soc_mem_cache_get(0, PORT_TABm, COPYNO_ALL), 0);
}

TEST_F(MemAccessTest, WritesUpdateTheCacheUnlessTheIndexIsNegated) {
    ASSERT_EQ(soc_mem_cache_set(0, PORT_TABm, COPYNO_ALL, 1), 0);
    uint32_t a[3] = {1, 0, 0};
    EXPECT_EQ(soc_mem_write(0, PORT_TABm, COPYNO_ALL, 5, a), 0);
    uint32_t r[3] = {};
    // Taken after the write, so an unchanged total means the read was served from the slot that
    // the write filled.
    uint64_t before = starts();
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 5, r), 0);
    EXPECT_EQ(starts(), before) << "a write fills the cache slot";
    EXPECT_EQ(r[0], 1u);

    uint32_t b[3] = {2, 0, 0};
    // Entry 0 cannot be written this way, since -0 is just 0. After this call chip and cache
    // disagree on entry 5, 2 against 1, until the slot is invalidated or written again.
    EXPECT_EQ(soc_mem_write(0, PORT_TABm, COPYNO_ALL, -5, b), 0);
    uint32_t hw[3] = {};
    hardware(5, hw);
    EXPECT_EQ(hw[0], 2u) << "the negated index writes entry 5 to the chip";
    EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, 5, r), 0);
    EXPECT_EQ(r[0], 1u) << "and leaves the cached slot as it was";
}

TEST_F(MemAccessTest, CacheNeedsACachableTable) {
    // L2X is not cachable.
    EXPECT_EQ(soc_mem_cache_set(0, L2Xm, COPYNO_ALL, 1), -16);
    // Switching off is accepted even for a table that cannot be cached, and asking for the state
    // gives a plain 0; just enabling and invalidating are errors.
    EXPECT_EQ(soc_mem_cache_set(0, L2Xm, COPYNO_ALL, 0), 0);
    EXPECT_EQ(soc_mem_cache_get(0, L2Xm, COPYNO_ALL), 0);
    EXPECT_EQ(soc_mem_cache_invalidate(0, L2Xm, COPYNO_ALL, 0), -16);
}

TEST_F(MemAccessTest, ClearWritesTheNullEntryEverywhere) {
    uint32_t e[3] = {0xffu, 0, 0};
    // The first, a middle and the last index, so that a clear which stops short at either end is
    // noticed.
    for (int i : {0, 20, 53}) setHardware(i, e);
    uint64_t before = starts();
    EXPECT_EQ(soc_mem_clear(0, PORT_TABm, COPYNO_ALL, 1), 0);
    EXPECT_EQ(starts(), before + 54) << "one write per index";
    // The expected content comes from the table's description instead of being assumed to be zero.
    const uint32_t *null_entry = soc_mem_info(0, PORT_TABm)->null_entry;
    for (int i : {0, 20, 53}) {
        uint32_t hw[3] = {};
        hardware(i, hw);
        EXPECT_EQ(0, std::memcmp(hw, null_entry, sizeof(hw))) << i;
    }
}

TEST_F(MemAccessTest, DebugModeSendsOnlyOnChange) {
    uint64_t before = starts();
    // On success the call returns the previous mode, so a result of 1 is no error; failures are
    // negative. The four calls on the way to mode 0 return 0, 1, 1, 0, and just the first and
    // third send a message.
    EXPECT_EQ(soc_mem_debug_set(0, 1), 0);
    EXPECT_EQ(soc_mem_debug_set(0, 1), 1);
    EXPECT_EQ(starts(), before + 1);
    int mode = -1;
    EXPECT_EQ(soc_mem_debug_get(0, &mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(soc_mem_debug_set(0, 0), 1);
    EXPECT_EQ(starts(), before + 2);
    EXPECT_EQ(soc_mem_debug_set(0, 0), 0);
    EXPECT_EQ(starts(), before + 2);

    // A refused message is returned and leaves the mode.
    chip::switchChip().failSchan(1);
    EXPECT_EQ(soc_mem_debug_set(0, 1), -11);
    EXPECT_EQ(soc_mem_debug_get(0, &mode), 0);
    // The remembered mode follows the chip, not the request: it stays 0 because the message that
    // should have set 1 failed.
    EXPECT_EQ(mode, 0);
}

TEST_F(MemAccessTest, EntryDumpListsFieldsFromBitZero) {
    EXPECT_EQ(soc_mem_field_valid(0, VLAN_MACm, MAC_ADDRf), 1);
    uint32_t e[2] = {};
    // The address is stored most significant byte first, so these last two bytes print as 0x1234.
    const uint8_t mac[6] = {0, 0, 0, 0, 0x12, 0x34};
    soc_mem_mac_addr_set(0, VLAN_MACm, e, MAC_ADDRf, mac);
    soc_mem_field32_set(0, VLAN_MACm, e, VALIDf, 1);
    soctest::clearMessages();
    soc_mem_entry_dump(0, VLAN_MACm, e);
    std::string out;
    // The texts are joined before comparing, so it does not matter over how many messages the dump
    // is spread.
    for (const auto &m : soctest::messages()) out += m.text;
    EXPECT_EQ(out, "<MAC_ADDR=0x1234,VLAN_ID=0,PRI=0,VALID=1>");
    soctest::clearMessages();
    soc_mem_entry_dump_if_changed(0, VLAN_MACm, e, "x: ");
    out.clear();
    for (const auto &m : soctest::messages()) out += m.text;
    // Fields equal to the null entry are left out, here VLAN_ID and PRI. When nothing differs, as
    // in the next call, not even the prefix is printed.
    EXPECT_EQ(out, "x: <MAC_ADDR=0x1234,VALID=1>\n");
    soctest::clearMessages();
    soc_mem_entry_dump_if_changed(0, VLAN_MACm, soc_mem_info(0, VLAN_MACm)->null_entry, "x: ");
    EXPECT_TRUE(soctest::messages().empty());
}

// A description's field look-up must follow the description, even when another one later takes
// the same address (test chips come and go) or the same description is asked again.
TEST(MemFieldInfo, LookUpFollowsTheDescriptionAtAnAddress) {
    static const soc_field_info_t first[] = {{VALIDf, 1, 3, 0}, {MAC_ADDRf, 48, 4, 0}};
    static const soc_field_info_t second[] = {{MAC_ADDRf, 48, 0, 0}};
    soc_mem_info_t mi{};
    mi.fields = first;
    mi.nFields = 2;
    // The second pass repeats the same questions, so an answer remembered from the first has to be
    // right too.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(soc_mem_fieldinfo_get(&mi, VALIDf), &first[0]);
        EXPECT_EQ(soc_mem_fieldinfo_get(&mi, MAC_ADDRf), &first[1]);
    }
    // The description stays at the same address while its fields change: VALIDf disappears and
    // MAC_ADDRf moves from position 1 to 0. A look-up remembered by address alone would return
    // entries of the old list.
    mi.fields = second;
    mi.nFields = 1;
    EXPECT_EQ(soc_mem_fieldinfo_get(&mi, VALIDf), nullptr);
    EXPECT_EQ(soc_mem_fieldinfo_get(&mi, MAC_ADDRf), &second[0]);
    // The field pointer still leads to a valid list, so it is the count that must stop the
    // look-up.
    mi.nFields = 0;
    EXPECT_EQ(soc_mem_fieldinfo_get(&mi, MAC_ADDRf), nullptr);
}

}  // namespace
