// The results of the chip shell's command handlers and statements, which the shell loop reports
// and stores in the variable "?".
#pragma once

using cmd_result_t = int;

constexpr cmd_result_t CMD_OK = 0;
constexpr cmd_result_t CMD_FAIL = -1;
constexpr cmd_result_t CMD_USAGE = -2;     // the shell prints the command's usage text
constexpr cmd_result_t CMD_NFND = -3;
constexpr cmd_result_t CMD_EXIT = -4;
constexpr cmd_result_t CMD_INTR = -5;      // interrupted by the console's abort key
constexpr cmd_result_t CMD_NOTIMPL = -6;
