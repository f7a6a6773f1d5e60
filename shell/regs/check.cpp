// CHecK: the consistency of a table. A sorted table copy must hold exactly its counted entries in
// increasing key order, then null entries to its end; with "sync", every copy of a table must
// hold the entries of the first. Every inconsistency is reported and the walk goes on; a read
// failure ends the command at once. The sorted L2 table of older chips (ARL), checked under an L2
// freeze with its entries counted per port, is described on no chip of this build (nor are its
// PORT and HIT fields), so parse_memory_name never names it and no path for it is kept.
#include <cstring>
#include <strings.h>

#include "sal/appl/io.h"
#include "sal/shared/error.h"
#include "shell/commands.h"
#include "shell/regs/hashverify.h"
#include "shell/regs/symtab.h"
#include "soc/drv/control.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_census.h"

namespace {

// An entry's words as the comparisons see them: (bytes + 3) / 4.
int entry_words(int unit, soc_mem_t mem) {
    return (soc_mem_info(unit, mem)->bytes + 3) / 4;
}

bool equal_entries(int unit, soc_mem_t mem, const uint32_t *a, const uint32_t *b) {
    return std::memcmp(a, b, size_t(entry_words(unit, mem)) * 4) == 0;
}

bool is_null(int unit, soc_mem_t mem, const uint32_t *entry) {
    return equal_entries(unit, mem, entry, soc_mem_info(unit, mem)->null_entry);
}

// Reads entry i of a copy; a failure prints its line and answers false.
bool read_entry(int unit, soc_mem_t mem, int copy, int i, uint32_t *entry) {
    const int rv = soc_mem_read(unit, mem, copy, i, entry);
    if (rv >= 0) return true;
    printk("ERROR: failed reading %s.%s[%d]: %s\n", soc_mem_ufname[mem],
           soc_mem_copy_name(unit, copy), i, _shr_errmsg_text(rv));
    return false;
}

// The sorted check of one copy: false after a read failure; *failed set by an inconsistency.
bool check_sorted_copy(int unit, soc_mem_t mem, int copy, bool *failed) {
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    const char *name = soc_mem_ufname[mem];
    const char *blk = soc_mem_copy_name(unit, copy);
    const int last = SOC_MEM_INDEX_MAX(unit, mem);
    const int n = soc_mem_entries(unit, mem, copy);
    uint32_t entry[SOC_MAX_MEM_WORDS] = {}, prev[SOC_MAX_MEM_WORDS] = {};
    int i = mi->index_min;
    for (; i <= last; ++i) {
        if (!read_entry(unit, mem, copy, i, entry)) return false;
        if (is_null(unit, mem, entry)) break;
        if (i > mi->index_min && mi->cmp_fn(unit, entry, prev) < 1) {
            printk("ERROR: non-increasing key at %s.%s[%d]\n", name, blk, i);
            *failed = true;
        }
        std::memcpy(prev, entry, sizeof prev);
    }
    if (i != mi->index_min + n) {
        printk("ERROR: last non-null key was found at %s.%s[%d]\n", name, blk, i - 1);
        printk("ERROR: but was expected to be at %s.%s[%d]\n", name, blk, mi->index_min + n);
        printk("ERROR: based on a table entry count of %d\n", n);
        *failed = true;
    }
    for (; i <= last; ++i) {
        if (!read_entry(unit, mem, copy, i, entry)) return false;
        if (!is_null(unit, mem, entry)) {
            printk("ERROR: entry at %s.%s[%d] should contain null key\n", name, blk, i);
            *failed = true;
        }
    }
    return true;
}

// The copies of a table that the command works on, ascending (only the named one when given).
int copies_of(int unit, soc_mem_t mem, int copyno, int *out, int max) {
    int count = 0;
    soc_mem_for_each_copy(unit, mem, copyno, [&](int blk) {
        if (count < max) out[count++] = blk;
        return 0;
    });
    return count;
}

// The copy comparison: false after a read failure; *failed set by a mismatch.
bool check_copies(int unit, soc_mem_t mem, const int *copies, int count, bool *failed) {
    if (count < 2) return true;
    const char *name = soc_mem_ufname[mem];
    uint32_t ref[SOC_MAX_MEM_WORDS] = {}, other[SOC_MAX_MEM_WORDS] = {};
    for (int i = soc_mem_info(unit, mem)->index_min; i <= SOC_MEM_INDEX_MAX(unit, mem); ++i) {
        if (!read_entry(unit, mem, copies[0], i, ref)) return false;
        for (int c = 1; c < count; ++c) {
            if (!read_entry(unit, mem, copies[c], i, other)) return false;
            if (!equal_entries(unit, mem, ref, other)) {
                printk("ERROR: %s.%s[%d] does not match %s.%s[%d]\n", name,
                       soc_mem_copy_name(unit, copies[c]), i, name,
                       soc_mem_copy_name(unit, copies[0]), i);
                *failed = true;
            }
        }
    }
    return true;
}

}  // namespace

cmd_result_t cmd_check(int unit, args_t *a) {
    const char *word = args_next(a);
    if (!sh_check_attached(a->arg_command, unit)) return CMD_FAIL;
    bool sync = false;
    if (word != nullptr && strcasecmp(word, "sync") == 0) {
        sync = true;
        word = args_next(a);
    }
    if (word == nullptr) return CMD_USAGE;
    soc_mem_t mem = 0;
    int copyno = -1;
    if (parse_memory_name(unit, &mem, word, &copyno) < 0) {
        printk("ERROR: unknown table \"%s\"\n", word);
        return CMD_FAIL;
    }
    int copies[SOC_MAX_NUM_BLKS];
    const int count = copies_of(unit, mem, copyno, copies, SOC_MAX_NUM_BLKS);
    bool failed = false;
    if ((soc_mem_info(unit, mem)->flags & SOC_MEM_FLAG_SORTED) != 0) {
        for (int c = 0; c < count; ++c) {
            if (!check_sorted_copy(unit, mem, copies[c], &failed)) return CMD_FAIL;
        }
    }
    if (sync && !check_copies(unit, mem, copies, count, &failed)) return CMD_FAIL;
    return failed ? CMD_FAIL : CMD_OK;
}
