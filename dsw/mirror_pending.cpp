// The one switch control mirroring reads, until the switch controls are built: directed
// mirroring (control 116), always on for chips of flag 0x20000 or 0x200000. Every other control
// is a seam that answers "unavailable".
#include "dsw/dispatch.h"
#include "dsw/mirror.h"
#include "sal/core/seam.h"
#include "soc/drv/control.h"
#include "soc/error.h"

int dsw_esw_switch_control_get(int unit, int type, int *arg) {
    if (arg == nullptr) return SOC_E_PARAM;
    if (type == DSW_SWITCH_DIRECTED_MIRRORING && soc_unit_valid(unit) &&
        (SOC_INFO(unit).chip & (0x20000 | 0x200000)) != 0) {
        *arg = 1;
        return SOC_E_NONE;
    }
    QEL_SEAM("dsw_esw_switch_control_get: the switch controls");
    return SOC_E_UNAVAIL;
}
