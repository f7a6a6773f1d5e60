// MDIO access of a unit.
#include "soc/phy/miim.h"

#include "sal/core/seam.h"
#include "soc/error.h"

int soc_miim_write(int unit, uint8_t phy_id, uint8_t phy_reg_addr, uint16_t phy_wr_data) {
    (void)unit;
    (void)phy_id;
    (void)phy_reg_addr;
    (void)phy_wr_data;
    QEL_SEAM("soc_miim_write: MDIO write");
    return SOC_E_UNAVAIL;  // nothing was written
}
