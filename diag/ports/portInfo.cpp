// The port information services of the port initialisation: they wait for the port information
// and register commands, and program nothing until then.
#include "diag/ports/portInfo.h"

#include "sal/core/seam.h"

diagResult diagPort_set_preem(diagPortRec *p, uint16_t preem) {
    QEL_SEAM("diagPort_set_preem: the SerDes pre-emphasis register of the port");
    (void)p;
    (void)preem;
    return SKIPPED;
}

diagResult diagPort_get_preem(diagPortRec *p, uint16_t *preem) {
    QEL_SEAM("diagPort_get_preem: the SerDes pre-emphasis register of the port");
    (void)p;
    (void)preem;
    return SKIPPED;
}

void diagPortDump(diagPortRec *p, int verbose, int all) {
    QEL_SEAM("diagPortDump: the port's record and state");
    (void)p;
    (void)verbose;
    (void)all;
}
