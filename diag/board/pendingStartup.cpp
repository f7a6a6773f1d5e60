// Start-up steps of the board devices that are not built yet.
#include "diag/board/pendingStartup.h"

#include "sal/core/seam.h"

int diagPlatformEarly() {
    QEL_SEAM("board platform early hook");
    return 2;
}

int xpgaUpdate() {
    QEL_SEAM("CPLD upgrade");
    return 0;
}
