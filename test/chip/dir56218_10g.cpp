// The test chip's features: the DIR56218's rules and the bits the tests turn on or off.
#include "test/chip/dir56218_10g.h"

#include <bitset>

namespace {

std::bitset<soc_feature_count> &extra() {
    static std::bitset<soc_feature_count> bits;
    return bits;
}
std::bitset<soc_feature_count> &removed() {
    static std::bitset<soc_feature_count> bits;
    return bits;
}

}  // namespace

int soc_features_dir56218_10g(int unit, soc_feature_t feature) {
    if (removed().test(size_t(feature))) return 0;
    return extra().test(size_t(feature)) ? 1 : soc_features_dir56218_a0(unit, feature);
}

namespace testchip {

void setFeature(soc_feature_t feature, bool on) {
    extra().set(size_t(feature), on);
    removed().set(size_t(feature), !on);
}

void clearFeatures() {
    extra().reset();
    removed().reset();
}

}  // namespace testchip
