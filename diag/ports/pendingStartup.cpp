// Port and datapath services of the console start-up that are not built yet.
#include "diag/ports/pendingStartup.h"

#include "sal/core/seam.h"

diagResult diagInit() {
    QEL_SEAM("basic power-on self-test and switch driver start");
    return DONE;
}

void PairLinkInit() {
    QEL_SEAM("pair-link start message");
}

void packetStatInit() {
    QEL_SEAM("packet statistics sampling");
}
