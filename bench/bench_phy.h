// The PHY layer of unit 0 for the PHY benchmarks: the kernel clock ticking (the SerDes inits and
// the cable tests sleep in ticks), the board's external PHY addresses as properties, and the
// MDIO transactions the model has run.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench_task.h"
#include "host/board/phy_wiring.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "sal/appl/config.h"
#include "soc/drv/control.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"

namespace benchphy {

inline uint64_t mdioTransactions() {
    chip::MiimEngine::Counts c = chip::switchChip().miim().counts();
    uint64_t n = 0;
    for (auto &bus : c.transactions) n += bus[0] + bus[1];
    return n;
}

// True when the PHY records and addresses are set up.
inline bool phyLayerUp() {
    benchtask::startClock();
    for (const board::PhyWiring &w : board::phyWiring()) {
        if (w.extAddr < 0) continue;
        std::string name = std::string("port_phy_addr_") + SOC_INFO(0).port_name[w.port];
        sal_config_set(name.c_str(), std::to_string(w.extAddr).c_str());
    }
    return soc_phy_common_init(0) == 0 && soc_phyctrl_software_init(0) == 0;
}

}  // namespace benchphy
