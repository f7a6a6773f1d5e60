// Board hardware: start-up register values, identity and clocks from the straps, LED codes, the
// Ethernet address, the watchdog pre-reset interrupt (once), software interrupts and their
// acknowledgement, the system clock's ticks at rest, the time-of-day hooks and the SoC watchdog
// reboot.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/board/soc.h"
#include "host/os/kernel/arch.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/timers.h"
#include "test/support/bsp_board.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"
#include "test/support/fresh_process.h"

namespace {

class SysLibTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qeltest::bspBoardUp(); }
    void SetUp() override { qeltest::consoleLine().idleClear(); }
    static board::Soc &soc() { return board::attachSoc(); }
};

TEST_F(SysLibTest, StartUpValuesAndIdentity) {
    struct Reg {
        uint32_t offset, value;
    };
    for (Reg r : {Reg{0x6C, 0xFFFFFFFFu}, Reg{0x70, 3}, Reg{0x68, 0xFF}, Reg{0x114, 3},
                  Reg{0x100, 0x03020100u}, Reg{0x104, 0x10}})
        EXPECT_EQ(soc().reg(r.offset), r.value) << std::hex << r.offset;
    EXPECT_EQ(ReadSR() & 0x1000FC00u, 0x1000FC00u);  // hardware lines 0-5 unmasked
    EXPECT_EQ(taskSRInit(0x1000FC01u), 0x1000FC01u);

    EXPECT_STREQ(sysModel(), "DIR56218 (MIPS32)\nBoard: RORORI");
    EXPECT_STREQ(sysBspRev(), "1.0/0");
    EXPECT_EQ(sysGetSocDevId(), 0xB218u);
    EXPECT_EQ(sysGetSocRevId(), 2u);  // not the A0 layout
    EXPECT_EQ(sysIsFlashProm(), 0);
    EXPECT_EQ(sysPhysMemTop(), 0x88000000u);
    EXPECT_EQ(sysMemTop(), 0x88000000u);
    EXPECT_EQ(sysBusTas(nullptr), 1);
    EXPECT_EQ(sysBusEar(), -1);
    sysProcNumSet(3);
    EXPECT_EQ(sysProcNumGet(), 3);
    sysProcNumSet(0);
}

TEST_F(SysLibTest, TheCpuClockFollowsTheStraps) {
    struct Case {
        uint32_t straps, hz;
    };
    // Bit 3 clear: 266 MHz whatever bits 4-5 say; the device id's bits 4-7 are 1 here.
    for (Case c : {Case{0x00, 266000000u}, Case{0x30, 266000000u}, Case{0x08, 266000000u},
                   Case{0x18, 299250000u}, Case{0x28, 199500000u}, Case{0x38, 133000000u}}) {
        soc().setStraps(c.straps);
        EXPECT_EQ(get_sb_mips_clock(), c.hz) << std::hex << c.straps;
    }
    soc().setStraps(board::Soc::kStraps);
    EXPECT_EQ(get_sb_clock(), 133000000u);
    uint32_t cpu = 0, sb = 0, third = 7;
    sys47xxClocks(&cpu, &sb, &third);
    EXPECT_EQ(cpu, 266000000u);
    EXPECT_EQ(sb, 133000000u);
    EXPECT_EQ(third, 0u);
}

TEST_F(SysLibTest, LedCodesAreWrittenComplemented) {
    soc().clearLedLog();
    sysLedSet(241);
    sysLedSet(0x1CC);  // the low 8 bits
    EXPECT_EQ(soc().ledLog(), (std::vector<uint8_t>{241, 0xCC}));
    EXPECT_EQ(hw_read8(SOC_REG_BASE + 0x67), static_cast<uint8_t>(~0xCC));
}

// Nothing set and no NVRAM to read (the straps say the boot device is a PROM): the fallback
// address with the unit (the tests that set an address run in processes of their own).
TEST_F(SysLibTest, WithNothingSetAndNoNvramTheFallbackAddressGetsTheUnit) {
    uint8_t mac[6];
    soc().setStraps(board::Soc::kStraps | 0x100);
    STATUS rc = sysEnetAddrGet("sc", 5, mac);
    soc().setStraps(board::Soc::kStraps);
    std::vector<uint8_t> got(mac, mac + 6), fallback{2, 0, 0, 0, 0, 5};
    EXPECT_EQ(rc, ERROR);
    EXPECT_EQ(got, fallback);
}

// An address set stays until the next boot: in a process of its own.
TEST_F(SysLibTest, TheEthernetAddressSetInRamGetsTheUnitAdded) {
    qeltest::inFreshProcess([] {
        uint8_t mac[6];
        EXPECT_EQ(sysEnetAddrGet(nullptr, 0, mac), ERROR);
        const uint8_t set1[6] = {0x00, 0x10, 0x18, 0xAA, 0xBB, 0x01};
        EXPECT_EQ(sysEnetAddrSet(set1), OK);
        EXPECT_EQ(sysEnetAddrGet("sc", 2, mac), OK);
        EXPECT_EQ(mac[5], 0x03);
        EXPECT_EQ(std::memcmp(mac, set1, 5), 0);
        const uint8_t setFF[6] = {0x00, 0x10, 0x18, 0xAA, 0xBB, 0xFF};
        sysEnetAddrSet(setFF);
        EXPECT_EQ(sysEnetAddrGet("sc", 1, mac), OK);
        EXPECT_EQ(mac[5], 0x00);  // 8-bit wrap
    });
}

// The first pre-reset of the process is the one that prints: in a process of its own.
TEST_F(SysLibTest, TheFirstWatchdogPreResetPrintsAndTheSecondNothing) {
    qeltest::inFreshProcess([] {
        ASSERT_EQ(soc().reg(0x74), 3u);
        soc().watchdogPreReset();  // hardware line 4
        ASSERT_TRUE(qeltest::consoleLine().waitFor("\r\nWatchdog RESET...\r\n"));
        EXPECT_EQ(soc().reg(0x74), 0u);  // which masks the line again
        qeltest::consoleLine().idleClear();
        host::raiseInterrupt(69);  // the vector once more
        taskDelay(10);
        EXPECT_EQ(qeltest::consoleLine().text(), "");
    });
}

TEST_F(SysLibTest, SoftwareInterruptsAndTheirAcknowledgement) {
    sysSw0Gen();
    sysSw1Gen();
    EXPECT_EQ(ReadCause() & (CAUSE_SW0 | CAUSE_SW1), CAUSE_SW0 | CAUSE_SW1);
    EXPECT_EQ(sysAutoAck(32), OK);
    EXPECT_EQ(ReadCause() & CAUSE_SW0, 0u);
    EXPECT_EQ(sysAutoAck(33), OK);
    EXPECT_EQ(ReadCause() & CAUSE_SW1, 0u);
    EXPECT_EQ(sysAutoAck(71), ERROR);
    // The clock's routine, due in between, would set the next compare: held off for the look.
    int key = intLock();
    STATUS acked = sysAutoAck(70);
    uint32_t compare = sysGetCompare();
    intUnlock(key);
    EXPECT_EQ(acked, OK);
    EXPECT_EQ(compare, 0u);
    sysClkDisable();  // and the clock back on
    sysClkEnable();
    uint32_t t0 = tickGet();
    ASSERT_EQ(taskDelay(2), OK);
    EXPECT_GE(tickGet() - t0, 2u);
}

// The clock's routine that notes the host time of each tick before announcing it.
constexpr size_t kTicksNoted = 4096;
std::chrono::steady_clock::time_point tickSeen[kTicksNoted];
std::atomic<size_t> ticksSeen{0};
void notingTick(intptr_t) {
    size_t n = ticksSeen.load();
    if (n < kTicksNoted) tickSeen[n] = std::chrono::steady_clock::now();
    ticksSeen.store(n + 1);
    tickAnnounce();
}
void plainTick(intptr_t) {
    tickAnnounce();
}

std::atomic<int> expiries{0};
uint64_t expiredAt = 0;  // target time of the last expiry's routine
void noteExpiry(vx::timer_t, intptr_t) {
    expiredAt = host::targetNanos();
    ++expiries;
}

// A host wait that leaves the CPU idle.
void restFor(std::chrono::nanoseconds host) {
    host::blockingHostCall([&] { std::this_thread::sleep_for(host); });
}

// At rest (no task waits on a tick) the host is not woken for every tick: the ticks come back to
// back when it is, and none is lost; meanwhile tickGet gives the count that target time has
// reached at every look, and a delay or a timer that begins among the ticks slept past lasts
// its time, never less and not much more.
TEST_F(SysLibTest, TicksAtRestComeBackToBackAndTheCountFollowsTargetTime) {
    constexpr double kScale = 5;
    constexpr int kRest = 300;  // ticks
    // The clock's period as Count gives it: whole counts at the timer's rate.
    const double period = std::floor(double(host::cpuCountRate()) / sysClkRateGet()) * 1e9 /
                          double(host::cpuCountRate());
    const auto hostPeriod = std::chrono::nanoseconds(int64_t(period / kScale));
    qeltest::ScopedTimeScale slow(kScale);
    ticksSeen = 0;
    sysClkConnect(notingTick, 0);
    ASSERT_EQ(taskDelay(1), OK);
    // The routine's own count of its ticks in Count: it drops those of a host stalled for 16
    // periods, which no count can then show.
    const uint32_t countsPerTick = (get_sb_mips_clock() / uint32_t(sysClkRateGet())) / 2;
    auto phaseKept = [&](uint32_t soft0, size_t seen0) {
        int key = intLock();
        const bool kept =
            uint32_t(sysSoftCompare) - soft0 == uint32_t(ticksSeen.load() - seen0) * countsPerTick;
        intUnlock(key);
        return kept;
    };
    const uint64_t t0a = host::targetNanos();
    int key = intLock();
    const uint32_t soft0 = uint32_t(sysSoftCompare);
    const size_t seen0 = ticksSeen.load();
    const uint32_t start = tickGet();
    // The ticks due by Count and not yet run at the start (a busy host runs the interrupt thread
    // late; the count stands meanwhile): they came before the start, not among the looks' ticks.
    const uint32_t behind = sysGetCount() - soft0;
    const int64_t lateAtStart = int32_t(behind) < 0 ? 0 : behind / countsPerTick + 1;
    intUnlock(key);
    const uint64_t t0b = host::targetNanos();
    auto periods = [&](uint64_t from, uint64_t to) {
        return to > from ? int64_t(double(to - from) / period) : -1;
    };
    for (int i = 0; i < 6; ++i) {
        restFor(hostPeriod * kRest / 6 + hostPeriod / 3);
        const uint64_t a = host::targetNanos();
        const int64_t n = int32_t(tickGet() - start);
        const uint64_t b = host::targetNanos();
        // Between the ticks target time passed from the start's look to this one's.
        if (phaseKept(soft0, seen0)) {
            EXPECT_GE(n, periods(t0b, a)) << "look " << i;
        }
        EXPECT_LE(n - lateAtStart, periods(t0a, b) + 1) << "look " << i;
    }
    const size_t seenAtRest = ticksSeen.load();
    // Delays and a timer that begin while the host sleeps past the coming ticks, at time scale 1:
    // a loaded host's late wake-ups then cost fewer periods.
    std::vector<double> delays;
    double fired = 0;
    {
        qeltest::ScopedTimeScale one(1);
        const auto onePeriod = std::chrono::nanoseconds(int64_t(period));
        for (int i = 0; i < 8; ++i) {
            restFor(onePeriod * 3 / 2);
            const uint64_t from = host::targetNanos();
            ASSERT_EQ(taskDelay(5), OK);
            delays.push_back(double(host::targetNanos() - from) / period);
        }
        vx::timer_t timer;
        ASSERT_EQ(vx::timer_create(CLOCK_REALTIME, nullptr, &timer), 0);
        ASSERT_EQ(vx::timer_connect(timer, noteExpiry, 0), 0);
        restFor(onePeriod * 3 / 2);
        expiries = 0;
        itimerspec soon{};
        soon.it_value.tv_nsec = 1000;  // at the next tick
        const uint64_t armed = host::targetNanos();
        ASSERT_EQ(vx::timer_settime(timer, 0, &soon, nullptr), 0);
        taskDelay(30);  // ended by the expiry, unless its routine has run before
        fired = double(expiredAt - armed) / period;
        vx::timer_delete(timer);
    }
    sysClkConnect(plainTick, 0);
    // Never shorter than their five ticks allow, mostly about that long.
    for (double d : delays) EXPECT_GT(d, 4) << "a delay of 5 ticks lasted " << d << " periods";
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[delays.size() / 2], 7) << "delays of 5 lasted " << delays[delays.size() / 2];
    // The expiry came at the next tick, not at one of the ticks slept past after it.
    EXPECT_EQ(expiries.load(), 1);
    EXPECT_LT(fired, 4) << "the timer fired after " << fired << " periods";
    // At rest, woken far fewer times than there were ticks: most follow the one before at once.
    ASSERT_GE(seenAtRest, size_t(kRest / 2));
    const size_t noted = std::min(seenAtRest, kTicksNoted);
    size_t wakes = 1;
    for (size_t i = 1; i < noted; ++i)
        if (tickSeen[i] - tickSeen[i - 1] > hostPeriod / 2) ++wakes;
    EXPECT_LT(wakes, noted / 3) << wakes << " wake-ups for " << noted << " ticks";
}

// Ticks that the clock's routine drops after a long hold-off (a task that locks interrupts, a
// stalled host) are not counted before they come: the count stands meanwhile, and a wait that
// begins afterwards lasts its own ticks, not those that never came.
TEST_F(SysLibTest, TicksDroppedAfterAHoldOffLengthenNoLaterWait) {
    constexpr double kScale = 5;
    const double period = 1e9 / sysClkRateGet();
    qeltest::ScopedTimeScale fast(kScale);
    sysClkConnect(plainTick, 0);
    ASSERT_EQ(taskDelay(2), OK);
    int key = intLock();
    const uint32_t before = tickGet();
    const uint64_t lockedAt = host::targetNanos();
    while (double(host::targetNanos() - lockedAt) < 25 * period) {
    }
    const uint32_t during = tickGet();
    intUnlock(key);
    const uint64_t from = host::targetNanos();
    ASSERT_EQ(taskDelay(2), OK);
    const double lasted = double(host::targetNanos() - from) / period;
    EXPECT_EQ(during, before);
    // About 2 periods; the dropped ticks would make it 25.
    EXPECT_LT(lasted, 10) << "a delay of 2 ticks lasted " << lasted << " periods";
}

int todArgs[6];
int todSet(int y, int mo, int d, int h, int mi, int s) {
    int v[6] = {y, mo, d, h, mi, s};
    std::memcpy(todArgs, v, sizeof v);
    return 7;
}

TEST_F(SysLibTest, TimeOfDayRoutinesCallTheirHooksOrFail) {
    int y, mo, d, h, mi, s;
    EXPECT_EQ(sysTodInit(), -1);
    EXPECT_EQ(sysTodGet(&y, &mo, &d, &h, &mi, &s), -1);
    EXPECT_EQ(sysTodSet(2024, 5, 6, 7, 8, 9), -1);
    EXPECT_EQ(sysTodGetSecond(), -1);
    EXPECT_EQ(sysTodWatchdogArm(5), -1);
    sysTodFuncs.set = todSet;
    EXPECT_EQ(sysTodSet(2024, 5, 6, 7, 8, 9), 7);
    EXPECT_EQ(std::vector<int>(todArgs, todArgs + 6), (std::vector<int>{2024, 5, 6, 7, 8, 9}));
    sysTodFuncs.set = nullptr;
}

TEST_F(SysLibTest, RebootsGoThroughTheSocResetAndItsWatchdog) {
    static std::vector<board::ResetCause> causes;
    causes.clear();
    soc().setResetHandler([](board::ResetCause cause, bool cold) {
        EXPECT_FALSE(cold);  // the chip resets, RAM keeps
        causes.push_back(cause);
    });
    sysWdReboot();
    ASSERT_TRUE(qeltest::waitFor([] { return causes.size() == 1; }));
    TASK_ID t = qeltest::spawn("tReboot", 50, [] { sysReboot(); });
    ASSERT_TRUE(qeltest::waitFor([] { return causes.size() == 2; }));
    EXPECT_EQ(causes, (std::vector<board::ResetCause>{board::ResetCause::watchdog,
                                                      board::ResetCause::software}));
    EXPECT_EQ(taskDelete(t), OK);  // it spins for ever otherwise
    soc().setResetHandler(nullptr);
}

}  // namespace
