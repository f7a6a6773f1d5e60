// PHY common services of a unit: the per-port reset and medium-change callback registries, the
// accessors of the PHY information, and the two PHY drivers of ports without a real PHY: the
// null PHY (a good link at the MAC's speed) and the no-connection PHY (no link).
#pragma once

#include "soc/phy/phyctrl.h"

using soc_phy_reset_cb_t = int (*)(int unit, int port, void *user_data);
using soc_phy_medium_cb_t = void (*)(int unit, int port, int medium, void *user_data);

struct soc_phy_common_info_t {
    soc_phy_reset_cb_t default_reset;
    soc_phy_reset_cb_t reset;
    void *reset_data;
    soc_phy_medium_cb_t medium_cb;
    void *medium_data;
};

int soc_phy_common_init(int unit);
int soc_phy_reset_register(int unit, int port, soc_phy_reset_cb_t callback, void *user_data,
                           int is_default);
int soc_phy_reset_unregister(int unit, int port, soc_phy_reset_cb_t callback, void *user_data);
int soc_phy_reset(int unit, int port);
int soc_phy_medium_status_register(int unit, int port, soc_phy_medium_cb_t callback,
                                   void *user_data);
int soc_phy_medium_status_unregister(int unit, int port, soc_phy_medium_cb_t callback,
                                     void *user_data);
void soc_phy_medium_status_notify(int unit, int port, int medium);

// Accessors; the unit's PHY information must exist.
int soc_phy_info_get(int unit, int port, soc_phy_info_t *info);
int soc_phy_an_timeout_get(int unit, int port);
int soc_phy_addr_of_port(int unit, int port);
int soc_phy_addr_int_of_port(int unit, int port);
int soc_phy_addr_to_port(int unit, int address);
int soc_phy_id0reg_get(int unit, int port);
int soc_phy_id1reg_get(int unit, int port);
int soc_phy_is_c45_miim(int unit, int port);
const char *soc_phy_name_get(int unit, int port);
int soc_phy_nocxn(int unit, phy_driver_t **driver);

extern phy_driver_t phy_null;
extern phy_driver_t phy_nocxn;

// The entries of the two tables that other drivers' tables share.
int phy_null_mode_get(int unit, int port, soc_port_mode_t *mode);
int phy_null_reset(int unit, int port, void *user_arg);
int phy_null_mdix_set(int unit, int port, int mode);            // 0 for forced normal, else -16
int phy_null_mdix_get(int unit, int port, int *mode);           // forced normal
int phy_null_mdix_status_get(int unit, int port, int *status);  // normal
int phy_null_medium_get(int unit, int port, int *medium);       // none
