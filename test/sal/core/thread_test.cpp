// Threads, mutexes and semaphores: timeouts, the main thread's Ctrl-C protection, names,
// creation failure and preemption on a give.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "test/sal/core/core_fixture.h"

namespace {

// Bounds the waits of the handshakes below, so that a holder that never answers fails the test
// after ten seconds of waiting instead of hanging it.
constexpr int kLongWait = 10 * 1000 * 1000;  // generous, in microseconds

bool sigintBlocked() {
    // Blocking an empty set adds no signal to the mask; the call serves only to read the current
    // mask into cur.
    vx::sigset_t none, cur;
    vx::sigemptyset(&none);
    vx::sigprocmask(SIG_BLOCK, &none, &cur);
    return vx::sigismember(&cur, SIGINT) == 1;
}

// A task that takes a mutex and holds it until released.
struct Holder {
    // Borrowed: the test creates the mutex and destroys it after stop(), while the destructor here
    // destroys only the three semaphores.
    sal_mutex_id m;
    // The three semaphores start empty, so each take waits until the other side has reached the
    // matching give.
    sal_sem_id taken = sal_sem_create("taken", 1, 0);
    sal_sem_id release = sal_sem_create("release", 1, 0);
    sal_sem_id done = sal_sem_create("done", 1, 0);
    explicit Holder(sal_mutex_id mutex) : m(mutex) {}
    ~Holder() {
        sal_sem_destroy(taken);
        sal_sem_destroy(release);
        sal_sem_destroy(done);
    }
    static void main(void *arg) {
        auto *h = static_cast<Holder *>(arg);
        // The order carries the handshake: taken is given only once the mutex is held, and the
        // mutex is given back before done. After start() the mutex is therefore certainly owned by
        // this task, and after stop() it is free to be destroyed.
        sal_mutex_take(h->m, -1);
        sal_sem_give(h->taken);
        sal_sem_take(h->release, -1);
        sal_mutex_give(h->m);
        sal_sem_give(h->done);
    }
    // Runs the holder above the caller's priority and returns once it holds the mutex.
    void start() {
        // A smaller number is a more urgent priority, hence the minus one here and the plus one
        // for the witness.
        ASSERT_NE(sal_thread_create("holder", 16384, saltest::selfPriority() - 1, main, this),
                  SAL_THREAD_ERROR);
        ASSERT_EQ(sal_sem_take(taken, kLongWait), 0);
    }
    void stop() {
        sal_sem_give(release);
        ASSERT_EQ(sal_sem_take(done, kLongWait), 0);
    }
};

// A task below the caller's priority: it runs only when the caller blocks.
volatile int witness_ran;
void witness_main(void *) {
    witness_ran = 1;
}

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The helper tasks run one step above and one step below this task, so its priority needs
        // a neighbour on both sides within 0 to 255.
        ASSERT_GT(saltest::selfPriority(), 0);
        ASSERT_LT(saltest::selfPriority(), 255);
        // Only the main thread's mutex holds are counted in ctrl_c_depth and keep SIGINT blocked,
        // so the task running the tests takes that role for each test.
        sal_thread_main_set(sal_thread_self());
    }
    void TearDown() override {
        // A test must leave takes and gives balanced, since a leftover count would carry over into
        // the next test.
        EXPECT_EQ(ctrl_c_depth, 0);
        sal_thread_main_set(0);
    }
    void startWitness() {
        witness_ran = 0;
        ASSERT_NE(
            sal_thread_create("witness", 16384, saltest::selfPriority() + 1, witness_main, nullptr),
            SAL_THREAD_ERROR);
    }
};

TEST_F(ThreadTest, TimedTakesOfTakenMutexAndEmptySemaphore) {
    // For the semaphores, the second argument of 1 makes a binary one and 0 a counting one; the
    // last argument is the initial count, so both start empty.
    sal_mutex_id m = sal_mutex_create("held");
    sal_sem_id bin = sal_sem_create("bin", 1, 0);
    sal_sem_id cnt = sal_sem_create("cnt", 0, 0);
    ASSERT_TRUE(m && bin && cnt);
    Holder h(m);
    h.start();

    struct Case {
        const char *what;
        // Mutex and semaphore takes have different handle types; the void pointer lets one table
        // and one loop drive them all.
        int (*take)(void *, int);
        void *obj;
    };
    Case cases[] = {
        {"mutex", [](void *o, int us) { return sal_mutex_take(static_cast<sal_mutex_id>(o), us); },
         m},
        {"binary", [](void *o, int us) { return sal_sem_take(static_cast<sal_sem_id>(o), us); },
         bin},
        {"counting", [](void *o, int us) { return sal_sem_take(static_cast<sal_sem_id>(o), us); },
         cnt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No wait at all: a lower-priority task never gets the processor during the call.
        startWitness();
        // The witness is ready but less urgent, so it would run if this call blocked even briefly.
        EXPECT_EQ(c.take(c.obj, 0), -1);
        EXPECT_EQ(witness_ran, 0);
        // One microsecond is a wait of one tick.
        uint32_t t0 = tickGet();
        EXPECT_EQ(c.take(c.obj, 1), -1);
        // The unsigned difference stays right even if the tick counter wraps between the two
        // readings.
        EXPECT_GE(tickGet() - t0, 1u);
        EXPECT_EQ(witness_ran, 1);
    }
    h.stop();
    sal_mutex_destroy(m);
    sal_sem_destroy(bin);
    sal_sem_destroy(cnt);
}

volatile int sigint_count;

TEST_F(ThreadTest, SigintHeldBackUntilMainThreadGivesItsLastMutex) {
    sigint_count = 0;
    vx::sighandler_t old = vx::signal(SIGINT, [](int) { sigint_count = sigint_count + 1; });
    sal_mutex_id a = sal_mutex_create("a");
    sal_mutex_id b = sal_mutex_create("b");
    ASSERT_FALSE(sigintBlocked());

    ASSERT_EQ(sal_mutex_take(a, -1), 0);
    EXPECT_TRUE(sigintBlocked());
    ASSERT_EQ(sal_mutex_take(b, 0), 0);
    EXPECT_EQ(ctrl_c_depth, 2);

    // The signal is blocked at this point, so it stays pending; the yields give it a chance to be
    // delivered too early.
    vx::raise(SIGINT);
    sal_thread_yield();
    EXPECT_EQ(sigint_count, 0);

    // The depth drops from 2 to 1, which must not unblock the signal yet.
    ASSERT_EQ(sal_mutex_give(b), 0);
    sal_thread_yield();
    EXPECT_TRUE(sigintBlocked());
    EXPECT_EQ(sigint_count, 0);

    // The depth reaches 0, the mask is lifted, and the one pending signal reaches the handler
    // exactly once.
    ASSERT_EQ(sal_mutex_give(a), 0);
    sal_thread_yield();
    EXPECT_FALSE(sigintBlocked());
    EXPECT_EQ(sigint_count, 1);

    vx::signal(SIGINT, old);
    sal_mutex_destroy(a);
    sal_mutex_destroy(b);
}

TEST_F(ThreadTest, DepthCountsOnlyTheMainThreadsHolds) {
    sal_mutex_id mine = sal_mutex_create("mine");
    sal_mutex_id theirs = sal_mutex_create("theirs");
    ASSERT_EQ(sal_mutex_take(mine, -1), 0);
    ASSERT_EQ(ctrl_c_depth, 1);

    // Another task taking a mutex leaves the count alone.
    Holder h(theirs);
    h.start();
    EXPECT_EQ(ctrl_c_depth, 1);

    // A failed take of the main thread leaves the count as it was.
    EXPECT_EQ(sal_mutex_take(theirs, 0), -1);
    EXPECT_EQ(ctrl_c_depth, 1);
    // The failed take must undo only its own hold on the signal, because "mine" is still held.
    EXPECT_TRUE(sigintBlocked());

    h.stop();
    EXPECT_EQ(ctrl_c_depth, 1);
    ASSERT_EQ(sal_mutex_give(mine), 0);
    EXPECT_EQ(ctrl_c_depth, 0);
    EXPECT_FALSE(sigintBlocked());

    // Mutexes are recursive for their owner.
    ASSERT_EQ(sal_mutex_take(mine, 0), 0);
    // Each take needs its own give; TearDown checks that the depth is back at 0 after the pair.
    ASSERT_EQ(sal_mutex_take(mine, 0), 0);
    EXPECT_EQ(sal_mutex_give(mine), 0);
    EXPECT_EQ(sal_mutex_give(mine), 0);

    sal_mutex_destroy(mine);
    sal_mutex_destroy(theirs);
}

TEST_F(ThreadTest, GiveWithoutTakeIsReported) {
    saltest::AssertCatcher asserts;
    sal_mutex_id m = sal_mutex_create("m");
    EXPECT_EQ(sal_mutex_give(m), -1);  // not owned
    EXPECT_EQ(asserts.exprs(), std::vector<std::string>{"ctrl_c_depth > 0"});
    // The count went below zero as the check allows; put it back for the next tests.
    ctrl_c_depth = 0;
    sal_mutex_destroy(m);
}

sal_sem_id parked;
void park_main(void *) {
    sal_sem_take(parked, -1);
}

TEST_F(ThreadTest, CreatedThreadCarriesNameOptionsAndArgument) {
    parked = sal_sem_create("parked", 1, 0);
    // The thread parks on the semaphore, or has not yet run at all, so it still exists while its
    // descriptor and name are read.
    int prio = saltest::selfPriority() + 1;
    sal_thread_id t = sal_thread_create("dswDPC", 20000, prio, park_main, nullptr);
    ASSERT_NE(t, SAL_THREAD_ERROR);
    EXPECT_FALSE(sigintBlocked());  // the creator's mask is restored

    TASK_DESC desc;
    ASSERT_EQ(taskInfoGet(t, &desc), OK);
    EXPECT_STREQ(desc.td_name, "dswDPC");
    EXPECT_EQ(desc.td_priority, prio);
    EXPECT_EQ(desc.td_stackSize, 20000);
    EXPECT_NE(desc.td_options & VX_FP_TASK, 0);

    char small[4];
    std::memset(small, 'x', sizeof(small));
    // Four bytes hold three characters and the terminator, so "dswDPC" is cut to "dsw"; comparing
    // four bytes checks the terminator too.
    EXPECT_EQ(sal_thread_name(t, small, sizeof(small)), small);
    EXPECT_EQ(std::memcmp(small, "dsw", 4), 0);
    char full[32];
    EXPECT_STREQ(sal_thread_name(t, full, sizeof(full)), "dswDPC");

    // The thread is less urgent than this task, so it can end only while this one sleeps; the
    // polling loop below is bounded in case it never does.
    sal_sem_give(parked);
    // Ended: no name, an empty buffer and null.
    for (int i = 0; i < 600 && taskIdVerify(t) == OK; ++i) sal_usleep(1);
    // Old text in the buffer proves that the failed lookup clears it.
    std::strcpy(full, "stale");
    EXPECT_EQ(sal_thread_name(t, full, sizeof(full)), nullptr);
    EXPECT_STREQ(full, "");
    sal_sem_destroy(parked);
}

void *seen_arg;
void arg_main(void *arg) {
    seen_arg = arg;
}

TEST_F(ThreadTest, EntryGetsItsArgument) {
    static int token;
    seen_arg = nullptr;
    ASSERT_NE(sal_thread_create("arg", 16384, saltest::selfPriority() - 1, arg_main, &token),
              SAL_THREAD_ERROR);
    // No wait is needed: the more urgent thread preempts its creator and finishes before the
    // create call returns.
    EXPECT_EQ(seen_arg, &token);
}

TEST_F(ThreadTest, CreateFailsWithoutMemoryForTheStack) {
    size_t saved = host::memoryPoolSize();
    // Size minus free is what is in use, so the pool ends 1024 bytes above that. With a size of
    // 1000000 and 400000 free it becomes 601024, far too little for a 65536-byte stack.
    host::setMemoryPoolSize(saved - host::memoryPoolFree() + 1024);  // 1 KB left
    sal_thread_id t = sal_thread_create("nomem", 65536, 200, park_main, nullptr);
    // Restored ahead of the checks, so that a failing one cannot leave later tests short of
    // memory.
    host::setMemoryPoolSize(saved);
    EXPECT_EQ(t, SAL_THREAD_ERROR);
    EXPECT_FALSE(sigintBlocked());
}

std::string order_log;
sal_sem_id wake;
void urgent_main(void *) {
    sal_sem_take(wake, -1);
    order_log += "urgent ";
}

TEST_F(ThreadTest, GiveRunsTheMoreUrgentWaiterFirst) {
    order_log.clear();
    wake = sal_sem_create("wake", 1, 0);
    // The thread runs at once and blocks on the empty semaphore, so it is already waiting when the
    // give comes.
    ASSERT_NE(sal_thread_create("urgent", 16384, saltest::selfPriority() - 1, urgent_main, nullptr),
              SAL_THREAD_ERROR);
    order_log += "give ";
    // The waiter preempts inside this call and appends its word before the call returns; without
    // preemption, "after" would come ahead of "urgent".
    sal_sem_give(wake);
    order_log += "after";
    EXPECT_EQ(order_log, "give urgent after");
    sal_sem_destroy(wake);
}

}  // namespace
