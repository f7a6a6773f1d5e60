// Keyed tables: search, insert and delete by key through the table layers of the hashed tables or
// the sorted algorithm, and the key comparisons the chip description names.
#include "soc/mem_search.h"

#include "sal/core/alloc.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/hash/vlan_mac.h"
#include "soc/l2x.h"
#include "soc/l3x.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

int cmp_u32(uint32_t a, uint32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// MAC addresses compare as six bytes, the first most significant.
int cmp_mac(int unit, soc_mem_t mem, void *a, void *b) {
    uint8_t ma[6];
    uint8_t mb[6];
    soc_mem_mac_addr_get(unit, mem, a, MAC_ADDRf, ma);
    soc_mem_mac_addr_get(unit, mem, b, MAC_ADDRf, mb);
    for (int i = 0; i < 6; ++i) {
        if (ma[i] != mb[i]) return ma[i] < mb[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

int _soc_mem_cmp_undef(int, void *, void *) {
    soc_cm_print("soc_mem_cmp: cannot compare entries of this type\n");
    _sal_assert("0", "mem", __LINE__);
    return 0;
}

int _soc_mem_cmp_l2x(int unit, void *ent_a, void *ent_b) {
    return _soc_mem_cmp_l2x2(unit, ent_a, ent_b);
}

int _soc_mem_cmp_l2x2(int unit, void *ent_a, void *ent_b) {
    int r = cmp_u32(soc_mem_field32_get(unit, L2Xm, ent_a, VLAN_IDf) & 0xffffu,
                    soc_mem_field32_get(unit, L2Xm, ent_b, VLAN_IDf) & 0xffffu);
    if (r != 0) return r;
    return cmp_mac(unit, L2Xm, ent_a, ent_b);
}

int _soc_mem_cmp_vlan_mac(int unit, void *ent_a, void *ent_b) {
    return cmp_mac(unit, VLAN_MACm, ent_a, ent_b);
}

// L3X entries: the address and the multicast bit; a multicast entry's source when the key flags
// bit 0 is set, and its VLAN id when bit 3 is set too.
int _soc_mem_cmp_l3x(int unit, void *ent_a, void *ent_b) {
    auto field = [&](void *e, soc_field_t f) { return soc_mem_field32_get(unit, L3Xm, e, f); };
    int r = cmp_u32(field(ent_a, IP_ADDRf), field(ent_b, IP_ADDRf));
    if (r == 0) r = cmp_u32(field(ent_a, IPMCf), field(ent_b, IPMCf));
    const uint32_t flags = SOC_CONTROL(unit)->l3x_key_flags;
    if (r != 0 || (flags & 1u) == 0 || field(ent_a, IPMCf) == 0) return r;
    r = cmp_u32(field(ent_a, SRC_IP_ADDRf), field(ent_b, SRC_IP_ADDRf));
    if (r == 0 && (flags & 8u) != 0) {
        r = cmp_u32(field(ent_a, VLAN_IDf) & 0xffffu, field(ent_b, VLAN_IDf) & 0xffffu);
    }
    return r;
}

int _soc_mem_cmp_word0(int, void *ent_a, void *ent_b) {
    return cmp_u32(static_cast<const uint32_t *>(ent_a)[0],
                   static_cast<const uint32_t *>(ent_b)[0]);
}

int _soc_mem_cmp_l3x_sync(int unit) {
    SOC_CONTROL(unit)->l3x_key_flags = 0;
    return SOC_E_NONE;
}

// The L3X comparison has no key setting to change on this chip family.
int _soc_mem_cmp_l3x_set(int) {
    return SOC_E_NONE;
}

namespace {

constexpr uint32_t SOC_MEM_FLAG_CMD = 0x200000;
constexpr uint32_t kKeyedFlags =
    SOC_MEM_FLAG_SORTED | SOC_MEM_FLAG_HASHED | SOC_MEM_FLAG_CAM | SOC_MEM_FLAG_CMD;

// The table layer of a hashed table on this unit.
enum class layer_t { none, l2x, vlan_mac, lpm, l3x, l3_entry };

layer_t table_layer(int unit, soc_mem_t mem) {
    if ((SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) == 0) return layer_t::none;
    if (mem == L2Xm) return layer_t::l2x;
    if (mem == VLAN_MACm) return layer_t::vlan_mac;
    if (mem == L3_DEFIPm && soc_feature(unit, soc_feature_lpm_tcam)) return layer_t::lpm;
    if (mem == L3Xm) return layer_t::l3x;
    if (mem == L3_ENTRY_IPV4_UNICASTm || mem == L3_ENTRY_IPV4_MULTICASTm ||
        mem == L3_ENTRY_IPV6_UNICASTm || mem == L3_ENTRY_IPV6_MULTICASTm) {
        return layer_t::l3_entry;
    }
    return layer_t::none;
}

// The checks every keyed operation starts with. A table that neither has a table layer nor keeps
// an order (the hashed views, the CAM tables) would be searched with a comparison that cannot
// compare and rewritten by the sorted shifts, so it is refused: those tables are used by index.
int keyed_table_check(int unit, soc_mem_t mem) {
    if (!SOC_MEM_IS_VALID(unit, mem)) return SOC_E_UNAVAIL;
    uint32_t flags = soc_mem_info(unit, mem)->flags;
    if ((flags & kKeyedFlags) == 0) {
        _sal_assert(
            "soc_mem_is_sorted(unit,mem) || soc_mem_is_hashed(unit,mem) || "
            "soc_mem_is_cam(unit,mem) || soc_mem_is_cmd(unit,mem)",
            "mem", __LINE__);
    }
    if (table_layer(unit, mem) == layer_t::none && (flags & SOC_MEM_FLAG_SORTED) == 0) {
        return SOC_E_UNAVAIL;
    }
    return SOC_E_NONE;
}

// An explicit copy of an insert or delete: valid, and not the old ARL table.
int explicit_copy_check(int unit, soc_mem_t mem, int copyno) {
    if (copyno == COPYNO_ALL) return SOC_E_NONE;
    if (!SOC_MEM_BLOCK_VALID(unit, mem, copyno)) {
        _sal_assert("SOC_MEM_BLOCK_VALID(unit,mem,copyno)", "mem", __LINE__);
        return SOC_E_PARAM;
    }
    if (mem == ARLm) _sal_assert("mem != ARLm", "mem", __LINE__);
    return SOC_E_NONE;
}

const char *copy_name(int unit, int copyno) {
    return copyno < 0 ? "*" : SOC_INFO(unit).block_name[copyno];
}

void report(const char *what, int unit, soc_mem_t mem, int copyno, int index) {
    soc_cm_debug(DK_CM_ERR, what, soc_mem_ufname[mem], copy_name(unit, copyno), index);
}

int sorted_read(const char *text, int unit, soc_mem_t mem, int copyno, int index, void *entry) {
    int rv = soc_mem_read(unit, mem, copyno, index, entry);
    if (rv < 0) report(text, unit, mem, copyno, index);
    return rv;
}

int sorted_write(const char *text, int unit, soc_mem_t mem, int copyno, int index,
                 const void *entry) {
    int rv = soc_mem_write(unit, mem, copyno, index, entry);
    if (rv < 0) report(text, unit, mem, copyno, index);
    return rv;
}

// Binary search of one sorted copy.
int _soc_mem_search(int unit, soc_mem_t mem, int copyno, int *index_ptr, void *key_data,
                    void *entry_data, int lowest_match) {
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    constexpr const char *kReadFailed = "soc_mem_search: read %s.%s[%d] failed\n";
    int base = mi->index_min;
    int n = *soc_mem_entry_count(unit, mem, copyno);
    int last_probe = -1;
    while (n > 0) {
        int probe = base + n / 2;
        SOC_IF_ERROR_RETURN(sorted_read(kReadFailed, unit, mem, copyno, probe, entry_data));
        last_probe = probe;
        int c = mi->cmp_fn(unit, key_data, entry_data);
        if (c > 0) {
            base = probe + 1;
            n = (n - 1) / 2;
        } else if (c < 0) {
            n = n / 2;
        } else if (!lowest_match) {
            if (index_ptr != nullptr) *index_ptr = probe;
            return SOC_E_NONE;
        } else {
            n = n / 2;
        }
    }
    if (index_ptr != nullptr) *index_ptr = base;
    if (!lowest_match || base > SOC_MEM_INDEX_MAX(unit, mem)) return SOC_E_NOT_FOUND;
    if (last_probe != base) {
        SOC_IF_ERROR_RETURN(sorted_read(kReadFailed, unit, mem, copyno, base, entry_data));
    }
    return mi->cmp_fn(unit, key_data, entry_data) == 0 ? SOC_E_NONE : SOC_E_NOT_FOUND;
}

// Sorted insert into one copy, the table lock held.
int _soc_mem_insert(int unit, soc_mem_t mem, int copyno, void *entry_data) {
    constexpr const char *kWriteFailed = "soc_mem_insert: write %s.%s[%d] failed\n";
    constexpr const char *kReadFailed = "soc_mem_insert: read %s.%s[%d] failed\n";
    int last = soc_mem_index_last(unit, mem, copyno);
    uint32_t scratch[SOC_MAX_MEM_WORDS];
    int index = -1;
    int rv = _soc_mem_search(unit, mem, copyno, &index, entry_data, scratch, 0);
    if (rv == SOC_E_NONE) return sorted_write(kWriteFailed, unit, mem, copyno, index, entry_data);
    if (rv != SOC_E_NOT_FOUND) return rv;
    if (last + 1 > SOC_MEM_INDEX_MAX(unit, mem)) return SOC_E_FULL;
    for (int i = last + 1; i > index; --i) {
        SOC_IF_ERROR_RETURN(sorted_read(kReadFailed, unit, mem, copyno, i - 1, scratch));
        SOC_IF_ERROR_RETURN(sorted_write(kWriteFailed, unit, mem, copyno, i, scratch));
    }
    SOC_IF_ERROR_RETURN(sorted_write(kWriteFailed, unit, mem, copyno, index, entry_data));
    ++*soc_mem_entry_count(unit, mem, copyno);
    return SOC_E_NONE;
}

// Sorted delete of one index of one copy, the table lock held.
int _soc_mem_delete_index(int unit, soc_mem_t mem, int copyno, int index) {
    constexpr const char *kWriteFailed = "soc_mem_delete_index: write %s.%s[%d] failed\n";
    constexpr const char *kReadFailed = "soc_mem_delete_index: read %s.%s[%d] failed\n";
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    if (mi->flags & SOC_MEM_FLAG_CAM) {
        SOC_IF_ERROR_RETURN(sorted_write(kWriteFailed, unit, mem, copyno, index, mi->null_entry));
        --*soc_mem_entry_count(unit, mem, copyno);
        return SOC_E_NONE;
    }
    int last = soc_mem_index_last(unit, mem, copyno);
    if (index < mi->index_min || index > last) return SOC_E_NOT_FOUND;
    uint32_t scratch[SOC_MAX_MEM_WORDS];
    for (int i = index; i < last; ++i) {
        SOC_IF_ERROR_RETURN(sorted_read(kReadFailed, unit, mem, copyno, i + 1, scratch));
        SOC_IF_ERROR_RETURN(sorted_write(kWriteFailed, unit, mem, copyno, i, scratch));
    }
    SOC_IF_ERROR_RETURN(sorted_write(kWriteFailed, unit, mem, copyno, last, mi->null_entry));
    --*soc_mem_entry_count(unit, mem, copyno);
    return SOC_E_NONE;
}

int sorted_delete_key(int unit, soc_mem_t mem, int copyno, void *key_data) {
    uint32_t scratch[SOC_MAX_MEM_WORDS];
    int index = -1;
    SOC_IF_ERROR_RETURN(_soc_mem_search(unit, mem, copyno, &index, key_data, scratch, 0));
    return _soc_mem_delete_index(unit, mem, copyno, index);
}

}  // namespace

int soc_mem_search(int unit, soc_mem_t mem, int copyno, int *index_ptr, void *key_data,
                   void *entry_data, int lowest_match) {
    SOC_IF_ERROR_RETURN(keyed_table_check(unit, mem));
    if (copyno == COPYNO_ALL) copyno = SOC_INFO(unit).mem_block_any[mem];
    if (!SOC_MEM_BLOCK_VALID(unit, mem, copyno)) {
        _sal_assert("SOC_MEM_BLOCK_VALID(unit,mem,copyno)", "mem", __LINE__);
        return SOC_E_PARAM;
    }
    if (entry_data == nullptr) _sal_assert("entry_data", "mem", __LINE__);
    if (index_ptr == nullptr) _sal_assert("index_ptr", "mem", __LINE__);
    if (entry_data == nullptr || index_ptr == nullptr) return SOC_E_PARAM;
    uint32_t *key = static_cast<uint32_t *>(key_data);
    uint32_t *entry = static_cast<uint32_t *>(entry_data);
    switch (table_layer(unit, mem)) {
        case layer_t::l2x:
            return soc_fb_l2x_lookup(unit, key, entry, index_ptr);
        case layer_t::vlan_mac:
            return soc_fb_vlanmac_entry_lkup(unit, key, entry, index_ptr);
        case layer_t::lpm:
            return soc_fb_lpm_match(unit, key, entry, index_ptr);
        case layer_t::l3x:
            return soc_l3x_lookup(unit, key, entry, index_ptr);
        case layer_t::l3_entry:
            return soc_fb_l3x_lookup(unit, key, entry, index_ptr);
        case layer_t::none:
            break;
    }
    return _soc_mem_search(unit, mem, copyno, index_ptr, key_data, entry_data, lowest_match);
}

int soc_mem_insert(int unit, soc_mem_t mem, int copyno, void *entry_data) {
    SOC_IF_ERROR_RETURN(keyed_table_check(unit, mem));
    if (entry_data == nullptr) {
        _sal_assert("entry_data", "mem", __LINE__);
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(explicit_copy_check(unit, mem, copyno));
    // A hashed table goes to its layer whatever the copy: the sorted shifts would scatter its
    // entries out of their buckets.
    uint32_t *entry = static_cast<uint32_t *>(entry_data);
    switch (table_layer(unit, mem)) {
        case layer_t::l2x:
            return soc_fb_l2x_insert(unit, entry);
        case layer_t::vlan_mac:
            return soc_fb_vlanmac_entry_ins(unit, entry);
        case layer_t::lpm:
            return soc_fb_lpm_insert(unit, entry);
        case layer_t::l3x:
            return soc_l3x_insert(unit, entry);
        case layer_t::l3_entry:
            return soc_fb_l3x_insert(unit, entry);
        case layer_t::none:
            break;
    }
    soc_mem_lock(unit, mem);
    int rv = soc_mem_for_each_copy(
        unit, mem, copyno, [&](int blk) { return _soc_mem_insert(unit, mem, blk, entry_data); });
    soc_mem_unlock(unit, mem);
    return rv;
}

int soc_mem_delete(int unit, soc_mem_t mem, int copyno, void *key_data) {
    SOC_IF_ERROR_RETURN(keyed_table_check(unit, mem));
    if (key_data == nullptr) {
        _sal_assert("key_data", "mem", __LINE__);
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(explicit_copy_check(unit, mem, copyno));
    uint32_t *key = static_cast<uint32_t *>(key_data);
    switch (table_layer(unit, mem)) {
        case layer_t::l2x:
            return soc_fb_l2x_delete(unit, key);
        case layer_t::vlan_mac:
            return soc_fb_vlanmac_entry_del(unit, key);
        case layer_t::lpm:
            return soc_fb_lpm_delete(unit, key);
        case layer_t::l3x:
            return soc_l3x_delete(unit, key);
        case layer_t::l3_entry:
            return soc_fb_l3x_delete(unit, key);
        case layer_t::none:
            break;
    }
    soc_mem_lock(unit, mem);
    int rv = soc_mem_for_each_copy(
        unit, mem, copyno, [&](int blk) { return sorted_delete_key(unit, mem, blk, key_data); });
    soc_mem_unlock(unit, mem);
    return rv;
}

int soc_mem_delete_index(int unit, soc_mem_t mem, int copyno, int index) {
    if (!SOC_MEM_IS_VALID(unit, mem)) return SOC_E_UNAVAIL;
    if ((SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) != 0) {
        // The route table's rows hold two routes each and no VALID field: no delete by index.
        const layer_t layer = table_layer(unit, mem);
        if (layer == layer_t::none || layer == layer_t::lpm) return SOC_E_UNAVAIL;
        uint32_t entry[SOC_MAX_MEM_WORDS];
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, mem, COPYNO_ALL, index, entry));
        // An empty slot holds nothing to delete; its stale key must not remove another entry.
        // (L3X names its valid bit L3_VALID, a wide L3 entry view VALID_0.)
        const soc_field_t valid = soc_mem_field_valid(unit, mem, VALIDf)      ? VALIDf
                                  : soc_mem_field_valid(unit, mem, L3_VALIDf) ? L3_VALIDf
                                                                              : VALID_0f;
        if (soc_mem_field32_get(unit, mem, entry, valid) == 0) return SOC_E_NOT_FOUND;
        return soc_mem_delete(unit, mem, copyno, entry);
    }
    if ((soc_mem_info(unit, mem)->flags & SOC_MEM_FLAG_SORTED) == 0) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(explicit_copy_check(unit, mem, copyno));
    soc_mem_lock(unit, mem);
    int rv = soc_mem_for_each_copy(
        unit, mem, copyno, [&](int blk) { return _soc_mem_delete_index(unit, mem, blk, index); });
    soc_mem_unlock(unit, mem);
    return rv;
}
