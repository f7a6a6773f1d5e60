// The board's port map over unit 0 for the benchmarks of the port diagnostics and the loopback
// engine, as the bring-up makes it: the PHYs at the board's addresses probed, the configuration
// loaded, the device and port maps initialised. Once per program.
#pragma once

#include <string>

#include "diag/board/platform.h"
#include "diag/core/cli.h"
#include "diag/core/config.h"
#include "diag/core/diag.h"
#include "diag/ports/portMap.h"
#include "host/board/phy_wiring.h"
#include "sal/appl/config.h"
#include "soc/drv/control.h"
#include "soc/phy/phyctrl.h"

namespace benchportmap {

// True when the port map is up.
inline bool up() {
    static const bool ready = [] {
        for (const board::PhyWiring &w : board::phyWiring())
            if (w.extAddr >= 0)
                sal_config_set(
                    (std::string("port_phy_addr_") + SOC_INFO(0).port_name[w.port]).c_str(),
                    std::to_string(w.extAddr).c_str());
        (void)soc_phyctrl_software_init(0);
        for (const board::PhyWiring &w : board::phyWiring())
            if (w.role != board::PortRole::None) (void)soc_phyctrl_probe(0, w.port);
        gDiagMode = 1;
        diagConfigInit();
        config_load_done = 1;
        diagDeviceMapInit(nullptr);
        diagPlatformInit();
        portMapReady = 0;
        return thePortMap != nullptr && diagPortMapInit() == DONE;
    }();
    return ready;
}

}  // namespace benchportmap
