// Interrupt level of the abstraction layer: interrupt lock sections that count their depth, and
// the test whether the caller runs at interrupt level.
#pragma once

#include "host/os/kernel/kernel.h"

int sal_splhi();  // locks interrupts; returns the previous level for sal_spl
void sal_spl(int level);
int sal_int_locked();  // sal_splhi sections not yet closed

// 1 at interrupt level, else 0; inline, as every mutex take and give asks it.
inline int sal_int_context() {
    return intCount() > 0 ? 1 : 0;
}

#define INT_CONTEXT() sal_int_context()
