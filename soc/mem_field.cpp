// Table entry fields: reading and writing fields of any width by id, MAC and IPv6 addresses in
// fields, the data mask of an entry, and entry addresses.
#include "sal/core/alloc.h"
#include "sal/shared/bitop.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"

namespace {

// Value words of the widest field an entry can hold.
constexpr int kValueWords = SOC_MAX_MEM_WORDS;

uint32_t low_mask(int bits) {
    return bits >= 32 ? 0xffffffffu : (1u << bits) - 1u;
}

int entry_words(const soc_mem_info_t *mi) {
    return (mi->bytes + 3) / 4;
}

// Entry words in the table's word order: word w of the bit numbering.
struct Words {
    uint32_t *e;
    int n;
    bool reversed;
    uint32_t &operator[](int w) const { return e[reversed ? n - 1 - w : w]; }
};

struct ConstWords {
    const uint32_t *e;
    int n;
    bool reversed;
    uint32_t operator[](int w) const { return e[reversed ? n - 1 - w : w]; }
};

bool entry_bit(const ConstWords &e, int b) {
    return ((e[b / 32] >> (b % 32)) & 1u) != 0;
}

void set_entry_bit(const Words &e, int b, bool v) {
    uint32_t m = 1u << (b % 32);
    if (v) {
        e[b / 32] |= m;
    } else {
        e[b / 32] &= ~m;
    }
}

void field_get(const soc_mem_info_t *mi, const soc_field_info_t *f, const uint32_t *entbuf,
               uint32_t *fldbuf) {
    ConstWords e{entbuf, entry_words(mi), (mi->flags & SOC_MEM_FLAG_BE) != 0};
    int wp = f->bp / 32;
    int sh = f->bp % 32;
    int len = f->len;
    if (len == 1) {
        fldbuf[0] = (e[wp] >> sh) & 1u;
        return;
    }
    if (f->flags & SOCF_LE) {
        for (int k = 0; 32 * k < len; ++k) {
            int r = len - 32 * k;
            uint32_t v;
            if (sh == 0) {
                v = e[wp + k];
            } else {
                v = e[wp + k] >> sh;
                if (sh + r > 32) v |= e[wp + k + 1] << (32 - sh);
            }
            fldbuf[k] = r < 32 ? v & low_mask(r) : v;
        }
        return;
    }
    // Reversed field: the value's most significant bit at bp.
    int b = f->bp;
    for (int k = (len - 1) / 32; k >= 0; --k) {
        int bits = (k == (len - 1) / 32 && len % 32 != 0) ? len % 32 : 32;
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) v = (v << 1) | (entry_bit(e, b++) ? 1u : 0u);
        fldbuf[k] = v;
    }
}

void field_set(const soc_mem_info_t *mi, const soc_field_info_t *f, uint32_t *entbuf,
               const uint32_t *fldbuf) {
    Words e{entbuf, entry_words(mi), (mi->flags & SOC_MEM_FLAG_BE) != 0};
    int wp = f->bp / 32;
    int sh = f->bp % 32;
    int len = f->len;
    if (len == 1 || !(f->flags & SOCF_LE)) {
        // Reversed (or one-bit) field: entry bits from bp up take the value from its top bit down.
        for (int i = 0; i < len; ++i) {
            int vb = len - 1 - i;
            if (len == 1) vb = 0;
            set_entry_bit(e, f->bp + i, ((fldbuf[vb / 32] >> (vb % 32)) & 1u) != 0);
        }
        return;
    }
    for (int k = 0; 32 * k < len; ++k) {
        int r = len - 32 * k;
        uint32_t m = low_mask(r);
        uint32_t v = fldbuf[k] & m;
        if (sh == 0) {
            e[wp + k] = r >= 32 ? v : (e[wp + k] & ~m) | v;
        } else {
            e[wp + k] = (e[wp + k] & ~(m << sh)) | (v << sh);
            if (sh + (r < 32 ? r : 32) > 32) {
                uint32_t hi = m >> (32 - sh);
                e[wp + k + 1] = (e[wp + k + 1] & ~hi) | ((v >> (32 - sh)) & low_mask(sh));
            }
        }
    }
}

// The table's description and the field, or null after the assertion the caller names.
const soc_mem_info_t *valid_info(int unit, soc_mem_t mem) {
    if (!soc_mem_valid(unit, mem)) {
        _sal_assert("SOC_MEM_IS_VALID(unit,mem)", __FILE__, __LINE__);
        return nullptr;
    }
    return soc_mem_info(unit, mem);
}

const soc_field_info_t *field_of(const soc_mem_info_t *mi, soc_field_t field) {
    const soc_field_info_t *f = soc_mem_fieldinfo_get(mi, field);
    if (f == nullptr) _sal_assert("fieldinfo", __FILE__, __LINE__);
    return f;
}

}  // namespace

int soc_mem_valid(int unit, soc_mem_t mem) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || mem < 0 || mem >= NUM_SOC_MEM) return 0;
    const soc_control_t *soc = SOC_CONTROL(unit);
    if (soc == nullptr || soc->chip_driver == nullptr || soc->chip_driver->mem_info == nullptr) {
        return 0;
    }
    const soc_mem_info_t *mi = soc->chip_driver->mem_info[mem];
    return mi != nullptr && (mi->flags & SOC_MEM_FLAG_VALID) ? 1 : 0;
}

const soc_mem_info_t *soc_mem_info(int unit, soc_mem_t mem) {
    return SOC_CONTROL(unit)->chip_driver->mem_info[mem];
}

// Field look-ups repeat the same few (table, field) pairs per entry, and a table's fields are in
// bit order, not by id: each thread keeps its recent answers in a small direct-mapped cache. A hit
// is taken only if the remembered row still lies in this description's field list and names the
// field, so a description freed and another made at its address can never give a wrong answer.
const soc_field_info_t *soc_mem_fieldinfo_get(const soc_mem_info_t *meminfo, soc_field_t field) {
    struct Slot {
        const soc_mem_info_t *mi;
        const soc_field_info_t *f;
        soc_field_t field;
    };
    static thread_local Slot cache[256];
    const uintptr_t key = reinterpret_cast<uintptr_t>(meminfo) >> 3;
    Slot &slot =
        cache[(key ^ (key >> 8) ^ (static_cast<uint32_t>(field) * 0x9E3779B1u >> 24)) & 255];
    const soc_field_info_t *first = meminfo->fields;
    if (slot.mi == meminfo && slot.field == field && slot.f >= first &&
        slot.f < first + meminfo->nFields && slot.f->field == field) {
        return slot.f;
    }
    for (int i = 0; i < meminfo->nFields; ++i) {
        if (first[i].field == field) {
            slot = {meminfo, &first[i], field};
            return &first[i];
        }
    }
    return nullptr;
}

int soc_mem_index_max_allowed(int unit, soc_mem_t mem, int index_max) {
    if (!soc_mem_valid(unit, mem)) return 0;
    const soc_mem_info_t *mi = soc_mem_info(unit, mem);
    return index_max >= mi->index_min && index_max <= mi->index_max ? 1 : 0;
}

uint32_t *soc_meminfo_field_get(const soc_mem_info_t *meminfo, const uint32_t *entbuf,
                                soc_field_t field, uint32_t *fldbuf) {
    const soc_field_info_t *f = field_of(meminfo, field);
    if (f != nullptr) field_get(meminfo, f, entbuf, fldbuf);
    return fldbuf;
}

uint32_t *soc_mem_field_get(int unit, soc_mem_t mem, const uint32_t *entbuf, soc_field_t field,
                            uint32_t *fldbuf) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (entbuf == nullptr) _sal_assert("entbuf", __FILE__, __LINE__);
    if (fldbuf == nullptr) _sal_assert("fldbuf", __FILE__, __LINE__);
    if (mi == nullptr || entbuf == nullptr || fldbuf == nullptr) return fldbuf;
    return soc_meminfo_field_get(mi, entbuf, field, fldbuf);
}

int _soc_field_value_fit(const soc_field_info_t *fieldinfo, const uint32_t *value) {
    int len = fieldinfo->len;
    if (len % 32 == 0) return 1;
    return (value[(len - 1) / 32] & ~low_mask(len % 32)) == 0 ? 1 : 0;
}

void soc_meminfo_field_set(const soc_mem_info_t *meminfo, uint32_t *entbuf, soc_field_t field,
                           const uint32_t *fldbuf) {
    const soc_field_info_t *f = field_of(meminfo, field);
    if (f == nullptr) return;
    if (!_soc_field_value_fit(f, fldbuf)) {
        _sal_assert("_soc_field_value_fit(fieldinfo, fldbuf)", __FILE__, __LINE__);
    }
    field_set(meminfo, f, entbuf, fldbuf);
}

void soc_mem_field_set(int unit, soc_mem_t mem, uint32_t *entbuf, soc_field_t field,
                       const uint32_t *fldbuf) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (mi == nullptr) return;
    soc_meminfo_field_set(mi, entbuf, field, fldbuf);
}

uint32_t soc_mem_field32_get(int unit, soc_mem_t mem, const void *entbuf, soc_field_t field) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (entbuf == nullptr) _sal_assert("entbuf", __FILE__, __LINE__);
    if (mi == nullptr || entbuf == nullptr) return 0;
    const soc_field_info_t *f = field_of(mi, field);
    if (f == nullptr) return 0;
    return soc_meminfo_fieldinfo_field32_get(mi, entbuf, f);
}

uint32_t soc_meminfo_fieldinfo_field32_get(const soc_mem_info_t *mi, const void *entbuf,
                                           const soc_field_info_t *f) {
    const uint32_t *e = static_cast<const uint32_t *>(entbuf);
    if (f->len <= 32 && (f->flags & SOCF_LE) && !(mi->flags & SOC_MEM_FLAG_BE)) {
        // The common case: at most two words.
        int wp = f->bp / 32;
        int sh = f->bp % 32;
        uint32_t v = e[wp] >> sh;
        if (sh + f->len > 32) v |= e[wp + 1] << (32 - sh);
        return f->len < 32 ? v & low_mask(f->len) : v;
    }
    uint32_t value[kValueWords] = {};
    field_get(mi, f, e, value);
    return value[0];
}

void soc_mem_field32_set(int unit, soc_mem_t mem, void *entbuf, soc_field_t field, uint32_t value) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (mi == nullptr || entbuf == nullptr) return;
    const soc_field_info_t *f = field_of(mi, field);
    if (f == nullptr) return;
    uint32_t v[kValueWords] = {value};
    if (!_soc_field_value_fit(f, v)) {
        _sal_assert("_soc_field_value_fit(fieldinfo, fldbuf)", __FILE__, __LINE__);
    }
    field_set(mi, f, static_cast<uint32_t *>(entbuf), v);
}

void soc_meminfo_field32_force(const soc_mem_info_t *meminfo, void *entbuf, soc_field_t field,
                               uint32_t value) {
    const soc_field_info_t *f = field_of(meminfo, field);
    if (f == nullptr) return;
    if (f->len > 32) {
        _sal_assert("len <= 32", __FILE__, __LINE__);
        return;
    }
    uint32_t v[kValueWords] = {value & low_mask(f->len)};
    field_set(meminfo, f, static_cast<uint32_t *>(entbuf), v);
}

void soc_mem_field32_force(int unit, soc_mem_t mem, void *entbuf, soc_field_t field,
                           uint32_t value) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (mi == nullptr) return;
    soc_meminfo_field32_force(mi, entbuf, field, value);
}

int soc_mem_field_pbmp_fit(int unit, soc_mem_t mem, soc_field_t field, const pbmp_t *pbmp) {
    if (!soc_mem_valid(unit, mem)) return SOC_E_PARAM;
    const soc_field_info_t *f = soc_mem_fieldinfo_get(soc_mem_info(unit, mem), field);
    if (f == nullptr) return SOC_E_PARAM;
    // The bitmap's words beyond its two count as zero.
    uint32_t v[kValueWords] = {pbmp->pbits[0], pbmp->pbits[1]};
    if ((f->len - 1) / 32 >= kValueWords) return SOC_E_PARAM;
    return _soc_field_value_fit(f, v) ? SOC_E_NONE : SOC_E_PARAM;
}

int soc_mem_field_length(int unit, soc_mem_t mem, soc_field_t field) {
    if (!soc_mem_valid(unit, mem)) return 0;
    const soc_field_info_t *f = soc_mem_fieldinfo_get(soc_mem_info(unit, mem), field);
    return f != nullptr ? f->len : 0;
}

void soc_meminfo_mac_addr_set(const soc_mem_info_t *meminfo, void *entry, soc_field_t field,
                              const uint8_t mac[6]) {
    uint32_t v[kValueWords] = {_shr_get_be32(mac + 2), uint32_t(mac[0]) << 8 | mac[1]};
    soc_meminfo_field_set(meminfo, static_cast<uint32_t *>(entry), field, v);
}

void soc_mem_mac_addr_set(int unit, soc_mem_t mem, void *entry, soc_field_t field,
                          const uint8_t mac[6]) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (mi == nullptr) return;
    soc_meminfo_mac_addr_set(mi, entry, field, mac);
}

void soc_mem_mac_addr_get(int unit, soc_mem_t mem, const void *entry, soc_field_t field,
                          uint8_t mac[6]) {
    uint32_t v[kValueWords] = {};
    soc_mem_field_get(unit, mem, static_cast<const uint32_t *>(entry), field, v);
    mac[0] = static_cast<uint8_t>(v[1] >> 8);
    mac[1] = static_cast<uint8_t>(v[1]);
    _shr_put_be32(mac + 2, v[0]);
}

void soc_mem_ip6_addr_set(int unit, soc_mem_t mem, void *entry, soc_field_t field,
                          const uint8_t ip6[16], int flags) {
    uint32_t v[kValueWords] = {};
    if (flags == SOC_MEM_IP6_UPPER_ONLY) {
        v[0] = _shr_get_be32(ip6 + 4);
        v[1] = _shr_get_be32(ip6);
    } else if (flags == SOC_MEM_IP6_LOWER_ONLY) {
        v[0] = _shr_get_be32(ip6 + 12);
        v[1] = _shr_get_be32(ip6 + 8);
    } else {
        for (int k = 0; k < 4; ++k) v[k] = _shr_get_be32(ip6 + 12 - 4 * k);
    }
    soc_mem_field_set(unit, mem, static_cast<uint32_t *>(entry), field, v);
}

void soc_mem_ip6_addr_get(int unit, soc_mem_t mem, const void *entry, soc_field_t field,
                          uint8_t ip6[16], int flags) {
    uint32_t v[kValueWords] = {};
    soc_mem_field_get(unit, mem, static_cast<const uint32_t *>(entry), field, v);
    if (flags == SOC_MEM_IP6_UPPER_ONLY) {
        _shr_put_be32(ip6 + 4, v[0]);
        _shr_put_be32(ip6, v[1]);
    } else if (flags == SOC_MEM_IP6_LOWER_ONLY) {
        _shr_put_be32(ip6 + 12, v[0]);
        _shr_put_be32(ip6 + 8, v[1]);
    } else {
        for (int k = 0; k < 4; ++k) _shr_put_be32(ip6 + 12 - 4 * k, v[k]);
    }
}

uint32_t *soc_mem_datamask_get(int unit, soc_mem_t mem, uint32_t *buf) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (mi == nullptr) return buf;
    int words = entry_words(mi);
    for (int w = 0; w < words; ++w) buf[w] = 0;
    Words e{buf, words, (mi->flags & SOC_MEM_FLAG_BE) != 0};
    for (int i = 0; i < mi->nFields; ++i) {
        const soc_field_info_t &f = mi->fields[i];
        if (f.flags & SOCF_RES) continue;
        for (int b = f.bp; b < f.bp + f.len; ++b) set_entry_bit(e, b, true);
    }
    return buf;
}

uint32_t soc_mem_addr(int unit, soc_mem_t mem, int blk, int index) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    bool blk_ok = blk >= 0 && blk < SOC_MAX_NUM_BLKS;
    if (!blk_ok) _sal_assert("blk >= 0 && blk < SOC_MAX_NUM_BLKS", __FILE__, __LINE__);
    if (index < 0) _sal_assert("index >= 0", __FILE__, __LINE__);
    if (mi == nullptr) return 0;
    uint32_t addr = mi->base + static_cast<uint32_t>(index) * mi->gran;
    if (blk_ok && ((mi->blocks >> blk) & 1u) && !(mi->flags & SOC_MEM_FLAG_NO_BLK_ADDR)) {
        addr += static_cast<uint32_t>(SOC_CONTROL(unit)->chip_driver->block_info[blk].cmic) << 20;
    }
    return addr;
}

int soc_mem_entry_bits(int unit, soc_mem_t mem) {
    const soc_mem_info_t *mi = valid_info(unit, mem);
    if (mi == nullptr) return 0;
    int bits = 0;
    for (int i = 0; i < mi->nFields; ++i) {
        int top = mi->fields[i].bp + mi->fields[i].len;
        if (top > bits) bits = top;
    }
    return bits;
}
