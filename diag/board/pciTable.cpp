// The PCI device table (the switch chip's row) and the logical device table's row of the switch
// chip, as data.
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

// QEL_SEAM: rows 0 to 16 belong to the board's port map, which will fill them; only the switch
// chip's row 17 is here.
diagDeviceRec diagDevice[DIAG_DEV_ROWS + 1] = {
    {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {"RORO", DIAG_DEV_SWITCH, &diagPCIDevice[0], 0, 1},
    {},
};
