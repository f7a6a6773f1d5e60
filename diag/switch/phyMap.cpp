// The board's MDIO address map of the switch chip's ports.
#include "diag/switch/phyMap.h"

#include "sal/core/seam.h"

void diag_phy_map(int unit) {
    (void)unit;
    QEL_SEAM("diag_phy_map: MDIO addresses of the board's switch ports");
}
