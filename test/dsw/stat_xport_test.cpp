// The statistics of VaDur and 10G Ethernet ports, on the test chip (ports 24 VaDur, 25 xe): their
// oversize thresholds and their kinds, which only the pipeline, debug and queue counters serve.
#include <string>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "dsw/stat.h"
#include "soc/counter/counter.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/xport/testchip.h"

namespace {

using xporttest::kHg;
using xporttest::kXe;

class StatXport : public xporttest::TestChip {
  protected:
    void TearDown() override {
        dswtest::switchApiDown(0);
        soc_counter_stop(0);
        TestChip::TearDown();
    }
    static void setCounter(int port, soc_reg_t reg, uint64_t v) {
        ASSERT_EQ(soc_counter_set(0, port, reg, 0, v), 0);
    }
    static uint64_t stat(int port, int kind) {
        uint64_t v = ~0ull;
        EXPECT_EQ(dsw_stat_get(0, port, kind, &v), 0) << port << " kind " << kind;
        return v;
    }
};

TEST_F(StatXport, ThresholdsOfTheXportMacs) {
    ASSERT_EQ(dsw_init(0), 0);
    for (int port = 24; port <= 27; ++port) EXPECT_EQ(reg("MAC_CNTMAXSZ", port), 1518u);
    cfg_.set("dsw_stat_jumbo", "9216");
    ASSERT_EQ(dsw_esw_stat_init(0), 0);
    EXPECT_EQ(reg("MAC_CNTMAXSZ", kXe), 9216u);
}

TEST_F(StatXport, KindsOfVadurAndXePorts) {
    ASSERT_EQ(dsw_init(0), 0);
    for (int port : {kHg, kXe}) {
        setCounter(port, RDBGC0r, 9);
        setCounter(port, TDBGC3r, 20);
        setCounter(port, RIPC6r, 3);
        setCounter(port, IMRP6r, 4);
        setCounter(port, RDISCr, 100);
        setCounter(port, RIPD4r, 200);
        setCounter(port, TDBGC5r, 7);
    }
    ASSERT_EQ(dsw_stat_sync(0), 0);
    const struct {
        int port, kind;
        uint64_t value;
    } cases[] = {
        {kHg, 3, 9}, {kHg, 64, 7}, {kHg, 9, 0},    {kHg, 20, 100}, {kHg, 0, 0},  {kHg, 75, 0},
        {kXe, 3, 9}, {kXe, 9, 20}, {kXe, 20, 300}, {kXe, 64, 7},   {kXe, 75, 7}, {kXe, 0, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(stat(c.port, c.kind), c.value) << c.port << " " << c.kind;
    uint64_t v = 0;
    soctest::clearMessages();
    EXPECT_EQ(dsw_stat_get(0, kHg, 104, &v), SOC_E_PARAM);
    EXPECT_NE(soctest::messagesOf(~0u).find("_dsw_stat_hg_get: Statistic not supported: 104"),
              std::string::npos);
}

}  // namespace
