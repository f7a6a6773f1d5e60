// Link scan's entry points that the port module calls, until link scan is built: each answers as
// link scan does for a unit without its link-scan record, and does no work.
#include "dsw/linkscan.h"
#include "sal/core/seam.h"
#include "soc/error.h"

int _dsw_link_get(int, int, int *) {
    QEL_SEAM("_dsw_link_get: link scan keeps no port");
    return SOC_E_DISABLED;
}

int _dsw_link_force(int, int, int, int) {
    QEL_SEAM("_dsw_link_force: link scan has no record");
    return SOC_E_INIT;
}

int dsw_esw_link_change(int, pbmp_t) {
    QEL_SEAM("dsw_esw_link_change: link scan has no record");
    return SOC_E_INIT;
}

int dsw_esw_linkscan_mode_get(int, int, int *) {
    QEL_SEAM("dsw_esw_linkscan_mode_get: link scan has no record");
    return SOC_E_INIT;
}

int dsw_esw_linkscan_mode_set(int, int, int) {
    QEL_SEAM("dsw_esw_linkscan_mode_set: link scan has no record");
    return SOC_E_INIT;
}
