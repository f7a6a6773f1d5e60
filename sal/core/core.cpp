// Start of the abstraction layer's core.
#include "sal/core/core.h"

#include "sal/core/dpc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"

sal_board_t sal_board;

int sal_core_init() {
    sal_udelay(0);
    sal_thread_main_set(sal_thread_self());
    return sal_dpc_init();
}
