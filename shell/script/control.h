// The chip shell's control commands (IF, FOR, LOOP, CASE, EXPR, Pause, SLeep, DELAY, TIME):
// each runs the lines it is given with sh_process_command on the command's unit.
#pragma once

#include "shell/parse.h"
#include "shell/shell.h"

constexpr int SH_FOR_VALUE_SIZE = 80;  // the loop variable's text, its NUL included
constexpr int SH_EXPR_SIZE = 128;      // EXPR's joined words, its NUL included

// The loop value v as FOR's format prints it into buf (at most size - 1 characters): 0, or -1
// when the format is not one integer conversion (flags, width and precision; no '*', no length)
// with at most three "%s" and "%%" beside it.
int sh_for_format(const char *format, int v, char *buf, int size);

cmd_result_t sh_if(int unit, args_t *a);
cmd_result_t sh_for(int unit, args_t *a);
cmd_result_t sh_loop(int unit, args_t *a);
cmd_result_t sh_case(int unit, args_t *a);
cmd_result_t sh_expr(int unit, args_t *a);
cmd_result_t sh_pause(int unit, args_t *a);
cmd_result_t sh_sleep(int unit, args_t *a);
cmd_result_t sh_delay(int unit, args_t *a);
cmd_result_t sh_time(int unit, args_t *a);
