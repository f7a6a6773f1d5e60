// The chip's I2C bus driver.
#include "sal/core/seam.h"
#include "soc/drv/i2c.h"

int soc_i2c_detach(int unit) {
    (void)unit;
    QEL_SEAM("soc_i2c_detach: the chip I2C bus driver");
    return 0;
}

void soc_i2c_intr(int unit) {
    (void)unit;
    QEL_SEAM("soc_i2c_intr: the chip I2C controller interrupt");
}
