// The board's PHY wiring.
#include "host/board/phy_wiring.h"

#include <cstddef>
#include <map>

#include "host/board/ports.h"

namespace board {
namespace {

// External PHYs on external bus 0, by port (the board's MDIO map).
const std::map<int, int> kExternal = {
    {47, 1}, {46, 2}, {48, 3},  {49, 4},  {50, 5},  {51, 6},  {52, 7}, {53, 8}, {6, 9},  {7, 10},
    {8, 11}, {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 16}, {1, 17}, {2, 18}, {4, 20}, {5, 21},
};

// A port's role is its wire's in the board's one wiring table (host/board/ports.h).
PortRole roleOf(int port) {
    switch (portWire(port)) {
        case PortWire::blade:
            return PortRole::Blade;
        case PortWire::managementModule:
            return PortRole::Management;
        case PortWire::external:
            return PortRole::External;
        default:
            return PortRole::None;
    }
}

std::vector<PhyWiring> makeWiring() {
    std::vector<PhyWiring> rows;
    for (int p = 1; p <= 53; ++p) {
        auto ext = kExternal.find(p);
        int intAddr = p == 3 ? -1 : p < 30 ? (0x80 | p) : (0xC0 | (p - 30));
        rows.push_back({p, roleOf(p), ext == kExternal.end() ? -1 : ext->second, intAddr});
    }
    return rows;
}

}  // namespace

const std::vector<PhyWiring> &phyWiring() {
    // Never destroyed: the board's threads may read it while the process exits.
    static const auto *rows = new std::vector<PhyWiring>(makeWiring());
    return *rows;
}

const PhyWiring *phyWiringOf(int port) {
    // The rows stand in port order from port 1.
    const std::vector<PhyWiring> &rows = phyWiring();
    if (port < 1 || std::size_t(port) > rows.size()) return nullptr;
    const PhyWiring &w = rows[std::size_t(port - 1)];
    return w.port == port ? &w : nullptr;
}

const char *portRoleName(PortRole role) {
    static const char *const names[] = {"none", "blade", "management", "external"};
    return names[int(role)];
}

}  // namespace board
