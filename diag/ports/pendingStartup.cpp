// Port and datapath services of the console start-up that are not built yet.
#include "diag/ports/pendingStartup.h"

#include "diag/board/flash.h"
#include "diag/core/runner.h"
#include "sal/core/seam.h"

diagResult diagInit() {
    QEL_SEAM("basic power-on self-test and switch driver start");
    diagResult overall = DONE;
    diagFold(&overall, diagFlashImage());  // the flash step of the basic self-test
    diagFlash_init();
    return overall;
}

void PairLinkInit() {
    QEL_SEAM("pair-link start message");
}

void packetStatInit() {
    QEL_SEAM("packet statistics sampling");
}
