// Services of the switch-chip diagnostic layer not built yet that the console framework already
// calls.
#pragma once

#include <cstdint>

// Sets the layer's verbose flag (progress texts of its set-up operations); returns the value.
int diagDSW_verbose(int on);
// Selects the driver's debug output classes for a level: 0 none, 1 ERRor, 2 ERRor and WARN, any
// other ERRor, WARN and VERbose. Returns the previous mask.
uint32_t diagDSW_debug(int level);
