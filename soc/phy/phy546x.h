// The DIR546x gigabit PHY driver (DIR5461, 5464, 5466, 5478, 5488, 54980): copper and fiber media,
// automatic medium selection with a fiber preference, the reset set-up, the per-medium port
// operations, and cable diagnostics by the PHY's test engine or by the echo canceller's taps.
#pragma once

#include <cstdint>

#include "soc/phy/phyctrl.h"

// The cable report of the cable_diag slot.
constexpr int CABLE_STATE_OK = 0, CABLE_STATE_OPEN = 1, CABLE_STATE_SHORT = 2,
              CABLE_STATE_OPENSHORT = 3, CABLE_STATE_CROSSTALK = 4, CABLE_STATE_UNKNOWN = 5;
struct cable_diag_report_t {
    int state;
    int npairs;
    int pair_state[4];
    int pair_len[4];  // metres; -1 not measured by the hardware method, 0 by the software one
    int len_tolerance;
};

// Set-up and medium selection.
int phy_5464_init(int unit, int port);
int _phy_5464_reset_setup(int unit, int port);
int _phy_5464_medium_check(int unit, int port, int *medium);
int _phy_5464_medium_change(int unit, int port);
int _phy_5464_active_medium_config_update(int unit, int port, soc_phy_config_t *cfg);
int phy_5464_link_get(int unit, int port, int *link);
int _phy_5464_fiber_link_get(int unit, int port, int *link);
int phy_5464_medium_status(int unit, int port, int *medium);
int phy_5464_medium_config_set(int unit, int port, int medium, soc_phy_config_t *cfg);
int phy_5464_medium_config_get(int unit, int port, int medium, soc_phy_config_t *cfg);
int phy_5464_link_down(int unit, int port);
void phy_5464_shadow_dump(int unit, int port);

// Port operations per medium.
int phy_5464_enable_set(int unit, int port, int enable);
int phy_5464_enable_get(int unit, int port, int *enable);
int phy_5464_duplex_set(int unit, int port, int duplex);
int phy_5464_duplex_get(int unit, int port, int *duplex);
int phy_5464_speed_set(int unit, int port, int speed);
int phy_5464_speed_get(int unit, int port, int *speed);
int phy_5464_master_set(int unit, int port, int master);
int phy_5464_master_get(int unit, int port, int *master);
int phy_5464_autoneg_set(int unit, int port, int an);
int phy_5464_autoneg_get(int unit, int port, int *an, int *an_done);
int phy_5464_adv_local_set(int unit, int port, soc_port_mode_t mode);
int phy_5464_adv_local_get(int unit, int port, soc_port_mode_t *mode);
int phy_5464_adv_remote_get(int unit, int port, soc_port_mode_t *mode);
int phy_5464_lb_set(int unit, int port, int enable);
int phy_5464_lb_get(int unit, int port, int *enable);
int phy_5464_interface_set(int unit, int port, soc_port_if_t pif);
int phy_5464_interface_get(int unit, int port, soc_port_if_t *pif);
int phy_5464_ability_get(int unit, int port, soc_port_mode_t *mode);
int phy_5464_mdix_set(int unit, int port, int mode);
int phy_5464_mdix_get(int unit, int port, int *mode);
int phy_5464_mdix_status_get(int unit, int port, int *status);
int phy_5464_reg_read(int unit, int port, uint32_t flags, uint32_t addr, uint32_t *data);
int phy_5464_reg_write(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data);
int phy_5464_reg_modify(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data,
                        uint32_t mask);

// Cable diagnostics: the slot (report is a cable_diag_report_t) and the test engine's passes.
struct cdiag_pass_t {
    int again;            // 0: full pass; else the measurement block only
    uint16_t params[11];  // 0x0F14-0x0F19, then 0x0F1A-0x0F1D and the start word of 0x0F10
    uint16_t status;      // unused here (the status word of models 8 and 9)
    uint16_t result;      // 0x0F11
    uint16_t len_ab;      // 0x0F12
    uint16_t len_cd;      // 0x0F13
};
int phy_5464_cable_diag(int unit, int port, void *report);
int phy_5464_cable_diag_setup(int unit, int phy_addr);
int phy_5464_cable_diag_pass(int unit, int phy_addr, cdiag_pass_t *pass);

// The software method: 0, 1 (a linked pair: the PHY was left as it was), -2 or -11.
int phy_5464_cable_diag_sw(int unit, int phy_addr, cable_diag_report_t *report);
// A tap's signed value from its two words (family 1-3); *err gets flag 8 for another family.
int32_t cdiag_tap_decode(int family, int tap, uint16_t high, uint16_t low, uint16_t *err);
