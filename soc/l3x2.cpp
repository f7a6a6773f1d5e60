// The chip layer's L3 entry table: bank commands and bucket packing, and the buckets of its
// entries.
#include <cstring>
#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/shared/bitop.h"
#include "sal/shared/sort.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/hash/hash.h"
#include "soc/hash/l3.h"
#include "soc/l3x.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/reg.h"
#include "soc/schan.h"

namespace {

// The one-slot view. Slot numbers in this file are indexes of this view, and the VALID, V6 and
// IPMC bits of an entry of any view are read through it.
constexpr soc_mem_t V4UC = L3_ENTRY_IPV4_UNICASTm;
// The order is part of the selection: the index is 2 for V6 plus 1 for IPMC, so V6 = 1 with IPMC =
// 0 picks kViews[2], the IPv6 unicast view.
constexpr soc_mem_t kViews[4] = {L3_ENTRY_IPV4_UNICASTm, L3_ENTRY_IPV4_MULTICASTm,
                                 L3_ENTRY_IPV6_UNICASTm, L3_ENTRY_IPV6_MULTICASTm};

// The views live in one table; a chip without all four answers before any table access.
bool has_views(int unit) {
    for (soc_mem_t v : kViews) {
        if (!SOC_MEM_IS_VALID(unit, v)) return false;
    }
    return true;
}

bool family_16(int unit) {
    return (SOC_INFO(unit).chip & 0x200000u) != 0;
}

// Slots per bucket: 16 on the chips of family flag 0x200000, 8 on the others.
int bucket_size(int unit) {
    return family_16(unit) ? 16 : 8;
}

// Both index bounds are inclusive, hence the + 1. The ratio of two views' counts gives an entry's
// width in slots.
int entries_of(int unit, soc_mem_t mem) {
    return SOC_MEM_INDEX_MAX(unit, mem) - soc_mem_info(unit, mem)->index_min + 1;
}

// Rounds up to whole words: a 13-byte entry takes 4.
int words_of(int unit, soc_mem_t mem) {
    return (soc_mem_info(unit, mem)->bytes + 3) / 4;
}

uint32_t schan_number(int unit, int blk) {
    return static_cast<uint32_t>(SOC_CONTROL(unit)->chip_driver->block_info[blk].schan);
}

}  // namespace

// The outputs are written only once the table and its fields have been checked, so on an error
// they keep what the caller put there.
int _soc_l3x_entry_mem_view_get(int unit, soc_mem_t table, const uint32_t *entry, soc_mem_t *view,
                                int *width) {
    if (view == nullptr || width == nullptr || !SOC_MEM_IS_VALID(unit, table)) return SOC_E_PARAM;
    for (soc_field_t f : {VALIDf, V6f, IPMCf}) {
        if (!soc_mem_field_valid(unit, table, f)) return SOC_E_UNAVAIL;
    }
    // A free slot reports width 1, so that a walk over a bucket steps through free space slot by
    // slot.
    if (soc_mem_field32_get(unit, table, entry, VALIDf) == 0) {
        *view = -1;
        *width = 1;
        return SOC_E_NONE;
    }
    // The width comes from the table sizes: the views share the same slots, so a view with a
    // quarter of the IPv4 unicast view's entries has entries four slots wide.
    const int v6 = soc_mem_field32_get(unit, table, entry, V6f) != 0 ? 2 : 0;
    const int ipmc = soc_mem_field32_get(unit, table, entry, IPMCf) != 0 ? 1 : 0;
    *view = kViews[v6 + ipmc];
    *width = entries_of(unit, V4UC) / entries_of(unit, *view);
    return SOC_E_NONE;
}

namespace {

struct reply_t {
    int index;
    // Stays 0 unless the command failed on a chip with the parity feature; callers take 0 after a
    // failure as an ordinary miss or a full bucket.
    uint32_t bitmap;  // the parity bucket bitmap of a failed command
};

// The entry's bits and its index from the payload (the words after the header).
reply_t decode_payload(int unit, soc_mem_t view, const uint32_t *p, uint32_t *entry, bool failed) {
    // The index follows the entry's last bit directly, without padding. With e = 100, r is 4: the
    // index starts at bit 4 of word 3 and may run on into word 4.
    const int w = words_of(unit, view);
    const int e = soc_mem_entry_bits(unit, view);
    const int r = e % 32;
    // Counting the ones of the highest index gives the index width, 14 for 0x3fff; this and the
    // mask below rely on that index being a power of two less one.
    const int k = _shr_popcount(static_cast<uint32_t>(soc_mem_info(unit, view)->index_max));
    const uint32_t last = static_cast<uint32_t>(SOC_MEM_INDEX_MAX(unit, view));
    auto index_at = [&](int word) {
        // An entry that ends on a word boundary has its index in the next word. It needs its own
        // case because the general path would shift by 32, which is undefined.
        if (r == 0) return static_cast<int>(p[word + 1] & last);
        // Masked whole: bits after the index (a parity bitmap) stay out of it.
        const uint32_t low = (p[word] >> r) & ((1u << (32 - r)) - 1u);
        return static_cast<int>((low | (p[word + 1] << (32 - r))) & last);
    };
    // Insert and delete pass null, as they need only the index and the bitmap.
    if (entry != nullptr) {
        for (int i = 0; i < w - 1; ++i) entry[i] = p[i];
        // The last word also carries the first index bits, so they are cut off: r = 4 keeps only
        // the low 0xf.
        entry[w - 1] = r == 0 ? p[w - 1] : p[w - 1] & ((1u << r) - 1u);
    }
    reply_t out{index_at(w - 1), 0};
    if (failed && soc_feature(unit, soc_feature_l3x_parity)) {
        int word = w - 1, bit = (k + e) % 32;
        if (family_16(unit) && view == L3_ENTRY_IPV6_MULTICASTm) {
            word = w;
            bit = k - e / 32;
        }
        const uint32_t mask = family_16(unit) ? 0xfu : 0x7u;
        // The range test keeps the shift defined; a position outside the word counts as no parity
        // error.
        out.bitmap = bit >= 0 && bit < 32 ? (p[word] >> bit) & mask : 0;
        if (out.bitmap != 0) out.index = index_at(word);
    }
    return out;
}

// Sends a bank command for the entry of `view`: W + 1 words out, W + 2 back.
int bank_message(int unit, int opcode, uint8_t bank, soc_mem_t view, const uint32_t *entry,
                 schan_msg_t *msg) {
    const soc_info_t &si = SOC_INFO(unit);
    const int w = words_of(unit, view);
    // Without a recorded ipipe block the command goes to a block that holds the view's table.
    const int ipipe = si.ipipe_block >= 0 ? si.ipipe_block : si.mem_block_any[view];
    *msg = schan_msg_t{};
    // The payload length is given in bytes. The bank goes into header bits 1 and 2, so bank 3 sets
    // 0x6, and only the low two bits of the number count.
    msg->dwords[0] =
        soc_schan_header(static_cast<uint32_t>(opcode), schan_number(unit, ipipe),
                         schan_number(unit, si.cmic_block), static_cast<uint32_t>(4 * w)) |
        (bank & 0x3u) << 1;
    std::memcpy(&msg->dwords[1], entry, sizeof(uint32_t) * static_cast<size_t>(w));
    // One word beyond the entry is sent for the header; the reply has a further one because the
    // index can spill past the entry's last word.
    return soc_schan_op(unit, msg, w + 1, w + 2, 1);
}

// A refusal can show in bit 0 of the reply header or as SOC_E_FAIL from the S-channel. For this
// reason the callers let SOC_E_FAIL through to the decoding and return early only on other errors.
bool reply_failed(const schan_msg_t &msg, int rv) {
    return (msg.dwords[0] & 1u) != 0 || rv == SOC_E_FAIL;
}

// The view a command carries an entry or key in: by its V6 and IPMC, valid or not (a lookup
// key of a group need not be valid).
int entry_view(int unit, const uint32_t *entry, soc_mem_t *view) {
    int width = 0;
    // Called for its table and field checks; the view it gives is replaced below because it is -1
    // for an entry without VALID.
    SOC_IF_ERROR_RETURN(_soc_l3x_entry_mem_view_get(unit, V4UC, entry, view, &width));
    const int v6 = soc_mem_field32_get(unit, V4UC, entry, V6f) != 0 ? 2 : 0;
    const int ipmc = soc_mem_field32_get(unit, V4UC, entry, IPMCf) != 0 ? 1 : 0;
    *view = kViews[v6 + ipmc];
    return SOC_E_NONE;
}

}  // namespace

// The key is copied into the message before the command, and `result` is written only on success,
// so both may be the same buffer. `result` must have room for the words of the key's view; `index`
// may be null.
int soc_fb_l3x_bank_lookup(int unit, uint8_t bank, uint32_t *key, uint32_t *result, int *index) {
    if (index != nullptr) *index = -1;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    soc_mem_t view = V4UC;
    SOC_IF_ERROR_RETURN(entry_view(unit, key, &view));
    schan_msg_t msg;
    const int rv = bank_message(unit, L3X2_LOOKUP_CMD_MSG, bank, view, key, &msg);
    if (rv < 0 && rv != SOC_E_FAIL) return rv;
    const int w = words_of(unit, view);
    // The opcode is checked before the payload is decoded, since the words of another message
    // would be read as an entry and index.
    if (soc_schan_header_opcode(msg.dwords[0]) != L3X2_LOOKUP_ACK_MSG) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_fb_l3x_lookup: invalid S-Channel reply, expected L3X2_LOOKUP_ACK_MSG:\n");
        soc_schan_dump(unit, &msg, w + 2);
        return SOC_E_INTERNAL;
    }
    const bool failed = reply_failed(msg, rv);
    // Decoded into a local buffer first, so a miss or a parity error leaves the caller's `result`
    // as it was.
    uint32_t found[SOC_MAX_MEM_WORDS] = {};
    const reply_t r = decode_payload(unit, view, &msg.dwords[1], found, failed);
    if (failed) {
        // A failed lookup means a parity error when the bitmap has bits set, and a plain miss
        // otherwise.
        if (r.bitmap != 0) {
            soc_cm_debug(DK_CM_ERR,
                         "Lookup table[L3_ENTRY_XXX]: Parity Error Index %d Bucket Bitmap 0x%08x\n",
                         r.index, r.bitmap);
            return SOC_E_INTERNAL;
        }
        return SOC_E_NOT_FOUND;
    }
    std::memcpy(result, found, sizeof(uint32_t) * static_cast<size_t>(w));
    if (index != nullptr) *index = r.index;
    if (soc_cm_debug_check(DK_CM_SOCMEM)) {
        soc_cm_print("L3 entry lookup: ");
        soc_mem_entry_dump(unit, view, result);
        soc_cm_print(" (index=%d)\n", r.index);
    }
    return SOC_E_NONE;
}

int soc_fb_l3x_bank_insert(int unit, uint8_t bank, uint32_t *entry) {
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    soc_mem_t view = V4UC;
    SOC_IF_ERROR_RETURN(entry_view(unit, entry, &view));
    schan_msg_t msg;
    const int rv = bank_message(unit, L3_INSERT_CMD, bank, view, entry, &msg);
    if (rv < 0 && rv != SOC_E_FAIL) return rv;
    if (soc_schan_header_opcode(msg.dwords[0]) != L3_INSERT_DONE) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_fb_l3x_insert: invalid S-Channel reply, expected L3_INSERT_DONE_MSG:\n");
        soc_schan_dump(unit, &msg, 1);
        return SOC_E_INTERNAL;
    }
    if (!reply_failed(msg, rv)) return rv;
    // Reached only after a failure, so the reply is decoded for its parity bitmap alone.
    const reply_t r = decode_payload(unit, view, &msg.dwords[1], nullptr, true);
    if (r.bitmap != 0) {
        soc_cm_debug(DK_CM_ERR,
                     "Insert table[L3_ENTRY_XXX]: Parity Error Index %d Bucket Bitmap 0x%08x\n",
                     r.index, r.bitmap);
        return SOC_E_INTERNAL;
    }
    soc_cm_debug(DK_CM_SOCMEM, "Insert table[L3_ENTRY_XXX]: hash bucket full\n");
    // soc_fb_l3x_insert reacts to this code by packing the bucket, so it must stay distinct from
    // the parity and S-channel errors.
    return SOC_E_FULL;
}

int soc_fb_l3x_bank_delete(int unit, uint8_t bank, uint32_t *entry) {
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    soc_mem_t view = V4UC;
    SOC_IF_ERROR_RETURN(entry_view(unit, entry, &view));
    if (soc_cm_debug_check(DK_CM_SOCMEM)) {
        soc_cm_print("Delete table[L3_ENTRY_XXXm]: ");
        soc_mem_entry_dump(unit, view, entry);
        soc_cm_print("\n");
    }
    schan_msg_t msg;
    int rv = bank_message(unit, L3_DELETE_CMD, bank, view, entry, &msg);
    if (rv < 0 && rv != SOC_E_FAIL) return rv;
    if (soc_schan_header_opcode(msg.dwords[0]) != L3_DELETE_DONE) {
        soc_cm_debug(DK_CM_ERR,
                     "soc_fb_l3x_lookup: invalid S-Channel reply, expected L3_DELETE_DONE_MSG:\n");
        soc_schan_dump(unit, &msg, 1);
        return SOC_E_INTERNAL;
    }
    // Without a parity bitmap the result stays SOC_E_FAIL, whereas the lookup turns the same kind
    // of reply into SOC_E_NOT_FOUND.
    if (reply_failed(msg, rv)) {
        const reply_t r = decode_payload(unit, view, &msg.dwords[1], nullptr, true);
        // A refusal that the S-channel reported as done (the failure bit alone) is still a
        // failure.
        if (rv >= 0) rv = SOC_E_FAIL;
        if (r.bitmap != 0) {
            soc_cm_debug(DK_CM_ERR,
                         "Delete table[L3_ENTRYm]: Parity Error Index %d Bucket Bitmap 0x%08x\n",
                         r.index, r.bitmap);
            rv = SOC_E_INTERNAL;
        }
        soc_cm_debug(DK_CM_SOCMEM, "Delete table[L3_ENTRYm]: Not found\n");
    }
    return rv;
}

// --- Bucket packing ---

int _soc_l3x_compare_index(const void *a, const void *b) {
    const int x = static_cast<const soc_l3x_bucket_entry_t *>(a)->offset;
    const int y = static_cast<const soc_l3x_bucket_entry_t *>(b)->offset;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The caller provides `count` slots of the table's entry size in `image` and `count` records in
// info->entries. After an error the info may be partly filled.
int _soc_l3x_mem_range_read(int unit, soc_mem_t table, int first, uint8_t count, uint32_t *image,
                            soc_l3x_bucket_info_t *info) {
    if (image == nullptr || info == nullptr || table < 0 || table > 518 ||
        !SOC_MEM_IS_VALID(unit, table) || count == 0 ||
        first < soc_mem_info(unit, table)->index_min ||
        first + count - 1 > SOC_MEM_INDEX_MAX(unit, table)) {
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(
        soc_mem_read_range(unit, table, COPYNO_ALL, first, first + count - 1, image));
    const int words = words_of(unit, table);
    info->count = 0;
    info->used = 0;
    // Advancing by the entry's width keeps the later slots of a wide entry from being taken for
    // entries of their own: after a width-4 entry at offset 0, the next slot examined is 4.
    // Records therefore come out in ascending offset.
    for (int offset = 0; offset < count;) {
        soc_mem_t view = -1;
        int width = 1;
        SOC_IF_ERROR_RETURN(_soc_l3x_entry_mem_view_get(
            unit, table, image + static_cast<size_t>(offset) * static_cast<size_t>(words), &view,
            &width));
        if (view >= 0) {
            info->entries[info->count++] = {offset, width, view, 1};
            info->used += width;
        }
        offset += width;
    }
    info->first = first;
    info->table = table;
    info->size = count;
    return SOC_E_NONE;
}

// `from` and `to` are indexes of `view`, not slots, and must differ, as the old place is nulled
// last. Writing the new place first means the entry is never absent from the table; if the nulling
// fails, it is there twice.
int _soc_l3x_mem_bucket_entry_shift(int unit, soc_mem_t view, int from, int to) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    soc_mem_lock(unit, view);
    int rv = soc_mem_read(unit, view, COPYNO_ALL, from, e);
    if (rv >= 0) rv = soc_mem_write(unit, view, COPYNO_ALL, to, e);
    if (rv >= 0)
        rv = soc_mem_write(unit, view, COPYNO_ALL, from, soc_mem_info(unit, view)->null_entry);
    soc_mem_unlock(unit, view);
    return rv;
}

int _soc_l3x_mem_bucket_map_entry_shift(int unit, soc_l3x_bucket_info_t *info, int from, int to) {
    (void)unit;
    if (info == nullptr || from < 0 || to < 0 || from > info->count || to > info->count) {
        return SOC_E_PARAM;
    }
    if (from == to) return SOC_E_NONE;
    const soc_l3x_bucket_entry_t kept = info->entries[from];
    // Runs downwards so that each record is copied before it is overwritten. From 3 to 1: records
    // 2 and 1 go to 3 and 2, then the kept one to 1.
    for (int i = from - 1; i >= to; --i) info->entries[i + 1] = info->entries[i];
    info->entries[to] = kept;
    return SOC_E_NONE;
}

// Success means only that no move failed, not that a hole opened; the caller's repeated insert
// decides that.
int _soc_l3x_mem_bucket_pack(int unit, uint32_t *image, soc_l3x_bucket_info_t *info, int need) {
    if (image == nullptr || info == nullptr) return SOC_E_PARAM;
    // The walk below needs ascending offsets: the records before `i` lie wholly in front of `pos`,
    // and the distance from `pos` to record `i` is free space.
    _shr_sort(info->entries, info->count, sizeof(soc_l3x_bucket_entry_t), _soc_l3x_compare_index);
    int pos = 0, i = 0;
    while (pos < info->size && i < info->count) {
        soc_l3x_bucket_entry_t &cur = info->entries[i];
        if (cur.offset == pos) {
            pos += cur.width;
            ++i;
            continue;
        }
        int gap = cur.offset - pos;
        // An aligned hole that is large enough: the insert fits there.
        if (gap >= need && (pos == 0 || (pos >= need && pos % need == 0))) return SOC_E_NONE;
        // Fills the gap in front of record `i`. Example for need 4 in 8 slots, with width 1 at 0,
        // width 2 at 4 and width 1 at 7: at pos 1 the gap is 3, the entry at 7 moves to 1, then
        // the one at 4 moves to 2, and slots 4 to 7 are free.
        while (gap > 0) {
            int found = -1;
            bool fits_by_size = false;
            // Searching from the end empties the tail of the bucket first, and stopping at `i`
            // leaves the entries already placed alone.
            for (int j = info->count - 1; j >= i; --j) {
                const soc_l3x_bucket_entry_t &c = info->entries[j];
                if (c.width > gap) continue;
                // Remembers that some entry is small enough and that only its alignment stands in
                // the way, which decides how far to skip below.
                fits_by_size = true;
                if (pos != 0 && (pos < c.width || pos % c.width != 0)) continue;
                found = j;
                break;
            }
            if (found < 0) {
                // One slot further the alignment may suit: a width-2 entry cannot go to pos 1 but
                // can go to pos 2.
                if (fits_by_size) {
                    ++pos;
                    --gap;
                } else {
                    // No remaining entry is small enough, and the gap can only shrink, so the rest
                    // of it is given up at once.
                    pos += gap;
                    gap = 0;
                }
                continue;
            }
            soc_l3x_bucket_entry_t &c = info->entries[found];
            // Slot numbers become indexes of the entry's own view by dividing by its width: first
            // 32, offset 4 and width 2 give index 18. This is exact only because wide entries
            // start at multiples of their width.
            SOC_IF_ERROR_RETURN(_soc_l3x_mem_bucket_entry_shift(
                unit, c.view, (info->first + c.offset) / c.width, (info->first + pos) / c.width));
            c.offset = pos;
            // Copied now because the next call moves the records, after which `c` can refer to a
            // different one.
            const int width = c.width;
            SOC_IF_ERROR_RETURN(_soc_l3x_mem_bucket_map_entry_shift(unit, info, found, i));
            pos += width;
            ++i;
            gap -= width;
        }
    }
    return SOC_E_NONE;
}

// The bucket must not change between the read, the moves and the insert; soc_fb_l3x_insert calls
// this with the L3 host table lock held.
int _soc_l3x_mem_bucket_pack_insert(int unit, uint32_t *entry) {
    soc_mem_t view = -1;
    int width = 1;
    SOC_IF_ERROR_RETURN(_soc_l3x_entry_mem_view_get(unit, V4UC, entry, &view, &width));
    if (view < 0) return SOC_E_INTERNAL;
    if (width == 1) return SOC_E_FULL;  // the bucket is really full
    const int b = bucket_size(unit);
    const size_t image_bytes =
        static_cast<size_t>(b) * static_cast<size_t>(words_of(unit, V4UC)) * sizeof(uint32_t);
    auto *image = static_cast<uint32_t *>(
        soc_cm_salloc(unit, static_cast<int>(image_bytes), "L3X bucket image"));
    auto *records = static_cast<soc_l3x_bucket_entry_t *>(
        sal_alloc(static_cast<unsigned>(sizeof(soc_l3x_bucket_entry_t) * static_cast<size_t>(b)),
                  "L3X Entries Info"));
    // Either allocation may have succeeded alone, and each is released by its own allocator's
    // call.
    if (image == nullptr || records == nullptr) {
        if (image != nullptr) soc_cm_sfree(unit, image);
        if (records != nullptr) sal_free(records);
        return SOC_E_MEMORY;
    }
    std::memset(image, 0, image_bytes);
    std::memset(records, 0, sizeof(soc_l3x_bucket_entry_t) * static_cast<size_t>(b));
    soc_l3x_bucket_info_t info{0, 0, 0, V4UC, 0, records};
    // The hash gives a bucket number or a negative error. The bucket's first slot is that number
    // times the bucket size, so bucket 5 of 16 slots starts at slot 80.
    int rv = soc_fb_l3x2_entry_hash(unit, entry);
    if (rv >= 0)
        rv = _soc_l3x_mem_range_read(unit, V4UC, rv * b, static_cast<uint8_t>(b), image, &info);
    // Packing only gathers free slots and cannot add any: 5 of 8 used leaves 3, too few for width
    // 4, so this ends before any entry moves.
    if (rv >= 0 && b - info.used < width) rv = SOC_E_FULL;
    if (rv >= 0) rv = _soc_l3x_mem_bucket_pack(unit, image, &info, width);
    // Can still return SOC_E_FULL if no aligned run opened. Errors are carried in `rv` from here
    // up so that both buffers are freed on every path.
    if (rv >= 0) rv = soc_fb_l3x_bank_insert(unit, 0, entry);
    soc_cm_sfree(unit, image);
    sal_free(records);
    return rv;
}

int soc_fb_l3x_insert(int unit, uint32_t *entry) {
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(soc_l3x_lock(unit));
    // The result is kept rather than returned at once, so that the lock is released on failure
    // too. It is held across the first try, the packing and the second try.
    int rv = soc_fb_l3x_bank_insert(unit, 0, entry);
    if (rv == SOC_E_FULL) rv = _soc_l3x_mem_bucket_pack_insert(unit, entry);
    SOC_IF_ERROR_RETURN(soc_l3x_unlock(unit));
    return rv;
}

int soc_fb_l3x_delete(int unit, uint32_t *entry) {
    return soc_fb_l3x_bank_delete(unit, 0, entry);
}

int soc_fb_l3x_lookup(int unit, uint32_t *key, uint32_t *result, int *index) {
    return soc_fb_l3x_bank_lookup(unit, 0, key, result, index);
}

// --- Buckets ---

int soc_fb_l3x_entry_hash(int unit, int hash_sel, uint32_t *entry) {
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    uint8_t key[34];
    // The key's bit length is returned with the key and handed to the hash, so both work on the
    // same number of bits.
    const int bits = soc_fb_l3x_base_entry_to_key(unit, entry, key);
    return static_cast<int>(soc_fb_l3_hash(unit, hash_sel, bits, key));
}

int soc_fb_l3x2_entry_hash(int unit, uint32_t *entry) {
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    uint32_t hc = 0;
    // The selection is read from the chip on each call, so a changed register takes effect with
    // the next hash.
    SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &hc));
    const int sel = static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, hc, L3_HASH_SELECTf));
    return soc_fb_l3x_entry_hash(unit, sel, entry);
}

int soc_fb_l3x_entry_bank_hash_sel_get(int unit, int bank, int *hash_sel) {
    *hash_sel = -1;
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    uint32_t v = 0;
    // Banks above 0 have their own selection while L3_AUX_HASH_CONTROL enables it.
    if (bank > 0 && SOC_REG_IS_VALID(unit, L3_AUX_HASH_CONTROLr)) {
        SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, L3_AUX_HASH_CONTROLr, &v));
        if (soc_reg_field_get(unit, L3_AUX_HASH_CONTROLr, v, ENABLEf) != 0) {
            *hash_sel =
                static_cast<int>(soc_reg_field_get(unit, L3_AUX_HASH_CONTROLr, v, HASH_SELECTf));
        }
    }
    // Still -1 for bank 0, for a chip without the auxiliary register and while that register is
    // disabled; these use the common selection.
    if (*hash_sel < 0) {
        SOC_IF_ERROR_RETURN(soc_reg_read_any_block(unit, HASH_CONTROLr, &v));
        *hash_sel = static_cast<int>(soc_reg_field_get(unit, HASH_CONTROLr, v, L3_HASH_SELECTf));
    }
    return SOC_E_NONE;
}

// For bank 0 this gives the same bucket as soc_fb_l3x2_entry_hash, since both then take the
// selection from HASH_CONTROL.
int soc_fb_l3x_bank_entry_hash(int unit, int bank, uint32_t *entry) {
    if (!has_views(unit)) return SOC_E_UNAVAIL;
    int sel = -1;
    SOC_IF_ERROR_RETURN(soc_fb_l3x_entry_bank_hash_sel_get(unit, bank, &sel));
    return soc_fb_l3x_entry_hash(unit, sel, entry);
}
