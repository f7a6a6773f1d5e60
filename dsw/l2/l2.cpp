// The L2 module layer: initialisation, detach and clear, addresses, the application callbacks and
// the change-notification thread they need, the age timer, freeze and thaw, the BPDU addresses,
// the delete-by frame, native ports and the key dump.
#include "dsw/l2/l2.h"

#include <cstring>

#include "dsw/records.h"
#include "dsw/stk.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/misc.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l2x.h"
#include "soc/mem_access.h"
#include "soc/property.h"

const char *const dsw_l2_flags_str[] = {
    "SrcCOS", "SrcDisc", "DestDisc", "CopyCPU",  "L3Lkup",   "Static", "Hit",    "Trunk",
    "Mcast",  "RplDyn",  "SrcHit",   "DestHit",  "RTrunk",   "Mirror", "SetPri", "RemoteLookup",
    "Native", "Move",    "FrNative", "ToNative", "MovePort", "LclCPU"};
const int dsw_l2_flags_count = int(sizeof(dsw_l2_flags_str) / sizeof(dsw_l2_flags_str[0]));

int _dsw_l2_init_state[DSW_MAX_CHIP_UNITS];
_dsw_l2_callback_table_t l2_callback_table[DSW_MAX_CHIP_UNITS];

namespace {

constexpr uint32_t kStartedHere = 0x1;  // l2_callback_table flags: notification started here
constexpr int kForever = -1;

int state_check(int unit) {
    if (unit < 0 || unit >= DSW_MAX_CHIP_UNITS || _dsw_l2_init_state[unit] == 0) {
        return SOC_E_INIT;
    }
    return SOC_E_NONE;
}

#define L2_INIT_CHECK(unit) SOC_IF_ERROR_RETURN(state_check(unit))

const soc_functions_t *chip_funs(int unit) {
    return SOC_CONTROL(unit)->chip_funs;
}

// "dsw_l2_lock" of the unit, made on first use; -2 when it cannot be made.
int cb_lock_take(int unit) {
    _dsw_l2_callback_table_t &t = l2_callback_table[unit];
    if (t.lock == nullptr) {
        t.lock = sal_mutex_create("dsw_l2_lock");
        if (t.lock == nullptr) return SOC_E_MEMORY;
    }
    sal_mutex_take(t.lock, kForever);
    return SOC_E_NONE;
}

void cb_lock_give(int unit) {
    sal_mutex_give(l2_callback_table[unit].lock);
}

int age_timer_set_locked(int unit, int age, int enable) {
    soc_mem_lock(unit, ARLm);
    const int rv = chip_funs(unit)->age_timer_set(unit, age, enable);
    soc_mem_unlock(unit, ARLm);
    return rv;
}

// Every BPDU slot gets 01:80:C2:00:00:00.
int _dsw_l2_bpdu_init(int unit) {
    static const uint8_t kBpdu[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x00};
    const int count = dsw_l2_bpdu_count(unit);
    for (int i = 0; i < count; ++i) SOC_IF_ERROR_RETURN(soc_bpdu_addr_set(unit, i, kBpdu));
    return SOC_E_NONE;
}

// Freeze, the delete, thaw: the thaw runs whatever the delete gave.
template <typename Delete>
int delete_by_frame(int unit, Delete del) {
    L2_INIT_CHECK(unit);
    SOC_IF_ERROR_RETURN(dsw_l2_addr_freeze(unit));
    const int rv = del();
    const int thaw = dsw_l2_addr_thaw(unit);
    return rv != SOC_E_NONE ? rv : thaw;
}

}  // namespace

int dsw_esw_l2_init(int unit) {
    if (unit < 0 || unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    _dsw_l2_init_state[unit] = 0;
    SOC_IF_ERROR_RETURN(chip_funs(unit)->age_timer_set(unit, 0, 0));
    (void)dsw_l2_detach(unit);
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l2_init>(unit));
    // The BPDU slots, the cache and the learn limits: a chip without them answers -16.
    const auto tolerated = [](int rv) { return rv >= 0 || rv == SOC_E_UNAVAIL; };
    int rv = _dsw_l2_bpdu_init(unit);
    if (!tolerated(rv)) return rv;
    rv = dsw_l2_cache_init(unit);
    if (!tolerated(rv)) return rv;
    rv = _dsw_l2_learn_limit_init(unit);
    if (!tolerated(rv)) return rv;
    _dsw_l2_init_state[unit] = 1;
    return SOC_E_NONE;
}

int dsw_esw_l2_detach(int unit) {
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l2_term>(unit));
    _dsw_l2_init_state[unit] = 0;
    return SOC_E_NONE;
}

int dsw_esw_l2_clear(int unit) {
    if (unit < 0 || unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    (void)dsw_l2_detach(unit);
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_l2_init>(unit));
    _dsw_l2_callback_table_t &t = l2_callback_table[unit];
    if (t.flags & kStartedHere) SOC_IF_ERROR_RETURN(soc_l2x_stop(unit));
    t.count = 0;
    t.flags = 0;
    std::memset(t.entries, 0, sizeof(t.entries));
    _dsw_l2_init_state[unit] = 1;
    return SOC_E_NONE;
}

int dsw_esw_l2_addr_add(int unit, dsw_l2_addr_t *l2addr) {
    L2_INIT_CHECK(unit);
    if (l2addr == nullptr) return SOC_E_PARAM;
    if (l2addr->flags & DSW_L2_LOCAL_CPU) {
        l2addr->port = SOC_INFO(unit).cmic_port;
        SOC_IF_ERROR_RETURN(dsw_stk_modid_get(unit, &l2addr->modid));
    }
    const int rv = _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_add>(unit, l2addr);
    return rv < 0 ? rv : SOC_E_NONE;
}

int dsw_esw_l2_addr_delete(int unit, dsw_mac_t mac, dsw_vlan_t vid) {
    L2_INIT_CHECK(unit);
    return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete>(unit, mac, vid);
}

int dsw_esw_l2_addr_get(int unit, dsw_mac_t mac, dsw_vlan_t vid, dsw_l2_addr_t *l2addr) {
    L2_INIT_CHECK(unit);
    return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_get>(unit, mac, vid, l2addr);
}

int dsw_esw_l2_addr_delete_by_port(int unit, int mod, int port, uint32_t flags) {
    return delete_by_frame(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete_by_port>(unit, mod, port, flags);
    });
}

int dsw_esw_l2_addr_delete_by_mac(int unit, dsw_mac_t mac, uint32_t flags) {
    return delete_by_frame(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete_by_mac>(unit, mac, flags);
    });
}

int dsw_esw_l2_addr_delete_by_vlan(int unit, dsw_vlan_t vid, uint32_t flags) {
    return delete_by_frame(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete_by_vlan>(unit, vid, flags);
    });
}

int dsw_esw_l2_addr_delete_by_trunk(int unit, int tid, uint32_t flags) {
    return delete_by_frame(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete_by_trunk>(unit, tid, flags);
    });
}

int dsw_esw_l2_addr_delete_by_mac_port(int unit, dsw_mac_t mac, int mod, int port, uint32_t flags) {
    return delete_by_frame(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete_by_mac_port>(unit, mac, mod, port,
                                                                           flags);
    });
}

int dsw_esw_l2_addr_delete_by_vlan_port(int unit, dsw_vlan_t vid, int mod, int port,
                                        uint32_t flags) {
    return delete_by_frame(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete_by_vlan_port>(unit, vid, mod, port,
                                                                            flags);
    });
}

int dsw_esw_l2_addr_delete_by_vlan_trunk(int unit, dsw_vlan_t vid, int tid, uint32_t flags) {
    return delete_by_frame(unit, [&] {
        return _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_delete_by_vlan_trunk>(unit, vid, tid, flags);
    });
}

int dsw_esw_l2_port_native(int unit, int modid, int port) {
    L2_INIT_CHECK(unit);
    int count = 0, first = 0;
    if (dsw_stk_modid_count(unit, &count) < 0) {
        soc_cm_debug(DK_CM_WARN, "p native u %d. num modid get failed\n", unit);
        return 0;
    }
    if (dsw_stk_modid_get(unit, &first) < 0) {
        soc_cm_debug(DK_CM_WARN, "p native u %d. failed\n", unit);
        return 0;
    }
    if (count == 0 || modid < first || modid > first + count - 1) return 0;
    // A bit outside the unit's 64 port bits names no port of it.
    const long bit = long(port) + 32L * (modid - first);
    if (bit < 0 || bit > 63) return 0;
    const pbmp_t &stack = SOC_INFO(unit).st.bitmap;
    return (stack.pbits[bit / 32] >> (bit % 32)) & 1u ? 0 : 1;
}

int dsw_esw_l2_addr_register(int unit, dsw_l2_addr_callback_t fn, void *user_data) {
    L2_INIT_CHECK(unit);
    SOC_IF_ERROR_RETURN(
        _mdsw_call<&mdsw_driver_t::mdsw_l2_addr_register>(unit, _dsw_l2_change_dispatch, nullptr));
    SOC_IF_ERROR_RETURN(cb_lock_take(unit));
    _dsw_l2_callback_table_t &t = l2_callback_table[unit];
    if (!soc_l2x_running(unit, nullptr, nullptr)) {
        const int interval = soc_property_get(unit, "l2xmsg_thread_usec", 3000000);
        const int rv = soc_l2x_start(unit, 0, interval);
        if (rv < 0 && rv != SOC_E_UNAVAIL) {
            (void)_mdsw_call<&mdsw_driver_t::mdsw_l2_addr_unregister>(unit, _dsw_l2_change_dispatch,
                                                                      nullptr);
            cb_lock_give(unit);
            return rv;
        }
        t.flags |= kStartedHere;
    }
    for (const _dsw_l2_cb_entry_t &e : t.entries) {
        if (e.fn == fn && e.user_data == user_data) {
            cb_lock_give(unit);
            return SOC_E_NONE;
        }
    }
    int rv = SOC_E_RESOURCE;
    for (_dsw_l2_cb_entry_t &e : t.entries) {
        if (e.fn == nullptr) {
            e.fn = fn;
            e.user_data = user_data;
            ++t.count;
            rv = SOC_E_NONE;
            break;
        }
    }
    cb_lock_give(unit);
    return rv;
}

int dsw_esw_l2_addr_unregister(int unit, dsw_l2_addr_callback_t fn, void *user_data) {
    L2_INIT_CHECK(unit);
    SOC_IF_ERROR_RETURN(cb_lock_take(unit));
    _dsw_l2_callback_table_t &t = l2_callback_table[unit];
    int rv = SOC_E_NONE;
    for (_dsw_l2_cb_entry_t &e : t.entries) {
        if (e.fn == nullptr || e.fn != fn || e.user_data != user_data) continue;
        e.fn = nullptr;
        e.user_data = nullptr;
        if (--t.count == 0) {
            (void)_mdsw_call<&mdsw_driver_t::mdsw_l2_addr_unregister>(unit, _dsw_l2_change_dispatch,
                                                                      nullptr);
            if (t.flags & kStartedHere) {
                // From a callback on the notification thread this only asks it to end.
                rv = soc_l2x_stop(unit);
                t.flags &= ~kStartedHere;
            }
        }
    }
    cb_lock_give(unit);
    return rv;
}

void _dsw_l2_change_dispatch(int unit, dsw_l2_addr_t *l2addr, int insert, void *) {
    _dsw_l2_callback_table_t &t = l2_callback_table[unit];
    if (t.lock == nullptr) return;
    sal_mutex_take(t.lock, kForever);
    // Each slot is read as it is reached: a callback may register or unregister (the lock is
    // recursive).
    for (int i = 0; i < DSW_L2_CB_MAX; ++i) {
        const dsw_l2_addr_callback_t fn = t.entries[i].fn;
        void *const data = t.entries[i].user_data;
        if (fn != nullptr) fn(unit, l2addr, insert, data);
    }
    sal_mutex_give(t.lock);
}

int dsw_esw_l2_age_timer_set(int unit, int age_seconds) {
    L2_INIT_CHECK(unit);
    int max = 0;
    SOC_IF_ERROR_RETURN(chip_funs(unit)->age_timer_max_get(unit, &max));
    if (age_seconds < 0 || age_seconds > max) return SOC_E_PARAM;
    return age_timer_set_locked(unit, age_seconds, age_seconds != 0 ? 1 : 0);
}

int dsw_esw_l2_age_timer_get(int unit, int *age_seconds) {
    L2_INIT_CHECK(unit);
    if (age_seconds == nullptr) return SOC_E_PARAM;
    int age = 0, enabled = 0;
    soc_mem_lock(unit, ARLm);
    const int rv = chip_funs(unit)->age_timer_get(unit, &age, &enabled);
    soc_mem_unlock(unit, ARLm);
    if (rv < 0) return rv;
    *age_seconds = enabled ? age : 0;
    return SOC_E_NONE;
}

int dsw_esw_l2_addr_freeze(int unit) {
    L2_INIT_CHECK(unit);
    if (!soc_feature(unit, soc_feature_arl_hashed)) return SOC_E_UNAVAIL;
    return soc_l2x_freeze(unit);
}

int dsw_esw_l2_addr_thaw(int unit) {
    L2_INIT_CHECK(unit);
    if (!soc_feature(unit, soc_feature_arl_hashed)) return SOC_E_UNAVAIL;
    return soc_l2x_thaw(unit);
}

int dsw_esw_l2_bpdu_count(int unit) {
    if (!_dsw_chip_unit(unit)) return 0;
    return (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) ? 6 : 0;
}

namespace {

int bpdu_check(int unit, int index) {
    L2_INIT_CHECK(unit);
    const int count = dsw_l2_bpdu_count(unit);
    if (count == 0) return SOC_E_UNAVAIL;
    if (index < 0 || index >= count) return SOC_E_PARAM;
    return SOC_E_NONE;
}

}  // namespace

int dsw_esw_l2_bpdu_set(int unit, int index, dsw_mac_t mac) {
    SOC_IF_ERROR_RETURN(bpdu_check(unit, index));
    return soc_bpdu_addr_set(unit, index, mac);
}

int dsw_esw_l2_bpdu_get(int unit, int index, dsw_mac_t mac) {
    SOC_IF_ERROR_RETURN(bpdu_check(unit, index));
    return soc_bpdu_addr_get(unit, index, mac);
}

int dsw_esw_l2_key_dump(int, const char *pfx, dsw_l2_addr_t *entry, const char *sfx) {
    soc_cm_print("l2: %sVLAN=0x%03x MAC=0x%02x%02x%02x%02x%02x%02x%s", pfx, entry->vid,
                 entry->mac[0], entry->mac[1], entry->mac[2], entry->mac[3], entry->mac[4],
                 entry->mac[5], sfx);
    return SOC_E_NONE;
}

int dsw_esw_l2_conflict_get(int unit, dsw_l2_addr_t *addr, dsw_l2_addr_t *cf_array, int cf_max,
                            int *cf_count) {
    L2_INIT_CHECK(unit);
    const int rv =
        _mdsw_call<&mdsw_driver_t::mdsw_l2_conflict_get>(unit, addr, cf_array, cf_max, cf_count);
    return rv < 0 ? rv : SOC_E_NONE;
}

// L2 tunnels are not offered by this chip family.
int dsw_esw_l2_tunnel_add(int, dsw_mac_t, dsw_vlan_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_l2_tunnel_delete(int, dsw_mac_t, dsw_vlan_t) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_l2_tunnel_delete_all(int) {
    return SOC_E_UNAVAIL;
}

int _dsw_l2_entry_start(int unit, soc_mem_t mem, uint32_t *entry, const uint8_t *mac,
                        dsw_vlan_t vlan, int prio) {
    if (vlan > 4095) return SOC_E_PARAM;
    if (prio < 0 || prio > 7) return SOC_E_PARAM;
    std::memset(entry, 0, sizeof(uint32_t) * SOC_MEM_WORDS(unit, mem));
    soc_mem_field32_set(unit, mem, entry, VALIDf, 1);
    soc_mem_mac_addr_set(unit, mem, entry, MAC_ADDRf, mac);
    soc_mem_field32_set(unit, mem, entry, VLAN_IDf, vlan);
    soc_mem_field32_set(unit, mem, entry, PRIf, uint32_t(prio));
    return SOC_E_NONE;
}

void _dsw_l2_flags_put(int unit, soc_mem_t mem, uint32_t *entry, const _dsw_l2_flag_field_t *map,
                       int count, uint32_t flags) {
    for (int i = 0; i < count; ++i) {
        if (flags & map[i].flag) soc_mem_field32_set(unit, mem, entry, map[i].field, 1);
    }
}

uint32_t _dsw_l2_flags_take(int unit, soc_mem_t mem, const uint32_t *entry,
                            const _dsw_l2_flag_field_t *map, int count) {
    uint32_t flags = 0;
    for (int i = 0; i < count; ++i) {
        if (soc_mem_field32_get(unit, mem, entry, map[i].field)) flags |= map[i].flag;
    }
    return flags;
}

int _dsw_l2_dest_put(int unit, soc_mem_t mem, uint32_t *entry, int modid, int port) {
    int mod = modid, p = port;
    SOC_IF_ERROR_RETURN(dsw_stk_modmap_map(unit, DSW_STK_MODMAP_SET, modid, port, &mod, &p));
    const soc_info_t &si = SOC_INFO(unit);
    if (mod < 0 || mod > si.modid_max) return SOC_E_BADID;
    if (p < 0 || p > si.port_addr_max) return SOC_E_PORT;
    soc_mem_field32_set(unit, mem, entry, MODULE_IDf, uint32_t(mod));
    soc_mem_field32_set(unit, mem, entry, PORT_TGIDf, uint32_t(p));
    return SOC_E_NONE;
}
