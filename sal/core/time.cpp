// Time and delays over the kernel's ticks and real-time clock.
#include "sal/core/time.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include "host/os/clib.h"
#include "host/os/kernel/kernel.h"
#include "sal/core/core.h"

volatile uint32_t _sal_udelay_counter;
volatile int32_t _sal_udelay_loops;

namespace {

// Multiply-add steps in one inner pass. A bare counter increment costs well under a nanosecond
// on a fast host, which would need thousands of passes per microsecond and a calibration of many
// seconds; a short dependent chain makes one pass cost a fraction of a microsecond there, so the
// calibrated count stays small and is found within a few dozen ticks.
constexpr int kUdelayPassWork = 64;

// The system clock's rate as the board support gives it; 0 when it is not connected.
int sal_clk_rate() {
    return sal_board.clk_rate_get != nullptr ? sal_board.clk_rate_get() : 0;
}

int sal_usec_per_tick() {
    int rate = sal_clk_rate();
    int usec = rate > 0 ? 1000000 / rate : 1000000;
    return usec > 0 ? usec : 1;
}

inline void sal_udelay_pass() {
    uint32_t x = _sal_udelay_counter;
    for (int k = 0; k < kUdelayPassWork; ++k) {
        x = x * 2654435761u + 1u;
        asm volatile("" : "+r"(x));  // keeps every step of the chain
    }
    _sal_udelay_counter = _sal_udelay_counter + 1u;
}

void sal_udelay_loop(unsigned int usec, int32_t loops) {
    for (unsigned int i = 0; i < usec; ++i)
        for (int32_t j = 0; j < loops; ++j) sal_udelay_pass();
}

uint32_t sal_tick_boundary() {
    uint32_t t0 = tickGet();
    uint32_t t;
    while ((t = tickGet()) == t0) {
    }
    return t;
}

// Runs a one-tick delay with `loops` passes per microsecond, starting just after a tick boundary;
// true when it lasted across the next boundary. A crossing is confirmed by a second pass: a tick
// that came early (ticks caught up after a late one) or a pass stretched by other work would
// otherwise end the search at too small a count, and every later delay would come out short.
bool sal_udelay_crosses(unsigned int tick_usec, int32_t loops) {
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t start = sal_tick_boundary();
        sal_udelay_loop(tick_usec, loops);
        if (tickGet() == start) return false;
    }
    return true;
}

// Ticks follow the time scale, so the count is one microsecond of target time, as every other
// wait is. At a large scale it stops at one pass per microsecond and delays come out longer than
// asked, never shorter; a scale changed after the calibration wants another sal_udelay(0).
void sal_udelay_calibrate() {
    unsigned int tick_usec = static_cast<unsigned int>(sal_usec_per_tick());
    int32_t loops = 1;
    bool crossed = false;
    while (loops < 4096 && !crossed) {
        crossed = sal_udelay_crosses(tick_usec, loops);
        loops *= 2;
    }
    int32_t upper = loops / 2;
    if (loops < 4) loops = 4;
    loops /= 4;
    crossed = false;
    while (loops < upper && !crossed) {
        crossed = sal_udelay_crosses(tick_usec, loops);
        ++loops;
    }
    _sal_udelay_loops = loops;
}

// The monotonic clock (target time) in nanoseconds.
uint64_t sal_mono_nanos() {
    struct timespec ts;
    if (vx::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void sal_clock_read(struct timespec *ts) {
    if (vx::clock_gettime(CLOCK_REALTIME, ts) != 0) {
        ts->tv_sec = 0;
        ts->tv_nsec = 0;
    }
}

}  // namespace

namespace {

// Delays the calling task `ticks` ticks in all (0 yields). A signal to the task, such as the
// expiry of one of its timers, ends a delay early (EINTR): the rest is delayed again, so a sleep
// lasts its whole time whatever wakes the task.
void delay_ticks(int ticks) {
    if (ticks <= 0) {
        taskDelay(0);
        return;
    }
    const uint32_t start = tickGet();
    int left = ticks;
    while (taskDelay(left) != OK && errno == EINTR) {
        const uint32_t gone = tickGet() - start;
        if (gone >= static_cast<uint32_t>(ticks)) return;
        left = ticks - static_cast<int>(gone);
    }
}

}  // namespace

void sal_sleep(int sec) {
    long long ticks = static_cast<long long>(sec) * sal_clk_rate();
    if (ticks < 0) ticks = 0;
    if (ticks > INT_MAX) ticks = INT_MAX;
    delay_ticks(static_cast<int>(ticks));
}

void sal_usleep(unsigned int usec) {
    delay_ticks(_sal_usec_to_ticks(usec));
}

int _sal_usec_to_ticks(unsigned int usec) {
    // Rounded up in 64 bits: in 32 bits the sum wraps for delays close to 2^32 microseconds,
    // which would turn the longest waits into none.
    uint64_t per_tick = static_cast<uint64_t>(sal_usec_per_tick());
    uint64_t ticks = (static_cast<uint64_t>(usec) + per_tick - 1) / per_tick;
    return ticks > INT_MAX ? INT_MAX : static_cast<int>(ticks);
}

void sal_udelay(unsigned int usec) {
    if (usec == 0 || _sal_udelay_loops == 0) sal_udelay_calibrate();
    uint64_t start = sal_mono_nanos();
    sal_udelay_loop(usec, _sal_udelay_loops);
    // A count calibrated while the host was busy (every pass slower) comes out short once it is
    // not: the loop goes on, a microsecond's passes at a time, until the time asked has passed.
    // On a busy host target time may stand still for a while (a model holds it, the interrupt
    // thread woke late); only a stand-still as long as the delay itself (target time held by a
    // test) ends the loop before the time asked has passed.
    uint64_t want = static_cast<uint64_t>(usec) * 1000u;
    uint64_t last = start;
    uint64_t now = sal_mono_nanos();
    unsigned int still = 0;
    while (now - start < want && still < usec) {
        sal_udelay_loop(1, _sal_udelay_loops);
        now = sal_mono_nanos();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

uint32_t sal_time_usecs() {
    struct timespec ts;
    sal_clock_read(&ts);
    return static_cast<uint32_t>(ts.tv_sec) * 1000000u + static_cast<uint32_t>(ts.tv_nsec / 1000);
}

uint32_t sal_time() {
    struct timespec ts;
    sal_clock_read(&ts);
    return static_cast<uint32_t>(ts.tv_sec);
}

double sal_time_double() {
    struct timespec ts;
    sal_clock_read(&ts);
    // Seconds read as unsigned 32 bits, so a clock past 2038 on a 32-bit time_t stays positive.
    return static_cast<double>(static_cast<uint32_t>(ts.tv_sec)) +
           static_cast<double>(ts.tv_nsec) * 1e-9;
}
