// The VLAN-MAC hashed table. This chip has one bank of four slots per bucket.
#include "soc/hash/vlan_mac.h"

#include <cstring>

#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/hash/hash.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

// Inserts, deletes and finds entries by working on the table's rows through soc_mem_read and
// soc_mem_write, with no state kept here. Each operation fetches the current hash select, turns
// the entry's MAC address into a bucket and scans that bucket's slots. Delete and lookup share
// find, while insert has its own scan because it must also remember a free slot. Bucket 5, slot 2
// is row 22.
constexpr int kSlots = 4;

bool same_key(int unit, const uint32_t *a, const uint32_t *b) {
    soc_mem_cmp_t cmp = soc_mem_info(unit, VLAN_MACm)->cmp_fn;
    return cmp(unit, const_cast<uint32_t *>(a), const_cast<uint32_t *>(b)) == 0;
}

bool valid(int unit, const uint32_t *row) {
    return soc_mem_field32_get(unit, VLAN_MACm, row, VALIDf) != 0;
}

// The first valid row with the key in the entry's bucket: 1 found, 0 none, or a failure.
int find(int unit, const uint32_t *key, uint32_t *row, int *index) {
    int sel = -1;
    SOC_IF_ERROR_RETURN(soc_fb_rv_vlanmac_hash_sel_get(unit, 0, &sel));
    uint32_t bucket = soc_fb_vlan_mac_entry_hash(unit, sel, key);
    for (int slot = 0; slot < kSlots; ++slot) {
        int i = static_cast<int>(bucket) * kSlots + slot;
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, VLAN_MACm, COPYNO_ALL, i, row));
        // Delete clears only VALID and leaves the key bits in the row, so a key match counts only
        // together with VALID.
        if (valid(unit, row) && same_key(unit, row, key)) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

}  // namespace

uint32_t soc_fb_vlan_mac_entry_hash(int unit, int hash_sel, const uint32_t *entry) {
    uint8_t mac[6];
    soc_mem_mac_addr_get(unit, VLAN_MACm, entry, MAC_ADDRf, mac);
    uint8_t key[6];
    // The hash takes the address with its bytes reversed: key[0] is mac[5] and key[5] is mac[0].
    for (int i = 0; i < 6; ++i) key[i] = mac[5 - i];
    uint32_t bucket = soc_fb_vlan_mac_hash(unit, hash_sel, key);
    soc_cm_debug(DK_CM_VERBOSE, "VLAN_MAC hash_sel %d hash index %d\n", hash_sel,
                 static_cast<int>(bucket));
    return bucket;
}

int soc_fb_vlanmac_entry_bank_ins(int unit, uint8_t bank, const uint32_t *entry) {
    (void)bank;  // one bank on this chip
    int sel = -1;
    SOC_IF_ERROR_RETURN(soc_fb_rv_vlanmac_hash_sel_get(unit, 0, &sel));
    uint32_t bucket = soc_fb_vlan_mac_entry_hash(unit, sel, entry);
    soc_cm_debug(DK_CM_VERBOSE, "soc_fb_vlanmac_entry_ins: bucket %d\n", static_cast<int>(bucket));
    int chosen = -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        uint32_t row[2];
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, VLAN_MACm, COPYNO_ALL,
                                         static_cast<int>(bucket) * kSlots + slot, row));
        if (valid(unit, row)) {
            // A match overrides a free slot noted earlier, so the scan goes on past the first free
            // one. With slot 0 free and the key in slot 2, slot 2 is rewritten and no duplicate
            // arises.
            if (same_key(unit, row, entry)) {
                chosen = slot;
                break;
            }
        } else if (chosen == -1) {
            chosen = slot;
        }
    }
    if (chosen == -1) return SOC_E_FULL;
    int index = static_cast<int>(bucket) * kSlots + chosen;
    soc_cm_debug(DK_CM_VERBOSE, "soc_fb_vlanmac_entry_ins: write slot %d, index %d\n", chosen,
                 index);
    // The entry goes out as given, so the caller must have set VALID in it; otherwise the row
    // still counts as free.
    return soc_mem_write(unit, VLAN_MACm, COPYNO_ALL, index, entry);
}

int soc_fb_vlanmac_entry_ins(int unit, const uint32_t *entry) {
    return soc_fb_vlanmac_entry_bank_ins(unit, 0, entry);
}

int soc_fb_vlanmac_entry_del(int unit, const uint32_t *key) {
    uint32_t row[2];
    int index = -1;
    int rv = find(unit, key, row, &index);
    if (rv <= 0) return rv;
    // find left the matching row in row, so its other fields are written back unchanged.
    soc_mem_field32_set(unit, VLAN_MACm, row, VALIDf, 0);
    return soc_mem_write(unit, VLAN_MACm, COPYNO_ALL, index, row);
}

int soc_fb_vlanmac_entry_lkup(int unit, const uint32_t *key, uint32_t *result, int *index) {
    *index = -1;
    uint32_t row[2];
    int found = -1;
    int rv = find(unit, key, row, &found);
    if (rv < 0) return rv;
    if (rv == 0) return SOC_E_NOT_FOUND;
    // Copies both words of the row; result is left alone unless there is a match.
    std::memcpy(result, row, 8);
    *index = found;
    return SOC_E_NONE;
}
