// The chip shell's command tables (generated from shell/commands.yaml), the command modes, the
// help commands and the subcommand dispatcher.
#pragma once

#include "diag/core/cmdRow.h"
#include "shell/parse.h"
#include "shell/shell.h"

using sh_cmd_handler = cmd_result_t (*)(int unit, args_t *a);
// A command row: name, handler, usage (null when none), description as help, and the hidden and
// alias flags of the description's first character ('.' and '@').
using cmd_t = cmdRow<sh_cmd_handler>;

extern const cmd_t dsw_cmd_common[];
extern const int dsw_cmd_common_cnt;
extern const cmd_t dsw_esw_cmd[];
extern const int dsw_esw_cmd_cnt;

extern int cur_mode;  // 0 until a mode is selected, then 1
extern const cmd_t *cur_cmd_list;
extern int cur_cmd_cnt;

// Checks the order of both tables (a warning per row out of order) and selects mode 1.
void cmdlist_init();
void command_mode_set(int mode);
int command_mode_get();

// The row of a table for a word: a row whose whole name it is, else the first row it abbreviates;
// null for none or an empty word.
const cmd_t *sh_cmd_lookup(const char *word, const cmd_t *table, int count);

// The next word selects a row of the table, whose handler takes the rest; "?" after it prints the
// row's usage and help.
cmd_result_t subcommand_execute(int unit, args_t *a, const cmd_t *table, int count);

cmd_result_t sh_help_short(int unit, args_t *a);
cmd_result_t sh_help(int unit, args_t *a);
cmd_result_t sh_exit(int unit, args_t *a);
cmd_result_t sh_echo(int unit, args_t *a);
cmd_result_t sh_noecho(int unit, args_t *a);
