// Signals per task: delivered on the task's own thread when a kernel call returns, waking a pended
// task (the call fails with EINTR), held back by the mask, default and ignore actions, longjmp out
// of a handler, and delivery only at the outermost stand-in call.
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <thread>

#include "host/os/clib.h"
#include "test/host/os/kernel_fixture.h"

namespace {

// What the handler saw; handlers are plain functions, so these are globals.
std::atomic<TASK_ID> handlerTask;
std::atomic<int> handlerSignal;
std::atomic<std::thread::id> handlerThread;
class SignalTest;
// SetUp sets this and TearDown clears it only after the base class has torn down, so a handler
// that runs during that teardown can still log. recordingHandler checks it for null.
SignalTest *current;

void recordingHandler(int signo);

// Makes note public because recordingHandler is a free function. That function is defined below
// the class, since it needs the complete type to call note.
class SignalTest : public KernelTest {
  protected:
    void SetUp() override {
        handlerTask = 0;
        handlerSignal = 0;
        handlerThread = std::thread::id();
        current = this;
    }
    void TearDown() override {
        KernelTest::TearDown();
        current = nullptr;
    }

  public:
    using KernelTest::note;
};

// The globals are stored before the note, so a test that waits for the log to grow finds them
// already set.
void recordingHandler(int signo) {
    handlerTask = taskIdSelf();
    handlerSignal = signo;
    handlerThread = std::this_thread::get_id();
    if (current) current->note("handler");
}

// The task's priority of 50 is more urgent than the test's, so spawn returns only once the task
// has pended. That is why the status can be checked without waiting.
TEST_F(SignalTest, SignalWakesAPendedTaskAndItsHandlerRunsOnThatTask) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    std::atomic<std::thread::id> taskThread;
    std::atomic<int> result{0}, err{0};
    TASK_ID t = spawn("tSig", 50, [&] {
        // Recorded inside the task so it can be compared with the handler's thread: equality shows
        // that the handler did not run on the thread that called kill.
        taskThread = std::this_thread::get_id();
        vx::signal(SIGUSR1, recordingHandler);
        result = semTake(s, WAIT_FOREVER);
        // errno belongs to the thread, so the task has to copy it out for the test to see, and
        // does so before another call can change it.
        err = errno;
        note("take returned");
    });
    ASSERT_EQ(status(t), TASK_PEND);
    EXPECT_EQ(vx::kill(t, SIGUSR1), 0);
    // The more urgent task ran its handler before kill returned.
    EXPECT_EQ(handlerTask, t);
    EXPECT_EQ(handlerSignal, SIGUSR1);
    EXPECT_EQ(handlerThread.load(), taskThread.load());
    EXPECT_EQ(result, ERROR);
    EXPECT_EQ(err, EINTR);
    // The handler ran as semTake returned, before the task saw the result.
    EXPECT_EQ(log(), (Log{"handler", "take returned"}));
    // An id that names no task makes kill return -1.
    EXPECT_EQ(vx::kill(0x7fffffff, SIGUSR1), -1);
    semDelete(s);
}

// At priority 150 the task does not preempt the test, so both its pend and its wakeup have to be
// waited for.
TEST_F(SignalTest, KillAtInterruptLevelWakesThePendedTask) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID t = spawn("tConsole", 150, [&] {
        vx::signal(SIGINT, recordingHandler);
        note(semTake(s, WAIT_FOREVER) == ERROR ? "interrupted" : "taken");
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return status(t) == TASK_PEND; }));
    host::runAtInterruptLevel([&] { EXPECT_EQ(vx::kill(t, SIGINT), 0); });
    // Two log entries mean that the handler and the code after semTake have both run, so
    // handlerTask is final by the next checks.
    ASSERT_TRUE(qeltest::waitFor([&] { return logSize() == 2; }));
    EXPECT_EQ(log(), (Log{"handler", "interrupted"}));
    EXPECT_EQ(handlerTask, t);
    semDelete(s);
}

TEST_F(SignalTest, BlockedSignalWaitsUntilSigprocmaskUnblocksIt) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID t = spawn("tMasked", 50, [&] {
        vx::signal(SIGUSR2, recordingHandler);
        vx::sigset_t set;
        vx::sigemptyset(&set);
        vx::sigaddset(&set, SIGUSR2);
        // The mask is set before the pend, so the later kill finds the signal blocked and leaves
        // semTake waiting.
        vx::sigprocmask(SIG_BLOCK, &set, nullptr);
        note(semTake(s, WAIT_FOREVER) == OK ? "taken" : "interrupted");
        vx::sigset_t old;
        // The held signal is delivered before this call returns, which puts "handler" ahead of
        // "was blocked" in the log. old receives the mask as it was before the change, so SIGUSR2
        // is still a member of it.
        vx::sigprocmask(SIG_UNBLOCK, &set, &old);
        note(vx::sigismember(&old, SIGUSR2) == 1 ? "was blocked" : "was not blocked");
    });
    vx::kill(t, SIGUSR2);
    EXPECT_EQ(status(t), TASK_PEND);  // not woken
    EXPECT_EQ(logSize(), 0u);
    // The take succeeds normally with the signal still held, so "taken" comes first in the log.
    semGive(s);
    EXPECT_EQ(log(), (Log{"taken", "handler", "was blocked"}));
    semDelete(s);
}

// There is one buffer for the whole file. The jump is valid only because the handler runs on the
// thread that called setjmp, while the function that called it is still active.
std::jmp_buf jumpBack;
void jumpingHandler(int) {
    std::longjmp(jumpBack, 1);
}

TEST_F(SignalTest, HandlerLongjmpsOutOfAPendedCall) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    SEM_ID next = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID t = spawn("tJump", 50, [&] {
        vx::signal(SIGINT, jumpingHandler);
        // setjmp returns 0 when it arms the buffer and 1 when jumpingHandler comes back through
        // it, so the else branch is the path after the signal.
        if (setjmp(jumpBack) == 0) {
            note("pending");
            semTake(s, WAIT_FOREVER);
            note("not reached");
        } else {
            note("jumped");
        }
        // The kernel is consistent after the jump: a later pend works, and so does SIGINT.
        if (semTake(next, WAIT_FOREVER) == OK) note("next taken");
        // The buffer is armed again here, so the second SIGINT lands in this branch and not in the
        // first one.
        if (setjmp(jumpBack) == 0)
            semTake(s, WAIT_FOREVER);
        else
            note("jumped again");
    });
    vx::kill(t, SIGINT);
    EXPECT_EQ(log(), (Log{"pending", "jumped"}));
    // The task takes next, logs it and pends on s again before semGive returns, so it is ready for
    // the second kill.
    semGive(next);
    EXPECT_EQ(log().back(), "next taken");
    vx::kill(t, SIGINT);
    EXPECT_EQ(log().back(), "jumped again");
    // The task left no waiter behind on the semaphore it jumped out of.
    semGive(s);
    // With no waiter, the give leaves s full and this take gets it. A stale waiter would have
    // consumed the give, and the take would fail.
    EXPECT_EQ(semTake(s, NO_WAIT), OK);
    semDelete(s);
    semDelete(next);
}

TEST_F(SignalTest, DefaultActionEndsTheTaskAndIgnoreDropsTheSignal) {
    struct Case {
        int signo;
        vx::sighandler_t handler;
        bool ends;
    };
    const Case cases[] = {
        {SIGINT, SIG_DFL, true},
        {SIGTERM, SIG_DFL, true},
        {SIGTERM, SIG_IGN, false},
        {SIGCHLD, SIG_DFL, false},  // ignored by default
    };
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signo);
        // The lambda refers to c and s. Each task has ended or been deleted before its iteration
        // is over, so neither reference is used too late.
        TASK_ID t = spawn("tDfl", 50, [&] {
            vx::signal(c.signo, c.handler);
            semTake(s, WAIT_FOREVER);
        });
        vx::kill(t, c.signo);
        EXPECT_EQ(taskIdVerify(t) == ERROR, c.ends);
        if (!c.ends) {
            EXPECT_EQ(status(t), TASK_PEND);
            // A task that survived its signal is still pended on s, which is never given, so it
            // has to be removed by hand.
            taskDelete(t);
        }
    }
    semDelete(s);
}

// Holding a SEM_DELETE_SAFE mutex protects the task from deletion. SIGTERM breaks the pend on
// gate, but the task runs on until semGive(m) drops the protection, and it ends inside that call.
TEST_F(SignalTest, FatalDefaultSignalWaitsUntilTheTaskIsUnsafe) {
    SEM_ID m = semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE | SEM_DELETE_SAFE);
    SEM_ID gate = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID t = spawn("tSafe", 50, [&] {
        semTake(m, WAIT_FOREVER);
        semTake(gate, WAIT_FOREVER);  // SIGTERM ends this pend, but the task holds m
        note("still running");
        semGive(m);
        note("not reached");
    });
    vx::kill(t, SIGTERM);
    EXPECT_EQ(log(), (Log{"still running"}));
    EXPECT_EQ(taskIdVerify(t), ERROR);
    // The mutex was really released before the task ended, so it can be taken without waiting.
    EXPECT_EQ(semTake(m, NO_WAIT), OK);
    semGive(m);
    semDelete(m);
    semDelete(gate);
}

TEST_F(SignalTest, RaiseDeliversBeforeItReturns) {
    spawn("tRaise", 50, [&] {
        vx::signal(SIGUSR1, recordingHandler);
        vx::raise(SIGUSR1);
        note("raise returned");
    });
    EXPECT_EQ(log(), (Log{"handler", "raise returned"}));
}

// semTake runs nested inside standInCall. The signal wakes it with EINTR, yet the handler has to
// wait until the outer call is about to return.
TEST_F(SignalTest, SignalIsDeliveredAtTheOutermostStandInReturn) {
    SEM_ID s = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    TASK_ID t = spawn("tStandIn", 50, [&] {
        vx::signal(SIGUSR1, recordingHandler);
        int r = host::standInCall([&] {
            int inner = semTake(s, WAIT_FOREVER);
            note(inner == ERROR && errno == EINTR ? "inner EINTR" : "inner other");
            // The give and the take leave s empty again, and each is a further nested return at
            // which the handler must not run.
            semGive(s);
            semTake(s, NO_WAIT);  // more kernel calls inside: still nothing delivered
            note("inner done");
            return inner;
        });
        note(r == ERROR ? "outer ERROR" : "outer OK");
    });
    vx::kill(t, SIGUSR1);
    EXPECT_EQ(log(), (Log{"inner EINTR", "inner done", "handler", "outer ERROR"}));
    semDelete(s);
}

TEST_F(SignalTest, SignalSetsAndBadArguments) {
    vx::sigset_t set;
    vx::sigfillset(&set);
    EXPECT_EQ(vx::sigismember(&set, SIGTERM), 1);
    vx::sigdelset(&set, SIGTERM);
    EXPECT_EQ(vx::sigismember(&set, SIGTERM), 0);
    // 0 and 32 lie just outside the accepted signal numbers, 1 to 31.
    EXPECT_EQ(vx::sigaddset(&set, 0), -1);
    EXPECT_EQ(vx::sigaddset(&set, 32), -1);
    EXPECT_EQ(vx::signal(SIGKILL, recordingHandler), SIG_ERR);
    EXPECT_EQ(vx::sigprocmask(12345, &set, nullptr), -1);
    vx::sigset_t mine;
    // A null set changes nothing and only reads the current mask, which is empty here because this
    // test blocks no signal.
    EXPECT_EQ(vx::sigprocmask(SIG_SETMASK, nullptr, &mine), 0);
    EXPECT_EQ(mine, 0u);
}

}  // namespace
