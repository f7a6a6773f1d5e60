// The port loopback test's settings: speed, frame length, pattern, count and their reset.
#include "diag/core/menus.h"
#include "diag/core/pending.h"

QEL_SEAM_HANDLER(diagPort_LB_speed)
QEL_SEAM_HANDLER(diagPort_LB_len)
QEL_SEAM_HANDLER(diagPort_LB_pat)
QEL_SEAM_HANDLER(diagPort_LB_count)
QEL_SEAM_HANDLER(diagPort_LB_reset)
