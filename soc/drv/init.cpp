// Reset and initialisation of a unit.
#include "soc/drv/init.h"

#include "sal/core/seam.h"

int soc_reset_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_reset_init: chip reset and unit initialisation");
    return 0;
}
