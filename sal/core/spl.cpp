// Interrupt lock sections over the kernel's interrupt lock.
#include "sal/core/spl.h"

#include "host/os/kernel.h"

namespace {
// Changed only with interrupts locked.
int sal_int_lock_depth;
}  // namespace

int sal_splhi() {
    int level = intLock();
    ++sal_int_lock_depth;
    return level;
}

void sal_spl(int level) {
    --sal_int_lock_depth;
    intUnlock(level);
}

int sal_int_locked() {
    return sal_int_lock_depth;
}

int sal_int_context() {
    return intCount() > 0 ? 1 : 0;
}
