// The device-level read by name, in a file of its own: the sensor texts' test program stands in
// for it with scripted register values.
#include "diag/board/i2c.h"

int diagI2Cread(const char *device, uint32_t offset, uint32_t count, uint8_t *buffer) {
    return diagI2CdevRead(getI2CFromArg(device), offset, count, buffer);
}
