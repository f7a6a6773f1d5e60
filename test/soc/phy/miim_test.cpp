// MDIO access through the chip model's MIIM engine and the board's PHYs, in interrupt and
// polled mode: identifier reads, writes, empty addresses, clause-45 bus selection, the combined
// clause-45 address, modify, time-outs, late completions and a missing result pointer; the
// start protocol on a scripted CMIC.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/board/phy_wiring.h"
#include "host/chip/chip.h"
#include "host/os/internal/host_kernel.h"
#include "sal/core/alloc.h"
#include "sal/core/spl.h"
#include "sal/core/time.h"
#include "soc/phy/miim.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using soctest::ScopedConfig;

std::vector<std::string> &asserts() {
    static std::vector<std::string> a;
    return a;
}
void keepAssert(const char *expr, const char *, int) {
    asserts().push_back(expr);
}

chip::MiimEngine &engine() {
    return chip::switchChip().miim();
}

class MiimTest : public soctest::UnitTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        asserts().clear();
        sal_assert_set(keepAssert);
        cfg_.set("miim_intr_enable", GetParam() ? "1" : "0");
        cfg_.set("miim_timeout_usec", "20000");
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc()->miim_intr_enb != 0, GetParam());
    }
    void TearDown() override {
        sal_assert_set(nullptr);
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    uint16_t read(uint8_t id, uint8_t reg, int expect = 0) {
        uint16_t v = 0xdead;
        EXPECT_EQ(soc_miim_read(0, id, reg, &v), expect) << "id " << int(id) << " reg " << int(reg);
        return v;
    }
    ScopedConfig cfg_;
};

TEST_P(MiimTest, Clause22ReadsWritesAndEmptyAddresses) {
    EXPECT_EQ(read(9, 2), board::kExtPhyId0);
    EXPECT_EQ(read(9, 3), board::kExtPhyId1);
    EXPECT_EQ(soc_miim_write(0, 9, 4, 0x0de1), 0);
    EXPECT_EQ(read(9, 4), 0x0de1);
    EXPECT_EQ(read(19, 2), 0xffff);    // nothing at external address 19
    EXPECT_EQ(read(0x83, 2), 0xffff);  // port 3 has no SerDes
    EXPECT_EQ(read(0x81, 2), board::kSerdesId0);
    EXPECT_EQ(read(0xc0 | (40 - 30), 3), board::kSerdesId1);  // port 40's, second internal bus
    EXPECT_EQ(soc()->stats.miim_timeout_count, 0u);
}

TEST_P(MiimTest, Clause45SelectsBusAndCombinedAddress) {
    engine().setLogging(true);
    uint16_t v = 0;
    EXPECT_EQ(soc_miimc45_read(0, 0x81, 1, 2, &v), 0);
    EXPECT_EQ(v, board::kSerdesId0);  // internal bus, address 1
    EXPECT_EQ(soc_miimc45_read(0, 0x41, 1, 2, &v), 0);
    EXPECT_EQ(v, 0xffff);
    EXPECT_EQ(soc_miimc45_write(0, 0x81, 1, 10, 0x1234), 0);
    EXPECT_EQ(soc_esw_miimc45_read(0, 0x81, 0xffc00000u | (1u << 16) | 10, &v), 0);
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(soc_esw_miimc45_write(0, 0x81, (1u << 16) | 11, 0x55aa), 0);
    EXPECT_EQ(soc_miimc45_read(0, 0x81, 1, 11, &v), 0);
    EXPECT_EQ(v, 0x55aa);
    // A clause-22 frame to a port's SerDes and a clause-45 frame to the copper PHY.
    EXPECT_EQ(soc_miimc45_read(0, 9, 1, 2, &v), 0);
    EXPECT_EQ(v, 0xffff);
    std::vector<std::string> log = engine().log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "read c45 internal0 addr 1 dev 1 reg 0x0002 data 0x0143");
    EXPECT_EQ(log[1], "read c45 external1 addr 1 dev 1 reg 0x0002 data 0xffff");
}

TEST_P(MiimTest, ModifyToTheSameValueIsOneRead) {
    engine().setLogging(true);
    EXPECT_EQ(soc_miim_modify(0, 9, 4, 0x01e1, 0xffff), 0);
    EXPECT_EQ(engine().log().size(), 1u);
    engine().clearLog();
    EXPECT_EQ(soc_miim_modify(0, 9, 4, 0x0c00, 0x0c00), 0);
    EXPECT_EQ(engine().log(),
              (std::vector<std::string>{"read c22 external0 addr 9 reg 0x04 data 0x01e1",
                                        "write c22 external0 addr 9 reg 0x04 data 0x0de1"}));
}

TEST_P(MiimTest, HangTimesOutAndLateCompletionIsNotTakenByTheNext) {
    engine().hang(1);
    uint16_t v = 0x1111;
    EXPECT_EQ(soc_miim_read(0, 9, 2, &v), -9);
    EXPECT_EQ(v, 0x1111);
    EXPECT_EQ(soc()->stats.miim_timeout_count, 1u);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find("soc_miim_read: timeout (id=0x09 addr=0x02)\n"),
              std::string::npos);
    // Hung writes report theirs too.
    engine().hang(1);
    EXPECT_EQ(soc_miim_write(0, 9, 4, 0x1e1), -9);
    EXPECT_NE(soctest::messagesOf(DK_CM_ERR).find(
                  "soc_miim_write: timeout (id=0x09 addr=0x04 data=0x01e1)\n"),
              std::string::npos);
    EXPECT_EQ(soc()->stats.miim_timeout_count, 2u);

    // A completion that lands after the time-out: the next reads return their own registers.
    // The read runs in a task, as the firmware's do, so that target time follows the CPU time
    // it gets: a host that keeps the polling task off its processor past the completion's time
    // would otherwise let the poll after its sleep see the completion before the time-out.
    engine().late(100000, 1);
    std::atomic<int> late{1};
    const TASK_ID reader = qeltest::spawn("tLateRead", qeltest::kTestTaskPriority - 10,
                                          [&] { late = soc_miim_read(0, 9, 2, &v); });
    ASSERT_NE(reader, ERROR);
    ASSERT_TRUE(qeltest::waitFor([&] { return late != 1; }));
    EXPECT_EQ(late, -9);
    EXPECT_EQ(v, 0x1111);
    sal_usleep(400000);  // well past the late completion
    EXPECT_EQ(read(9, 3), board::kExtPhyId1);
    EXPECT_EQ(read(9, 4), 0x01e1);
}

// With the chip's interrupt line held off the interrupt wait gets no give: the transaction times
// out (-9) although MIIM_OP_DONE is set, and the caller's result stays; polling reads the bit and
// completes. The write reached the PHY either way.
TEST_P(MiimTest, WithTheLineHeldOffOnlyPollingSeesTheCompletion) {
    const bool intr = GetParam();
    chip::switchChip().holdLine(true);
    uint16_t v = 0x1111;
    EXPECT_EQ(soc_miim_read(0, 9, 2, &v), intr ? -9 : 0);
    EXPECT_EQ(v, intr ? 0x1111 : board::kExtPhyId0);
    EXPECT_EQ(soc_miim_write(0, 9, 4, 0x0de1), intr ? -9 : 0);
    chip::switchChip().holdLine(false);
    EXPECT_EQ(soc()->stats.miim_timeout_count, intr ? 2u : 0u);
    EXPECT_EQ(read(9, 4), 0x0de1);
    EXPECT_EQ(read(9, 3), board::kExtPhyId1);
    // A hung transaction times out with the line held in either mode.
    chip::switchChip().holdLine(true);
    engine().hang(1);
    EXPECT_EQ(soc_miim_read(0, 9, 2, &v), -9);
    chip::switchChip().holdLine(false);
    EXPECT_EQ(read(9, 3), board::kExtPhyId1);
}

// The done interrupt comes late: its routine runs after the wait for it gave up (as on a host that
// runs the interrupt behind the ticks that end the wait). The wait's time-out is the transaction's
// (-9), and the give the routine left is not taken by the next transaction as its own. Target
// time is held until both the wait and a more urgent task's delay of the same length are in
// place, so that the tick that ends the wait readies that task too, which lets the routine run
// right after.
TEST_P(MiimTest, InterruptAfterTheWaitGaveUpIsATimeoutNotTakenByTheNext) {
    if (!GetParam()) GTEST_SKIP() << "the interrupt wait only";
    const int ticks = _sal_usec_to_ticks(unsigned(soc()->miim_timeout));
    const TASK_ID self = taskIdSelf();
    for (bool write : {false, true}) {
        SCOPED_TRACE(write);
        chip::switchChip().holdLine(true);
        const uint32_t intrs = soc()->stats.intr_miim_count;
        std::atomic<bool> routineRan{false};
        auto pended = [](TASK_ID tid) {
            TASK_DESC d{};
            return taskInfoGet(tid, &d) == OK && (d.td_status & TASK_PEND);
        };
        TASK_ID late = 0;
        {
            qeltest::HeldTargetTime held;
            late = qeltest::spawn("tLateIntr", qeltest::kTestTaskPriority - 10, [&] {
                taskDelay(ticks);
                chip::switchChip().holdLine(false);
                // The CPU stays here until the routine has run.
                auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (soc()->stats.intr_miim_count == intrs &&
                       std::chrono::steady_clock::now() < giveUp) {
                }
                routineRan = soc()->stats.intr_miim_count != intrs;
            });
            ASSERT_NE(late, ERROR);
            std::thread release([&] {
                auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!pended(self) && std::chrono::steady_clock::now() < giveUp) {
                }
                host::holdTargetTime(false);
            });
            uint16_t v = 0xdead;
            if (write) {
                EXPECT_EQ(soc_miim_write(0, 9, 4, 0x0de1), -9);
            } else {
                EXPECT_EQ(soc_miim_read(0, 9, 2, &v), -9);
                EXPECT_EQ(v, 0xdead);
            }
            release.join();
            host::holdTargetTime(true);  // for the scope's release
        }
        ASSERT_TRUE(qeltest::waitFor([&] { return taskIdVerify(late) != OK; }));
        EXPECT_TRUE(routineRan);
        EXPECT_EQ(soc()->stats.miim_timeout_count, write ? 2u : 1u);
        chip::switchChip().holdLine(false);
    }
    // The late give was not the next transaction's: each one waits for its own.
    EXPECT_EQ(read(9, 4), 0x0de1);
    EXPECT_EQ(read(9, 3), board::kExtPhyId1);
}

TEST_P(MiimTest, FailedPortReadsNothingAndMissingResultIsReported) {
    engine().failPort(6, 1);
    EXPECT_EQ(read(9, 2), 0xffff);
    EXPECT_EQ(read(9, 2), board::kExtPhyId0);
    EXPECT_TRUE(asserts().empty());
    EXPECT_EQ(soc_miim_read(0, 9, 2, nullptr), 0);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"phy_rd_data"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, MiimTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Interrupt" : "Polled"; });

// The start protocol on a scripted CMIC: the clear of MIIM_OP_DONE before each start, the
// register before the parameter word, and the clear after a time-out only when polling.
class MiimProtocolTest : public soctest::UnitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MiimProtocolTest, ClearsBeforeStartAndAfterTimeoutOnlyWhenPolling) {
    ScopedConfig cfg;
    cfg.set("miim_intr_enable", GetParam() ? "1" : "0");
    cfg.set("miim_timeout_usec", "2000");
    ASSERT_EQ(soctest::attachFake(), 0);
    soctest::fake().writes.clear();
    uint16_t v;
    EXPECT_EQ(soc_miim_read(0, 0x49, 2, &v), -9);
    std::vector<std::pair<uint32_t, uint32_t>> w;
    for (const auto &x : soctest::fake().writes) {
        if (x.first == 0x50 || x.first == 0x158 || x.first == 0x4a0) w.push_back(x);
    }
    std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0x4a0, 2}, {0x158, 0x490000}, {0x50, 0x12}, {0x50, 0x90}};
    if (!GetParam()) want.push_back({0x50, 0x12});
    EXPECT_EQ(w, want);
}

// A call at interrupt level is reported before anything else happens.
TEST_F(MiimProtocolTest, InterruptLevelCallIsReported) {
    ScopedConfig cfg;
    cfg.set("miim_intr_enable", "0");
    ASSERT_EQ(soctest::attachFake(), 0);
    soctest::fake().regs[0x50] = 0x40000;  // done at once: the poll never sleeps
    asserts().clear();
    sal_assert_set(keepAssert);
    uint16_t v = 0;
    host::runAtInterruptLevel([&] { soc_miim_read(0, 9, 2, &v); });
    sal_assert_set(nullptr);
    ASSERT_FALSE(asserts().empty());
    EXPECT_EQ(asserts().front(), "!sal_int_context()");
}

INSTANTIATE_TEST_SUITE_P(Modes, MiimProtocolTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Interrupt" : "Polled"; });

}  // namespace
