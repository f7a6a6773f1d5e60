// Marks work that belongs to a part of the firmware not built yet. A seam keeps its final name and
// folder and does no invented work; `git grep -n -w QEL_SEAM` lists every seam, menu handlers
// included (each calls QEL_SEAM before it says "not available"). A seam answers "unavailable" in
// its layer's terms, except where its caller stops on a failure that the start-up must get past:
// there it answers success and its comment names the work that fills it.
#pragma once

// `what` names the missing work; the expression has no effect.
#define QEL_SEAM(what) ((void)sizeof(what))
