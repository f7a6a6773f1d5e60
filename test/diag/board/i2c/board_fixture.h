// The whole I2C path of a board for tests: a fresh board folder, the CPLD and the I2C segments
// with their devices and files, the chip model's controller on that bus, unit 0 attached over the
// chip model, the CPLD window mapped for the firmware and the diagnostics' I2C access started.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diag/board/cpld.h"
#include "diag/board/i2c.h"
#include "soc/i2c/i2c.h"
#include "diag/core/runner.h"
#include "host/board/i2c.h"
#include "host/chip/chip.h"
#include "host/chip/i2c.h"
#include "test/diag/core/output_capture.h"
#include "test/support/peers.h"
#include "test/support/menu_call.h"
#include "test/soc/drv/unit_fixture.h"

namespace i2ctest {

// Once per program: the board (slot id 1: the VPD at 0xA2, the board logic at 0xB2), its folder
// removed when the program exits.
inline board::I2cBus &boardUp() {
    static qeltest::TempDir folder("qel-i2c");
    static board::I2cBus *bus = [] {
        if (folder.path() == "/tmp") std::abort();  // no folder of its own
        board::setFolder(folder.path());
        soctest::managerUp();
        board::I2cBus *b = &board::attachI2cBus();
        chip::i2cController().connect(b);
        return b;
    }();
    return *bus;
}

inline board::Lm75 &sensor(const char *name) {
    return *dynamic_cast<board::Lm75 *>(boardUp().find(name));
}

// Unit 0 attached and the I2C access started, output captured.
class BoardTest : public OutputCapture {
  protected:
    void SetUp() override {
        chip::i2cController().connect(&boardUp());
        OutputCapture::SetUp();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(diagCPLD_init(), 1);
        diagI2CDevice[0].addr = 0xA2;  // what the platform layer sets from the slot id
        diagI2CDevice[1].addr = 0xB2;
        diagI2C_init();
        output.clear();
    }
    void TearDown() override {
        gDbug = gDBUG = 0;
        OutputCapture::TearDown();
        soctest::unitDown();
    }
    bool has(const std::string &text) { return output.find(text) != std::string::npos; }
    // Runs a menu handler with its words.
    diagResult run(diagResult (*handler)(int, char **), std::initializer_list<const char *> words) {
        std::vector<std::string> w(words.begin(), words.end());
        std::vector<char *> argv;
        for (std::string &s : w) argv.push_back(s.data());
        gLevel = 1;  // as the runner calls a command
        diagResult r = qeltest::callAsMenu(handler, int(argv.size()), argv.data());
        gLevel = 0;
        return r;
    }
};

}  // namespace i2ctest
