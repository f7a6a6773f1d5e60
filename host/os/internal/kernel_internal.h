// Inside of the simulated kernel, shared by kernel*.cpp and clib_core.cpp only.
//
// One kernel lock (Kernel::m) guards every task, queue and object. One run token (Kernel::current)
// says which task may run target code; only the holder passes it on (when it blocks, yields, is
// preempted or ends), except that an idle token is handed out by whoever makes a task ready. The
// interrupt lock (intMutex) is taken before the kernel lock, never after it.
//
// A task whose short timed wait leaves the CPU idle waits for the token on its own thread,
// spinning, instead of sleeping on its condition variable: the sleep and the wake-up of a host
// thread cost more host time than a tick at a high time scale, and a poll of one-tick waits would
// spend it on every pass. Meanwhile it takes the interrupts that fall due itself, as the idle CPU
// would, so that a busy host need not run two threads at once for the wait to end.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"

namespace host::detail {

struct Task;
using TaskList = std::list<Task *>;

// Why a blocked task was made ready again.
enum class Wake { none, ok, timeout, deleted, interrupted };

// Tasks pended on one object, in arrival order; a priority queue picks the most urgent at removal.
struct WaitQ {
    TaskList tasks;
    bool byPriority = false;
};

// Unwinds a task's thread to its entry trampoline (deletion, exit, a fatal default signal).
struct TaskUnwind {};

constexpr int kSignals = 32;  // signal numbers 1..31
// The pending bit of POSIX timer expiries (no signal number uses it, no mask holds it).
constexpr uint32_t kTimerBit = uint32_t(1) << 31;

struct Task {
    TASK_ID id = 0;
    uint32_t order = 0;
    std::string name;
    int basePriority = 0;
    int priority = 0;  // effective: the base, raised by inheritance
    int options = 0;
    int stackSize = 0;
    size_t stackCharge = 0;
    // Stack figures of the task's own thread: its frame at entry, and the depth below it seen at
    // kernel calls and bus accesses (the last one and the deepest).
    uintptr_t stackBase = 0;
    std::atomic<uint32_t> stackCur{0};
    std::atomic<uint32_t> stackHigh{0};
    // Return addresses of the task's thread when it took its last exception (its stack trace).
    std::vector<void *> excTrace;
    FUNCPTR entry = nullptr;
    intptr_t args[10] = {};
    bool adopted = false;  // a host thread made a task (tests); never deleted by the kernel
    // The task's host thread (its kernel thread id) once it has started; 0 for an adopted one.
    std::atomic<int> hostTid{0};
    // Its wake-up was placed on the host CPU of the thread that handed it the token (a reading
    // thread's scope, wakeAfterInterrupt): it takes the process's CPUs again once it runs.
    std::atomic<bool> wakePlaced{false};
    // Asleep on its condition variable in waitToken (off every CPU): only then is its wake-up
    // placed, as moving a running thread costs the host more than the wake-up saves.
    std::atomic<bool> sleeping{false};

    std::condition_variable cv;
    // Kernel::current == this, for a waiter spinning without the lock; on a cache line of its
    // own, so that the spinning does not slow the thread that hands the token over.
    alignas(64) std::atomic<bool> hasToken{false};
    char hasTokenLine[63] = {};
    unsigned state = 0;        // TASK_PEND | TASK_DELAY | TASK_SUSPEND
    bool hostBlocked = false;  // inside blockingHostCall: off the CPU, shown as pended
    bool inReady = false;
    TaskList::iterator readyIt;
    TaskList readyNode;  // its ready-queue node while out of the queue: moved, never reallocated
    WaitQ *pendQ = nullptr;
    TaskList::iterator pendIt;
    semaphore *pendMutex = nullptr;  // the mutex it waits for (priority inheritance)
    bool inTimed = false;
    std::multimap<uint64_t, Task *>::iterator timedIt;
    std::multimap<uint64_t, Task *>::node_type timedNode;  // kept for the next timed wait
    Wake wake = Wake::none;

    // Message transfer while pended on a queue.
    char *rxBuf = nullptr;
    unsigned rxMax = 0;
    int rxLen = 0;
    const char *txBuf = nullptr;
    unsigned txLen = 0;
    int txPri = 0;

    std::vector<semaphore *> heldMutexes;
    int safeCount = 0;  // taskSafe nesting plus delete-safe mutexes held
    WaitQ safeWaiters;  // deleters waiting for the task to become unsafe
    bool beingDeleted = false;
    bool removed = false;  // out of the task table: a zombie whose thread only unwinds
    bool exiting = false;  // its own end is running (delete hooks)
    std::atomic<bool> deleted{false};
    bool exitPending = false;  // a fatal default signal arrived while safe

    std::atomic<uint32_t> sigPending{0};  // changed under the kernel lock, peeked without it
    uint32_t sigMask = 0;                 // changed only by the task itself
    std::array<vx::sighandler_t, kSignals> handlers{};
    std::deque<void *> timersDue;      // expired POSIX timers whose routine runs on this task
    std::atomic<int> standInDepth{0};  // changed by the task itself, looked at by a deleter
    // A deleter waits in safeWaiters for the task to leave its outermost stand-in call (or to
    // pend, or to go off the CPU into a host call): changed under the kernel lock, peeked
    // without it by the task leaving a stand-in call.
    std::atomic<bool> standInDeleteWait{false};
    int savedIntDepth = 0;
    int noUnwindDepth = 0;  // inside a NoUnwindScope: deletion waits for a later kernel call
};

struct Kernel {
    std::mutex m;
    Task *current = nullptr;
    // `current` as an interrupt routine on a thread of no task (the interrupt thread, or a host
    // thread taking what it raised) made it: it runs once the routine has ended
    // (wakeAfterInterrupt). Changed under the lock, set only by a routine (which holds the
    // interrupt lock), so that the thread that ran it may look for one without the lock.
    std::atomic<Task *> wakeAfterInterrupt{nullptr};
    std::atomic<int> wakesInFlight{0};  // wakeAfterInterrupt's notifies under way, without the lock
    std::array<TaskList, 256> ready;
    std::map<TASK_ID, Task *> tasks;  // live tasks; ids grow with creation order
    std::multimap<uint64_t, Task *> timed;
    uint64_t ticks = 0;                // ticks announced since start: what timeouts count
    uint32_t tickBias = 0;             // tickGet() = the clock's ticks + tickBias (tickSet)
    // The most ticks a look at the count (tickGet, a wait that begins) took as gone, announced or
    // slept past by the interrupt thread and due by target time: no later look counts fewer.
    uint64_t ticksSeen = 0;
    // ticksSeen is ahead of ticks: tickGet looks under the lock.
    std::atomic<bool> seenAhead{false};
    std::atomic<uint32_t> tickNow{0};  // max(ticks, ticksSeen) + tickBias, read without the lock
    std::atomic<bool> reschedNeeded{false};
    // Host time a tick took lately: about how long a wait of N ticks takes on this host.
    int64_t hostNanosPerTick = 1000000000;
    std::chrono::steady_clock::time_point lastTickHost{};  // at the last measured tick
    std::atomic<bool> idleSpin{true};  // short idle waits spin (host::setIdleSpin)
    std::atomic<bool> idleSkip{false};  // idle waits pass at once (host::setIdleSkip)
    uint32_t nextOrder = 1;
    unsigned nextNameNum = 1;
    // The spawned tasks whose threads still run (a shutdown waits for them, and names those it
    // leaves behind).
    std::set<Task *> threads;
    std::condition_variable threadsCv;
    std::vector<EXC_HOOK> excHooks;
    std::vector<TASK_HOOK> deleteHooks;
    bool initActive = false;
    bool shutdownRequested = false;
    std::condition_variable shutdownCv;
};

// The kernel, made at the first call; after it a look-up costs one load.
extern constinit std::atomic<Kernel *> kernelMade;
Kernel &makeKernel();
inline Kernel &K() {
    Kernel *k = kernelMade.load(std::memory_order_acquire);
    return k != nullptr ? *k : makeKernel();
}
// The kernel where it is known to be made: a task or a kernel object exists.
inline Kernel &madeK() {
    return *kernelMade.load(std::memory_order_acquire);
}
void ensureStarted();     // the interrupt thread
void timeScaleChanged();  // periodic interrupts follow a new time scale
// *cpuBound (where given) is set when the CPU time holds target time back for it.
std::chrono::steady_clock::time_point hostTimeOfTarget(uint64_t targetNanos,
                                                       bool *cpuBound = nullptr);
// Wakes the models' waits on target time (host::TargetTimeWait) for a moment up to `reached`: the
// time base changed so that such a moment may come sooner in host time (UINT64_MAX: any moment),
// or target time jumped on to `reached` (kTargetNow: target time now, looked at only where a wait
// exists). Without the kernel's locks or a model's.
constexpr uint64_t kTargetNow = UINT64_MAX - 1;
void wakeTargetTimeWaits(uint64_t reached = UINT64_MAX);
// The target time of the earliest device event not yet run (UINT64_MAX: none): the clock does not
// pass it before it has run. With the interrupt controller's lock held.
void setDeviceEventLimit(uint64_t at);
// host::targetNanos() and the host time it was read at, from one read of the clock.
uint64_t targetNanosWithHost(std::chrono::steady_clock::time_point *hostNow);
// Stops every spawned task but the caller (shutdown).
void stopAllTasks();
// Queues a signal for a task (kill): a pended or delayed task with it unblocked wakes with EINTR.
int signalSend(TASK_ID tid, int signo);
// POSIX timers (timers.cpp): at each tick the expiries due by target time now, signalled to their
// tasks; the routines of a task's signalled expiries, run on its thread. Both without the lock.
void timersTick();
void runDueTimers(Task *t);

// Constant-initialised, so that other files read them directly (no TLS wrapper call).
extern constinit thread_local Task *tlsTask;
extern constinit thread_local int tlsIntDepth;  // interrupt-lock nesting of this thread
extern constinit thread_local bool tlsIsr;      // this is the interrupt thread
extern std::mutex intMutex;                     // held while interrupts are locked or an ISR runs
extern thread_local int tlsExcluding;           // excludeInterrupts calls of this host thread

// Who is calling.
enum class Caller { task, isr, host, zombie };
inline Caller callerKind() {
    if (tlsIsr) return Caller::isr;
    Task *t = tlsTask;
    if (t == nullptr) return Caller::host;
    if (t->exiting || t->deleted.load()) return Caller::zombie;  // deleted is set with removed
    return Caller::task;
}

// Scheduler, all with K().m held.
Task *readyHead();
void readyInsert(Task *t, bool atHead);
void readyRemove(Task *t);
bool runnable(const Task *t);
void switchTo(Task *t);
// A task whose wake-up was placed on the handing thread's CPU takes the process's CPUs again (on
// its own thread, once it has the token; with K().m held).
void unplaceWake(Task *self);
// On the interrupt thread once an interrupt routine has ended and the interrupt lock is free: the
// task that the routine gave the token to goes on (switchTo leaves it waiting until then), so it
// never runs beside the routine, and its thread does not wake only to wait for the interrupt
// lock. Without the kernel lock.
// `placeHere`: the calling thread leaves its CPU next (a reading thread's scope), so the task wakes
// on it (placeWake).
void wakeAfterInterrupt(bool placeHere = false);
void reschedule();
// Ends a pend or delay of `t`: out of its wait and timer queues, ready unless suspended.
void makeReady(Task *t, Wake why);
// Blocks the current task `self` (on `q` when given) for at most `timeoutTicks` (negative: no
// limit) with the state bits given; returns why it woke. Throws TaskUnwind when deleted.
Wake block(std::unique_lock<std::mutex> &lk, Task *self, WaitQ *q, int timeoutTicks,
           unsigned stateBits);
// Waits until `self` holds the token again (re-taking its interrupt lock); throws when deleted.
void waitToken(std::unique_lock<std::mutex> &lk, Task *self);
// Hands the CPU to a more urgent ready task and waits for it to come back.
void preemptCheck(std::unique_lock<std::mutex> &lk, Task *self);
Task *waitQTake(WaitQ &q);  // removes and returns the next waiter (or null)
void updatePriority(Task *t);
// One level of deletion safety less; the deleters waiting for the last level go on.
void safeReleaseWake(Task *t);
// Wakes a deleter waiting for the task to reach a point where its delete hooks may run (under
// the kernel lock).
void standInDeleteRelease(Task *t);
inline void safeRelease(Task *t) {
    if (t->safeCount > 0 && --t->safeCount == 0 && !t->safeWaiters.tasks.empty())
        safeReleaseWake(t);
}
Task *findTask(TASK_ID tid);  // live tasks only; 0 is the caller

// The depth of the task's own stack below its entry frame, at this call (a kernel call, a bus
// access, a block).
inline void noteStack(Task *t) {
    if (t->stackBase == 0) return;
    uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uint32_t used = sp < t->stackBase ? uint32_t(t->stackBase - sp) : 0;
    t->stackCur.store(used, std::memory_order_relaxed);
    if (used > t->stackHigh.load(std::memory_order_relaxed))
        t->stackHigh.store(used, std::memory_order_relaxed);
}

// The end of every kernel call made by a task: preemption, deletion, then (when no stand-in call
// is in progress and interrupts are not locked) delivery of pending signals. Mostly there is
// nothing to do, which is seen inline; the work is out of line.
void kernelCallExitWork(Task *t);
// The same for a caller known to be a task (callerKind() == Caller::task) that is still one.
inline void taskCallExit(Task *t) {
    if (!t->deleted.load() && !madeK().reschedNeeded.load() &&
        (t->standInDepth > 0 || ((t->sigPending.load() & ~t->sigMask) == 0 && !t->exitPending))) {
        noteStack(t);
        return;
    }
    kernelCallExitWork(t);
}
inline void kernelCallExit() {
    Task *t = tlsTask;
    if (t == nullptr || tlsIsr || t->exiting) return;
    taskCallExit(t);
}

// The simulated CPU (cpu.cpp) as the interrupt thread sees it. cpuPendingLines moves the timer to
// `now` and returns the Cause lines that are pending and unmasked (bit 0 = Cause bit 8); it sets
// *deadline to the target time of the next timer match (UINT64_MAX for none).
uint32_t cpuPendingLines(uint64_t now, uint64_t *deadline);
// The same lines without the timer (the device and software lines), the timer left as it is.
uint32_t cpuPendingDeviceLines();
// The lines pending at target time *now, which is read into it (once: *haveNow) only where the
// answer depends on it, the timer's line enabled and not yet pending; else the timer is left as it
// is, to be moved by the interrupt thread's next look.
uint32_t cpuPendingLinesLooking(uint64_t *now, bool *haveNow);
// No line pending and unmasked, and the timer's line off or already pending (nothing it can
// bring as time passes); without a lock.
bool cpuLinesQuiet();
// Target time of the timer's next match (UINT64_MAX for none), the timer left as it is.
uint64_t cpuTimerMatch();
// Compare, while the timer's line is pending from its match (not from a Compare written behind
// Count); else false.
bool cpuTimerLatched(uint32_t *compare);
// Compare, where the timer's line is not pending and Count runs (its next match); else false.
bool cpuTimerNext(uint32_t *compare);
uint32_t cpuCountAt(uint64_t now);           // Count at target time `now`
uint64_t cpuNanosOfCounts(uint64_t counts);  // target time that Count takes to count `counts`
// Changes of the timer other than its matches (Count or Compare written, rate, hold, reset).
uint32_t cpuTimerEpoch();
void cpuNoteInterrupt(int ipBit);
uint32_t cpuStatusOfContext();  // Status as the running context reads it (IE its own)
// An interrupt routine run on a task's thread is a context of its own: the task's last look at
// Count (which a later Compare write is judged against) is not the routine's. Forget returns it;
// restore puts it back.
bool cpuCountLookForget();
void cpuCountLookRestore(bool saw);
// kernel_int.cpp: the interrupt thread looks again (a line, the mask or the timer changed), and
// the interrupt enable of the running context is set or cleared.
void interruptsChanged();
void contextInterruptsSet(bool enabled);
// For a task that idles the CPU in a wait (kernel.cpp): the interrupt due now (a CPU line, else a
// raised vector), run at interrupt level on the calling thread as the one CPU takes it while idle,
// so that the wait does not hang on the interrupt thread getting the host's CPU. False when none
// is due. With `devicesOnly` the timer and the periodic sources are left to the interrupt thread:
// a tick taken so would end the caller's own wait early when the ticks have fallen behind target
// time (a busy host), before a device could answer.
bool takeInterruptWhileIdle(bool devicesOnly = false);
// Around such a task's spin for the token (kernel.cpp): meanwhile the interrupt thread leaves the
// due interrupts to it, and a spin that ends without the token wakes that thread again.
void idleTakerBegin();
void idleTakerEnd(bool gotToken);
// With host::setIdleSkip on, for a task whose wait leaves the CPU idle (kernel.cpp): the clock's
// next tick taken at once on the calling thread at interrupt level, target time moved on to it
// first, when nothing can come before it (no raised vector, job, device event or CPU line, and
// the clock the one periodic source). False, nothing done, otherwise. Without K().m.
bool takeNextTickAtOnce();
// Moves target time on to `at` where it is earlier (and not held), without waking the interrupt
// thread: for the tick taken at once, which leaves that thread nothing to do sooner. Returns
// target time as it was.
uint64_t targetTimeOnTo(uint64_t at);
// The clock's ticks that are due by target time `now` and not yet announced (a periodic source's
// on a late interrupt thread; the CPU timer's that the thread sleeps past): a timed wait that
// begins now counts them as gone. tickAnnounce tells the interrupt level which periodic source is
// the clock.
uint64_t clockTicksOverdue(uint64_t now);
// With K().m held: `announced` (K().ticks) and the CPU timer's ticks due by target time now that
// the interrupt thread sleeps past.
uint64_t clockTicksNow(uint64_t announced);
// With K().m held: the ticks tickGet counts before the bias (K().ticksSeen brought up to now).
uint64_t lookAtTicks(Kernel &k);
// With K().m held, as the tick is counted (`ticks`, K().ticks now): the clock's tick taken to run
// is announced, so that a wait reading the count meanwhile counts it once. False for a tick that
// a raised vector's routine announced, the vector not being the clock: learnClock, without K().m,
// makes it the clock if it is a periodic source.
bool noteTickCounted(uint64_t ticks);
void learnClock();
// While the CPU idles, the interrupt thread sleeps past the CPU timer's ticks at which nothing is
// due (kernel_int.cpp); they come back to back when it wakes, counted meanwhile by
// clockTicksOverdue. With K().m held: whether tick number `tick` (K().ticks counting) is one it
// sleeps past, so that a wait ending at it must wake the thread.
bool tickDeferred(uint64_t tick);
bool tickDeferralActive();  // it sleeps past some (a look without a lock)
// With K().m held: the earliest expiry of an armed POSIX timer (UINT64_MAX: none).
uint64_t timersEarliest();

// What a task's own bus access left with interrupts locked (raised vectors, device work) waits
// for the lock's end on the task's thread: done there once the lock is given up (`mayRun`), or
// handed to the interrupt and model threads where the task gives it up otherwise (it blocks, ends
// or halts).
void accessAtUnlock(bool mayRun);

// Semaphores and queues (kernel_sem.cpp), with K().m held.
void releaseMutexesOf(Task *t);

// The system memory pool (clib_core.cpp).
bool poolCharge(size_t bytes);
void poolRefund(size_t bytes);

void setErrno(int code);

}  // namespace host::detail

struct semaphore {
    enum Kind { binary, mutex, counting };
    Kind kind = binary;
    int options = 0;
    int count = 0;
    host::detail::Task *owner = nullptr;
    int recursion = 0;
    host::detail::WaitQ q;
};

struct msg_q {
    int maxMsgs = 0;
    unsigned maxLen = 0;
    int options = 0;
    size_t charge = 0;
    std::deque<std::vector<char>> msgs;
    host::detail::WaitQ receivers;
    host::detail::WaitQ senders;
};
