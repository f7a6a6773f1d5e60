// Menu handlers whose commands are not built yet. Each is defined with QEL_SEAM_HANDLER in the file
// of its menu's commands, so that `git grep -n QEL_SEAM` lists them with the other seams; each
// prints one line naming the command as not available and returns SKIPPED.
#pragma once

#include "diag/core/diag.h"
#include "sal/core/seam.h"

// The one line of a pending handler: "<keyword>: not available". Returns SKIPPED.
diagResult diagPending(const char *handler, int argc, char **argv);

// Marks a menu handler whose work is not built, for the manufacturing list to show it as not
// available: one static object next to the handler, made before the menus are ever listed.
struct diagPendingMark {
    explicit diagPendingMark(diagCmdHandler handler);
};

// Whether `handler` was marked.
bool diagIsPending(diagCmdHandler handler);

#define QEL_SEAM_HANDLER(handler)                 \
    diagResult handler(int argc, char **argv) {   \
        QEL_SEAM(#handler);                       \
        return diagPending(#handler, argc, argv); \
    }
