// The stacking module: its initialisation, the stack ports with their flags, the update sequence
// that other modules need when the stack ports change (port records, VLANs, L2 multicast, IP
// multicast, then the applications' callbacks), and the stack mode. SL stacking cannot be enabled
// on this chip family, and the module-map groups and fabric-module mappings are not offered.
#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/l2/mcast.h"
#include "dsw/port/port.h"
#include "dsw/stk.h"
#include "dsw/vlan/vlan.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/reg.h"

namespace {

constexpr uint32_t kZirSwitchFamilies = 0x3ff374;
constexpr uint32_t kSlMode = 8;  // the chip-access-core flag of SL stacking mode
constexpr int kForward = 4;

struct stk_cb_node {
    stk_cb_node *next;
    dsw_stk_update_cb_t cb;
    void *cookie;
};

sal_mutex_id dsw_esw_lock;
stk_cb_node *cb_head;
stk_cb_node *cb_tail;
uint32_t sl_mode_flags[DSW_MAX_CHIP_UNITS];

int unit_check(int unit) {
    return _dsw_chip_unit(unit) && unit < DSW_MAX_CHIP_UNITS && dsw_unit_local(unit) ? SOC_E_NONE
                                                                                     : SOC_E_UNIT;
}

int lock_create() {
    if (dsw_esw_lock == nullptr) dsw_esw_lock = sal_mutex_create("dsw_esw_lock");
    return dsw_esw_lock == nullptr ? SOC_E_MEMORY : SOC_E_NONE;
}

template <typename F>
int locked(F op) {
    sal_mutex_take(dsw_esw_lock, -1);
    const int rv = op();
    sal_mutex_give(dsw_esw_lock);
    return rv;
}

bool sl_mode(int unit) {
    return (sl_mode_flags[unit] & kSlMode) != 0;
}

// SL stacking cannot be switched on or off on this chip family.
int sl_mode_enable_set(int unit, int enable) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE,
              ("STK: SL mode set unit %d%s\n", unit, enable ? "" : " (disable)"));
    return SOC_E_UNAVAIL;
}

void warn(const char *fmt, int a, int b = 0) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_WARN, (fmt, a, b));
}

// The port records: every Ethernet port's VLAN bitmaps gain the stack ports, untagged.
int ptable_update(int unit) {
    const soc_info_t &si = SOC_INFO(unit);
    const pbmp_t cur = SOC_PERSIST(unit)->stk_current;
    for (int i = 0; i < si.ether.num; ++i) {
        const int port = si.ether.port[i];
        dsw_port_cfg_t cfg = {};
        SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_port_cfg_get>(unit, port, &cfg));
        const pbmp_t vp = _dsw_pbmp_or(cfg.vlan_port_bitmap, cur);
        const pbmp_t vu = _dsw_pbmp_remove(cfg.vlan_untagged_bitmap, cur);
        auto same = [](const pbmp_t &a, const pbmp_t &b) {
            return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
        };
        if (same(vp, cfg.vlan_port_bitmap) && same(vu, cfg.vlan_untagged_bitmap)) continue;
        cfg.vlan_port_bitmap = vp;
        cfg.vlan_untagged_bitmap = vu;
        SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_port_cfg_set>(unit, port, &cfg));
    }
    return SOC_E_NONE;
}

int update_callbacks(int unit, int port, uint32_t flags) {
    SOC_IF_ERROR_RETURN(ptable_update(unit));
    SOC_IF_ERROR_RETURN(_dsw_esw_vlan_stk_update(unit, port, flags));
    SOC_IF_ERROR_RETURN(_dsw_esw_mcast_stk_update(unit, port, flags));
    SOC_IF_ERROR_RETURN(_dsw_esw_ipmc_stk_update(unit, port, flags));
    for (stk_cb_node *n = cb_head; n != nullptr; n = n->next) n->cb(unit, port, flags, n->cookie);
    return SOC_E_NONE;
}

// Records a port's stack state and runs the updates; the module lock is held.
int stk_port_set(int unit, int port, uint32_t flags) {
    if (!sl_mode(unit) && (flags & DSW_STK_ENABLE) && (flags & DSW_STK_SL)) {
        SOC_IF_ERROR_RETURN(sl_mode_enable_set(unit, 1));
    }
    const soc_info_t &si = SOC_INFO(unit);
    const bool zir = (si.chip & kZirSwitchFamilies) != 0;
    if (!(zir && (IS_ST_PORT(unit, port) || flags == 0))) return SOC_E_UNAVAIL;
    soc_persist_t &s = *SOC_PERSIST(unit);
    s.stk_previous = s.stk_current;
    const pbmp_t one = _dsw_pbmp_port(port);
    if (flags & DSW_STK_ENABLE) {
        s.stk_current = _dsw_pbmp_or(s.stk_current, one);
        s.stk_inactive = (flags & DSW_STK_INACTIVE) ? _dsw_pbmp_or(s.stk_inactive, one)
                                                    : _dsw_pbmp_remove(s.stk_inactive, one);
    } else {
        s.stk_current = _dsw_pbmp_remove(s.stk_current, one);
        s.stk_inactive = _dsw_pbmp_remove(s.stk_inactive, one);
    }
    return update_callbacks(unit, port, flags);
}

}  // namespace

int dsw_esw_stk_init(int unit) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE, ("STK %d: Init\n", unit));
    SOC_IF_ERROR_RETURN(unit_check(unit));
    SOC_IF_ERROR_RETURN(lock_create());
    const soc_info_t &si = SOC_INFO(unit);
    SOC_PERSIST(unit)->default_src_mod = 0;
    SOC_PERSIST(unit)->default_src_port = si.cmic_port;
    SOC_IF_ERROR_RETURN(dsw_stk_modmap_unregister(unit));
    SOC_IF_ERROR_RETURN(dsw_stk_modid_set(unit, 0));
    uint32_t value = 1;
    if (si.cmic_port != 0) value = 4;  // the top bit of the 3-bit BITMAP
    for (int i = 0; i < si.st.num; ++i) {
        const int port = si.st.port[i];
        SOC_IF_ERROR_RETURN(dsw_port_stp_set(unit, port, kForward));
        SOC_IF_ERROR_RETURN(
            soc_reg_field32_modify(unit, ICONTROL_OPCODE_BITMAPr, port, BITMAPf, value));
    }
    return SOC_E_NONE;
}

int dsw_esw_stk_update_callback_register(int, dsw_stk_update_cb_t cb, void *cookie) {
    SOC_IF_ERROR_RETURN(lock_create());
    return locked([&] {
        for (stk_cb_node *n = cb_head; n != nullptr; n = n->next) {
            if (n->cb == cb && n->cookie == cookie) return SOC_E_NONE;
        }
        auto *node = static_cast<stk_cb_node *>(sal_alloc(sizeof(stk_cb_node), "dsw_esw_stk_cb"));
        if (node == nullptr) return SOC_E_MEMORY;
        *node = {nullptr, cb, cookie};
        if (cb_tail != nullptr) {
            cb_tail->next = node;
        } else {
            cb_head = node;
        }
        cb_tail = node;
        return SOC_E_NONE;
    });
}

int dsw_esw_stk_update_callback_unregister(int, dsw_stk_update_cb_t cb, void *cookie) {
    SOC_IF_ERROR_RETURN(lock_create());
    stk_cb_node *found = nullptr;
    locked([&] {
        stk_cb_node *prev = nullptr;
        for (stk_cb_node *n = cb_head; n != nullptr; prev = n, n = n->next) {
            if (n->cb != cb || n->cookie != cookie) continue;
            (prev != nullptr ? prev->next : cb_head) = n->next;
            if (cb_tail == n) cb_tail = prev;
            found = n;
            break;
        }
        return SOC_E_NONE;
    });
    if (found != nullptr) sal_free(found);
    return SOC_E_NONE;
}

int dsw_esw_stk_port_set(int unit, int port, uint32_t flags) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE,
              ("STK %d: Port set: p %d. flags 0x%x\n", unit, port, unsigned(flags)));
    if (unit_check(unit) < 0) {
        DSW_DEBUG(
            DSW_DBG_STK | DSW_DBG_WARN,
            ("STK: %s unit %d\n",
             unit >= 0 && unit < SOC_MAX_NUM_DEVICES && SOC_CONTROL(unit) ? "Invalid" : "Remote",
             unit));
        return SOC_E_UNIT;
    }
    if (port < 0) port = SOC_INFO(unit).ipic_port;
    if (!SOC_PORT_VALID(unit, port)) {
        warn("STK: invalid port (%d,%d)\n", unit, port);
        return SOC_E_PARAM;
    }
    if (const int rv = lock_create(); rv < 0) {
        warn("STK: init failure (%d)\n", rv);
        return rv;
    }
    if (flags & (DSW_STK_CAPABLE | DSW_STK_ENABLE)) {
        if (IS_ST_PORT(unit, port)) {
            if (flags & DSW_STK_SL) {
                warn("STK: Invalid HG stk cfg. unit %d, port %d\n", unit, port);
                return SOC_E_PARAM;
            }
            flags |= DSW_STK_HG;
        } else {
            if ((flags & DSW_STK_HG) || !IS_GE_PORT(unit, port)) {
                warn("STK: Invalid SL stk cfg. unit %d, port %d\n", unit, port);
                return SOC_E_PARAM;
            }
            int tx = 0, rx = 0;
            if (const int rv = dsw_port_pause_get(unit, port, &tx, &rx); rv < 0) {
                warn("STK: dsw_port_pause_get failure (%d)\n", rv);
                return rv;
            }
            flags |= DSW_STK_SL;
            if (tx || rx) {
                if (const int rv = dsw_port_pause_set(unit, port, 0, 0); rv < 0) {
                    warn("STK: dsw_port_pause_set failure (%d)\n", rv);
                    return rv;
                }
            }
        }
        if ((flags & DSW_STK_SIMPLEX) && (flags & DSW_STK_DUPLEX)) {
            warn("STK: Dimplex not supported. unit %d, port %d\n", unit, port);
            return SOC_E_PARAM;
        }
    }
    if ((flags & DSW_STK_SL_INACTIVE) && (flags & DSW_STK_SL)) flags |= DSW_STK_INACTIVE;
    return locked([&] { return stk_port_set(unit, port, flags); });
}

int dsw_esw_stk_port_get(int unit, int port, uint32_t *flags) {
    if (flags == nullptr) return SOC_E_PARAM;
    *flags = 0;
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (port < 0) port = SOC_INFO(unit).ipic_port;
    if (!SOC_PORT_VALID(unit, port)) return SOC_E_PARAM;
    const soc_persist_t &s = *SOC_PERSIST(unit);
    if (!_dsw_pbmp_member(s.stk_current, port)) {
        *flags = DSW_STK_NONE;
        return SOC_E_NONE;
    }
    *flags = DSW_STK_ENABLE;
    if (_dsw_pbmp_member(s.stk_inactive, port)) *flags |= DSW_STK_INACTIVE;
    *flags |= IS_ST_PORT(unit, port) ? DSW_STK_HG : DSW_STK_SL;
    return SOC_E_NONE;
}

int dsw_esw_stk_pbmp_get(int unit, pbmp_t *cur_pbm, pbmp_t *inactive_pbm) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (cur_pbm != nullptr) *cur_pbm = SOC_PERSIST(unit)->stk_current;
    if (inactive_pbm != nullptr) *inactive_pbm = SOC_PERSIST(unit)->stk_inactive;
    return SOC_E_NONE;
}

int dsw_esw_stk_mode_get(int unit, uint32_t *flags) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (flags == nullptr) return SOC_E_PARAM;
    if (sl_mode(unit)) {
        *flags = DSW_STK_SL;
    } else {
        *flags = SOC_INFO(unit).st.num > 0 ? DSW_STK_HG : DSW_STK_NONE;
    }
    return SOC_E_NONE;
}

int dsw_esw_stk_mode_set(int unit, uint32_t flags) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE,
              ("STK %d: Mode set: flags 0x%x\n", unit, unsigned(flags)));
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (flags & DSW_STK_SL) return sl_mode(unit) ? SOC_E_NONE : sl_mode_enable_set(unit, 1);
    if ((flags & DSW_STK_NONE) && sl_mode(unit)) return SOC_E_UNAVAIL;
    return SOC_E_NONE;
}

int dsw_esw_stk_sl_simplex_count_set(int unit, int count) {
    DSW_DEBUG(DSW_DBG_STK | DSW_DBG_VERBOSE, ("STK %d: SL count set to %d\n", unit, count));
    SOC_IF_ERROR_RETURN(unit_check(unit));
    if (count < 0 || count > 32) return SOC_E_PARAM;
    return SOC_E_UNAVAIL;
}

int dsw_esw_stk_sl_simplex_count_get(int unit, int *) {
    SOC_IF_ERROR_RETURN(unit_check(unit));
    return SOC_E_UNAVAIL;
}

// Module-map groups and fabric-module mappings: not offered.
int dsw_esw_stk_fmod_lmod_mapping_set(int, int, int, int) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_fmod_lmod_mapping_get(int, int, int *, int *) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_fmod_smod_mapping_set(int, int, int, int, int, int) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_fmod_smod_mapping_get(int, int, int, int *, int *, int *) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_port_modmap_group_set(int, int, int) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_port_modmap_group_get(int, int, int *) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_port_modmap_group_max_get(int, int *) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_modmap_enable_set(int, int, int) {
    return SOC_E_UNAVAIL;
}
int dsw_esw_stk_modmap_enable_get(int, int, int *) {
    return SOC_E_UNAVAIL;
}
