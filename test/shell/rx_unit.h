// The receive fixture of the switch API's tests for the shell's programs: unit 0 over the chip
// model with packet receive, its device created first when an earlier suite left none, and an
// API unit 0 another suite left attached detached first.
#pragma once

#include "test/dsw/rx_fixture.h"
#include "test/shell/handler_run.h"

namespace shelltest {

class RxUnit : public rxtest::RxTest {
  protected:
    static void SetUpTestSuite() {
        rxtest::RxTest::SetUpTestSuite();
        soctest::deviceUp();
    }
    // The API unit attached by the fixture itself, not left over from another suite.
    void SetUp() override {
        if (dsw_control[0] != nullptr) dsw_detach(0);
        rxtest::RxTest::SetUp();
    }
};

}  // namespace shelltest
