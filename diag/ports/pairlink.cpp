// The pair-link task: keeps each blade port and its paired port in step.
#include "bsp/usrApp.h"
#include "host/os/kernel.h"
#include "sal/core/seam.h"

void qel_pairlink(void *) {
    QEL_SEAM("pair-link task");
    for (;;) taskSuspend(0);
}
