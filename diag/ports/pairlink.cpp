// The pair-link task, which keeps each blade port and its external partner in step (a link change
// of one side enables or disables the other, a newly enabled side gets five seconds to come up),
// sets the pair's pause, control-frame passing and back-pressure from the two speeds, keeps the
// management-module ports active and standby, and counts link changes; and the packets-per-second
// sampling that SNMP reads.
#include "diag/ports/pairlink.h"

#include <cerrno>
#include <cstring>

#include "diag/board/cpld.h"
#include "diag/core/chipHold.h"
#include "diag/core/config.h"
#include "diag/core/diagSys.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "diag/core/tasks.h"
#include "diag/ports/portMap.h"
#include "diag/switch/cosq.h"
#include "dsw/dispatch.h"
#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/io.h"
#include "soc/chip_ids.h"
#include "soc/counter/counter.h"

MSG_Q_ID PairLinkQId = nullptr;
int pairlink_initialized = 0;

int receivedPacketsPerSec[PAIRLINK_PORTS];
int transmittedPacketsPerSec[PAIRLINK_PORTS];
uint64_t oldReceivedPackets[PAIRLINK_PORTS];
uint64_t oldTransmittedPackets[PAIRLINK_PORTS];
int refreshSec = 5;
vx::timer_t ppsRefreshTimerId = nullptr;

namespace {

// Messages: SDK unit, chip port, link (1 up, 0 down); the two special ones carry their value in
// every field.
struct pairLinkMsg {
    int unit;
    int port;
    int link;
};
static_assert(sizeof(pairLinkMsg) == 12);
constexpr int PAIRLINK_START = -5;
constexpr int PAIRLINK_READY = -3;
constexpr int kQueueMsgs = 128, kQueueMsgBytes = 32;

constexpr int kPassControlFrames = 14;  // port control: pass control frames to the switch
constexpr int kFrameMax = 9216;
constexpr long kLinkWaitSec = 5;  // a newly enabled partner's time to come up

struct pairLinkPort {
    int state;  // 1 enabled by the pair-link logic or the configuration
    vx::timer_t timer;
    int link_changes;
};
pairLinkPort ports[PAIRLINK_PORTS];

TASK_ID pairLinkTask = 0;  // the task reading PairLinkQId

// A test's hold on the ports (PairLinkTestHold): while holdDepth is above 0 the task does not act
// on link messages or timer expiries. `held` is each port as it stood when the outermost hold
// began. The lock keeps a hold from starting or ending in the middle of a message's handling.
struct heldPort {
    bool taken;
    int enable;
    int state;
    int link;
    bool timerLapsed;  // its link timer expired during the hold
};
heldPort held[PAIRLINK_PORTS];
int holdDepth = 0;
int startPosted = 0;  // PairLinkInit has posted the start message

constexpr int kPortsUpWaitSec = 30;

// The ports are set up: the network start's port set-up and the task's start-up have ended (or
// were never asked for).
bool portsUp() {
    return diagNetworkStart != 1 && (startPosted == 0 || pairlink_initialized != 0);
}

SEM_ID holdLock() {
    static SEM_ID lock = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
    return lock;
}
struct Locked {
    Locked() { (void)semTake(holdLock(), WAIT_FOREVER); }
    ~Locked() { (void)semGive(holdLock()); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

bool inTable(int sys_port) {
    return sys_port >= 1 && sys_port < PAIRLINK_PORTS;
}

const char *kindText(const diagPortRec *p) {
    if (p->type == DIAG_PORT_SRDS) return "INT";
    if (p->type == DIAG_PORT_EXTN) return "EXT";
    return "MGT";
}

bool shutByConfig(const diagPortRec *p) {
    return cur_cfg != nullptr && inTable(p->sys_port) && cur_cfg->port[p->sys_port].shutdown != 0;
}

// The considered record of a type and number (no error text: a missing partner is no fault).
diagPortRec *portOfType(int type, int num) {
    if (thePortMap == nullptr) return nullptr;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
        if (p->valid && is_port_valid(p->sys_port) && p->type == type && p->num_port == num)
            return p;
    return nullptr;
}

// Both management-module ports exist in this chassis (one being p).
bool bothManagementPorts(const diagPortRec *p) {
    return (p->sys_port == 15 && is_port_valid(16)) || (p->sys_port == 16 && is_port_valid(15));
}

void enablePort(const diagPortRec *p, int enable) {
    (void)dsw_port_enable_set(p->dsw_unit, p->dsw_port, enable);
}

void armTimer(int sys_port, long sec, long nsec) {
    if (!inTable(sys_port) || ports[sys_port].timer == nullptr) return;
    itimerspec v{};
    v.it_value.tv_sec = sec;
    v.it_value.tv_nsec = nsec;
    (void)vx::timer_settime(ports[sys_port].timer, 0, &v, nullptr);
}
void armAtOnce(int sys_port) {
    armTimer(sys_port, 0, 1000);  // 1 µs: the next tick
}
void cancelTimer(int sys_port) {
    if (inTable(sys_port) && ports[sys_port].timer != nullptr)
        (void)vx::timer_cancel(ports[sys_port].timer);
}

// Pause, control-frame passing and back-pressure: off, passed and off for a 1000 Mb/s pair, on,
// held back and on otherwise (and for a port whose link went down).
void fastPair(const diagPortRec *p) {
    (void)dsw_port_pause_set(p->dsw_unit, p->dsw_port, 0, 0);
    (void)dsw_port_control_set(p->dsw_unit, p->dsw_port, kPassControlFrames, 1);
    (void)dsw_set_port_no_bp(p->dsw_unit, p->dsw_port);
}
void slowPair(const diagPortRec *p) {
    (void)dsw_port_pause_set(p->dsw_unit, p->dsw_port, 1, 1);
    (void)dsw_port_control_set(p->dsw_unit, p->dsw_port, kPassControlFrames, 0);
    (void)dsw_set_port_with_bp(p->dsw_unit, p->dsw_port);
}

int sendMessage(int unit, int port, int link, int timeout) {
    if (PairLinkQId == nullptr) return ERROR;
    const pairLinkMsg m{unit, port, link};
    return msgQSend(PairLinkQId, reinterpret_cast<const char *>(&m), sizeof m, timeout,
                    MSG_PRI_NORMAL);
}

void Link_timeout_handler(vx::timer_t timer, intptr_t sys_port) {
    (void)timer;
    const diagPortRec *p = getSysPort(int(sys_port));
    if (p == nullptr) return;
    {
        Locked lock;
        if (holdDepth > 0) {
            // Handed to the task when the hold ends, if the port still has no link then.
            if (inTable(int(sys_port))) held[sys_port].timerLapsed = true;
            return;
        }
    }
    // The port's link as it stands: one that came up while its link-up was lost (dropped
    // before the ready message) is reported up, so that its partner follows, never down. The
    // port of a unit detached meanwhile (the chip shell's "detach") answers no link: down.
    PortPairLinkFailureCheck(p->dsw_unit, p->dsw_port, diagPortCheck(p));
}

// The start-up, run by the task on the start message.
void PairLinkInit2() {
    const int active = cpldGetActiveMM() == 2 ? 16 : 15;
    const int rate = sysClkRateGet();
    taskDelay(5 * rate);
    for (diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p) {
        if (p->type != DIAG_PORT_MGMT) {
            enablePort(p, 0);
            slowPair(p);
            (void)dsw_port_frame_max_set(p->dsw_unit, p->dsw_port, kFrameMax);
            if (inTable(p->sys_port)) ports[p->sys_port].state = 0;
        } else if (diagPortCheck(p) && bothManagementPorts(p)) {
            if (const diagPortRec *other = portOfType(DIAG_PORT_MGMT, 3 - p->num_port))
                enablePort(other, 0);
            taskDelay(rate / 2);
        }
        if (!inTable(p->sys_port)) continue;
        // The task's own timers: their expiries run here.
        pairLinkPort &slot = ports[p->sys_port];
        if (slot.timer != nullptr) vx::timer_delete(slot.timer);
        if (vx::timer_create(CLOCK_REALTIME, nullptr, &slot.timer) != 0) slot.timer = nullptr;
        if (slot.timer != nullptr) {
            vx::timer_connect(slot.timer, Link_timeout_handler, p->sys_port);
            vx::timer_cancel(slot.timer);
        }
    }
    dsw_initialization_done_set(1);
    taskDelay(rate);
    // The task posts to its own queue: it cannot wait for room. With the queue full of link
    // changes the ready state is taken at once instead of never.
    if (sendMessage(PAIRLINK_READY, PAIRLINK_READY, PAIRLINK_READY, NO_WAIT) != OK)
        pairlink_initialized = 1;
    Locked lock;
    for (diagPortRec *p = thePortMap; p != nullptr && p->type != DIAG_PORT_NONE; ++p) {
        if (!p->valid || !is_port_valid(p->sys_port)) continue;
        if (p->type == DIAG_PORT_EXTN && !shutByConfig(p)) {
            ports[p->sys_port].state = 1;
            enablePort(p, 1);
        } else if (p->sys_port == active) {
            enablePort(p, 1);
            PairLink_portstate_set(15, 1);
        }
    }
}

void handleLink(const pairLinkMsg &m) {
    diagPortRec *p = getDSWUnitPort(m.unit, m.port);
    if (p == nullptr || !inTable(p->sys_port)) return;
    const int link = m.link != 0 ? 1 : 0;
    syslogf("**** Port %s%d is %s ****", kindText(p), p->num_port,
            shutByConfig(p) ? "SHUTDOWN"
            : link          ? " UP "
                            : "DOWN");
    pairLinkPort &me = ports[p->sys_port];
    ++me.link_changes;
    cancelTimer(p->sys_port);
    if (!link) slowPair(p);

    diagPortRec *q = nullptr;
    if (p->type == DIAG_PORT_MGMT) {
        if (bothManagementPorts(p))
            if (const diagPortRec *other = portOfType(DIAG_PORT_MGMT, 3 - p->num_port))
                enablePort(other, link ? 0 : 1);
        return;
    }
    if (p->type == DIAG_PORT_SRDS)
        q = portOfType(DIAG_PORT_EXTN, p->num_port);
    else if (p->type == DIAG_PORT_EXTN)
        q = portOfType(DIAG_PORT_SRDS, p->num_port);
    if (q == nullptr || !inTable(q->sys_port)) return;
    // The echo of the task's own disabling of p.
    if (!shutByConfig(p) && me.state == 0 && !link) return;
    if (link && diagPortCheck(q)) {
        int ps = 0, qs = 0;
        (void)dsw_port_speed_get(p->dsw_unit, p->dsw_port, &ps);
        (void)dsw_port_speed_get(q->dsw_unit, q->dsw_port, &qs);
        if (ps == 1000 && qs == 1000) {
            fastPair(p);
            fastPair(q);
        } else {
            slowPair(p);
            slowPair(q);
        }
    }
    pairLinkPort &partner = ports[q->sys_port];
    if (shutByConfig(q)) {
        if (link) armAtOnce(q->sys_port);
        return;
    }
    if (partner.state != link) {
        syslogf("**** %sabling port %s%d ****", link ? "En" : "Dis", kindText(q), q->num_port);
        enablePort(q, link);
        partner.state = link;
        if (link)
            armTimer(q->sys_port, kLinkWaitSec, 0);
        else
            cancelTimer(q->sys_port);
        return;
    }
    if (partner.state == 1 && !diagPortCheck(q)) armAtOnce(q->sys_port);
}

void samplePktPerSec(vx::timer_t, intptr_t) {
    computePktPerSec();
}

// Packets per second from a 64-bit counter and its last sample: a counter below its sample was
// cleared meanwhile and counts from 0.
int perSecond(uint64_t now, uint64_t old) {
    const uint64_t frames = now < old ? now : now - old;
    return int(frames / uint64_t(refreshSec));
}

}  // namespace

void qel_pairlink(void *) {
    pairLinkTask = taskIdSelf();
    PairLinkQId = msgQCreate(kQueueMsgs, kQueueMsgBytes, MSG_Q_PRIORITY);
    if (PairLinkQId == nullptr) {
        sal_printf(" ERROR: Cannot create PairLinkQId queue..\n");
        for (;;) taskSuspend(0);  // without its queue the task has nothing to wait on
    }
    for (;;) {
        pairLinkMsg m;
        const int n =
            msgQReceive(PairLinkQId, reinterpret_cast<char *>(&m), sizeof m, WAIT_FOREVER);
        if (n == ERROR) {
            // A receive cut short by a link timer's expiry is taken again.
            if (errno != EINTR) taskDelay(1);
            continue;
        }
        if (n != int(sizeof m)) continue;
        // The start-up sets the ports of unit 0: a detach in the chip shell waits for it.
        if (m.unit == PAIRLINK_START && m.port == PAIRLINK_START && diagChipUseBegin(0)) {
            PairLinkInit2();
            diagChipUseEnd(0);
        }
        if (m.unit == PAIRLINK_READY && m.port == PAIRLINK_READY) pairlink_initialized = 1;
        if (!pairlink_initialized) continue;
        // A link change reported while the chip shell has the unit detached is dropped: the
        // ports it would set went with the unit.
        if (!diagChipUseBegin(m.unit)) continue;
        {
            Locked lock;
            if (holdDepth == 0) handleLink(m);
        }
        diagChipUseEnd(m.unit);
    }
}

int PairLinkInit() {
    const int rv = sendMessage(PAIRLINK_START, PAIRLINK_START, PAIRLINK_START, WAIT_FOREVER);
    if (rv == OK) startPosted = 1;
    return rv;
}

void PortPairLinkFailureCheck(int unit, int port, int link) {
    // Senders wait for room; the task itself (its link timers) cannot wait on its own queue.
    const int timeout = pairLinkTask != 0 && taskIdSelf() == pairLinkTask ? NO_WAIT : WAIT_FOREVER;
    if (sendMessage(unit, port, link, timeout) != OK)
        sal_printf("Error: DSWPort %d link status %s message lost(?)\n", port,
                   link ? "UP" : "DOWN");
}

void PairLinkTestHold() {
    // A test typed before the start-up has put the ports up waits for it: the start-up would
    // enable and disable them under the test.
    if (!portsUp()) {
        diagText("ports are not up yet: waiting for the start-up's port set-up ...\n");
        const int step = sysClkRateGet() / 10 > 0 ? sysClkRateGet() / 10 : 1;
        for (int waited = 0; !portsUp() && waited < kPortsUpWaitSec * sysClkRateGet();
             waited += step)
            taskDelay(step);
        diagText(portsUp() ? "ports are up.\n"
                           : "ports are not up yet: testing them as they are.\n");
    }
    Locked lock;
    if (holdDepth++ > 0) return;
    for (int sys = 1; sys < PAIRLINK_PORTS; ++sys) {
        heldPort &h = held[sys];
        const diagPortRec *p = is_port_valid(sys) ? getSysPort(sys) : nullptr;
        h = heldPort{};
        if (p == nullptr || !p->valid) continue;
        h.taken = dsw_port_enable_get(p->dsw_unit, p->dsw_port, &h.enable) >= 0;
        h.state = ports[sys].state;
        h.link = diagPortCheck(p);
    }
}

void PairLinkTestRelease() {
    {
        Locked lock;
        if (holdDepth == 0) return;
        if (holdDepth > 1) {
            --holdDepth;
            return;
        }
        for (int sys = 1; sys < PAIRLINK_PORTS; ++sys) {
            const diagPortRec *p = getSysPort(sys);
            if (!held[sys].taken || p == nullptr) continue;
            enablePort(p, held[sys].enable);
            ports[sys].state = held[sys].state;
        }
        if (pairLinkTask == 0) {  // no task to tell
            holdDepth = 0;
            return;
        }
    }
    // The links the test's loopbacks made go down meanwhile (link scan looks every 250 ms); their
    // messages are the test's, not the ports'.
    taskDelay(sysClkRateGet());
    int posts[PAIRLINK_PORTS][3];
    int n = 0;
    {
        Locked lock;
        for (int sys = 1; sys < PAIRLINK_PORTS; ++sys) {
            const diagPortRec *p = getSysPort(sys);
            if (!held[sys].taken || p == nullptr) continue;
            // What changed under the hold is handed to the task as link scan would have.
            const int link = diagPortCheck(p);
            if (link != held[sys].link || (held[sys].timerLapsed && !link)) {
                posts[n][0] = p->dsw_unit;
                posts[n][1] = p->dsw_port;
                posts[n][2] = link;
                ++n;
            }
            held[sys].taken = false;
        }
        holdDepth = 0;
    }
    for (int i = 0; i < n; ++i) PortPairLinkFailureCheck(posts[i][0], posts[i][1], posts[i][2]);
}

int PairLinkTestHeld() {
    Locked lock;
    return holdDepth;
}

void PairLink_portstate_set(int sys_port, int enable) {
    if (sys_port < 1 || sys_port > maxPorts() || !inTable(sys_port) || !is_port_valid(sys_port))
        return;
    if (cur_cfg != nullptr) cur_cfg->port[sys_port].shutdown = enable ? 0 : 1;
    ports[sys_port].state = enable ? 1 : 0;
    cancelTimer(sys_port);
    if (enable) {
        armTimer(sys_port, kLinkWaitSec, 0);
        taskDelay(sysClkRateGet() / 4);
    }
}

int portLinkChangeCounterGet(int sys_port) {
    if (!inTable(sys_port) || sys_port > maxPorts() || !is_port_valid(sys_port)) return -1;
    return ports[sys_port].link_changes;
}

void portLinkChangeCounterReset(int sys_port) {
    if (!inTable(sys_port) || sys_port > maxPorts() || !is_port_valid(sys_port)) return;
    ports[sys_port].link_changes = 0;
}

int pktPerSecGet(int sys_port, int kind) {
    if (!inTable(sys_port) || sys_port > maxPorts() || !is_port_valid(sys_port)) return -1;
    if (kind == 1) return receivedPacketsPerSec[sys_port];
    if (kind == 2) return transmittedPacketsPerSec[sys_port];
    return -1;
}

void packetStatInit() {
    if (ppsRefreshTimerId == nullptr) {
        if (vx::timer_create(CLOCK_REALTIME, nullptr, &ppsRefreshTimerId) != 0) {
            ppsRefreshTimerId = nullptr;
            return;
        }
        vx::timer_connect(ppsRefreshTimerId, samplePktPerSec, 0);
    }
    setRefreshTimer(5);
}

void setRefreshTimer(int seconds) {
    if (seconds < 1) return;  // the sample divides by the period
    refreshSec = seconds;
    if (ppsRefreshTimerId == nullptr) return;
    itimerspec v{};
    v.it_value.tv_sec = seconds;
    v.it_interval.tv_sec = seconds;
    (void)vx::timer_settime(ppsRefreshTimerId, 0, &v, nullptr);
}

void computePktPerSec() {
    // Not while the chip shell has the unit detached: its counters are gone with it. The sample
    // runs in the console task, the one that detaches, so it only looks (a wait here could meet
    // a use that waits for the console task).
    if (diagChipHeld(0)) return;
    for (int sys = 1; sys <= maxPorts() && inTable(sys); ++sys) {
        if (!is_port_valid(sys)) continue;
        const diagPortRec *p = getSysPort(sys);
        if (p == nullptr) continue;
        uint64_t rx = 0, tx = 0;
        if (soc_counter_get(p->dsw_unit, p->dsw_port, GRPKTr, 0, &rx) >= 0) {
            receivedPacketsPerSec[sys] = perSecond(rx, oldReceivedPackets[sys]);
            oldReceivedPackets[sys] = rx;
        }
        if (soc_counter_get(p->dsw_unit, p->dsw_port, GTPKTr, 0, &tx) >= 0) {
            transmittedPacketsPerSec[sys] = perSecond(tx, oldTransmittedPackets[sys]);
            oldTransmittedPackets[sys] = tx;
        }
    }
}
