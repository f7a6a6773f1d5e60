// Deferred calls: order by due time (also across the clock's wrap), the pool limit,
// cancellation, reconfiguration and the stop of the service.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "sal/core/core.h"
#include "sal/core/dpc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "test/sal/core/core_fixture.h"

namespace {

constexpr int kLongWait = 10 * 1000 * 1000;
constexpr int kFarAway = 60 * 1000 * 1000;  // a due time no test reaches

intptr_t num(void *p) {
    return reinterpret_cast<intptr_t>(p);
}
void *ptr(intptr_t v) {
    return reinterpret_cast<void *>(v);
}

// What the deferred calls saw; written on "dswDPC", read by the test after `ran` is given.
std::vector<intptr_t> calls;
std::vector<std::string> threads;
sal_sem_id ran;

void record(void *owner, void *id, void *, void *, void *) {
    (void)owner;
    char name[32];
    threads.push_back(sal_thread_name(sal_thread_self(), name, sizeof(name)) ? name : "?");
    calls.push_back(num(id));
    sal_sem_give(ran);
}

// Sleeps for the microseconds given, then records.
void slow_record(void *owner, void *id, void *usec, void *, void *) {
    sal_usleep(static_cast<unsigned>(num(usec)));
    record(owner, id, nullptr, nullptr, nullptr);
}

int queue(int usec, intptr_t id, intptr_t owner = 1) {
    return sal_dpc_time(usec, record, ptr(owner), ptr(id), nullptr, nullptr, nullptr);
}

// Gives of `ran` taken so far in this test.
size_t callsTaken;

// Waits until `n` calls have run since the test began. Each call's give is taken once, also
// one that came before the wait began, so that a later take waits for a later call.
bool waitCalls(size_t n) {
    for (; callsTaken < n; ++callsTaken)
        if (sal_sem_take(ran, kLongWait) != 0) return false;
    return true;
}

bool waitThreadGone() {
    for (int i = 0; i < 1000; ++i) {
        if (taskNameToId("dswDPC") == ERROR) return true;
        sal_usleep(10000);
    }
    return false;
}

uint32_t monotonicUsecs() {
    struct timespec ts;
    vx::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec) * 1000000u + static_cast<uint32_t>(ts.tv_nsec / 1000);
}

class DpcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        threads.clear();
        callsTaken = 0;
        ran = sal_sem_create("ran", 0, 0);
        ASSERT_EQ(sal_dpc_init(), 0);
        ASSERT_NE(sal_dpc_threadid, SAL_THREAD_ERROR);
    }
    void TearDown() override {
        sal_dpc_config(256, 50);
        sal_dpc_term();
        EXPECT_EQ(sal_dpc_threadid, SAL_THREAD_ERROR);
        _sal_dpc_clock_offset_set(0);
        sal_sem_destroy(ran);
    }
};

TEST_F(DpcTest, RunsOnItsThreadInDueTimeOrder) {
    int prio = 0;
    ASSERT_EQ(taskPriorityGet(sal_dpc_threadid, &prio), OK);
    EXPECT_EQ(prio, 50);
    TASK_DESC desc;
    ASSERT_EQ(taskInfoGet(sal_dpc_threadid, &desc), OK);
    EXPECT_EQ(desc.td_stackSize, 16384);

    // Queued at interrupt level, so the thread sees them all at once: later due times queued
    // first, calls due at once in queue order.
    int rc[6] = {-1, -1, -1, -1, -1, -1};
    host::runAtInterruptLevel([&] {
        rc[0] = queue(100000, 5);
        rc[1] = queue(50000, 4);
        rc[2] = queue(200000, 6);
        rc[3] = sal_dpc(record, ptr(1), ptr(1), nullptr, nullptr, nullptr);
        rc[4] = sal_dpc(record, ptr(1), ptr(2), nullptr, nullptr, nullptr);
        rc[5] = queue(0, 3);
    });
    for (int r : rc) ASSERT_EQ(r, 0);
    ASSERT_TRUE(waitCalls(6));
    EXPECT_EQ(calls, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6}));
    for (const auto &t : threads) EXPECT_EQ(t, "dswDPC");
}

TEST_F(DpcTest, OrderHoldsAcrossTheClockWrap) {
    // Half a second before the 32-bit microsecond clock of the service wraps.
    _sal_dpc_clock_offset_set(0u - 500000u - monotonicUsecs());
    ASSERT_EQ(queue(900000, 4), 0);  // after the wrap
    ASSERT_EQ(queue(300000, 2), 0);  // before it
    ASSERT_EQ(queue(600000, 3), 0);  // after it
    ASSERT_EQ(queue(0, 1), 0);
    ASSERT_TRUE(waitCalls(4));
    EXPECT_EQ(calls, (std::vector<intptr_t>{1, 2, 3, 4}));
}

TEST_F(DpcTest, DateChangeNeitherStallsNorHurries) {
    struct timespec saved, back;
    vx::clock_gettime(CLOCK_REALTIME, &saved);
    ASSERT_EQ(queue(100000, 1), 0);
    ASSERT_EQ(queue(kFarAway, 2), 0);
    back = saved;
    back.tv_sec -= 24 * 3600;  // a day back: a realtime due time would wait a day longer
    vx::clock_settime(CLOCK_REALTIME, &back);
    ASSERT_TRUE(waitCalls(1));
    back.tv_sec += 2 * 24 * 3600;  // a day ahead: a realtime due time would be reached at once
    vx::clock_settime(CLOCK_REALTIME, &back);
    EXPECT_NE(sal_sem_take(ran, 200000), 0);
    EXPECT_EQ(calls, std::vector<intptr_t>{1});
    saved.tv_sec += 1;
    vx::clock_settime(CLOCK_REALTIME, &saved);
}

TEST_F(DpcTest, FullPoolRefusesAndKeepsTheQueue) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(queue(kFarAway, 1000 + i, 7), 0) << i;
    EXPECT_EQ(queue(0, 1, 8), -1);
    // Cancelling gives every record back: a full pool's worth can be queued again.
    sal_dpc_cancel(ptr(7));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(queue(kFarAway, 2000 + i, 9), 0) << i;
    EXPECT_EQ(queue(0, 1, 8), -1);
    sal_dpc_cancel(ptr(9));
    ASSERT_EQ(queue(0, 2, 8), 0);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(calls, std::vector<intptr_t>{2});
}

TEST_F(DpcTest, CancelRemovesOnlyThatOwnersCalls) {
    ASSERT_EQ(queue(200000, 1, 0xA), 0);
    ASSERT_EQ(queue(200000, 2, 0xA), 0);
    ASSERT_EQ(queue(200000, 3, 0xB), 0);
    sal_dpc_cancel(ptr(0xA));
    sal_dpc_cancel(ptr(0xC));  // no such owner
    ASSERT_TRUE(waitCalls(1));
    // The cancelled calls were due before the other owner's.
    EXPECT_EQ(calls, std::vector<intptr_t>{3});
}

TEST_F(DpcTest, ConfigChangesOnlyWhatDiffers) {
    sal_thread_id before = sal_dpc_threadid;
    ASSERT_EQ(queue(100000, 1), 0);
    EXPECT_EQ(sal_dpc_config(0, 0), 0);  // the defaults in force: nothing changes
    EXPECT_EQ(sal_dpc_threadid, before);
    ASSERT_TRUE(waitCalls(1));

    // Not due for a minute, so that only the restart can take it away: a host that stalls
    // the test for 100 ms must not make it due and run before the restart.
    ASSERT_EQ(queue(kFarAway, 2), 0);
    EXPECT_EQ(sal_dpc_config(64, 0), 0);  // restarts with 64 records, dropping the queue
    ASSERT_NE(sal_dpc_threadid, SAL_THREAD_ERROR);
    int prio = 0;
    ASSERT_EQ(taskPriorityGet(sal_dpc_threadid, &prio), OK);
    EXPECT_EQ(prio, 50);
    ASSERT_EQ(queue(500000, 3), 0);
    for (int i = 1; i < 64; ++i) ASSERT_EQ(queue(kFarAway, 100 + i), 0) << i;
    EXPECT_EQ(queue(0, 4), -1);
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(calls, (std::vector<intptr_t>{1, 3}));
}

TEST_F(DpcTest, TermWaitsForTheRunningCallAndThoseDue) {
    ASSERT_EQ(sal_dpc(slow_record, ptr(1), ptr(1), ptr(300000), nullptr, nullptr), 0);
    ASSERT_EQ(queue(0, 2), 0);
    ASSERT_EQ(queue(0, 3), 0);
    ASSERT_EQ(queue(kFarAway, 4), 0);  // not due: dropped
    sal_dpc_term();
    EXPECT_EQ(sal_dpc_threadid, SAL_THREAD_ERROR);
    EXPECT_EQ(calls, (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_TRUE(waitThreadGone());

    // Queuing while stopped is reported and refused.
    saltest::AssertCatcher asserts;
    EXPECT_EQ(queue(0, 5), -1);
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"sal_dpc_threadid != SAL_THREAD_ERROR"});
    sal_dpc_cancel(ptr(1));  // harmless while stopped
}

TEST_F(DpcTest, TermEndsTheThreadWhenNoRecordIsFree) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(queue(kFarAway, i), 0);
    sal_dpc_term();
    EXPECT_EQ(sal_dpc_threadid, SAL_THREAD_ERROR);
    EXPECT_TRUE(waitThreadGone());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sal_dpc_init(), 0);  // starts again cleanly
    ASSERT_EQ(queue(0, 1), 0);
    ASSERT_TRUE(waitCalls(1));
}

TEST_F(DpcTest, StartFailureTearsDown) {
    // A pool that cannot be allocated: the start fails and leaves no thread behind.
    EXPECT_EQ(sal_dpc_config(0x7fffffff, 0), -1);
    EXPECT_EQ(sal_dpc_threadid, SAL_THREAD_ERROR);
    EXPECT_TRUE(waitThreadGone());
}

TEST(CoreInitTest, CalibratesRecordsTheMainThreadAndStartsTheService) {
    sal_thread_main_set(0);
    ASSERT_EQ(sal_core_init(), 0);
    EXPECT_EQ(sal_thread_main_get(), sal_thread_self());
    EXPECT_NE(sal_dpc_threadid, SAL_THREAD_ERROR);
    uint32_t before = _sal_udelay_counter;
    sal_udelay(1);  // calibrated: one microsecond is a few passes, no new calibration
    EXPECT_NE(_sal_udelay_counter, before);
    EXPECT_LT(_sal_udelay_counter - before, 100000u);
    sal_dpc_term();
    sal_thread_main_set(0);
}

}  // namespace
