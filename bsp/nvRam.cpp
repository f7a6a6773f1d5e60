// NVRAM kept in flash.
#include "bsp/nvRam.h"

#include "sal/core/seam.h"

STATUS sysNvRamGet(char *buf, int len, int offset) {
    QEL_SEAM("NVRAM window in the boot flash");
    (void)buf;
    (void)len;
    (void)offset;
    return ERROR;
}

STATUS sysNvRamSet(const char *buf, int len, int offset) {
    QEL_SEAM("NVRAM window in the boot flash");
    (void)buf;
    (void)len;
    (void)offset;
    return ERROR;
}
