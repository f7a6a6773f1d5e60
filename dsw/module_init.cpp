// The init of the IP multicast module as far as the chip-family table carries it: it checks what
// the chip offers and hands the work to its slots.
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "soc/feature.h"

int dsw_esw_ipmc_init(int unit) {
    if (!_dsw_chip_unit(unit) || !soc_feature(unit, soc_feature_ip_mcast)) return SOC_E_UNAVAIL;
    SOC_IF_ERROR_RETURN(_mdsw_call<&mdsw_driver_t::mdsw_ipmc_init>(unit));
    return _mdsw_call<&mdsw_driver_t::mdsw_ipmc_repl_init>(unit);
}
