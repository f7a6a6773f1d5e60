// Counter collection of a unit.
#include "soc/counter/counter.h"

#include "sal/core/seam.h"

void _soc_counter_verify(int unit) {
    (void)unit;
    QEL_SEAM("_soc_counter_verify: counter map check");
}

int soc_counter_attach(int unit) {
    (void)unit;
    QEL_SEAM("soc_counter_attach: counter collection");
    return 0;
}

int soc_counter_detach(int unit) {
    (void)unit;
    QEL_SEAM("soc_counter_detach: counter collection");
    return 0;
}

int soc_counter_stop(int unit) {
    (void)unit;
    QEL_SEAM("soc_counter_stop: counter thread and statistics DMA");
    return 0;
}
