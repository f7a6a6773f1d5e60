// The generic MII and gigabit PHY operations over the standard clause-22 registers of the
// port's external PHY record: the driver tables phy_drv_fe and phy_drv_ge, and the routines the
// 54xx and DIR546x drivers reuse for their copper side.
#pragma once

#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

int phy_common_fe_init(int unit, int port);
int phy_common_ge_init(int unit, int port);
int phy_common_fe_ge_reset(int unit, int port, void *user_arg);
int phy_common_fe_ge_link_get(int unit, int port, int *link);
int phy_common_fe_ge_enable_set(int unit, int port, int enable);
int phy_common_fe_ge_enable_get(int unit, int port, int *enable);
int phy_common_fe_ge_duplex_set(int unit, int port, int duplex);
int phy_common_fe_ge_duplex_get(int unit, int port, int *duplex);
int phy_common_fe_ge_speed_set(int unit, int port, int speed);
int phy_common_fe_ge_speed_get(int unit, int port, int *speed);
int phy_common_fe_ge_master_set(int unit, int port, int master);
int phy_common_fe_ge_master_get(int unit, int port, int *master);
int phy_common_fe_ge_an_set(int unit, int port, int an);
int phy_common_fe_ge_an_get(int unit, int port, int *an, int *an_done);
int phy_common_fe_adv_local_set(int unit, int port, soc_port_mode_t mode);
int phy_common_fe_adv_local_get(int unit, int port, soc_port_mode_t *mode);
int phy_common_fe_adv_remote_get(int unit, int port, soc_port_mode_t *mode);
int phy_common_ge_adv_local_set(int unit, int port, soc_port_mode_t mode);
int phy_common_ge_adv_local_get(int unit, int port, soc_port_mode_t *mode);
int phy_common_ge_adv_remote_get(int unit, int port, soc_port_mode_t *mode);
int phy_common_fe_ge_lb_set(int unit, int port, int enable);
int phy_common_fe_ge_lb_get(int unit, int port, int *enable);
int phy_common_fe_interface_set(int unit, int port, soc_port_if_t pif);
int phy_common_fe_interface_get(int unit, int port, soc_port_if_t *pif);
int phy_common_ge_interface_set(int unit, int port, soc_port_if_t pif);
int phy_common_ge_interface_get(int unit, int port, soc_port_if_t *pif);
int phy_common_fe_ability_get(int unit, int port, soc_port_mode_t *mode);
int phy_common_ge_ability_get(int unit, int port, soc_port_mode_t *mode);
int phy_common_fe_ge_medium_get(int unit, int port, int *medium);
int phy_common_fe_cable_diag(int unit, int port, void *status);

// The speed that MII control's speed bits (13 and 6) force: 0, or -16 for both bits.
int phy_ctrl_speed(uint16_t ctrl, int *speed);

// The table of the generic fast-Ethernet (ge false) or gigabit driver under a name; the 54xx
// tables start from the gigabit one.
constexpr phy_driver_t phy_common_driver(const char *name, bool ge) {
    phy_driver_t d = {};
    d.drv_name = name;
    d.pd_init = ge ? phy_common_ge_init : phy_common_fe_init;
    d.pd_reset = phy_common_fe_ge_reset;
    d.pd_link_get = phy_common_fe_ge_link_get;
    d.pd_enable_set = phy_common_fe_ge_enable_set;
    d.pd_enable_get = phy_common_fe_ge_enable_get;
    d.pd_duplex_set = phy_common_fe_ge_duplex_set;
    d.pd_duplex_get = phy_common_fe_ge_duplex_get;
    d.pd_speed_set = phy_common_fe_ge_speed_set;
    d.pd_speed_get = phy_common_fe_ge_speed_get;
    d.pd_master_set = phy_common_fe_ge_master_set;
    d.pd_master_get = phy_common_fe_ge_master_get;
    d.pd_an_set = phy_common_fe_ge_an_set;
    d.pd_an_get = phy_common_fe_ge_an_get;
    d.pd_adv_local_set = ge ? phy_common_ge_adv_local_set : phy_common_fe_adv_local_set;
    d.pd_adv_local_get = ge ? phy_common_ge_adv_local_get : phy_common_fe_adv_local_get;
    d.pd_adv_remote_get = ge ? phy_common_ge_adv_remote_get : phy_common_fe_adv_remote_get;
    d.pd_lb_set = phy_common_fe_ge_lb_set;
    d.pd_lb_get = phy_common_fe_ge_lb_get;
    d.pd_interface_set = ge ? phy_common_ge_interface_set : phy_common_fe_interface_set;
    d.pd_interface_get = ge ? phy_common_ge_interface_get : phy_common_fe_interface_get;
    d.pd_ability_get = ge ? phy_common_ge_ability_get : phy_common_fe_ability_get;
    d.pd_mdix_set = phy_null_mdix_set;
    d.pd_mdix_get = phy_null_mdix_get;
    d.pd_mdix_status_get = phy_null_mdix_status_get;
    d.pd_medium_get = phy_common_fe_ge_medium_get;
    return d;
}
