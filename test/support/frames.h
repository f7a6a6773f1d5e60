// Frames for the tests and benchmarks that send them through the chip model: a station address as
// its six bytes and the two addresses a frame starts with, the first byte the most significant.
#pragma once

#include <cstdint>
#include <vector>

namespace testframes {

inline void macBytes(uint64_t station, uint8_t *mac) {
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(station >> (8 * (5 - i)));
}

// A frame's destination and source addresses.
inline std::vector<uint8_t> macHeader(uint64_t da, uint64_t sa) {
    std::vector<uint8_t> f(12);
    macBytes(da, f.data());
    macBytes(sa, f.data() + 6);
    return f;
}

}  // namespace testframes
