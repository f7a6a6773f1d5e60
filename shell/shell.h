// The results of the chip shell's command handlers and statements, which the shell loop reports
// and stores in the variable "?".
#pragma once

#include <csetjmp>
#include <cstdint>

using cmd_result_t = int;

constexpr cmd_result_t CMD_OK = 0;
constexpr cmd_result_t CMD_FAIL = -1;
constexpr cmd_result_t CMD_USAGE = -2;  // the shell prints the command's usage text
constexpr cmd_result_t CMD_NFND = -3;
constexpr cmd_result_t CMD_EXIT = -4;
constexpr cmd_result_t CMD_INTR = -5;  // interrupted by the console's abort key
constexpr cmd_result_t CMD_NOTIMPL = -6;

struct args_t;

// ---- the command loop (shell/shell.cpp) ---------------------------------------------------------

constexpr int SH_LINE_SIZE = 4096;   // one line, continuation pieces included
constexpr int PUSH_CTRL_C_CNT = 36;  // interrupt return points

// Shell-wide state and the SET flags: plain integers, read by background jobs without a lock.
extern int sh_cur_unit;       // the unit whose variables are set; -1 none
extern int sh_unit_override;  // 1 after "N::": unit checks pass
extern int sh_ctrl_c_cnt;     // the newest return point; -1 none
extern int sh_set_rcload;
extern int sh_set_rcerror;
extern int sh_set_lperror;
extern int sh_set_iferror;
extern int sh_set_more_lines;
extern int sh_set_report_time;
extern int sh_set_report_status;
extern int sh_set_rctest;

// The interactive loop: CMD_EXIT when left by EXIT or QUIT, 0 at end of input (with eof_exit) or
// after a line beginning with '~'.
int sh_process(int unit, const char *name, int eof_exit);
// Every statement of the line (which it may change): the last result, -1 when a statement cannot
// be tokenised.
int sh_process_command(int unit, char *line);
// The same; *value is 1 when the last statement's result is a value (EXPR's), which the caller
// stores but acts on as on no command result, else 0.
int sh_process_line(int unit, char *line, int *value);
int sh_process_statement(int unit, args_t *a);
// A unit prefix at the start of word: 0 with the mask and its length (0 for none, the mask then
// the bit of unit), or -1 after printing why.
int _sh_parse_units(int unit, const char *word, uint32_t *mask, int *length);
int sh_swap_unit_vars(int unit);
// 1 when the handler may use the unit, else 0 after printing why.
int sh_check_attached(const char *cmd, int unit);

// Interrupt return points of the main thread (calls from other threads do nothing). A caller
// pushes one on entry (after setjmp on the buffer it passes) and pops it on every way out; the
// console's abort key resumes at the newest with setjmp's value 1.
void sh_push_ctrl_c(jmp_buf *where);
void sh_pop_ctrl_c();
void sh_block_ctrl_c(int block);
// Resumes at the newest return point as if interrupted; with none, restarts the board.
[[noreturn]] void sh_ctrl_c_take();

// The shell's entry from the console: the task becomes the main thread and the console's abort
// key is on while sh_process runs; both are put back after.
int sh_console_process(int unit, const char *name, int eof_exit);
