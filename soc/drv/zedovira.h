// The chip-family functions of the Zedovira family, the DIR56218 included: the pipeline and MMU
// set-up after each initialisation, the L2 age timer, and the table sizes of the family's
// smaller devices.
#pragma once

#include <cstdint>

#include "soc/chip.h"
#include "soc/drv/control.h"

extern const soc_functions_t soc_zedovira_drv_funs;

// The external PHY address map: CMIC_MIIM_EXT_PHY_ADDR_MAP_3_0 to _63_60, four ports each, and
// the PHY_ID_0 to PHY_ID_3 fields of a register (port modulo 4).
extern const soc_reg_t soc_phy_addr_map_regs[16];
extern const soc_field_t soc_phy_addr_map_fields[4];

// The switching pipeline's registers; 0 or the first failing access's code.
int soc_zedovira_misc_init(int unit);
// The MMU set-up, then on the DIR56218 and RIV56224 the power-on self-test, whose result it
// returns.
int soc_zedovira_mmu_init(int unit);
// Queue limits, packet aging and port enables of the MMU.
int soc_zedovira_internal_mmu_init(int unit);
// MMU_XQ0 + port; -18 for a port outside 0 to 53.
int soc_fb_xq_mem(int unit, int port, soc_mem_t *mem);
int soc_zedovira_age_timer_get(int unit, int *age_value, int *enabled);
// The largest AGE_VAL; touches no hardware.
int soc_zedovira_age_timer_max_get(int unit, int *max_value);
// Writes L2_AGE_TIMER from zero with both values cut to their field widths.
int soc_zedovira_age_timer_set(int unit, int age_value, int enable);
// Fills the hardware link scan's PHY address map from the ports' external PHY addresses.
int soc_rorori_hw_linkscan_map_init(int unit);
// The hardware reset of the ingress and egress pipeline tables; a timeout is only reported.
int _soc_fb_pipe_hw_reset(int unit);
int _soc_fb_cam_sam_set(int unit, int value);

// Table-size overrides of other devices of the family, and the choice among them by device id
// (nothing for any other device, the DIR56218 included).
void soc_dizad_mem_config(int unit);
void soc_riz53300_mem_config(int unit);
void soc_red56225_mem_config(int unit);
void soc_div53724_mem_config(int unit);
void soc_zuv53314_mem_config(int unit);
void soc_zedovira_mem_config(int unit, uint16_t dev_id);
