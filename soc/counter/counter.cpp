// Counter collection of a unit.
#include "soc/counter/counter.h"

#include "sal/core/seam.h"
#include "soc/error.h"

void _soc_counter_verify(int unit) {
    (void)unit;
    QEL_SEAM("_soc_counter_verify: counter map check");
}

int soc_counter_attach(int unit) {
    (void)unit;
    QEL_SEAM("soc_counter_attach: counter collection");
    // Success until the counter collection lands: a failure would fail the chip attach, and the
    // start-up must attach the chip without counters.
    return SOC_E_NONE;
}

int soc_counter_detach(int unit) {
    (void)unit;
    QEL_SEAM("soc_counter_detach: counter collection");
    return SOC_E_UNAVAIL;
}

int soc_counter_stop(int unit) {
    (void)unit;
    QEL_SEAM("soc_counter_stop: counter thread and statistics DMA");
    return SOC_E_UNAVAIL;
}
