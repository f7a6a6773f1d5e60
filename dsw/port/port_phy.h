// The diagnostics' accessors of a port's drivers: read or replace the PHY driver, read the MAC
// driver.
#pragma once

#include "soc/mac/mac.h"
#include "soc/phy/phyctrl.h"

// Stores the external PHY's driver when probing found one, else the internal PHY's.
void ZVdiagGetPHYD(int unit, int port, phy_driver_t **driver);
// Installs the driver on the external (ext non-zero) or internal PHY control and registers its
// reset as the port's driver reset hook; answers that registration.
int ZVdiagSetPHYD(int unit, int port, phy_driver_t *driver, int ext);
// Stores and returns the port's MAC driver.
const mac_driver_t *ZVdiagGetMACD(int unit, int port, const mac_driver_t **driver);
