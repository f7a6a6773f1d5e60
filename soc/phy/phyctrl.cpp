// PHY control of a unit.
#include "soc/phy/phyctrl.h"

#include "sal/core/seam.h"
#include "soc/error.h"

soc_phy_info_t *phy_port_info[18];

int soc_phyctrl_software_init(int unit) {
    (void)unit;
    QEL_SEAM("soc_phyctrl_software_init: PHY information and control records");
    // Success until the PHY control layer lands: a failure would fail the chip initialisation, and
    // the start-up must initialise the chip without PHY records.
    return SOC_E_NONE;
}

int soc_phyctrl_init_phy_id_map(int unit, int *phy_id) {
    (void)unit;
    (void)phy_id;
    QEL_SEAM("soc_phyctrl_init_phy_id_map: the PHY address map of the PHY control records");
    return -16;  // Feature unavailable until the PHY control records exist
}
