// The diagnostic layer on the synthetic 10G test chip (test/soc/xport/testchip.h): unit 0 attached
// on it, the layer's result and message hooks recording (test/diag/switch/switch_fixture.h),
// both put back after each test.
#pragma once

#include "diag/switch/startup.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/soc/xport/testchip.h"

namespace switchtest {

class TestChipDiag : public xporttest::TestChip {
  protected:
    void SetUp() override {
        TestChip::SetUp();
        saved_ = diagDSWHooks;
        diagDSWHooks.result = recordResult;
        diagDSWHooks.message = recordText;
        clearRecords();
    }
    void TearDown() override {
        diagDSWHooks = saved_;
        clearRecords();
        TestChip::TearDown();
    }
    diagDSWHooks_t saved_{};
};

}  // namespace switchtest
