// The chip layer's L3X hash table.
#include "soc/l3x.h"

#include <cstring>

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
#include "soc/schan.h"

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

constexpr int kL3xMsgBytes = 16;
// The bucket-full delete works on buckets of 8 on every chip.
constexpr int kBfSlots = 8;

uint32_t schan_number(int unit, int blk) {
    return static_cast<uint32_t>(SOC_CONTROL(unit)->chip_driver->block_info[blk].schan);
}

// An insert or delete command with the 4 entry words: 5 words sent, the header read back.
int l3x_command(int unit, int opcode, const uint32_t *entry) {
    schan_msg_t msg{};
    msg.dwords[0] = soc_schan_header(static_cast<uint32_t>(opcode), 0,
                                     schan_number(unit, SOC_INFO(unit).cmic_block), kL3xMsgBytes);
    std::memcpy(&msg.dwords[1], entry, 16);
    return soc_schan_op(unit, &msg, 5, 1, 1);
}

void trace_entry(int unit, const char *prefix, const uint32_t *entry) {
    if (!soc_cm_debug_check(DK_CM_SOCMEM)) return;
    soc_cm_print("%s", prefix);
    soc_mem_entry_dump(unit, L3Xm, entry);
    soc_cm_print("\n");
}

// Sets or clears the hit bit of the entry's slot to the entry's own L3_HIT (the chip's insert
// ignores it).
int _soc_l3x_hit_sync(int unit, uint32_t *entry) {
    uint32_t found[SOC_MAX_MEM_WORDS] = {};
    uint32_t key[SOC_MAX_MEM_WORDS] = {};
    std::memcpy(key, entry, 16);
    int index = -1;
    int rv = soc_l3x_lookup(unit, key, found, &index);
    if (rv == SOC_E_NOT_FOUND) return SOC_E_NONE;
    SOC_IF_ERROR_RETURN(rv);
    const int b = bucket_size(unit);
    const int row = index / b, bit = index % b;
    const uint32_t want = soc_mem_field32_get(unit, L3Xm, entry, L3_HITf);
    soc_mem_lock(unit, L3X_HITm);
    uint32_t hit[SOC_MAX_MEM_WORDS] = {};
    rv = soc_mem_read(unit, L3X_HITm, COPYNO_ALL, row, hit);
    if (rv >= 0 && ((hit[0] >> bit) & 1u) != want) {
        hit[0] ^= 1u << bit;
        rv = soc_mem_write(unit, L3X_HITm, COPYNO_ALL, row, hit);
    }
    soc_mem_unlock(unit, L3X_HITm);
    return rv < 0 ? rv : SOC_E_NONE;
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
int soc_l3x_bucket_search(int unit, int src_ignored, int hash_mode, uint32_t *key, uint32_t *result,
                          int *index) {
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
        if (soc_mem_field32_get(unit, L3Xm, e, L3_VALIDf) != 0 &&
            _soc_mem_cmp_l3x(unit, e, key) == 0) {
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
    if (soc_feature(unit, soc_feature_l3_lookup_cmd))
        return soc_l3x_cmd_lookup(unit, key, result, index);
    uint32_t hc = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &hc));
    const int mode = static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, hc, HASH_SELECTf));
    SOC_IF_ERROR_RETURN(_soc_mem_cmp_l3x_sync(unit));
    return soc_l3x_bucket_search(unit, 0, mode, key, result, index);
}

// The lookup by command: the chip answers with words 1-3 of the stored entry and its index, or
// all ones in words 1 and 2 for a key it does not hold.
int soc_l3x_cmd_lookup(int unit, uint32_t *key, uint32_t *result, int *index) {
    trace_entry(unit, "L3 Lookup: key ", key);
    const soc_info_t &si = SOC_INFO(unit);
    // The table's address in the ARL block, on chips without one in its own block.
    const int blk = si.arl_block >= 0 ? si.arl_block : si.mem_block_any[L3Xm];
    schan_msg_t msg{};
    msg.dwords[0] =
        soc_schan_header(L3_LOOKUP_CMD, 0, schan_number(unit, si.cmic_block), kL3xMsgBytes);
    msg.dwords[1] = soc_mem_addr(unit, L3Xm, blk, 0);
    std::memcpy(&msg.dwords[2], key, 16);
    SOC_IF_ERROR_RETURN(soc_schan_op(unit, &msg, 6, 5, 1));
    if (soc_schan_header_opcode(msg.dwords[0]) != READ_MEM_ACK) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_l3x_lookup: invalid S-Channel reply, expected READ_MEMORY_ACK:\n");
        soc_schan_dump(unit, &msg, 5);
        return SOC_E_INTERNAL;
    }
    if (msg.dwords[1] == 0xffffffffu && msg.dwords[2] == 0xffffffffu) {
        *index = -1;
        return SOC_E_NOT_FOUND;
    }
    *index = static_cast<int>(msg.dwords[4]);
    result[0] = key[0];
    result[1] = msg.dwords[1];
    result[2] = msg.dwords[2];
    result[3] = msg.dwords[3] | 0x2000u;
    if (soc_cm_debug_check(DK_CM_SOCMEM)) {
        soc_cm_print("L3 lookup: result %d ", *index);
        soc_mem_entry_dump(unit, L3Xm, result);
        soc_cm_print("\n");
    }
    return SOC_E_NONE;
}

int soc_l3x_insert(int unit, uint32_t *entry) {
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    trace_entry(unit, "Insert table[L3X]: ", entry);
    const int rv = l3x_command(unit, L3_INSERT_CMD, entry);
    if (rv == SOC_E_FAIL) {
        soc_cm_debug(DK_CM_SOCMEM, "Insert table[L3X]: hash bucket full\n");
        return SOC_E_FULL;
    }
    if (rv >= 0 && soc_feature(unit, soc_feature_l3x_ins_igns_hit))
        return _soc_l3x_hit_sync(unit, entry);
    return rv;
}

int soc_l3x_delete(int unit, uint32_t *entry) {
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    trace_entry(unit, "Delete table[L3]: ", entry);
    if (soc_feature(unit, soc_feature_l3x_delete_bf_bug)) {
        // The chip's delete fails in a full bucket: take the entry out by hand there.
        const int bucket = soc_l3x_hash(unit, 0, entry);
        if (bucket < 0) return bucket;
        soc_mem_lock(unit, L3X_VALIDm);
        uint32_t valid[SOC_MAX_MEM_WORDS] = {};
        int rv = soc_mem_read(unit, L3X_VALIDm, COPYNO_ALL, bucket, valid);
        if (rv < 0) {
            soc_mem_unlock(unit, L3X_VALIDm);
            return rv;
        }
        if (valid[0] == 0xffu) {
            for (int i = 0; i < kBfSlots; ++i) {
                if (((valid[0] >> i) & 1u) == 0) continue;
                uint32_t e[SOC_MAX_MEM_WORDS] = {};
                rv = soc_mem_read(unit, L3Xm, COPYNO_ALL, bucket * kBfSlots + i, e);
                if (rv < 0) break;
                if (_soc_mem_cmp_l3x(unit, e, entry) != 0) continue;
                valid[0] &= ~(1u << i);
                rv = soc_mem_write(unit, L3X_VALIDm, COPYNO_ALL, bucket, valid);
                if (rv >= 0) {
                    rv = soc_mem_write(unit, L3X_BASEm, COPYNO_ALL, bucket * kBfSlots + i,
                                       soc_mem_info(unit, L3X_BASEm)->null_entry);
                }
                soc_mem_unlock(unit, L3X_VALIDm);
                return rv;
            }
            if (rv < 0) {
                soc_mem_unlock(unit, L3X_VALIDm);
                return rv;
            }
        }
        soc_mem_unlock(unit, L3X_VALIDm);
    }
    const int rv = l3x_command(unit, L3_DELETE_CMD, entry);
    return rv < 0 ? rv : SOC_E_NONE;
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
            const uint32_t bits = soc_mem_field32_get(
                unit, L3X_VALIDm, buf + size_t(i) * size_t(words), BUCKET_BITMAPf);
            rv += _shr_popcount(bits & 0xffu);
        }
    }
    soc_cm_sfree(unit, buf);
    return rv;
}

int soc_l3x_hash(int unit, int src_ignored, uint32_t *entry) {
    if (!has_l3x(unit) || !SOC_MEM_IS_VALID(unit, HASHINPUTm)) return SOC_E_UNAVAIL;
    uint32_t key[12] = {};
    key[0] = soc_mem_field32_get(unit, L3Xm, entry, IP_ADDRf);
    uint32_t type = 1;
    if (soc_mem_field32_get(unit, L3Xm, entry, IPMCf) != 0 && (key[0] >> 28) == 0xeu) {
        key[1] = src_ignored ? 0 : soc_mem_field32_get(unit, L3Xm, entry, SRC_IP_ADDRf);
        type = 2;
        if (soc_feature(unit, soc_feature_l3_sgv))
            key[2] = soc_mem_field32_get(unit, L3Xm, entry, VLAN_IDf);
    }
    uint32_t in[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(unit, HASHINPUTm, in, KEY_TYPEf, type);
    soc_mem_field_set(unit, HASHINPUTm, in, KEYf, key);
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, HASHINPUTm, COPYNO_ALL, 0, in));
    uint32_t out = 0;
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_OUTPUTr, &out));
    return static_cast<int>(out);
}

int soc_l3x_software_hash(int unit, int hash_mode, int ipmc, int src_ignored, uint32_t *entry) {
    if (!has_l3x(unit)) return SOC_E_UNAVAIL;
    uint8_t key[10];
    soc_vuvaz_l3x_base_entry_to_key(unit, entry, src_ignored, key);
    return static_cast<int>(soc_vuvaz_l3_hash(unit, hash_mode, ipmc, key));
}
