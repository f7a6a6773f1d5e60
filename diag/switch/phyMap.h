// The board's MDIO address map of the switch chip's ports, applied at unit initialisation.
#pragma once

// Gives the ports of the board's DIR56218 unit their MDIO addresses; other units stay unchanged.
void diag_phy_map(int unit);
