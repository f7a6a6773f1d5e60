// Internet address text of the target's network library.
#pragma once

#include <cstdint>

namespace vx {

constexpr uint32_t INADDR_NONE_ = 0xFFFFFFFFu;

// Dotted-quad text (each part decimal, octal with a leading 0 or hexadecimal with 0x) to an
// address in network order as a host integer (a.b.c.d -> a << 24 | ...); INADDR_NONE_ when bad.
uint32_t inet_addr(const char *text);

}  // namespace vx
