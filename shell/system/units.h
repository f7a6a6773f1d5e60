// The shell's unit commands: PROBE, Attach, DETach, INIT and WARMBOOT.
#pragma once

#include "shell/parse.h"
#include "shell/shell.h"

cmd_result_t sh_probe(int unit, args_t *a);
cmd_result_t sh_attach(int unit, args_t *a);
cmd_result_t sh_detach(int unit, args_t *a);
cmd_result_t sh_init(int unit, args_t *a);
cmd_result_t sh_warmboot(int unit, args_t *a);
