// Semaphores (binary, mutual exclusion with recursion, ownership, priority inheritance and
// deletion safety, counting) and message queues. Handles are checked against the live objects.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "host/os/internal/kernel_internal.h"

using namespace host::detail;

namespace {

std::unordered_set<const void *> &liveObjects() {
    static auto *s = new std::unordered_set<const void *>;
    return *s;
}

// The handles last found live (a driver takes and gives the same few objects in turn: a command
// that reaches the chip passes the shell's, the table's and the S-channel's locks), so that those
// calls do not search the set; with K().m held, as every use of the set.
constexpr unsigned kRecentLive = 8;
const void *recentLive[kRecentLive] = {};
unsigned recentNext = 0;

[[gnu::noinline]] bool liveSearch(const void *obj) {
    if (obj == nullptr || liveObjects().count(obj) == 0) return false;
    recentLive[recentNext++ % kRecentLive] = obj;
    return true;
}

// A handle last found live, without a search.
inline bool recentlyLive(const void *obj) {
    if (obj == nullptr) return false;
    for (const void *r : recentLive)
        if (r == obj) return true;
    return false;
}

inline bool live(const void *obj) {
    return recentlyLive(obj) || liveSearch(obj);
}

void forget(const void *obj) {
    liveObjects().erase(obj);
    for (const void *&r : recentLive)
        if (r == obj) r = nullptr;
}

int badId() {
    setErrno(S_objLib_OBJ_ID_ERROR);
    return ERROR;
}

// Task `t` takes free mutex `s`.
inline void mutexOwn(semaphore *s, Task *t) {
    s->owner = t;
    s->recursion = 1;
    t->heldMutexes.push_back(s);
    if (s->options & SEM_DELETE_SAFE) ++t->safeCount;
}

// Gives a mutex that its owner no longer holds at any depth to the next waiter, if any.
void mutexRelease(semaphore *s) {
    Task *o = s->owner;
    auto &held = o->heldMutexes;
    // Mutexes are mostly given in the reverse order of their takes.
    if (!held.empty() && held.back() == s)
        held.pop_back();
    else
        held.erase(std::remove(held.begin(), held.end(), s), held.end());
    s->owner = nullptr;
    s->recursion = 0;
    if (s->options & SEM_DELETE_SAFE) safeRelease(o);
    // Only an inherited priority can fall back when a mutex goes.
    if (o->priority != o->basePriority) updatePriority(o);
    if (Task *w = waitQTake(s->q)) {
        w->pendMutex = nullptr;
        mutexOwn(s, w);
        makeReady(w, Wake::ok);
        updatePriority(w);
    }
}

STATUS wakeResult(Wake w) {
    switch (w) {
        case Wake::ok:
            return OK;
        case Wake::timeout:
            setErrno(S_objLib_OBJ_TIMEOUT);
            return ERROR;
        case Wake::deleted:
            setErrno(S_objLib_OBJ_DELETED);
            return ERROR;
        case Wake::interrupted:
            setErrno(EINTR);
            return ERROR;
        case Wake::none:
            break;
    }
    return ERROR;
}

// A blocking call from somewhere it cannot block: interrupt level, a host thread, a dying task.
STATUS cannotBlock(Caller who) {
    setErrno(who == Caller::isr ? S_intLib_NOT_ISR_CALLABLE : S_objLib_OBJ_UNAVAILABLE);
    return ERROR;
}

// A more urgent task, or the caller no longer runnable, always sets reschedNeeded (reschedule):
// without it there is nothing to check.
void preemptIfTask(std::unique_lock<std::mutex> &lk) {
    if (K().reschedNeeded.load(std::memory_order_relaxed) && callerKind() == Caller::task)
        preemptCheck(lk, tlsTask);
}

SEM_ID semCreate(semaphore::Kind kind, int options, int count) {
    if (!poolCharge(sizeof(semaphore))) {
        setErrno(S_memLib_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto *s = new semaphore;
    s->kind = kind;
    s->options = options;
    s->count = count;
    s->q.byPriority = (options & SEM_Q_PRIORITY) != 0;
    std::lock_guard<std::mutex> g(K().m);
    liveObjects().insert(s);
    return s;
}

}  // namespace

void host::detail::releaseMutexesOf(Task *t) {
    while (!t->heldMutexes.empty()) mutexRelease(t->heldMutexes.back());
}

SEM_ID semBCreate(int options, SEM_B_STATE initialState) {
    if ((options & ~SEM_Q_PRIORITY) != 0 ||
        (initialState != SEM_EMPTY && initialState != SEM_FULL)) {
        setErrno(S_semLib_INVALID_OPTION);
        return nullptr;
    }
    return semCreate(semaphore::binary, options, initialState == SEM_FULL ? 1 : 0);
}

SEM_ID semMCreate(int options) {
    // Priority inheritance needs a priority-ordered queue.
    if ((options & ~(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE)) != 0 ||
        ((options & SEM_INVERSION_SAFE) && !(options & SEM_Q_PRIORITY))) {
        setErrno(S_semLib_INVALID_OPTION);
        return nullptr;
    }
    return semCreate(semaphore::mutex, options, 0);
}

SEM_ID semCCreate(int options, int initialCount) {
    if ((options & ~SEM_Q_PRIORITY) != 0 || initialCount < 0) {
        setErrno(S_semLib_INVALID_OPTION);
        return nullptr;
    }
    return semCreate(semaphore::counting, options, initialCount);
}

namespace {

// The kernel lock for a call's slow path: the one its fast path took, else taken here.
std::unique_lock<std::mutex> callLock(bool locked) {
    if (locked) return std::unique_lock<std::mutex>(K().m, std::adopt_lock);
    return std::unique_lock<std::mutex>(K().m);
}

// Every take that the fast path below leaves; with the kernel lock when `locked`.
[[gnu::noinline]] STATUS semTakeSlow(SEM_ID s, int timeoutTicks, bool locked) {
    Caller who = callerKind();
    if (who == Caller::isr) return cannotBlock(who);
    STATUS result;
    {
        std::unique_lock<std::mutex> lk = callLock(locked);
        if (!live(s)) return badId();
        Task *self = tlsTask;
        if (s->kind == semaphore::mutex) {
            if (who != Caller::task) return cannotBlock(who);
            if (s->owner == self) {
                ++s->recursion;
                result = OK;
            } else if (s->owner == nullptr) {
                mutexOwn(s, self);
                result = OK;
            } else if (timeoutTicks == NO_WAIT) {
                setErrno(S_objLib_OBJ_UNAVAILABLE);
                result = ERROR;
            } else {
                self->pendMutex = s;
                // Joining the queue first lets the owner inherit this task's priority.
                s->q.tasks.push_back(self);
                self->pendQ = &s->q;
                self->pendIt = std::prev(s->q.tasks.end());
                if (s->options & SEM_INVERSION_SAFE) updatePriority(s->owner);
                s->q.tasks.erase(self->pendIt);
                self->pendQ = nullptr;
                result = wakeResult(block(lk, self, &s->q, timeoutTicks, TASK_PEND));
            }
        } else if (s->count > 0) {
            --s->count;
            result = OK;
        } else if (timeoutTicks == NO_WAIT) {
            setErrno(S_objLib_OBJ_UNAVAILABLE);
            result = ERROR;
        } else if (who != Caller::task) {
            return cannotBlock(who);
        } else {
            result = wakeResult(block(lk, self, &s->q, timeoutTicks, TASK_PEND));
        }
    }
    kernelCallExit();
    return result;
}

// Every give that the fast path below leaves; with the kernel lock when `locked`.
[[gnu::noinline]] STATUS semGiveSlow(SEM_ID s, bool locked) {
    Caller who = callerKind();
    STATUS result = OK;
    {
        std::unique_lock<std::mutex> lk = callLock(locked);
        if (!live(s)) return badId();
        switch (s->kind) {
            case semaphore::mutex:
                if (who == Caller::isr) return cannotBlock(who);
                if (s->owner == nullptr || s->owner != tlsTask) {
                    setErrno(S_semLib_INVALID_OPERATION);
                    return ERROR;
                }
                if (--s->recursion == 0) mutexRelease(s);
                break;
            case semaphore::binary:
                if (Task *w = waitQTake(s->q))
                    makeReady(w, Wake::ok);
                else
                    s->count = 1;
                break;
            case semaphore::counting:
                if (Task *w = waitQTake(s->q)) {
                    makeReady(w, Wake::ok);
                } else if (s->count == INT_MAX) {
                    setErrno(S_semLib_INVALID_OPERATION);
                    result = ERROR;
                } else {
                    ++s->count;
                }
                break;
        }
        preemptIfTask(lk);
    }
    kernelCallExit();
    return result;
}

// The calling task, or null for a caller of another kind.
inline Task *taskCaller() {
    return callerKind() == Caller::task ? tlsTask : nullptr;
}

}  // namespace

// The usual take, a task's of a free mutex or of a binary or counting semaphore with a count, is
// the bookkeeping under the kernel lock: nothing can block, wake or become more urgent. Everything
// else is the slow path.
STATUS semTake(SEM_ID s, int timeoutTicks) {
    Task *self = taskCaller();
    if (self == nullptr) return semTakeSlow(s, timeoutTicks, false);
    Kernel &k = madeK();
    k.m.lock();
    if (!recentlyLive(s)) return semTakeSlow(s, timeoutTicks, true);
    if (s->kind == semaphore::mutex) {
        if (s->owner != nullptr) return semTakeSlow(s, timeoutTicks, true);
        mutexOwn(s, self);
    } else {
        if (s->count <= 0) return semTakeSlow(s, timeoutTicks, true);
        --s->count;
    }
    k.m.unlock();
    taskCallExit(self);
    return OK;
}

namespace {

// A give of mutex `s` by `self` that is only its bookkeeping: held once by it, last taken, nobody
// waiting for it nor for the task's deletion safety to end, no inherited priority to fall back.
bool plainMutexGive(const semaphore *s, const Task *self) {
    return s->owner == self && s->recursion == 1 && s->q.tasks.empty() &&
           self->heldMutexes.back() == s && self->priority == self->basePriority &&
           !((s->options & SEM_DELETE_SAFE) && self->safeCount == 1 &&
             !self->safeWaiters.tasks.empty());
}

}  // namespace

// The usual give, with nobody to wake and no more urgent task ready: a task's plain give of a
// mutex, or a task's or an interrupt routine's of a binary semaphore, is the bookkeeping under the
// kernel lock. Everything else is the slow path.
STATUS semGive(SEM_ID s) {
    Caller who = callerKind();
    if (who != Caller::task && who != Caller::isr) return semGiveSlow(s, false);
    Kernel &k = K();  // an interrupt routine may come before any task
    k.m.lock();
    Task *self = tlsTask;
    if (!recentlyLive(s) || !s->q.tasks.empty() ||
        (who == Caller::task && k.reschedNeeded.load(std::memory_order_relaxed)))
        return semGiveSlow(s, true);
    if (s->kind == semaphore::binary) {
        s->count = 1;
    } else if (who == Caller::task && s->kind == semaphore::mutex && plainMutexGive(s, self)) {
        mutexRelease(s);  // nobody to wake, no priority to fall back: its bookkeeping only
    } else {
        return semGiveSlow(s, true);
    }
    k.m.unlock();
    // At interrupt level a call's exit has nothing to do.
    if (who == Caller::task) taskCallExit(self);
    return OK;
}

STATUS semFlush(SEM_ID s) {
    {
        std::unique_lock<std::mutex> lk(K().m);
        if (!live(s)) return badId();
        if (s->kind == semaphore::mutex) {
            setErrno(S_semLib_INVALID_OPERATION);
            return ERROR;
        }
        while (Task *w = waitQTake(s->q)) makeReady(w, Wake::ok);
        preemptIfTask(lk);
    }
    kernelCallExit();
    return OK;
}

STATUS semDelete(SEM_ID s) {
    {
        std::unique_lock<std::mutex> lk(K().m);
        if (!live(s)) return badId();
        if (s->kind == semaphore::mutex && callerKind() == Caller::isr)
            return cannotBlock(Caller::isr);
        forget(s);
        while (Task *w = waitQTake(s->q)) {
            w->pendMutex = nullptr;
            makeReady(w, Wake::deleted);
        }
        if (s->owner) {
            Task *o = s->owner;
            auto &held = o->heldMutexes;
            held.erase(std::remove(held.begin(), held.end(), s), held.end());
            if (s->options & SEM_DELETE_SAFE) safeRelease(o);
            s->owner = nullptr;
            updatePriority(o);
        }
        delete s;
        poolRefund(sizeof(semaphore));
        preemptIfTask(lk);
    }
    kernelCallExit();
    return OK;
}

// ---- message queues -----------------------------------------------------------------------------

MSG_Q_ID msgQCreate(int maxMsgs, int maxMsgLength, int options) {
    if (maxMsgs <= 0 || maxMsgLength < 0 || (options & ~MSG_Q_PRIORITY) != 0) {
        setErrno(EINVAL);
        return nullptr;
    }
    // The queue's buffers come from the system pool as on the target.
    size_t charge = sizeof(msg_q) + size_t(maxMsgs) * (size_t(maxMsgLength) + 8);
    if (!poolCharge(charge)) {
        setErrno(S_memLib_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto *q = new msg_q;
    q->maxMsgs = maxMsgs;
    q->maxLen = unsigned(maxMsgLength);
    q->options = options;
    q->charge = charge;
    q->receivers.byPriority = q->senders.byPriority = (options & MSG_Q_PRIORITY) != 0;
    std::lock_guard<std::mutex> g(K().m);
    liveObjects().insert(q);
    return q;
}

STATUS msgQDelete(MSG_Q_ID q) {
    if (tlsIsr) return cannotBlock(Caller::isr);
    {
        std::unique_lock<std::mutex> lk(K().m);
        if (!live(q)) return badId();
        forget(q);
        while (Task *w = waitQTake(q->receivers)) makeReady(w, Wake::deleted);
        while (Task *w = waitQTake(q->senders)) makeReady(w, Wake::deleted);
        poolRefund(q->charge);
        delete q;
        preemptIfTask(lk);
    }
    kernelCallExit();
    return OK;
}

STATUS msgQSend(MSG_Q_ID q, const char *buffer, unsigned nBytes, int timeoutTicks, int priority) {
    Caller who = callerKind();
    if (who == Caller::isr && timeoutTicks != NO_WAIT) {
        setErrno(S_msgQLib_NON_ZERO_TIMEOUT_AT_INT_LEVEL);
        return ERROR;
    }
    STATUS result = OK;
    {
        std::unique_lock<std::mutex> lk(K().m);
        if (!live(q)) return badId();
        if (nBytes > q->maxLen || (buffer == nullptr && nBytes > 0)) {
            setErrno(S_msgQLib_INVALID_MSG_LENGTH);
            return ERROR;
        }
        if (Task *r = waitQTake(q->receivers)) {
            // A waiting receiver takes the message straight into its buffer.
            unsigned n = std::min(nBytes, r->rxMax);
            if (n) std::memcpy(r->rxBuf, buffer, n);
            r->rxLen = int(n);
            makeReady(r, Wake::ok);
        } else if (int(q->msgs.size()) < q->maxMsgs) {
            std::vector<char> msg(buffer, buffer + nBytes);
            if (priority == MSG_PRI_URGENT)
                q->msgs.push_front(std::move(msg));
            else
                q->msgs.push_back(std::move(msg));
        } else if (timeoutTicks == NO_WAIT) {
            setErrno(S_objLib_OBJ_UNAVAILABLE);
            result = ERROR;
        } else if (who != Caller::task) {
            return cannotBlock(who);
        } else {
            // Full: wait; a receiver that makes room queues this message and wakes us.
            Task *self = tlsTask;
            self->txBuf = buffer;
            self->txLen = nBytes;
            self->txPri = priority;
            result = wakeResult(block(lk, self, &q->senders, timeoutTicks, TASK_PEND));
        }
        if (result == OK || who == Caller::task) preemptIfTask(lk);
    }
    kernelCallExit();
    return result;
}

int msgQReceive(MSG_Q_ID q, char *buffer, unsigned maxNBytes, int timeoutTicks) {
    Caller who = callerKind();
    if (who == Caller::isr) return cannotBlock(who);
    int result;
    {
        std::unique_lock<std::mutex> lk(K().m);
        if (!live(q)) return badId();
        if (!q->msgs.empty()) {
            std::vector<char> msg = std::move(q->msgs.front());
            q->msgs.pop_front();
            unsigned n = std::min(unsigned(msg.size()), maxNBytes);
            if (n) std::memcpy(buffer, msg.data(), n);
            result = int(n);
            if (Task *s = waitQTake(q->senders)) {
                std::vector<char> next(s->txBuf, s->txBuf + s->txLen);
                if (s->txPri == MSG_PRI_URGENT)
                    q->msgs.push_front(std::move(next));
                else
                    q->msgs.push_back(std::move(next));
                makeReady(s, Wake::ok);
            }
        } else if (timeoutTicks == NO_WAIT) {
            setErrno(S_objLib_OBJ_UNAVAILABLE);
            result = ERROR;
        } else if (who != Caller::task) {
            return cannotBlock(who);
        } else {
            Task *self = tlsTask;
            self->rxBuf = buffer;
            self->rxMax = maxNBytes;
            self->rxLen = 0;
            Wake w = block(lk, self, &q->receivers, timeoutTicks, TASK_PEND);
            result = (w == Wake::ok) ? self->rxLen : wakeResult(w);
        }
        preemptIfTask(lk);
    }
    kernelCallExit();
    return result;
}

int msgQNumMsgs(MSG_Q_ID q) {
    std::lock_guard<std::mutex> g(K().m);
    if (!live(q)) return badId();
    return int(q->msgs.size());
}
