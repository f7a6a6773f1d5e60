// Temperature texts of the LM75 and DS1621 sensors over a stand-in for the I2C device reads: this
// program defines the device-level read itself, so each case sets what the sensor's registers give.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "diag/board/i2c.h"
#include "diag/core/result.h"

namespace {

// The two bytes are in the order the read delivers them, high byte first. With ok false the read
// fails and the bytes are never copied.
struct Register {
    bool ok;
    uint8_t bytes[2];
};

// An offset with no entry fails just like one whose ok is false.
std::map<uint32_t, Register> registers;  // by offset
std::vector<std::string> reads;          // "device@offset" of every read

}  // namespace

// Logs the attempt before checking anything, so failed reads show up in the list too. Returns 1 on
// success and 0 on failure, when the buffer is left untouched.
int diagI2Cread(const char *device, uint32_t offset, uint32_t count, uint8_t *buffer) {
    reads.push_back(std::string(device) + "@" + std::to_string(offset));
    auto it = registers.find(offset);
    if (it == registers.end() || !it->second.ok || count != 2 || buffer == nullptr) return 0;
    std::memcpy(buffer, it->second.bytes, 2);
    return 1;
}

namespace {

struct SensorCase {
    const char *what;
    std::map<uint32_t, Register> regs;
    const char *text;
    std::vector<std::string> reads;
};

// The first byte is whole degrees in two's complement and the top bit of the second adds a half:
// 0x19 0x80 is 25 + 0.5, and 0xE7 is 231 - 256 = -25. Offset 2 is read first, and 0xFFFF there
// ends the call before offset 0.
TEST(Temperature, LM75) {
    const std::vector<SensorCase> cases = {
        {"25.5 degrees",
         {{2, {true, {0x4B, 0x00}}}, {0, {true, {0x19, 0x80}}}},
         "25.5 C",
         {"tp1@2", "tp1@0"}},
        {"whole degrees",
         {{2, {true, {0x4B, 0x00}}}, {0, {true, {0x28, 0x00}}}},
         "40.0 C",
         {"tp1@2", "tp1@0"}},
        {"no sensor answers",
         {{2, {true, {0xFF, 0xFF}}}, {0, {true, {0x19, 0x80}}}},
         "--.-",
         {"tp1@2"}},
        {"first read fails", {{2, {false, {}}}, {0, {true, {0x19, 0x80}}}}, "ERROR", {"tp1@2"}},
        {"second read fails",
         {{2, {true, {0x4B, 0x00}}}, {0, {false, {}}}},
         "ERROR",
         {"tp1@2", "tp1@0"}},
        {"below zero",
         {{2, {true, {0x4B, 0x00}}}, {0, {true, {0xE7, 0x00}}}},
         "-25.0 C",
         {"tp1@2", "tp1@0"}},
        // Nine-bit two's complement: 0xFF80 is half a degree below zero.
        {"half a degree below zero",
         {{2, {true, {0x4B, 0x00}}}, {0, {true, {0xFF, 0x80}}}},
         "-0.5 C",
         {"tp1@2", "tp1@0"}},
        {"coldest",
         {{2, {true, {0x4B, 0x00}}}, {0, {true, {0x80, 0x00}}}},
         "-128.0 C",
         {"tp1@2", "tp1@0"}},
    };
    for (const SensorCase &c : cases) {
        SCOPED_TRACE(c.what);
        registers = c.regs;
        // The log is shared by all tests and only grows, so each case starts it afresh.
        reads.clear();
        char out[16];
        EXPECT_EQ(getLM75("tp1", out), out);
        EXPECT_STREQ(out, c.text);
        // Comparing the whole list also catches an extra, missing or reordered read.
        EXPECT_EQ(reads, c.reads);
    }
}

TEST(Temperature, DS1621) {
    char out[16];
    registers = {{0xAA, {true, {0x1E, 0x80}}}};
    reads.clear();
    EXPECT_STREQ(getDS1621("tp3", out), "30.5 C");
    // Offset 0xAA is logged in decimal, and a single entry means no presence read comes first.
    EXPECT_EQ(reads, std::vector<std::string>{"tp3@170"});
    registers = {{0xAA, {false, {}}}};
    EXPECT_STREQ(getDS1621("tp3", out), "ERROR");
}

TEST(Temperature, NoDevice) {
    char out[16];
    reads.clear();
    EXPECT_STREQ(getLM75(nullptr, out), "NONE");
    EXPECT_STREQ(getDS1621(nullptr, out), "NONE");
    // A null name has to be caught before the device read is reached.
    EXPECT_TRUE(reads.empty());
}

}  // namespace
