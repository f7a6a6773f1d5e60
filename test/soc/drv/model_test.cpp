// Unit 0 over the chip model through the start-up's vectors: an S-channel read that waits for
// its done interrupt, polled mode with the mask register left at 0, and a detach and new attach
// that reuse the records and connect the interrupt again.
#include "host/chip/chip.h"
#include "soc/drv/intr.h"
#include "soc/drv/ipoll.h"
#include "soc/property.h"
#include "soc/reg.h"
#include "soc/schan.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using soctest::ScopedConfig;

class ModelTest : public soctest::UnitTest {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
    }
    void TearDown() override {
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    // ING_CONFIG read over the S-channel, completed by the done interrupt.
    uint32_t ingConfig() {
        schan_msg_t msg = {};
        msg.dwords[0] = soc_schan_header(READ_REG_CMD, 7, 0, 4);
        msg.dwords[1] = soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0);
        EXPECT_EQ(soc_schan_op(0, &msg, 2, 2, 1), 0);
        return msg.dwords[1];
    }
};

TEST_F(ModelTest, ReadCompletesThroughTheDoneInterrupt) {
    ASSERT_EQ(soctest::attachModel(), 0);
    EXPECT_EQ(chip::switchChip().reg(0x148), 0u);  // attach masked every source
    EXPECT_EQ(ingConfig(), 0x60000eu);
    EXPECT_EQ(soc()->stats.intr_schan_done_count, 1u);
    EXPECT_EQ(soc()->stats.intr_count, 1u);
    EXPECT_FALSE(chip::switchChip().interruptLine());
    // A register read polls instead, and counts no interrupt.
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0), &v), 0);
    EXPECT_EQ(v, 0x60000eu);
    EXPECT_EQ(soc()->stats.intr_count, 1u);
}

TEST_F(ModelTest, PolledModeServesTheSourceWithTheMaskAtZero) {
    ScopedConfig cfg;
    cfg.set("polled_irq_mode", "1");
    ASSERT_EQ(soctest::attachModel(), 0);
    EXPECT_EQ(ingConfig(), 0x60000eu);
    EXPECT_EQ(soc()->stats.intr_schan_done_count, 1u);  // served by the poller
    EXPECT_EQ(chip::switchChip().reg(0x148), 0u);
    soc_intr_enable(0, 0x10);
    EXPECT_EQ(chip::switchChip().reg(0x148), 0u);
    EXPECT_EQ(soc()->irq_mask, 0x10u);
}

TEST_F(ModelTest, DetachAndAttachAgain) {
    ASSERT_EQ(soctest::attachModel(), 0);
    soc_control_t *record = soc();
    EXPECT_EQ(ingConfig(), 0x60000eu);
    soctest::unitDown();
    EXPECT_EQ(soc_attached(0), 0);
    ASSERT_EQ(soctest::attachModel(), 0);
    EXPECT_EQ(soc(), record);
    EXPECT_EQ(ingConfig(), 0x60000eu);
    EXPECT_EQ(soc()->stats.intr_schan_done_count, 1u);  // counted afresh
}

}  // namespace
