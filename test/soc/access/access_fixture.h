// Unit 0 attached over the chip model for the tests of register, table-entry and S-channel access,
// with assertion failures collected instead of restarting the board.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/chip/chip.h"
#include "sal/core/alloc.h"
#include "soc/chip.h"
#include "test/soc/drv/unit_fixture.h"

namespace accesstest {

using soctest::assertions;
using soctest::keepAssertion;

// Unit 0 over the model (or over the scripted CMIC with `fake`), a fresh chip, no assertion yet.
class AccessTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        sal_assert_set(keepAssertion);
        assertions().clear();
    }
    void TearDown() override {
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
        sal_assert_set(nullptr);
    }
    void attach() { ASSERT_EQ(soctest::attachModel(), 0); }
    std::string assertionsText() {
        std::string out;
        for (const std::string &a : assertions()) out += a + ";";
        return out;
    }
};

}  // namespace accesstest
