// Field counters: counter pairs of a slice shared by entries, the 64-bit software counters that
// extend the 32-bit rows of FP_COUNTER_TABLE, the counter thread's collection pass, and the
// resync that clears TCAM rows no entry accounts for.
#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/chip_family.h"
#include "soc/error.h"

int _field_counter_mem_get(int unit, field_control_t *, _field_stage_t *stage, soc_mem_t *mem,
                           soc_mem_t *mem2) {
    if (stage == nullptr || mem == nullptr || mem2 == nullptr) return SOC_E_PARAM;
    *mem = -1;
    *mem2 = -1;
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    if ((SOC_INFO(unit).chip & CHIP_DOV3) == 0) return SOC_E_UNAVAIL;
    *mem = FP_COUNTER_TABLEm;
    return SOC_E_NONE;
}

int _field_counter_find(int unit, int eid, _field_entry_t **f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    *f_ent = nullptr;
    _field_entry_t *part = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &part));
    if (part->counter == nullptr) {
        if (part->group == nullptr ||
            (part->group->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) == 0) {
            return SOC_E_EMPTY;
        }
        SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_SECONDARY, &part));
        if (part->counter == nullptr) return SOC_E_EMPTY;
    }
    *f_ent = part;
    return SOC_E_NONE;
}

int _field_counter_free(_field_entry_t *f_ent) {
    if (f_ent == nullptr) return SOC_E_PARAM;
    _field_counter_t *fc = f_ent->counter;
    if (fc == nullptr) return SOC_E_INTERNAL;
    if (fc->entries > 0) --fc->entries;
    if (fc->entries == 0) {
        f_ent->fs->counters_bmp[fc->index / 32] &= ~(1u << (fc->index % 32));
        sal_free(fc);
    }
    f_ent->counter = nullptr;
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int _field_counter_hw_index_get(int, _field_stage_t *stage, const _field_entry_t *f_ent,
                                int counter_num, int *idx) {
    if (stage == nullptr || f_ent == nullptr || idx == nullptr || f_ent->counter == nullptr) {
        return SOC_E_PARAM;
    }
    if (counter_num != 0 && counter_num != 1) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: counter_num != 0 || counter_num != 1\n"));
        return SOC_E_PARAM;
    }
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_INTERNAL;
    *idx = f_ent->fs->slice_numb * stage->tcam_slice_sz + 2 * f_ent->counter->index + counter_num;
    return SOC_E_NONE;
}

int _field_32bit_counter_update(int, const uint32_t *new_val, uint64_t *counter) {
    if (new_val == nullptr || counter == nullptr) return SOC_E_PARAM;
    uint64_t high = *counter >> 32;
    if (*new_val < uint32_t(*counter)) ++high;
    *counter = (high << 32) | *new_val;
    return SOC_E_NONE;
}

namespace {

constexpr int COLLECT_CHUNK = 512;
constexpr int COLLECT_BUFFER = 4096;

// The entry's counter part, its stage and the counter's hardware row.
int counter_row(int unit, int eid, int counter_num, _field_stage_t **stage, int *row) {
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    _field_entry_t *f_ent = nullptr;
    SOC_IF_ERROR_RETURN(_field_counter_find(unit, eid, &f_ent));
    if (f_ent->group == nullptr) return SOC_E_INTERNAL;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, f_ent->group->stage_id, stage));
    SOC_IF_ERROR_RETURN(_field_counter_hw_index_get(unit, *stage, f_ent, counter_num, row));
    soc_mem_t mem = INVALIDm;
    soc_mem_t mem2 = INVALIDm;
    SOC_IF_ERROR_RETURN(_field_counter_mem_get(unit, fc, *stage, &mem, &mem2));
    if (*row < SOC_MEM_INFO(unit, mem).index_min || *row > SOC_MEM_INDEX_MAX(unit, mem)) {
        return SOC_E_INTERNAL;
    }
    return SOC_E_NONE;
}

int sw_counter_get(int unit, _field_stage_t *stage, int row, uint64_t *value) {
    if (stage == nullptr || value == nullptr) return SOC_E_PARAM;
    if (stage->counters64 == nullptr) return SOC_E_INIT;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_COUNTER_TABLEm, COPYNO_ALL, row, e));
    const uint32_t hw = soc_mem_field32_get(unit, FP_COUNTER_TABLEm, e, COUNTERf);
    uint64_t v = stage->counters64[row - SOC_MEM_INFO(unit, FP_COUNTER_TABLEm).index_min];
    SOC_IF_ERROR_RETURN(_field_32bit_counter_update(unit, &hw, &v));
    *value = v;
    return SOC_E_NONE;
}

int mem_counters_read(int unit, _field_stage_t *stage, soc_mem_t mem) {
    const int first = SOC_MEM_INFO(unit, mem).index_min;
    const int last = SOC_MEM_INDEX_MAX(unit, mem);
    const int words = SOC_MEM_WORDS(unit, mem);
    auto *buf = static_cast<uint32_t *>(soc_cm_salloc(unit, COLLECT_BUFFER, "fp_64_bit_counter"));
    if (buf == nullptr) return SOC_E_MEMORY;
    // The field's place found once for the table's rows.
    const soc_mem_info_t *mi = &SOC_MEM_INFO(unit, mem);
    const soc_field_info_t *counter = soc_mem_fieldinfo_get(mi, COUNTERf);
    if (counter == nullptr) {
        soc_cm_sfree(unit, buf);
        return SOC_E_INTERNAL;
    }
    int rv = SOC_E_NONE;
    soc_mem_lock(unit, mem);
    for (int c = first; c <= last && rv == SOC_E_NONE; c += COLLECT_CHUNK) {
        const int end = c + COLLECT_CHUNK - 1 < last ? c + COLLECT_CHUNK - 1 : last;
        rv = soc_mem_read_range(unit, mem, COPYNO_ALL, c, end, buf);
        for (int r = c; r <= end && rv == SOC_E_NONE; ++r) {
            const uint32_t hw =
                soc_meminfo_fieldinfo_field32_get(mi, buf + (r - c) * words, counter);
            rv = _field_32bit_counter_update(unit, &hw, &stage->counters64[r - first]);
        }
    }
    soc_mem_unlock(unit, mem);
    soc_cm_sfree(unit, buf);
    return rv;
}

int stage_counters_collect(int unit, field_control_t *fc, _field_stage_t *stage) {
    if (stage == nullptr) return SOC_E_PARAM;
    if (stage->counters64 == nullptr) return SOC_E_UNAVAIL;
    soc_mem_t mem = INVALIDm;
    soc_mem_t mem2 = INVALIDm;
    SOC_IF_ERROR_RETURN(_field_counter_mem_get(unit, fc, stage, &mem, &mem2));
    if (mem < 0 || mem == INVALIDm) return SOC_E_NONE;
    return mem_counters_read(unit, stage, mem);
}

}  // namespace

// Once per pass of the counter thread, after the port counters and outside the counter lock.
void _dsw_esw_fp_counters_collect(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return;
    field_control_t *fc = _field_control[unit];
    if (fc == nullptr) return;
    sal_mutex_take(fc->lock, -1);
    for (_field_stage_t *stage = fc->stages; stage != nullptr; stage = stage->next) {
        (void)stage_counters_collect(unit, fc, stage);
    }
    sal_mutex_give(fc->lock);
}

int dsw_esw_field_counter_create(int unit, int eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    FP_DEBUG(DSW_DBG_VVERBOSE,
             ("BEGIN dsw_esw_field_counter_create(unit=%d, entry=%d\n", unit, eid));
    field_control_t *fc = _field_control[unit];
    sal_mutex_take(fc->lock, -1);
    int rv = SOC_E_NONE;
    _field_entry_t *f_ent = nullptr;
    if (_field_counter_find(unit, eid, &f_ent) == SOC_E_NONE) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Counter already exists in entry=%d.\n", eid));
        rv = SOC_E_EXISTS;
    }
    if (rv == SOC_E_NONE) rv = _field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &f_ent);
    if (rv == SOC_E_NONE && f_ent->group == nullptr) rv = SOC_E_INTERNAL;
    int pair = -1;
    if (rv == SOC_E_NONE && _field_counter_alloc(unit, f_ent->fs, &pair) < 0) {
        if ((f_ent->group->flags & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) == 0) {
            FP_DEBUG(DSW_DBG_ERR,
                     ("FP Error: No Counters available in slice %d\n", f_ent->fs->slice_numb));
            rv = SOC_E_RESOURCE;
        } else {
            _field_entry_t *second = nullptr;
            rv = _field_entry_get(unit, eid, _FP_ENTRY_SECONDARY, &second);
            if (rv == SOC_E_NONE && _field_counter_alloc(unit, second->fs, &pair) < 0) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: No Counters available in slices %d or %d\n",
                                       f_ent->fs->slice_numb, second->fs->slice_numb));
                rv = SOC_E_RESOURCE;
            }
            if (rv == SOC_E_NONE) f_ent = second;
        }
    }
    if (rv == SOC_E_NONE) {
        auto *c =
            static_cast<_field_counter_t *>(sal_alloc(sizeof(_field_counter_t), "field_counter"));
        if (c == nullptr) {
            FP_DEBUG(DSW_DBG_ERR, ("FP Error: allocation failure for field_counter\n"));
            f_ent->fs->counters_bmp[pair / 32] &= ~(1u << (pair % 32));
            rv = SOC_E_MEMORY;
        } else {
            c->index = pair;
            c->entries = 1;
            f_ent->counter = c;
            f_ent->counter_mode = 1;
            f_ent->flags |= _FP_ENTRY_DIRTY;
            rv = dsw_esw_field_counter_set(unit, eid, 0, 0);
            if (rv == SOC_E_NONE && f_ent->group->stage_id == _FP_STAGE_INGRESS) {
                rv = dsw_esw_field_counter_set(unit, eid, 1, 0);
            }
        }
    }
    sal_mutex_give(fc->lock);
    return rv;
}

int dsw_esw_field_counter_share(int unit, int src_eid, int dst_eid) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    sal_mutex_take(fc->lock, -1);
    _field_entry_t *src = nullptr;
    _field_entry_t *dst = nullptr;
    int rv = _field_counter_find(unit, src_eid, &src);
    if (rv == SOC_E_NONE) {
        rv = _field_entry_get(
            unit, dst_eid,
            (src->flags & _FP_ENTRY_PRIMARY) ? _FP_ENTRY_PRIMARY : _FP_ENTRY_SECONDARY, &dst);
    }
    if (rv == SOC_E_NONE && src->fs->slice_numb != dst->fs->slice_numb) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: source and destination entries not in same slice.\n"));
        rv = SOC_E_PARAM;
    }
    _field_entry_t *held = nullptr;
    if (rv == SOC_E_NONE && _field_counter_find(unit, dst_eid, &held) != SOC_E_EMPTY) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: destination counter already exists.\n"));
        rv = SOC_E_EXISTS;
    }
    if (rv == SOC_E_NONE) {
        dst->counter = src->counter;
        dst->counter_mode = src->counter_mode;
        dst->flags |= _FP_ENTRY_DIRTY;
        ++src->counter->entries;
    }
    sal_mutex_give(fc->lock);
    return rv;
}

int dsw_esw_field_counter_destroy(int unit, int eid) {
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_counter_destroy(unit=%d, entry=%d)\n", unit, eid));
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    sal_mutex_take(fc->lock, -1);
    _field_entry_t *f_ent = nullptr;
    int rv = _field_counter_find(unit, eid, &f_ent);
    if (rv == SOC_E_NONE) rv = _field_counter_free(f_ent);
    sal_mutex_give(fc->lock);
    return rv;
}

int dsw_esw_field_counter_set(int unit, int eid, int counter_num, uint64_t val) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    _field_stage_t *stage = nullptr;
    int row = 0;
    SOC_IF_ERROR_RETURN(counter_row(unit, eid, counter_num, &stage, &row));
    sal_mutex_take(fc->lock, -1);
    int rv = stage->counters64 == nullptr ? SOC_E_INIT : SOC_E_NONE;
    if (rv == SOC_E_NONE) {
        stage->counters64[row - SOC_MEM_INFO(unit, FP_COUNTER_TABLEm).index_min] = val;
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        soc_mem_field32_set(unit, FP_COUNTER_TABLEm, e, COUNTERf, uint32_t(val));
        rv = soc_mem_write(unit, FP_COUNTER_TABLEm, COPYNO_ALL, row, e);
    }
    sal_mutex_give(fc->lock);
    return rv;
}

int dsw_esw_field_counter_set32(int unit, int eid, int counter_num, uint32_t val) {
    return dsw_esw_field_counter_set(unit, eid, counter_num, val);
}

int dsw_esw_field_counter_get(int unit, int eid, int counter_num, uint64_t *valp) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (valp == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: valp == NULL.\n"));
        return SOC_E_PARAM;
    }
    field_control_t *fc = _field_control[unit];
    _field_stage_t *stage = nullptr;
    int row = 0;
    SOC_IF_ERROR_RETURN(counter_row(unit, eid, counter_num, &stage, &row));
    sal_mutex_take(fc->lock, -1);
    const int rv = sw_counter_get(unit, stage, row, valp);
    sal_mutex_give(fc->lock);
    return rv;
}

int dsw_esw_field_counter_get32(int unit, int eid, int counter_num, uint32_t *valp) {
    if (valp == nullptr) return SOC_E_PARAM;
    uint64_t v = 0;
    SOC_IF_ERROR_RETURN(dsw_esw_field_counter_get(unit, eid, counter_num, &v));
    *valp = uint32_t(v);
    return SOC_E_NONE;
}

int dsw_esw_field_resync(int unit) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    _field_stage_t *stage = fc->stages;
    if (stage == nullptr || stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_UNAVAIL;
    const uint32_t chip = SOC_INFO(unit).chip;
    if ((chip & CHIP_DOV3) == 0) return SOC_E_UNAVAIL;
    const int slices = (chip & CHIP_DIR56218) != 0 ? 8 : 16;
    const int per = stage->tcam_slice_sz;
    const int rows = SOC_MEM_INDEX_MAX(unit, FP_TCAMm) - SOC_MEM_INFO(unit, FP_TCAMm).index_min;
    const int slots = (stage->tcam_sz / slices);
    sal_mutex_take(fc->lock, -1);
    int rv = SOC_E_NONE;
    for (int r = 0; r <= rows && rv == SOC_E_NONE; ++r) {
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        rv = soc_mem_read(unit, FP_TCAMm, COPYNO_ALL, r, e);
        if (rv < 0 || soc_mem_field32_get(unit, FP_TCAMm, e, VALIDf) == 0) continue;
        const _field_slice_t *fs = &stage->slices[r / per];
        bool accounted = false;
        for (int i = 0; i < slots && i < _FP_SLICE_ENTRIES && !accounted; ++i) {
            const _field_entry_t *f = fs->entries[i];
            if (f == nullptr) continue;
            const bool half = (f->flags & _FP_ENTRY_SECOND_HALF) != 0 && f->group != nullptr &&
                              (f->group->flags & FIELD_GROUP_INTRASLICE) != 0;
            const int want = half ? (r % per) - slots / 2 : r % per;
            accounted = f->slice_idx == want;
        }
        if (!accounted) {
            soc_mem_field32_set(unit, FP_TCAMm, e, VALIDf, 0);
            rv = soc_mem_write(unit, FP_TCAMm, COPYNO_ALL, r, e);
        }
    }
    sal_mutex_give(fc->lock);
    return rv;
}
