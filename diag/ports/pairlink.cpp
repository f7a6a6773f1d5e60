// The pair-link task, which keeps each blade port and its paired port in step, and the link
// statistics sampling.
#include "diag/ports/pairlink.h"

#include "diag/core/tasks.h"
#include "host/os/kernel.h"
#include "sal/core/seam.h"

void qel_pairlink(void *) {
    QEL_SEAM("pair-link task");
    for (;;) taskSuspend(0);
}

void PairLinkInit() {
    QEL_SEAM("pair-link start message");
}

void packetStatInit() {
    QEL_SEAM("packet statistics sampling");
}

void PairLink_portstate_set(int sysport, int enabled) {
    QEL_SEAM("pair-link task: a port enabled or shut down by configuration");
    (void)sysport;
    (void)enabled;
}

void PortPairLinkFailureCheck(int unit, int port, int link) {
    QEL_SEAM("pair-link task: a chip port's link change posted to its queue");
    (void)unit;
    (void)port;
    (void)link;
}
