// Task bodies of the diagnostics application that are not built yet; each waits for work that
// does not come.
#include "bsp/usrApp.h"
#include "host/os/kernel.h"
#include "sal/core/seam.h"

void qel_snmpaction(void *) {
    QEL_SEAM("SNMP action task: image requests from the SNMP agent");
    for (;;) taskSuspend(0);
}
