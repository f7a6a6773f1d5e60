// The chip layer's L3 host tables: the L3X hash table of the older design, which the chip fills
// through S-channel commands, and the L3 entry table of the newer design with its four views
// (bank commands and bucket packing). Chips of the family without these tables (the DIR56218)
// answer -16 (SOC_E_UNAVAIL) from every operation except soc_l3x_init and the lock pair, before
// any table is touched.
#pragma once

#include <cstdint>

#include "soc/chip.h"

// --- L3X hash table ---

// Nothing to set up; 0.
int soc_l3x_init(int unit);
// The L3 host table lock (the table lock of L3_ENTRY_ONLY), taken by callers around a
// lookup-then-modify sequence; the holder may take it again. Both do nothing outside the
// chip families that have L3 host tables; both return 0.
int soc_l3x_lock(int unit);
int soc_l3x_unlock(int unit);

// Looks an L3X entry up by its key (4 words; its L3_VALID and IPMC fields are set): 0 with the
// stored entry in `result` and its index, -7 with index -1 when absent, -1 on a bad reply.
int soc_l3x_lookup(int unit, uint32_t *key, uint32_t *result, int *index);
// The search of one L3X bucket in software under a hash mode (the lookup's path on chips without
// the lookup command): the bucket's slots in ascending order, the first valid entry equal to the
// key; the key's IPMC field is set to the multicast flag of its hash.
// The lookup by S-channel command (the lookup's path on chips with it): 0, -7 with index -1,
// -1 for a reply that is not READ_MEM_ACK; the S-channel's error.
int soc_l3x_cmd_lookup(int unit, uint32_t *key, uint32_t *result, int *index);
int soc_l3x_bucket_search(int unit, int src_ignored, int hash_mode, uint32_t *key, uint32_t *result,
                          int *index);
// Hands an entry to the chip: 0, -6 when its bucket is full (the chip's NACK); on chips whose
// insert ignores the hit bit, the slot's L3X_HIT bit is then set to the entry's L3_HIT.
int soc_l3x_insert(int unit, uint32_t *entry);
// Deletes the entry with the key fields of `entry` by command: 0, the S-channel's error (-11
// when the chip refuses it). On chips whose delete fails in a full bucket, an entry of a bucket
// with all 8 valid bits is taken out by clearing its valid bit and its L3X_BASE row instead.
int soc_l3x_delete(int unit, uint32_t *entry);
// Clears every bucket's valid bits.
int soc_l3x_delete_all(int unit);
// The number of valid L3X entries.
int soc_l3x_entries(int unit);
// The bucket the chip's hash unit computes for an entry (the raw HASH_OUTPUT value after a
// HASHINPUT write), or an error code.
int soc_l3x_hash(int unit, int src_ignored, uint32_t *entry);
// The bucket of an entry computed in software under a hash mode (HASH_CONTROL.HASH_SELECT),
// with the multicast flag and the source-ignored flag of the key; the L3 table verification of
// the shell compares it with the chip's.
int soc_l3x_software_hash(int unit, int hash_mode, int ipmc, int src_ignored, uint32_t *entry);

// --- L3 entry table: the views of one hashed table, placed by bank ---

// Insert (bank 0, packing the bucket when a wide entry finds no aligned run of free slots; under
// the L3 host table lock), delete and lookup of an entry of any of the four views: 0; -6 bucket
// full; -7 not found (index -1); -11 a delete the chip refused; -1 a parity error or a bad
// reply; -2 out of memory.
int soc_fb_l3x_insert(int unit, uint32_t *entry);
int soc_fb_l3x_delete(int unit, uint32_t *entry);
int soc_fb_l3x_lookup(int unit, uint32_t *key, uint32_t *result, int *index);
// The same in one hash bank (0 to 3), without packing.
int soc_fb_l3x_bank_insert(int unit, uint8_t bank, uint32_t *entry);
int soc_fb_l3x_bank_delete(int unit, uint8_t bank, uint32_t *entry);
int soc_fb_l3x_bank_lookup(int unit, uint8_t bank, uint32_t *key, uint32_t *result, int *index);

// The L3 entry views' bucket packing: the image of a bucket, one record per entry.
struct soc_l3x_bucket_entry_t {
    int offset;  // slot offset in the bucket
    int width;   // slots it occupies
    soc_mem_t view;
    uint8_t flags;  // bit 0: in use
};

struct soc_l3x_bucket_info_t {
    int count;                        // entry records
    int used;                         // slots of valid entries
    int size;                         // slots in the bucket
    soc_mem_t table;                  // read through (the IPv4 unicast view)
    int first;                        // index of the bucket's first slot there
    soc_l3x_bucket_entry_t *entries;  // the caller's, one per slot
};

// The view of an entry read through `table` (its V6 and IPMC) and its width in slots; an entry
// whose VALID is 0 has view -1 and width 1. -4 (SOC_E_PARAM) for a null output or an invalid
// table, -16 for a table without VALID, V6 or IPMC.
int _soc_l3x_entry_mem_view_get(int unit, soc_mem_t table, const uint32_t *entry, soc_mem_t *view,
                                int *width);
// Reads `count` slots from `first` into the image and records its valid entries: -4 for a bad
// argument, a read error.
int _soc_l3x_mem_range_read(int unit, soc_mem_t table, int first, uint8_t count, uint32_t *image,
                            soc_l3x_bucket_info_t *info);
// Moves entries of the bucket so that an aligned run of `need` free slots opens: it stops at the
// first such hole, takes entries from the end of the bucket first and moves an entry of width w
// only to an offset that is a multiple of w.
int _soc_l3x_mem_bucket_pack(int unit, uint32_t *image, soc_l3x_bucket_info_t *info, int need);
// One entry of a view from index `from` to `to` (the old place nulled), under its table lock.
int _soc_l3x_mem_bucket_entry_shift(int unit, soc_mem_t view, int from, int to);
// Record `from` of the image to position `to`, the records between one place up.
int _soc_l3x_mem_bucket_map_entry_shift(int unit, soc_l3x_bucket_info_t *info, int from, int to);
// The insert after a refused one: -1 for an invalid entry, -6 for one slot wide or too few free
// slots, -2 without memory; else packs the bucket and inserts again.
int _soc_l3x_mem_bucket_pack_insert(int unit, uint32_t *entry);
int _soc_l3x_compare_index(const void *a, const void *b);

// The buckets of an L3 entry (keys of the views) under the chip's selection, a given selection
// or a bank's selection; a negative value is an error code.
int soc_fb_l3x2_entry_hash(int unit, uint32_t *entry);
int soc_fb_l3x_entry_hash(int unit, int hash_sel, uint32_t *entry);
int soc_fb_l3x_bank_entry_hash(int unit, int bank, uint32_t *entry);
// A bank's hash selection: its own in L3_AUX_HASH_CONTROL while enabled (banks above 0), else
// HASH_CONTROL.L3_HASH_SELECT; 0 or a read error (the selection then -1).
int soc_fb_l3x_entry_bank_hash_sel_get(int unit, int bank, int *hash_sel);
