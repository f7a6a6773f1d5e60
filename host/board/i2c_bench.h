// The I2C bench's words of the "i2c" control command: reference-board parts fitted on the main
// segment of the board's bus (host/board/i2c_bench.cpp).
#pragma once

#include <string>
#include <vector>

#include "host/board/i2c.h"

namespace board {

// Usage and help of the bench words, part of the "i2c" command's.
extern const char *const kBenchUsage;
extern const char *const kBenchHelp;

// A bench word of "i2c" (fit, unfit, parts, pins, volts, couple, pd63000): true with its answer;
// false for any other words.
bool benchControl(I2cBus &bus, const std::vector<std::string> &words, std::string *answer);

}  // namespace board
