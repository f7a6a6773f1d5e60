// The board's PHYs on the chip model's MDIO buses: a generic IEEE PHY at every address of the
// board's wiring table (host/board/phy_wiring.h), copper for the external PHYs and 1000BASE-X
// for the internal SerDes, each far end none at start; and the control channel's "mdio" and
// "phy" commands.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/chip/miim.h"
#include "host/chip/phy.h"

namespace chip {

// Fits the board's PHYs on the engine's buses (once; later calls do nothing) and adds the
// commands.
void wireBoardPhys(MiimEngine &engine);

// The port's PHYs: the external one, the internal SerDes; null where the port has none.
std::shared_ptr<Phy> externalPhy(int port);
std::shared_ptr<Phy> internalPhy(int port);
// The far end's partner record of the port's line: the PHY that faces the line (the external
// one where fitted, else the SerDes). False for a port without PHY.
bool setPortPartner(int port, const LinkPartner &partner);

// False while the port's SerDes is powered down: its frames go nowhere, in or out.
bool portPassesFrames(int port);
// Whether one of the port's PHYs (the external one, the SerDes) is in loopback: its control
// register's loopback bit, the loopback bit of a clause-45 PHY's PCS control (device 3, register
// 0, bit 14), or the external copper PHY's own loopback.
bool portPhyLoopback(int port);
// Whether the PHY that faces the port's line loops it (the copper PHY's remote loopback): what
// arrives from the line goes back to it, the chip gets none of it.
bool portLineLoopback(int port);
// The three at once, for a frame that asks more than one.
struct PortPhyState {
    bool passes = true, phyLoopback = false, lineLoopback = false;
};
PortPhyState portPhyState(int port);

// The partner a far end puts on the port's line: none for no far end (link down); for any other
// far end one that autonegotiates what the line carries: 10, 100 and 1000 Mb/s, full and half
// duplex, with pause, where the line faces an external copper PHY; 1000 Mb/s full duplex with
// pause (1000BASE-X) where it faces the SerDes alone. Wiring the PHYs has the far ends set it;
// "phy PORT partner ..." scripts another one after.
LinkPartner farEndPartner(int port, bool farEnd);

// Parses "none", "auto ABILITY...", "forced SPEED full|half" (the ability names of the port
// modes); false when the words do not fit.
bool parsePartner(const std::vector<std::string> &words, LinkPartner *out);

}  // namespace chip
