// Memory parity handling of the chip family.
#include "soc/drv/parity.h"

#include "sal/core/seam.h"

void soc_fb_mmu_parity_error(void *unit, void *d1, void *d2, void *d3, void *d4) {
    (void)unit;
    (void)d1;
    (void)d2;
    (void)d3;
    (void)d4;
    QEL_SEAM("soc_fb_mmu_parity_error: memory failure analysis and re-arming");
}
