// The chip command shell as the diagnostics reach it: its loop and its once-only start-up, which
// the image connects (the shell lies above the diagnostics). Not connected, both answer -1.
#pragma once

struct diagShell_t {
    int (*process)(int unit, const char *name, int eof_exit);
    int (*init)();
};
extern diagShell_t diagShell;

int diagShellProcess(int unit, const char *name, int eof_exit);
int diagShellInit();
