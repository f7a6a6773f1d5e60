// PHY control of a unit.
#include "soc/phy/phyctrl.h"

#include "sal/core/seam.h"

soc_phy_info_t *phy_port_info[18];

int soc_phyctrl_software_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_phyctrl_software_init: PHY information and control records");
    return 0;
}
