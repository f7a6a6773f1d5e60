// Time and delays: tick conversion, sleeping and yielding, the busy-wait delay, the real-time
// clock readings across the 32-bit wrap and a date change, and the time scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/timers.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "test/sal/core/core_fixture.h"
#include "test/support/test_kernel.h"

namespace {

// Puts the real-time clock back, moved on by the time the test took.
class RealtimeRestore {
  public:
    RealtimeRestore() {
        vx::clock_gettime(CLOCK_REALTIME, &saved_);
        vx::clock_gettime(CLOCK_MONOTONIC, &mono_);
    }
    ~RealtimeRestore() {
        struct timespec now;
        vx::clock_gettime(CLOCK_MONOTONIC, &now);
        struct timespec back = saved_;
        back.tv_sec += now.tv_sec - mono_.tv_sec;
        vx::clock_settime(CLOCK_REALTIME, &back);
    }

  private:
    struct timespec saved_, mono_;
};

void setRealtime(time_t sec, long nsec) {
    struct timespec ts;
    ts.tv_sec = sec;
    ts.tv_nsec = nsec;
    ASSERT_EQ(vx::clock_settime(CLOCK_REALTIME, &ts), 0);
}

volatile int peer_ran, witness_ran;
void peer_main(void *) {
    peer_ran = 1;
}
void witness_main(void *) {
    witness_ran = 1;
}

// A task of the caller's own priority and one below it, both ready.
void startPeerAndWitness() {
    peer_ran = 0;
    witness_ran = 0;
    int p = saltest::selfPriority();
    ASSERT_NE(sal_thread_create("peer", 16384, p, peer_main, nullptr), SAL_THREAD_ERROR);
    ASSERT_NE(sal_thread_create("witness", 16384, p + 1, witness_main, nullptr), SAL_THREAD_ERROR);
}

class TimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sysClkRateGet(), 60);
        ASSERT_LT(saltest::selfPriority(), 255);
    }
};

TEST_F(TimeTest, MicrosecondsRoundUpToTicks) {
    struct {
        unsigned usec;
        int ticks;
    } cases[] = {
        {0, 0},
        {1, 1},
        {16666, 1},
        {16667, 2},
        {1000000, 61},
        // The longest delays stay long instead of wrapping to none.
        {0xffffffffu, 257709},
    };
    for (const auto &c : cases) EXPECT_EQ(_sal_usec_to_ticks(c.usec), c.ticks) << c.usec;
}

TEST_F(TimeTest, ZeroSleepsYieldToPeersOnly) {
    void (*zero_sleeps[])() = {[] { sal_usleep(0); }, [] { sal_sleep(0); },
                               [] { sal_thread_yield(); }};
    for (auto sleep0 : zero_sleeps) {
        startPeerAndWitness();
        EXPECT_EQ(peer_ran, 0);
        sleep0();
        EXPECT_EQ(peer_ran, 1);
        EXPECT_EQ(witness_ran, 0);  // it did not sleep
        sal_usleep(1);              // let the witness finish
        EXPECT_EQ(witness_ran, 1);
    }
}

TEST_F(TimeTest, OneMicrosecondSleepsOneTick) {
    startPeerAndWitness();
    uint32_t t0 = tickGet();
    sal_usleep(1);
    EXPECT_GE(tickGet() - t0, 1u);
    // The sleep gave the processor to the less urgent task. On a slow host its thread may not have
    // been scheduled within that one tick, so allow a few more sleeps for it to show.
    for (int i = 0; i < 100 && !witness_ran; ++i) sal_usleep(1);
    EXPECT_EQ(witness_ran, 1);
}

volatile int urgent_ran;
void urgent_main(void *) {
    taskDelay(1);
    urgent_ran = 1;
}

TEST_F(TimeTest, UdelayBusyWaitsWithoutGivingUpTheProcessor) {
    uint32_t t0 = tickGet();
    sal_udelay(0);  // calibrates
    // Its search takes a tick or two a step; a slower (busier) host only ends it sooner.
    EXPECT_LT(tickGet() - t0, 300u) << "calibration should take a few dozen ticks";

    // A more urgent task that wakes on the next tick cannot run before the delay ends: the loop
    // makes no kernel call. Target time stands still while the urgent task is made and starts its
    // delay (a new thread takes long on a loaded host), so the tick after the sleep is still to
    // come when the delay starts; should it come in the few steps left, the urgent task ran at the
    // last kernel call, and such an attempt proves nothing and is made again.
    bool tried = false;
    for (int attempt = 0; attempt < 10 && !tried; ++attempt) {
        urgent_ran = 0;
        sal_usleep(1);  // start just after a tick, so the urgent task wakes inside the delay
        {
            qeltest::HeldTargetTime held;
            ASSERT_NE(sal_thread_create("urgent", 16384, saltest::selfPriority() - 1, urgent_main,
                                        nullptr),
                      SAL_THREAD_ERROR);
        }
        uint32_t ticks0 = tickGet();
        uint64_t n0 = host::targetNanos();
        uint32_t counter0 = _sal_udelay_counter;
        if (urgent_ran) continue;
        tried = true;
        sal_udelay(100000);  // six ticks
        uint64_t took = host::targetNanos() - n0;
        int ran_during = urgent_ran;
        qeltest::flushInterrupts();  // the ticks due meanwhile are all counted
        uint32_t ticks = tickGet() - ticks0;
        EXPECT_EQ(ran_during, 0);
        // At least the time asked, also when the host ran the calibration slower than the delay.
        EXPECT_GE(took, 100000000ull);
        EXPECT_GE(ticks, 3u);
        EXPECT_NE(_sal_udelay_counter, counter0);
        sal_usleep(1);
        EXPECT_EQ(urgent_ran, 1);
    }
    EXPECT_TRUE(tried) << "the tick always came before the delay started";
}

// Target time that stands still for a while during a delay (a model holding it on a busy host)
// does not end the delay short; target time held by a test throughout ends it. The model holds
// target time from half the calibrated passes to half as many again past them, whatever the
// host's speed.
TEST_F(TimeTest, UdelayOutlastsAStandStillShorterThanItself) {
    sal_udelay(0);  // calibrates
    const int32_t loops = _sal_udelay_loops;
    const uint32_t perUsec = uint32_t(std::max<int32_t>(1, loops));
    constexpr unsigned kUsec = 200000;
    const uint32_t passes = perUsec * kUsec;
    std::atomic<bool> done{false}, held{false};
    const uint32_t c0 = _sal_udelay_counter;
    const auto passed = [&] { return uint32_t(_sal_udelay_counter - c0); };
    std::thread model([&] {
        while (!done && passed() < passes / 2) std::this_thread::yield();
        if (done) return;
        host::modelHoldsTargetTime(true);
        held = true;
        while (!done && passed() < passes / 2 * 3) std::this_thread::yield();
        host::modelHoldsTargetTime(false);
    });
    const uint64_t n0 = host::targetNanos();
    sal_udelay(kUsec);
    const uint64_t took = host::targetNanos() - n0;
    done = true;
    model.join();
    EXPECT_TRUE(held) << "the model's hold came after the delay";
    EXPECT_GE(took, uint64_t(kUsec) * 1000u);

    qeltest::HeldTargetTime still;
    sal_udelay(20000);  // ends, although no target time passes
}

TEST_F(TimeTest, MicrosecondDifferenceSurvivesTheWrap) {
    RealtimeRestore restore;
    // 4294.9 s is 67,296 microseconds before the 32-bit microsecond count wraps.
    setRealtime(4294, 900000000);
    uint32_t before = sal_time_usecs();
    EXPECT_GE(before, 4294900000u);
    sal_usleep(150000);
    uint32_t after = sal_time_usecs();
    EXPECT_LT(after, before);  // wrapped
    int32_t diff = static_cast<int32_t>(after - before);
    EXPECT_GE(diff, 100000);
    EXPECT_LT(diff, 30 * 1000 * 1000);
}

TEST_F(TimeTest, ReadingsFollowADateChange) {
    RealtimeRestore restore;
    setRealtime(1700000000, 250000000);
    double d = sal_time_double();
    EXPECT_GE(d, 1700000000.25);
    EXPECT_LT(d, 1700000030.0);
    uint32_t s = sal_time();
    EXPECT_GE(s, 1700000000u);
    EXPECT_LT(s, 1700000030u);
    // Microseconds of the new date, truncated to 32 bits.
    uint32_t expect = static_cast<uint32_t>(1700000000ull * 1000000ull + 250000ull);
    int32_t us_diff = static_cast<int32_t>(sal_time_usecs() - expect);
    EXPECT_GE(us_diff, 0);
    EXPECT_LT(us_diff, 30 * 1000 * 1000);
}

TEST_F(TimeTest, SecondsPast2038ReadAsUnsigned) {
    RealtimeRestore restore;
    // 0x90000000 seconds (in 2046) is negative as a signed 32-bit number.
    setRealtime(static_cast<time_t>(0x90000000u), 500000000);
    double d = sal_time_double();
    EXPECT_GE(d, 2415919104.5);
    EXPECT_LT(d, 2415919104.5 + 30);
    EXPECT_GE(sal_time(), 0x90000000u);
}

// A sleep lasts its seconds of target time, however fast the time scale runs the board's clock:
// its ticks all come, and at least that much target time passes (the first tick may come at once).
TEST_F(TimeTest, SleepsLastTheirSecondsOfTargetTimeAtAScale) {
    qeltest::ScopedTimeScale scale(40);
    uint32_t t0;
    uint64_t n0;
    {
        // Every tick due so far is taken before the count starts: ticks the interrupt thread
        // had yet to catch up with (a loaded host) would come at once and count into the sleep.
        qeltest::HeldTargetTime held;
        qeltest::flushInterrupts();
        t0 = tickGet();
        n0 = host::targetNanos();
    }
    sal_sleep(4);  // 0.1 s of host time at this scale
    EXPECT_GE(tickGet() - t0, uint32_t(4 * sysClkRateGet()));
    EXPECT_GE(host::targetNanos() - n0, 4000000000ull - 1000000000ull / sysClkRateGet());
}

std::atomic<int> expiries{0};
void count_expiry(vx::timer_t, intptr_t) {
    expiries.fetch_add(1);
}

// A timer of the calling task that expires every 0.1 s (6 ticks), counting its expiries.
void startTaskTimer(vx::timer_t *timer) {
    ASSERT_EQ(vx::timer_create(CLOCK_REALTIME, nullptr, timer), 0);
    ASSERT_EQ(vx::timer_connect(*timer, count_expiry, 0), 0);
    struct itimerspec every {};
    every.it_value.tv_nsec = 100000000;
    every.it_interval.tv_nsec = 100000000;
    ASSERT_EQ(vx::timer_settime(*timer, 0, &every, nullptr), 0);
}

// A periodic timer of the sleeping task (the console task keeps one: the packet statistics')
// ends each kernel delay with EINTR as it expires; each sleep still lasts its whole time.
TEST_F(TimeTest, SleepsLastTheirWholeTimeWhileATimerOfTheTaskExpires) {
    qeltest::ScopedTimeScale scale(20);
    vx::timer_t timer = nullptr;
    ASSERT_NO_FATAL_FAILURE(startTaskTimer(&timer));
    const struct {
        void (*sleep)();
        uint32_t ticks;
    } sleeps[] = {
        {[] { sal_sleep(1); }, 60},
        {[] { sal_usleep(500000); }, 30},
        {[] { sal_usleep(1000000); }, 60},
    };
    for (const auto &c : sleeps) {
        int before = expiries.load();
        uint32_t t0 = tickGet();
        c.sleep();
        EXPECT_GE(tickGet() - t0, c.ticks);
        EXPECT_GE(expiries.load() - before, 2);  // the timer did interrupt it
    }
    ASSERT_EQ(vx::timer_delete(timer), 0);
}

// The same timer ends each pend of a take with EINTR: a take with a time-out still gets what is
// given within its time, and one that gets nothing lasts its whole time before it fails.
TEST_F(TimeTest, TakesLastTheirWholeTimeWhileATimerOfTheTaskExpires) {
    qeltest::ScopedTimeScale scale(20);
    vx::timer_t timer = nullptr;
    ASSERT_NO_FATAL_FAILURE(startTaskTimer(&timer));
    static sal_sem_id sem;
    static sal_mutex_id mutex;
    sem = sal_sem_create("take", 1, 0);
    mutex = sal_mutex_create("take");
    // Gives the semaphore and the mutex after 0.5 s of target time (the mutex is held till then).
    static std::atomic<bool> held{false};
    auto giver = [](intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                    intptr_t, intptr_t) -> int {
        sal_mutex_take(mutex, -1);
        held = true;
        taskDelay(sysClkRateGet() / 2);
        sal_mutex_give(mutex);
        sal_sem_give(sem);
        return 0;
    };
    const struct {
        const char *what;
        bool given;
        int (*take)();
    } cases[] = {
        {"semaphore given within the time", true, [] { return sal_sem_take(sem, 2000000); }},
        {"mutex given within the time", true, [] { return sal_mutex_take(mutex, 2000000); }},
        {"mutex given, no limit", true, [] { return sal_mutex_take(mutex, -1); }},
        {"semaphore never given", false, [] { return sal_sem_take(sem, 1000000); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        while (sal_sem_take(sem, 0) == 0) {
        }  // what an earlier case's giver left
        held = false;
        if (c.given) {
            ASSERT_NE(taskSpawn("tGiver", 100, 0, 16384, giver), ERROR);
            while (!held) taskDelay(1);
        }
        int before = expiries.load();
        uint32_t t0 = tickGet();
        int r = c.take();
        uint32_t spent = tickGet() - t0;
        EXPECT_EQ(r, c.given ? 0 : -1);
        if (!c.given) {
            EXPECT_GE(spent, 60u);  // the whole second
        }
        EXPECT_GE(expiries.load() - before, 2);  // the timer did interrupt it, more than once
        if (r == 0 && c.take != cases[0].take) sal_mutex_give(mutex);
        taskDelay(2);  // the giver ends
    }
    ASSERT_EQ(vx::timer_delete(timer), 0);
    sal_mutex_destroy(mutex);
    sal_sem_destroy(sem);
}

}  // namespace
