// The loopback engine: the recorded test, its set-up and undo by test kind and port class, the
// numbered frames of a loopback test, the queue purges and the random payloads.
#include "diag/switch/lbEngine.h"

#include "diag/switch/filter.h"
#include "diag/switch/loopback.h"
#include "diag/switch/packet.h"
#include "diag/switch/phyIdent.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/startup.h"
#include "diag/switch/testFrame.h"
#include "dsw/dispatch.h"
#include "soc/drv/control.h"
#include "soc/mac/mac.h"
#include "soc/phy/phy.h"
#include "soc/reg.h"

// Runs one loopback test at a time on a switch port. diagDSW_lb_init records the test in the
// diagLB globals, sets up the loop and, where the port's class takes a rule, redirects ingress to
// the CPU. diagDSW_lb_test then sends, receives and compares numbered frames one by one, and
// diagDSW_lb_done undoes the set-up from the same globals. A diagLBkind of 0 means idle and is
// what lets the next init in, so a recorded test has to be ended by a done. Queue purges keep old
// frames out of a run, and a small generator supplies payloads when the caller brings no pattern.
int diagLBkind;
// The unit and port values keep their last contents after diagDSW_lb_done; only diagLBkind goes
// back to 0, so they mean something only while it is non-zero.
int diagLBunit;
int diagLBport;
int diagLButwo;
int diagLBptwo;
// Generator state of diag_lb_random, carried from call to call. Setting it back to 42 replays the
// same payload sequence.
uint16_t diagLBSeed = 42;

namespace {

using dswdiag::step;

// Shared by all callers of diag_lb_random: the next call overwrites what an earlier one returned.
uint8_t randomBuffer[DIAG_LB_RANDOM_SIZE];

// Indexed by loopback mode 0 to 6; the last entry stands for any value outside that range.
const char *const kModeNames[] = {"  No", " MAC", " PHY", " Ext", "Pair", " Rem", " Sys", "  ??"};
// Indexed by diagLBTestKind, so the order must follow the enum; entry 9 catches unknown kinds.
const char *const kTestNames[] = {"No LB",   "MAC LB",    "PHY LB",  "Ext LB",    "Pair LB",
                                  "Traffic", "System LB", "User LB", "Remote LB", "?? LB"};

int cmicPort(int unit) {
    return SOC_INFO(unit).cmic_port;
}

// The low-priority redirect of the port's ingress to the CPU, as a step.
void cpuFilter(diagResult *rv, int unit, int port, const char *text) {
    step(rv, text,
         [&] { return diag_lb_filter(unit, port, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO); });
}

void forward(diagResult *rv, int unit, int port, const char *text) {
    step(rv, text, [&] { return diag_port_forward(unit, port, 1); });
}

// The loop set-up of kinds 1 to 3 (and 8) on the port's class; false for a port of no class.
void loopSetUp(diagResult *rv, int unit, int port, int mode, int speed) {
    // The step texts are indexed by mode, so mode has to be 1 to 3: entry 0 is null and there is
    // no entry 4. The remote test (kind 8) therefore passes EXT_LOOPBACK instead of its own kind.
    static const char *const geText[] = {
        nullptr, "diag_ge_loopback(unit, port, MAC_LOOPBACK, LB_NO_PORT, speed)",
        "diag_ge_loopback(unit, port, PHY_LOOPBACK, LB_NO_PORT, speed)",
        "diag_ge_loopback(unit, port, EXT_LOOPBACK, LB_NO_PORT, speed)"};
    static const char *const xeText[] = {
        nullptr, "diag_xe_loopback(unit, port, MAC_LOOPBACK, LB_NO_UNIT, LB_NO_PORT, speed)",
        "diag_xe_loopback(unit, port, PHY_LOOPBACK, LB_NO_UNIT, LB_NO_PORT, speed)",
        "diag_xe_loopback(unit, port, EXT_LOOPBACK, LB_NO_UNIT, LB_NO_PORT, speed)"};
    static const char *const hgText[] = {nullptr, "diag_hg_loopback(unit, port, MAC_LOOPBACK)",
                                         "diag_hg_loopback(unit, port, PHY_LOOPBACK)",
                                         "diag_hg_loopback(unit, port, EXT_LOOPBACK)"};
    static const char kFilter[] =
        "diag_lb_filter( unit, port, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO)";
    if (diag_port_is_ge(unit, port)) {
        // Only a GE port in PHY mode is initialised first; other modes and classes go straight to
        // their loopback call.
        if (mode == PHY_LOOPBACK)
            step(rv, "diagDSW_port_init(unit, port, speed, true)",
                 [&] { return diagDSW_port_init(unit, port, speed, 1); });
        step(rv, geText[mode],
             [&] { return diag_ge_loopback(unit, port, mode, LB_NO_PORT, speed); });
        cpuFilter(rv, unit, port, kFilter);
    } else if (diag_port_is_xe(unit, port)) {
        step(rv, xeText[mode],
             [&] { return diag_xe_loopback(unit, port, mode, LB_NO_UNIT, LB_NO_PORT, speed); });
        cpuFilter(rv, unit, port, kFilter);
    } else if (diag_port_is_hg(unit, port)) {
        // This class gets neither a speed nor a CPU redirect, which is why deleteFilter skips it
        // on the way out.
        step(rv, hgText[mode], [&] { return diag_hg_loopback(unit, port, mode); });
    }
}

int internalPhy(int unit, int port) {
    return soc_phy_addr_int_of_port(unit, port);
}

// A loopback rule's deletion as a step; skipped for a VaDur port.
void deleteFilter(diagResult *rv, int unit, int port, int prio, const char *text) {
    // Returning before the step leaves rv as it was, so a test without a rule does not report a
    // failed deletion.
    if (diag_port_is_hg(unit, port)) return;
    step(rv, text, [&] { return diag_lb_filter(unit, port, LB_NO_PORT, LB_FILT_DEL, prio); });
}

void portInit(diagResult *rv, int unit, int port, int speed, const char *text) {
    step(rv, text, [&] { return diagDSW_port_init(unit, port, speed, 1); });
}

}  // namespace

const char *diagDSW_LBName(int mode) {
    return kModeNames[(mode < 0 || mode > 6) ? 7 : mode];
}

const char *diagDSW_LBTestName(int kind) {
    return kTestNames[(kind < 0 || kind > 8) ? 9 : kind];
}

// Works in three stages: refuse or adjust the request, record it, then set up the hardware by
// kind. The early refusals leave the recorded state untouched. An unknown kind, 0 included, is
// only noticed in the switch, after the DMA set-up and the purge.
diagResult diagDSW_lb_init(int unit, int port, int utwo, int ptwo, int test, int speed) {
    if (diagLBkind != 0) {
        dswdiag::message("LB Test already Running.\n", 0);
        return FAILED;
    }
    // Only a warning: the test goes on with the loopback the caller asked for.
    if (test == DIAG_LB_TEST_PHY && diag_port_is_ge(unit, port) && !diag_port_has_phy(unit, port) &&
        !diag_port_alt_phy(unit, port))
        dswdiag::message("Warning : No PHY for PHY Loopback Test\n", 0);
    if (test == DIAG_LB_TEST_SYS && !diag_port_is_xe(unit, port)) {
        dswdiag::message("Warning : No XE PHY for SYS Loopback Test\n", 0);
        // Changed before the kind is recorded, so diagLBkind holds the PHY kind and both the
        // set-up here and the undo in diagDSW_lb_done follow the PHY path.
        test = DIAG_LB_TEST_PHY;
    }
    // The pair, traffic and remote tests use the second port as a unit and a port: without one
    // they would index the rule tables and shift port bitmaps by -1.
    if ((test == DIAG_LB_TEST_PAIR || test == DIAG_LB_TEST_TRAF || test == DIAG_LB_TEST_REM) &&
        (utwo < 0 || ptwo < 0)) {
        dswdiag::message("LB Test needs a second port.\n", 0);
        return FAILED;
    }
    // Recorded ahead of the hardware steps, so that diagDSW_lb_done can undo a set-up that stopped
    // working halfway.
    diagLBkind = test;
    diagLBunit = unit;
    diagLBport = port;
    diagLButwo = utwo;
    diagLBptwo = ptwo;
    diagResult rv = DONE;
    // The channels come up before the purge because emptying the CPU port means receiving its
    // pending frames.
    step(&rv, "diag_dma_init(unit)", [&] { return diag_dma_init(unit); });
    step(&rv, "diagPurge(unit, CMIC_PORT(unit))", [&] { return diagPurge(unit, cmicPort(unit)); });
    static const char kForward[] = "diag_port_forward(unit, port, true)";
    static const char kFilter[] =
        "diag_lb_filter( unit, port, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO)";
    switch (test) {
        case DIAG_LB_TEST_MAC:
        case DIAG_LB_TEST_PHY:
        case DIAG_LB_TEST_EXT:
            // The test kind doubles as the loopback mode here, so the values of kinds 1 to 3 must
            // stay in line with the modes.
            loopSetUp(&rv, unit, port, test, speed);
            forward(&rv, unit, port, kForward);
            break;
        case DIAG_LB_TEST_PAIR:
            if (diag_port_is_ge(unit, port)) {
                step(&rv, "diag_ge_loopback( unit, port, PAIR_LOOPBACK, ptwo, speed)",
                     [&] { return diag_ge_loopback(unit, port, PAIR_LOOPBACK, ptwo, speed); });
                // The redirect sits on the partner, since frames sent out of the first port come
                // in there. An XE pair may span two units, hence utwo in that branch; the GE
                // loopback call takes no second unit.
                cpuFilter(&rv, unit, ptwo,
                          "diag_lb_filter( unit, ptwo, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO)");
            } else if (diag_port_is_xe(unit, port)) {
                step(&rv, "diag_xe_loopback( unit, port, PAIR_LOOPBACK, utwo, ptwo, speed)", [&] {
                    return diag_xe_loopback(unit, port, PAIR_LOOPBACK, utwo, ptwo, speed);
                });
                cpuFilter(&rv, utwo, ptwo,
                          "diag_lb_filter( utwo, ptwo, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO)");
            } else if (diag_port_is_hg(unit, port)) {
                step(&rv, "diag_hg_loopback( unit, port, EXT_LOOPBACK)",
                     [&] { return diag_hg_loopback(unit, port, EXT_LOOPBACK); });
            }
            forward(&rv, unit, port, kForward);
            forward(&rv, utwo, ptwo, "diag_port_forward(utwo, ptwo, true)");
            break;
        case DIAG_LB_TEST_TRAF:
            // No loop is set for traffic: the caller's datapath carries the frames from the first
            // port to the second, and only the second port's ingress is redirected. This
            // low-priority rule stays in place under the high-priority one that
            // diagDSW_traffic_cycle adds.
            if (!diag_port_is_hg(utwo, ptwo))
                cpuFilter(&rv, utwo, ptwo,
                          "diag_lb_filter(utwo, ptwo, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO)");
            break;
        case DIAG_LB_TEST_SYS:
            if (diag_port_is_xe(unit, port)) {
                step(&rv,
                     "diag_xe_loopback( unit, port, SYS_LOOPBACK, LB_NO_UNIT, LB_NO_PORT, speed)",
                     [&] {
                         return diag_xe_loopback(unit, port, SYS_LOOPBACK, LB_NO_UNIT, LB_NO_PORT,
                                                 speed);
                     });
                cpuFilter(&rv, unit, port, kFilter);
            }
            forward(&rv, unit, port, kForward);
            break;
        case DIAG_LB_TEST_USER:
            // No loopback is configured for this kind; the port is only enabled and set
            // forwarding, so the loop itself has to exist outside the engine.
            if (diag_port_is_ge(unit, port) || diag_port_is_xe(unit, port))
                cpuFilter(&rv, unit, port, kFilter);
            step(&rv, "dsw_port_enable_set(unit, port, true)",
                 [&] { return dsw_port_enable_set(unit, port, 1); });
            forward(&rv, unit, port, kForward);
            break;
        case DIAG_LB_TEST_REM:
            // The first port is set up as for an external loopback, while the partner's internal
            // PHY is told to send back what it receives.
            loopSetUp(&rv, unit, port, EXT_LOOPBACK, speed);
            step(&rv, "diag_xphy_rem_lb(utwo, iphy, true, true)",
                 [&] { return diag_xphy_rem_lb(utwo, uint8_t(internalPhy(utwo, ptwo)), 1, 1); });
            forward(&rv, unit, port, kForward);
            break;
        default:
            dswdiag::message("lb_init : Unknown LB Test\n", 0);
            // Back to idle, otherwise the refused kind would block the next init as a running
            // test.
            diagLBkind = 0;
            return FAILED;
    }
    // A failed step does not clear diagLBkind: the test stays recorded, and diagDSW_lb_done must
    // run before another init is accepted.
    return rv == FAILED ? FAILED : PASSED;
}

diagResult diagDSW_lb_test(int len, int count, const uint8_t *pat, int plen, int *iters,
                           int *fails) {
    // DONE tells the caller that no test is recorded; iters and fails are not written in that
    // case.
    if (diagLBkind == 0) return DONE;
    if (pat == nullptr) {
        pat = diag_lb_random(len);
        // The generator fills at most DIAG_LB_RANDOM_SIZE bytes, so plen is capped with it: a len
        // of 9000 gives a pattern of 2048 bytes.
        plen = len < DIAG_LB_RANDOM_SIZE ? len : DIAG_LB_RANDOM_SIZE;
    }
    const int unit = diagLBunit;
    diagResult rv = DONE;
    // Frames left over for the CPU would otherwise be received in place of the first test frame
    // and counted as a failure.
    step(&rv, "diagPurge(diagLBunit, CMIC_PORT(diagLBunit))",
         [&] { return diagPurge(unit, cmicPort(unit)); });
    const diagResult built =
        step(&rv, "diag_packet_init(diagLBunit, DIAG_PKT0, len, pat, plen)",
             [&] { return diag_packet_init(unit, DIAG_PKT0, len, pat, plen); });
    (void)diagDSW_counter_clear(unit, diagLBport);
    (void)diagDSW_counter_start(unit, diagLBport);
    int i = 0, failures = 0;
    // If the frame could not be built, nothing is sent: iters and fails both come out 0 and the
    // FAILED result carries the error.
    if (built == PASSED) {
        while (i < count) {
            ++i;
            // The frame number is i cut to eight bits and starts at 1, so frame 256 carries 0 and
            // frame 257 carries 1 again. Send and receive use the same slot, which is then checked
            // against itself.
            diagResult last =
                step(&rv, "diag_packet_send(diagLBunit, DIAG_PKT0, diagLBport, (U8)i)",
                     [&] { return diag_packet_send(unit, DIAG_PKT0, diagLBport, uint8_t(i)); });
            if (last == PASSED)
                last = step(&rv, "diag_packet_recv(diagLBunit, DIAG_PKT0, i)",
                            [&] { return diag_packet_recv(unit, DIAG_PKT0, uint8_t(i)); });
            if (last == PASSED)
                last = step(&rv, "diag_packet_check(diagLBunit, DIAG_PKT0, DIAG_PKT0)",
                            [&] { return diag_packet_check(unit, DIAG_PKT0, DIAG_PKT0); });
            // Each stage runs only if the one before it passed, so an iteration adds at most one
            // failure whichever stage broke. The loop carries on to the full count.
            if (last == FAILED) ++failures;
        }
    }
    (void)diagDSW_counter_stop(unit);
    if (fails != nullptr) *fails = failures;
    if (iters != nullptr) *iters = i;
    return rv == FAILED ? FAILED : PASSED;
}

// Undoes by recorded kind what diagDSW_lb_init set up. The DMA stop runs even when no test is
// recorded. The result stays DONE if no undo step was needed, for example an hg port under a MAC
// test with reinit 0.
diagResult diagDSW_lb_done(int reinit, int speed) {
    const int unit = diagLBunit, port = diagLBport, utwo = diagLButwo, ptwo = diagLBptwo;
    (void)diag_dma_stop(unit);
    diagResult rv = DONE;
    static const char kDel[] = "diag_lb_filter(unit, port, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO)";
    static const char kInit[] = "diagDSW_port_init(unit, port, speed, true)";
    switch (diagLBkind) {
        case DIAG_LB_TEST_NONE:
            break;
        case DIAG_LB_TEST_MAC:
        case DIAG_LB_TEST_PHY:
        case DIAG_LB_TEST_EXT:
        case DIAG_LB_TEST_SYS:
            deleteFilter(&rv, unit, port, LB_FILT_LO, kDel);
            if (reinit) portInit(&rv, unit, port, speed, kInit);
            break;
        case DIAG_LB_TEST_REM:
            deleteFilter(&rv, unit, port, LB_FILT_LO, kDel);
            // Same call as in the set-up with the enable argument turned to 0; it goes to the
            // partner's PHY, whereas the rule and the re-initialisation concern the first port.
            step(&rv, "diag_xphy_rem_lb(utwo, iphy, false, true)",
                 [&] { return diag_xphy_rem_lb(utwo, uint8_t(internalPhy(utwo, ptwo)), 0, 1); });
            if (reinit) portInit(&rv, unit, port, speed, kInit);
            break;
        case DIAG_LB_TEST_PAIR:
            // The pair's redirect was placed on the second port, so that is where it is deleted;
            // reinit covers both ports.
            deleteFilter(&rv, utwo, ptwo, LB_FILT_LO,
                         "diag_lb_filter(utwo, ptwo, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO)");
            if (reinit) {
                portInit(&rv, unit, port, speed, kInit);
                portInit(&rv, utwo, ptwo, speed, "diagDSW_port_init(utwo, ptwo, speed, true)");
            }
            break;
        case DIAG_LB_TEST_TRAF:
            deleteFilter(&rv, utwo, ptwo, LB_FILT_LO,
                         "diag_lb_filter(utwo, ptwo, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO)");
            // diagDSW_traffic_done only removes the high-priority rule from the hardware; the
            // entry itself is destroyed here.
            deleteFilter(&rv, utwo, ptwo, LB_FILT_HI,
                         "diag_lb_filter(utwo, ptwo, LB_NO_PORT, LB_FILT_DEL, LB_FILT_HI)");
            break;
        case DIAG_LB_TEST_USER:
            deleteFilter(&rv, unit, port, LB_FILT_LO, kDel);
            break;
        default:
            dswdiag::message("lb_done : Unknown LB Test\n", 0);
            break;
    }
    // Cleared even when an undo step failed, so a failure cannot lock the engine.
    diagLBkind = 0;
    return rv;
}

// Picks the method by chip: nothing on HERC, a drain of the whole port on BRAD, and elsewhere a
// look at each class of service with a drain only where cells are pending. Drain errors are
// dropped, so the result is 0 in every case.
int diagPurge(int unit, int port) {
    if (diagDSW_is_unit(unit, DSW_DEV_HERC)) return 0;
    if (diagDSW_is_unit(unit, DSW_DEV_BRAD)) {
        if (diagDSWHooks.verbose) dswdiag::textf("Draining cells (%2d/%2d) ...\n", unit, port);
        (void)soc_drain_cells(unit, port);
        return 0;
    }
    if (!soc_unit_valid(unit) || !SOC_PORT_VALID(unit, port)) return 0;
    const int classes = SOC_CONTROL(unit)->chip_driver->num_cos;
    for (int cos = 0; cos < classes; ++cos) {
        uint32_t v = 0;
        // An unreadable counter skips its class; the remaining classes are still examined.
        if (soc_reg32_read(unit, soc_reg_addr(unit, COSLCCOUNTr, port, cos), &v) < 0) continue;
        const uint32_t cells = soc_reg_field_get(unit, COSLCCOUNTr, v, LCCOUNTf);
        if (cells == 0) continue;
        dswdiag::textf("Packets to Port %d are pending in MMU (%u @ cos %d)\n", port, cells, cos);
        // Cells queued for the CPU port are emptied by receiving frames until none comes. The
        // message sets the frames received beside the cells counted beforehand, two different
        // units that need not agree.
        if (port == cmicPort(unit)) {
            dswdiag::message("Purging CMIC ...\n", 0);
            int purged = 0;
            while (diag_cmic_purge_one(unit, cos) == 0) ++purged;
            dswdiag::textf("Purged %d packets (%u cells)\n", purged, cells);
        } else {
            dswdiag::message("Draining cells ...\n", 0);
            (void)soc_drain_cells(unit, port);
        }
    }
    return 0;
}

diagResult diagDSW_purge(int unit) {
    if (diagDSW_is_unit(unit, DSW_DEV_HERC)) return SKIPPED;
    if (!soc_unit_valid(unit)) return PASSED;
    const soc_ptype_t &all = SOC_INFO(unit).all;
    // The p >= 0 test ends the loop at once for a port set whose minimum is negative, before
    // member is asked about such a port.
    for (int p = all.min; p >= 0 && p <= all.max; ++p)
        if (dswdiag::member(all, p)) (void)diagPurge(unit, p);
    return PASSED;
}

uint8_t *diag_lb_random(int len) {
    const int n = len < DIAG_LB_RANDOM_SIZE ? len : DIAG_LB_RANDOM_SIZE;
    for (int i = 0; i < n; ++i) {
        // A linear congruential step modulo 65536. From seed 42: 42 * 25173 + 13849 = 1071115,
        // which leaves 22539, and its high byte 88 is the first output; the next seed is 42944,
        // giving 167. The high byte is used because the low bits of such a generator repeat
        // quickly, the lowest simply alternating.
        diagLBSeed = uint16_t(diagLBSeed * 25173u + 13849u);
        randomBuffer[i] = uint8_t(diagLBSeed >> 8);
    }
    return randomBuffer;
}

int diag_dma_stop(int unit) {
    // The abort also takes the switch API's receive vectors: the reset sets the default channels
    // up again and restarts that receive, so neither the engine nor the management path stays deaf.
    (void)diag_dma_reset(unit);
    // Only this result is returned; that of the reset is dropped.
    return diag_dma_init(unit);
}

int diag_cmic_purge_one(int unit, int cos) {
    (void)cos;
    // The class is ignored, so a purge begun for one class can also take frames of the others.
    return diag_packet_drain(unit, 0);
}
