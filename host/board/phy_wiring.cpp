// The board's PHY wiring and its control commands.
#include "host/board/phy_wiring.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "host/board/board.h"
#include "host/chip/chip.h"

namespace board {
namespace {

// External PHYs on external bus 0, by port (the board's MDIO map).
const std::map<int, int> kExternal = {
    {47, 1}, {46, 2}, {48, 3},  {49, 4},  {50, 5},  {51, 6},  {52, 7}, {53, 8}, {6, 9},  {7, 10},
    {8, 11}, {9, 12}, {10, 13}, {11, 14}, {12, 15}, {13, 16}, {1, 17}, {2, 18}, {4, 20}, {5, 21},
};

PortRole roleOf(int port) {
    if (port >= 24 && port <= 37) return PortRole::Blade;
    if (port == 46 || port == 47) return PortRole::Management;
    if ((port >= 48 && port <= 53) || (port >= 6 && port <= 13)) return PortRole::External;
    return PortRole::None;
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

chip::MdioBus internalBus(int addrByte) {
    return (addrByte & 0x40) ? chip::MdioBus::Internal1 : chip::MdioBus::Internal0;
}

chip::MiimEngine *wired = nullptr;
std::mutex wiredMutex;

const PhyWiring *rowOf(int port) {
    for (const PhyWiring &w : phyWiring()) {
        if (w.port == port) return &w;
    }
    return nullptr;
}

const struct {
    const char *name;
    uint32_t bit;
} kAbilityNames[] = {
    {"10half", chip::ability::k10Half},     {"10full", chip::ability::k10Full},
    {"100half", chip::ability::k100Half},   {"100full", chip::ability::k100Full},
    {"1000half", chip::ability::k1000Half}, {"1000full", chip::ability::k1000Full},
    {"pause_tx", chip::ability::kPauseTx},  {"pause_rx", chip::ability::kPauseRx},
};

std::string hex4(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v & 0xffff);
    return b;
}

std::string phyLine(int port, const char *which, chip::MdioBus bus, int addr, chip::Phy &phy) {
    chip::LineState s = phy.line();
    char b[200];
    std::snprintf(b, sizeof b, "%d %s %s %d %s %s %s %s %d %s\n", port, which,
                  chip::mdioBusName(bus), addr, phy.kind(), (hex4(phy.id0())).c_str(),
                  hex4(phy.id1()).c_str(),
                  phy.absent() ? "absent"
                  : s.link     ? "up"
                               : "down",
                  s.speed, s.link ? (s.fullDuplex ? "full" : "half") : "-");
    return b;
}

std::string mdioCommand(const std::vector<std::string> &words) {
    chip::MiimEngine &e = *wired;
    if (words.size() == 1) {
        chip::MiimEngine::Counts c = e.counts();
        std::string out;
        for (int bus = 0; bus < 4; ++bus) {
            out += std::string(chip::mdioBusName(chip::MdioBus(bus))) + " c22 " +
                   std::to_string(c.transactions[bus][0]) + " c45 " +
                   std::to_string(c.transactions[bus][1]) + "\n";
        }
        out += "scan passes " + std::to_string(c.scanPasses) + "\n";
        out += "started while scanning " + std::to_string(c.startedWhileScanning);
        return out;
    }
    if (words.size() == 3 && words[1] == "log") {
        if (words[2] == "on" || words[2] == "off") {
            e.setLogging(words[2] == "on");
            return "mdio log " + words[2];
        }
        if (words[2] == "clear") {
            e.clearLog();
            return "mdio log cleared";
        }
        if (words[2] == "show") {
            std::string out;
            for (const std::string &l : e.log()) out += l + "\n";
            if (!out.empty()) out.pop_back();
            return out;
        }
    }
    return "error: usage: mdio [log on|off|show|clear]";
}

const char kPhyUsage[] =
    "error: usage: phy [PORT [ext|int] partner none|auto ABILITY...|forced SPEED full|half | "
    "PORT [ext|int] absent on|off | PORT [ext|int] ident ID0 ID1]";

std::string phyCommand(const std::vector<std::string> &words) {
    if (words.size() == 1) {
        std::string out = "port phy bus addr kind id0 id1 link speed duplex\n";
        for (const PhyWiring &w : phyWiring()) {
            if (w.extAddr >= 0) {
                out += phyLine(w.port, "ext", chip::MdioBus::External0, w.extAddr,
                               *externalPhy(w.port));
            }
            if (w.intAddr >= 0) {
                out += phyLine(w.port, "int", internalBus(w.intAddr), w.intAddr & 0x1f,
                               *internalPhy(w.port));
            }
        }
        out.pop_back();
        return out;
    }
    uint32_t port;
    if (!chip::parseNumber(words[1], &port) || rowOf(int(port)) == nullptr) return kPhyUsage;
    size_t at = 2;
    std::shared_ptr<chip::Phy> phy;
    if (at < words.size() && (words[at] == "ext" || words[at] == "int")) {
        phy = words[at] == "ext" ? externalPhy(int(port)) : internalPhy(int(port));
        ++at;
    } else {
        phy = externalPhy(int(port)) ? externalPhy(int(port)) : internalPhy(int(port));
    }
    if (!phy || at >= words.size()) return kPhyUsage;
    std::vector<std::string> rest(words.begin() + long(at) + 1, words.end());
    if (words[at] == "partner") {
        chip::LinkPartner p;
        if (!parsePartner(rest, &p)) return kPhyUsage;
        phy->setPartner(p);
        return "phy " + words[1] + " partner set";
    }
    if (words[at] == "absent" && rest.size() == 1 && (rest[0] == "on" || rest[0] == "off")) {
        phy->setAbsent(rest[0] == "on");
        return "phy " + words[1] + " absent " + rest[0];
    }
    uint32_t id0, id1;
    if (words[at] == "ident" && rest.size() == 2 && chip::parseNumber(rest[0], &id0) &&
        chip::parseNumber(rest[1], &id1) && id0 <= 0xffff && id1 <= 0xffff) {
        phy->setIdentity(uint16_t(id0), uint16_t(id1));
        return "phy " + words[1] + " ident " + hex4(id0) + " " + hex4(id1);
    }
    return kPhyUsage;
}

}  // namespace

const std::vector<PhyWiring> &phyWiring() {
    static const std::vector<PhyWiring> rows = makeWiring();
    return rows;
}

const char *portRoleName(PortRole role) {
    static const char *const names[] = {"none", "blade", "management", "external"};
    return names[int(role)];
}

void wirePhys(chip::MiimEngine &engine) {
    std::lock_guard<std::mutex> g(wiredMutex);
    if (wired != nullptr) return;
    wired = &engine;
    for (const PhyWiring &w : phyWiring()) {
        if (w.extAddr >= 0) {
            engine.attach(chip::MdioBus::External0, w.extAddr,
                          std::make_shared<chip::GenericPhy>(chip::GenericPhy::Medium::Copper,
                                                             kExtPhyId0, kExtPhyId1),
                          w.port);
        }
        if (w.intAddr >= 0) {
            engine.attach(internalBus(w.intAddr), w.intAddr & 0x1f,
                          std::make_shared<chip::GenericPhy>(chip::GenericPhy::Medium::Fiber1000X,
                                                             kSerdesId0, kSerdesId1, true),
                          w.port);
        }
    }
    controlRegister({"mdio", "[log on|off|show|clear]",
                     "the MDIO buses: transactions per bus and clause, scanner passes, "
                     "transactions started while scanning; the transaction log",
                     mdioCommand});
    controlRegister({"phy",
                     "[PORT [ext|int] partner none|auto ABILITY...|forced SPEED full|half | PORT "
                     "[ext|int] absent on|off | PORT [ext|int] ident ID0 ID1]",
                     "the board's PHYs (port, bus, address, kind, identity, link, speed, duplex); "
                     "a PHY's link partner, presence and identity",
                     phyCommand});
}

std::shared_ptr<chip::Phy> externalPhy(int port) {
    const PhyWiring *w = rowOf(port);
    if (wired == nullptr || w == nullptr || w->extAddr < 0) return nullptr;
    return wired->phyAt(chip::MdioBus::External0, w->extAddr);
}

std::shared_ptr<chip::Phy> internalPhy(int port) {
    const PhyWiring *w = rowOf(port);
    if (wired == nullptr || w == nullptr || w->intAddr < 0) return nullptr;
    return wired->phyAt(internalBus(w->intAddr), w->intAddr & 0x1f);
}

bool setPortPartner(int port, const chip::LinkPartner &partner) {
    std::shared_ptr<chip::Phy> phy = externalPhy(port);
    if (!phy) phy = internalPhy(port);
    if (!phy) return false;
    phy->setPartner(partner);
    return true;
}

bool parsePartner(const std::vector<std::string> &words, chip::LinkPartner *out) {
    chip::LinkPartner p;
    if (words.size() == 1 && words[0] == "none") {
        *out = p;
        return true;
    }
    if (words.size() >= 2 && words[0] == "auto") {
        p.kind = chip::LinkPartner::Kind::Auto;
        for (size_t i = 1; i < words.size(); ++i) {
            bool found = false;
            for (const auto &a : kAbilityNames) {
                if (words[i] == a.name) {
                    p.abilities |= a.bit;
                    found = true;
                }
            }
            if (!found) return false;
        }
        *out = p;
        return true;
    }
    uint32_t speed;
    if (words.size() == 3 && words[0] == "forced" && chip::parseNumber(words[1], &speed) &&
        (speed == 10 || speed == 100 || speed == 1000) &&
        (words[2] == "full" || words[2] == "half")) {
        p.kind = chip::LinkPartner::Kind::Forced;
        p.speed = int(speed);
        p.fullDuplex = words[2] == "full";
        *out = p;
        return true;
    }
    return false;
}

}  // namespace board
