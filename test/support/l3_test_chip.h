// The synthetic L3 test chip (test/chip/dir56218_l3.yaml) in the DIR56218's driver slot for one
// test, with the features the test turns on or off: install() before the unit is attached,
// restore() after it is gone puts the DIR56218 back and clears the features.
#pragma once

#include <initializer_list>
#include <utility>

#include "soc/chip.h"
#include "test/chip/dir56218_l3.h"

namespace testsupport {

class L3TestChip {
  public:
    void install(std::initializer_list<std::pair<soc_feature_t, bool>> features) {
        slot_ = soc_chip_type_to_index(26);
        soc_base_driver_table[slot_] = &soc_driver_dir56218_l3;
        for (const auto &[feature, on] : features) testchip::setFeature(feature, on);
    }
    void restore() {
        testchip::clearFeatures();
        soc_base_driver_table[slot_] = &soc_driver_dir56218_a0;
    }

  private:
    int slot_ = 0;
};

}  // namespace testsupport
