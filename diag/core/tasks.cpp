// Task bodies of the diagnostics application that are not built yet; each waits for work that
// does not come.
#include "bsp/usrApp.h"
#include "host/os/kernel.h"
#include "sal/core/seam.h"

void qel_snmpaction(void *) {
    QEL_SEAM("SNMP action task: image requests from the SNMP agent");
    for (;;) taskSuspend(0);
}

void qel_sys(void *) {
    QEL_SEAM("system task: syslog, crash and network start");
    for (;;) taskSuspend(0);
}

void wdog_crash(void *) {
    QEL_SEAM("watchdog pre-reset capture");
    for (;;) taskSuspend(0);
}
