// The application platform glue on the board: the once-only start with the boot flags, a fatal
// exception resetting the board, Ctrl-C reaching the main thread only after its last mutex, the
// target shell, reboot, the date, and the small services (LED value, random numbers, comparison).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bsp/sysLib.h"
#include "bsp/usrConfig.h"
#include "host/board/soc.h"
#include "host/os/clib.h"
#include "host/os/internal/host_cpu.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/symlib.h"
#include "host/os/io/tty.h"
#include "sal/appl/appl.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "sal/core/time.h"
#include "test/support/bsp_board.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"

namespace {

class ApplTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qeltest::bspBoardUp();
        rebootEntrySet(sysToMonitor);  // as the boot entry installs it
        if (sysSymTbl == nullptr) {
            sysSymTbl = symTblCreate(8, TRUE);
            for (int i = 0; i < standTblSize; ++i)
                symAdd(sysSymTbl, standTbl[i].name, standTbl[i].value, standTbl[i].type, 0);
        }
        // The first start, with boot flag 0x8000 clear: once per program, as the start is (a
        // repeated run of the suite keeps what the first one printed).
        static bool started = false;
        if (started) return;
        started = true;
        sal_boot_flags_set(0);
        qeltest::CaptureStdout out;
        ASSERT_EQ(sal_appl_init(), 0);
        startText() = out.text();
    }
    void SetUp() override { qeltest::consoleLine().idleClear(); }
    static std::string &startText() {
        static std::string text;
        return text;
    }
    // The console tty, as the start-up leaves it for the application.
    static int console() {
        static int fd = [] {
            int f = vx::open("/tyCo/0", vx::O_RDWR, 0);
            vx::ioctl(f, FIOSETOPTIONS, OPT_TERMINAL & ~OPT_MON_TRAP);
            return f;
        }();
        return fd;
    }
};

TEST_F(ApplTest, StartsOnceAndWithFlag0x8000ClearAFatalErrorResetsTheBoard) {
    EXPECT_NE(startText().find("CPU: 266 MHz, MEM: 133 MHz, SB: 133 MHz\n"), std::string::npos)
        << startText();
    EXPECT_EQ(sysToMonitorExcMessage, 0);
    EXPECT_EQ(sysToMonitorBacktrace, 0);
    EXPECT_EQ(sysToMonitorReboot, 1);
    EXPECT_EQ(sysToMonitorHook, nullptr);
    // A second start changes nothing.
    sal_boot_flags_set(0x8000);
    sysToMonitorBacktrace = 1;
    EXPECT_EQ(sal_appl_init(), 0);
    EXPECT_EQ(sysToMonitorBacktrace, 1);
    EXPECT_EQ(sysToMonitorHook, nullptr);
    sysToMonitorBacktrace = 0;
    sal_boot_flags_set(0);

    // A fatal exception (one outside any task) reboots: the dump, then the boot ROM's warm entry.
    static std::atomic<uint32_t> target{0};
    target = 0;
    host::setJumpHandler([](uint32_t to, intptr_t) { target = to; });
    TASK_ID t = qeltest::spawn("tFault", 60, [] { host::raiseException(0, 4, nullptr); });
    ASSERT_TRUE(qeltest::waitFor([] { return target != 0; }));
    EXPECT_EQ(target, 0xBFC00008u);
    ASSERT_TRUE(qeltest::consoleLine().waitFor("=========\r\n"));
    EXPECT_EQ(qeltest::consoleLine().text().rfind("sysToMonitor\r\n", 0), 0u);
    EXPECT_EQ(qeltest::consoleLine().text().find("Stack Trace"), std::string::npos);
    taskDelete(t);
    host::setJumpHandler(nullptr);
}

std::atomic<bool> mainSigint{false};
std::atomic<int> mainStep{0};

TEST_F(ApplTest, CtrlCReachesTheMainThreadOnlyAfterItsLastMutexIsGiven) {
    console();
    sal_thread_id saved = sal_thread_main_get();
    mainSigint = false;
    mainStep = 0;
    TASK_ID t = qeltest::spawn("tMain", 90, [] {
        sal_thread_main_set(sal_thread_self());
        vx::signal(SIGINT, [](int) { mainSigint = true; });
        sal_mutex_id outer = sal_mutex_create("outer");
        sal_mutex_id inner = sal_mutex_create("inner");
        sal_mutex_take(outer, -1);
        sal_mutex_take(inner, -1);
        mainStep = 1;
        while (mainStep == 1) sal_usleep(1000);
        sal_mutex_give(inner);
        mainStep = 3;
        while (mainStep == 3) sal_usleep(1000);
        sal_mutex_give(outer);
        while (!mainSigint) sal_usleep(1000);
        mainStep = 5;
        sal_mutex_destroy(inner);
        sal_mutex_destroy(outer);
    });
    ASSERT_TRUE(qeltest::waitFor([] { return mainStep == 1; }));
    qeltest::consoleLine().send("\x03");  // Ctrl-C on the console
    taskDelay(20);
    EXPECT_FALSE(mainSigint);
    mainStep = 2;
    ASSERT_TRUE(qeltest::waitFor([] { return mainStep == 3; }));
    taskDelay(10);
    EXPECT_FALSE(mainSigint);  // one mutex still held
    mainStep = 4;
    ASSERT_TRUE(qeltest::waitFor([] { return mainStep == 5; }));
    EXPECT_TRUE(mainSigint);
    sal_thread_main_set(saved);
    (void)t;
}

std::atomic<bool> shellReturned{false};

TEST_F(ApplTest, TheShellRunsUntilItEndsAndCtrlCRestartsIt) {
    int fd = console();
    for (int i = 0; i < 3; ++i) ioGlobalStdSet(i, fd);
    vx::ioctl(fd, FIOFLUSH, 0);
    shellReturned = false;
    qeltest::spawn("tCaller", 100, [] {
        sal_shell();
        shellReturned = true;
    });
    ASSERT_TRUE(qeltest::consoleLine().waitFor("-> "));
    qeltest::consoleLine().send("sysGetSocRevId\r");
    ASSERT_TRUE(qeltest::consoleLine().waitFor("value = 2 = 0x2\r\n"));
    // Ctrl-C while it runs: the pending input goes and the shell starts again.
    TASK_ID first = taskNameToId("tShell");
    qeltest::consoleLine().idleClear();
    qeltest::consoleLine().send("\x03");
    ASSERT_TRUE(qeltest::consoleLine().waitFor("-> "));
    ASSERT_TRUE(qeltest::waitFor([first] {
        TASK_ID now = taskNameToId("tShell");
        return now != ERROR && now != first;
    }));
    EXPECT_FALSE(shellReturned);
    qeltest::consoleLine().send("exit\r");
    ASSERT_TRUE(qeltest::waitFor([] { return shellReturned.load(); }));
    for (int i = 0; i < 3; ++i) ioGlobalStdSet(i, -1);
}

TEST_F(ApplTest, RebootResetsTheBoardThroughTheSoc) {
    static std::atomic<int> resets{0};
    resets = 0;
    board::attachSoc().setResetHandler([](board::ResetCause cause, bool cold) {
        if (cause == board::ResetCause::software && !cold) ++resets;
    });
    qeltest::ScopedTimeScale fast(20);
    uint64_t start = host::targetNanos();
    TASK_ID t = qeltest::spawn("tReboot", 100, [] {
        int null = vx::open("/null", vx::O_RDWR, 0);
        for (int i = 0; i < 3; ++i) ioTaskStdSet(0, i, null);
        sal_reboot();
    });
    ASSERT_TRUE(qeltest::waitFor([] { return resets == 1; }));
    // The two waits before the reset, 1.1 s: each delay may end up to a tick early, and on a loaded
    // host late ticks are announced back to back, so allow a few ticks' margin.
    EXPECT_GE(host::targetNanos() - start, 1000000000ull);
    taskDelete(t);
    board::attachSoc().setResetHandler(nullptr);
}

int todYear, todMonth, todDay, todHour, todMinute, todSecond;
int todHook(int y, int mo, int d, int h, int mi, int s) {
    todYear = y, todMonth = mo, todDay = d, todHour = h, todMinute = mi, todSecond = s;
    return 0;
}

TEST_F(ApplTest, TheDateSetsTheBoardsClocksEvenWhenTheTimeOfDayClockRefuses) {
    time_t hostBefore = std::time(nullptr);
    uint32_t when = 1700000000u;         // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(sal_date_set(&when), -1);  // no time-of-day clock on this board
    uint32_t now = 0;
    EXPECT_EQ(sal_date_get(&now), 0);
    EXPECT_GE(now, when);
    EXPECT_LT(now, when + 60);
    sysTodFuncs.set = todHook;
    EXPECT_EQ(sal_date_set(&when), 0);
    sysTodFuncs.set = nullptr;
    EXPECT_EQ(std::vector<int>({todYear, todMonth, todDay, todHour, todMinute, todSecond}),
              std::vector<int>({2023, 11, 14, 22, 13, 20}));
    EXPECT_LT(std::abs(std::time(nullptr) - hostBefore), 600);  // the host's clock is untouched
}

TEST_F(ApplTest, SmallServices) {
    uint32_t first = sal_led(0x12);
    EXPECT_EQ(sal_led(0x34), 0x12u);
    sal_led(first);
    sal_led_string("ABCD");
    EXPECT_EQ(sal_watchdog_arm(1000), -1);
    sal_srand(7);
    int a = sal_rand();
    sal_srand(7);
    EXPECT_EQ(sal_rand(), a);
    bool wide = false;
    for (int i = 0; i < 2000; ++i) {
        int r = sal_rand();
        ASSERT_GE(r, 0);
        wide = wide || r > 0x40000000;
    }
    EXPECT_TRUE(wide);
    sal_readline_init();
    sal_readline_term();
}

TEST_F(ApplTest, CaseInsensitiveComparison) {
    EXPECT_EQ(sal_strcasecmp("xYz", "XyZ"), 0);
    EXPECT_LT(sal_strcasecmp("a", "B"), 0);
    EXPECT_GT(sal_strcasecmp("b", "A"), 0);
    EXPECT_LT(sal_strcasecmp("ab", "abc"), 0);
    EXPECT_GT(sal_strcasecmp("\xe9", "a"), 0);  // bytes compare unsigned
    EXPECT_EQ(sal_strncasecmp("xyzQ", "XYZr", 3), 0);
    EXPECT_NE(sal_strncasecmp("xyzQ", "XYZr", 4), 0);
    EXPECT_EQ(sal_strncasecmp("ab", "AB", 10), 0);  // stops after the terminator
    EXPECT_EQ(sal_strncasecmp("a", "b", 0), 0);
}

}  // namespace
