// The DIR5401, 5402, 5404, 5411 and 5424 gigabit copper PHY drivers: the generic gigabit
// operations plus a model set-up applied after every reset, and on every link-down a reset that
// puts back the control, advertisement and 1000BASE-T control registers.
#pragma once

#include "soc/phy/phyctrl.h"

int phy_dir5401_init(int unit, int port);
int phy_5402_init(int unit, int port);
int phy_5404_init(int unit, int port);
int phy_5411_init(int unit, int port);
int phy_5424_init(int unit, int port);
int phy_5401_linkdown(int unit, int port);
int phy_5402_linkdown(int unit, int port);
int phy_5404_linkdown(int unit, int port);
int phy_5411_linkdown(int unit, int port);
int phy_5424_linkdown(int unit, int port);
int phy_5401_setup(int unit, int port);
int phy_5402_setup(int unit, int port);
int phy_5404_setup(int unit, int port);
int phy_5411_setup(int unit, int port);
int phy_5424_setup(int unit, int port);
// Reset with the set-up (none for null) and the three registers restored.
int phy_54xx_reset_war(int unit, int port, int (*setup)(int unit, int port));
int phy_54xx_enable_set(int unit, int port, int enable);
// Address word: flags in bits 31-24, bank in bits 23-8, register in bits 7-0.
int phy_54xx_reg_read(int unit, int port, uint32_t flags, uint32_t addr, uint32_t *data);
int phy_54xx_reg_write(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data);
int phy_54xx_reg_modify(int unit, int port, uint32_t flags, uint32_t addr, uint32_t data,
                        uint32_t mask);
