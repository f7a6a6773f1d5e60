// The synthetic test chip's description (generated from test/chip/dir56218_10g.yaml) and its
// test-unit features: the DIR56218's, with the bits a test turns on or off.
#pragma once

#include "soc/chip.h"
#include "soc/feature.h"

extern const soc_driver_t soc_driver_dir56218_10g;
int soc_features_dir56218_10g(int unit, soc_feature_t feature);

namespace testchip {

// A feature on or off for every unit on the test chip from its next attach or initialisation.
void setFeature(soc_feature_t feature, bool on);
void clearFeatures();

}  // namespace testchip
