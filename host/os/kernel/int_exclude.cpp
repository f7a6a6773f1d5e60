// Hardware models' work outside the simulated CPU's critical sections.
#include <pthread.h>
#include <time.h>

#include "host/os/internal/host_kernel.h"
#include "host/os/internal/kernel_internal.h"

namespace host {

void excludeInterrupts(const std::function<void()> &fn) {
    std::lock_guard<std::mutex> g(detail::intMutex);
    fn();
}

bool excludeInterruptsWithin(std::chrono::nanoseconds wait, const std::function<void()> &fn) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t ns = int64_t(ts.tv_nsec) + wait.count();
    ts.tv_sec += time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    if (pthread_mutex_clocklock(detail::intMutex.native_handle(), CLOCK_MONOTONIC, &ts) != 0)
        return false;
    std::lock_guard<std::mutex> g(detail::intMutex, std::adopt_lock);
    fn();
    return true;
}

}  // namespace host
