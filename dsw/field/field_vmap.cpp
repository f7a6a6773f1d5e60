// The virtual slice map: groups on consecutive virtual slices in ascending order of their first
// physical slice, one virtual group number each; the stage's copy and FP_SLICE_MAP row 0.
#include <cstring>

#include "dsw/field/field.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr soc_field_t virtual_to_physical_map[8] = {
    VIRTUAL_SLICE_0_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_1_PHYSICAL_SLICE_NUMBERf,
    VIRTUAL_SLICE_2_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_3_PHYSICAL_SLICE_NUMBERf,
    VIRTUAL_SLICE_4_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_5_PHYSICAL_SLICE_NUMBERf,
    VIRTUAL_SLICE_6_PHYSICAL_SLICE_NUMBERf, VIRTUAL_SLICE_7_PHYSICAL_SLICE_NUMBERf};
constexpr soc_field_t virtual_to_group_map[8] = {
    VIRTUAL_SLICE_0_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_1_VIRTUAL_SLICE_GROUPf,
    VIRTUAL_SLICE_2_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_3_VIRTUAL_SLICE_GROUPf,
    VIRTUAL_SLICE_4_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_5_VIRTUAL_SLICE_GROUPf,
    VIRTUAL_SLICE_6_VIRTUAL_SLICE_GROUPf, VIRTUAL_SLICE_7_VIRTUAL_SLICE_GROUPf};

int width_of(int flags) {
    if (flags & FIELD_GROUP_SINGLE) return 1;
    if (flags & FIELD_GROUP_DOUBLE) return 2;
    if (flags & FIELD_GROUP_TRIPLE) return 3;
    return 0;
}

// A map being built: the entries and which physical slices and virtual groups are taken.
struct map_build {
    int count;
    _field_vmap_t map[_FP_VMAP_SIZE];
    bool phys_taken[_FP_VMAP_SIZE];
    bool vgroup_taken[_FP_VMAP_SIZE];

    explicit map_build(int s) : count(s), map{}, phys_taken{}, vgroup_taken{} {
        for (int v = 0; v < _FP_VMAP_SIZE; ++v) map[v].in_use = 0;
    }
    void take(const _field_vmap_t &e, int at) {
        map[at] = e;
        if (e.phys_slice >= 0 && e.phys_slice < _FP_VMAP_SIZE) phys_taken[e.phys_slice] = true;
        if (e.vgroup >= 0 && e.vgroup < _FP_VMAP_SIZE) vgroup_taken[e.vgroup] = true;
    }
    int lowest_vgroup() {
        for (int g = 0; g < count; ++g) {
            if (!vgroup_taken[g]) {
                vgroup_taken[g] = true;
                return g;
            }
        }
        return 0;
    }
    int lowest_phys() {
        for (int p = 0; p < count; ++p) {
            if (!phys_taken[p]) {
                phys_taken[p] = true;
                return p;
            }
        }
        return 0;
    }
    // Moves the old entries from `from` up to `to` (exclusive), each group whole, by the running
    // shift that free virtual slices absorb; false when a group no longer fits.
    bool shift_in(const _field_vmap_t *old, int from, int to, int shift) {
        for (int v = from; v < to;) {
            if (!old[v].in_use) {
                if (shift > 0) --shift;
                ++v;
                continue;
            }
            const int w = width_of(old[v].flags);
            const int t = v + shift;
            if (w == 0 || t + w - 1 >= count) return false;
            for (int i = 0; i < w && v + i < to; ++i) take(old[v + i], t + i);
            v += w;
        }
        return true;
    }
    // Free virtual slices get the lowest free virtual groups, then the lowest free slices.
    void fill_free() {
        for (int v = 0; v < count; ++v) {
            if (!map[v].in_use) map[v].vgroup = lowest_vgroup();
        }
        for (int v = 0; v < count; ++v) {
            if (!map[v].in_use) {
                map[v].phys_slice = lowest_phys();
                map[v].key_slice = 0;
                map[v].flags = 0;
            }
        }
    }
};

int map_write(int unit, _field_stage_t *stage, const map_build &b) {
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_SLICE_MAPm, COPYNO_ALL, 0, row));
    for (int v = 0; v < b.count && v < 8; ++v) {
        soc_mem_field32_set(unit, FP_SLICE_MAPm, row, virtual_to_physical_map[v],
                            uint32_t(b.map[v].phys_slice));
        soc_mem_field32_set(unit, FP_SLICE_MAPm, row, virtual_to_group_map[v],
                            uint32_t(b.map[v].vgroup));
    }
    for (int v = 0; v < b.count; ++v) stage->vmap[v] = b.map[v];
    return soc_mem_write(unit, FP_SLICE_MAPm, COPYNO_ALL, 0, row);
}

int map_size(const _field_stage_t *stage) {
    return stage->tcam_slices < _FP_VMAP_SIZE ? stage->tcam_slices : _FP_VMAP_SIZE;
}

}  // namespace

int _field_find_and_adjust_virtual_map(int unit, _field_stage_t *stage, int flags, int slice) {
    if (stage == nullptr) return SOC_E_PARAM;
    for (int v = map_size(stage) - 1; v >= 0; --v) {
        const _field_vmap_t &e = stage->vmap[v];
        if (!e.in_use) continue;
        if (e.key_slice == slice) return SOC_E_NONE;
        if (e.key_slice < slice) {
            return _field_adjust_virtual_map(unit, stage, flags, v + 1, slice, slice, -1);
        }
        // Over the rest of that group: its lower virtual slices.
        v -= width_of(e.flags) - 1;
    }
    return _field_adjust_virtual_map(unit, stage, flags, 0, slice, slice, -1);
}

int _field_adjust_virtual_map(int unit, _field_stage_t *stage, int flags, int pos, int phys,
                              int key, int vgroup) {
    if (stage == nullptr) return SOC_E_PARAM;
    const int count = map_size(stage);
    _field_vmap_t old[_FP_VMAP_SIZE];
    std::memcpy(old, stage->vmap, sizeof(old));
    map_build b(count);
    for (int v = 0; v < pos && v < count; ++v) {
        if (old[v].in_use) b.take(old[v], v);
    }
    const int w = width_of(flags);
    if (pos + w > count) return SOC_E_RESOURCE;
    for (int i = 0; i < w; ++i) {
        b.map[pos + i] = {1, phys + i, -1, key, flags};
        if (phys + i < _FP_VMAP_SIZE) b.phys_taken[phys + i] = true;
    }
    if (!b.shift_in(old, pos, count, w)) return SOC_E_RESOURCE;
    int g = vgroup;
    if (g == -1) {
        g = b.lowest_vgroup();
    } else if (g >= 0 && g < _FP_VMAP_SIZE) {
        b.vgroup_taken[g] = true;
    }
    for (int i = 0; i < w; ++i) b.map[pos + i].vgroup = g;
    b.fill_free();
    return map_write(unit, stage, b);
}

int _field_group_destroy_adjust_virtual_map(int unit, _field_group_t *fg, int slice, int n) {
    if (fg == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(_field_stage_control_get(unit, fg->stage_id, &stage));
    const int count = map_size(stage);
    _field_vmap_t old[_FP_VMAP_SIZE];
    std::memcpy(old, stage->vmap, sizeof(old));
    int pos = -1;
    for (int v = 0; v < count && pos < 0; ++v) {
        if (old[v].phys_slice == slice) pos = v;
    }
    if (pos < 0 || n <= 0) return SOC_E_INTERNAL;
    for (int v = pos; v < pos + n && v < count; ++v) old[v].in_use = 0;
    for (int v = pos; v + n < count; ++v) old[v] = old[v + n];
    map_build b(count);
    for (int v = 0; v < pos; ++v) {
        if (old[v].in_use) b.take(old[v], v);
    }
    if (!b.shift_in(old, pos, count - n, 0)) return SOC_E_INTERNAL;
    b.fill_free();
    return map_write(unit, stage, b);
}
