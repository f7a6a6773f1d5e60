// The chip command shell's loop and start-up, through what the image connects.
#include "diag/core/chipShell.h"

diagShell_t diagShell;

int diagShellProcess(int unit, const char *name, int eof_exit) {
    return diagShell.process != nullptr ? diagShell.process(unit, name, eof_exit) : -1;
}

int diagShellInit() {
    return diagShell.init != nullptr ? diagShell.init() : -1;
}
