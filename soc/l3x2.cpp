// The chip layer's L3 entry table: bank commands and bucket packing, and the buckets of its
// entries.
#include "sal/core/seam.h"
#include "soc/error.h"
#include "soc/l3x.h"
#include "soc/mem.h"

namespace {

// The views live in one table seen through L3_ENTRY_IPV4_UNICAST; a chip without it answers
// before any table access.
bool has_views(int unit) {
    return SOC_MEM_IS_VALID(unit, L3_ENTRY_IPV4_UNICASTm);
}

int not_found_index(int *index) {
    if (index != nullptr) *index = -1;
    return SOC_E_UNAVAIL;
}

}  // namespace

int soc_fb_l3x_bank_insert(int unit, uint8_t bank, uint32_t *entry) {
    (void)bank, (void)entry;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_l3x_bank_insert: L3 entry insert command of a bank");
    return SOC_E_UNAVAIL;
}

int soc_fb_l3x_bank_delete(int unit, uint8_t bank, uint32_t *entry) {
    (void)bank, (void)entry;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_l3x_bank_delete: L3 entry delete command of a bank");
    return SOC_E_UNAVAIL;
}

int soc_fb_l3x_bank_lookup(int unit, uint8_t bank, uint32_t *key, uint32_t *result, int *index) {
    (void)bank, (void)key, (void)result;
    if (!has_views(unit)) return not_found_index(index);
    QEL_SEAM("soc_fb_l3x_bank_lookup: L3 entry lookup command of a bank");
    return not_found_index(index);
}

int soc_fb_l3x_insert(int unit, uint32_t *entry) {
    (void)entry;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_l3x_insert: L3 entry insert with bucket packing");
    return SOC_E_UNAVAIL;
}

int soc_fb_l3x_delete(int unit, uint32_t *entry) {
    return soc_fb_l3x_bank_delete(unit, 0, entry);
}

int soc_fb_l3x_lookup(int unit, uint32_t *key, uint32_t *result, int *index) {
    return soc_fb_l3x_bank_lookup(unit, 0, key, result, index);
}

int soc_fb_l3x2_entry_hash(int unit, uint32_t *entry) {
    (void)entry;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_l3x2_entry_hash: the key of an L3 entry and its bucket");
    return SOC_E_UNAVAIL;
}

int soc_fb_l3x_entry_hash(int unit, int hash_sel, uint32_t *entry) {
    (void)hash_sel, (void)entry;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_l3x_entry_hash: the key of an L3 entry and its bucket");
    return SOC_E_UNAVAIL;
}

int soc_fb_l3x_bank_entry_hash(int unit, int bank, uint32_t *entry) {
    (void)bank, (void)entry;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_fb_l3x_bank_entry_hash: a bank's selection and the bucket of an L3 entry");
    return SOC_E_UNAVAIL;
}
