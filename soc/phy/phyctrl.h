// PHY control of a unit: per port the PHY information (MDIO addresses, identification, flags)
// and one control record for each PHY found, bound to its driver table; every PHY operation of
// the layers above passes the soc_phyctrl entries, which pick the record (the external PHY's,
// else the internal SerDes'), check it and call the driver.
#pragma once

#include <cstdint>

// Bits of phy_flags.
constexpr uint32_t PHY_FLAGS_COPPER = 0x1;
constexpr uint32_t PHY_FLAGS_FIBER = 0x2;
constexpr uint32_t PHY_FLAGS_PASSTHRU = 0x4;
constexpr uint32_t PHY_FLAGS_TBI = 0x8;
constexpr uint32_t PHY_FLAGS_DISABLED = 0x20;
constexpr uint32_t PHY_FLAGS_C45 = 0x40;
constexpr uint32_t PHY_FLAGS_100FX = 0x80;
constexpr uint32_t PHY_FLAGS_MEDIUM_CHANGED = 0x100;
constexpr uint32_t PHY_FLAGS_SERDES_FIBER = 0x200;
constexpr uint32_t PHY_FLAGS_WAN = 0x400;
constexpr uint32_t PHY_FLAGS_SGMII_AN = 0x800;
constexpr uint32_t PHY_FLAGS_EXTERNAL = 0x1000;
constexpr uint32_t PHY_FLAGS_FORCED_SGMII = 0x2000;
constexpr uint32_t PHY_FLAGS_FORCED_COPPER = 0x4000;

using soc_port_mode_t = uint32_t;

enum soc_port_if_t {
    SOC_PORT_IF_NOCXN = 0,
    SOC_PORT_IF_NULL = 1,
    SOC_PORT_IF_MII = 2,
    SOC_PORT_IF_GMII = 3,
    SOC_PORT_IF_SGMII = 4,
    SOC_PORT_IF_TBI = 5,
    SOC_PORT_IF_XGMII = 6,
    SOC_PORT_IF_RGMII = 7,
    SOC_PORT_IF_RvMII = 8,
    SOC_PORT_IF_1000X = 9,
};

enum soc_phy_event_t {
    phyEventInterface = 0,
    phyEventDuplex = 1,
    phyEventSpeed = 2,
    phyEventStop = 3,
    phyEventResume = 4,
    phyEventAutoneg = 5,
};

// The configuration of one medium.
struct soc_phy_config_t {
    int enable;
    int preferred;
    int autoneg_enable;
    soc_port_mode_t autoneg_advert;
    int force_speed;
    int force_duplex;
    int master;
    int mdix;
};

struct phy_driver_t;

using phy_read_f = int (*)(int unit, uint32_t phy_id, uint32_t reg, uint16_t *data);
using phy_write_f = int (*)(int unit, uint32_t phy_id, uint32_t reg, uint16_t data);

// The control record of one PHY of one port.
struct phy_ctrl_t {
    int port;
    uint16_t phy_id0;
    uint16_t phy_id1;
    uint16_t phy_model;
    uint16_t phy_rev;
    uint16_t phy_oui;
    uint8_t phy_id;
    uint8_t ledmode[4];
    uint16_t ledctrl;
    uint16_t ledselect;
    int automedium;
    int tbi_capable;
    int medium;
    int fiber_detect;
    int halfout;
    int interface;
    soc_phy_config_t copper;
    soc_phy_config_t fiber;
    uint32_t stop;
    phy_driver_t *pd;
    phy_read_f read;
    phy_write_f write;
};

// The driver table: a null entry is an operation the driver does not support.
struct phy_driver_t {
    const char *drv_name;
    int (*pd_init)(int unit, int port);
    int (*pd_reset)(int unit, int port, void *user_arg);
    int (*pd_link_get)(int unit, int port, int *link);
    int (*pd_enable_set)(int unit, int port, int enable);
    int (*pd_enable_get)(int unit, int port, int *enable);
    int (*pd_duplex_set)(int unit, int port, int duplex);
    int (*pd_duplex_get)(int unit, int port, int *duplex);
    int (*pd_speed_set)(int unit, int port, int speed);
    int (*pd_speed_get)(int unit, int port, int *speed);
    int (*pd_master_set)(int unit, int port, int master);
    int (*pd_master_get)(int unit, int port, int *master);
    int (*pd_an_set)(int unit, int port, int an);
    int (*pd_an_get)(int unit, int port, int *an, int *an_done);
    int (*pd_adv_local_set)(int unit, int port, soc_port_mode_t mode);
    int (*pd_adv_local_get)(int unit, int port, soc_port_mode_t *mode);
    int (*pd_adv_remote_get)(int unit, int port, soc_port_mode_t *mode);
    int (*pd_lb_set)(int unit, int port, int enable);
    int (*pd_lb_get)(int unit, int port, int *enable);
    int (*pd_interface_set)(int unit, int port, soc_port_if_t pif);
    int (*pd_interface_get)(int unit, int port, soc_port_if_t *pif);
    int (*pd_ability_get)(int unit, int port, soc_port_mode_t *mode);
    int (*pd_linkup_evt)(int unit, int port);
    int (*pd_linkdn_evt)(int unit, int port);
    int (*pd_mdix_set)(int unit, int port, int mode);
    int (*pd_mdix_get)(int unit, int port, int *mode);
    int (*pd_mdix_status_get)(int unit, int port, int *status);
    int (*pd_medium_config_set)(int unit, int port, int medium, soc_phy_config_t *cfg);
    int (*pd_medium_config_get)(int unit, int port, int medium, soc_phy_config_t *cfg);
    int (*pd_medium_get)(int unit, int port, int *medium);
    int (*pd_cable_diag)(int unit, int port, void *status);
    int (*pd_link_change)(int unit, int port, int *link);
    int (*pd_control_set)(int unit, int port, int type, uint32_t value);
    int (*pd_control_get)(int unit, int port, int type, uint32_t *value);
    int (*pd_reg_read)(int unit, int port, uint32_t flags, uint32_t addr, uint32_t *data);
    int (*pd_reg_write)(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data);
    int (*pd_reg_modify)(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data,
                         uint32_t mask);
    int (*pd_notify)(int unit, int port, soc_phy_event_t event, uint32_t value);
};

struct soc_phy_info_t {
    uint16_t phy_id0;
    uint16_t phy_id1;
    uint8_t phy_addr;      // MDIO address byte of the external PHY
    uint8_t phy_addr_int;  // MDIO address byte of the internal SerDes
    const char *phy_name;
    uint32_t phy_flags;
    int an_timeout;
    phy_ctrl_t *int_pc;
    phy_ctrl_t *ext_pc;
};

constexpr int SOC_PHY_MAX_UNITS = 18;
constexpr int SOC_PHY_MAX_PORTS = 54;

// Per unit, 54 records indexed by port; null until the software set-up allocates them.
extern soc_phy_info_t *phy_port_info[SOC_PHY_MAX_UNITS];
// Per unit, 256 ports indexed by the external address byte, -1 for none.
extern int *phy_rmap[SOC_PHY_MAX_UNITS];

// Set-up and probing.
int soc_phyctrl_software_init(int unit);
int soc_phyctrl_init_phy_id_map(int unit, int *map);
int soc_phyctrl_probe(int unit, int port);
int soc_phyctrl_init(int unit, int port);
int soc_phyctrl_detach(int unit, int port);
int soc_phyctrl_drv_name_get(int unit, int port, char *name, uint32_t len);
void soc_phyctrl_port_dump(int unit, int port);

// Per-operation entries.
int soc_phyctrl_reset(int unit, int port, void *user_arg);
int soc_phyctrl_link_get(int unit, int port, int *link);
int soc_phyctrl_enable_set(int unit, int port, int enable);
int soc_phyctrl_enable_get(int unit, int port, int *enable);
int soc_phyctrl_duplex_set(int unit, int port, int duplex);
int soc_phyctrl_duplex_get(int unit, int port, int *duplex);
int soc_phyctrl_speed_set(int unit, int port, int speed);
int soc_phyctrl_speed_get(int unit, int port, int *speed);
int soc_phyctrl_master_set(int unit, int port, int master);
int soc_phyctrl_master_get(int unit, int port, int *master);
int soc_phyctrl_auto_negotiate_set(int unit, int port, int an);
int soc_phyctrl_auto_negotiate_get(int unit, int port, int *an, int *an_done);
int soc_phyctrl_adv_local_set(int unit, int port, soc_port_mode_t mode);
int soc_phyctrl_adv_local_get(int unit, int port, soc_port_mode_t *mode);
int soc_phyctrl_adv_remote_get(int unit, int port, soc_port_mode_t *mode);
int soc_phyctrl_loopback_set(int unit, int port, int enable);
int soc_phyctrl_loopback_get(int unit, int port, int *enable);
int soc_phyctrl_interface_set(int unit, int port, soc_port_if_t pif);
int soc_phyctrl_interface_get(int unit, int port, soc_port_if_t *pif);
int soc_phyctrl_ability_get(int unit, int port, soc_port_mode_t *mode);
int soc_phyctrl_linkup_evt(int unit, int port);
int soc_phyctrl_linkdn_evt(int unit, int port);
int soc_phyctrl_mdix_set(int unit, int port, int mode);
int soc_phyctrl_mdix_get(int unit, int port, int *mode);
int soc_phyctrl_mdix_status_get(int unit, int port, int *status);
int soc_phyctrl_medium_config_set(int unit, int port, int medium, soc_phy_config_t *cfg);
int soc_phyctrl_medium_config_get(int unit, int port, int medium, soc_phy_config_t *cfg);
int soc_phyctrl_medium_get(int unit, int port, int *medium);
int soc_phyctrl_cable_diag(int unit, int port, void *status);
int soc_phyctrl_link_change(int unit, int port, int *link);
int soc_phyctrl_control_set(int unit, int port, int type, uint32_t value);
int soc_phyctrl_control_get(int unit, int port, int type, uint32_t *value);
int soc_phyctrl_reg_read(int unit, int port, uint32_t flags, uint32_t addr, uint32_t *data);
int soc_phyctrl_reg_write(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data);
int soc_phyctrl_reg_modify(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data,
                           uint32_t mask);
int soc_phyctrl_notify(int unit, int port, soc_phy_event_t event, uint32_t value);
