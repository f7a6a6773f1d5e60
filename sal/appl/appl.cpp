// Application start of the abstraction layer: the console, the monitor entry, the abort
// function, line input, flash and configuration variables.
#include "sal/appl/appl.h"

#include "sal/appl/io.h"
#include "sal/core/seam.h"

int sal_appl_init() {
    static bool started;
    if (started) return 0;
    started = true;
    sal_console_init();
    QEL_SEAM("DMA cache operations, statistics, monitor entry, abort function, readline, "
             "flash, configuration variables, home and working directory");
    return 0;
}
