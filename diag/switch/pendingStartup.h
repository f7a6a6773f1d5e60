// The driver start-up phase of the switch-chip diagnostic layer, not built yet.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Start and end of the driver start-up phase: the layer's reporting hooks, the start-up mode
// flags, the driver banner and its assertion hook.
void diagDSW_SDK_init(void (*putR)(const char *name, diagResult result),
                      void (*text)(const char *text, int kind), uint8_t diagMode, uint8_t postMode,
                      uint8_t engrMode);
void diagDSW_SDK_final();
