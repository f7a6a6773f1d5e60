// The diagnostic layer's redirect filters: the unit's field-processor group that steers test
// frames to the CPU.
#pragma once

#include "diag/core/diag.h"

// Creates the unit's filter group.
diagResult diagFilter_init(int unit);
