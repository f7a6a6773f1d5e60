// Time and delays of the abstraction layer: sleeping (yields), busy-waiting for short hardware
// delays (does not), microseconds to clock ticks, and the time of the real-time clock.
#pragma once

#include <cstdint>

// Incremented once per inner pass of the delay loop, so that the loop does work the compiler
// keeps; its value has no other use.
extern volatile uint32_t _sal_udelay_counter;
// Inner passes of the delay loop that take one microsecond of target time; 0 until calibrated.
extern volatile int32_t _sal_udelay_loops;

void sal_sleep(int sec);
void sal_usleep(unsigned int usec);
int _sal_usec_to_ticks(unsigned int usec);
void sal_udelay(unsigned int usec);  // 0 (or the first call) calibrates the loop first

// Real-time clock, which setting the date moves. Microseconds wrap every 2^32; compare two
// readings only through their difference as a signed 32-bit number.
uint32_t sal_time_usecs();
uint32_t sal_time();
double sal_time_double();
