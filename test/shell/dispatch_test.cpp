// DISPatch on unit 0 attached as "esw": the unit list, attach and find with their range checks,
// the timing loops with a count of 0, the filter exercise on a chip without filters, the
// registrations and what their callbacks print, and a station learned with the L2 module up.
#include <gtest/gtest.h>

#include <string>

#include "dsw/control.h"
#include "dsw/family.h"
#include "dsw/l2/l2.h"
#include "sal/appl/config.h"
#include "soc/l2x.h"
#include "test/dsw/dsw_fixture.h"
#include "shell/parse.h"
#include "test/shell/rx_unit.h"
#include "test/shell/handler_run.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"

cmd_result_t cmd_dispatch(int unit, args_t *a);
void cmd_dispatch_link_notify(int unit, int port, dsw_port_info_t *info);
void cmd_dispatch_l2_notify(int unit, dsw_l2_addr_t *l2addr, int insert, void *user_data);
// No length is passed for values, so the caller must supply an array large enough for everything
// the function writes.
int custom_stat_get(int unit, int port, int sync, uint64_t *values);

namespace {

// Tests drive the handler directly with a full command line, so the result code and the console
// text can be checked apart from each other.
class Dispatch : public shelltest::RxUnit {
  protected:
    // out stays null where a test judges a command by its result code alone.
    int run(const std::string &line, std::string *out = nullptr) {
        return shelltest::runHandler(cmd_dispatch, line, out);
    }
};

// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(Dispatch, ShowAttachFind) {
    std::string out;
    ASSERT_EQ(run("dispatch show", &out), CMD_OK);
    // rfind with position 0 can match only at the start, which makes it a prefix test; the chip
    // name after it may vary.
    EXPECT_EQ(out.rfind("unit 0: dispatch esw, - unit 0 chip ", 0), 0u) << out;
    // One line feed means one listed unit. The attach below relies on that, since it expects the
    // next free unit to be 1.
    EXPECT_EQ(count(out, "\n"), 1);
    ASSERT_EQ(run("dispatch", &out), CMD_OK);  // "show" by default
    // Unit -1 leaves the choice of number to the command, which reports the unit it picked.
    ASSERT_EQ(run("dispatch attach -1 esw 0", &out), CMD_OK) << out;
    ASSERT_EQ(out, "[unit 1 attached]\n");
    ASSERT_EQ(run("dispatch find esw 0", &out), CMD_OK);
    EXPECT_EQ(out, "[unit 0 found]\n");
    // Unit 1 is given back here, so that the tests that follow again find unit 0 alone.
    ASSERT_EQ(run("dispatch detach 1", &out), CMD_OK);
    EXPECT_EQ(run("dispatch attach 128 esw 0", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: dispatch attach: unit 128 out of range\n");
    EXPECT_EQ(run("dispatch attach 3", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: dispatch attach: dispatch type missing\n");
    // Words are taken in the order unit, type, dispatch unit, and the message names the first one
    // that is absent.
    EXPECT_EQ(run("dispatch attach 3 esw", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: dispatch attach: dispatch unit missing\n");
    EXPECT_EQ(run("dispatch detach", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: dispatch detach: unit missing\n");
    EXPECT_EQ(run("dispatch find esw 9", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: dispatch find: Entry not found\n");
    // Subcommands cut short before a required word, and an unknown subcommand, all answer with the
    // usage code instead of an error text.
    for (const char *w : {"attreg", "attunreg 0", "cparse key", "bogus"})
        EXPECT_EQ(run(std::string("dispatch ") + w), CMD_USAGE) << w;
}

TEST_F(Dispatch, LoopsWithoutCallsAndFilters) {
    std::string out;
    // With a count of 0 the average has no calls to divide by, so the expected text is a plain 0
    // for the time per call.
    ASSERT_EQ(run("dispatch vtime 0 0 10", &out), CMD_OK);
    EXPECT_NE(out.find("0 api calls in "), std::string::npos) << out;
    EXPECT_NE(out.find(" usec (0 usec/call)\n"), std::string::npos) << out;
    ASSERT_EQ(run("dispatch stattime 0 0 1", &out), CMD_OK);
    EXPECT_NE(out.find("(0 usec/call)"), std::string::npos) << out;
    ASSERT_EQ(run("dispatch vtime 3 0 10", &out), CMD_OK);
    EXPECT_EQ(out.rfind("3 api calls in ", 0), 0u) << out;

    // The exercise carries on after a failed creation: 64 attempts, numbered 0 to 63, each leave
    // an error line. The summary then has 0 filters to average over and must still print 0
    // usec/call.
    EXPECT_EQ(run("dispatch ftest 0", &out), CMD_FAIL);
    EXPECT_EQ(count(out, "ERROR: filter_create("), 64) << out;
    EXPECT_NE(out.find("ERROR: filter_create(63): Feature unavailable\n"), std::string::npos);
    EXPECT_NE(out.find("0 port filters in "), std::string::npos);
    EXPECT_NE(out.find("(0 usec/call)"), std::string::npos);

    ASSERT_EQ(run("dispatch ftest3setup 0"), CMD_OK);
    // The setup step succeeds without filters; it is the run after it that reports both the filter
    // and the port setting as unavailable.
    EXPECT_EQ(run("dispatch ftest3 0", &out), CMD_FAIL);
    EXPECT_NE(out.find("ERROR: filter_create(0): Feature unavailable\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR: custom_port_set(0,0): Feature unavailable\n"), std::string::npos);
}

TEST_F(Dispatch, CustomStatisticsThroughTheHook) {
    // A registration outlives the unit's detach: none from an earlier run, and none left after.
    ASSERT_EQ(dsw_custom_unregister(0), 0);
    std::string out;
    EXPECT_EQ(run("dispatch custom_stattime 1 0 1", &out), CMD_FAIL);  // nothing registered yet
    ASSERT_EQ(run("dispatch custom_reg 0"), CMD_OK);
    ASSERT_EQ(run("dispatch custom_stattime 10 0 1", &out), CMD_OK) << out;
    EXPECT_EQ(out.rfind("10 api calls in ", 0), 0u) << out;
    uint64_t values[104] = {};
    uint64_t direct = 0;
    // Slot 0 of the hook's array is compared with a direct read of statistic 0 on the same port 1.
    // The two agree only while that counter stands still between the calls.
    ASSERT_EQ(custom_stat_get(0, 1, 0, values), 0);
    ASSERT_EQ(dsw_stat_get(0, 1, 0, &direct), 0);
    EXPECT_EQ(values[0], direct);
    EXPECT_EQ(dsw_custom_unregister(0), 0);
}

TEST_F(Dispatch, RegistrationsAndCallbacks) {
    std::string out;
    // Link scanning is brought up just for the link registration and taken down again straight
    // after it.
    ASSERT_EQ(dsw_linkscan_init(0), 0);
    ASSERT_EQ(run("dispatch linkreg 0", &out), CMD_OK) << out;
    ASSERT_EQ(run("dispatch linkunreg 0"), CMD_OK);
    dsw_linkscan_detach(0);
    // The L2 module may be up or not (as other suites leave it): a failure is reported.
    if (run("dispatch l2reg 0", &out) == CMD_OK) {
        EXPECT_EQ(out, "");
        EXPECT_EQ(run("dispatch l2unreg 0"), CMD_OK);
    } else {
        EXPECT_EQ(out, "ERROR: dispatch l2reg: Feature not initialized\n");
    }
    // The callbacks are called by hand from here on, so the text depends on nothing but the
    // structures filled in below.
    qeltest::CaptureStdout cap;
    dsw_port_info_t info{};
    info.linkstatus = 1;
    info.speed = 1000;
    info.duplex = 1;
    cmd_dispatch_link_notify(0, 5, &info);
    // Speed and duplex keep their values, yet the expected "link down" line shows neither.
    info.linkstatus = 0;
    cmd_dispatch_link_notify(0, 5, &info);
    dsw_l2_addr_t l2{};
    // Bytes print in hex without leading zeros: 0x02 becomes 2 and 0x0a becomes a, giving
    // 2:0:0:0:0:a.
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x0a};
    std::memcpy(l2.mac, mac, 6);
    l2.vid = 1;
    l2.port = 5;
    cmd_dispatch_l2_notify(0, &l2, 1, nullptr);
    EXPECT_EQ(cap.text(),
              " port 0.5 link up 1000Mb/s FD\n port 0.5 link down\n"
              " unit 0 l2 insert 2:0:0:0:0:a modport 0.5 vlan 1\n");
    EXPECT_EQ(run("dispatch maxframe 0", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: dispatch maxframe: port missing\n");
    EXPECT_EQ(run("dispatch pause_addr 0 5 nonsense", &out), CMD_FAIL);
    EXPECT_EQ(out, "ERROR: dispatch pause_addr: illegal mac-addr\n");
}

// Unit 0 with its modules up (the L2 module's message thread polling every 20 ms) and port 6
// forwarding, a peer at its far end.
class DispatchL2 : public shelltest::WithUnitDevice<dswtest::DswTest> {
  protected:
    // The polling interval is set before dsw_init so that the L2 thread starts with it; 20000
    // microseconds are the 20 ms named above.
    void SetUp() override {
        DswTest::SetUp();
        sal_config_set("l2xmsg_thread_usec", "20000");
        ASSERT_EQ(dsw_init(0), 0);
        soctest::openLinkGate();
        ASSERT_TRUE(switchstart::forwardPorts({6}));
        board::setFarEnd(6, board::FarEnd::peer);
    }
    // The callback goes first, then the learned entries, then the thread, and the base class takes
    // the unit down last.
    void TearDown() override {
        shelltest::runHandler(cmd_dispatch, "dispatch l2unreg 0");
        // The driver pointer is null when the set-up stopped before a unit was attached, and then
        // there is no table to clear.
        if (mdsw_driver[0] != nullptr) dsw_esw_l2_clear(0);
        soc_l2x_stop(0);
        sal_config_set("l2xmsg_thread_usec", nullptr);
        DswTest::TearDown();
    }
};

TEST_F(DispatchL2, L2regReportsALearnedStation) {
    NEED_SCAPY();
    std::string out;
    ASSERT_EQ(shelltest::runHandler(cmd_dispatch, "dispatch l2reg 0", &out), CMD_OK) << out;
    EXPECT_EQ(out, "");
    {
        // The L2 module's thread prints the report.
        qeltest::CaptureStdout cap;
        // The report comes from another task, whose output has to be steered into this capture.
        // Being declared after cap, this object is destroyed before it.
        shelltest::TasksWriteHere here;
        rxtest::send(rxtest::frame("untagged"), 6);  // from 02:00:00:00:00:05
        // Waiting for the line feed rather than for some text keeps a half-printed report from
        // being compared.
        EXPECT_TRUE(qeltest::waitFor([&] { return cap.text().find('\n') != std::string::npos; }));
        out = cap.text();
    }
    EXPECT_EQ(out, " unit 0 l2 insert 2:0:0:0:0:5 modport 0.6 vlan 1\n");
}

}  // namespace
