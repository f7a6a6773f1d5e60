// Deferred calls: interrupt handlers and code with interrupts locked hand a function and its
// arguments to the thread "dswDPC", which calls it in task context when it is due. Queuing never
// blocks and never allocates; records come from a pool made at start.
#pragma once

#include <cstdint>

#include "sal/core/thread.h"

// Called as f(owner, p2, p3, p4, p5); the owner also identifies the call for sal_dpc_cancel.
using sal_dpc_fn = void (*)(void *owner, void *p2, void *p3, void *p4, void *p5);

// The service's thread, SAL_THREAD_ERROR while it is not running.
extern volatile sal_thread_id sal_dpc_threadid;

int sal_dpc_init();
int sal_dpc_config(int count, int prio);  // 0 or less: 256 records, priority 50
int sal_dpc_time(int usec, sal_dpc_fn f, void *owner, void *p2, void *p3, void *p4, void *p5);
int sal_dpc(sal_dpc_fn f, void *owner, void *p2, void *p3, void *p4, void *p5);
void sal_dpc_cancel(void *owner);
void sal_dpc_term();

// Due times follow a monotonic clock of microseconds that wraps every 2^32; tests move it
// across the wrap by adding an offset.
void _sal_dpc_clock_offset_set(uint32_t usecs);
