// 29LV160-class driver: AMD/Fujitsu standard command set with 8-bit command and data cycles.
// Sector 0 is erased as four pieces (the boot block and its parameter blocks). Kept complete,
// never installed on this board.
#include "bsp/flashCmdSet.h"

namespace {

struct chip29l160 {
    using Word = uint8_t;
    static constexpr uintptr_t kUnlockAddr2 = 0x555;
    static constexpr uint32_t kDevice = 0x49;
    // The parameter blocks of sector 0, erased after the sector's own address.
    static constexpr std::array<uintptr_t, 3> kPieces{0x4000, 0x6000, 0x8000};
};

}  // namespace

const flashChipOps flash29l160 = flashAmdCommandSet<chip29l160>::ops();
