// The board's PHY wiring: per chip port, its role on the board and the PHYs behind it on the
// chip's MDIO buses (host/chip/miim.h). External PHYs sit on external bus 0 at the addresses the
// board's MDIO map gives; each front port but 3 has its internal SerDes at 0x80|p (p < 30) or
// 0xC0|(p - 30). Ports the firmware leaves at their default addresses reach other ports' PHYs,
// as on the real board. Every far end is none at start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/chip/miim.h"
#include "host/chip/phy.h"

namespace board {

enum class PortRole { None, Blade, Management, External };

// One row per chip port (1-53): its role and its PHYs' bus and address (-1 for none).
struct PhyWiring {
    int port;
    PortRole role;
    int extAddr;  // on external bus 0
    int intAddr;  // the internal address byte's bus and address: 0x80|p or 0xC0|(p-30)
};
const std::vector<PhyWiring> &phyWiring();
const char *portRoleName(PortRole role);

// The identity of the external PHYs (a DIR5488, OUI 0x0AF7, model 9, revision 0) and of the
// internal SerDes (chosen).
constexpr uint16_t kExtPhyId0 = 0x0143, kExtPhyId1 = 0xBC90;
constexpr uint16_t kSerdesId0 = 0x0143, kSerdesId1 = 0xBD60;

// Fits the board's PHYs on the engine's buses (once per engine; later calls do nothing) and adds
// the control channel's "mdio" and "phy" commands.
void wirePhys(chip::MiimEngine &engine);

// The port's PHYs: the external one, the internal SerDes; null where the port has none.
std::shared_ptr<chip::Phy> externalPhy(int port);
std::shared_ptr<chip::Phy> internalPhy(int port);
// The far end's partner record of the port's line: the PHY that faces the line (the external
// one where fitted, else the SerDes). False for a port without PHY.
bool setPortPartner(int port, const chip::LinkPartner &partner);

// Parses "none", "auto ABILITY...", "forced SPEED full|half" (the ability names of the port
// modes); false when the words do not fit.
bool parsePartner(const std::vector<std::string> &words, chip::LinkPartner *out);

}  // namespace board
