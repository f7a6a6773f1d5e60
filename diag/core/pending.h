// Menu handlers whose commands are not built yet. Each marks its missing work with QEL_SEAM, so
// that `git grep -n -w QEL_SEAM` lists it with the other seams, then prints one line naming the
// command as not available and returns SKIPPED (diagPending). None is pending now.
#pragma once

#include "diag/core/diag.h"

// The one line of a pending handler: "<keyword>: not available". Returns SKIPPED.
diagResult diagPending(const char *handler, int argc, char **argv);

// Marks a menu handler whose work is not built, for the manufacturing list to show it as not
// available: one static object next to the handler, made before the menus are ever listed.
struct diagPendingMark {
    explicit diagPendingMark(diagCmdHandler handler);
};

// Whether `handler` was marked.
bool diagIsPending(diagCmdHandler handler);
