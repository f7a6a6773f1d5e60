// Entry priorities: the order of the group's slots by falling priority, the priority change with
// its search for the target slot, the shifts that open it and the moves by any number of slots,
// taking a counter pair along into another slice.
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "sal/core/spl.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

// The last move_scope number of each unit.
uint32_t last_scope[SOC_MAX_NUM_DEVICES];

// A slot of the group's primary chain: its slice and slot; slice null for none.
struct slot_t {
    _field_slice_t *fs;
    // Slot within the slice, as in an entry's slice_idx: 0 up to the group's slots per slice less
    // one.
    int idx;
};

// Puts the three special priorities in order with the plain numbers, whatever values the constants
// have: highest, then any plain number, then default, then lowest. A plain priority of 0 therefore
// still beats the default.
int rank(int prio) {
    if (prio == DSW_FIELD_ENTRY_PRIO_HIGHEST) return 3;
    if (prio == DSW_FIELD_ENTRY_PRIO_DEFAULT) return 1;
    if (prio == DSW_FIELD_ENTRY_PRIO_LOWEST) return 0;
    return 2;
}

// Position counted over the whole stage, in full slices even when the group uses fewer slots of
// each: with 128 to a slice, slot 5 of slice 2 is 261. Differences of two such positions are the
// amounts _field_entry_move takes.
int tcam_pos(const _field_stage_t *stage, slot_t s) {
    return s.fs->slice_numb * stage->tcam_slice_sz + s.idx;
}

bool single_slice_group(const _field_group_t *fg) {
    return (fg->flags & FIELD_GROUP_SINGLE) != 0 && (fg->flags & FIELD_GROUP_INTRASLICE) == 0;
}

// Whether the entry can move into slice `to`: an unshared counter and meter, and in a group of
// single slices a free pair there for each.
bool can_cross(int unit, _field_stage_t *stage, const _field_entry_t *e, _field_slice_t *to) {
    // An empty slot has nothing to carry across, so it is no obstacle.
    if (e == nullptr) return true;
    _field_entry_t *holder = nullptr;
    if (_field_counter_find(unit, e->eid, &holder) == SOC_E_NONE) {
        // Pairs belong to a slice. A shared counter would have to leave the slice its other
        // entries stay in, so only a sole holder may cross.
        if (holder->counter->entries != 1) return false;
        int n = 0;
        _field_counter_free_get(stage, to, &n);
        // Only single-slice groups are held to a free pair here. For the others _field_entry_move
        // tries two slices itself and can still end in SOC_E_RESOURCE.
        if (single_slice_group(e->group) && n == 0) return false;
    }
    if (_field_meter_find(unit, e->eid, &holder) == SOC_E_NONE) {
        if (holder->meter->entries != 1) return false;
        int n = 0;
        _field_meter_free_get(stage, to, &n);
        if (single_slice_group(e->group) && n == 0) return false;
    }
    return true;
}

// Opens the target slot by walking the hole back from a free slot behind it. With A, B, C in slots
// 2 to 4, slot 5 free and target 2, C goes to 5, B to 4 and A to 3. Starting at A instead would
// move it onto B. n is the number of slots the group uses in each slice.
int shift_down(int unit, int n, slot_t target, slot_t free_slot) {
    slot_t cur = free_slot;
    while (cur.fs != target.fs || cur.idx != target.idx) {
        if (cur.idx > 0) {
            SOC_IF_ERROR_RETURN(_field_entry_move(unit, cur.fs->entries[cur.idx - 1], 1));
            --cur.idx;
        } else {
            _field_slice_t *prev = cur.fs->prev;
            if (prev == nullptr) return SOC_E_INTERNAL;
            _field_stage_t *stage = nullptr;
            SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, prev->stage_id, &stage));
            // From the last used slot of the previous slice to slot 0 of this one. With 128 slots
            // to a slice, n 64 and slices 2 and 3 it is 384 - 320 + 1 = 65, which takes position
            // 319 to 384.
            const int amount = cur.fs->slice_numb * stage->tcam_slice_sz -
                               (prev->slice_numb * stage->tcam_slice_sz + n) + 1;
            SOC_IF_ERROR_RETURN(_field_entry_move(unit, prev->entries[n - 1], amount));
            cur = {prev, n - 1};
        }
    }
    return SOC_E_NONE;
}

// The mirror of shift_down: the free slot lies before the target, and each entry behind the hole
// moves one slot towards the front until the hole is at the target.
int shift_up(int unit, int n, slot_t target, slot_t free_slot) {
    slot_t cur = free_slot;
    while (cur.fs != target.fs || cur.idx != target.idx) {
        if (cur.idx < n - 1) {
            SOC_IF_ERROR_RETURN(_field_entry_move(unit, cur.fs->entries[cur.idx + 1], -1));
            ++cur.idx;
        } else {
            _field_slice_t *next = cur.fs->next;
            if (next == nullptr) return SOC_E_INTERNAL;
            _field_stage_t *stage = nullptr;
            SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, next->stage_id, &stage));
            // From slot 0 of the next slice to the last used slot of this one. With 128 slots to a
            // slice, n 64 and slices 2 and 3 it is 320 - 384 - 1 = -65.
            const int amount = (cur.fs->slice_numb * stage->tcam_slice_sz + n) -
                               next->slice_numb * stage->tcam_slice_sz - 1;
            SOC_IF_ERROR_RETURN(_field_entry_move(unit, next->entries[0], amount));
            cur = {next, 0};
        }
    }
    return SOC_E_NONE;
}

// The direction of the shift (-1 up, 1 down), 0 when neither side can take it.
int validate_prio_set(int unit, _field_group_t *fg, _field_entry_t *f_ent, slot_t before,
                      slot_t target, slot_t after, int *dir) {
    // The result is a yes or no, not an error code: 0 refuses the change, and the caller turns it
    // into SOC_E_PARAM.
    _field_stage_t *stage = nullptr;
    if (_field_stage_control_get(unit, fg->stage_id, &stage) < 0) return 0;
    const int n = _field_group_slots(stage, fg);
    bool up = before.fs != nullptr;
    int up_dist = 0;
    if (up) {
        int steps = 0;
        // An upward shift pushes the first entry of each slice on the way into the slice before
        // it, so each of those entries must be able to cross. One that can't rules out the whole
        // direction.
        for (_field_slice_t *s = target.fs; s != before.fs && up; s = s->prev, ++steps) {
            if (s->prev == nullptr) {
                up = false;
            } else if (!can_cross(unit, stage, s->entries[0], s->prev)) {
                up = false;
            }
        }
        // Slots between the hole and the target, counted in used slots only: with n 64, a target
        // at slot 3 and a hole at slot 60 of the slice before, 64 + 3 - 60 = 7.
        up_dist = steps * n + target.idx - before.idx;
    }
    bool down = after.fs != nullptr;
    int down_dist = 0;
    if (down) {
        int steps = 0;
        // Downwards it is the last used entry of each slice that gets pushed into the next one.
        for (_field_slice_t *s = target.fs; s != after.fs && down; s = s->next, ++steps) {
            if (s->next == nullptr) {
                down = false;
            } else if (!can_cross(unit, stage, s->entries[n - 1], s->next)) {
                down = false;
            }
        }
        down_dist = steps * n + after.idx - target.idx;
    }
    // With both ways open the shorter one wins, as it moves fewer entries; equal distances go
    // down.
    if (up && down) {
        *dir = up_dist < down_dist ? -1 : 1;
    } else if (up) {
        *dir = -1;
    } else if (down) {
        *dir = 1;
    } else {
        return 0;
    }
    // The shift only makes room. The entry itself may also have to change slice, with its own
    // counter and meter.
    if (f_ent->fs != target.fs && !can_cross(unit, stage, f_ent, target.fs)) return 0;
    return 1;
}

// The range only widens: the priority an entry gives up is not taken out of it. A prio_min below
// zero stands for none yet, so negative priorities are kept out of the minimum.
void group_prio_note(_field_group_t *fg, int prio) {
    dsw_field_group_status_t &st = fg->group_status;
    if (prio > st.prio_max) st.prio_max = prio;
    if (prio >= 0 && (st.prio_min < 0 || prio < st.prio_min)) st.prio_min = prio;
}

// The priority change under the unit's field lock.
int prio_set_locked(int unit, field_control_t *fc, _field_entry_t *parts[4], int prio) {
    _field_entry_t *f_ent = parts[0];
    _field_group_t *fg = f_ent->group;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    fc->prio_set_with_no_free_entries = 0;
    // When the slots around the entry already fit the new priority, nothing moves and only the
    // stored priorities change.
    if (_field_reqd_prio_set_move(unit, f_ent, prio)) {
        // Zero is what the caller puts in move_scope when no change is running, so a number that
        // wraps round to 0 is stepped on to 1.
        if (++last_scope[unit] == 0) ++last_scope[unit];
        fc->move_scope = last_scope[unit];
        const int n = _field_group_slots(stage, fg);
        if (f_ent->slice_idx >= n) return SOC_E_INTERNAL;
        bool vacated = false;
        int spl = 0;
        if (_field_no_free_entries(unit, fg)) {
            // In a full group the only room is the entry's own slot, and that is not used for an
            // entry already installed.
            if (f_ent->flags & _FP_ENTRY_INSTALLED) return SOC_E_CONFIG;
            // The entry's slot is emptied for the length of the search so that it counts as the
            // free one. No return may come before it is filled again: the slot would stay empty
            // and the interrupt level raised.
            spl = sal_splhi();
            f_ent->fs->entries[f_ent->slice_idx] = nullptr;
            vacated = true;
        }
        _field_slice_t *chain[_FP_VMAP_SIZE];
        int count = 0;
        for (_field_slice_t *s = fg->slices; s != nullptr && count < _FP_VMAP_SIZE; s = s->next) {
            chain[count++] = s;
        }
        slot_t before = {nullptr, 0};
        slot_t target = {nullptr, 0};
        slot_t after = {nullptr, 0};
        // Looks for the first entry ranked below the new priority. With 9, 7, 3 in the slots and a
        // new priority of 5, the target is the slot of the 3. Equal entries are passed over, so
        // the entry lands behind its equals.
        for (int c = 0; c < count && target.fs == nullptr; ++c) {
            for (int i = 0; i < n && target.fs == nullptr; ++i) {
                const _field_entry_t *e = chain[c]->entries[i];
                if (e == f_ent) continue;
                if (e == nullptr) {
                    // Each later hole replaces the earlier one, which leaves the free slot nearest
                    // before the target.
                    before = {chain[c], i};
                } else if (_field_entry_prio_cmp(e->prio, prio) < 0) {
                    target = {chain[c], i};
                    FP_DEBUG(DSW_DBG_VVERBOSE, ("Found target slice_idx=%d\n", i));
                }
            }
        }
        if (target.fs != nullptr) {
            bool seen = false;
            for (int c = 0; c < count && after.fs == nullptr; ++c) {
                for (int i = 0; i < n && after.fs == nullptr; ++i) {
                    if (chain[c] == target.fs && i == target.idx) seen = true;
                    // The first hole from the target on, so every slot between the two holds an
                    // entry for shift_down to move.
                    if (seen && chain[c]->entries[i] == nullptr) after = {chain[c], i};
                }
            }
        }
        if (vacated) {
            f_ent->fs->entries[f_ent->slice_idx] = f_ent;
            sal_spl(spl);
        }
        if (before.fs == nullptr && after.fs == nullptr) return SOC_E_CONFIG;
        slot_t dest = {nullptr, 0};
        const bool found = target.fs != nullptr;
        // No entry ranks lower, so the place is the very end: the last used slot of the last
        // slice.
        if (!found) target = {chain[count - 1], n - 1};
        // That last slot is free already, so the entry goes straight there without a shift.
        if (!found && before.fs == target.fs && before.idx == target.idx) {
            dest = target;
            if (f_ent->fs != dest.fs && !can_cross(unit, stage, f_ent, dest.fs)) {
                return SOC_E_PARAM;
            }
        } else {
            int dir = 0;
            if (!validate_prio_set(unit, fg, f_ent, before, target, after, &dir)) {
                return SOC_E_PARAM;
            }
            if (dir == 1) {
                if (target.fs->entries[target.idx] != nullptr) {
                    SOC_IF_ERROR_RETURN(shift_down(unit, n, target, after));
                }
                dest = target;
            } else {
                dest = target;
                // The hole comes from the front, so the entry takes the slot just before the
                // target and the target's own entry stays. With 9, a hole, 7, 3 and priority 5,
                // the 7 moves up to slot 1 and the entry takes slot 2. A target in slot 0 means
                // the last used slot of the slice before.
                if (found) {
                    if (target.idx > 0) {
                        dest = {target.fs, target.idx - 1};
                    } else if (target.fs->prev != nullptr) {
                        dest = {target.fs->prev, n - 1};
                    }
                }
                // When the nearest hole is the destination itself, there is nothing to shift.
                if (dest.fs->entries[dest.idx] != nullptr) {
                    SOC_IF_ERROR_RETURN(shift_up(unit, n, dest, before));
                }
            }
        }
        // Worked out after the shift, since the entry may have been among those shifted and its
        // slot then differs from the one it started in.
        const int amount = tcam_pos(stage, dest) - tcam_pos(stage, {f_ent->fs, f_ent->slice_idx});
        if (amount != 0) {
            fc->prio_set_with_no_free_entries = vacated ? 1 : 0;
            const int rv = _field_entry_move(unit, f_ent, amount);
            // Lowered before the result is looked at, so that a failed move doesn't leave it
            // raised.
            fc->prio_set_with_no_free_entries = 0;
            SOC_IF_ERROR_RETURN(rv);
        }
    }
    // All parts carry the same priority, and they get it only after the moves succeeded; a refused
    // change keeps the old one.
    for (int i = 0; i < 4; ++i) {
        if (parts[i] != nullptr) parts[i]->prio = prio;
    }
    group_prio_note(fg, prio);
    return SOC_E_NONE;
}

}  // namespace

// Gives 1, 0 or -1 for higher, equal or lower. The numbers themselves are compared only when both
// are plain: 5 against 7 gives -1, 5 against the default gives 1, and the default against itself
// gives 0.
int _field_entry_prio_cmp(int prio_first, int prio_second) {
    int rv = 0;
    const int ra = rank(prio_first);
    const int rb = rank(prio_second);
    if (ra != rb) {
        rv = ra > rb ? 1 : -1;
    } else if (ra == 2 && prio_first != prio_second) {
        rv = prio_first > prio_second ? 1 : -1;
    }
    FP_DEBUG(DSW_DBG_VVERBOSE, ("_field_entry_prio_cmp (first=%#x ? second=%#x) retval=%d\n",
                                uint32_t(prio_first), uint32_t(prio_second), rv));
    return rv;
}

// Walks the slots in order and asks whether the entry would be out of place where it stands: a
// lower priority before it or a higher one after it. Between 7 and 3, a new priority of 5 can
// stay, while 8 has to move past the 7. Equal priorities and empty slots never force a move.
int _field_reqd_prio_set_move(int unit, _field_entry_t *f_ent, int prio) {
    _field_group_t *fg = f_ent->group;
    _field_stage_t *stage = nullptr;
    if (_field_stage_control_get(unit, fg->stage_id, &stage) < 0) return 0;
    const int n = _field_group_slots(stage, fg);
    bool after = false;
    for (_field_slice_t *fs = fg->slices; fs != nullptr; fs = fs->next) {
        for (int i = 0; i < n; ++i) {
            const _field_entry_t *e = fs->entries[i];
            if (e == nullptr) continue;
            if (e == f_ent) {
                after = true;
                continue;
            }
            const int cmp = _field_entry_prio_cmp(e->prio, prio);
            if ((!after && cmp < 0) || (after && cmp > 0)) return 1;
        }
    }
    return 0;
}

int _field_no_free_entries(int unit, _field_group_t *fg) {
    for (_field_slice_t *fs = fg->slices; fs != nullptr; fs = fs->next) {
        int n = 0;
        // A slice whose count can't be read is taken as having no free entry.
        if (_field_entries_free_get(unit, fs, fg, &n) == SOC_E_NONE && n > 0) return 0;
    }
    return 1;
}

// Moves all parts of an entry by the same number of slots, negative towards the front. If that
// leaves the slice, its counter and meter first get pairs over there; then come the chip and the
// slot bookkeeping, and last the contents of the old rows.
int _field_entry_move(int unit, _field_entry_t *f_ent, int amount) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: BEGIN _field_entry_move(entry=%d, amount=%d)\n",
                                f_ent != nullptr ? f_ent->eid : -1, amount));
    if (f_ent == nullptr || f_ent->fs == nullptr || f_ent->group == nullptr) return SOC_E_PARAM;
    if (amount == 0) {
        FP_DEBUG(DSW_DBG_WARN, ("FP Warning: moving entry=%d, same slice_idx=%d(%#x)\n", f_ent->eid,
                                f_ent->slice_idx, f_ent->slice_idx));
        return SOC_E_NONE;
    }
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_group_t *fg = f_ent->group;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    _field_entry_t *parts[4] = {f_ent, nullptr, nullptr, nullptr};
    SOC_IF_ERROR_RETURN(_field_get_wide_entry(unit, parts));
    _field_entry_t *other = nullptr;
    // The first part lying in another slice. It stays null when all parts share one slice, and
    // then there is no second place for a pair.
    for (int i = 1; i < 4 && other == nullptr; ++i) {
        if (parts[i] != nullptr && parts[i]->fs != f_ent->fs) other = parts[i];
    }
    const int n = _field_group_slots(stage, fg);
    const int to = f_ent->slice_idx + amount;
    _field_entry_t *counted = nullptr;
    _field_entry_t *metered = nullptr;
    int old_row = -1;
    int old_meter_row = -1;
    // Inside the used slots of its slice the entry keeps its pairs. Only past either end are new
    // ones needed.
    if (to < 0 || to >= n) {
        // The primary's new slice, from its position in the whole stage: slot 63 of slice 2 moved
        // by 65, with 128 to a slice, is 384 / 128 = 3.
        const int s =
            (tcam_pos(stage, {f_ent->fs, f_ent->slice_idx}) + amount) / stage->tcam_slice_sz;
        if (_field_counter_find(unit, f_ent->eid, &counted) == SOC_E_NONE) {
            // The old row is noted before the index changes; it is needed at the end to fetch the
            // counts.
            SOC_IF_ERROR_RETURN(_field_counter_hw_index_get(unit, stage, counted, 0, &old_row));
            _field_slice_t *old_fs = counted->fs;
            int pair = -1;
            _field_entry_t *owner = f_ent;
            if ((fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) != 0 &&
                (fg->flags & FIELD_GROUP_INTRASLICE) == 0) {
                // An entry over several slices can hold its counter in either of two: the
                // primary's new slice is tried first, then the next one, whose pair goes to the
                // other part.
                if (_field_counter_alloc(unit, &stage->slices[s], &pair) < 0) {
                    if (s + 1 >= stage->tcam_slices || other == nullptr ||
                        _field_counter_alloc(unit, &stage->slices[s + 1], &pair) < 0) {
                        FP_DEBUG(DSW_DBG_ERR, ("FP Error\n"));
                        return SOC_E_RESOURCE;
                    }
                    owner = other;
                }
            } else if (_field_counter_alloc(unit, &stage->slices[s], &pair) < 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error\n"));
                return SOC_E_RESOURCE;
            }
            _field_counter_t *c = counted->counter;
            // The old pair is given back only after a new one was found, so running out of
            // counters leaves this one in place.
            old_fs->counters_bmp[c->index / 32] &= ~(1u << (c->index % 32));
            c->index = pair;
            // The struct stays the same and only changes hands. The old holder's link is cleared
            // so that a single part of the entry holds it.
            if (owner != counted) {
                owner->counter = c;
                owner->counter_mode = counted->counter_mode;
                counted->counter = nullptr;
                counted = owner;
            }
        }
        if (_field_meter_find(unit, f_ent->eid, &metered) == SOC_E_NONE) {
            _field_meter_t *m = metered->meter;
            // A pair takes two rows in the table, hence twice the index: pair 5 of slice 3, with
            // 128 rows to a slice, starts at row 394.
            old_meter_row = metered->fs->slice_numb * stage->tcam_slice_sz + 2 * m->index;
            _field_slice_t *old_fs = metered->fs;
            int pair = -1;
            _field_entry_t *owner = f_ent;
            if ((fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) != 0 &&
                (fg->flags & FIELD_GROUP_INTRASLICE) == 0) {
                // Only the bitmap bit is taken, because the meter's struct travels with the entry.
                if (_field_meter_alloc_bmp(unit, &stage->slices[s], &pair) < 0) {
                    if (s + 1 >= stage->tcam_slices || other == nullptr ||
                        _field_meter_alloc_bmp(unit, &stage->slices[s + 1], &pair) < 0) {
                        FP_DEBUG(DSW_DBG_ERR, ("FP Error\n"));
                        return SOC_E_RESOURCE;
                    }
                    owner = other;
                }
            } else if (_field_meter_alloc_bmp(unit, &stage->slices[s], &pair) < 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error\n"));
                return SOC_E_RESOURCE;
            }
            old_fs->meters_bmp[m->index / 32] &= ~(1u << (m->index % 32));
            m->index = pair;
            if (owner != metered) {
                owner->meter = m;
                owner->meter_mode = metered->meter_mode;
                owner->meter_sel = metered->meter_sel;
                metered->meter = nullptr;
            }
        }
    }
    // An entry that isn't installed needs no move on the chip. The call comes before the slot
    // update, so the parts still name the slots they leave.
    if (f_ent->flags & _FP_ENTRY_INSTALLED) {
        SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, entry_move, unit, parts, amount));
    }
    for (_field_entry_t *p : parts) {
        if (p != nullptr) SOC_IF_ERROR_RETURN(_field_entry_slice_idx_change(unit, p, amount));
    }
    if (old_row >= 0) {
        // The counts of the old pair go on in the new one.
        const uint16_t keep0 = f_ent->flags;
        // The flags of both parts are kept aside and put back after the counter writes, so
        // carrying the counts over leaves them unchanged.
        const uint16_t keep1 = other != nullptr ? other->flags : 0;
        for (int k = 0; k < 2; ++k) {
            uint32_t row[SOC_MAX_MEM_WORDS] = {};
            SOC_IF_ERROR_RETURN(
                soc_mem_read(unit, FP_COUNTER_TABLEm, COPYNO_ALL, old_row + k, row));
            const uint32_t hw = soc_mem_field32_get(unit, FP_COUNTER_TABLEm, row, COUNTERf);
            // The total starts from the 64-bit software count of the old row and takes in the
            // chip's current reading, so counts not yet collected are not lost.
            uint64_t value = stage->counters64[old_row + k];
            _field_32bit_counter_update(unit, &hw, &value);
            SOC_IF_ERROR_RETURN(dsw_esw_field_counter_set(unit, f_ent->eid, k, value));
        }
        f_ent->flags = keep0;
        if (other != nullptr) other->flags = keep1;
    }
    if (old_meter_row >= 0) {
        // The buckets of the old pair go on in the new one.
        if (_field_meter_find(unit, f_ent->eid, &metered) < 0) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error\n"));
            return SOC_E_INTERNAL;
        }
        const int new_row =
            metered->fs->slice_numb * stage->tcam_slice_sz + 2 * metered->meter->index;
        // Both rows of the pair are copied as they are, so a meter in use doesn't start over after
        // the move.
        for (int k = 0; k < 2; ++k) {
            uint32_t row[SOC_MAX_MEM_WORDS] = {};
            SOC_IF_ERROR_RETURN(
                soc_mem_read(unit, FP_METER_TABLEm, COPYNO_ALL, old_meter_row + k, row));
            SOC_IF_ERROR_RETURN(soc_mem_write(unit, FP_METER_TABLEm, COPYNO_ALL, new_row + k, row));
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_field_entry_prio_get(int unit, int eid, int *prio) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_entry_t *f_ent = nullptr;
    // The primary is enough, as a priority change writes the same value to all parts.
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &f_ent));
    if (prio == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: prio==NULL\n"));
        return SOC_E_PARAM;
    }
    *prio = f_ent->prio;
    return SOC_E_NONE;
}

int dsw_esw_field_entry_prio_set(int unit, int eid, int prio) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("FP: dsw_esw_field_entry_prio_set(entry=%d, prio=%d)\n", eid, prio));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    // An unchanged priority ends here, without the lock or a search.
    if (parts[0]->prio == prio) return SOC_E_NONE;
    field_control_t *fc = _field_control[unit];
    // The locked half has many early returns. Taking and giving the lock out here, with both marks
    // reset in between, covers them all.
    sal_mutex_take(fc->lock, -1);
    const int rv = prio_set_locked(unit, fc, parts, prio);
    fc->prio_set_with_no_free_entries = 0;
    fc->move_scope = 0;
    sal_mutex_give(fc->lock);
    return rv;
}
