// The chip layer's L3X table.
#include "soc/l3x.h"

#include "sal/core/seam.h"
#include "soc/error.h"

int soc_l3x_entries(int unit) {
    (void)unit;
    QEL_SEAM("soc_l3x_entries: valid L3X entries");
    return SOC_E_UNAVAIL;
}
