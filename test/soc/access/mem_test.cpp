// Table entry fields: bit layout at word boundaries and across them, fields wider than a word,
// reversed fields, the checks of values too wide, missing fields, MAC and IPv6 forms, data masks,
// and the same on the chip's widest entries.
#include <cstring>
#include <string>

#include "soc/error.h"
#include "soc/mem.h"
#include "test/soc/access/access_fixture.h"

namespace {

using accesstest::assertions;

// Field ids of a hand-made table.
constexpr soc_field_t kF12 = 1, kF48 = 2, kF32 = 3, kBit63 = 4, kRsv = 5, kBit0 = 6, kRev = 7,
                      kF70 = 8;

// A four-word (16-byte) table with fields at the places the cases need.
const soc_field_info_t kFields[] = {
    {kF12, 12, 28, SOCF_LE},  // across words 0 and 1
    {kF48, 48, 0, SOCF_LE},   // a MAC address at bit 0
    {kF32, 32, 32, SOCF_LE},  // exactly word 1
    {kBit63, 1, 63, 0},       // the top bit of word 1
    {kRsv, 7, 1, SOCF_LE | SOCF_RES},
    {kBit0, 1, 0, 0},
    {kRev, 6, 66, 0},         // reversed bit order
    {kF70, 70, 40, SOCF_LE},  // three value words
};
// The field count is taken from kFields, so a new row is picked up by itself. The entry is 16
// bytes, so a field has to end by bit 127; the highest one, kF70, ends at bit 40 + 70 - 1 = 109.
// Several fields overlap (kF12, kF48, kF32 and kF70 share bits 40-47 or 32-39 between them), so
// setting one can change what another reads.
const soc_mem_info_t kTable = {SOC_MEM_FLAG_VALID,
                               nullptr,
                               nullptr,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               1,
                               16,
                               sizeof(kFields) / sizeof(kFields[0]),
                               kFields};

// Tests that use only kTable need no attached unit; those that name a chip table by unit and id
// call attach() first. assertionsText() joins the failed checks recorded so far, each ended by
// ";", so an empty string means no check failed.
class MemTest : public accesstest::AccessTest {};

TEST_F(MemTest, FieldAcrossAWordBoundary) {
    // The top digit 0xa of word 0 gives value bits 0-3 and the low byte 0x23 of word 1 gives bits
    // 4-11, so 0x23 << 4 | 0xa = 0x23a. The 1 in 0x123 is entry bit 40, just past the field, and
    // must not show up in the value.
    uint32_t e[4] = {0xa0000000u, 0x123u, 0, 0};
    uint32_t v[3] = {};
    soc_meminfo_field_get(&kTable, e, kF12, v);
    EXPECT_EQ(v[0], 0x23au) << "word 0 bits 28-31 are value bits 0-3, word 1 bits 0-7 bits 4-11";
    // The field holds other bits than the new value and its neighbours are mostly ones, so a set
    // that fails to clear old bits or spills over shows. Bit 8 of word 1 is the exception, a zero
    // right above the field. Of 0xabc, the c goes to the top of word 0 and 0xab to the low byte of
    // word 1.
    uint32_t f[4] = {0x5fffffffu, 0xfffffeddu, 0xffffffffu, 0xffffffffu};
    uint32_t nv[1] = {0xabc};
    soc_meminfo_field_set(&kTable, f, kF12, nv);
    EXPECT_EQ(f[0], 0xcfffffffu);
    EXPECT_EQ(f[1], 0xfffffeabu);
    EXPECT_EQ(f[2], 0xffffffffu);
    EXPECT_EQ(assertionsText(), "");
}

TEST_F(MemTest, WordSizedAndOneBitFields) {
    // A field that starts and ends on word boundaries is its own case, because shifting a 32-bit
    // word by 32 is undefined in C++; the value must come out as word 1 unchanged.
    uint32_t e[4] = {0x11111111u, 0x89abcdefu, 0, 0};
    uint32_t v[2] = {};
    soc_meminfo_field_get(&kTable, e, kF32, v);
    EXPECT_EQ(v[0], 0x89abcdefu);
    soc_meminfo_field_get(&kTable, e, kBit63, v);
    EXPECT_EQ(v[0], 1u);
    // Only bit 63 is cleared here. All its neighbours in word 1 are ones, so a read that is off by
    // a bit would return 1.
    e[1] = 0x7fffffffu;
    v[1] = 0x5555;
    soc_meminfo_field_get(&kTable, e, kBit63, v);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0x5555u) << "a one-bit field writes only value word 0";
    uint32_t one[1] = {1};
    soc_meminfo_field_set(&kTable, e, kBit63, one);
    EXPECT_EQ(e[1], 0xffffffffu);
    uint32_t w[1] = {0x01020304u};
    // kF32 covers the bit 63 that was just set, so this set replaces it too: word 1 becomes
    // exactly the new value and word 0 stays as it was.
    soc_meminfo_field_set(&kTable, e, kF32, w);
    EXPECT_EQ(e[0], 0x11111111u);
    EXPECT_EQ(e[1], 0x01020304u);
}

TEST_F(MemTest, MacAddressLayout) {
    attach();
    // The last byte of the address goes to the lowest bits: bytes 2-5 make word 0 and bytes 0-1
    // the low half of word 1. The ones in the upper half of word 1 lie above the 48 bits and must
    // survive.
    uint32_t e[4] = {0, 0xffff0000u, 0, 0};
    const uint8_t mac[6] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    soc_meminfo_mac_addr_set(&kTable, e, kF48, mac);
    EXPECT_EQ(e[0], 0x02030405u);
    EXPECT_EQ(e[1], 0xffff0001u);
    // The same on a real table: L2X MAC_ADDR, back through the get.
    uint32_t l2[SOC_MAX_MEM_WORDS] = {};
    const uint8_t m2[6] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02};
    // A round trip alone would also pass if set and get shared the same wrong byte order, so the
    // exact layout is checked on kTable above and this part shows that the forms by unit and table
    // id agree with each other.
    soc_mem_mac_addr_set(0, L2Xm, l2, MAC_ADDRf, m2);
    uint8_t back[6] = {};
    soc_mem_mac_addr_get(0, L2Xm, l2, MAC_ADDRf, back);
    EXPECT_EQ(std::memcmp(back, m2, 6), 0);
    EXPECT_EQ(soc_mem_field_length(0, L2Xm, MAC_ADDRf), 48);
    EXPECT_EQ(assertionsText(), "");
}

TEST_F(MemTest, TooWideValuesAndForce) {
    attach();
    uint32_t e[4] = {};
    // 0x1fff has 13 bits for a 12-bit field. The failed check is recorded and the set goes on, so
    // the entry holds 0xfff; the extra bit would have landed on bit 8 of word 1, which the ~0xff
    // mask looks at.
    uint32_t big[1] = {0x1fff};
    soc_meminfo_field_set(&kTable, e, kF12, big);
    EXPECT_EQ(assertionsText(), "_soc_field_value_fit(fieldinfo, fldbuf);");
    uint32_t v[1] = {};
    soc_meminfo_field_get(&kTable, e, kF12, v);
    EXPECT_EQ(v[0], 0xfffu) << "only the field's bits are stored";
    EXPECT_EQ(e[1] & ~0xffu, 0u);
    // Recorded checks add up until they are cleared, so without this the next comparison would see
    // the earlier text as well.
    assertions().clear();
    // The 32-bit forms on a real 3-bit field: FP_SLICE_MAP virtual slice group 7 (bits 45-47).
    uint32_t sm[SOC_MAX_MEM_WORDS] = {};
    // Only the low three bits of 0x1f are kept, giving 7. Entry bit 45 is bit 45 - 32 = 13 of word
    // 1, hence 7 << 13.
    soc_mem_field32_set(0, FP_SLICE_MAPm, sm, VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUPf, 0x1f);
    EXPECT_EQ(assertionsText(), "_soc_field_value_fit(fieldinfo, fldbuf);");
    EXPECT_EQ(soc_mem_field32_get(0, FP_SLICE_MAPm, sm, VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUPf), 7u);
    EXPECT_EQ(sm[1], 7u << 13);
    assertions().clear();
    std::memset(sm, 0, sizeof(sm));
    // The force form stores the same cut value as the set but reports nothing, so it suits callers
    // that mean to drop the high bits. The buffer is zeroed first so that the result can't be left
    // over from the set.
    soc_mem_field32_force(0, FP_SLICE_MAPm, sm, VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUPf, 0x1f);
    EXPECT_EQ(assertionsText(), "");
    EXPECT_EQ(sm[1], 7u << 13);
    // Forcing a field wider than 32 bits is refused and writes nothing.
    uint32_t e2[4] = {};
    soc_meminfo_field32_force(&kTable, e2, kF48, 5);
    EXPECT_EQ(assertionsText(), "len <= 32;");
    EXPECT_EQ(e2[0] | e2[1], 0u);
}

TEST_F(MemTest, ValueFitChecksTheTopWordOnly) {
    // The check looks at how many bits of the value's last word belong to the field. With 4 bits,
    // 0xf fits and 0x10 does not. With 32 there are no spare bits, so any word fits. With 40, the
    // last word has 40 - 32 = 8 bits: 0xff fits and 0x100 does not, whatever the first word holds.
    const soc_field_info_t f4 = {1, 4, 0, SOCF_LE};
    const soc_field_info_t f32 = {1, 32, 0, SOCF_LE};
    const soc_field_info_t f40 = {1, 40, 0, SOCF_LE};
    uint32_t v[2] = {0xf, 0};
    EXPECT_EQ(_soc_field_value_fit(&f4, v), 1);
    v[0] = 0x10;
    EXPECT_EQ(_soc_field_value_fit(&f4, v), 0);
    v[0] = 0xffffffffu;
    EXPECT_EQ(_soc_field_value_fit(&f32, v), 1);
    v[1] = 0xff;
    EXPECT_EQ(_soc_field_value_fit(&f40, v), 1);
    v[1] = 0x100;
    EXPECT_EQ(_soc_field_value_fit(&f40, v), 0);
}

TEST_F(MemTest, MissingFieldIsReportedAndNothingIsRead) {
    attach();
    // The values are markers: a set on a missing field has to leave the entry as it is, and the
    // general get has to leave the caller's 7 in place. Only the 32-bit get has a result to give,
    // and that is 0, so a caller can't tell a missing field from a field holding 0.
    uint32_t e[SOC_MAX_MEM_WORDS] = {1, 2, 3};
    EXPECT_EQ(soc_mem_field32_get(0, VLAN_TABm, e, MAC_ADDRf), 0u);
    soc_mem_field32_set(0, VLAN_TABm, e, MAC_ADDRf, 1);
    uint32_t v[2] = {7, 7};
    soc_mem_field_get(0, VLAN_TABm, e, MAC_ADDRf, v);
    EXPECT_EQ(v[0], 7u);
    EXPECT_EQ(e[0], 1u);
    EXPECT_EQ(e[1], 2u);
    EXPECT_EQ(assertionsText(), "fieldinfo;fieldinfo;fieldinfo;");
    assertions().clear();
    // The table is checked before the field, so a table the chip lacks gives one report, about the
    // table. L2X does have MAC_ADDR, so the last call gets as far as the check of the null entry
    // buffer.
    EXPECT_EQ(soc_mem_field32_get(0, ARLm, e, MAC_ADDRf), 0u);
    EXPECT_EQ(soc_mem_field32_get(0, INVALIDm, e, MAC_ADDRf), 0u);
    EXPECT_EQ(soc_mem_field32_get(0, L2Xm, nullptr, MAC_ADDRf), 0u);
    EXPECT_EQ(assertionsText(), "SOC_MEM_IS_VALID(unit,mem);SOC_MEM_IS_VALID(unit,mem);entbuf;");
    // A length of 0 stands for a missing field as well as a missing table, so it can be used to
    // ask whether a field exists.
    EXPECT_EQ(soc_mem_field_length(0, VLAN_TABm, MAC_ADDRf), 0);
    EXPECT_EQ(soc_mem_field_length(0, ARLm, MAC_ADDRf), 0);
}

TEST_F(MemTest, ReversedAndMultiWordFields) {
    uint32_t e[4] = {};
    uint32_t v[3] = {0x21};  // 100001
    // Without SOCF_LE the field is stored with its bits turned round: value bit 5 goes to entry
    // bit 66 and value bit 0 to entry bit 71. Those are bits 2 and 7 of word 2.
    soc_meminfo_field_set(&kTable, e, kRev, v);
    // Entry bit 66 holds the value's top bit.
    EXPECT_EQ(e[2], (1u << 2) | (1u << 7));
    uint32_t back[3] = {};
    soc_meminfo_field_get(&kTable, e, kRev, back);
    EXPECT_EQ(back[0], 0x21u);
    // 0x21 reads the same in both directions, so this uneven value is what proves the reversal:
    // value bits 0 and 1 land on entry bits 71 and 70. It also shows that the set clears bit 66,
    // left from before.
    v[0] = 0x3;  // 000011: bits 70 and 71
    soc_meminfo_field_set(&kTable, e, kRev, v);
    EXPECT_EQ(e[2], (1u << 6) | (1u << 7));
    // A 70-bit field at bit 40: value words 0-2, the top one with 6 bits.
    uint32_t f[4] = {0xffffffffu, 0, 0, 0xffffffffu};
    // The field starts at bit 8 of word 1, so each value word is split 24 and 8. The low 24 bits
    // of w[0] fill the top of word 1, its high byte 0x89 and the low 24 bits of w[1] make word 2,
    // and word 3 gets 0x01 followed by the six bits of w[2] at bits 8-13.
    uint32_t w[3] = {0x89abcdefu, 0x01234567u, 0x3f};
    soc_meminfo_field_set(&kTable, f, kF70, w);
    EXPECT_EQ(f[0], 0xffffffffu);
    EXPECT_EQ(f[1], 0xabcdef00u);
    EXPECT_EQ(f[2], 0x23456789u);
    EXPECT_EQ(f[3], 0xffffff01u) << "bits 70 and up kept";
    uint32_t r[3] = {};
    soc_meminfo_field_get(&kTable, f, kF70, r);
    EXPECT_EQ(r[0], 0x89abcdefu);
    EXPECT_EQ(r[1], 0x01234567u);
    EXPECT_EQ(r[2], 0x3fu);
}

TEST_F(MemTest, DataMaskAndEntryBits) {
    attach();
    // PORT_TAB: 66 bits, of which bits 1, 2 and 13-15 are reserved.
    uint32_t m[SOC_MAX_MEM_WORDS];
    // The fill makes words the call doesn't write stand out. 66 bits take three words, the last
    // holding two bits, so m[2] is 3 and m[3] keeps the fill. In m[0] the reserved bits 0x6 and
    // 0xe000 are taken out of all ones, which leaves 0xffff1ff9.
    std::memset(m, 0xee, sizeof(m));
    soc_mem_datamask_get(0, PORT_TABm, m);
    EXPECT_EQ(m[0], 0xffff1ff9u);
    EXPECT_EQ(m[1], 0xffffffffu);
    EXPECT_EQ(m[2], 0x3u);
    EXPECT_EQ(m[3], 0xeeeeeeeeu) << "only the entry's words are written";
    EXPECT_EQ(soc_mem_entry_bits(0, PORT_TABm), 66);
    EXPECT_EQ(soc_mem_entry_bits(0, FP_SLICE_MAPm), 48);
}

TEST_F(MemTest, WidestEntriesAtFieldBoundaries) {
    attach();
    // FP_TCAM: 47-byte entries (12 words), the widest of the chip. Every field set to all ones
    // alone sets exactly its bits; the fields of each entry together read back.
    for (soc_mem_t mem : {FP_TCAMm, FP_POLICY_TABLEm, L2_USER_ENTRYm, L2Xm}) {
        const soc_mem_info_t *mi = soc_mem_info(0, mem);
        SCOPED_TRACE(soc_mem_name[mem]);
        // Sizes in bytes are rounded up to whole words: 47 bytes give (47 + 3) / 4 = 12.
        int words = (mi->bytes + 3) / 4;
        for (int i = 0; i < mi->nFields; ++i) {
            const soc_field_info_t &f = mi->fields[i];
            // The extra word leaves room for the marker even when an entry uses the full
            // SOC_MAX_MEM_WORDS.
            uint32_t e[SOC_MAX_MEM_WORDS + 1] = {};
            e[words] = 0x5a5a5a5a;  // beyond the entry
            uint32_t ones[SOC_MAX_MEM_WORDS] = {};
            // Just f.len bits are set, not whole words. A wider value would trip the width check
            // and break the empty assertionsText() expected at the end of the test.
            for (int b = 0; b < f.len; ++b) ones[b / 32] |= 1u << (b % 32);
            soc_mem_field_set(0, mem, e, f.field, ones);
            int set = 0;
            bool outside = false;
            // A count equal to the length, with no bit outside the range, means that exactly the
            // field's bits were written. All ones look the same in either bit order, so reversed
            // fields need no separate case.
            for (int b = 0; b < 32 * words; ++b) {
                bool on = (e[b / 32] >> (b % 32)) & 1u;
                set += on;
                if (on && (b < f.bp || b >= f.bp + f.len)) outside = true;
            }
            EXPECT_EQ(set, f.len) << soc_fieldnames[f.field];
            EXPECT_FALSE(outside) << soc_fieldnames[f.field];
            EXPECT_EQ(e[words], 0x5a5a5a5au);
            if (f.len <= 32) {
                // The 32-bit length is handled apart because 1u << 32 is undefined. A 3-bit field
                // gives (1 << 3) - 1 = 7.
                uint32_t expect = f.len == 32 ? 0xffffffffu : (1u << f.len) - 1;
                EXPECT_EQ(soc_mem_field32_get(0, mem, e, f.field), expect);
                soc_mem_field32_set(0, mem, e, f.field, 0);
                // No other field was set in this entry, so clearing this one must bring every word
                // back to zero; a bit left over means that set and clear disagree on the range.
                for (int w = 0; w < words; ++w) EXPECT_EQ(e[w], 0u) << soc_fieldnames[f.field];
            }
        }
    }
    // The top field of FP_TCAM reaches the last word of the entry.
    const soc_mem_info_t *tcam = soc_mem_info(0, FP_TCAMm);
    int top = 0;
    for (int i = 0; i < tcam->nFields; ++i) {
        top = std::max(top, tcam->fields[i].bp + tcam->fields[i].len);
    }
    // Word 11 starts at bit 352, so a top above 352 proves that the loop reached the last word,
    // and 47 * 8 = 376 is the end of the entry.
    EXPECT_GT(top, 32 * 11);
    EXPECT_LE(top, 47 * 8);
    EXPECT_EQ(assertionsText(), "");
}

TEST_F(MemTest, Ip6Forms) {
    attach();
    uint8_t ip6[16];
    // Byte i holds 0x10 + i, so each byte in a result tells which place in the address it came
    // from.
    for (int i = 0; i < 16; ++i) ip6[i] = uint8_t(0x10 + i);
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    // FP_TCAM's key fields are wide enough for a whole address.
    const soc_mem_info_t *tcam = soc_mem_info(0, FP_TCAMm);
    soc_field_t wide = -1;
    // Which of the wide fields is taken does not matter; the last match wins. The assertion after
    // the loop stops the test before -1 could be used as a field id.
    for (int i = 0; i < tcam->nFields; ++i) {
        if (tcam->fields[i].len >= 128) wide = tcam->fields[i].field;
    }
    ASSERT_NE(wide, -1);
    // The address is stored with its last byte lowest: value word 0 holds bytes 12-15 and value
    // word 3 holds bytes 0-3.
    soc_mem_ip6_addr_set(0, FP_TCAMm, e, wide, ip6, 0);
    uint32_t v[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(0, FP_TCAMm, e, wide, v);
    EXPECT_EQ(v[0], 0x1c1d1e1fu);
    EXPECT_EQ(v[3], 0x10111213u);
    uint8_t back[16] = {};
    soc_mem_ip6_addr_get(0, FP_TCAMm, e, wide, back, 0);
    EXPECT_EQ(std::memcmp(back, ip6, 16), 0);
    std::memset(back, 0xff, sizeof(back));
    soc_mem_ip6_addr_get(0, FP_TCAMm, e, wide, back, SOC_MEM_IP6_LOWER_ONLY);
    EXPECT_EQ(back[0], 0xff) << "the lower form writes only bytes 8-15";
    EXPECT_EQ(back[8], 0x18);
    EXPECT_EQ(back[15], 0x1f);
    std::memset(e, 0, sizeof(e));
    // The upper form puts bytes 0-7 into the low 64 bits of the field, not into bits 64-127: word
    // 1 gets bytes 0-3, word 0 gets bytes 4-7 and word 2 stays 0. Reading such an entry back as a
    // whole address would therefore give the wrong bytes.
    soc_mem_ip6_addr_set(0, FP_TCAMm, e, wide, ip6, SOC_MEM_IP6_UPPER_ONLY);
    soc_mem_field_get(0, FP_TCAMm, e, wide, v);
    EXPECT_EQ(v[0], 0x14151617u);
    EXPECT_EQ(v[1], 0x10111213u);
    EXPECT_EQ(v[2], 0u);
}

TEST_F(MemTest, PortBitmapFitAndLimits) {
    attach();
    // EGR_VLAN's port bitmaps are 54 bits wide.
    soc_field_t pbm = -1;
    const soc_mem_info_t *ev = soc_mem_info(0, EGR_VLANm);
    for (int i = 0; i < ev->nFields; ++i) {
        if (ev->fields[i].len == 54) pbm = ev->fields[i].field;
    }
    ASSERT_NE(pbm, -1);
    // 54 bits are one full word and 22 more, and 0x3fffff is 22 ones. The next value, 0x400000, is
    // bit 22 of the second word, that is port 54, the first one that does not fit.
    pbmp_t p = {{0xffffffffu, 0x3fffffu}};
    EXPECT_EQ(soc_mem_field_pbmp_fit(0, EGR_VLANm, pbm, &p), SOC_E_NONE);
    p.pbits[1] = 0x400000u;
    EXPECT_EQ(soc_mem_field_pbmp_fit(0, EGR_VLANm, pbm, &p), SOC_E_PARAM);
    // A missing field and a missing table return the same error as a bitmap that is too wide, so
    // the caller can't tell them apart from the result.
    EXPECT_EQ(soc_mem_field_pbmp_fit(0, EGR_VLANm, MAC_ADDRf, &p), SOC_E_PARAM);
    EXPECT_EQ(soc_mem_field_pbmp_fit(0, ARLm, pbm, &p), SOC_E_PARAM);
    // A "memmax_" value may only lower a table's last index.
    EXPECT_EQ(soc_mem_index_max_allowed(0, FP_TCAMm, 1023), 1);
    EXPECT_EQ(soc_mem_index_max_allowed(0, FP_TCAMm, 255), 1);
    EXPECT_EQ(soc_mem_index_max_allowed(0, FP_TCAMm, 0), 1);
    // 1023 is accepted above and 1024 is the first index refused. Going down is allowed to 0,
    // which keeps one entry, but not to -1; a table the chip lacks refuses even 0.
    EXPECT_EQ(soc_mem_index_max_allowed(0, FP_TCAMm, 1024), 0);
    EXPECT_EQ(soc_mem_index_max_allowed(0, FP_TCAMm, -1), 0);
    EXPECT_EQ(soc_mem_index_max_allowed(0, ARLm, 0), 0);
}

TEST_F(MemTest, EntryAddressChecks) {
    attach();
    // The address is the table base 0x6000000, the block's number 7 at bit 20 and the index:
    // 0x6000000 + 0x700000 + 0x1fff.
    EXPECT_EQ(soc_mem_addr(0, L2Xm, 9, 8191), 0x6701fffu);
    // A block that holds no copy adds no block number.
    EXPECT_EQ(soc_mem_addr(0, L2Xm, 2, 5), 0x6000005u);
    EXPECT_EQ(assertionsText(), "");
    // Each call has one bad argument, so each adds one report. The results of the first two are
    // not compared; only a table the chip lacks is expected to give 0.
    soc_mem_addr(0, L2Xm, SOC_MAX_NUM_BLKS, 0);
    soc_mem_addr(0, L2Xm, 9, -1);
    EXPECT_EQ(soc_mem_addr(0, ARLm, 9, 0), 0u);
    EXPECT_EQ(assertionsText(),
              "blk >= 0 && blk < SOC_MAX_NUM_BLKS;index >= 0;SOC_MEM_IS_VALID(unit,mem);");
}

}  // namespace
