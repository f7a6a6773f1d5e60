// The chip shell's command handlers whose commands are not built yet: each answers
// CMD_NOTIMPL, which the shell reports as "<name>: Command not implemented" with the result -1.
#include "sal/core/seam.h"
#include "shell/commands.h"

// One handler that is not built yet; `git grep -n QEL_SEAM` lists each.
#define QEL_SEAM_SHELL(handler)                 \
    cmd_result_t handler(int, args_t *) {        \
        QEL_SEAM(#handler);                      \
        return CMD_NOTIMPL;                      \
    }

// Every command of the shell is built: no handler is pending now.
