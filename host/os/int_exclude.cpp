// Hardware models' work outside the simulated CPU's critical sections.
#include "host/os/internal/host_kernel.h"
#include "host/os/internal/kernel_internal.h"

namespace host {

void excludeInterrupts(const std::function<void()> &fn) {
    std::lock_guard<std::mutex> g(detail::intMutex);
    fn();
}

}  // namespace host
