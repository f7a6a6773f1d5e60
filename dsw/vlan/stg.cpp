// Spanning-tree groups, module layer: ids, membership lists of VLANs, the default group, argument
// checks and the configuration lock; the chip work goes through chip-family slots 31 to 33 and
// the VLAN slots 25 and 26.
#include "dsw/vlan/stg.h"

#include <algorithm>

#include "dsw/debug.h"
#include "dsw/init.h"
#include "dsw/port/port.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/shared/sort.h"
#include "soc/chip_family.h"
#include "soc/feature.h"

dsw_stg_unit_info_t dsw_stg_info[DSW_MAX_CHIP_UNITS];

namespace {

constexpr int kVlanIds = 4096;

dsw_stg_unit_info_t &info(int unit) {
    return dsw_stg_info[unit];
}

int unit_check(int unit) {
    if (!_dsw_chip_unit(unit) || unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    return SOC_E_NONE;
}

int init_check(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    return info(unit).init ? SOC_E_NONE : SOC_E_INIT;
}

// Checks of the group id against 0..stg_max (after the unit and init checks).
int id_check(int unit, int stg) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return stg < 0 || stg > info(unit).stg_max ? SOC_E_BADID : SOC_E_NONE;
}

bool exists(int unit, int stg) {
    const dsw_stg_unit_info_t &si = info(unit);
    return stg >= 0 && stg <= si.stg_max && ((si.stg_bitmap[stg / 32] >> (stg % 32)) & 1u) != 0;
}

void mark(int unit, int stg, bool on) {
    uint32_t &w = info(unit).stg_bitmap[stg / 32];
    if (on) {
        w |= 1u << (stg % 32);
    } else {
        w &= ~(1u << (stg % 32));
    }
}

void list_link(int unit, int stg, dsw_vlan_t vid) {
    dsw_stg_unit_info_t &si = info(unit);
    si.vlan_next[vid] = si.vlan_first[stg];
    si.vlan_first[stg] = vid;
}

// Unlinks every occurrence of the VLAN from the group's list.
void list_unlink(int unit, int stg, dsw_vlan_t vid) {
    dsw_stg_unit_info_t &si = info(unit);
    if (vid == 0) {
        _sal_assert("vid != 0", "stg", __LINE__);
        return;
    }
    uint16_t *link = &si.vlan_first[stg];
    while (*link != 0) {
        if (*link == vid) {
            *link = si.vlan_next[vid];
            si.vlan_next[vid] = 0;
        } else {
            link = &si.vlan_next[*link];
        }
    }
}

int vlan_stg_get(int unit, dsw_vlan_t vid, int *stg) {
    return _mdsw_call<&mdsw_driver_t::mdsw_vlan_stg_get>(unit, vid, stg);
}
int vlan_stg_set(int unit, dsw_vlan_t vid, int stg) {
    return _mdsw_call<&mdsw_driver_t::mdsw_vlan_stg_set>(unit, vid, stg);
}

// The VLAN joins the group (lock held).
int vlan_join(int unit, int stg, dsw_vlan_t vid) {
    if (!exists(unit, stg)) return SOC_E_NOT_FOUND;
    int old = 0;
    SOC_IF_ERROR_RETURN(vlan_stg_get(unit, vid, &old));
    const bool lists = info(unit).stg_table >= 0;
    if (lists && old >= 0 && old <= info(unit).stg_max) list_unlink(unit, old, vid);
    SOC_IF_ERROR_RETURN(vlan_stg_set(unit, vid, stg));
    if (lists) list_link(unit, stg, vid);
    return SOC_E_NONE;
}

// The VLAN leaves the group for the default group, or for none when it is being destroyed.
int vlan_leave(int unit, int stg, dsw_vlan_t vid, bool destroy) {
    if (!exists(unit, stg)) return SOC_E_NOT_FOUND;
    int cur = 0;
    SOC_IF_ERROR_RETURN(vlan_stg_get(unit, vid, &cur));
    if (cur != stg) return SOC_E_NOT_FOUND;
    const dsw_stg_unit_info_t &si = info(unit);
    SOC_IF_ERROR_RETURN(vlan_stg_set(unit, vid, si.stg_default));
    if (si.stg_table >= 0) {
        list_unlink(unit, stg, vid);
        if (!destroy) list_link(unit, si.stg_default, vid);
    }
    return SOC_E_NONE;
}

// The port core's untagged-data update for every port but the CPU port.
int untagged_update(int unit) {
    pbmp_t ports = SOC_INFO(unit).all.bitmap;
    for (int w = 0; w < SHR_PBMP_WORD_MAX; ++w)
        ports.pbits[w] &= ~SOC_INFO(unit).cmic_bitmap.pbits[w];
    return _dsw_port_untagged_data_update(unit, ports);
}

int vlan_args_check(int unit, int stg, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(id_check(unit, stg));
    return vid == 0 || vid >= kVlanIds ? SOC_E_BADID : SOC_E_NONE;
}

int stp_port_check(int unit, int port) {
    return port < 0 || port >= DSW_PORT_COUNT || !SOC_PORT_VALID(unit, port) ? SOC_E_PORT
                                                                             : SOC_E_NONE;
}

int vid_compar(const void *a, const void *b) {
    const uint16_t x = *static_cast<const uint16_t *>(a);
    const uint16_t y = *static_cast<const uint16_t *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

template <typename T>
T *alloc_zeroed(T *&p, size_t count, const char *tag) {
    if (p == nullptr) p = static_cast<T *>(sal_alloc(unsigned(count * sizeof(T)), tag));
    return p;
}

}  // namespace

int _dsw_stg_stp_translate(int, int state, int *code) {
    static constexpr int kCodes[] = {0, 1, 1, 2, 3};
    if (state < 0 || state > DSW_STG_STP_FORWARD) return SOC_E_PARAM;
    *code = kCodes[state];
    return SOC_E_NONE;
}

int _dsw_stg_pvp_translate(int, int code, int *state) {
    static constexpr int kStates[] = {DSW_STG_STP_DISABLE, DSW_STG_STP_BLOCK, DSW_STG_STP_LEARN,
                                      DSW_STG_STP_FORWARD};
    if (state == nullptr) return SOC_E_PARAM;
    if (code < 0 || code > 3) return SOC_E_INTERNAL;
    *state = kStates[code];
    return SOC_E_NONE;
}

int dsw_esw_stg_init(int unit) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    dsw_stg_unit_info_t &si = info(unit);
    si.stg_table = soc_feature(unit, soc_feature_stg_zir) ? STG_TABm : soc_mem_t(-1);
    si.stg_min = 1;
    si.stg_max = si.stg_table >= 0 ? SOC_MEM_INDEX_MAX(unit, si.stg_table) : 1;
    const size_t words = size_t(si.stg_max + 32) / 32;
    alloc_zeroed(si.stg_bitmap, words, "STG-bitmap");
    alloc_zeroed(si.vlan_first, size_t(si.stg_max) + 1, "STG-vfirst");
    alloc_zeroed(si.vlan_next, kVlanIds, "STG-vnext");
    if (si.stg_bitmap == nullptr || si.vlan_first == nullptr || si.vlan_next == nullptr) {
        return SOC_E_MEMORY;
    }
    std::fill_n(si.stg_bitmap, words, 0u);
    std::fill_n(si.vlan_first, size_t(si.stg_max) + 1, uint16_t(0));
    std::fill_n(si.vlan_next, kVlanIds, uint16_t(0));
    si.stg_count = 0;
    si.stg_default = 1;
    si.init = 1;
    if (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) {
        SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_stg_stp_init>(unit, 0));
        mark(unit, 0, true);
    }
    SOC_IF_ERROR_RETURN(dsw_stg_create_id(unit, si.stg_default));
    if (si.stg_table >= 0) list_link(unit, si.stg_default, 1);
    return SOC_E_NONE;
}

int dsw_esw_stg_clear(int unit) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    _dsw_config_locked(unit, [&] {
        for (int stg = info(unit).stg_min; stg <= info(unit).stg_max; ++stg) {
            dsw_stg_destroy(unit, stg);  // results ignored: absent groups and the default
        }
        return SOC_E_NONE;
    });
    return dsw_stg_init(unit);
}

int dsw_esw_stg_create_id(int unit, int stg) {
    SOC_IF_ERROR_RETURN(id_check(unit, stg));
    return _dsw_config_locked(unit, [&] {
        if (exists(unit, stg)) return SOC_E_EXISTS;
        const int rv = _mdsw_call<&mdsw_driver_t::mdsw_stg_stp_init>(unit, stg);
        if (rv >= 0) {
            mark(unit, stg, true);
            ++info(unit).stg_count;
        }
        return rv;
    });
}

int dsw_esw_stg_create(int unit, int *stg_ptr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(unit, [&] {
        const dsw_stg_unit_info_t &si = info(unit);
        for (int stg = si.stg_min; stg <= si.stg_max; ++stg) {
            if (exists(unit, stg)) continue;
            const int rv = dsw_stg_create_id(unit, stg);
            *stg_ptr = stg;
            return rv;
        }
        return SOC_E_FULL;
    });
}

int dsw_esw_stg_destroy(int unit, int stg) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    if (stg < info(unit).stg_min || stg > info(unit).stg_max) return SOC_E_BADID;
    return _dsw_config_locked(unit, [&] {
        if (stg == info(unit).stg_default) return SOC_E_NOT_FOUND;
        SOC_IF_ERROR_RETURN(dsw_stg_vlan_remove_all(unit, stg));
        mark(unit, stg, false);
        --info(unit).stg_count;
        return SOC_E_NONE;
    });
}

int dsw_esw_stg_list(int unit, int **list, int *count) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    return _dsw_config_locked(unit, [&] {
        const dsw_stg_unit_info_t &si = info(unit);
        *list = nullptr;
        *count = 0;
        if (si.stg_count == 0) return SOC_E_NONE;
        int *out =
            static_cast<int *>(sal_alloc(unsigned(si.stg_count * sizeof(int)), "dsw_stg_list"));
        if (out == nullptr) return SOC_E_MEMORY;
        int n = 0;
        for (int stg = si.stg_min; stg <= si.stg_max && n < si.stg_count; ++stg) {
            if (exists(unit, stg)) out[n++] = stg;
        }
        *list = out;
        *count = si.stg_count;
        return SOC_E_NONE;
    });
}

int dsw_esw_stg_list_destroy(int, int *list, int) {
    if (list != nullptr) sal_free(list);
    return SOC_E_NONE;
}

int dsw_esw_stg_default_get(int unit, int *stg_ptr) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    *stg_ptr = info(unit).stg_default;
    return SOC_E_NONE;
}

int dsw_esw_stg_default_set(int unit, int stg) {
    SOC_IF_ERROR_RETURN(id_check(unit, stg));
    return _dsw_config_locked(unit, [&] {
        if (!exists(unit, stg)) return SOC_E_NOT_FOUND;
        info(unit).stg_default = stg;
        return SOC_E_NONE;
    });
}

int dsw_esw_stg_vlan_add(int unit, int stg, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(vlan_args_check(unit, stg, vid));
    return _dsw_config_locked(unit, [&] {
        SOC_IF_ERROR_RETURN(vlan_join(unit, stg, vid));
        return untagged_update(unit);
    });
}

int dsw_esw_stg_vlan_remove(int unit, int stg, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(vlan_args_check(unit, stg, vid));
    return _dsw_config_locked(unit, [&] {
        SOC_IF_ERROR_RETURN(vlan_leave(unit, stg, vid, false));
        return untagged_update(unit);
    });
}

int _dsw_stg_vlan_destroy(int unit, int stg, dsw_vlan_t vid) {
    SOC_IF_ERROR_RETURN(vlan_args_check(unit, stg, vid));
    return _dsw_config_locked(unit, [&] {
        SOC_IF_ERROR_RETURN(vlan_leave(unit, stg, vid, true));
        return untagged_update(unit);
    });
}

int dsw_esw_stg_vlan_remove_all(int unit, int stg) {
    SOC_IF_ERROR_RETURN(id_check(unit, stg));
    return _dsw_config_locked(unit, [&] {
        dsw_stg_unit_info_t &si = info(unit);
        if (stg == si.stg_default) return SOC_E_NONE;
        if (!exists(unit, stg)) return SOC_E_NOT_FOUND;
        while (si.vlan_first[stg] != 0) {
            const dsw_vlan_t vid = si.vlan_first[stg];
            SOC_IF_ERROR_RETURN(vlan_leave(unit, stg, vid, false));
            SOC_IF_ERROR_RETURN(vlan_join(unit, si.stg_default, vid));
        }
        return untagged_update(unit);
    });
}

int dsw_esw_stg_vlan_list(int unit, int stg, dsw_vlan_t **list, int *count) {
    SOC_IF_ERROR_RETURN(id_check(unit, stg));
    int n = 0;
    dsw_vlan_t *out = nullptr;
    const int rv = _dsw_config_locked(unit, [&] {
        *list = nullptr;
        *count = 0;
        if (!exists(unit, stg)) return SOC_E_NOT_FOUND;
        const dsw_stg_unit_info_t &si = info(unit);
        if (si.stg_table < 0) {
            n = kVlanIds;
        } else {
            for (uint16_t v = si.vlan_first[stg]; v != 0; v = si.vlan_next[v]) ++n;
        }
        if (n == 0) return SOC_E_NONE;
        out = static_cast<dsw_vlan_t *>(
            sal_alloc(unsigned(n * sizeof(dsw_vlan_t)), "dsw_stg_vlan_list"));
        if (out == nullptr) return SOC_E_MEMORY;
        int i = 0;
        if (si.stg_table < 0) {
            for (; i < n; ++i) out[i] = dsw_vlan_t(i);
        } else {
            for (uint16_t v = si.vlan_first[stg]; v != 0; v = si.vlan_next[v]) out[i++] = v;
        }
        return SOC_E_NONE;
    });
    if (rv < 0 || out == nullptr) return rv;
    _shr_sort(out, n, sizeof(dsw_vlan_t), vid_compar);
    *list = out;
    *count = n;
    return SOC_E_NONE;
}

int dsw_esw_stg_vlan_list_destroy(int, dsw_vlan_t *list, int) {
    if (list != nullptr) sal_free(list);
    return SOC_E_NONE;
}

int dsw_esw_stg_stp_set(int unit, int stg, int port, int stp_state) {
    SOC_IF_ERROR_RETURN(id_check(unit, stg));
    SOC_IF_ERROR_RETURN(stp_port_check(unit, port));
    int code = 0;
    SOC_IF_ERROR_RETURN(_dsw_stg_stp_translate(unit, stp_state, &code));
    return _dsw_config_locked(unit, [&] {
        if (!exists(unit, stg)) return SOC_E_NOT_FOUND;
        // This chip has no per-VLAN spanning-tree masks to follow the state.
        return _mdsw_call<&mdsw_driver_t::mdsw_stg_stp_set>(unit, stg, port, stp_state);
    });
}

int dsw_esw_stg_stp_get(int unit, int stg, int port, int *stp_state) {
    SOC_IF_ERROR_RETURN(id_check(unit, stg));
    SOC_IF_ERROR_RETURN(stp_port_check(unit, port));
    return _dsw_config_locked(unit, [&] {
        if (!exists(unit, stg)) return SOC_E_NOT_FOUND;
        return _mdsw_call<&mdsw_driver_t::mdsw_stg_stp_get>(unit, stg, port, stp_state);
    });
}

int dsw_esw_stg_count_get(int unit, int *max_stg) {
    SOC_IF_ERROR_RETURN(init_check(unit));
    *max_stg = info(unit).stg_max;
    return SOC_E_NONE;
}

int _dsw_stg_map_check(int unit, int stg, dsw_vlan_t vid) {
    if (init_check(unit) < 0 || !exists(unit, stg) || info(unit).stg_table < 0) return 0;
    for (uint16_t v = info(unit).vlan_first[stg]; v != 0; v = info(unit).vlan_next[v]) {
        if (v == vid) return 1;
    }
    return 0;
}
