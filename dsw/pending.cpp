// Seams of the switch modules whose inits the unit's initialisation runs before the modules are
// built. They answer 0 so that the initialisation sequence runs through to the modules that
// exist (and dsw_init_check shows the sequence as it will be); each does no work.
#include "dsw/dispatch.h"
#include "dsw/mdsw.h"
#include "sal/core/seam.h"
#include "soc/error.h"

namespace {

int module_init_pending(const char *what) {
    QEL_SEAM(what);
    return SOC_E_NONE;  // lets the initialisation sequence go on; see above
}

}  // namespace

int dsw_esw_ds_init(int) {
    return module_init_pending("dsw_esw_ds_init: DiffServ");
}
