// The chip-family functions of the Zedovira family, the DIR56218 included.
#pragma once

#include "soc/drv/control.h"

extern const soc_functions_t soc_zedovira_drv_funs;

int soc_zedovira_misc_init(int unit);
int soc_zedovira_mmu_init(int unit);
int soc_zedovira_age_timer_get(int unit, int *age_value, int *enabled);
int soc_zedovira_age_timer_max_get(int unit, int *max_value);
int soc_zedovira_age_timer_set(int unit, int age_value, int enable);
