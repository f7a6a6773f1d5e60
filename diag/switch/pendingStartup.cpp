// The driver start-up phase of the switch-chip diagnostic layer, not built yet.
#include "diag/switch/pendingStartup.h"

#include "sal/core/seam.h"

void diagDSW_SDK_init(void (*putR)(const char *name, diagResult result),
                      void (*text)(const char *text, int kind), uint8_t diagMode, uint8_t postMode,
                      uint8_t engrMode) {
    QEL_SEAM("driver start-up phase with the console's report hooks");
    (void)putR;
    (void)text;
    (void)diagMode;
    (void)postMode;
    (void)engrMode;
}

void diagDSW_SDK_final() {
    QEL_SEAM("end of the driver start-up phase");
}
