// The board's PHY wiring: per chip port, its role on the board and the addresses of the PHYs
// behind it on the chip's MDIO buses. External PHYs sit on external bus 0 at the addresses the
// board's MDIO map gives; each front port but 3 has its internal SerDes at 0x80|p (p < 30) or
// 0xC0|(p - 30). Ports the firmware leaves at their default addresses reach other ports' PHYs,
// as on the real board. The chip model fits the PHYs from this table (host/chip/board_phys.h).
#pragma once

#include <cstdint>
#include <vector>

namespace board {

enum class PortRole { None, Blade, Management, External };

// One row per chip port (1-53): its role and its PHYs' addresses (-1 for none).
struct PhyWiring {
    int port;
    PortRole role;
    int extAddr;  // on external bus 0
    int intAddr;  // the internal address byte: 0x80|p or 0xC0|(p-30)
};
const std::vector<PhyWiring> &phyWiring();
const PhyWiring *phyWiringOf(int port);
const char *portRoleName(PortRole role);

// The identity of the external PHYs (a DIR5488, OUI 0x0AF7, model 9, revision 0) and of the
// internal SerDes (chosen): the 2.5 Gb/s SerDes of ports 1 and 2 answer the combo SerDes' identity
// (model 0x15, revision 8), the others one that no PHY table knows.
constexpr uint16_t kExtPhyId0 = 0x0143, kExtPhyId1 = 0xBC90;
constexpr uint16_t kSerdesId0 = 0x0143, kSerdesId1 = 0xBD60;
constexpr uint16_t kComboSerdesId1 = 0xBD58;
// The ports whose SerDes run at 2.5 Gb/s.
inline bool serdes2500(int port) {
    return port == 1 || port == 2;
}

}  // namespace board
