// The chip layer's L2 table watch.
#include "soc/l2x.h"

#include "sal/core/seam.h"

int soc_l2x_attach(int unit) {
    (void)unit;
    QEL_SEAM("soc_l2x_attach: L2 shadow table and watch");
    return 0;
}

int soc_l2x_detach(int unit) {
    (void)unit;
    QEL_SEAM("soc_l2x_detach: L2 shadow table and watch");
    return 0;
}
