// POSIX timers: each belongs to the task that created it; an expiry, seen at a tick of the system
// clock, is signalled to that task and its routine runs on the task's own thread at the return of
// its current or next kernel call.
#include "host/os/kernel/timers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>

#include "host/os/internal/host_kernel.h"
#include "host/os/internal/kernel_internal.h"

struct vx::posix_timer {
    TASK_ID owner = 0;
    vx::TIMER_ROUTINE routine = nullptr;
    intptr_t arg = 0;
    bool armed = false;
    uint64_t expiry = 0;    // target nanoseconds
    uint64_t interval = 0;  // 0: one-shot
};

namespace host::detail {
namespace {

constexpr uint64_t kNanos = 1000000000;
constexpr size_t kMaxTimers = 1024;

// Every live timer, under the kernel lock; the earliest armed expiry lets a tick skip the walk.
std::list<vx::posix_timer> &timers() {
    static std::list<vx::posix_timer> all;
    return all;
}
// The earliest expiry under the kernel lock; whether any timer is armed, read without it (a
// 64-bit atomic is not lock-free on every target this builds for).
uint64_t earliest = UINT64_MAX;
std::atomic<bool> anyArmed{false};

void recomputeEarliest() {
    uint64_t e = UINT64_MAX;
    for (const vx::posix_timer &t : timers())
        if (t.armed) e = std::min(e, t.expiry);
    earliest = e;
    anyArmed = e != UINT64_MAX;
}

bool live(const vx::posix_timer *timer) {
    for (const vx::posix_timer &t : timers())
        if (&t == timer) return true;
    return false;
}

bool validSpec(const timespec &ts) {
    return ts.tv_sec >= 0 && ts.tv_nsec >= 0 && ts.tv_nsec < long(kNanos);
}
uint64_t nanosOf(const timespec &ts) {
    return uint64_t(ts.tv_sec) * kNanos + uint64_t(ts.tv_nsec);
}
timespec specOf(uint64_t ns) {
    timespec ts{};
    ts.tv_sec = time_t(ns / kNanos);
    ts.tv_nsec = long(ns % kNanos);
    return ts;
}

void dropDue(vx::posix_timer *timer) {
    for (auto &[id, task] : K().tasks) {
        (void)id;
        auto &due = task->timersDue;
        due.erase(std::remove(due.begin(), due.end(), static_cast<void *>(timer)), due.end());
        if (due.empty()) task->sigPending.fetch_and(~kTimerBit);
    }
}

}  // namespace

uint64_t timersEarliest() {
    return anyArmed.load() ? earliest : UINT64_MAX;
}

void timersTick() {
    if (!anyArmed) return;  // a stale read only delays the walk by one tick
    const uint64_t now = host::targetNanos();
    std::lock_guard<std::mutex> g(K().m);
    if (earliest > now) return;
    for (vx::posix_timer &t : timers()) {
        if (!t.armed || t.expiry > now) continue;
        if (t.interval != 0) {
            // A periodic timer that fell behind fires once and goes on from now.
            t.expiry += t.interval;
            if (t.expiry <= now) t.expiry = now + t.interval;
        } else {
            t.armed = false;
        }
        Task *task = findTask(t.owner);
        if (task == nullptr) continue;
        task->timersDue.push_back(&t);
        task->sigPending.fetch_or(kTimerBit);
        if ((task->state & (TASK_PEND | TASK_DELAY)) && !task->hostBlocked)
            makeReady(task, Wake::interrupted);
    }
    recomputeEarliest();
}

void runDueTimers(Task *t) {
    for (;;) {
        vx::posix_timer *timer;
        vx::TIMER_ROUTINE routine;
        intptr_t arg;
        {
            std::lock_guard<std::mutex> g(K().m);
            if (t->timersDue.empty()) {
                t->sigPending.fetch_and(~kTimerBit);
                return;
            }
            timer = static_cast<vx::posix_timer *>(t->timersDue.front());
            t->timersDue.pop_front();
            if (t->timersDue.empty()) t->sigPending.fetch_and(~kTimerBit);
            routine = timer->routine;
            arg = timer->arg;
        }
        if (routine != nullptr) routine(timer, arg);
    }
}

}  // namespace host::detail

using namespace host::detail;

namespace vx {

int timer_create(clockid_t clock, struct sigevent *event, timer_t *timer) {
    if (callerKind() != Caller::task) {
        setErrno(tlsIsr ? S_intLib_NOT_ISR_CALLABLE : S_objLib_OBJ_UNAVAILABLE);
        return -1;
    }
    if (clock != CLOCK_REALTIME || event != nullptr || timer == nullptr) {
        setErrno(EINVAL);
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(K().m);
        // Timers of tasks that ended are freed once the table fills.
        if (timers().size() >= kMaxTimers)
            timers().remove_if([](const posix_timer &t) { return findTask(t.owner) == nullptr; });
        if (timers().size() >= kMaxTimers) {
            setErrno(EAGAIN);
            return -1;
        }
        timers().emplace_back();
        timers().back().owner = tlsTask->id;
        *timer = &timers().back();
    }
    kernelCallExit();
    return 0;
}

int timer_connect(timer_t timer, TIMER_ROUTINE routine, intptr_t arg) {
    {
        std::lock_guard<std::mutex> g(K().m);
        if (!live(timer) || routine == nullptr) {
            setErrno(EINVAL);
            return -1;
        }
        timer->routine = routine;
        timer->arg = arg;
    }
    kernelCallExit();
    return 0;
}

int timer_settime(timer_t timer, int flags, const struct itimerspec *value,
                  struct itimerspec *old) {
    if (flags != 0 || value == nullptr || !validSpec(value->it_value) ||
        !validSpec(value->it_interval)) {
        setErrno(EINVAL);
        return -1;
    }
    const uint64_t now = host::targetNanos();
    {
        std::lock_guard<std::mutex> g(K().m);
        if (!live(timer)) {
            setErrno(EINVAL);
            return -1;
        }
        if (old != nullptr) {
            old->it_value = specOf(timer->armed && timer->expiry > now ? timer->expiry - now : 0);
            old->it_interval = specOf(timer->interval);
        }
        const uint64_t after = nanosOf(value->it_value);
        timer->armed = after != 0;
        timer->expiry = now + after;
        timer->interval = nanosOf(value->it_interval);
        recomputeEarliest();
    }
    // The interrupt thread may sleep past the tick that sees the expiry.
    if (tickDeferralActive()) interruptsChanged();
    kernelCallExit();
    return 0;
}

int timer_gettime(timer_t timer, struct itimerspec *value) {
    const uint64_t now = host::targetNanos();
    std::lock_guard<std::mutex> g(K().m);
    if (!live(timer) || value == nullptr) {
        setErrno(EINVAL);
        return -1;
    }
    value->it_value = specOf(timer->armed && timer->expiry > now ? timer->expiry - now : 0);
    value->it_interval = specOf(timer->interval);
    return 0;
}

int timer_cancel(timer_t timer) {
    {
        std::lock_guard<std::mutex> g(K().m);
        if (!live(timer)) {
            setErrno(EINVAL);
            return -1;
        }
        timer->armed = false;
        recomputeEarliest();
    }
    kernelCallExit();
    return 0;
}

int timer_delete(timer_t timer) {
    {
        std::lock_guard<std::mutex> g(K().m);
        if (!live(timer)) {
            setErrno(EINVAL);
            return -1;
        }
        dropDue(timer);
        timers().remove_if([timer](const posix_timer &t) { return &t == timer; });
        recomputeEarliest();
    }
    kernelCallExit();
    return 0;
}

}  // namespace vx
