// PHY control of a unit: the PHY tables, probing and the dispatch of every PHY operation.
#include "soc/phy/phyctrl.h"

#include <cstring>

#include "sal/core/alloc.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyident.h"
#include "soc/property.h"
#include "soc/timeout.h"

soc_phy_info_t *phy_port_info[SOC_PHY_MAX_UNITS];
int *phy_rmap[SOC_PHY_MAX_UNITS];

namespace {

constexpr uint32_t DK_PHY = 0x40000;
constexpr int PHY_RMAP_SIZE = 256;

template <typename F>
void for_each_front_port(int unit, F f) {
    const soc_ptype_t &ports = SOC_INFO(unit).port;
    for (int i = 0; i < ports.num; ++i) f(ports.port[i]);
}

bool is_hg_or_xe(int unit, int port) {
    const soc_info_t &si = SOC_INFO(unit);
    auto in = [port](const soc_ptype_t &t) {
        return (t.bitmap.pbits[port / 32] >> (port % 32)) & 1u;
    };
    return in(si.hg) || in(si.xe);
}

void free_record(phy_ctrl_t **pc) {
    if (*pc != nullptr) {
        sal_free(*pc);
        *pc = nullptr;
    }
}

phy_ctrl_t *ext_pc(int unit, int port) {
    return phy_port_info[unit] != nullptr ? phy_port_info[unit][port].ext_pc : nullptr;
}

phy_ctrl_t *int_pc(int unit, int port) {
    return phy_port_info[unit] != nullptr ? phy_port_info[unit][port].int_pc : nullptr;
}

// Step 3 of the dispatch on one record: -4 without driver, -16 without the entry.
template <typename... P, typename... A>
int call(phy_ctrl_t *pc, int (*phy_driver_t::*slot)(int, int, P...), int unit, int port,
         A... args) {
    if (pc->pd == nullptr) return SOC_E_PARAM;
    auto f = pc->pd->*slot;
    if (f == nullptr) return SOC_E_UNAVAIL;
    return f(unit, port, args...);
}

// The external record when it exists, else the internal one; -17 without either.
template <typename... P, typename... A>
int dispatch(int unit, int port, int (*phy_driver_t::*slot)(int, int, P...), A... args) {
    phy_ctrl_t *pc = ext_pc(unit, port);
    if (pc == nullptr) pc = int_pc(unit, port);
    if (pc == nullptr) return SOC_E_INIT;
    return call(pc, slot, unit, port, args...);
}

// The record that bit 0 of the flags selects: internal (1) or external (0); -16 without it.
template <typename... P, typename... A>
int dispatch_reg(int unit, int port, uint32_t flags, int (*phy_driver_t::*slot)(int, int, P...),
                 A... args) {
    phy_ctrl_t *pc = (flags & 1u) ? int_pc(unit, port) : ext_pc(unit, port);
    if (pc == nullptr) return SOC_E_UNAVAIL;
    return call(pc, slot, unit, port, flags, args...);
}

int not_negative(int rv) {
    return rv < 0 ? rv : SOC_E_NONE;
}

const char *const if_names[] = {"NOCXN", "NULL",  "MII",   "GMII",  "SGMII",
                                "TBI",   "XGMII", "RGMII", "RvMII", "1000X"};

void phyinfo_dump(int unit, int port) {
    const soc_phy_info_t &pi = phy_port_info[unit][port];
    uint32_t f = pi.phy_flags;
    auto flag = [f](uint32_t bit, const char *label) { return (f & bit) ? label : ""; };
    soc_cm_print("phy_id0      0x%04x\n", pi.phy_id0);
    soc_cm_print("phy_id1      0x%04x\n", pi.phy_id1);
    soc_cm_print("phy_addr     0x%02x\n", pi.phy_addr);
    soc_cm_print("phy_addr_int 0x%02x\n", pi.phy_addr_int);
    soc_cm_print("phy_name     %s\n", pi.phy_name != nullptr ? pi.phy_name : "");
    soc_cm_print("phy_flags    %s%s%s%s%s%s\n", flag(PHY_FLAGS_COPPER, "COPPER\t"),
                 flag(PHY_FLAGS_FIBER, "FIBER\t"), flag(PHY_FLAGS_PASSTHRU, "PASSTHRU\t"),
                 flag(PHY_FLAGS_TBI, "TBI\t"), flag(PHY_FLAGS_100FX, "100FX\t"),
                 flag(PHY_FLAGS_SGMII_AN, "SGMII_AN\t"));
    soc_cm_print("%s%s%s%s%s%s\n", flag(PHY_FLAGS_WAN, "WAN\t"),
                 flag(PHY_FLAGS_EXTERNAL, "EXTERNAL\t"),
                 flag(PHY_FLAGS_MEDIUM_CHANGED, "MEDIUM_CHANGED\t"),
                 flag(PHY_FLAGS_SERDES_FIBER, "SERDES_FIBER\t"),
                 flag(PHY_FLAGS_FORCED_SGMII, "FORCED_SGMII\t"),
                 flag(PHY_FLAGS_FORCED_COPPER, "FORCED_COPPER\t"));
    soc_cm_print("%s%s\n", flag(PHY_FLAGS_C45, "C45\t"), flag(PHY_FLAGS_DISABLED, "DISABLED"));
    soc_cm_print("an_timeout   %d\n", pi.an_timeout);
}

void phyctrl_dump(const phy_ctrl_t *pc) {
    soc_cm_print("%s\n", pc->pd != nullptr ? pc->pd->drv_name : "");
    soc_cm_print("port         %d\n", pc->port);
    soc_cm_print("phy_id0      0x%04x\n", pc->phy_id0);
    soc_cm_print("phy_id1      0x%04x\n", pc->phy_id1);
    soc_cm_print("phy_model    0x%04x\n", pc->phy_model);
    soc_cm_print("phy_rev      0x%04x\n", pc->phy_rev);
    soc_cm_print("phy_oui      0x%04x\n", pc->phy_oui);
    soc_cm_print("phy_id       0x%02x\n", pc->phy_id);
    soc_cm_print("ledmode      0x%02x, 0x%02x, 0x%02x, 0x%02x\n", pc->ledmode[0], pc->ledmode[1],
                 pc->ledmode[2], pc->ledmode[3]);
    soc_cm_print("ledctrl      0x%04x\n", pc->ledctrl);
    soc_cm_print("ledselect    0x%04x\n", pc->ledselect);
    soc_cm_print("automedium   %s\n", pc->automedium ? "Y" : "N");
    soc_cm_print("tbi_capable  %s\n", pc->tbi_capable ? "Y" : "N");
    soc_cm_print("medium       %x\n", pc->medium);
    soc_cm_print("fiber_detect %d\n", pc->fiber_detect);
    soc_cm_print("halfout      %d\n", pc->halfout);
    soc_cm_print("interface    %s\n",
                 pc->interface >= 0 && pc->interface < 10 ? if_names[pc->interface] : "");
}

void banner(const char *text) {
    size_t n = std::strlen(text);
    char line[32];
    std::memset(line, '-', n);
    line[n] = '\0';
    soc_cm_print("%s\n", line);
    soc_cm_print("%s\n", text);
    soc_cm_print("%s\n", line);
}

// Copies a probed record into the port's record, allocating it on first use.
int keep_record(phy_ctrl_t **slot, const phy_ctrl_t &probed) {
    if (*slot == nullptr) {
        *slot = static_cast<phy_ctrl_t *>(sal_alloc(sizeof(phy_ctrl_t), probed.pd->drv_name));
        if (*slot == nullptr) return SOC_E_MEMORY;
    }
    **slot = probed;
    return SOC_E_NONE;
}

// The driver's reset slot as the port's default reset routine; a driver without one leaves
// the port without a routine rather than failing the probe.
int register_reset(int unit, int port, const phy_driver_t *pd) {
    if (pd->pd_reset == nullptr) return SOC_E_NONE;
    return soc_phy_reset_register(unit, port, pd->pd_reset, nullptr, 1);
}

}  // namespace

int soc_phyctrl_software_init(int unit) {
    if (phy_port_info[unit] == nullptr) {
        phy_port_info[unit] = static_cast<soc_phy_info_t *>(
            sal_alloc(sizeof(soc_phy_info_t) * SOC_PHY_MAX_PORTS, "phy_port_info"));
        if (phy_port_info[unit] == nullptr) return SOC_E_MEMORY;
    } else {
        for_each_front_port(unit, [unit](int port) {
            free_record(&phy_port_info[unit][port].ext_pc);
            free_record(&phy_port_info[unit][port].int_pc);
        });
    }
    if (phy_rmap[unit] == nullptr) {
        phy_rmap[unit] = static_cast<int *>(sal_alloc(sizeof(int) * PHY_RMAP_SIZE, "phy_rmap"));
        if (phy_rmap[unit] == nullptr) {
            sal_free(phy_port_info[unit]);
            phy_port_info[unit] = nullptr;
            return SOC_E_MEMORY;
        }
    }
    std::memset(phy_rmap[unit], 0xff, sizeof(int) * PHY_RMAP_SIZE);
    std::memset(phy_port_info[unit], 0, sizeof(soc_phy_info_t) * SOC_PHY_MAX_PORTS);
    int rv = soc_phy_init(unit);
    if (rv < 0) return rv;
    for_each_front_port(
        unit, [unit](int port) { phy_rmap[unit][phy_port_info[unit][port].phy_addr] = port; });
    return SOC_E_NONE;
}

int soc_phyctrl_init_phy_id_map(int unit, int *map) {
    // The addresses live in the PHY information, which the software set-up makes.
    if (phy_port_info[unit] == nullptr) return SOC_E_INIT;
    if (phy_rmap[unit] == nullptr) {
        phy_rmap[unit] = static_cast<int *>(sal_alloc(sizeof(int) * PHY_RMAP_SIZE, "phy_rmap"));
        if (phy_rmap[unit] == nullptr) return SOC_E_MEMORY;
    }
    std::memset(phy_rmap[unit], 0xff, sizeof(int) * PHY_RMAP_SIZE);
    for_each_front_port(unit, [unit, map](int port) {
        uint8_t addr = uint8_t(map[port]);
        if (is_hg_or_xe(unit, port) || port >= 30) addr |= 0x40;
        phy_port_info[unit][port].phy_addr = addr;
        phy_rmap[unit][addr] = port;
    });
    return SOC_E_NONE;
}

int soc_phyctrl_probe(int unit, int port) {
    // The PHY records come from the software set-up of the reset sequence.
    if (phy_port_info[unit] == nullptr) return SOC_E_INIT;
    soc_phy_info_t &pi = phy_port_info[unit][port];
    phy_ctrl_t ext = {}, in = {};
    in.port = port;
    in.phy_id = uint8_t(soc_phy_addr_int_of_port(unit, port));
    in.read = soc_esw_miim_read;
    in.write = soc_esw_miim_write;
    ext.port = port;
    ext.phy_id = uint8_t(soc_phy_addr_of_port(unit, port));
    if (is_hg_or_xe(unit, port)) {
        ext.read = soc_esw_miimc45_read;
        ext.write = soc_esw_miimc45_write;
    } else {
        ext.read = soc_esw_miim_read;
        ext.write = soc_esw_miim_write;
    }
    int rv = soc_phy_probe(unit, port, &ext, &in);
    if (rv < 0) return rv;
    phy_driver_t *ext_drv = ext.pd, *int_drv = in.pd;
    if (ext_drv == int_drv) ext_drv = nullptr;
    if (ext_drv != nullptr) {
        rv = keep_record(&pi.ext_pc, ext);
        if (rv >= 0) {
            rv = register_reset(unit, port, ext_drv);
            soc_cm_debug(DK_PHY, "soc_phyctrl_probe external: u=%d p=%d %s\n", unit, port,
                         ext_drv->drv_name);
        }
    } else {
        free_record(&pi.ext_pc);
    }
    if (rv >= 0 && int_drv != nullptr) {
        rv = keep_record(&pi.int_pc, in);
        if (rv >= 0 && ext_drv == nullptr) {
            pi.phy_flags |= PHY_FLAGS_FIBER;
            rv = register_reset(unit, port, int_drv);
        }
        if (rv >= 0) {
            soc_cm_debug(DK_PHY, "soc_phyctrl_probe internal: u=%d p=%d %s\n", unit, port,
                         int_drv->drv_name);
        }
    } else {
        free_record(&pi.int_pc);
    }
    if (rv >= 0) {
        pi.phy_flags &= ~PHY_FLAGS_SGMII_AN;
        if (soc_property_port_get(unit, port, "phy_sgmii_autoneg", 0) &&
            soc_feature(unit, soc_feature_sgmii_autoneg)) {
            pi.phy_flags |= PHY_FLAGS_SGMII_AN;
        }
    } else {
        free_record(&pi.ext_pc);
        free_record(&pi.int_pc);
    }
    return rv;
}

int soc_phyctrl_init(int unit, int port) {
    return dispatch(unit, port, &phy_driver_t::pd_init);
}

int soc_phyctrl_detach(int unit, int port) {
    phy_driver_t *nocxn = nullptr;
    int rv = soc_phy_nocxn(unit, &nocxn);
    if (rv < 0) return rv;
    soc_phy_info_t &pi = phy_port_info[unit][port];
    if (pi.ext_pc == nullptr) {
        phy_ctrl_t *pc = static_cast<phy_ctrl_t *>(sal_alloc(sizeof(phy_ctrl_t), nocxn->drv_name));
        if (pc == nullptr) return SOC_E_MEMORY;
        std::memset(pc, 0, sizeof(*pc));
        pc->port = port;
        pc->phy_id = pi.phy_addr;
        pi.ext_pc = pc;
    }
    pi.ext_pc->pd = nocxn;
    return SOC_E_NONE;
}

int soc_phyctrl_drv_name_get(int unit, int port, char *name, uint32_t len) {
    phy_ctrl_t *pc = ext_pc(unit, port);
    if (pc == nullptr) pc = int_pc(unit, port);
    const phy_driver_t *pd = pc != nullptr ? pc->pd : nullptr;
    if (pd == nullptr) {
        static const char unknown[] = "unknown driver";
        if (len >= sizeof(unknown)) std::memcpy(name, unknown, sizeof(unknown));
        return SOC_E_NOT_FOUND;
    }
    size_t n = std::strlen(pd->drv_name);
    if (n + 1 > len) return SOC_E_MEMORY;
    std::memcpy(name, pd->drv_name, n + 1);
    return SOC_E_NONE;
}

void soc_phyctrl_port_dump(int unit, int port) {
    if (phy_port_info[unit] == nullptr) {
        banner("PHY SW not initialized");
        return;
    }
    phyinfo_dump(unit, port);
    if (phy_port_info[unit][port].int_pc != nullptr) {
        banner("Internal PHY Control");
        phyctrl_dump(phy_port_info[unit][port].int_pc);
    }
    if (phy_port_info[unit][port].ext_pc != nullptr) {
        banner("External PHY Control");
        phyctrl_dump(phy_port_info[unit][port].ext_pc);
    }
}

int soc_phyctrl_reset(int unit, int port, void *) {
    return dispatch(unit, port, &phy_driver_t::pd_reset, static_cast<void *>(nullptr));
}

int soc_phyctrl_link_get(int unit, int port, int *link) {
    if (link == nullptr) return SOC_E_PARAM;
    *link = 0;
    return not_negative(dispatch(unit, port, &phy_driver_t::pd_link_get, link));
}

int soc_phyctrl_enable_set(int unit, int port, int enable) {
    return dispatch(unit, port, &phy_driver_t::pd_enable_set, enable);
}

int soc_phyctrl_enable_get(int unit, int port, int *enable) {
    if (enable == nullptr) return SOC_E_PARAM;
    return not_negative(dispatch(unit, port, &phy_driver_t::pd_enable_get, enable));
}

int soc_phyctrl_duplex_set(int unit, int port, int duplex) {
    return dispatch(unit, port, &phy_driver_t::pd_duplex_set, duplex);
}

int soc_phyctrl_duplex_get(int unit, int port, int *duplex) {
    if (duplex == nullptr) return SOC_E_PARAM;
    return not_negative(dispatch(unit, port, &phy_driver_t::pd_duplex_get, duplex));
}

int soc_phyctrl_speed_set(int unit, int port, int speed) {
    return dispatch(unit, port, &phy_driver_t::pd_speed_set, speed);
}

int soc_phyctrl_speed_get(int unit, int port, int *speed) {
    if (speed == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_speed_get, speed);
}

int soc_phyctrl_master_set(int unit, int port, int master) {
    return dispatch(unit, port, &phy_driver_t::pd_master_set, master);
}

int soc_phyctrl_master_get(int unit, int port, int *master) {
    if (master == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_master_get, master);
}

int soc_phyctrl_auto_negotiate_set(int unit, int port, int an) {
    return dispatch(unit, port, &phy_driver_t::pd_an_set, an);
}

int soc_phyctrl_auto_negotiate_get(int unit, int port, int *an, int *an_done) {
    if (an == nullptr || an_done == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_an_get, an, an_done);
}

int soc_phyctrl_adv_local_set(int unit, int port, soc_port_mode_t mode) {
    return dispatch(unit, port, &phy_driver_t::pd_adv_local_set, mode);
}

int soc_phyctrl_adv_local_get(int unit, int port, soc_port_mode_t *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_adv_local_get, mode);
}

int soc_phyctrl_adv_remote_get(int unit, int port, soc_port_mode_t *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_adv_remote_get, mode);
}

int soc_phyctrl_loopback_set(int unit, int port, int enable) {
    int rv = dispatch(unit, port, &phy_driver_t::pd_lb_set, enable);
    const soc_phy_info_t *pi = phy_port_info[unit];
    if (enable == 0 || rv < 0 ||
        !((pi[port].phy_flags & PHY_FLAGS_PASSTHRU) || pi[port].ext_pc == nullptr)) {
        return rv;
    }
    // The internal PHY's link comes up in loopback: wait for it.
    phy_ctrl_t *in = pi[port].int_pc;
    soc_timeout_t to;
    soc_timeout_init(&to, 5000000, 0);
    int link = 0;
    while (!soc_timeout_check(&to)) {
        rv = in != nullptr ? call(in, &phy_driver_t::pd_link_get, unit, port, &link) : SOC_E_INIT;
        if (link != 0 || rv < 0) break;
    }
    if (link == 0) {
        soc_cm_debug(DK_CM_WARN, "soc_phyctrl_loopback_set: u=%d p=%d TIMEOUT\n", unit, port);
        return SOC_E_TIMEOUT;
    }
    return rv;
}

int soc_phyctrl_loopback_get(int unit, int port, int *enable) {
    if (enable == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_lb_get, enable);
}

int soc_phyctrl_interface_set(int unit, int port, soc_port_if_t pif) {
    return dispatch(unit, port, &phy_driver_t::pd_interface_set, pif);
}

int soc_phyctrl_interface_get(int unit, int port, soc_port_if_t *pif) {
    if (pif == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_interface_get, pif);
}

int soc_phyctrl_ability_get(int unit, int port, soc_port_mode_t *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_ability_get, mode);
}

int soc_phyctrl_linkup_evt(int unit, int port) {
    return dispatch(unit, port, &phy_driver_t::pd_linkup_evt);
}

int soc_phyctrl_linkdn_evt(int unit, int port) {
    return dispatch(unit, port, &phy_driver_t::pd_linkdn_evt);
}

int soc_phyctrl_mdix_set(int unit, int port, int mode) {
    return dispatch(unit, port, &phy_driver_t::pd_mdix_set, mode);
}

int soc_phyctrl_mdix_get(int unit, int port, int *mode) {
    if (mode == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_mdix_get, mode);
}

int soc_phyctrl_mdix_status_get(int unit, int port, int *status) {
    if (status == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_mdix_status_get, status);
}

int soc_phyctrl_medium_config_set(int unit, int port, int medium, soc_phy_config_t *cfg) {
    if (cfg == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_medium_config_set, medium, cfg);
}

int soc_phyctrl_medium_config_get(int unit, int port, int medium, soc_phy_config_t *cfg) {
    if (cfg == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_medium_config_get, medium, cfg);
}

int soc_phyctrl_medium_get(int unit, int port, int *medium) {
    if (medium == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_medium_get, medium);
}

int soc_phyctrl_cable_diag(int unit, int port, void *status) {
    if (status == nullptr) return SOC_E_PARAM;
    phy_ctrl_t *pc = ext_pc(unit, port);
    if (pc == nullptr) return SOC_E_UNAVAIL;
    return call(pc, &phy_driver_t::pd_cable_diag, unit, port, status);
}

int soc_phyctrl_link_change(int unit, int port, int *link) {
    if (link == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_link_change, link);
}

int soc_phyctrl_control_set(int unit, int port, int type, uint32_t value) {
    return dispatch(unit, port, &phy_driver_t::pd_control_set, type, value);
}

int soc_phyctrl_control_get(int unit, int port, int type, uint32_t *value) {
    if (value == nullptr) return SOC_E_PARAM;
    return dispatch(unit, port, &phy_driver_t::pd_control_get, type, value);
}

int soc_phyctrl_reg_read(int unit, int port, uint32_t flags, uint32_t addr, uint32_t *data) {
    if (data == nullptr) return SOC_E_PARAM;
    return dispatch_reg(unit, port, flags, &phy_driver_t::pd_reg_read, addr, data);
}

int soc_phyctrl_reg_write(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data) {
    return dispatch_reg(unit, port, flags, &phy_driver_t::pd_reg_write, addr, data);
}

int soc_phyctrl_reg_modify(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data,
                           uint32_t mask) {
    return dispatch_reg(unit, port, flags, &phy_driver_t::pd_reg_modify, addr, data, mask);
}

int soc_phyctrl_notify(int unit, int port, soc_phy_event_t event, uint32_t value) {
    phy_ctrl_t *ext = ext_pc(unit, port), *in = int_pc(unit, port);
    if (ext == nullptr && in == nullptr) return SOC_E_INIT;
    if (ext == nullptr || in == nullptr ||
        (phy_port_info[unit][port].phy_flags & PHY_FLAGS_SGMII_AN)) {
        return SOC_E_NONE;
    }
    return call(in, &phy_driver_t::pd_notify, unit, port, event, value);
}
