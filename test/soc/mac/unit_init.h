// Unit 0 attached over the chip model and initialised, for the MAC tests.
#pragma once

#include "soc/drv/init.h"
#include "test/soc/drv/unit_fixture.h"

namespace mactest {

class InitialisedUnit : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
    }
};

}  // namespace mactest
