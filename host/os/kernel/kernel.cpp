// The simulated kernel: tasks as host threads under one run token, the ready queue, blocking and
// wake-up, deletion, signals delivery, ticks, target time, exception hooks and the kernel start.
#include <atomic>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <exception>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>

#include "host/os/internal/host_cpu.h"
#include "host/os/internal/kernel_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define QEL_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_LEAK_CHECKED 1
#endif
#endif
#ifdef QEL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace host::detail {

constinit thread_local Task *tlsTask = nullptr;

namespace {

// The kernel lock passes between a polling task and the interrupt thread at every tick; a lock
// that spins a little before it sleeps saves both threads a sleep and a wake-up each time.
void spinBeforeSleeping(std::mutex &m) {
#if defined(__GLIBC__)
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_destroy(m.native_handle());
    pthread_mutex_init(m.native_handle(), &attr);
    pthread_mutexattr_destroy(&attr);
#else
    (void)m;
#endif
}

}  // namespace

constinit std::atomic<Kernel *> kernelMade{nullptr};

namespace {

// The process's host CPUs, read before any task's thread is placed; placing is off where they are
// unknown or one.
cpu_set_t processCpus;
bool placesWakes = false;

void readProcessCpus() {
    CPU_ZERO(&processCpus);
    placesWakes = ::sched_getaffinity(0, sizeof processCpus, &processCpus) == 0 &&
                  CPU_COUNT(&processCpus) > 1;
}

}  // namespace

Kernel &makeKernel() {
    // Never destroyed: task threads may outlive static destruction at process exit.
    static Kernel *kernel = [] {
        readProcessCpus();
        auto *k = new Kernel;
        spinBeforeSleeping(k->m);
        kernelMade.store(k, std::memory_order_release);
        return k;
    }();
    return *kernel;
}

void setErrno(int code) {
    errno = code;
}

namespace {

constexpr TASK_ID kFirstTaskId = 0x10000;
constexpr size_t kTraceFrames = 32;  // frames kept of a task's exception
// Long enough for a loaded host, which can keep a thread off the CPU for seconds.
constexpr auto kShutdownGrace = std::chrono::seconds(10);
// The longest host time a task spins for the token while the CPU is idle: a little more than the
// sleep and wake-up of a host thread cost.
constexpr int64_t kIdleSpinNanos = 200000;
// The most passes of any spin for the token (each sixteenth a host yield), then the task sleeps.
constexpr unsigned kSpinPassesMost = 4096;
// The longest host time a preempted task spins for the token to come back: about what a short
// run of the more urgent task (a callback, a hand-off to a helper task and back) costs.
constexpr int64_t kHandBackSpinNanos = 50000;
// Ticks over which the host time of a tick is measured.
constexpr int64_t kTicksMeasured = 16;

// Ready queue: one FIFO per priority and a bitmap of the non-empty ones.
std::array<uint64_t, 4> readyBits{};

void readyMark(int pri) {
    readyBits[pri / 64] |= uint64_t(1) << (pri % 64);
}
void readyUnmark(int pri) {
    readyBits[pri / 64] &= ~(uint64_t(1) << (pri % 64));
}

}  // namespace

bool runnable(const Task *t) {
    return t->state == 0 && !t->hostBlocked && !t->removed && !t->deleted.load();
}

Task *readyHead() {
    for (int w = 0; w < 4; ++w) {
        if (readyBits[w] != 0) {
            int pri = w * 64 + std::countr_zero(readyBits[w]);
            return K().ready[pri].front();
        }
    }
    return nullptr;
}

void readyInsert(Task *t, bool atHead) {
    if (t->inReady) return;
    TaskList &l = K().ready[t->priority];
    if (t->readyNode.empty()) t->readyNode.push_back(t);
    t->readyIt = t->readyNode.begin();
    l.splice(atHead ? l.begin() : l.end(), t->readyNode, t->readyIt);
    t->inReady = true;
    readyMark(t->priority);
}

void readyRemove(Task *t) {
    if (!t->inReady) return;
    TaskList &l = K().ready[t->priority];
    t->readyNode.splice(t->readyNode.end(), l, t->readyIt);
    t->inReady = false;
    if (l.empty()) readyUnmark(t->priority);
}

// Counts the changes between a busy CPU (a spawned task holds the token) and an idle one (no task
// holds it, or an adopted host thread does: a test's code, whose host waits are no firmware's):
// odd while busy. Target time reads it to know whether the CPU has stayed busy since it last
// looked at the CPU time.
constinit std::atomic<uint32_t> cpuBusyEpoch{0};

namespace {
bool runsFirmware(const Task *t) {
    return t != nullptr && !t->adopted;
}
}  // namespace

namespace {

// The task that a host thread's routine handed the token wakes on that thread's host CPU, which
// the thread leaves next (a reading thread going back to its wait): the hand-off then costs a
// switch on one CPU instead of the wake-up of an idle one, which under a hypervisor whose idle
// CPUs halt takes tens of microseconds. Once it runs the task takes the process's CPUs again, so
// that the host balances it as any other thread. Only the host's placement changes; which task
// runs when stays as it was.
void placeWake(Task *t) {
    if (!placesWakes || !t->sleeping.load(std::memory_order_relaxed) ||
        t->wakePlaced.load(std::memory_order_relaxed))
        return;
    const int tid = t->hostTid.load(std::memory_order_relaxed);
    const int cpu = ::sched_getcpu();
    if (tid == 0 || cpu < 0 || !CPU_ISSET(cpu, &processCpus)) return;
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(cpu, &here);
    if (::sched_setaffinity(tid, sizeof here, &here) == 0) t->wakePlaced.store(true);
}

}  // namespace

void unplaceWake(Task *self) {
    if (self->wakePlaced.load(std::memory_order_relaxed) && self->wakePlaced.exchange(false))
        (void)::sched_setaffinity(0, sizeof processCpus, &processCpus);
}

void switchTo(Task *t) {
    Kernel &k = K();
    if (runsFirmware(t) != runsFirmware(k.current))
        cpuBusyEpoch.store(cpuBusyEpoch.load(std::memory_order_relaxed) + 1,
                           std::memory_order_release);
    if (k.current) k.current->hasToken.store(false);
    k.current = t;
    k.wakeAfterInterrupt.store(nullptr, std::memory_order_relaxed);
    if (t == nullptr) return;
    if (tlsIsr && tlsTask == nullptr && tlsIntDepth > 0) {
        // Given by an interrupt routine on a thread of no task (the interrupt thread's): the task
        // goes on once the routine has ended, as the CPU returns to it from the interrupt
        // (wakeAfterInterrupt).
        k.wakeAfterInterrupt.store(t, std::memory_order_relaxed);
        return;
    }
    t->hasToken.store(true);
    t->cv.notify_all();
}

void wakeAfterInterrupt(bool placeHere) {
    Kernel &k = K();
    // Mostly the routine readied no task: seen without the kernel lock.
    if (k.wakeAfterInterrupt.load(std::memory_order_relaxed) == nullptr) return;
    Task *t;
    {
        std::lock_guard<std::mutex> g(k.m);
        t = k.wakeAfterInterrupt.load(std::memory_order_relaxed);
        if (t == nullptr) return;
        k.wakeAfterInterrupt.store(nullptr, std::memory_order_relaxed);
        t->hasToken.store(true);
        k.wakesInFlight.fetch_add(1);
        if (placeHere) placeWake(t);
    }
    // Outside the kernel lock, so that the woken thread does not at once wait for it (and the
    // interrupt thread for the host to run the woken one first). The task's thread does not end
    // meanwhile: its end waits for wakes in flight.
    t->cv.notify_all();
    k.wakesInFlight.fetch_sub(1);
}

void reschedule() {
    Kernel &k = K();
    Task *best = readyHead();
    if (k.current == nullptr) {
        switchTo(best);
        return;
    }
    if (!runnable(k.current) || (best && best->priority < k.current->priority))
        k.reschedNeeded.store(true);
}

Task *waitQTake(WaitQ &q) {
    if (q.tasks.empty()) return nullptr;
    auto pick = q.tasks.begin();
    if (q.byPriority) {
        for (auto it = q.tasks.begin(); it != q.tasks.end(); ++it)
            if ((*it)->priority < (*pick)->priority) pick = it;
    }
    Task *t = *pick;
    q.tasks.erase(pick);
    t->pendQ = nullptr;
    return t;
}

namespace {

void pendRemove(Task *t) {
    if (t->pendQ) {
        t->pendQ->tasks.erase(t->pendIt);
        t->pendQ = nullptr;
    }
    if (semaphore *m = t->pendMutex) {
        t->pendMutex = nullptr;
        if (m->owner) updatePriority(m->owner);
    }
}

void timedRemove(Task *t) {
    if (t->inTimed) {
        t->timedNode = K().timed.extract(t->timedIt);
        t->inTimed = false;
    }
}

void setEffectivePriority(Task *t, int pri) {
    if (t->priority == pri) return;
    bool wasReady = t->inReady;
    readyRemove(t);
    t->priority = pri;
    if (wasReady) readyInsert(t, false);
    reschedule();
}

int inheritedPriority(const Task *t) {
    int pri = t->basePriority;
    for (const semaphore *m : t->heldMutexes) {
        if (!(m->options & SEM_INVERSION_SAFE)) continue;
        for (const Task *w : m->q.tasks) pri = std::min(pri, w->priority);
    }
    return pri;
}

// Interrupts are enabled while a task is switched out: its interrupt lock is given up and taken
// again when it runs.
void releaseIntLock(Task *self) {
    if (tlsIntDepth > 0) {
        self->savedIntDepth = tlsIntDepth;
        tlsIntDepth = 0;
        intMutex.unlock();
        accessAtUnlock(false);
    }
}

[[noreturn]] void unwind() {
    throw TaskUnwind{};
}

// Where an exception could not leave the frame (a destructor, one already unwinding), a deleted
// task goes on as a zombie and unwinds at a later kernel call.
bool mayUnwind(const Task *t) {
    return t->noUnwindDepth == 0 && std::uncaught_exceptions() == 0;
}

}  // namespace

void updatePriority(Task *t) {
    // Walk the chain of owners: a raised owner that itself waits for an inversion-safe mutex
    // raises that mutex's owner in turn.
    for (int hops = 0; t != nullptr && hops < 64; ++hops) {
        int pri = inheritedPriority(t);
        if (pri == t->priority) return;
        setEffectivePriority(t, pri);
        semaphore *m = t->pendMutex;
        if (m == nullptr || !(m->options & SEM_INVERSION_SAFE)) return;
        t = m->owner;
    }
}

void makeReady(Task *t, Wake why) {
    pendRemove(t);
    timedRemove(t);
    t->state &= ~unsigned(TASK_PEND | TASK_DELAY);
    t->wake = why;
    if (runnable(t)) readyInsert(t, false);
    reschedule();
}

void waitToken(std::unique_lock<std::mutex> &lk, Task *self) {
    Kernel &k = K();
    for (;;) {
        while ((k.current != self || k.wakeAfterInterrupt == self) && !self->deleted.load()) {
            self->sleeping.store(true);
            self->cv.wait(lk);
            self->sleeping.store(false);
        }
        unplaceWake(self);
        if (self->deleted.load()) {
            // Deleted between its last check and blocking: out of the queues it waited in.
            pendRemove(self);
            timedRemove(self);
            self->savedIntDepth = 0;
            if (mayUnwind(self)) unwind();
            if (self->wake == Wake::none) self->wake = Wake::deleted;
            return;
        }
        if (self->savedIntDepth == 0) return;
        int depth = self->savedIntDepth;
        self->savedIntDepth = 0;
        lk.unlock();
        intMutex.lock();
        tlsIntDepth = depth;
        lk.lock();
        // An interrupt taken before the lock came back may have readied a more urgent task: it
        // runs first, as it would on the return from that interrupt.
        Task *best = readyHead();
        if (best == nullptr || best == self || best->priority >= self->priority) return;
        releaseIntLock(self);
        switchTo(best);
    }
}

namespace {

// One pass of a spin: a pause where the processor has one; now and then a yield of the host
// thread, so that on a loaded host the threads that end the wait get to run.
void relax(unsigned pass) {
    if (pass % 16 == 0) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A timed wait with the CPU idle that should end within the spin time: its ticks come that fast.
bool spinsForToken(const Kernel &k, int timeoutTicks) {
    return timeoutTicks > 0 && k.current == nullptr && k.idleSpin.load() &&
           int64_t(timeoutTicks) * k.hostNanosPerTick <= kIdleSpinNanos;
}

// The passes of spinForToken, without the kernel lock.
void spinPasses(Task *self, int64_t nanos, bool idle) {
    // Ended however the spin ends (a routine taken here may unwind the thread).
    struct IdleTaker {
        Task *self;
        bool on;
        IdleTaker(Task *t, bool idle) : self(t), on(idle) {
            if (on) idleTakerBegin();
        }
        ~IdleTaker() {
            if (on) idleTakerEnd(self->hasToken.load());
        }
    } taker(self, idle);
    std::chrono::steady_clock::time_point giveUp{};
    for (unsigned pass = 1; !self->hasToken.load(); ++pass) {
        // Ended by time, whatever the passes do meanwhile (interrupts taken here, yields that a
        // loaded host makes long), and by passes: the spin never goes on without end, the task
        // sleeps instead.
        if (pass % 64 == 0) {
            // The clock is read seldom: under an emulator each read is a system call.
            auto now = std::chrono::steady_clock::now();
            if (giveUp == std::chrono::steady_clock::time_point{})
                giveUp = now + std::chrono::nanoseconds(nanos);
            else if (now >= giveUp || self->deleted.load())
                break;
        }
        if (pass > kSpinPassesMost) break;
        if (idle && takeInterruptWhileIdle()) continue;
        relax(pass);
    }
}

// Waits for the token without the kernel lock, spinning, for at most `nanos`. Whoever ends the
// wait hands the token over as usual; only the sleep and wake-up of this thread are saved. With
// `idle` the CPU is idle meanwhile: the waiting task takes the due interrupts itself, as the one
// CPU takes them while idle, and the interrupt thread stands back until the spin ends; so a wait
// does not hang on that thread getting the host's CPU (a loaded host), nor do the two threads
// contend for the locks at every tick.
void spinForToken(std::unique_lock<std::mutex> &lk, Task *self, int64_t nanos, bool idle) {
    lk.unlock();
    spinPasses(self, nanos, idle);
    lk.lock();
}

// A wait that leaves the CPU idle while a device interrupt is already due (a device that finished
// within the access that started it, such as an S-channel message whose DONE interrupt the task
// then waits for): the waiting task takes it on its own thread, as the idle CPU would at once,
// instead of waking the interrupt thread and then being woken by it. Ticks stay with the
// interrupt thread: ticks that fell behind on a busy host, announced here at once, would use up
// the wait's own timeout before the device it waits for could answer.
void takeDueInterrupts(std::unique_lock<std::mutex> &lk, Task *self) {
    lk.unlock();
    for (int taken = 0; taken < 8 && !self->hasToken.load() && !self->deleted.load(); ++taken) {
        if (!takeInterruptWhileIdle(true)) break;
    }
    lk.lock();
}

// With the idle skip on, the ticks of a wait that leaves the CPU idle, taken here one after the
// other while the CPU stays idle and nothing else is due first (the token may come with one).
void skipIdleTicks(std::unique_lock<std::mutex> &lk, Task *self) {
    while (K().current == nullptr && !self->hasToken.load() && !self->deleted.load()) {
        lk.unlock();
        bool took = takeNextTickAtOnce();
        // Target time moved on to the tick: the models' waits for it look again.
        if (took) wakeTargetTimeWaits(kTargetNow);
        lk.lock();
        if (!took) return;
    }
}

}  // namespace

// With k.m held: the ticks gone (announced, or slept past by the interrupt thread and due by
// target time), never fewer than a look before showed.
uint64_t lookAtTicks(Kernel &k) {
    k.ticksSeen = std::max(clockTicksNow(k.ticks), k.ticksSeen);
    if (k.ticksSeen > k.ticks) k.seenAhead.store(true);
    return k.ticksSeen;
}

Wake block(std::unique_lock<std::mutex> &lk, Task *self, WaitQ *q, int timeoutTicks,
           unsigned stateBits) {
    Kernel &k = K();
    noteStack(self);
    // Pended, the task unwinds from here when deleted: a deleter waiting for it goes on.
    standInDeleteRelease(self);
    // A timer expiry signalled while the task ran ends the pend at once, as a signal would.
    if ((self->sigPending.load() & kTimerBit) && self->standInDepth == 0 && tlsIntDepth == 0)
        return Wake::interrupted;
    if (q) {
        q->tasks.push_back(self);
        self->pendQ = q;
        self->pendIt = std::prev(q->tasks.end());
    }
    bool wakeClock = false;
    if (timeoutTicks > 0) {
        // Never from less than a look at the count showed: a tick counted there may be announced
        // only now.
        const uint64_t from =
            std::max(k.ticks + clockTicksOverdue(host::targetNanos()), lookAtTicks(k));
        const uint64_t due = from + uint64_t(timeoutTicks);
        wakeClock = tickDeferred(due);
        if (self->timedNode.empty()) {
            self->timedIt = k.timed.emplace(due, self);
        } else {
            self->timedNode.key() = due;
            self->timedIt = k.timed.insert(std::move(self->timedNode));
        }
        self->inTimed = true;
        stateBits |= TASK_DELAY;
    }
    self->state |= stateBits;
    self->wake = Wake::none;
    readyRemove(self);
    releaseIntLock(self);
    if (k.current == self) switchTo(readyHead());
    if (wakeClock) {
        // The interrupt thread sleeps past the tick this wait ends at: it looks again.
        lk.unlock();
        interruptsChanged();
        lk.lock();
    }
    if (timeoutTicks > 0 && k.idleSkip.load(std::memory_order_relaxed)) skipIdleTicks(lk, self);
    if (spinsForToken(k, timeoutTicks))
        spinForToken(lk, self, kIdleSpinNanos, true);
    else if (k.current == nullptr && k.idleSpin.load())
        takeDueInterrupts(lk, self);
    waitToken(lk, self);
    return self->wake;
}

void preemptCheck(std::unique_lock<std::mutex> &lk, Task *self) {
    Kernel &k = K();
    if (tlsIntDepth > 0 || k.current != self) return;
    k.reschedNeeded.store(false);
    if (!runnable(self)) {
        switchTo(readyHead());
        waitToken(lk, self);
        return;
    }
    Task *best = readyHead();
    if (best && best != self && best->priority < self->priority) {
        switchTo(best);
        // It gets the token back as soon as that task blocks, which after a hand-off to a helper
        // task (a callback) is soon: a short spin saves the sleep and wake-up of its thread.
        if (k.idleSpin.load()) spinForToken(lk, self, kHandBackSpinNanos, false);
        waitToken(lk, self);
    }
}

void safeReleaseWake(Task *t) {
    while (Task *w = waitQTake(t->safeWaiters)) makeReady(w, Wake::ok);
}

void standInDeleteRelease(Task *t) {
    if (!t->standInDeleteWait.load(std::memory_order_relaxed)) return;
    t->standInDeleteWait.store(false, std::memory_order_relaxed);
    safeReleaseWake(t);
    K().threadsCv.notify_all();
}

Task *findTask(TASK_ID tid) {
    if (tid == 0) {
        Task *t = tlsTask;
        return (t && !t->removed) ? t : nullptr;
    }
    auto it = K().tasks.find(tid);
    return it == K().tasks.end() ? nullptr : it->second;
}

namespace {

// Takes a task out of the kernel: it never runs target code again; its thread unwinds.
void removeTask(Task *v) {
    Kernel &k = K();
    k.tasks.erase(v->id);
    readyRemove(v);
    pendRemove(v);
    timedRemove(v);
    releaseMutexesOf(v);
    v->safeCount = 0;
    while (Task *w = waitQTake(v->safeWaiters)) makeReady(w, Wake::ok);
    poolRefund(v->stackCharge);
    v->stackCharge = 0;
    v->removed = true;
    v->deleted.store(true);
    v->cv.notify_all();
    k.threadsCv.notify_all();
    reschedule();
}

std::vector<TASK_HOOK> deleteHooksCopy() {
    return K().deleteHooks;
}

void runDeleteHooks(const std::vector<TASK_HOOK> &hooks, TASK_ID tid) {
    for (TASK_HOOK h : hooks) h(tid);
}

// The end of a spawned task's thread: its own delete hooks when it ends by itself, out of the
// table, the token to the next task.
void finishTask(Task *t) {
    if (tlsIntDepth > 0) {
        tlsIntDepth = 0;
        intMutex.unlock();
    }
    accessAtUnlock(false);
    Kernel &k = K();
    std::unique_lock<std::mutex> lk(k.m);
    // A deleter running the delete hooks finishes the removal.
    while (t->beingDeleted && !t->removed) k.threadsCv.wait(lk);
    if (!t->removed) {
        t->exiting = true;
        auto hooks = deleteHooksCopy();
        lk.unlock();
        runDeleteHooks(hooks, t->id);
        lk.lock();
        removeTask(t);
    }
    if (k.current == t) switchTo(readyHead());
    k.threads.erase(t);
    k.threadsCv.notify_all();
    lk.unlock();
    tlsTask = nullptr;
    while (k.wakesInFlight.load() > 0) std::this_thread::yield();  // one may still reach `t`
    delete t;
}

void taskTrampoline(Task *t) {
    tlsTask = t;
    t->stackBase = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    t->hostTid.store(int(::gettid()));
    {
        std::unique_lock<std::mutex> lk(K().m);
        while (K().current != t && !t->deleted.load()) t->cv.wait(lk);
    }
    if (!t->deleted.load()) {
        try {
            t->entry(t->args[0], t->args[1], t->args[2], t->args[3], t->args[4], t->args[5],
                     t->args[6], t->args[7], t->args[8], t->args[9]);
        } catch (const TaskUnwind &) {
        }
    }
    finishTask(t);
}

// Signals: the next deliverable one, taken off the pending set.
bool takeSignal(Task *t, int *signo, vx::sighandler_t *handler) {
    if ((t->sigPending.load() & ~t->sigMask) == 0) return false;
    std::lock_guard<std::mutex> g(K().m);
    uint32_t ready = t->sigPending & ~t->sigMask & ~kTimerBit;
    if (ready == 0) return false;
    int bit = std::countr_zero(ready);
    t->sigPending.fetch_and(~(uint32_t(1) << bit));
    *signo = bit + 1;
    *handler = t->handlers[bit + 1];
    return true;
}

bool defaultIgnored(int signo) {
    return signo == SIGCHLD || signo == SIGURG || signo == SIGWINCH || signo == SIGCONT;
}

// A fatal default action ends the task, once it is no longer safe from deletion.
void fatalSignal(Task *t) {
    if (t->adopted) return;
    {
        std::lock_guard<std::mutex> g(K().m);
        if (t->safeCount > 0) {
            t->exitPending = true;
            return;
        }
    }
    unwind();
}

void deliverSignals(Task *t) {
    if (t->sigPending.load() & kTimerBit) runDueTimers(t);
    int signo;
    vx::sighandler_t handler;
    while (takeSignal(t, &signo, &handler)) {
        if (handler == SIG_IGN) continue;
        if (handler == SIG_DFL || signo == SIGKILL) {
            if (signo != SIGKILL && defaultIgnored(signo)) continue;
            fatalSignal(t);
            continue;
        }
        handler(signo);
    }
}

}  // namespace

// The exit of a kernel call that has something to do (out of line: the call without keeps a
// small frame).
[[gnu::noinline]] void kernelCallExitWork(Task *t) {
    if (std::uncaught_exceptions() > 0) return;
    noteStack(t);
    if (tlsIntDepth > 0 || t->noUnwindDepth > 0) return;
    if (t->deleted.load()) unwind();
    if (K().reschedNeeded.load()) {
        std::unique_lock<std::mutex> lk(K().m);
        preemptCheck(lk, t);
    }
    if (t->standInDepth > 0) return;
    deliverSignals(t);
    if (t->exitPending && !t->adopted) {
        bool safe;
        {
            std::lock_guard<std::mutex> g(K().m);
            safe = t->safeCount > 0;
        }
        if (!safe) unwind();
    }
}

// ---- signals as the C library's calls use them --------------------------------------------------

int signalSend(TASK_ID tid, int signo) {
    std::lock_guard<std::mutex> g(K().m);
    Task *t = (tid == 0) ? nullptr : findTask(tid);
    if (t == nullptr) {
        setErrno(ESRCH);
        return -1;
    }
    if (signo == 0) return 0;
    if (signo < 1 || signo >= kSignals) {
        setErrno(EINVAL);
        return -1;
    }
    vx::sighandler_t h = t->handlers[signo];
    if (signo != SIGKILL && (h == SIG_IGN || (h == SIG_DFL && defaultIgnored(signo)))) return 0;
    uint32_t bit = uint32_t(1) << (signo - 1);
    t->sigPending.fetch_or(bit);
    bool unblocked = signo == SIGKILL || !(t->sigMask & bit);
    if (unblocked && (t->state & (TASK_PEND | TASK_DELAY)) && !t->hostBlocked)
        makeReady(t, Wake::interrupted);
    return 0;
}

}  // namespace host::detail

using namespace host::detail;

namespace host {

// ---- target time --------------------------------------------------------------------------------

namespace {
// The most host time target time runs ahead of the CPU time the process got while a task runs
// firmware: a hand-over of the token, a page fault or a short preemption goes unnoticed, as on
// a quiet host the task gets a whole core anyway; a host that starves the task for longer holds
// target time back (the watchdog is not fed late in target time because the host ran the firmware
// slowly).
constexpr int64_t kCpuLeadNanos = 2000000;
// While target time waits for the CPU to get the host's processor, a look for the host time of
// a target time comes back after this at the earliest.
constexpr auto kCpuWaitLook = std::chrono::microseconds(500);

// The process's CPU time: its threads together, of which the task holding the token is the one
// that matters (an interrupt routine or a model it waits for counts as well, and the others only
// make the bound looser). False where the host cannot tell; target time then follows the host
// clock alone.
bool cpuNanos(int64_t *ns) {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return false;
    *ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

// What target time is made of: targetBase plus the host time since hostBase times scale, or
// targetBase while held; while a task runs firmware, also no more than the process's CPU time
// since the CPU anchor allows.
struct TimeFields {
    std::chrono::steady_clock::time_point hostBase;
    uint64_t targetBase = 0;
    double scale = 1.0;
    bool held = false;  // target time stands at targetBase
    // The earliest device event not yet run: the clock runs on to it and stands there until the
    // event has run (never below targetBase).
    uint64_t limit = UINT64_MAX;
    // The CPU anchor: up to cpuFree target time passes without a look at the CPU time; beyond it,
    // while the CPU has been busy since the anchor (cpuBusyEpoch still cpuEpoch, odd), target
    // time is at most cpuFree plus scale times the process's CPU time since cpuNanos. An anchor
    // of another epoch is stale: the CPU went idle or busy since, the host rate holds for the
    // look and a new anchor is made.
    uint64_t cpuFree = 0;
    int64_t cpuNanos = 0;
    uint32_t cpuEpoch = 0;
};

// A look at the CPU time made at most once per clock look.
struct CpuLook {
    bool read = false, known = false;
    int64_t ns = 0;
    bool get(int64_t *out) {
        if (!read) {
            read = true;
            known = cpuNanos(&ns);
        }
        *out = ns;
        return known;
    }
};

// Target time at host time `now`. *anchor is set when the CPU anchor should be made afresh,
// *cpuBound when the CPU time held target time back.
uint64_t targetAt(const TimeFields &f, std::chrono::steady_clock::time_point now, CpuLook &cpu,
                  bool *anchor = nullptr, bool *cpuBound = nullptr) {
    if (f.held) return f.targetBase;
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - f.hostBase).count();
    // At the nominal rate (the usual case) the same sum without the floating-point round trip.
    uint64_t t = f.scale == 1.0 ? f.targetBase + uint64_t(ns)
                                : f.targetBase + uint64_t(double(ns) * f.scale);
    t = std::min(t, std::max(f.limit, f.targetBase));
    if (t <= f.cpuFree) return t;
    uint32_t epoch = cpuBusyEpoch.load(std::memory_order_acquire);
    if (epoch == f.cpuEpoch && (epoch & 1u) == 0) return t;  // idle since the anchor
    if (anchor) *anchor = true;
    int64_t used;
    if (epoch != f.cpuEpoch || !cpu.get(&used)) return t;
    used = std::max<int64_t>(used - f.cpuNanos, 0);
    uint64_t bound =
        f.cpuFree + (f.scale == 1.0 ? uint64_t(used) : uint64_t(double(used) * f.scale));
    if (bound >= t) return t;
    if (cpuBound) *cpuBound = true;
    return std::max(bound, f.targetBase);
}

// A new CPU anchor at host time `now` for target time `t` there (what targetAt gave with the
// fields as they were): a busy CPU's lead starts afresh, no further than the old anchor allowed.
void anchorCpu(TimeFields &f, uint64_t t, CpuLook &cpu) {
    uint32_t epoch = cpuBusyEpoch.load(std::memory_order_acquire);
    uint64_t lead = uint64_t(double(kCpuLeadNanos) * f.scale);
    uint64_t free = t + lead;
    int64_t used = 0;
    if ((epoch & 1u) != 0 && cpu.get(&used) && epoch == f.cpuEpoch) {
        int64_t since = std::max<int64_t>(used - f.cpuNanos, 0);
        uint64_t bound = f.cpuFree + uint64_t(double(since) * f.scale);
        free = std::max(t, std::min(free, bound));
    }
    f.cpuFree = free;
    f.cpuNanos = used;
    f.cpuEpoch = epoch;
}

// Every clock look reads the time base without a lock: a change (one at a time, under m) makes
// `seq` odd before it looks at the host clock, stores the fields and makes `seq` even again; a
// look that saw it odd or changed looks again, so that a look is wholly before or after a change.
// The fields are stored as 32-bit atomic words: the target has no 64-bit atomics.
struct TimeBase {
    static constexpr size_t kWords = (sizeof(TimeFields) + 3) / 4;
    std::mutex m;
    TimeFields fields;  // the changes' copy, with m held
    std::atomic<uint32_t> seq{0};
    std::atomic<uint32_t> words[kWords] = {};
    // Who holds target time (with m held): a test, and the models that have a request of the
    // firmware in hand on a thread of their own.
    bool testHeld = false;
    int modelHolds = 0;

    TimeBase() {
        fields.hostBase = std::chrono::steady_clock::now();
        store();
    }
    void store() {
        uint32_t w[kWords] = {};
        std::memcpy(w, &fields, sizeof fields);
        for (size_t i = 0; i < kWords; ++i) words[i].store(w[i], std::memory_order_relaxed);
    }
    // `look(fields)` on a consistent copy of the fields, the host clock read inside it.
    template <class F>
    auto read(F &&look) const {
        for (;;) {
            uint32_t before = seq.load(std::memory_order_acquire);
            if (before & 1u) {  // a change is being stored: let its thread finish it
                std::this_thread::yield();
                continue;
            }
            uint32_t w[kWords];
            for (size_t i = 0; i < kWords; ++i) w[i] = words[i].load(std::memory_order_relaxed);
            TimeFields f;
            std::memcpy(&f, w, sizeof f);
            auto result = look(f);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq.load(std::memory_order_relaxed) == before) return result;
        }
    }
    // A change of the fields, one at a time: `change(fields, now)` with the host clock read once
    // no look can still be using it.
    template <class F>
    void write(F &&change) {
        uint32_t s = seq.load(std::memory_order_relaxed);
        seq.store(s + 1, std::memory_order_relaxed);
        // Odd before the clock is read: a look that read it later looks again.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        change(fields, std::chrono::steady_clock::now());
        store();
        seq.store(s + 2, std::memory_order_release);
    }
    // The CPU anchor made afresh after a look asked for it, unless a change is under way (that
    // one or a later look makes it).
    void anchor() {
        std::unique_lock<std::mutex> g(m, std::try_to_lock);
        if (!g.owns_lock()) return;
        write([](TimeFields &f, std::chrono::steady_clock::time_point now) {
            CpuLook cpu;
            bool stale = false;
            uint64_t t = targetAt(f, now, cpu, &stale);
            if (stale) anchorCpu(f, t, cpu);
        });
    }
    // Target time now (and the host time it is of), the CPU anchor made afresh where the look
    // asked for it.
    uint64_t now(std::chrono::steady_clock::time_point *hostNow = nullptr) {
        bool stale = false;
        uint64_t t = read([&](const TimeFields &f) {
            auto now = std::chrono::steady_clock::now();
            if (hostNow) *hostNow = now;
            CpuLook cpu;
            stale = false;
            return targetAt(f, now, cpu, &stale);
        });
        if (stale) anchor();
        return t;
    }
};
TimeBase &timeBase() {
    static TimeBase *tb = new TimeBase;
    return *tb;
}

// Starts the time base afresh at the present target time plus `jump`, with `change` made to it;
// the interrupt thread then looks at its deadlines again.
template <class F>
void rebaseTime(uint64_t jump, F &&change) {
    TimeBase &tb = timeBase();
    {
        std::lock_guard<std::mutex> g(tb.m);
        tb.write([&](TimeFields &f, std::chrono::steady_clock::time_point now) {
            CpuLook cpu;
            f.targetBase = targetAt(f, now, cpu) + jump;
            f.hostBase = now;
            change(f);
            // The CPU's lead starts afresh from here, at the new rate.
            f.cpuEpoch = ~cpuBusyEpoch.load(std::memory_order_acquire);
            anchorCpu(f, f.targetBase, cpu);
        });
    }
    detail::timeScaleChanged();
}
}  // namespace

void setTimeScale(double factor) {
    if (!(factor > 0.0)) return;
    rebaseTime(0, [&](TimeFields &f) { f.scale = factor; });
    detail::wakeTargetTimeWaits();
}

int parseTimeScale(const std::string &text, double *factor) {
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v <= 0) return -1;
    if (v > kMaxTimeScale) return 1;
    *factor = v;
    return 0;
}

void holdTargetTime(bool hold) {
    TimeBase &tb = timeBase();
    rebaseTime(0, [&](TimeFields &f) {
        tb.testHeld = hold;
        f.held = tb.testHeld || tb.modelHolds > 0;
    });
    detail::wakeTargetTimeWaits();
}

void modelHoldsTargetTime(bool hold) {
    TimeBase &tb = timeBase();
    rebaseTime(0, [&](TimeFields &f) {
        tb.modelHolds += hold ? 1 : -1;
        if (tb.modelHolds < 0) tb.modelHolds = 0;
        f.held = tb.testHeld || tb.modelHolds > 0;
    });
}

void detail::setDeviceEventLimit(uint64_t at) {
    TimeBase &tb = timeBase();
    std::lock_guard<std::mutex> g(tb.m);
    if (tb.fields.limit == at) return;
    tb.write([&](TimeFields &f, std::chrono::steady_clock::time_point now) {
        CpuLook cpu;
        bool stale = false;
        f.targetBase = targetAt(f, now, cpu, &stale);
        f.hostBase = now;
        f.limit = at;
        if (stale) anchorCpu(f, f.targetBase, cpu);
    });
}

void advanceTargetTime(uint64_t nanos) {
    rebaseTime(nanos, [](TimeFields &) {});
    detail::wakeTargetTimeWaits();
}

uint64_t detail::targetTimeOnTo(uint64_t at) {
    TimeBase &tb = timeBase();
    std::lock_guard<std::mutex> g(tb.m);
    uint64_t was = 0;
    tb.write([&](TimeFields &f, std::chrono::steady_clock::time_point now) {
        CpuLook cpu;
        was = targetAt(f, now, cpu);
        if (was >= at || f.held) return;
        // As rebaseTime, without the wake-up of the interrupt thread.
        f.targetBase = at;
        f.hostBase = now;
        f.cpuEpoch = ~cpuBusyEpoch.load(std::memory_order_acquire);
        anchorCpu(f, f.targetBase, cpu);
    });
    return was;
}

void setIdleSkip(bool on) {
    K().idleSkip.store(on);
}

void setIdleSpin(bool on) {
    K().idleSpin.store(on);
}

double timeScale() {
    return timeBase().read([](const TimeFields &f) { return f.scale; });
}

uint64_t targetNanos() {
    return timeBase().now();
}

uint64_t detail::targetNanosWithHost(std::chrono::steady_clock::time_point *hostNow) {
    return timeBase().now(hostNow);
}

std::chrono::steady_clock::time_point detail::hostTimeOfTarget(uint64_t target, bool *bound) {
    return timeBase().read([&](const TimeFields &f) {
        if (f.held) {
            // Reached only by an advance: a waiter looks again shortly (the interrupt thread is
            // woken).
            auto now = std::chrono::steady_clock::now();
            return target <= f.targetBase ? now : now + std::chrono::milliseconds(5);
        }
        auto now = std::chrono::steady_clock::now();
        CpuLook cpu;
        bool cpuBound = false;
        uint64_t t = targetAt(f, now, cpu, nullptr, &cpuBound);
        if (target > f.limit && t >= f.limit) {
            // The clock stands at a device event that has not run: a waiter looks again shortly
            // (the interrupt thread runs the event first).
            return now + std::chrono::milliseconds(1);
        }
        if (target <= t) return now;
        // Never sooner than at the host's rate from here; later where the CPU time holds the
        // clock back (a waiter looks again, not spinning while the firmware's task waits for
        // the host's processor).
        // Rounded up: a wake-up short of it by a fraction of a nanosecond would look again.
        double ns = std::min(std::ceil((double(target) - double(t)) / f.scale), 1e15);
        auto at = now + std::chrono::nanoseconds(int64_t(ns));
        if (bound) *bound = cpuBound;
        return cpuBound ? std::max(at, now + kCpuWaitLook) : at;
    });
}

// ---- the models' waits on target time -----------------------------------------------------------

namespace {
// The waits that a change of the time base wakes.
struct TargetWaits {
    std::mutex m;
    std::vector<TargetTimeWait *> list;  // with m held
    std::atomic<size_t> count{0};        // list's size, for the idle skip's look without m
};
TargetWaits &targetWaits() {
    static auto *w = new TargetWaits;
    return *w;
}
// A wait whose host time the CPU time held back looks again after this at the latest: once the
// task stops, target time follows the host clock again and its moment may come sooner.
constexpr auto kCpuBoundWaitLook = std::chrono::milliseconds(10);
}  // namespace

void detail::wakeTargetTimeWaits(uint64_t reached) {
    TargetWaits &w = targetWaits();
    if (reached == kTargetNow) {
        // Each tick an idle skip takes: a program without models pays nothing for it.
        if (w.count.load() == 0) return;
        reached = host::targetNanos();
    }
    std::lock_guard<std::mutex> g(w.m);
    // Under the model's lock: a wait is either asleep and woken, or has not yet read the time
    // base and sees the change.
    for (TargetTimeWait *t : w.list) {
        std::lock_guard<std::mutex> mg(*t->m_);
        if (t->due_ != UINT64_MAX && t->due_ <= reached) t->cv_->notify_all();
    }
}

TargetTimeWait::TargetTimeWait(std::mutex &m, std::condition_variable &cv) : m_(&m), cv_(&cv) {
    TargetWaits &w = targetWaits();
    std::lock_guard<std::mutex> g(w.m);
    w.list.push_back(this);
    w.count = w.list.size();
}

TargetTimeWait::~TargetTimeWait() {
    TargetWaits &w = targetWaits();
    std::lock_guard<std::mutex> g(w.m);
    w.list.erase(std::find(w.list.begin(), w.list.end(), this));
    w.count = w.list.size();
}

void TargetTimeWait::until(std::unique_lock<std::mutex> &lk, uint64_t due,
                           std::chrono::steady_clock::time_point hostLimit) {
    auto wake = hostLimit;
    if (due != UINT64_MAX) {
        bool cpuBound = false;
        auto at = detail::hostTimeOfTarget(due, &cpuBound);
        if (cpuBound) at = std::min(at, std::chrono::steady_clock::now() + kCpuBoundWaitLook);
        wake = std::min(wake, at);
    }
    due_ = due;
    if (wake == std::chrono::steady_clock::time_point::max()) {
        cv_->wait(lk);
    } else {
        cv_->wait_until(lk, wake);
    }
    due_ = UINT64_MAX;
}

// ---- host-side task controls --------------------------------------------------------------------

namespace {
// Removes an adopted thread's task when the thread ends.
struct AdoptedTask {
    Task *task = nullptr;
    ~AdoptedTask() {
        if (task == nullptr) return;
        Kernel &k = K();
        std::unique_lock<std::mutex> lk(k.m);
        task->exiting = true;
        auto hooks = deleteHooksCopy();
        lk.unlock();
        runDeleteHooks(hooks, task->id);
        lk.lock();
        removeTask(task);
        if (k.current == task) switchTo(readyHead());
        tlsTask = nullptr;
        // The object stays: other threads may still look at it while they finish.
    }
};
thread_local AdoptedTask adoptedTask;
}  // namespace

TASK_ID adoptCurrentThread(const char *name, int priority) {
    ensureStarted();
    if (tlsTask) return tlsTask->id;
    if (priority < 0 || priority > 255) return ERROR;
    Kernel &k = K();
    auto *t = new Task;
    std::unique_lock<std::mutex> lk(k.m);
    t->order = k.nextOrder++;
    t->id = kFirstTaskId + TASK_ID(t->order);
    t->name = name ? name : "t" + std::to_string(k.nextNameNum++);
    t->basePriority = t->priority = priority;
    t->adopted = true;
    k.tasks[t->id] = t;
    tlsTask = t;
    adoptedTask.task = t;
    readyInsert(t, false);
    reschedule();
    waitToken(lk, t);
    return t->id;
}

namespace {

// A preemption point where a task is more urgent or this one deleted (out of line, as above).
[[gnu::noinline]] void preemptionPointWork(Task *t) {
    if (t->exiting || !mayUnwind(t)) return;
    if (t->deleted.load()) throw TaskUnwind{};
    std::unique_lock<std::mutex> lk(K().m);
    preemptCheck(lk, t);
}

}  // namespace

void preemptionPoint() {
    Task *t = tlsTask;
    if (t == nullptr || tlsIsr || tlsIntDepth > 0) return;
    noteStack(t);
    if (!madeK().reschedNeeded.load(std::memory_order_relaxed) && !t->deleted.load()) return;
    preemptionPointWork(t);
}

NoUnwindScope::NoUnwindScope() {
    if (Task *t = tlsTask) ++t->noUnwindDepth;
}

NoUnwindScope::~NoUnwindScope() {
    if (Task *t = tlsTask; t && t->noUnwindDepth > 0) --t->noUnwindDepth;
}

void standInEnter() {
    if (Task *t = tlsTask) t->standInDepth.fetch_add(1, std::memory_order_relaxed);
}

void standInLeave() {
    Task *t = tlsTask;
    if (t == nullptr || t->standInDepth.load(std::memory_order_relaxed) == 0) return;
    if (t->standInDepth.fetch_sub(1, std::memory_order_relaxed) != 1) return;
    // Out of its outermost stand-in call: a deleter waiting for that goes on (it runs first when
    // more urgent, at the kernel-call exit that follows).
    if (!t->standInDeleteWait.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> g(K().m);
    if (t->standInDeleteWait.load(std::memory_order_relaxed)) {
        standInDeleteRelease(t);
        reschedule();
    }
}

void standInReturn() {
    Task *t = tlsTask;
    if (t && t->standInDepth == 0) kernelCallExit();
}

void cpuRelease() {
    if (callerKind() != Caller::task) return;
    Task *self = tlsTask;
    std::lock_guard<std::mutex> g(K().m);
    self->hostBlocked = true;
    standInDeleteRelease(self);
    readyRemove(self);
    releaseIntLock(self);
    if (K().current == self) switchTo(readyHead());
}

bool taskDeletePending() {
    Task *self = tlsTask;
    if (self == nullptr || self->adopted) return false;
    std::lock_guard<std::mutex> g(K().m);
    return self->beingDeleted || self->removed || self->deleted.load();
}

void cpuReacquire() {
    Task *self = tlsTask;
    if (self == nullptr || tlsIsr || !self->hostBlocked) return;
    {
        std::unique_lock<std::mutex> lk(K().m);
        self->hostBlocked = false;
        // A deleter waiting for the host call to return goes on.
        if (self->beingDeleted) K().threadsCv.notify_all();
        if (runnable(self)) readyInsert(self, false);
        reschedule();
        waitToken(lk, self);
    }
    kernelCallExit();
}

}  // namespace host

// Out of the kernel at once, their threads unwind. Waits a short while for the threads; a thread
// stuck in a host call is left behind.
void host::detail::stopAllTasks() {
    Kernel &k = K();
    Task *self = tlsTask;
    std::vector<Task *> victims;
    std::unique_lock<std::mutex> lk(k.m);
    for (auto &[id, t] : k.tasks)
        if (!t->adopted && t != self && !t->beingDeleted && !t->exiting) victims.push_back(t);
    for (Task *t : victims) t->beingDeleted = true;
    auto hooks = deleteHooksCopy();
    lk.unlock();
    for (Task *t : victims) runDeleteHooks(hooks, t->id);
    lk.lock();
    for (Task *t : victims) removeTask(t);
    const size_t keep = (self && !self->adopted) ? 1 : 0;
    k.threadsCv.wait_for(lk, kShutdownGrace, [&] { return k.threads.size() <= keep; });
    if (k.threads.size() > keep) {
        // By name, and whether a host call holds it, so that the one that hangs can be found.
        std::string names;
        for (const Task *t : k.threads) {
            if (t == self) continue;
            names += " " + t->name + (t->hostBlocked ? " (in a host call)" : "");
        }
        std::fprintf(stderr, "kernel: %d task(s) did not stop; left behind:%s\n",
                     int(k.threads.size() - keep), names.c_str());
    }
    if (self && !self->adopted) self->deleted.store(true);
}

namespace host {

void kernelShutdown() {
    Kernel &k = K();
    {
        std::lock_guard<std::mutex> g(k.m);
        if (k.initActive) {
            k.shutdownRequested = true;
            k.shutdownCv.notify_all();
            return;
        }
    }
    stopAllTasks();
    kernelCallExit();
}

void exitProcess(int status) {
    std::fflush(nullptr);
#ifdef QEL_LEAK_CHECKED
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

namespace {
// The frames of a host fault being taken on this thread, from the faulting routine on.
thread_local std::vector<void *> tlsFaultTrace;
}  // namespace

void raiseException(TASK_ID tid, int vector, void *excInfo) {
    // A fault taken on the task's own thread leaves its frames for the stack trace.
    std::vector<void *> trace = std::move(tlsFaultTrace);
    if (trace.empty() && tlsTask != nullptr && tlsTask->id == tid && !tlsIsr) {
        trace.resize(kTraceFrames);
        trace.resize(size_t(::backtrace(trace.data(), int(trace.size()))));
    }
    std::vector<EXC_HOOK> hooks;
    {
        std::lock_guard<std::mutex> g(K().m);
        hooks = K().excHooks;
        if (!trace.empty()) tlsTask->excTrace = std::move(trace);
    }
    for (EXC_HOOK h : hooks) h(tid, vector, excInfo);
    // As on the target, the faulting task is suspended after the hooks ran; an exception at
    // interrupt level or outside any task is fatal: the system reboots.
    if (tid == 0 || tlsIsr) {
        ::reboot(BOOT_WARM_AUTOBOOT);
        return;
    }
    taskSuspend(tid);
}

namespace {

// MIPS exception codes of the faults a host signal stands for.
constexpr int kVecTlbLoad = 2, kVecTlbStore = 3, kVecBusData = 7, kVecBreak = 9, kVecReserved = 10,
              kVecFpe = 15;

thread_local bool tlsInFault = false;  // a fault is being taken on this thread

int faultVector(int sig, const siginfo_t *si) {
    switch (sig) {
        case SIGSEGV:
            // The host does not say whether a load or a store faulted: a store's fault is what
            // a write through a bad pointer gives, a load's the rest; both are address faults.
            return si->si_code == SEGV_ACCERR ? kVecTlbStore : kVecTlbLoad;
        case SIGBUS:
            return kVecBusData;
        case SIGILL:
            return kVecReserved;
        case SIGFPE:
            // An integer division by zero is the compiler's break on the target.
            return si->si_code == FPE_INTDIV ? kVecBreak : kVecFpe;
        default:
            return kVecReserved;
    }
}

// A processor fault of the host: on a task's thread, in firmware code (no device model's access,
// no interrupt routine; interrupts may be locked, as the task's own), it is the task's exception,
// taken as the target's: the exception hooks run (the system task's panic record and crash dump,
// then the reset) and the task stays suspended. Anywhere else it is a fault of qelsim itself: its
// stack on standard error, then the signal's default action.
void *faultPc(void *context) {
    auto *uc = static_cast<ucontext_t *>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void *>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__) || defined(__mips__)
    return reinterpret_cast<void *>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

// `head` and the calling thread's stack on standard error, with calls a signal handler may make.
void writeHostStack(const char *head) {
    ssize_t ignored = ::write(2, head, std::strlen(head));
    (void)ignored;
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), 2);
}

void hostFault(int sig, siginfo_t *si, void *context) {
    Task *t = tlsTask;
    if (t != nullptr && !t->adopted && !tlsIsr && tlsBusDepth == 0 && !tlsInFault) {
        tlsInFault = true;
        // The trace starts at the faulting routine: the handler's own frames are left out.
        std::vector<void *> frames(kTraceFrames + 8);
        frames.resize(size_t(::backtrace(frames.data(), int(frames.size()))));
        void *pc = faultPc(context);
        auto at = std::find(frames.begin(), frames.end(), pc);
        if (at != frames.end()) frames.erase(frames.begin(), at);
        if (frames.size() > kTraceFrames) frames.resize(kTraceFrames);
        tlsFaultTrace = std::move(frames);
        host::raiseException(t->id, faultVector(sig, si), si->si_addr);
        // Resumed, the task would only fault again: it stays where it is.
        for (;;) taskSuspend(0);
    }
    writeHostStack("qelsim: fault in host code, stack:\n");
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

// An exception that nothing catches (one thrown through a frame that may not throw) ends qelsim
// as a fault in host code does: with its stack on standard error.
[[noreturn]] static void hostTerminate() {
    writeHostStack("qelsim: uncaught exception in host code, stack:\n");
    std::abort();
}

void catchTaskFaults() {
    std::set_terminate(hostTerminate);
    struct sigaction sa {};
    sa.sa_sigaction = hostFault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace host

// ---- tasks --------------------------------------------------------------------------------------

namespace {
std::atomic<int> spawnFailures{0};
}  // namespace

void host::failNextTaskSpawn() {
    spawnFailures.fetch_add(1);
}

TASK_ID taskSpawn(const char *name, int priority, int options, int stackSize, FUNCPTR entry,
                  intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                  intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10) {
    ensureStarted();
    if (tlsIsr) {
        setErrno(S_intLib_NOT_ISR_CALLABLE);
        return ERROR;
    }
    if (priority < 0 || priority > 255) {
        setErrno(S_taskLib_ILLEGAL_PRIORITY);
        return ERROR;
    }
    if (entry == nullptr || stackSize < 0) {
        setErrno(EINVAL);
        return ERROR;
    }
    for (int n = spawnFailures.load(); n > 0;) {
        if (spawnFailures.compare_exchange_weak(n, n - 1)) {
            setErrno(S_memLib_NOT_ENOUGH_MEMORY);
            return ERROR;
        }
    }
    if (!poolCharge(size_t(stackSize))) {
        setErrno(S_memLib_NOT_ENOUGH_MEMORY);
        return ERROR;
    }
    Kernel &k = K();
    auto *t = new Task;
    t->basePriority = t->priority = priority;
    t->options = options;
    t->stackSize = stackSize;
    t->stackCharge = size_t(stackSize);
    t->entry = entry;
    intptr_t args[10] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    std::memcpy(t->args, args, sizeof args);
    TASK_ID id;
    {
        std::unique_lock<std::mutex> lk(k.m);
        t->order = k.nextOrder++;
        t->id = id = kFirstTaskId + TASK_ID(t->order);
        t->name = name ? std::string(name) : "t" + std::to_string(k.nextNameNum++);
        try {
            std::thread(taskTrampoline, t).detach();
        } catch (const std::system_error &) {
            lk.unlock();
            poolRefund(t->stackCharge);
            delete t;
            setErrno(S_memLib_NOT_ENOUGH_MEMORY);
            return ERROR;
        }
        k.threads.insert(t);
        k.tasks[id] = t;
        readyInsert(t, false);
        reschedule();
        if (callerKind() == Caller::task) preemptCheck(lk, tlsTask);
    }
    kernelCallExit();
    return id;
}

STATUS taskDelete(TASK_ID tid) {
    Task *self = tlsTask;
    Caller who = callerKind();
    if (who == Caller::isr) {
        setErrno(S_intLib_NOT_ISR_CALLABLE);
        return ERROR;
    }
    if (self && !self->deleted.load() && (tid == 0 || tid == self->id)) {
        if (self->adopted) {
            setErrno(S_objLib_OBJ_UNAVAILABLE);
            return ERROR;
        }
        taskExit(0);
    }
    if (tid == 0) {
        setErrno(S_objLib_OBJ_ID_ERROR);
        return ERROR;
    }
    Kernel &k = K();
    {
        std::unique_lock<std::mutex> lk(k.m);
        bool waited = false;
        for (;;) {
            Task *v = findTask(tid);
            if (v == nullptr) {
                if (waited) break;  // it ended while we waited
                lk.unlock();
                setErrno(S_objLib_OBJ_ID_ERROR);
                kernelCallExit();
                return ERROR;
            }
            if (v->adopted) {
                setErrno(S_objLib_OBJ_UNAVAILABLE);
                return ERROR;
            }
            if (v->beingDeleted || v->exiting) break;
            if (v->safeCount > 0 && who != Caller::task) {
                setErrno(S_objLib_OBJ_UNAVAILABLE);
                return ERROR;
            }
            // A delete-safe victim is waited for; so is one inside a stand-in call, whose delete
            // hooks may free what that call works on (the FILE of a script it reads): until it
            // is out of that call, or at a point from which it only unwinds (pended, or back at
            // the CPU after a host call).
            const bool inStandIn = v->standInDepth.load() > 0 && v->state == 0 && !v->hostBlocked &&
                                   who == Caller::task;
            if (v->safeCount > 0 || inStandIn) {
                if (inStandIn) v->standInDeleteWait = true;
                Wake w = block(lk, self, &v->safeWaiters, WAIT_FOREVER, TASK_PEND);
                if (inStandIn) v->standInDeleteWait = false;
                if (w == Wake::interrupted) {
                    lk.unlock();
                    setErrno(EINTR);
                    kernelCallExit();
                    return ERROR;
                }
                waited = true;
                continue;
            }
            v->beingDeleted = true;
            // Off the CPU in a blocking host call, it runs host code meanwhile: that call returns
            // first (one that may wait without end sees the deletion pending and returns early).
            if (v->hostBlocked)
                k.threadsCv.wait_for(lk, kShutdownGrace, [&] { return !v->hostBlocked; });
            auto hooks = deleteHooksCopy();
            lk.unlock();
            runDeleteHooks(hooks, v->id);
            lk.lock();
            removeTask(v);
            break;
        }
    }
    kernelCallExit();
    return OK;
}

void taskExit(int code) {
    (void)code;
    Task *t = tlsTask;
    if (t == nullptr || t->adopted || tlsIsr) {
        std::fprintf(stderr, "kernel: taskExit outside a spawned task\n");
        std::abort();
    }
    throw TaskUnwind{};
}

STATUS taskDelay(int ticks) {
    if (callerKind() != Caller::task) {
        setErrno(tlsIsr ? S_intLib_NOT_ISR_CALLABLE : S_objLib_OBJ_UNAVAILABLE);
        return ERROR;
    }
    Task *self = tlsTask;
    STATUS result = OK;
    {
        std::unique_lock<std::mutex> lk(K().m);
        if (ticks == 0) {
            // A yield: behind the other ready tasks of this priority.
            readyRemove(self);
            readyInsert(self, false);
            Task *best = readyHead();
            if (best != self && K().current == self) {
                releaseIntLock(self);
                switchTo(best);
                waitToken(lk, self);
            }
        } else {
            Wake w = block(lk, self, nullptr, ticks < 0 ? -1 : ticks, TASK_DELAY);
            if (w == Wake::interrupted) {
                setErrno(EINTR);
                result = ERROR;
            }
        }
    }
    kernelCallExit();
    return result;
}

TASK_ID taskIdSelf() {
    if (tlsIsr) {
        std::lock_guard<std::mutex> g(K().m);
        return K().current ? K().current->id : 0;
    }
    Task *t = tlsTask;
    return t ? t->id : 0;
}

STATUS taskIdVerify(TASK_ID tid) {
    std::lock_guard<std::mutex> g(K().m);
    return (tid != 0 && findTask(tid)) ? OK : ERROR;
}

const char *taskName(TASK_ID tid) {
    std::lock_guard<std::mutex> g(K().m);
    Task *t = findTask(tid);
    return t ? t->name.c_str() : nullptr;
}

TASK_ID taskNameToId(const char *name) {
    if (name == nullptr) return ERROR;
    std::lock_guard<std::mutex> g(K().m);
    for (auto &[id, t] : K().tasks)
        if (t->name == name) return id;
    setErrno(S_objLib_OBJ_ID_ERROR);
    return ERROR;
}

STATUS taskSuspend(TASK_ID tid) {
    if (tlsIsr) {
        setErrno(S_intLib_NOT_ISR_CALLABLE);
        return ERROR;
    }
    {
        std::unique_lock<std::mutex> lk(K().m);
        Task *t = findTask(tid);
        if (t == nullptr) {
            setErrno(S_objLib_OBJ_ID_ERROR);
            return ERROR;
        }
        t->state |= TASK_SUSPEND;
        readyRemove(t);
        if (t == tlsTask && callerKind() == Caller::task && K().current == t) {
            releaseIntLock(t);
            switchTo(readyHead());
            waitToken(lk, t);
        } else {
            reschedule();
        }
    }
    kernelCallExit();
    return OK;
}

STATUS taskResume(TASK_ID tid) {
    {
        std::unique_lock<std::mutex> lk(K().m);
        Task *t = findTask(tid);
        if (t == nullptr) {
            setErrno(S_objLib_OBJ_ID_ERROR);
            return ERROR;
        }
        t->state &= ~unsigned(TASK_SUSPEND);
        if (runnable(t)) readyInsert(t, false);
        reschedule();
        if (callerKind() == Caller::task) preemptCheck(lk, tlsTask);
    }
    kernelCallExit();
    return OK;
}

STATUS taskPriorityGet(TASK_ID tid, int *priority) {
    std::lock_guard<std::mutex> g(K().m);
    Task *t = findTask(tid);
    if (t == nullptr || priority == nullptr) {
        setErrno(S_objLib_OBJ_ID_ERROR);
        return ERROR;
    }
    *priority = t->priority;
    return OK;
}

STATUS taskPrioritySet(TASK_ID tid, int priority) {
    if (priority < 0 || priority > 255) {
        setErrno(S_taskLib_ILLEGAL_PRIORITY);
        return ERROR;
    }
    {
        std::unique_lock<std::mutex> lk(K().m);
        Task *t = findTask(tid);
        if (t == nullptr) {
            setErrno(S_objLib_OBJ_ID_ERROR);
            return ERROR;
        }
        t->basePriority = priority;
        int pri = inheritedPriority(t);
        if (pri != t->priority) {
            setEffectivePriority(t, pri);
            if (semaphore *m = t->pendMutex; m && (m->options & SEM_INVERSION_SAFE) && m->owner)
                updatePriority(m->owner);
        }
        if (callerKind() == Caller::task) preemptCheck(lk, tlsTask);
    }
    kernelCallExit();
    return OK;
}

STATUS taskSafe() {
    Task *t = tlsTask;
    if (t == nullptr || tlsIsr) return ERROR;
    std::lock_guard<std::mutex> g(K().m);
    ++t->safeCount;
    return OK;
}

STATUS taskUnsafe() {
    Task *t = tlsTask;
    if (t == nullptr || tlsIsr) return ERROR;
    {
        std::lock_guard<std::mutex> g(K().m);
        safeRelease(t);
    }
    kernelCallExit();
    return OK;
}

STATUS taskInfoGet(TASK_ID tid, TASK_DESC *desc) {
    if (desc == nullptr) return ERROR;
    std::lock_guard<std::mutex> g(K().m);
    Task *t = findTask(tid);
    if (t == nullptr) {
        setErrno(S_objLib_OBJ_ID_ERROR);
        return ERROR;
    }
    std::memset(desc, 0, sizeof *desc);
    desc->td_id = t->id;
    std::snprintf(desc->td_name, sizeof desc->td_name, "%s", t->name.c_str());
    desc->td_priority = t->priority;
    desc->td_options = t->options;
    desc->td_stackSize = t->stackSize;
    desc->td_stackCurrent = int(t->stackCur.load(std::memory_order_relaxed));
    desc->td_stackHigh = int(t->stackHigh.load(std::memory_order_relaxed));
    desc->td_status = int(t->state) | (t->hostBlocked ? TASK_PEND : 0);
    desc->td_entry = t->entry;
    desc->td_order = t->order;
    return OK;
}

const char *taskStatusText(int status) {
    if (status & TASK_DEAD) return "DEAD";
    bool pend = status & TASK_PEND, delay = status & TASK_DELAY, susp = status & TASK_SUSPEND;
    if (pend) return delay ? (susp ? "PEND+T+S" : "PEND+T") : (susp ? "PEND+S" : "PEND");
    if (delay) return susp ? "DELAY+S" : "DELAY";
    return susp ? "SUSPEND" : "READY";
}

STATUS taskStatusString(TASK_ID tid, char *text) {
    TASK_DESC d;
    if (text == nullptr || taskInfoGet(tid, &d) != OK) return ERROR;
    std::snprintf(text, 16, "%s", taskStatusText(d.td_status));
    return OK;
}

STATUS tt(TASK_ID tid) {
    std::vector<void *> frames;
    std::string name;
    {
        std::lock_guard<std::mutex> g(K().m);
        Task *t = findTask(tid);
        if (t == nullptr) {
            setErrno(S_objLib_OBJ_ID_ERROR);
            return ERROR;
        }
        frames = t->excTrace;
        name = t->name;
    }
    if (frames.empty()) {
        vx::printf("%s: no exception frames\n", name.c_str());
        return OK;
    }
    // Frames by routine name where the image exports it; the kernel's own frames of the fault
    // (those up to the exception's raise) are left out.
    std::vector<std::string> names(frames.size());
    size_t first = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        Dl_info info;
        if (::dladdr(frames[i], &info) == 0 || info.dli_sname == nullptr) continue;
        int status = -1;
        char *plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        char offset[32];
        std::snprintf(offset, sizeof offset, "+0x%lx",
                      static_cast<unsigned long>(static_cast<char *>(frames[i]) -
                                                 static_cast<char *>(info.dli_saddr)));
        names[i] = std::string(status == 0 ? plain : info.dli_sname) + offset;
        std::free(plain);
        if (names[i].find("raiseException") != std::string::npos) first = i + 1;
    }
    // The task's thread below its entry (the host's thread start) is no part of the task.
    size_t end = frames.size();
    for (size_t i = first; i < end; ++i)
        if (names[i].find("std::thread") != std::string::npos ||
            names[i].find("std::__invoke") != std::string::npos)
            end = i;
    // A frame without an exported routine shows its address alone: the trace names no host file.
    for (size_t i = first; i < end; ++i) {
        if (names[i].empty())
            vx::printf("%2u %p\n", unsigned(i - first), frames[i]);
        else
            vx::printf("%2u %p %s\n", unsigned(i - first), frames[i], names[i].c_str());
    }
    return OK;
}

int taskIdListGet(TASK_ID idList[], int maxTasks) {
    std::lock_guard<std::mutex> g(K().m);
    int n = 0;
    for (auto &[id, t] : K().tasks) {
        if (n >= maxTasks) break;
        idList[n++] = id;
    }
    return n;
}

STATUS taskDeleteHookAdd(TASK_HOOK hook) {
    if (hook == nullptr) return ERROR;
    std::lock_guard<std::mutex> g(K().m);
    K().deleteHooks.push_back(hook);
    return OK;
}

STATUS taskDeleteHookDelete(TASK_HOOK hook) {
    std::lock_guard<std::mutex> g(K().m);
    auto &hooks = K().deleteHooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (*it == hook) {
            hooks.erase(it);
            return OK;
        }
    }
    return ERROR;
}

// ---- ticks --------------------------------------------------------------------------------------

uint32_t tickGet() {
    Kernel &k = K();
    uint32_t now;
    if (!tickDeferralActive() && !k.seenAhead.load()) {
        now = k.tickNow.load();
    } else {
        std::lock_guard<std::mutex> g(k.m);
        now = uint32_t(lookAtTicks(k)) + k.tickBias;
    }
    kernelCallExit();
    return now;
}

void tickSet(uint32_t ticks) {
    Kernel &k = K();
    std::lock_guard<std::mutex> g(k.m);
    k.tickBias = ticks - uint32_t(lookAtTicks(k));
    k.tickNow.store(ticks);
}

void tickAnnounce() {
    bool clockKnown;
    {
        Kernel &k = K();
        std::lock_guard<std::mutex> g(k.m);
        ++k.ticks;
        clockKnown = noteTickCounted(k.ticks);
        if (k.ticksSeen <= k.ticks) k.seenAhead.store(false);
        k.tickNow.store(uint32_t(std::max(k.ticks, k.ticksSeen)) + k.tickBias);
        if (k.ticks % kTicksMeasured == 0) {
            auto now = std::chrono::steady_clock::now();
            if (k.lastTickHost != std::chrono::steady_clock::time_point{}) {
                auto gap =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now - k.lastTickHost);
                k.hostNanosPerTick = std::min<int64_t>(gap.count(), 1000000000) / kTicksMeasured;
            }
            k.lastTickHost = now;
        }
        while (!k.timed.empty() && k.timed.begin()->first <= k.ticks) {
            Task *t = k.timed.begin()->second;
            makeReady(t, (t->state & TASK_PEND) ? Wake::timeout : Wake::ok);
        }
    }
    if (!clockKnown) learnClock();
    timersTick();
    kernelCallExit();
}

// ---- exceptions ---------------------------------------------------------------------------------

STATUS excHookAdd(EXC_HOOK hook) {
    if (hook == nullptr) return ERROR;
    std::lock_guard<std::mutex> g(K().m);
    K().excHooks.push_back(hook);
    return OK;
}

// ---- kernel start -------------------------------------------------------------------------------

void kernelInit(FUNCPTR root, int rootStackSize, intptr_t a1, intptr_t a2) {
    ensureStarted();
    // The boot context ends here: whatever interrupt lock it held, tasks run with their own.
    if (tlsTask == nullptr && !tlsIsr && tlsIntDepth > 0) {
        tlsIntDepth = 0;
        intMutex.unlock();
    }
    Kernel &k = K();
    {
        std::lock_guard<std::mutex> g(k.m);
        k.initActive = true;
        k.shutdownRequested = false;
    }
    if (taskSpawn("tUsrRoot", 0, 0, rootStackSize, root, a1, a2) != ERROR) {
        host::blockingHostCall([&] {
            std::unique_lock<std::mutex> lk(k.m);
            k.shutdownCv.wait(lk, [&] { return k.shutdownRequested; });
            k.initActive = false;
        });
    }
    {
        std::lock_guard<std::mutex> g(k.m);
        k.initActive = false;
    }
    host::blockingHostCall([] { stopAllTasks(); });
}

const char *kernelVersion() {
    return "QEL kernel 5.5.1-host";
}
