// The platform's target shell, in its minimal form: the task "tShell" reads lines from its standard
// input and calls routines of the system symbol table by name, as in
//     -> sysBaudSpeed 0
//     -> sysSerialPrintString("text\n")
// Arguments (at most ten, separated by commas, the list optionally in parentheses) are numbers
// (decimal, 0x hexadecimal, negative), character constants 'c', strings "..." with \n, \t, \\ and
// \" escapes, or names of symbols (their value). The result is printed as "value = %d = 0x%x".
// "exit" or the end of input ends the shell task.
#pragma once

#include "host/os/kernel/kernel.h"

constexpr int kShellPriority = 1;

// Spawns "tShell" with the stack size unless it runs; `interactive` is kept for restarts.
STATUS shellInit(int stackSize, int interactive);
// Ends the running shell task, if any, and starts a new one (from the exception task, for one).
void shellRestart(intptr_t staySecure);
// The standard descriptors the shell task gets (-1: the global ones); for shells started later.
void shellOrigStdSet(int which, int fd);
// Takes (TRUE) or gives (FALSE) the shell's lock: TRUE when the shell was free and is now taken.
BOOL shellLock(BOOL request);
// Runs one line as the shell does; the 32-bit result of the call (0 for none).
intptr_t shellExecute(const char *line);
