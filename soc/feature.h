// The unit's feature set: bit n of the control record's feature bitmap for feature n.
#pragma once

#include "soc/chip.h"

// Fills the unit's feature bitmap from its chip description's feature function.
void soc_feature_init(int unit);
// Non-zero when the unit has the feature.
int soc_feature(int unit, soc_feature_t feature);
#define SOC_IS_FEATURE(unit, f) soc_feature(unit, f)
