// The port loopback test's settings: speed, frame length, pattern, count and their reset; and the
// clearing of a port's latched faults before a test; the loopback test of a port or a pair over
// the speeds and lengths of its type, and the raw receive and send commands of a port.
#include "diag/ports/loopback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "diag/core/cli.h"
#include "diag/core/cliInput.h"
#include "diag/core/menus.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/pairlink.h"
#include "diag/ports/portMap.h"
#include "diag/ports/portConfig.h"
#include "diag/ports/portInfo.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/lbTraffic.h"
#include "diag/switch/phyIdent.h"
#include "diag/switch/phyTools.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/regTools.h"
#include "diag/switch/testFrame.h"
#include "sal/shared/parse.h"
#include "soc/phy/phy.h"

const uint8_t LB_PatAA55[16] = {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55,
                                0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55};
const uint8_t LB_PatOnes[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t LB_PatZeros[16] = {};
const uint8_t LB_PatSeq[256] = {
#define QEL_SEQ16(h) \
    h##0, h##1, h##2, h##3, h##4, h##5, h##6, h##7, h##8, h##9, h##a, h##b, h##c, h##d, h##e, h##f
    QEL_SEQ16(0x0), QEL_SEQ16(0x1), QEL_SEQ16(0x2), QEL_SEQ16(0x3), QEL_SEQ16(0x4), QEL_SEQ16(0x5),
    QEL_SEQ16(0x6), QEL_SEQ16(0x7), QEL_SEQ16(0x8), QEL_SEQ16(0x9), QEL_SEQ16(0xa), QEL_SEQ16(0xb),
    QEL_SEQ16(0xc), QEL_SEQ16(0xd), QEL_SEQ16(0xe), QEL_SEQ16(0xf),
#undef QEL_SEQ16
};
uint8_t LB_PatUser[16] = {};

const uint8_t *LB_Pat = LB_PatAA55;
int LB_Plen = 16;
int LB_Count = 0;
int LB_Len = 0;
int LB_Speed = -1;
int LB_SpeedList[2] = {-1, -2};
int LB_LenList[2] = {0, -2};

namespace {

constexpr int DIAG_SEND_SIZE = 128;
constexpr uint8_t SendPat[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
constexpr int SendPatSize = 8;
constexpr int kCtrlZ = 0x1a;

// A console key waiting now, taken and kept in diagStop; never looked at while looping. One check
// takes at most one key, so one key press ends at most one loop level.
bool keyTaken() {
    if (gLoop || diagCleanupDepth > 0) return false;
    int key = uartGetC(0);
    if (key == 0) return false;
    diagStop = static_cast<uint8_t>(key);
    return true;
}

// One step one level below the caller's: the single-step wait, the STARTED line, a waiting key
// skips it (SKIPPED), else the check's result (a bool check gives PASSED or FAILED); the result
// is kept in thisTest and folded into *rv.
template <typename Check>
diagResult lbStep(diagResult *rv, const char *text, Check check) {
    ++gLevel;
    if (gLevel <= gStep) diagStepWait();
    diagPutR(text, STARTED);
    diagResult result;
    if (keyTaken()) {
        result = SKIPPED;
    } else if constexpr (std::is_same_v<decltype(check()), diagResult>) {
        result = check();
    } else {
        result = check() ? PASSED : FAILED;
    }
    diagStepEnd(rv, text, result);
    --gLevel;
    return result;
}

// Error lines are shown: the next level is within the verbosity and output is not quiet.
bool verboseBelow() {
    return !gNoneMode && gLevel + 1 <= gVerb;
}

// The port's line with quiet mode on and the level 16 deeper for the dump.
void quietDump(diagPortRec *p, int full) {
    uint8_t quiet = gNoneMode;
    gNoneMode = 1;
    gLevel += 16;
    diagPortDump(p, 0, full);
    gLevel -= 16;
    gNoneMode = quiet;
}

bool usable(const diagPortRec *p) {
    return p->valid && is_port_valid(p->sys_port);
}

template <typename Action>
void eachSelected(Action action) {
    for (diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p)
        if (p->selected && usable(p)) action(p);
}

void deselectAll() {
    for (diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p)
        if (usable(p)) p->selected = 0;
}

// The port a record's pair_port names: a number within the record's type; null for none.
diagPortRec *partnerOf(const diagPortRec *p) {
    if (p->pair_port == 0) return nullptr;
    return getNthPortOfType(p->pair_port, p->type);
}

// The one selected, usable port of a receive or send command; null when the selection is not
// exactly one port.
diagPortRec *onePort(int argc, char **argv, int type) {
    if (getPortsFromArgs(argc, argv, type) != 1) return nullptr;
    diagPortRec *one = nullptr;
    eachSelected([&](diagPortRec *p) { one = p; });
    return one;
}

// After an iteration of the receive or send loop: whether a key ends it. While looping only the
// Ctrl-Z its prompt names ends it; another key is kept for the runner.
bool loopEnds() {
    if (!gLoop) return keyTaken();
    const int key = uartGetC(0);
    if (key == kCtrlZ) return true;
    if (key != 0) diagStop = static_cast<uint8_t>(key);
    return false;
}

const char *portUsage(int type) {
    return type == DIAG_ALL_TYPES ? "<sysport>" : "<portnum>";
}

// Lists of a test: a speed or length list ends at -2 or after its last slot.
struct LBLists {
    const int *speeds;
    int speedSlots;
    const int *lengths;
    int lengthSlots;
    int count;
};

// What an external loopback at a speed takes of the port: a copper PHY (or an SFP) loops back by
// itself at 1000 Mb/s in its external loopback mode; any other loop goes out of the port and
// needs a loopback plug on its far end; a speed the port's speed set-up does not take (a 1 Gb
// copper port autonegotiates 100 or 1000, a 100 Mb management port runs 100, a SerDes 1000) is
// never run.
enum class ExtLoop { PlugFree, NeedsPlug, Cannot };

ExtLoop extLoopAt(const diagPortRec *sp, int speed) {
    const int mbs = speed < 0 ? -speed : speed;
    const bool forced = sp->dsw_port >= 0 && sp->dsw_port < 64 && SingleSpeedManu[sp->dsw_port];
    if (sp->type == DIAG_PORT_MGMT && mbs != 100) return ExtLoop::Cannot;
    if (sp->type == DIAG_PORT_SRDS && mbs != 1000) return ExtLoop::Cannot;
    if ((sp->type == DIAG_PORT_EXTN || sp->type == DIAG_PORT_MGMT1G) && !forced && mbs != 100 &&
        mbs != 1000)
        return ExtLoop::Cannot;
    const bool selfLooping = diag_ext_phy(sp->dsw_unit, sp->dsw_port) != 0 ||
                             diag_sfp_port(sp->dsw_unit, sp->dsw_port) != 0;
    return selfLooping && mbs == 1000 ? ExtLoop::PlugFree : ExtLoop::NeedsPlug;
}

// Whether a loop of the test goes through the port's PHY: one that does not answer fails it.
bool crossesPhy(int test) {
    return test == DIAG_LB_TEST_PHY || test == DIAG_LB_TEST_EXT;
}

// Why frames of a loop failed, in one line naming the port: its PHY does not answer (once per
// test of the port), else how many failed; at a verbosity that shows the test's steps, the
// error block with the test's title and the failed step.
void tellLost(const diagPortRec *sp, int test, int speed, int len, int fails, int iters,
              const char *title, bool *told) {
    if (crossesPhy(test) && !*told && !diagPortPhyAnswers(sp)) {
        diagPortTellDeadPhy(sp, told);
        return;
    }
    if (!verboseBelow() && !gVonF) {
        if (!*told)
            diagTextf("%s @ %s: %d of %d %d-byte frames failed\n", port2info(sp, false, nullptr, 0),
                      speed2text(speed), fails, iters, len);
        return;
    }
    char line[320];
    diagErrs("--------\n");
    std::snprintf(line, sizeof line, "%s\n", title);
    diagErrs(line);
    std::snprintf(line, sizeof line, "Receive %d %4d-Byte-Packets with %4d Failures\n", iters, len,
                  fails);
    diagErrs(line);
    diagErrs("--------\n");
}

LBLists listsFor(const diagPortRec *sp, int test) {
    static const int userSpeeds[2] = {-1, -2};
    static const int userLengths[2] = {256, -2};
    int block;
    switch (test) {
        case DIAG_LB_TEST_PHY:
        case DIAG_LB_TEST_SYS:
            block = 1;
            break;
        case DIAG_LB_TEST_EXT:
        case DIAG_LB_TEST_REM:
            block = 2;
            break;
        case DIAG_LB_TEST_PAIR:
            block = 3;
            break;
        default:
            block = 0;
            break;
    }
    LBLists l{};
    if (test == DIAG_LB_TEST_USER) {
        l = {userSpeeds, 2, userLengths, 2, 4};
    } else {
        const diagLBBlock &b = diagPortConf[sp->type].lb[block];
        l = {b.speeds, 4, b.lengths, 4, b.count};
    }
    if (LB_Speed != -1) {
        LB_SpeedList[0] = LB_Speed;
        LB_SpeedList[1] = -2;
        l.speeds = LB_SpeedList;
        l.speedSlots = 2;
    }
    if (LB_Len != 0) {
        LB_LenList[0] = LB_Len;
        LB_LenList[1] = -2;
        l.lengths = LB_LenList;
        l.lengthSlots = 2;
    }
    if (LB_Count != 0) l.count = LB_Count;
    return l;
}

}  // namespace

diagResult diagPort_LB_pat(int argc, char **argv) {
    if (diagUsage(argc, argv, 0, "<random|ones|zeros|sequential|aa55|default|0x__>")) return DONE;
    if (argc > 1 && argv[1] != nullptr) {
        const char *w = argv[1];
        if (std::strncmp(w, "0x", 2) == 0) {
            // A 16-bit number whose low byte fills the pattern; any other "0x" word is refused.
            uint32_t value = 0;
            if (shr_parse_hex(w, 0xFFFF, &value) != SHR_PARSE_OK) return DIAG_USAGE;
            std::memset(LB_PatUser, int(value & 0xff), sizeof LB_PatUser);
            LB_Pat = LB_PatUser;
            LB_Plen = 16;
        } else if (std::strchr("dDa", w[0]) != nullptr && w[0] != 0) {
            LB_Pat = LB_PatAA55;
            LB_Plen = 16;
        } else if (std::strchr("oO1", w[0]) != nullptr && w[0] != 0) {
            LB_Pat = LB_PatOnes;
            LB_Plen = 16;
        } else if (std::strchr("zZ0", w[0]) != nullptr && w[0] != 0) {
            LB_Pat = LB_PatZeros;
            LB_Plen = 16;
        } else if (w[0] == 's' || w[0] == 'S') {
            LB_Pat = LB_PatSeq;
            LB_Plen = 256;
        } else if (w[0] == 'r' || w[0] == 'R') {
            LB_Pat = nullptr;
            LB_Plen = 0;
        }
    }
    diagText("Loopback Test Pattern is ");
    if (LB_Pat == nullptr)
        diagText("Random\n");
    else if (LB_Pat == LB_PatAA55)
        diagText("0xaa 0x55 ...\n");
    else if (LB_Pat == LB_PatOnes)
        diagText("Ones\n");
    else if (LB_Pat == LB_PatZeros)
        diagText("Zeros\n");
    else if (LB_Pat == LB_PatSeq)
        diagText("Sequential\n");
    else if (LB_Pat == LB_PatUser)
        diagTextf("User Defined [0x%02x 0x%02x ...]\n", LB_PatUser[0], LB_PatUser[1]);
    else
        diagText("Unknown\n");
    return DONE;
}

diagResult diagPort_LB_len(int argc, char **argv) {
    if (diagUsage(argc, argv, 0, "<default|packet_length>")) return DONE;
    if (argc > 1 && argv[1] != nullptr) {
        if (argv[1][0] == 'd' || argv[1][0] == 'D') {
            LB_Len = 0;
        } else {
            long v = std::strtol(argv[1], nullptr, 10);
            if (v > 9000) v = 9000;
            if (v < 64) v = 64;
            LB_Len = static_cast<int>(v);
        }
    }
    if (LB_Len == 0)
        diagText("Loopback Packet Length is Default\n");
    else
        diagTextf("Loopback Packet Length is %d\n", LB_Len);
    return DONE;
}

diagResult diagPort_LB_count(int argc, char **argv) {
    if (diagUsage(argc, argv, 0, "<default|packet_count>")) return DONE;
    if (argc > 1 && argv[1] != nullptr) {
        if (argv[1][0] == 'd' || argv[1][0] == 'D') {
            LB_Count = 0;
        } else {
            long v = std::strtol(argv[1], nullptr, 10);
            if (v < 0) v = 0;
            if (v > 0x7fffffffL) v = 0x7fffffffL;
            LB_Count = static_cast<int>(v);
        }
    }
    if (LB_Count == 0)
        diagText("Loopback Packet Count is Default\n");
    else
        diagTextf("Loopback Packet Count is %d\n", LB_Count);
    return DONE;
}

diagResult diagPort_LB_speed(int argc, char **argv) {
    if (diagUsage(argc, argv, 0, "<default|current|10[a]|100[a]|1000[a]|10000>")) return DONE;
    static const struct {
        const char *word;
        int code;
    } kWords[] = {{"10000", 10000}, {"1000a", -1000}, {"1000", 1000}, {"100a", -100}, {"100", 100},
                  {"10a", -10},     {"10", 10},       {"d", -1},      {"c", 0}};
    if (argc > 1 && argv[1] != nullptr) {
        for (const auto &w : kWords) {
            if (std::strncmp(argv[1], w.word, std::strlen(w.word)) == 0) {
                LB_Speed = w.code;
                break;
            }
        }
    }
    diagTextf("Loopback Speed is %s\n", speed2text(LB_Speed));
    return DONE;
}

diagResult diagPort_LB_reset(int, char **) {
    LB_Count = 0;
    LB_Speed = -1;
    LB_Len = 0;
    LB_Pat = LB_PatAA55;
    LB_Plen = 16;
    diagText("Loopback Count, Speed, Length, Pattern have been Reset.\n");
    return DONE;
}

diagResult diagPortClearFaults(diagPortRec *p) {
    uint16_t local = 0;
    uint16_t *val = gEngrMode ? nullptr : &local;
    if (p == nullptr || (p->flags & DIAG_PF_XE) == 0) {
        diagWait(1, 0);
        return DONE;
    }
    const char *name = gEngrMode ? port2info(p, false, nullptr, 1) : nullptr;
    diagResult rv = DONE;
    for (int pass = 0; pass < 2; ++pass) {
        lbStep(&rv, "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
               [&] { return diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val); });
        lbStep(&rv, "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
               [&] { return diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val); });
    }
    lbStep(&rv, "diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name)",
           [&] { return diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name); });
    lbStep(&rv, "diagDSW_phy_regs( p->dsw_unit, p->dsw_port, name)",
           [&] { return diagDSW_phy_regs(p->dsw_unit, p->dsw_port, name); });
    return rv;
}

diagResult diagLBTest(diagPortRec *sp, diagPortRec *dp, int test) {
    diagResult rv = DONE;
    if (test == DIAG_LB_TEST_PAIR) {
        if (lbStep(&rv, "diagASSERT(dp)", [&] { return dp != nullptr; }) != PASSED) return rv;
        if (lbStep(&rv, "diagASSERT(sp->dsw_unit == dp->dsw_unit)",
                   [&] { return sp != nullptr && sp->dsw_unit == dp->dsw_unit; }) != PASSED)
            return rv;
    } else if (test == DIAG_LB_TEST_REM) {
        if (lbStep(&rv, "diagASSERT(IS_HG_PORT(sp))",
                   [&] { return sp != nullptr && (sp->flags & DIAG_PF_HG) != 0; }) != PASSED)
            return rv;
        if (lbStep(&rv, "diagASSERT(dp)", [&] { return dp != nullptr; }) != PASSED) return rv;
    } else if (dp == nullptr) {
        dp = sp;
    }
    if (sp == nullptr) return FAILED;

    const LBLists l = listsFor(sp, test);
    diagResult cleanup = DONE;
    bool told = false;  // the line saying the port's PHY does not answer is shown
    char title[300];
    char text[80];
    for (int i = 0; i < l.speedSlots && l.speeds[i] != -2; ++i) {
        int speed = l.speeds[i] == -1 ? sp->speed : l.speeds[i];
        if (sp->type == DIAG_PORT_EXTN && (sp->flags & DIAG_PF_FIXED) && speed != 1000 &&
            speed != -1000)
            continue;
        std::snprintf(title, sizeof title, "%s %s => ", diagDSW_LBTestName(test),
                      port2info(sp, false, nullptr, 0));
        std::snprintf(title + std::strlen(title), sizeof title - std::strlen(title), "%s @ %s",
                      port2info(dp, false, nullptr, 1), speed2text(speed));
        const ExtLoop loop = test == DIAG_LB_TEST_EXT ? extLoopAt(sp, speed) : ExtLoop::PlugFree;
        if (loop == ExtLoop::Cannot) {
            lbStep(&rv, title, [&] {
                diagTextf("%s: the port does not run at %s\n", port2info(sp, false, nullptr, 0),
                          speed2text(speed));
                return SKIPPED;
            });
            continue;
        }
        diagResult init = lbStep(&rv, title, [&] {
            const diagResult r = diagDSW_lb_init(sp->dsw_unit, sp->dsw_port, dp->dsw_unit,
                                                 dp->dsw_port, test, speed);
            if (r == PASSED || !crossesPhy(test)) return r;
            // A PHY that does not answer is a fault of the port, whatever is plugged and whatever
            // link it seems to have (it reads all ones). Without a plug a loop that needs one
            // brings no link: that is no fault of the port.
            if (!diagPortPhyAnswers(sp)) {
                diagPortTellDeadPhy(sp, &told);
                return FAILED;
            }
            if (loop == ExtLoop::NeedsPlug && !diagPortCheck(sp)) {
                diagTextf("%s @ %s needs a loopback plug on the far end\n",
                          port2info(sp, false, nullptr, 0), speed2text(speed));
                return SKIPPED;
            }
            return r;
        });
        if (init != PASSED && (verboseBelow() || gVonF)) {
            char line[320];
            diagErrs("--------\n");
            std::snprintf(line, sizeof line, "Init %s\n", title);
            diagErrs(line);
            diagErrs("--------\n");
        }
        if (gDbug || verboseBelow() || (gVonF && rv == FAILED)) {
            quietDump(sp, gDbug);
            if (dp != sp) quietDump(dp, gDbug);
        }
        if (gDbug) diagRegsDump(sp, dp, "**** Test Init ****\n");
        if (keyTaken()) break;
        if (init == PASSED) {
            for (int j = 0; j < l.lengthSlots && l.lengths[j] != -2; ++j) {
                const int len = l.lengths[j];
                int iters = 0;
                int fails = 0;
                lbStep(&rv, "diagPortClearFaults(sp)", [&] { return diagPortClearFaults(sp); });
                if (gDbug) diagRegsDump(sp, dp, "**** Before Test ****\n");
                std::snprintf(text, sizeof text, "Sending %d %4d-Byte-Packets", l.count, len);
                lbStep(&rv, text, [&] {
                    return diagDSW_lb_test(len, l.count, LB_Pat, LB_Plen, &iters, &fails);
                });
                if (gDbug || (gVonF && rv == FAILED))
                    diagRegsDump(sp, dp, "**** After Test ****\n");
                if (gDBUG) diagDSW_packet_dump(sp->dsw_unit, 0, 0);
                std::snprintf(text, sizeof text, "Receive %d %4d-Byte-Packets with %4d Failures",
                              iters, len, fails);
                lbStep(&rv, text, [&] { return fails == 0; });
                if (fails != 0) tellLost(sp, test, speed, len, fails, iters, title, &told);
                if (keyTaken()) break;
            }
        }
        if (keyTaken()) break;
        if (i + 1 < l.speedSlots && l.speeds[i + 1] != -2)
            lbStep(&cleanup, "Next LB speed", [&] { return diagDSW_lb_done(0, sp->speed); });
    }
    const diagCleanup keysWait;
    lbStep(&cleanup, "Cleanup LB", [&] { return diagDSW_lb_done(gPOSTMode ? 0 : 1, sp->speed); });
    return rv;
}

namespace {

// The pairs of the selected ports: the given destination for the first tested port, else each
// port's partner; a port without one is passed over.
diagResult runPairs(diagPortRec *given) {
    diagResult rv = DONE;
    char text[300];
    eachSelected([&](diagPortRec *p) {
        diagPortRec *dst = given != nullptr ? given : partnerOf(p);
        if (dst == nullptr) return;
        std::snprintf(text, sizeof text, "%s ==> ", port2info(p, false, nullptr, 0));
        std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), "%s",
                      port2info(dst, false, nullptr, 1));
        lbStep(&rv, text, [&] { return diagLBTest(p, dst, DIAG_LB_TEST_PAIR); });
        given = nullptr;
    });
    return rv;
}

diagResult pairCommand(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 0, "c[onnections] | a[ll pair test] | <src> [<dst>]")) return DONE;
    char *none[2] = {argv[0], nullptr};
    if (argc < 2) {
        diagInfo("All Port Pair External Loopback Tests ...\n");
        getPortsFromArgs(1, none, type);
        return runPairs(nullptr);
    }
    if (argc == 2 && argv[1][0] == 'c') {
        diagText("Default Port Pair External Loopback Connections :\n");
        char line[300];
        for (diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p) {
            if (!usable(p) || (type != DIAG_ALL_TYPES && p->type != type)) continue;
            diagPortRec *q = partnerOf(p);
            if (q == nullptr) continue;
            std::snprintf(line, sizeof line, "%s ==> ", port2info(p, false, nullptr, 0));
            std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%s\n",
                          port2info(q, false, nullptr, 1));
            diagText(line);
        }
        return DONE;
    }
    if (argc == 2 && argv[1][0] == 'a') {
        diagText("All Port Pair External Loopback Tests ...\n");
        getPortsFromArgs(1, none, type);
        return runPairs(nullptr);
    }
    diagPortRec *src = getNthPortOfType(std::atoi(argv[1]), type);
    if (argc == 2) {
        if (src == nullptr || src->pair_port == 0) return FAILED;
        deselectAll();
        src->selected = 1;
        return runPairs(nullptr);
    }
    diagPortRec *dst = getNthPortOfType(std::atoi(argv[2]), type);
    if (src == nullptr || dst == nullptr) return FAILED;
    deselectAll();
    src->selected = 1;
    return runPairs(dst);
}

}  // namespace

diagResult diagPortLBCmd(int argc, char **argv, int type, int test) {
    // The tested ports are the test's until its clean-up: the pair-link logic keeps off them.
    const PairLinkTestScope hold;
    if (test == DIAG_LB_TEST_PAIR) return pairCommand(argc, argv, type);
    if (getPortsFromArgs(argc, argv, type) == 0) return DONE;
    diagResult rv = DONE;
    char text[160];
    eachSelected([&](diagPortRec *p) {
        if (test == DIAG_LB_TEST_PHY && (p->flags & DIAG_PF_FIXED)) return;
        std::snprintf(text, sizeof text, "%s", port2info(p, type == DIAG_ALL_TYPES, nullptr, 0));
        lbStep(&rv, text, [&] { return diagLBTest(p, nullptr, test); });
    });
    return rv;
}

diagResult diagPortRecv(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 1, portUsage(type))) return DONE;
    diagPortRec *p = onePort(argc, argv, type);
    if (p == nullptr) return DONE;
    const int unit = p->dsw_unit;
    const int port = p->dsw_port;
    unsigned long packets = 0;
    unsigned long bytes = 0;
    diagResult rv = DONE;
    lbStep(&rv, "diagDSW_port_forward(p->dsw_unit, p->dsw_port, true)",
           [&] { return diagDSW_port_forward(unit, port, 1); });
    if (keyTaken()) return rv;
    lbStep(&rv, "diagDSW_recv_init(p->dsw_unit)", [&] { return diagDSW_recv_init(unit); });
    if (gDbug) quietDump(p, gDBUG);
    if (keyTaken()) return rv;

    char text[160];
    std::snprintf(text, sizeof text, "Receive on %s", port2info(p, false, nullptr, 0));
    diagText(text);
    diagText("\nEnter <Ctrl-Z> To Stop Receive ...\n");
    for (;;) {
        int len = 0;
        bool ran = false;
        lbStep(&rv, text, [&] {
            ran = true;
            return diagDSW_recv(unit, &len);
        });
        if (ran && len > 0) {
            ++packets;
            bytes += static_cast<unsigned long>(len);
        }
        if (loopEnds()) break;
    }
    diagResult cleanup = DONE;
    const uint8_t quiet = gNoneMode;
    gNoneMode = gDbug ? 0 : 1;
    lbStep(&cleanup, "Stop Forwarding", [&] { return diagDSW_port_forward(unit, port, 0); });
    gNoneMode = gDbug ? 0 : 1;
    lbStep(&cleanup, "CleanUp", [&] { return diagDSW_recv_done(unit); });
    gNoneMode = quiet;
    diagTextf("%22s Recv 0x%08lx Packets 0x%08lx Bytes\n", port2info(p, false, nullptr, 0), packets,
              bytes);
    return rv;
}

diagResult diagPortSend(int argc, char **argv, int type) {
    if (diagUsage(argc, argv, 1, portUsage(type))) return DONE;
    diagPortRec *p = onePort(argc, argv, type);
    if (p == nullptr) return DONE;
    const int unit = p->dsw_unit;
    const int port = p->dsw_port;
    unsigned long packets = 0;
    unsigned long bytes = 0;
    diagResult rv = DONE;
    lbStep(&rv, "diagDSW_send_init(p->dsw_unit)", [&] { return diagDSW_send_init(unit); });
    if (keyTaken()) return rv;

    char text[160];
    std::snprintf(text, sizeof text, "Send on %s", port2info(p, false, nullptr, 0));
    diagText(text);
    diagText("\nEnter <Ctrl-Z> To Stop Transmit ...\n");
    for (;;) {
        // Only a frame that went out is counted.
        if (lbStep(&rv, text, [&] {
                return diagDSW_send(unit, port, DIAG_SEND_SIZE, SendPat, SendPatSize);
            }) == PASSED) {
            ++packets;
            bytes += DIAG_SEND_SIZE;
        }
        if (loopEnds()) break;
    }
    diagResult cleanup = DONE;
    const uint8_t quiet = gNoneMode;
    gNoneMode = gDbug ? 0 : 1;
    lbStep(&cleanup, "Cleanup", [&] { return diagDSW_send_done(unit); });
    gNoneMode = quiet;
    diagTextf("%22s Sent 0x%08lx Packets 0x%08lx Bytes\n", port2info(p, false, nullptr, 0), packets,
              bytes);
    return rv;
}
