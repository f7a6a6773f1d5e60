// The board's PHYs on the MDIO buses and their control commands.
#include "host/chip/board_phys.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

#include "host/board/board.h"
#include "host/board/phy_wiring.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/phy546x.h"
#include "host/chip/serdes.h"

namespace chip {
namespace {

// Bit 6 of a wiring table address byte picks the second internal bus and the low five bits are the
// PHY address, which the callers mask out with 0x1f. So 0x45 is address 5 on Internal1 and 0x05 is
// address 5 on Internal0.
MdioBus internalBus(int addrByte) {
    return (addrByte & 0x40) ? MdioBus::Internal1 : MdioBus::Internal0;
}

// Set once by wireBoardPhys and not changed afterwards. While it is null, externalPhy and
// internalPhy find nothing and portPhys gives its defaults.
MiimEngine *wired = nullptr;
// Makes the test and the setting of wired one step, so of two callers of wireBoardPhys only one
// attaches PHYs and registers the commands.
std::mutex wiredMutex;

// The link partners the bench set ("phy" command words after "phy", by port and PHY): the
// bench's, so a restart of the image sets them again. A far end set at a port afterwards brings
// its own partner and drops them.
std::mutex partnersMutex;
// The PHY pointer serves only as a key and is not followed. A later partner command for the same
// PHY replaces its line, whether or not the command named ext or int.
std::map<std::pair<int, const Phy *>, std::string> benchPartners;

// The ability words parsePartner accepts, matched exactly. The bits are ORed together, so a word
// given twice changes nothing.
const struct {
    const char *name;
    uint32_t bit;
} kAbilityNames[] = {
    {"10half", ability::k10Half},     {"10full", ability::k10Full},
    {"100half", ability::k100Half},   {"100full", ability::k100Full},
    {"1000half", ability::k1000Half}, {"1000full", ability::k1000Full},
    {"2500full", ability::k2500Full}, {"pause_tx", ability::kPauseTx},
    {"pause_rx", ability::kPauseRx},
};

// Only the low 16 bits are shown, so 0x12345 gives "0x2345". Six characters and the terminator fit
// the buffer.
std::string hex4(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v & 0xffff);
    return b;
}

// One row of the table under the header phyCommand writes, so the order of the columns must match
// there. An absent PHY shows "absent" whatever its line state says, and the duplex is "-" without
// a link.
std::string phyLine(int port, const char *which, MdioBus bus, int addr, Phy &phy) {
    LineState s = phy.line();
    char b[200];
    std::snprintf(b, sizeof b, "%d %s %s %d %s %s %s %s %d %s\n", port, which, mdioBusName(bus),
                  addr, phy.kind(), (hex4(phy.id0())).c_str(), hex4(phy.id1()).c_str(),
                  phy.absent() ? "absent"
                  : s.link     ? "up"
                               : "down",
                  s.speed, s.link ? (s.fullDuplex ? "full" : "half") : "-");
    return b;
}

// Uses wired without a test: wireBoardPhys sets it before it registers this command.
std::string mdioCommand(const std::vector<std::string> &words) {
    MiimEngine &e = *wired;
    if (words.size() == 1) {
        MiimEngine::Counts c = e.counts();
        std::string out;
        // The bus number is cast to MdioBus, so the enumerators have to stay 0 to 3. The second
        // index of the counts is 0 for clause 22 and 1 for clause 45.
        for (int bus = 0; bus < 4; ++bus) {
            out += std::string(mdioBusName(MdioBus(bus))) + " c22 " +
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
            // The reply carries no final newline. An empty log has none to remove, and pop_back on
            // an empty string is undefined.
            if (!out.empty()) out.pop_back();
            return out;
        }
    }
    return "error: usage: mdio [log on|off|show|clear]";
}

// The dual-media PHY's words.
#define DUAL_MEDIA_WORDS                                                                     \
    "fiber on|off | PORT variant S on|off | PORT cable none|LEN [crossed] [PAIR open|short " \
    "METRES|PAIR crosstalk PAIR2 METRES]... | PORT noise PAIR on|off | PORT cable-engine "   \
    "hang|normal|words R AB CD"

// The "error: " prefix matters: the bench carrier in wireBoardPhys recognises a failed replay by
// it.
const char kPhyUsage[] =
    "error: usage: phy [PORT [ext|int] partner none|auto ABILITY...|forced SPEED full|half | "
    "PORT [ext|int] absent on|off | PORT [ext|int] reset-stuck on|off | PORT [ext|int] an-hold "
    "on|off | PORT [ext|int] loopback-stuck on|off | PORT [ext|int] ident ID0 ID1 | "
    "PORT [ext|int] loopback-link never|normal | "
    "PORT [ext|int] relink MS | PORT " DUAL_MEDIA_WORDS "]";

// The external dual-media PHY's commands; "" when the words are not one.
std::string dualMediaCommand(const std::string &port, Dir546xPhy &phy,
                             const std::vector<std::string> &w) {
    // Tests the index before the word, so it can be asked about a word that is not there.
    auto onOff = [&](size_t i) { return i < w.size() && (w[i] == "on" || w[i] == "off"); };
    std::string done = "phy " + port;
    for (const std::string &x : w) done += " " + x;
    if (w[0] == "fiber" && w.size() == 2 && onOff(1)) {
        phy.setFiberPartner(w[1] == "on");
        return done;
    }
    if (w[0] == "variant" && w.size() == 3 && w[1] == "S" && onOff(2)) {
        phy.setVariantS(w[2] == "on");
        return done;
    }
    if (w[0] == "cable" && w.size() >= 2) {
        // parseCable gets the words after "cable" and returns an error text, empty on success. The
        // error is returned with its prefix and is thus not empty, so phyCommand passes it on
        // instead of trying further.
        std::string err = phy.parseCable({w.begin() + 1, w.end()});
        return err.empty() ? done : "error: " + err + ": " + kPhyUsage;
    }
    // The pair is a single letter A to D and is handed on as an index, so "C" becomes 2.
    if (w[0] == "noise" && w.size() == 3 && w[1].size() == 1 && w[1][0] >= 'A' && w[1][0] <= 'D' &&
        onOff(2)) {
        phy.setNoise(w[1][0] - 'A', w[2] == "on");
        return done;
    }
    if (w[0] == "cable-engine" && w.size() == 2 && (w[1] == "hang" || w[1] == "normal")) {
        if (w[1] == "hang") phy.engineHang(true);
        if (w[1] == "normal") phy.engineNormal();
        return done;
    }
    uint32_t r, ab, cd;
    // The && order matters: the three values are compared with 0xffff only once parseNumber has
    // filled them. The range test comes before the casts to 16 bits, so a larger number is refused
    // and not cut short.
    if (w[0] == "cable-engine" && w.size() == 5 && w[1] == "words" && parseNumber(w[2], &r) &&
        parseNumber(w[3], &ab) && parseNumber(w[4], &cd) && r <= 0xffff && ab <= 0xffff &&
        cd <= 0xffff) {
        phy.engineWords(uint16_t(r), uint16_t(ab), uint16_t(cd));
        return done;
    }
    return "";
}

// The words are taken in order: port, optional ext or int, then the action and its arguments.
// Whatever matches no form, or has a wrong argument count, ends in the usage text.
std::string phyCommand(const std::vector<std::string> &words) {
    if (words.size() == 1) {
        std::string out = "port phy bus addr kind id0 id1 link speed duplex\n";
        for (const board::PhyWiring &w : board::phyWiring()) {
            if (w.extAddr >= 0) {
                out += phyLine(w.port, "ext", MdioBus::External0, w.extAddr, *externalPhy(w.port));
            }
            if (w.intAddr >= 0) {
                // The wiring byte holds bus and address together, so it is split here as it is
                // when the PHY is attached.
                out += phyLine(w.port, "int", internalBus(w.intAddr), w.intAddr & 0x1f,
                               *internalPhy(w.port));
            }
        }
        // Drops the last newline. The header line is always there, so the string is not empty even
        // with no PHY wired.
        out.pop_back();
        return out;
    }
    uint32_t port;
    if (!parseNumber(words[1], &port) || board::phyWiringOf(int(port)) == nullptr) return kPhyUsage;
    size_t at = 2;
    std::shared_ptr<Phy> phy;
    if (at < words.size() && (words[at] == "ext" || words[at] == "int")) {
        phy = words[at] == "ext" ? externalPhy(int(port)) : internalPhy(int(port));
        ++at;
    } else {
        // Without ext or int the external PHY is meant where the port has one, otherwise the
        // internal one. setPortPartner makes the same choice.
        phy = externalPhy(int(port)) ? externalPhy(int(port)) : internalPhy(int(port));
    }
    // Covers both a port without the PHY asked for and a command that stops before its action, so
    // words[at] exists from here on.
    if (!phy || at >= words.size()) return kPhyUsage;
    std::vector<std::string> rest(words.begin() + long(at) + 1, words.end());
    if (words[at] == "partner") {
        // Parsed into a local first, so a bad word leaves both the PHY and the remembered partner
        // as they were.
        LinkPartner p;
        if (!parsePartner(rest, &p)) return kPhyUsage;
        phy->setPartner(p);
        // Keeps the words after "phy": "phy 3 ext partner auto 1000full" is stored as "3 ext
        // partner auto 1000full", and the bench carrier puts "phy " in front again to replay it.
        std::string line;
        for (size_t i = 1; i < words.size(); ++i) line += (i > 1 ? " " : "") + words[i];
        // Taken only after setPartner has returned, so partnersMutex is not held during a call
        // into a PHY. The far end listener keeps to the same rule.
        std::lock_guard<std::mutex> g(partnersMutex);
        benchPartners[{int(port), phy.get()}] = line;
        return "phy " + words[1] + " partner set";
    }
    if ((words[at] == "absent" || words[at] == "reset-stuck" || words[at] == "an-hold" ||
         words[at] == "loopback-stuck") &&
        rest.size() == 1 && (rest[0] == "on" || rest[0] == "off")) {
        bool on = rest[0] == "on";
        if (words[at] == "absent") phy->setAbsent(on);
        if (words[at] == "reset-stuck") phy->setResetStuck(on);
        if (words[at] == "an-hold") phy->setAnHold(on);
        if (words[at] == "loopback-stuck") phy->setLoopbackStuck(on);
        return "phy " + words[1] + " " + words[at] + " " + rest[0];
    }
    if (words[at] == "loopback-link" && rest.size() == 1 &&
        (rest[0] == "never" || rest[0] == "normal")) {
        phy->setLoopbackNoLink(rest[0] == "never");
        return "phy " + words[1] + " loopback-link " + rest[0];
    }
    uint32_t ms;
    // The limit of 600000 ms is ten minutes, and it also keeps the cast to int in range.
    if (words[at] == "relink" && rest.size() == 1 && parseNumber(rest[0], &ms) && ms <= 600000) {
        // A SerDes relinks as a 1000BASE-X or SGMII link does, within its 10 ms settling time.
        if (std::dynamic_pointer_cast<SerdesPhy>(phy))
            return "error: phy " + words[1] + ": a SerDes has no relink time (it settles in 10 ms)";
        phy->setRelinkMs(int(ms));
        return "phy " + words[1] + " relink " + rest[0];
    }
    uint32_t id0, id1;
    if (words[at] == "ident" && rest.size() == 2 && parseNumber(rest[0], &id0) &&
        parseNumber(rest[1], &id1) && id0 <= 0xffff && id1 <= 0xffff) {
        phy->setIdentity(uint16_t(id0), uint16_t(id1));
        return "phy " + words[1] + " ident " + hex4(id0) + " " + hex4(id1);
    }
    // Tried last, for words no common form took. An internal SerDes fails the cast, so for
    // instance "fiber on" after "int" gets the usage text.
    if (auto dual = std::dynamic_pointer_cast<Dir546xPhy>(phy)) {
        std::string out =
            dualMediaCommand(words[1], *dual, {words.begin() + long(at), words.end()});
        if (!out.empty()) return out;
    }
    return kPhyUsage;
}

}  // namespace

// Attaches the board's PHYs to the engine and then hooks up the far end listener, the bench
// carrier and the commands, which all rely on wired being set. The pointer is kept, so the engine
// must outlive their use. A second call does nothing, even with another engine.
void wireBoardPhys(MiimEngine &engine) {
    std::lock_guard<std::mutex> g(wiredMutex);
    if (wired != nullptr) return;
    wired = &engine;
    for (const board::PhyWiring &w : board::phyWiring()) {
        // Stays null on a port without an external PHY, and the SerDes is then given a null copper
        // side. The external PHY is therefore made before the internal one.
        std::shared_ptr<Phy> copper;
        if (w.extAddr >= 0) {
            copper = std::make_shared<Dir546xPhy>(board::kExtPhyId0, board::kExtPhyId1);
            engine.attach(MdioBus::External0, w.extAddr, copper, w.port);
        }
        if (w.intAddr >= 0) {
            // The port's 2500 capability picks both the second identity word and the SerDes's own
            // mode, so the two agree.
            bool fast = board::serdes2500(w.port);
            auto serdes = std::make_shared<SerdesPhy>(
                board::kSerdesId0, fast ? board::kComboSerdesId1 : board::kSerdesId1, fast);
            serdes->setCopperSide(copper);
            engine.attach(internalBus(w.intAddr), w.intAddr & 0x1f, serdes, w.port);
        }
    }
    // Runs when a far end is set at a port. The bench's partners go first, so a later replay
    // cannot bring back one that the far end has replaced.
    board::setFarEndListener([](int port, board::FarEnd kind) {
        {
            // The inner block releases the lock before setPortPartner calls into the PHY.
            std::lock_guard<std::mutex> g(partnersMutex);
            // Matches on the port alone, so the entries of its external and its internal PHY both
            // go.
            std::erase_if(benchPartners, [&](const auto &e) { return e.first.first == port; });
        }
        setPortPartner(port, farEndPartner(port, kind != board::FarEnd::none));
    });
    // The first function hands out the stored lines and the second runs each as a "phy" command. A
    // replayed line goes through phyCommand and is thereby remembered again for the next restart.
    board::registerBenchCarrier({"phy",
                                 [] {
                                     std::vector<std::string> lines;
                                     std::lock_guard<std::mutex> g(partnersMutex);
                                     for (const auto &e : benchPartners) lines.push_back(e.second);
                                     return lines;
                                 },
                                 [](const std::string &line) {
                                     std::string r = board::controlExecute("phy " + line);
                                     // A search from the end limited to position 0 is a prefix
                                     // test. A line that fails is reported on stderr and does not
                                     // stop the others.
                                     if (r.rfind("error: ", 0) == 0)
                                         std::fprintf(stderr, "qelsim: phy %s: %s\n", line.c_str(),
                                                      r.c_str());
                                 }});
    board::controlRegister({"mdio", "[log on|off|show|clear]",
                            "the MDIO buses: transactions per bus and clause, scanner passes, "
                            "transactions started while scanning; the transaction log",
                            mdioCommand});
    board::controlRegister(
        {"phy",
         "[PORT [ext|int] partner none|auto ABILITY...|forced SPEED full|half | PORT "
         "[ext|int] absent on|off | PORT [ext|int] reset-stuck on|off | PORT [ext|int] an-hold "
         "on|off | PORT [ext|int] loopback-stuck on|off | PORT [ext|int] ident ID0 ID1 | "
         "PORT [ext|int] loopback-link never|normal | "
         "PORT [ext|int] relink MS | PORT " DUAL_MEDIA_WORDS "]",
         "the board's PHYs (port, bus, address, kind, identity, link, speed, duplex); "
         "a PHY's link partner, presence and identity; a reset bit that never clears; a "
         "partner whose autonegotiation never completes; a loopback bit (of control and of the "
         "clause-45 PCS control) that keeps its value on writes; a PHY loopback that never "
         "links; the "
         "time a copper PHY's line stays down after its speed, duplex or autonegotiation "
         "setting changed (default 2000 ms with autonegotiation, 500 forced; a SerDes settles "
         "in 10 ms); of "
         "the external dual-media PHYs: "
         "the fiber line's 1000BASE-X partner, the fiber-capable variant, the copper cable "
         "(a good 2 m one by default; a faulty pair brings no link), a pair's noise, and the "
         "cable test engine (hung, or three fixed result words)",
         phyCommand});
}

// Null before wiring, for a port not in the wiring table and for a port without an external PHY,
// so callers need only test the result.
std::shared_ptr<Phy> externalPhy(int port) {
    const board::PhyWiring *w = board::phyWiringOf(port);
    if (wired == nullptr || w == nullptr || w->extAddr < 0) return nullptr;
    return wired->phyAt(MdioBus::External0, w->extAddr);
}

// Splits the wiring byte exactly as wireBoardPhys does when attaching; if the two differed, the
// lookup would miss the PHY.
std::shared_ptr<Phy> internalPhy(int port) {
    const board::PhyWiring *w = board::phyWiringOf(port);
    if (wired == nullptr || w == nullptr || w->intAddr < 0) return nullptr;
    return wired->phyAt(internalBus(w->intAddr), w->intAddr & 0x1f);
}

// Sets the partner on one PHY only: the external one if the port has it, since that faces the
// line, otherwise the internal one. False means the port has neither.
bool setPortPartner(int port, const LinkPartner &partner) {
    std::shared_ptr<Phy> phy = externalPhy(port);
    if (!phy) phy = internalPhy(port);
    if (!phy) return false;
    phy->setPartner(partner);
    return true;
}

namespace {

// The control register's loopback bit (bit 14), or that of a clause-45 PHY's PCS control
// (device 3, register 0, bit 14: the 10G PHY's system loopback).
bool inLoopback(Phy *phy) {
    constexpr uint16_t kLoopback = 0x4000;
    constexpr int kPcs = 3;
    uint16_t ctrl = 0;
    if (phy == nullptr) return false;
    // The value counts only if the read succeeded. A PHY that does not answer clause 22, or
    // answers with the bit clear, is asked through clause 45 next.
    if (phy->read22(0, &ctrl) && (ctrl & kLoopback)) return true;
    return phy->read45(kPcs, 0, &ctrl) && (ctrl & kLoopback);
}

uint32_t changesOf(const std::shared_ptr<Phy> &phy) {
    return phy != nullptr ? phy->changes() : 0;
}

// A port's PHYs as externalPhy and internalPhy give them, with their kinds, and the states a
// frame asks of them, kept by each thread that passes frames: the PHYs are looked up anew when
// one is fitted anew, the states derived anew when either PHY's change count has moved, so a
// frame reads two counts, no register and no lock.
struct PortPhys {
    // Starts at the largest value, so a thread's first call for a port sees a different fit count
    // and looks the PHYs up.
    uint32_t fits = ~0u;
    // These references keep the PHYs alive for the raw pointers below, even if another PHY is
    // fitted while this thread still uses the old ones.
    std::shared_ptr<Phy> ext, in;
    Dir546xPhy *copper = nullptr;
    SerdesPhy *serdes = nullptr;
    bool derived = false;
    uint32_t extChanges = 0, inChanges = 0;  // the counts the states below were derived at
    bool phyLoopback = false, lineLoopback = false, passes = true;
};

// The result belongs to the calling thread and is refreshed in place by its next call for the same
// port, so callers copy what they need at once.
const PortPhys &portPhys(int port) {
    // Before wiring, and for ports outside 0 to 63, the defaults apply: frames pass and there is
    // no loopback.
    static const PortPhys none;
    if (wired == nullptr || port < 0 || port >= 64) return none;
    thread_local std::array<PortPhys, 64> kept;
    PortPhys &k = kept[size_t(port)];
    // Read before the lookups: if a PHY is fitted during them, the kept count is already old and
    // the next call looks again.
    const uint32_t fits = wired->fits();
    if (k.fits != fits) {
        k.ext = externalPhy(port);
        k.in = internalPhy(port);
        // A PHY of another kind gives null here, and the states that only these two kinds have are
        // then skipped.
        k.copper = dynamic_cast<Dir546xPhy *>(k.ext.get());
        k.serdes = dynamic_cast<SerdesPhy *>(k.in.get());
        k.fits = fits;
        // A newly fitted PHY may happen to have the same change count as the one before, so
        // comparing counts alone could keep stale states.
        k.derived = false;
    }
    const uint32_t extChanges = changesOf(k.ext), inChanges = changesOf(k.in);
    if (!k.derived || extChanges != k.extChanges || inChanges != k.inChanges) {
        // The counts are taken first: a change made while the states are read moves them again.
        k.extChanges = extChanges;
        k.inChanges = inChanges;
        // Any one of three is enough: the copper PHY's external loopback, or the loopback bit of
        // either PHY.
        k.phyLoopback = (k.copper != nullptr && k.copper->externalLoopback()) ||
                        inLoopback(k.ext.get()) || inLoopback(k.in.get());
        k.lineLoopback = k.copper != nullptr && k.copper->remoteLoopback();
        // An isolated copper PHY or a powered-down SerDes stops frames. A PHY that is not there
        // stops nothing, so a port without PHYs passes them.
        k.passes = !(k.copper != nullptr && k.copper->isolated()) &&
                   (k.serdes == nullptr || !k.serdes->poweredDown());
        k.derived = true;
    }
    return k;
}

}  // namespace

bool portPassesFrames(int port) {
    return portPhys(port).passes;
}

bool portPhyLoopback(int port) {
    return portPhys(port).phyLoopback;
}

bool portLineLoopback(int port) {
    return portPhys(port).lineLoopback;
}

// Takes all three states from one lookup, so they belong together; three separate calls could have
// a change fall between them.
PortPhyState portPhyState(int port) {
    const PortPhys &k = portPhys(port);
    return {k.passes, k.phyLoopback, k.lineLoopback};
}

// Without a far end this is the default partner, the same that parsePartner gives for "none". With
// one it autonegotiates and offers pause both ways.
LinkPartner farEndPartner(int port, bool farEnd) {
    LinkPartner p;
    if (!farEnd) return p;
    p.kind = LinkPartner::Kind::Auto;
    p.abilities = ability::kPauseTx | ability::kPauseRx;
    const board::PhyWiring *w = board::phyWiringOf(port);
    if (w != nullptr && w->extAddr >= 0) {
        p.abilities |= ability::k10Half | ability::k10Full | ability::k100Half | ability::k100Full |
                       ability::k1000Half | ability::k1000Full;
    } else {
        // A port without an external PHY, or one not in the wiring table, gets 1000 full duplex
        // only, even where its SerDes can do 2500.
        p.abilities |= ability::k1000Full;
    }
    return p;
}

// Writes the result only on success, so after false the caller's partner is unchanged.
bool parsePartner(const std::vector<std::string> &words, LinkPartner *out) {
    LinkPartner p;
    if (words.size() == 1 && words[0] == "none") {
        *out = p;
        return true;
    }
    // At least one ability is required, so "auto" alone is refused, and one unknown word refuses
    // the whole list.
    if (words.size() >= 2 && words[0] == "auto") {
        p.kind = LinkPartner::Kind::Auto;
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
    if (words.size() == 3 && words[0] == "forced" && parseNumber(words[1], &speed) &&
        (speed == 10 || speed == 100 || speed == 1000 || speed == 2500) &&
        (words[2] == "full" || words[2] == "half")) {
        p.kind = LinkPartner::Kind::Forced;
        p.speed = int(speed);
        p.fullDuplex = words[2] == "full";
        *out = p;
        return true;
    }
    return false;
}

}  // namespace chip
