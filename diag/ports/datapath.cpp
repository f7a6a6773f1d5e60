// The datapath commands: showing a datapath from a port, its port information and statistics, and
// connecting, cross-linking and looping ports.
#include "diag/core/menus.h"
#include "diag/core/pending.h"

QEL_SEAM_HANDLER(diagPath_show)
QEL_SEAM_HANDLER(diagPath_info)
QEL_SEAM_HANDLER(diagPath_stat)
QEL_SEAM_HANDLER(diagPath_bidir)
QEL_SEAM_HANDLER(diagPath_redir)
QEL_SEAM_HANDLER(diagPath_xlink)
QEL_SEAM_HANDLER(diagPath_maclb)
QEL_SEAM_HANDLER(diagPath_phylb)
QEL_SEAM_HANDLER(diagPath_extlb)
QEL_SEAM_HANDLER(diagPath_remlb)
