// Threads, mutexes and semaphores of the abstraction layer: thin wrappers over the kernel's tasks
// and semaphores with timeouts in microseconds. While the main thread holds any mutex of this
// layer, SIGINT is blocked for it, so a Ctrl-C never leaves a driver lock taken.
#pragma once

#include "host/os/kernel/kernel.h"

using sal_thread_id = TASK_ID;  // the kernel's task identifier
using sal_mutex_id = SEM_ID;    // a kernel mutual-exclusion semaphore
using sal_sem_id = SEM_ID;      // a kernel binary or counting semaphore
using sal_thread_fn = void (*)(void *);

constexpr sal_thread_id SAL_THREAD_ERROR = -1;

// Mutexes held by the main thread at present; changed only by the main thread itself.
extern int ctrl_c_depth;

// Timeouts: microseconds; -1 waits for ever, 0 does not wait, others round up to whole ticks.
sal_mutex_id sal_mutex_create(const char *desc);
void sal_mutex_destroy(sal_mutex_id m);
int sal_mutex_take(sal_mutex_id m, int usec);
int sal_mutex_give(sal_mutex_id m);

sal_sem_id sal_sem_create(const char *desc, int binary, int initial_count);
void sal_sem_destroy(sal_sem_id b);
int sal_sem_take(sal_sem_id b, int usec);
int sal_sem_give(sal_sem_id b);

sal_thread_id sal_thread_create(const char *name, int ss, int prio, sal_thread_fn f, void *arg);
int sal_thread_destroy(sal_thread_id thread);
sal_thread_id sal_thread_self();
char *sal_thread_name(sal_thread_id thread, char *thread_name, int thread_name_size);
[[noreturn]] void sal_thread_exit(int rc);
void sal_thread_yield();
void sal_thread_main_set(sal_thread_id thread);
sal_thread_id sal_thread_main_get();
