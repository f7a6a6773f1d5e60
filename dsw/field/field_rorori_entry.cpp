// The DIR56218's entry rows: an entry part as its FP_TCAM row, its FP_POLICY_TABLE row and its
// bits in FP_SLICE_ENTRY_PORT_SEL; removal and the table clear; and the moves of installed
// entries by a number of TCAM rows, with what one priority change has read of the rows it moves.
// Callers hold the unit's field lock.
#include <cstring>

#include "dsw/family.h"
#include "dsw/field/field.h"
#include "sal/core/alloc.h"
#include "sal/core/seam.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"
#include "soc/mem_dma.h"

namespace {

constexpr soc_field_t ipbm_fields[4] = {ENTRIES_PER_PORT_31_0f, ENTRIES_PER_PORT_63_32f,
                                        ENTRIES_PER_PORT_95_64f, ENTRIES_PER_PORT_127_96f};

// IP_TYPE and IP_TYPE_MASK of each IpType kind.
constexpr uint8_t ip_type_key[dswFieldIpTypeCount][2] = {{0, 0}, {0, 3}, {0, 1}, {1, 3}, {3, 3},
                                                         {1, 1}, {0, 0}, {2, 3}, {0, 0}, {0, 0}};

bool color_related(int action) {
    return (action >= dswFieldActionRpDrop && action <= dswFieldActionYpOuterlanPrioNew) ||
           (action >= dswFieldActionGpDrop && action <= dswFieldActionGpOuterVlanPrioNew);
}

// Rows of one table as the moves of one priority change have read or written them.
struct row_store_t {
    soc_mem_t mem;
    int rows, words;
    uint8_t *held;   // per row: its words are in `data`
    uint32_t *data;  // `words` per row
};

// What the moves of one priority change (`move_scope` of the unit's field control) have read or
// written of FP_TCAM, FP_POLICY_TABLE and FP_SLICE_ENTRY_PORT_SEL, and which FP_TCAM rows they
// left empty. A shift moves many entries of a slice by one row each: without it every move reads
// each port's row again, reads its two rows one S-channel message each and empties a row that the
// move before already left empty. Only the change writes these rows, under the field lock; the
// record is written through, and a row whose write failed is read again.
struct move_rows_t {
    uint32_t scope;
    int slice_rows;  // FP_TCAM and FP_POLICY_TABLE rows are read a slice at a time by table DMA
    row_store_t tcam, policy, ipbm;
    uint32_t *ipbm_bits;  // per port-bit row its four ENTRIES_PER_PORT fields, entries 0-31 first
    uint8_t *empty;       // per FP_TCAM row: holds the empty entry
};
move_rows_t *move_rows[SOC_MAX_NUM_DEVICES];
// The change whose record could not be allocated: it goes on without one.
uint32_t unrecorded_scope[SOC_MAX_NUM_DEVICES];

// A store's words, its held flags and the padding that keeps the next store's words aligned.
size_t store_bytes(int rows, int words) {
    return sizeof(uint32_t) * size_t(rows) * size_t(words) + (size_t(rows) + 3) / 4 * 4;
}

// Lays a store out at *at (words first) and moves *at past it.
void store_place(row_store_t *s, soc_mem_t mem, int rows, int words, uint8_t **at) {
    s->mem = mem;
    s->rows = rows;
    s->words = words;
    s->data = reinterpret_cast<uint32_t *>(*at);
    s->held = *at + sizeof(uint32_t) * size_t(rows) * size_t(words);
    *at = s->held + (size_t(rows) + 3) / 4 * 4;
}

bool store_fits(const row_store_t &s, int unit) {
    return s.rows == SOC_MEM_INDEX_MAX(unit, s.mem) + 1 && s.words == SOC_MEM_WORDS(unit, s.mem);
}

// The unit's record for its current priority change; null outside one (or without the memory
// for it: the rows are then read and written each time).
move_rows_t *scope_rows(int unit) {
    const field_control_t *fc = _field_control[unit];
    if (fc == nullptr || fc->move_scope == 0) return nullptr;
    move_rows_t *m = move_rows[unit];
    if (m != nullptr && m->scope == fc->move_scope) return m;
    if (unrecorded_scope[unit] == fc->move_scope) return nullptr;
    if (m != nullptr &&
        !(store_fits(m->tcam, unit) && store_fits(m->policy, unit) && store_fits(m->ipbm, unit))) {
        _field_rorori_move_rows_free(unit);
        m = nullptr;
    }
    if (m == nullptr) {
        const int t = SOC_MEM_INDEX_MAX(unit, FP_TCAMm) + 1;
        const int p = SOC_MEM_INDEX_MAX(unit, FP_POLICY_TABLEm) + 1;
        const int b = SOC_MEM_INDEX_MAX(unit, FP_SLICE_ENTRY_PORT_SELm) + 1;
        const int tw = SOC_MEM_WORDS(unit, FP_TCAMm);
        const int pw = SOC_MEM_WORDS(unit, FP_POLICY_TABLEm);
        const int bw = SOC_MEM_WORDS(unit, FP_SLICE_ENTRY_PORT_SELm);
        const size_t bytes = sizeof(move_rows_t) + sizeof(uint32_t) * 4 * size_t(b) +
                             store_bytes(t, tw) + store_bytes(p, pw) + store_bytes(b, bw) +
                             size_t(t);
        m = static_cast<move_rows_t *>(sal_alloc(unsigned(bytes), "FP move rows"));
        if (m == nullptr) {
            unrecorded_scope[unit] = fc->move_scope;
            return nullptr;
        }
        m->ipbm_bits = reinterpret_cast<uint32_t *>(m + 1);
        uint8_t *at = reinterpret_cast<uint8_t *>(m->ipbm_bits + 4 * size_t(b));
        store_place(&m->tcam, FP_TCAMm, t, tw, &at);
        store_place(&m->policy, FP_POLICY_TABLEm, p, pw, &at);
        store_place(&m->ipbm, FP_SLICE_ENTRY_PORT_SELm, b, bw, &at);
        m->empty = at;
        move_rows[unit] = m;
    }
    _field_stage_t *stage = nullptr;
    m->slice_rows = _field_stage_control_get(unit, _FP_STAGE_INGRESS, &stage) == SOC_E_NONE
                        ? stage->tcam_slice_sz
                        : 1;
    std::memset(m->tcam.held, 0, size_t(m->tcam.rows));
    std::memset(m->policy.held, 0, size_t(m->policy.rows));
    std::memset(m->ipbm.held, 0, size_t(m->ipbm.rows));
    std::memset(m->empty, 0, size_t(m->tcam.rows));
    m->scope = fc->move_scope;
    return m;
}

uint32_t *store_row(const row_store_t &s, int row) {
    return s.data + size_t(row) * size_t(s.words);
}

// Row `row` into the store: with `span` above 1 the `span` rows around it that it begins (a slice)
// by one table DMA where the table allows it, else the row alone.
int store_fill(int unit, row_store_t &s, int row, int span) {
    if (span > 1 && soc_mem_dmaable(unit, s.mem, SOC_INFO(unit).mem_block_any[s.mem])) {
        const int first = row - row % span;
        const int last = first + span - 1 < s.rows ? first + span - 1 : s.rows - 1;
        if (soc_mem_read_range(unit, s.mem, COPYNO_ALL, first, last, store_row(s, first)) ==
            SOC_E_NONE) {
            std::memset(s.held + first, 1, size_t(last - first + 1));
            return SOC_E_NONE;
        }
        // A failed transfer may have left any part of the range: each row is read again.
        std::memset(s.held + first, 0, size_t(last - first + 1));
    }
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, s.mem, COPYNO_ALL, row, store_row(s, row)));
    s.held[row] = 1;
    return SOC_E_NONE;
}

// The record's store of the table, when there is a record and it holds the row's place.
row_store_t *store_of(move_rows_t *m, soc_mem_t mem, int row) {
    if (m == nullptr) return nullptr;
    row_store_t *s = mem == FP_TCAMm ? &m->tcam : mem == FP_POLICY_TABLEm ? &m->policy : &m->ipbm;
    return row >= 0 && row < s->rows ? s : nullptr;
}

// Reads a FP_TCAM or FP_POLICY_TABLE row, through the record where there is one.
int rows_read(int unit, soc_mem_t mem, int row, uint32_t *e) {
    move_rows_t *m = scope_rows(unit);
    row_store_t *s = store_of(m, mem, row);
    if (s == nullptr) return soc_mem_read(unit, mem, COPYNO_ALL, row, e);
    if (!s->held[row]) SOC_IF_ERROR_RETURN(store_fill(unit, *s, row, m->slice_rows));
    std::memcpy(e, store_row(*s, row), sizeof(uint32_t) * size_t(s->words));
    return SOC_E_NONE;
}

// Writes a row and keeps the record, where there is one, as the table.
int rows_write(int unit, soc_mem_t mem, int row, const uint32_t *e) {
    row_store_t *s = store_of(scope_rows(unit), mem, row);
    if (s != nullptr) s->held[row] = 0;
    SOC_IF_ERROR_RETURN(soc_mem_write(unit, mem, COPYNO_ALL, row, e));
    if (s != nullptr) {
        std::memcpy(store_row(*s, row), e, sizeof(uint32_t) * size_t(s->words));
        s->held[row] = 1;
    }
    return SOC_E_NONE;
}

void ipbm_decode(int unit, const uint32_t *e, uint32_t bits[4]) {
    for (int k = 0; k < 4; ++k) {
        bits[k] = soc_mem_field32_get(unit, FP_SLICE_ENTRY_PORT_SELm, e, ipbm_fields[k]);
    }
}

// A FP_SLICE_ENTRY_PORT_SEL row into e and its entry bits (four words, entries 0-31 first) into
// *bits: `local` or the change's record, which decodes each row once. With the record, e may be
// null when the caller needs the bits alone.
int ipbm_get(int unit, int row, uint32_t *e, uint32_t local[4], const uint32_t **bits) {
    move_rows_t *m = scope_rows(unit);
    if (m == nullptr || row < 0 || row >= m->ipbm.rows) {
        if (e == nullptr) return SOC_E_INTERNAL;
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, row, e));
        ipbm_decode(unit, e, local);
        *bits = local;
        return SOC_E_NONE;
    }
    uint32_t *decoded = m->ipbm_bits + size_t(row) * 4;
    if (!m->ipbm.held[row]) {
        SOC_IF_ERROR_RETURN(store_fill(unit, m->ipbm, row, 1));
        ipbm_decode(unit, store_row(m->ipbm, row), decoded);
    }
    if (e != nullptr) {
        std::memcpy(e, store_row(m->ipbm, row), sizeof(uint32_t) * size_t(m->ipbm.words));
    }
    *bits = decoded;
    return SOC_E_NONE;
}

// Word k of a FP_SLICE_ENTRY_PORT_SEL row's entry bits (entries 32 k to 32 k + 31), the row into
// e. Without the change's record only that word is decoded: an install reads a row per port. The
// caller holds the table's lock (ipbm_locked).
int ipbm_word(int unit, int row, int k, uint32_t *e, uint32_t *word) {
    const move_rows_t *m = scope_rows(unit);
    if (m == nullptr || row < 0 || row >= m->ipbm.rows) {
        SOC_IF_ERROR_RETURN(soc_mem_read_held(unit, FP_SLICE_ENTRY_PORT_SELm, COPYNO_ALL, row, e));
        *word = soc_mem_field32_get(unit, FP_SLICE_ENTRY_PORT_SELm, e, ipbm_fields[k]);
        return SOC_E_NONE;
    }
    uint32_t local[4];
    const uint32_t *bits = nullptr;
    SOC_IF_ERROR_RETURN(ipbm_get(unit, row, e, local, &bits));
    *word = bits[k];
    return SOC_E_NONE;
}

// Runs op with FP_SLICE_ENTRY_PORT_SEL's table lock held: each row's read-modify-write is one
// step to any other holder of the lock (the chip shell's modify), and an install's reads of a
// row per port take the lock once, not once a row.
template <typename F>
int ipbm_locked(int unit, F op) {
    return _dsw_mem_locked(unit, FP_SLICE_ENTRY_PORT_SELm, op);
}

int ipbm_write(int unit, int row, const uint32_t *e) {
    SOC_IF_ERROR_RETURN(rows_write(unit, FP_SLICE_ENTRY_PORT_SELm, row, e));
    move_rows_t *m = scope_rows(unit);
    if (m != nullptr && row >= 0 && row < m->ipbm.rows) {
        ipbm_decode(unit, e, m->ipbm_bits + size_t(row) * 4);
    }
    return SOC_E_NONE;
}

int tcam_read(int unit, int tcam_idx, uint32_t *row) {
    return rows_read(unit, FP_TCAMm, tcam_idx, row);
}

int policy_read(int unit, int tcam_idx, uint32_t *p) {
    return rows_read(unit, FP_POLICY_TABLEm, tcam_idx, p);
}

int policy_write(int unit, int tcam_idx, const uint32_t *p) {
    return rows_write(unit, FP_POLICY_TABLEm, tcam_idx, p);
}

// Every FP_TCAM write of this layer, so that the record knows the rows left empty.
int tcam_write(int unit, int tcam_idx, const uint32_t *row, bool empty) {
    move_rows_t *m = scope_rows(unit);
    const bool tracked = m != nullptr && tcam_idx >= 0 && tcam_idx < m->tcam.rows;
    if (tracked) m->empty[tcam_idx] = 0;
    SOC_IF_ERROR_RETURN(rows_write(unit, FP_TCAMm, tcam_idx, row));
    if (tracked) m->empty[tcam_idx] = empty ? 1 : 0;
    return SOC_E_NONE;
}

int tcam_clear(int unit, int tcam_idx) {
    uint32_t empty[SOC_MAX_MEM_WORDS] = {};
    return tcam_write(unit, tcam_idx, empty, true);
}

// Empties a row that a move is about to fill, unless this change already left it empty.
int tcam_clear_for_move(int unit, int tcam_idx) {
    const move_rows_t *m = scope_rows(unit);
    if (m != nullptr && tcam_idx >= 0 && tcam_idx < m->tcam.rows && m->empty[tcam_idx]) {
        return SOC_E_NONE;
    }
    return tcam_clear(unit, tcam_idx);
}

// The port shifted by the bits of the slice count, ORed with the slice number.
int ipbm_shift(const _field_stage_t *stage) {
    return __builtin_popcount(unsigned(stage->tcam_slices - 1));
}
int ipbm_row(int shift, int port, int slice) {
    return (port << shift) | slice;
}

int stage_of(int unit, const _field_entry_t *f_ent, _field_stage_t **stage) {
    if (f_ent == nullptr || f_ent->group == nullptr) return SOC_E_PARAM;
    return _field_stage_control_get(unit, f_ent->group->stage_id, stage);
}

// Bit `bit` (0 to 127) of a FP_SLICE_ENTRY_PORT_SEL row to `value`, the row written only when it
// changes; with the table's lock held.
int ipbm_entry_set(int unit, int row, int bit, int value) {
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    uint32_t old = 0;
    SOC_IF_ERROR_RETURN(ipbm_word(unit, row, bit / 32, e, &old));
    const soc_field_t f = ipbm_fields[bit / 32];
    const uint32_t mask = 1u << (bit % 32);
    const uint32_t nv = value ? (old | mask) : (old & ~mask);
    if (nv == old) return SOC_E_NONE;
    soc_mem_field32_set(unit, FP_SLICE_ENTRY_PORT_SELm, e, f, nv);
    return ipbm_write(unit, row, e);
}

}  // namespace

void _field_rorori_move_rows_free(int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || move_rows[unit] == nullptr) return;
    sal_free(move_rows[unit]);
    move_rows[unit] = nullptr;
}

int _field_rorori_ipbm_entry_get(int unit, int row, int bit, int *value) {
    if (value == nullptr || bit < 0 || bit >= 128) return SOC_E_PARAM;
    uint32_t e[SOC_MAX_MEM_WORDS] = {};
    uint32_t word = 0;
    SOC_IF_ERROR_RETURN(
        ipbm_locked(unit, [&] { return ipbm_word(unit, row, bit / 32, e, &word); }));
    *value = int(word >> (bit % 32) & 1u);
    return SOC_E_NONE;
}

int _field_rorori_ipbm_entry_set(int unit, int row, int bit, int value) {
    if (bit < 0 || bit >= 128) return SOC_E_PARAM;
    return ipbm_locked(unit, [&] { return ipbm_entry_set(unit, row, bit, value); });
}

int _field_rorori_ipbm_install(int unit, _field_entry_t *f_ent) {
    SAL_ASSERT(f_ent != NULL);
    _field_stage_t *stage = nullptr;
    SOC_IF_ERROR_RETURN(stage_of(unit, f_ent, &stage));
    if (f_ent->fs == nullptr) return SOC_E_PARAM;
    if (f_ent->slice_idx >= 128) return SOC_E_PARAM;
    const pbmp_t all = SOC_INFO(unit).all.bitmap;
    const int shift = ipbm_shift(stage);
    return ipbm_locked(unit, [&] {
        for (int port = 0; port < 64; ++port) {
            if (!soc_pbmp_member(all, port)) continue;
            const bool masked = soc_pbmp_member(f_ent->pbmp_mask, port);
            const int value = !masked || soc_pbmp_member(f_ent->pbmp, port) ? 1 : 0;
            SOC_IF_ERROR_RETURN(ipbm_entry_set(unit, ipbm_row(shift, port, f_ent->fs->slice_numb),
                                               f_ent->slice_idx, value));
        }
        return SOC_E_NONE;
    });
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
    return tcam_write(unit, tcam_idx, row, false);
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
    return policy_write(unit, tcam_idx, p);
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
        SOC_IF_ERROR_RETURN(policy_read(unit, tcam_idx, p));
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
    SOC_IF_ERROR_RETURN(tcam_read(unit, from, row));
    return tcam_write(unit, to, row, false);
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
    const int shift = ipbm_shift(stage);
    // With the change's record the row's words are copied out only for a write.
    const bool recorded = scope_rows(unit) != nullptr;
    for (int port = 0; port < 64; ++port) {
        if (!soc_pbmp_member(all, port)) continue;
        const int src_row = ipbm_row(shift, port, src_slice);
        uint32_t e[SOC_MAX_MEM_WORDS] = {};
        uint32_t local[4];
        const uint32_t *bits = nullptr;
        SOC_IF_ERROR_RETURN(ipbm_get(unit, src_row, recorded ? nullptr : e, local, &bits));
        const uint32_t bit = bits[src_idx / 32] >> (src_idx % 32) & 1u;
        if (dst_slice == src_slice) {
            // One read serves both bits; the row is written once, when it changed.
            const uint32_t dst_w = bits[dest / 32];
            if ((dst_w >> (dest % 32) & 1u) == bit) continue;
            if (recorded) SOC_IF_ERROR_RETURN(ipbm_get(unit, src_row, e, local, &bits));
            soc_mem_field32_set(unit, FP_SLICE_ENTRY_PORT_SELm, e, ipbm_fields[dest / 32],
                                dst_w ^ (1u << (dest % 32)));
            SOC_IF_ERROR_RETURN(ipbm_write(unit, src_row, e));
            continue;
        }
        SOC_IF_ERROR_RETURN(
            _field_rorori_ipbm_entry_set(unit, ipbm_row(shift, port, dst_slice), dest, int(bit)));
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
    METER_TEST_EVENf,    METER_TEST_ODDf, METER_UPDATE_EVENf, METER_UPDATE_ODDf, RP_DROPf,
    RP_DROP_PRECEDENCEf, RP_COPY_TO_CPUf, RP_CHANGE_DSCPf,    RP_DSCPf,          YP_DROPf,
    YP_DROP_PRECEDENCEf, YP_COPY_TO_CPUf, YP_CHANGE_DSCPf,    YP_DSCPf};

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
        SOC_IF_ERROR_RETURN(tcam_clear_for_move(unit, to[i]));
        SOC_IF_ERROR_RETURN(_field_rorori_entry_ipbm_copy(unit, e, e->slice_idx + amount));
        SOC_IF_ERROR_RETURN(policy_read(unit, from[i], policy[i]));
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
        SOC_IF_ERROR_RETURN(policy_write(unit, to[i], policy[i]));
        SOC_IF_ERROR_RETURN(_field_rorori_entry_rule_copy(unit, from[i], to[i]));
    }
    for (int i = 0; i < count; ++i)
        SOC_IF_ERROR_RETURN(_field_rorori_entry_rule_del(unit, from[i]));
    FP_DEBUG(DSW_DBG_VVERBOSE, ("FP: leaving _field_rorori_entry_move()\n"));
    return SOC_E_NONE;
}
