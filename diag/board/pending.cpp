// Board device access not built yet: without the I2C access layer no device answers.
#include "diag/board/pending.h"

#include "sal/core/seam.h"

int diagI2Cread(const char *device, uint32_t offset, uint32_t count, uint8_t *buffer) {
    QEL_SEAM("I2C device-level read");
    (void)device;
    (void)offset;
    (void)count;
    (void)buffer;
    return 0;
}
