// Table entries over the S-channel, with the table caches, clears and the MMU debug mode.
#include "soc/mem_access.h"

#include <cstdio>
#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/lpm.h"
#include "soc/mem.h"
#include "soc/mem_dma.h"
#include "soc/schan.h"

namespace {

// Moves table entries between memory and the chip as S-channel messages, keeping an optional
// cached copy of each table copy in step. A read checks its copy and index, answers from the cache
// when the slot's valid bit is set, and otherwise sends a message and fills the slot. A write
// sends the entry to each matching copy and updates that copy's cache only after the message
// succeeded. Ranges and clears use table DMA or SLAM where the unit has it, and otherwise loop
// over the single-entry calls. The table lock guards the cache and its valid bits, so
// soc_mem_read_held depends on its caller holding it.
constexpr int kForever = -1;

int words_of(int unit, soc_mem_t mem) {
    return SOC_MEM_WORDS(unit, mem);
}

// The S-channel number of the CMIC block, looked up through the chip's block table because it
// differs from the block's index there. The message headers built below carry it next to the
// destination.
uint32_t cmic_schan(int unit) {
    const soc_control_t *soc = SOC_CONTROL(unit);
    return static_cast<uint32_t>(soc->chip_driver->block_info[soc->info.cmic_block].schan);
}

// Prints a little-endian word array as one number: leading zero words are dropped, a value up to 9
// is decimal and anything larger is hexadecimal. The words {5, 1} give "0x100000005", since each
// word below the top one is padded to eight digits.
void format_value(char *out, size_t size, const uint32_t *v, int words) {
    int top = words - 1;
    while (top > 0 && v[top] == 0) --top;
    if (top == 0 && v[0] <= 9) {
        std::snprintf(out, size, "%u", static_cast<unsigned>(v[0]));
        return;
    }
    size_t n = static_cast<size_t>(std::snprintf(out, size, "0x%x", static_cast<unsigned>(v[top])));
    // snprintf returns the length it wanted, so n can pass size once the text is cut; the test
    // stops the loop before size - n would wrap. Twenty full words need 2 + 160 characters and the
    // terminator, which fits the callers' 200 bytes.
    for (int i = top - 1; i >= 0 && n < size; --i) {
        n += static_cast<size_t>(
            std::snprintf(out + n, size - n, "%08x", static_cast<unsigned>(v[i])));
    }
}

// Marks the index's slot of a cached copy as holding the entry.
void soc_mem_cache_fill(int unit, soc_mem_t mem, int blk, int index, const uint32_t *entry) {
    // The caller holds the table lock and has checked that this copy has a cache and that the
    // index is in the table; nothing is checked here. The valid map has one bit per index: index
    // 13 is bit 5 of byte 1.
    soc_mem_state_t &ms = SOC_CONTROL(unit)->mem_state[mem];
    int words = words_of(unit, mem);
    std::memcpy(ms.cache[blk] + static_cast<size_t>(index) * words, entry, words * 4u);
    ms.vmap[blk][index / 8] |= static_cast<uint8_t>(1u << (index % 8));
}

}  // namespace

const char *soc_mem_copy_name(int unit, int copyno) {
    return copyno < 0 ? "*" : SOC_INFO(unit).block_name[copyno];
}

void soc_mem_lock(int unit, soc_mem_t mem) {
    // Waits without a time limit, so no failure reaches the caller. Every path out after
    // soc_mem_lock has to pass soc_mem_unlock, error returns included.
    sal_mutex_take(SOC_CONTROL(unit)->mem_state[mem].lock, kForever);
}

void soc_mem_unlock(int unit, soc_mem_t mem) {
    sal_mutex_give(SOC_CONTROL(unit)->mem_state[mem].lock);
}

int soc_mem_index_valid(int unit, soc_mem_t mem, int index) {
    return index >= soc_mem_info(unit, mem)->index_min && index <= SOC_MEM_INDEX_MAX(unit, mem);
}

namespace {

// A read's copy and index checks; the copy resolved from -1. 0 or -4 with its warning.
int mem_read_check(int unit, soc_mem_t mem, int *copyno, int index) {
    // Written back through the pointer so that the cache lookup, the address and the trace all use
    // the real copy number. The validity check follows because a table may have no present copy to
    // resolve to.
    if (*copyno == COPYNO_ALL) *copyno = SOC_INFO(unit).mem_block_any[mem];
    if (!SOC_MEM_BLOCK_VALID(unit, mem, *copyno)) {
        soc_cm_debug(DK_CM_WARN, "soc_mem_read: invalid block %d for memory %s\n", *copyno,
                     SOC_MEM_NAME(unit, mem));
        return SOC_E_PARAM;
    }
    // A negative index has a meaning only in soc_mem_write; a read refuses it before it can be
    // used as a cache offset.
    if (index < 0 || index > SOC_MEM_INDEX_MAX(unit, mem)) {
        soc_cm_debug(DK_CM_WARN, "soc_mem_read: invalid index %d for memory %s\n", index,
                     SOC_MEM_NAME(unit, mem));
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

// The entry from the cache or over the S-channel, with the table lock held.
int mem_read_entry(int unit, soc_mem_t mem, int copyno, int index, uint32_t *entry) {
    const int words = words_of(unit, mem);
    soc_mem_state_t &ms = SOC_CONTROL(unit)->mem_state[mem];
    uint32_t *cache = ms.cache[copyno];
    // A cache slot counts only when its valid bit is set; until a read or write has filled it, its
    // contents mean nothing and the chip is asked.
    if (cache != nullptr && ((ms.vmap[copyno][index / 8] >> (index % 8)) & 1u) != 0) {
        std::memcpy(entry, cache + static_cast<size_t>(index) * words, words * 4u);
        return SOC_E_NONE;
    }
    schan_msg_t msg{};
    uint32_t addr = soc_mem_addr(unit, mem, copyno, index);
    // The destination block is the nibble at bits 20-23 of the entry address: address 0x00512345
    // goes to block 5. The request's data length is the 4 bytes of the address.
    msg.dwords[0] = soc_schan_header(READ_MEM_CMD, (addr >> 20) & 0xf, cmic_schan(unit), 4);
    msg.dwords[1] = addr;
    // Two words go out, header and address; the reply is a header followed by the entry, hence
    // words + 1.
    const int rv = soc_schan_op(unit, &msg, 2, words + 1, 0);
    if (rv < 0) return rv;
    // Checked before the copy below, so that a reply of another kind reaches neither the caller's
    // buffer nor the cache, where later reads would keep finding it.
    if (soc_schan_header_opcode(msg.dwords[0]) != READ_MEM_ACK) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_mem_read: invalid S-Channel reply, expected READ_MEMORY_ACK:\n");
        soc_schan_dump(unit, &msg, words + 1);
        return SOC_E_INTERNAL;
    }
    std::memcpy(entry, &msg.dwords[1], words * 4u);
    if (cache != nullptr) soc_mem_cache_fill(unit, mem, copyno, index, entry);
    return SOC_E_NONE;
}

void mem_read_trace(int unit, soc_mem_t mem, int copyno, int index, const uint32_t *entry) {
    if (!soc_cm_debug_check(DK_CM_MEM)) return;
    soc_cm_print("soc_mem_read unit %d: %s.%s[%d]: ", unit, SOC_MEM_NAME(unit, mem),
                 soc_mem_copy_name(unit, copyno), index);
    soc_mem_entry_dump(unit, mem, entry);
    soc_cm_print("\n");
}

}  // namespace

int soc_mem_read(int unit, soc_mem_t mem, int copyno, int index, void *entry_data) {
    uint32_t *entry = static_cast<uint32_t *>(entry_data);
    SOC_IF_ERROR_RETURN(mem_read_check(unit, mem, &copyno, index));
    soc_mem_lock(unit, mem);
    const int rv = mem_read_entry(unit, mem, copyno, index, entry);
    soc_mem_unlock(unit, mem);
    // Traced after the lock is given back, so that printing does not hold up other users of the
    // table.
    mem_read_trace(unit, mem, copyno, index, entry);
    return rv;
}

int soc_mem_read_held(int unit, soc_mem_t mem, int copyno, int index, void *entry_data) {
    uint32_t *entry = static_cast<uint32_t *>(entry_data);
    SOC_IF_ERROR_RETURN(mem_read_check(unit, mem, &copyno, index));
    const int rv = mem_read_entry(unit, mem, copyno, index, entry);
    mem_read_trace(unit, mem, copyno, index, entry);
    return rv;
}

int soc_mem_write(int unit, soc_mem_t mem, int copyno, int index, const void *entry_data) {
    const uint32_t *entry = static_cast<const uint32_t *>(entry_data);
    int words = words_of(unit, mem);
    bool no_cache = false;
    // The sign serves as a flag: -12 writes entry 12 and sets no_cache. Zero has no negative form,
    // so entry 0 cannot ask for this.
    if (index < 0) {
        index = -index;
        no_cache = true;
    }
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    if (mi->flags & SOC_MEM_FLAG_READONLY) {
        soc_cm_debug(DK_CM_ERR, "soc_mem_write: attempt to write R/O memory %s\n",
                     SOC_MEM_NAME(unit, mem));
        return SOC_E_INTERNAL;
    }
    schan_msg_t msg{};
    // The message is header, address, then the entry from word 2. Length and data are the same for
    // each copy and are set once; the destination is left 0 here and filled in per copy.
    uint32_t header =
        soc_schan_header(WRITE_MEM_CMD, 0, cmic_schan(unit), static_cast<uint32_t>(words * 4));
    std::memcpy(&msg.dwords[2], entry, words * 4u);
    if (copyno != COPYNO_ALL && !SOC_MEM_BLOCK_VALID(unit, mem, copyno)) {
        soc_cm_debug(DK_CM_WARN, "soc_mem_write: invalid block %d for memory %s\n", copyno,
                     SOC_MEM_NAME(unit, mem));
        return SOC_E_PARAM;
    }
    // Decides only about the cache: an index past the last usable one is still sent to the chip
    // but must not touch the cached copy or its valid map.
    bool in_range = index <= SOC_MEM_INDEX_MAX(unit, mem);
    if (soc_cm_debug_check(DK_CM_MEM)) {
        soc_cm_print("soc_mem_write unit %d: %s.%s[%d]: ", unit, SOC_MEM_NAME(unit, mem),
                     soc_mem_copy_name(unit, copyno), index);
        soc_mem_entry_dump(unit, mem, entry);
        soc_cm_print("\n");
    }
    soc_mem_state_t &ms = SOC_CONTROL(unit)->mem_state[mem];
    int written = 0;
    soc_mem_lock(unit, mem);
    int rv = soc_mem_for_each_copy(unit, mem, copyno, [&](int blk) {
        uint32_t addr = soc_mem_addr(unit, mem, blk, index);
        // Puts the address's block nibble into the destination bits of the header. It starts from
        // the unchanged header each time, so one copy's block number is not mixed with the
        // previous one's.
        msg.dwords[0] = header | ((addr >> 20) & 0xfu) << 20;
        msg.dwords[1] = addr;
        int r = soc_schan_op(unit, &msg, words + 2, 0, 0);
        if (r < 0) return r;
        ++written;
        // Reached only after the chip took the entry, so a failed write leaves this copy's cache
        // as it was.
        if (in_range && !no_cache && ms.cache[blk] != nullptr) {
            soc_mem_cache_fill(unit, mem, blk, index, entry);
        }
        return SOC_E_NONE;
    });
    // Reported even when a later copy failed, because the copies before it already hold the new
    // row. It happens under the lock, together with the change itself.
    if (written > 0) soc_fb_lpm_rows_written(unit, mem, index, index);
    soc_mem_unlock(unit, mem);
    if (rv < 0) return rv;
    // A write that reached no copy did nothing: say so rather than report success.
    return written > 0 ? SOC_E_NONE : SOC_E_PARAM;
}

int soc_mem_read_range(int unit, soc_mem_t mem, int copyno, int index_min, int index_max,
                       void *buffer) {
    if (copyno == COPYNO_ALL) copyno = SOC_INFO(unit).mem_block_any[mem];
    // Bad arguments are asserted here, whereas soc_mem_read returns SOC_E_PARAM for them. Both
    // ends of the range are inclusive.
    SAL_ASSERT(SOC_MEM_BLOCK_VALID(unit, mem, copyno));
    SAL_ASSERT(soc_mem_index_valid(unit, mem, index_min));
    SAL_ASSERT(soc_mem_index_valid(unit, mem, index_max));
    SAL_ASSERT(index_min <= index_max);
    SAL_ASSERT(buffer != nullptr);
    soc_cm_debug(DK_CM_SOCMEM, "soc_mem_read_range: unit %d memory %s.%s [%d:%d]\n", unit,
                 soc_mem_ufname[mem], soc_mem_copy_name(unit, copyno), index_min, index_max);
    if (soc_mem_dmaable(unit, mem, copyno) && (SOC_INFO(unit).chip & CHIP_DOV3) != 0) {
        return _soc_dov3_mem_dma(unit, mem, copyno, index_min, index_max, buffer);
    }
    int words = words_of(unit, mem);
    auto *out = static_cast<uint32_t *>(buffer);
    for (int i = index_min; i <= index_max; ++i) {
        // Entries are packed from the start of the buffer, not from index 0: with index_min 4 and
        // 3 words per entry, index 6 lands at word 6. The lock is taken for each entry in turn,
        // not across the range.
        int rv =
            soc_mem_read(unit, mem, copyno, i, out + static_cast<size_t>(i - index_min) * words);
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}

int soc_mem_write_range(int unit, soc_mem_t mem, int copyno, int index_min, int index_max,
                        const void *buffer) {
    soc_cm_debug(DK_CM_SOCMEM, "soc_mem_write_range: unit %d memory %s.%s [%d:%d]\n", unit,
                 soc_mem_ufname[mem], soc_mem_copy_name(unit, copyno), index_min, index_max);
    int words = words_of(unit, mem);
    const auto *in = static_cast<const uint32_t *>(buffer);
    // Without the engine each row goes through soc_mem_write, which does its own locking, cache
    // update and LPM report. The SLAM path below has to do these three itself.
    if ((SOC_INFO(unit).chip & CHIP_DOV3) == 0 || !soc_mem_slamable(unit, mem, copyno)) {
        for (int i = index_min; i <= index_max; ++i) {
            int rv = soc_mem_write(unit, mem, copyno, i,
                                   in + static_cast<size_t>(i - index_min) * words);
            if (rv < 0) return rv;
        }
        return SOC_E_NONE;
    }
    // Only the first present copy is written by this path.
    if (copyno == COPYNO_ALL) copyno = SOC_INFO(unit).mem_block_any[mem];
    soc_mem_lock(unit, mem);
    int rv = _soc_dov3_mem_slam(unit, mem, copyno, index_min, index_max, buffer);
    // Reported whatever the SLAM returned, since its result does not tell how many rows had
    // changed before a failure.
    soc_fb_lpm_rows_written(unit, mem, index_min, index_max);
    soc_mem_state_t &ms = SOC_CONTROL(unit)->mem_state[mem];
    // The cache takes the new rows only after a successful SLAM. The test for a negative copy
    // keeps the array index valid when no copy could be resolved.
    if (rv >= 0 && copyno >= 0 && ms.cache[copyno] != nullptr) {
        for (int i = index_min; i <= index_max; ++i) {
            soc_mem_cache_fill(unit, mem, copyno, i,
                               in + static_cast<size_t>(i - index_min) * words);
        }
    }
    soc_mem_unlock(unit, mem);
    return rv;
}

int soc_mem_clear(int unit, soc_mem_t mem, int copyno, int force) {
    (void)force;
    // Other chips report success with the table untouched, so a zero result does not by itself
    // prove that the entries were cleared.
    if ((SOC_INFO(unit).chip & CHIP_DOV3_FAMILIES) == 0) return SOC_E_NONE;
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    bool by_slam = (SOC_CONTROL(unit)->soc_flags & SOC_F_MEM_CLEAR_USE_DMA) != 0;
    soc_mem_lock(unit, mem);
    int rv = soc_mem_for_each_copy(unit, mem, copyno, [&](int blk) {
        if (by_slam) return _soc_dov3_mem_clear_slam(unit, mem, blk, mi->null_entry);
        for (int i = mi->index_min; i <= SOC_MEM_INDEX_MAX(unit, mem); ++i) {
            // soc_mem_write takes this table's lock again while it is held here, so the loop
            // relies on a mutex that its owner may take twice.
            int r = soc_mem_write(unit, mem, blk, i, mi->null_entry);
            if (r < 0) {
                soc_cm_debug(DK_CM_ERR, "soc_mem_clear: write %s.%s[%d] failed: %s\n",
                             soc_mem_ufname[mem], SOC_INFO(unit).block_name[blk], i,
                             _shr_errmsg_text(r));
                return r;
            }
        }
        return SOC_E_NONE;
    });
    // Only the SLAM path reports here; in the other path each soc_mem_write has already reported
    // its row.
    if (by_slam) soc_fb_lpm_rows_written(unit, mem, mi->index_min, SOC_MEM_INDEX_MAX(unit, mem));
    soc_mem_unlock(unit, mem);
    return rv;
}

int *soc_mem_entry_count(int unit, soc_mem_t mem, int copyno) {
    // Returns the stored word itself, so callers can change the count through it. The copy must be
    // a real block number, because -1 is not resolved here.
    return &SOC_PERSIST(unit)->mem_index_max[mem].words[copyno];
}

int soc_mem_index_last(int unit, soc_mem_t mem, int copyno) {
    SAL_ASSERT(SOC_MEM_IS_VALID(unit, mem));
    if (copyno == COPYNO_ALL) copyno = SOC_INFO(unit).mem_block_any[mem];
    SAL_ASSERT(SOC_MEM_BLOCK_VALID(unit, mem, copyno));
    // An empty copy gives index_min - 1, so a loop up to this index runs zero times. With
    // index_min 1 and 5 entries the result is 5.
    return soc_mem_info(unit, mem)->index_min + *soc_mem_entry_count(unit, mem, copyno) - 1;
}

int soc_mem_field_valid(int unit, soc_mem_t mem, soc_field_t field) {
    // Comes first because soc_mem_info needs a table that is described on the unit.
    if (!SOC_MEM_IS_VALID(unit, mem)) return 0;
    return soc_mem_fieldinfo_get(soc_mem_info(unit, mem), field) != nullptr ? 1 : 0;
}

void soc_mem_entry_dump(int unit, soc_mem_t mem, const void *entry) {
    soc_cm_print("<");
    if (!SOC_MEM_IS_VALID(unit, mem)) {
        soc_cm_print(" Memory not valid for unit ");
    } else {
        const soc_mem_info_t *mi = soc_mem_info(unit, mem);
        for (int f = mi->nFields - 1; f >= 0; --f) {
            // Cleared for each field because format_value looks at all 20 words; words beyond a
            // narrower field must be zero to be dropped as leading zeros.
            uint32_t v[20] = {};
            soc_mem_field_get(unit, mem, static_cast<const uint32_t *>(entry), mi->fields[f].field,
                              v);
            char text[200];
            format_value(text, sizeof(text), v, 20);
            soc_cm_print("%s=", soc_fieldnames[mi->fields[f].field]);
            soc_cm_print("%s%s", text, f > 0 ? "," : "");
        }
    }
    soc_cm_print(">");
}

void soc_mem_entry_dump_if_changed(int unit, soc_mem_t mem, const void *entry, const char *prefix) {
    if (!SOC_MEM_IS_VALID(unit, mem)) {
        soc_cm_print("%s<Memory not valid for unit>\n", prefix);
        return;
    }
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    bool any = false;
    for (int f = mi->nFields - 1; f >= 0; --f) {
        uint32_t v[20] = {};
        uint32_t n[20] = {};
        soc_mem_field_get(unit, mem, static_cast<const uint32_t *>(entry), mi->fields[f].field, v);
        soc_mem_field_get(unit, mem, mi->null_entry, mi->fields[f].field, n);
        // Both buffers start at zero, so the whole arrays can be compared whatever the field's
        // width. The prefix waits for the first difference, which is why an entry equal to the
        // null entry prints nothing.
        if (std::memcmp(v, n, sizeof(v)) == 0) continue;
        if (!any) soc_cm_print("%s<", prefix);
        char text[200];
        format_value(text, sizeof(text), v, 20);
        soc_cm_print("%s%s=%s", any ? "," : "", soc_fieldnames[mi->fields[f].field], text);
        any = true;
    }
    if (any) soc_cm_print(">\n");
}

int soc_mem_debug_set(int unit, int enable) {
    soc_control_t *soc = SOC_CONTROL(unit);
    int old = SOC_PERSIST(unit)->mmu_debug;
    int opcode;
    // Only a change between zero and nonzero sends a message. With mode 1 stored, a call with 2
    // returns 1 and the stored mode stays 1.
    if (enable != 0 && old == 0) {
        opcode = ENTER_DEBUG_MODE;
    } else if (enable == 0 && old != 0) {
        opcode = EXIT_DEBUG_MODE;
    } else {
        return old;
    }
    schan_msg_t msg{};
    uint32_t mmu = static_cast<uint32_t>(soc->chip_driver->block_info[soc->info.mmu_block].schan);
    msg.dwords[0] = soc_schan_header(static_cast<uint32_t>(opcode), mmu, cmic_schan(unit), 0);
    int rv = soc_schan_op(unit, &msg, 1, 0, 0);
    // Recorded only once the message succeeded, so after a failure the stored mode is still the
    // old one and the same call sends the message again.
    if (rv >= 0) SOC_PERSIST(unit)->mmu_debug = enable;
    // Leaving debug mode waits 100 ms even if the message failed, so the caller must be in a
    // context that may sleep.
    if (opcode == EXIT_DEBUG_MODE) sal_usleep(100000);
    return rv < 0 ? rv : old;
}

int soc_mem_debug_get(int unit, int *mode) {
    *mode = SOC_PERSIST(unit)->mmu_debug;
    return SOC_E_NONE;
}
