// The port layer's way through to a port's PHY: raw register access (through the PHY driver or
// straight over MDIO), MDI crossover, medium, cable diagnostics, PHY reset with its hooks, PHY
// controls, and the diagnostics' driver accessors.
#include "dsw/port/port_phy.h"

#include "dsw/port/port.h"
#include "soc/drv/cm.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"

namespace {

constexpr uint32_t kPhyInternal = 0x1;  // the port's internal PHY
constexpr uint32_t kPhyNoMap = 0x2;     // the port argument is the MII address
constexpr uint32_t kPhyClause45 = 0x4;
constexpr uint32_t kPhyRegDriver = 0x80000000u;  // ask the PHY driver first

int mii_address(int unit, int port, uint32_t flags) {
    if (flags & kPhyNoMap) return port;
    return flags & kPhyInternal ? soc_phy_addr_int_of_port(unit, port)
                                : soc_phy_addr_of_port(unit, port);
}

uint8_t devad(uint32_t reg) {
    return uint8_t((reg >> 16) & 0x3f);
}

// A PHY register address asking for the PHY driver cannot go with an MII address for a port.
int access_check(uint32_t flags, uint32_t phy_reg_addr) {
    return (phy_reg_addr & kPhyRegDriver) && (flags & kPhyNoMap) ? SOC_E_PARAM : SOC_E_NONE;
}

// A PHY register access under the port lock: through the PHY driver when the address asks for it,
// and where it does not, or the driver has no such register, over MDIO at the MII address
// (`mdio` is given it and whether the access is clause 45).
template <typename Driver, typename Mdio>
int phy_access(int unit, int port, uint32_t flags, uint32_t phy_reg_addr, Driver driver,
               Mdio mdio) {
    int rv = SOC_E_UNAVAIL;
    if (phy_reg_addr & kPhyRegDriver) rv = _dsw_with_port_lock(unit, driver);
    if (rv != SOC_E_UNAVAIL) return rv;
    const uint8_t addr = uint8_t(mii_address(unit, port, flags));
    return _dsw_with_port_lock(unit, [&] { return mdio(addr, (flags & kPhyClause45) != 0); });
}

}  // namespace

int dsw_esw_port_phy_get(int unit, int port, uint32_t flags, uint32_t phy_reg_addr,
                         uint32_t *phy_data) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    SOC_IF_ERROR_RETURN(access_check(flags, phy_reg_addr));
    const int rv = phy_access(
        unit, port, flags, phy_reg_addr,
        [&] { return soc_phyctrl_reg_read(unit, port, flags, phy_reg_addr, phy_data); },
        [&](uint8_t addr, bool c45) {
            uint16_t data = 0;
            const int r = c45 ? soc_miimc45_read(unit, addr, devad(phy_reg_addr),
                                                 uint16_t(phy_reg_addr), &data)
                              : soc_miim_read(unit, addr, uint8_t(phy_reg_addr), &data);
            if (r >= 0) *phy_data = data;
            return r;
        });
    soc_cm_debug(DK_CM_PORT,
                 "dsw_esw_port_phy_get: u=%d p=%d flags=0x%08x phy_reg=0x%08x, "
                 "phy_data=0x%08x, rv=%d\n",
                 unit, port, flags, phy_reg_addr, *phy_data, rv);
    return rv;
}

int dsw_esw_port_phy_set(int unit, int port, uint32_t flags, uint32_t phy_reg_addr,
                         uint32_t phy_data) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    soc_cm_debug(DK_CM_PORT,
                 "dsw_esw_port_phy_set: u=%d p=%d flags=0x%08x phy_reg=0x%08x "
                 "phy_data=0x%08x\n",
                 unit, port, flags, phy_reg_addr, phy_data);
    SOC_IF_ERROR_RETURN(access_check(flags, phy_reg_addr));
    return phy_access(
        unit, port, flags, phy_reg_addr,
        [&] { return soc_phyctrl_reg_write(unit, port, flags, phy_reg_addr, phy_data); },
        [&](uint8_t addr, bool c45) {
            return c45 ? soc_miimc45_write(unit, addr, devad(phy_reg_addr), uint16_t(phy_reg_addr),
                                           uint16_t(phy_data))
                       : soc_miim_write(unit, addr, uint8_t(phy_reg_addr), uint16_t(phy_data));
        });
}

int dsw_esw_port_mdix_set(int unit, int port, int mode) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phyctrl_mdix_set(unit, port, mode);
}

int dsw_esw_port_mdix_get(int unit, int port, int *mode) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phyctrl_mdix_get(unit, port, mode);
}

int dsw_esw_port_mdix_status_get(int unit, int port, int *status) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phyctrl_mdix_status_get(unit, port, status);
}

// The public medium configuration is the PHY layer's own record.
int dsw_esw_port_medium_config_set(int unit, int port, int medium,
                                   dsw_port_medium_config_t *config) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phyctrl_medium_config_set(unit, port, medium,
                                         reinterpret_cast<soc_phy_config_t *>(config));
}

int dsw_esw_port_medium_config_get(int unit, int port, int medium,
                                   dsw_port_medium_config_t *config) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phyctrl_medium_config_get(unit, port, medium,
                                         reinterpret_cast<soc_phy_config_t *>(config));
}

int dsw_esw_port_medium_get(int unit, int port, int *medium) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phyctrl_medium_get(unit, port, medium);
}

int dsw_esw_port_medium_status_register(int unit, int port, dsw_port_medium_status_cb_t callback,
                                        void *user_data) {
    return soc_phy_medium_status_register(unit, port, callback, user_data);
}

int dsw_esw_port_medium_status_unregister(int unit, int port, dsw_port_medium_status_cb_t callback,
                                          void *user_data) {
    return soc_phy_medium_status_unregister(unit, port, callback, user_data);
}

int dsw_esw_port_phy_reset(int unit, int port) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phy_reset(unit, port);
}

int dsw_esw_port_phy_reset_register(int unit, int port, dsw_port_phy_reset_cb_t callback,
                                    void *user_data) {
    return soc_phy_reset_register(unit, port, callback, user_data, 0);
}

int dsw_esw_port_phy_reset_unregister(int unit, int port, dsw_port_phy_reset_cb_t callback,
                                      void *user_data) {
    return soc_phy_reset_unregister(unit, port, callback, user_data);
}

int dsw_esw_port_cable_diag(int unit, int port, dsw_port_cable_diag_t *status) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    return soc_phyctrl_cable_diag(unit, port, status);
}

int dsw_esw_port_phy_control_set(int unit, int port, int type, uint32_t value) {
    return _dsw_port_locked(unit, port,
                            [&] { return soc_phyctrl_control_set(unit, port, type, value); });
}

int dsw_esw_port_phy_control_get(int unit, int port, int type, uint32_t *value) {
    SOC_IF_ERROR_RETURN(_dsw_port_check(unit, port));
    if (value == nullptr) return SOC_E_PARAM;
    return _dsw_port_locked(unit, port,
                            [&] { return soc_phyctrl_control_get(unit, port, type, value); });
}

void ZVdiagGetPHYD(int unit, int port, phy_driver_t **driver) {
    const soc_phy_info_t &pi = phy_port_info[unit][port];
    const phy_ctrl_t *pc = (pi.phy_flags & PHY_FLAGS_EXTERNAL) ? pi.ext_pc : pi.int_pc;
    if (driver != nullptr) *driver = pc->pd;
}

int ZVdiagSetPHYD(int unit, int port, phy_driver_t *driver, int ext) {
    soc_phy_info_t &pi = phy_port_info[unit][port];
    (ext ? pi.ext_pc : pi.int_pc)->pd = driver;
    return soc_phy_reset_register(unit, port, driver->pd_reset, nullptr, 1);
}

const mac_driver_t *ZVdiagGetMACD(int unit, int port, const mac_driver_t **driver) {
    *driver = dsw_port_info[unit][port].mac_driver;
    return *driver;
}
