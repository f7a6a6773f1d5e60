// The shell's settings and system commands: SET, LOG, CONSole, REBOOT/RESET, Version, SHell and
// HISTory.
#pragma once

#include "shell/parse.h"
#include "shell/shell.h"

cmd_result_t sh_set(int unit, args_t *a);
cmd_result_t sh_log(int unit, args_t *a);
cmd_result_t sh_console(int unit, args_t *a);
cmd_result_t sh_reboot(int unit, args_t *a);
cmd_result_t sh_version(int unit, args_t *a);
cmd_result_t sh_shell(int unit, args_t *a);
cmd_result_t sh_history(int unit, args_t *a);
