// Start-up services of the console task that are not built yet.
#include "diag/core/pendingStartup.h"

#include "sal/core/seam.h"

void diagPOSTInit() {
    QEL_SEAM("power-on self-test start");
}

void diagPOSTDone() {
    QEL_SEAM("power-on self-test judgement");
}

