// Watchdog debug commands of the console: stop feeding, disable, enable and show the counter.
#include "diag/board/cpld.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "sal/core/libc.h"

diagResult diagDebug_wdstopfeed(int, char **) {
    stopfeeding();
    diagText("Watchdog feeding stopped.\n");
    return DONE;
}

diagResult diagDebug_wddisable(int, char **) {
    disableWatchdog();
    diagText("Watchdog DISABLED.\n");
    return DONE;
}

diagResult diagDebug_wdenable(int, char **) {
    initWatchdog();
    diagText("Watchdog ENABLED.\n");
    return DONE;
}

diagResult diagDebug_wdcurrent(int, char **) {
    uint8_t control = pldRead(CPLD_CONTROL);
    uint8_t counter = pldRead(CPLD_WDOG);
    char line[96];
    sal_snprintf(line, sizeof line, "Watchdog is %s\n",
                 (control & CPLD_CTL_WDOG) ? "ENABLED" : "DISABLED");
    diagText(line);
    sal_snprintf(line, sizeof line, "Watchdog counter: %u [%.2f seconds]\n", unsigned(counter),
                 counter * 1.6);
    diagText(line);
    sal_snprintf(line, sizeof line, "Watchdog timeout: %.2f seconds\n", 16.0);
    diagText(line);
    return DONE;
}
