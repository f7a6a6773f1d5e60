// Scripts of the chip shell: text files of shell lines found along the variable "path" (or in
// the script cache of RCCache), the RCLoad and RCCache commands, and the per-unit start-up scripts.
#pragma once

#include "shell/parse.h"
#include "shell/shell.h"

constexpr int SH_RCLOAD_DEPTH_MAX = 32;  // a 32nd script inside the others does not run

extern int sh_rcload_depth;

// Runs a script: the words of `a` not taken yet (when given) become its variables "1", "2"...;
// with add_ext ".soc" is appended unless the name already ends so. 0 at its end or after EXIT,
// -1 after a failing line (SET RCError on), an empty script or too deep a nesting, -3 when no
// such script was found, -5 when interrupted.
int sh_rcload_file(int unit, args_t *a, const char *file, int add_ext);

cmd_result_t sh_rcload(int unit, args_t *a);
cmd_result_t sh_rccache(int unit, args_t *a);

void diag_rc_set(int unit, const char *name);
void diag_rc_get(int unit, const char **name);
int diag_rc_load(int unit);
