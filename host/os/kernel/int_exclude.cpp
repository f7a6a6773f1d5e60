// Hardware models' work outside the simulated CPU's critical sections.
#include <pthread.h>
#include <time.h>

#include "host/os/internal/host_kernel.h"
#include "host/os/internal/kernel_internal.h"

namespace host {

namespace detail {
thread_local int tlsExcluding = 0;
}

namespace {

// fn with the interrupt lock held, counted on this thread.
void excluded(const std::function<void()> &fn) {
    ++detail::tlsExcluding;
    struct Done {
        ~Done() { --detail::tlsExcluding; }
    } done;
    fn();
}

}  // namespace

void excludeInterrupts(const std::function<void()> &fn) {
    std::lock_guard<std::mutex> g(detail::intMutex);
    excluded(fn);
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
    excluded(fn);
    return true;
}

}  // namespace host
