// Interrupt level: the interrupt thread that runs connected routines for raised vectors, periodic
// interrupts (the interim system clock) on target time, and the interrupt lock that excludes them.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include "host/os/kernel_internal.h"

namespace host::detail {

// Depth of the interrupt lock on this thread. intMutex is not recursive, so it is locked only on
// the step from 0 to 1 and unlocked only on the return to 0.
thread_local int tlsIntDepth = 0;
thread_local bool tlsIsr = false;
std::mutex intMutex;

namespace {

struct Vector {
    VOIDFUNCPTR routine = nullptr;
    intptr_t parameter = 0;
};

struct Periodic {
    int perSecond = 0;
    uint64_t nextDue = 0;  // target nanoseconds
};

// Lives on the stack of the thread waiting in runAtInterruptLevel, so it and fn stay valid only
// until that thread sees done.
struct Job {
    const std::function<void()> *fn;
    bool done = false;
};

// m guards everything here but nesting, which only the interrupt thread writes and reads.
struct IntCtl {
    std::mutex m;
    std::condition_variable cv;
    std::condition_variable doneCv;
    std::map<int, Vector> vectors;
    std::set<int> pending;
    std::deque<int> order;  // pending vectors in the order raised
    std::map<int, Periodic> periodic;
    std::deque<Job *> jobs;
    int nesting = 0;  // read by intCount on the interrupt thread
};

// Never destroyed, because the detached interrupt thread may still use it while the process exits.
IntCtl &ctl() {
    static IntCtl *c = new IntCtl;
    return *c;
}

// A tick source that fell this many periods behind (a stalled host) starts afresh.
constexpr uint64_t kMaxCatchUp = 10;

// Call it without IntCtl::m held. Depth 1 makes an intLock inside fn nest instead of locking
// intMutex a second time.
void atInterruptLevel(const std::function<void()> &fn) {
    intMutex.lock();
    tlsIntDepth = 1;
    ctl().nesting = 1;
    fn();
    ctl().nesting = 0;
    tlsIntDepth = 0;
    intMutex.unlock();
}

// Each pass raises due periodic vectors, then runs one job or, if there is none, one vector, and
// sleeps only when neither is left.
void interruptThread() {
    tlsIsr = true;
    IntCtl &c = ctl();
    std::unique_lock<std::mutex> lk(c.m);
    for (;;) {
        uint64_t now = host::targetNanos();
        bool haveDeadline = false;
        uint64_t deadline = 0;
        for (auto &[vec, p] : c.periodic) {
            uint64_t period = 1000000000ull / uint64_t(p.perSecond);
            if (period == 0) period = 1;
            if (now >= p.nextDue) {
                // At 100 per second the period is 10 ms: a source 50 ms late catches up one period
                // per pass, one 150 ms late is due once and then again 10 ms from now.
                if (now - p.nextDue > kMaxCatchUp * period) p.nextDue = now;
                p.nextDue += period;
                if (c.pending.insert(vec).second) c.order.push_back(vec);
            }
            if (!haveDeadline || p.nextDue < deadline) deadline = p.nextDue;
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
            int vec = c.order.front();
            c.order.pop_front();
            // Cleared before the routine runs, so a raise during the routine queues the vector
            // again.
            c.pending.erase(vec);
            auto it = c.vectors.find(vec);
            if (it == c.vectors.end() || it->second.routine == nullptr) continue;
            // Copied because intConnect or intDisconnect may change the map once the lock is
            // dropped.
            Vector v = it->second;
            lk.unlock();
            atInterruptLevel([&] { v.routine(v.parameter); });
            lk.lock();
            continue;
        }
        if (haveDeadline)
            c.cv.wait_until(lk, hostTimeOfTarget(deadline));
        else
            c.cv.wait(lk);
    }
}

}  // namespace

void ensureStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        host::targetNanos();
        std::thread(interruptThread).detach();
    });
}

// The sleeping thread has turned its deadline into host time at the old scale; waking it makes it
// convert again.
void timeScaleChanged() {
    std::lock_guard<std::mutex> g(ctl().m);
    ctl().cv.notify_all();
}

}  // namespace host::detail

using namespace host::detail;

namespace host {

void raiseInterrupt(int vector) {
    ensureStarted();
    IntCtl &c = ctl();
    std::lock_guard<std::mutex> g(c.m);
    if (c.pending.insert(vector).second) c.order.push_back(vector);
    c.cv.notify_all();
}

void periodicInterrupt(int vector, int perSecond) {
    ensureStarted();
    IntCtl &c = ctl();
    std::lock_guard<std::mutex> g(c.m);
    if (perSecond <= 0) {
        c.periodic.erase(vector);
    } else {
        Periodic &p = c.periodic[vector];
        p.perSecond = perSecond;
        p.nextDue = host::targetNanos() + 1000000000ull / uint64_t(perSecond);
    }
    c.cv.notify_all();
}

void runAtInterruptLevel(const std::function<void()> &fn) {
    if (tlsIsr) {
        fn();
        return;
    }
    // The interrupt thread would wait for the intMutex this thread holds, while this thread waits
    // for the job: a deadlock.
    if (tlsIntDepth > 0) {
        std::fprintf(stderr, "kernel: runAtInterruptLevel with interrupts locked\n");
        std::abort();
    }
    ensureStarted();
    IntCtl &c = ctl();
    Job job{&fn};
    std::unique_lock<std::mutex> lk(c.m);
    c.jobs.push_back(&job);
    c.cv.notify_all();
    c.doneCv.wait(lk, [&] { return job.done; });
}

}  // namespace host

// Returns the depth before the call. Nested calls give keys 0 and 1; intUnlock(1) keeps the lock
// and intUnlock(0) releases it.
int intLock() {
    int key = tlsIntDepth;
    if (tlsIntDepth++ == 0) intMutex.lock();
    return key;
}

void intUnlock(int key) {
    int floor = tlsIsr ? 1 : 0;  // an interrupt routine runs with the lock held throughout
    if (key < floor) key = floor;
    // A key at or above the current depth has nothing to undo.
    if (tlsIntDepth <= key) return;
    tlsIntDepth = key;
    if (key == 0) {
        intMutex.unlock();
        kernelCallExit();
    }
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
    return OK;
}

STATUS intDisconnect(int vector) {
    std::lock_guard<std::mutex> g(ctl().m);
    return ctl().vectors.erase(vector) ? OK : ERROR;
}
