// The switch bring-up sequence of the console start-up.
#pragma once

#include "diag/core/diag.h"

// The basic power-on self-test and the switch driver start: devices, driver, chip, board devices
// and the port map, each reported as a self-test step.
diagResult diagInit();
// The basic self-test of two board devices, run by name from the target shell: "I2C Test" (the
// VPD EEPROM at the slot's address) and "Flash CRC Test" (the running image), each a POST step.
void diagPOST_basic();
