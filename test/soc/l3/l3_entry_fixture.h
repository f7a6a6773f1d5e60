// The L3 test chip's L3 entry table: L3_ENTRY_ONLY's storage of 8,192 slots and the four views
// over it (widths 1, 2, 1, 4), the L3X tables of the chip's commands and HASHINPUT; entries of
// the views built by address, and a bucket drawn as text (one character a slot).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "soc/l3x.h"
#include "soc/reg.h"
#include "test/soc/l3/lpm_fixture.h"

namespace l3test {

// An entry of one view.
struct Entry {
    soc_mem_t mem;
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    explicit Entry(soc_mem_t m) : mem(m) {}
    Entry &set(soc_field_t f, uint32_t v) {
        soc_mem_field32_set(0, mem, w, f, v);
        return *this;
    }
    Entry &set64(soc_field_t f, uint64_t v) {
        uint32_t x[2] = {uint32_t(v), uint32_t(v >> 32)};
        soc_mem_field_set(0, mem, w, f, x);
        return *this;
    }
    uint32_t get(soc_field_t f) const { return soc_mem_field32_get(0, mem, w, f); }
    uint64_t get64(soc_field_t f) const {
        uint32_t x[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field_get(0, mem, w, f, x);
        return uint64_t(x[1]) << 32 | x[0];
    }
};

// An IPv4 host; its mark (a letter) is the low byte of the address.
inline Entry ip4(uint32_t addr, uint32_t vrf = 0) {
    Entry e(L3_ENTRY_IPV4_UNICASTm);
    e.set(VALIDf, 1).set(IP_ADDRf, addr).set(VRF_IDf, vrf);
    return e;
}

// An IPv6 host of two slots; the mark is the high word of each half of the address, so that
// each slot shows it where an IPv4 entry holds its address.
inline Entry ip6(uint32_t mark, uint32_t low = 1) {
    Entry e(L3_ENTRY_IPV6_UNICASTm);
    e.set(VALID_0f, 1).set(VALID_1f, 1).set(V6_0f, 1).set(V6_1f, 1);
    e.set64(IP_ADDR_LWR_64f, uint64_t(mark) << 32 | low)
        .set64(IP_ADDR_UPR_64f, uint64_t(mark) << 32);
    return e;
}

// An IPv6 multicast group of four slots, marked in the same way in each slot.
inline Entry ip6mc(uint32_t mark) {
    Entry e(L3_ENTRY_IPV6_MULTICASTm);
    for (soc_field_t f : {VALID_0f, VALID_1f, VALID_2f, VALID_3f, V6_0f, V6_1f, V6_2f, V6_3f,
                          IPMC_0f, IPMC_1f, IPMC_2f, IPMC_3f}) {
        e.set(f, 1);
    }
    e.set64(GROUP_IP_ADDR_LWR_64f, uint64_t(mark) << 32);
    e.set64(GROUP_IP_ADDR_UPR_56f, uint64_t(mark) << 32);
    e.set64(SOURCE_IP_ADDR_LWR_64f, uint64_t(mark) << 32);
    e.set64(SOURCE_IP_ADDR_UPR_64f, uint64_t(mark) << 32);
    return e;
}

class L3EntryTest : public lpmtest::LpmTest {
  protected:
    void SetUp() override {
        LpmTest::SetUp();
        auto add = [](soc_mem_t mem) {
            const soc_mem_info_t *mi = soc_mem_info(0, mem);
            return chip::switchChip().addTableStorage(soc_mem_addr(0, mem, mi->minblock, 0),
                                                      mi->index_max + 1, (mi->bytes + 3) / 4);
        };
        for (soc_mem_t mem : {L3X_BASEm, L3X_HITm, HASHINPUTm, L3_ENTRY_ONLYm})
            ASSERT_TRUE(add(mem));
        const soc_mem_info_t *full = soc_mem_info(0, L3_ENTRY_ONLYm);
        const uint32_t fullBase = soc_mem_addr(0, L3_ENTRY_ONLYm, full->minblock, 0);
        for (soc_mem_t mem : {L3_ENTRY_IPV4_UNICASTm, L3_ENTRY_IPV4_MULTICASTm,
                              L3_ENTRY_IPV6_UNICASTm, L3_ENTRY_IPV6_MULTICASTm}) {
            const soc_mem_info_t *mi = soc_mem_info(0, mem);
            const int group = (full->index_max + 1) / (mi->index_max + 1);
            ASSERT_TRUE(chip::switchChip().addViewStorage(soc_mem_addr(0, mem, mi->minblock, 0),
                                                          mi->index_max + 1, (mi->bytes + 3) / 4,
                                                          fullBase, group, full->bytes * 8));
        }
    }
    static void feature(soc_feature_t f) {
        testchip::setFeature(f, true);
        SOC_CONTROL(0)->features[f / 32] |= 1u << (f % 32);
    }
    // HASH_CONTROL.L3_HASH_SELECT (0 puts every entry into bucket 0).
    static void setHashSelect(uint32_t sel) {
        uint32_t v = 0;
        ASSERT_EQ(soc_reg_read_any_block(0, HASH_CONTROLr, &v), 0);
        soc_reg_field_set(0, HASH_CONTROLr, &v, L3_HASH_SELECTf, sel);
        ASSERT_EQ(soc_reg_write_all_blocks(0, HASH_CONTROLr, v), 0);
    }
    // Writes an entry of its view at a slot (an index of the view: slot / width).
    static void place(int slot, const Entry &e) {
        const int width = 8192 / (SOC_MEM_INDEX_MAX(0, e.mem) + 1);
        ASSERT_EQ(slot % width, 0);
        ASSERT_EQ(soc_mem_write(0, e.mem, COPYNO_ALL, slot / width, e.w), 0);
    }
    // The bucket at `first` as text: '.' a free slot, else the slot's mark.
    static std::string bucket(int first) {
        std::string out;
        for (int s = first; s < first + 8; ++s) {
            Entry e(L3_ENTRY_IPV4_UNICASTm);
            EXPECT_EQ(soc_mem_read(0, e.mem, COPYNO_ALL, s, e.w), 0);
            out += e.get(VALIDf) ? char(e.get(IP_ADDRf) & 0xffu) : '.';
        }
        return out;
    }
    // Fills a bucket from text: a lower-case letter an IPv4 host, an upper-case pair an IPv6
    // host, four equal upper-case letters with a leading '#' ("#DDDD") an IPv6 group.
    static void draw(int first, const std::string &text) {
        for (size_t i = 0, slot = 0; i < text.size(); ++i, ++slot) {
            const char c = text[i];
            if (c == '.') continue;
            if (c == '#') {
                place(first + int(slot), ip6mc(uint8_t(text[i + 1])));
                i += 4;
                slot += 3;
            } else if (c >= 'a' && c <= 'z') {
                place(first + int(slot), ip4(uint8_t(c)));
            } else {
                place(first + int(slot), ip6(uint8_t(c)));
                ++i;
                ++slot;
            }
        }
    }
    static uint64_t starts() { return chip::switchChip().schanStarts(); }
};

}  // namespace l3test
