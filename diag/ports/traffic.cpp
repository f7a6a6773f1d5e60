// The traffic settings and chains: the operator's traffic controls, the chain builder that turns a
// chain into a datapath, the chain's statistics, faults and reset, and the datapath reset, filter
// and VLAN listings.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "diag/core/cli.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/chain.h"
#include "diag/ports/datapath.h"
#include "diag/ports/loopback.h"
#include "diag/ports/portConfig.h"
#include "diag/ports/portMap.h"
#include "diag/switch/filterOps.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/loopback.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/queueStats.h"
#include "diag/switch/selfTest.h"
#include "dsw/dispatch.h"

namespace {

constexpr std::array<uint8_t, 64> walkingBits() {
    std::array<uint8_t, 64> p{};
    for (int i = 0; i < 16; ++i) {
        const uint16_t one = uint16_t(1u << i), zero = uint16_t(~one);
        p[2 * i] = uint8_t(one >> 8);
        p[2 * i + 1] = uint8_t(one);
        p[32 + 2 * i] = uint8_t(zero >> 8);
        p[32 + 2 * i + 1] = uint8_t(zero);
    }
    return p;
}
template <size_t N>
constexpr std::array<uint8_t, N> filled(uint8_t v) {
    std::array<uint8_t, N> p{};
    for (uint8_t &b : p) b = v;
    return p;
}
constexpr std::array<uint8_t, 256> sequence() {
    std::array<uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i) p[i] = uint8_t(i);
    return p;
}

}  // namespace

const std::array<uint8_t, 64> TrafficPatDefault = walkingBits();
const std::array<uint8_t, 16> TrafficPatOnes = filled<16>(0xff);
const std::array<uint8_t, 16> TrafficPatZeros = filled<16>(0x00);
const std::array<uint8_t, 256> TrafficPatSeq = sequence();
std::array<uint8_t, 16> TrafficPatUser{};

int TrafficMode = 2;
int TrafficSpeed = 1000;
int TrafficLen = 1500;
int TrafficPkts = 0;
int TrafficSecs = 0;
const uint8_t *TrafficPat = TrafficPatDefault.data();
int TrafficPlen = 64;
const char *const TrafficModeNames[4] = {"single", "iterate", "cycle", "test"};

namespace {

diagPortRec *portOf(const diagChainElem *e) {
    return e != nullptr ? getNthPortOfType(e->number, e->type) : nullptr;
}

diagResult assertStep(diagResult *rv, const char *text, bool holds) {
    return diagStep(rv, text, [holds] { return holds; });
}

bool isSelf(int link) {
    return link >= SELF && link <= SELF_EXT;
}

int effectiveLoopback(int link, int lb) {
    switch (link) {
        case SELF_MAC:
            return MAC_LOOPBACK;
        case SELF_PHY:
            return PHY_LOOPBACK;
        case SELF_EXT:
            return EXT_LOOPBACK;
        default:
            return lb;
    }
}

// What one element of a build does: a step with its title, or a message and no step.
struct Action {
    enum { None, Message, Step } kind = None;
    char title[200] = "";
    const char *warning = nullptr;  // printed after the title before the step runs
    const char *message = nullptr;
};

// A step's title longer than its field is cut, as the menu line shows it (GCC reports each
// cut at the call of `step`).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
diagResult diagChainBuild(bool internal, diagChain *chain, int lb) {
    diagResult rv = DONE;
    chain->lb = lb;
    int speed = TrafficSpeed;
    for (int i = 0; i < chain->count; ++i)
        if (chain->elements[i].type == DIAG_PORT_MGMT)
            speed = lb == PHY_LOOPBACK || lb == EXT_LOOPBACK ? 100 : -1;
    const int n = chain->count;
    for (int i = 0; i < n; ++i) {
        const diagChainElem *e = &chain->elements[i];
        const diagChainElem *f = i + 1 < n ? &chain->elements[i + 1] : nullptr;
        // A chain of one element ends where it starts: in the external mode it gets the last
        // element's action, as it has no second element to filter to.
        const bool first = i == 0 && n > 1, last = i == n - 1;
        const int loop = effectiveLoopback(e->link, lb);
        const char *name = diagChainPortName(e, 0);
        const char *next = f != nullptr ? diagChainPortName(f, 1) : "";
        Action a;
        auto step = [&](const char *fmt, auto... args) {
            a.kind = Action::Step;
            std::snprintf(a.title, sizeof a.title, fmt, args...);
        };
        auto message = [&](const char *text) {
            a.kind = Action::Message;
            a.message = text;
        };
        std::function<diagResult()> call;
        if (!internal && first) {
            if (isSelf(e->link)) {
                step("filter %s RX to %s TX", name, next);
                call = [=] { return diagLinkLBFilt(e, f, speed, NO_LOOPBACK); };
            } else if (e->link == PSRC) {
                message("Error : PSRC cannot be FIRST\n");
            } else if (e->link == PDST) {
                message("Error : PDST cannot be FIRST\n");
            }
        } else if (!internal && last) {
            if (isSelf(e->link) || e->link == PDST) {
                step("%s forward", name);
                call = [=] { return diagLinkForward(e, true); };
            } else if (e->link == PSRC) {
                message("Error : PSRC cannot be LAST\n");
            }
        } else if (isSelf(e->link)) {
            const char *lbName = diagDSW_LBName(loop);
            if (last) {
                step("%s %s loopback @ %s", name, lbName, speed2text(speed));
                call = [=] { return diagLinkLoopback(e, speed, loop); };
            } else {
                step("%s %s loopback @ %s => %s", name, lbName, speed2text(speed), next);
                call = [=] { return diagLinkLBFilt(e, f, speed, loop); };
            }
        } else if (e->link == PSRC) {
            if (last) {
                message("Error : PSRC cannot be LAST\n");
            } else {
                step("pair %s => %s @ %s", name, next, speed2text(speed));
                if (f->link != PDST) a.warning = " <== Must be PDST\n";
                call = [=] { return diagLinkPairLoopback(e, f, speed); };
            }
        } else if (e->link == PDST && !last) {
            step("filter %s => %s", name, next);
            if (f->link == PDST) a.warning = "<== Must be PSRC or SELF\n";
            call = [=] { return diagLinkFilter(e, f); };
        }
        if (a.kind == Action::Message) {
            diagText(a.message);
            // At the first element there is no result of this build to go on from.
            if (i == 0) {
                diagFold(&rv, FAILED);
                break;
            }
            continue;
        }
        if (a.kind == Action::None) continue;
        if (a.warning != nullptr) diagTextf("%s%s", a.title, a.warning);
        diagStep(&rv, a.title, call);
        if (thisTest.result != PASSED) {
            diagTextf("%s    ERROR.\n", a.title);
            break;
        }
    }
    diagPortRec *p0 = n > 0 ? portOf(&chain->elements[0]) : nullptr;
    if (n > 0) {
        if (!gPOSTMode) diagPathConnShow(p0);
        if (!diagPathInfoShow(p0)) {
            diagText("\nERROR : Port Disabled or Link Down ... \n");
            // Which ports: the operator is not left to find them in the listing.
            for (int i = 0; i < n; ++i) {
                const diagPortRec *p = portOf(&chain->elements[i]);
                int enabled = 0;
                if (p == nullptr) continue;
                (void)dsw_port_enable_get(p->dsw_unit, p->dsw_port, &enabled);
                if (!enabled || !diagPortCheck(p))
                    diagTextf("ERROR : %s %s\n", port2info(p, false, nullptr, 0),
                              !enabled ? "Disabled" : "Link Down");
            }
            diagFold(&rv, FAILED);
        }
    }
    if (rv == PASSED) diagWait(2, 0);
    return rv;
}
#pragma GCC diagnostic pop

}  // namespace

diagChain selfChain = {0, 1, nullptr}, pairChain = {0, 2, nullptr};

const char *diagChainPortName(const diagChainElem *e, int slot) {
    static char names[2][64];
    char *out = names[slot & 1];
    std::snprintf(out, 64, "%10s %2d", portTypeName(e->type), e->number);
    return out;
}

diagResult diagChainInternal(diagChain *chain, int lb) {
    return diagChainBuild(true, chain, lb);
}

diagResult diagChainExternal(diagChain *chain, int lb) {
    return diagChainBuild(false, chain, lb);
}

diagResult diagLinkLoopback(const diagChainElem *e, int speed, int lb) {
    return diagPathLoopback(portOf(e), speed, lb);
}

diagResult diagLinkFilter(const diagChainElem *e, const diagChainElem *f) {
    return diagPathFilter(portOf(e), portOf(f), false, false);
}

diagResult diagLinkForward(const diagChainElem *e, bool enable) {
    diagPortRec *p = portOf(e);
    if (p == nullptr) return FAILED;
    return diagDSW_port_forward(p->dsw_unit, p->dsw_port, enable);
}

diagResult diagLinkPairLoopback(const diagChainElem *e, const diagChainElem *f, int speed) {
    diagPortRec *sp = portOf(e);
    diagPortRec *dp = portOf(f);
    diagResult rv = DONE;
    if (assertStep(&rv, "diagASSERT(sp && dp)", sp != nullptr && dp != nullptr) != PASSED)
        return FAILED;
    if (speed == -1) speed = sp->speed;
    diagResult r = diagStep(&rv, "TX Pair Loopback", [&] {
        const diagResult pair = diagDSW_pair_loopback(sp->dsw_unit, sp->dsw_port, dp->dsw_unit,
                                                      dp->dsw_port, speed, PAIR_LOOPBACK);
        // A pair without link has no cable between its ports: the operator is told what is
        // missing.
        if (pair != PASSED && (!diagPortCheck(sp) || !diagPortCheck(dp)))
            diagTextf("%s => %s needs a cable between the two ports\n",
                      port2info(sp, false, nullptr, 0), port2info(dp, false, nullptr, 1));
        return pair;
    });
    diagWait(0, 100000);
    if (r != PASSED) return rv;
    r = diagStep(&rv, "Src Port Forward",
                 [&] { return diagDSW_port_forward(sp->dsw_unit, sp->dsw_port, 1); });
    diagWait(0, 100000);
    if (r != PASSED) return rv;
    r = diagStep(&rv, "Dst Port Forward",
                 [&] { return diagDSW_port_forward(dp->dsw_unit, dp->dsw_port, 1); });
    diagWait(0, 100000);
    if (r == PASSED) sp->link_port = dp;
    return rv;
}

diagResult diagLinkLBFilt(const diagChainElem *e, const diagChainElem *f, int speed, int lb) {
    diagPortRec *sp = portOf(e);
    diagResult rv = DONE;
    if (assertStep(&rv, "diagASSERT(sp)", sp != nullptr) != PASSED) return FAILED;
    if (e->type == DIAG_PORT_VADUR) {
        sp->redir_port = f != nullptr && f->type != 0 ? portOf(f) : nullptr;
        return rv;
    }
    diagPortRec *dp = portOf(f);
    if (assertStep(&rv, "diagASSERT(dp)", dp != nullptr) != PASSED) return FAILED;
    diagStep(&rv, "diagPathLoopback(sp, speed, loopback)",
             [&] { return diagPathLoopback(sp, speed, lb); });
    diagWait(0, 100000);
    diagStep(&rv, "diagPathFilter(sp, dp, false, false)",
             [&] { return diagPathFilter(sp, dp, false, false); });
    diagWait(0, 100000);
    return rv;
}

diagResult diagChainShow(const diagChain *chain) {
    diagText("\n---- Datapath Port External Connections ----\n");
    for (int i = 0; i < chain->count; ++i) {
        const diagChainElem *e = &chain->elements[i];
        if (e->link == PSRC && i + 1 < chain->count)
            diagTextf("%s connected to %s via External Link\n", diagChainPortName(e, 0),
                      diagChainPortName(&chain->elements[i + 1], 1));
        else if (e->link == SELF)
            diagTextf("%s connected to self via MAC/PHY/Ext Loobpack\n", diagChainPortName(e, 0));
    }
    diagText("\n");
    return PASSED;
}

void diagChainSettle() {
    diagWait(3, 0);
    (void)diagStatsStop();
    diagWait(3, 0);
}

diagResult diagChainInit() {
    (void)diagStatsStop();
    (void)diagStatsClear();
    diagEachSwitchDevice([](const diagDeviceRec &d) {
        if (d.family == 4 || d.family == 1) (void)diagDSW_ibp_hol_clear(d.unit);
        if (d.family == 4 || d.family == 5) (void)diagDSW_cmic_clear(d.unit);
    });
    (void)diagStatsStart();
    return PASSED;
}

diagResult diagChainFaults(const diagChain *chain) {
    diagText("\n---- Clearing Faults/Reading PHY Regs/Checking PHY Regs ----\n\n");
    for (int i = 0; i < chain->count; ++i) {
        diagPortRec *p = portOf(&chain->elements[i]);
        if (p != nullptr && (p->flags & DIAG_PF_XE)) (void)diagPortClearFaults(p);
    }
    return PASSED;
}

diagResult diagChainReset(diagChain *chain) {
    diagResult rv = PASSED;
    diagText("Cleanup Datapath ...\n\n");
    for (int i = 0; i < chain->count; ++i) {
        diagPortRec *p = portOf(&chain->elements[i]);
        if (p == nullptr) continue;
        if (p->redir_port != nullptr) (void)diagFilterClear(p);
        diagStep(&rv, "diagInitPort(sp, DO_RESET)", [&] { return diagInitPort(p, DO_RESET); });
        p->link_port = nullptr;
    }
    chain->lb = 0;
    return rv;
}

bool diagChainStats(const diagChain *chain, bool cycle) {
    diagPortRec *p = chain->count > 0 ? portOf(&chain->elements[0]) : nullptr;
    return p != nullptr && diagPathStats(p, cycle);
}

diagResult diagChainCheck(const diagChain *chain) {
    diagPortRec *p = chain->count > 0 ? portOf(&chain->elements[0]) : nullptr;
    if (p == nullptr) return FAILED;
    return diagPathCheck(p) ? PASSED : FAILED;
}

diagResult diagPortResetPath(int type) {
    diagResult rv = DONE;
    if (thePortMap == nullptr) return rv;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->valid || !is_port_valid(p->sys_port) || p->type == DIAG_PORT_HERC) continue;
        if (type != DIAG_ALL_TYPES && p->type != type) continue;
        diagStep(&rv, port2info(p, false, "Reset/Init", 0),
                 [&] { return diagInitPort(p, DO_RESET); });
        p->redir_port = p->link_port = nullptr;
    }
    return rv;
}

// The traffic controls. Each prints the setting after any change.
diagResult diagTraffic_mode(int argc, char **argv) {
    if (argc < 2) {
        diagText("mode <send|iterate|test|cycle>\n");
        diagText("single - send/recv/check a single packet (ala loopback test)\n");
        diagText("iter   - send/recv/check a single packet then repeat\n");
        diagText("test   - setup traffic datapath and send a single packet\n");
        diagText("cycle  - close datapath in a cycle and circulate traffic\n");
    } else {
        switch (argv[1][0]) {
            case 's':
                TrafficMode = 0;
                break;
            case 'i':
                TrafficMode = 1;
                break;
            case 'c':
                TrafficMode = 2;
                break;
            case 't':
                TrafficMode = 3;
                break;
            default:
                break;
        }
    }
    diagTextf("Traffic Mode is %s\n",
              TrafficMode >= 0 && TrafficMode < 4 ? TrafficModeNames[TrafficMode] : "single");
    return DONE;
}

diagResult diagTraffic_speed(int argc, char **argv) {
    static const struct {
        const char *prefix;
        int speed;
    } kSpeeds[] = {{"10000", 10000}, {"10G", 10000}, {"1000a", -1000}, {"1000", 1000},
                   {"1Ga", -1000},   {"1G", 1000},   {"100a", -100},   {"100", 100},
                   {"10a", -10},     {"10", 10},     {"d", -1},        {"c", 0}};
    if (argc > 1)
        for (const auto &s : kSpeeds)
            if (std::strncmp(argv[1], s.prefix, std::strlen(s.prefix)) == 0) {
                TrafficSpeed = s.speed;
                break;
            }
    diagTextf("Traffic Speed is %s\n", speed2text(TrafficSpeed));
    return DONE;
}

diagResult diagTraffic_len(int argc, char **argv) {
    if (argc > 1) {
        const int v = std::atoi(argv[1]);
        TrafficLen = v < 64 ? 64 : v > 2048 ? 2048 : v;
    }
    diagTextf("Traffic Packet Length is %d\n", TrafficLen);
    return DONE;
}

diagResult diagTraffic_pkts(int argc, char **argv) {
    if (argc > 1) {
        if (argv[1][0] == 'd' || argv[1][0] == 'D') {
            TrafficPkts = 0;
        } else {
            const int v = std::atoi(argv[1]);
            TrafficPkts = v > 64 ? 64 : v < 1 ? 0 : v;
        }
    }
    if (TrafficPkts < 1)
        diagText("Traffic Packets is Default\n");
    else
        diagTextf("Traffic Packets is %d\n", TrafficPkts);
    return DONE;
}

diagResult diagTraffic_secs(int argc, char **argv) {
    if (argc > 1) {
        if (argv[1][0] == 'd' || argv[1][0] == 'D') {
            TrafficSecs = 0;
        } else {
            const int v = std::atoi(argv[1]);
            TrafficSecs = v < 1 ? 0 : v;
        }
    }
    if (TrafficSecs < 1)
        diagText("Traffic Test Duration is Default\n");
    else
        diagTextf("Traffic Test Duration is %d seconds\n", TrafficSecs);
    return DONE;
}

diagResult diagTraffic_pat(int argc, char **argv) {
    if (argc > 1) {
        const char *a = argv[1];
        char *end = nullptr;
        if (a[0] == '0' && (a[1] == 'x' || a[1] == 'X') && std::isxdigit((unsigned char)a[2])) {
            const uint16_t v = uint16_t(std::strtoul(a + 2, &end, 16));
            TrafficPatUser.fill(uint8_t(v));
            TrafficPat = TrafficPatUser.data();
            TrafficPlen = int(TrafficPatUser.size());
        } else {
            switch (a[0]) {
                case 'd':
                case 'D':
                    TrafficPat = TrafficPatDefault.data();
                    TrafficPlen = int(TrafficPatDefault.size());
                    break;
                case 'o':
                case 'O':
                case '1':
                    TrafficPat = TrafficPatOnes.data();
                    TrafficPlen = int(TrafficPatOnes.size());
                    break;
                case 'z':
                case 'Z':
                case '0':
                    TrafficPat = TrafficPatZeros.data();
                    TrafficPlen = int(TrafficPatZeros.size());
                    break;
                case 's':
                case 'S':
                    TrafficPat = TrafficPatSeq.data();
                    TrafficPlen = int(TrafficPatSeq.size());
                    break;
                case 'r':
                case 'R':
                    TrafficPat = nullptr;
                    TrafficPlen = 0;
                    break;
                default:
                    break;
            }
        }
    }
    diagText("Traffic Test Pattern is ");
    if (TrafficPat == nullptr)
        diagText("Random\n");
    else if (TrafficPat == TrafficPatDefault.data())
        diagText("Default\n");
    else if (TrafficPat == TrafficPatOnes.data())
        diagText("Ones\n");
    else if (TrafficPat == TrafficPatZeros.data())
        diagText("Zeros\n");
    else if (TrafficPat == TrafficPatSeq.data())
        diagText("Sequential\n");
    else if (TrafficPat == TrafficPatUser.data())
        diagTextf("User Defined [0x%02x 0x%02x ...]\n", TrafficPatUser[0], TrafficPatUser[1]);
    else
        diagText("Unknown\n");
    return DONE;
}

diagResult diagPath_reset(int, char **) {
    diagResult rv = DONE;
    diagStep(&rv, "Reset Filter", [] { return diagPathFilterReset(); });
    diagStep(&rv, "Reset Ports ", [] { return diagPortResetPath(DIAG_ALL_TYPES); });
    return rv;
}

diagResult diagPath_filt(int, char **) {
    return diagDSW_filter_dump();
}

diagResult diagPath_vlans(int, char **) {
    // Every present switch device in row order; this board has no GEA devices, only its RORO.
    diagResult rv = DONE;
    diagEachSwitchDevice([&](const diagDeviceRec &d) {
        char title[64];
        std::snprintf(title, sizeof title, "diagDSW_dump_vlans(%s_UNIT)", d.name);
        diagStep(&rv, title, [&] { return diagDSW_dump_vlans(d.unit); });
    });
    return rv;
}
