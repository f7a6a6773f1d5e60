// The chip shell's SHOW and CLEAR commands.
#pragma once

#include "sal/shared/pbmp.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "soc/chip.h"

// The counter display SHOW Counters calls (the shell's do_show_counters; tests may replace it to
// see the register, ports and flag word it is given).
extern int (*show_counters_display)(int unit, soc_reg_t ctr_reg, pbmp_t pbmp, int flags);

// The entry count of each copy of a sorted or hashed table (or VLAN_TAB).
cmd_result_t do_show_memory(int unit, soc_mem_t mem, int copyno);
cmd_result_t cmd_esw_show(int unit, args_t *a);
cmd_result_t cmd_esw_clear(int unit, args_t *a);
