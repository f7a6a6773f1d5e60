// The L2 and L3 hash table verifiers.
#include "shell/regs/hashverify.h"

#include <cstring>

#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/l2x.h"
#include "soc/l3x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_search.h"

namespace {

constexpr int kL2Bucket = 8;
// Sizes the bucket buffer of verify_range, so it must be at least as large as any bucket size
// passed there, now 8 or 16.
constexpr int kMaxL3Bucket = 16;

// Covers the tables and fields that the L2 checks read; the public L2 functions return
// SOC_E_UNAVAIL without them.
bool has_l2_layout(int unit) {
    return SOC_MEM_IS_VALID(unit, L2Xm) && SOC_MEM_IS_VALID(unit, L2X_VALIDm) &&
           SOC_MEM_IS_VALID(unit, L2X_HITm) && SOC_MEM_IS_VALID(unit, L2X_STATICm) &&
           soc_mem_field_valid(unit, L2Xm, VALID_BITf) &&
           soc_mem_field_valid(unit, L2Xm, HIT_BITf) &&
           soc_mem_field_valid(unit, L2Xm, STATIC_BITf);
}

int l3_bucket_size(int unit) {
    return (SOC_INFO(unit).chip & 0x200000u) != 0 ? 16 : 8;
}

// Bit `slot` of the first word of a side table's row `bucket`: 0 or 1, or a read error.
int side_bit(int unit, soc_mem_t mem, int bucket, int slot) {
    // With 8 slots a bucket, index 19 is bucket 2, slot 3, so its flag is bit 3 of row 2. Slots go
    // up to 15, which fits the first word.
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, mem, COPYNO_ALL, bucket, row));
    return static_cast<int>((row[0] >> slot) & 1u);
}

// The side bit must equal `want`: 0, SOC_E_FAIL or a read error.
int expect_bit(int unit, soc_mem_t mem, int bucket, int slot, uint32_t want) {
    const int bit = side_bit(unit, mem, bucket, slot);
    // A negative value is a read error and goes back unchanged, so callers can tell it from a
    // mismatch.
    if (bit < 0) return bit;
    return uint32_t(bit) == want ? SOC_E_NONE : SOC_E_FAIL;
}

// The walk both range verifiers share: each index verified into its slot of the bucket buffer, a
// valid entry compared with the valid entries of the lower slots of its bucket.
template <typename Verify, typename Valid>
int verify_range(int unit, soc_mem_t mem, int bucket_size, int first, int last, Verify verify,
                 Valid valid) {
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    // The range is clipped to the table, and one that is empty after clipping verifies as
    // SOC_E_NONE.
    if (first < mi->index_min) first = mi->index_min;
    if (last > SOC_MEM_INDEX_MAX(unit, mem)) last = SOC_MEM_INDEX_MAX(unit, mem);
    uint32_t bucket[kMaxL3Bucket][SOC_MAX_MEM_WORDS];
    // Needed when the walk starts inside a bucket. From index 10 with 8 slots, slot 2 comes first,
    // and slots 0 and 1 must read as invalid instead of holding stack contents. Entries below
    // first are therefore not compared.
    std::memset(bucket, 0, sizeof bucket);
    for (int i = first; i <= last; ++i) {
        const int slot = i % bucket_size;
        // The verifier must fill the slot for invalid entries too, as that overwrites what the
        // previous bucket left there.
        SOC_IF_ERROR_RETURN(verify(i, bucket[slot]));
        if (!valid(bucket[slot])) continue;
        // Looking only at lower slots compares each pair once and never meets leftovers of the
        // previous bucket. Two valid entries that cmp_fn finds equal are a duplicate and fail the
        // walk.
        for (int s = 0; s < slot; ++s) {
            if (valid(bucket[s]) && mi->cmp_fn(unit, bucket[slot], bucket[s]) == 0) {
                return SOC_E_FAIL;
            }
        }
    }
    return SOC_E_NONE;
}

}  // namespace

bool diag_l3x_verifiable(int unit) {
    return SOC_MEM_IS_VALID(unit, L3Xm) && SOC_MEM_IS_VALID(unit, L3X_VALIDm) &&
           SOC_MEM_IS_VALID(unit, L3X_HITm);
}

int diag_l2x_check_hash(int unit, int hash_select, int bucket, uint32_t *entry) {
    if (!has_l2_layout(unit)) return SOC_E_UNAVAIL;
    // The entry must sit in the bucket its own contents hash to: index 19 passes only if the hash
    // gives 2.
    return soc_l2x_software_hash(unit, hash_select, entry) == uint32_t(bucket) ? SOC_E_NONE
                                                                               : SOC_E_FAIL;
}

int diag_l2x_entry_verify(int unit, int hash_select, int index, uint32_t *entry) {
    if (!has_l2_layout(unit)) return SOC_E_UNAVAIL;
    const int bucket = index / kL2Bucket, slot = index % kL2Bucket;
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, L2Xm, COPYNO_ALL, index, entry));
    // An invalid entry passes at once, without a look at its side bits. The entry stays in the
    // caller's buffer, where verify_range tests it again.
    if (soc_mem_field32_get(unit, L2Xm, entry, VALID_BITf) == 0) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(diag_l2x_check_hash(unit, hash_select, bucket, entry));
    SOC_IF_ERROR_RETURN(expect_bit(unit, L2X_VALIDm, bucket, slot, 1));
    // The hit and static flags exist both in the entry and in a side table, and the two copies
    // must agree. The valid bit is known to be 1 by now.
    SOC_IF_ERROR_RETURN(
        expect_bit(unit, L2X_HITm, bucket, slot, soc_mem_field32_get(unit, L2Xm, entry, HIT_BITf)));
    return expect_bit(unit, L2X_STATICm, bucket, slot,
                      soc_mem_field32_get(unit, L2Xm, entry, STATIC_BITf));
}

int diag_l2x_verify(int unit, int hash_select, int first, int last) {
    if (!has_l2_layout(unit)) return SOC_E_UNAVAIL;
    return verify_range(
        unit, L2Xm, kL2Bucket, first, last,
        [&](int i, uint32_t *e) { return diag_l2x_entry_verify(unit, hash_select, i, e); },
        [&](const uint32_t *e) { return soc_mem_field32_get(unit, L2Xm, e, VALID_BITf) != 0; });
}

int diag_l3x_check_hash(int unit, int hash_select, int src_ip_cfg, int bucket, uint32_t *entry) {
    if (!diag_l3x_verifiable(unit)) return SOC_E_UNAVAIL;
    const int ipmc = static_cast<int>(soc_mem_field32_get(unit, L3Xm, entry, IPMCf));
    const int hashed = soc_l3x_software_hash(unit, hash_select, ipmc, src_ip_cfg, entry);
    // A negative result is an error from the hash function, not a bucket number, and is returned
    // as it is.
    if (hashed < 0) return hashed;
    return hashed == bucket ? SOC_E_NONE : SOC_E_FAIL;
}

int diag_l3x_entry_verify(int unit, int hash_select, int ipmc_enable, int src_ip_cfg, int index,
                          uint32_t *entry) {
    if (!diag_l3x_verifiable(unit)) return SOC_E_UNAVAIL;
    const int size = l3_bucket_size(unit);
    const int bucket = index / size, slot = index % size;
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, L3Xm, COPYNO_ALL, index, entry));
    if (soc_mem_field32_get(unit, L3Xm, entry, L3_VALIDf) == 0) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(diag_l3x_check_hash(unit, hash_select, src_ip_cfg, bucket, entry));
    SOC_IF_ERROR_RETURN(expect_bit(unit, L3X_VALIDm, bucket, slot, 1));
    SOC_IF_ERROR_RETURN(
        expect_bit(unit, L3X_HITm, bucket, slot, soc_mem_field32_get(unit, L3Xm, entry, L3_HITf)));
    const uint32_t ipmc = soc_mem_field32_get(unit, L3Xm, entry, IPMCf);
    // The top four bits 0xe mark an IPv4 multicast address: 0xe0010203 >> 28 is 0xe, while
    // 0x0a000001 gives 0. The IPMC flag has to agree in both directions.
    const bool multicast = (soc_mem_field32_get(unit, L3Xm, entry, IP_ADDRf) >> 28) == 0xeu;
    if ((ipmc != 0) != multicast) return SOC_E_FAIL;
    if (src_ip_cfg != 0 && ipmc_enable != 0 && ipmc != 0 &&
        soc_mem_field32_get(unit, L3Xm, entry, SRC_IP_ADDRf) != 0) {
        return SOC_E_FAIL;
    }
    return SOC_E_NONE;
}

int diag_l3x_verify(int unit, int hash_select, int ipmc_enable, int src_ip_cfg, int first,
                    int last) {
    if (!diag_l3x_verifiable(unit)) return SOC_E_UNAVAIL;
    // Done before the walk because duplicates are judged by the table's cmp_fn. An error here ends
    // the check before any entry is read.
    SOC_IF_ERROR_RETURN(_soc_mem_cmp_l3x_sync(unit));
    return verify_range(
        unit, L3Xm, l3_bucket_size(unit), first, last,
        [&](int i, uint32_t *e) {
            return diag_l3x_entry_verify(unit, hash_select, ipmc_enable, src_ip_cfg, i, e);
        },
        [&](const uint32_t *e) { return soc_mem_field32_get(unit, L3Xm, e, L3_VALIDf) != 0; });
}
