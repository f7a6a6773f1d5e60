// Link scan over the chip model with a stand-in port module: start, retune and stop, the first
// passes, changes in software and hardware scan, link-change requests, forcing, the error rule
// and the record's operations.
#include <atomic>
#include <functional>
#include <string>

#include "dsw/linkscan.h"
#include "host/os/kernel/kernel.h"
#include "soc/drv/cm.h"
#include "soc/reg.h"
#include "test/dsw/linkscan_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using lstest::LinkscanTest;
using lstest::waitFor;
using qeltest::tasksNamed;

dsw_link_control_t *lc() {
    return link_control[0];
}

TEST_F(LinkscanTest, EnableRaisesTheIntervalAndRetunesOneThread) {
    const struct {
        int us, interval;
    } cases[] = {{1, 10000}, {9999, 10000}, {10000, 10000}, {250000, 250000}};
    for (const auto &c : cases) {
        ASSERT_EQ(dsw_linkscan_enable_set(0, c.us), 0) << c.us;
        int got = -1;
        EXPECT_EQ(dsw_linkscan_enable_get(0, &got), 0);
        EXPECT_EQ(got, c.interval) << c.us;
        EXPECT_EQ(tasksNamed("dswLINK.0"), 1) << c.us;
    }
    ASSERT_EQ(dsw_linkscan_enable_set(0, 0), 0);
    EXPECT_EQ(tasksNamed("dswLINK.0"), 0);
    EXPECT_EQ(lc()->thread, 0);
    int got = -1;
    EXPECT_EQ(dsw_linkscan_enable_get(0, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(soctest::countOf(linkLog(), "Linkscan starting on unit 0\n"), 1);
    EXPECT_EQ(soctest::countOf(linkLog(), "Linkscan exiting\n"), 1);

    // A unit without a record: stopping is fine, starting is not; units from 16 are refused.
    EXPECT_EQ(dsw_esw_linkscan_enable_set(1, 0), 0);
    EXPECT_EQ(dsw_esw_linkscan_enable_set(1, 10000), -17);
    EXPECT_EQ(dsw_esw_linkscan_enable_set(16, 0), -3);
    EXPECT_EQ(dsw_esw_linkscan_mode_set(16, 30, 1), -3);
}

std::atomic<bool> slowCallback{false};
std::atomic<bool> inSlowCallback{false};
void sleepingCallback(int, int port, dsw_port_info_t *) {
    if (!slowCallback || port != 30) return;
    inSlowCallback = true;
    sal_usleep(12000000);  // longer than the stop waits
    inSlowCallback = false;
}

TEST_F(LinkscanTest, StopWhileACallbackSleepsTimesOut) {
    qeltest::ScopedTimeScale fast(20);
    ASSERT_EQ(dsw_linkscan_register(0, sleepingCallback), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    slowCallback = true;  // the first pass reports port 30 down
    ASSERT_EQ(dsw_linkscan_enable_set(0, 100000), 0);
    ASSERT_TRUE(waitFor([] { return inSlowCallback.load(); }));
    EXPECT_EQ(dsw_linkscan_enable_set(0, 0), -1);
    EXPECT_TRUE(logged("dswLINK.0: Thread did not exit\n"));
    // The thread still ends once the callback returns. The limit is generous: at this scale a
    // host that leaves the thread unscheduled for a second costs it 20 s of the board's time.
    EXPECT_TRUE(waitFor([] { return lc()->thread == 0; }, 120000000));
    slowCallback = false;
}

TEST_F(LinkscanTest, StartReportsEveryFrontPortDownThenTheLinkedOnesUp) {
    linkUp(30);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackB), 0);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);  // no second node
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 31, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    ASSERT_TRUE(waitFor([] { return reported("A 30 1"); }));
    const std::string log = linkLog();
    EXPECT_NE(log.find("Port ge5: link down\n"), std::string::npos);
    EXPECT_NE(log.find("Port ge29: link up (1000Mb Full Duplex "), std::string::npos);
    // Every front port down once, the newest callback first; then only the linked port up.
    EXPECT_EQ(reportsOf("A", 6), "0");
    EXPECT_EQ(reportsOf("B", 6), "0");
    EXPECT_EQ(reportsOf("A", 31), "0");
    EXPECT_EQ(reportsOf("A", 30), "0 1");
    EXPECT_EQ(reportsOf("B", 30), "0 1");
    EXPECT_EQ(reportsOf("A", 0), "");
    const std::vector<std::string> r = reports();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0].substr(0, 2), "B ");
    EXPECT_EQ(r[1].substr(0, 2), "A ");
    EXPECT_EQ(soctest::countOf(log, "link down\n"), 53);
    // Forwarding follows: the CPU port and the linked port.
    EXPECT_EQ(linkBitmap(), (1ull << 0) | (1ull << 30));
}

TEST_F(LinkscanTest, ChangesReachTheCallbacksInSoftwareAndHardwareScan) {
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    ASSERT_TRUE(waitFor([] { return reported("A 30 0"); }));
    linkUp(30);
    ASSERT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1"; }));
    linkDown(30);
    ASSERT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1 0"; }));
    linkUp(30);
    ASSERT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1 0 1"; }));

    // A link change on a port that is up: down, then at once up again; on the CPU port nothing.
    ASSERT_EQ(dsw_link_change(0, ports({0, 30})), 0);
    ASSERT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1 0 1 0 1"; }));
    EXPECT_EQ(reportsOf("A", 0), "");

    // Hardware scan with a long interval and no software port: the interrupt brings the change.
    ASSERT_EQ(dsw_linkscan_enable_set(0, 100000000), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_HW), 0);
    int mode = -1;
    EXPECT_EQ(dsw_linkscan_mode_get(0, 30, &mode), 0);
    EXPECT_EQ(mode, DSW_LINKSCAN_MODE_HW);
    // The scanner's first pass finds the port up: the interrupt stores its bit alone. A pass of
    // the thread that comes before it reads the port down from the stored state and reports a
    // down and up more; wait until the reports settle on up.
    std::string settled;
    ASSERT_TRUE(waitFor([&] {
        if (lc()->hw_link.pbits[0] != 1u << 30 || lc()->hw_link.pbits[1] != 0) return false;
        const std::string now = reportsOf("A", 30);
        const bool same = now == settled;
        settled = now;
        return same && now.back() == '1';
    }));
    const uint32_t interrupts = soc()->stats.intr_link_stat_count;
    linkDown(30);
    ASSERT_TRUE(waitFor([&] { return reportsOf("A", 30) == settled + " 0"; }))
        << reportsOf("A", 30);
    // Only the interrupt path writes the hardware link state.
    EXPECT_TRUE(waitFor([] { return !((lc()->hw_link.pbits[0] >> 30) & 1); }));
    EXPECT_TRUE(waitFor([&] { return soc()->stats.intr_link_stat_count > interrupts; }));
    linkUp(30);
    ASSERT_TRUE(waitFor([&] { return reportsOf("A", 30) == settled + " 0 1"; }));
    EXPECT_TRUE(waitFor([] { return (lc()->hw_link.pbits[0] >> 30) & 1; }));
    EXPECT_EQ(linkBitmap() >> 30 & 1, 1u);
}

TEST_F(LinkscanTest, AnInterruptWithTheStoredStateWakesNothing) {
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_HW), 0);
    lc()->hw_link = pbmp_t{};           // the chip's bits for the hardware port: down
    (void)sal_sem_take(lc()->sema, 0);  // the mode set's wake-up
    _dsw_linkscan_hw_interrupt(0);
    EXPECT_EQ(lc()->hw_change, 0);
    EXPECT_NE(sal_sem_take(lc()->sema, 0), 0);
    lc()->hw_link = ports({30});
    _dsw_linkscan_hw_interrupt(0);
    EXPECT_EQ(lc()->hw_change, 1);
    EXPECT_EQ(lc()->hw_link.pbits[0], 0u);
    EXPECT_EQ(sal_sem_take(lc()->sema, 0), 0);
}

TEST_F(LinkscanTest, ForcingReportsWithoutThePortModuleAndReleaseReadsAgain) {
    linkUp(30);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 31, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    ASSERT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1"; }));
    const struct {
        int port, forced;
        const char *forcedReports, *releasedReports;
    } cases[] = {{31, 1, "1", "1 0"}, {30, 0, "0", "0 1"}};
    for (const auto &c : cases) {
        {
            std::lock_guard<std::mutex> g(lstest::seen().m);
            lstest::seen().reports.clear();
            lstest::seen().updates.clear();
        }
        int link = -1;
        ASSERT_EQ(_dsw_link_force(0, c.port, 1, c.forced), 0);
        EXPECT_EQ(_dsw_link_get(0, c.port, &link), 0);
        EXPECT_EQ(link, c.forced);
        EXPECT_EQ(reportsOf("A", c.port), c.forcedReports) << c.port;
        EXPECT_EQ(linkBitmap() >> c.port & 1, uint64_t(c.forced)) << c.port;
        {
            std::lock_guard<std::mutex> g(lstest::seen().m);
            EXPECT_TRUE(lstest::seen().updates.empty()) << c.port;
        }
        ASSERT_EQ(_dsw_link_force(0, c.port, 0, 0), 0);
        const std::string want = c.releasedReports;
        ASSERT_TRUE(waitFor([&] { return reportsOf("A", c.port) == want; })) << c.port;
    }
    EXPECT_EQ(_dsw_link_force(0, 0, 1, 1), -18);
    EXPECT_EQ(_dsw_link_force(1, 30, 1, 1), -17);
}

int failingReads = 0;
int failingReader(int, int, int *link) {
    ++failingReads;
    *link = 0;
    return -4;
}
int unavailableReader(int, int, int *) {
    return -16;
}

TEST_F(LinkscanTest, ErrorRuleTakesAFailingPortOutAndBack) {
    cfg.set("dsw_linkscan_errdelay", "300000");
    struct Case {
        const char *name;
        const char *maxerr;
        std::function<void()> fault;
        bool removed;
    };
    const Case cases[] = {
        {"reader -4", "5", [] { ASSERT_EQ(dsw_linkscan_port_register(0, 31, failingReader), 0); },
         true},
        {"miim-hang", "5",
         [] { ASSERT_EQ(board::controlExecute("chip-fault miim-hang 5"), "miim-hang 5"); }, true},
        {"maxerr 0", "0", [] { ASSERT_EQ(dsw_linkscan_port_register(0, 31, failingReader), 0); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cfg.set("dsw_linkscan_maxerr", c.maxerr);
        soctest::clearMessages();
        failingReads = 0;
        const int port = std::string(c.name) == "miim-hang" ? 30 : 31;
        const char *name = port == 30 ? "ge29" : "ge30";
        ASSERT_EQ(dsw_linkscan_mode_set(0, port, DSW_LINKSCAN_MODE_SW), 0);
        c.fault();
        ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
        const std::string removed =
            std::string("Port ") + name + ": temporarily removed from linkscan\n";
        const std::string failed =
            std::string("Port ") + name + ": Failed to recover link status: ";
        if (c.removed) {
            ASSERT_TRUE(waitFor([&] { return logged(removed); }));
            EXPECT_EQ(soctest::countOf(soctest::messagesOf(~0u), failed), 5);
            ASSERT_TRUE(
                waitFor([&] { return logged(std::string("Port ") + name + ": restored\n"); }));
        } else {
            ASSERT_TRUE(waitFor([] { return failingReads >= 12; }));
            EXPECT_FALSE(logged(removed));
        }
        ASSERT_EQ(dsw_linkscan_enable_set(0, 0), 0);
        ASSERT_EQ(dsw_linkscan_mode_set(0, port, DSW_LINKSCAN_MODE_NONE), 0);
        ASSERT_EQ(dsw_linkscan_port_unregister(0, 31, unavailableReader), 0);
        EXPECT_EQ(lc()->port_link_f[31], nullptr);
        board::controlExecute("chip-fault clear");
    }
}

TEST_F(LinkscanTest, AReaderAnsweringUnavailableReadsThePhy) {
    linkUp(30);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
    ASSERT_EQ(dsw_linkscan_port_register(0, 30, unavailableReader), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    EXPECT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1"; }));
}

TEST_F(LinkscanTest, AFailedUpdateIsReportedOnceAndTheStateKept) {
    // Update passes of the caller alone (the thread stays stopped). A step that fails once the
    // change is known (forwarding, the port module) is reported once and counted; the change is
    // kept, so the passes after it see none and the callbacks never hear of it, whether the fault
    // goes (the NACK, one failed update) or stays (a PHY gone: every update fails).
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    auto phyLink = [](int want) {
        return waitFor([want] {
            int link = -1;
            return soc_phyctrl_link_get(0, 30, &link) == 0 && link == want;
        });
    };
    auto pass = [] { ASSERT_EQ(dsw_linkscan_update(0, ports({30})), 0); };
    linkUp(30);
    ASSERT_TRUE(phyLink(1));
    pass();  // the request of the init: down
    pass();
    ASSERT_EQ(reportsOf("A", 30), "0 1");
    const struct {
        const char *name;
        int to;  // the link the failing pass finds
        std::function<void()> fault;
        const char *message;
    } cases[] = {
        {"S-channel NACK", 0, [] { board::controlExecute("chip-fault schan-nack 1"); },
         "Port ge29: soc_link_fwd_set failed: "},
        {"one port update", 1, [] { lstest::seen().updateFailures = 1; },
         "Port ge29: dsw_port_update failed: "},
        {"every port update", 0, [] { lstest::seen().updateFailures = 1 << 30; },
         "Port ge29: dsw_port_update failed: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto linkTo = [&](int to) {
            if (to) {
                linkUp(30);
            } else {
                linkDown(30);
            }
            ASSERT_TRUE(phyLink(to));
        };
        linkTo(1 - c.to);
        pass();  // from the other state, reported without a fault
        linkTo(c.to);
        const std::string before = reportsOf("A", 30);
        {
            std::lock_guard<std::mutex> g(lstest::seen().m);
            c.fault();
        }
        soctest::clearMessages();
        for (int i = 0; i < 8; ++i) pass();  // past the error rule's limit of 5
        const std::string log = soctest::messagesOf(~0u);
        EXPECT_EQ(soctest::countOf(log, c.message), 1);
        EXPECT_EQ(soctest::countOf(log, "temporarily removed from linkscan"), 0);
        EXPECT_EQ(reportsOf("A", 30), before);
        EXPECT_EQ(SOC_PERSIST(0)->lc_pbm_link.pbits[0] >> 30 & 1, uint32_t(c.to));
        EXPECT_EQ(lc()->error[30].count, 0);  // each pass without a failure took one off
        {
            std::lock_guard<std::mutex> g(lstest::seen().m);
            lstest::seen().updateFailures = 0;
        }
        // The next change is reported as usual.
        linkTo(1 - c.to);
        pass();
        EXPECT_EQ(reportsOf("A", 30), before + " " + std::to_string(1 - c.to));
        EXPECT_EQ(linkBitmap() >> 30 & 1, uint64_t(1 - c.to));
    }
}

std::atomic<int> belowTurns{0};
std::atomic<bool> belowStop{false}, belowEnded{false};

TEST_F(LinkscanTest, ARequestOnAFailingPortLeavesTheLowerTasksRunning) {
    // A port whose update keeps failing (a PHY gone) while a link change is asked for it: the
    // thread retries at its interval and under the error rule, and a task below its priority
    // still gets the CPU. The test watches from above the thread's priority.
    cfg.set("dsw_linkscan_errdelay", "200000");
    linkUp(30);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    ASSERT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1"; }));
    belowTurns = 0;
    belowStop = belowEnded = false;
    ASSERT_NE(qeltest::spawn("tBelow", 60,
                             [] {
                                 while (!belowStop) {
                                     ++belowTurns;
                                     taskDelay(1);
                                 }
                                 belowEnded = true;
                             }),
              TASK_ID(ERROR));
    ASSERT_EQ(taskPrioritySet(taskIdSelf(), 40), OK);
    {
        std::lock_guard<std::mutex> g(lstest::seen().m);
        lstest::seen().updateFailures = 1 << 30;
    }
    ASSERT_EQ(dsw_link_change(0, ports({30})), 0);
    sal_usleep(50000);
    const int before = belowTurns;
    sal_usleep(1000000);
    EXPECT_GT(belowTurns - before, 10);
    // The request's down-report and the up that follows it: each failed once, then kept.
    EXPECT_LE(soctest::countOf(soctest::messagesOf(~0u), "Port ge29: dsw_port_update failed: "), 2);
    EXPECT_FALSE(logged("Port ge29: temporarily removed from linkscan\n"));
    {
        std::lock_guard<std::mutex> g(lstest::seen().m);
        lstest::seen().updateFailures = 0;
    }
    ASSERT_EQ(taskPrioritySet(taskIdSelf(), qeltest::kTestTaskPriority), OK);
    // A request once the fault is gone: down, then read up again.
    ASSERT_EQ(dsw_link_change(0, ports({30})), 0);
    EXPECT_TRUE(waitFor([] { return reportsOf("A", 30) == "0 1 0 1"; }, 20000000))
        << reportsOf("A", 30);
    belowStop = true;
    EXPECT_TRUE(waitFor([] { return belowEnded.load(); }));
}

TEST_F(LinkscanTest, RecordOperationsAndTheirChecks) {
    // Modes: front ports only; mode 0 enables the port; an unknown mode leaves it unscanned.
    EXPECT_EQ(dsw_linkscan_mode_set(0, 0, 1), -4);
    EXPECT_EQ(dsw_linkscan_mode_set(0, 54, 1), -4);
    EXPECT_EQ(dsw_linkscan_mode_set(0, 30, 3), -4);
    int mode = -1;
    EXPECT_EQ(dsw_linkscan_mode_get(0, 30, &mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(dsw_linkscan_mode_get(0, 54, &mode), -18);
    ASSERT_EQ(dsw_linkscan_mode_set_pbm(0, ports({30, 31}), DSW_LINKSCAN_MODE_NONE), 0);
    {
        std::lock_guard<std::mutex> g(lstest::seen().m);
        EXPECT_EQ(lstest::seen().enabled, (std::vector<int>{30, 31}));
    }
    // Unregistering an unknown callback; the dump lists units 0 to 2.
    EXPECT_EQ(dsw_linkscan_unregister(0, lstest::callbackB), -7);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackB), 0);
    EXPECT_EQ(dsw_linkscan_unregister(0, lstest::callbackB), 0);
    EXPECT_EQ(dsw_linkscan_port_register(0, 0, failingReader), -18);
    soctest::clearMessages();
    EXPECT_EQ(dsw_linkscan_dump(0), 0);
    std::string dump;
    for (const soctest::Message &m : soctest::messages()) dump += m.text;
    EXPECT_NE(dump.find("DSW linkscan callbacks for unit 0\n"), std::string::npos);
    EXPECT_NE(dump.find("DSW linkscan not initialized for unit 2\n"), std::string::npos);

    // Not scanned, stopped: link wait and the port module's link query answer -12.
    pbmp_t wait = ports({30});
    EXPECT_EQ(dsw_link_wait(0, &wait, 1000), -12);
    int link = -1;
    EXPECT_EQ(_dsw_link_get(0, 30, &link), -12);
    EXPECT_EQ(dsw_linkscan_enable_port_get(0, 0), -18);
    // Waiting for a port that stays down times out with the bitmap reduced to the up ports.
    linkUp(30);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 31, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    wait = ports({30, 31});
    EXPECT_EQ(dsw_link_wait(0, &wait, 500000), -9);
    EXPECT_EQ(wait.pbits[0], 1u << 30);
    wait = ports({30});
    EXPECT_EQ(dsw_link_wait(0, &wait, 500000), 0);

    // Without a record: an empty link wait -17; detach twice is fine.
    ASSERT_EQ(dsw_linkscan_detach(0), 0);
    EXPECT_EQ(dsw_linkscan_detach(0), 0);
    pbmp_t none = {};
    EXPECT_EQ(dsw_link_wait(0, &none, 1000), -17);
    EXPECT_EQ(dsw_linkscan_mode_set(0, 30, 1), -17);
    EXPECT_EQ(dsw_linkscan_register(0, lstest::callbackA), -17);
}

TEST_F(LinkscanTest, EntryPointsCheckTheUnitThenThePortThenTheRecord) {
    // Each entry point on a unit out of range, then, without a record, at a front port (30) and
    // at one that is not (0).
    ASSERT_EQ(dsw_linkscan_detach(0), 0);
    const struct {
        const char *name;
        std::function<int(int unit, int port)> call;
        int outOfRange, front, notFront;
    } cases[] = {
        {"enable_set start", [](int u, int) { return dsw_esw_linkscan_enable_set(u, 10000); }, -3,
         -17, -17},
        {"enable_set stop", [](int u, int) { return dsw_esw_linkscan_enable_set(u, 0); }, -3, 0, 0},
        {"enable_get",
         [](int u, int) {
             int us = 0;
             return dsw_esw_linkscan_enable_get(u, &us);
         },
         -3, -17, -17},
        {"enable_port_get", [](int u, int p) { return dsw_esw_linkscan_enable_port_get(u, p); }, -3,
         -12, -18},
        {"mode_set", [](int u, int p) { return dsw_esw_linkscan_mode_set(u, p, 1); }, -3, -17, -17},
        {"mode_set_pbm",
         [](int u, int p) { return dsw_esw_linkscan_mode_set_pbm(u, ports({p}), 1); }, -3, -17,
         -17},
        {"mode_get",
         [](int u, int p) {
             int mode = 0;
             return dsw_esw_linkscan_mode_get(u, p, &mode);
         },
         -3, -17, -17},
        {"register", [](int u, int) { return dsw_esw_linkscan_register(u, lstest::callbackA); }, -3,
         -17, -17},
        {"unregister", [](int u, int) { return dsw_esw_linkscan_unregister(u, lstest::callbackA); },
         -3, -17, -17},
        {"port_register",
         [](int u, int p) { return dsw_esw_linkscan_port_register(u, p, failingReader); }, -3, -17,
         -18},
        {"port_unregister",
         [](int u, int p) { return dsw_esw_linkscan_port_unregister(u, p, failingReader); }, -3,
         -17, -18},
        {"update", [](int u, int p) { return dsw_esw_linkscan_update(u, ports({p})); }, -3, -17,
         -17},
        {"link_change", [](int u, int p) { return dsw_esw_link_change(u, ports({p})); }, -3, -17,
         -17},
        {"link_wait",
         [](int u, int p) {
             pbmp_t wait = ports({p});
             return dsw_esw_link_wait(u, &wait, 1000);
         },
         -3, -12, -18},
        {"detach", [](int u, int) { return dsw_esw_linkscan_detach(u); }, -3, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(DSW_LINKSCAN_UNITS, 30), c.outOfRange);
        EXPECT_EQ(c.call(-1, 30), c.outOfRange);
        EXPECT_EQ(c.call(0, 30), c.front);
        EXPECT_EQ(c.call(0, 0), c.notFront);
    }
    EXPECT_EQ(link_control[0], nullptr);
}

TEST_F(LinkscanTest, SgmiiAutonegPortsStayPolledInHardwareScan) {
    // Port 33 asks for SGMII autonegotiation and its interface (the stand-in's) is SGMII.
    cfg.set("phy_sgmii_autoneg_ge32", "1");
    const uint32_t intSel = soc_reg_addr(0, CMIC_MIIM_INT_SEL_MAP_HIr, REG_ANY_PORT, 0);
    soc_cmic_write(0, intSel, 0);
    ASSERT_EQ(dsw_linkscan_init(0), 0);
    EXPECT_EQ(lc()->pbm_sgmii_autoneg.pbits[1], 1u << 1);
    EXPECT_EQ(lc()->pbm_sgmii_autoneg.pbits[0], 0u);
    EXPECT_EQ(soc_cmic_read(0, intSel) & (1u << 1), 1u << 1);
    ASSERT_EQ(dsw_linkscan_mode_set(0, 33, DSW_LINKSCAN_MODE_HW), 0);
    EXPECT_EQ(lc()->pbm_sw.pbits[1], 1u << 1);
    EXPECT_EQ(lc()->pbm_hw.pbits[1], 1u << 1);
    int mode = -1;
    EXPECT_EQ(dsw_linkscan_mode_get(0, 33, &mode), 0);
    EXPECT_EQ(mode, DSW_LINKSCAN_MODE_HW);
    // Ports that are not the chip's are passed over by an update.
    EXPECT_EQ(dsw_linkscan_update(0, ports({54, 60})), 0);
}

TEST_F(LinkscanTest, ReinitialisationKeepsTheCallbacks) {
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackA), 0);
    ASSERT_EQ(dsw_linkscan_register(0, lstest::callbackB), 0);
    ASSERT_EQ(dsw_linkscan_init(0), 0);
    ASSERT_NE(lc()->handlers, nullptr);
    EXPECT_EQ(lc()->handlers->fn, lstest::callbackB);
    ASSERT_NE(lc()->handlers->next, nullptr);
    EXPECT_EQ(lc()->handlers->next->fn, lstest::callbackA);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    EXPECT_TRUE(waitFor([] { return reported("A 6 0") && reported("B 6 0"); }));
}

}  // namespace
