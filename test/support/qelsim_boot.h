// Boots the native qelsim next to a test program on a board folder made from a flash image, for
// tests that check that the board still starts after what they did to its flash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeltest {

// qelsim next to this test program (native builds), or "".
std::string qelsimPath();

// Boots qelsim on a new board folder holding `flash`; what its console showed up to the
// banner's last line, or up to a generous limit of the board's own time (read on its control
// channel: a loaded host that runs the boot slowly waits longer).
std::string bootToBanner(const std::string &qelsim, const std::vector<uint8_t> &flash);

}  // namespace qeltest
