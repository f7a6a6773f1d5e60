// Marks work that belongs to a part of the firmware not built yet. A seam keeps its final name and
// folder and does no invented work; `git grep -n QEL_SEAM` lists what is left.
#pragma once

// `what` names the missing work; the expression has no effect.
#define QEL_SEAM(what) ((void)sizeof(what))
