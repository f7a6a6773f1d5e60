// The switch chip's table dumps: one entry by index, a whole table.
#include "diag/core/menus.h"
#include "diag/core/pending.h"

QEL_SEAM_HANDLER(diagDSW_dumptabidx)
QEL_SEAM_HANDLER(diagDSW_dumptable)
