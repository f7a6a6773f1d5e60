// Field entries: ids, the part records of an entry, the slot and slice an entry takes (growing its
// group into a further slice when every slice is full), copy and destroy. The public operations
// that change an entry hold the unit's field lock, so the system task, the console and the
// link-scan thread never interleave on a hash chain or a slot array.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/error.h"
#include "soc/chip_family.h"
#include "soc/drv/info.h"
#include "soc/feature.h"

namespace {

constexpr int ENTRY_ID_LIMIT = 0x1000000;

bool entry_exists(int unit, int eid) {
    _field_entry_t *e = nullptr;
    return _field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &e) == SOC_E_NONE;
}

bool intraslice_group(int unit, const _field_group_t *fg) {
    return soc_feature(unit, soc_feature_field_intraslice_double_wide) &&
           (fg->flags & FIELD_GROUP_INTRASLICE) != 0;
}

// The slice `steps` places along the `next` links from `fs`.
_field_slice_t *follow(_field_slice_t *fs, int steps) {
    for (int i = 0; i < steps && fs != nullptr; ++i) fs = fs->next;
    return fs;
}

// The intraslice second half of `half`'s part: the slot of the part plus half the slice.
int second_half_create(int unit, _field_stage_t *stage, _field_entry_t *part, uint16_t flags) {
    _field_entry_t *half = nullptr;
    SOC_IF_ERROR_RETURN(
        _field_entry_phys_create(unit, part->eid, part->prio, part->fs, part->group, &half));
    half->flags |= flags;
    const int target = part->slice_idx + stage->tcam_slice_sz / 2;
    if (half->slice_idx != target) {
        part->fs->entries[half->slice_idx] = nullptr;
        part->fs->entries[target] = half;
        half->slice_idx = uint16_t(target);
    }
    return SOC_E_NONE;
}

// The qualifiers every new entry gets from its group's qualifier set.
int auto_qualify(int unit, int eid, _field_group_t *fg, const _field_entry_t *last) {
    const field_control_t *fc = _field_control[unit];
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    if (field_qset_test(fg->qset, dswFieldQualInPorts)) {
        SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_InPorts(unit, eid, fg->pbmp, all));
    }
    if (field_qset_test(fg->qset, dswFieldQualOutPorts)) {
        SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_OutPorts(unit, eid, fg->pbmp, all));
    }
    const int ports = __builtin_popcount(fg->pbmp.pbits[0]) + __builtin_popcount(fg->pbmp.pbits[1]);
    if (field_qset_test(fg->qset, dswFieldQualInPort) && ports == 1) {
        int port = 0;
        while (!soc_pbmp_member(fg->pbmp, port)) ++port;
        SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_InPort(unit, eid, port, -1));
    }
    if (!last->fs->is_external) {
        SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_Stage(unit, eid, fc->stage));
    }
    if (field_qset_test(fg->qset, dswFieldQualIp4)) {
        SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_IpType(unit, eid, dswFieldIpTypeIpv4Any));
    }
    if (field_qset_test(fg->qset, dswFieldQualIp6)) {
        SOC_IF_ERROR_RETURN(dsw_esw_field_qualify_IpType(unit, eid, dswFieldIpTypeIpv6));
    }
    return SOC_E_NONE;
}

// The installed parts leave the chip before their counter and meter pairs are handed on.
int installed_remove(int unit, field_control_t *fc, _field_entry_t *parts[4]) {
    for (int i = 0; i < 4; ++i) {
        _field_entry_t *p = parts[i];
        if (p == nullptr || (p->flags & _FP_ENTRY_INSTALLED) == 0) continue;
        int idx = 0;
        SOC_IF_ERROR_RETURN(_field_entry_tcam_idx_get(unit, p, &idx));
        SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, entry_remove, unit, p, idx));
        p->flags = uint16_t((p->flags & ~_FP_ENTRY_INSTALLED) | _FP_ENTRY_DIRTY);
    }
    return SOC_E_NONE;
}

// Adds the actions of a list to an entry oldest first, so the copy's list keeps the order; the
// port-bitmap actions go through the bitmap form, which alone takes them on this chip. Each
// action is checked again on the copy; one the copy refuses is left out.
void actions_copy(int unit, int eid, const _field_action_t *a) {
    if (a == nullptr) return;
    actions_copy(unit, eid, a->next);
    if (a->action == dswFieldActionRedirectPbmp || a->action == dswFieldActionEgressMask) {
        pbmp_t ports = a->ports;
        if (!soc_feature(unit, soc_feature_table_hi)) ports = pbmp_t{{a->param0, 0}};
        (void)dsw_esw_field_action_ports_add(unit, eid, a->action, ports);
    } else {
        (void)dsw_esw_field_action_add(unit, eid, a->action, a->param0, a->param1);
    }
}

int entry_destroy(int unit, int eid) {
    _field_entry_t *parts[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, eid, parts));
    SOC_IF_ERROR_RETURN(installed_remove(unit, _field_control[unit], parts));
    for (_field_entry_t *p : parts) {
        if (p != nullptr) SOC_IF_ERROR_RETURN(_field_entry_phys_destroy(unit, p));
    }
    return SOC_E_NONE;
}

}  // namespace

int _field_group_slots(const _field_stage_t *stage, const _field_group_t *fg) {
    int n = stage->tcam_slice_sz;
    if (fg->flags & FIELD_GROUP_INTRASLICE) n /= 2;
    return n;
}

int _field_entry_phys_create(int unit, int eid, int prio, _field_slice_t *fs, _field_group_t *fg,
                             _field_entry_t **f_ent) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: BEGIN _field_entry_phys_create(entry=%d, prio=%d, gid=%d)\n",
                                eid, prio, fg != nullptr ? fg->gid : -1));
    if (fs == nullptr || fg == nullptr || f_ent == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fs->stage_id, &stage));
    auto *e = static_cast<_field_entry_t *>(sal_alloc(sizeof(_field_entry_t), "field_entry"));
    if (e == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: allocation failure for field_entry\n"));
        return SOC_E_MEMORY;
    }
    std::memset(e, 0, sizeof(*e));
    e->eid = eid;
    e->prio = prio;
    e->color_indep = fc->color_indep;
    e->fs = fs;
    e->group = fg;
    e->tcam.ip_type = dswFieldIpTypeIpv4Any;
    int slot = -1;
    for (int i = 0; i < stage->tcam_slice_sz && slot < 0; ++i) {
        if (fs->entries[i] == nullptr) slot = i;
    }
    if (slot < 0) {
        sal_free(e);
        return SOC_E_RESOURCE;
    }
    fs->entries[slot] = e;
    e->slice_idx = uint16_t(slot);
    e->next = fc->entry_hash[eid & 0xff];
    fc->entry_hash[eid & 0xff] = e;
    *f_ent = e;
    return SOC_E_NONE;
}

int _field_entry_phys_destroy(int unit, _field_entry_t *f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    if (f_ent->counter != nullptr) SOC_IF_ERROR_RETURN(_field_counter_free(f_ent));
    if (f_ent->flags & (_FP_ENTRY_MTP_ING | _FP_ENTRY_MTP_EGR)) {
        int idx = 0;
        SOC_IF_ERROR_RETURN(_field_entry_tcam_idx_get(unit, f_ent, &idx));
        SOC_IF_ERROR_RETURN(FIELD_FUNCT(fc, mtp_release, unit, f_ent, idx));
    }
    SOC_IF_ERROR_RETURN(_field_entry_actions_free(f_ent, 0));
    if (f_ent->meter != nullptr) SOC_IF_ERROR_RETURN(_field_meter_free(f_ent));
    _field_slice_t *fs = f_ent->fs;
    for (_field_entry_t *&slot : fs->entries) {
        if (slot != nullptr && slot->eid == f_ent->eid && slot->flags == f_ent->flags) {
            slot = nullptr;
            break;
        }
    }
    for (_field_entry_t **link = &fc->entry_hash[f_ent->eid & 0xff]; *link != nullptr;
         link = &(*link)->next) {
        if (*link == f_ent) {
            *link = f_ent->next;
            break;
        }
    }
    sal_free(f_ent);
    return SOC_E_NONE;
}

int _field_find_empty_slice(int unit, _field_group_t *fg, _field_slice_t **fs_out) {
    if (!soc_feature(unit, soc_feature_fp_virtual_slice_group)) return SOC_E_RESOURCE;
    if (fg == nullptr || fs_out == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    _field_slice_t *last = fg->slices;
    while (last->next != nullptr) last = last->next;
    const int base = last->slice_numb;
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    int j = -1;
    for (int t = 0; t < stage->tcam_slices && j < 0; ++t) {
        if (_field_group_ports_validate(stage, t, fg->flags, all) == SOC_E_NONE) j = t;
    }
    if (j < 0) return SOC_E_RESOURCE;
    // The new slice joins the group's virtual group right after the group's last slice.
    int row = -1;
    for (int v = 0; v < _FP_VMAP_SIZE; ++v) {
        if (stage->vmap[v].in_use && stage->vmap[v].phys_slice == base) row = v;
    }
    if (row < 0) return SOC_E_INTERNAL;
    SOC_IF_ERROR_RETURN(_field_adjust_virtual_map(
        unit, stage, fg->flags, row + 1, j, stage->vmap[row].key_slice, stage->vmap[row].vgroup));
    int parts = 0;
    switch (fg->flags & (FIELD_GROUP_SINGLE | FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) {
        case FIELD_GROUP_SINGLE:
            parts = 0;
            break;
        case FIELD_GROUP_DOUBLE:
            parts = 1;
            break;
        case FIELD_GROUP_TRIPLE:
            parts = 2;
            break;
        default:
            return SOC_E_PARAM;
    }
    for (int k = parts; k >= 0; --k) {
        _field_slice_t *from = &stage->slices[base + k];
        _field_slice_t *to = &stage->slices[j + k];
        from->next = to;
        to->prev = from;
        to->pbmp = from->pbmp;
        // A failing chip write leaves the slice added; the next install writes it again.
        FIELD_FUNCT(fc, selcodes_install, unit, fg, uint8_t(j + k), to->pbmp, k);
        _field_fb_slice_enable_set(unit, fg, j + k, 1);
    }
    *fs_out = &stage->slices[j];
    return SOC_E_NONE;
}

int dsw_esw_field_entry_create(int unit, int gid, int *eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    if (eid == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: entry == NULL.\n"));
        return SOC_E_PARAM;
    }
    _field_lock_hold hold(fc);
    do {
        if (++_field_last_entry_id >= ENTRY_ID_LIMIT) _field_last_entry_id = _FP_ENTRY_ID_BASE;
    } while (entry_exists(unit, _field_last_entry_id));
    *eid = _field_last_entry_id;
    return dsw_esw_field_entry_create_id(unit, gid, *eid);
}

int dsw_esw_field_entry_create_id(int unit, int gid, int eid) {
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("FP: dsw_esw_field_entry_create_id(group=%d, entry=%d)\n", gid, eid));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    if (entry_exists(unit, eid)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: entry=%d already exists.\n", eid));
        return SOC_E_EXISTS;
    }
    _field_group_t *fg = nullptr;
    SOC_IF_ERROR_RETURN(_field_group_get(unit, gid, &fg));
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));

    // The slice: the last of the primary chain with a free slot, else a further slice.
    _field_slice_t *chain[_FP_VMAP_SIZE];
    int count = 0;
    for (_field_slice_t *fs = fg->slices; fs != nullptr && count < _FP_VMAP_SIZE; fs = fs->next) {
        chain[count++] = fs;
    }
    int pos = -1;
    int free_cnt = 0;
    for (int p = count - 1; p >= 0 && pos < 0; --p) {
        SOC_IF_ERROR_RETURN(_field_entries_free_get(unit, chain[p], fg, &free_cnt));
        if (free_cnt > 0) pos = p;
    }
    _field_slice_t *fs = pos >= 0 ? chain[pos] : nullptr;
    if (fs == nullptr) {
        SOC_IF_ERROR_RETURN(_field_find_empty_slice(unit, fg, &fs));
        pos = count;
        SOC_IF_ERROR_RETURN(_field_entries_free_get(unit, fs, fg, &free_cnt));
    }
    if (free_cnt == 0) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: No entries free in slice.\n"));
        return SOC_E_RESOURCE;
    }

    const bool intra = intraslice_group(unit, fg);
    _field_entry_t *part = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_phys_create(unit, eid, -3, fs, fg, &part));
    part->flags |= _FP_ENTRY_PRIMARY;
    _field_entry_t *last = part;
    if (intra) {
        SOC_IF_ERROR_RETURN(
            second_half_create(unit, stage, part, _FP_ENTRY_PRIMARY | _FP_ENTRY_SECOND_HALF));
    }
    if (fg->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) {
        _field_slice_t *second = follow(fg->slices + 1, pos);
        if (second == nullptr) return SOC_E_INTERNAL;
        SOC_IF_ERROR_RETURN(_field_entry_phys_create(unit, eid, -3, second, fg, &last));
        last->flags |= _FP_ENTRY_SECONDARY;
        if (intra) {
            SOC_IF_ERROR_RETURN(
                second_half_create(unit, stage, last, _FP_ENTRY_SECONDARY | _FP_ENTRY_SECOND_HALF));
        }
    }
    if (fg->flags & FIELD_GROUP_TRIPLE) {
        _field_slice_t *third = follow(fg->slices + 2, pos);
        if (third == nullptr) return SOC_E_INTERNAL;
        SOC_IF_ERROR_RETURN(_field_entry_phys_create(unit, eid, -3, third, fg, &last));
        last->flags |= _FP_ENTRY_TERTIARY;
    }
    SOC_IF_ERROR_RETURN(dsw_esw_field_entry_prio_set(unit, eid, DSW_FIELD_ENTRY_PRIO_DEFAULT));
    return auto_qualify(unit, eid, fg, last);
}

int dsw_esw_field_entry_destroy(int unit, int eid) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_entry_destroy(unit=%d, entry=%d)\n", unit, eid));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    return entry_destroy(unit, eid);
}

int dsw_esw_field_entry_destroy_all(int unit) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_entry_destroy_all(unit=%d)\n", unit));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    _field_lock_hold hold(fc);
    for (_field_group_t *fg = fc->groups; fg != nullptr; fg = fg->next) {
        _field_stage_t *stage = nullptr;
        SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
        const int n = _field_group_slots(stage, fg);
        for (_field_slice_t *fs = fg->slices; fs != nullptr; fs = fs->next) {
            for (int i = 0; i < n; ++i) {
                if (fs->entries[i] != nullptr) {
                    SOC_IF_ERROR_RETURN(entry_destroy(unit, fs->entries[i]->eid));
                }
            }
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_field_entry_copy(int unit, int src_eid, int *dst_eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *src = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, src_eid, _FP_ENTRY_PRIMARY, &src));
    if (dst_eid == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: dst_entry == NULL\n"));
        return SOC_E_PARAM;
    }
    // Past the last id the search wraps to the first, as creation does; a whole cycle without
    // a free id is the end of the ids.
    int id = src_eid;
    for (int tries = 0;; ++tries) {
        if (tries >= ENTRY_ID_LIMIT) return SOC_E_RESOURCE;
        id = (id >= ENTRY_ID_LIMIT || id < _FP_ENTRY_ID_BASE) ? _FP_ENTRY_ID_BASE : id + 1;
        if (!entry_exists(unit, id)) break;
    }
    *dst_eid = id;
    return dsw_esw_field_entry_copy_id(unit, src_eid, id);
}

int dsw_esw_field_entry_copy_id(int unit, int src_eid, int dst_eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    _field_lock_hold hold(_field_control[unit]);
    _field_entry_t *src[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, src_eid, src));
    SOC_IF_ERROR_RETURN(dsw_esw_field_entry_create_id(unit, src[0]->group->gid, dst_eid));
    _field_entry_t *dst[4];
    SOC_IF_ERROR_RETURN(_field_entry_get_by_id(unit, dst_eid, dst));
    for (int i = 0; i < 4; ++i) {
        if (src[i] != nullptr && dst[i] != nullptr) dst[i]->tcam = src[i]->tcam;
    }
    if (soc_feature(unit, soc_feature_table_hi) || (SOC_INFO(unit).chip & CHIP_RIV56224) != 0) {
        dst[0]->pbmp = src[0]->pbmp;
        dst[0]->pbmp_mask = src[0]->pbmp_mask;
    }
    _field_entry_t *holder = nullptr;
    if (_field_counter_find(unit, src_eid, &holder) == SOC_E_NONE) {
        SOC_IF_ERROR_RETURN(dsw_esw_field_counter_create(unit, dst_eid));
    }
    if (_field_meter_find(unit, src_eid, &holder) == SOC_E_NONE) {
        SOC_IF_ERROR_RETURN(dsw_esw_field_meter_create(unit, dst_eid));
        const int mode = holder->meter_mode;
        const int sel = holder->meter_sel;
        // The mode's own checks were passed by the source: the result is not needed.
        (void)dsw_esw_field_action_add(unit, dst_eid, dswFieldActionMeterConfig, uint32_t(mode),
                                       uint32_t(sel));
        for (int num = 1; num <= 2; ++num) {
            if (mode == 1 && sel != num) continue;
            uint32_t rate = 0, burst = 0;
            SOC_IF_ERROR_RETURN(dsw_esw_field_meter_get(unit, src_eid, num, &rate, &burst));
            SOC_IF_ERROR_RETURN(dsw_esw_field_meter_set(unit, dst_eid, num, rate, burst));
        }
    }
    for (const _field_entry_t *p : src) {
        if (p != nullptr) actions_copy(unit, dst_eid, p->actions);
    }
    dst[0]->flags |= _FP_ENTRY_DIRTY;
    return dsw_esw_field_entry_prio_set(unit, dst_eid, src[0]->prio);
}
