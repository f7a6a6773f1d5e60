// The L2X table access over the chip model: the chip's lookup, insert and delete messages placing
// entries where the driver's own hash says, their failure replies, the shadow tree, freeze and
// thaw of learning and aging, and the per-port age pass.
#include "soc/l2x.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <string>

#include "host/chip/chip.h"
#include "host/chip/l2_hash.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/thread.h"
#include "sal/shared/avl.h"
#include "sal/shared/error.h"
#include "soc/drv/control.h"
#include "soc/hash/hash.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "soc/reg.h"
#include "test/soc/access/access_fixture.h"
#include "test/support/frames.h"

namespace {

class L2xTest : public accesstest::AccessTest {
  protected:
    void SetUp() override {
        accesstest::AccessTest::SetUp();
        attach();
    }
    // The three words are cleared first, since callers pass uninitialised arrays and whole-entry
    // comparison would otherwise see leftover bits.
    static void entry(uint32_t *e, uint64_t mac, int vlan, int valid = 1) {
        e[0] = e[1] = e[2] = 0;
        uint8_t m[6];
        testframes::macBytes(mac, m);
        soc_mem_mac_addr_set(0, L2Xm, e, MAC_ADDRf, m);
        soc_mem_field32_set(0, L2Xm, e, VLAN_IDf, uint32_t(vlan));
        soc_mem_field32_set(0, L2Xm, e, VALIDf, uint32_t(valid));
    }
    // The selection decides the bucket of a key, so it has to be set before the inserts. Entries
    // placed under another selection would be looked for in the wrong bucket.
    static void hashSelect(int sel) {
        ASSERT_EQ(soc_reg_field32_modify(0, HASH_CONTROLr, REG_ANY_PORT,
                                         L2_AND_VLAN_MAC_HASH_SELECTf, uint32_t(sel)),
                  0);
    }
    // Joins the messages of every class, to show in a failure what was logged when the expected
    // text is not found.
    static std::string allText() {
        std::string out;
        for (const auto &m : soctest::messages()) out += m.text;
        return out;
    }
};

// Done when: an entry inserted with soc_mem_insert is found by soc_mem_search at the index the
// driver computes, under every hash selection, and is deleted.
TEST_F(L2xTest, KeyedInterfaceFindsEntriesWhereTheDriverHashes) {
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937_64 rng(1120);
    for (int sel = 0; sel <= 5; ++sel) {
        hashSelect(sel);
        std::map<uint32_t, int> used;  // slots taken per bucket
        std::vector<std::pair<std::array<uint32_t, 3>, int>> placed;
        for (int i = 0; i < 8; ++i) {  // selection 0 puts all of them into bucket 0
            std::array<uint32_t, 3> e;
            // The address is cut to 48 bits, and the remainder plus one gives VLANs 1 to 4095.
            entry(e.data(), rng() & 0xffffffffffffull, int(rng() % 4095) + 1);
            ASSERT_EQ(soc_mem_insert(0, L2Xm, COPYNO_ALL, e.data()), 0) << sel;
            uint32_t bucket = soc_l2x_software_hash(0, sel, e.data());
            // A bucket has eight slots and an insert takes the lowest free one. The third key of
            // bucket 5, for example, is expected at 5 * 8 + 2 = 42. With eight keys no bucket can
            // overflow, even if they all share one.
            placed.push_back({e, int(bucket) * 8 + used[bucket]++});
        }
        // Searching starts once all eight are in, which also shows that later inserts did not move
        // earlier entries.
        for (auto &[e, want] : placed) {
            uint32_t found[3] = {};
            int index = -2;
            ASSERT_EQ(soc_mem_search(0, L2Xm, COPYNO_ALL, &index, e.data(), found, 0), 0) << sel;
            EXPECT_EQ(index, want) << sel;
            EXPECT_EQ(soc_l2x_entry_compare_all(0, found, e.data()), 0);
        }
        // The deletes also empty the table for the next selection, whose slot counts start again
        // from 0.
        for (auto &[e, want] : placed) {
            ASSERT_EQ(soc_mem_delete(0, L2Xm, COPYNO_ALL, e.data()), 0);
            uint32_t found[3];
            int index = 0;
            EXPECT_EQ(soc_mem_search(0, L2Xm, COPYNO_ALL, &index, e.data(), found, 0), -7);
            EXPECT_EQ(index, -1);
        }
    }
}

TEST_F(L2xTest, FullBucketIsTableFull) {
    // Nine keys of one bucket under the reset selection.
    uint32_t first[3];
    entry(first, 0x020000000000ull, 1);
    // The hash named here must be the one that the chip uses after reset, since this test does not
    // set a selection.
    uint32_t bucket = soc_l2x_software_hash(0, FB_HASH_CRC32_LOWER, first);
    std::vector<std::array<uint32_t, 3>> same;
    // Walks the addresses upward and keeps those that share the bucket. The start address is
    // itself a match, so the list begins with it.
    for (uint64_t mac = 0x020000000000ull; same.size() < 9; ++mac) {
        std::array<uint32_t, 3> e;
        entry(e.data(), mac, 1);
        if (soc_l2x_software_hash(0, FB_HASH_CRC32_LOWER, e.data()) == bucket) same.push_back(e);
    }
    // These take slots 0 to 7 of the bucket and leave none for the ninth key.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(soc_mem_insert(0, L2Xm, COPYNO_ALL, same[size_t(i)].data()), 0);
    soctest::clearMessages();
    int rv = soc_mem_insert(0, L2Xm, COPYNO_ALL, same[8].data());
    EXPECT_EQ(rv, -6);
    EXPECT_STREQ(_shr_errmsg_text(rv), "Table full");
    EXPECT_EQ(soctest::messagesOf(DK_CM_SOCMEM), "Insert table[L2Xm]: hash bucket full\n");
    // The eight stay where they are: a repeat of one of them still succeeds in place.
    soc_mem_field32_set(0, L2Xm, same[3].data(), STATIC_BITf, 1);
    EXPECT_EQ(soc_mem_insert(0, L2Xm, COPYNO_ALL, same[3].data()), 0);
    uint32_t found[3];
    int index = -1;
    ASSERT_EQ(soc_fb_l2x_lookup(0, same[3].data(), found, &index), 0);
    // The entry was the fourth one inserted, hence slot 3 of the bucket.
    EXPECT_EQ(index, int(bucket) * 8 + 3);
    EXPECT_EQ(soc_mem_field32_get(0, L2Xm, found, STATIC_BITf), 1u);
}

// The L2 block writes the table's shared storage: the entry-only and hit-bit views see it.
TEST_F(L2xTest, InsertedEntryIsSeenThroughTheViews) {
    // Under this selection every key hashes to bucket 0, so addresses 1, 2 and 3 land at indexes
    // 0, 1 and 2.
    hashSelect(FB_HASH_ZERO);
    uint32_t e[3];
    for (uint64_t mac = 1; mac <= 3; ++mac) {
        entry(e, mac, 1);
        if (mac == 3) soc_mem_field32_set(0, L2Xm, e, HITDAf, 1);
        ASSERT_EQ(soc_fb_l2x_insert(0, e), 0);
    }
    uint32_t hit = 0;
    // One row of this view holds the hit bits of a whole bucket. Row 0 is bucket 0, and HITDA_2
    // belongs to slot 2, where the third address went with its bit set.
    ASSERT_EQ(soc_mem_read(0, L2_HITDA_ONLYm, COPYNO_ALL, 0, &hit), 0);
    EXPECT_EQ(soc_mem_field32_get(0, L2_HITDA_ONLYm, &hit, HITDA_2f), 1u);
    EXPECT_EQ(soc_mem_field32_get(0, L2_HITDA_ONLYm, &hit, HITDA_1f), 0u);
    uint32_t only[3];
    // This view has one row per entry, so the third address is at row 2 and not in row 0.
    ASSERT_EQ(soc_mem_read(0, L2_ENTRY_ONLYm, COPYNO_ALL, 2, only), 0);
    EXPECT_EQ(soc_mem_field32_get(0, L2_ENTRY_ONLYm, only, VALIDf), 1u);
    uint8_t mac[6];
    soc_mem_mac_addr_get(0, L2_ENTRY_ONLYm, only, MAC_ADDRf, mac);
    EXPECT_EQ(mac[5], 3);
}

TEST_F(L2xTest, AbsentKey) {
    uint32_t e[3];
    entry(e, 0x0000aabbccddull, 7);
    soctest::clearMessages();
    EXPECT_EQ(soc_fb_l2x_delete(0, e), -7);
    EXPECT_EQ(soctest::messagesOf(DK_CM_SOCMEM), "Delete table[L2Xm]: Not found\n");
    uint32_t found[3];
    // Starts at a value other than -1, so that the check below proves the lookup wrote it.
    int index = 5;
    EXPECT_EQ(soc_fb_l2x_lookup(0, e, found, &index), -7);
    EXPECT_EQ(index, -1);
}

// Each case arms one fault, runs one operation on an entry that is present, and checks the return
// code and the logged text. The lookup at the end of the loop runs without a fault and shows that
// the table was not changed.
TEST_F(L2xTest, FailedRepliesByCause) {
    enum Op { kLookup, kInsert, kDelete };
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*fault)();
        Op op;
        int rv;
        uint32_t cls;
        // May hold one %d, which stands for the first index of the key's bucket. Null means that
        // no message is checked, as in the timeout cases.
        const char *text;
    };
    // The second argument of failParity is the bucket bitmap that the message must repeat: 0x81 is
    // printed as 0x00000081.
    const Case cases[] = {
        {"fifo insert", [] { chip::l2hash::failModfifo(1); }, kInsert, -10, DK_CM_SOCMEM,
         "Insert table[L2Xm]: Modfifo full\n"},
        {"fifo delete", [] { chip::l2hash::failModfifo(1); }, kDelete, -10, DK_CM_SOCMEM,
         "Delete table[L2Xm]: Modfifo full\n"},
        {"parity lookup", [] { chip::l2hash::failParity(1, 0x81); }, kLookup, -1, DK_CM_ERR,
         "Lookup table[L2Xm]: Parity Error Index %d Bucket Bitmap 0x00000081\n"},
        {"parity insert", [] { chip::l2hash::failParity(1, 0x02); }, kInsert, -1, DK_CM_ERR,
         "Insert table[L2Xm]: Parity Error Index %d Bucket Bitmap 0x00000002\n"},
        {"parity delete", [] { chip::l2hash::failParity(1, 0x40); }, kDelete, -1, DK_CM_ERR,
         "Delete table[L2Xm]: Parity Error Index %d Bucket Bitmap 0x00000040\n"},
        {"reply lookup", [] { chip::l2hash::badReply(1); }, kLookup, -1, DK_CM_ERR,
         "soc_fb_l2x_bank_lookup: invalid S-Channel reply, expected L2_LOOKUP_ACK_MSG:\n"},
        {"reply insert", [] { chip::l2hash::badReply(1); }, kInsert, -1, DK_CM_ERR,
         "soc_fb_l2x_bank_insert: invalid S-Channel reply, expected L2_INSERT_ACK_MSG:\n"},
        {"reply delete", [] { chip::l2hash::badReply(1); }, kDelete, -1, DK_CM_ERR,
         "soc_fb_l2x_bank_delete: invalid S-Channel reply, expected L2_DELETE_ACK_MSG:\n"},
        {"timeout lookup", [] { chip::switchChip().hangSchan(1); }, kLookup, -9, 0, nullptr},
        {"timeout insert", [] { chip::switchChip().hangSchan(1); }, kInsert, -9, 0, nullptr},
    };
    uint32_t e[3];
    entry(e, 0x001122334455ull, 9);
    ASSERT_EQ(soc_fb_l2x_insert(0, e), 0);  // present, so only the fault can fail the delete
    char text[160];
    for (const Case &c : cases) {
        soctest::clearMessages();
        c.fault();
        uint32_t found[3];
        int index = 0;
        int rv = c.op == kLookup   ? soc_fb_l2x_lookup(0, e, found, &index)
                 : c.op == kInsert ? soc_fb_l2x_insert(0, e)
                                   : soc_fb_l2x_delete(0, e);
        EXPECT_EQ(rv, c.rv) << c.name;
        if (c.text != nullptr) {
            // Bucket times eight is the index a parity message names. Texts without a %d simply
            // ignore the extra argument.
            std::snprintf(text, sizeof(text), c.text,
                          int(soc_l2x_software_hash(0, FB_HASH_CRC32_LOWER, e)) * 8);
            // Searches for the text instead of comparing the whole log, so other messages of the
            // same class do not fail the case.
            EXPECT_NE(soctest::messagesOf(c.cls).find(text), std::string::npos)
                << c.name << ": " << allText();
        }
        // Removes whatever the operation did not use up, so that the next lookup cannot fail
        // because of it.
        chip::switchChip().clearFaults();
        // The entry is still there after each failed exchange.
        ASSERT_EQ(soc_fb_l2x_lookup(0, e, found, &index), 0) << c.name;
    }
}

TEST_F(L2xTest, ClearAndValidCount) {
    // The last entry alone valid counts 1.
    uint32_t e[3];
    entry(e, 0x0a0b0c0d0e0full, 4000);
    // Written straight to the last row, past the hash, to show that the count reaches the end of
    // the table.
    ASSERT_EQ(soc_mem_write(0, L2Xm, COPYNO_ALL, 8191, e), 0);
    uint64_t dmas = chip::switchChip().tableTransfers(chip::TableEngines::kTableDma);
    EXPECT_EQ(soc_l2x_entries(0), 1);
    // The whole table is counted with a single table DMA.
    EXPECT_EQ(chip::switchChip().tableTransfers(chip::TableEngines::kTableDma), dmas + 1);

    for (uint64_t mac = 1; mac <= 20; ++mac) {
        // The keys are addresses 0x100 to 0x1400 in steps of 0x100, with VLANs 1 to 20, so no two
        // are the same.
        entry(e, mac << 8, int(mac));
        ASSERT_EQ(soc_fb_l2x_insert(0, e), 0);
        // The tree is fed by hand through the callback. The row written directly above gets no
        // such call, which is why the table counts 21 and the tree 20.
        soc_l2x_shadow_callback(0, nullptr, e, nullptr);
    }
    EXPECT_EQ(soc_l2x_entries(0), 21);
    EXPECT_EQ(shr_avl_count(SOC_CONTROL(0)->arlShadow), 20);

    // 8192 entries in chunks of 64: 128 reads by table DMA, every entry written back empty.
    dmas = chip::switchChip().tableTransfers(chip::TableEngines::kTableDma);
    ASSERT_EQ(soc_fb_l2x_delete_all(0), 0);
    EXPECT_EQ(chip::switchChip().tableTransfers(chip::TableEngines::kTableDma), dmas + 128);
    EXPECT_EQ(soc_l2x_entries(0), 0);
    EXPECT_EQ(shr_avl_count(SOC_CONTROL(0)->arlShadow), 0);
    // Preset to nonzero so that the zeros checked below must come from the read.
    uint32_t row[3] = {1, 1, 1};
    ASSERT_EQ(soc_mem_read(0, L2Xm, COPYNO_ALL, 8191, row), 0);
    EXPECT_EQ(row[0] | row[1] | row[2], 0u);
    uint32_t found[3];
    int index = 0;
    // At this point e still holds the last key inserted, so the lookup covers an entry that was
    // there before the clear.
    EXPECT_EQ(soc_fb_l2x_lookup(0, e, found, &index), -7);

    // A failed chunk read ends the clear with its code.
    chip::switchChip().tableEngineFail(chip::TableEngines::kTableDma, 1);
    EXPECT_LT(soc_fb_l2x_delete_all(0), 0);
    // The first fault ended with the clear, so the count needs one of its own.
    chip::switchChip().tableEngineFail(chip::TableEngines::kTableDma, 1);
    EXPECT_LT(soc_l2x_entries(0), 0);
}

TEST_F(L2xTest, KeyOrderAndWholeEntryOrder) {
    uint32_t a[3], b[3];
    // The VLAN is compared before the address: the highest address in VLAN 1 still sorts below
    // address 0 in VLAN 2.
    entry(a, 0xffffffffffffull, 1);
    entry(b, 0, 2);
    EXPECT_LT(soc_l2x_entry_compare_key(0, a, b), 0);
    EXPECT_GT(soc_l2x_entry_compare_key(0, b, a), 0);
    entry(b, 0xffffffffffffull, 1);
    EXPECT_EQ(soc_l2x_entry_compare_key(0, a, b), 0);
    // A bit outside the key leaves the key comparison equal and shows up in the whole-entry
    // comparison alone.
    soc_mem_field32_set(0, L2Xm, b, STATIC_BITf, 1);
    EXPECT_EQ(soc_l2x_entry_compare_key(0, a, b), 0);
    EXPECT_LT(soc_l2x_entry_compare_all(0, a, b), 0);
    EXPECT_GT(soc_l2x_entry_compare_all(0, b, a), 0);
    // The MAC address compares by its first octet first.
    entry(a, 0x010000000000ull, 1);
    // The last five octets are all greater here, so an order that began at the other end would
    // turn the result round.
    entry(b, 0x00ffffffffffull, 1);
    EXPECT_GT(soc_l2x_entry_compare_key(0, a, b), 0);
}

TEST_F(L2xTest, ShadowTreeFollowsTheCallback) {
    soc_control_t *s = SOC_CONTROL(0);
    ASSERT_NE(s->arlShadow, nullptr);
    ASSERT_NE(s->arlShadowMutex, nullptr);
    // The capacity matches the 8192 rows of the table, so the tree has room for a full one.
    EXPECT_EQ(s->arlShadow->capacity, 8192);
    uint32_t a[3], b[3], a2[3];
    entry(a, 0x10, 1);
    entry(b, 0x20, 1);
    // The same key as a with the static bit added, so that the old and the new entry can be told
    // apart in the tree.
    entry(a2, 0x10, 1);
    soc_mem_field32_set(0, L2Xm, a2, STATIC_BITf, 1);
    soc_l2x_shadow_callback(0, nullptr, a, nullptr);
    soc_l2x_shadow_callback(0, nullptr, b, nullptr);
    EXPECT_EQ(shr_avl_count(s->arlShadow), 2);
    soc_l2x_shadow_callback(0, a, a2, nullptr);  // a change: out, then in
    EXPECT_EQ(shr_avl_count(s->arlShadow), 2);
    uint32_t first[3];
    // Both entries are in VLAN 1, so the lower address comes first. Comparing the whole entry
    // shows that the tree holds the new data and not the old.
    ASSERT_EQ(shr_avl_lookup_min(s->arlShadow, first), 0);
    EXPECT_EQ(soc_l2x_entry_compare_all(0, first, a2), 0);
    soc_l2x_shadow_callback(0, b, nullptr, nullptr);
    EXPECT_EQ(shr_avl_count(s->arlShadow), 1);
}

TEST_F(L2xTest, NoShadowWithoutL2xmsgAvl) {
    soctest::ScopedConfig cfg;
    // The property is read during attach, so it is set first and the unit attached again. The
    // shadow made by SetUp would otherwise still be there.
    cfg.set("l2xmsg_avl", "0");
    attach();
    EXPECT_EQ(SOC_CONTROL(0)->arlShadow, nullptr);
    EXPECT_EQ(SOC_CONTROL(0)->arlShadowMutex, nullptr);
    uint32_t a[3];
    entry(a, 0x10, 1);
    soc_l2x_shadow_callback(0, nullptr, a, nullptr);  // nothing to keep
}

// Over the family's own age timer: aging (on at reset, 300 seconds) is off while frozen.
TEST_F(L2xTest, FreezeTurnsTheChipsAgingOffAndBack) {
    uint32_t addr = soc_reg_addr(0, L2_AGE_TIMERr, REG_ANY_PORT, 0);
    // Reads the register anew on each call, so the checks see what the chip holds now.
    auto timer = [&](uint32_t field) {
        uint32_t v = 0;
        EXPECT_EQ(soc_reg32_read(0, addr, &v), 0);
        return soc_reg_field_get(0, L2_AGE_TIMERr, v, field);
    };
    ASSERT_EQ(timer(AGE_ENAf), 1u);
    ASSERT_EQ(timer(AGE_VALf), 300u);
    ASSERT_EQ(soc_l2x_freeze(0), 0);
    EXPECT_EQ(timer(AGE_ENAf), 0u);
    // The interval survives the freeze, which clears the enable alone.
    EXPECT_EQ(timer(AGE_VALf), 300u);
    ASSERT_EQ(soc_l2x_thaw(0), 0);
    EXPECT_EQ(timer(AGE_ENAf), 1u);
    EXPECT_EQ(timer(AGE_VALf), 300u);
}

// The age timer as a fake family function, so that freeze and thaw can be watched.
struct FakeAge {
    int sec = 300;
    int ena = 1;
    // Every set call in order, so a test can also prove that none was made.
    std::vector<std::pair<int, int>> sets;
};
// The family functions are plain pointers without a user argument, so the fakes reach their state
// through this one static object.
FakeAge &fakeAge() {
    static FakeAge a;
    return a;
}
int fakeAgeGet(int, int *sec, int *ena) {
    *sec = fakeAge().sec;
    *ena = fakeAge().ena;
    return 0;
}
int fakeAgeSet(int, int sec, int ena) {
    fakeAge().sec = sec;
    fakeAge().ena = ena;
    fakeAge().sets.push_back({sec, ena});
    return 0;
}

// Puts the two fake age functions into a copy of the family's function table, so that the other
// functions keep working on the model.
class L2xFreezeTest : public L2xTest {
  protected:
    void SetUp() override {
        L2xTest::SetUp();
        // The static state outlives each test, so it goes back to aging on, 300 seconds and no
        // recorded calls.
        fakeAge() = FakeAge{};
        funs_ = *SOC_CONTROL(0)->chip_funs;
        funs_.age_timer_get = fakeAgeGet;
        funs_.age_timer_set = fakeAgeSet;
        saved_ = SOC_CONTROL(0)->chip_funs;
        // From here the unit points into this fixture, so funs_ must live until TearDown puts the
        // old pointer back.
        SOC_CONTROL(0)->chip_funs = &funs_;
    }
    void TearDown() override {
        // Restored before the base teardown so that it runs with the family's own functions.
        SOC_CONTROL(0)->chip_funs = saved_;
        L2xTest::TearDown();
    }
    static int cml(int port) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        EXPECT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, port, e), 0);
        return int(soc_mem_field32_get(0, PORT_TABm, e, CMLf));
    }
    static void setCml(int port, int value) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        ASSERT_EQ(soc_mem_read(0, PORT_TABm, COPYNO_ALL, port, e), 0);
        soc_mem_field32_set(0, PORT_TABm, e, CMLf, uint32_t(value));
        ASSERT_EQ(soc_mem_write(0, PORT_TABm, COPYNO_ALL, port, e), 0);
    }
    soc_functions_t funs_{};
    const soc_functions_t *saved_ = nullptr;
};

TEST_F(L2xFreezeTest, NestedFreezeKeepsLearningOffUntilTheLastThaw) {
    const soc_ptype_t &ether = SOC_INFO(0).ether;
    ASSERT_GE(ether.num, 3);
    // The names give the learn mode that each port starts with: 1, 4 and 0.
    int p1 = ether.port[0], p4 = ether.port[1], p0 = ether.port[2];
    setCml(p1, 1);
    setCml(p4, 4);
    setCml(p0, 0);
    int saved = 0;
    // Code -11 is the answer while nothing is frozen, since no saved modes exist then.
    EXPECT_EQ(soc_l2x_frozen_cml_get(0, p1, &saved), -11);

    // The freeze turns modes 0 and 4 into 2 and leaves 1 as it is. The age timer is disabled with
    // its interval kept.
    ASSERT_EQ(soc_l2x_freeze(0), 0);
    EXPECT_EQ(cml(p1), 1);
    EXPECT_EQ(cml(p4), 2);
    EXPECT_EQ(cml(p0), 2);
    EXPECT_EQ(fakeAge().ena, 0);
    EXPECT_EQ(fakeAge().sec, 300);

    // The same thread may freeze again without blocking. The thaw that follows ends this inner
    // freeze, and the ports and the timer stay as they were.
    ASSERT_EQ(soc_l2x_freeze(0), 0);
    ASSERT_EQ(soc_l2x_thaw(0), 0);
    EXPECT_EQ(cml(p4), 2);  // still frozen
    EXPECT_EQ(fakeAge().ena, 0);

    // A learn mode set while frozen is recorded and written at the thaw.
    int repl = -1;
    ASSERT_EQ(soc_l2x_frozen_cml_set(0, p1, 4, &repl), 0);
    // The replacement is the mode to use until the thaw: 4 gives 2, the same change that the
    // freeze made on the second port.
    EXPECT_EQ(repl, 2);
    ASSERT_EQ(soc_l2x_frozen_cml_get(0, p1, &saved), 0);
    EXPECT_EQ(saved, 4);
    // SOC_MAX_NUM_PORTS is one past the last valid port and -1 is below the first, and both give
    // -18.
    EXPECT_EQ(soc_l2x_frozen_cml_set(0, SOC_MAX_NUM_PORTS, 4, &repl), -18);
    EXPECT_EQ(soc_l2x_frozen_cml_get(0, -1, &saved), -18);

    ASSERT_EQ(soc_l2x_thaw(0), 0);
    // The port comes back with the recorded 4 and not with the 1 it had before the freeze.
    EXPECT_EQ(cml(p1), 4);
    EXPECT_EQ(cml(p4), 4);
    EXPECT_EQ(cml(p0), 0);
    EXPECT_EQ(fakeAge().ena, 1);
    EXPECT_EQ(fakeAge().sec, 300);
    // The outer thaw ended the freeze, so a mode can no longer be recorded.
    EXPECT_EQ(soc_l2x_frozen_cml_set(0, p1, 1, nullptr), -11);

    // A thaw without a freeze changes nothing.
    size_t sets = fakeAge().sets.size();
    // A stray thaw is refused before it reaches the timer, as the unchanged number of set calls
    // shows.
    EXPECT_EQ(soc_l2x_thaw(0), -11);
    EXPECT_EQ(fakeAge().sets.size(), sets);
    EXPECT_EQ(cml(p4), 4);
}

// Another thread's freeze waits for the outermost thaw of the thread that froze first.
struct SecondFreezer {
    sal_sem_id done = sal_sem_create("done", 1, 0);
    // Set in the other thread after its freeze returned 0, so 0 means that it is still waiting or
    // that its freeze failed.
    volatile int frozen = 0;
    ~SecondFreezer() { sal_sem_destroy(done); }
    static void main(void *arg) {
        auto *f = static_cast<SecondFreezer *>(arg);
        if (soc_l2x_freeze(0) == 0) {
            f->frozen = 1;
            soc_l2x_thaw(0);
        }
        // Given on either path, so a failed freeze shows up as frozen at 0 instead of a test that
        // waits in vain.
        sal_sem_give(f->done);
    }
};

TEST_F(L2xFreezeTest, OtherThreadsFreezeWaitsForTheOutermostThaw) {
    SecondFreezer second;
    ASSERT_EQ(soc_l2x_freeze(0), 0);
    ASSERT_EQ(soc_l2x_freeze(0), 0);
    int self = 0;
    taskPriorityGet(taskIdSelf(), &self);
    // Above this thread's priority: it runs at once, up to where it waits.
    ASSERT_NE(sal_thread_create("freezer", 16384, self - 1, SecondFreezer::main, &second),
              SAL_THREAD_ERROR);
    EXPECT_EQ(second.frozen, 0);
    // The depth falls from two to one, and the other thread must go on waiting.
    ASSERT_EQ(soc_l2x_thaw(0), 0);
    EXPECT_EQ(second.frozen, 0);
    ASSERT_EQ(soc_l2x_thaw(0), 0);
    // Waiting for done, and not just reading frozen after the thaw, lets the other thread finish
    // its own freeze and thaw first.
    ASSERT_EQ(sal_sem_take(second.done, 5000000), 0);
    EXPECT_EQ(second.frozen, 1);
}

// With aging off beforehand neither call may write the timer. A thaw that set the enable
// regardless would switch on aging that was off.
TEST_F(L2xFreezeTest, AgingOffStaysOff) {
    fakeAge().ena = 0;
    ASSERT_EQ(soc_l2x_freeze(0), 0);
    ASSERT_EQ(soc_l2x_thaw(0), 0);
    EXPECT_TRUE(fakeAge().sets.empty());
}

TEST_F(L2xFreezeTest, PortAgeThatNeverCompletesTimesOutThawed) {
    soctest::ScopedConfig cfg;
    // A short limit, 20000 microseconds, keeps the wait for a pass that does not complete brief.
    cfg.set("arl_clean_timeout_usec", "20000");
    EXPECT_EQ(chip::switchChip().faultCommand({"chip-fault", "l2-age-hang"}), "l2-age-hang 1");
    const int port = SOC_INFO(0).ether.port[0];
    setCml(port, 4);
    uint32_t control = 0;
    soc_reg_field_set(0, PER_PORT_AGE_CONTROLr, &control, TGID_PORTf, 5);
    // The complete bit is set on purpose. It must read 0 afterwards, which shows that the pass
    // clears it before starting and does not take an old one for its own result.
    soc_reg_field_set(0, PER_PORT_AGE_CONTROLr, &control, COMPLETEf, 1);
    // Code -9 is the timeout, the same code as for a hung S-Channel exchange.
    EXPECT_EQ(soc_l2x_port_age(0, control), -9);
    uint32_t value = 0;
    ASSERT_EQ(soc_reg32_read(0, soc_reg_addr(0, PER_PORT_AGE_CONTROLr, REG_ANY_PORT, 0), &value),
              0);
    // The start bit was not in the control word, so the port age call added it. It is still set
    // because the pass did not finish.
    EXPECT_EQ(soc_reg_field_get(0, PER_PORT_AGE_CONTROLr, value, STARTf), 1u);
    EXPECT_EQ(soc_reg_field_get(0, PER_PORT_AGE_CONTROLr, value, COMPLETEf), 0u);
    EXPECT_EQ(soc_reg_field_get(0, PER_PORT_AGE_CONTROLr, value, TGID_PORTf), 5u);
    int saved = 0;
    EXPECT_EQ(soc_l2x_frozen_cml_get(0, 1, &saved), -11);  // thawed again
    EXPECT_EQ(fakeAge().ena, 1);
    // The learn mode is back at 4, so the failed pass also undid its freeze on the ports.
    EXPECT_EQ(cml(port), 4);
    // The fault was for one pass: the next completes.
    EXPECT_EQ(soc_l2x_port_age(0, control), 0);
}

}  // namespace
