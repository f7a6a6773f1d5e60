// What the chip layer calls of the chip's I2C bus driver, which the board diagnostics hold.
#pragma once

// Releases the unit's I2C bus state when it has one; 0.
int soc_i2c_detach(int unit);
// The CMIC I2C controller's interrupt, at interrupt level.
void soc_i2c_intr(int unit);
