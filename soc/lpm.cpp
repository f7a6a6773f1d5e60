// The LPM route table manager and its hash index.
#include "soc/lpm.h"

#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "sal/shared/crc.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"

namespace {

// The manager's state of a unit: its hash index once initialised.
struct lpm_state_t {
    bool initialised;
    soc_fb_lpm_index_t *index;
};
lpm_state_t lpm_state[SOC_MAX_NUM_DEVICES];

bool has_table(int unit) {
    return soc_feature(unit, soc_feature_lpm_tcam) && SOC_MEM_IS_VALID(unit, L3_DEFIPm);
}

// The check of every operation but init and deinit: the table, then the manager's state.
int ready(int unit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    if (!lpm_state[unit].initialised) return SOC_E_INIT;
    QEL_SEAM("LPM route table manager: zones and the index over L3_DEFIP rows");
    return SOC_E_UNAVAIL;
}

}  // namespace

int soc_fb_lpm_init(int unit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_lpm_init: zone records and a new hash index for the usable rows");
    return SOC_E_UNAVAIL;
}

int soc_fb_lpm_deinit(int unit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    lpm_state_t &s = lpm_state[unit];
    if (s.index != nullptr) _soc_fb_lpm_index_drop(s.index);
    s = {};
    return SOC_E_NONE;
}

int soc_fb_lpm_delete_all(int unit) {
    return has_table(unit) ? soc_fb_lpm_init(unit) : SOC_E_UNAVAIL;
}

int soc_fb_lpm_insert(int unit, void *route) {
    (void)route;
    return ready(unit);
}

int soc_fb_lpm_delete(int unit, void *route) {
    (void)route;
    return ready(unit);
}

int soc_fb_lpm_match(int unit, void *key, void *row, int *slot) {
    (void)key, (void)row;
    if (slot != nullptr) *slot = -1;
    return ready(unit);
}

int soc_fb_lpm_lookup(int unit) {
    (void)unit;
    return SOC_E_UNAVAIL;
}

int soc_fb_lpm_ipv4_delete_index(int unit, int slot) {
    (void)slot;
    return ready(unit);
}

int soc_fb_lpm_ipv6_delete_index(int unit, int row) {
    (void)row;
    return ready(unit);
}

int soc_fb_lpm_vrf_get(int unit, void *row, int *vrf) {
    (void)row, (void)vrf;
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_lpm_vrf_get: the VRF class of a route row");
    return SOC_E_UNAVAIL;
}

int soc_fb_lpm_state_dump(int unit) {
    return ready(unit);
}

namespace {

int half_copy(int unit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_lpm_ip4entry: one IPv4 route copied between row halves");
    return SOC_E_UNAVAIL;
}

}  // namespace

int soc_fb_lpm_ip4entry0_to_0(int unit, void *, void *, int) {
    return half_copy(unit);
}
int soc_fb_lpm_ip4entry1_to_1(int unit, void *, void *, int) {
    return half_copy(unit);
}
int soc_fb_lpm_ip4entry0_to_1(int unit, void *, void *, int) {
    return half_copy(unit);
}
int soc_fb_lpm_ip4entry1_to_0(int unit, void *, void *, int) {
    return half_copy(unit);
}

int _soc_fb_lpm_index_make(int unit, int link_count, int bucket_count,
                           soc_fb_lpm_index_t **index) {
    *index = nullptr;
    if (link_count < bucket_count || bucket_count <= 0) return SOC_E_MEMORY;
    auto *ix = static_cast<soc_fb_lpm_index_t *>(sal_alloc(sizeof(soc_fb_lpm_index_t), "lpm_hash"));
    if (ix == nullptr) return SOC_E_MEMORY;
    ix->unit = unit;
    ix->link_count = link_count;
    ix->bucket_count = bucket_count;
    ix->bucket_table = static_cast<uint16_t *>(
        sal_alloc(static_cast<unsigned>(bucket_count) * sizeof(uint16_t), "hash_table"));
    ix->link_table = ix->bucket_table == nullptr
                         ? nullptr
                         : static_cast<uint16_t *>(sal_alloc(
                               static_cast<unsigned>(link_count) * sizeof(uint16_t), "link_table"));
    if (ix->link_table == nullptr) {
        if (ix->bucket_table != nullptr) sal_free(ix->bucket_table);
        sal_free(ix);
        return SOC_E_MEMORY;
    }
    // 0xFFFF in every entry: no node.
    std::memset(ix->bucket_table, 0xff, static_cast<size_t>(bucket_count) * sizeof(uint16_t));
    std::memset(ix->link_table, 0xff, static_cast<size_t>(link_count) * sizeof(uint16_t));
    *index = ix;
    return SOC_E_NONE;
}

int _soc_fb_lpm_index_drop(soc_fb_lpm_index_t *index) {
    if (index == nullptr) return SOC_E_NONE;
    sal_free(index->bucket_table);
    sal_free(index->link_table);
    sal_free(index);
    return SOC_E_NONE;
}

uint16_t _soc_fb_lpm_key_crc(const uint32_t key[SOC_FB_LPM_KEY_WORDS]) {
    uint8_t bytes[SOC_FB_LPM_KEY_WORDS * 4];
    for (int w = 0; w < SOC_FB_LPM_KEY_WORDS; ++w) {
        for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(key[w] >> (24 - 8 * b));
    }
    return _shr_crc16b(0, bytes, SOC_FB_LPM_KEY_WORDS * 32);
}

int _soc_fb_lpm_key_cmp(const uint32_t a[SOC_FB_LPM_KEY_WORDS],
                        const uint32_t b[SOC_FB_LPM_KEY_WORDS]) {
    for (int w = 0; w < SOC_FB_LPM_KEY_WORDS; ++w) {
        if (a[w] != b[w]) return a[w] < b[w] ? -1 : 1;
    }
    return 0;
}

int _soc_fb_lpm_mask_len(uint32_t mask) {
    int len = 0;
    while (len < 32 && (mask & (0x80000000u >> len)) != 0) ++len;
    // Every bit after the leading ones must be clear.
    if (len < 32 && (mask << len) != 0) return SOC_E_PARAM;
    return len;
}
