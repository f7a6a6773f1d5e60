// What the chip core calls of the chip's I2C bus driver (soc/i2c/i2c.h).
#pragma once

// Releases the unit's I2C bus state when it has one; 0.
int soc_i2c_detach(int unit);
// The CMIC I2C controller's interrupt, at interrupt level.
void soc_i2c_intr(int unit);
