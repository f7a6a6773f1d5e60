// Unit 0 of the switch API for tests: the chip unit attached over the chip model and initialised,
// the API's
// unit table, initialised set and chip-family choice emptied around each test, and the API's
// debug output kept as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "dsw/control.h"
#include "dsw/debug.h"
#include "dsw/init.h"
#include "dsw/port/port.h"
#include "dsw/records.h"
#include "dsw/pkt/rx.h"
#include "host/board/phy_wiring.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "sal/core/alloc.h"
#include "sal/shared/reload.h"
#include "soc/counter/counter.h"
#include "soc/drv/init.h"
#include "soc/phy/phyctrl.h"
#include "test/soc/drv/unit_fixture.h"

namespace dswtest {

inline std::string &trace() {
    static std::string t;
    return t;
}

inline int keepTrace(const char *format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    trace() += buf;
    return n;
}

// Lines of the chip layer's output issued with exactly these classes (0: plain prints).
inline std::string chipOutput(uint32_t flags) {
    return soctest::messagesWith(flags);
}

// Back to a unit whose port module was never initialised: its records freed (the module itself
// keeps them for good), so that no later test finds ports behind a report.
inline void releasePortModule(int unit) {
    _dsw_port_info_t *&records = dsw_port_info[unit];
    if (records == nullptr) return;
    for (int p = 0; p < DSW_PORT_COUNT; ++p) {
        void *bits = records[p].vd_pbvl;
        if (bits != nullptr) _shr_reload_free(&bits);
    }
    sal_free(records);
    records = nullptr;
}

// Unit `unit`'s switch API taken down: detached when attached, its driver and family cleared, so
// the next dsw_init starts afresh.
inline void switchApiDown(int unit) {
    // The unit initialisation's receive step leaves receive state and the pool.
    dsw_esw_rx_clear(unit);
    dsw_rx_pool_cleanup();
    if (dsw_control[unit] != nullptr) dsw_detach(unit);
    _dsw_initialized_flag[unit] = 0;
    mdsw_driver[unit] = nullptr;
    mdsw_family[unit] = 0;
}

// The board's PHY map, as the diagnostics install it at start-up: each port's external PHY at
// the MII address the board wires it to (the board's wiring table agrees with the firmware's
// map: test/diag/ports/port_lookup_test.cpp).
inline void boardPhyMap(int unit) {
    if (phy_port_info[unit] == nullptr || phy_rmap[unit] == nullptr) return;
    for (const board::PhyWiring &w : board::phyWiring()) {
        if (w.extAddr < 0) continue;
        phy_port_info[unit][w.port].phy_addr = uint8_t(w.extAddr);
        phy_rmap[unit][w.extAddr] = w.port;
    }
}

class DswTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        UnitTest::SetUp();
        soc_phy_map_rtn = boardPhyMap;
        // The statistics step collects no port.
        sal_config_set("dsw_stat_pbmp", "0x0");
        sal_config_set("dsw_stat_flags", "0");
        chip::switchChip().reset();
        board::resetPorts();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        reset();
    }
    void TearDown() override {
        reset();
        soc_counter_stop(0);
        board::resetPorts();
        UnitTest::TearDown();
        chip::switchChip().reset();
        sal_config_set("dsw_stat_pbmp", nullptr);
        sal_config_set("dsw_stat_flags", nullptr);
        soc_phy_map_rtn = nullptr;
    }
    static void reset() {
        // The unit initialisation's receive step leaves receive state and the pool.
        dsw_esw_rx_clear(0);
        // The initialisation's link-scan step leaves the unit's record.
        dsw_esw_linkscan_detach(0);
        dsw_rx_pool_cleanup();
        for (int unit = 0; unit < DSW_MAX_UNITS; ++unit) {
            if (dsw_control[unit] != nullptr) dsw_detach(unit);
        }
        for (int unit = 0; unit < DSW_MAX_CHIP_UNITS; ++unit) {
            _dsw_initialized_flag[unit] = 0;
            mdsw_driver[unit] = nullptr;
            mdsw_family[unit] = 0;
        }
        dsw_debug_level = DSW_DBG_NORMAL | DSW_DBG_ERR | DSW_DBG_WARN;
        dsw_debug_print = keepTrace;
        dsw_topo_map_set(nullptr);
        trace().clear();
        soctest::clearMessages();
    }
};

}  // namespace dswtest
