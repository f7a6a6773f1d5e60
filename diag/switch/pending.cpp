// Services of the switch-chip diagnostic layer not built yet. The debug level only selects the
// driver's debug classes, so it does that already; the verbose flag has no layer to hold it yet.
#include "diag/switch/pending.h"

#include "sal/appl/io.h"
#include "sal/core/seam.h"

int diagDSW_verbose(int on) {
    QEL_SEAM("diagnostic layer verbose flag");
    return on;
}

uint32_t diagDSW_debug(int level) {
    QEL_SEAM("diagnostic layer reporting switches");
    uint32_t mask = DK_ERR | DK_WARN | DK_VERBOSE;
    if (level == 0)
        mask = 0;
    else if (level == 1)
        mask = DK_ERR;
    else if (level == 2)
        mask = DK_ERR | DK_WARN;
    return debugk_select(mask);
}
