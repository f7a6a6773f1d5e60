// The synthetic L3 test chip's description (generated from test/chip/dir56218_l3.yaml): the
// DIR56218's with the route TCAM L3_DEFIP. Its features are the 10G test chip's rule: the
// DIR56218's with the bits testchip::setFeature turns on or off.
#pragma once

#include "soc/chip.h"
#include "test/chip/dir56218_10g.h"

extern const soc_driver_t soc_driver_dir56218_l3;
int soc_features_dir56218_l3(int unit, soc_feature_t feature);
