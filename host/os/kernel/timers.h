// POSIX timers of the target: per-task timers on target time (the kernel's ticks). An expiry is a
// signal to the task that created the timer: the connected routine runs on that task's own thread
// when its current or next kernel call returns (a pend or delay it is in ends with EINTR, as for
// any signal). The names the host's C library also has live in namespace vx.
//
// Return codes: 0 on success, -1 with errno EINVAL for a bad argument (an unknown clock, a null
// or deleted timer, a negative or out-of-range time), EAGAIN when no timer is left, and
// S_intLib_NOT_ISR_CALLABLE / S_objLib_OBJ_UNAVAILABLE for timer_create outside a task.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>

#include "host/os/kernel/kernel.h"

namespace vx {

struct posix_timer;
using timer_t = posix_timer *;
// The routine of an expiry: the timer and the argument given to timer_connect.
using TIMER_ROUTINE = void (*)(timer_t timer, intptr_t arg);

// A timer of CLOCK_REALTIME for the calling task; `event` must be null (the platform's default
// signal). The new timer is disarmed and has no routine.
int timer_create(clockid_t clock, struct sigevent *event, timer_t *timer);
int timer_connect(timer_t timer, TIMER_ROUTINE routine, intptr_t arg);
// Arms (it_value non-zero) or disarms (zero) the timer; relative times only (flags 0). A time
// rounds up to whole ticks, so 1 µs expires at the next tick; it_interval non-zero makes the
// timer periodic. The time left and the interval before the call go to `old` when given.
int timer_settime(timer_t timer, int flags, const struct itimerspec *value, struct itimerspec *old);
int timer_gettime(timer_t timer, struct itimerspec *value);
int timer_cancel(timer_t timer);  // disarms; an expiry already signalled still runs its routine
int timer_delete(timer_t timer);  // disarms and frees it; a signalled expiry is dropped

}  // namespace vx
