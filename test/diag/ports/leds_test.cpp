// The LED commands over the board's port map and the External ports' PHYs on the chip model:
// register 0x10's LED bits per mode on the live External ports only, the mode recorded and shown,
// link scanning stopped while the LEDs are forced (a stand-in of the unit's link-scan switch
// records each request), the timed test's waits and a key that skips a step.
#include <cstdint>
#include <string>
#include <vector>

#include "diag/board/platform.h"
#include "diag/core/led.h"
#include "diag/core/menus.h"
#include "diag/core/runner.h"
#include "diag/switch/portLeds.h"
#include "diag/switch/startup.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "host/chip/board_phys.h"
#include "host/os/kernel/kernel.h"
#include "test/diag/core/runner_console.h"
#include "test/diag/ports/port_fixture.h"
#include "test/support/test_kernel.h"
#include "test/support/text_match.h"

namespace {

// The link-scan requests of the unit: the interval asked for and the tick it was asked at.
struct ScanCall {
    int us;
    uint32_t tick;
};
std::vector<ScanCall> &scanCalls() {
    static std::vector<ScanCall> c;
    return c;
}
int &scanAnswer() {
    static int a = 0;
    return a;
}

// The test terminal as the calling task's console, so that the report lines, the status lines
// and the layer's own prints meet in one text, and a key can be pending.
class Console : public consoletest::TermTest {
  public:
    void TestBody() override {}
    void on() { attach(runnertest::terminal(), "/ledTerm"); }
    void off() { detach("a read waited for a key nobody typed"); }
};

constexpr uint16_t kOtherBits = 0x0021;  // bits of register 0x10 the LED routine keeps
constexpr uint16_t kBefore = kOtherBits | PHY_EXT_CTRL_LED_OFF | PHY_EXT_CTRL_LED_ON;

class LedTest : public porttest::PortMapTest {
  protected:
    void SetUp() override {
        PortMapTest::SetUp();
        ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
        table_ = *dsw_control[0]->dispatch;
        table_.linkscan_enable_set = [](int, int us) {
            scanCalls().push_back({us, tickGet()});
            return scanAnswer();
        };
        dsw_control[0]->dispatch = &table_;
        scanCalls().clear();
        scanAnswer() = 0;
        diagLEDcolor = 6;
        for (const board::PhyWiring &w : board::phyWiring())
            if (w.extAddr >= 0) setReg(w.port, kBefore);
        runnertest::terminal().reset();
        console_.on();
    }
    void TearDown() override {
        console_.off();
        diagStop = 0;
        diagLEDcolor = 6;
        diagDSWHooks.verbose = 0;
        dsw_detach(0);
        PortMapTest::TearDown();
    }
    static void setReg(int port, uint16_t v) { chip::externalPhy(port)->write22(PHY_EXT_CTRL, v); }
    static uint16_t reg(int port) {
        uint16_t v = 0;
        chip::externalPhy(port)->read22(PHY_EXT_CTRL, &v);
        return v;
    }
    // Register 0x10 of every board port with an external PHY, by chip port.
    static std::vector<std::pair<int, uint16_t>> regs() {
        std::vector<std::pair<int, uint16_t>> out;
        for (const board::PhyWiring &w : board::phyWiring())
            if (w.extAddr >= 0) out.push_back({w.port, reg(w.port)});
        return out;
    }
    // What regs() shows when the LED bits of exactly the given chip ports are `bits`.
    static std::vector<std::pair<int, uint16_t>> expected(const std::vector<int> &ports,
                                                          uint16_t bits) {
        std::vector<std::pair<int, uint16_t>> out;
        for (const board::PhyWiring &w : board::phyWiring()) {
            if (w.extAddr < 0) continue;
            bool forced = false;
            for (int p : ports) forced = forced || p == w.port;
            out.push_back({w.port, forced ? uint16_t(kOtherBits | bits) : kBefore});
        }
        return out;
    }
    static std::string out() {
        vx::fflush(nullptr);
        std::string o = runnertest::terminal().output();
        runnertest::terminal().clearOutput();
        return o;
    }
    static std::vector<int> intervals() {
        std::vector<int> v;
        for (const ScanCall &c : scanCalls()) v.push_back(c.us);
        scanCalls().clear();
        return v;
    }
    static std::string cur() {
        EXPECT_EQ(diagLED_cur(1, nullptr), PASSED);
        return out();
    }

    // The External ports' chip ports in map order: 17-30.
    const std::vector<int> kExternal = {48, 50, 52, 6, 8, 10, 12, 49, 51, 53, 7, 9, 11, 13};
    dsw_dispatch_t table_{};
    Console console_;
};

bool shows(const std::string &text, const std::string &step, const char *word) {
    return qeltest::search(text, step + " \\.+ " + word);
}

TEST_F(LedTest, EachModeSetsTheLedBitsOfTheExternalPhysAndIsShown) {
    const struct {
        diagCmdHandler handler;
        const char *step;
        uint16_t bits;
        const char *status;
        std::vector<int> intervals;
    } cases[] = {
        {diagLED_off, "LED Off", PHY_EXT_CTRL_LED_OFF, "   LEDs are set to OFF\n", {0}},
        {diagLED_on, "LED On", PHY_EXT_CTRL_LED_ON, "   LEDs are set to ON\n", {0}},
        {diagLED_green, "LED Green", PHY_EXT_CTRL_LED_ON, "   LEDs are set to GREEN\n", {0}},
        {diagLED_amber, "LED Amber", PHY_EXT_CTRL_LED_OFF, "   LEDs are set to AMBER\n", {0}},
        {diagLED_reset, "LED Reset", 0, "   LEDs are RESET\n", {DIAG_LINKSCAN_US}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        for (const board::PhyWiring &w : board::phyWiring())
            if (w.extAddr >= 0) setReg(w.port, kBefore);
        EXPECT_EQ(c.handler(1, nullptr), PASSED);
        std::string shown = out();
        EXPECT_TRUE(shows(shown, c.step, "PASSED")) << shown;
        EXPECT_EQ(shows(shown, "LinkScan Disable", "PASSED"), c.bits != 0) << shown;
        EXPECT_EQ(shows(shown, "LinkScan Enable", "PASSED"), c.bits == 0) << shown;
        EXPECT_NE(shown.find(c.status), std::string::npos) << shown;
        EXPECT_EQ(regs(), expected(kExternal, c.bits));
        EXPECT_EQ(intervals(), c.intervals);
        EXPECT_EQ(cur(), c.status);
    }
}

TEST_F(LedTest, OnlyTheLivePortsOfTheChassisChange) {
    chassis(5, 3);  // External 1-6 only
    EXPECT_EQ(diagLED_on(1, nullptr), PASSED);
    EXPECT_EQ(regs(), expected({48, 50, 52, 6, 8, 10}, PHY_EXT_CTRL_LED_ON));
    EXPECT_EQ(diagLED_reset(1, nullptr), PASSED);
    EXPECT_EQ(regs(), expected({48, 50, 52, 6, 8, 10}, 0));
}

TEST_F(LedTest, BlinkIsUnsupportedButRecorded) {
    diagLED_blink(1, nullptr);
    std::string shown = out();
    EXPECT_NE(shown.find("Unsupported LED operation\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("   LEDs are set to BLINK\n"), std::string::npos) << shown;
    EXPECT_EQ(regs(), expected({}, 0));
    EXPECT_EQ(cur(), "   LEDs are set to BLINK\n");
}

TEST_F(LedTest, OffKeepsLinkScanStoppedUntilReset) {
    diagDSWHooks.verbose = 1;
    const struct {
        diagCmdHandler handler;
        std::vector<int> intervals;
        const char *said;
    } steps[] = {
        {diagLED_off, {0}, "**** Linkscan Disable ****\n"},
        {diagLED_cur, {}, nullptr},
        {diagLED_on, {0}, "**** Linkscan Disable ****\n"},
        {diagLED_reset, {DIAG_LINKSCAN_US}, "**** Linkscan Enable ****\n"},
    };
    for (const auto &s : steps) {
        s.handler(1, nullptr);
        std::string shown = out();
        EXPECT_EQ(intervals(), s.intervals) << shown;
        if (s.said != nullptr) {
            EXPECT_NE(shown.find(s.said), std::string::npos) << shown;
        }
    }
    EXPECT_TRUE(diagDSW_linkscan_enabled(0));
}

TEST_F(LedTest, LinkScanThatWillNotStopGivesLinkIndicationBack) {
    scanAnswer() = -16;
    EXPECT_EQ(diagLED_on(1, nullptr), FAILED);
    std::string shown = out();
    EXPECT_TRUE(shows(shown, "LinkScan Disable", "FAILED")) << shown;
    EXPECT_TRUE(shows(shown, "LinkScan Enable", "FAILED")) << shown;
    EXPECT_EQ(intervals(), (std::vector<int>{0, DIAG_LINKSCAN_US}));
    EXPECT_EQ(cur(), "   LEDs are RESET\n");
}

TEST_F(LedTest, TimedTestWaitsFourSecondsAfterOnAndAfterOff) {
    qeltest::ScopedTimeScale fast(40);
    EXPECT_EQ(diagLED_test(1, nullptr), PASSED);
    std::string shown = out();
    const std::vector<std::string> order = {
        "LED On",    "   LEDs are set to ON\n",  "Delay 4 secs ...\n",
        "LED Off",   "   LEDs are set to OFF\n", "Delay 4 secs ...\n",
        "LED Reset", "   LEDs are RESET\n"};
    size_t at = 0;
    for (const std::string &o : order) {
        at = shown.find(o, at);
        ASSERT_NE(at, std::string::npos) << o << " in order in " << shown;
        at += o.size();
    }
    // One link-scan request per step: each wait lies between two of them.
    ASSERT_EQ(scanCalls().size(), 3u);
    const uint32_t fourSeconds = 4 * sysClkRateGet();
    EXPECT_GE(scanCalls()[1].tick - scanCalls()[0].tick, fourSeconds);
    EXPECT_GE(scanCalls()[2].tick - scanCalls()[1].tick, fourSeconds);
    EXPECT_EQ(intervals(), (std::vector<int>{0, 0, DIAG_LINKSCAN_US}));
    EXPECT_EQ(regs(), expected(kExternal, 0));
}

TEST_F(LedTest, KeyPendingSkipsTheStepWithoutAPhyWrite) {
    runnertest::terminal().press("k");
    std::vector<std::string> log = logOf([] { EXPECT_EQ(diagLED_on(1, nullptr), SKIPPED); });
    EXPECT_EQ(writes(log), std::vector<std::string>{});
    std::string shown = out();
    EXPECT_TRUE(shows(shown, "LED On", "SKIPPED")) << shown;
    EXPECT_NE(shown.find("   LEDs are RESET\n"), std::string::npos) << shown;
    EXPECT_EQ(intervals(), std::vector<int>{});
    EXPECT_EQ(regs(), expected({}, 0));
}

}  // namespace
