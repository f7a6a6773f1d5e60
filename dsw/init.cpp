// Module initialisation of a unit: the module mask from the chip's features, the initialisation
// sequence with its timing lines, the initialised set, the unit clear, the unit information and
// the PHY address map.
#include "dsw/init.h"

#include "dsw/control.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "sal/core/time.h"
#include "sal/shared/error.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/zedovira.h"
#include "soc/feature.h"
#include "soc/phy/phyctrl.h"
#include "soc/reg.h"

const char *const _dsw_module_names[DSW_MODULE_COUNT] = {
    "port", "l2",     "vlan",     "trunk",  "cosq", "mcast", "linkscan",
    "stat", "filter", "diffserv", "mirror", "l3",   "stack", "ipmc",
    "stg",  "tx",     "dmux",     "auth",   "rx",   "field", "rcpu"};

uint32_t _dsw_initialized_flag[DSW_MAX_CHIP_UNITS];
sal_mutex_id _dsw_lock[DSW_MAX_CHIP_UNITS];

namespace {

// A chip driver unit with entries in the per-unit tables.
bool chip_unit(int unit) {
    return _dsw_chip_unit(unit) && unit < DSW_MAX_CHIP_UNITS;
}

struct init_step {
    uint32_t bit;
    const char *name;
    int (*init)(int unit);
};

// The initialisation sequence, each module through its public init.
constexpr init_step init_steps[] = {
    {DSW_MODULE_PORT, "PORT", dsw_port_init},
    {DSW_MODULE_L2, "L2", dsw_l2_init},
    {DSW_MODULE_STG, "STG", dsw_stg_init},
    {DSW_MODULE_VLAN, "VLAN", dsw_vlan_init},
    {DSW_MODULE_TRUNK, "TRUNK", dsw_trunk_init},
    {DSW_MODULE_COSQ, "COSQ", dsw_cosq_init},
    {DSW_MODULE_MCAST, "MCAST", dsw_mcast_init},
    {DSW_MODULE_LINKSCAN, "LINKSCAN", dsw_linkscan_init},
    {DSW_MODULE_STAT, "STAT", dsw_stat_init},
    {DSW_MODULE_STACK, "STACK", dsw_stk_init},
    {DSW_MODULE_FIELD, "FIELD", dsw_field_init},
    {DSW_MODULE_DIFFSERV, "DIFFSERV", dsw_ds_init},
    {DSW_MODULE_MIRROR, "MIRROR", dsw_mirror_init},
    {DSW_MODULE_TX, "TX", dsw_tx_init},
    {DSW_MODULE_RX, "RX", dsw_rx_init},
    {DSW_MODULE_L3, "L3", dsw_l3_init},
    {DSW_MODULE_IPMC, "IPMC", dsw_ipmc_init},
    {DSW_MODULE_AUTH, "AUTH", dsw_auth_init},
};

struct clear_step {
    const char *name;
    int (*clear)(int unit);
};

// The unit clear: the modules' clear or, where they have none, their init again.
constexpr clear_step clear_steps[] = {
    {"port", dsw_port_clear},    {"L2", dsw_l2_clear},      {"STG", dsw_stg_clear},
    {"VLAN", dsw_vlan_init},     {"trunk", dsw_trunk_init}, {"COSQ", dsw_cosq_init},
    {"MCast", dsw_mcast_init},   {"field", dsw_field_init}, {"diffserv", dsw_ds_init},
    {"mirror", dsw_mirror_init}, {"L3", dsw_l3_init},       {"IPMC", dsw_ipmc_init},
    {"AUTH", dsw_auth_init},
};

// Modules left out under simulation, with the name of their skip line.
struct skip_step {
    uint32_t bit;
    const char *name;
};
constexpr skip_step simulation_skips[] = {
    {DSW_MODULE_FILTER, "filter"}, {DSW_MODULE_FIELD, "field"}, {DSW_MODULE_DIFFSERV, "diffserv"},
    {DSW_MODULE_AUTH, "auth"},     {DSW_MODULE_L3, "l3"},       {DSW_MODULE_IPMC, "ipmc"},
    {DSW_MODULE_TRUNK, "trunk"},   {DSW_MODULE_MCAST, "mcast"},
};

uint32_t capability(int unit) {
    uint32_t caps = 0;
    if (SOC_INFO(unit).chip & CHIP_ZIR_SWITCH) caps |= DSW_CAPS_SWITCH;
    if (soc_feature(unit, soc_feature_l3)) caps |= DSW_CAPS_L3;
    if (soc_feature(unit, soc_feature_ip_mcast)) caps |= DSW_CAPS_IPMC;
    return caps;
}

// Sets one field of a CMIC register, writing only when the value changes.
void cmic_field_update(int unit, soc_reg_t reg, soc_field_t field, uint32_t value) {
    const uint32_t addr = soc_reg_addr(unit, reg, REG_ANY_PORT, 0);
    const uint32_t old = soc_cmic_read(unit, addr);
    uint32_t v = old;
    soc_reg_field_set(unit, reg, &v, field, value);
    if (v != old) soc_cmic_write(unit, addr, v);
}

}  // namespace

int _dsw_lock_init(int unit) {
    if (unit < 0 || unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    if (_dsw_lock[unit] == nullptr) _dsw_lock[unit] = sal_mutex_create("dsw_config_lock");
    return _dsw_lock[unit] == nullptr ? SOC_E_MEMORY : SOC_E_NONE;
}

int dsw_esw_init(int unit) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    SOC_IF_ERROR_RETURN(_dsw_lock_init(unit));
    uint32_t mask = DSW_MODULE_ALL;
    if (!soc_feature(unit, soc_feature_filter)) {
        mask &= ~DSW_MODULE_FILTER;
    } else if (!soc_feature(unit, soc_feature_filter_metering)) {
        mask &= ~DSW_MODULE_DIFFSERV;
    }
    if (!soc_feature(unit, soc_feature_field)) mask &= ~DSW_MODULE_FIELD;
    if (!(mask & (DSW_MODULE_FILTER | DSW_MODULE_FIELD))) {
        mask &= ~(DSW_MODULE_DIFFSERV | DSW_MODULE_AUTH);
    }
    if (!soc_feature(unit, soc_feature_l3)) mask &= ~DSW_MODULE_L3;
    if (!soc_feature(unit, soc_feature_ip_mcast)) mask &= ~DSW_MODULE_IPMC;
    if (!soc_feature(unit, soc_feature_dmux)) mask &= ~DSW_MODULE_DMUX;
    const unsigned boot = sal_boot_flags_get();
    if ((boot & BOOT_F_SIMULATED) && !(boot & BOOT_F_SLOW_SIM)) {
        for (const skip_step &s : simulation_skips) {
            if (!(mask & s.bit)) continue;
            mask &= ~s.bit;
            soc_cm_print("SIMULATION: skipped init %s\n", s.name);
        }
    }
    (void)dsw_linkscan_enable_set(unit, 0);  // its result does not matter here
    const int rv = dsw_init_selective(unit, mask);
    return rv < 0 ? rv : SOC_E_NONE;
}

int dsw_esw_init_selective(int unit, uint32_t module_mask) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    SOC_IF_ERROR_RETURN(_dsw_lock_init(unit));
    SOC_IF_ERROR_RETURN(mdsw_init(unit));
    for (const init_step &s : init_steps) {
        const uint32_t start = sal_time_usecs();
        if (!(module_mask & s.bit)) continue;
        SOC_IF_ERROR_RETURN(s.init(unit));
        _dsw_initialized_flag[unit] |= s.bit;
        soc_cm_debug(DK_CM_VERBOSE, "dsw_init: %s took %d usec\n", s.name,
                     static_cast<int>(sal_time_usecs() - start));
    }
    return SOC_E_NONE;
}

int dsw_esw_init_check(int unit) {
    // The entry point has checked the unit; the record has entries for 16 units.
    if (unit >= DSW_MAX_CHIP_UNITS) return SOC_E_UNIT;
    return static_cast<int>(_dsw_initialized_flag[unit]);
}

int dsw_esw_clear(int unit) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    for (const clear_step &s : clear_steps) {
        const int rv = s.clear(unit);
        if (rv < 0 && rv != SOC_E_UNAVAIL) {
            soc_cm_debug(DK_CM_ERR, "dsw_clear %d: %s failed %d. %s\n", unit, s.name, rv,
                         _shr_errmsg_text(rv));
            return rv;
        }
    }
    return SOC_E_NONE;
}

int dsw_esw_info_get(int unit, dsw_info_t *info) {
    if (!chip_unit(unit)) return SOC_E_UNIT;
    if (info == nullptr) return SOC_E_PARAM;
    const soc_driver_t *drv = SOC_CONTROL(unit)->chip_driver;
    info->vendor = drv->pci_vendor;
    info->device = drv->pci_device;
    info->revision = drv->pci_revision;
    info->capability = capability(unit);
    return SOC_E_NONE;
}

int dsw_esw_init_phy_id_map(int unit, int *phy_id) {
    const bool enhanced = soc_feature(unit, soc_feature_mdio_enhanced) != 0;
    const soc_ptype_t &ports = SOC_INFO(unit).port;
    for (int i = 0; i < ports.num; ++i) {
        const int port = ports.port[i];
        SOC_IF_ERROR_RETURN(soc_phyctrl_init_phy_id_map(unit, phy_id));
        if (!enhanced) continue;
        cmic_field_update(unit, soc_phy_addr_map_regs[port / 4], soc_phy_addr_map_fields[port % 4],
                          static_cast<uint32_t>(phy_id[port]));
    }
    if (enhanced) cmic_field_update(unit, CMIC_CONFIGr, MIIM_ADDR_MAP_ENABLEf, 1);
    return SOC_E_NONE;
}

int dsw_esw_detach(int unit) {
    SOC_IF_ERROR_RETURN(dsw_l2_detach(unit));
    SOC_IF_ERROR_RETURN(dsw_linkscan_detach(unit));
    return SOC_E_NONE;
}
