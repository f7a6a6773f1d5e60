// The CPLD model: fixed registers, the reset causes it leaves, the reset bit, LEDs and the
// watchdog's warning and reset on target time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/board/cpld.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/test_kernel.h"

namespace {

using board::Cpld;
using board::ResetCause;

struct CpldTest : ::testing::Test {
    void SetUp() override {
        cpld.setResetHandler([this](ResetCause cause, bool cold) {
            lastCause = int(cause);
            lastCold = cold;
            ++resets;
        });
        cpld.setPreResetHandler([this] { ++warnings; });
    }
    // Waits (generously) until `done` holds.
    template <typename F>
    bool waitFor(F done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    Cpld cpld{4, ResetCause::none};
    std::atomic<int> lastCause{-1}, resets{0}, warnings{0};
    std::atomic<bool> lastCold{false};
};

TEST_F(CpldTest, FixedRegistersAndPlainOnes) {
    EXPECT_EQ(cpld.read(Cpld::kRegSlot, 2), 4u << 5);
    EXPECT_EQ(cpld.read(Cpld::kRegVersion, 2), Cpld::kVersionRelease);
    EXPECT_EQ(cpld.read(Cpld::kRegMM, 2), Cpld::kMMDefault);
    cpld.write(Cpld::kRegSlot, 0xFF, 2);  // read-only
    EXPECT_EQ(cpld.read(Cpld::kRegSlot, 2), 4u << 5);
    cpld.write(Cpld::kRegPostCode, 0x1234, 2);  // the low byte is the value
    EXPECT_EQ(cpld.read(Cpld::kRegPostCode, 2), 0x34u);
    EXPECT_EQ(cpld.read(0xFF, 2), 0xFFFFu);  // not accessible
    cpld.write(Cpld::kRegControl, Cpld::kCtlOkLed, 2);
    EXPECT_NE(cpld.control({"cpld"}).find("ok-led on\nfault-led off\npost 0x34"),
              std::string::npos);
    EXPECT_EQ(cpld.control({"cpld", "reg", "40", "41"}), "0x40 = 0x41");
    EXPECT_EQ(cpld.read(Cpld::kRegMMStatus, 2), 0x41u);
    EXPECT_EQ(cpld.control({"cpld", "reg", "ff"}).rfind("error:", 0), 0u);
}

TEST(CpldCause, CausesLeftForTheNextBoot) {
    EXPECT_EQ(board::cpldResetCause(ResetCause::none), 0x85);
    EXPECT_EQ(board::cpldResetCause(ResetCause::powerCycle), 0x85);
    EXPECT_EQ(board::cpldResetCause(ResetCause::watchdog), 0x02);
    EXPECT_EQ(board::cpldResetCause(ResetCause::software), 0x04);
    Cpld after(1, ResetCause::watchdog);
    EXPECT_EQ(after.read(Cpld::kRegResetCause, 2), 0x02u);
    after.write(Cpld::kRegResetCause, 0, 2);
    EXPECT_EQ(after.read(Cpld::kRegResetCause, 2), 0u);
}

TEST_F(CpldTest, ResetBitResetsTheBoard) {
    cpld.write(Cpld::kRegPostCtl, 0x40, 2);
    EXPECT_EQ(resets, 0);
    cpld.write(Cpld::kRegPostCtl, 0xC0, 2);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(lastCause, int(ResetCause::software));
    EXPECT_TRUE(lastCold);
    EXPECT_EQ(cpld.read(Cpld::kRegPostCtl, 2), 0x40u);
}

// The watchdog tests hold target time and move it on themselves: what the watchdog sees is then
// exactly the time the test gave it, whatever the host's load.
constexpr uint64_t kUnit = Cpld::kWdogUnitNanos;

TEST_F(CpldTest, DisabledWatchdogHoldsItsCount) {
    qeltest::HeldTargetTime time;
    cpld.write(Cpld::kRegWdog, 10, 2);
    EXPECT_EQ(cpld.read(Cpld::kRegWdog, 2), 10u);
    time.advance(100 * kUnit);
    EXPECT_EQ(cpld.read(Cpld::kRegWdog, 2), 10u);
    EXPECT_EQ(warnings, 0);
}

// Fed before each period runs out it never fires; left alone after that, it warns.
TEST_F(CpldTest, FedWatchdogNeverFires) {
    qeltest::HeldTargetTime time;
    cpld.write(Cpld::kRegControl, Cpld::kCtlWdogEnable, 2);
    cpld.write(Cpld::kRegWdog, 10, 2);
    for (int i = 0; i < 30; ++i) {
        time.advance(9 * kUnit);
        ASSERT_EQ(cpld.read(Cpld::kRegWdog, 2), 1u) << i;
        cpld.write(Cpld::kRegWdog, 10, 2);
    }
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(resets, 0);
    time.advance(10 * kUnit);
    ASSERT_TRUE(waitFor([&] { return warnings == 1; }));
    EXPECT_EQ(resets, 0);
}

TEST_F(CpldTest, UnfedWatchdogWarnsThenResets) {
    qeltest::HeldTargetTime time;
    cpld.write(Cpld::kRegWdog, 10, 2);
    cpld.write(Cpld::kRegControl, Cpld::kCtlWdogEnable, 2);
    time.advance(10 * kUnit);
    ASSERT_TRUE(waitFor([&] { return warnings == 1; }));
    EXPECT_TRUE(cpld.preResetRaised());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(cpld.read(Cpld::kRegWdog, 2), 10u);  // the one more period
    cpld.write(Cpld::kRegWdog, 9, 2);              // the last feed does not call off the reset
    time.advance(9 * kUnit);
    ASSERT_TRUE(waitFor([&] { return resets == 1; }));
    EXPECT_EQ(lastCause, int(ResetCause::watchdog));
    EXPECT_EQ(warnings, 1);
}

TEST_F(CpldTest, DisablingStopsTheCount) {
    qeltest::HeldTargetTime time;
    cpld.write(Cpld::kRegWdog, 10, 2);
    cpld.write(Cpld::kRegControl, Cpld::kCtlWdogEnable, 2);
    time.advance(4 * kUnit);
    cpld.write(Cpld::kRegControl, 0, 2);
    EXPECT_EQ(cpld.read(Cpld::kRegWdog, 2), 6u);
    time.advance(100 * kUnit);
    EXPECT_EQ(cpld.read(Cpld::kRegWdog, 2), 6u);
    EXPECT_EQ(warnings, 0);
}

}  // namespace
