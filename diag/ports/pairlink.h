// The pair-link task: link-state propagation between each blade port and its external partner,
// the management ports' active and standby relation, link-change counts, and the packets-per-second
// sampling of every system port.
#pragma once

#include <cstdint>

#include "host/os/kernel/kernel.h"
#include "host/os/kernel/timers.h"

constexpr int PAIRLINK_PORTS = 31;  // system ports 0 to 30; entry 0 is never used

// The task's queue (128 messages of 12 bytes, receivers in priority order); null until the task
// has made it.
extern MSG_Q_ID PairLinkQId;
// Set when the task has received its ready message; link changes before it are dropped.
extern int pairlink_initialized;

// Posts the start message to the pair-link task; the send's result (OK, ERROR without a queue).
int PairLinkInit();
// Posts a chip port's link change to the task's queue; "Error: DSWPort %d link status %s message
// lost(?)" when the send fails. The link-scan thread waits for room; the task itself (its link
// timers) does not.
void PortPairLinkFailureCheck(int unit, int port, int link);
// Records the configured enable state of a system port (its configuration word and the pair-link
// state) and gives an enabled port five seconds to come up; a port outside 1..maxPorts() or not
// in the chassis changes nothing. The chip port itself is the caller's.
void PairLink_portstate_set(int sys_port, int enable);

// A test's hold on the ports, for a test that sets ports up itself (enables, loopbacks): while
// held the task does not act on link changes or link-timer expiries, so it neither disables a
// port the test enabled nor enables a partner for a link the test's loopback made. Holds nest; the
// end of the outermost one puts each port's enable and pair state back as they were at its start,
// waits a second for link scan to see the test's links go, then posts to the task each port whose
// link differs from the start (and each port still down whose timer expired meanwhile).
void PairLinkTestHold();
void PairLinkTestRelease();
// The depth of the holds (0: none).
int PairLinkTestHeld();
// One hold for a scope.
struct PairLinkTestScope {
    PairLinkTestScope() { PairLinkTestHold(); }
    ~PairLinkTestScope() { PairLinkTestRelease(); }
    PairLinkTestScope(const PairLinkTestScope &) = delete;
    PairLinkTestScope &operator=(const PairLinkTestScope &) = delete;
};

// Link changes the task handled for a system port; -1 for a port the chassis lacks.
int portLinkChangeCounterGet(int sys_port);
void portLinkChangeCounterReset(int sys_port);

// Packets per second of a system port: kind 1 received, 2 transmitted; -1 for another kind or a
// port the chassis lacks.
int pktPerSecGet(int sys_port, int kind);
// Creates the sampling timer and samples every 5 s.
void packetStatInit();
// The sampling period in seconds (at least 1); reprograms the timer once it exists.
void setRefreshTimer(int seconds);
// One sample: per valid system port the received and transmitted frames since the last sample.
void computePktPerSec();

extern int receivedPacketsPerSec[PAIRLINK_PORTS];
extern int transmittedPacketsPerSec[PAIRLINK_PORTS];
extern uint64_t oldReceivedPackets[PAIRLINK_PORTS];
extern uint64_t oldTransmittedPackets[PAIRLINK_PORTS];
extern int refreshSec;
extern vx::timer_t ppsRefreshTimerId;
