// The statistics module's initialisation: clears the counters of the statistics ports and starts
// the unit's counter collection with the statistics settings.
#include "dsw/dispatch.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/property.h"

namespace {

// The simulation platforms on which collection is not started, unless slow simulation is set.
constexpr unsigned int kSimulationFlags = 0xB0000;

}  // namespace

int dsw_esw_stat_init(int unit) {
    unsigned int boot = sal_boot_flags_get();
    uint32_t flags = uint32_t(soc_property_get(unit, "dsw_stat_flags", 1));
    int interval =
        soc_property_get(unit, "dsw_stat_interval", (boot & BOOT_F_SLOW_SIM) ? 25000000 : 1000000);
    pbmp_t pbmp = SOC_INFO(unit).port.bitmap;
    if (soc_feature(unit, soc_feature_cpuport_stat_dma)) {
        pbmp.pbits[SOC_INFO(unit).cmic_port / 32] |= 1u << (SOC_INFO(unit).cmic_port % 32);
    }
    if (soc_property_get_str(unit, "dsw_stat_pbmp") != nullptr) {
        pbmp = soc_property_get_pbmp(unit, "dsw_stat_pbmp", 0);
    }
    SOC_IF_ERROR_RETURN(soc_counter_set32_by_port(unit, pbmp, 0));
    if ((boot & kSimulationFlags) && !(boot & BOOT_F_SLOW_SIM)) return SOC_E_NONE;
    return soc_counter_start(unit, flags, interval, pbmp);
}
