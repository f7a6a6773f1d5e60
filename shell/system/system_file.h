// The chip shell's file commands (LS, PWD, CD, CoPy, RM, MoVe, MKDIR, RMDIR, MORe, SAVE, DATE,
// FLASHINIT, FLASHSYNC) and the copy they share. Every file name they print is masked
// (sal_path_mask): a remote name carries its password.
#pragma once

#include "shell/shell.h"

struct args_t;

// Copies src to dst in binary, 1,024 bytes at a time: CMD_OK, CMD_FAIL or CMD_INTR. A copy that
// fails or is interrupted removes the destination it opened. Messages name a->arg_command.
cmd_result_t sh_copy_file(args_t *a, const char *src, const char *dst);
