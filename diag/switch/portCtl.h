// The diagnostic layer's port services that the port model uses: the device maps, the chip and
// unit start, the port checks, the PHY data of a port and its external PHY registers.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// The layer's copies of the device maps, 18 entries each; 255 none.
extern int diagDSWUnitMap[18];
extern int Unit2Mod[18];
// Copies the 18 device entries and unit 0's module id; 0.
int diagDSW_device_mapping(const int *devUnit, const int *unitModid);

// Resets and initialises the chip and every switch module: the chip reset, the chip's misc and
// MMU set-up and the switch API's init, stopping at the first that fails. PASSED or FAILED.
diagResult diagDSW_SOC_init(int unit);
// Starts a unit of the chip family: link scanning every 250 ms, every port into VLAN 1 (the front
// ports untagged), the Ethernet links up (down in POST mode). SKIPPED for another or an absent
// unit, else the folded result of the three steps.
diagResult diagDSW_FBHX_start(int unit);

// PASSED when the port is one of the unit's ports, else FAILED.
diagResult diagDSW_port_valid(int unit, int port);
// Stores the port's link state; PASSED when the query worked, else FAILED.
diagResult diagDSW_port_link_get(int unit, int port, int *link);
// Fills what is asked for from the driver's PHY information of the port; DONE.
diagResult diagDSW_phy_data(int unit, int port, uint8_t *phyAddr, uint8_t *intAddr,
                            uint8_t *phyKind, const char **phyName);
// Writes an external PHY register; registers 0x1C and 0x18 through their shadow selection.
// PASSED written, FAILED when the write failed, SKIPPED when the port has no external PHY.
diagResult diagDSW_phy_reg_set(int unit, int port, uint8_t reg, uint8_t shadow, uint16_t value);

// Brings the port into service at the speed code (reset: PHY initialisation too).
diagResult diagDSW_port_init(int unit, int port, int speed, uint8_t reset);
// Puts the port out of use.
diagResult diagDSW_port_dead(int unit, int port);
// Back-pressure on for the port; 0, -1 for the unit's internal ports.
int dsw_set_port_with_bp(int unit, int port);
