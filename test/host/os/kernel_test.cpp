// The simulated kernel: scheduling on one CPU, semaphores, message queues, deletion, interrupt
// level, ticks and time scale, exception and delete hooks, the kernel start and shutdown.
#include <alloca.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/capture.h"
#include "test/host/os/kernel_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kVecA = 200;  // test vectors, clear of the clock's
constexpr int kVecB = 201;

// ---- scheduling ---------------------------------------------------------------------------------

TEST_F(KernelTest, MoreUrgentTaskMadeReadyBySemGiveRunsBeforeGiveReturns) {
    struct Case {
        int priority;
        Log expected;
    };
    const Case cases[] = {
        {50, {"before give", "waiter ran", "after give"}},   // more urgent than tTest
        {150, {"before give", "after give", "waiter ran"}},  // less urgent: waits for tTest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.priority);
        SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
        Log got;
        TASK_ID t = spawn("tWaiter", c.priority, [&] {
            semTake(s, WAIT_FOREVER);
            got.push_back("waiter ran");
        });
        ASSERT_NE(t, ERROR);
        // Make sure the waiter pends before the give.
        ASSERT_TRUE(qeltest::waitFor([&] { return status(t) == TASK_PEND; }));
        got.push_back("before give");
        semGive(s);
        got.push_back("after give");
        ASSERT_TRUE(qeltest::waitFor([&] { return got.size() == 3; }));
        EXPECT_EQ(got, c.expected);
        semDelete(s);
    }
}

TEST_F(KernelTest, SpawnOfMoreUrgentTaskRunsItBeforeSpawnReturns) {
    TASK_ID t = spawn("tUrgent", 20, [&] { note("urgent ran"); });
    note("spawn returned");
    ASSERT_NE(t, ERROR);
    EXPECT_EQ(log(), (Log{"urgent ran", "spawn returned"}));
}

TEST_F(KernelTest, EqualPrioritiesRunFirstInFirstOutAndZeroDelayYields) {
    for (const char *name : {"A", "B", "C"}) {
        spawn(name, 150, [this, name] {
            note(std::string(name) + "1");
            taskDelay(0);
            note(std::string(name) + "2");
        });
    }
    // Less urgent than tTest: a zero delay of tTest does not let them run.
    taskDelay(0);
    EXPECT_EQ(logSize(), 0u);
    ASSERT_TRUE(qeltest::waitFor([&] { return logSize() == 6; }));
    EXPECT_EQ(log(), (Log{"A1", "B1", "C1", "A2", "B2", "C2"}));
}

TEST_F(KernelTest, ZeroDelayYieldsToATaskOfTheSamePriority) {
    spawn("tPeer", qeltest::kTestTaskPriority, [&] { note("peer"); });
    note("tTest");
    taskDelay(0);
    note("tTest again");
    EXPECT_EQ(log(), (Log{"tTest", "peer", "tTest again"}));
}

TEST_F(KernelTest, PreemptionPointHandsTheCpuToATaskReadiedAtInterruptLevel) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    std::atomic<bool> ran{false};
    spawn("tUrgent", 50, [&] {
        semTake(s, WAIT_FOREVER);
        ran = true;
    });
    host::runAtInterruptLevel([&] { semGive(s); });
    // No kernel call since: the token is still tTest's, as the interrupt level sees it.
    TASK_ID interrupted = 0;
    host::runAtInterruptLevel([&] { interrupted = taskIdSelf(); });
    EXPECT_EQ(interrupted, taskIdSelf());
    EXPECT_FALSE(ran);
    int key = intLock();
    host::preemptionPoint();  // no preemption while interrupts are locked
    EXPECT_FALSE(ran);
    intUnlock(key);  // the deferred preemption happens here
    EXPECT_TRUE(ran);

    // The same at a bus access: the hook is where the token passes.
    ran = false;
    spawn("tUrgent2", 50, [&] {
        semTake(s, WAIT_FOREVER);
        ran = true;
    });
    host::runAtInterruptLevel([&] { semGive(s); });
    EXPECT_FALSE(ran);
    host::preemptionPoint();
    EXPECT_TRUE(ran);
    semDelete(s);
}

// A mutex's take and give, whether free, held once or held again, are kernel calls like any: a
// task that an interrupt readied meanwhile, more urgent than the caller, runs before they return.
TEST_F(KernelTest, MutexTakeAndGiveHandTheCpuToATaskReadiedAtInterruptLevel) {
    SEM_ID m = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE | SEM_DELETE_SAFE);
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    struct Case {
        const char *what;
        std::function<STATUS()> call;
        bool freeAfter;  // m is free again once the call returns
    };
    const Case cases[] = {
        {"take of a free mutex", [&] { return semTake(m, WAIT_FOREVER); }, false},
        {"take of a held one", [&] { return semTake(m, WAIT_FOREVER); }, false},
        {"give of an inner hold", [&] { return semGive(m); }, false},
        {"give of the last hold", [&] { return semGive(m); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> ran{false};
        spawn("tUrgent", 50, [&] {
            semTake(s, WAIT_FOREVER);
            ran = true;
        });
        host::runAtInterruptLevel([&] { semGive(s); });
        EXPECT_FALSE(ran);
        EXPECT_EQ(c.call(), OK);
        EXPECT_TRUE(ran);
        // Held as often as taken: another task finds it busy until the last give.
        std::atomic<bool> took{false};
        spawn("tProbe", 50, [&] {
            took = semTake(m, NO_WAIT) == OK;
            if (took) semGive(m);
        });
        EXPECT_EQ(took.load(), c.freeAfter);
    }
    EXPECT_EQ(semGive(m), ERROR);  // given as often as taken: no longer tTest's
    semDelete(m);
    semDelete(s);
}

// A lone task polling with one-tick waits at a high time scale waits for the token on its own
// thread (the idle spin) or asleep: either way a more urgent task that an interrupt makes ready
// during the wait runs before the wait returns. The poller holds interrupts locked but for its
// waits, so that every interrupt comes during one.
TEST_F(KernelTest, TaskReadiedByAnInterruptRunsBeforeAPollersNextPass) {
    static SEM_ID s;
    static std::atomic<int> passes, passesAtGive;
    s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    intConnect(
        kVecA,
        [](intptr_t) {
            passesAtGive = passes.load();
            semGive(s);
        },
        0);
    for (bool spin : {true, false}) {
        SCOPED_TRACE(spin ? "idle spin" : "no idle spin");
        host::setIdleSpin(spin);
        constexpr int kEvents = 20;
        passes = 0;
        while (semTake(s, NO_WAIT) == OK) {
        }
        std::vector<std::pair<int, int>> seen;  // the poller's passes at the give and at the run
        spawn("tUrgent", 50, [&] {
            for (int i = 0; i < kEvents; ++i) {
                semTake(s, WAIT_FOREVER);
                seen.emplace_back(passesAtGive.load(), passes.load());
            }
        });
        {
            qeltest::ScopedTimeScale fast(100000);
            int key = intLock();
            for (int i = 0; seen.size() < kEvents && i < 100 * kEvents; ++i) {
                if (i % 64 == 0) host::raiseInterrupt(kVecA);
                taskDelay(1);
                ++passes;
            }
            intUnlock(key);
        }
        ASSERT_EQ(seen.size(), size_t(kEvents));
        for (auto [atGive, atRun] : seen) EXPECT_EQ(atRun, atGive);
    }
    host::setIdleSpin(true);
    intDisconnect(kVecA);
    semDelete(s);
}

TEST_F(KernelTest, TaskPrioritySetReordersTheCpu) {
    TASK_ID t = spawn("tLow", 150, [&] { note("low ran"); });
    EXPECT_EQ(logSize(), 0u);
    EXPECT_EQ(taskPrioritySet(t, 50), OK);  // now more urgent than tTest: runs at once
    EXPECT_EQ(log(), (Log{"low ran"}));
    EXPECT_EQ(taskPrioritySet(taskIdSelf(), 256), ERROR);
}

TEST_F(KernelTest, SuspendedTaskStaysOffTheCpuUntilResumed) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID t = spawn("tSusp", 50, [&] {
        semTake(s, WAIT_FOREVER);
        note("ran");
    });
    EXPECT_EQ(taskSuspend(t), OK);
    EXPECT_EQ(status(t), TASK_PEND | TASK_SUSPEND);
    semGive(s);
    EXPECT_EQ(status(t), TASK_SUSPEND);
    EXPECT_EQ(logSize(), 0u);
    EXPECT_EQ(taskResume(t), OK);
    EXPECT_EQ(log(), (Log{"ran"}));
    semDelete(s);
}

// ---- timeouts and ticks -------------------------------------------------------------------------

TEST_F(KernelTest, NoWaitOnAMutexHeldByAnotherTaskFailsAtOnce) {
    SEM_ID m = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE | SEM_DELETE_SAFE);
    SEM_ID gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    spawn("tHolder", 50, [&] {
        semTake(m, WAIT_FOREVER);
        semTake(gate, WAIT_FOREVER);
        semGive(m);
    });
    // A less urgent task ready all along would run the moment tTest left the CPU.
    spawn("tObserver", 150, [&] { note("observer ran"); });
    errno = 0;
    EXPECT_EQ(semTake(m, NO_WAIT), ERROR);
    EXPECT_EQ(errno, S_objLib_OBJ_UNAVAILABLE);
    EXPECT_EQ(logSize(), 0u);
    semGive(gate);
    EXPECT_EQ(semTake(m, NO_WAIT), OK);
    semGive(m);
    semDelete(m);
    semDelete(gate);
}

// With the clock stopped, a wait of N ticks ends at the Nth tick announced, before that
// tickAnnounce returns, and at none before it; target time passing without ticks ends nothing.
TEST_F(KernelTest, TimedWaitsEndAtTheirLastAnnouncedTick) {
    qeltest::stopClock();
    qeltest::flushInterrupts();  // a tick raised before the stop runs before the counts start
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    for (int ticks : {1, 2, 5}) {
        SCOPED_TRACE(ticks);
        std::atomic<int> result{1}, error{0};
        TASK_ID t = spawn("tTimed", 50, [&] {
            errno = 0;
            result = semTake(s, ticks);
            error = errno;
        });
        host::advanceTargetTime(10 * 1000000000ull);
        qeltest::flushInterrupts();
        EXPECT_EQ(status(t), TASK_PEND | TASK_DELAY);
        for (int i = 1; i < ticks; ++i) tickAnnounce();
        EXPECT_EQ(result, 1);
        tickAnnounce();
        EXPECT_EQ(result, ERROR);
        EXPECT_EQ(error, S_objLib_OBJ_TIMEOUT);
    }
    qeltest::startClock();
    semDelete(s);
}

TEST_F(KernelTest, TickSetMovesTheCountButNotPendingDelays) {
    uint32_t before = tickGet();
    tickSet(0xfffffff0u);
    EXPECT_GE(tickGet() - 0xfffffff0u, 0u);
    EXPECT_LT(tickGet() - 0xfffffff0u, 60u);
    uint32_t t0 = tickGet();
    EXPECT_EQ(taskDelay(20), OK);  // across the 32-bit wrap
    EXPECT_GE(tickGet() - t0, 20u);
    tickSet(before);
}

// Ticks come at their rate of target time at any scale: a delay of 30 ticks spans at least 29
// periods of target time (the first tick may come at once), however fast target time runs.
TEST_F(KernelTest, ADelaySpansItsTicksOfTargetTimeAtAnyScale) {
    for (double factor : {1.0, 10.0, 1000.0}) {
        SCOPED_TRACE(factor);
        qeltest::ScopedTimeScale scale(factor);
        qeltest::startClock();
        uint32_t t0 = tickGet();
        uint64_t n0 = host::targetNanos();
        EXPECT_EQ(taskDelay(30), OK);
        uint64_t n1 = host::targetNanos();
        EXPECT_GE(tickGet() - t0, 30u);
        EXPECT_GE(n1 - n0, 29 * 1000000000ull / 60);
    }
    qeltest::startClock();
}

// Idle skip on for a scope.
class ScopedIdleSkip {
  public:
    ScopedIdleSkip() { host::setIdleSkip(true); }
    ~ScopedIdleSkip() { host::setIdleSkip(false); }
    ScopedIdleSkip(const ScopedIdleSkip &) = delete;
    ScopedIdleSkip &operator=(const ScopedIdleSkip &) = delete;
};

// With the idle skip a wait that leaves the CPU idle passes at once: 100 s of ticks at time scale
// 1, each tick on target time where it falls due, well within the host time they would take.
TEST_F(KernelTest, AnIdleSkipPassesAWaitsTicksAtOnce) {
    qeltest::ScopedTimeScale scale(1.0);
    qeltest::startClock();
    EXPECT_EQ(taskDelay(1), OK);  // the clock known
    ScopedIdleSkip skip;
    auto host0 = std::chrono::steady_clock::now();
    uint32_t t0 = tickGet();
    uint64_t n0 = host::targetNanos();
    for (int delay : {1, 2, 600, 5397}) EXPECT_EQ(taskDelay(delay), OK);
    uint64_t n1 = host::targetNanos();
    EXPECT_LT(std::chrono::steady_clock::now() - host0, 50s);
    EXPECT_GE(tickGet() - t0, 6000u);
    EXPECT_LT(tickGet() - t0, 6010u);
    EXPECT_GE(n1 - n0, 5999 * (1000000000ull / 60));
    EXPECT_LT(n1 - n0, 6010 * (1000000000ull / 60));
}

// The skip stops where something else comes first: a device event runs at its time, a task that
// a tick wakes runs at that tick, and the waits still last their ticks. A skip that passed either
// would run on to the 600th tick; the woken task's bound leaves 60 ticks (at time scale 10, 100 ms
// of host time) for a loaded host to start its thread while target time runs on.
TEST_F(KernelTest, AnIdleSkipStopsAtADeviceEventAndAtATaskItWakes) {
    static std::atomic<uint64_t> eventAt, eventRan;
    static std::atomic<uint32_t> delayedTick, wokeTick;
    static int key;
    qeltest::ScopedTimeScale scale(10.0);
    qeltest::startClock();
    EXPECT_EQ(taskDelay(1), OK);
    ScopedIdleSkip skip;
    uint32_t t0 = tickGet();
    eventAt = host::targetNanos() + 1000000000ull;  // a second on: 60 ticks
    host::deviceEventAt(&key, eventAt, [] { eventRan = host::targetNanos(); });
    spawn("tWoken", 50, [] {
        delayedTick = tickGet();
        taskDelay(240);
        wokeTick = tickGet();
    });
    EXPECT_EQ(taskDelay(600), OK);
    EXPECT_GE(eventRan.load(), eventAt.load());
    // At its time in target time (which stands at an event not yet run); a count of ticks would
    // also count those that a late interrupt thread had left overdue at the look before.
    EXPECT_LT(eventRan.load() - eventAt.load(), 1000000000ull / 60);
    EXPECT_GE(wokeTick - delayedTick, 240u);
    EXPECT_LE(wokeTick - delayedTick, 300u);
    EXPECT_GE(tickGet() - t0, 600u);
}

// Host threads that look at target time over and over (pausing `pause` between looks) until
// backwards() is called, which tells how many looks saw it go back.
class TargetTimeLookers {
  public:
    TargetTimeLookers(int count, std::chrono::microseconds pause) {
        for (int i = 0; i < count; ++i) {
            lookers_.emplace_back([this, pause] {
                uint64_t last = host::targetNanos();
                while (!stop_.load()) {
                    uint64_t now = host::targetNanos();
                    if (now < last) ++backwards_;
                    last = now;
                    if (pause.count() > 0) std::this_thread::sleep_for(pause);
                }
            });
        }
    }
    ~TargetTimeLookers() { backwards(); }
    int backwards() {
        stop_.store(true);
        for (std::thread &t : lookers_)
            if (t.joinable()) t.join();
        return backwards_.load();
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> backwards_{0};
    std::vector<std::thread> lookers_;
};

// Target time is read without a lock while its base changes (scale, hold, advance): each look is
// wholly before or after a change, so no thread ever sees target time go back, however the
// changes and the looks interleave.
TEST_F(KernelTest, TargetTimeNeverGoesBackWhileItsBaseChanges) {
    qeltest::ScopedTimeScale scale(1.0);
    TargetTimeLookers lookers(3, std::chrono::microseconds(0));
    for (int i = 0; i < 3000; ++i) {
        host::setTimeScale(i % 3 == 0 ? 0.25 : 4.0);
        host::holdTargetTime(i % 2 == 0);
        if (i % 5 == 0) host::advanceTargetTime(1000);
    }
    host::holdTargetTime(false);
    EXPECT_EQ(lookers.backwards(), 0);
}

// Target time follows the simulated CPU's progress while a task runs firmware: a task's thread that
// the host keeps off its processor (a host sleep in its code stands for a starved thread) holds
// target time back, so that a timeout on target time (a watchdog's) does not run out for it. A
// task off the CPU in a host call leaves the CPU idle, and target time passes at the host's rate
// but for a loaded host's late wake-ups of the interrupt thread (each holds it at a tick for a
// while): the timeout runs out meanwhile. No look sees target time go back meanwhile.
TEST_F(KernelTest, TargetTimeWaitsForATaskThatTheHostKeepsOffTheCpu) {
    using namespace std::chrono_literals;
    static int watchdog;
    constexpr double kScale = 10;
    constexpr uint64_t kTimeout = 1000000000;  // a second of target time: 100 ms of host time
    // Ten times the timeout's host time: under an emulator on a loaded host the interrupt
    // thread's late wake-ups held target time for three quarters of 300 ms.
    static constexpr auto kHostCallSleep = 1000ms;
    qeltest::ScopedTimeScale scale(kScale);
    TargetTimeLookers lookers(2, 1ms);
    for (bool inHostCall : {false, true}) {
        SCOPED_TRACE(inHostCall ? "off the CPU in a host call" : "kept off by the host");
        std::atomic<bool> fired{false};
        // What the task saw, read once `done` (no 64-bit atomics on the target).
        std::atomic<bool> done{false};
        bool firedDuring = true;
        uint64_t passed = 0;
        double hostPassed = 0;
        TASK_ID t = spawn("tStarved", 50, [&] {
            const uint64_t start = host::targetNanos();
            host::deviceEventAt(&watchdog, start + kTimeout, [&] { fired = true; });
            const auto hostStart = std::chrono::steady_clock::now();
            if (inHostCall)
                host::blockingHostCall([] { std::this_thread::sleep_for(kHostCallSleep); });
            else
                std::this_thread::sleep_for(300ms);
            passed = host::targetNanos() - start;
            firedDuring = fired.load();
            hostPassed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() -
                                                                  hostStart)
                             .count();
            done = true;
        });
        ASSERT_NE(t, ERROR);
        // The host call's second passes ten of target time: ten times the usual wait.
        ASSERT_TRUE(qeltest::waitFor([&] { return done.load(); }, 6000));
        if (inHostCall) {
            EXPECT_TRUE(firedDuring);
            EXPECT_GE(passed, kTimeout) << "in " << hostPassed / 1e6 << " ms of host time";
        } else {
            EXPECT_FALSE(firedDuring) << "the timeout ran out while the task was kept off";
            // The bound is the process's CPU time: the lookers and the model threads' share
            // moves it a little (about half a second of target time under an emulator).
            EXPECT_LT(passed, kTimeout * 4 / 5) << "300 ms of host time went by";
        }
        // Once the task has given up the CPU, target time runs on at the host's rate.
        EXPECT_TRUE(qeltest::waitFor([&] { return fired.load(); }));
        host::deviceEventCancel(&watchdog);
    }
    EXPECT_EQ(lookers.backwards(), 0);
}

// ---- semaphores ---------------------------------------------------------------------------------

TEST_F(KernelTest, MutexIsRecursiveAndOnlyItsOwnerMayGiveIt) {
    SEM_ID m = semMCreate(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(semTake(m, WAIT_FOREVER), OK);
    ASSERT_EQ(semTake(m, WAIT_FOREVER), OK);
    auto probe = [&](const char *what) {
        spawn("tOther", 50, [&, what] {
            errno = 0;
            STATUS give = semGive(m);
            int giveErr = errno;
            STATUS take = semTake(m, NO_WAIT);
            if (take == OK) semGive(m);
            note(std::string(what) +
                 (give == ERROR && giveErr == S_semLib_INVALID_OPERATION ? " give refused"
                                                                         : " give accepted") +
                 (take == OK ? " taken" : " busy"));
        });
    };
    probe("held twice:");
    semGive(m);
    probe("held once:");
    semGive(m);
    probe("free:");
    EXPECT_EQ(log(), (Log{"held twice: give refused busy", "held once: give refused busy",
                          "free: give refused taken"}));
    EXPECT_EQ(semGive(m), ERROR);  // not the owner any more
    semDelete(m);
    EXPECT_EQ(semMCreate(SEM_Q_FIFO | SEM_INVERSION_SAFE), nullptr);
}

TEST_F(KernelTest, InversionSafeMutexLendsTheWaitersPriorityToItsOwner) {
    SEM_ID m = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE | SEM_DELETE_SAFE);
    SEM_ID gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID low = spawn("tLow", 200, [&] {
        semTake(m, WAIT_FOREVER);
        note("low holds");
        semTake(gate, WAIT_FOREVER);
        semGive(m);
        note("low gave");
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return logSize() == 1; }));
    spawn("tHigh", 50, [&] {
        semTake(m, WAIT_FOREVER);
        note("high holds");
        semGive(m);
    });
    int pri = 0;
    taskPriorityGet(low, &pri);
    EXPECT_EQ(pri, 50);
    semGive(gate);  // low runs at 50, gives; high takes over before low goes on
    EXPECT_EQ(log(), (Log{"low holds", "high holds"}));
    taskPriorityGet(low, &pri);
    EXPECT_EQ(pri, 200);
    ASSERT_TRUE(qeltest::waitFor([&] { return logSize() == 3; }));
    semDelete(m);
    semDelete(gate);
}

TEST_F(KernelTest, LentPriorityLastsUntilTheWantedMutexIsGivenInEitherOrder) {
    // tLow holds `wanted` and `other` (taken in that order); tHigh waits for `wanted`.
    struct Case {
        bool wantedFirst;
        Log expected;
    };
    const Case cases[] = {
        {false, {"low at 50", "high holds", "low at 200"}},  // the last taken given first
        {true, {"high holds", "low at 200", "low at 200"}},  // out of order: falls back at once
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wantedFirst);
        SEM_ID wanted = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE | SEM_DELETE_SAFE);
        SEM_ID other = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE | SEM_DELETE_SAFE);
        SEM_ID gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
        Log got;
        auto notePriority = [&] {
            int pri = 0;
            taskPriorityGet(0, &pri);
            got.push_back("low at " + std::to_string(pri));
        };
        TASK_ID low = spawn("tLow", 200, [&] {
            semTake(wanted, WAIT_FOREVER);
            semTake(other, WAIT_FOREVER);
            semTake(gate, WAIT_FOREVER);
            semGive(c.wantedFirst ? wanted : other);
            notePriority();
            semGive(c.wantedFirst ? other : wanted);
            notePriority();
        });
        ASSERT_TRUE(qeltest::waitFor([&] { return status(low) == TASK_PEND; }));
        spawn("tHigh", 50, [&] {
            semTake(wanted, WAIT_FOREVER);
            got.push_back("high holds");
            semGive(wanted);
        });
        semGive(gate);
        ASSERT_TRUE(qeltest::waitFor([&] { return got.size() == 3; }));
        EXPECT_EQ(got, c.expected);
        semDelete(wanted);
        semDelete(other);
        semDelete(gate);
    }
}

TEST_F(KernelTest, InheritedPriorityPassesAlongAChainOfOwners) {
    SEM_ID m1 = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
    SEM_ID m2 = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE);
    SEM_ID gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    // low holds m2; mid holds m1 and waits for m2; high then waits for m1.
    TASK_ID low = spawn("tLow", 220, [&] {
        semTake(m2, WAIT_FOREVER);
        semTake(gate, WAIT_FOREVER);
        semGive(m2);
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return status(low) == TASK_PEND; }));
    TASK_ID mid = spawn("tMid", 90, [&] {
        semTake(m1, WAIT_FOREVER);
        semTake(m2, WAIT_FOREVER);
        semGive(m2);
        semGive(m1);
    });
    int pri = 0;
    taskPriorityGet(low, &pri);
    EXPECT_EQ(pri, 90);
    spawn("tHigh", 30, [&] {
        semTake(m1, WAIT_FOREVER);
        note("high holds m1");
        semGive(m1);
    });
    taskPriorityGet(mid, &pri);
    EXPECT_EQ(pri, 30);
    taskPriorityGet(low, &pri);
    EXPECT_EQ(pri, 30);
    semGive(gate);  // the chain unwinds at priority 30, ahead of tTest
    EXPECT_EQ(log(), (Log{"high holds m1"}));
    taskPriorityGet(low, &pri);
    EXPECT_EQ(pri, 220);
    semDelete(m1);
    semDelete(m2);
    semDelete(gate);
}

TEST_F(KernelTest, CountingSemaphoreCountsAndWakesWaitersInOrder) {
    SEM_ID c = semCCreate(SEM_Q_FIFO, 2);
    EXPECT_EQ(semTake(c, NO_WAIT), OK);
    EXPECT_EQ(semTake(c, NO_WAIT), OK);
    EXPECT_EQ(semTake(c, NO_WAIT), ERROR);
    for (int i = 0; i < 3; ++i) semGive(c);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(semTake(c, NO_WAIT), OK);
    EXPECT_EQ(semTake(c, NO_WAIT), ERROR);

    for (const char *name : {"w1", "w2", "w3"}) {
        spawn(name, 50, [this, c, name] {
            if (semTake(c, WAIT_FOREVER) == OK) note(name);
        });
    }
    semGive(c);
    EXPECT_EQ(log(), (Log{"w1"}));
    semFlush(c);  // wakes every waiter, the count stays 0
    EXPECT_EQ(log(), (Log{"w1", "w2", "w3"}));
    EXPECT_EQ(semTake(c, NO_WAIT), ERROR);
    semDelete(c);
}

TEST_F(KernelTest, PriorityQueuedSemaphoreWakesTheMostUrgentWaiterFirst) {
    SEM_ID s = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    for (auto [name, pri] : {std::pair{"p60", 60}, {"p40", 40}, {"p50", 50}})
        spawn(name, pri, [this, s, name = name] {
            semTake(s, WAIT_FOREVER);
            note(name);
        });
    for (int i = 0; i < 3; ++i) semGive(s);
    EXPECT_EQ(log(), (Log{"p40", "p50", "p60"}));
    semDelete(s);
}

TEST_F(KernelTest, SemDeleteWakesWaitersWithAnError) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    std::atomic<int> result{0}, err{0};
    spawn("tWaiter", 50, [&] {
        result = semTake(s, WAIT_FOREVER);
        err = errno;
    });
    EXPECT_EQ(semDelete(s), OK);
    EXPECT_EQ(result, ERROR);
    EXPECT_EQ(err, S_objLib_OBJ_DELETED);
    EXPECT_EQ(semGive(s), ERROR);  // a stale handle is refused
    EXPECT_EQ(semBCreate(SEM_Q_FIFO, SEM_B_STATE(2)), nullptr);
}

// ---- message queues -----------------------------------------------------------------------------

std::string receive(MSG_Q_ID q, int timeout = NO_WAIT, unsigned max = 64) {
    char buf[64] = {};
    int n = msgQReceive(q, buf, max, timeout);
    return n < 0 ? "<error>" : std::string(buf, size_t(n));
}

void send(MSG_Q_ID q, const char *text, int timeout = NO_WAIT, int pri = MSG_PRI_NORMAL) {
    ASSERT_EQ(msgQSend(q, text, unsigned(std::strlen(text)), timeout, pri), OK) << text;
}

TEST_F(KernelTest, MessageQueueKeepsOrderPutsUrgentFirstAndRefusesWhenFull) {
    MSG_Q_ID q = msgQCreate(3, 8, MSG_Q_FIFO);
    send(q, "a");
    send(q, "b");
    send(q, "u", NO_WAIT, MSG_PRI_URGENT);
    EXPECT_EQ(msgQNumMsgs(q), 3);
    errno = 0;
    EXPECT_EQ(msgQSend(q, "x", 1, NO_WAIT, MSG_PRI_NORMAL), ERROR);
    EXPECT_EQ(errno, S_objLib_OBJ_UNAVAILABLE);
    EXPECT_EQ(msgQSend(q, "123456789", 9, NO_WAIT, MSG_PRI_NORMAL), ERROR);  // over 8 bytes
    EXPECT_EQ(errno, S_msgQLib_INVALID_MSG_LENGTH);
    EXPECT_EQ(receive(q), "u");
    EXPECT_EQ(receive(q), "a");
    EXPECT_EQ(receive(q), "b");
    EXPECT_EQ(receive(q), "<error>");
    send(q, "longer");
    EXPECT_EQ(receive(q, NO_WAIT, 3), "lon");  // the rest of a truncated message is dropped
    EXPECT_EQ(msgQNumMsgs(q), 0);
    msgQDelete(q);
}

TEST_F(KernelTest, MessageQueueBlocksSendersAndReceiversWithTimeouts) {
    MSG_Q_ID q = msgQCreate(1, 8, MSG_Q_FIFO);
    uint32_t t0 = tickGet();
    EXPECT_EQ(receive(q, 2), "<error>");
    EXPECT_EQ(errno, S_objLib_OBJ_TIMEOUT);
    EXPECT_GE(tickGet() - t0, 2u);

    // A waiting receiver gets the message straight away.
    spawn("tRecv", 50, [&] { note("got " + receive(q, WAIT_FOREVER)); });
    send(q, "hello");
    EXPECT_EQ(log(), (Log{"got hello"}));

    // A sender blocked on a full queue goes on when a receiver makes room.
    send(q, "first");
    spawn("tSend", 50, [&] {
        note(msgQSend(q, "second", 6, WAIT_FOREVER, MSG_PRI_NORMAL) == OK ? "sent" : "failed");
    });
    EXPECT_EQ(logSize(), 1u);
    EXPECT_EQ(msgQSend(q, "third", 5, 1, MSG_PRI_NORMAL), ERROR);  // times out after a tick
    EXPECT_EQ(receive(q), "first");
    EXPECT_EQ(log().back(), "sent");
    EXPECT_EQ(receive(q), "second");

    spawn("tRecv2", 50, [&] { note("got " + receive(q, WAIT_FOREVER)); });
    msgQDelete(q);
    EXPECT_EQ(log().back(), "got <error>");
}

// ---- deletion -----------------------------------------------------------------------------------

std::vector<TASK_ID> deletedIds;
void recordDeletion(TASK_ID tid) {
    deletedIds.push_back(tid);
}

TEST_F(KernelTest, DeletingATaskInEveryStateFreesItAndItsStack) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    SEM_ID m = semMCreate(SEM_Q_FIFO);  // not delete-safe: released when its owner dies
    taskDeleteHookAdd(recordDeletion);
    struct Case {
        const char *name;
        int priority;
        std::function<void()> body;
        int state;
    };
    const Case cases[] = {
        {"pended", 50, [&] { semTake(s, WAIT_FOREVER); }, TASK_PEND},
        {"delayed", 50, [&] { taskDelay(100000); }, TASK_DELAY},
        {"suspended", 50, [&] { taskSuspend(0); }, TASK_SUSPEND},
        {"never ran", 200, [&] { ADD_FAILURE() << "ran"; }, TASK_READY},
        {"owns a mutex", 50,
         [&] {
             semTake(m, WAIT_FOREVER);
             taskDelay(100000);
         },
         TASK_DELAY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t freeBefore = host::memoryPoolFree();
        deletedIds.clear();
        TASK_ID t = spawn(c.name, c.priority, c.body, 65536);
        ASSERT_NE(t, ERROR);
        EXPECT_EQ(status(t), c.state);
        EXPECT_EQ(taskDelete(t), OK);
        EXPECT_EQ(taskIdVerify(t), ERROR);
        EXPECT_EQ(deletedIds, std::vector<TASK_ID>{t});
        ASSERT_TRUE(qeltest::waitFor([&] { return host::memoryPoolFree() >= freeBefore; }));
    }
    // The dead task left no waiter behind and gave the mutex back.
    semGive(s);
    EXPECT_EQ(semTake(s, NO_WAIT), OK);
    EXPECT_EQ(semTake(m, NO_WAIT), OK);
    semGive(m);
    taskDeleteHookDelete(recordDeletion);
    semDelete(s);
    semDelete(m);
    EXPECT_EQ(taskDelete(0x7fffffff), ERROR);
}

TEST_F(KernelTest, DeletingASafeTaskWaitsUntilItIsUnsafe) {
    SEM_ID m = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE | SEM_DELETE_SAFE);
    for (bool byMutex : {true, false}) {
        SCOPED_TRACE(byMutex ? "delete-safe mutex" : "taskSafe");
        SEM_ID gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
        SEM_ID never = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
        Log got;
        TASK_ID v = spawn("tVictim", 50, [&] {
            byMutex ? semTake(m, WAIT_FOREVER) : taskSafe();
            got.push_back("holds");
            semTake(gate, WAIT_FOREVER);
            byMutex ? semGive(m) : taskUnsafe();
            got.push_back("gave");
            semTake(never, WAIT_FOREVER);
            got.push_back("not reached");
        });
        // Opens the gate once tTest waits in taskDelete.
        spawn("tOpener", 150, [&] {
            got.push_back("opening");
            semGive(gate);
        });
        EXPECT_EQ(taskDelete(v), OK);
        EXPECT_EQ(got, (Log{"holds", "opening", "gave"}));
        EXPECT_EQ(taskIdVerify(v), ERROR);
        EXPECT_EQ(semTake(m, NO_WAIT), OK);
        semGive(m);
        semDelete(gate);
        semDelete(never);
    }
    semDelete(m);
}

TEST_F(KernelTest, TaskEndsWhenItsEntryReturnsOrItCallsTaskExit) {
    deletedIds.clear();
    taskDeleteHookAdd(recordDeletion);
    TASK_ID a = spawn("tReturns", 50, [] {});
    TASK_ID b = spawn("tExits", 50, [&] {
        taskExit(3);
        note("not reached");
    });
    EXPECT_EQ(taskIdVerify(a), ERROR);
    EXPECT_EQ(taskIdVerify(b), ERROR);
    EXPECT_EQ(logSize(), 0u);
    // The delete hooks ran for both, on their own way out.
    EXPECT_EQ(deletedIds, (std::vector<TASK_ID>{a, b}));
    taskDeleteHookDelete(recordDeletion);
}

// ---- spawning and task information
// ---------------------------------------------------------------

TEST_F(KernelTest, SpawnFailsWhenThePoolHasNoRoomForTheStack) {
    size_t size = host::memoryPoolSize();
    size_t used = size - host::memoryPoolFree();
    host::setMemoryPoolSize(used + 32 * 1024);
    errno = 0;
    EXPECT_EQ(taskSpawn("tBig", 50, 0, 65536, nullptr), ERROR);  // no entry
    EXPECT_EQ(qeltest::spawn(
                  "tBig", 50, [] {}, 65536),
              ERROR);
    EXPECT_EQ(errno, S_memLib_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(vx::malloc(64 * 1024), nullptr);
    TASK_ID small = spawn(
        "tSmall", 50, [] {}, 8192);
    EXPECT_NE(small, ERROR);
    host::setMemoryPoolSize(size);
    EXPECT_NE(spawn(
                  "tBig", 50, [] {}, 65536),
              ERROR);
}

TEST_F(KernelTest, TaskInformationAndListInCreationOrder) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID a = spawn(
        "tInfoA", 120, [&] { semTake(s, WAIT_FOREVER); }, 12000);
    TASK_ID b = qeltest::spawn(nullptr, 130, [&] { semTake(s, WAIT_FOREVER); });
    ASSERT_NE(b, ERROR);
    TASK_DESC da, db;
    ASSERT_EQ(taskInfoGet(a, &da), OK);
    ASSERT_EQ(taskInfoGet(b, &db), OK);
    EXPECT_STREQ(da.td_name, "tInfoA");
    EXPECT_EQ(da.td_priority, 120);
    EXPECT_EQ(da.td_stackSize, 12000);
    EXPECT_EQ(da.td_status, TASK_READY);
    EXPECT_LT(da.td_order, db.td_order);
    EXPECT_EQ(db.td_name[0], 't');  // a generated name "tN"
    EXPECT_GT(std::strlen(db.td_name), 1u);
    EXPECT_STREQ(taskName(b), db.td_name);
    EXPECT_EQ(taskNameToId("tInfoA"), a);
    EXPECT_STREQ(taskName(0), "tTest");

    TASK_ID ids[512];
    int n = taskIdListGet(ids, 512);
    std::vector<TASK_ID> list(ids, ids + n);
    auto ia = std::find(list.begin(), list.end(), a);
    auto ib = std::find(list.begin(), list.end(), b);
    ASSERT_NE(ia, list.end());
    ASSERT_NE(ib, list.end());
    EXPECT_LT(ia, ib);
    EXPECT_EQ(list.front(), taskIdSelf());  // tTest was made first
    taskDelete(b);
    semDelete(s);
}

// ---- interrupt level ----------------------------------------------------------------------------

TEST_F(KernelTest, InterruptRoutinesRunOnTheInterruptThreadExcludedByIntLock) {
    static std::atomic<int> runs;
    static std::atomic<int> context;
    runs = 0;
    intConnect(
        kVecA,
        [](intptr_t) {
            context = intContext() * 10 + intCount();
            ++runs;
        },
        0);
    EXPECT_EQ(intContext(), FALSE);
    EXPECT_EQ(intCount(), 0);

    int key = intLock();
    int inner = intLock();
    host::raiseInterrupt(kVecA);
    ASSERT_TRUE(qeltest::waitForOnHost(host::interruptHeldOff));
    EXPECT_EQ(runs, 0);
    intUnlock(inner);
    EXPECT_TRUE(host::interruptHeldOff());  // still locked by the outer level
    EXPECT_EQ(runs, 0);
    intUnlock(key);
    ASSERT_TRUE(qeltest::waitFor([] { return runs == 1; }));
    EXPECT_EQ(context, TRUE * 10 + 1);
    intDisconnect(kVecA);
}

TEST_F(KernelTest, BlockingWithInterruptsLockedLetsInterruptsRunMeanwhile) {
    int key = intLock();
    uint32_t t0 = tickGet();
    EXPECT_EQ(taskDelay(2), OK);  // would never end if the tick could not run
    EXPECT_GE(tickGet() - t0, 2u);
    // Locked again after the delay: a raised interrupt waits for the unlock.
    static std::atomic<int> runs;
    runs = 0;
    intConnect(
        kVecA, [](intptr_t) { ++runs; }, 0);
    host::raiseInterrupt(kVecA);
    ASSERT_TRUE(qeltest::waitForOnHost(host::interruptHeldOff));
    EXPECT_EQ(runs, 0);
    intUnlock(key);
    ASSERT_TRUE(qeltest::waitFor([] { return runs == 1; }));
    intDisconnect(kVecA);
}

// A device that answers within the access that starts it: a write hands the bus its work and
// raises kVecA, under the model's own lock.
class AnsweringDevice : public board::Device {
  public:
    static constexpr uintptr_t kBase = 0xB7F00000u;
    explicit AnsweringDevice(int vector = kVecA) : vector_(vector) {}
    struct Seen {
        std::thread::id thread;
        bool isr;
    };
    uint32_t read(uint32_t, int) override { return 0; }
    void write(uint32_t, uint32_t, int) override {
        std::lock_guard<std::mutex> g(m_);
        bool deferred = host::runAtAccessEnd(
            [this] {
                std::lock_guard<std::mutex> w(m_);
                note("work", std::this_thread::get_id());
            },
            [this] {
                std::lock_guard<std::mutex> w(m_);
                note("handed over", std::this_thread::get_id());
            });
        if (!deferred) note("own thread", std::this_thread::get_id());
        host::raiseInterrupt(vector_);
    }
    void isr() {
        std::lock_guard<std::mutex> g(m_);
        note(intContext() ? "isr" : "isr outside interrupt level", std::this_thread::get_id());
    }
    // What happened, in name order, each with "here" or "there" for the thread it ran on but the
    // interrupt routine: the interrupt thread may be awake and take the vector first.
    std::vector<std::string> events(std::thread::id here) {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> out;
        for (const auto &[what, on] : events_) {
            bool anywhere = what.rfind("isr", 0) == 0;
            out.push_back(anywhere ? what : what + (on == here ? " here" : " there"));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m_);
        return events_.size();
    }

  private:
    void note(const std::string &what, std::thread::id on) { events_.emplace_back(what, on); }
    const int vector_;
    std::mutex m_;
    std::vector<std::pair<std::string, std::thread::id>> events_;
};

// A plain host thread's TakeRaisedHere scope (a model's reader that puts a frame on a chain): the
// vector raised inside it has run on that thread, at interrupt level, when the scope ends, and the
// task its routine readies runs.
TEST_F(KernelTest, AHostThreadsScopeTakesTheVectorsRaisedInItOnItsThread) {
    static SEM_ID given;
    static std::mutex seenLock;
    static std::vector<std::pair<std::thread::id, bool>> seen;
    given = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
    seen.clear();
    intConnect(
        kVecA,
        [](intptr_t) {
            {
                std::lock_guard<std::mutex> g(seenLock);
                seen.emplace_back(std::this_thread::get_id(), intContext() == TRUE);
            }
            semGive(given);
        },
        0);
    std::atomic<bool> woke{false};
    spawn("tTaken", 100, [&] {
        if (semTake(given, WAIT_FOREVER) == OK) woke = true;
    });
    auto seenNow = [] {
        std::lock_guard<std::mutex> g(seenLock);
        return seen;
    };
    qeltest::flushInterrupts();
    std::thread::id hostId;
    size_t seenAtEnd = 0;
    std::thread host([&] {
        hostId = std::this_thread::get_id();
        {
            host::TakeRaisedHere take;
            host::excludeInterrupts([] { host::raiseInterrupt(kVecA); });
        }
        seenAtEnd = seenNow().size();
    });
    host.join();
    EXPECT_EQ(seenAtEnd, 1u);
    ASSERT_EQ(seenNow().size(), 1u);
    EXPECT_EQ(seenNow()[0].first, hostId);
    EXPECT_TRUE(seenNow()[0].second);
    EXPECT_TRUE(qeltest::waitFor([&] { return woke.load(); }));
    qeltest::flushInterrupts();
    intDisconnect(kVecA);
    semDelete(given);
}

// A task that a routine taken on a host thread's TakeRaisedHere scope readies wakes on that
// thread's host CPU (here one other than the CPU the task last ran on), so that the hand-off wakes
// no idle CPU; from then on it runs on every CPU of the process again.
TEST_F(KernelTest, ATaskReadiedInAHostThreadsScopeWakesOnItsCpuThenRunsOnAllAgain) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "the process has one host CPU";
    constexpr int kRounds = 16;
    static SEM_ID given;
    given = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    intConnect(
        kVecA, [](intptr_t) { semGive(given); }, 0);
    std::atomic<int> before{-1}, woke{-1}, widened{0}, done{0};
    TASK_ID woken = spawn("tWoken", 50, [&] {
        for (int i = 0; i < kRounds; ++i) {
            before = sched_getcpu();
            if (semTake(given, WAIT_FOREVER) != OK) return;
            woke = sched_getcpu();
            cpu_set_t now;
            if (sched_getaffinity(0, sizeof now, &now) == 0 && CPU_EQUAL(&now, &all)) ++widened;
            ++done;
        }
    });
    qeltest::flushInterrupts();
    int onHosts = 0;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(qeltest::waitFor([&] { return status(woken) == TASK_PEND; }));
        int cpu = 0;
        while (cpu == before.load() || !CPU_ISSET(cpu, &all)) ++cpu;
        // The CPU idles meanwhile, as while a far end's reading thread waits for a frame.
        host::blockingHostCall([&] {
            std::thread host([&] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                if (sched_setaffinity(0, sizeof one, &one) != 0) return;
                host::TakeRaisedHere take;
                host::excludeInterrupts([] { host::raiseInterrupt(kVecA); });
            });
            host.join();
        });
        ASSERT_TRUE(qeltest::waitFor([&] { return done.load() == i + 1; }));
        onHosts += woke.load() == cpu;
    }
    // The host may move a running thread at once; most wake-ups still land where they were put.
    EXPECT_GE(onHosts, kRounds / 2);
    EXPECT_EQ(widened.load(), kRounds);
    qeltest::flushInterrupts();
    intDisconnect(kVecA);
    semDelete(given);
}

// Two devices that the accesses of one interrupt-locked section start: at the unlock both
// interrupts are taken before it returns, not only the first.
TEST_F(KernelTest, EveryVectorALockedSectionsAccessesRaisedIsTakenAtTheUnlock) {
    static AnsweringDevice *devices[2];
    AnsweringDevice a(kVecA), b(kVecB);
    devices[0] = &a;
    devices[1] = &b;
    board::ScopedMapping mapA(AnsweringDevice::kBase, 16, &a, "answering a");
    board::ScopedMapping mapB(AnsweringDevice::kBase + 16, 16, &b, "answering b");
    intConnect(
        kVecA, [](intptr_t) { devices[0]->isr(); }, 0);
    intConnect(
        kVecB, [](intptr_t) { devices[1]->isr(); }, 0);
    {
        qeltest::HeldTargetTime held;  // no tick wakes the interrupt thread meanwhile
        qeltest::flushInterrupts();
        int key = intLock();
        hw_write32(AnsweringDevice::kBase, 1);
        hw_write32(AnsweringDevice::kBase + 16, 1);
        intUnlock(key);
        EXPECT_EQ(a.count(), 2u);
        EXPECT_EQ(b.count(), 2u);
    }
    qeltest::flushInterrupts();
    intDisconnect(kVecA);
    intDisconnect(kVecB);
}

// A tick that fell due in an interrupt-locked section, which the interrupt thread took and waits
// for the lock to run, comes before the vector that an access in the section raised: the unlock
// lets it run first, then takes the access's vector, both before it returns.
TEST_F(KernelTest, ATickTakenDuringALockedSectionRunsBeforeItsAccessesVector) {
    static AnsweringDevice *device;
    static std::mutex ranLock;
    static std::vector<int> ran;
    AnsweringDevice dev(kVecA);
    device = &dev;
    ran.clear();
    board::ScopedMapping mapping(AnsweringDevice::kBase, 16, &dev, "answering");
    intConnect(
        kVecA,
        [](intptr_t) {
            device->isr();
            std::lock_guard<std::mutex> g(ranLock);
            ran.push_back(kVecA);
        },
        0);
    intConnect(
        kVecB,
        [](intptr_t) {
            std::lock_guard<std::mutex> g(ranLock);
            ran.push_back(kVecB);
        },
        0);
    {
        qeltest::HeldTargetTime held;
        qeltest::flushInterrupts();
        host::periodicInterrupt(kVecB, 1000);
        int key = intLock();
        held.advance(1500000);  // one tick of kVecB due
        ASSERT_TRUE(qeltest::waitForOnHost(host::interruptHeldOff));
        hw_write32(AnsweringDevice::kBase, 1);
        intUnlock(key);
        EXPECT_EQ(dev.count(), 2u);
        host::periodicInterrupt(kVecB, 0);
    }
    qeltest::flushInterrupts();
    std::lock_guard<std::mutex> g(ranLock);
    EXPECT_EQ(ran, (std::vector<int>{kVecB, kVecA}));
    intDisconnect(kVecA);
    intDisconnect(kVecB);
}

TEST_F(KernelTest, WhatATasksBusAccessStartsRunsOnItsThreadOnceInterruptsAllow) {
    using Events = std::vector<std::string>;
    static AnsweringDevice *device;
    static SEM_ID answered;
    struct Case {
        const char *what;
        std::function<void()> access;  // on tTest
        Events expected;
    };
    const Case cases[] = {
        {"interrupts enabled: within the access",
         [] {
             hw_write32(AnsweringDevice::kBase, 1);
             EXPECT_EQ(device->count(), 2u);
         },
         {"isr", "work here"}},
        {"interrupts locked: at the unlock",
         [] {
             int key = intLock();
             hw_write32(AnsweringDevice::kBase, 1);
             EXPECT_EQ(device->count(), 0u);
             intUnlock(key);
             EXPECT_EQ(device->count(), 2u);
         },
         {"isr", "work here"}},
        {"interrupts locked, then a block: handed over",
         [] {
             int key = intLock();
             hw_write32(AnsweringDevice::kBase, 1);
             EXPECT_EQ(semTake(answered, WAIT_FOREVER), OK);  // the lock is given up meanwhile
             intUnlock(key);
         },
         {"handed over here", "isr"}},
        {"a host thread's access: the model's thread and the interrupt thread",
         [] {
             std::thread([] { hw_write32(AnsweringDevice::kBase, 1); }).join();
             EXPECT_EQ(semTake(answered, WAIT_FOREVER), OK);
         },
         {"isr", "own thread there"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AnsweringDevice dev;
        device = &dev;
        answered = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
        board::ScopedMapping mapping(AnsweringDevice::kBase, 16, &dev, "answering");
        intConnect(
            kVecA,
            [](intptr_t) {
                device->isr();
                semGive(answered);
            },
            0);
        {
            // No tick wakes the interrupt thread meanwhile: only the raise could. A tick that fell
            // due before the hold is taken first, so that none is pending ahead of the raise.
            qeltest::HeldTargetTime held;
            qeltest::flushInterrupts();
            c.access();
        }
        qeltest::flushInterrupts();
        EXPECT_EQ(dev.events(std::this_thread::get_id()), c.expected);
        intDisconnect(kVecA);
        semDelete(answered);
    }
}

TEST_F(KernelTest, TaskSpinningOnBusAccessesIsPreemptedAndDeletedThere) {
    std::atomic<long> spins{0};
    TASK_ID spinner = spawn("tSpin", 150, [&] {
        for (;;) {
            host::preemptionPoint();  // what every bus access does
            ++spins;
        }
    });
    // tTest delays: the spinner runs until the tick makes tTest ready again. On a loaded host
    // (the target build under emulation) the spinner's thread may not get to run within one
    // delay, so tTest delays again until it has.
    for (int i = 0; i < 200 && spins == 0; ++i) EXPECT_EQ(taskDelay(2), OK);
    EXPECT_GT(spins, 0);
    EXPECT_EQ(status(spinner), TASK_READY);
    EXPECT_EQ(taskDelete(spinner), OK);
    long after = spins;
    taskDelay(2);
    EXPECT_EQ(spins, after);
}

TEST_F(KernelTest, SemGiveAtInterruptLevelWakesAPendedTask) {
    static SEM_ID s;
    s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    intConnect(
        kVecB, [](intptr_t) { semGive(s); }, 0);
    std::thread device([] {
        std::this_thread::sleep_for(30ms);
        host::raiseInterrupt(kVecB);
    });
    EXPECT_EQ(semTake(s, 600), OK);
    device.join();
    intDisconnect(kVecB);
    semDelete(s);
}

// The task that an interrupt routine readies goes on only once the routine has ended, as the CPU
// returns to it from the interrupt: never beside the rest of the routine (here made slow).
TEST_F(KernelTest, ATaskReadiedByAnInterruptRoutineGoesOnAfterTheRoutineEnds) {
    static SEM_ID s;
    static std::atomic<bool> routineEnded;
    s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    routineEnded = false;
    intConnect(
        kVecB,
        [](intptr_t) {
            semGive(s);
            std::this_thread::sleep_for(20ms);
            routineEnded = true;
        },
        0);
    TASK_ID self = taskIdSelf();
    std::thread device([self] {
        ASSERT_TRUE(qeltest::waitForOnHost([&] { return (status(self) & TASK_PEND) != 0; }));
        host::raiseInterrupt(kVecB);
    });
    EXPECT_EQ(semTake(s, WAIT_FOREVER), OK);
    EXPECT_TRUE(routineEnded);
    device.join();
    intDisconnect(kVecB);
    semDelete(s);
}

// A task that blocks with an interrupt already due takes a device's interrupt on its own thread
// (the interrupt thread need not run first), never a tick: ticks that fell behind (here five
// periods of a 1 kHz source while interrupts were locked) would end its own wait early.
TEST_F(KernelTest, ABlockingWaitLeavesOverdueTicksToTheInterruptThread) {
    static SEM_ID s;
    static std::thread::id waiter;
    static std::atomic<bool> tickOnWaiter;
    s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    waiter = std::this_thread::get_id();
    tickOnWaiter = false;
    intConnect(
        kVecA,
        [](intptr_t) { tickOnWaiter = tickOnWaiter || std::this_thread::get_id() == waiter; }, 0);
    intConnect(
        kVecB, [](intptr_t) { semGive(s); }, 0);
    {
        qeltest::HeldTargetTime held;
        host::periodicInterrupt(kVecA, 1000);
        int key = intLock();
        held.advance(5000000);
        ASSERT_TRUE(qeltest::waitForOnHost(host::interruptHeldOff));
        std::thread device([] {
            std::this_thread::sleep_for(20ms);
            host::raiseInterrupt(kVecB);
        });
        EXPECT_EQ(semTake(s, WAIT_FOREVER), OK);  // the interrupt lock is given up meanwhile
        intUnlock(key);
        device.join();
        host::periodicInterrupt(kVecA, 0);
    }
    qeltest::flushInterrupts();
    EXPECT_FALSE(tickOnWaiter);
    intDisconnect(kVecA);
    intDisconnect(kVecB);
    semDelete(s);
}

// A device model's event due before ticks comes before them even when target time has run on
// past both (a host that stalled): the wait it ends does not time out. The model's own thread
// never runs here. Ticks that fell due before the hold (the clock behind after a run at a high
// time scale) are taken first: they are not the stall's.
TEST_F(KernelTest, ADeviceEventDueBeforeTicksComesBeforeThem) {
    static SEM_ID s;
    static int device;
    s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    intConnect(
        kVecB, [](intptr_t) { semGive(s); }, 0);
    TASK_ID self = taskIdSelf();
    {
        qeltest::HeldTargetTime held;
        qeltest::flushInterrupts();
        host::deviceEventAt(&device, host::targetNanos() + 1000000,
                            [] { host::raiseInterrupt(kVecB); });
        std::atomic<bool> returned{false};
        std::thread stall([&] {
            qeltest::waitForOnHost([&] { return returned || (status(self) & TASK_PEND) != 0; });
            held.advance(10 * 1000000000ull / uint64_t(sysClkRateGet()));
        });
        EXPECT_EQ(semTake(s, 3), OK);
        returned = true;  // a wait that ended before the stall does not hold the stall up
        stall.join();
    }
    intDisconnect(kVecB);
    semDelete(s);
}

// The same once ticks have come back to back (as after a run at a high time scale), so that a
// short wait spins and its task takes the interrupts that fall due itself: while the interrupt
// thread waits for the interrupt lock to run the device's vector, which it took after the one
// tick due before the event, the waiting task takes no tick that falls due after it. Here the
// task's thread takes that first tick and its routine lasts until the interrupt thread waits; a
// second tick would end the wait. Which thread takes the first tick is the host's choice, so the
// case is tried a number of times.
TEST_F(KernelTest, ADeviceEventDueBeforeTicksComesBeforeThemWhenAWaitSpins) {
    static SEM_ID s;
    static int device;
    static std::thread::id waiter;
    static std::atomic<bool> slowTick;
    s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    waiter = std::this_thread::get_id();
    qeltest::stopClock();
    qeltest::flushInterrupts();
    intConnect(
        kVecA,
        [](intptr_t) {
            tickAnnounce();
            if (std::this_thread::get_id() != waiter || !slowTick.exchange(false)) return;
            auto giveUp = std::chrono::steady_clock::now() + 2s;
            while (!host::interruptHeldOff() && std::chrono::steady_clock::now() < giveUp) {
            }
        },
        0);
    intConnect(
        kVecB, [](intptr_t) { semGive(s); }, 0);
    constexpr uint64_t kPeriod = 1000000000ull / 60;
    TASK_ID self = taskIdSelf();
    for (int attempt = 0; attempt < 100 && !HasFailure(); ++attempt) {
        SCOPED_TRACE(attempt);
        for (int i = 0; i < 32; ++i) tickAnnounce();  // a short wait now spins
        qeltest::HeldTargetTime held;
        host::periodicInterrupt(kVecA, 60);  // the first tick a period on, then the device
        host::deviceEventAt(&device, host::targetNanos() + kPeriod + kPeriod / 4,
                            [] { host::raiseInterrupt(kVecB); });
        slowTick = true;
        std::thread stall([&] {
            // At once: the task spins only for a short while.
            auto giveUp = std::chrono::steady_clock::now() + 2s;
            while ((status(self) & TASK_PEND) == 0 && std::chrono::steady_clock::now() < giveUp) {
            }
            held.advance(10 * kPeriod);
        });
        EXPECT_EQ(semTake(s, 2), OK);
        stall.join();
        host::periodicInterrupt(kVecA, 0);
        qeltest::flushInterrupts();
        semTake(s, NO_WAIT);
    }
    host::deviceEventCancel(&device);
    qeltest::startClock();
    intDisconnect(kVecA);
    intDisconnect(kVecB);
    semDelete(s);
}

// A timed wait that begins while the clock's ticks are overdue (the host ran the interrupt thread
// late; here the interrupt lock holds it off while target time moves five periods on) counts them
// as gone: they come back to back once the wait gives the lock up, and the wait still lasts its
// own two ticks of target time, ending only after time has moved on again.
TEST_F(KernelTest, ATimedWaitLastsItsTicksAfterOverdueTicksComeBackToBack) {
    constexpr uint64_t kPeriod = 1000000000ull / 60;
    qeltest::stopClock();
    qeltest::flushInterrupts();
    intConnect(
        kVecA, [](intptr_t) { tickAnnounce(); }, 0);
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    {
        qeltest::HeldTargetTime held;
        uint32_t start = tickGet();
        host::periodicInterrupt(kVecA, 60);
        held.advance(kPeriod);  // its first tick makes the source the clock
        ASSERT_TRUE(qeltest::waitForOnHost([&] { return tickGet() == start + 1; }));
        std::atomic<bool> movedOn{false};
        int key = intLock();
        held.advance(5 * kPeriod);
        std::thread stall([&] {
            // The five come at once; then, a while later, time moves two periods on.
            qeltest::waitForOnHost([&] { return tickGet() >= start + 6; });
            std::this_thread::sleep_for(20ms);
            movedOn = true;
            held.advance(2 * kPeriod);
        });
        EXPECT_EQ(semTake(s, 2), ERROR);
        EXPECT_TRUE(movedOn.load()) << "ended after " << tickGet() - start << " ticks";
        intUnlock(key);
        stall.join();
        EXPECT_EQ(tickGet(), start + 8);
        host::periodicInterrupt(kVecA, 0);
        qeltest::flushInterrupts();
    }
    qeltest::startClock();
    intDisconnect(kVecA);
    semDelete(s);
}

// A host that wakes the interrupt thread late (here 100 ms after each sleep) leaves the ticks on
// time in target time: target time stands a little past a due tick until the thread has woken,
// so that six delays of one tick each (a poll, a paced write) last about six periods, not six
// late wake-ups (over 40 periods). The bound leaves ten periods for the waiting task's own
// wake-ups, which a loaded host delays too while target time runs on.
TEST_F(KernelTest, TicksStayOnTimeWhenTheHostWakesTheInterruptThreadLate) {
    constexpr uint64_t kPeriod = 1000000000ull / 60;
    host::setIdleSpin(false);  // the interrupt thread brings the ticks, not the waiting task
    taskDelay(1);              // from a tick on
    host::lateInterruptThreadForTest(100ms);
    const uint64_t start = host::targetNanos();
    const uint32_t ticks = tickGet();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(taskDelay(1), OK);
    const uint64_t took = host::targetNanos() - start;
    host::lateInterruptThreadForTest(0ms);
    host::setIdleSpin(true);
    EXPECT_GE(tickGet() - ticks, 6u);
    EXPECT_LT(took, 16 * kPeriod) << "lasted " << double(took) / double(kPeriod) << " periods";
}

// Device events by key: a new call replaces the pending one (also moving the earliest later, so
// that nothing runs at the old time), one that never falls due drops it, each runs once, and a
// key whose event ran takes a new one.
TEST_F(KernelTest, ADeviceEventRunsOnceAndANewOneForItsKeyReplacesIt) {
    static std::atomic<int> ran[5];
    for (auto &r : ran) r = 0;
    static int keys[4];
    auto post = [](int key, uint64_t inNanos, int slot) {
        uint64_t at = inNanos == UINT64_MAX ? UINT64_MAX : host::targetNanos() + inNanos;
        host::deviceEventAt(&keys[key], at, [slot] { ++ran[slot]; });
    };
    auto counts = [] {
        std::vector<int> out;
        for (auto &r : ran) out.push_back(r.load());
        return out;
    };
    qeltest::HeldTargetTime held;
    post(0, 1000000, 0);     // replaced below: never runs
    post(0, 2000000, 1);     // the replacement
    post(1, 2000000, 2);     // another key, due with it
    post(2, 1000000, 3);     // dropped below
    post(2, UINT64_MAX, 3);  // never due: none
    post(3, 1000000, 4);     // the earliest, moved later below
    post(3, 10000000, 4);
    held.advance(3000000);
    ASSERT_TRUE(qeltest::waitForOnHost([] { return ran[2].load() == 1; }));
    EXPECT_EQ(counts(), (std::vector<int>{0, 1, 1, 0, 0}));
    post(1, 1000000, 2);  // its event ran: the key takes a new one
    held.advance(8000000);
    ASSERT_TRUE(qeltest::waitForOnHost([] { return ran[4].load() == 1 && ran[2].load() == 2; }));
    qeltest::flushInterrupts();
    EXPECT_EQ(counts(), (std::vector<int>{0, 1, 2, 0, 1}));
}

// Target time does not pass a device event that has not run, whatever the host holds up: the
// event's own model (its function waits), or the interrupt thread (a routine at interrupt level
// waits) while the event falls due. At time scale 1 the host holds it for a while and target time
// stands at the event, or as far past it as the event may be late; once it has run, target time
// goes on.
TEST_F(KernelTest, TargetTimeStandsAtADeviceEventThatHasNotRun) {
    static std::atomic<bool> inside, release;
    static std::atomic<int> ran;
    static int device;
    auto hold = [] {
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    qeltest::ScopedTimeScale nominal(1);
    struct Case {
        bool inTheModel;
        uint64_t mayLate;
    };
    for (Case c : {Case{true, 0}, Case{false, 0}, Case{true, 20000000}, Case{false, 20000000}}) {
        const bool inTheModel = c.inTheModel;
        SCOPED_TRACE(std::string(inTheModel ? "the model held" : "the interrupt thread held") +
                     ", may be late by " + std::to_string(c.mayLate) + " ns");
        inside = release = false;
        ran = 0;
        std::thread routine;
        if (!inTheModel) {
            routine = std::thread([hold] { host::runAtInterruptLevel(hold); });
            ASSERT_TRUE(qeltest::waitForOnHost([] { return inside.load(); }));
        }
        // Due far enough ahead that it is posted before it falls due, even under an emulator.
        const uint64_t at = host::targetNanos() + 50000000;
        host::deviceEventAt(
            &device, at,
            [inTheModel, hold] {
                if (inTheModel) hold();
                ++ran;
            },
            c.mayLate);
        if (inTheModel) {
            ASSERT_TRUE(qeltest::waitForOnHost([] { return inside.load(); }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(host::targetNanos(), at + c.mayLate) << "300 ms of host time went by";
        release = true;
        if (routine.joinable()) routine.join();
        ASSERT_TRUE(qeltest::waitForOnHost([] { return ran.load() == 1; }));
        EXPECT_TRUE(qeltest::waitForOnHost(
            [&] { return host::targetNanos() > at + c.mayLate + 10000000; }));
    }
}

// A cancel waits for the key's event that is under way (which here posts the next one, as a
// model's event does) and takes back the pending one: once it returns, nothing of the key runs,
// so what the event refers to may go.
TEST_F(KernelTest, ADeviceEventCancelWaitsForTheOneUnderWayAndDropsThePending) {
    static std::atomic<bool> inside, release, after;
    static std::atomic<int> ran;
    static int key;
    inside = release = after = false;
    ran = 0;
    qeltest::HeldTargetTime held;
    host::deviceEventAt(&key, host::targetNanos() + 1000, [] {
        inside = true;
        while (!release) std::this_thread::yield();
        ++ran;
        // Posted while the cancel waits: taken back with it.
        host::deviceEventAt(&key, host::targetNanos() + 1000, [] { ++ran; });
        after = true;
    });
    held.advance(2000);
    ASSERT_TRUE(qeltest::waitForOnHost([] { return inside.load(); }));
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        host::deviceEventCancel(&key);
        cancelled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cancelled.load());  // the one under way has not ended
    release = true;
    canceller.join();
    EXPECT_TRUE(after.load());
    held.advance(10000);
    qeltest::flushInterrupts();
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(KernelTest, OnlyNonBlockingCallsWorkAtInterruptLevel) {
    SEM_ID b = semBCreate(SEM_Q_FIFO, SEM_FULL);
    SEM_ID m = semMCreate(SEM_Q_PRIORITY);
    MSG_Q_ID q = msgQCreate(2, 4, MSG_Q_FIFO);
    host::runAtInterruptLevel([&] {
        EXPECT_EQ(semTake(b, NO_WAIT), ERROR);
        EXPECT_EQ(semTake(m, WAIT_FOREVER), ERROR);
        EXPECT_EQ(semGive(m), ERROR);
        EXPECT_EQ(taskDelay(1), ERROR);
        EXPECT_EQ(msgQReceive(q, nullptr, 0, NO_WAIT), ERROR);
        EXPECT_EQ(msgQSend(q, "ab", 2, WAIT_FOREVER, MSG_PRI_NORMAL), ERROR);
        EXPECT_EQ(msgQSend(q, "ab", 2, NO_WAIT, MSG_PRI_NORMAL), OK);
        EXPECT_EQ(semGive(b), OK);
        void *p = vx::malloc(16);
        EXPECT_NE(p, nullptr);
        vx::free(p);
        EXPECT_EQ(taskSpawn("tIsr", 50, 0, 1000, nullptr), ERROR);
    });
    EXPECT_EQ(msgQNumMsgs(q), 1);
    semDelete(b);
    semDelete(m);
    msgQDelete(q);
}

TEST_F(KernelTest, ExceptionHooksRunAndTheFaultingTaskIsSuspended) {
    static std::vector<std::tuple<TASK_ID, int, void *>> seen;
    seen.clear();
    static bool added = false;  // hooks cannot be removed: add it once per program
    if (!added)
        excHookAdd(
            [](TASK_ID tid, int vector, void *info) { seen.emplace_back(tid, vector, info); });
    added = true;
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID t = spawn("tFault", 150, [&] { semTake(s, WAIT_FOREVER); });
    int info = 0;
    host::raiseException(t, 5, &info);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_tuple(t, 5, static_cast<void *>(&info)));
    EXPECT_NE(status(t) & TASK_SUSPEND, 0);
    semDelete(s);
}

// The task listing's stack figures: the depth at the last kernel call, and the deepest so far.
TEST_F(KernelTest, TaskInfoShowsCurrentAndHighestStackUse) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    std::atomic<int> depth{0};
    std::function<void(int)> dive = [&](int n) {
        // On the thread's own stack whatever the sanitizer does with local arrays.
        auto *frame = static_cast<volatile char *>(alloca(1024));
        frame[0] = char(n);
        if (n > 0)
            dive(n - 1);
        else
            taskDelay(1);  // a kernel call at the bottom
        depth += frame[0];
    };
    TASK_ID t = spawn("tStack", 150, [&] {
        dive(8);
        semTake(s, WAIT_FOREVER);
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return status(t) == TASK_PEND; }));
    TASK_DESC d;
    ASSERT_EQ(taskInfoGet(t, &d), OK);
    EXPECT_GT(d.td_stackCurrent, 0);
    EXPECT_GE(d.td_stackHigh, d.td_stackCurrent + 8 * 1024);  // the dive went deeper than the pend
    char text[16];
    ASSERT_EQ(taskStatusString(t, text), OK);
    EXPECT_STREQ(text, "PEND");
    semGive(s);
    semDelete(s);
}

TEST_F(KernelTest, StatusTexts) {
    const std::pair<int, const char *> cases[] = {
        {TASK_READY, "READY"},
        {TASK_PEND, "PEND"},
        {TASK_DELAY, "DELAY"},
        {TASK_SUSPEND, "SUSPEND"},
        {TASK_PEND | TASK_DELAY, "PEND+T"},
        {TASK_PEND | TASK_SUSPEND, "PEND+S"},
        {TASK_PEND | TASK_DELAY | TASK_SUSPEND, "PEND+T+S"},
        {TASK_DELAY | TASK_SUSPEND, "DELAY+S"},
        {TASK_DEAD, "DEAD"},
    };
    for (auto [status, text] : cases) EXPECT_STREQ(taskStatusText(status), text) << status;
    char out[16];
    EXPECT_EQ(taskStatusString(0x7FFFFFF, out), ERROR);
}

// A fault taken on the task's own thread leaves its frames; tt prints them one a line.
TEST_F(KernelTest, StackTraceOfATaskThatTookAnException) {
    TASK_ID quiet = spawn("tQuiet", 150, [] { taskSuspend(0); });
    TASK_ID t = spawn("tTrace", 50, [] { host::raiseException(taskIdSelf(), 5, nullptr); });
    ASSERT_NE(status(t) & TASK_SUSPEND, 0);
    qeltest::CaptureStdout out;
    EXPECT_EQ(tt(t), OK);
    std::string trace = out.text();
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
    EXPECT_EQ(trace.rfind(" 0 0x", 0), 0u) << trace;
    EXPECT_EQ(trace.find('/'), std::string::npos) << trace;  // routines and offsets, no host path
    out.clear();
    EXPECT_EQ(tt(quiet), OK);
    EXPECT_EQ(out.text(), "tQuiet: no exception frames\n");
    EXPECT_EQ(tt(0x7FFFFFF), ERROR);
}

// ---- host blocking calls ------------------------------------------------------------------------

TEST_F(KernelTest, BlockingHostCallLeavesTheCpuToOtherTasks) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<char> got{0};
    TASK_ID t = spawn("tHostRead", 50, [&] {
        char c = 0;
        host::blockingHostCall([&] { return ::read(fds[0], &c, 1); });
        got = c;
    });
    // tTest runs although a more urgent task waits in a host read.
    EXPECT_EQ(status(t), TASK_PEND);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    ASSERT_TRUE(qeltest::waitFor([&] { return got == 'x'; }));
    ::close(fds[0]);
    ::close(fds[1]);
}

// ---- kernel start and shutdown ------------------------------------------------------------------

int rootEntry(intptr_t a1, intptr_t a2, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t, intptr_t) {
    auto *ids = reinterpret_cast<std::vector<TASK_ID> *>(a1);
    ids->push_back(taskIdSelf());
    int readFd = int(a2);
    ids->push_back(qeltest::spawn("tChild", 200, [] { taskDelay(WAIT_FOREVER); }));
    ids->push_back(qeltest::spawn("tStuck", 50, [readFd] {
        char c;
        host::blockingHostCall([&] { return ::read(readFd, &c, 1); });
    }));
    host::kernelShutdown();
    SEM_ID never = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    semTake(never, WAIT_FOREVER);
    return 0;
}

TEST_F(KernelTest, KernelInitRunsTheRootTaskUntilShutdownThenStopsEveryTask) {
    EXPECT_NE(std::strlen(kernelVersion()), 0u);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<TASK_ID> ids;
    // Returns although a task is stuck in a host read: it does not hold the shutdown for ever.
    kernelInit(rootEntry, 20000, reinterpret_cast<intptr_t>(&ids), fds[0]);
    ASSERT_EQ(ids.size(), 3u);
    for (TASK_ID id : ids) EXPECT_EQ(taskIdVerify(id), ERROR);
    EXPECT_EQ(taskNameToId("tUsrRoot"), ERROR);
    EXPECT_EQ(taskIdVerify(taskIdSelf()), OK);
    // Let the stuck thread go; it unwinds on its own (its read end stays open for it).
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    ::close(fds[1]);
}

}  // namespace
