// Services of the port and datapath diagnostics not built yet that the console start-up calls.
#pragma once

#include "diag/core/diag.h"

// The basic power-on self-test and the switch driver start: devices, driver, chip, board devices
// and the port map, each reported as a self-test step.
diagResult diagInit();
// Posts the start message to the pair-link task.
void PairLinkInit();
// Starts the periodic packets-per-second sampling.
void packetStatInit();
