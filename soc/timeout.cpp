// The poll timeout with exponential back-off.
#include "soc/timeout.h"

#include "sal/core/time.h"

void soc_timeout_init(soc_timeout_t *to, int usec, int min_polls) {
    to->usec = usec;
    to->min_polls = min_polls;
    to->polls = 1;
    to->exp_delay = 1;
}

int soc_timeout_check(soc_timeout_t *to) {
    if (++to->polls >= to->min_polls) {
        if (to->min_polls >= 0) {
            // Timing starts now.
            to->min_polls = -1;
            to->expire = static_cast<int>(sal_time_usecs() + static_cast<uint32_t>(to->usec));
            to->exp_delay = 1;
        } else {
            int32_t left =
                static_cast<int32_t>(sal_time_usecs() - static_cast<uint32_t>(to->expire));
            if (left >= 0) return 1;
            sal_usleep(static_cast<unsigned>(to->exp_delay));
            to->exp_delay *= 2;
            int cap = static_cast<int>(static_cast<unsigned>(to->usec) / 10u);
            if (to->exp_delay > cap) to->exp_delay = cap;
        }
    }
    return 0;
}

int soc_timeout_elapsed(soc_timeout_t *to) {
    return static_cast<int>(sal_time_usecs() + static_cast<uint32_t>(to->usec) -
                            static_cast<uint32_t>(to->expire));
}
