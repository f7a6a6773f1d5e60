// The chain test: a chain's datapath set up, test traffic from the CPU sent through it in one of
// four modes (single, iterate, cycle, test) and judged by the frames, the hop counters and the
// ports' error checks, and the datapath reset again; and the one- and two-port chains of the
// "self" and "pair" commands.
#include <cstdio>
#include <cstdlib>

#include "diag/core/cli.h"
#include "diag/core/cliInput.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "diag/ports/chain.h"
#include "diag/ports/pairlink.h"
#include "diag/ports/portMap.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/lbTraffic.h"
#include "diag/switch/loopback.h"

namespace {

constexpr int kModeSingle = 0, kModeIterate = 1, kModeCycle = 2, kModeTest = 3;

diagPortRec *portOf(const diagChainElem &e) {
    return getNthPortOfType(e.number, e.type);
}

// The current test result after the step that ran last.
bool lastPassed() {
    return thisTest.result == PASSED;
}

bool initAndFaults(diagResult *rv, diagChain *chain) {
    diagStep(rv, "diagChainInit()", [] { return diagChainInit(); });
    if (!lastPassed()) return false;
    diagStep(rv, "diagChainFaults(chain)", [&] { return diagChainFaults(chain); });
    return lastPassed();
}

void singleMode(diagResult *rv, diagChain *chain) {
    if (!initAndFaults(rv, chain)) return;
    diagTextf("\nSending Single %4d+18 Byte Packet ala Loopback Test\n", TrafficLen);
    diagStep(rv, "diagDSW_lb_test(TrafficLen, 1, TrafficPat, TrafficPlen, NULL, NULL)", [] {
        return diagDSW_lb_test(TrafficLen, 1, TrafficPat, TrafficPlen, nullptr, nullptr);
    });
    diagChainSettle();
    (void)diagChainStats(chain, false);
}

void testMode(diagResult *rv, diagChain *chain) {
    const int pkts = TrafficPkts != 0 ? TrafficPkts : 1;
    diagStep(rv, "diagDSW_traffic_init(TrafficLen, pkts, TrafficPat,TrafficPlen)",
             [&] { return diagDSW_traffic_init(TrafficLen, pkts, TrafficPat, TrafficPlen); });
    if (!lastPassed() || !initAndFaults(rv, chain)) return;
    diagTextf("\nSending %d Test Packets ...\n", pkts);
    const diagResult sent =
        diagStep(rv, "diagDSW_traffic_test(pkts)", [&] { return diagDSW_traffic_test(pkts); });
    diagText(sent == PASSED ? "\nTest Packet Received Successfully.\n"
                            : "\nTest Packet Receive ERROR.\n");
    diagChainSettle();
    if (!gPOSTMode) (void)diagChainStats(chain, false);
}

void loopInit(diagResult *rv) {
    diagStep(rv, "diagDSW_loop_init(TrafficLen, TrafficPat, TrafficPlen)",
             [] { return diagDSW_loop_init(TrafficLen, TrafficPat, TrafficPlen); });
}

void iterateMode(diagResult *rv, diagChain *chain) {
    uint32_t fails = 0, iters = 0;
    loopInit(rv);
    if (!lastPassed()) return;
    diagStep(rv, "diagChainInit()", [] { return diagChainInit(); });
    if (!lastPassed()) return;
    diagText("\nTest is in Loop Mode. Enter <Ctrl-Z> To Stop ...\n");
    for (;;) {
        ++iters;
        const diagResult r = diagStep(rv, "diagDSW_loop_test((U8)iters)",
                                      [&] { return diagDSW_loop_test(uint8_t(iters)); });
        if (r == FAILED) {
            ++fails;
            diagTextf("Traffic Test Failure %lx in Loop %lx\n", static_cast<unsigned long>(fails),
                      static_cast<unsigned long>(iters));
        }
        if (diagHalt) break;
        if (diagKeyStop()) {
            (void)diagChainStats(chain, false);
            diagTextf("Sent 0x%08lx %d+18 Byte Packets with 0x%08lx Failures.\n",
                      static_cast<unsigned long>(iters), TrafficLen,
                      static_cast<unsigned long>(fails));
            diagStop = 0;
            if (!cliAskYesNo("Continue Traffic Test", 1, 0, 1)) break;
        }
        if (TrafficPat == nullptr) loopInit(rv);
    }
    diagChainSettle();
    (void)diagChainStats(chain, false);
}

void cycleMode(diagResult *rv, diagChain *chain, diagPortRec *dp) {
    int secs = 0, elapsed = 0;
    bool stoppedOnError = false;
    const int pkts = TrafficPkts != 0 ? TrafficPkts : chain->count;
    if (pkts > chain->count) diagText("\nWarning : # of packets > # of ports ...\n");
    diagStep(rv, "diagDSW_traffic_init(TrafficLen, pkts, TrafficPat,TrafficPlen)",
             [&] { return diagDSW_traffic_init(TrafficLen, pkts, TrafficPat, TrafficPlen); });
    if (!lastPassed() || !initAndFaults(rv, chain)) return;
    diagText("Sending Test Packet ...\n");
    diagStep(rv, "diagDSW_traffic_test(1)", [] { return diagDSW_traffic_test(1); });
    if (!lastPassed()) {
        diagText("\nTest Packet ERROR ... giving up.\n");
        diagChainSettle();
        (void)diagChainStats(chain, false);
        return;
    }
    diagText("\nTest Packet Received Successfully.\n");
    diagTextf("\nSending %d Packets ...\n", pkts);
    // The check packet's counts go before the run's.
    if (!initAndFaults(rv, chain)) return;
    diagStep(rv, "diagDSW_traffic_cycle()", [] { return diagDSW_traffic_cycle(); });
    if (!lastPassed()) {
        diagChainSettle();
        return;
    }
    (void)diagTimer(0);
    while (uartGetC(0) != 0) {
    }
    if (TrafficSecs > 0)
        diagTextf("\nTraffic Running For %d secs. Enter Any Key To Interrupt.\n\n", TrafficSecs);
    else
        diagText("\nTraffic Running Forever. Enter Any Key To Interrupt.\n\n");
    for (;;) {
        if (TrafficSecs != 0 && secs >= TrafficSecs) break;
        if (secs % 30 == 0) diagTextf("# Traffic Running for %4d secs.\n", secs);
        if (!stoppedOnError && diagChainCheck(chain) == FAILED) {
            diagTextf("# ERRORS Detected after %4d secs.\n", secs);
            diagText("# Halting the Test ...\n");
            // The errors the check found are the run's failure, whatever the counters show.
            diagFold(rv, FAILED);
            stoppedOnError = true;
            break;
        }
        // A key ends the run normally: it is not kept to skip the collection's steps.
        if (diagStop != 0 || uartGetC(0) != 0) {
            diagStop = 0;
            break;
        }
        diagWait(1, 0);
        ++secs;
    }
    diagText("\n");
    elapsed += int(diagTimer(4));
    diagTextf("Checking %d Packets :\n", pkts);
    diagStep(rv, "diagDSW_traffic_done()", [] { return diagDSW_traffic_done(); });
    diagChainSettle();
    const bool ok = diagChainStats(chain, true);
    diagText("\n---- Datapath Traffic Rates ----\n\n");
    if (elapsed == 0) {
        diagText("# WARNING : RTC returned 0 ... Approximating Elapsed Time.\n");
        elapsed = TrafficSecs;
    }
    if (!ok) {
        diagText("# WARNING : Traffic Rates may be inaccurate due to Failure.\n");
        diagFold(rv, FAILED);
    }
    char prefix[80];
    std::snprintf(prefix, sizeof prefix, "Sent %2d %4d+18 Byte Packets for", pkts, TrafficLen);
    diagDSW_traffic_rate(prefix, dp->dsw_unit, dp->dsw_port, elapsed);
    for (int type : {DIAG_PORT_VADUR, DIAG_PORT_HERC})
        for (diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p)
            if (p->type == type && p->valid && is_port_valid(p->sys_port))
                diagDSW_traffic_rate(port2info(p, false, "Traffic Rate:", 0), p->dsw_unit,
                                     p->dsw_port, elapsed);
    diagText("\n");
}

}  // namespace

diagResult diagChainTraffic(diagChain *chain) {
    diagResult rv = DONE;
    diagPortRec *sp = chain->count > 0 ? portOf(chain->elements[0]) : nullptr;
    diagPortRec *dp = chain->count > 0 ? portOf(chain->elements[chain->count - 1]) : nullptr;
    bool ready = diagStep(&rv, "diagASSERT(sp && dp)", [&] { return sp && dp; }) == PASSED;
    ready = ready && diagStep(&rv, "diagASSERT(sp->dsw_unit == dp->dsw_unit)",
                              [&] { return sp->dsw_unit == dp->dsw_unit; }) == PASSED;
    ready = ready &&
            diagStep(&rv,
                     "diagDSW_lb_init(sp->dsw_unit, sp->dsw_port, dp->dsw_unit, dp->dsw_port, "
                     "DIAG_LB_TEST_TRAF, DIAG_SPEED_UNCH)",
                     [&] {
                         return diagDSW_lb_init(sp->dsw_unit, sp->dsw_port, dp->dsw_unit,
                                                dp->dsw_port, DIAG_LB_TEST_TRAF, DIAG_SPEED_UNCH);
                     }) == PASSED;
    if (ready) {
        switch (TrafficMode) {
            case kModeIterate:
                iterateMode(&rv, chain);
                break;
            case kModeCycle:
                cycleMode(&rv, chain, dp);
                break;
            case kModeTest:
                testMode(&rv, chain);
                break;
            case kModeSingle:
            default:
                singleMode(&rv, chain);
                break;
        }
    }
    // Without a source port there is no speed to restore; re-initialising is off here anyway.
    const int speed = sp != nullptr ? sp->speed : DIAG_SPEED_UNCH;
    const diagCleanup keysWait;
    diagStep(nullptr, "LB CleanUp", [&] { return diagDSW_lb_done(false, speed); });
    return rv;
}

diagResult diagChainRun(diagChain *chain, int lb) {
    // The chain's ports are the test's until its reset: the pair-link logic keeps off them.
    const PairLinkTestScope hold;
    diagResult rv = DONE;
    const diagResult setup =
        diagStep(&rv, "Setup Datapath", [&] { return diagChainInternal(chain, lb); });
    diagWait(2, 0);
    if (setup == PASSED) diagStep(&rv, "Run Traffic", [&] { return diagChainTraffic(chain); });
    const diagCleanup keysWait;
    diagStep(nullptr, "Reset Datapath", [&] { return diagChainReset(chain); });
    diagText("Traffic Done.\n\n");
    return rv;
}

diagResult diagChainTest(diagChain *chain, int lb) {
    return diagChainRun(chain, lb);
}

diagResult diagChainSpec(diagChain *chain, int lb, int speed, int pkts, int secs) {
    const int savedSpeed = TrafficSpeed, savedPkts = TrafficPkts, savedSecs = TrafficSecs;
    if (speed != -1) TrafficSpeed = speed;
    if (pkts != -1) TrafficPkts = pkts;
    if (secs != -1) TrafficSecs = secs;
    const diagResult rv = diagChainRun(chain, lb);
    TrafficSpeed = savedSpeed;
    TrafficPkts = savedPkts;
    TrafficSecs = savedSecs;
    return rv;
}

diagResult diagChainOnce(diagChain *chain, int lb) {
    const int saved = TrafficMode;
    TrafficMode = kModeTest;
    const diagResult rv = diagChainRun(chain, lb);
    TrafficMode = saved;
    return rv;
}

namespace {

diagChainElem selfElements[1];
diagChainElem pairElements[2];

}  // namespace

diagResult diagTraffic_self(int, char **argv) {
    const int type = getPortTypeFromArg(argv[1]);
    const int number = std::atoi(argv[2]);
    int lb = MAC_LOOPBACK;
    if (argv[3][0] == 'p') lb = PHY_LOOPBACK;
    if (argv[3][0] == 'e') lb = EXT_LOOPBACK;
    if (getNthPortOfType(number, type) == nullptr) return FAILED;
    selfElements[0] = {type, number, SELF};
    selfChain.elements = selfElements;
    selfChain.count = 1;
    return diagChainRun(&selfChain, lb);
}

diagResult diagTraffic_pair(int, char **argv) {
    const int type = getPortTypeFromArg(argv[1]);
    const int first = std::atoi(argv[2]), second = std::atoi(argv[3]);
    if (getNthPortOfType(first, type) == nullptr || getNthPortOfType(second, type) == nullptr)
        return FAILED;
    pairElements[0] = {type, first, PSRC};
    pairElements[1] = {type, second, PDST};
    pairChain.elements = pairElements;
    pairChain.count = 2;
    return diagChainRun(&pairChain, 0);
}
