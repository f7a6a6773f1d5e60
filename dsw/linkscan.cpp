// Link scan: the unit's record, the thread with its software and hardware passes, the update of
// one port, forcing, link-change requests, the interrupt path and the public operations.
#include "dsw/linkscan.h"

#include <cstdio>
#include <cstring>

#include "dsw/linkscan_pbmp.h"
#include "dsw/port/port.h"
#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/chip.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/link.h"
#include "soc/phy/phyctrl.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/timeout.h"

dsw_link_control_t *link_control[DSW_LINKSCAN_UNITS];

namespace {

using namespace dsw_pbmp;

constexpr uint32_t DK_LINK = 0x100000;
constexpr uint32_t FRONT_BLOCKS = 0x0c400c1f;  // epic .. sport
constexpr int INTF_SGMII = 4;
constexpr int START_WAIT_USEC = 3000000;
constexpr int STOP_WAIT_USEC = 10000000;
constexpr int MIN_INTERVAL_USEC = 10000;

bool unit_in_range(int unit) {
    return unit >= 0 && unit < DSW_LINKSCAN_UNITS;
}

dsw_link_control_t *record(int unit) {
    return unit_in_range(unit) ? link_control[unit] : nullptr;
}

// A front-panel port of the unit: 0 to 53 with a front-panel block type.
bool front_port(int unit, int port) {
    return port >= 0 && port < DSW_LINKSCAN_PORTS && (SOC_PORT_TYPE(unit, port) & FRONT_BLOCKS);
}

// The checks the public operations start with: -3 for a unit out of range, then -17 where the
// unit has no record; the record in *lc.
int unit_record(int unit, dsw_link_control_t **lc) {
    *lc = record(unit);
    if (!unit_in_range(unit)) return SOC_E_UNIT;
    return *lc == nullptr ? SOC_E_INIT : SOC_E_NONE;
}

// The same with a front-panel port checked (-18) before the record.
int port_record(int unit, int port, dsw_link_control_t **lc) {
    *lc = nullptr;
    if (!unit_in_range(unit)) return SOC_E_UNIT;
    if (!front_port(unit, port)) return SOC_E_PORT;
    return unit_record(unit, lc);
}

pbmp_t &pbm_link(int unit) {
    return SOC_PERSIST(unit)->lc_pbm_link;
}
pbmp_t &pbm_change(int unit) {
    return SOC_PERSIST(unit)->lc_pbm_link_change;
}
pbmp_t &pbm_forced(int unit) {
    return SOC_PERSIST(unit)->lc_pbm_override_ports;
}
pbmp_t &pbm_forced_link(int unit) {
    return SOC_PERSIST(unit)->lc_pbm_override_link;
}

const char *port_name(int unit, int port) {
    return SOC_PORT_NAME(unit, port);
}

bool fiber(int unit, int port) {
    return phy_port_info[unit] != nullptr &&
           (phy_port_info[unit][port].phy_flags & PHY_FLAGS_FIBER) != 0;
}

int fwd_update(int unit, int port) {
    const int rv = soc_link_fwd_set(unit, pbm_link(unit));
    if (rv < 0) {
        soc_cm_debug(DK_CM_ERR, "Port %s: soc_link_fwd_set failed: %s\n", port_name(unit, port),
                     _shr_errmsg_text(rv));
    }
    return rv;
}

int read_link(int unit, dsw_link_control_t *lc, int port, int *link) {
    if (has(lc->pbm_hw, port)) {
        *link = has(lc->hw_link, port);
        if (*link || has(lc->pbm_sgmii_autoneg, port))
            return _dsw_port_link_get(unit, port, 1, link);
        return SOC_E_NONE;
    }
    dsw_linkscan_port_handler_t reader = lc->port_link_f[port];
    if (reader != nullptr) {
        int value = 0;
        const int rv = reader(unit, port, &value);
        if (rv != SOC_E_UNAVAIL) {
            if (rv == SOC_E_NONE) *link = value != 0;
            return rv;
        }
    }
    return _dsw_port_link_get(unit, port, 0, link);
}

// The update of one port: the new state, and when it differs from the reported one, the
// forwarding bitmap, the port module, the debug line and the callbacks.
int update_port(int unit, dsw_link_control_t *lc, int port) {
    const int old = has(pbm_link(unit), port);
    const bool requested = has(pbm_change(unit), port);
    const bool forced = has(pbm_forced(unit), port);
    remove(pbm_change(unit), port);
    int cur = 0;
    int rv = SOC_E_NONE;
    if (requested) {
        cur = 0;
    } else if (forced) {
        cur = has(pbm_forced_link(unit), port);
    } else if (has(lc->pbm_hw, port) || has(lc->pbm_sw, port)) {
        rv = read_link(unit, lc, port, &cur);
    } else {
        return SOC_E_NONE;
    }
    if (rv < 0) {
        soc_cm_debug(DK_CM_ERR, "Port %s: Failed to recover link status: %s\n",
                     port_name(unit, port), _shr_errmsg_text(rv));
        return rv;
    }
    cur = cur != 0;
    if (cur == old) return SOC_E_NONE;
    // The new state is recorded before anything that can fail: a failed step is reported once
    // and counted by the error rule, and the following passes see no change (a PHY that is gone
    // would otherwise fail again at every pass, without end). Forwarding stops before the MAC is
    // touched and starts once the MAC is set up.
    if (cur) {
        add(pbm_link(unit), port);
    } else {
        remove(pbm_link(unit), port);
        if ((rv = fwd_update(unit, port)) < 0) return rv;
    }
    if (!forced && (rv = dsw_port_update(unit, port, cur)) < 0) {
        soc_cm_debug(DK_CM_ERR, "Port %s: dsw_port_update failed: %s\n", port_name(unit, port),
                     _shr_errmsg_text(rv));
        return rv;
    }
    if (cur && (rv = fwd_update(unit, port)) < 0) return rv;
    dsw_port_info_t info;
    std::memset(&info, 0, sizeof info);
    if ((rv = dsw_port_info_get(unit, port, &info)) < 0) {
        soc_cm_debug(DK_CM_ERR, "Port %s: dsw_port_info_get failed: %s\n", port_name(unit, port),
                     _shr_errmsg_text(rv));
        return rv;
    }
    if (soc_feature(unit, soc_feature_asf) &&
        (rv = _dsw_linkscan_update_asf(unit, port, cur, info.speed, info.duplex)) < 0) {
        soc_cm_debug(DK_CM_ERR, "Port %s: linkscan ASF update failed: %s\n", port_name(unit, port),
                     _shr_errmsg_text(rv));
        return rv;
    }
    if (cur) {
        soc_cm_debug(DK_LINK, "Port %s: link up (%dMb %s %s)\n", port_name(unit, port), info.speed,
                     info.duplex ? "Full Duplex" : "Half Duplex",
                     fiber(unit, port) ? "Fiber" : "Copper");
    } else {
        soc_cm_debug(DK_LINK, "Port %s: link down\n", port_name(unit, port));
    }
    info.linkstatus = cur;
    for (dsw_ls_handler_t *h = lc->handlers, *next; h != nullptr; h = next) {
        next = h->next;  // a callback may unregister itself
        h->fn(unit, port, &info);
    }
    return SOC_E_NONE;
}

// One update pass over the ports, under the lock with the hardware scan paused; failures go to
// the error rule.
void update_pass(int unit, pbmp_t ports) {
    dsw_link_control_t *lc = record(unit);
    if (lc == nullptr) return;
    sal_mutex_take(lc->lock, -1);
    soc_linkscan_pause(unit);
    for (int port = 0; port < DSW_LINKSCAN_PORTS; ++port) {
        if (!has(ports, port) || !SOC_PORT_VALID(unit, port)) continue;
        dsw_ls_errstate_t &err = lc->error[port];
        if (err.wait) {
            if (static_cast<int32_t>(sal_time_usecs() - err.time) < err.delay) continue;
            err.wait = 0;
            err.count = 0;
            soc_cm_debug(DK_CM_ERR | DK_CM_VERBOSE, "Port %s: restored\n", port_name(unit, port));
        }
        const pbmp_t noted = pbm_change(unit);
        if (update_port(unit, lc, port) < 0) {
            pbm_change(unit) = noted;
            if (++err.count >= err.limit && err.limit > 0) {
                soc_cm_debug(DK_CM_ERR, "Port %s: temporarily removed from linkscan\n",
                             port_name(unit, port));
                err.time = sal_time_usecs();
                err.wait = 1;
            }
        } else if (err.count > 0) {
            --err.count;
        }
    }
    soc_linkscan_continue(unit);
    sal_mutex_give(lc->lock);
}

void print_views(pbmp_t sw_scan, pbmp_t sw_link, pbmp_t hw_scan, pbmp_t hw_link) {
    char b[SHR_PBMP_FMT_LEN];
    soc_cm_debug(DK_LINK, "sw scan = %s\n", _shr_pbmp_format(sw_scan, b));
    soc_cm_debug(DK_LINK, "sw link = %s\n", _shr_pbmp_format(sw_link, b));
    soc_cm_debug(DK_LINK, "hw scan = %s\n", _shr_pbmp_format(hw_scan, b));
    soc_cm_debug(DK_LINK, "hw link = %s\n", _shr_pbmp_format(hw_link, b));
}

void enable_ports(int unit, pbmp_t ports) {
    for (int port = 0; port < DSW_LINKSCAN_PORTS; ++port) {
        if (has(ports, port)) (void)dsw_port_enable_set(unit, port, 1);
    }
}

void linkscan_thread(void *arg) {
    const int unit = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    dsw_link_control_t *lc = record(unit);
    const soc_info_t &si = SOC_INFO(unit);
    soc_cm_debug(DK_LINK, "Linkscan starting on unit %d\n", unit);
    pbm_link(unit) = si.all.bitmap;
    pbm_change(unit) = si.port.bitmap;
    std::memset(lc->error, 0, sizeof lc->error);
    for (int port = 0; port < DSW_LINKSCAN_PORTS; ++port) {
        if (!has(si.port.bitmap, port)) continue;
        lc->error[port].limit = soc_property_port_get(unit, port, "dsw_linkscan_maxerr", 5);
        lc->error[port].delay =
            soc_property_port_get(unit, port, "dsw_linkscan_errdelay", 10000000);
    }
    int rv = soc_link_fwd_set(unit, pbm_link(unit));
    if (rv < 0) {
        soc_cm_debug(DK_CM_ERR, "Failed to clear forwarding ports: %s\n", _shr_errmsg_text(rv));
        return;
    }
    rv = soc_linkscan_register(unit, _dsw_linkscan_hw_interrupt);
    if (rv < 0) {
        soc_cm_debug(DK_CM_ERR, "Failed to register handler: %s\n", _shr_errmsg_text(rv));
        return;
    }
    lc->thread = sal_thread_self();
    while (lc->interval_us != 0) {
        int timeout = empty(lc->pbm_sw) ? -1 : lc->interval_us;
        if (lc->hw_change) {
            soc_linkscan_pause(unit);
            lc->hw_change = 0;
            pbmp_t changed = pxor(pand(si.port.bitmap, lc->hw_link), pbm_link(unit));
            changed = pandnot(changed, si.cmic_bitmap);
            update_pass(unit, changed);
            const pbmp_t mask = {
                {~pbm_forced_link(unit).pbits[0], ~pbm_forced_link(unit).pbits[1]}};
            const pbmp_t sw_view = pand(pand(pbm_link(unit), lc->pbm_hw), mask);
            const pbmp_t hw_view = pand(lc->hw_link, mask);
            if (!same(sw_view, hw_view)) {
                print_views(lc->pbm_sw, sw_view, lc->pbm_hw, hw_view);
                timeout = lc->interval_us;
            }
            soc_linkscan_continue(unit);
        } else {
            const pbmp_t noted = pbm_change(unit);
            update_pass(unit, si.port.bitmap);
            // The ports whose requests the pass served are read again at once. A request the
            // pass kept (its port's update failed, or the port waits out its error delay) is
            // tried at the next interval: going straight on would keep this thread, above every
            // application task, busy for as long as the port fails.
            if (!empty(pandnot(noted, pbm_change(unit)))) continue;
            if (!empty(pbm_change(unit))) timeout = lc->interval_us;
        }
        (void)sal_sem_take(lc->sema, timeout);
    }
    (void)soc_linkscan_register(unit, nullptr);
    enable_ports(unit, lc->pbm_sw);
    enable_ports(unit, lc->pbm_hw);
    soc_cm_debug(DK_LINK, "Linkscan exiting\n");
    lc->thread = 0;
}

void free_handlers(dsw_ls_handler_t *h) {
    while (h != nullptr) {
        dsw_ls_handler_t *next = h->next;
        sal_free(h);
        h = next;
    }
}

}  // namespace

int dsw_esw_linkscan_init(int unit) {
    if (!unit_in_range(unit)) return SOC_E_UNIT;
    // A re-initialisation keeps the registered callbacks (the pair-link feed among them).
    dsw_ls_handler_t *kept = nullptr;
    if (dsw_link_control_t *old = link_control[unit]; old != nullptr) {
        kept = old->handlers;
        old->handlers = nullptr;
        const int rv = dsw_linkscan_detach(unit);
        if (rv < 0) {
            if (link_control[unit] == old) {
                old->handlers = kept;
            } else {
                free_handlers(kept);
            }
            return rv;
        }
    }
    auto *lc =
        static_cast<dsw_link_control_t *>(sal_alloc(sizeof(dsw_link_control_t), "link_control"));
    if (lc != nullptr) {
        std::memset(lc, 0, sizeof *lc);
        lc->lock = sal_mutex_create("dsw_link_LOCK");
        lc->sema = sal_sem_create("dsw_link_SLEEP", 1, 0);
    }
    if (lc == nullptr || lc->lock == nullptr || lc->sema == nullptr) {
        if (lc != nullptr) {
            if (lc->lock != nullptr) sal_mutex_destroy(lc->lock);
            if (lc->sema != nullptr) sal_sem_destroy(lc->sema);
            sal_free(lc);
        }
        free_handlers(kept);
        return SOC_E_MEMORY;
    }
    lc->handlers = kept;
    link_control[unit] = lc;
    const soc_info_t &si = SOC_INFO(unit);
    pbm_link(unit) = si.all.bitmap;
    pbm_change(unit) = si.port.bitmap;
    pbm_forced(unit) = pbmp_t{};
    pbm_forced_link(unit) = pbmp_t{};
    lc->hw_link = si.all.bitmap;
    SOC_IF_ERROR_RETURN(soc_linkscan_hw_init(unit));
    if (soc_feature(unit, soc_feature_sgmii_autoneg)) {
        for (int port = 0; port < DSW_LINKSCAN_PORTS; ++port) {
            if (!has(si.port.bitmap, port)) continue;
            if (!soc_property_port_get(unit, port, "phy_sgmii_autoneg", 0)) continue;
            int intf = 0;
            if (dsw_port_interface_get(unit, port, &intf) < 0 || intf != INTF_SGMII) continue;
            soc_reg_t reg = CMIC_MIIM_INT_SEL_MAPr;
            if (port >= 32) {
                if (!soc_feature(unit, soc_feature_register_hi)) continue;
                reg = CMIC_MIIM_INT_SEL_MAP_HIr;
            }
            add(lc->pbm_sgmii_autoneg, port);
            const uint32_t addr = soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
            soc_cmic_write(unit, addr, soc_cmic_read(unit, addr) | (1u << (port % 32)));
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_linkscan_detach(int unit) {
    dsw_link_control_t *lc = nullptr;
    const int found = unit_record(unit, &lc);
    if (found < 0) return found == SOC_E_INIT ? SOC_E_NONE : found;
    // A chip unit already gone has no scanner left to stop.
    if (soc_unit_valid(unit)) SOC_IF_ERROR_RETURN(soc_linkscan_config(unit, pbmp_t{}, pbmp_t{}));
    // With no thread the stop has nothing to do.
    if (lc->thread != 0) SOC_IF_ERROR_RETURN(dsw_linkscan_enable_set(unit, 0));
    free_handlers(lc->handlers);
    sal_sem_destroy(lc->sema);
    sal_mutex_destroy(lc->lock);
    link_control[unit] = nullptr;
    sal_free(lc);
    return SOC_E_NONE;
}

int dsw_esw_linkscan_enable_set(int unit, int us) {
    dsw_link_control_t *lc = nullptr;
    const int found = unit_record(unit, &lc);
    if (found < 0) return found == SOC_E_INIT && us == 0 ? SOC_E_NONE : found;
    std::snprintf(lc->thread_name, sizeof lc->thread_name, "dswLINK.%d", unit);
    soc_timeout_t to;
    if (us != 0) {
        lc->interval_us = us < MIN_INTERVAL_USEC ? MIN_INTERVAL_USEC : us;
        if (lc->thread != 0) {
            sal_sem_give(lc->sema);  // a pass now, the new interval from then on
            return SOC_E_NONE;
        }
        const int prio = soc_property_get(unit, "linkscan_thread_pri", 50);
        if (sal_thread_create(lc->thread_name, 16384, prio, linkscan_thread,
                              reinterpret_cast<void *>(static_cast<intptr_t>(unit))) ==
            SAL_THREAD_ERROR) {
            lc->interval_us = 0;
            return SOC_E_MEMORY;
        }
        soc_timeout_init(&to, START_WAIT_USEC, 0);
        while (lc->thread == 0) {
            if (soc_timeout_check(&to)) {
                soc_cm_debug(DK_CM_ERR, "%s: Thread did not start\n", lc->thread_name);
                lc->interval_us = 0;
                return SOC_E_INTERNAL;
            }
        }
        return soc_linkscan_config(unit, lc->pbm_hw, pbmp_t{});
    }
    if (lc->thread == 0) return SOC_E_NONE;
    lc->interval_us = 0;
    const int rv =
        soc_unit_valid(unit) ? soc_linkscan_config(unit, pbmp_t{}, pbmp_t{}) : SOC_E_NONE;
    sal_sem_give(lc->sema);
    soc_timeout_init(&to, STOP_WAIT_USEC, 0);
    while (lc->thread != 0) {
        if (soc_timeout_check(&to)) {
            soc_cm_debug(DK_CM_ERR, "%s: Thread did not exit\n", lc->thread_name);
            return SOC_E_INTERNAL;
        }
    }
    return rv;
}

int dsw_esw_linkscan_enable_get(int unit, int *us) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    if (us == nullptr) return SOC_E_PARAM;
    *us = lc->interval_us;
    return SOC_E_NONE;
}

int dsw_esw_linkscan_enable_port_get(int unit, int port) {
    dsw_link_control_t *lc = nullptr;
    const int found = port_record(unit, port, &lc);
    if (found < 0) return found == SOC_E_INIT ? SOC_E_DISABLED : found;
    if (lc->interval_us == 0) return SOC_E_DISABLED;
    if (!has(lc->pbm_sw, port) && !has(lc->pbm_hw, port) && !has(pbm_forced(unit), port)) {
        return SOC_E_DISABLED;
    }
    return SOC_E_NONE;
}

int dsw_esw_linkscan_mode_set(int unit, int port, int mode) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    if (!front_port(unit, port)) return SOC_E_PARAM;
    sal_mutex_take(lc->lock, -1);
    remove(lc->pbm_sw, port);
    remove(lc->pbm_hw, port);
    int rv = SOC_E_NONE;
    switch (mode) {
        case DSW_LINKSCAN_MODE_NONE:
            break;
        case DSW_LINKSCAN_MODE_SW:
            add(lc->pbm_sw, port);
            break;
        case DSW_LINKSCAN_MODE_HW:
            add(lc->pbm_hw, port);
            // The thread keeps polling an SGMII-autoneg port.
            if (has(lc->pbm_sgmii_autoneg, port)) add(lc->pbm_sw, port);
            break;
        default:
            rv = SOC_E_PARAM;
            break;
    }
    const int prog = soc_linkscan_config(unit, lc->pbm_hw, pbmp_t{});
    sal_mutex_give(lc->lock);
    sal_sem_give(lc->sema);
    if (rv < 0) return rv;
    // A port a link-down left disabled is usable without the scan.
    if (mode == DSW_LINKSCAN_MODE_NONE && prog >= 0) return dsw_port_enable_set(unit, port, 1);
    return prog;
}

int dsw_esw_linkscan_mode_set_pbm(int unit, pbmp_t pbm, int mode) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    for (int port = 0; port < 64; ++port) {
        if (has(pbm, port)) SOC_IF_ERROR_RETURN(dsw_linkscan_mode_set(unit, port, mode));
    }
    return SOC_E_NONE;
}

int dsw_esw_linkscan_mode_get(int unit, int port, int *mode) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    if (port < 0 || port >= DSW_LINKSCAN_PORTS) return SOC_E_PORT;
    if (mode == nullptr) return SOC_E_PARAM;
    *mode = has(lc->pbm_hw, port)   ? DSW_LINKSCAN_MODE_HW
            : has(lc->pbm_sw, port) ? DSW_LINKSCAN_MODE_SW
                                    : DSW_LINKSCAN_MODE_NONE;
    return SOC_E_NONE;
}

int dsw_esw_linkscan_register(int unit, dsw_linkscan_handler_t f) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    sal_mutex_take(lc->lock, -1);
    int rv = SOC_E_NONE;
    dsw_ls_handler_t *h = lc->handlers;
    while (h != nullptr && h->fn != f) h = h->next;
    if (h == nullptr) {
        h = static_cast<dsw_ls_handler_t *>(
            sal_alloc(sizeof(dsw_ls_handler_t), "dsw_linkscan_register"));
        if (h == nullptr) {
            rv = SOC_E_MEMORY;
        } else {
            h->fn = f;
            h->next = lc->handlers;
            lc->handlers = h;
        }
    }
    sal_mutex_give(lc->lock);
    return rv;
}

int dsw_esw_linkscan_unregister(int unit, dsw_linkscan_handler_t f) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    sal_mutex_take(lc->lock, -1);
    int rv = SOC_E_NOT_FOUND;
    for (dsw_ls_handler_t **at = &lc->handlers; *at != nullptr; at = &(*at)->next) {
        if ((*at)->fn != f) continue;
        dsw_ls_handler_t *h = *at;
        *at = h->next;
        sal_free(h);
        rv = SOC_E_NONE;
        break;
    }
    sal_mutex_give(lc->lock);
    return rv;
}

int dsw_esw_linkscan_port_register(int unit, int port, dsw_linkscan_port_handler_t f) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(port_record(unit, port, &lc));
    sal_mutex_take(lc->lock, -1);
    lc->port_link_f[port] = f;
    sal_mutex_give(lc->lock);
    return SOC_E_NONE;
}

int dsw_esw_linkscan_port_unregister(int unit, int port, dsw_linkscan_port_handler_t) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(port_record(unit, port, &lc));
    sal_mutex_take(lc->lock, -1);
    lc->port_link_f[port] = nullptr;  // whatever reader is passed
    sal_mutex_give(lc->lock);
    return SOC_E_NONE;
}

int dsw_esw_linkscan_update(int unit, pbmp_t pbm) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    if (!empty(pbm)) update_pass(unit, pbm);  // ports outside the chip's are passed over
    return SOC_E_NONE;
}

int dsw_esw_link_change(int unit, pbmp_t pbm) {
    dsw_link_control_t *lc = nullptr;
    SOC_IF_ERROR_RETURN(unit_record(unit, &lc));
    sal_mutex_take(lc->lock, -1);
    const pbmp_t front = pand(pbm, SOC_INFO(unit).port.bitmap);
    pbm_change(unit).pbits[0] |= front.pbits[0];
    pbm_change(unit).pbits[1] |= front.pbits[1];
    sal_mutex_give(lc->lock);
    sal_sem_give(lc->sema);
    return SOC_E_NONE;
}

int dsw_esw_link_wait(int unit, pbmp_t *pbm, int us) {
    if (!unit_in_range(unit)) return SOC_E_UNIT;
    if (pbm == nullptr) return SOC_E_PARAM;
    dsw_link_control_t *lc = link_control[unit];
    if (lc == nullptr && empty(*pbm)) return SOC_E_INIT;
    for (int port = 0; port < 64; ++port) {
        if (has(*pbm, port)) SOC_IF_ERROR_RETURN(dsw_linkscan_enable_port_get(unit, port));
    }
    update_pass(unit, *pbm);
    soc_timeout_t to;
    soc_timeout_init(&to, us, 0);
    for (;;) {
        if (empty(pandnot(*pbm, pbm_link(unit)))) return SOC_E_NONE;
        if (soc_timeout_check(&to)) {
            *pbm = pand(*pbm, pbm_link(unit));
            return SOC_E_TIMEOUT;
        }
        sal_usleep(static_cast<unsigned>(lc->interval_us / 4));
    }
}

int dsw_esw_linkscan_dump(int) {
    for (int unit = 0; unit < 3; ++unit) {
        dsw_link_control_t *lc = link_control[unit];
        if (lc == nullptr) {
            soc_cm_print("DSW linkscan not initialized for unit %d\n", unit);
            continue;
        }
        soc_cm_print("DSW linkscan callbacks for unit %d\n", unit);
        for (dsw_ls_handler_t *h = lc->handlers; h != nullptr; h = h->next) {
            soc_cm_print("    Fn %p\n", reinterpret_cast<void *>(h->fn));
        }
    }
    return SOC_E_NONE;
}

int _dsw_link_get(int unit, int port, int *link) {
    if (unit_in_range(unit) && SOC_CONTROL(unit) != nullptr && port >= 0 &&
        port < DSW_LINKSCAN_PORTS && has(pbm_forced(unit), port)) {
        *link = has(pbm_forced_link(unit), port);
        return SOC_E_NONE;
    }
    SOC_IF_ERROR_RETURN(dsw_linkscan_enable_port_get(unit, port));
    *link = has(pbm_link(unit), port);
    return SOC_E_NONE;
}

int _dsw_link_force(int unit, int port, int force, int link) {
    dsw_link_control_t *lc = record(unit);
    if (lc == nullptr) return SOC_E_INIT;
    if (!front_port(unit, port)) return SOC_E_PORT;
    sal_mutex_take(lc->lock, -1);
    if (force) {
        if (link) {
            add(pbm_forced_link(unit), port);
        } else {
            remove(pbm_forced_link(unit), port);
        }
        add(pbm_forced(unit), port);
    } else {
        remove(pbm_forced(unit), port);
        remove(pbm_forced_link(unit), port);
        add(pbm_change(unit), port);  // reported down, then read again
    }
    pbmp_t one = {};
    add(one, port);
    update_pass(unit, one);
    sal_mutex_give(lc->lock);
    sal_sem_give(lc->sema);
    return SOC_E_NONE;
}

void _dsw_linkscan_hw_interrupt(int unit) {
    dsw_link_control_t *lc = record(unit);
    if (lc == nullptr) return;
    uint32_t lo = soc_cmic_read(unit, soc_reg_addr(unit, CMIC_LINK_STATr, REG_ANY_PORT, 0));
    if (soc_feature(unit, soc_feature_status_link_fail)) {
        lo ^= soc_cmic_read(unit, soc_reg_addr(unit, CMIC_MIIM_INT_SEL_MAPr, REG_ANY_PORT, 0));
    }
    pbmp_t cur = {{soc_reg_field_get(unit, CMIC_LINK_STATr, lo, PORT_BITMAPf), 0}};
    if (soc_feature(unit, soc_feature_register_hi)) {
        const uint32_t hi =
            soc_cmic_read(unit, soc_reg_addr(unit, CMIC_LINK_STAT_HIr, REG_ANY_PORT, 0));
        cur.pbits[1] = soc_reg_field_get(unit, CMIC_LINK_STAT_HIr, hi, PORT_BITMAPf);
    }
    cur = pand(cur, lc->pbm_hw);
    if (same(cur, lc->hw_link)) return;
    lc->hw_link = cur;
    lc->hw_change = 1;
    sal_sem_give(lc->sema);
}

int _dsw_linkscan_update_asf(int, int, int, int, int) {
    return SOC_E_NONE;  // the chip has no ASFPORTSPEED register
}
