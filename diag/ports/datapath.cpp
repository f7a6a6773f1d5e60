// Datapaths through the board's ports: building the links (filters, loopbacks, external cables),
// walking them (connections, port information, hop counters, error checks) and the datapath
// commands of the console.
#include "diag/ports/datapath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/portInfo.h"
#include "diag/ports/portMap.h"
#include "diag/switch/counters.h"
#include "diag/switch/filterOps.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/loopback.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/queueStats.h"

const char *const diagPathLBNames[8] = {"XLink", "MACLB", "PHYLB", "ExtLB",
                                        "Pair ", "RemLB", "SysLB", "LB ??"};

namespace {

constexpr int kGea0Row = 1, kGea1Row = 2;

bool considered(const diagPortRec *p) {
    return p->valid && is_port_valid(p->sys_port);
}

// Calls f on every considered port of the type in map order.
template <typename F>
void eachOfType(int type, F f) {
    if (thePortMap == nullptr) return;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
        if (considered(p) && p->type == type) f(p);
}

// Records in the map: no walk takes more hops than this, so that links closing a loop which
// does not pass the start port cannot keep a walk going.
int mapRecords() {
    int n = 0;
    if (thePortMap != nullptr)
        for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) ++n;
    return n;
}

bool isHg(const diagPortRec *p) {
    return (p->flags & DIAG_PF_HG) != 0;
}

// The assertion step of the datapath routines.
diagResult assertStep(diagResult *rv, const char *text, bool holds) {
    return diagStep(rv, text, [holds] { return holds; });
}

// How a walk ended.
enum class WalkEnd { Empty, NoConnection, NoRedirect, Cycle, Cut };

// One walk from `start`: conn(P, C, connected) for the connection of every port P (C is the start
// itself, not connected, when the start has no link), then filter(C, N) for C's redirect. `cycle`
// takes the start for a missing redirect. `crossed` is set when a filter hop changes units.
template <typename Conn, typename Filt>
WalkEnd walk(diagPortRec *start, bool cycle, bool *crossed, Conn conn, Filt filter) {
    if (start == nullptr) return WalkEnd::Empty;
    diagPortRec *p = start;
    for (int hops = mapRecords(); hops > 0; --hops) {
        diagPortRec *c = p->link_port;
        if (c == nullptr && p != start) return WalkEnd::NoConnection;
        const bool connected = c != nullptr;
        if (c == nullptr) c = start;
        conn(p, c, connected);
        diagPortRec *n = c->redir_port;
        if (n == nullptr && cycle) n = start;
        if (n == nullptr) return WalkEnd::NoRedirect;
        if (n->dsw_unit != c->dsw_unit) *crossed = true;
        filter(c, n);
        if (n == start) return WalkEnd::Cycle;
        p = n;
    }
    return WalkEnd::Cut;
}

// The ports a port walk visits: P, then C when it is not P.
template <typename F>
bool walkPorts(diagPortRec *start, F visit) {
    bool crossed = false;
    walk(
        start, false, &crossed,
        [&](diagPortRec *p, diagPortRec *c, bool) {
            visit(p);
            if (c != p) visit(c);
        },
        [](diagPortRec *, diagPortRec *) {});
    return crossed;
}

int loopbackMode(const diagPortRec *p) {
    int mode = 0;
    (void)diagDSW_loopback_get(p->dsw_unit, p->dsw_port, &mode);
    return mode;
}

// A port named by type and number; null after the lookup's message.
diagPortRec *portOf(int type, int number) {
    return getNthPortOfType(number, type);
}

// Both ports of a command by type and number, checked by the assertion step.
bool bothPorts(diagResult *rv, int st, int sn, int dt, int dn, diagPortRec **sp, diagPortRec **dp) {
    *sp = portOf(st, sn);
    *dp = portOf(dt, dn);
    return assertStep(rv, "diagASSERT(sp && dp)", *sp != nullptr && *dp != nullptr) == PASSED;
}

}  // namespace

diagResult diagFilterClear(diagPortRec *src) {
    if (src == nullptr || src->redir_port == nullptr) return DONE;
    diagPortRec *old = src->redir_port;
    src->redir_port = nullptr;
    return diagDSW_filter_remove(src->dsw_unit, src->dsw_port, old->dsw_unit, old->dsw_port);
}

diagResult diagFilter(diagPortRec *src, diagPortRec *dst) {
    if (src == nullptr) return FAILED;
    // One redirect per ingress port: an earlier rule goes first, or it would stay in the chip
    // beside the new one with nothing left that names it.
    diagResult cleared = diagFilterClear(src);
    if (dst == nullptr) return cleared;
    src->redir_port = dst;
    return diagDSW_filter(src->dsw_unit, src->dsw_port, dst->dsw_unit, dst->dsw_port);
}

diagResult diagPathVadurFwd(bool enable) {
    diagResult rv = DONE;
    eachOfType(DIAG_PORT_VADUR, [&](diagPortRec *p) {
        diagStep(&rv, "vadur forwarding",
                 [&] { return diagDSW_port_forward(p->dsw_unit, p->dsw_port, enable); });
    });
    return rv;
}

diagResult diagPathFilter(diagPortRec *sp, diagPortRec *dp, bool bidir, bool fwd) {
    diagResult rv = DONE;
    if (assertStep(&rv, "diagASSERT(sp && dp)", sp != nullptr && dp != nullptr) != PASSED)
        return FAILED;
    if (assertStep(&rv, "diagASSERT(!IS_HG_PORT(sp))", !isHg(sp)) != PASSED) return FAILED;
    if (bidir && assertStep(&rv, "diagASSERT(!IS_HG_PORT(dp))", !isHg(dp)) != PASSED) return FAILED;
    const bool local = sp->dsw_unit == dp->dsw_unit;
    char line[320];
    std::snprintf(line, sizeof line, "%s %s %s via %s\n", port2info(sp, false, nullptr, 0),
                  bidir ? "<=>" : "==>", port2info(dp, false, nullptr, 1),
                  local ? "LOCAL" : "VADUR");
    diagInfo(line);
    diagStep(&rv, "filter src => dst", [&] { return diagFilter(sp, dp); });
    if (bidir) diagStep(&rv, "filter src <= dst", [&] { return diagFilter(dp, sp); });
    if (bidir || fwd)
        diagStep(&rv, "dst forwarding",
                 [&] { return diagDSW_port_forward(dp->dsw_unit, dp->dsw_port, 1); });
    diagStep(&rv, "src forwarding",
             [&] { return diagDSW_port_forward(sp->dsw_unit, sp->dsw_port, 1); });
    if (!local || dp->type == DIAG_PORT_VADUR)
        diagStep(&rv, "vadurs forwarding", [] { return diagPathVadurFwd(true); });
    return rv;
}

diagResult diagPathFilterReset() {
    if (thePortMap != nullptr)
        for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
            if (considered(p)) p->redir_port = nullptr;
    return diagDSW_filter_reset();
}

diagResult diagPathLoopback(diagPortRec *sp, int speed, int loopback) {
    diagResult rv = DONE;
    if (assertStep(&rv, "diagASSERT(sp)", sp != nullptr) != PASSED) return FAILED;
    if (speed == -1) speed = sp->speed;
    if (sp->type == DIAG_PORT_TEST && loopback != NO_LOOPBACK) loopback = MAC_LOOPBACK;
    if (sp->type == DIAG_PORT_XAUI && (sp->flags & DIAG_PF_MACLB)) loopback = MAC_LOOPBACK;
    diagStep(&rv, "diagDSW_port_loopback(sp->dsw_unit, sp->dsw_port, speed, loopback)",
             [&] { return diagDSW_port_loopback(sp->dsw_unit, sp->dsw_port, speed, loopback); });
    diagWait(0, 100000);
    diagResult fwd = diagStep(&rv, "diagDSW_port_forward(sp->dsw_unit, sp->dsw_port, true)",
                              [&] { return diagDSW_port_forward(sp->dsw_unit, sp->dsw_port, 1); });
    if (fwd == PASSED && loopback != NO_LOOPBACK) sp->link_port = sp;
    return rv;
}

diagResult diagPathXLink(int st, int sn, int dt, int dn, bool bidir) {
    diagPortRec *sp, *dp;
    diagResult rv = DONE;
    if (!bothPorts(&rv, st, sn, dt, dn, &sp, &dp)) return rv;
    sp->link_port = dp;
    if (bidir) dp->link_port = sp;
    return rv;
}

namespace {

diagResult redir(int st, int sn, int dt, int dn, bool bidir) {
    diagPortRec *sp, *dp;
    diagResult rv = DONE;
    if (!bothPorts(&rv, st, sn, dt, dn, &sp, &dp)) return rv;
    char title[128];
    std::snprintf(title, sizeof title, bidir ? "filter %s %d <=> %s %d" : "filter %s %d ==> %s %d",
                  sp->name, sp->num_port, dp->name, dp->num_port);
    diagStep(&rv, title, [&] { return diagPathFilter(sp, dp, bidir, true); });
    return rv;
}

}  // namespace

diagResult diagPathRedir(int st, int sn, int dt, int dn) {
    return redir(st, sn, dt, dn, false);
}

diagResult diagPathBidir(int st, int sn, int dt, int dn) {
    return redir(st, sn, dt, dn, true);
}

diagResult diagPathLBRedir(int st, int sn, int dt, int dn, int speed, int loopback) {
    diagPortRec *sp, *dp;
    diagResult rv = DONE;
    if (!bothPorts(&rv, st, sn, dt, dn, &sp, &dp)) return rv;
    char title[128];
    std::snprintf(title, sizeof title, "%s loopback %s %d", diagDSW_LBName(loopback), sp->name,
                  sp->num_port);
    diagStep(&rv, title, [&] { return diagPathLoopback(sp, speed, loopback); });
    diagWait(0, 100000);
    std::snprintf(title, sizeof title, "filter %s %d ==> %s %d", sp->name, sp->num_port, dp->name,
                  dp->num_port);
    diagStep(&rv, title, [&] { return diagPathFilter(sp, dp, false, true); });
    return rv;
}

int getLBfromArg(const char *text) {
    switch (text != nullptr ? text[0] : 0) {
        case 'm':
            return MAC_LOOPBACK;
        case 'p':
            return PHY_LOOPBACK;
        case 'e':
        case 'x':
            return EXT_LOOPBACK;
        default:
            diagText("Using MAC Loopback\n");
            return MAC_LOOPBACK;
    }
}

const char *diagPathLinkKind(diagPortRec *p, diagPortRec *q) {
    if (p == nullptr || q == nullptr) return " ??? ";
    if (p->type == DIAG_PORT_VADUR && q->type == DIAG_PORT_VADUR) return "Vadur";
    int mode = loopbackMode(p);
    return diagPathLBNames[mode < 0 || mode > 6 ? 7 : mode];
}

const char *diagPathFilterKind(diagPortRec *p, diagPortRec *q) {
    if (p == nullptr || q == nullptr) return " ??? ";
    if (p->dsw_unit != q->dsw_unit) return "Vadur";
    if (p->dsw_unit == diagDevice[kGea0Row].unit) return "GEA 0";
    if (p->dsw_unit == diagDevice[kGea1Row].unit) return "GEA 1";
    return "Redir";
}

bool diagPathHopShow(diagPortRec *p, diagPortRec *q, bool filter, bool reverse) {
    char first[64], second[64];
    std::snprintf(first, sizeof first, "%s", port2name(p, 0));
    std::snprintf(second, sizeof second, "%s", port2name(q, 1));
    const char *kind = filter ? diagPathFilterKind(p, q) : diagPathLinkKind(p, q);
    char line[200];
    if (!filter && !reverse)
        std::snprintf(line, sizeof line, "%s TX => (%5s) => %s RX", first, kind, second);
    else if (!filter)
        std::snprintf(line, sizeof line, "%s RX <= (%5s) <= %s TX", second, kind, first);
    else if (!reverse)
        std::snprintf(line, sizeof line, "%s TX <= (%5s) <= %s RX", second, kind, first);
    else
        std::snprintf(line, sizeof line, "%s RX => (%5s) => %s TX", first, kind, second);
    diagText(line);
    // A 10 Gb port in MAC loopback does not count what it loops: its hop cannot be judged.
    const diagPortRec *judged = filter ? p : q;
    if (!reverse && judged != nullptr && (judged->flags & DIAG_PF_XE) && loopbackMode(judged) == 1)
        return false;
    return true;
}

void diagPathConnShow(diagPortRec *start) {
    diagText("\n---- Datapath Port Connections ----\n\n");
    bool crossed = false;
    walk(
        start, false, &crossed,
        [](diagPortRec *p, diagPortRec *c, bool connected) {
            if (!connected) return;  // data from outside the board
            diagPathHopShow(p, c, false, false);
            diagText("\n");
        },
        [](diagPortRec *c, diagPortRec *n) {
            diagPathHopShow(c, n, true, false);
            diagText("\n");
        });
}

bool diagPathInfoShow(diagPortRec *start) {
    diagText("\n---- Datapath Port Info ----\n\n");
    bool ok = true;
    auto dump = [&](diagPortRec *p) {
        if (!diagPortDump(p, 0, gDbug)) ok = false;
    };
    if (walkPorts(start, dump)) {
        diagText("\n---- Vadur Port Info ----\n");
        eachOfType(DIAG_PORT_VADUR, dump);
        eachOfType(DIAG_PORT_HERC, dump);
    }
    if (gDbug) {
        diagText("\n---- Port Filter Info ----\n");
        (void)diagDSW_filter_dump();
    }
    return ok;
}

bool diagPathHopStats(diagPortRec *p, diagPortRec *q, bool filter, bool reverse) {
    uint32_t h1 = 0, l1 = 0, h2 = 0, l2 = 0;
    if (p != nullptr && q != nullptr)
        (void)diagDSW_pair_stats(p->dsw_unit, p->dsw_port, q->dsw_unit, q->dsw_port, filter, &h1,
                                 &l1, &h2, &l2);
    const bool equal = h1 == h2 && l1 == l2;
    const bool judged = diagPathHopShow(p, q, filter, reverse);
    diagText("\n");
    char line[128];
    if (filter == reverse)
        std::snprintf(line, sizeof line, "0x%08lx%08lx  ( %s )   0x%08lx%08lx\n",
                      static_cast<unsigned long>(h1), static_cast<unsigned long>(l1),
                      !judged ? "?->"
                      : equal ? "-->"
                              : "X->",
                      static_cast<unsigned long>(h2), static_cast<unsigned long>(l2));
    else
        std::snprintf(line, sizeof line, "0x%08lx%08lx  ( %s )   0x%08lx%08lx\n",
                      static_cast<unsigned long>(h2), static_cast<unsigned long>(l2),
                      !judged ? "<-?"
                      : equal ? "<--"
                              : "<-X",
                      static_cast<unsigned long>(h1), static_cast<unsigned long>(l1));
    diagText(line);
    if (gDBUG || (gVonF && !equal)) diagRegsDump(p, q, nullptr);
    return equal || !judged;
}

bool diagPathStats(diagPortRec *start, bool cycle) {
    diagText("\n---- Datapath Traffic Stats ----\n");
    bool ok = true;
    bool crossed = false;
    const WalkEnd end = walk(
        start, cycle, &crossed,
        [&](diagPortRec *p, diagPortRec *c, bool connected) {
            if (p == start)
                diagText(connected ? "\nStart of Internal Data Source Path ...\n"
                                   : "\nStart of External Data Source Path ...\n");
            if (connected && !diagPathHopStats(p, c, false, false)) ok = false;
        },
        [&](diagPortRec *c, diagPortRec *n) {
            if (!diagPathHopStats(c, n, true, false)) ok = false;
        });
    if (end == WalkEnd::NoConnection) diagText("End of External Data Source Path ...\n");
    if (end == WalkEnd::NoRedirect) diagText("End of Internal Data Source Path ...\n");
    if (end == WalkEnd::Cycle) diagText("End of Internal Data Source Cycle ...\n");
    if (crossed) {
        diagText("\n---- Vadur Traffic Stats ----\n\n");
        eachOfType(DIAG_PORT_VADUR, [&](diagPortRec *h) {
            diagPortRec *partner = getDSWUnitPort(h->unit2, h->port2);
            if (partner == nullptr) return;
            if (!diagPathHopStats(h, partner, false, false)) ok = false;
            (void)diagPathHopStats(partner, h, false, true);
            diagText("\n");
        });
    }
    if (gDBUG) {
        diagText("\n---- BP, HOL, and DROP Stats ----\n\n");
        diagEachSwitchDevice([](const diagDeviceRec &d) {
            if (d.family == 1 || d.family == 4) (void)diagDSW_ibp_hol_stats(d.unit);
        });
    }
    diagText("\n---- CMIC Stats ----\n\n");
    diagEachSwitchDevice([](const diagDeviceRec &d) {
        if (d.family != 4 && d.family != 5) return;
        diagTextf("Unit %d\n", d.unit);
        (void)diagDSW_cmic_stats(d.unit);
    });
    return ok;
}

bool diagPathCheck(diagPortRec *start) {
    bool ok = true;
    auto check = [&](diagPortRec *p) {
        if (diagDSW_error_check(p->dsw_unit, p->dsw_port, port2info(p, false, nullptr, 0)) ==
            FAILED)
            ok = false;
    };
    if (walkPorts(start, check)) eachOfType(DIAG_PORT_VADUR, check);
    return ok;
}

// The console commands. The runner checks the word counts before a handler runs.
namespace {

// The port of a "<type> <#>" pair of words; null after the lookup's message.
diagPortRec *wordsPort(char **argv, int at) {
    return getNthPortOfType(std::atoi(argv[at + 1]), getPortTypeFromArg(argv[at]));
}

diagResult loopbackCommand(char **argv, int code) {
    diagPortRec *sp = wordsPort(argv, 1);
    diagResult rv = DONE;
    if (assertStep(&rv, "diagASSERT(sp)", sp != nullptr) != PASSED) return rv;
    char title[128];
    std::snprintf(title, sizeof title, "%s loopback %s %d", diagDSW_LBName(code), sp->name,
                  sp->num_port);
    diagStep(&rv, title, [&] { return diagPathLoopback(sp, DIAG_SPEED_UNCH, code); });
    return rv;
}

// The type and number words of two ports.
struct TwoPorts {
    int st, sn, dt, dn;
};
TwoPorts twoPorts(char **argv) {
    return {getPortTypeFromArg(argv[1]), std::atoi(argv[2]), getPortTypeFromArg(argv[3]),
            std::atoi(argv[4])};
}

}  // namespace

diagResult diagPath_show(int, char **argv) {
    diagPathConnShow(wordsPort(argv, 1));
    diagText("\n");
    return DONE;
}

diagResult diagPath_info(int, char **argv) {
    (void)diagPathInfoShow(wordsPort(argv, 1));
    diagText("\n");
    return DONE;
}

diagResult diagPath_stat(int, char **argv) {
    diagPortRec *fp = wordsPort(argv, 1);
    diagResult rv = DONE;
    if (assertStep(&rv, "diagASSERT(fp)", fp != nullptr) == PASSED) (void)diagPathStats(fp, false);
    return rv;
}

diagResult diagPath_bidir(int, char **argv) {
    const TwoPorts t = twoPorts(argv);
    diagResult rv = DONE;
    diagStep(&rv, "diagPathBidir(st, sp, dt, dp)",
             [&] { return diagPathBidir(t.st, t.sn, t.dt, t.dn); });
    return rv;
}

diagResult diagPath_redir(int, char **argv) {
    const TwoPorts t = twoPorts(argv);
    diagResult rv = DONE;
    diagStep(&rv, "diagPathRedir(st, sp, dt, dp)",
             [&] { return diagPathRedir(t.st, t.sn, t.dt, t.dn); });
    return rv;
}

diagResult diagPath_xlink(int argc, char **argv) {
    const TwoPorts t = twoPorts(argv);
    const bool bidir = argc > 5 && std::strncmp(argv[5], "bi", 2) == 0;
    diagResult rv = DONE;
    diagStep(&rv, "diagPathXLink(st, sp, dt, dp, bidir)",
             [&] { return diagPathXLink(t.st, t.sn, t.dt, t.dn, bidir); });
    return rv;
}

diagResult diagPath_maclb(int, char **argv) {
    return loopbackCommand(argv, MAC_LOOPBACK);
}

diagResult diagPath_phylb(int, char **argv) {
    return loopbackCommand(argv, PHY_LOOPBACK);
}

diagResult diagPath_extlb(int, char **argv) {
    return loopbackCommand(argv, EXT_LOOPBACK);
}

diagResult diagPath_remlb(int, char **argv) {
    diagPortRec *sp = wordsPort(argv, 1);
    diagResult rv = DONE;
    if (assertStep(&rv, "diagASSERT(sp)", sp != nullptr) != PASSED) return rv;
    const bool enable = argv[3][0] == 'e';
    char title[128];
    std::snprintf(title, sizeof title, "remote lb %s %d %s", sp->name, sp->num_port,
                  enable ? "enabled" : "disabled");
    diagStep(&rv, title, [&] { return diagDSW_phy_rem_lb(sp->dsw_unit, sp->dsw_port, enable); });
    return rv;
}
