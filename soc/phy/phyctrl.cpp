// PHY control of a unit.
#include "soc/phy/phyctrl.h"

#include "sal/core/seam.h"

soc_phy_info_t *phy_port_info[18];

int soc_phyctrl_software_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_phyctrl_software_init: PHY information and control records");
    return 0;
}

int soc_phyctrl_init_phy_id_map(int unit, int *phy_id) {
    (void)unit;
    (void)phy_id;
    QEL_SEAM("soc_phyctrl_init_phy_id_map: the PHY address map of the PHY control records");
    return -16;  // Feature unavailable until the PHY control records exist
}
