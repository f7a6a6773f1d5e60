// The poll timeout of every busy-wait on the chip: a number of fast polls, then timed polls with
// a sleep that doubles up to a tenth of the timeout.
#pragma once

struct soc_timeout_t {
    int expire;     // sal_time_usecs at which it expires, once timing has started
    int usec;       // the timeout
    int min_polls;  // polls before timing starts; -1 once started
    int polls;      // polls so far, from 1
    int exp_delay;  // current sleep between timed polls
};

void soc_timeout_init(soc_timeout_t *to, int usec, int min_polls);
// 1 when expired, else 0; may sleep, so task level only.
int soc_timeout_check(soc_timeout_t *to);
// Microseconds since timing started.
int soc_timeout_elapsed(soc_timeout_t *to);
