// The L2 user table layer of the chip family.
#include "soc/l2u.h"

#include <cstring>

#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mem.h"
#include "soc/mem_access.h"

namespace {

constexpr soc_mem_t kMem = L2_USER_ENTRYm;
constexpr int kWords = 5;  // an entry in memory: 20 bytes

// The 60-bit MASK as its low 48 (MAC) and upper 12 (VLAN) bits.
struct l2u_mask_t {
    uint64_t mac;
    uint32_t vlan;
};

uint64_t mac_of(int unit, const void *e, soc_field_t f) {
    uint8_t m[6];
    soc_mem_mac_addr_get(unit, kMem, e, f, m);
    uint64_t v = 0;
    for (uint8_t b : m) v = v << 8 | b;
    return v;
}

l2u_mask_t mask_of(int unit, const void *e) {
    uint32_t w[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(unit, kMem, static_cast<const uint32_t *>(e), MASKf, w);
    return {(uint64_t(w[1] & 0xffffu) << 32) | w[0], (w[1] >> 16) & 0xfffu};
}

uint32_t field(int unit, const void *e, soc_field_t f) {
    return soc_mem_field32_get(unit, kMem, e, f);
}

int index_min(int unit) {
    return soc_mem_info(unit, kMem)->index_min;
}

int index_max(int unit) {
    return SOC_MEM_INDEX_MAX(unit, kMem);
}

bool bad_index(int unit, int index) {
    return index < index_min(unit) || index > index_max(unit);
}

int write_empty(int unit, int index) {
    return soc_mem_write(unit, kMem, COPYNO_ALL, index, soc_mem_info(unit, kMem)->null_entry);
}

// Under the table lock, taken and given around the body.
template <typename F>
int locked(int unit, F body) {
    soc_mem_lock(unit, kMem);
    int rv = body();
    soc_mem_unlock(unit, kMem);
    return rv;
}

}  // namespace

int _soc_mem_cmp_l2u(int unit, const void *ent_a, const void *ent_b) {
    uint32_t ma[SOC_MAX_MEM_WORDS] = {}, mb[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field_get(unit, kMem, static_cast<const uint32_t *>(ent_a), MASKf, ma);
    soc_mem_field_get(unit, kMem, static_cast<const uint32_t *>(ent_b), MASKf, mb);
    for (int w = 0; w < 2; ++w) {
        uint32_t a = w == 0 ? ma[0] : ma[1] & 0x0fffffffu;
        uint32_t b = w == 0 ? mb[0] : mb[1] & 0x0fffffffu;
        if (a != b) return a < b ? -1 : 1;
    }
    uint32_t va = field(unit, ent_a, VLAN_IDf), vb = field(unit, ent_b, VLAN_IDf);
    if (va != vb) return va < vb ? -1 : 1;
    uint8_t a[6], b[6];
    soc_mem_mac_addr_get(unit, kMem, ent_a, MAC_ADDRf, a);
    soc_mem_mac_addr_get(unit, kMem, ent_b, MAC_ADDRf, b);
    return std::memcmp(a, b, 6);
}

int _soc_l2u_overlap_get(int unit, const uint32_t *a, const uint32_t *b) {
    l2u_mask_t ka = mask_of(unit, a), kb = mask_of(unit, b);
    uint64_t mac_mask = ka.mac & kb.mac;
    uint32_t vlan_mask = ka.vlan & kb.vlan;
    if (((field(unit, a, VLAN_IDf) ^ field(unit, b, VLAN_IDf)) & vlan_mask) != 0) return 0;
    if (((mac_of(unit, a, MAC_ADDRf) ^ mac_of(unit, b, MAC_ADDRf)) & mac_mask) != 0) return 0;
    return 1;
}

int soc_l2u_search(int unit, const void *key, void *result, int *index) {
    for (int i = index_min(unit); i <= index_max(unit); ++i) {
        uint32_t e[kWords] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, kMem, COPYNO_ALL, i, e));
        if (field(unit, e, VALIDf) == 0 || _soc_mem_cmp_l2u(unit, key, e) != 0) continue;
        std::memcpy(result, e, sizeof(e));
        *index = i;
        return SOC_E_NONE;
    }
    return SOC_E_NOT_FOUND;
}

int soc_l2u_overlap_check(int unit, const void *entry, int *index) {
    for (int i = index_min(unit); i <= index_max(unit); ++i) {
        uint32_t e[kWords] = {};
        SOC_IF_ERROR_RETURN(soc_mem_read(unit, kMem, COPYNO_ALL, i, e));
        if (field(unit, e, VALIDf) == 0) continue;
        if (_soc_l2u_overlap_get(unit, static_cast<const uint32_t *>(entry), e)) {
            *index = i;
            return SOC_E_EXISTS;
        }
    }
    return SOC_E_NONE;
}

int soc_l2u_insert(int unit, void *entry, int index, int *index_out) {
    if (entry == nullptr || index_out == nullptr) return SOC_E_PARAM;
    if (index != -1 && bad_index(unit, index)) return SOC_E_PARAM;
    return locked(unit, [&] {
        int at = index;
        if (at == -1) {
            uint32_t found[kWords];
            int rv = soc_l2u_search(unit, entry, found, &at);
            if (rv == SOC_E_NONE) {
                *index_out = at;  // the stored entry keeps its data
                return SOC_E_NONE;
            }
            if (rv != SOC_E_NOT_FOUND) return rv;
            // An exact address from the bottom, a masked one from the top.
            const bool exact = mask_of(unit, entry).mac == 0xffffffffffffull;
            const int first = exact ? index_min(unit) : index_max(unit);
            const int step = exact ? 1 : -1;
            at = -1;
            for (int i = first; !bad_index(unit, i); i += step) {
                uint32_t e[kWords] = {};
                SOC_IF_ERROR_RETURN(soc_mem_read(unit, kMem, COPYNO_ALL, i, e));
                if (field(unit, e, VALIDf) == 0) {
                    at = i;
                    break;
                }
            }
            if (at < 0) return SOC_E_FULL;
        }
        SOC_IF_ERROR_RETURN(soc_mem_write(unit, kMem, COPYNO_ALL, at, entry));
        *index_out = at;
        return SOC_E_NONE;
    });
}

int soc_l2u_get(int unit, void *entry, int index) {
    if (entry == nullptr || bad_index(unit, index)) return SOC_E_PARAM;
    return locked(unit, [&] { return soc_mem_read(unit, kMem, COPYNO_ALL, index, entry); });
}

int soc_l2u_delete(int unit, const void *key, int index, int *index_out) {
    if (key == nullptr && index == -1) return SOC_E_PARAM;
    return locked(unit, [&] {
        int at = index;
        if (at == -1) {
            uint32_t found[kWords];
            SOC_IF_ERROR_RETURN(soc_l2u_search(unit, key, found, &at));
        } else if (bad_index(unit, at)) {
            return SOC_E_PARAM;
        }
        SOC_IF_ERROR_RETURN(write_empty(unit, at));
        if (index_out != nullptr) *index_out = at;
        return SOC_E_NONE;
    });
}

int soc_l2u_delete_by_key(int unit, const l2u_key_t *key) {
    if (key == nullptr) return SOC_E_PARAM;
    uint64_t mac = 0;
    for (uint8_t b : key->mac) mac = mac << 8 | b;
    return locked(unit, [&] {
        for (int i = index_min(unit); i <= index_max(unit); ++i) {
            uint32_t e[kWords] = {};
            SOC_IF_ERROR_RETURN(soc_mem_read(unit, kMem, COPYNO_ALL, i, e));
            if (field(unit, e, VALIDf) == 0) continue;
            if ((key->flags & L2U_KEY_MAC) && mac_of(unit, e, MAC_ADDRf) != mac) continue;
            if ((key->flags & L2U_KEY_VLAN) && field(unit, e, VLAN_IDf) != uint32_t(key->vlan)) {
                continue;
            }
            if ((key->flags & L2U_KEY_PORT) && field(unit, e, PORT_TGIDf) != uint32_t(key->port)) {
                continue;
            }
            if ((key->flags & L2U_KEY_MODID) &&
                field(unit, e, MODULE_IDf) != uint32_t(key->modid)) {
                continue;
            }
            SOC_IF_ERROR_RETURN(write_empty(unit, i));
        }
        return SOC_E_NONE;
    });
}

int soc_l2u_delete_all(int unit) {
    return locked(unit, [&] {
        for (int i = index_min(unit); i <= index_max(unit); ++i) {
            SOC_IF_ERROR_RETURN(write_empty(unit, i));
        }
        return SOC_E_NONE;
    });
}
