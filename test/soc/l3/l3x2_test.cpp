// The L3 entry table on the L3 test chip: the chip's bank commands, the insert that packs a
// bucket for a wide entry, the views of entries and the entry hashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soc/error.h"
#include "soc/hash/hash.h"
#include "soc/hash/l3.h"
#include "soc/l3x.h"
#include "soc/mem_census.h"
#include "soc/mem_search.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/soc/l3/l3_entry_fixture.h"

namespace {

using l3test::Entry;
using l3test::ip4;
using l3test::ip6;
using l3test::ip6mc;

class L3x2Test : public l3test::L3EntryTest {};

// Every view's entry goes to the bucket the driver's hash gives, under each selection and in
// each bank; the lookup finds it there with its index in its view.
TEST_F(L3x2Test, ChipAndDriverAgreeOnBuckets) {
    Entry mc(L3_ENTRY_IPV4_MULTICASTm);
    mc.set(VALIDf, 1)
        .set(IPMCf, 1)
        .set(GROUP_IP_ADDRf, 0xe0000001u)
        .set(SOURCE_IP_ADDRf, 0x0a000001u);
    mc.set(VLAN_IDf, 12).set(VRF_IDf, 3).set(L3MC_INDEXf, 9);
    const std::vector<Entry> entries = {ip4(0x0a000001u), ip4(0xc0a80001u, 5), mc,
                                        ip6(0x20010db8u, 7), ip6mc(0x41)};
    for (int sel = 0; sel < 6; ++sel) {
        setHashSelect(uint32_t(sel));
        for (const Entry &in : entries) {
            Entry e = in;
            const int width = 8192 / (SOC_MEM_INDEX_MAX(0, e.mem) + 1);
            const int bucket = soc_fb_l3x2_entry_hash(0, e.w);
            ASSERT_GE(bucket, 0);
            EXPECT_EQ(soc_fb_l3x_entry_hash(0, sel, e.w), bucket);
            ASSERT_EQ(soc_fb_l3x_insert(0, e.w), 0) << sel << " " << e.mem;
            Entry found(e.mem);
            int index = -2;
            ASSERT_EQ(soc_fb_l3x_lookup(0, e.w, found.w, &index), 0) << sel << " " << e.mem;
            EXPECT_EQ(index * width / 8, bucket) << sel << " " << e.mem;
            for (int i = 0; i < (soc_mem_info(0, e.mem)->bytes + 3) / 4; ++i)
                EXPECT_EQ(found.w[i], e.w[i]) << i;
            ASSERT_EQ(soc_fb_l3x_delete(0, e.w), 0);
            EXPECT_EQ(soc_fb_l3x_lookup(0, e.w, found.w, &index), SOC_E_NOT_FOUND);
            EXPECT_EQ(index, -1);
        }
    }
    // A bank of its own selection: bank 1 hashes under L3_AUX_HASH_CONTROL while enabled.
    setHashSelect(0);
    uint32_t aux = 0;
    soc_reg_field_set(0, L3_AUX_HASH_CONTROLr, &aux, ENABLEf, 1);
    soc_reg_field_set(0, L3_AUX_HASH_CONTROLr, &aux, HASH_SELECTf, 2);
    ASSERT_EQ(soc_reg_write_all_blocks(0, L3_AUX_HASH_CONTROLr, aux), 0);
    Entry e = ip4(0x0a0b0c0du);
    const int b1 = soc_fb_l3x_bank_entry_hash(0, 1, e.w);
    EXPECT_EQ(b1, soc_fb_l3x_entry_hash(0, 2, e.w));
    EXPECT_EQ(soc_fb_l3x_bank_entry_hash(0, 0, e.w), 0);
    ASSERT_EQ(soc_fb_l3x_bank_insert(0, 1, e.w), 0);
    Entry found(e.mem);
    int index = -2;
    ASSERT_EQ(soc_fb_l3x_bank_lookup(0, 1, e.w, found.w, &index), 0);
    EXPECT_EQ(index / 8, b1);
}

// The key of each view as the hash takes it: fields from bit 0 upward, the VRF last, whole
// bytes with the padding at bit 0.
TEST_F(L3x2Test, EntryKeys) {
    uint8_t key[34] = {};
    Entry e = ip4(0x04030201u, 0x3f);
    ASSERT_EQ(soc_fb_l3x_base_entry_to_key(0, e.w, key), 40);
    // 38 bits shifted up by 2: the address from bit 2, the VRF from bit 34.
    const uint64_t k = uint64_t(key[0]) | uint64_t(key[1]) << 8 | uint64_t(key[2]) << 16 |
                       uint64_t(key[3]) << 24 | uint64_t(key[4]) << 32;
    EXPECT_EQ(k, uint64_t(0x04030201u) << 2 | uint64_t(0x3f) << 34);
    EXPECT_EQ(soc_fb_l3x_base_entry_to_key(0, ip6(1).w, key), 136);
    EXPECT_EQ(soc_fb_l3x_base_entry_to_key(0, ip6mc(1).w, key), 272);
    Entry mc(L3_ENTRY_IPV4_MULTICASTm);
    mc.set(VALIDf, 1).set(IPMCf, 1);
    EXPECT_EQ(soc_fb_l3x_base_entry_to_key(0, mc.w, key), 88);
    // The low bits of the key itself drop the padding again.
    SOC_CONTROL(0)->hash_mask_l3 = 0;
    EXPECT_EQ(soc_fb_l3x_entry_hash(0, FB_HASH_LSB, e.w), int(0x0201u & 1023u));
}

TEST_F(L3x2Test, RefusedLookupAndParityError) {
    setHashSelect(0);
    Entry e = ip4(0x0a000001u);
    Entry found(e.mem);
    int index = 5;
    EXPECT_EQ(soc_fb_l3x_lookup(0, e.w, found.w, &index), SOC_E_NOT_FOUND);
    EXPECT_EQ(index, -1);
    // Without the parity feature a parity failure is a miss too.
    EXPECT_EQ(chip::switchChip().faultCommand({"chip-fault", "l3-parity", "0x3"}), "l3-parity 1");
    EXPECT_EQ(soc_fb_l3x_lookup(0, e.w, found.w, &index), SOC_E_NOT_FOUND);
    feature(soc_feature_l3x_parity);
    ASSERT_EQ(soc_fb_l3x_insert(0, e.w), 0);
    EXPECT_EQ(chip::switchChip().faultCommand({"chip-fault", "l3-parity", "0x3"}), "l3-parity 1");
    soctest::clearMessages();
    index = 5;
    EXPECT_EQ(soc_fb_l3x_lookup(0, e.w, found.w, &index), SOC_E_INTERNAL);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "Lookup table[L3_ENTRY_XXX]: Parity Error Index 0 Bucket Bitmap 0x00000003\n");
    // A parity error on insert and delete.
    const struct {
        const char *name;
        int (*op)(int, uint32_t *);
        const char *text;
    } ops[] = {
        {"insert", soc_fb_l3x_insert,
         "Insert table[L3_ENTRY_XXX]: Parity Error Index 0 Bucket Bitmap 0x00000005\n"},
        {"delete", soc_fb_l3x_delete,
         "Delete table[L3_ENTRYm]: Parity Error Index 0 Bucket Bitmap 0x00000005\n"},
    };
    for (const auto &o : ops) {
        chip::switchChip().faultCommand({"chip-fault", "l3-parity", "5"});
        soctest::clearMessages();
        EXPECT_EQ(o.op(0, e.w), SOC_E_INTERNAL) << o.name;
        EXPECT_EQ(soctest::messagesOf(DK_CM_ERR), o.text) << o.name;
    }
    ASSERT_EQ(soc_fb_l3x_lookup(0, e.w, found.w, &index), 0);
}

TEST_F(L3x2Test, RefusedDeleteIsAFailure) {
    Entry e = ip4(0x0a000001u);
    soctest::clearMessages();
    EXPECT_EQ(soc_fb_l3x_delete(0, e.w), SOC_E_FAIL);
    EXPECT_NE(soctest::messagesOf(DK_CM_SOCMEM).find("Delete table[L3_ENTRYm]: Not found\n"),
              std::string::npos);
}

// Under selection 0 every entry goes to bucket 0.
TEST_F(L3x2Test, FullBucketRefusesWithoutPacking) {
    setHashSelect(0);
    draw(0, "abcdefgh");
    Entry ninth = ip4('i');
    soctest::clearMessages();
    uint64_t s0 = starts();
    EXPECT_EQ(soc_fb_l3x_insert(0, ninth.w), SOC_E_FULL);
    EXPECT_EQ(starts() - s0, 1u);  // the bank insert alone: a single slot is never packed for
    EXPECT_EQ(soctest::messagesOf(DK_CM_SOCMEM), "Insert table[L3_ENTRY_XXX]: hash bucket full\n");
    // Seven slots taken: too few for a group of four, refused after one read of the bucket.
    draw(0, "abcdefg.");
    ASSERT_EQ(soc_mem_write(0, L3_ENTRY_IPV4_UNICASTm, COPYNO_ALL, 7,
                            soc_mem_info(0, L3_ENTRY_IPV4_UNICASTm)->null_entry),
              0);
    EXPECT_EQ(soc_fb_l3x_insert(0, ip6mc('M').w), SOC_E_FULL);
    EXPECT_EQ(bucket(0), "abcdefg.");
    // The same for two slots among one free.
    EXPECT_EQ(soc_fb_l3x_insert(0, ip6('P').w), SOC_E_FULL);
    EXPECT_EQ(bucket(0), "abcdefg.");
    EXPECT_EQ(soc_fb_l3x_insert(0, ninth.w), 0);
    EXPECT_EQ(bucket(0), "abcdefgi");
}

// Packing a bucket for `need` slots: images before and after.
TEST_F(L3x2Test, PackingMovesEntriesFromTheEndToAlignedOffsets) {
    const struct {
        const char *before;
        int need;
        const char *after;
    } cases[] = {
        {"a.b.....", 2, "ab......"},
        {".a.b.c.d", 2, "dacb...."},  // the last entries fill the holes first
        {"ab....cd", 2, "ab....cd"},  // an aligned hole at 2: nothing moves
        {"....abcd", 4, "....abcd"},  // a hole at 0
        {"a.....BB", 4, "a.BB...."},  // a pair moves to an even offset only
        {"a.BB....", 2, "a.BB...."},  // nothing fits the odd hole
        {".aBB.c..", 4, "caBB...."},
        {"#MMMM.a.b", 2, "MMMMba.."},  // a group of four stays
    };
    for (const auto &c : cases) {
        const int first = 8 * 40;
        for (int s = first; s < first + 8; ++s) {
            ASSERT_EQ(soc_mem_write(0, L3_ENTRY_ONLYm, COPYNO_ALL, s,
                                    soc_mem_info(0, L3_ENTRY_ONLYm)->null_entry),
                      0);
        }
        draw(first, c.before);
        uint32_t image[8 * SOC_MAX_MEM_WORDS] = {};
        soc_l3x_bucket_entry_t records[8] = {};
        soc_l3x_bucket_info_t info{0, 0, 0, -1, 0, records};
        ASSERT_EQ(_soc_l3x_mem_range_read(0, L3_ENTRY_IPV4_UNICASTm, first, 8, image, &info), 0);
        ASSERT_EQ(_soc_l3x_mem_bucket_pack(0, image, &info, c.need), 0) << c.before;
        EXPECT_EQ(bucket(first), c.after) << c.before << " need " << c.need;
    }
}

// The chip refuses a pair in a bucket with four free slots but no free even pair; the insert
// packs the bucket and tries again.
TEST_F(L3x2Test, InsertPacksTheBucketForAWideEntry) {
    setHashSelect(0);
    draw(0, ".a.b.c.d");
    Entry v6 = ip6('P');
    ASSERT_EQ(soc_fb_l3x_insert(0, v6.w), 0);
    EXPECT_EQ(bucket(0), "dacbPP..");
    Entry found(v6.mem);
    int index = -1;
    ASSERT_EQ(soc_fb_l3x_lookup(0, v6.w, found.w, &index), 0);
    EXPECT_EQ(index, 2);
    for (char c : std::string("abcd")) {
        Entry e = ip4(uint8_t(c));
        EXPECT_EQ(soc_fb_l3x_lookup(0, e.w, found.w, &index), 0) << c;
    }
}

// An IPv6 route of the 28-byte view and an IPv6 group of the 56-byte view, every address bit
// of them distinct, moved in their bucket (the insert's pack, the pack's shift) and read back
// word for word: the group's source address ends in its last two words.
TEST_F(L3x2Test, FullWidthIpv6EntriesMoveWhole) {
    ASSERT_EQ(soc_mem_info(0, L3_ENTRY_IPV6_UNICASTm)->bytes, 28);
    ASSERT_EQ(soc_mem_info(0, L3_ENTRY_IPV6_MULTICASTm)->bytes, 56);
    ASSERT_GE(SOC_MAX_MEM_BYTES, 56);  // an entry image holds the widest view
    setHashSelect(0);
    Entry route(L3_ENTRY_IPV6_UNICASTm);
    route.set(VALID_0f, 1).set(VALID_1f, 1).set(V6_0f, 1).set(V6_1f, 1);
    route
        .set64(IP_ADDR_LWR_64f, 0x9abcde50'13579bdfull)  // 'P' in each slot's mark
        .set64(IP_ADDR_UPR_64f, 0xf0e1d250'2468ace1ull)
        .set(NEXT_HOP_INDEX_0f, 0x2a5)
        .set(NEXT_HOP_INDEX_1f, 0x15a);
    Entry group(L3_ENTRY_IPV6_MULTICASTm);
    for (soc_field_t f : {VALID_0f, VALID_1f, VALID_2f, VALID_3f, V6_0f, V6_1f, V6_2f, V6_3f,
                          IPMC_0f, IPMC_1f, IPMC_2f, IPMC_3f}) {
        group.set(f, 1);
    }
    group
        .set64(GROUP_IP_ADDR_LWR_64f, 0x8badf047'0ddba11cull)  // 'G'
        .set64(GROUP_IP_ADDR_UPR_56f, 0x00ff3c47'deadbeefull)
        .set64(SOURCE_IP_ADDR_LWR_64f, 0x7e57ab47'c0ffee01ull)
        .set64(SOURCE_IP_ADDR_UPR_64f, 0xfeedfa47'cafed00dull)
        .set(VLAN_ID_0f, 0xabc)
        .set(VLAN_ID_3f, 0x5a3)
        .set(L3MC_INDEX_0f, 0x15)
        .set(L3MC_INDEX_3f, 0x0a);
    struct Placed {
        Entry &e;
        int words;
    };
    const Placed cases[] = {{route, 7}, {group, 14}};
    auto readsBackWhole = [](const Placed &c, int index) {
        Entry found(c.e.mem);
        int at = -1;
        ASSERT_EQ(soc_fb_l3x_lookup(0, c.e.w, found.w, &at), 0) << c.e.mem;
        EXPECT_EQ(at, index) << c.e.mem;
        Entry read(c.e.mem);
        ASSERT_EQ(soc_mem_read(0, c.e.mem, COPYNO_ALL, index, read.w), 0);
        for (int w = 0; w < c.words; ++w) {
            EXPECT_EQ(read.w[w], c.e.w[w]) << c.e.mem << " word " << w;
            EXPECT_EQ(found.w[w], c.e.w[w]) << c.e.mem << " found word " << w;
        }
    };
    // The route at the end of the bucket: the group's insert packs it down to slot 2.
    draw(0, "a");
    place(6, route);
    EXPECT_EQ(bucket(0), "a.....PP");
    ASSERT_EQ(soc_fb_l3x_insert(0, group.w), 0);
    EXPECT_EQ(bucket(0), "a.PPGGGG");
    readsBackWhole(cases[0], 1);
    readsBackWhole(cases[1], 1);
    // The bucket's front emptied, the group shifted there as a pack moves an entry.
    ASSERT_EQ(soc_fb_l3x_delete(0, route.w), 0);
    ASSERT_EQ(soc_fb_l3x_delete(0, ip4('a').w), 0);
    ASSERT_EQ(_soc_l3x_mem_bucket_entry_shift(0, group.mem, 1, 0), 0);
    EXPECT_EQ(bucket(0), "GGGG....");
    readsBackWhole(cases[1], 0);
}

TEST_F(L3x2Test, ViewOfAnEntry) {
    const struct {
        Entry e;
        soc_mem_t view;
        int width;
    } cases[] = {
        {ip4(1), L3_ENTRY_IPV4_UNICASTm, 1},
        {Entry(L3_ENTRY_IPV4_UNICASTm).set(VALIDf, 1).set(IPMCf, 1), L3_ENTRY_IPV4_MULTICASTm, 1},
        {ip6(1), L3_ENTRY_IPV6_UNICASTm, 2},
        {ip6mc(1), L3_ENTRY_IPV6_MULTICASTm, 4},
        {Entry(L3_ENTRY_IPV4_UNICASTm).set(V6f, 1).set(IPMCf, 1), -1, 1},  // VALID 0
    };
    for (const auto &c : cases) {
        soc_mem_t view = -2;
        int width = 0;
        ASSERT_EQ(_soc_l3x_entry_mem_view_get(0, L3_ENTRY_IPV4_UNICASTm, c.e.w, &view, &width), 0);
        EXPECT_EQ(view, c.view);
        EXPECT_EQ(width, c.width);
    }
    soc_mem_t view = -2;
    EXPECT_EQ(_soc_l3x_entry_mem_view_get(0, L3_ENTRY_IPV4_UNICASTm, cases[0].e.w, &view, nullptr),
              SOC_E_PARAM);
    int width = 0;
    EXPECT_EQ(_soc_l3x_entry_mem_view_get(0, L3Xm, cases[0].e.w, &view, &width), SOC_E_UNAVAIL);
}

}  // namespace

namespace {

// The chip core's keyed operations reach the L3 host tables' layers: L3X by its commands, each
// view of the L3 entry table by the bank commands.
TEST_F(L3x2Test, KeyedOperationsReachTheLayers) {
    feature(soc_feature_l3_lookup_cmd);
    uint32_t x[SOC_MAX_MEM_WORDS] = {}, found[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(0, L3Xm, x, IP_ADDRf, 0x0a010101u);
    soc_mem_field32_set(0, L3Xm, x, NEXT_HOP_INDEXf, 12);
    ASSERT_EQ(soc_mem_insert(0, L3Xm, COPYNO_ALL, x), 0);
    int index = -1;
    ASSERT_EQ(soc_mem_search(0, L3Xm, COPYNO_ALL, &index, x, found, 0), 0);
    EXPECT_EQ(soc_mem_field32_get(0, L3Xm, found, NEXT_HOP_INDEXf), 12u);
    EXPECT_EQ(soc_mem_entries(0, L3Xm, COPYNO_ALL), 1);
    ASSERT_EQ(soc_mem_delete_index(0, L3Xm, COPYNO_ALL, index), 0);
    EXPECT_EQ(soc_mem_search(0, L3Xm, COPYNO_ALL, &index, x, found, 0), SOC_E_NOT_FOUND);

    for (Entry e : {ip4(0x0a020202u), ip6('Q')}) {
        ASSERT_EQ(soc_mem_insert(0, e.mem, COPYNO_ALL, e.w), 0) << e.mem;
        Entry out(e.mem);
        ASSERT_EQ(soc_mem_search(0, e.mem, COPYNO_ALL, &index, e.w, out.w, 0), 0) << e.mem;
        ASSERT_EQ(soc_mem_delete_index(0, e.mem, COPYNO_ALL, index), 0) << e.mem;
        EXPECT_EQ(soc_mem_search(0, e.mem, COPYNO_ALL, &index, e.w, out.w, 0), SOC_E_NOT_FOUND);
        EXPECT_EQ(soc_mem_delete_index(0, e.mem, COPYNO_ALL, index < 0 ? 0 : index),
                  SOC_E_NOT_FOUND);
    }
}

}  // namespace

namespace {

// A reply with another command's opcode: -1 and the message, the table left alone.
TEST_F(L3x2Test, BadRepliesAreInternalErrors) {
    feature(soc_feature_l3_lookup_cmd);
    const struct {
        const char *name;
        int (*op)();
        const char *text;
    } cases[] = {
        {"L3X lookup",
         [] {
             uint32_t key[SOC_MAX_MEM_WORDS] = {}, out[SOC_MAX_MEM_WORDS] = {};
             int index = 0;
             return soc_l3x_lookup(0, key, out, &index);
         },
         "soc_l3x_lookup: invalid S-Channel reply, expected READ_MEMORY_ACK:\n"},
        {"bank lookup",
         [] {
             Entry e = ip4(1), out(e.mem);
             int index = 0;
             return soc_fb_l3x_bank_lookup(0, 0, e.w, out.w, &index);
         },
         "soc_fb_l3x_lookup: invalid S-Channel reply, expected L3X2_LOOKUP_ACK_MSG:\n"},
        {"bank insert",
         [] {
             Entry e = ip4(1);
             return soc_fb_l3x_insert(0, e.w);
         },
         "soc_fb_l3x_insert: invalid S-Channel reply, expected L3_INSERT_DONE_MSG:\n"},
        {"bank delete",
         [] {
             Entry e = ip4(1);
             return soc_fb_l3x_delete(0, e.w);
         },
         "soc_fb_l3x_lookup: invalid S-Channel reply, expected L3_DELETE_DONE_MSG:\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(chip::switchChip().faultCommand({"chip-fault", "l3-bad-reply"}),
                  "l3-bad-reply 1");
        soctest::clearMessages();
        EXPECT_EQ(c.op(), SOC_E_INTERNAL) << c.name;
        EXPECT_EQ(soctest::messagesOf(DK_CM_ERR).rfind(c.text, 0), 0u) << c.name;
    }
    EXPECT_EQ(bucket(0), "........");
}

}  // namespace
