// Start-up services of the console task that are not built yet.
#include "diag/core/pendingStartup.h"

#include "sal/core/seam.h"

void syslog(const char *text) {
    QEL_SEAM("system log ring and the system task");
    (void)text;
}

int sys_ip_init() {
    QEL_SEAM("network-start message to the system task");
    return 0;
}

void diagPOSTInit() {
    QEL_SEAM("power-on self-test start");
}

void diagPOSTDone() {
    QEL_SEAM("power-on self-test judgement");
}

const char *getLastResetCauseText() {
    QEL_SEAM("last reset cause from the CPLD");
    return "unknown";
}
