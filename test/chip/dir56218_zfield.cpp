// The field test chip's features: the same test switches as the 10G test chip's.
#include "test/chip/dir56218_zfield.h"

int soc_features_dir56218_zfield(int unit, soc_feature_t feature) {
    return soc_features_dir56218_10g(unit, feature);
}
