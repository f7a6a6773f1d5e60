// 29GL256 driver: AMD/Fujitsu standard command set with 16-bit command and data cycles; 256
// sectors of 128 KB. The chip's halfwords are big-endian in the flash (byte i is the high byte).
#include "bsp/flashCmdSet.h"

namespace {

struct chip29GL256 {
    using Word = uint16_t;
    static constexpr uintptr_t kUnlockAddr2 = 0x554;
    static constexpr uint32_t kDevice = 0x227E;
    static constexpr std::array<uintptr_t, 0> kPieces{};
};

}  // namespace

const flashChipOps flash29GL256 = flashAmdCommandSet<chip29GL256>::ops();
