// The diagnostic layer's redirect filters, not built yet.
#include "diag/switch/filter.h"

#include "sal/core/seam.h"

diagResult diagFilter_init(int unit) {
    QEL_SEAM("diagFilter_init: the redirect filters' field-processor group");
    (void)unit;
    return SKIPPED;
}
