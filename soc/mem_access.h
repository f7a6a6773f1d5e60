// Table entries read and written over the S-channel, with the optional per-copy table caches,
// table clears and the MMU debug mode. Copy -1 (COPYNO_ALL) is any copy for reads and every copy
// for writes.
#pragma once

#include <cstdint>

#include "soc/chip.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/mem.h"

constexpr int COPYNO_ALL = -1;

// One entry into `entry` (the table's word count). 0, -4 bad copy or index, S-channel errors,
// -1 for a reply that is not a read acknowledgement.
int soc_mem_read(int unit, soc_mem_t mem, int copyno, int index, void *entry);
// soc_mem_read for a caller that holds the table's lock (soc_mem_lock) across its accesses, as a
// read-modify-write of many rows does: the read does not take the lock again.
int soc_mem_read_held(int unit, soc_mem_t mem, int copyno, int index, void *entry);
// One entry to every matching copy. A negative index writes the entry at the negated index and
// leaves the cache alone. 0, -1 read-only table, -4 bad copy or no copy matched, S-channel errors.
int soc_mem_write(int unit, soc_mem_t mem, int copyno, int index, const void *entry);
// Entries index_min..index_max of one copy (-1: the first present) into `buffer`, back to back:
// one table DMA when the copy may use it, else entry by entry. 0 or the first failure.
int soc_mem_read_range(int unit, soc_mem_t mem, int copyno, int index_min, int index_max,
                       void *buffer);
// `buffer` into entries index_min..index_max: one SLAM of one copy (-1: the first present) when
// the unit has the engine, else entry by entry to every matching copy. 0 or the first failure.
int soc_mem_write_range(int unit, soc_mem_t mem, int copyno, int index_min, int index_max,
                        const void *buffer);
// Every index of every matching copy to the table's null entry: by SLAM in chunks when the unit
// clears by DMA (soc_flags 0x100), else entry by entry. 0 or the first failure; `force` changes
// nothing.
int soc_mem_clear(int unit, soc_mem_t mem, int copyno, int force);
// The last occupied index of a sorted table copy: index_min + entry count - 1.
int soc_mem_index_last(int unit, soc_mem_t mem, int copyno);
// 1 when the table is valid and has the field.
int soc_mem_field_valid(int unit, soc_mem_t mem, soc_field_t field);
// The copy's entry count word (kept by the sorted insert and delete).
int *soc_mem_entry_count(int unit, soc_mem_t mem, int copyno);

// Prints the entry as "<FIELD=value,...>", without a line break.
void soc_mem_entry_dump(int unit, soc_mem_t mem, const void *entry);
// Prints the fields that differ from the null entry as "<prefix><F=v,...>\n", or nothing.
void soc_mem_entry_dump_if_changed(int unit, soc_mem_t mem, const void *entry, const char *prefix);

// MMU debug mode, needed to reach the cell-buffer tables. The previous mode, or the S-channel
// error of the enter or exit message.
int soc_mem_debug_set(int unit, int enable);
int soc_mem_debug_get(int unit, int *mode);

// The unit's table lock and whether a copy is valid for the table (shared with the table layers).
void soc_mem_lock(int unit, soc_mem_t mem);
void soc_mem_unlock(int unit, soc_mem_t mem);
// Whether an index lies between the table's index_min and its last usable index.
int soc_mem_index_valid(int unit, soc_mem_t mem, int index);

// Calls f(block) for each block copy of the table that `copyno` names (every present one for -1),
// ascending, the first block only for a unified table; stops at the first negative result.
template <typename F>
int soc_mem_for_each_copy(int unit, soc_mem_t mem, int copyno, F f) {
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    int last = (mi->flags & SOC_MEM_FLAG_UNIFIED) ? mi->minblock : mi->maxblock;
    for (int blk = mi->minblock; blk <= last; ++blk) {
        if (((mi->blocks >> blk) & 1u) == 0 || SOC_INFO(unit).block_valid[blk] == 0) continue;
        if (copyno != COPYNO_ALL && copyno != blk) continue;
        int rv = f(blk);
        if (rv < 0) return rv;
    }
    return 0;
}

// The block name of a copy for messages, "*" for -1.
const char *soc_mem_copy_name(int unit, int copyno);
