// The board's MDIO address map of the switch chip's ports.
#include "diag/switch/phyMap.h"

#include "diag/ports/portMap.h"
#include "soc/phy/phyctrl.h"

namespace {

// Chip port and the MII address of its external PHY on this board; port 3 has none.
struct PhyAddr {
    int port;
    uint8_t addr;
};
constexpr PhyAddr kBoardPhys[] = {
    {1, 17}, {2, 18}, {4, 20}, {5, 21}, {47, 1}, {46, 2},  {48, 3},  {49, 4},  {50, 5},  {51, 6},
    {52, 7}, {53, 8}, {6, 9},  {7, 10}, {8, 11}, {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 16},
};

}  // namespace

// Gives the DIR56218 unit's ports their external PHY addresses before any PHY is probed: the
// driver's port-to-address table and its reverse table. Other units are left as they are.
void diag_phy_map(int unit) {
    if (unit < 0 || unit >= SOC_PHY_MAX_UNITS || unit != diagDevUnit[DIAG_DEV_RORO]) return;
    if (phy_port_info[unit] == nullptr || phy_rmap[unit] == nullptr) return;
    for (const PhyAddr &m : kBoardPhys) {
        phy_port_info[unit][m.port].phy_addr = m.addr;
        phy_rmap[unit][m.addr] = m.port;
    }
}
