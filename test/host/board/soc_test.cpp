// The SoC register window: identity and straps, big-endian byte lanes, the LED log, reset
// control, the watchdog pre-reset line and the auxiliary timer with its line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "host/board/bus.h"
#include "host/board/soc.h"
#include "host/os/kernel/arch.h"
#include "host/os/internal/host_cpu.h"

namespace {

using namespace std::chrono_literals;

constexpr uintptr_t kSoc = 0xB8000000u;

bool waitUntil(const std::function<bool()> &done) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class SocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        soc.clearLedLog();
        resets.clear();
        soc.setResetHandler([this](board::ResetCause cause, bool cold) {
            std::lock_guard<std::mutex> g(m);
            resets.emplace_back(cause, cold);
        });
    }
    void TearDown() override {
        soc.setResetHandler(nullptr);
        hw_write32(kSoc + 0x5024, 0);
        hw_write32(kSoc + 0x5020, 1);
        hw_write32(kSoc + 0x74, 0);
    }
    std::vector<std::pair<board::ResetCause, bool>> resetList() {
        std::lock_guard<std::mutex> g(m);
        return resets;
    }
    board::Soc &soc = board::attachSoc();
    std::mutex m;
    std::vector<std::pair<board::ResetCause, bool>> resets;
};

TEST_F(SocTest, IdentityAndStrapsAreReadOnlyWithBigEndianLanes) {
    EXPECT_EQ(hw_read32(kSoc), board::Soc::kChipId);
    hw_write32(kSoc, 0);
    EXPECT_EQ(hw_read32(kSoc), board::Soc::kChipId);
    EXPECT_EQ(hw_read8(kSoc + 1), 0x02);  // revision, bits 16-23
    EXPECT_EQ(hw_read16(kSoc + 2), 0xB218);
    EXPECT_EQ(hw_read32(kSoc + 4), board::Soc::kStraps);
    // A plain register keeps what is written, byte by byte in big-endian order.
    hw_write32(kSoc + 0x68, 0x11223344u);
    hw_write8(kSoc + 0x6B, 0xAA);
    hw_write16(kSoc + 0x68, 0xBBCC);
    EXPECT_EQ(hw_read32(kSoc + 0x68), 0xBBCC33AAu);
    EXPECT_EQ(board::Soc::cpuClockHz(), 266000000u);
    EXPECT_EQ(host::cpuCountRate(), 133000000u);
}

TEST_F(SocTest, TheLedByteIsTheLowByteOfItsWordAndEveryCodeIsLogged) {
    hw_write8(kSoc + 0x67, static_cast<uint8_t>(~241));
    hw_write32(kSoc + 0x64, 0xFFFFFF00u | static_cast<uint8_t>(~0x99));
    hw_write8(kSoc + 0x66, 0x12);  // another byte of the word: not the LEDs
    EXPECT_EQ(soc.ledLog(), (std::vector<uint8_t>{241, 0x99}));
    EXPECT_EQ(soc.ledCode(), 0x99);
    EXPECT_EQ(hw_read32(kSoc + 0x64) & 0xFF, static_cast<uint8_t>(~0x99));
}

TEST_F(SocTest, ResetControlResetsOnBitZeroGoingToOne) {
    hw_write32(kSoc + 0x110, 0);
    EXPECT_TRUE(resetList().empty());
    hw_write32(kSoc + 0x110, 1);
    hw_write32(kSoc + 0x110, 1);  // no edge
    EXPECT_EQ(
        resetList(),
        (std::vector<std::pair<board::ResetCause, bool>>{{board::ResetCause::software, false}}));
    hw_write32(kSoc + 0x110, 0);
    // The SoC watchdog resets the chip when its counter runs out.
    hw_write32(kSoc + 0x80, 1);
    ASSERT_TRUE(waitUntil([&] { return resetList().size() == 2; }));
    EXPECT_EQ(resetList()[1], std::make_pair(board::ResetCause::watchdog, false));
}

TEST_F(SocTest, ThePreResetLineIsEnabledByRegister74) {
    hw_write32(kSoc + 0x74, 3);
    soc.watchdogPreReset();
    EXPECT_NE(mfc0(CP0_CAUSE) & 0x4000u, 0u);  // hardware line 4
    hw_write32(kSoc + 0x74, 0);                // what the handler does
    EXPECT_EQ(mfc0(CP0_CAUSE) & 0x4000u, 0u);
    soc.watchdogPreReset();
    EXPECT_EQ(mfc0(CP0_CAUSE) & 0x4000u, 0u);  // masked
}

TEST_F(SocTest, TheAuxiliaryTimerSetsItsStatusAndLineEachPeriod) {
    hw_write32(kSoc + 0x5028, 133000000u / 1000);  // 1 ms
    hw_write32(kSoc + 0x5024, 1);
    ASSERT_TRUE(waitUntil([] { return (hw_read32(kSoc + 0x5020) & 1) != 0; }));
    EXPECT_NE(mfc0(CP0_CAUSE) & 0x0400u, 0u);  // hardware line 0
    hw_write32(kSoc + 0x5024, 0);              // stopped, the pending period stays
    EXPECT_EQ(hw_read32(kSoc + 0x5020) & 1, 1u);
    hw_write32(kSoc + 0x5020, 1);  // write 1 to clear
    EXPECT_EQ(hw_read32(kSoc + 0x5020) & 1, 0u);
    EXPECT_EQ(mfc0(CP0_CAUSE) & 0x0400u, 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(hw_read32(kSoc + 0x5020) & 1, 0u);  // none while stopped
    hw_write32(kSoc + 0x5024, 1);
    ASSERT_TRUE(waitUntil([] { return (hw_read32(kSoc + 0x5020) & 1) != 0; }));  // the next one
}

}  // namespace
