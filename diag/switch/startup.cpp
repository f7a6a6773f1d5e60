// The switch-chip diagnostic layer's start-up. The debug level only selects the driver's debug
// classes, so it is complete; POST mode and start-up print are kept for the unit start, the
// hooks, the diagnostics mode's banner and the assertion hook wait for the layer's state record.
#include "diag/switch/startup.h"

#include "sal/appl/io.h"
#include "sal/core/seam.h"

void diagDSW_SDK_init(void (*putR)(const char *name, diagResult result),
                      void (*text)(const char *text, int kind), uint8_t diagMode, uint8_t postMode,
                      uint8_t startupPrint) {
    QEL_SEAM("driver start-up phase with the console's report hooks");
    (void)putR;
    (void)text;
    (void)diagMode;
    diagDSW_postMode = postMode;
    diagDSW_startupPrint = startupPrint;
}

void diagDSW_SDK_final() {
    diagDSW_startupPrint = 0;
}

int diagDSW_postMode = 0;
uint8_t diagDSW_startupPrint = 0;

int diagDSW_verboseFlag = 0;

int diagDSW_verbose(int on) {
    diagDSW_verboseFlag = on;
    return on;
}

uint32_t diagDSW_debug(int level) {
    uint32_t mask = DK_ERR | DK_WARN | DK_VERBOSE;
    if (level == 0)
        mask = 0;
    else if (level == 1)
        mask = DK_ERR;
    else if (level == 2)
        mask = DK_ERR | DK_WARN;
    return debugk_select(mask);
}
