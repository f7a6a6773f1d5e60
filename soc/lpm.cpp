// The LPM route table manager and its hash index.
#include "soc/lpm.h"

#include <cstring>
#include <initializer_list>

#include "sal/core/alloc.h"
#include "sal/shared/crc.h"
#include "sal/shared/reload.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr soc_mem_t M = L3_DEFIPm;
constexpr uint32_t DK_L3 = 0x20;
constexpr uint16_t kSearch = 0x4000;

using row_t = uint32_t[SOC_MAX_MEM_WORDS];

// What the manager's copy of a usable row is good for. The copy is exact once the manager has
// written the row or read it from a row it knew nothing of. A row whose route soc_fb_lpm_match
// handed to a caller with a hit may be rewritten by that caller (the route layer clears the hit
// that way), so until the manager next writes it its content is read from the table, while its
// key fields, which only the manager changes, stay good for the index. A row written outside the
// manager (the chip core tells it, soc_fb_lpm_rows_written) is known nothing of again.
enum row_copy_t : uint8_t { kCopyNone, kCopyKey, kCopyExact };

// The manager's state of a unit: the zone records (kept across re-initialisation), the index and
// the copy of the usable rows, which spares zone moves and the index's relinking the reads of
// rows back from the chip.
struct lpm_state_t {
    soc_fb_lpm_zone_t *zones;
    soc_fb_lpm_index_t *index;
    uint32_t *copy;       // copy_rows rows of copy_words words
    uint8_t *copy_state;  // row_copy_t of each row
    int copy_rows;
    int copy_words;
};
lpm_state_t lpm_state[SOC_MAX_NUM_DEVICES];

// The fields of each half.
struct half_fields_t {
    soc_field_t valid, mode, ip, mask, ecmp, ecmp_count, ecmp_ptr, pri, rpe, vrf, vrf_mask, discard,
        hit;
};
const half_fields_t kHalf[2] = {
    {VALID0f, MODE0f, IP_ADDR0f, IP_ADDR_MASK0f, ECMP0f, ECMP_COUNT0f, ECMP_PTR0f, PRI0f, RPE0f,
     VRF_ID_0f, VRF_ID_MASK0f, DST_DISCARD0f, HIT0f},
    {VALID1f, MODE1f, IP_ADDR1f, IP_ADDR_MASK1f, ECMP1f, ECMP_COUNT1f, ECMP_PTR1f, PRI1f, RPE1f,
     VRF_ID_1f, VRF_ID_MASK1f, DST_DISCARD1f, HIT1f},
};

// --- Field access ---

// The fields of both halves are looked up once per table layout instead of by a search of the
// layout on every access; a zone move reads and writes a few dozen of them.
constexpr soc_field_t kFieldIds[] = {
    VALID0f, MODE0f,    IP_ADDR0f,      IP_ADDR_MASK0f, ECMP0f,        ECMP_COUNT0f, ECMP_PTR0f,
    PRI0f,   RPE0f,     VRF_ID_0f,      VRF_ID_MASK0f,  DST_DISCARD0f, HIT0f,        VALID1f,
    MODE1f,  IP_ADDR1f, IP_ADDR_MASK1f, ECMP1f,         ECMP_COUNT1f,  ECMP_PTR1f,   PRI1f,
    RPE1f,   VRF_ID_1f, VRF_ID_MASK1f,  DST_DISCARD1f,  HIT1f,
};
constexpr int kFieldCount = int(sizeof(kFieldIds) / sizeof(kFieldIds[0]));
// A field's place among those of its half (the order of half_fields_t and kFieldIds); the keys
// and valid bits that every move reads go by place rather than by a look-up of the id.
enum half_field_t { fVALID, fMODE, fIP, fMASK, fVRF = 9 };
constexpr int kHalfFieldCount = kFieldCount / 2;
constexpr int slot_of(int half, half_field_t f) {
    return half * kHalfFieldCount + f;
}
static_assert(kFieldIds[slot_of(0, fVALID)] == VALID0f &&
              kFieldIds[slot_of(1, fVALID)] == VALID1f && kFieldIds[slot_of(0, fMODE)] == MODE0f &&
              kFieldIds[slot_of(1, fIP)] == IP_ADDR1f &&
              kFieldIds[slot_of(1, fMASK)] == IP_ADDR_MASK1f &&
              kFieldIds[slot_of(0, fVRF)] == VRF_ID_0f && kFieldIds[slot_of(1, fVRF)] == VRF_ID_1f);
constexpr int kFieldHash = 64;  // open addressing over the field ids, a power of two

struct field_hash_t {
    int16_t slot[kFieldHash];  // cache slot of the field id in `id`, -1 for an empty entry
    soc_field_t id[kFieldHash];
};

const field_hash_t &field_hash() {
    static const field_hash_t hash = [] {
        field_hash_t h{};
        for (int i = 0; i < kFieldHash; ++i) h.slot[i] = -1;
        for (int k = 0; k < kFieldCount; ++k) {
            int i = kFieldIds[k] & (kFieldHash - 1);
            while (h.slot[i] != -1) i = (i + 1) & (kFieldHash - 1);
            h.slot[i] = int16_t(k);
            h.id[i] = kFieldIds[k];
        }
        return h;
    }();
    return hash;
}

// The cache slot of a field, -1 for a field the cache does not hold.
int field_slot(soc_field_t f) {
    const field_hash_t &h = field_hash();
    for (int i = f & (kFieldHash - 1); h.slot[i] != -1; i = (i + 1) & (kFieldHash - 1)) {
        if (h.id[i] == f) return h.slot[i];
    }
    return -1;
}

// A unit's field descriptions for the layout `mi`; `direct` marks a field of at most 32 bits that
// lies in the table's bit order from its lowest bit, read and written here as the field code
// would.
struct field_cache_t {
    const soc_mem_info_t *mi;
    const soc_field_info_t *info[kFieldCount];
    bool direct[kFieldCount];
};
field_cache_t field_cache[SOC_MAX_NUM_DEVICES];

// Takes up the unit's current table layout; every public operation calls it before it touches a
// row (through has_table). Until then every field goes to the field code.
void fields_refresh(int unit) {
    field_cache_t &fc = field_cache[unit];
    const soc_mem_info_t *mi = soc_mem_info(unit, M);
    if (fc.mi == mi) return;
    for (int k = 0; k < kFieldCount; ++k) {
        const soc_field_info_t *f =
            mi == nullptr ? nullptr : soc_mem_fieldinfo_get(mi, kFieldIds[k]);
        fc.info[k] = f;
        fc.direct[k] = f != nullptr && (mi->flags & SOC_MEM_FLAG_BE) == 0 && f->len <= 32 &&
                       (f->len == 1 || (f->flags & SOCF_LE) != 0);
    }
    fc.mi = mi;
}

const field_cache_t &fields(int unit) {
    return field_cache[unit];
}

uint32_t low_bits(int len) {
    return len >= 32 ? 0xffffffffu : (1u << len) - 1u;
}

bool has_field(int unit, soc_field_t f) {
    const int k = field_slot(f);
    if (k < 0) return soc_mem_field_valid(unit, M, f) != 0;
    return fields(unit).info[k] != nullptr;
}

uint32_t get_slot(int unit, const void *row, int k) {
    const field_cache_t &fc = fields(unit);
    if (!fc.direct[k]) return soc_mem_field32_get(unit, M, row, kFieldIds[k]);
    const soc_field_info_t *fi = fc.info[k];
    const uint32_t *e = static_cast<const uint32_t *>(row);
    const int wp = fi->bp / 32, sh = fi->bp % 32;
    uint32_t v = e[wp] >> sh;
    if (sh + fi->len > 32) v |= e[wp + 1] << (32 - sh);
    return v & low_bits(fi->len);
}

uint32_t get(int unit, const void *row, soc_field_t f) {
    const int k = field_slot(f);
    return k < 0 ? soc_mem_field32_get(unit, M, row, f) : get_slot(unit, row, k);
}

// A field of a half that the layout may lack: 0 then.
uint32_t get_half_opt(int unit, const void *row, int half, half_field_t f) {
    const int k = slot_of(half, f);
    return fields(unit).info[k] != nullptr ? get_slot(unit, row, k) : 0;
}

uint32_t get_half(int unit, const void *row, int half, half_field_t f) {
    return get_slot(unit, row, slot_of(half, f));
}

void set(int unit, void *row, soc_field_t f, uint32_t v) {
    const int k = field_slot(f);
    const field_cache_t *fc = k < 0 ? nullptr : &fields(unit);
    const soc_field_info_t *fi = fc == nullptr ? nullptr : fc->info[k];
    // A value wider than the field goes to the field code, which reports it.
    if (fi == nullptr || !fc->direct[k] || (v & ~low_bits(fi->len)) != 0) {
        soc_mem_field32_set(unit, M, row, f, v);
        return;
    }
    uint32_t *e = static_cast<uint32_t *>(row);
    const int wp = fi->bp / 32, sh = fi->bp % 32;
    const uint32_t m = low_bits(fi->len);
    e[wp] = (e[wp] & ~(m << sh)) | (v << sh);
    if (sh != 0 && sh + fi->len > 32) {
        const uint32_t hi = m >> (32 - sh);
        e[wp + 1] = (e[wp + 1] & ~hi) | (v >> (32 - sh));
    }
}

bool has_table(int unit) {
    if (!soc_feature(unit, soc_feature_lpm_tcam) || !SOC_MEM_IS_VALID(unit, M)) return false;
    fields_refresh(unit);
    return true;
}

// A field that a chip's layout may lack is not written.
void set_opt(int unit, void *row, soc_field_t f, uint32_t v) {
    if (has_field(unit, f)) set(unit, row, f, v);
}

int words(int unit) {
    return (soc_mem_info(unit, M)->bytes + 3) / 4;
}

void null_row(int unit, void *row) {
    std::memset(row, 0, sizeof(row_t));
    std::memcpy(row, soc_mem_info(unit, M)->null_entry, size_t(words(unit)) * 4u);
}

int full_size(int unit) {
    return SOC_MEM_INDEX_MAX(unit, M) - soc_mem_info(unit, M)->index_min + 1;
}

bool urpf(int unit) {
    return (SOC_CONTROL(unit)->soc_flags & SOC_F_URPF_ENABLED) != 0;
}

// The check of every operation but init and deinit: the table, then the manager's state.
int ready(int unit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    if (lpm_state[unit].index == nullptr || lpm_state[unit].zones == nullptr) return SOC_E_INIT;
    return SOC_E_NONE;
}

class table_lock_t {
  public:
    explicit table_lock_t(int unit) : unit_(unit) { soc_mem_lock(unit, M); }
    // A task deleted meanwhile ends at the release (a kernel call): let that pass.
    ~table_lock_t() noexcept(false) { soc_mem_unlock(unit_, M); }
    table_lock_t(const table_lock_t &) = delete;
    table_lock_t &operator=(const table_lock_t &) = delete;

  private:
    int unit_;
};

// --- The copy of the rows ---

uint32_t *copy_of(int unit, int row) {
    const lpm_state_t &st = lpm_state[unit];
    if (st.copy == nullptr || row < 0 || row >= st.copy_rows) return nullptr;
    return st.copy + size_t(row) * size_t(st.copy_words);
}

// Keeps what a table read of the row gave; a row the manager knew nothing of becomes exact.
void copy_note_read(int unit, int row, const void *buf) {
    uint32_t *c = copy_of(unit, row);
    if (c == nullptr) return;
    std::memcpy(c, buf, size_t(lpm_state[unit].copy_words) * 4u);
    uint8_t &state = lpm_state[unit].copy_state[row];
    if (state == kCopyNone) state = kCopyExact;
}

// Keeps what the manager wrote to the row; after a failed write nothing is known of it.
void copy_note_write(int unit, int row, const void *buf, bool written) {
    uint32_t *c = copy_of(unit, row);
    if (c == nullptr) return;
    if (written) std::memcpy(c, buf, size_t(lpm_state[unit].copy_words) * 4u);
    lpm_state[unit].copy_state[row] = written ? kCopyExact : kCopyNone;
}

// A row's content for a move or a rewrite: the exact copy, else the table's row.
int row_read(int unit, int row, void *buf) {
    const uint32_t *c = copy_of(unit, row);
    if (c != nullptr && lpm_state[unit].copy_state[row] == kCopyExact) {
        std::memcpy(buf, c, size_t(lpm_state[unit].copy_words) * 4u);
        return SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, M, COPYNO_ALL, row, buf));
    copy_note_read(unit, row, buf);
    return SOC_E_NONE;
}

// A row read from the table: the copy follows it.
int table_read(int unit, int row, void *buf) {
    SOC_IF_ERROR_RETURN(soc_mem_read(unit, M, COPYNO_ALL, row, buf));
    copy_note_read(unit, row, buf);
    return SOC_E_NONE;
}

void copy_drop(lpm_state_t &st) {
    if (st.copy != nullptr) sal_free(st.copy);
    st.copy = nullptr;
    st.copy_state = nullptr;
    st.copy_rows = 0;
}

// A copy of `rows` rows that knows nothing yet; -2 out of memory.
int copy_make(int unit, lpm_state_t &st, int rows) {
    copy_drop(st);
    const int w = words(unit);
    const size_t bytes = size_t(rows) * (size_t(w) * 4u + 1u);
    auto *mem = static_cast<uint8_t *>(sal_alloc(static_cast<unsigned>(bytes), "lpm_rows"));
    if (mem == nullptr) return SOC_E_MEMORY;
    std::memset(mem, 0, bytes);
    st.copy = reinterpret_cast<uint32_t *>(mem);
    st.copy_state = mem + size_t(rows) * size_t(w) * 4u;
    st.copy_rows = rows;
    st.copy_words = w;
    return SOC_E_NONE;
}

// --- Keys and the index chains ---

void ip4_key(int unit, const void *row, int half, uint32_t key[SOC_FB_LPM_KEY_WORDS]) {
    key[0] = get_half(unit, row, half, fIP);
    key[1] = get_half(unit, row, half, fMASK);
    key[2] = 0;
    key[3] = SOC_FB_LPM_IP4_KEY_WORD3;
    key[4] = get_half_opt(unit, row, half, fVRF);
}

void ip6_key(int unit, const void *row, uint32_t key[SOC_FB_LPM_KEY_WORDS]) {
    key[0] = get_half(unit, row, 0, fIP);
    key[1] = get_half(unit, row, 0, fMASK);
    key[2] = get_half(unit, row, 1, fIP);
    key[3] = get_half(unit, row, 1, fMASK);
    key[4] = get_half_opt(unit, row, 0, fVRF);
}

// The key of a route handed to the manager: IPv6 when MODE0 is set, else the IPv4 route of half 0.
void route_key(int unit, const void *route, uint32_t key[SOC_FB_LPM_KEY_WORDS]) {
    if (get(unit, route, MODE0f)) {
        ip6_key(unit, route, key);
    } else {
        ip4_key(unit, route, 0, key);
    }
}

int node_row(uint16_t node) {
    return (node & 0x3fff) / 2;
}

// The key of the route a node names, from its row as the table holds it, or with `from_copy`
// from the manager's copy of the row when it knows the row's keys.
int _soc_fb_lpm_slot_key(int unit, uint16_t node, bool from_copy,
                         uint32_t key[SOC_FB_LPM_KEY_WORDS]) {
    row_t buf;
    const void *row = buf;
    const int r = node_row(node);
    const uint32_t *c = from_copy ? copy_of(unit, r) : nullptr;
    if (c != nullptr && lpm_state[unit].copy_state[r] != kCopyNone) {
        row = c;
    } else {
        SOC_IF_ERROR_RETURN(table_read(unit, r, buf));
    }
    if (node & SOC_FB_LPM_IP6_NODE) {
        ip6_key(unit, row, key);
    } else {
        ip4_key(unit, row, node & 1, key);
    }
    return SOC_E_NONE;
}

uint16_t &bucket_of(soc_fb_lpm_index_t *ix, const uint32_t key[SOC_FB_LPM_KEY_WORDS]) {
    return ix->bucket_table[_soc_fb_lpm_key_crc(key) % uint32_t(ix->bucket_count)];
}

uint16_t &link_of(soc_fb_lpm_index_t *ix, uint16_t node) {
    return ix->link_table[node & 0x3fff];
}

int _soc_fb_lpm_chain_add(int unit, const uint32_t key[SOC_FB_LPM_KEY_WORDS], uint16_t search,
                          uint16_t node, bool from_copy) {
    soc_fb_lpm_index_t *ix = lpm_state[unit].index;
    uint16_t &head = bucket_of(ix, key);
    if (search != SOC_FB_LPM_NO_NODE) {
        uint16_t *at = &head;  // the link that names the current node
        while (*at != SOC_FB_LPM_NO_NODE) {
            const uint16_t n = *at;
            uint32_t k[SOC_FB_LPM_KEY_WORDS];
            SOC_IF_ERROR_RETURN(_soc_fb_lpm_slot_key(unit, n, from_copy, k));
            if (_soc_fb_lpm_key_cmp(k, key) == 0) {
                if (n == node) return SOC_E_NONE;
                // The route moved: the new node takes the old one's place in the chain.
                *at = node;
                link_of(ix, node) = link_of(ix, n);
                link_of(ix, n) = SOC_FB_LPM_NO_NODE;
                return SOC_E_NONE;
            }
            at = &link_of(ix, n);
        }
    }
    link_of(ix, node) = head;
    head = node;
    return SOC_E_NONE;
}

int _soc_fb_lpm_chain_remove(int unit, const uint32_t key[SOC_FB_LPM_KEY_WORDS], uint16_t node) {
    soc_fb_lpm_index_t *ix = lpm_state[unit].index;
    for (uint16_t *at = &bucket_of(ix, key); *at != SOC_FB_LPM_NO_NODE; at = &link_of(ix, *at)) {
        if (*at == node) {
            *at = link_of(ix, node);
            link_of(ix, node) = SOC_FB_LPM_NO_NODE;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

int _soc_fb_lpm_chain_find(int unit, const uint32_t key[SOC_FB_LPM_KEY_WORDS], uint16_t *node) {
    soc_fb_lpm_index_t *ix = lpm_state[unit].index;
    for (uint16_t n = bucket_of(ix, key); n != SOC_FB_LPM_NO_NODE; n = link_of(ix, n)) {
        uint32_t k[SOC_FB_LPM_KEY_WORDS];
        SOC_IF_ERROR_RETURN(_soc_fb_lpm_slot_key(unit, n, false, k));
        if (_soc_fb_lpm_key_cmp(k, key) == 0) {
            *node = n;
            return SOC_E_NONE;
        }
    }
    return SOC_E_NOT_FOUND;
}

bool both_halves(int unit, const void *row) {
    return get_half(unit, row, 0, fVALID) && get_half(unit, row, 1, fVALID);
}

// Enters the route or routes of a row written at `row`; see soc_fb_lpm_hash_insert.
int index_row(int unit, const void *row_entry, int row, uint16_t search, bool from_copy) {
    uint32_t key[SOC_FB_LPM_KEY_WORDS];
    if (get_half(unit, row_entry, 0, fMODE)) {
        if (!both_halves(unit, row_entry)) return SOC_E_NONE;
        ip6_key(unit, row_entry, key);
        return _soc_fb_lpm_chain_add(unit, key, search, uint16_t(SOC_FB_LPM_IP6_NODE + row * 2),
                                     from_copy);
    }
    int rv = SOC_E_NONE;
    for (int h = 0; h < 2; ++h) {
        if (!get_half(unit, row_entry, h, fVALID)) continue;
        ip4_key(unit, row_entry, h, key);
        rv = _soc_fb_lpm_chain_add(unit, key, search, uint16_t(row * 2 + h), from_copy);
        if (rv < 0) return rv;
    }
    return rv;
}

// --- Zones ---

soc_fb_lpm_zone_t *zones(int unit) {
    return lpm_state[unit].zones;
}

// The zone of a route: its prefix length (IPv6 from 33 on) plus its VRF class's offset.
int _soc_fb_lpm_zone_of(int unit, const void *route, int *zone) {
    int len;
    if (get(unit, route, MODE0f)) {
        const int low = _soc_fb_lpm_mask_len(get(unit, route, IP_ADDR_MASK0f));
        if (low < 0) return SOC_E_PARAM;
        if (low > 0) {
            if (get(unit, route, IP_ADDR_MASK1f) != 0xffffffffu) return SOC_E_PARAM;
            len = 32 + low;
        } else {
            len = _soc_fb_lpm_mask_len(get(unit, route, IP_ADDR_MASK1f));
            if (len < 0) return SOC_E_PARAM;
        }
        len += 33;
    } else {
        len = _soc_fb_lpm_mask_len(get(unit, route, IP_ADDR_MASK0f));
        if (len < 0) return SOC_E_PARAM;
    }
    int vrf = 0;
    soc_fb_lpm_vrf_get(unit, const_cast<void *>(route), &vrf);
    *zone = len + (vrf == -2 ? 0 : vrf == -1 ? 198 : 99);
    return SOC_E_NONE;
}

// The copy of a row that the chip checks source addresses against, while "urpf" is set.
int _soc_fb_lpm_rpf_copy(int unit, int row, void *buf) {
    if (!urpf(unit)) return SOC_E_NONE;
    set_opt(unit, buf, DST_DISCARD0f, 0);
    set_opt(unit, buf, DST_DISCARD1f, 0);
    if (get(unit, buf, MODE0f)) {
        const uint32_t any =
            get(unit, buf, IP_ADDR_MASK0f) == 0 && get(unit, buf, IP_ADDR_MASK1f) == 0 ? 1 : 0;
        set(unit, buf, RPE0f, any);
        set(unit, buf, RPE1f, any);
    } else {
        for (int h = 0; h < 2; ++h) {
            if (get(unit, buf, kHalf[h].valid)) {
                set(unit, buf, kHalf[h].rpe, get(unit, buf, kHalf[h].mask) == 0 ? 1 : 0);
            }
        }
    }
    return soc_mem_write(unit, M, COPYNO_ALL, row + full_size(unit) / 2, buf);
}

// Every row the manager writes: to the table, then into the index (only once the row is there,
// so that the index never names a slot whose row was not written), then its source-check copy.
// The index compares keys with the copy of the rows it walks, the rows that this manager wrote.
int write_row(int unit, int row, void *buf) {
    const int rv = soc_mem_write(unit, M, COPYNO_ALL, row, buf);
    copy_note_write(unit, row, buf, rv >= 0);
    SOC_IF_ERROR_RETURN(rv);
    SOC_IF_ERROR_RETURN(index_row(unit, buf, row, kSearch, true));
    return _soc_fb_lpm_rpf_copy(unit, row, buf);
}

int _soc_fb_lpm_row_move(int unit, int from, int to) {
    row_t row;
    SOC_IF_ERROR_RETURN(row_read(unit, from, row));
    return write_row(unit, to, row);
}

// Zone n moves one row towards row 0, into the free row before its start.
int _soc_fb_lpm_zone_up(int unit, int n, bool v6) {
    soc_fb_lpm_zone_t &z = zones(unit)[n];
    const int to = z.start - 1;
    if (z.vent == 0) {
        z.start = to;
        z.end = to - 1;
        return SOC_E_NONE;
    }
    if (v6 || z.vent == 1) {
        SOC_IF_ERROR_RETURN(_soc_fb_lpm_row_move(unit, z.end, to));
    } else {
        row_t last;
        SOC_IF_ERROR_RETURN(row_read(unit, z.end, last));
        if (both_halves(unit, last)) {
            SOC_IF_ERROR_RETURN(write_row(unit, to, last));
        } else {
            // The row with one route stays the zone's last.
            SOC_IF_ERROR_RETURN(_soc_fb_lpm_row_move(unit, z.end - 1, to));
            SOC_IF_ERROR_RETURN(write_row(unit, z.end - 1, last));
        }
    }
    z.start -= 1;
    z.end -= 1;
    return SOC_E_NONE;
}

// Zone c moves one row away from row 0, into its first free row.
int _soc_fb_lpm_zone_down(int unit, int c, bool v6) {
    soc_fb_lpm_zone_t &z = zones(unit)[c];
    int to = z.end + 1;
    if (!v6) {
        row_t last;
        SOC_IF_ERROR_RETURN(row_read(unit, z.end, last));
        if (!both_halves(unit, last)) {
            SOC_IF_ERROR_RETURN(write_row(unit, to, last));
            to = z.end;
        }
    }
    if (z.start != to) SOC_IF_ERROR_RETURN(_soc_fb_lpm_row_move(unit, z.start, to));
    z.start += 1;
    z.end += 1;
    return SOC_E_NONE;
}

// Zones 33-97 of each VRF class (offsets 0, 99 and 198) hold IPv6 routes.
bool ip6_zone(int z) {
    return z % 99 >= 33;
}

void unlink_zone(soc_fb_lpm_zone_t *zs, int z) {
    soc_fb_lpm_zone_t &r = zs[z];
    if (r.prev != -1) zs[r.prev].next = r.next;
    if (r.next != -1) zs[r.next].prev = r.prev;
    r.start = r.end = r.prev = r.next = -1;
    r.vent = r.fent = 0;
}

// A free slot for a route of zone z: its row is read into `buf` when it already holds a route.
int _soc_fb_lpm_slot_alloc(int unit, int z, bool v6, void *buf, int *slot) {
    soc_fb_lpm_zone_t *zs = zones(unit);
    if (zs[z].vent == 0) {
        int c = SOC_FB_LPM_HEAD_ZONE;
        while (zs[c].next != -1 && zs[c].next > z) c = zs[c].next;
        zs[z].prev = c;
        zs[z].next = zs[c].next;
        if (zs[c].next != -1) zs[zs[c].next].prev = z;
        zs[c].next = z;
        zs[z].fent = (zs[c].fent + 1) / 2;
        zs[c].fent -= zs[z].fent;
        zs[z].start = zs[c].end + zs[c].fent + 1;
        zs[z].end = zs[z].start - 1;
    } else if (!v6) {
        // A free half in the zone's first or last row.
        for (int row : {zs[z].start, zs[z].end}) {
            SOC_IF_ERROR_RETURN(row_read(unit, row, buf));
            if (!both_halves(unit, buf)) {
                *slot = row * 2 + (get(unit, buf, VALID1f) == 0 ? 1 : 0);
                return SOC_E_NONE;
            }
        }
    }
    int d = z;
    while (d != -1 && zs[d].fent == 0) d = zs[d].next;
    if (d == -1) {
        d = z;
        while (d != -1 && zs[d].fent == 0) d = zs[d].prev;
    }
    if (d == -1) {
        if (zs[z].vent == 0) unlink_zone(zs, z);
        return SOC_E_FULL;
    }
    // Each zone moves by the rule of its own kind, whatever the new route's: an IPv4 zone moved
    // by the whole-row rule would leave its row with one route in the middle, where no insert
    // looks for a free half, and deletes would then leave more of them.
    while (d > z) {
        const int n = zs[d].next;
        SOC_IF_ERROR_RETURN(_soc_fb_lpm_zone_up(unit, n, ip6_zone(n)));
        zs[d].fent -= 1;
        zs[n].fent += 1;
        d = n;
    }
    while (d < z) {
        SOC_IF_ERROR_RETURN(_soc_fb_lpm_zone_down(unit, d, ip6_zone(d)));
        zs[d].fent -= 1;
        d = zs[d].prev;
        zs[d].fent += 1;
    }
    zs[z].vent += 1;
    zs[z].fent -= 1;
    zs[z].end += 1;
    *slot = v6 ? zs[z].end : zs[z].end * 2;
    null_row(unit, buf);
    return SOC_E_NONE;
}

// Frees `slot` of zone z (its row in `buf`): the zone's last route fills the hole.
int _soc_fb_lpm_slot_free(int unit, int z, bool v6, void *buf, int slot) {
    soc_fb_lpm_zone_t *zs = zones(unit);
    const int last = zs[z].end;
    row_t own;
    void *last_row = own;
    if (v6) {
        zs[z].vent -= 1;
        zs[z].fent += 1;
        zs[z].end -= 1;
        if (slot != last) SOC_IF_ERROR_RETURN(_soc_fb_lpm_row_move(unit, last, slot));
        null_row(unit, own);
    } else {
        const int row = slot / 2;
        if (row == last) {
            last_row = buf;
        } else {
            SOC_IF_ERROR_RETURN(row_read(unit, last, own));
        }
        const int to = slot & 1;
        if (get(unit, last_row, VALID1f)) {
            (to ? soc_fb_lpm_ip4entry1_to_1 : soc_fb_lpm_ip4entry1_to_0)(unit, last_row, buf, 1);
            set(unit, last_row, VALID1f, 0);
        } else {
            (to ? soc_fb_lpm_ip4entry0_to_1 : soc_fb_lpm_ip4entry0_to_0)(unit, last_row, buf, 1);
            set(unit, last_row, VALID0f, 0);
            zs[z].vent -= 1;
            zs[z].fent += 1;
            zs[z].end -= 1;
        }
        if (row != last) SOC_IF_ERROR_RETURN(write_row(unit, row, buf));
    }
    SOC_IF_ERROR_RETURN(write_row(unit, last, last_row));
    if (zs[z].vent > 0) return SOC_E_NONE;
    const int p = zs[z].prev;
    if (p == -1) {
        _sal_assert("prev_pfx != -1", "lpm", __LINE__);
        return SOC_E_INTERNAL;
    }
    zs[p].fent += zs[z].fent;
    unlink_zone(zs, z);
    return SOC_E_NONE;
}

// The route's row: for the manager's own rewrite (insert, delete) as row_read gives it; for a
// caller (`handed_out`) from the table. A caller given a route that shows a hit may clear it in
// the row (the route layer does on a get with clear-hit), so such a row's content is not
// trusted after that.
int _soc_fb_lpm_find(int unit, const void *key, void *buf, int *slot, int *zone, bool *v6,
                     bool handed_out) {
    *v6 = get(unit, key, MODE0f) != 0;
    if (*v6 && !get(unit, key, MODE1f)) return SOC_E_PARAM;
    SOC_IF_ERROR_RETURN(_soc_fb_lpm_zone_of(unit, key, zone));
    SOC_IF_ERROR_RETURN(soc_fb_lpm_hash_lookup(unit, const_cast<void *>(key), *zone, slot));
    const int row = *v6 ? *slot : *slot / 2;
    if (!handed_out) return row_read(unit, row, buf);
    SOC_IF_ERROR_RETURN(table_read(unit, row, buf));
    const bool hit = *v6 ? get(unit, buf, HIT0f) || get(unit, buf, HIT1f)
                         : get(unit, buf, kHalf[*slot & 1].hit) != 0;
    if (hit && copy_of(unit, row) != nullptr) lpm_state[unit].copy_state[row] = kCopyKey;
    return SOC_E_NONE;
}

// Copies the IPv4 route of half `from` of src into half `to` of dst.
int half_copy(int unit, const void *src, int from, void *dst, int to, int copy_hit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    const half_fields_t &s = kHalf[from], &d = kHalf[to];
    const soc_field_t pairs[][2] = {
        {s.valid, d.valid},       {s.mode, d.mode}, {s.ip, d.ip},
        {s.mask, d.mask},         {s.ecmp, d.ecmp}, {s.ecmp_count, d.ecmp_count},
        {s.ecmp_ptr, d.ecmp_ptr}, {s.pri, d.pri},   {s.rpe, d.rpe}};
    for (const auto &f : pairs) set(unit, dst, f[1], get(unit, src, f[0]));
    if (has_field(unit, s.vrf)) {
        set(unit, dst, d.vrf, get(unit, src, s.vrf));
        set(unit, dst, d.vrf_mask, get(unit, src, s.vrf_mask));
    }
    if (has_field(unit, s.discard)) set(unit, dst, d.discard, get(unit, src, s.discard));
    if (copy_hit) set(unit, dst, d.hit, get(unit, src, s.hit));
    return SOC_E_NONE;
}

}  // namespace

void soc_fb_lpm_rows_written(int unit, soc_mem_t mem, int first, int last) {
    if (mem != M && mem != L3_DEFIP_DATA_ONLYm) return;
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) return;
    lpm_state_t &st = lpm_state[unit];
    if (st.copy == nullptr) return;
    first = first < 0 ? 0 : first;
    last = last >= st.copy_rows ? st.copy_rows - 1 : last;
    for (int row = first; row <= last; ++row) st.copy_state[row] = kCopyNone;
}

const soc_fb_lpm_zone_t *soc_fb_lpm_zones(int unit) {
    return lpm_state[unit].zones;
}

const soc_fb_lpm_index_t *soc_fb_lpm_index(int unit) {
    return lpm_state[unit].index;
}

int soc_fb_lpm_init(int unit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    lpm_state_t &st = lpm_state[unit];
    int rows = full_size(unit);
    // The chip checks source addresses against the table's second half while "urpf" is set.
    // (No chip this system describes has L3_DEFIP_RPF_CONTROL to set it from.)
    if (urpf(unit)) rows /= 2;
    // A node names rows 0 to 8191 only.
    if (rows > SOC_FB_LPM_MAX_ROWS) return SOC_E_CONFIG;
    SOC_IF_ERROR_RETURN(_shr_reload_alloc(reinterpret_cast<void **>(&st.zones),
                                          SOC_FB_LPM_ZONES * sizeof(soc_fb_lpm_zone_t),
                                          "reload_lpm"));
    table_lock_t lock(unit);
    for (int z = 0; z < SOC_FB_LPM_ZONES; ++z) st.zones[z] = {-1, -1, -1, -1, 0, 0};
    st.zones[SOC_FB_LPM_HEAD_ZONE].fent = rows;
    if (st.index != nullptr) {
        if (_soc_fb_lpm_index_drop(st.index) < 0) return SOC_E_INTERNAL;
        st.index = nullptr;
    }
    SOC_IF_ERROR_RETURN(_soc_fb_lpm_index_make(unit, 2 * rows, rows, &st.index));
    // The table rows are kept as they are, so the copy starts knowing none of them.
    const int rv = copy_make(unit, st, rows);
    if (rv < 0) {
        _soc_fb_lpm_index_drop(st.index);
        st.index = nullptr;
    }
    return rv;
}

int soc_fb_lpm_deinit(int unit) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    lpm_state_t &st = lpm_state[unit];
    table_lock_t lock(unit);
    _soc_fb_lpm_index_drop(st.index);
    st.index = nullptr;
    copy_drop(st);
    _shr_reload_free(reinterpret_cast<void **>(&st.zones));
    return SOC_E_NONE;
}

int soc_fb_lpm_delete_all(int unit) {
    return soc_fb_lpm_init(unit);
}

int soc_fb_lpm_insert(int unit, void *route) {
    SOC_IF_ERROR_RETURN(ready(unit));
    row_t buf;
    null_row(unit, buf);
    table_lock_t lock(unit);
    int slot = -1, zone = 0;
    bool v6 = false;
    int rv = _soc_fb_lpm_find(unit, route, buf, &slot, &zone, &v6, false);
    if (rv == SOC_E_NOT_FOUND) rv = _soc_fb_lpm_slot_alloc(unit, zone, v6, buf, &slot);
    if (rv < 0) return rv;
    int row = slot;
    if (v6) {
        std::memcpy(buf, route, size_t(words(unit)) * 4u);
    } else {
        row = slot / 2;
        half_copy(unit, route, 0, buf, slot & 1, 1);
    }
    soc_fb_lpm_state_dump(unit);
    soc_cm_debug(DK_CM_SOCMEM | DK_L3, "\nsoc_fb_lpm_insert: %d %d\n", row, zone);
    return write_row(unit, row, buf);
}

int soc_fb_lpm_delete(int unit, void *route) {
    SOC_IF_ERROR_RETURN(ready(unit));
    row_t buf;
    table_lock_t lock(unit);
    int slot = -1, zone = 0;
    bool v6 = false;
    int rv = _soc_fb_lpm_find(unit, route, buf, &slot, &zone, &v6, false);
    if (rv >= 0) {
        soc_cm_debug(DK_CM_SOCMEM | DK_L3, "\nsoc_fb_lpm_delete: %d %d\n", slot, zone);
        soc_fb_lpm_hash_delete(unit, route, slot);
        rv = _soc_fb_lpm_slot_free(unit, zone, v6, buf, slot);
    }
    soc_fb_lpm_state_dump(unit);
    return rv;
}

int soc_fb_lpm_match(int unit, void *key, void *row, int *slot) {
    if (slot != nullptr) *slot = -1;
    SOC_IF_ERROR_RETURN(ready(unit));
    table_lock_t lock(unit);
    int zone = 0, found = -1;
    bool v6 = false;
    const int rv = _soc_fb_lpm_find(unit, key, row, &found, &zone, &v6, true);
    if (slot != nullptr) *slot = found;
    return rv;
}

int soc_fb_lpm_lookup(int unit) {
    (void)unit;
    return SOC_E_UNAVAIL;
}

namespace {

// Deletes the route stored at a slot (IPv4: row * 2 + half) or row (IPv6).
int delete_index(int unit, int index, bool v6) {
    SOC_IF_ERROR_RETURN(ready(unit));
    table_lock_t lock(unit);
    row_t buf, route;
    SOC_IF_ERROR_RETURN(row_read(unit, v6 ? index : index / 2, buf));
    if (v6) {
        if (!get(unit, buf, VALID0f) || !get(unit, buf, MODE0f) || !get(unit, buf, MODE1f) ||
            !get(unit, buf, VALID1f)) {
            return SOC_E_PARAM;
        }
        std::memcpy(route, buf, sizeof(route));
    } else {
        const half_fields_t &h = kHalf[index & 1];
        if (!get(unit, buf, h.valid) || get(unit, buf, h.mode)) return SOC_E_PARAM;
        null_row(unit, route);
        half_copy(unit, buf, index & 1, route, 0, 1);
    }
    int zone = 0;
    SOC_IF_ERROR_RETURN(_soc_fb_lpm_zone_of(unit, route, &zone));
    soc_cm_debug(DK_CM_SOCMEM | DK_L3, "\nsoc_fb_lpm_ipv4_delete_index: %d %d\n", index, zone);
    soc_fb_lpm_hash_delete(unit, route, index);
    const int rv = _soc_fb_lpm_slot_free(unit, zone, v6, buf, index);
    soc_fb_lpm_state_dump(unit);
    return rv;
}

}  // namespace

int soc_fb_lpm_ipv4_delete_index(int unit, int slot) {
    return delete_index(unit, slot, false);
}

int soc_fb_lpm_ipv6_delete_index(int unit, int row) {
    return delete_index(unit, row, true);
}

int soc_fb_lpm_vrf_get(int unit, void *row, int *vrf) {
    if (!has_table(unit)) return SOC_E_UNAVAIL;
    if (!has_field(unit, VRF_ID_MASK0f)) {
        *vrf = 0;
    } else if (get(unit, row, VRF_ID_MASK0f) != 0) {
        *vrf = static_cast<int>(get(unit, row, VRF_ID_0f));
    } else {
        *vrf = get(unit, row, VRF_ID_0f) == SOC_CONTROL(unit)->max_vrf ? -2 : -1;
    }
    return SOC_E_NONE;
}

int soc_fb_lpm_state_dump(int unit) {
    SOC_IF_ERROR_RETURN(ready(unit));
    if (!soc_cm_debug_check(DK_CM_VERBOSE | DK_L3 | DK_CM_SOCMEM)) return SOC_E_NONE;
    const soc_fb_lpm_zone_t *zs = zones(unit);
    for (int z = SOC_FB_LPM_HEAD_ZONE; z >= 0; --z) {
        if (z != SOC_FB_LPM_HEAD_ZONE && zs[z].start == -1) continue;
        soc_cm_debug(DK_CM_VERBOSE | DK_L3 | DK_CM_SOCMEM,
                     "PFX = %d P = %d N = %d START = %d END = %d VENT = %d FENT = %d\n", z,
                     zs[z].prev, zs[z].next, zs[z].start, zs[z].end, zs[z].vent, zs[z].fent);
    }
    return SOC_E_NONE;
}

int soc_fb_lpm_ip4entry0_to_0(int unit, void *src, void *dst, int copy_hit) {
    return half_copy(unit, src, 0, dst, 0, copy_hit);
}
int soc_fb_lpm_ip4entry1_to_1(int unit, void *src, void *dst, int copy_hit) {
    return half_copy(unit, src, 1, dst, 1, copy_hit);
}
int soc_fb_lpm_ip4entry0_to_1(int unit, void *src, void *dst, int copy_hit) {
    return half_copy(unit, src, 0, dst, 1, copy_hit);
}
int soc_fb_lpm_ip4entry1_to_0(int unit, void *src, void *dst, int copy_hit) {
    return half_copy(unit, src, 1, dst, 0, copy_hit);
}

int soc_fb_lpm_hash_insert(int unit, void *row_entry, int row, uint16_t search, int ignored) {
    (void)ignored;
    fields_refresh(unit);
    return index_row(unit, row_entry, row, search, false);
}

void soc_fb_lpm_hash_delete(int unit, void *route, int slot) {
    fields_refresh(unit);
    uint32_t key[SOC_FB_LPM_KEY_WORDS];
    route_key(unit, route, key);
    const bool v6 = get(unit, route, MODE0f) != 0;
    const uint16_t node = uint16_t(v6 ? SOC_FB_LPM_IP6_NODE + slot * 2 : slot);
    if (_soc_fb_lpm_chain_remove(unit, key, node) == SOC_E_NOT_FOUND) {
        soc_cm_debug(DK_CM_ERR, "\ndel  index: H %d A %d\n", node, node);
    }
}

int soc_fb_lpm_hash_lookup(int unit, void *route, int zone, int *slot) {
    (void)zone;
    *slot = -1;
    fields_refresh(unit);
    uint32_t key[SOC_FB_LPM_KEY_WORDS];
    route_key(unit, route, key);
    uint16_t node = SOC_FB_LPM_NO_NODE;
    SOC_IF_ERROR_RETURN(_soc_fb_lpm_chain_find(unit, key, &node));
    *slot = (node & SOC_FB_LPM_IP6_NODE) ? node_row(node) : (node & 0x3fff);
    return SOC_E_NONE;
}

int _soc_fb_lpm_index_make(int unit, int link_count, int bucket_count, soc_fb_lpm_index_t **index) {
    *index = nullptr;
    if (link_count < bucket_count || bucket_count <= 0) return SOC_E_MEMORY;
    auto *ix = static_cast<soc_fb_lpm_index_t *>(sal_alloc(sizeof(soc_fb_lpm_index_t), "lpm_hash"));
    if (ix == nullptr) return SOC_E_MEMORY;
    ix->unit = unit;
    ix->link_count = link_count;
    ix->bucket_count = bucket_count;
    ix->bucket_table = static_cast<uint16_t *>(
        sal_alloc(static_cast<unsigned>(bucket_count) * sizeof(uint16_t), "hash_table"));
    ix->link_table = ix->bucket_table == nullptr
                         ? nullptr
                         : static_cast<uint16_t *>(sal_alloc(
                               static_cast<unsigned>(link_count) * sizeof(uint16_t), "link_table"));
    if (ix->link_table == nullptr) {
        if (ix->bucket_table != nullptr) sal_free(ix->bucket_table);
        sal_free(ix);
        return SOC_E_MEMORY;
    }
    // 0xFFFF in every entry: no node.
    std::memset(ix->bucket_table, 0xff, static_cast<size_t>(bucket_count) * sizeof(uint16_t));
    std::memset(ix->link_table, 0xff, static_cast<size_t>(link_count) * sizeof(uint16_t));
    *index = ix;
    return SOC_E_NONE;
}

int _soc_fb_lpm_index_drop(soc_fb_lpm_index_t *index) {
    if (index == nullptr) return SOC_E_NONE;
    sal_free(index->bucket_table);
    sal_free(index->link_table);
    sal_free(index);
    return SOC_E_NONE;
}

uint16_t _soc_fb_lpm_key_crc(const uint32_t key[SOC_FB_LPM_KEY_WORDS]) {
    uint8_t bytes[SOC_FB_LPM_KEY_WORDS * 4];
    for (int w = 0; w < SOC_FB_LPM_KEY_WORDS; ++w) {
        for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(key[w] >> (24 - 8 * b));
    }
    return _shr_crc16b(0, bytes, SOC_FB_LPM_KEY_WORDS * 32);
}

int _soc_fb_lpm_key_cmp(const uint32_t a[SOC_FB_LPM_KEY_WORDS],
                        const uint32_t b[SOC_FB_LPM_KEY_WORDS]) {
    for (int w = 0; w < SOC_FB_LPM_KEY_WORDS; ++w) {
        if (a[w] != b[w]) return a[w] < b[w] ? -1 : 1;
    }
    return 0;
}

int _soc_fb_lpm_mask_len(uint32_t mask) {
    int len = 0;
    while (len < 32 && (mask & (0x80000000u >> len)) != 0) ++len;
    // Every bit after the leading ones must be clear.
    if (len < 32 && (mask << len) != 0) return SOC_E_PARAM;
    return len;
}
