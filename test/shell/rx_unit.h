// The receive fixture of the switch API's tests for the shell's programs: unit 0 over the chip
// model with packet receive, its device created first when an earlier suite left none, and an
// API unit 0 another suite left attached detached first.
#pragma once

#include "test/dsw/rx_fixture.h"
#include "test/shell/shell_fixture.h"

namespace shelltest {

class RxUnit : public rxtest::RxTest {
  protected:
    static void SetUpTestSuite() {
        rxtest::RxTest::SetUpTestSuite();
        if (soc_cm_get_num_devices() == 0) {
            const soc_cm_init_vectors_t hooks = {soctest::keepMessage, soctest::allEnabled,
                                                 nullptr};
            soc_cm_init(&hooks);
            bde_create();
            soc_cm_device_create(0xb218, 1, nullptr);
        }
    }
    // The API unit attached by the fixture itself, not left over from another suite.
    void SetUp() override {
        if (dsw_control[0] != nullptr) dsw_detach(0);
        rxtest::RxTest::SetUp();
    }
};

}  // namespace shelltest
