// L2 change notification.
#include "soc/l2xmsg.h"

#include "sal/core/seam.h"
#include "soc/error.h"

int soc_l2x_register(int unit, soc_l2x_cb_fn fn, void *fn_data) {
    (void)unit;
    (void)fn;
    (void)fn_data;
    QEL_SEAM("soc_l2x_register: change callback list");
    // Success until the L2 change notification lands: the L2 attach registers its shadow callback
    // and must go on without notification.
    return SOC_E_NONE;
}

int soc_l2x_unregister(int unit, soc_l2x_cb_fn fn, void *fn_data) {
    (void)unit;
    (void)fn;
    (void)fn_data;
    QEL_SEAM("soc_l2x_unregister: change callback list");
    return SOC_E_UNAVAIL;
}
