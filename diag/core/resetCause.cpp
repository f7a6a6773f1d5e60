// The text of the last reset cause, from the CPLD's reset-cause byte captured at start.
#include "diag/board/cpld.h"
#include "diag/core/nvram.h"

const char *getLastResetCauseText() {
    uint8_t c = reset_cause;
    if (c == 0x85) return "Power on reset";
    if (c == 0x04) return "MP reset";
    if (c == 0x14) return "Button reset";
    if (c & 0x08) return "Voltage Monitor reset";
    if (c & 0x40) return "Over temperature reset";
    if (c & 0x20) return "Over current reset";
    if (c == 0x01 || c == 0x05) return "Reset from MM";
    if (c & 0x02) return "Watchdog reset";
    return "unknown";
}
