// The switch-chip diagnostic layer's start-up: the driver start-up phase with the console's report
// hooks and mode flags, and the layer's verbose and debug switches.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"

// Start and end of the driver start-up phase: the layer's reporting hooks, the start-up mode
// flags, the driver banner and its assertion hook.
void diagDSW_SDK_init(void (*putR)(const char *name, diagResult result),
                      void (*text)(const char *text, int kind), uint8_t diagMode, uint8_t postMode,
                      uint8_t startupPrint);
void diagDSW_SDK_final();
// The layer's start-up flags as the start-up phase stored them: POST mode keeps the external
// links down at the unit start; start-up print enables the start-up prints until the phase ends.
extern int diagDSW_postMode;
extern uint8_t diagDSW_startupPrint;

// Sets the layer's verbose flag (progress texts of its set-up operations); returns the value.
int diagDSW_verbose(int on);
extern int diagDSW_verboseFlag;
// Selects the driver's debug output classes for a level: 0 none, 1 ERRor, 2 ERRor and WARN, any
// other ERRor, WARN and VERbose. Returns the previous mask.
uint32_t diagDSW_debug(int level);
