// The LED commands: all LEDs off, on, back to link indication, the current mode and the LED test.
#include "diag/core/menus.h"
#include "diag/core/pending.h"

QEL_SEAM_HANDLER(diagLED_off)
QEL_SEAM_HANDLER(diagLED_on)
QEL_SEAM_HANDLER(diagLED_reset)
QEL_SEAM_HANDLER(diagLED_cur)
QEL_SEAM_HANDLER(diagLED_test)
