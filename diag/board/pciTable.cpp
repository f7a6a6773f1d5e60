// The PCI device table: the switch chip's row, as data.
#include "diag/board/pciTable.h"

namespace {
constexpr pciWindow kNone = {0, 0, 0, -1};
}  // namespace

// The switch chip. Windows 6 and 7 are the board's configuration registers, so that the
// configuration-register commands work on it.
pciDevice diagPCIDevice[2] = {
    {"Rorori",
     0x14E4,
     0xB218,
     0,
     0,
     0,
     0,
     0,
     {kNone, kNone, kNone, kNone, kNone, kNone, {0xFEC00000u, 4, 0, -1}, {0xFEE00000u, 4, 0, -1}},
     17,
     0xFF,
     0,
     0,
     0,
     0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0},
};
