// The diagnostic layer's LED services: the external PHYs' LED control and the link scan switch
// that keeps the link-scan task from overwriting forced LEDs.
#pragma once

#include "diag/core/diag.h"

// Extended PHY control register of the external PHYs and its LED bits.
constexpr uint8_t PHY_EXT_CTRL = 0x10;
constexpr uint16_t PHY_EXT_CTRL_LED_OFF = 0x0008, PHY_EXT_CTRL_LED_ON = 0x0010;
// The link-scan interval while link scanning runs.
constexpr int DIAG_LINKSCAN_US = 250000;

// Forces the port's LEDs through its PHY's register 0x10: modes 1 and 4 off (bit 3), 2 and 3 on
// (bit 4), 6 back to link indication (neither), 0 nothing; another mode prints "Unsupported LED
// operation" and gives DONE. PASSED, FAILED on an MDIO error, SKIPPED for a port without an
// external PHY or before the chip's PHY set-up.
diagResult diagDSW_port_leds(int unit, int port, int mode);
// Turns the unit's link scanning on (every 250 ms) or off, says so when the layer is verbose and
// records the state. PASSED or FAILED.
diagResult diagDSW_linkscan_enable(int unit, bool on);
// The state last recorded for the unit (true: scanning).
bool diagDSW_linkscan_enabled(int unit);
