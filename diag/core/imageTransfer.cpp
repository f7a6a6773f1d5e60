// Image transfer: the console's image download and upload commands and the SNMP action task that
// serves the agent's image requests.
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/tasks.h"
#include "host/os/kernel.h"
#include "sal/core/seam.h"

QEL_SEAM_HANDLER(diagSystem_getImage)
QEL_SEAM_HANDLER(diagSystem_putImage)

void qel_snmpaction(void *) {
    QEL_SEAM("SNMP action task: image requests from the SNMP agent");
    for (;;) taskSuspend(0);
}
