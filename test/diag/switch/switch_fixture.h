// Unit 0 over the chip model as the start-up leaves it after the diagnostic layer's unit
// initialisation (board PHY map, driver and switch API up, links down), with the layer's report
// hooks replaced by recorders of its steps and texts, and its flags put back after each test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "diag/core/config.h"
#include "diag/switch/phyMap.h"
#include "diag/switch/startup.h"
#include "dsw/control.h"
#include "dsw/linkscan.h"
#include "dsw/pkt/rx.h"
#include "host/board/ports.h"
#include "soc/counter/counter.h"
#include "soc/drv/init.h"
#include "soc/reg.h"
#include "test/diag/ports/port_fixture.h"
#include "test/dsw/dsw_fixture.h"

namespace switchtest {

struct Step {
    std::string text;
    diagResult result;
    bool operator==(const Step &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Step &s) {
    return os << "{\"" << s.text << "\", " << int(s.result) << "}";
}

inline std::vector<Step> &steps() {
    static std::vector<Step> s;
    return s;
}
inline std::vector<std::pair<std::string, int>> &texts() {
    static std::vector<std::pair<std::string, int>> t;
    return t;
}
inline void recordResult(const char *text, diagResult r) {
    if (r != STARTED) steps().push_back({text, r});
}
inline void recordText(const char *text, int kind) {
    texts().push_back({text, kind});
}
// The plain texts (kind 0) joined.
inline std::string plain() {
    std::string out;
    for (const auto &t : texts())
        if (t.second == 0) out += t.first;
    return out;
}
// The texts of one kind.
inline std::vector<std::string> textsOf(int kind) {
    std::vector<std::string> out;
    for (const auto &t : texts())
        if (t.second == kind) out.push_back(t.first);
    return out;
}
inline void clearRecords() {
    steps().clear();
    texts().clear();
}

class SwitchDiagTest : public porttest::PortMapTest {
  protected:
    void SetUp() override {
        PortMapTest::SetUp();
        cfg_.set("dsw_stat_pbmp", "0x0");
        cfg_.set("dsw_stat_flags", "0");
        board::resetPorts();
        saved_ = diagDSWHooks;
        diagDSWHooks.result = recordResult;
        diagDSWHooks.message = recordText;
        diagDSWHooks.startupPrint = 1;
        clearRecords();
        soc_phy_map_rtn = diag_phy_map;
        socInit = diagDSW_SOC_init(0);
        soc_phy_map_rtn = nullptr;
        bootSteps = steps();
        bootText = plain();
        diagDSWHooks.startupPrint = 0;
        diagConfigInit();
        config_load_done = 1;
        clearRecords();
        output.clear();
    }
    void TearDown() override {
        config_load_done = 0;
        diagConfigInit();
        diagDSWHooks = saved_;
        diagDSW_linkscan_status = 0;
        dsw_linkscan_enable_set(0, 0);
        dsw_esw_rx_clear(0);
        dsw_esw_linkscan_detach(0);
        dsw_rx_pool_cleanup();
        soc_counter_stop(0);
        dswtest::switchApiDown(0);
        dswtest::releasePortModule(0);
        board::resetPorts();
        clearRecords();
        PortMapTest::TearDown();
    }
    // A register of a port (and index) read back through the S-channel.
    static uint32_t reg(soc_reg_t r, int port, int index = 0) {
        uint64_t v = 0;
        EXPECT_EQ(soc_reg_read(0, r, soc_reg_addr(0, r, port, index), &v), 0) << r;
        return uint32_t(v);
    }
    static uint32_t field(soc_reg_t r, int port, int index, soc_field_t f) {
        return soc_reg_field_get(0, r, reg(r, port, index), f);
    }
    static uint32_t cmic(soc_reg_t r) {
        return soc_cmic_read(0, soc_reg_addr(0, r, REG_ANY_PORT, 0));
    }

    diagResult socInit = DONE;
    std::vector<Step> bootSteps;
    std::string bootText;

  private:
    diagDSWHooks_t saved_{};
};

}  // namespace switchtest
