// The diagnostic layer's LED services: the external PHYs' LED control and the link scan switch
// that keeps the link-scan task from overwriting forced LEDs.
#pragma once

#include "diag/core/diag.h"

// Extended PHY control register of the external PHYs and its LED bits.
constexpr uint8_t PHY_EXT_CTRL = 0x10;
constexpr uint8_t MII_ECR_REG = PHY_EXT_CTRL;
constexpr uint16_t PHY_EXT_CTRL_LED_OFF = 0x0008, PHY_EXT_CTRL_LED_ON = 0x0010;
// The link-scan interval while link scanning runs.
constexpr int DIAG_LINKSCAN_US = 250000;

// LED operations.
constexpr int DIAG_LED_OFF = 1, DIAG_LED_ON = 2, DIAG_LED_GREEN = 3, DIAG_LED_AMBER = 4,
              DIAG_LED_BLINK = 5, DIAG_LED_RESET = 6;

// Forces the port's LEDs through its PHY's register 0x10 in two reported steps (read, write):
// off and amber set bit 3, on and green bit 4, reset clears both (the PHY drives them), 0 does
// nothing (DONE); blink and any other operation print "Unsupported LED operation" and give
// DONE. PASSED, FAILED on an MDIO error (nothing written after a failed read), SKIPPED for a
// port without an external PHY or before the chip's PHY set-up.
diagResult diagDSW_port_leds(int unit, int port, int mode);
// Turns the unit's link scanning on (every 250 ms) or off, says so when the layer is verbose and
// records the state. PASSED or FAILED.
diagResult diagDSW_linkscan_enable(int unit, bool on);
// The state last recorded for the unit (true: scanning).
bool diagDSW_linkscan_enabled(int unit);
