// The traffic settings and chains: the self and pair chains, the traffic controls, and the datapath
// reset, filter and VLAN listings.
#include "diag/core/menus.h"
#include "diag/core/pending.h"

QEL_SEAM_HANDLER(diagTraffic_self)
QEL_SEAM_HANDLER(diagTraffic_pair)
QEL_SEAM_HANDLER(diagTraffic_mode)
QEL_SEAM_HANDLER(diagTraffic_speed)
QEL_SEAM_HANDLER(diagTraffic_len)
QEL_SEAM_HANDLER(diagTraffic_pkts)
QEL_SEAM_HANDLER(diagTraffic_secs)
QEL_SEAM_HANDLER(diagTraffic_pat)
QEL_SEAM_HANDLER(diagPath_reset)
QEL_SEAM_HANDLER(diagPath_filt)
QEL_SEAM_HANDLER(diagPath_vlans)
