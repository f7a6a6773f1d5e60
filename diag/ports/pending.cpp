// Port services of the port and datapath diagnostics that are not built yet.
#include "diag/ports/pending.h"

#include "sal/core/seam.h"

int diagPortEnable(int argc, char **argv, int type, int enable) {
    QEL_SEAM("port enable by type through the configuration record");
    (void)argc;
    (void)argv;
    (void)type;
    (void)enable;
    return 0;
}
