// The LED commands: all LEDs off, on, green, amber, blink, back to link indication, the current
// mode and the LED test, each a step over the board platform's LED routine.
#include "diag/board/platform.h"
#include "diag/core/led.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"

namespace {

constexpr uint32_t kWaitSeconds = 4;

const char *statusLine(uint32_t mode) {
    switch (mode) {
        case 1:
            return "   LEDs are set to OFF\n";
        case 2:
            return "   LEDs are set to ON\n";
        case 3:
            return "   LEDs are set to GREEN\n";
        case 4:
            return "   LEDs are set to AMBER\n";
        case 5:
            return "   LEDs are set to BLINK\n";
        case 6:
            return "   LEDs are RESET\n";
        default:
            return "   LEDs are set to Unknown\n";
    }
}

// One step setting the mode, then the status line; the step's result folded into `rv`.
diagResult setStep(diagResult *rv, const char *title, int mode) {
    diagResult r = diagStep(rv, title, [mode] { return diagResult(diagPlatformLED(mode)); });
    diagText(statusLine(diagLEDcolor));
    return r;
}

diagResult setOnly(const char *title, int mode) {
    diagResult rv = DONE;
    return setStep(&rv, title, mode);
}

}  // namespace

diagResult diagLED_cur(int, char **) {
    diagText(statusLine(diagLEDcolor));
    return PASSED;
}

diagResult diagLED_off(int, char **) {
    return setOnly("LED Off", 1);
}
diagResult diagLED_on(int, char **) {
    return setOnly("LED On", 2);
}
diagResult diagLED_green(int, char **) {
    return setOnly("LED Green", 3);
}
diagResult diagLED_amber(int, char **) {
    return setOnly("LED Amber", 4);
}
diagResult diagLED_blink(int, char **) {
    return setOnly("LED Blink", 5);
}
diagResult diagLED_reset(int, char **) {
    return setOnly("LED Reset", 6);
}

diagResult diagLED_test(int, char **) {
    diagResult rv = DONE;
    setStep(&rv, "LED On", 2);
    diagText("Delay 4 secs ...\n");
    diagWait(kWaitSeconds, 0);
    setStep(&rv, "LED Off", 1);
    diagText("Delay 4 secs ...\n");
    diagWait(kWaitSeconds, 0);
    setStep(&rv, "LED Reset", 6);
    return rv;
}
