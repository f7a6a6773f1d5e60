// Field meters: meter pairs of a slice owned or shared by entries, their rates and bursts, and the
// pending-write bits that the chip layer's meter install clears.
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "soc/error.h"

namespace {

// A null group answers false, so a caller can pass an entry's group untested and then simply has
// no second slice to look in.
bool spans_slices(const _field_group_t *fg) {
    return fg != nullptr && (fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) != 0;
}

// The lowest free pair of the slice, its bit set.
int meter_pair_take(int unit, _field_slice_t *fs, int *index, bool set) {
    if (fs == nullptr || index == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fs->stage_id, &stage));
    // Pairs are numbered from 0 to meters_per_slice - 1 and kept 32 to a word: pair 37 is bit 5 of
    // meters_bmp[1].
    for (int i = 0; i < stage->meters_per_slice; ++i) {
        uint32_t &word = fs->meters_bmp[i / 32];
        if ((word >> (i % 32) & 1u) == 0) {
            // With set false the pair is only reported and stays free, so the caller has to claim
            // it before the slice is searched again.
            if (set) word |= 1u << (i % 32);
            *index = i;
            return SOC_E_NONE;
        }
    }
    return SOC_E_RESOURCE;
}

// The "invalid meter_num" notice and the flow-mode check of set and get.
int meter_num_check(const _field_entry_t *holder, int meter_num) {
    // Only logged here: 0 or 4 goes on to the test below, and outside flow mode it is set and get
    // that refuse it, in their last branch.
    if ((meter_num & 3) == 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: invalid meter_num: %d.i\n", meter_num));
    }
    // In mode 1 a single number is open, the one in meter_sel: with meter_sel 2, a call for meter
    // 1 gets SOC_E_PARAM. In other modes meter_sel is not looked at.
    if (holder->meter_mode == 1 && meter_num != holder->meter_sel) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: Meter in Flow mode: invalid meter_num: %d.\n", meter_num));
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}

}  // namespace

// Yields the part that really holds the meter: the primary first, then, in a double or triple
// group, the secondary. Callers need that very part, because the pair's bit lies in its slice. An
// entry without a meter gives SOC_E_EMPTY, which the share call relies on.
int _field_meter_find(int unit, int eid, _field_entry_t **f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    *f_ent = nullptr;
    _field_entry_t *part = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &part));
    if (part->meter == nullptr) {
        if (!spans_slices(part->group)) return SOC_E_EMPTY;
        SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_SECONDARY, &part));
        if (part->meter == nullptr) return SOC_E_EMPTY;
    }
    *f_ent = part;
    return SOC_E_NONE;
}

// The new struct is all zeros, so the caller must still store the pair in its index and count the
// first holder in entries.
int _field_meter_alloc(int unit, _field_slice_t *fs, int *index, _field_meter_t **meter) {
    if (fs == nullptr || index == nullptr || meter == nullptr) return SOC_E_PARAM;
    int pair = -1;
    SOC_IF_ERROR_RETURN(meter_pair_take(unit, fs, &pair, false));
    auto *m = static_cast<_field_meter_t *>(sal_alloc(sizeof(_field_meter_t), "field_meter"));
    if (m == nullptr) return SOC_E_MEMORY;
    *m = {};
    // The bit is set only once the struct exists, so a failed allocation leaves the slice's bitmap
    // as it was.
    fs->meters_bmp[pair / 32] |= 1u << (pair % 32);
    *index = pair;
    *meter = m;
    return SOC_E_NONE;
}

// Takes the bit alone, without a struct: _field_entry_move uses it to give an existing meter a
// pair in another slice.
int _field_meter_alloc_bmp(int unit, _field_slice_t *fs, int *index) {
    return meter_pair_take(unit, fs, index, true);
}

// Gives up one entry's hold on the meter. With two holders the count falls to 1 and only this link
// goes; the last holder also returns the pair and the memory. f_ent must be the part that holds
// the meter, as _field_meter_find yields it.
int _field_meter_free(_field_entry_t *f_ent) {
    if (f_ent == nullptr || f_ent->meter == nullptr) return SOC_E_INTERNAL;
    _field_meter_t *m = f_ent->meter;
    if (m->entries > 0) --m->entries;
    if (m->entries == 0) {
        if (f_ent->group == nullptr || f_ent->fs == nullptr) {
            FP_DEBUG(DSW_DBG_ERR,
                     ("FP Error: dsw_field_meter_destroy() entry=%d without group?\n", f_ent->eid));
            // The hold just dropped is put back, since the entry keeps its meter when the call
            // fails.
            ++m->entries;
            return SOC_E_INTERNAL;
        }
        // The index is read from the struct, so the bit has to be cleared before the struct is
        // freed.
        f_ent->fs->meters_bmp[m->index / 32] &= ~(1u << (m->index % 32));
        sal_free(m);
    }
    f_ent->meter = nullptr;
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_meter_create(int unit, int eid) {
    // The unit must pass this check before _field_control is indexed with it.
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    // Any failure goes on, not just SOC_E_EMPTY: a bad entry id is reported by the primary lookup
    // that follows.
    if (_field_meter_find(unit, eid, &f_ent) == SOC_E_NONE) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: entry=%d already has a meter\n", eid));
        return SOC_E_EXISTS;
    }
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &f_ent));
    if (f_ent->group == nullptr) {
        FP_DEBUG(DSW_DBG_ERR,
                 ("FP Error: dsw_field_meter_create() entry=%d without group?\n", eid));
        return SOC_E_INTERNAL;
    }
    int pair = -1;
    _field_meter_t *m = nullptr;
    int rv = _field_meter_alloc(unit, f_ent->fs, &pair, &m);
    if (rv < 0) {
        if (!spans_slices(f_ent->group)) {
            FP_DEBUG(DSW_DBG_ERR,
                     ("FP Error: no meters free in slice %d\n", f_ent->fs->slice_numb));
            return rv;
        }
        // The primary's slice had nothing to give, so the secondary's is tried. The meter then
        // hangs on the secondary part, where _field_meter_find looks second.
        _field_entry_t *second = nullptr;
        SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_SECONDARY, &second));
        rv = _field_meter_alloc(unit, second->fs, &pair, &m);
        if (rv < 0) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: no meters free in slices %d or %d\n",
                                   f_ent->fs->slice_numb, second->fs->slice_numb));
            return rv;
        }
        f_ent = second;
    }
    m->index = pair;
    m->entries = 1;
    // Both halves are marked pending, so the zero rates and bursts of the new struct count as not
    // yet written.
    m->dirty = _FP_METER_COMMITTED_DIRTY | _FP_METER_PEAK_DIRTY;
    f_ent->meter = m;
    f_ent->meter_mode = 0;
    f_ent->meter_sel = 3;
    return SOC_E_NONE;
}

int dsw_esw_field_meter_share(int unit, int src_eid, int dst_eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *src = nullptr;
    SOC_IF_ERROR_RETURN(_field_meter_find(unit, src_eid, &src));
    // The destination must hold the meter in the same part as the source, or its slice would not
    // be the one the pair belongs to.
    const uint16_t role =
        (src->flags & _FP_ENTRY_PRIMARY) ? _FP_ENTRY_PRIMARY : _FP_ENTRY_SECONDARY;
    _field_entry_t *dst = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, dst_eid, role, &dst));
    if (src->group == nullptr || dst->group == nullptr) return SOC_E_INTERNAL;
    if (src->group->stage_id != dst->group->stage_id) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: src and dst entries from different stages.\n"));
        return SOC_E_PARAM;
    }
    // The last holder to let go clears the pair's bit in its own slice. With entries of different
    // slices that would free a pair in the wrong bitmap.
    if (src->fs->slice_numb != dst->fs->slice_numb) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: src and dst entries from different slices.\n"));
        return SOC_E_PARAM;
    }
    _field_entry_t *held = nullptr;
    // Everything but SOC_E_EMPTY is refused, which also covers a source and destination that are
    // the same entry.
    if (_field_meter_find(unit, dst_eid, &held) != SOC_E_EMPTY) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: destination meter exists.\n"));
        return SOC_E_EXISTS;
    }
    // Both entries now point to one struct, so a later rate change through either holds for both;
    // mode and selection are copies.
    dst->meter = src->meter;
    dst->meter_mode = src->meter_mode;
    dst->meter_sel = src->meter_sel;
    ++src->meter->entries;
    dst->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int dsw_esw_field_meter_destroy(int unit, int eid) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_meter_destroy(unit=%d, entry=%d)\n", unit, eid));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_meter_find(unit, eid, &f_ent));
    return _field_meter_free(f_ent);
}

int dsw_esw_field_meter_set(int unit, int eid, int meter_num, uint32_t kbits_sec,
                            uint32_t kbits_burst) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_meter_find(unit, eid, &f_ent));
    // Too high a rate or burst is cut to the maximum with a warning and the call goes on; it is no
    // error.
    if (kbits_sec > _FP_METER_RATE_MAX) {
        FP_DEBUG(DSW_DBG_WARN,
                 ("FP Warning: excess rate=%#x > rate_max=%#x.\n", kbits_sec, _FP_METER_RATE_MAX));
        kbits_sec = _FP_METER_RATE_MAX;
    }
    if (kbits_burst > _FP_METER_BURST_MAX) {
        FP_DEBUG(DSW_DBG_WARN, ("FP Warning: excess burst=%#x > burst_max=%#x.\n", kbits_burst,
                                _FP_METER_BURST_MAX));
        kbits_burst = _FP_METER_BURST_MAX;
    }
    SOC_IF_ERROR_RETURN(meter_num_check(f_ent, meter_num));
    _field_meter_t *m = f_ent->meter;
    // Meter 1 is the peak half and meter 2 the committed half. Only the half that changed is
    // marked pending.
    if (meter_num == 1) {
        m->peak_kbits_sec = kbits_sec;
        m->peak_kbits_burst = kbits_burst;
        m->dirty |= _FP_METER_PEAK_DIRTY;
    } else if (meter_num == 2) {
        m->commit_kbits_sec = kbits_sec;
        m->commit_kbits_burst = kbits_burst;
        m->dirty |= _FP_METER_COMMITTED_DIRTY;
    } else {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: bad meter_num=%d.\n", meter_num));
        return SOC_E_PARAM;
    }
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

// Answers from the struct, not from the chip, so a rate that was cut on the way in reads back as
// the maximum.
int dsw_esw_field_meter_get(int unit, int eid, int meter_num, uint32_t *kbits_sec,
                            uint32_t *kbits_burst) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_meter_find(unit, eid, &f_ent));
    if (kbits_sec == nullptr || kbits_burst == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("kbits_sec == NULL || kbits_burst == NULL\n"));
        return SOC_E_PARAM;
    }
    SOC_IF_ERROR_RETURN(meter_num_check(f_ent, meter_num));
    const _field_meter_t *m = f_ent->meter;
    if (meter_num == 1) {
        *kbits_sec = m->peak_kbits_sec;
        *kbits_burst = m->peak_kbits_burst;
    } else if (meter_num == 2) {
        *kbits_sec = m->commit_kbits_sec;
        *kbits_burst = m->commit_kbits_burst;
    } else {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: bad meter_num.\n"));
        return SOC_E_PARAM;
    }
    return SOC_E_NONE;
}
