// The DIR56218's entry rows: an entry part as its FP_TCAM row, its FP_POLICY_TABLE row and its
// bits in FP_SLICE_ENTRY_PORT_SEL; removal and the table clear; and the moves of installed
// entries by a number of TCAM rows. Callers hold the unit's field lock.
#include <cstring>

#include "dsw/field.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr soc_field_t ipbm_fields[4] = {ENTRIES_PER_PORT_31_0f, ENTRIES_PER_PORT_63_32f,
                                        ENTRIES_PER_PORT_95_64f, ENTRIES_PER_PORT_127_96f};

// IP_TYPE and IP_TYPE_MASK of each IpType kind.
constexpr uint8_t ip_type_key[dswFieldIpTypeCount][2] = {
    {0, 0}, {0, 3}, {0, 1}, {1, 3}, {3, 3}, {1, 1}, {0, 0}, {2, 3}, {0, 0}, {0, 0}};

bool color_related(int action) {
    return (action >= dswFieldActionRpDrop && action <= dswFieldActionYpOuterlanPrioNew) ||
           (action >= dswFieldActionGpDrop && action <= dswFieldActionGpOuterVlanPrioNew);
}

int tcam_clear(int unit, int tcam_idx) {
    uint32_t empty[SOC_MAX_MEM_WORDS] = {};
    return soc_mem_write(unit, FP_TCAMm, COPYNO_ALL, tcam_idx, empty);
}

int ipbm_row(const _field_stage_t *stage, int port, int slice) {
    // The port shifted by the bits of the slice count, ORed with the slice number.
    const int shift = __builtin_popcount(unsigned(stage->tcam_slices - 1));
    return (port << shift) | slice;
}

int stage_of(int unit, const _field_entry_t *f_ent, _field_stage_t **stage) {
    if (f_ent == nullptr || f_ent->group == nullptr) return SOC_E_PARAM;
    return _field_stage_control_get(unit, f_ent->group->stage_id, stage);
}

// Bit `bit` (entry `bit` of the slice) of a FP_SLICE_ENTRY_PORT_SEL row.
int ipbm_bit(int unit, const uint32_t *row, int bit) {
    return int(soc_mem_field32_get(unit, FP_SLICE_ENTRY_PORT_SELm, row, ipbm_fields[bit / 32]) >>
                   (bit % 32) &
               1u);
}
void ipbm_flip(int unit, uint32_t *row, int bit) {
    const soc_field_t f = ipbm_fields[bit / 32];
    const uint32_t w = soc_mem_field32_get(unit, FP_SLICE_ENTRY_PORT_SELm, row, f);
    soc_mem_field32_set(unit, FP_SLICE_ENTRY_PORT_SELm, row, f, w ^ (1u << (bit % 32)));
}

}  // namespace

int _field_rorori_ipbm_entry_get(int unit, int row, int bit, int *value) {
    if (value == nullptr || bit < 0 || bit >= 128) return SOC_E_PARAM;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, row, e));
    const uint32_t word = soc_mem_field32_get(unit, FP_SLICE_ENTRY_PORT_SELm, e, ipbm_fields[bit / 32]);
    *value = int(word >> (bit % 32) & 1u);
    return SOC_E_NONE;
}

int _field_rorori_ipbm_entry_set(int unit, int row, int bit, int value) {
    if (bit < 0 || bit >= 128) return SOC_E_PARAM;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, row, e));
    const soc_field_t f = ipbm_fields[bit / 32];
    const uint32_t old = soc_mem_field32_get(unit, FP_SLICE_ENTRY_PORT_SELm, e, f);
    const uint32_t mask = 1u << (bit % 32);
    const uint32_t nv = value ? (old | mask) : (old & ~mask);
    if (nv == old) return SOC_E_NONE;
    soc_mem_field32_set(unit, FP_SLICE_ENTRY_PORT_SELm, e, f, nv);
    return soc_mem_write(unit, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, row, e);
}

int _field_rorori_ipbm_install(int unit, _field_entry_t *f_ent) {
    SAL_ASSERT(f_ent != NULL);
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(stage_of(unit, f_ent, &stage));
    if (f_ent->fs == nullptr) return SOC_E_PARAM;
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(all, port)) continue;
        const bool masked = soc_pbmp_member(f_ent->pbmp_mask, port);
        const int value = !masked || soc_pbmp_member(f_ent->pbmp, port) ? 1 : 0;
        SOC_IF_ERROR_RETURN(_field_rorori_ipbm_entry_set(
            unit, ipbm_row(stage, port, f_ent->fs->slice_numb), f_ent->slice_idx, value));
    }
    return SOC_E_NONE;
}

int _field_rorori_tcam_get(int unit, _field_entry_t *f_ent, uint32_t *t_entry) {
    SAL_ASSERT(f_ent != NULL);
    SAL_ASSERT(t_entry != NULL);
    if (f_ent == nullptr || t_entry == nullptr || f_ent->group == nullptr) return SOC_E_PARAM;
    std::memset(t_entry, 0, sizeof(uint32_t) * SOC_MAX_MEM_WORDS);
    if ((f_ent->flags & (_FP_ENTRY_PRIMARY | _FP_ENTRY_SECONDARY | _FP_ENTRY_TERTIARY)) == 0) {
        SAL_ASSERT(f_ent->flags & _FP_ENTRY_PRIMARY);
        return SOC_E_INTERNAL;
    }
    const _field_tcam_t &t = f_ent->tcam;
    soc_mem_field_set(unit, FP_TCAMm, t_entry, KEYf, t.key);
    soc_mem_field_set(unit, FP_TCAMm, t_entry, MASKf, t.mask);
    soc_mem_field32_set(unit, FP_TCAMm, t_entry, F4f, t.f4);
    soc_mem_field32_set(unit, FP_TCAMm, t_entry, F4_MASKf, t.f4_mask);
    const _field_group_t *fg = f_ent->group;
    if (field_qset_test(fg->qset, dswFieldQualIpType) && t.ip_type < dswFieldIpTypeCount) {
        soc_mem_field32_set(unit, FP_TCAMm, t_entry, IP_TYPEf, ip_type_key[t.ip_type][0]);
        soc_mem_field32_set(unit, FP_TCAMm, t_entry, IP_TYPE_MASKf, ip_type_key[t.ip_type][1]);
    }
    if (field_qset_test(fg->qset, dswFieldQualVaDur)) {
        soc_mem_field32_set(unit, FP_TCAMm, t_entry, VADUR_PKTf, t.vadur != 0 ? 1 : 0);
        soc_mem_field32_set(unit, FP_TCAMm, t_entry, VADUR_PKT_MASKf, t.vadur_mask != 0 ? 1 : 0);
    }
    // A row of a disabled group is written disabled (2), so that a reinstall does not enable it.
    soc_mem_field32_set(unit, FP_TCAMm, t_entry, VALIDf, (fg->flags & FIELD_GROUP_ENABLED) ? 3 : 2);
    return SOC_E_NONE;
}

int _field_rorori_tcam_install(int unit, _field_entry_t *f_ent, int tcam_idx) {
    uint32_t row[SOC_MAX_MEM_WORDS];
    SOC_IF_ERROR_RETURN(_field_rorori_tcam_get(unit, f_ent, row));
    return soc_mem_write(unit, FP_TCAMm, COPYNO_ALL, tcam_idx, row);
}

int _field_rorori_meter_idx_get(int unit, _field_entry_t *f_ent, uint32_t *p_entry) {
    if (f_ent == nullptr || f_ent->meter == nullptr || p_entry == nullptr) return SOC_E_PARAM;
    const uint32_t index = uint32_t(f_ent->meter->index);
    soc_mem_field32_set(unit, FP_POLICY_TABLEm, p_entry, METER_INDEX_EVENf, index);
    soc_mem_field32_set(unit, FP_POLICY_TABLEm, p_entry, METER_INDEX_ODDf, index);
    if (f_ent->meter_mode == 1) {
        const uint32_t even = (f_ent->meter_sel & 1) ? 1 : 0;
        soc_mem_field32_set(unit, FP_POLICY_TABLEm, p_entry, METER_TEST_EVENf, even);
        soc_mem_field32_set(unit, FP_POLICY_TABLEm, p_entry, METER_UPDATE_EVENf, even);
        soc_mem_field32_set(unit, FP_POLICY_TABLEm, p_entry, METER_TEST_ODDf, 1 - even);
        soc_mem_field32_set(unit, FP_POLICY_TABLEm, p_entry, METER_UPDATE_ODDf, 1 - even);
    }
    soc_mem_field32_set(unit, FP_POLICY_TABLEm, p_entry, METER_PAIR_MODEf,
                        uint32_t(f_ent->meter_mode));
    return SOC_E_NONE;
}

int _field_rorori_policy_install(int unit, _field_entry_t *f_ent, int tcam_idx) {
    SAL_ASSERT(tcam_idx >= SOC_MEM_INFO(unit, FP_POLICY_TABLEm).index_min);
    SAL_ASSERT(tcam_idx <= SOC_MEM_INDEX_MAX(unit, FP_POLICY_TABLEm));
    if (f_ent == nullptr || tcam_idx < SOC_MEM_INFO(unit, FP_POLICY_TABLEm).index_min ||
        tcam_idx > SOC_MEM_INDEX_MAX(unit, FP_POLICY_TABLEm)) {
        return SOC_E_PARAM;
    }
    uint32_t p[SOC_MAX_MEM_WORDS] = {};
    const bool handed = (f_ent->flags & _FP_ENTRY_COLOR_HANDED) != 0;
    for (_field_action_t *fa = f_ent->actions; fa != nullptr; fa = fa->next) {
        if (handed && color_related(fa->action)) continue;
        SOC_IF_ERROR_RETURN(_field_rorori_action_get(unit, f_ent, tcam_idx, fa, p));
    }
    if (soc_feature(unit, soc_feature_field_color_indep)) {
        soc_mem_field32_set(unit, FP_POLICY_TABLEm, p, GREEN_TO_PIDf, f_ent->color_indep == 1);
    }
    if (f_ent->meter != nullptr) SOC_IF_ERROR_RETURN(_field_rorori_meter_idx_get(unit, f_ent, p));
    return soc_mem_write(unit, FP_POLICY_TABLEm, COPYNO_ALL, tcam_idx, p);
}

int _field_rorori_entry_install(int unit, _field_entry_t *f_ent, int tcam_idx) {
    SAL_ASSERT(tcam_idx >= SOC_MEM_INFO(unit, FP_TCAMm).index_min);
    SAL_ASSERT(tcam_idx <= SOC_MEM_INDEX_MAX(unit, FP_TCAMm));
    SAL_ASSERT(f_ent != NULL);
    if (f_ent == nullptr || tcam_idx < SOC_MEM_INFO(unit, FP_TCAMm).index_min ||
        tcam_idx > SOC_MEM_INDEX_MAX(unit, FP_TCAMm)) {
        return SOC_E_PARAM;
    }
    // The row cannot match while its policy and port bits are rebuilt.
    SOC_IF_ERROR_RETURN(tcam_clear(unit, tcam_idx));
    SOC_IF_ERROR_RETURN(_field_rorori_policy_install(unit, f_ent, tcam_idx));
    SOC_IF_ERROR_RETURN(_field_rorori_ipbm_install(unit, f_ent));
    return _field_rorori_tcam_install(unit, f_ent, tcam_idx);
}

int _field_rorori_entry_remove(int unit, _field_entry_t *f_ent, int tcam_idx) {
    SAL_ASSERT(f_ent != NULL && f_ent->group != NULL);
    if (f_ent == nullptr || f_ent->group == nullptr) return SOC_E_PARAM;
    if (f_ent->flags & (_FP_ENTRY_MTP_ING | _FP_ENTRY_MTP_EGR)) {
        uint32_t p[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_POLICY_TABLEm, COPYNO_ALL, tcam_idx, p));
        _field_rorori_ing_mtp_unreserve(unit, p, f_ent);
        _field_rorori_egr_mtp_unreserve(unit, p, f_ent);
    }
    SOC_IF_ERROR_RETURN(tcam_clear(unit, tcam_idx));
    // The policy row and the port bits stay; the entry must be installed again to take effect.
    f_ent->flags |= _FP_ENTRY_DIRTY;
    return SOC_E_NONE;
}

int _field_rorori_tables_entry_clear(int unit, int stage_id, int tcam_idx) {
    if (stage_id != _FP_STAGE_INGRESS || tcam_idx < 0 ||
        tcam_idx > SOC_MEM_INDEX_MAX(unit, FP_TCAMm)) {
        return SOC_E_PARAM;
    }
    return tcam_clear(unit, tcam_idx);
}

// -- Entry moves.

int _field_rorori_entry_rule_copy(int unit, int from, int to) {
    uint32_t row[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_TCAMm, COPYNO_ALL, from, row));
    return soc_mem_write(unit, FP_TCAMm, COPYNO_ALL, to, row);
}

int _field_rorori_entry_rule_del(int unit, int index) {
    return tcam_clear(unit, index);
}

int _field_rorori_entry_ipbm_copy(int unit, _field_entry_t *f_ent, int dest) {
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(stage_of(unit, f_ent, &stage));
    if (f_ent->fs == nullptr) return SOC_E_PARAM;
    const int n = stage->tcam_slice_sz;
    const int src_slice = f_ent->fs->slice_numb;
    const int src_idx = f_ent->slice_idx;
    int dst_slice = src_slice;
    while (dest < 0) {
        --dst_slice;
        dest += n;
    }
    while (dest >= n) {
        ++dst_slice;
        dest -= n;
    }
    if (dst_slice < 0 || dst_slice >= stage->tcam_slices) return SOC_E_PARAM;
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(all, port)) continue;
        const int src_row = ipbm_row(stage, port, src_slice);
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, src_row, e));
        const int bit = ipbm_bit(unit, e, src_idx);
        if (dst_slice == src_slice) {
            // One read serves both bits; the row is written once, when it changed.
            if (ipbm_bit(unit, e, dest) == bit) continue;
            ipbm_flip(unit, e, dest);
            SOC_IF_ERROR_RETURN(
                soc_mem_write(unit, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, src_row, e));
            continue;
        }
        SOC_IF_ERROR_RETURN(
            _field_rorori_ipbm_entry_set(unit, ipbm_row(stage, port, dst_slice), dest, bit));
    }
    return SOC_E_NONE;
}

int _field_rorori_counter_adjust_wide_mode(int unit, _field_entry_t *f_ent, _field_entry_t *s_ent,
                                           uint32_t *p, uint32_t *s) {
    if (f_ent == nullptr || s_ent == nullptr || p == nullptr || s == nullptr) return SOC_E_PARAM;
    const auto mode = [&](uint32_t *buf) {
        return soc_mem_field32_get(unit, FP_POLICY_TABLEm, buf, COUNTER_MODEf);
    };
    const auto set = [&](uint32_t *buf, soc_field_t f, uint32_t v) {
        soc_mem_field32_set(unit, FP_POLICY_TABLEm, buf, f, v);
    };
    const uint32_t pm = mode(p), sm = mode(s);
    if (pm != 0) {
        if (f_ent->counter != nullptr) {
            set(p, COUNTER_INDEXf, uint32_t(f_ent->counter->index));
        } else if (s_ent->counter != nullptr) {
            set(p, COUNTER_MODEf, 0);
            set(s, COUNTER_MODEf, pm);
            set(s, COUNTER_INDEXf, uint32_t(s_ent->counter->index));
        }
    } else if (sm != 0) {
        if (f_ent->counter != nullptr) {
            set(p, COUNTER_MODEf, sm);
            set(p, COUNTER_INDEXf, uint32_t(f_ent->counter->index));
            set(s, COUNTER_MODEf, 0);
        } else if (s_ent->counter != nullptr) {
            set(s, COUNTER_INDEXf, uint32_t(s_ent->counter->index));
        }
    }
    return SOC_E_NONE;
}

// The policy fields that go with the meter colour, moved with METER_PAIR_MODE.
constexpr soc_field_t meter_colour_fields[] = {
    METER_TEST_EVENf, METER_TEST_ODDf,    METER_UPDATE_EVENf,   METER_UPDATE_ODDf,
    RP_DROPf,         RP_DROP_PRECEDENCEf, RP_COPY_TO_CPUf,      RP_CHANGE_DSCPf,
    RP_DSCPf,         YP_DROPf,           YP_DROP_PRECEDENCEf,  YP_COPY_TO_CPUf,
    YP_CHANGE_DSCPf,  YP_DSCPf};

int _field_rorori_meter_adjust_wide_mode(int unit, _field_entry_t *f_ent, _field_entry_t *s_ent,
                                         uint32_t *p, uint32_t *s) {
    if (f_ent == nullptr || s_ent == nullptr || p == nullptr || s == nullptr) return SOC_E_PARAM;
    const auto get = [&](uint32_t *buf, soc_field_t f) {
        return soc_mem_field32_get(unit, FP_POLICY_TABLEm, buf, f);
    };
    const auto set = [&](uint32_t *buf, soc_field_t f, uint32_t v) {
        soc_mem_field32_set(unit, FP_POLICY_TABLEm, buf, f, v);
    };
    const auto index = [&](uint32_t *buf, const _field_meter_t *m) {
        set(buf, METER_INDEX_EVENf, uint32_t(m->index));
        set(buf, METER_INDEX_ODDf, uint32_t(m->index));
    };
    // The colour fields go from `from` to `to`.
    const auto hand = [&](uint32_t *from, uint32_t *to) {
        for (soc_field_t f : meter_colour_fields) {
            set(to, f, get(from, f));
            set(from, f, 0);
        }
    };
    const uint32_t pm = get(p, METER_PAIR_MODEf), sm = get(s, METER_PAIR_MODEf);
    if (pm != 0) {
        if (f_ent->meter != nullptr) {
            index(p, f_ent->meter);
        } else if (s_ent->meter != nullptr) {
            set(p, METER_PAIR_MODEf, 0);
            set(s, METER_PAIR_MODEf, pm);
            index(s, s_ent->meter);
            hand(p, s);
        }
    } else if (sm != 0) {
        if (f_ent->meter != nullptr) {
            set(p, METER_PAIR_MODEf, sm);
            index(p, f_ent->meter);
            set(s, METER_PAIR_MODEf, 0);
            hand(s, p);
        } else if (s_ent->meter != nullptr) {
            index(s, s_ent->meter);
        }
    }
    return SOC_E_NONE;
}

int _field_rorori_entry_move(int unit, _field_entry_t **parts, int amount) {
    if (parts == nullptr || parts[0] == nullptr || parts[0]->fs == nullptr) return SOC_E_PARAM;
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(stage_of(unit, parts[0], &stage));
    int count = 0;
    while (count < 4 && parts[count] != nullptr) ++count;
    int from[4] = {}, to[4] = {};
    uint32_t policy[4][SOC_MAX_MEM_WORDS] = {};
    const int last = SOC_MEM_INDEX_MAX(unit, FP_TCAMm);
    for (int i = 0; i < count; ++i) {
        _field_entry_t *e = parts[i];
        FP_DEBUG(DSW_DBG_VVERBOSE,
                 ("FP: _field_rorori_entry_move_single(eid=%d, amount=%d)\n", e->eid, amount));
        SOC_IF_ERROR_RETURN(_field_entry_tcam_idx_get(unit, e, &from[i]));
        to[i] = from[i] + amount;
        if (from[i] < 0 || from[i] > last || to[i] < 0 || to[i] > last) {
            FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: Invalid index range for _field_rorori_entry_move\n"
                                        "                       from %d to %d",
                                        from[i], to[i]));
            return SOC_E_PARAM;
        }
        SOC_IF_ERROR_RETURN(_field_rorori_entry_rule_del(unit, to[i]));
        SOC_IF_ERROR_RETURN(_field_rorori_entry_ipbm_copy(unit, e, e->slice_idx + amount));
        SOC_IF_ERROR_RETURN(
            soc_mem_read(unit, FP_POLICY_TABLEm, COPYNO_ALL, from[i], policy[i]));
    }
    const int to_idx = parts[0]->slice_idx + amount;
    if (to_idx < 0 || to_idx >= stage->tcam_slice_sz) {
        if (count > 1) {
            SOC_IF_ERROR_RETURN(_field_rorori_counter_adjust_wide_mode(unit, parts[0], parts[1],
                                                                       policy[0], policy[1]));
            SOC_IF_ERROR_RETURN(_field_rorori_meter_adjust_wide_mode(unit, parts[0], parts[1],
                                                                     policy[0], policy[1]));
        } else {
            if (parts[0]->counter != nullptr) {
                soc_mem_field32_set(unit, FP_POLICY_TABLEm, policy[0], COUNTER_INDEXf,
                                    uint32_t(parts[0]->counter->index));
            }
            if (parts[0]->meter != nullptr) {
                const uint32_t index = uint32_t(parts[0]->meter->index);
                soc_mem_field32_set(unit, FP_POLICY_TABLEm, policy[0], METER_INDEX_EVENf, index);
                soc_mem_field32_set(unit, FP_POLICY_TABLEm, policy[0], METER_INDEX_ODDf, index);
            }
        }
    }
    // Policy first, then the key: the copy carries VALID, so the new row goes live last.
    for (int i = count - 1; i >= 0; --i) {
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, FP_POLICY_TABLEm, COPYNO_ALL, to[i], policy[i]));
        SOC_IF_ERROR_RETURN(_field_rorori_entry_rule_copy(unit, from[i], to[i]));
    }
    for (int i = 0; i < count; ++i) SOC_IF_ERROR_RETURN(_field_rorori_entry_rule_del(unit, from[i]));
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: leaving _field_rorori_entry_move()\n"));
    return SOC_E_NONE;
}
