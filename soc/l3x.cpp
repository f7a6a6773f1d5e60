// The chip layer's L3X hash table.
#include "soc/l3x.h"

#include <cstring>

#include "sal/core/seam.h"
#include "sal/shared/bitop.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/hash/l3.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"
#include "soc/reg.h"

namespace {

// Every L3X operation needs the table and its bucket valid bits; a chip without them answers
// before any table access (the table accessors would take an absent table for a failed
// assertion).
bool has_l3x(int unit) {
    return SOC_MEM_IS_VALID(unit, L3Xm) && SOC_MEM_IS_VALID(unit, L3X_VALIDm);
}

// Entries per bucket: 16 on the chips of family flag 0x200000, 8 on the others.
int bucket_size(int unit) {
    return (SOC_INFO(unit).chip & 0x200000u) != 0 ? 16 : 8;
}

// The lock pair works on the chip families with L3 host tables; the DIR56218 is one of them.
bool locks_l3_host_table(int unit) {
    return (SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) != 0;
}

}  // namespace

int soc_l3x_init(int unit) {
    (void)unit;
    return SOC_E_NONE;
}

int soc_l3x_lock(int unit) {
    if (locks_l3_host_table(unit)) soc_mem_lock(unit, L3_ENTRY_ONLYm);
    return SOC_E_NONE;
}

int soc_l3x_unlock(int unit) {
    if (locks_l3_host_table(unit)) soc_mem_unlock(unit, L3_ENTRY_ONLYm);
    return SOC_E_NONE;
}

// The search of one bucket in software: its slots in ascending order, the first valid entry
// equal to the key.
int soc_l3x_bucket_search(int unit, int src_ignored, int hash_mode, uint32_t *key,
                          uint32_t *result, int *index) {
    uint8_t hkey[10];
    soc_vuvaz_l3x_base_entry_to_key(unit, key, src_ignored, hkey);
    const uint32_t ip = soc_mem_field32_get(unit, L3Xm, key, IP_ADDRf);
    const int ipmc = (SOC_CONTROL(unit)->l3x_key_flags & 1u) != 0 && (ip >> 28) == 0xe ? 1 : 0;
    const int b = bucket_size(unit);
    const int bucket = static_cast<int>(soc_vuvaz_l3_hash(unit, hash_mode, ipmc, hkey));
    soc_mem_field32_set(unit, L3Xm, key, IPMCf, uint32_t(ipmc));
    for (int i = bucket * b; i < bucket * b + b; ++i) {
        uint32_t e[SOC_MAX_MEM_WORDS];
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, L3Xm, COPYNO_ALL, i, e));
        if (soc_mem_field32_get(unit, L3Xm, e, L3_VALIDf) != 0 && _soc_mem_cmp_l3x(unit, e, key) == 0) {
            std::memcpy(result, e, 16);
            *index = i;
            return SOC_E_NONE;
        }
    }
    *index = -1;
    return SOC_E_NOT_FOUND;
}

int soc_l3x_lookup(int unit, uint32_t *key, uint32_t *result, int *index) {
    if (index != nullptr) *index = -1;
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    soc_mem_field32_set(unit, L3Xm, key, L3_VALIDf, 1);
    if (soc_feature(unit, soc_feature_l3_lookup_cmd)) {
        QEL_SEAM("soc_l3x_lookup: L3X lookup by S-channel command");
        return SOC_E_UNAVAIL;
    }
    uint32_t hc = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &hc));
    const int mode = static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, hc, HASH_SELECTf));
    SOC_IF_ERROR_RETURN(_soc_mem_cmp_l3x_sync(unit));
    return soc_l3x_bucket_search(unit, 0, mode, key, result, index);
}

int soc_l3x_insert(int unit, uint32_t *entry) {
    (void)entry;
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_l3x_insert: L3X insert command and hit-bit sync");
    return SOC_E_UNAVAIL;
}

int soc_l3x_delete(int unit, uint32_t *entry) {
    (void)entry;
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_l3x_delete: L3X delete command and the full-bucket delete");
    return SOC_E_UNAVAIL;
}

int soc_l3x_delete_all(int unit) {
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    const soc_mem_info_t *mi = soc_mem_info(unit, L3X_VALIDm);
    for (int i = mi->index_min; i <= SOC_MEM_INDEX_MAX(unit, L3X_VALIDm); ++i) {
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, L3X_VALIDm, COPYNO_ALL, i, mi->null_entry));
    }
    return SOC_E_NONE;
}

int soc_l3x_entries(int unit) {
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    const soc_mem_info_t *mi = soc_mem_info(unit, L3X_VALIDm);
    const int words = (mi->bytes + 3) / 4;
    const int rows = mi->index_max - mi->index_min + 1;
    auto *buf = static_cast<uint32_t *>(soc_cm_salloc(unit, words * 4 * rows, "soc_l3x_entries"));
    if (buf == nullptr) return SOC_E_MEMORY;
    const int last = SOC_MEM_INDEX_MAX(unit, L3X_VALIDm);
    int rv = soc_mem_read_range(unit, L3X_VALIDm, COPYNO_ALL, mi->index_min, last, buf);
    if (rv >= 0) {
        rv = 0;
        for (int i = 0; i <= last - mi->index_min; ++i) {
            const uint32_t bits =
                soc_mem_field32_get(unit, L3X_VALIDm, buf + size_t(i) * size_t(words), BUCKET_BITMAPf);
            rv += _shr_popcount(bits & 0xffu);
        }
    }
    soc_cm_sfree(unit, buf);
    return rv;
}

int soc_l3x_hash(int unit, int src_ignored, uint32_t *entry) {
    (void)src_ignored, (void)entry;
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_l3x_hash: the bucket from the chip's hash unit");
    return SOC_E_UNAVAIL;
}

int soc_l3x_software_hash(int unit, int hash_mode, int ipmc, int src_ignored, uint32_t *entry) {
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    uint8_t key[10];
    soc_vuvaz_l3x_base_entry_to_key(unit, entry, src_ignored, key);
    return static_cast<int>(soc_vuvaz_l3_hash(unit, hash_mode, ipmc, key));
}
