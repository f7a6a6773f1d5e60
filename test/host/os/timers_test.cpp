// POSIX timers: an expiry runs its routine on the creating task's thread (a pend ends with EINTR),
// one-shot and periodic timers on target time, 1 µs rounding up to the next tick, cancel and
// delete, and the argument checks.
#include <atomic>
#include <cerrno>
#include <thread>

#include "host/os/kernel/timers.h"
#include "test/host/os/kernel_fixture.h"

namespace {

// Atomic because the routine runs on the creating task's thread while the test may be reading from
// its own.
std::atomic<int> fired;
std::atomic<intptr_t> firedArg;
std::atomic<TASK_ID> firedTask;
std::atomic<vx::timer_t> firedTimer;

// Records who ran it as well as that it ran: taskIdSelf() here names the task whose thread the
// expiry borrowed.
void countExpiry(vx::timer_t timer, intptr_t arg) {
    ++fired;
    firedArg = arg;
    firedTask = taskIdSelf();
    firedTimer = timer;
}

// Builds a time relative to now; the default interval of 0 makes the timer one-shot. The values
// are not checked, so BadArguments can build wrong ones with it.
itimerspec after(long sec, long nsec, long everySec = 0) {
    itimerspec v{};
    v.it_value.tv_sec = sec;
    v.it_value.tv_nsec = nsec;
    v.it_interval.tv_sec = everySec;
    return v;
}

class TimerTest : public KernelTest {
  protected:
    void SetUp() override {
        fired = 0;
        firedArg = 0;
        firedTask = 0;
        firedTimer = nullptr;
    }
};

TEST_F(TimerTest, ExpiryEndsThePendWithEintrAndRunsOnTheCreatingTask) {
    MSG_Q_ID q = msgQCreate(4, 12, MSG_Q_FIFO);
    std::atomic<TASK_ID> self{0};
    // firedBeforeReturn starts at -1 and is stored after rv and err, so a value of 0 or more means
    // that all three are ready. If an ASSERT leaves the lambda early it stays at -1 and the wait
    // below fails.
    std::atomic<int> rv{0}, err{0}, firedBeforeReturn{-1};
    std::atomic<std::thread::id> taskThread, routineThread;
    TASK_ID t = spawn("tTimer", 50, [&] {
        self = taskIdSelf();
        taskThread = std::this_thread::get_id();
        vx::timer_t timer = nullptr;
        ASSERT_EQ(vx::timer_create(CLOCK_REALTIME, nullptr, &timer), 0);
        ASSERT_EQ(vx::timer_connect(timer, countExpiry, 77), 0);
        itimerspec v = after(0, 1000);  // 1 µs: the next tick
        ASSERT_EQ(vx::timer_settime(timer, 0, &v, nullptr), 0);
        char buf[12];
        // Nothing is sent to this queue, so of the things the test does only the timer can end the
        // wait.
        rv = msgQReceive(q, buf, sizeof buf, WAIT_FOREVER);
        // Copied at once, before another call can change errno.
        err = errno;
        firedBeforeReturn = fired.load();
        vx::timer_delete(timer);
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return firedBeforeReturn.load() >= 0; }));
    EXPECT_EQ(rv.load(), ERROR);
    EXPECT_EQ(err.load(), EINTR);
    EXPECT_EQ(firedBeforeReturn.load(), 1);  // the routine ran as the receive returned
    EXPECT_EQ(firedArg.load(), 77);
    EXPECT_EQ(firedTask.load(), t);
    msgQDelete(q);
}

TEST_F(TimerTest, OneShotPeriodicCancelAndDeleteOnTargetTime) {
    qeltest::HeldTargetTime held;
    vx::timer_t timer = nullptr;
    ASSERT_EQ(vx::timer_create(CLOCK_REALTIME, nullptr, &timer), 0);
    ASSERT_EQ(vx::timer_connect(timer, countExpiry, 5), 0);
    itimerspec v = after(5, 0);
    ASSERT_EQ(vx::timer_settime(timer, 0, &v, nullptr), 0);
    itimerspec left{};
    ASSERT_EQ(vx::timer_gettime(timer, &left), 0);
    EXPECT_EQ(left.it_value.tv_sec, 5);
    // 4.9 s of the 5 s, so the announced tick must not fire the timer; the 0.1 s added next
    // completes the time.
    held.advance(4900000000ull);
    qeltest::flushInterrupts();
    tickAnnounce();
    EXPECT_EQ(fired.load(), 0);
    held.advance(100000000ull);
    tickAnnounce();  // the expiry is signalled; the routine runs as this kernel call returns
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(firedTimer.load(), timer);
    held.advance(10000000000ull);
    tickAnnounce();
    EXPECT_EQ(fired.load(), 1);  // one-shot

    // First expiry after 1 s, then one each second: three steps of 1 s take the count from 1 to 4.
    v = after(1, 0, 1);
    ASSERT_EQ(vx::timer_settime(timer, 0, &v, nullptr), 0);
    for (int i = 0; i < 3; ++i) {
        held.advance(1000000000ull);
        tickAnnounce();
    }
    EXPECT_EQ(fired.load(), 4);
    // Cancelling stops the expiries but keeps the timer, which can still be deleted afterwards;
    // five more seconds leave the count at 4.
    ASSERT_EQ(vx::timer_cancel(timer), 0);
    held.advance(5000000000ull);
    tickAnnounce();
    EXPECT_EQ(fired.load(), 4);
    ASSERT_EQ(vx::timer_delete(timer), 0);
    // The handle is no longer valid after the delete, and using it gives an error.
    EXPECT_EQ(vx::timer_cancel(timer), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(TimerTest, BadArguments) {
    vx::timer_t timer = nullptr;
    EXPECT_EQ(vx::timer_create(CLOCK_MONOTONIC, nullptr, &timer), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(vx::timer_create(CLOCK_REALTIME, nullptr, nullptr), -1);
    ASSERT_EQ(vx::timer_create(CLOCK_REALTIME, nullptr, &timer), 0);
    EXPECT_EQ(vx::timer_connect(timer, nullptr, 0), -1);
    // Nanoseconds go up to 999999999, so this is the first value out of range.
    itimerspec bad = after(0, 1000000000);
    EXPECT_EQ(vx::timer_settime(timer, 0, &bad, nullptr), -1);
    bad = after(-1, 0);
    EXPECT_EQ(vx::timer_settime(timer, 0, &bad, nullptr), -1);
    itimerspec ok = after(1, 0);
    EXPECT_EQ(vx::timer_settime(timer, 1, &ok, nullptr), -1);  // absolute times are not offered
    EXPECT_EQ(vx::timer_settime(timer, 0, nullptr, nullptr), -1);
    EXPECT_EQ(vx::timer_delete(timer), 0);
    EXPECT_EQ(vx::timer_delete(timer), -1);
}

}  // namespace
