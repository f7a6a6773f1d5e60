// Interrupt level: the interrupt thread that takes the CPU's interrupt lines (through the board's
// priority table to their vectors), raised vectors and periodic interrupts (the tests' clock) on
// target time, and the interrupt lock that excludes them: the interrupt enable of Status, kept per
// context.
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "host/os/kernel/arch.h"
#include "host/os/internal/kernel_internal.h"

namespace host::detail {

constinit thread_local int tlsIntDepth = 0;
constinit thread_local bool tlsIsr = false;
std::mutex intMutex;

namespace {

struct Vector {
    VOIDFUNCPTR routine = nullptr;
    intptr_t parameter = 0;
};

struct Periodic {
    int perSecond = 0;
    uint64_t nextDue = 0;  // target nanoseconds
    uint64_t period() const { return std::max<uint64_t>(1000000000ull / uint64_t(perSecond), 1); }
};

struct Job {
    const std::function<void()> *fn;
    bool done = false;
};

// A device model's pending event; a slot whose `at` is kNoEvent is free. Slots are reused, so
// that posting and running an event allocates nothing beyond what the caller's function holds.
constexpr uint64_t kNoEvent = UINT64_MAX;
struct DeviceEvent {
    const void *key = nullptr;
    uint64_t at = kNoEvent;
    uint64_t holdAt = kNoEvent;  // target time does not pass this before the event has run
    std::function<void()> fn;
};

using PendingList = std::vector<int>;

struct IntCtl {
    IntCtl() {
        sem_init(&wake, 0, 0);
        order.reserve(16);
        early.reserve(16);
    }
    std::mutex m;
    std::vector<DeviceEvent> deviceEvents;  // a few devices: a scan beats a tree
    uint64_t nextEventAt = kNoEvent;        // the earliest of them
    uint64_t nextHoldAt = kNoEvent;         // the earliest of their holdAt
    // The interrupt thread sleeps on a semaphore rather than a condition variable: the mutex that
    // a condition wait takes back is marked contended, so that its next unlock would make a
    // system call each time. Posted at most once per sleep (wakePosted), and only while it sleeps.
    sem_t wake;
    bool wakePosted = false;
    std::condition_variable doneCv;
    std::map<int, Vector> vectors;
    // Pending vectors in the order raised, each once, and those of them that device events raised
    // (in the order raised): a few at a time, so plain arrays kept at their capacity, which a
    // raise and a take then neither allocate nor walk a deque's blocks for.
    PendingList order;
    PendingList early;
    std::map<int, Periodic> periodic;
    std::deque<Job *> jobs;
    std::vector<PRIO_TABLE> prio;  // the CPU's lines in the order they are taken
    int nesting = 0;               // read by intCount on the interrupt thread
    int vectorsInFlight = 0;       // raised vectors the interrupt thread took and runs
    // One of them waits for the interrupt lock, not yet begun: it comes before whatever is taken
    // next. Only the interrupt thread writes it, set under m, cleared once it has the lock; read
    // with both held.
    bool vectorAwaitsLock = false;
    // A CPU line's interrupt was taken while raised vectors waited: the first of them comes before
    // the line's next take. A host that ran the interrupt thread late finds the timer's line
    // pending again at once (the board's clock brings missed ticks back to back), and a device's
    // answer raised meanwhile would otherwise wait behind every tick that fell due after it, so
    // that a wait for it times out although it came in time. Cleared as a raised vector is taken.
    bool lineTakenBeforeRaised = false;
    // Device events taken to run and still running (c.m left meanwhile): until they end, no other
    // thread takes a tick or another vector, which could pass what they raise.
    int eventsInFlight = 0;
    uint64_t inFlightHoldAt = kNoEvent;  // the earliest holdAt of them
    uint64_t limitShown = kNoEvent;      // what the clock was last told (setDeviceEventLimit)
    // Target time the interrupt thread sleeps until (UINT64_MAX: no limit); 0 while it is awake
    // and looks at everything again before it sleeps.
    uint64_t sleepsUntil = 0;
    // While it sleeps until a time: the most target time runs to before it has woken (kNoEvent
    // while it is awake).
    uint64_t sleepLimit = kNoEvent;
    // Tasks that idle the CPU in a short wait and take its due interrupts themselves
    // (idleTakerBegin): the interrupt thread stands back meanwhile.
    std::atomic<int> idleTakers{0};
};

IntCtl &ctl() {
    static IntCtl *c = new IntCtl;
    return *c;
}

// Tells the clock the earliest device event that has not run (pending or running), which it
// does not pass: a model's answer is never late in target time; nor, while the interrupt thread
// sleeps, its wake-up's limit. With c.m held.
void publishEventLimit(IntCtl &c) {
    uint64_t limit = std::min({c.nextHoldAt, c.inFlightHoldAt, c.sleepLimit});
    if (limit == c.limitShown) return;
    c.limitShown = limit;
    setDeviceEventLimit(limit);
}

thread_local bool tlsInDeviceEvent = false;  // a device event runs on this thread
thread_local bool tlsIntThread = false;      // this is the interrupt thread itself

// Wakes the interrupt thread for a change due at target time `dueAt` (0: now): only when it
// sleeps past it; awake, it looks at everything again before it sleeps. With c.m held.
void wakeIntThread(IntCtl &c, uint64_t dueAt = 0) {
    if (c.wakePosted || dueAt >= c.sleepsUntil) return;
    c.wakePosted = true;
    sem_post(&c.wake);
}

// A wait shorter than this is spun: the sleep and wake-up of a host thread cost more CPU.
constexpr auto kSpinRatherThanSleep = std::chrono::microseconds(8);

// The most host time the interrupt thread may wake after the time it slept until (its next tick,
// timer match or device event) before target time stands there until it has woken: on the target
// the timer's interrupt is never late, and a host that runs the thread late (a loaded machine)
// would otherwise let target time run on past the tick while the CPU idles, so that every wait
// for a tick lasts longer in target time. A prompt wake-up never meets the bound.
constexpr uint64_t kLateWakeNanos = 2000000;

// lateInterruptThreadForTest, in host microseconds: 32 bits, as a 64-bit atomic needs libatomic on
// 32-bit targets.
std::atomic<int32_t> lateForTest{0};

// Target time's limit while the interrupt thread sleeps until `until`.
uint64_t lateWakeLimit(uint64_t until) {
    const uint64_t late = uint64_t(double(kLateWakeNanos) * host::timeScale());
    return until > kNoEvent - late ? kNoEvent : until + late;
}

// The interrupt thread's sleep until target time `until` (UINT64_MAX: until woken), c.m left
// meanwhile.
void sleepIntThread(IntCtl &c, std::unique_lock<std::mutex> &lk, uint64_t until) {
    c.sleepsUntil = until;
    bool timed = until != UINT64_MAX;
    auto wakeAt = timed ? hostTimeOfTarget(until) : std::chrono::steady_clock::time_point{};
    if (timed) {
        c.sleepLimit = lateWakeLimit(until);
        publishEventLimit(c);
    }
    lk.unlock();
    if (timed && wakeAt - std::chrono::steady_clock::now() < kSpinRatherThanSleep) {
        // Ended by the time or by a post, as the sleep would be.
        while (std::chrono::steady_clock::now() < wakeAt && sem_trywait(&c.wake) != 0) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } else {
        timespec ts{};
        if (timed) {
            auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt.time_since_epoch());
            ts.tv_sec = time_t(ns.count() / 1000000000);
            ts.tv_nsec = long(ns.count() % 1000000000);
        }
        // steady_clock is CLOCK_MONOTONIC.
        while ((timed ? sem_clockwait(&c.wake, CLOCK_MONOTONIC, &ts) : sem_wait(&c.wake)) != 0 &&
               errno == EINTR) {
        }
    }
    if (int32_t late = lateForTest.load(std::memory_order_relaxed); late > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(late));
    lk.lock();
    c.sleepsUntil = 0;
    if (c.sleepLimit != kNoEvent) {
        c.sleepLimit = kNoEvent;
        publishEventLimit(c);
    }
    if (c.wakePosted) {
        // A post that came after a timeout is still counted: taken now, so none is left over.
        c.wakePosted = false;
        while (sem_trywait(&c.wake) == 0) {
        }
    }
}

// The longest host time the interrupt thread stands back while a task that idles the CPU takes its
// due interrupts: the two would otherwise contend for the locks at every tick, and on a loaded
// host each contended lock can wait for a whole host time slice. When that task goes on running
// meanwhile, its ticks are this late at most.
constexpr double kStandBackNanos = 20000;

// A tick source that fell this many periods behind (a stalled host) starts afresh.
constexpr uint64_t kMaxCatchUp = 10;

// The clock: the periodic source whose routine announces ticks (learnt at its first tick). A
// host that ran the interrupt thread late leaves ticks overdue, which then come back to back; a
// timed wait that begins meanwhile counts them as already gone, as on the target, where a tick is
// never late, so that they do not end it before its time. Its own lock is a leaf, taken under the
// kernel's and the interrupt controller's locks.
struct ClockState {
    std::mutex m;
    int vector = -1;
    uint64_t nextDue = UINT64_MAX;  // target nanoseconds
    uint64_t period = 0;
    bool pending = false;  // raised, not yet taken
    // Taken, its routine not yet run to the tick's announcement (it may wait for the interrupt
    // lock): still a tick not announced.
    bool running = false;
    uint64_t announced = 0;  // K().ticks, as the last tick was counted
    // The CPU timer as the clock: its routine announced a tick at its last run. Its ticks are then
    // counted on Count from an anchor taken where a run of the routine left the line clear with a
    // steady period: the tick after tTicks (in K().ticks) falls due as Count reaches tCompare, then
    // one each tPeriod counts. Good while the timer has not changed otherwise since (tEpoch).
    bool timerClock = false;
    bool tValid = false;
    uint64_t tTicks = 0;
    uint32_t tCompare = 0, tPeriod = 0, tEpoch = 0;
    // The runs of the routine since its line latched at Compare tLatch (catching up on missed
    // ticks), and whether the timer changed otherwise meanwhile.
    bool tChain = false;
    uint32_t tLatch = 0;
    uint32_t tRuns = 0;
    bool tBroken = false;
    // The tick number at which the interrupt thread wakes while it sleeps past the ticks before it
    // (0: it does not).
    uint64_t deferWake = 0;
    std::atomic<bool> deferring{false};
    bool anchorUsable() const { return tValid && timerClock && cpuTimerEpoch() == tEpoch; }
    // The timer's ticks due by target time `now` and not yet announced; with m held.
    uint64_t timerTicksDue(uint64_t now) const {
        if (!anchorUsable()) return 0;
        const uint32_t past = cpuCountAt(now) - tCompare;
        if (int32_t(past) < 0) return 0;
        const uint64_t due = past / tPeriod + 1, since = announced - tTicks;
        return due > since ? due - since : 0;
    }
    // Of those, the ones the interrupt thread sleeps past, up to the tick it wakes at: counted
    // before their announcement only then, when they are sure to come back to back. A late host
    // thread's overdue ticks are not: its routine may drop them. With m held.
    uint64_t deferredTicksDue(uint64_t now) const {
        if (deferWake <= announced) return 0;
        return std::min(timerTicksDue(now), deferWake - announced);
    }
};

ClockState &clockState() {
    static ClockState *s = new ClockState;
    return *s;
}

thread_local int tlsRunningVector = -1;  // the raised vector whose routine this thread runs

// The CPU timer's line: Cause bit 15.
constexpr int kTimerIpBit = 7;
// The most ticks the interrupt thread sleeps past in one sleep: the board's clock routine brings
// them back to back when it wakes, which it does for up to 15 missed ticks.
constexpr uint64_t kMaxDeferredTicks = 8;
// The most missed ticks the board's clock routine brings back one by one; it drops more.
constexpr uint64_t kClockCatchUpTicks = 15;

thread_local bool tlsTimerRoutine = false;    // this thread runs the CPU timer's routine
thread_local bool tlsTimerAnnounced = false;  // and that routine announced a tick

// After a run of the CPU timer's routine that started at timer epoch `epoch0` with its line
// latched at Compare `latch` (`latched`; else from a Compare written behind Count): the clock's
// anchor. A run that leaves the line pending catches up on missed ticks (the anchor stands); one
// that leaves it clear anchors the count at its next match when the Compare it wrote is the
// latched one plus a period for each run since the latch, the same period as before. With s.m
// held.
void noteTimerRun(ClockState &s, bool latched, uint32_t latch, uint32_t epoch0) {
    s.timerClock = tlsTimerAnnounced;
    if (!s.timerClock || !latched) {
        s.tValid = false;
        s.tChain = false;
        s.tPeriod = 0;
        return;
    }
    if (!s.tChain || latch != s.tLatch) {
        s.tChain = true;
        s.tLatch = latch;
        s.tRuns = 0;
        s.tBroken = false;
    }
    ++s.tRuns;
    if (epoch0 != s.tEpoch) s.tBroken = true;
    uint32_t next = 0;
    if (!cpuTimerNext(&next)) return;
    const uint32_t span = next - latch;
    const bool steady = !s.tBroken && s.tPeriod != 0 && span == s.tRuns * s.tPeriod;
    if (!steady) s.tPeriod = s.tRuns == 1 && int32_t(span) > 0 ? span : 0;
    s.tValid = steady;
    s.tCompare = next;
    s.tTicks = s.announced;
    s.tEpoch = cpuTimerEpoch();
    s.tChain = false;
}

// Around the routine of the CPU line `ipBit`: for the timer's, whether it announces ticks and the
// clock's anchor (noteTimerRun).
struct TimerRoutineScope {
    bool timer;
    bool latched = false;
    uint32_t latch = 0;
    uint32_t epoch0 = 0;
    explicit TimerRoutineScope(int ipBit) : timer(ipBit == kTimerIpBit) {
        if (!timer) return;
        latched = cpuTimerLatched(&latch);
        epoch0 = cpuTimerEpoch();
        tlsTimerRoutine = true;
        tlsTimerAnnounced = false;
    }
    ~TimerRoutineScope() {
        if (!timer) return;
        tlsTimerRoutine = false;
        ClockState &s = clockState();
        std::lock_guard<std::mutex> g(s.m);
        noteTimerRun(s, latched, latch, epoch0);
    }
    TimerRoutineScope(const TimerRoutineScope &) = delete;
    TimerRoutineScope &operator=(const TimerRoutineScope &) = delete;
};

// The ticks the interrupt thread may sleep past from the timer's next match (tick number
// `announced` + 1 at target time `next`, one each `period` nanoseconds): up to the first at which
// a timed wait ends (first tick `waitDue`), a POSIX timer expires (`timerDue`) or before which a
// device event or periodic source falls due (`others`). Those run when it wakes, back to back.
uint64_t ticksToSkip(uint64_t next, uint64_t period, uint64_t announced, uint64_t waitDue,
                     uint64_t timerDue, uint64_t others) {
    // Target time runs on to lateWakeLimit while the thread has not woken: the first tick slept
    // past is then late by the skipped ticks and that much, which stays within the routine's
    // catch-up, so that none of them is dropped.
    const uint64_t lateTicks = (lateWakeLimit(next) - next + period - 1) / period;
    if (lateTicks + 2 >= kClockCatchUpTicks) return 0;
    uint64_t skip = std::min(kMaxDeferredTicks, kClockCatchUpTicks - 2 - lateTicks);
    if (waitDue != UINT64_MAX)
        skip = std::min(skip, waitDue > announced + 1 ? waitDue - announced - 1 : 0);
    if (timerDue != UINT64_MAX)
        skip = std::min(skip, timerDue > next ? (timerDue - next + period - 1) / period : 0);
    if (others != UINT64_MAX) skip = std::min(skip, others > next ? (others - next) / period : 0);
    return skip;
}

// Where the interrupt thread would sleep until the CPU timer's match `next` (nothing else due
// before it; `others` is the earliest device event or periodic source): while the CPU is idle and
// the timer is the clock with a steady period, it sleeps past the ticks at which nothing is due
// (ticksToSkip). Such a tick readies no task and fires no timer; meanwhile the count follows
// target time (clockTicksOverdue), and a wait that ends among them wakes the thread. The target
// time to sleep until. With c.m held: the kernel's lock is only tried.
uint64_t deferTicks(uint64_t next, uint64_t others) {
    ClockState &s = clockState();
    uint64_t period = 0, anchorTicks = 0;
    uint32_t compare = 0, periodCounts = 0;
    {
        std::lock_guard<std::mutex> g(s.m);
        if (!s.anchorUsable() || !cpuTimerNext(&compare) || compare != s.tCompare) return next;
        periodCounts = s.tPeriod;
        period = cpuNanosOfCounts(periodCounts);
        anchorTicks = s.tTicks;
    }
    Kernel &k = K();
    std::unique_lock<std::mutex> kl(k.m, std::try_to_lock);
    if (!kl.owns_lock() || k.current != nullptr || k.wakeAfterInterrupt.load() != nullptr ||
        k.ticks != anchorTicks)
        return next;
    const uint64_t waitDue = k.timed.empty() ? UINT64_MAX : k.timed.begin()->first;
    const uint64_t skip = ticksToSkip(next, period, k.ticks, waitDue, timersEarliest(), others);
    if (skip == 0) return next;
    std::lock_guard<std::mutex> g(s.m);
    if (!s.anchorUsable() || s.tCompare != compare) return next;
    s.deferWake = k.ticks + 1 + skip;
    s.deferring = true;
    // Rounded up: not woken before that tick's match.
    return next + cpuNanosOfCounts(skip * periodCounts) + 1;
}

// The interrupt thread is awake: the ticks it slept past come now.
void endDeferral() {
    ClockState &s = clockState();
    if (!s.deferring.load()) return;
    std::lock_guard<std::mutex> g(s.m);
    s.deferWake = 0;
    s.deferring = false;
}

// Mirrors a periodic source's next time into the clock's state if it is the clock; with c.m held.
void noteClockDue(int vector, uint64_t nextDue, uint64_t period) {
    ClockState &s = clockState();
    std::lock_guard<std::mutex> g(s.m);
    if (vector != s.vector) return;
    s.nextDue = nextDue;
    s.period = period;
}

// Raised (pending), or taken off the pending list with a routine to run (`runs`) or none.
void noteClockPending(int vector, bool pending, bool runs = false) {
    ClockState &s = clockState();
    std::lock_guard<std::mutex> g(s.m);
    if (vector != s.vector) return;
    if (!pending && s.pending && runs) s.running = true;
    s.pending = pending;
}

// Raises of a vector already pending are merged; with c.m held.
void pendVector(IntCtl &c, int vector) {
    noteClockPending(vector, true);
    if (std::find(c.order.begin(), c.order.end(), vector) == c.order.end())
        c.order.push_back(vector);
    if (tlsInDeviceEvent && std::find(c.early.begin(), c.early.end(), vector) == c.early.end())
        c.early.push_back(vector);
}

// A vector taken off the pending list: its connected routine (nullptr: none to run), read with
// c.m held.
struct Unpended {
    int vector;
    const Vector *routine;
};

// Takes `at` out of the pending vectors; with c.m held.
Unpended unpend(IntCtl &c, PendingList::iterator at) {
    int vector = *at;
    c.order.erase(at);
    auto it = c.vectors.find(vector);
    const Vector *routine =
        it != c.vectors.end() && it->second.routine != nullptr ? &it->second : nullptr;
    noteClockPending(vector, false, routine != nullptr);
    c.lineTakenBeforeRaised = false;
    if (!c.early.empty())
        c.early.erase(std::remove(c.early.begin(), c.early.end(), vector), c.early.end());
    return {vector, routine};
}

// Set while the interrupt thread waits for the interrupt lock with an interrupt due.
std::atomic<bool> heldOff{false};

bool runDeviceEvents(IntCtl &c, std::unique_lock<std::mutex> &lk, uint64_t limit);

// The interrupt thread's take of the interrupt lock, which a locking context holds it off from.
// Held off for a while, it runs the device events due meanwhile: the clock stands at a due event
// until it has run, and a context that waits on time with interrupts locked (a delay loop) would
// otherwise wait for ever. A device answers while the CPU has interrupts locked, as on the target.
void lockForInterrupt() {
    if (intMutex.try_lock()) return;
    heldOff.store(true);
    for (;;) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        ts.tv_nsec += 2000000;
        if (ts.tv_nsec >= 1000000000) {
            ts.tv_nsec -= 1000000000;
            ++ts.tv_sec;
        }
        if (pthread_mutex_clocklock(intMutex.native_handle(), CLOCK_MONOTONIC, &ts) == 0) break;
        IntCtl &c = ctl();
        std::unique_lock<std::mutex> lk(c.m);
        runDeviceEvents(c, lk, host::targetNanos());
    }
    heldOff.store(false);
}

void atInterruptLevel(const std::function<void()> &fn) {
    lockForInterrupt();
    tlsIntDepth = 1;
    ctl().nesting = 1;
    fn();
    ctl().nesting = 0;
    tlsIntDepth = 0;
    intMutex.unlock();
    wakeAfterInterrupt();
}

// The first row of the priority table whose line is in `lines` (the pending and unmasked ones) and
// whose vector has a routine; with c.m held. A line without one stays pending until something
// changes.
bool lineToTake(IntCtl &c, uint32_t lines, Vector *v, int *vector, int *ipBit) {
    if (lines == 0) return false;
    for (const PRIO_TABLE &row : c.prio) {
        if (((row.intCause & CAUSE_IPMASK) >> 8 & lines) == 0) continue;
        auto it = c.vectors.find(int(row.intVec));
        if (it == c.vectors.end() || it->second.routine == nullptr) continue;
        *v = it->second;
        *vector = int(row.intVec);
        *ipBit = std::countr_zero(row.intCause >> 8);
        return true;
    }
    return false;
}

// The same for the lines pending at target time `now` (without the timer: the device and software
// lines); sets *deadline to the timer's next match.
bool cpuLineToTake(IntCtl &c, uint64_t now, Vector *v, int *vector, int *ipBit, uint64_t *deadline,
                   bool withTimer = true) {
    return lineToTake(c, withTimer ? cpuPendingLines(now, deadline) : cpuPendingDeviceLines(), v,
                      vector, ipBit);
}

// Takes the CPU interrupt whose line was seen pending at target time `now`: with interrupts
// enabled (the interrupt lock free) and the line still pending once the lock is had. With lk held.
void takeCpuInterrupt(IntCtl &c, std::unique_lock<std::mutex> &lk, uint64_t now) {
    Vector v;
    int vector, ipBit;
    uint64_t deadline;
    // Tried without leaving c.m (a try cannot deadlock against the lock order); a context that
    // holds the lock holds it off, and time has moved on when it is had.
    if (!intMutex.try_lock()) {
        lk.unlock();
        lockForInterrupt();
        lk.lock();
        now = host::targetNanos();
    }
    bool take = cpuLineToTake(c, now, &v, &vector, &ipBit, &deadline);
    if (take) c.lineTakenBeforeRaised = !c.order.empty();  // as it stands once the lock is had
    lk.unlock();
    if (take) {
        cpuNoteInterrupt(ipBit);
        tlsIntDepth = 1;
        c.nesting = 1;
        {
            TimerRoutineScope timer(ipBit);
            v.routine(v.parameter);
        }
        c.nesting = 0;
        tlsIntDepth = 0;
    }
    intMutex.unlock();
    wakeAfterInterrupt();
    lk.lock();
}

// Raises the periodic interrupts that are due at `now`; sets *deadline to the next one (false
// when there is none). With c.m held.
bool pendDuePeriodics(IntCtl &c, uint64_t now, uint64_t *deadline) {
    bool haveDeadline = false;
    for (auto &[vec, p] : c.periodic) {
        const uint64_t period = p.period();
        if (now >= p.nextDue) {
            if (now - p.nextDue > kMaxCatchUp * period) p.nextDue = now;
            p.nextDue += period;
            pendVector(c, vec);
            noteClockDue(vec, p.nextDue, period);
        }
        if (!haveDeadline || p.nextDue < *deadline) *deadline = p.nextDue;
        haveDeadline = true;
    }
    return haveDeadline;
}

// The earliest target time a tick falls due at: a periodic source's next period or the CPU
// timer's match (in the past when one is overdue). With c.m held.
uint64_t nextTickDue(IntCtl &c) {
    uint64_t due = cpuTimerMatch();
    for (const auto &[vec, p] : c.periodic) due = std::min(due, p.nextDue);
    return due;
}

// The functions of device events taken to run, kept for the thread's next run.
thread_local std::vector<std::function<void()>> tlsDueEvents;

// Runs the device events due by `limit` (target time), each once, without c.m; true when one
// ran. With lk (c.m) held on entry and on return.
bool runDeviceEvents(IntCtl &c, std::unique_lock<std::mutex> &lk, uint64_t limit) {
    if (c.nextEventAt > limit) return false;
    std::vector<std::function<void()>> due = std::move(tlsDueEvents);
    uint64_t next = kNoEvent, nextHold = kNoEvent;
    for (DeviceEvent &e : c.deviceEvents) {
        if (e.at <= limit) {
            c.inFlightHoldAt = std::min(c.inFlightHoldAt, e.holdAt);
            due.push_back(std::move(e.fn));
            e.fn = nullptr;
            e.at = e.holdAt = kNoEvent;
        } else {
            next = std::min(next, e.at);
            nextHold = std::min(nextHold, e.holdAt);
        }
    }
    c.nextEventAt = next;
    c.nextHoldAt = nextHold;
    ++c.eventsInFlight;
    lk.unlock();
    bool isr = tlsIsr;
    tlsIsr = false;  // a model's work, not an interrupt routine
    tlsInDeviceEvent = true;
    for (auto &fn : due) fn();
    tlsInDeviceEvent = false;
    tlsIsr = isr;
    due.clear();  // what the functions held goes without c.m
    tlsDueEvents = std::move(due);
    lk.lock();
    if (--c.eventsInFlight == 0) {
        c.inFlightHoldAt = kNoEvent;
        c.doneCv.notify_all();
    }
    publishEventLimit(c);
    return true;
}

// The first pending vector that a device event raised: the event ran only when no tick was due
// before it, so a tick pending now (one that target time passed meanwhile on a host that ran the
// interrupt thread late, which the board's clock then brings back to back) comes after it, as the
// device's line comes before the timer's. With c.m held; c.order.end() when there is none.
PendingList::iterator earlyVector(IntCtl &c) {
    if (c.early.empty()) return c.order.end();  // each of c.early is in c.order
    return std::find(c.order.begin(), c.order.end(), c.early.front());
}

// Runs raised vector `vec` at interrupt level; with lk (c.m) held on entry and on return.
void runRaised(IntCtl &c, std::unique_lock<std::mutex> &lk, Unpended taken) {
    if (taken.routine == nullptr) return;
    const int vec = taken.vector;
    Vector v = *taken.routine;
    ++c.vectorsInFlight;
    c.vectorAwaitsLock = true;
    lk.unlock();
    atInterruptLevel([&] {
        c.vectorAwaitsLock = false;
        tlsRunningVector = vec;
        v.routine(v.parameter);
        tlsRunningVector = -1;
    });
    lk.lock();
    --c.vectorsInFlight;
    c.doneCv.notify_all();
}

// Device events due by now, but none due after a tick that is overdue: that tick comes first.
bool runDueDeviceEvents(IntCtl &c, std::unique_lock<std::mutex> &lk, uint64_t now) {
    if (c.nextEventAt > now) return false;
    return runDeviceEvents(c, lk, std::min(now, nextTickDue(c)));
}

// Whether the raised vectors (and the jobs queued before them) come before the CPU's lines now.
// With c.m held.
bool raisedComeFirst(const IntCtl &c) {
    return c.lineTakenBeforeRaised && !c.order.empty();
}

uint64_t nextDeviceEvent(const IntCtl &c) {
    return c.nextEventAt;
}

void interruptThread() {
    tlsIsr = true;
    tlsIntThread = true;
    IntCtl &c = ctl();
    std::unique_lock<std::mutex> lk(c.m);
    for (;;) {
        uint64_t now = host::targetNanos();
        if (runDueDeviceEvents(c, lk, now)) continue;
        if (c.eventsInFlight > 0) {
            // A task that idles the CPU runs device events: what they raise comes first.
            c.doneCv.wait(lk, [&] { return c.eventsInFlight == 0; });
            continue;
        }
        if (auto early = earlyVector(c); early != c.order.end()) {
            runRaised(c, lk, unpend(c, early));
            continue;
        }
        if (c.idleTakers.load() > 0 && c.jobs.empty() && c.order.empty()) {
            // Woken early by a device event, a job or the end of a spin without the token. An
            // event due already waits behind a tick that the spinning task takes, and then runs
            // there, or here once the spin ends: a sleep until it would be a busy loop.
            uint64_t until = now + uint64_t(kStandBackNanos * host::timeScale());
            uint64_t event = nextDeviceEvent(c);
            sleepIntThread(c, lk, event > now ? std::min(until, event) : until);
            continue;
        }
        uint64_t deadline = 0;
        bool haveDeadline = pendDuePeriodics(c, now, &deadline);
        // The earliest periodic source or device event.
        const uint64_t others = std::min(haveDeadline ? deadline : UINT64_MAX, nextDeviceEvent(c));
        uint64_t cpuDeadline = UINT64_MAX;
        if (!raisedComeFirst(c)) {
            Vector v;
            int vector, ipBit;
            if (cpuLineToTake(c, now, &v, &vector, &ipBit, &cpuDeadline)) {
                takeCpuInterrupt(c, lk, now);
                continue;
            }
        }
        if (cpuDeadline != UINT64_MAX && (!haveDeadline || cpuDeadline < deadline)) {
            deadline = cpuDeadline;
            haveDeadline = true;
        }
        if (uint64_t at = nextDeviceEvent(c);
            at != UINT64_MAX && (!haveDeadline || at < deadline)) {
            deadline = at;
            haveDeadline = true;
        }
        if (!c.jobs.empty()) {
            Job *job = c.jobs.front();
            c.jobs.pop_front();
            lk.unlock();
            atInterruptLevel(*job->fn);
            lk.lock();
            job->done = true;
            c.doneCv.notify_all();
            continue;
        }
        if (!c.order.empty()) {
            runRaised(c, lk, unpend(c, c.order.begin()));
            continue;
        }
        if (haveDeadline && deadline == cpuDeadline) deadline = deferTicks(deadline, others);
        sleepIntThread(c, lk, haveDeadline ? deadline : UINT64_MAX);
        endDeferral();
    }
}

// Runs an interrupt routine at interrupt level on the calling task's thread, the interrupt lock
// held: a context of its own, as on the interrupt thread.
void runHere(IntCtl &c, const Vector &v) {
    int depth = tlsIntDepth;
    bool sawCount = cpuCountLookForget();
    tlsIsr = true;
    tlsIntDepth = 1;
    c.nesting = 1;
    v.routine(v.parameter);
    c.nesting = 0;
    tlsIntDepth = depth;
    tlsIsr = false;
    cpuCountLookRestore(sawCount);
}

}  // namespace

bool takeInterruptWhileIdle(bool devicesOnly) {
    IntCtl &c = ctl();
    // One time for the whole look, as on the interrupt thread: a tick pended at a later time than
    // the device events were run for could pass an answer that falls due before it.
    uint64_t now = host::targetNanos(), deadline = 0;
    // Both are held only for moments while no task runs: the interrupt thread's routine, its look.
    if (!devicesOnly) {
        // A device's answer that falls due before a tick comes first (outside the interrupt lock,
        // as on the interrupt thread).
        std::unique_lock<std::mutex> lk(c.m);
        runDueDeviceEvents(c, lk, now);
    }
    intMutex.lock();
    std::unique_lock<std::mutex> lk(c.m);
    // The interrupt thread runs device events, or a raised vector it took (which may wait for the
    // interrupt lock this thread held): it takes what they raise, and what follows them. A device
    // event that has come due before the next tick meanwhile (the interrupt thread took the CPU
    // timer's since the look above) runs first, at the next look.
    if (c.eventsInFlight > 0 || c.vectorAwaitsLock ||
        (!devicesOnly && c.nextEventAt <= now && c.nextEventAt <= nextTickDue(c))) {
        lk.unlock();
        intMutex.unlock();
        return false;
    }
    if (!devicesOnly) pendDuePeriodics(c, now, &deadline);
    Vector v;
    int vector, ipBit = -1;
    // As on the interrupt thread: a device event's vector first, then the CPU's lines.
    auto raised = earlyVector(c);
    bool early = raised != c.order.end();
    bool take = !early && !raisedComeFirst(c) &&
                cpuLineToTake(c, now, &v, &vector, &ipBit, &deadline, !devicesOnly);
    if (take) c.lineTakenBeforeRaised = !c.order.empty();
    // Jobs come before the other raised vectors: with one queued, the interrupt thread goes on.
    if (!early) {
        raised = c.order.begin();
        if (devicesOnly)
            while (raised != c.order.end() && c.periodic.count(*raised) != 0) ++raised;
    }
    if (!take && (early || c.jobs.empty()) && raised != c.order.end()) {
        ipBit = -1;
        const Unpended taken = unpend(c, raised);
        vector = taken.vector;
        take = taken.routine != nullptr;
        if (take) v = *taken.routine;
    }
    lk.unlock();
    if (take) {
        if (ipBit >= 0) cpuNoteInterrupt(ipBit);
        int running = tlsRunningVector;
        if (ipBit < 0) tlsRunningVector = vector;
        {
            TimerRoutineScope timer(ipBit);
            runHere(c, v);
        }
        tlsRunningVector = running;
        if (!devicesOnly) {
            // A tick taken here while the interrupt thread still sleeps for it: target time may
            // run on to the next one, as it would once that thread had taken it.
            lk.lock();
            if (c.sleepLimit != kNoEvent) {
                c.sleepLimit = std::max(c.sleepLimit, lateWakeLimit(nextTickDue(c)));
                publishEventLimit(c);
            }
            lk.unlock();
        }
    }
    intMutex.unlock();
    return take;
}

bool takeNextTickAtOnce() {
    IntCtl &c = ctl();
    intMutex.lock();
    std::unique_lock<std::mutex> lk(c.m);
    // The clock's state changes only under c.m but for the end of a tick's routine (running).
    int vector;
    {
        ClockState &s = clockState();
        std::lock_guard<std::mutex> g(s.m);
        vector = s.pending || s.running ? -1 : s.vector;
    }
    auto p = c.periodic.find(vector);
    auto v = c.vectors.find(vector);
    if (p == c.periodic.end() || c.periodic.size() != 1 || v == c.vectors.end() ||
        v->second.routine == nullptr || !c.order.empty() || !c.jobs.empty() ||
        c.eventsInFlight > 0 || c.vectorsInFlight > 0 || c.vectorAwaitsLock ||
        c.nextEventAt != kNoEvent || !cpuLinesQuiet()) {
        lk.unlock();
        intMutex.unlock();
        return false;
    }
    // Taken as pendDuePeriodics takes it; a tick long overdue (the firmware ran that long) starts
    // the source afresh, as a late interrupt thread's does.
    const uint64_t period = p->second.period(), due = p->second.nextDue;
    const uint64_t was = targetTimeOnTo(due);
    p->second.nextDue = (was > due && was - due > kMaxCatchUp * period ? was : due) + period;
    noteClockDue(vector, p->second.nextDue, period);
    const Vector routine = v->second;
    lk.unlock();
    int running = tlsRunningVector;
    tlsRunningVector = vector;
    runHere(c, routine);
    tlsRunningVector = running;
    intMutex.unlock();
    return true;
}

void idleTakerBegin() {
    ++ctl().idleTakers;
}

void idleTakerEnd(bool gotToken) {
    IntCtl &c = ctl();
    --c.idleTakers;
    std::lock_guard<std::mutex> g(c.m);
    // The task runs: the interrupt thread's stand-back ends by its time, unless a device event is
    // due already (it waited behind a tick the task took).
    if (gotToken && c.nextEventAt > host::targetNanos()) return;
    wakeIntThread(c);
}

constinit thread_local int tlsBusDepth = 0;  // bus accesses in progress on this thread
// A vector raised inside one, not yet announced.
constinit thread_local bool tlsRaisedInBus = false;
// tlsWork holds some: a plain flag, read at every access without the vector's thread-local
// initialisation check.
constinit thread_local bool tlsHaveWork = false;

namespace {

thread_local bool tlsAtUnlock = false;  // what an access left waits for the interrupt lock's end
// Set while takeRaisedHere runs a routine on a task's thread: what that routine raises is taken
// by the same loop after it (or handed to the interrupt thread when the loop gives up), so the
// interrupt thread is not woken meanwhile to take it and the task made to wait for it.
thread_local bool tlsTakingHere = false;
thread_local bool tlsRaisedTaking = false;  // a routine of that loop raised a vector
// The vector that this thread's accesses raised and left unannounced (tlsRaisedInBus), or
// kSeveralRaised when they raised more than one: only the one is known taken once it has run.
constexpr int kSeveralRaised = -1;
thread_local int tlsRaisedVector = kSeveralRaised;

// Inside a TakeRaisedHere scope of a plain host thread: the vectors raised meanwhile are taken at
// its end (tlsRaisedInScope; the one raised, or kSeveralRaised, in tlsScopeVector).
thread_local bool tlsTakeInScope = false;
thread_local bool tlsRaisedInScope = false;
thread_local int tlsScopeVector = kSeveralRaised;

// Device work that a task's bus access started, for the access's end.
struct AccessWork {
    std::function<void()> work, elsewhere;
};
thread_local std::vector<AccessWork> tlsWork;

// Vectors a task's own bus access raised (or a host thread's TakeRaisedHere scope; `own` the one
// raised, or kSeveralRaised), taken on its thread: each as the interrupt thread would take it next
// (no CPU line due, no job queued, no device event due, the vector first in line). False when
// something else comes first: the interrupt thread is then told. `il` is the interrupt lock, held
// on entry (handed over by the unlock that ended the access) or taken here; it may be held or not
// on return.
bool takeRaisedHere(std::unique_lock<std::mutex> &il, int own) {
    const Caller who = callerKind();
    if ((who != Caller::task && who != Caller::host) || tlsIntDepth > 0 ||
        std::uncaught_exceptions() > 0)
        return false;
    IntCtl &c = ctl();
    tlsRaisedTaking = false;
    if (!il.owns_lock()) il.lock();
    std::unique_lock<std::mutex> lk(c.m);
    for (int taken = 0; taken < 8; ++taken) {
        // Taken already by the interrupt thread: it has run before the access ends. One that waits
        // for the lock held here was raised before those still pending: it runs first, then they
        // are taken here.
        bool none = c.order.empty();
        if (none || c.vectorAwaitsLock) {
            if (c.vectorsInFlight > 0) {
                lk.unlock();
                il.unlock();
                lk.lock();
                c.doneCv.wait(lk, [&] { return c.vectorsInFlight == 0; });
            }
            if (none || c.order.empty()) return true;
            lk.unlock();
            il.lock();
            lk.lock();
            continue;
        }
        if (!c.jobs.empty() || c.eventsInFlight > 0 ||
            (!c.early.empty() && earlyVector(c) != c.order.begin()) ||
            c.periodic.count(c.order.front()) != 0)
            return false;
        // One moment for the look, read only where something could fall due by then: a device
        // event pending, the CPU's timer line enabled and not yet pending.
        uint64_t now = 0;
        bool haveNow = false;
        if (nextDeviceEvent(c) != kNoEvent) {
            now = host::targetNanos();
            haveNow = true;
            if (nextDeviceEvent(c) <= now) return false;
        }
        Vector v;
        int vector, ipBit;
        if (lineToTake(c, cpuPendingLinesLooking(&now, &haveNow), &v, &vector, &ipBit))
            return false;
        const Unpended next = unpend(c, c.order.begin());
        const int vec = next.vector;
        if (next.routine == nullptr) continue;
        v = *next.routine;
        lk.unlock();
        {
            struct Taking {
                Taking() { tlsTakingHere = true; }
                ~Taking() { tlsTakingHere = false; }
            } taking;
            runHere(c, v);
        }
        // The access's one vector has run and no routine here raised another: whatever is still
        // pending, other threads raised and announced.
        if (vec == own && !tlsRaisedTaking) return true;
        lk.lock();
    }
    return c.order.empty();
}

void announceRaised() {
    IntCtl &c = ctl();
    std::lock_guard<std::mutex> g(c.m);
    wakeIntThread(c);
}

// What the thread's accesses left goes elsewhere: the work to the models' threads, the raised
// vectors to the interrupt thread.
void handOverAccess() {
    if (!tlsHaveWork && !tlsRaisedInBus) return;
    std::vector<AccessWork> work = std::move(tlsWork);
    tlsWork.clear();
    tlsHaveWork = false;
    for (AccessWork &w : work) w.elsewhere();
    if (tlsRaisedInBus) {
        tlsRaisedInBus = false;
        announceRaised();
    }
}

// The end of a task's access with interrupts enabled: the work it started runs here, interrupts
// excluded (what it raises is this access's too), then the raised vectors are taken. `il` is the
// interrupt lock, held on entry when the unlock that ended the access handed it over; not held on
// return.
void finishAccess(std::unique_lock<std::mutex> &il) {
    while (tlsHaveWork) {
        if (callerKind() != Caller::task || tlsIntDepth > 0 || std::uncaught_exceptions() > 0) {
            if (il.owns_lock()) il.unlock();
            handOverAccess();
            return;
        }
        std::vector<AccessWork> work = std::move(tlsWork);
        tlsWork.clear();
        tlsHaveWork = false;
        ++tlsBusDepth;
        if (!il.owns_lock()) il.lock();
        for (AccessWork &w : work) w.work();
        --tlsBusDepth;
    }
    if (tlsRaisedInBus) {
        tlsRaisedInBus = false;
        bool taken = takeRaisedHere(il, tlsRaisedVector);
        if (il.owns_lock()) il.unlock();
        if (!taken) announceRaised();
    }
    if (il.owns_lock()) il.unlock();
}

void finishAccess() {
    std::unique_lock<std::mutex> il(intMutex, std::defer_lock);
    finishAccess(il);
}

// The outermost interrupt unlock of a task's context: an access that ended inside the critical
// section gets the lock handed over for its end (the interrupt it raised is taken with no other
// context let in between, as the CPU takes it at the unlock), else the lock is given up.
void unlockInterrupts() {
    tlsIntDepth = 0;
    std::unique_lock<std::mutex> il(intMutex, std::adopt_lock);
    if (tlsAtUnlock) {
        tlsAtUnlock = false;
        finishAccess(il);
    }
}

}  // namespace

void accessAtUnlock(bool mayRun) {
    if (!tlsAtUnlock) return;
    tlsAtUnlock = false;
    if (mayRun)
        finishAccess();
    else
        handOverAccess();
}

void ensureStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        host::targetNanos();
        std::thread(interruptThread).detach();
    });
}

bool noteTickCounted(uint64_t ticks) {
    const int vector = tlsRunningVector;
    if (tlsTimerRoutine) tlsTimerAnnounced = true;
    ClockState &s = clockState();
    std::lock_guard<std::mutex> g(s.m);
    s.announced = ticks;
    if (vector < 0) return true;  // announced by hand, or by the CPU timer's routine
    if (s.vector != vector) return false;
    s.running = false;
    return true;
}

void learnClock() {
    const int vector = tlsRunningVector;
    ClockState &s = clockState();
    // A first tick of this source (a routine holds the interrupt lock, which comes before c.m).
    IntCtl &c = ctl();
    std::lock_guard<std::mutex> g(c.m);
    auto it = c.periodic.find(vector);
    if (it == c.periodic.end()) return;
    std::lock_guard<std::mutex> sg(s.m);
    s.vector = vector;
    s.nextDue = it->second.nextDue;
    s.period = it->second.period();
    s.pending = std::find(c.order.begin(), c.order.end(), vector) != c.order.end();
    s.running = false;
}

uint64_t clockTicksOverdue(uint64_t now) {
    ClockState &s = clockState();
    std::lock_guard<std::mutex> g(s.m);
    if (s.vector < 0) return s.deferredTicksDue(now);
    uint64_t n = (s.pending ? 1 : 0) + (s.running ? 1 : 0);
    if (now >= s.nextDue) {
        // As the source brings them: each one due by now, or a single one after a long stall.
        uint64_t behind = now - s.nextDue;
        n += behind > kMaxCatchUp * s.period ? 1 : behind / s.period + 1;
    }
    return n;
}

uint64_t clockTicksNow(uint64_t announced) {
    ClockState &s = clockState();
    if (!s.deferring.load()) return announced;
    const uint64_t now = host::targetNanos();
    std::lock_guard<std::mutex> g(s.m);
    return announced + s.deferredTicksDue(now);
}

bool tickDeferred(uint64_t tick) {
    ClockState &s = clockState();
    if (!s.deferring.load()) return false;
    std::lock_guard<std::mutex> g(s.m);
    return s.deferWake != 0 && tick < s.deferWake;
}

bool tickDeferralActive() {
    return clockState().deferring.load();
}

void timeScaleChanged() {
    std::lock_guard<std::mutex> g(ctl().m);
    wakeIntThread(ctl());
}

void interruptsChanged() {
    // On the interrupt thread itself (a routine's Compare write) it looks again after the routine.
    if (tlsIntThread) return;
    ensureStarted();
    std::lock_guard<std::mutex> g(ctl().m);
    wakeIntThread(ctl());
}

void contextInterruptsSet(bool enabled) {
    if (tlsIsr) return;  // an interrupt routine runs with interrupts off throughout
    if (!enabled) {
        if (tlsIntDepth++ == 0) intMutex.lock();
    } else if (tlsIntDepth > 0) {
        unlockInterrupts();
        kernelCallExit();
    }
}

}  // namespace host::detail

using namespace host::detail;

namespace host {

bool mayExcludeInterrupts() {
    return callerKind() == Caller::host && !tlsIntThread && !tlsInDeviceEvent && tlsIntDepth == 0 &&
           tlsExcluding == 0;
}

void lateInterruptThreadForTest(std::chrono::nanoseconds late) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(late).count();
    lateForTest.store(static_cast<int32_t>(std::clamp<int64_t>(us, 0, INT32_MAX)),
                      std::memory_order_relaxed);
}

void raiseInterrupt(int vector) {
    ensureStarted();
    IntCtl &c = ctl();
    std::lock_guard<std::mutex> g(c.m);
    pendVector(c, vector);
    // Raised by a routine that a task's access took on its own thread: taken after it there.
    if (tlsTakingHere) {
        tlsRaisedTaking = true;
        return;
    }
    // Raised inside a host thread's TakeRaisedHere scope: taken at its end.
    if (tlsTakeInScope) {
        tlsScopeVector = !tlsRaisedInScope || tlsScopeVector == vector ? vector : kSeveralRaised;
        tlsRaisedInScope = true;
        return;
    }
    // Raised by a task's own bus access: taken at the access's end.
    if (tlsBusDepth > 0 && callerKind() == Caller::task && tlsTask->hasToken.load()) {
        tlsRaisedVector = !tlsRaisedInBus || tlsRaisedVector == vector ? vector : kSeveralRaised;
        tlsRaisedInBus = true;
        return;
    }
    wakeIntThread(c);
}

TakeRaisedHere::TakeRaisedHere() {
    if (tlsTakeInScope || !mayExcludeInterrupts()) return;
    active_ = true;
    tlsTakeInScope = true;
    tlsRaisedInScope = false;
}

TakeRaisedHere::~TakeRaisedHere() {
    if (!active_) return;
    tlsTakeInScope = false;
    if (!std::exchange(tlsRaisedInScope, false)) return;
    bool taken = false;
    if (std::uncaught_exceptions() == 0) {
        std::unique_lock<std::mutex> il(intMutex);
        taken = takeRaisedHere(il, tlsScopeVector);
        if (il.owns_lock()) il.unlock();
    }
    if (!taken) announceRaised();
    // A task that a routine here readied while the CPU idled runs now, as after the interrupt, on
    // this thread's CPU, which it leaves for its next wait.
    wakeAfterInterrupt(true);
}

bool runAtAccessEnd(std::function<void()> work, std::function<void()> elsewhere) {
    if (tlsBusDepth == 0 || callerKind() != Caller::task || !tlsTask->hasToken.load()) return false;
    tlsWork.push_back(AccessWork{std::move(work), std::move(elsewhere)});
    tlsHaveWork = true;
    return true;
}

void BusAccess::leftUnended() {
    if (--tlsBusDepth == 0) handOverAccess();
}

void BusAccess::endWork() {
    // Inside a critical section it waits for the unlock.
    if (tlsIntDepth > 0)
        tlsAtUnlock = true;
    else
        finishAccess();
}

namespace {

// Sets `key`'s event to `at` with `fn` (swapped: `fn` returns what it replaced). With c.m held.
void setDeviceEvent(IntCtl &c, const void *key, uint64_t at, uint64_t mayLate,
                    std::function<void()> &fn) {
    DeviceEvent *slot = nullptr;
    for (DeviceEvent &e : c.deviceEvents) {
        if (e.key == key) {
            slot = &e;
            break;
        }
        if (slot == nullptr && e.at == kNoEvent && !e.fn) slot = &e;
    }
    if (slot == nullptr) slot = &c.deviceEvents.emplace_back();
    uint64_t was = slot->key == key ? slot->at : kNoEvent;
    uint64_t wasHold = slot->key == key ? slot->holdAt : kNoEvent;
    slot->key = key;
    // One that never falls due is none: its function goes (with what it holds) at once.
    if (at == kNoEvent) fn = nullptr;
    slot->at = at;
    slot->holdAt = at > kNoEvent - mayLate ? kNoEvent : at + mayLate;
    std::swap(slot->fn, fn);
    if (at < c.nextEventAt) {
        c.nextEventAt = at;
    } else if (was == c.nextEventAt && was != kNoEvent) {
        c.nextEventAt = kNoEvent;  // the earliest moved later
        for (const DeviceEvent &e : c.deviceEvents) c.nextEventAt = std::min(c.nextEventAt, e.at);
    }
    if (slot->holdAt < c.nextHoldAt) {
        c.nextHoldAt = slot->holdAt;
    } else if (wasHold == c.nextHoldAt && wasHold != kNoEvent) {
        c.nextHoldAt = kNoEvent;
        for (const DeviceEvent &e : c.deviceEvents) c.nextHoldAt = std::min(c.nextHoldAt, e.holdAt);
    }
    publishEventLimit(c);
}

}  // namespace

void deviceEventAt(const void *key, uint64_t at, std::function<void()> fn, uint64_t mayLate) {
    ensureStarted();
    IntCtl &c = ctl();
    std::unique_lock<std::mutex> lk(c.m);
    setDeviceEvent(c, key, at, mayLate, fn);
    // An event later than the interrupt thread's wake-up is seen then; one while it is awake
    // before it sleeps.
    wakeIntThread(c, at);
    lk.unlock();
    // `fn` now holds the replaced function: it goes without c.m.
}

void deviceEventCancel(const void *key) {
    IntCtl &c = ctl();
    std::unique_lock<std::mutex> lk(c.m);
    if (!tlsInDeviceEvent) c.doneCv.wait(lk, [&] { return c.eventsInFlight == 0; });
    std::function<void()> fn;
    setDeviceEvent(c, key, kNoEvent, 0, fn);
    lk.unlock();
}

void periodicInterrupt(int vector, int perSecond) {
    ensureStarted();
    IntCtl &c = ctl();
    std::lock_guard<std::mutex> g(c.m);
    if (perSecond <= 0) {
        c.periodic.erase(vector);
        ClockState &s = clockState();
        std::lock_guard<std::mutex> cg(s.m);
        if (s.vector == vector) {
            s.vector = -1;
            s.nextDue = UINT64_MAX;
            s.pending = false;
            s.running = false;
        }
    } else {
        Periodic &p = c.periodic[vector];
        p.perSecond = perSecond;
        p.nextDue = host::targetNanos() + p.period();
        noteClockDue(vector, p.nextDue, p.period());
    }
    wakeIntThread(c);
}

bool interruptWorkDue() {
    IntCtl &c = ctl();
    std::lock_guard<std::mutex> g(c.m);
    uint64_t now = host::targetNanos();
    if (c.nextEventAt <= now || c.eventsInFlight > 0 || !c.order.empty() || !c.jobs.empty())
        return true;
    for (const auto &[vec, p] : c.periodic)
        if (p.nextDue <= now) return true;
    return false;
}

bool interruptHeldOff() {
    return heldOff.load();
}

void runAtInterruptLevel(const std::function<void()> &fn) {
    if (tlsIsr) {
        fn();
        return;
    }
    if (tlsIntDepth > 0) {
        std::fprintf(stderr, "kernel: runAtInterruptLevel with interrupts locked\n");
        std::abort();
    }
    ensureStarted();
    IntCtl &c = ctl();
    Job job{&fn};
    std::unique_lock<std::mutex> lk(c.m);
    c.jobs.push_back(&job);
    wakeIntThread(c);
    c.doneCv.wait(lk, [&] { return job.done; });
}

}  // namespace host

int intLock() {
    int key = static_cast<int>(cpuStatusOfContext());
    if (tlsIntDepth++ == 0) intMutex.lock();
    return key;
}

void intUnlock(int key) {
    // Only the key of the outermost lock carries IE; an interrupt routine never gets one.
    if (!(static_cast<uint32_t>(key) & SR_IE) || tlsIsr || tlsIntDepth == 0) return;
    unlockInterrupts();
    kernelCallExit();
}

STATUS intPrioTableSet(const PRIO_TABLE *table, int size) {
    if (size < 0 || (table == nullptr && size > 0)) return ERROR;
    {
        std::lock_guard<std::mutex> g(ctl().m);
        ctl().prio.assign(table, table + size);
    }
    interruptsChanged();
    return OK;
}

BOOL intContext() {
    return (tlsIsr && ctl().nesting > 0) ? TRUE : FALSE;
}

int intCount() {
    return tlsIsr ? ctl().nesting : 0;
}

STATUS intConnect(int vector, VOIDFUNCPTR routine, intptr_t parameter) {
    if (vector < 0 || routine == nullptr) return ERROR;
    ensureStarted();
    std::lock_guard<std::mutex> g(ctl().m);
    ctl().vectors[vector] = Vector{routine, parameter};
    wakeIntThread(ctl());  // a line waiting for its routine
    return OK;
}

STATUS intHandlerGet(int vector, VOIDFUNCPTR *routine, intptr_t *parameter) {
    std::lock_guard<std::mutex> g(ctl().m);
    auto it = ctl().vectors.find(vector);
    if (it == ctl().vectors.end() || it->second.routine == nullptr) return ERROR;
    if (routine) *routine = it->second.routine;
    if (parameter) *parameter = it->second.parameter;
    return OK;
}

STATUS intDisconnect(int vector) {
    std::lock_guard<std::mutex> g(ctl().m);
    return ctl().vectors.erase(vector) ? OK : ERROR;
}
