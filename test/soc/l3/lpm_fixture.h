// Unit 0 on the synthetic L3 test chip (test/chip/dir56218_l3.yaml): the DIR56218 with the route
// TCAM L3_DEFIP and the L3X host table with its valid bits, which the model keeps as plain
// storage, and feature lpm_tcam; route rows built from addresses and prefix lengths.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "host/chip/chip.h"
#include "soc/chip.h"
#include "soc/drv/control.h"
#include "soc/feature.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "test/chip/dir56218_l3.h"
#include "test/soc/access/access_fixture.h"

namespace lpmtest {

struct Row {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    uint32_t get(soc_field_t f) const { return soc_mem_field32_get(0, L3_DEFIPm, w, f); }
    Row &set(soc_field_t f, uint32_t v) {
        soc_mem_field32_set(0, L3_DEFIPm, w, f, v);
        return *this;
    }
};

inline uint32_t mask4(int len) {
    return len == 0 ? 0u : 0xffffffffu << (32 - len);
}

// VRF classes of a route: a specific VRF, the global class (-2) and the override class (-1).
constexpr int kGlobal = -2;
constexpr int kOverride = -1;
constexpr uint32_t kMaxVrf = 1023;

inline void setVrf(Row &r, int vrf, int half) {
    const soc_field_t id = half ? VRF_ID_1f : VRF_ID_0f, m = half ? VRF_ID_MASK1f : VRF_ID_MASK0f;
    r.set(id, vrf == kGlobal ? kMaxVrf : vrf == kOverride ? 0 : uint32_t(vrf));
    r.set(m, vrf >= 0 ? kMaxVrf : 0);
}

// An IPv4 route in half 0; the next hop marks it.
inline Row ip4(uint32_t addr, int len, int vrf = 5, uint32_t nh = 1) {
    Row r;
    r.set(VALID0f, 1).set(IP_ADDR0f, addr & mask4(len)).set(IP_ADDR_MASK0f, mask4(len));
    r.set(NEXT_HOP_INDEX0f, nh);
    setVrf(r, vrf, 0);
    return r;
}

// An IPv6 route of up to 64 bits (the upper half of the address).
inline Row ip6(uint64_t prefix, int len, int vrf = 5, uint32_t nh = 1) {
    uint64_t m = len == 0 ? 0 : ~uint64_t(0) << (64 - len);
    Row r;
    r.set(MODE0f, 1).set(MODE1f, 1).set(VALID0f, 1).set(VALID1f, 1);
    r.set(IP_ADDR1f, uint32_t((prefix & m) >> 32)).set(IP_ADDR0f, uint32_t(prefix & m));
    r.set(IP_ADDR_MASK1f, uint32_t(m >> 32)).set(IP_ADDR_MASK0f, uint32_t(m));
    r.set(NEXT_HOP_INDEX0f, nh).set(NEXT_HOP_INDEX1f, nh);
    setVrf(r, vrf, 0);
    setVrf(r, vrf, 1);
    return r;
}

class LpmTest : public accesstest::AccessTest {
  protected:
    // `rows` usable rows (the table's last index lowered to rows - 1), urpf as given.
    void SetUp() override {
        AccessTest::SetUp();
        slot_ = soc_chip_type_to_index(26);
        soc_base_driver_table[slot_] = &soc_driver_dir56218_l3;
        testchip::setFeature(soc_feature_lpm_tcam, true);
        attach();
        ASSERT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_l3);
        // The model keeps the tables the test chip adds as plain storage.
        for (soc_mem_t mem : {L3_DEFIPm, L3Xm, L3X_VALIDm}) {
            const soc_mem_info_t *mi = soc_mem_info(0, mem);
            for (int blk = mi->minblock; blk <= mi->maxblock; ++blk) {
                if ((mi->blocks >> blk) & 1u) {
                    ASSERT_TRUE(chip::switchChip().addTableStorage(
                        soc_mem_addr(0, mem, blk, 0), mi->index_max + 1, (mi->bytes + 3) / 4));
                }
            }
        }
        SOC_CONTROL(0)->max_vrf = kMaxVrf;
    }
    void TearDown() override {
        soc_fb_lpm_deinit(0);
        testchip::clearFeatures();
        soc_base_driver_table[slot_] = &soc_driver_dir56218_a0;
        AccessTest::TearDown();
    }
    void init(int rows, bool urpf = false) {
        SOC_MEM_INDEX_MAX(0, L3_DEFIPm) = rows - 1;
        if (urpf) SOC_CONTROL(0)->soc_flags |= SOC_F_URPF_ENABLED;
        ASSERT_EQ(soc_fb_lpm_init(0), 0);
    }
    // Row i as the model holds it.
    static Row stored(int i) {
        Row r;
        EXPECT_EQ(soc_mem_read(0, L3_DEFIPm, COPYNO_ALL, i, r.w), 0);
        return r;
    }
    static int insert(Row r) { return soc_fb_lpm_insert(0, r.w); }
    static int remove(Row r) { return soc_fb_lpm_delete(0, r.w); }
    // The slot of a route, -1 when not found.
    static int slotOf(Row r) {
        Row out;
        int slot = -2;
        const int rv = soc_fb_lpm_match(0, r.w, out.w, &slot);
        return rv == 0 ? slot : -1;
    }
    static const soc_fb_lpm_zone_t &zone(int z) { return soc_fb_lpm_zones(0)[z]; }

    int slot_ = 0;
};

}  // namespace lpmtest
