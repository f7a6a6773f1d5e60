// The switch bring-up sequence of the console start-up.
#pragma once

#include "diag/core/diag.h"

// The basic power-on self-test and the switch driver start: devices, driver, chip, board devices
// and the port map, each reported as a self-test step.
diagResult diagInit();
