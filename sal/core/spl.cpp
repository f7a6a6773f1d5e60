// Interrupt lock sections over the kernel's interrupt lock.
#include "sal/core/spl.h"

#include "host/os/kernel/kernel.h"

namespace {
// The depth of the calling context, changed only with interrupts locked. Each context has its
// own: on the board no other context runs while a section is open, and here an interrupt routine
// or another task that runs meanwhile must not take the owner's section for its own (its console
// output would then be polled past what the tty still holds).
thread_local int sal_int_lock_depth;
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
