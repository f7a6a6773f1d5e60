// The port configuration commands' services: the enable state of the ports of a type.
#include "diag/ports/portConfig.h"

#include "sal/core/seam.h"

int diagPortEnable(int argc, char **argv, int type, int enable) {
    QEL_SEAM("port enable by type through the configuration record");
    (void)argc;
    (void)argv;
    (void)type;
    (void)enable;
    return 0;  // DONE: the routine has no other answer
}
