// A test board for the chip's I2C device layer: unit 0 over the chip model's controller, and a bus
// whose main segment carries the fixture parts at their device-table addresses. The 24C64 holds a
// valid parameter block, so that a probe does not start its integrity test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "host/board/i2c.h"
#include "host/board/i2c_parts.h"
#include "host/chip/chip.h"
#include "host/chip/i2c.h"
#include "sal/appl/config.h"
#include "soc/error.h"
#include "soc/i2c/devices.h"
#include "test/soc/drv/unit_fixture.h"

namespace i2cdev {

// A part that holds the chip's interrupt line off when it sends its n-th byte (counted from 1),
// so that the controller's wait for that byte times out; reads count up from 1.
class FailingReader : public board::I2cDevice {
  public:
    bool start(bool) override { return true; }
    bool writeByte(uint8_t) override { return true; }
    uint8_t readByte() override {
        ++reads;
        if (reads == failAt) chip::switchChip().holdLine(true);
        return uint8_t(reads);
    }
    int reads = 0;
    int failAt = 0;
};

struct TestBoard {
    board::Cpld cpld{1, board::ResetCause::none};
    board::I2cBus bus{cpld};
    board::Lm75 temp0;
    board::Pcf8574 lpt0, lpt2, lpt3;
    uint8_t eepMemory[8192];
    board::Eeprom eep{eepMemory, sizeof eepMemory, 2, 32};
    uint8_t xfpMemory[256];
    board::Eeprom xfp{xfpMemory, sizeof xfpMemory, 1, 8};
    board::Max127 adc0;
    board::ByteSink dac0, lcd0, sink;
    board::RegisterFile clk26, clk27, poe1, poe2, words;
    board::Pd63000 poe0;
    FailingReader failing;

    TestBoard() {
        std::memset(eepMemory, 0xFF, sizeof eepMemory);
        std::memset(xfpMemory, 0, sizeof xfpMemory);
        validBlock();
        bus.add("temp0", board::I2cSegment::main, 0x48, &temp0);
        bus.add("lpt0", board::I2cSegment::main, 0x20, &lpt0);
        bus.add("lpt2", board::I2cSegment::main, 0x23, &lpt2);
        bus.add("lpt3", board::I2cSegment::main, 0x26, &lpt3);
        bus.add("eep", board::I2cSegment::main, 0x50, &eep);
        bus.add("xfp", board::I2cSegment::main, 0x50, &xfp);
        bus.add("adc0", board::I2cSegment::main, 0x28, &adc0);
        bus.add("dac0", board::I2cSegment::main, 0x2C, &dac0);
        bus.add("lcd0", board::I2cSegment::main, 0x2E, &lcd0);
        bus.add("clk26", board::I2cSegment::main, 0x69, &clk26);
        bus.add("clk27", board::I2cSegment::main, 0x6B, &clk27);
        bus.add("poe0", board::I2cSegment::main, 0x38, &poe0);
        bus.add("poe1", board::I2cSegment::main, 0x21, &poe1);
        bus.add("poe2", board::I2cSegment::main, 0x22, &poe2);
        bus.add("words", board::I2cSegment::main, 0x10, &words);
        bus.add("sink", board::I2cSegment::main, 0x11, &sink);
        bus.add("failing", board::I2cSegment::main, 0x12, &failing);
        bus.setAbsent("xfp", true);
        poe1.writeMask[0x13] = 0x0F;  // an LTC4258
    }
    // A valid block for "nvram0": 6132 bytes verified, 0x0070, the name, the checksum.
    void validBlock() {
        const uint8_t block[12] = {0x17, 0xF4, 0x00, 0x70, 'n', 'v', 'r', 'a', 'm', '0', 0, 0};
        std::memcpy(eepMemory, block, sizeof block);
        int sum = eep24c64_chksum(eepMemory, 10, 0);
        eepMemory[10] = uint8_t(sum >> 8);
        eepMemory[11] = uint8_t(sum);
    }
};

inline TestBoard &testBoard() {
    static TestBoard *b = new TestBoard;
    return *b;
}

class I2cDevices : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        chip::i2cController().connect(&testBoard().bus);
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_i2c_attach(0, 0, 0), 0);
        soctest::clearMessages();
    }
    void TearDown() override {
        chip::switchChip().clearFaults();
        for (const char *p : {"i2c_nvram_skip", "i2c_hclk_skip", "i2c_poe_power"})
            sal_config_set(p, nullptr);
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    TestBoard &tb() { return testBoard(); }
    i2c_bus_t *bus() { return I2CBUS(0); }
    std::string i2cTrace() { return soctest::messagesOf(0x10000000); }
    std::string printed() { return soctest::allMessages(); }  // prints and traces
};

}  // namespace i2cdev
