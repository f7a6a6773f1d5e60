// The system task's event log: the time prefix, the text limit, the ring's wrap and the log
// listing; the reset-cause texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "bsp/usrApp.h"
#include "diag/board/cpld.h"
#include "diag/core/nvram.h"
#include "diag/core/syslog.h"
#include "host/board/cpld.h"
#include "host/os/io/iosys.h"
#include "host/os/kernel/kernel.h"
#include "host/os/io/sio.h"
#include "host/os/io/tty.h"
#include "host/os/net/net.h"
#include "test/diag/core/output_capture.h"
#include "test/support/text_match.h"

namespace {

int systemTask(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
               intptr_t, intptr_t) {
    qel_sys(nullptr);
    return 0;
}

// Starts the system task once; returns when it waits for work with nothing queued, so that the
// events of earlier tests (a login logs one) are in the ring before a test reads its index.
void startSystemTask() {
    static TASK_ID tid = taskSpawn("qelSYS", 248, 0, 64 * 1024, systemTask);
    // Its start (queue, RAM disk and crash file, exception hook) is over once it waits for work.
    auto idle = [] {
        TASK_DESC d;
        return SyslogQId != nullptr && msgQNumMsgs(SyslogQId) == 0 && taskInfoGet(tid, &d) == OK &&
               (d.td_status & TASK_PEND) != 0;
    };
    for (int i = 0; i < 1000 && !idle(); ++i) taskDelay(1);
    ASSERT_NE(SyslogQId, nullptr);
    ASSERT_TRUE(idle());
}

// Every test of this program runs with the system task, as on the board, where it starts before
// the console: events logged by the console's routines go to its ring.
class SystemTaskEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { startSystemTask(); }
};
const auto *const systemTaskEnvironment =
    ::testing::AddGlobalTestEnvironment(new SystemTaskEnvironment);

// Waits until the ring's next index reaches `next`.
bool waitNext(uint32_t next) {
    for (int i = 0; i < 2000; ++i) {
        if (syslogWord(syslog_latest_msgs.next) == next) return true;
        taskDelay(1);
    }
    return false;
}

using SyslogRing = OutputCapture;

TEST_F(SyslogRing, EventsTakeTheTimeAndWrapAfterAHundred) {
    startSystemTask();
    ASSERT_EQ(syslogWord(syslog_latest_msgs.magic), SYSLOG_MAGIC);
    uint32_t start = syslogWord(syslog_latest_msgs.next);
    syslog("hello");
    ASSERT_TRUE(waitNext((start + 1) % SYSLOG_SLOTS));
    EXPECT_TRUE(qeltest::fullMatch(std::string(syslog_latest_msgs.slot[start].text),
                                   R"(\d\d:\d\d:\d\d hello)"));
    // A text is kept to 132 characters after the time.
    std::string longText(200, 'x');
    syslog(longText.c_str());
    ASSERT_TRUE(waitNext((start + 2) % SYSLOG_SLOTS));
    EXPECT_EQ(std::strlen(syslog_latest_msgs.slot[(start + 1) % SYSLOG_SLOTS].text), 9u + 132u);
    for (int i = 0; i < SYSLOG_SLOTS; ++i) {
        std::string t = "event " + std::to_string(i);
        syslog(t.c_str());
    }
    ASSERT_TRUE(waitNext((start + 2) % SYSLOG_SLOTS));
    // The oldest event is in the slot the index points to.
    EXPECT_NE(std::string(syslog_latest_msgs.slot[(start + 2) % SYSLOG_SLOTS].text).find("event 0"),
              std::string::npos);
    output.clear();
    diagSystem_log(1, nullptr);
    EXPECT_TRUE(qeltest::search(output, R"(^ 0 \d\d:\d\d:\d\d )"));
    EXPECT_NE(output.find("event 99\n"), std::string::npos);
}

// Without the management interface an address change is dropped before it touches anything.
TEST_F(SyslogRing, AddressChangeWithoutTheInterfaceChangesNothing) {
    startSystemTask();
    ASSERT_EQ(ifNameToIfIndex("sc2"), 0);
    ASSERT_EQ(routeAdd("0.0.0.0", "10.1.0.254"), OK);
    uint32_t start = syslogWord(syslog_latest_msgs.next);
    diagSystem_ifconfig(vx::htonl(0x0A000005), vx::htonl(0xFFFFFF00), 0);
    syslog("after");  // handled after the change, in order
    ASSERT_TRUE(waitNext((start + 1) % SYSLOG_SLOTS));
    char gateway[vx::INET_ADDR_LEN];
    ASSERT_EQ(routeGatewayGet("0.0.0.0", gateway), OK);
    EXPECT_STREQ(gateway, "10.1.0.254");
}

// A console whose transmitter never runs, as under XOFF: what the tty queues stays in its ring.
SIO_CHAN *stuckChannel() {
    static SIO_DRV_FUNCS funcs = {
        .ioctl = [](SIO_CHAN *, int, intptr_t) { return OK; },
        .txStartup = [](SIO_CHAN *) { return OK; },
        .callbackInstall = [](SIO_CHAN *, int, intptr_t, intptr_t) { return OK; },
        .pollInput = [](SIO_CHAN *, char *) { return static_cast<int>(SIO_EAGAIN); },
        .pollOutput = [](SIO_CHAN *, char) { return OK; },
    };
    static SIO_CHAN chan{&funcs};
    return &chan;
}

// The system task feeds the watchdog: with the console's ring full and its output stopped, what
// it writes to the console (an event's echo, an address change's error line) gives up within its
// bound, the next event is taken and the watchdog fed.
TEST_F(SyslogRing, AStoppedConsoleLeavesTheWatchdogFed) {
    startSystemTask();
    board::Cpld cpld(1, board::ResetCause::none);
    board::ScopedMapping onBus{board::Cpld::kBase, board::Cpld::kWindow, &cpld, "syslog-test"};
    cpld.setResetHandler([](board::ResetCause, bool) {});
    // The firmware's CPLD window goes with this test's model, so that no later test (the
    // configuration record's, in a shuffled run) reads a window that nothing answers.
    struct Unmap {
        const uint8_t cause = reset_cause;
        ~Unmap() {
            diagCPLD_done();
            reset_cause = cause;
        }
    } unmap;
    ASSERT_EQ(diagCPLD_init(), 1);
    ASSERT_EQ(ttyDrv(), OK);
    ASSERT_EQ(ttyDevCreate("/tyStuck", stuckChannel(), 64, 64), OK);
    int fd = vx::open("/tyStuck", vx::O_RDWR, 0);
    ASSERT_NE(fd, ERROR);
    // Fill the ring to the last byte.
    for (int i = 0; i < 64; ++i) {
        vx::TimedWrite w{"x", 1, 0};
        if (vx::ioctl(fd, FIOWRITETIMED, reinterpret_cast<intptr_t>(&w)) != OK) break;
    }
    int queued = 0;
    ASSERT_EQ(vx::ioctl(fd, FIONWRITE, reinterpret_cast<intptr_t>(&queued)), OK);
    ASSERT_GE(queued, 62);
    TASK_ID sys = taskNameToId("qelSYS");
    ASSERT_NE(sys, ERROR);
    int oldOut = ioTaskStdGet(sys, vx::STD_OUT);
    ioTaskStdSet(sys, vx::STD_OUT, fd);
    uint8_t savedFeed = feedWdog;
    feedWdog = 1;

    uint32_t start = syslogWord(syslog_latest_msgs.next);
    syslog("first, not echoed");
    ASSERT_TRUE(waitNext((start + 1) % SYSLOG_SLOTS));
    // Each writes to the stopped console; the event after it shows the task went on.
    struct Case {
        const char *what;
        void (*post)();
        uint32_t events;  // ring slots it takes
    } cases[] = {
        {"an event's echo", [] { syslog("second"); }, 1},
        // No management interface here: the change answers with its error line.
        {"an address change", [] { diagSystem_ifconfig(vx::htonl(0x0A000005), 0, 0); }, 0},
    };
    uint32_t next = (start + 1) % SYSLOG_SLOTS;
    for (const Case &c : cases) {
        pldWrite(CPLD_WDOG, 3);  // a watchdog near its end
        uint32_t t0 = tickGet();
        c.post();
        syslog("after");
        next = (next + c.events + 1) % SYSLOG_SLOTS;
        bool taken = waitNext(next);
        uint32_t spent = tickGet() - t0;
        uint8_t counter = cpld.reg(board::Cpld::kRegWdog);
        EXPECT_TRUE(taken) << c.what << ": the system task is stuck in the console's write";
        EXPECT_LE(spent, 3u * 100u) << c.what << ": each console wait is bounded";
        EXPECT_GE(counter, 9) << c.what << ": the watchdog was fed after the blocked write";
    }

    feedWdog = savedFeed;
    ioTaskStdSet(sys, vx::STD_OUT, oldOut);
    vx::ioctl(fd, FIOWFLUSH, 0);  // frees a system task still waiting
    EXPECT_NE(std::string(syslog_latest_msgs.slot[start].text).find("first, not echoed"),
              std::string::npos)
        << "the ring keeps the event";
    vx::close(fd);
    taskDelay(1);
    EXPECT_EQ(ttyDevRemove("/tyStuck"), OK);
}

TEST(ResetCause, Texts) {
    struct {
        uint8_t cause;
        const char *text;
    } cases[] = {{0x85, "Power on reset"},
                 {0x04, "MP reset"},
                 {0x14, "Button reset"},
                 {0x0A, "Voltage Monitor reset"},
                 {0x40, "Over temperature reset"},
                 {0x20, "Over current reset"},
                 {0x05, "Reset from MM"},
                 {0x01, "Reset from MM"},
                 {0x06, "Watchdog reset"},
                 {0x02, "Watchdog reset"},
                 {0x00, "unknown"}};
    uint8_t saved = reset_cause;
    for (auto &c : cases) {
        reset_cause = c.cause;
        EXPECT_STREQ(getLastResetCauseText(), c.text) << int(c.cause);
    }
    reset_cause = saved;
}

}  // namespace
