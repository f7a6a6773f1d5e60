// The L2 user table layer of the chip family.
#include "soc/l2u.h"

#include "sal/core/seam.h"
#include "soc/error.h"

int soc_l2u_insert(int unit, void *entry, int index, int *index_out) {
    (void)unit;
    (void)entry;
    (void)index;
    (void)index_out;
    QEL_SEAM("soc_l2u_insert: L2 user table insert");
    return SOC_E_UNAVAIL;
}

int soc_l2u_get(int unit, void *entry, int index) {
    (void)unit;
    (void)entry;
    (void)index;
    QEL_SEAM("soc_l2u_get: L2 user table read");
    return SOC_E_UNAVAIL;
}
