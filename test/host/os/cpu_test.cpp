// The simulated CPU: Status IE as the interrupt lock of each context, lines taken through the
// priority table as levels, the Count/Compare timer, software interrupts, and the counted cache
// and TLB instructions; a device model's wait on target time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/os/kernel/arch.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "test/support/test_kernel.h"

namespace {

constexpr int kVecSw0 = 140, kVecLine1 = 141, kVecLine2 = 142, kVecTimer = 143;
constexpr uint32_t kAllLines = SR_IMASK;

// Software 0, hardware 1 and 2, and the timer line, on vectors of their own.
constexpr PRIO_TABLE kTable[] = {
    {CAUSE_SW0, kVecSw0, CAUSE_SW0, 0},
    {0x0800, kVecLine1, 0x0800, 0},
    {0x1000, kVecLine2, 0x1000, 0},
    {0x8000, kVecTimer, 0x8000, 0},
};

std::mutex orderLock;
std::vector<int> order;
std::atomic<int> line1Runs{0};
std::atomic<int> line1Clears{1};  // the run of line 1's routine that clears its line

void recordVector(int vector) {
    std::lock_guard<std::mutex> g(orderLock);
    order.push_back(vector);
}

class CpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::cpuReset();
        mtc0(CP0_STATUS, SR_CU0 | kAllLines | SR_IE);
        ASSERT_EQ(intPrioTableSet(kTable, 4), OK);
        order.clear();
        line1Runs = 0;
        line1Clears = 1;
        intConnect(
            kVecLine1,
            [](intptr_t) {
                recordVector(kVecLine1);
                if (++line1Runs >= line1Clears) host::cpuIrqSet(1, false);
            },
            0);
        intConnect(
            kVecLine2,
            [](intptr_t) {
                recordVector(kVecLine2);
                host::cpuIrqSet(2, false);
            },
            0);
        intConnect(
            kVecSw0,
            [](intptr_t) {
                // Cleared before it is recorded: a test that sees the record sees the bit clear.
                mtc0(CP0_CAUSE, mfc0(CP0_CAUSE) & ~CAUSE_SW0);
                recordVector(kVecSw0);
            },
            0);
        intConnect(
            kVecTimer,
            [](intptr_t) {
                mtc0(CP0_COMPARE, mfc0(CP0_COMPARE));  // acknowledges
                recordVector(kVecTimer);
            },
            0);
    }
    void TearDown() override {
        host::cpuIrqSet(1, false);
        host::cpuIrqSet(2, false);
        intPrioTableSet(nullptr, 0);
        for (int v : {kVecSw0, kVecLine1, kVecLine2, kVecTimer}) intDisconnect(v);
        host::cpuReset();
    }
    static std::vector<int> taken() {
        std::lock_guard<std::mutex> g(orderLock);
        return order;
    }
    static bool waitTaken(size_t n) {
        return qeltest::waitFor([n] { return taken().size() >= n; });
    }
};

TEST_F(CpuTest, IntLockClearsTheCallersInterruptEnableAndNests) {
    EXPECT_NE(mfc0(CP0_STATUS) & SR_IE, 0u);
    int key = intLock();
    EXPECT_NE(static_cast<uint32_t>(key) & SR_IE, 0u);  // the Status it had
    EXPECT_EQ(mfc0(CP0_STATUS) & SR_IE, 0u);
    int inner = intLock();
    EXPECT_EQ(static_cast<uint32_t>(inner) & SR_IE, 0u);
    host::cpuIrqSet(1, true);
    ASSERT_TRUE(qeltest::waitForOnHost(host::interruptHeldOff));
    intUnlock(inner);
    EXPECT_EQ(mfc0(CP0_STATUS) & SR_IE, 0u);  // still locked by the outer level
    EXPECT_TRUE(host::interruptHeldOff());
    EXPECT_TRUE(taken().empty());
    intUnlock(key);
    ASSERT_TRUE(waitTaken(1));
    EXPECT_NE(mfc0(CP0_STATUS) & SR_IE, 0u);
    // Clearing IE in Status is the same lock; setting it ends it.
    mtc0(CP0_STATUS, mfc0(CP0_STATUS) & ~SR_IE);
    host::cpuIrqSet(2, true);
    ASSERT_TRUE(qeltest::waitForOnHost(host::interruptHeldOff));
    EXPECT_EQ(taken().size(), 1u);
    mtc0(CP0_STATUS, mfc0(CP0_STATUS) | SR_IE);
    ASSERT_TRUE(waitTaken(2));
    EXPECT_EQ(taken(), (std::vector<int>{kVecLine1, kVecLine2}));
}

TEST_F(CpuTest, LinesAreTakenInTableOrderAsLevelsAndMaskedLinesWait) {
    line1Clears = 3;  // its routine leaves the line asserted twice: it runs again each time
    int key = intLock();
    host::cpuIrqSet(2, true);
    host::cpuIrqSet(1, true);
    EXPECT_EQ(mfc0(CP0_CAUSE) & CAUSE_IPMASK, 0x1800u);
    intUnlock(key);
    ASSERT_TRUE(waitTaken(4));
    EXPECT_EQ(taken(), (std::vector<int>{kVecLine1, kVecLine1, kVecLine1, kVecLine2}));
    EXPECT_EQ(host::cpuInterruptsTaken(3), 3u);  // Cause bit 11: hardware line 1

    // A masked line stays pending until its mask bit is set.
    mtc0(CP0_STATUS, mfc0(CP0_STATUS) & ~0x1000u);
    host::cpuIrqSet(2, true);
    qeltest::flushInterrupts();
    EXPECT_EQ(taken().size(), 4u);
    mtc0(CP0_STATUS, mfc0(CP0_STATUS) | 0x1000u);
    ASSERT_TRUE(waitTaken(5));
}

TEST_F(CpuTest, APendingLineWithoutARoutineWaitsForOne) {
    intDisconnect(kVecLine2);
    host::cpuIrqSet(2, true);
    qeltest::flushInterrupts();
    EXPECT_EQ(mfc0(CP0_CAUSE) & 0x1000u, 0x1000u);
    EXPECT_TRUE(taken().empty());
    intConnect(
        kVecLine2,
        [](intptr_t) {
            recordVector(kVecLine2);
            host::cpuIrqSet(2, false);
        },
        0);
    ASSERT_TRUE(waitTaken(1));
    EXPECT_EQ(taken(), std::vector<int>{kVecLine2});
}

// A device that answers within the write that starts it: it raises its vector there.
constexpr int kVecDevice = 144;
struct RaisingDevice : board::Device {
    static constexpr uintptr_t kBase = 0xB7F00100u;
    uint32_t read(uint32_t, int) override { return 0; }
    void write(uint32_t, uint32_t, int) override { host::raiseInterrupt(kVecDevice); }
};

// A vector a task's bus access raises inside a critical section is taken at the unlock as the
// interrupt thread would take it next: after a CPU line pending and enabled (handed over), else
// on the task's own thread before the unlock returns, whether the timer's line is on or off.
TEST_F(CpuTest, ALinePendingWhenAnAccessRaisesAVectorComesFirstUnlessMasked) {
    RaisingDevice dev;
    board::ScopedMapping mapping(RaisingDevice::kBase, 16, &dev, "raising");
    intConnect(
        kVecDevice, [](intptr_t) { recordVector(kVecDevice); }, 0);
    struct Case {
        const char *what;
        uint32_t lines;  // Status's mask
        std::vector<int> expected;
        bool atUnlock;  // taken before intUnlock returns
    };
    const Case cases[] = {
        {"line 1 enabled, the timer's off", kAllLines & ~0x8000u, {kVecLine1, kVecDevice}, false},
        {"line 1 and the timer's off", kAllLines & ~0x8800u, {kVecDevice}, true},
        {"line 1 off, the timer's on", kAllLines & ~0x0800u, {kVecDevice}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> g(orderLock);
            order.clear();
        }
        mtc0(CP0_STATUS, SR_CU0 | c.lines | SR_IE);
        int key = intLock();
        host::cpuIrqSet(1, true);
        hw_write32(RaisingDevice::kBase, 1);
        intUnlock(key);
        if (c.atUnlock) {
            EXPECT_EQ(taken(), c.expected);
        }
        ASSERT_TRUE(waitTaken(c.expected.size()));
        qeltest::flushInterrupts();
        EXPECT_EQ(taken(), c.expected);
        host::cpuIrqSet(1, false);
    }
    intDisconnect(kVecDevice);
}

// A line that stays pending through several takes (the timer's, whose missed ticks a late host
// brings back to back) lets a vector that an access raised while it was pending go after one take,
// not after all of them: a device's answer is not passed by ticks that fell due after it.
TEST_F(CpuTest, AVectorWaitsForOneTakeOfALineThatStaysPending) {
    RaisingDevice dev;
    board::ScopedMapping mapping(RaisingDevice::kBase, 16, &dev, "raising");
    intConnect(
        kVecDevice, [](intptr_t) { recordVector(kVecDevice); }, 0);
    mtc0(CP0_STATUS, SR_CU0 | (kAllLines & ~0x8000u) | SR_IE);
    line1Clears = 4;
    // Without the test clock: a tick raised before the device's vector would be the raised
    // vector that goes after the line's first take.
    qeltest::stopClock();
    int key = intLock();
    host::cpuIrqSet(1, true);
    hw_write32(RaisingDevice::kBase, 1);
    intUnlock(key);
    ASSERT_TRUE(qeltest::waitForOnHost([] { return taken().size() >= 5; }));
    qeltest::flushInterrupts();
    qeltest::startClock();
    EXPECT_EQ(taken(), (std::vector<int>{kVecLine1, kVecDevice, kVecLine1, kVecLine1, kVecLine1}));
    intDisconnect(kVecDevice);
}

TEST_F(CpuTest, SoftwareInterruptsAreCauseBitsSetBySoftware) {
    mtc0(CP0_CAUSE, CAUSE_SW0);
    ASSERT_TRUE(waitTaken(1));
    EXPECT_EQ(taken(), std::vector<int>{kVecSw0});
    EXPECT_EQ(mfc0(CP0_CAUSE) & CAUSE_SW0, 0u);
    mtc0(CP0_CAUSE, 0x0800u);  // a hardware line cannot be set this way
    EXPECT_EQ(mfc0(CP0_CAUSE) & CAUSE_IPMASK, 0u);
    qeltest::flushInterrupts();
    EXPECT_EQ(taken().size(), 1u);
}

TEST_F(CpuTest, CountReachingCompareRaisesTheTimerUntilCompareIsWritten) {
    host::cpuCountHold(true);
    mtc0(CP0_COUNT, 100);
    mtc0(CP0_COMPARE, 200);
    host::cpuCountAdvance(50);
    EXPECT_EQ(mfc0(CP0_COUNT), 150u);
    qeltest::flushInterrupts();
    EXPECT_TRUE(taken().empty());
    host::cpuCountAdvance(60);  // passes 200
    ASSERT_TRUE(waitTaken(1));
    EXPECT_EQ(mfc0(CP0_CAUSE) & (CAUSE_TI | 0x8000u), 0u);  // the routine acknowledged it
    qeltest::flushInterrupts();
    EXPECT_EQ(taken().size(), 1u);

    // Running: Compare a hundredth of a second of counts ahead matches on its own.
    host::cpuCountHold(false);
    uint32_t rate = host::cpuCountRate();
    mtc0(CP0_COMPARE, mfc0(CP0_COUNT) + rate / 100);
    ASSERT_TRUE(waitTaken(2));
}

TEST_F(CpuTest, CompareThatCountPassedSinceTheLastLookMatchesAtOnce) {
    int key = intLock();
    host::cpuCountHold(true);
    uint32_t seen = mfc0(CP0_COUNT);
    host::cpuCountAdvance(50);     // the host was slow between the look and the write
    mtc0(CP0_COMPARE, seen - 10);  // passed before the look: as on the board, no match
    EXPECT_EQ(mfc0(CP0_CAUSE) & CAUSE_TI, 0u);
    mtc0(CP0_COMPARE, seen + 10);
    EXPECT_NE(mfc0(CP0_CAUSE) & CAUSE_TI, 0u);
    intUnlock(key);
    ASSERT_TRUE(waitTaken(1));
}

TEST_F(CpuTest, CacheAndTlbInstructionsAreCountedAndConfigKeepsItsK0) {
    uint64_t before = host::cpuCacheOps(CACHE_HIT_WB_D);
    for (int i = 0; i < 3; ++i) mipsCache(CACHE_HIT_WB_D, 0x80000000u + 16u * unsigned(i));
    EXPECT_EQ(host::cpuCacheOps(CACHE_HIT_WB_D), before + 3);
    uint64_t tlb = host::cpuTlbWrites();
    mipsTlbwi();
    EXPECT_EQ(host::cpuTlbWrites(), tlb + 1);

    EXPECT_EQ(mfc0(CP0_CONFIG) & CONFIG_K0_MASK, CONFIG_K0_UNCACHED);  // at reset
    uint32_t config = mfc0(CP0_CONFIG);
    mtc0(CP0_CONFIG, 0xFFFFFFFFu);
    EXPECT_EQ(mfc0(CP0_CONFIG), (config & ~CONFIG_K0_MASK) | CONFIG_K0_CACHED);
    uint32_t prid = mfc0(CP0_PRID);
    mtc0(CP0_PRID, 0);
    EXPECT_EQ(mfc0(CP0_PRID), prid);
    mtc0(CP0_EPC, 0x80001234u);
    EXPECT_EQ(mfc0(CP0_EPC), 0x80001234u);
}

// A model's wait on target time sleeps until its moment; a change of the time base that brings the
// moment sooner in host time (a faster time scale, an advance) wakes it, so that the moment is
// seen when it comes rather than at the host time first reckoned for it (20 s away). How seldom it
// looks meanwhile is measured by the idle board's benchmark (boot_bench, at rest): a busy host
// makes a wait look early a few more times, which is no fault.
TEST(TargetTimeWait, AChangeOfTheTimeBaseBringsTheMomentSooner) {
    using namespace std::chrono_literals;
    constexpr uint64_t kWait = 20000000000ull;
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {{"time scale", [] { host::setTimeScale(50); }},
                          {"advance", [] { host::advanceTargetTime(kWait); }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::ScopedTimeScale scale(1.0);
        std::mutex m;
        std::condition_variable cv;
        const uint64_t due = host::targetNanos() + kWait;
        std::atomic<uint64_t> seenAt{0};
        std::thread waiter([&] {
            host::TargetTimeWait wait(m, cv);
            std::unique_lock<std::mutex> lk(m);
            uint64_t t = 0;
            while ((t = host::targetNanos()) < due) {
                wait.until(lk, due);
            }
            seenAt = t;
        });
        std::this_thread::sleep_for(100ms);
        c.change();
        const auto changed = std::chrono::steady_clock::now();
        waiter.join();
        EXPECT_LT(std::chrono::steady_clock::now() - changed, 5s);
        EXPECT_GE(seenAt.load(), due);
    }
}

}  // namespace
