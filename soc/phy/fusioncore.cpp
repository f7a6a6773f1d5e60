// The 10-Gigabit cores of XAUI and VaDur ports.
#include "soc/phy/fusioncore.h"

#include "sal/core/seam.h"
#include "soc/error.h"

int soc_fusioncore_reset(int unit, int port, int speed) {
    (void)unit;
    (void)port;
    (void)speed;
    QEL_SEAM("soc_fusioncore_reset: 10-Gigabit core reset");
    return SOC_E_UNAVAIL;
}
