// The family set-up's receive channel map over the running receive module: after the set-up a
// frame to the CPU in class 5 arrives on DMA channel 1, where the module's own map had sent it to
// channel 2.
#include <gtest/gtest.h>

#include "diag/switch/family.h"
#include "diag/switch/startup.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/dsw/rx_fixture.h"
#include "test/support/test_kernel.h"

namespace {

class FamilyRxTest : public rxtest::RxTest {
  protected:
    void SetUp() override {
        RxTest::SetUp();
        saved_ = diagDSWHooks;
        diagDSWHooks.result = switchtest::recordResult;
        diagDSWHooks.message = switchtest::recordText;
    }
    void TearDown() override {
        diagDSWHooks = saved_;
        switchtest::clearRecords();
        RxTest::TearDown();
    }
    diagDSWHooks_t saved_{};
};

TEST_F(FamilyRxTest, EveryCpuClassArrivesOnChannelOne) {
    NEED_SCAPY();
    rxtest::Sink sink;
    ASSERT_EQ(dsw_rx_register(0, "sink", rxtest::record, 100, &sink, 0xff), 0);
    dsw_rx_cfg_t cfg = unlimited();
    cfg.chan_cfg[1].cos_bmp = 0x0f;
    cfg.chan_cfg[2] = {2, 0, 0, 0xf0};
    ASSERT_EQ(dsw_rx_start(0, &cfg), 0);
    ASSERT_EQ(diagDSW_FBHX_setupchip(0), PASSED);
    for (const char *name : {"prio5", "prio2"}) {
        const size_t before = sink.count();
        rxtest::send(rxtest::frame(name));
        ASSERT_TRUE(qeltest::waitFor([&] { return sink.count() > before; })) << name;
        EXPECT_EQ(sink.at(before).chan, 1) << name;
    }
    EXPECT_EQ(sink.at(0).cos, 5);
}

}  // namespace
