// PHY common services and the null and no-connection PHY drivers.
#include "soc/phy/phy.h"

#include <cstring>

#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/mac/mac.h"
#include "soc/phy/miim.h"
#include "soc/phy/genphy.h"

int phy_null_reset(int, int, void *) {
    return SOC_E_NONE;
}
int phy_null_mdix_set(int, int, int mode) {
    return mode == 2 ? SOC_E_NONE : SOC_E_UNAVAIL;
}
int phy_null_mdix_get(int, int, int *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    *mode = 2;
    return SOC_E_NONE;
}
int phy_null_mdix_status_get(int, int, int *status) {
    if (status == nullptr) return SOC_E_PARAM;
    *status = 0;
    return SOC_E_NONE;
}
int phy_null_medium_get(int, int, int *medium) {
    if (medium == nullptr) return SOC_E_PARAM;
    *medium = 0;
    return SOC_E_NONE;
}

namespace {

soc_phy_common_info_t *pi[SOC_PHY_MAX_UNITS];

// The common checks of the registry operations: the port's record, or null with the code.
soc_phy_common_info_t *entry(int unit, int port, int *rv) {
    if (unit < 0 || unit >= SOC_PHY_MAX_UNITS) {
        *rv = SOC_E_PARAM;
        return nullptr;
    }
    if (pi[unit] == nullptr) {
        *rv = SOC_E_INIT;
        return nullptr;
    }
    if (port < 0 || port >= SOC_PHY_MAX_PORTS) {
        *rv = SOC_E_PARAM;
        return nullptr;
    }
    *rv = SOC_E_NONE;
    return &pi[unit][port];
}

bool in_group(const soc_ptype_t &t, int port) {
    return (t.bitmap.pbits[port / 32] >> (port % 32)) & 1u;
}

bool is_hg_or_xe(int unit, int port) {
    return in_group(SOC_INFO(unit).hg, port) || in_group(SOC_INFO(unit).xe, port);
}

bool is_ge(int unit, int port) {
    return in_group(SOC_INFO(unit).ge, port);
}

// Boot flag 0x10000 on a Gigabit port: the null PHY keeps speed and duplex in MII register 0.
bool simulated_ge(int unit, int port) {
    return (sal_boot_flags_get() & BOOT_F_EMULATION) && is_ge(unit, port);
}

int phy_null_init(int, int) {
    return SOC_E_NONE;
}
int phy_null_set(int, int, int) {
    return SOC_E_NONE;
}
int phy_null_one_get(int, int, int *value) {
    *value = 1;
    return SOC_E_NONE;
}
int phy_null_zero_get(int, int, int *value) {
    *value = 0;
    return SOC_E_NONE;
}
int phy_null_enable_set(int unit, int port, int enable) {
    uint32_t &flags = phy_port_info[unit][port].phy_flags;
    flags = enable ? flags & ~PHY_FLAGS_DISABLED : flags | PHY_FLAGS_DISABLED;
    return SOC_E_NONE;
}
int phy_null_enable_get(int unit, int port, int *enable) {
    *enable = (phy_port_info[unit][port].phy_flags & PHY_FLAGS_DISABLED) ? 0 : 1;
    return SOC_E_NONE;
}
int phy_null_an_get(int, int, int *an, int *an_done) {
    *an = 0;
    *an_done = 0;
    return SOC_E_NONE;
}
int phy_null_mode_set(int, int, soc_port_mode_t) {
    return SOC_E_NONE;
}
int phy_null_duplex_set(int unit, int port, int duplex) {
    return simulated_ge(unit, port) ? phy_common_fe_ge_duplex_set(unit, port, duplex) : 0;
}
int phy_null_duplex_get(int unit, int port, int *duplex) {
    if (!simulated_ge(unit, port)) {
        *duplex = 1;
        return SOC_E_NONE;
    }
    uint16_t v = 0;
    int rv = soc_miim_read(unit, uint8_t(soc_phy_addr_of_port(unit, port)), 0, &v);
    if (rv < 0) return rv;
    *duplex = (v >> 8) & 1;
    return SOC_E_NONE;
}
int phy_null_speed_set(int unit, int port, int speed) {
    return simulated_ge(unit, port) ? phy_common_fe_ge_speed_set(unit, port, speed) : 0;
}
int phy_null_speed_get(int unit, int port, int *speed) {
    if (simulated_ge(unit, port)) {
        uint16_t v = 0;
        int rv = soc_miim_read(unit, uint8_t(soc_phy_addr_of_port(unit, port)), 0, &v);
        if (rv < 0) return rv;
        // Both bits: the MAC's speed.
        if (phy_ctrl_speed(v, speed) == SOC_E_NONE) return SOC_E_NONE;
    }
    return soc_mac_speed_get(unit, port, speed);
}
int phy_null_interface_set(int unit, int port, soc_port_if_t pif) {
    if (phy_port_info[unit] == nullptr) return SOC_E_INIT;
    uint32_t &flags = phy_port_info[unit][port].phy_flags;
    flags = pif == SOC_PORT_IF_TBI ? flags | PHY_FLAGS_TBI : flags & ~PHY_FLAGS_TBI;
    return SOC_E_NONE;
}
int phy_null_interface_get(int unit, int port, soc_port_if_t *pif) {
    if (phy_port_info[unit] == nullptr) return SOC_E_INIT;
    if (phy_port_info[unit][port].phy_flags & PHY_FLAGS_TBI) {
        *pif = SOC_PORT_IF_TBI;
    } else if (is_ge(unit, port)) {
        *pif = SOC_PORT_IF_GMII;
    } else if (is_hg_or_xe(unit, port)) {
        *pif = SOC_PORT_IF_XGMII;
    } else {
        *pif = SOC_PORT_IF_MII;
    }
    return SOC_E_NONE;
}
int phy_nocxn_interface_set(int, int, soc_port_if_t) {
    return SOC_E_NONE;
}
int phy_nocxn_interface_get(int, int, soc_port_if_t *pif) {
    *pif = SOC_PORT_IF_NOCXN;
    return SOC_E_NONE;
}
// The tables: the slots up to medium_get, the rest null.
constexpr phy_driver_t null_table(const char *name, bool nocxn) {
    phy_driver_t d = {};
    d.drv_name = name;
    d.pd_init = phy_null_init;
    d.pd_reset = phy_null_reset;
    d.pd_link_get = nocxn ? phy_null_zero_get : phy_null_one_get;
    d.pd_enable_set = phy_null_enable_set;
    d.pd_enable_get = phy_null_enable_get;
    d.pd_duplex_set = nocxn ? phy_null_set : phy_null_duplex_set;
    d.pd_duplex_get = nocxn ? phy_null_one_get : phy_null_duplex_get;
    d.pd_speed_set = nocxn ? phy_null_set : phy_null_speed_set;
    d.pd_speed_get = nocxn ? phy_null_zero_get : phy_null_speed_get;
    d.pd_master_set = phy_null_set;
    d.pd_master_get = phy_null_zero_get;
    d.pd_an_set = phy_null_set;
    d.pd_an_get = phy_null_an_get;
    d.pd_adv_local_set = phy_null_mode_set;
    d.pd_adv_local_get = phy_null_mode_get;
    d.pd_adv_remote_get = phy_null_mode_get;
    d.pd_lb_set = phy_null_set;
    d.pd_lb_get = phy_null_zero_get;
    d.pd_interface_set = nocxn ? phy_nocxn_interface_set : phy_null_interface_set;
    d.pd_interface_get = nocxn ? phy_nocxn_interface_get : phy_null_interface_get;
    d.pd_ability_get = phy_null_mode_get;
    d.pd_mdix_set = phy_null_mdix_set;
    d.pd_mdix_get = phy_null_mdix_get;
    d.pd_mdix_status_get = phy_null_mdix_status_get;
    d.pd_medium_get = phy_null_medium_get;
    return d;
}

}  // namespace

phy_driver_t phy_null = null_table("Null PHY Driver", false);
phy_driver_t phy_nocxn = null_table("No-connection PHY Driver", true);

int phy_null_mode_get(int unit, int port, soc_port_mode_t *mode) {
    if (is_hg_or_xe(unit, port)) {
        *mode = 0x20200;
    } else if (is_ge(unit, port)) {
        *mode = 0x8020;
    } else {
        *mode = 0x4008;
    }
    return SOC_E_NONE;
}

int soc_phy_common_init(int unit) {
    if (pi[unit] == nullptr) {
        pi[unit] = static_cast<soc_phy_common_info_t *>(
            sal_alloc(sizeof(soc_phy_common_info_t) * SOC_PHY_MAX_PORTS, "phycommon_info"));
        if (pi[unit] == nullptr) return SOC_E_MEMORY;
    }
    std::memset(pi[unit], 0, sizeof(soc_phy_common_info_t) * SOC_PHY_MAX_PORTS);
    return SOC_E_NONE;
}

int soc_phy_reset_register(int unit, int port, soc_phy_reset_cb_t callback, void *user_data,
                           int is_default) {
    int rv;
    soc_phy_common_info_t *e = entry(unit, port, &rv);
    if (e == nullptr) return rv;
    if (callback == nullptr) return SOC_E_PARAM;
    if (is_default) {
        e->default_reset = callback;
        return SOC_E_NONE;
    }
    if (e->reset == nullptr) {
        e->reset = callback;
        e->reset_data = user_data;
        return SOC_E_NONE;
    }
    return e->reset == callback && e->reset_data == user_data ? SOC_E_EXISTS : SOC_E_FULL;
}

int soc_phy_reset_unregister(int unit, int port, soc_phy_reset_cb_t callback, void *user_data) {
    int rv;
    soc_phy_common_info_t *e = entry(unit, port, &rv);
    if (e == nullptr) return rv;
    if (e->reset != callback || e->reset_data != user_data) return SOC_E_NOT_FOUND;
    e->reset = nullptr;
    e->reset_data = nullptr;
    return SOC_E_NONE;
}

int soc_phy_reset(int unit, int port) {
    int rv;
    soc_phy_common_info_t *e = entry(unit, port, &rv);
    if (e == nullptr) return rv;
    if (e->reset != nullptr) return e->reset(unit, port, e->reset_data);
    if (e->default_reset != nullptr) return e->default_reset(unit, port, nullptr);
    return SOC_E_INTERNAL;
}

int soc_phy_medium_status_register(int unit, int port, soc_phy_medium_cb_t callback,
                                   void *user_data) {
    int rv;
    soc_phy_common_info_t *e = entry(unit, port, &rv);
    if (e == nullptr) return rv;
    if (callback == nullptr) return SOC_E_PARAM;
    if (e->medium_cb == nullptr) {
        e->medium_cb = callback;
        e->medium_data = user_data;
        return SOC_E_NONE;
    }
    return e->medium_cb == callback && e->medium_data == user_data ? SOC_E_EXISTS : SOC_E_FULL;
}

int soc_phy_medium_status_unregister(int unit, int port, soc_phy_medium_cb_t callback,
                                     void *user_data) {
    int rv;
    soc_phy_common_info_t *e = entry(unit, port, &rv);
    if (e == nullptr) return rv;
    if (e->medium_cb != callback || e->medium_data != user_data) return SOC_E_NOT_FOUND;
    e->medium_cb = nullptr;
    e->medium_data = nullptr;
    return SOC_E_NONE;
}

void soc_phy_medium_status_notify(int unit, int port, int medium) {
    int rv;
    soc_phy_common_info_t *e = entry(unit, port, &rv);
    if (e != nullptr && e->medium_cb != nullptr) e->medium_cb(unit, port, medium, e->medium_data);
}

int soc_phy_info_get(int unit, int port, soc_phy_info_t *info) {
    *info = phy_port_info[unit][port];
    return SOC_E_NONE;
}

int soc_phy_an_timeout_get(int unit, int port) {
    return phy_port_info[unit][port].an_timeout;
}

int soc_phy_addr_of_port(int unit, int port) {
    return phy_port_info[unit][port].phy_addr;
}

int soc_phy_addr_int_of_port(int unit, int port) {
    return phy_port_info[unit][port].phy_addr_int;
}

int soc_phy_addr_to_port(int unit, int address) {
    return phy_rmap[unit][address & 0xff];
}

int soc_phy_id0reg_get(int unit, int port) {
    return phy_port_info[unit][port].phy_id0;
}

int soc_phy_id1reg_get(int unit, int port) {
    return phy_port_info[unit][port].phy_id1;
}

int soc_phy_is_c45_miim(int unit, int port) {
    return (phy_port_info[unit][port].phy_flags & PHY_FLAGS_C45) ? 1 : 0;
}

const char *soc_phy_name_get(int unit, int port) {
    const char *name = phy_port_info[unit][port].phy_name;
    return name != nullptr ? name : "<Unnamed PHY>";
}

int soc_phy_nocxn(int, phy_driver_t **driver) {
    *driver = &phy_nocxn;
    return SOC_E_NONE;
}
