// The chip shell's driver control commands (SOC, SOCRES, the three time-outs, SCHan, INTR) and
// BIST, PBMP and HASH: the helpers they share with tests.
#pragma once

#include <cstdint>

#include "shell/parse.h"
#include "shell/shell.h"
#include "soc/chip.h"

// The interrupt list of INTR Enable and Disable: a non-zero number, or interrupt names (or-ed).
// 0, or -1 when the list is missing or a word names no interrupt.
int intr_parse_mask(args_t *a, uint32_t *mask);
// Appends mem to the BIST list unless it is there already.
void bist_mem_add(soc_mem_t *mems, int *count, soc_mem_t mem);
// The remaining words as the BIST list ("all", "cbp", table names without a copy); 0, or -1
// after a message when a word names no table or the list stays empty.
int bist_args_to_mems(int unit, args_t *a, soc_mem_t *mems, int *count);

cmd_result_t cmd_esw_soc(int unit, args_t *a);
cmd_result_t cmd_socres(int unit, args_t *a);
cmd_result_t cmd_stimeout(int unit, args_t *a);
cmd_result_t cmd_mtimeout(int unit, args_t *a);
cmd_result_t cmd_btimeout(int unit, args_t *a);
cmd_result_t cmd_schan(int unit, args_t *a);
cmd_result_t cmd_intr(int unit, args_t *a);
cmd_result_t cmd_bist(int unit, args_t *a);
cmd_result_t cmd_esw_pbmp(int unit, args_t *a);
cmd_result_t cmd_hash(int unit, args_t *a);
