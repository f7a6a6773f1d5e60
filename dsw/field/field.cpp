// The field processor's unit control: the unit table, init and detach with the stage, its slices
// and pools, status and controls, the look-ups of stages, groups and entries, entry slot moves,
// counter allocation, port filtering and meter refresh.
#include "dsw/field/field.h"

#include <cstring>

#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/chip_family.h"
#include "soc/counter/counter.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/reg.h"

// Builds, looks up and tears down one field_control_t per unit, the record that holds the stage
// with its slices, the groups and the entry hash. Init makes the stage and its bitmaps first, then
// runs the chip layer's init, and publishes the record in _field_control near the end; detach runs
// the other way, with entries and groups going before the chip layer and the stage. Occupancy is
// kept per slice: a set bit marks a counter or meter pair as taken, and a null in the entries
// array marks a free slot. The look-ups and slot routines take no lock and hand out pointers into
// the live record.
field_control_t *_field_control[SOC_MAX_NUM_DEVICES];
int _field_last_entry_id;

namespace {

// Chips outside this mask get SOC_E_UNAVAIL from tcam_info_init, so init fails for them before any
// chip layer is chosen.
constexpr uint32_t CHIP_FP_TCAM = CHIP_DOV3_FAMILIES;
constexpr uint32_t CHIP_RORORI_LAYER = CHIP_DIR56218 | CHIP_RIV56224;

// Port controls of PORT_TAB and EGR_PORT that switch filtering per port.
constexpr int PORT_CONTROL_VFP = 15;
constexpr int PORT_CONTROL_FILTER = 16;
constexpr int PORT_CONTROL_EFP = 17;

bool unit_valid(int unit) {
    return _dsw_chip_unit(unit);
}
// Stricter than a range check: the unit must also have its dsw_control record. The group and entry
// look-ups use it and answer SOC_E_PARAM, where _field_unit_check would answer SOC_E_UNIT.
bool dsw_unit_ok(int unit) {
    return unit >= 0 && unit < DSW_MAX_UNITS && dsw_control[unit] != nullptr;
}

// Rounds up to whole 32-bit words and clears them, so every pair starts free: 33 bits take (33 +
// 31) / 32 = 2 words, or 8 bytes. Zero bits still get one word, so a null result can only mean
// that the allocation failed.
uint32_t *bitmap_alloc(int bits, const char *desc) {
    const unsigned bytes = unsigned((bits + 31) / 32) * 4u;
    auto *bmp = static_cast<uint32_t *>(sal_alloc(bytes ? bytes : 4u, desc));
    if (bmp != nullptr) std::memset(bmp, 0, bytes ? bytes : 4u);
    return bmp;
}

// Works on a half-built stage too: the slices were zeroed when allocated, so a bitmap not yet made
// is null and is passed over. Pointers are cleared after the free, which makes a second call
// harmless.
void slice_bitmaps_free(_field_stage_t *stage, bool counters, bool meters) {
    for (int s = 0; s < stage->tcam_slices; ++s) {
        _field_slice_t &fs = stage->slices[s];
        if (counters && fs.counters_bmp != nullptr) {
            sal_free(fs.counters_bmp);
            fs.counters_bmp = nullptr;
        }
        if (meters && fs.meters_bmp != nullptr) {
            sal_free(fs.meters_bmp);
            fs.meters_bmp = nullptr;
        }
    }
}

// Derives the stage's geometry from the size of FP_TCAM and the chip's slice count. With 2048 rows
// and 16 slices, a slice has 2048 / 16 = 128 rows, 64 counter pairs and 64 meter pairs. Only the
// ingress stage is accepted.
int tcam_info_init(int unit, _field_stage_t *stage, field_control_t *fc) {
    if (stage == nullptr || fc == nullptr) return SOC_E_PARAM;
    if (stage->stage_id != _FP_STAGE_INGRESS) return SOC_E_UNAVAIL;
    if ((SOC_INFO(unit).chip & CHIP_FP_TCAM) == 0) return SOC_E_UNAVAIL;
    stage->tcam_sz = SOC_MEM_INDEX_MAX(unit, FP_TCAMm) - SOC_MEM_INFO(unit, FP_TCAMm).index_min + 1;
    // Sixteen slices unless a feature says otherwise; the first feature that matches wins, so the
    // order of the tests matters only on a chip that reports more than one.
    int count = 16;
    if (soc_feature(unit, soc_feature_field_slices2)) {
        count = 2;
    } else if (soc_feature(unit, soc_feature_field_slices4)) {
        count = 4;
    } else if (soc_feature(unit, soc_feature_field_slices8)) {
        count = 8;
    }
    stage->tcam_slice_sz = stage->tcam_sz / count;
    stage->counters_per_slice = stage->tcam_slice_sz / 2;
    stage->meters_per_slice = stage->tcam_slice_sz / 2;
    // Zero is a valid slice number, so -1 has to be set here to mean that there is no external
    // slice; stage_add tests for >= 0.
    fc->tcam_ext_numb = -1;
    stage->tcam_slices = count;
    if ((SOC_INFO(unit).chip & CHIP_ZEDOVIRA_FAMILY) == 0 && SOC_MEM_IS_VALID(unit, FP_EXTERNALm) &&
        SOC_MEM_INDEX_MAX(unit, FP_EXTERNALm) >= 0) {
        // The external slice comes after the internal ones: with 16 internal slices it is number
        // 16 and tcam_slices becomes 17. The slice size was worked out from the internal count
        // above and must not be recomputed from tcam_slices.
        fc->tcam_ext_numb = count;
        stage->tcam_slices = count + 1;
    }
    return SOC_E_NONE;
}

// Gives each slice, the external one included, a meter bitmap with one bit per pair. The size must
// equal meters_per_slice, since _field_meter_free_get scans that many bits. On failure it releases
// what it made, so the caller has only the slices and the stage left to free.
int meters_init(_field_stage_t *stage) {
    if (stage->slices == nullptr) return SOC_E_INTERNAL;
    for (int s = 0; s < stage->tcam_slices; ++s) {
        stage->slices[s].meters_bmp = bitmap_alloc(stage->tcam_slice_sz / 2, "fp_meters_map");
        if (stage->slices[s].meters_bmp == nullptr) {
            slice_bitmaps_free(stage, false, true);
            return SOC_E_MEMORY;
        }
    }
    return SOC_E_NONE;
}

// Sets up the 64-bit software counters and the per-slice counter bitmaps. It runs after
// meters_init and on failure frees the meter bitmaps as well, because stage_add then frees only
// the slice array and the stage.
int counters_init(int unit, field_control_t *fc, _field_stage_t *stage) {
    soc_mem_t mem = INVALIDm, mem2 = INVALIDm;
    // A stage without a counter table is no error: counters64 stays null from the zeroed stage,
    // and the bitmaps are still made.
    if (_field_counter_mem_get(unit, fc, stage, &mem, &mem2) == SOC_E_NONE && mem >= 0 &&
        mem != INVALIDm) {
        const int rows = SOC_MEM_INDEX_MAX(unit, mem) - SOC_MEM_INFO(unit, mem).index_min + 1;
        // One 64-bit value for each row of the counter table; at least one is allocated so that
        // the request is never for zero bytes.
        const unsigned bytes = unsigned(rows > 0 ? rows : 1) * sizeof(uint64_t);
        stage->counters64 =
            static_cast<uint64_t *>(sal_alloc(bytes, "Internal 64 bit FP counters"));
        if (stage->counters64 == nullptr) {
            slice_bitmaps_free(stage, false, true);
            return SOC_E_MEMORY;
        }
        std::memset(stage->counters64, 0, bytes);
    }
    for (int s = 0; s < stage->tcam_slices; ++s) {
        stage->slices[s].counters_bmp = bitmap_alloc(stage->counters_per_slice, "fp_counter_map");
        if (stage->slices[s].counters_bmp == nullptr) {
            slice_bitmaps_free(stage, true, true);
            if (stage->counters64 != nullptr) sal_free(stage->counters64);
            stage->counters64 = nullptr;
            return SOC_E_MEMORY;
        }
    }
    return SOC_E_NONE;
}

int stages_destroy(int unit, field_control_t *fc);

// Builds a stage completely before linking it into fc->stages. Until then each failure path must
// free everything itself, as stages_destroy finds only linked stages.
int stage_add(int unit, field_control_t *fc, int stage_id) {
    if (!unit_valid(unit) || fc == nullptr) return SOC_E_PARAM;
    auto *stage = static_cast<_field_stage_t *>(sal_alloc(sizeof(_field_stage_t), "FP stage info"));
    if (stage == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Allocation failure for stage info\n"));
        return SOC_E_MEMORY;
    }
    // The cleanup paths and the null tests on bitmaps, counters64 and the fpf tables depend on
    // this zeroing.
    std::memset(stage, 0, sizeof(*stage));
    stage->stage_id = stage_id;
    int rv = tcam_info_init(unit, stage, fc);
    if (rv < 0) {
        sal_free(stage);
        return rv;
    }
    const unsigned bytes = unsigned(stage->tcam_slices) * sizeof(_field_slice_t);
    stage->slices = static_cast<_field_slice_t *>(sal_alloc(bytes, "stage slices info"));
    if (stage->slices == nullptr) {
        sal_free(stage);
        return SOC_E_MEMORY;
    }
    std::memset(stage->slices, 0, bytes);
    for (int s = 0; s < stage->tcam_slices; ++s) {
        stage->slices[s].slice_numb = uint8_t(s);
        stage->slices[s].stage_id = stage_id;
    }
    rv = meters_init(stage);
    if (rv == SOC_E_NONE) rv = counters_init(unit, fc, stage);
    // Both init helpers have already released their bitmaps and counters on failure, so freeing
    // them again here would be wrong.
    if (rv < 0) {
        sal_free(stage->slices);
        sal_free(stage);
        return rv;
    }
    if (stage_id == _FP_STAGE_INGRESS) {
        stage->range_id = 1;
        if (fc->tcam_ext_numb >= 0) stage->slices[fc->tcam_ext_numb].is_external = 1;
    }
    // From here on the bitmaps and counters64 belong to a working stage, so a failure has to undo
    // them here, unlike the one above.
    rv = _field_stage_fpf_init(unit, stage);
    if (rv < 0) {
        slice_bitmaps_free(stage, true, true);
        if (stage->counters64 != nullptr) sal_free(stage->counters64);
        sal_free(stage->slices);
        sal_free(stage);
        return rv;
    }
    // Starts the virtual map as the identity with no slot in use: position v maps to physical
    // slice v in virtual group v.
    for (int v = 0; v < _FP_VMAP_SIZE; ++v) stage->vmap[v] = {0, v, v, 0, 0};
    // Init already holds this lock when it gets here, which works because the field lock is
    // recursive.
    sal_mutex_take(fc->lock, -1);
    stage->next = fc->stages;
    fc->stages = stage;
    sal_mutex_give(fc->lock);
    return SOC_E_NONE;
}

int stages_init(int unit, field_control_t *fc) {
    if (!unit_valid(unit) || fc == nullptr) return SOC_E_PARAM;
    const int rv = stage_add(unit, fc, _FP_STAGE_INGRESS);
    if (rv < 0) stages_destroy(unit, fc);
    return rv;
}

// The stage's range checkers go with it.
void stage_ranges_destroy(int, _field_stage_t *stage) {
    _field_stage_ranges_free(stage);
}

// Pops stages from the head until the list is empty, so it also accepts a control whose list never
// got a stage. The lock is taken only if it exists. Entries and groups must be gone by now, since
// they point into the slices freed here.
int stages_destroy(int unit, field_control_t *fc) {
    if (!unit_valid(unit) || fc == nullptr) return SOC_E_PARAM;
    if (fc->lock != nullptr) sal_mutex_take(fc->lock, -1);
    while (fc->stages != nullptr) {
        _field_stage_t *stage = fc->stages;
        _field_stage_fpf_destroy(unit, stage);
        if (stage->slices != nullptr) {
            slice_bitmaps_free(stage, true, true);
            if (stage->counters64 != nullptr) sal_free(stage->counters64);
            stage->counters64 = nullptr;
            sal_free(stage->slices);
            stage->slices = nullptr;
        }
        stage_ranges_destroy(unit, stage);
        // The link has to be read before the stage that holds it is freed.
        fc->stages = stage->next;
        sal_free(stage);
    }
    if (fc->lock != nullptr) sal_mutex_give(fc->lock);
    return SOC_E_NONE;
}

// Reports the chip's abilities as flag bits: 0x1 wide, 0x2 slice enable, 0x4 cos. A chip with wide
// and cos but no slice enable gets 0x5.
void status_init(int unit, field_control_t *fc) {
    fc->field_status.group_total = 0;
    fc->field_status.group_free = 0xBADD;
    fc->field_status.flags = (soc_feature(unit, soc_feature_field_wide) ? 0x1 : 0) |
                             (soc_feature(unit, soc_feature_field_slice_enable) ? 0x2 : 0) |
                             (soc_feature(unit, soc_feature_field_cos) ? 0x4 : 0);
}

// Collects into supported_qset each qualifier that some selector offers under some select code.
// The set starts empty from the zeroed stage and only grows. It has to follow the chip layer's
// init, because the chip layer fills the rows read here.
void supported_qset_init(field_control_t *fc) {
    static constexpr int order[] = {_FP_FPF0, _FP_FPF1,           _FP_FPF2,    _FP_FPF3,
                                    _FP_FPF4, _FP_FPF_DOUBLEWIDE, _FP_FPF_EXTN};
    for (_field_stage_t *stage = fc->stages; stage != nullptr; stage = stage->next) {
        for (int code = 0; code < _FP_SEL_CODES; ++code) {
            for (int f : order) {
                if (stage->fpf_qsets[f] == nullptr) continue;
                _field_qset_union(&stage->supported_qset, &stage->fpf_qsets[f][code],
                                  &stage->supported_qset);
            }
        }
    }
}

// The lock must not be held by now: callers release it first, then this destroys it together with
// the record it lives in.
void control_free(field_control_t *fc) {
    if (fc->lock != nullptr) sal_mutex_destroy(fc->lock);
    sal_free(fc);
}

// The port control of every port of a group of ports; -16 ends a pass quietly where allowed.
int port_control_pass(int unit, const soc_ptype_t &ports, int type, int value, bool unavail_ends) {
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(ports.bitmap, port)) continue;
        const int rv = dsw_port_control_set(unit, port, type, value);
        if (rv == SOC_E_UNAVAIL && unavail_ends) return SOC_E_NONE;
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}

}  // namespace

// Checks in a fixed order, so a bad unit is never used as an index into _field_control and a chip
// without a field processor is told apart from one not yet initialized.
int _field_unit_check(int unit) {
    if (!unit_valid(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_field)) return SOC_E_UNAVAIL;
    if (_field_control[unit] == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: unit=%d not initialized\n", unit));
        return SOC_E_INIT;
    }
    return SOC_E_NONE;
}

// Every failure leaves _field_control[unit] without the new record, as it is stored only once all
// steps that can fail are done.
int dsw_esw_field_init(int unit) {
    if (!unit_valid(unit)) return SOC_E_UNIT;
    if (!soc_feature(unit, soc_feature_field)) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: No Field Processor available Unit=%d\n", unit));
        return SOC_E_UNAVAIL;
    }
    if (_field_control[unit] != nullptr) dsw_esw_field_detach(unit);
    auto *fc = static_cast<field_control_t *>(sal_alloc(sizeof(field_control_t), "field_control"));
    if (fc == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Allocation failure for Field Control\n"));
        return SOC_E_MEMORY;
    }
    std::memset(fc, 0, sizeof(*fc));
    fc->lock = sal_mutex_create("field_control.lock");
    if (fc->lock == nullptr) {
        sal_free(fc);
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: Allocation failure for Field Control Lock\n"));
        return SOC_E_MEMORY;
    }
    // Held through the whole set-up and the publication, so a task that finds the new record and
    // takes its lock waits until init is finished.
    sal_mutex_take(fc->lock, -1);
    int rv = stages_init(unit, fc);
    // stages_init has already removed its stages, so only the lock and the control record remain.
    if (rv < 0) {
        sal_mutex_give(fc->lock);
        control_free(fc);
        return rv;
    }
    status_init(unit, fc);
    fc->color_indep = 0;
    fc->stage = 3;
    // Spreads the user fields over UDFs in groups of four: index 5 becomes udf_num 5 >> 2 = 1 and
    // user_num 5 & 3 = 1.
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS; ++i) {
        fc->udf[i].udf_num = i >> 2;
        fc->udf[i].user_num = uint8_t(i & 3);
    }
    const uint32_t chip = SOC_INFO(unit).chip;
    rv = SOC_E_UNAVAIL;
    // This test must stay ahead of the CHIP_FP_TCAM one. tcam_info_init has let only chips of that
    // mask through, so with the order reversed no chip would ever reach the DIR56218 layer.
    if ((chip & CHIP_RORORI_LAYER) != 0) {
        rv = _dsw_field_rorori_init(unit, fc);
    } else if ((chip & CHIP_FP_TCAM) != 0) {
        rv = _dsw_field_fb_init(unit, fc);
    }
    if (rv < 0) {
        // stages_destroy takes the lock itself, and control_free must find it released.
        sal_mutex_give(fc->lock);
        stages_destroy(unit, fc);
        control_free(fc);
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: device init failure\n"));
        return rv;
    }
    supported_qset_init(fc);
    _field_last_entry_id = 0;
    // From here _field_unit_check passes. The counter hook is registered only afterwards, so a
    // collection pass finds the record in place.
    _field_control[unit] = fc;
    soc_counter_extra_register(unit, _dsw_esw_fp_counters_collect);
    sal_mutex_give(fc->lock);
    return SOC_E_NONE;
}

// Runs each step only if the one before succeeded. On failure the control stays in _field_control
// with whatever is left, and the error is returned.
int dsw_esw_field_detach(int unit) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: dsw_field_detach(%d)\n", unit));
    field_control_t *fc = _field_control[unit];
    if (fc->lock != nullptr) {
        sal_mutex_take(fc->lock, -1);
        // Unhooks counter collection before anything is freed, since the counters and slices it
        // would work on go away below.
        soc_counter_extra_register(unit, nullptr);
    }
    int rv = dsw_esw_field_entry_destroy_all(unit);
    // Takes the head of the list each time and relies on the destroy to unlink it; walking by next
    // would read a freed group.
    while (rv == SOC_E_NONE && fc->groups != nullptr) {
        rv = dsw_esw_field_group_destroy(unit, fc->groups->gid);
    }
    // An empty detach slot answers -16 and stops the teardown here, so a chip layer has to fill
    // it.
    if (rv == SOC_E_NONE) rv = FIELD_FUNCT(fc, detach, unit, fc);
    if (rv == SOC_E_NONE) rv = stages_destroy(unit, fc);
    if (rv < 0) {
        if (fc->lock != nullptr) sal_mutex_give(fc->lock);
        return rv;
    }
    // Cleared while the lock is still held, so later look-ups get SOC_E_INIT rather than a record
    // about to be freed.
    _field_control[unit] = nullptr;
    if (fc->lock != nullptr) sal_mutex_give(fc->lock);
    control_free(fc);
    return SOC_E_NONE;
}

// Hands back a copy, so later changes to the unit's status do not show in it.
int dsw_esw_field_status_get(int unit, dsw_field_status_t *status) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (status == nullptr) {
        FP_DEBUG(DSW_DBG_ERR, ("FP Error: 'status' == NULL\n"));
        return SOC_E_PARAM;
    }
    *status = _field_control[unit]->field_status;
    return SOC_E_NONE;
}

int dsw_esw_field_control_get(int unit, int control, uint32_t *value) {
    if (value == nullptr) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    const field_control_t *fc = _field_control[unit];
    switch (control) {
        case DSW_FIELD_CONTROL_STAGE:
            *value = uint32_t(fc->stage);
            return SOC_E_NONE;
        case DSW_FIELD_CONTROL_COLOR_INDEPENDENT:
            *value = fc->color_indep;
            return SOC_E_NONE;
        default:
            return SOC_E_UNAVAIL;
    }
}

int dsw_esw_field_control_set(int unit, int control, uint32_t value) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    field_control_t *fc = _field_control[unit];
    switch (control) {
        case DSW_FIELD_CONTROL_COLOR_INDEPENDENT:
            // Turning color independence off is accepted on every chip; turning it on needs the
            // feature. Any nonzero value is stored as 1.
            if (soc_feature(unit, soc_feature_field_color_indep)) {
                fc->color_indep = value != 0 ? 1 : 0;
            } else if (value == 0) {
                fc->color_indep = 0;
            } else {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP Error: Color Independence unsupported on unit=%d\n", unit));
                return SOC_E_PARAM;
            }
            return SOC_E_NONE;
        case DSW_FIELD_CONTROL_STAGE:
            // Values 0 to 4 are accepted, 2 only with the late ingress feature. A refused value
            // leaves the current stage unchanged.
            if (value > 4) {
                FP_DEBUG(DSW_DBG_ERR, ("FP Error: Unknown stage=%d\n", int(value)));
                return SOC_E_PARAM;
            }
            if (value == 2 && !soc_feature(unit, soc_feature_field_ingress_late)) {
                FP_DEBUG(DSW_DBG_ERR,
                         ("FP Error: unit=%d does not have IngressLate stage.\n", unit));
                return SOC_E_PARAM;
            }
            fc->stage = int(value);
            return SOC_E_NONE;
        default:
            return SOC_E_UNAVAIL;
    }
}

// Lighter than _field_unit_check: it prints nothing, does not test the feature, and answers
// SOC_E_INIT for a unit out of range as well as for one that is down.
int _field_control_get(int unit, field_control_t **fc) {
    if (fc == nullptr) return SOC_E_PARAM;
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || _field_control[unit] == nullptr) {
        return SOC_E_INIT;
    }
    *fc = _field_control[unit];
    return SOC_E_NONE;
}

// Needs the published control record, so it cannot serve code that runs earlier in init.
// SOC_E_INIT means no stages at all, SOC_E_NOT_FOUND that this one is missing.
int _field_stage_control_get(int unit, int stage_id, _field_stage_t **stage) {
    SOC_IF_ERROR_RETURN(_field_unit_check(unit));
    if (stage == nullptr) return SOC_E_PARAM;
    const field_control_t *fc = _field_control[unit];
    if (fc->stages == nullptr) return SOC_E_INIT;
    for (_field_stage_t *s = fc->stages; s != nullptr; s = s->next) {
        if (s->stage_id == stage_id) {
            *stage = s;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

int _field_group_get(int unit, int gid, _field_group_t **group) {
    if (!dsw_unit_ok(unit) || group == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    for (_field_group_t *fg = fc->groups; fg != nullptr; fg = fg->next) {
        if (fg->gid == gid) {
            *group = fg;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

// All parts of a wide entry share one eid, so the flags pick the part: the primary, secondary and
// tertiary bits and the second-half bit must match exactly, while others such as dirty or
// installed are ignored. Buckets use the low 8 bits of the eid, so 0x105 and 0x205 both lie in
// bucket 5 and the full eid must be compared.
int _field_entry_get(int unit, int eid, uint16_t flags, _field_entry_t **entry) {
    if (!dsw_unit_ok(unit) || entry == nullptr) return SOC_E_PARAM;
    field_control_t *fc = nullptr;
    SOC_IF_ERROR_RETURN(_field_control_get(unit, &fc));
    constexpr uint16_t part_bits = _FP_ENTRY_PRIMARY | _FP_ENTRY_SECONDARY | _FP_ENTRY_TERTIARY;
    for (_field_entry_t *e = fc->entry_hash[eid & 0xff]; e != nullptr; e = e->next) {
        if (e->eid == eid && (e->flags & part_bits) == (flags & part_bits) &&
            (e->flags & _FP_ENTRY_SECOND_HALF) == (flags & _FP_ENTRY_SECOND_HALF)) {
            *entry = e;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

// Clears all four places first, so that parts the group's mode does not use read as null, and an
// unknown eid leaves no stale pointers.
int _field_entry_get_by_id(int unit, int eid, _field_entry_t *entries[4]) {
    for (int i = 0; i < 4; ++i) entries[i] = nullptr;
    SOC_IF_ERROR_RETURN(_field_entry_get(unit, eid, _FP_ENTRY_PRIMARY, &entries[0]));
    return _field_get_wide_entry(unit, entries);
}

// Fills places 1 to 3 from the primary in place 0. The order must agree with
// _dsw_field_get_entry_part: an intraslice double entry gives primary, primary second half,
// secondary, secondary second half; a plain triple gives primary, secondary, tertiary and a null.
int _field_get_wide_entry(int unit, _field_entry_t *entries[4]) {
    _field_entry_t *primary = entries[0];
    if (primary == nullptr || (primary->flags & _FP_ENTRY_PRIMARY) == 0 ||
        primary->group == nullptr) {
        return SOC_E_PARAM;
    }
    for (int i = 1; i < 4; ++i) entries[i] = nullptr;
    const uint8_t mode = primary->group->flags;
    const bool intraslice = soc_feature(unit, soc_feature_field_intraslice_double_wide) &&
                            (mode & FIELD_GROUP_INTRASLICE) != 0;
    uint16_t wanted[3];
    int count = 0;
    if (intraslice) wanted[count++] = _FP_ENTRY_PRIMARY | _FP_ENTRY_SECOND_HALF;
    if ((mode & (FIELD_GROUP_DOUBLE | FIELD_GROUP_TRIPLE)) != 0) {
        wanted[count++] = _FP_ENTRY_SECONDARY;
        if (intraslice) wanted[count++] = _FP_ENTRY_SECONDARY | _FP_ENTRY_SECOND_HALF;
    }
    // The count test keeps wanted within its three places; an intraslice group that is double or
    // triple has filled them already.
    if ((mode & FIELD_GROUP_TRIPLE) != 0 && count < 3) wanted[count++] = _FP_ENTRY_TERTIARY;
    for (int i = 0; i < count; ++i) {
        // A missing part ends the search with SOC_E_NOT_FOUND, and the places after it stay null.
        SOC_IF_ERROR_RETURN(_field_entry_get(unit, primary->eid, wanted[i], &entries[i + 1]));
    }
    return SOC_E_NONE;
}

// The secondary's number depends on the group: 1 in a plain wide group, but 2 or 3 in an
// intraslice one, where 1 is the primary's second half. The tertiary is always 2. Flags without a
// part bit give SOC_E_INTERNAL.
int _dsw_field_get_entry_part(const _field_entry_t *f_ent, int *part) {
    if (f_ent == nullptr || part == nullptr) return SOC_E_PARAM;
    const bool half = (f_ent->flags & _FP_ENTRY_SECOND_HALF) != 0;
    const bool intraslice =
        f_ent->group != nullptr && (f_ent->group->flags & FIELD_GROUP_INTRASLICE) != 0;
    if (f_ent->flags & _FP_ENTRY_PRIMARY) {
        *part = half ? 1 : 0;
    } else if (f_ent->flags & _FP_ENTRY_SECONDARY) {
        *part = intraslice ? (half ? 3 : 2) : 1;
    } else if (f_ent->flags & _FP_ENTRY_TERTIARY) {
        *part = 2;
    } else {
        return SOC_E_INTERNAL;
    }
    return SOC_E_NONE;
}

// Moves only the software record of a part, by a signed number of rows, and writes nothing to the
// chip. The target row must lie within the stage, and its slot is overwritten, so whatever entry
// was there must have been moved first.
int _field_entry_slice_idx_change(int unit, _field_entry_t *f_ent, int amount) {
    if (f_ent == nullptr || f_ent->group == nullptr || f_ent->fs == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, f_ent->group->stage_id, &stage));
    // While that flag is set, the old slot already belongs to another entry, and clearing it would
    // lose that one.
    if (!_field_control[unit]->prio_set_with_no_free_entries) {
        f_ent->fs->entries[f_ent->slice_idx] = nullptr;
    }
    // Counts rows across the whole stage so that a move can cross slices. With 128 rows a slice,
    // slice 1, index 127 and amount 1 give row 1 * 128 + 127 + 1 = 256, which is slice 2, index 0.
    const int row = f_ent->fs->slice_numb * stage->tcam_slice_sz + f_ent->slice_idx + amount;
    _field_slice_t *fs = &stage->slices[row / stage->tcam_slice_sz];
    const int idx = row % stage->tcam_slice_sz;
    fs->entries[idx] = f_ent;
    f_ent->fs = fs;
    f_ent->slice_idx = uint16_t(idx);
    return SOC_E_NONE;
}

// Takes the lowest free counter pair of the slice and marks it at once; pair 37 is bit 5 of word
// 1. A full slice gives SOC_E_RESOURCE and leaves index untouched.
int _field_counter_alloc(int unit, _field_slice_t *fs, int *index) {
    if (fs == nullptr || index == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fs->stage_id, &stage));
    for (int i = 0; i < stage->counters_per_slice; ++i) {
        uint32_t &word = fs->counters_bmp[i / 32];
        if ((word >> (i % 32) & 1u) == 0) {
            word |= 1u << (i % 32);
            *index = i;
            return SOC_E_NONE;
        }
    }
    return SOC_E_RESOURCE;
}

int _field_entries_free_get(int unit, _field_slice_t *fs, _field_group_t *fg, int *free_cnt) {
    if (fs == nullptr || fg == nullptr || free_cnt == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fs->stage_id, &stage));
    int slots = stage->tcam_slice_sz;
    // In an intraslice group each entry takes two rows of the slice, so only the lower half of the
    // slots is counted: 64 of 128.
    if (fg->flags & FIELD_GROUP_INTRASLICE) slots /= 2;
    int n = slots;
    for (int i = 0; i < slots; ++i) {
        if (fs->entries[i] != nullptr) --n;
    }
    *free_cnt = n;
    return SOC_E_NONE;
}

namespace {
// Counts the free pairs. Only the first bits are looked at, as the last word may have spare bits
// that are clear but stand for nothing.
int clear_bits(const uint32_t *bmp, int bits) {
    int n = 0;
    for (int i = 0; i < bits; ++i) {
        if (((bmp[i / 32] >> (i % 32)) & 1u) == 0) ++n;
    }
    return n;
}
}  // namespace

int _field_counter_free_get(_field_stage_t *stage, _field_slice_t *fs, int *free_cnt) {
    if (stage == nullptr || fs == nullptr || free_cnt == nullptr) return SOC_E_PARAM;
    *free_cnt = clear_bits(fs->counters_bmp, stage->counters_per_slice);
    return SOC_E_NONE;
}

int _field_meter_free_get(_field_stage_t *stage, _field_slice_t *fs, int *free_cnt) {
    if (stage == nullptr || fs == nullptr || free_cnt == nullptr) return SOC_E_PARAM;
    *free_cnt = clear_bits(fs->meters_bmp, stage->meters_per_slice);
    return SOC_E_NONE;
}

// Switches the three kinds of port filtering one after another. A chip without the VFP or EFP
// control is accepted, but the plain filter control must be there. The EFP pass covers the
// larger-scoped all set instead of port. An error ends the work without undoing ports already
// switched.
int _field_port_filter_enable_set(int unit, field_control_t *fc, int enable) {
    if (fc == nullptr || (enable != 0 && enable != 1)) return SOC_E_PARAM;
    sal_mutex_take(fc->lock, -1);
    int rv = port_control_pass(unit, SOC_INFO(unit).port, PORT_CONTROL_VFP, enable, true);
    if (rv == SOC_E_NONE) {
        rv = port_control_pass(unit, SOC_INFO(unit).port, PORT_CONTROL_FILTER, enable, false);
    }
    if (rv == SOC_E_NONE) {
        rv = port_control_pass(unit, SOC_INFO(unit).all, PORT_CONTROL_EFP, enable, true);
    }
    sal_mutex_give(fc->lock);
    return rv;
}

int _field_meter_refresh_enable_set(int unit, field_control_t *fc, int enable) {
    if (fc == nullptr || (enable != 0 && enable != 1)) return SOC_E_PARAM;
    return soc_reg_field32_modify(unit, AUX_ARB_CONTROLr, -10, FP_REFRESH_ENABLEf,
                                  enable != 0 ? 1 : 0);
}

// Every qualifier set goes to the ingress stage, the only one that stages_init creates.
int _field_group_stage_get(int, const dsw_field_qset_t *qset, int *stage_id) {
    if (qset == nullptr || stage_id == nullptr) return SOC_E_PARAM;
    *stage_id = _FP_STAGE_INGRESS;
    return SOC_E_NONE;
}
