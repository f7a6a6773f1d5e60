// The system clock on Count/Compare, entered late: the missing ticks back to back, or a resync
// when very late; the rate bounds; the auxiliary clock through the shared-line dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "bsp/sysLib.h"
#include "host/board/bus.h"
#include "host/board/soc.h"
#include "host/os/kernel/arch.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/internal/kernel_internal.h"
#include "test/support/bsp_board.h"
#include "test/support/test_kernel.h"
#include "test/support/fresh_process.h"

namespace {

using namespace std::chrono_literals;

uint32_t period() {
    return (get_sb_mips_clock() / uint32_t(sysClkRateGet())) / 2;
}

class SysClkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qeltest::bspBoardUp(); }

    // Count held, then moved to `periodsLate` periods (and a little) past the next tick while
    // interrupts are locked: the ticks the handler gives until it has caught up. *dueAt: that
    // next tick's Compare.
    static uint32_t ticksWhenLate(uint32_t periodsLate, uint32_t *dueAt = nullptr) {
        int key = intLock();
        host::cpuCountHold(true);
        uint32_t due = uint32_t(sysSoftCompare);
        // A loaded host may run the interrupt thread late: Count can be past the tick that is
        // due already. Count cannot go back, so the handler catches up first.
        while (int32_t(sysGetCount() - due) >= 0) {
            host::cpuCountHold(false);
            intUnlock(key);
            qeltest::flushInterrupts();
            key = intLock();
            host::cpuCountHold(true);
            due = uint32_t(sysSoftCompare);
        }
        if (dueAt) *dueAt = due;
        host::cpuCountAdvance(due + periodsLate * period() + 10 - sysGetCount());
        uint32_t before = tickGet();
        intUnlock(key);
        // Count stands still: only the catch-up ticks come. They are over when the handler has
        // written Compare (which takes the timer's pending state) past the tick that was due.
        auto limit = std::chrono::steady_clock::now() + 60s;
        while (((ReadCause() & CAUSE_TI) != 0 || uint32_t(sysSoftCompare) == due) &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        intUnlock(intLock());  // and the handler's last run has returned
        return tickGet() - before;
    }
    void TearDown() override { host::cpuCountHold(false); }
};

TEST_F(SysClkTest, TheTickComesFromCompareAtTheRate) {
    EXPECT_EQ(sysClkRateGet(), 60);
    int key = intLock();  // no tick between the two reads
    uint32_t compare = sysGetCompare(), soft = uint32_t(sysSoftCompare);
    intUnlock(key);
    EXPECT_EQ(compare, soft);
    uint64_t taken = host::cpuInterruptsTaken(7);
    uint32_t t0 = tickGet();
    ASSERT_EQ(taskDelay(6), OK);
    EXPECT_GE(tickGet() - t0, 6u);
    // Hardware line 5, the timer: one interrupt per period, except that on a loaded host a late
    // interrupt brings the missed ticks back to back, so fewer interrupts can carry the six ticks.
    EXPECT_GE(host::cpuInterruptsTaken(7) - taken, 1u);
}

TEST_F(SysClkTest, AFewPeriodsLateTheMissingTicksComeBackToBack) {
    uint32_t due = 0;
    EXPECT_EQ(ticksWhenLate(3, &due), 4u);
    // Phase-locked: four periods on, and re-armed there.
    EXPECT_EQ(uint32_t(sysSoftCompare), due + 4 * period());
    EXPECT_EQ(sysGetCompare(), uint32_t(sysSoftCompare));
    EXPECT_EQ(ReadCause() & CAUSE_TI, 0u);
}

TEST_F(SysClkTest, VeryLateTheLostTicksAreDroppedAndTheClockResynchronises) {
    EXPECT_EQ(ticksWhenLate(20), 1u);
    EXPECT_EQ(uint32_t(sysSoftCompare), sysGetCount() + period());
    EXPECT_EQ(sysGetCompare(), uint32_t(sysSoftCompare));
}

// A match that Count reaches while an idle board's interrupt thread sleeps past it latches the
// line as it does on the board: a look at Cause shows it, and a hold, a new rate, an advance or a
// write of Count made before the thread wakes keeps it. A lost match left the clock without a
// tick until Count came round again (32 s).
TEST_F(SysClkTest, AMatchReachedWhileTheInterruptThreadSleepsStaysLatched) {
    struct Case {
        const char *what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a look at Cause", [] {}},
        {"a hold of Count", [] { host::cpuCountHold(true); }},
        {"the same rate again", [] { host::cpuSetCountRate(host::cpuCountRate()); }},
        {"an advance of one count", [] { host::cpuCountAdvance(1); }},
        {"Count written with its value", [] { sysSetCount(sysGetCount()); }},
    };
    SEM_ID asleep = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qeltest::flushInterrupts();
        // This task waits untimed, so that the idle board's interrupt thread sleeps past ticks;
        // a host thread wakes it once it does, or gives up (a task that an earlier test left
        // may end a wait at every tick).
        bool sleptPast = false;
        std::thread waker([&] {
            sleptPast =
                qeltest::waitForOnHost([] { return host::detail::tickDeferralActive(); }, 5s);
            semGive(asleep);
        });
        ASSERT_EQ(semTake(asleep, WAIT_FOREVER), OK);
        waker.join();
        if (!sleptPast) {
            semDelete(asleep);
            GTEST_SKIP() << "the interrupt thread slept past no tick";
        }
        int key = intLock();
        const uint32_t compare = sysGetCompare();
        const bool reached =
            qeltest::waitForOnHost([&] { return int32_t(sysGetCount() - compare) > 0; });
        if (reached) c.change();
        const uint32_t cause = ReadCause();
        host::cpuCountHold(false);
        intUnlock(key);
        ASSERT_TRUE(reached);
        EXPECT_NE(cause & CAUSE_TI, 0u);
    }
    semDelete(asleep);
    qeltest::flushInterrupts();
}

// A device's answer due before ticks that target time has passed (a host that ran the interrupt
// thread late) is taken before them, although the board's clock brings those ticks back to back:
// the wait it ends does not time out on them. The model's own thread never runs here.
TEST_F(SysClkTest, ADeviceAnswerDueBeforeLateTicksIsTakenBeforeThem) {
    constexpr int kVec = 201;  // clear of the board's vectors
    static SEM_ID answered;
    static int device;
    answered = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    intConnect(
        kVec, [](intptr_t) { semGive(answered); }, 0);
    TASK_ID self = taskIdSelf();
    // Ticks a loaded host ran late are taken first: the advance below stays within the
    // catch-up (16 periods) only from a clock that is not behind already.
    qeltest::flushInterrupts();
    uint32_t before = tickGet();
    {
        qeltest::HeldTargetTime held;
        host::deviceEventAt(&device, host::targetNanos() + 100000,
                            [] { host::raiseInterrupt(kVec); });
        std::thread stall([&] {
            ASSERT_TRUE(qeltest::waitForOnHost([&] {
                TASK_DESC d;
                return taskInfoGet(self, &d) == OK && (d.td_status & TASK_PEND) != 0;
            }));
            // Past the wait's 3 ticks, well within the catch-up.
            held.advance(6 * 1000000000ull / uint64_t(sysClkRateGet()));
        });
        EXPECT_EQ(semTake(answered, 3), OK);
        stall.join();
        // The missed ticks still come, after the answer.
        EXPECT_TRUE(qeltest::waitForOnHost([&] { return tickGet() - before >= 6; }));
    }
    intDisconnect(kVec);
    semDelete(answered);
}

TEST_F(SysClkTest, RateBounds) {
    EXPECT_EQ(sysClkRateSet(0), ERROR);
    EXPECT_EQ(sysClkRateSet(3601), ERROR);
    EXPECT_EQ(sysClkRateGet(), 60);
    EXPECT_EQ(sysClkRateSet(3600), OK);
    EXPECT_EQ(sysClkRateGet(), 3600);
    EXPECT_EQ(period(), 266000000u / 3600 / 2);
    EXPECT_EQ(sysClkRateSet(60), OK);  // running: disabled and enabled again at the new rate
    EXPECT_EQ(sysGetCompare(), uint32_t(sysSoftCompare));
    uint32_t t0 = tickGet();
    ASSERT_EQ(taskDelay(2), OK);
    EXPECT_GE(tickGet() - t0, 2u);
}

std::atomic<int> auxTicks{0};

TEST_F(SysClkTest, TheAuxiliaryClockRunsThroughTheDispatcher) {
    // No rate since start: enabling is refused rather than dividing by zero (a rate once set
    // stays for the life of the process).
    qeltest::inFreshProcess([] {
        ASSERT_EQ(sysAuxClkRateGet(), 0);
        sysAuxClkEnable();
        EXPECT_EQ(hw_read32(SOC_REG_BASE + 0x5024), 0u);
    });

    EXPECT_EQ(sysAuxClkRateSet(0), ERROR);
    EXPECT_EQ(sysAuxClkRateSet(10001), ERROR);
    EXPECT_EQ(sysAuxClkRateSet(10000), OK);
    EXPECT_EQ(sysAuxClkRateSet(200), OK);
    auxTicks = 0;
    EXPECT_EQ(sysAuxClkConnect([](intptr_t arg) { auxTicks += int(arg); }, 1), OK);
    board::attachSoc().clearLedLog();
    int seen = auxClkIntCtr;
    sysAuxClkEnable();
    EXPECT_EQ(hw_read32(SOC_REG_BASE + 0x5028), 133000000u / 200);
    EXPECT_EQ(hw_read32(SOC_REG_BASE + 0x5024), 1u);
    ASSERT_TRUE(qeltest::waitFor([] { return auxTicks >= 3; }));
    sysAuxClkDisable();
    EXPECT_EQ(hw_read32(SOC_REG_BASE + 0x5024), 0u);
    EXPECT_GE(auxClkIntCtr - seen, 3);
    // The dispatcher (8), the auxiliary handler (2) and the default handler on the other
    // secondary vectors (4) showed their codes.
    auto log = board::attachSoc().ledLog();
    for (uint8_t code : {8, 2, 4}) EXPECT_NE(std::find(log.begin(), log.end(), code), log.end());
}

}  // namespace
