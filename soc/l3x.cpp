// The chip layer's L3X hash table.
#include "soc/l3x.h"

#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

// Every L3X operation needs the table; a chip without it answers before any table access (the
// table accessors would take an absent table for a failed assertion).
bool has_l3x(int unit) {
    return SOC_MEM_IS_VALID(unit, L3Xm);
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

int soc_l3x_lookup(int unit, uint32_t *key, uint32_t *result, int *index) {
    (void)key, (void)result;
    if (index != nullptr) *index = -1;
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_l3x_lookup: L3X lookup by command or bucket search");
    return SOC_E_UNAVAIL;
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
    QEL_SEAM("soc_l3x_delete_all: clear the L3X valid rows");
    return SOC_E_UNAVAIL;
}

int soc_l3x_entries(int unit) {
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_l3x_entries: valid L3X entries");
    return SOC_E_UNAVAIL;
}

int soc_l3x_hash(int unit, int src_ignored, uint32_t *entry) {
    (void)src_ignored, (void)entry;
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_l3x_hash: the bucket from the chip's hash unit");
    return SOC_E_UNAVAIL;
}

int soc_l3x_software_hash(int unit, int hash_mode, int ipmc, int src_ignored, uint32_t *entry) {
    (void)hash_mode, (void)ipmc, (void)src_ignored, (void)entry;
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    QEL_SEAM("soc_l3x_software_hash: the L3X key of an entry and its bucket");
    return SOC_E_UNAVAIL;
}
