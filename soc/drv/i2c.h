// What the chip core calls of the chip's I2C bus driver (soc/i2c/i2c.h).
#pragma once

#include <cstdint>

// Releases the unit's I2C bus state when it has one; 0.
int soc_i2c_detach(int unit);
// The CMIC I2C controller's interrupt, at interrupt level.
void soc_i2c_intr(int unit);

struct i2c_device_t;  // a row of the I2C device table

// Attaches the unit's I2C bus when it is not attached (the attach's failure is returned), then the
// number (0 to 34) of the bus device named devname; -7 Entry not found when none is.
int soc_i2c_devopen(int unit, const char *devname, uint32_t flags, int speed);
// The device record in slot devno of the unit's bus, or null when the bus has no state.
i2c_device_t *soc_i2c_device(int unit, int devno);
