// Threads, mutexes and semaphores over the kernel's tasks and semaphores.
#include "sal/core/thread.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/os/clib.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"

int ctrl_c_depth = 0;

namespace {

sal_thread_id sal_thread_main = 0;

int sal_usec_to_timeout(int usec) {
    return usec == -1 ? WAIT_FOREVER : _sal_usec_to_ticks(static_cast<unsigned>(usec));
}

// A signal to the task, such as the expiry of one of its timers, ends a pend early (EINTR): the
// take goes on for the rest of its time, so that it fails only when its time is out. A wait
// without limit goes on too when `forever` is set.
STATUS takeWhole(SEM_ID sem, int usec, bool forever) {
    const int ticks = sal_usec_to_timeout(usec);
    if (ticks == WAIT_FOREVER) {
        STATUS r;
        while ((r = semTake(sem, WAIT_FOREVER)) != OK && errno == EINTR && forever) {
        }
        return r;
    }
    const uint32_t start = tickGet();
    int left = ticks;
    for (;;) {
        if (semTake(sem, left) == OK) return OK;
        if (errno != EINTR) return ERROR;
        const uint32_t gone = tickGet() - start;
        if (gone >= static_cast<uint32_t>(ticks)) return ERROR;
        left = ticks - static_cast<int>(gone);
    }
}

void sigint_mask(int how) {
    vx::sigset_t set;
    vx::sigemptyset(&set);
    vx::sigaddset(&set, SIGINT);
    vx::sigprocmask(how, &set, nullptr);
}

// Ctrl-C protection of the main thread: SIGINT stays blocked while it holds any mutex. Called
// only by the mutex take and give, which have asserted task level.
void ctrl_c_block() {
    if (sal_thread_self() != sal_thread_main_get()) return;
    if (++ctrl_c_depth == 1) sigint_mask(SIG_BLOCK);
}

void ctrl_c_unblock() {
    if (sal_thread_self() != sal_thread_main_get()) return;
    SAL_ASSERT(ctrl_c_depth > 0);
    if (--ctrl_c_depth == 0) sigint_mask(SIG_UNBLOCK);
}

// Kernel entries take ten integer arguments; the layer's threads take one pointer.
int sal_thread_boot(intptr_t fn, intptr_t arg, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                    intptr_t, intptr_t, intptr_t) {
    reinterpret_cast<sal_thread_fn>(fn)(reinterpret_cast<void *>(arg));
    return 0;
}

}  // namespace

sal_mutex_id sal_mutex_create(const char *desc) {
    (void)desc;  // not kept
    SAL_ASSERT(!INT_CONTEXT());
    return semMCreate(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE);
}

void sal_mutex_destroy(sal_mutex_id m) {
    sal_sem_id sem = m;
    SAL_ASSERT(!INT_CONTEXT());
    SAL_ASSERT(sem);
    if (sem) semDelete(sem);
}

int sal_mutex_take(sal_mutex_id m, int usec) {
    sal_sem_id sem = m;
    SAL_ASSERT(!INT_CONTEXT());
    SAL_ASSERT(sem);
    ctrl_c_block();
    // SIGINT is held back from here, so no signal is meant to end the wait.
    if (sem == nullptr || takeWhole(sem, usec, true) != OK) {
        ctrl_c_unblock();
        return -1;
    }
    return 0;
}

int sal_mutex_give(sal_mutex_id m) {
    SAL_ASSERT(!INT_CONTEXT());
    int rv = (m != nullptr && semGive(m) == OK) ? 0 : -1;
    ctrl_c_unblock();
    return rv;
}

sal_sem_id sal_sem_create(const char *desc, int binary, int initial_count) {
    (void)desc;  // not kept
    SAL_ASSERT(!INT_CONTEXT());
    if (binary) return semBCreate(SEM_Q_FIFO, initial_count ? SEM_FULL : SEM_EMPTY);
    return semCCreate(SEM_Q_FIFO, initial_count);
}

void sal_sem_destroy(sal_sem_id b) {
    sal_sem_id sem = b;
    SAL_ASSERT(sem);
    if (sem) semDelete(sem);
}

int sal_sem_take(sal_sem_id b, int usec) {
    sal_sem_id sem = b;
    SAL_ASSERT(!INT_CONTEXT());
    SAL_ASSERT(sem);
    if (sem == nullptr) return -1;
    // A wait without limit stays one that a signal's handler may end.
    return takeWhole(sem, usec, false) == OK ? 0 : -1;
}

int sal_sem_give(sal_sem_id b) {
    sal_sem_id sem = b;
    SAL_ASSERT(sem);
    if (sem == nullptr) return -1;
    return semGive(sem) == OK ? 0 : -1;
}

sal_thread_id sal_thread_create(const char *name, int ss, int prio, sal_thread_fn f, void *arg) {
    vx::sigset_t set, old;
    vx::sigemptyset(&set);
    vx::sigaddset(&set, SIGINT);
    vx::sigprocmask(SIG_BLOCK, &set, &old);
    TASK_ID tid = taskSpawn(name, prio, VX_FP_TASK, ss, sal_thread_boot,
                            reinterpret_cast<intptr_t>(f), reinterpret_cast<intptr_t>(arg));
    vx::sigprocmask(SIG_SETMASK, &old, nullptr);
    return (tid == ERROR || tid == 0) ? SAL_THREAD_ERROR : tid;
}

int sal_thread_destroy(sal_thread_id thread) {
    return taskDelete(thread) == OK ? 0 : -1;
}

sal_thread_id sal_thread_self() {
    return taskIdSelf();
}

char *sal_thread_name(sal_thread_id thread, char *thread_name, int thread_name_size) {
    if (thread_name == nullptr || thread_name_size <= 0) return nullptr;
    const char *name = taskName(thread);
    if (name == nullptr || name[0] == 0) {
        thread_name[0] = 0;
        return nullptr;
    }
    std::strncpy(thread_name, name, static_cast<size_t>(thread_name_size));
    thread_name[thread_name_size - 1] = 0;
    return thread_name;
}

void sal_thread_exit(int rc) {
    taskExit(rc);
}

void sal_thread_yield() {
    taskDelay(0);
}

void sal_thread_main_set(sal_thread_id thread) {
    sal_thread_main = thread;
}

sal_thread_id sal_thread_main_get() {
    return sal_thread_main;
}
