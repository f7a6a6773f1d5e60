// S-channel operations of an attached unit through the chip model: register writes read back, a
// field modify, NAK and time-out results with the channel reset, the done interrupt, message
// sizes, names and the message dump.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "host/board/bus.h"
#include "host/chip/chip.h"
#include "host/chip/schan.h"
#include "sal/core/time.h"
#include "soc/drv/intr.h"
#include "soc/error.h"
#include "soc/reg.h"
#include "soc/schan.h"
#include "test/soc/access/access_fixture.h"
#include "test/support/host_stall.h"
#include "test/support/test_kernel.h"

namespace {

constexpr uint32_t kIngConfig = 0x1780000;  // ING_CONFIG, ipipe general
constexpr uint32_t kNackBit = 1u << 21;

class SchanTest : public accesstest::AccessTest {};

TEST_F(SchanTest, RegisterWrittenReadsBackThroughTheModel) {
    attach();
    uint32_t v = 0;
    ASSERT_EQ(soc_reg32_read(0, kIngConfig, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x60000eu) << "reset value";
    ASSERT_EQ(soc_reg32_write(0, kIngConfig, 0x12345678u), SOC_E_NONE);
    ASSERT_EQ(soc_reg32_read(0, kIngConfig, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x12345678u);
    uint32_t model = 0;
    ASSERT_TRUE(chip::switchChip().sbusRegister(kIngConfig, &model));
    EXPECT_EQ(model, 0x12345678u);
    // Through the register id and a port: GRPKT of port 7 is its own instance.
    uint32_t a6 = soc_reg_addr(0, GRPKTr, 6, 0);
    uint32_t a7 = soc_reg_addr(0, GRPKTr, 7, 0);
    ASSERT_EQ(soc_reg32_write(0, a7, 99), SOC_E_NONE);
    ASSERT_EQ(soc_reg32_read(0, a6, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(soc_reg32_read(0, a7, &v), SOC_E_NONE);
    EXPECT_EQ(v, 99u);
    EXPECT_GE(soc()->stats.schan_op_count, 5u);
}

TEST_F(SchanTest, FieldModifyChangesOnlyItsField) {
    attach();
    // L2_AGE_TIMER: AGE_VAL 19:0, AGE_ENA 20; reset 0x10012c (enabled, 300).
    uint32_t addr = soc_reg_addr(0, L2_AGE_TIMERr, REG_ANY_PORT, 0);
    uint32_t v = 0;
    ASSERT_EQ(soc_reg32_read(0, addr, &v), SOC_E_NONE);
    ASSERT_EQ(v, 0x10012cu);
    ASSERT_EQ(chip::switchChip().setSbusRegister(addr, 0xff10012cu), true);
    ASSERT_EQ(soc_reg_field32_modify(0, L2_AGE_TIMERr, REG_ANY_PORT, AGE_VALf, 0x55), 0);
    ASSERT_EQ(soc_reg32_read(0, addr, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0xff100055u) << "bits outside AGE_VAL kept";
    const soc_field_t fields[] = {AGE_ENAf, AGE_VALf};
    const uint32_t values[] = {0, 0xfffff};
    ASSERT_EQ(soc_reg_fields32_modify(0, L2_AGE_TIMERr, REG_ANY_PORT, 2, fields, values), 0);
    ASSERT_EQ(soc_reg32_read(0, addr, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0xff0fffffu);
}

TEST_F(SchanTest, NakGivesFailAndTheNextOperationSucceeds) {
    attach();
    uint32_t ops = soc()->stats.schan_op_count;
    chip::switchChip().failSchan(1);
    uint32_t v = 0xdead;
    EXPECT_EQ(soc_reg32_read(0, kIngConfig, &v), SOC_E_FAIL);
    EXPECT_EQ(v, 0xdeadu);
    EXPECT_EQ(soc()->stats.schan_op_count, ops + 1) << "a NAK counts as an operation";
    EXPECT_EQ(soc_reg32_read(0, kIngConfig, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x60000eu);
    // A NAK still returns the reply words.
    chip::switchChip().failSchan(1);
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(READ_REG_CMD, 7, 0, 4);
    msg.dwords[1] = kIngConfig;
    hw_write32(chip::kRegBase + 0x808, 0x5a5a5a5a);
    EXPECT_EQ(soc_schan_op(0, &msg, 2, 3, 0), SOC_E_FAIL);
    EXPECT_EQ(msg.dwords[2], 0x5a5a5a5au);
    // A register address the model does not know is refused the same way.
    EXPECT_EQ(soc_reg32_read(0, 0x17fff00, &v), SOC_E_FAIL);
    EXPECT_EQ(soc_reg32_write(0, 0x17fff00, 1), SOC_E_FAIL);
}

TEST_F(SchanTest, NeverDoneOperationTimesOutAndResetsTheChannel) {
    attach();
    soc()->schan_timeout = 50000;
    uint32_t ops = soc()->stats.schan_op_count;
    uint32_t timeouts = soc()->stats.schan_timeout_count;
    uint64_t aborts = chip::switchChip().schanAborts();
    chip::switchChip().hangSchan(1);
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(READ_REG_CMD, 7, 0, 4);
    msg.dwords[1] = kIngConfig;
    uint32_t start = sal_time_usecs();
    EXPECT_EQ(soc_schan_op(0, &msg, 2, 2, 0), SOC_E_TIMEOUT);
    EXPECT_GE(int32_t(sal_time_usecs() - start), 50000);
    EXPECT_EQ(msg.dwords[1], kIngConfig) << "the message stays as written";
    EXPECT_EQ(chip::switchChip().schanAborts(), aborts + 1) << "CMIC_CONFIG abort pulsed";
    EXPECT_EQ(chip::switchChip().reg(0x10c), 0x43u) << "CMIC_CONFIG restored";
    EXPECT_EQ(soc()->stats.schan_timeout_count, timeouts + 1);
    EXPECT_EQ(soc()->stats.schan_op_count, ops);
    uint32_t v = 0;
    EXPECT_EQ(soc_reg32_read(0, kIngConfig, &v), SOC_E_NONE);
    EXPECT_EQ(v, 0x60000eu);
    EXPECT_NE(soctest::messagesOf(DK_CM_VERBOSE).find("soc_schan_op: operation attempt timed out"),
              std::string::npos);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("soc_schan_op: operation timed out"),
              std::string::npos);
}

TEST_F(SchanTest, PollTimeoutStaysATimeoutWhenNakIsAlsoSet) {
    attach();
    soc()->schan_timeout = 200000;
    chip::switchChip().hangSchan(1);
    uint64_t starts = chip::switchChip().schanStarts();
    uint32_t v = 0;
    std::atomic<bool> pollDone{false}, helperDone{false};
    {
        // Target time stands still, so the poll cannot time out before the helper, which runs
        // when the poll first sleeps, has set NAK on the hung operation and moved time on past
        // the time-out. It moves time a few milliseconds at a time, each step's tick pended
        // before the next: one jump of many clock periods brings a single tick, and a delay that
        // had counted an overdue tick as gone would then wait for one more that held time never
        // brings.
        qeltest::HeldTargetTime time;
        std::atomic<bool> startedWhenNakSet{false};
        TASK_ID helper = qeltest::spawn("tNak", qeltest::kTestTaskPriority + 10, [&] {
            startedWhenNakSet = chip::switchChip().schanStarts() != starts;
            hw_write32(chip::kRegBase + 0x50, 0x80 + 21);
            for (int step = 0; step < 200 && !pollDone; ++step) {
                host::advanceTargetTime(5000000);
                qeltest::flushInterrupts();
            }
            helperDone = true;
        });
        ASSERT_NE(helper, ERROR);
        EXPECT_EQ(soc_reg32_read(0, kIngConfig, &v), SOC_E_TIMEOUT);
        pollDone = true;
        EXPECT_TRUE(startedWhenNakSet);
    }
    ASSERT_TRUE(qeltest::waitFor([&] { return helperDone.load(); }));
    EXPECT_EQ(soc_reg32_read(0, kIngConfig, &v), SOC_E_NONE);
    EXPECT_EQ(chip::switchChip().reg(0x50) & kNackBit, 0u);
}

TEST_F(SchanTest, InterruptWaitCompletesThroughTheDoneInterrupt) {
    attach();
    uint32_t done = soc()->stats.intr_schan_done_count;
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(READ_REG_CMD, 7, 0, 4);
    msg.dwords[1] = kIngConfig;
    ASSERT_EQ(soc_schan_op(0, &msg, 2, 2, 1), SOC_E_NONE);
    EXPECT_EQ(msg.dwords[1], 0x60000eu);
    EXPECT_EQ(soc()->stats.intr_schan_done_count, done + 1);
    EXPECT_EQ(soc()->irq_mask & IRQ_SCH_MSG_DONE, 0u) << "the source is disabled again";
    // A NAK reported through the interrupt.
    chip::switchChip().failSchan(1);
    EXPECT_EQ(soc_schan_op(0, &msg, 2, 2, 1), SOC_E_FAIL);
}

// A host that runs the S-channel late (its bus held for 2 s of host time by another master's
// thread while a message starts, at time scale 1) makes no firmware timeout fire, polled or by
// the done interrupt: the engine answers within the access that starts it, and the wait for
// MSG_DONE begins after that access.
TEST_F(SchanTest, EngineHeldOnTheHostTimesNothingOut) {
    attach();
    qeltest::ScopedTimeScale nominal(1);
    soc()->schan_timeout = 100000;
    uint32_t timeouts = soc()->stats.schan_timeout_count;
    for (int intr : {0, 1}) {
        SCOPED_TRACE(intr);
        qeltest::HostStall stall(
            [](const std::function<void()> &held) {
                chip::switchChip().schan().withBus([&](chip::SbusBlocks &) { held(); });
            },
            std::chrono::seconds(2));
        schan_msg_t msg = {};
        msg.dwords[0] = soc_schan_header(READ_REG_CMD, 7, 0, 4);
        msg.dwords[1] = kIngConfig;
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(soc_schan_op(0, &msg, 2, 2, intr), SOC_E_NONE);
        // It waited for the held bus: the stall was in the message's path.
        EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
        EXPECT_EQ(msg.dwords[1], 0x60000eu);
    }
    EXPECT_EQ(soc()->stats.schan_timeout_count, timeouts);
}

TEST_F(SchanTest, MessageSizesFollowTheAliasFeature) {
    attach();
    EXPECT_EQ(CMIC_SCHAN_WORDS(0), 22);
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header(READ_REG_CMD, 7, 0, 4);
    msg.dwords[1] = kIngConfig;
    msg.dwords[21] = 0xabcdef01u;
    EXPECT_EQ(soc_schan_op(0, &msg, 22, 22, 0), SOC_E_NONE);
    EXPECT_EQ(assertionsText(), "");
    EXPECT_EQ(chip::switchChip().reg(0x800 + 21 * 4), 0xabcdef01u);
    // Without the feature only 20 words exist: more is an assertion failure, and nothing
    // beyond the buffer is written or read.
    soc()->features[soc_feature_schmsg_alias / 32] &= ~(1u << (soc_feature_schmsg_alias % 32));
    EXPECT_EQ(CMIC_SCHAN_WORDS(0), 20);
    uint32_t ctrl_before = chip::switchChip().reg(0x50);
    msg.dwords[20] = 0x80;  // would set MSG_START through CMIC_SCHAN_CTRL
    soc_schan_op(0, &msg, 21, 21, 0);
    EXPECT_NE(assertionsText().find("dwc_write <= CMIC_SCHAN_WORDS(unit)"), std::string::npos);
    EXPECT_NE(assertionsText().find("dwc_read <= CMIC_SCHAN_WORDS(unit)"), std::string::npos);
    EXPECT_EQ(chip::switchChip().reg(0x50) & 0x80u, ctrl_before & 0x80u);
}

TEST_F(SchanTest, OpcodeNamesAndTheDump) {
    EXPECT_STREQ(soc_schan_op_name(0), "UNKNOWN_OPCODE");
    EXPECT_STREQ(soc_schan_op_name(7), "READ_MEM_CMD");
    EXPECT_STREQ(soc_schan_op_name(31), "UNKNOWN_OPCODE");
    EXPECT_STREQ(soc_schan_op_name(35), "L3X2_LOOKUP_ACK_MSG");
    EXPECT_STREQ(soc_schan_op_name(36), "UNKNOWN_OPCODE");
    EXPECT_STREQ(soc_schan_op_name(-1), "UNKNOWN_OPCODE");
    attach();
    soctest::clearMessages();
    schan_msg_t msg = {};
    msg.dwords[0] = soc_schan_header_encode({1, 5, 2, 1, 12, 3, 7, READ_MEM_ACK});
    for (int i = 1; i < 6; ++i) msg.dwords[i] = 0x100u * uint32_t(i);
    soc_schan_dump(0, &msg, 6);
    std::string text;
    for (const auto &m : soctest::messages()) text += m.text;
    char first[64];
    std::snprintf(first, sizeof(first), " DW[ 0]=0x%08x DW[ 1]=0x00000100", msg.dwords[0]);
    EXPECT_EQ(text,
              "  HDR[CPU=1 COS=5 EBIT=1 ECODE=2 L=12 SRC=3 DST=7 OP=8=READ_MEM_ACK]\n"
              " " +
                  std::string(first) +
                  " DW[ 2]=0x00000200 DW[ 3]=0x00000300\n"
                  "  DW[ 4]=0x00000400 DW[ 5]=0x00000500\n");
}

}  // namespace
