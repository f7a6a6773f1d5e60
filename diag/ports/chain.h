// Traffic chains of the port diagnostics: a chain is a list of board ports, each with the kind of
// link its traffic takes, from which a datapath is set up in one go; the operator's traffic
// settings; and the runner that sends test traffic through a chain and judges it.
#pragma once

#include <array>
#include <cstdint>

#include "diag/core/diag.h"
#include "diag/ports/portMap.h"

// Link kinds of a chain element.
constexpr int SELF = 1, SELF_MAC = 2, SELF_PHY = 3, SELF_EXT = 4, PSRC = 5, PDST = 6;

struct diagChainElem {
    int type;    // port type
    int number;  // number within the type
    int link;    // link kind
};
struct diagChain {
    int lb;     // loopback of the last set-up, 0 after a reset
    int count;  // elements
    const diagChainElem *elements;
};

// The traffic settings.
extern int TrafficMode;  // 0 single, 1 iterate, 2 cycle, 3 test
extern int TrafficSpeed;
extern int TrafficLen;
extern int TrafficPkts;            // 0 the mode's default
extern int TrafficSecs;            // 0 until a key
extern const uint8_t *TrafficPat;  // null: random data
extern int TrafficPlen;
extern const char *const TrafficModeNames[4];
// The patterns: a walking one then a walking zero in big-endian 16-bit words, ones, zeros, the
// bytes 0 to 255, and the operator's byte.
extern const std::array<uint8_t, 64> TrafficPatDefault;
extern const std::array<uint8_t, 16> TrafficPatOnes;
extern const std::array<uint8_t, 16> TrafficPatZeros;
extern const std::array<uint8_t, 256> TrafficPatSeq;
extern std::array<uint8_t, 16> TrafficPatUser;

// The chains the "self" and "pair" commands fill.
extern diagChain selfChain, pairChain;

// "%10s %2d" of the element's port type and number in name buffer `slot` (0 or 1).
const char *diagChainPortName(const diagChainElem *e, int slot);
// The chain's datapath for traffic from the CPU, or from outside the board.
diagResult diagChainInternal(diagChain *chain, int lb);
diagResult diagChainExternal(diagChain *chain, int lb);
// The link operations of one element (and the next one).
diagResult diagLinkLoopback(const diagChainElem *e, int speed, int lb);
diagResult diagLinkFilter(const diagChainElem *e, const diagChainElem *f);
diagResult diagLinkForward(const diagChainElem *e, bool enable);
diagResult diagLinkPairLoopback(const diagChainElem *e, const diagChainElem *f, int speed);
diagResult diagLinkLBFilt(const diagChainElem *e, const diagChainElem *f, int speed, int lb);
// The chain's external connections; PASSED.
diagResult diagChainShow(const diagChain *chain);
// Waits, stops the counter collection and waits again.
void diagChainSettle();
// Clears the statistics for a run; PASSED.
diagResult diagChainInit();
// Clears the latched faults of the chain's 10 Gb ports; PASSED.
diagResult diagChainFaults(const diagChain *chain);
// Removes the chain's filters and re-initialises its ports.
diagResult diagChainReset(diagChain *chain);
// The hop counters from the first port (false without one), and its error checks.
bool diagChainStats(const diagChain *chain, bool cycle);
diagResult diagChainCheck(const diagChain *chain);
// Re-initialises every considered port of the type (DIAG_ALL_TYPES: all) and clears its links.
diagResult diagPortResetPath(int type);

// The chain test: set-up, traffic in the mode of TrafficMode, reset.
diagResult diagChainRun(diagChain *chain, int lb);
diagResult diagChainTest(diagChain *chain, int lb);
// One run with speed, packets and seconds (each unless -1) in place of the settings.
diagResult diagChainSpec(diagChain *chain, int lb, int speed, int pkts, int secs);
// One run in the test mode.
diagResult diagChainOnce(diagChain *chain, int lb);
// The traffic of one run over a chain set up.
diagResult diagChainTraffic(diagChain *chain);
