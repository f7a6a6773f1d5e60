// The synthetic field test chip's description (generated from test/chip/dir56218_zfield.yaml):
// the DIR56218's with the field-processor tables of another Zedovira-family chip. Its features
// are the 10G test chip's rule: the DIR56218's with the bits testchip::setFeature turns on or off.
#pragma once

#include "soc/chip.h"
#include "test/chip/dir56218_10g.h"

extern const soc_driver_t soc_driver_dir56218_zfield;
int soc_features_dir56218_zfield(int unit, soc_feature_t feature);
