// Field processor dumps for engineers, printed on the console: the unit overview with its stages,
// range checkers and UDF slots, every group with its qualifier sets, select codes, slices and
// status, and every entry with its parts, actions, meter and counter. The dumps hold the unit's
// field lock while they walk, so that a destroy from another task cannot free what they read.
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/error.h"
#include "soc/feature.h"

namespace {

// Printing a null pointer through %s is undefined, so the dumps pass optional prefixes and
// suffixes through here and a null one comes out as nothing.
const char *text(const char *s) {
    return s != nullptr ? s : "";
}

// The tests run in this order because each guards the next: the unit number has to be in range
// before soc_feature() sees it and before it indexes _field_control. A null control pointer counts
// as not ready.
bool field_unit_ready(int unit) {
    return unit >= 0 && unit < SOC_MAX_NUM_DEVICES && soc_feature(unit, soc_feature_field) &&
           _field_control[unit] != nullptr;
}

}  // namespace

// A null range is skipped without output. The line is built from two prints, and the newline comes
// with the second, so nothing should print in between. Any style other than 2 takes the second
// label.
void _field_range_dump(const char *prefix, const _field_range_t *fr) {
    if (fr == nullptr) return;
    soc_cm_print("%s: Range ID=%d, flag=%#x, min=%d, max=%d, hw_index=%d(%#x), ", text(prefix),
                 fr->rid, fr->flags, int(fr->min), int(fr->max), fr->hw_index,
                 unsigned(fr->hw_index));
    soc_cm_print(fr->style == 2 ? "style=VED56601\n" : "style=REZ56504\n");
}

// Prints the names of the qualifiers set in qset, then its UDF ids inside the same braces. The
// qset pointer must be valid, while prefix and suffix may be null.
void _field_qset_dump(const char *prefix, const dsw_field_qset_t *qset, const char *suffix) {
    soc_cm_print("%s{", text(prefix));
    bool first = true;
    for (int q = 0; q < dswFieldQualCount; ++q) {
        if (!field_qset_test(*qset, q)) continue;
        soc_cm_print("%s%s", first ? "" : ", ", _field_qual_name(q));
        first = false;
    }
    int ids = 0;
    // The id list ends at the first zero, so ids 3, 5, 0 print as " : udf_id={3, 5}". The opening
    // text goes out with the first id, which is why the inner brace below is closed only when ids
    // is above 0.
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS && qset->udf_id[i] != 0; ++i, ++ids) {
        soc_cm_print("%s%d", ids == 0 ? " : udf_id={" : ", ", qset->udf_id[i]);
    }
    if (ids > 0) soc_cm_print("}");
    soc_cm_print("}%s", text(suffix));
}

// Debug-level counterpart of _field_qset_dump: it accepts a null qset, leaves out the UDF ids and
// adds no newline, so the caller has to end the line.
void _field_qset_debug(const dsw_field_qset_t *qset) {
    if (qset == nullptr) return;
    FP_DEBUG(DSW_DBG_VERBOSE, ("{"));
    bool first = true;
    for (int q = 0; q < dswFieldQualCount; ++q) {
        if (!field_qset_test(*qset, q)) continue;
        FP_DEBUG(DSW_DBG_VERBOSE, ("%s%s", first ? "" : ", ", _field_qual_name(q)));
        first = false;
    }
    FP_DEBUG(DSW_DBG_VERBOSE, ("}"));
}

// Follows the next links and joins the names with "->", so the output shows the order of the list
// as well as its members. A null list prints as "{}".
void _field_qual_list_dump(const char *prefix, const _field_qual_info_t *list, const char *suffix) {
    soc_cm_print("%s{", text(prefix));
    for (const _field_qual_info_t *qi = list; qi != nullptr; qi = qi->next) {
        soc_cm_print("%s%s", qi == list ? "" : "->", _field_qual_name(qi->qid));
    }
    soc_cm_print("}%s", text(suffix));
}

void _field_qual_info_dump(const _field_qual_info_t *qi) {
    if (qi == nullptr) return;
    // The inner parentheses make the whole printf argument list a single macro argument; FP_DEBUG
    // calls need both pairs.
    FP_DEBUG(DSW_DBG_VERBOSE,
             ("FP Qual info: qid=%d, offset=%d, width=%d", qi->qid, qi->offset, qi->width));
}

void _field_qual_info_tbl_dump(int count, _field_qual_info_t *const *table, const char *name) {
    // The null test on table sits in the loop condition, so a null table gives just the final
    // newline. A null list inside the table still gets its "name[i]=" line, with nothing after the
    // sign.
    for (int i = 0; i < count && table != nullptr; ++i) {
        FP_DEBUG(DSW_DBG_VERBOSE, ("%s[%d]=", text(name), i));
        for (const _field_qual_info_t *qi = table[i]; qi != nullptr; qi = qi->next) {
            FP_DEBUG(DSW_DBG_VERBOSE,
                     ("%s%s", qi == table[i] ? "" : "->", _field_qual_name(qi->qid)));
        }
        FP_DEBUG(DSW_DBG_VERBOSE, ("\n"));
    }
    FP_DEBUG(DSW_DBG_VERBOSE, ("\n"));
}

// Prints the three selectors fpf1 to fpf3 on every chip, and fpf4 only when the unit's chip mask
// has the REZ56504 bit. The unit must already be validated, since SOC_INFO is read without a
// check.
void _field_selcode_dump(int unit, const char *prefix, const _field_sel_t *sel,
                         const char *suffix) {
    soc_cm_print("%s{", text(prefix));
    soc_cm_print("FPF1=%2d, FPF2=%2d, FPF3=%2d", sel->fpf1, sel->fpf2, sel->fpf3);
    if ((SOC_INFO(unit).chip & CHIP_REZ56504) != 0) soc_cm_print(", FPF4=%d", sel->fpf4);
    soc_cm_print("}%s", text(suffix));
}

void _field_slice_dump(int, const char *prefix, const _field_slice_t *fs, const char *suffix) {
    // _shr_pbmp_format() writes its text into this buffer, so it must have SHR_PBMP_FMT_LEN bytes
    // and stay in scope until the print is done.
    char buf[SHR_PBMP_FMT_LEN];
    soc_cm_print("%s{", text(prefix));
    soc_cm_print("slice_numb=%d, ", fs->slice_numb);
    soc_cm_print("pbmp={%s}", _shr_pbmp_format(fs->pbmp, buf));
    soc_cm_print("},%s", text(suffix));
}

void _field_counter_dump(const _field_entry_t *f_ent) {
    if (f_ent == nullptr || f_ent->counter == nullptr) {
        soc_cm_print("NULL");
        return;
    }
    // The index and entries values come from the counter record, but the mode is kept on the
    // entry, which is why the function takes the entry and not the counter.
    soc_cm_print("{idx=%d, mode=%#x, entries=%d}", f_ent->counter->index,
                 unsigned(f_ent->counter_mode), f_ent->counter->entries);
}

void _field_meter_dump(const _field_entry_t *f_ent) {
    if (f_ent == nullptr || f_ent->meter == nullptr) {
        soc_cm_print("NULL,");
        return;
    }
    // The rates live in the meter record, while meter_sel and meter_mode belong to the entry that
    // uses it.
    const _field_meter_t *m = f_ent->meter;
    soc_cm_print("{");
    // Bit 0 of meter_sel selects the peak pair and bit 1 the committed pair. A value of 3 prints
    // both, 2 only the committed one, and 0 leaves just the mode line.
    if (f_ent->meter_sel & 1) {
        soc_cm_print("peak_kbits_sec=%#x, peak_kbits_burst=%#x,", m->peak_kbits_sec,
                     m->peak_kbits_burst);
    }
    if (f_ent->meter_sel & 2) {
        soc_cm_print(" commit_kbits_sec=%#x, commit_kbits_burst=%#x, ", m->commit_kbits_sec,
                     m->commit_kbits_burst);
    }
    soc_cm_print(" mode=%#x, entries=%d, %s}", unsigned(f_ent->meter_mode), m->entries,
                 m->dirty != 0 ? "Dirty" : "Clean");
}

// Prints one action only; walking the next links is left to the caller. Parameters appear in
// signed decimal and in hex, so 0xffffffff reads as -1(0xffffffff).
void _field_action_dump(const _field_action_t *fa) {
    if (fa == nullptr) {
        soc_cm_print("NULL");
        return;
    }
    soc_cm_print("{act=%s, param0=%d(%#x), param1=%d(%#x)},", _field_action_name(fa->action),
                 int(fa->param0), fa->param0, int(fa->param1), fa->param1);
}

// Prints the figures as stored, without recomputing them, so the caller must run
// _field_group_status_calc() first to get current numbers.
void _field_group_status_dump(const dsw_field_group_status_t *gs) {
    soc_cm_print("{prio_min=%d,", gs->prio_min);
    soc_cm_print(" prio_max=%d,", gs->prio_max);
    soc_cm_print(" entries_total=%d,", gs->entries_total);
    soc_cm_print(" entries_free=%d,", gs->entries_free);
    soc_cm_print("\n                      ");
    soc_cm_print(" counters_total=%d,", gs->counters_total);
    soc_cm_print(" counters_free=%d,", gs->counters_free);
    soc_cm_print(" meters_total=%d,", gs->meters_total);
    soc_cm_print(" meters_free=%d}", gs->meters_free);
}

// Prints one physical part of an entry: its place, flags and TCAM key and mask. The part must have
// its slice pointer fs set, because it is read at once; a null group is tolerated.
void _field_entry_phys_dump(int unit, const _field_entry_t *f_ent) {
    soc_cm_print("         slice=%d, slice_idx=%#x, prio=%#x, flags=%#x, ", f_ent->fs->slice_numb,
                 unsigned(f_ent->slice_idx), unsigned(f_ent->prio), unsigned(f_ent->flags));
    soc_cm_print((f_ent->flags & _FP_ENTRY_INSTALLED) ? "Installed\n" : "Not installed\n");
    soc_cm_print("              tcam: color_indep=%d, ", f_ent->color_indep);
    // A second-half part in the ingress stage prints no key or mask of its own. In other stages,
    // or without a group, the key is printed even when the second-half flag is set.
    const bool second_half = (f_ent->flags & _FP_ENTRY_SECOND_HALF) != 0 &&
                             f_ent->group != nullptr && f_ent->group->stage_id == _FP_STAGE_INGRESS;
    if (!second_half) {
        if ((SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) != 0) {
            soc_cm_print("         vadur=%d, vadur_mask=%d,", f_ent->tcam.vadur,
                         f_ent->tcam.vadur_mask);
        }
        // Read once so that the KEY and MASK rows agree on whether they carry the extra f4 column.
        const bool drop = soc_feature(unit, soc_feature_field_qual_drop);
        soc_cm_print("\n              ");
        soc_cm_print(" KEY=0x");
        // Words go out from index 6 down to 0, so the row reads as one hex number with the highest
        // word first. The mask loop below must keep the same order for the two rows to line up.
        for (int w = 6; w >= 0; --w) soc_cm_print("%08x ", f_ent->tcam.key[w]);
        if (drop) soc_cm_print(", FPF4=0x%02x", f_ent->tcam.f4);
        soc_cm_print("\n              ");
        soc_cm_print("MASK=0x");
        for (int w = 6; w >= 0; --w) soc_cm_print("%08x ", f_ent->tcam.mask[w]);
        // The blanks take the width of "FPF4=" so that the mask byte falls under the key byte.
        if (drop) soc_cm_print(",      0x%02x", f_ent->tcam.f4_mask);
    }
    soc_cm_print("\n");
}

int dsw_esw_field_entry_dump(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    // Taken only after the unit check, which has to pass before _field_control is indexed. The
    // holder is scoped, so the lock is released on the early error return as well.
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    soc_cm_print("EID %3d: gid=%d,\n", eid, parts[0]->group != nullptr ? parts[0]->group->gid : -1);
    // Unused slots in parts are null and skipped. Slot 0 has already been read above, so a
    // successful lookup must always fill it.
    for (const _field_entry_t *p : parts) {
        if (p != nullptr) _field_entry_phys_dump(unit, p);
    }
    for (const _field_entry_t *p : parts) {
        if (p == nullptr) continue;
        for (const _field_action_t *fa = p->actions; fa != nullptr; fa = fa->next) {
            soc_cm_print("         action=");
            _field_action_dump(fa);
            soc_cm_print("\n");
        }
    }
    _field_entry_t *holder = nullptr;
    soc_cm_print("         meter=");
    // The lookup is evaluated before holder is read, so the dump gets the entry it found. A failed
    // lookup passes null, which prints "NULL" and lets the dump go on. The counter below reuses
    // holder in the same way.
    _field_meter_dump(_field_meter_find(unit, eid, &holder) == SOC_E_NONE ? holder : nullptr);
    soc_cm_print("\n");
    soc_cm_print("         counter=");
    _field_counter_dump(_field_counter_find(unit, eid, &holder) == SOC_E_NONE ? holder : nullptr);
    soc_cm_print("\n\n");
    return SOC_E_NONE;
}

int dsw_esw_field_group_dump(int unit, int gid) {
    // The readiness test comes first so that an out-of-range unit gets the console message as
    // well. Either failure is reported as SOC_E_INIT.
    if (!field_unit_ready(unit) || _field_unit_check(unit) != SOC_E_NONE) {
        soc_cm_print("FP: unit %d not initialized\n", unit);
        return SOC_E_INIT;
    }
    _field_lock_hold hold(_field_control[unit]);
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    const uint8_t f = fg->flags;
    const bool intra = (f & FIELD_GROUP_INTRASLICE) != 0;
    if (intra && (f & FIELD_GROUP_DOUBLE)) {
        soc_cm_print("Double intra-slice double wide (quad) group, ");
    } else if (intra && (f & FIELD_GROUP_SINGLE)) {
        soc_cm_print("Intra-slice double wide group, ");
    }
    soc_cm_print("GID %3d: gid=%d, mode=%s, ", gid, fg->gid, _field_group_mode_name(f));
    // Preset to 0 because the return code is not looked at: if the query leaves the value alone,
    // the line says Disabled.
    int enable = 0;
    dsw_esw_field_group_enable_get(unit, gid, &enable);
    soc_cm_print(enable ? "lookup=Enabled, " : "lookup=Disabled, ");
    char buf[SHR_PBMP_FMT_LEN];
    soc_cm_print("pbmp={%s}\n", _shr_pbmp_format(fg->pbmp, buf));
    _field_qset_dump("         qset=", &fg->qset, ",\n");
    const bool dbl = (f & FIELD_GROUP_DOUBLE) != 0, tpl = (f & FIELD_GROUP_TRIPLE) != 0;
    const bool single = (f & FIELD_GROUP_SINGLE) != 0;
    // Decides which of the four parts have select codes to show. Single shows part 0; double, or
    // single intra-slice, shows 0 and 1; triple shows 0 to 2; double intra-slice shows all four.
    const bool show[4] = {true, dbl || tpl || (single && intra), tpl || (dbl && intra),
                          dbl && intra};
    static const char *const heads[4] = {"         selcodes[0]=", "         selcodes[1]=",
                                         "         selcodes[2]=", "         selcodes[3]="};
    for (int part = 0; part < 4; ++part) {
        if (!show[part]) continue;
        _field_selcode_dump(unit, heads[part], &fg->sel[part], ", ");
        _field_qset_dump("qset=", &fg->part_qset[part], ",");
        _field_qual_list_dump(" ", fg->qual_lists[part], ",\n");
    }
    soc_cm_print("\n");
    const char *pad = "                    ";
    soc_cm_print("         slice_pri=");
    _field_slice_dump(unit, pad, fg->slices, "\n");
    // Depends on the width alone, not on intra-slice mode: a single intra-slice group prints two
    // select codes but one slice. The second and third slices are reached as array neighbours of
    // the first, not through next.
    if (dbl || tpl) {
        soc_cm_print("         slice_sec=");
        _field_slice_dump(unit, pad, fg->slices + 1, "\n");
    }
    if (tpl) {
        soc_cm_print("         slice_ter=");
        _field_slice_dump(unit, pad, fg->slices + 2, "\n");
    }
    soc_cm_print("         group_status=");
    // Refreshes fg->group_status just before it is printed. This writes to the group, so it relies
    // on the lock held here.
    _field_group_status_calc(unit, fg);
    _field_group_status_dump(&fg->group_status);
    soc_cm_print("\n");
    const int n = _field_group_slots(stage, fg);
    // Here the slices are followed through next, and each is scanned up to the same slot count n.
    for (const _field_slice_t *fs = fg->slices; fs != nullptr; fs = fs->next) {
        for (int i = 0; i < n; ++i) {
            const _field_entry_t *e = fs->entries[i];
            // The owner test keeps out entries that sit in the slice but belong to another group.
            // The call is made with the unit lock held, so the lock must allow the same task to
            // take it again. Its result is ignored, so one failing entry does not stop the walk.
            if (e != nullptr && e->group == fg) dsw_field_entry_dump(unit, e->eid);
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_field_show(int unit, const char *pfx) {
    field_control_t *fc = nullptr;
    // Must succeed before the lock is taken, since the lock is reached through fc.
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_lock_hold hold(fc);
    const char *prefix = text(pfx);
    soc_cm_print("%s:\tunit %d:", prefix, unit);
    soc_cm_print(" field_status={group_total=%d, group_free=%d}\n", fc->field_status.group_total,
                 fc->field_status.group_free);
    for (const _field_stage_t *stage = fc->stages; stage != nullptr; stage = stage->next) {
        if (stage->stage_id == _FP_STAGE_INGRESS) soc_cm_print("PIPELINE STAGE INGRESS\n");
        soc_cm_print("%s:\t      :tcam_sz=%d(%#x),", prefix, stage->tcam_sz,
                     unsigned(stage->tcam_sz));
        soc_cm_print(" tcam_slices=%d,", stage->tcam_slices);
        soc_cm_print(" tcam_slice_sz=%d(%#x),", stage->tcam_slice_sz,
                     unsigned(stage->tcam_slice_sz));
        // This value belongs to the unit, not the stage, so it repeats unchanged on each stage's
        // line.
        soc_cm_print(" tcam_ext_numb=%d,", fc->tcam_ext_numb);
        soc_cm_print("\n");
        if (stage->stage_id == _FP_STAGE_INGRESS) {
            for (const _field_range_t *fr = stage->ranges; fr != nullptr; fr = fr->next) {
                _field_range_dump(prefix, fr);
            }
        }
    }
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS; ++i) {
        const _field_udf_t &u = fc->udf[i];
        if (!u.valid) continue;
        soc_cm_print(
            "%s:\tudf %d: use_count=%d, udf_num=%s, user_num=%d\n", prefix, i, u.use_count,
            _field_qual_name(u.udf_num == 0 ? dswFieldQualUserDefined0 : dswFieldQualUserDefined1),
            u.user_num);
    }
    for (const _field_group_t *fg = fc->groups; fg != nullptr; fg = fg->next) {
        // Runs under the lock already held here, as with the entries of a group, and a group that
        // fails to dump does not end the list.
        dsw_field_group_dump(unit, fg->gid);
    }
    return SOC_E_NONE;
}
