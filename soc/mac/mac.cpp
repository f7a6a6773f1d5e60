// MAC selection of a unit's ports.
#include "soc/mac/mac.h"

#include "sal/core/seam.h"
#include "soc/error.h"

int soc_mac_speed_get(int unit, int port, int *speed) {
    (void)unit;
    (void)port;
    (void)speed;
    QEL_SEAM("soc_mac_speed_get: the port's MAC driver's speed");
    return SOC_E_UNAVAIL;
}
