// The shell's view of the chip counters: the store of the last value shown per counter, the
// "show counters" lines and their resynchronisation.
#pragma once

#include <cstdint>

#include "sal/shared/pbmp.h"
#include "soc/chip.h"

// Show flags of do_show_counter(s).
constexpr int SHOW_CTR_CHANGED = 0x1;
constexpr int SHOW_CTR_SAME = 0x2;
constexpr int SHOW_CTR_Z = 0x4;
constexpr int SHOW_CTR_NZ = 0x8;
constexpr int SHOW_CTR_HEX = 0x10;
constexpr int SHOW_CTR_RAW = 0x20;
constexpr int SHOW_CTR_ED = 0x40;

void counter_val_set(int unit, int port, soc_reg_t ctr_reg, int ar_idx, uint64_t val);
// Stores val for every element of every counter of the ports of pbmp that have a counter map.
void counter_val_set_by_port(int unit, pbmp_t pbmp, uint64_t val);
void counter_val_get(int unit, int port, soc_reg_t ctr_reg, int ar_idx, uint64_t *val);
int do_resync_counters(int unit, pbmp_t pbmp);
void do_show_counter(int unit, int port, soc_reg_t ctr_reg, int ar_idx, int flags);
// ctr_reg -1: every counter of each port's map. 0.
int do_show_counters(int unit, soc_reg_t ctr_reg, pbmp_t pbmp, int flags);

#include "shell/shell.h"

cmd_result_t cmd_esw_counter(int unit, args_t *a);
cmd_result_t cmd_esw_custom_stat(int unit, args_t *a);
cmd_result_t if_h2vadur(int unit, args_t *a);
