// The CFM failover: the CFMFailover command on this board (no line module, no egress masks), and
// the egress masks a line-module board's attach and link callback write, on the test chip that
// has ING_EGRMSKBMAP.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "bsp/sysLib.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "shell/cfm/cfm.h"
#include "shell/commands.h"
#include "test/shell/handler_run.h"
#include "test/shell/port_fixture.h"
#include "test/soc/xport/testchip.h"

namespace {

// The feature as after a restart, and the board as it is (no line module) after each test.
void cfmFresh() {
    cfm_hattached = 0;
    cx4_flag = 0;
    sysIsLMTest = 0;
}

class ShellCfmCmd : public porttest::ShellPortCmd {
  protected:
    void SetUp() override {
        ShellPortCmd::SetUp();
        cfmFresh();
    }
    void TearDown() override {
        dsw_cfm_failover_detach(0);
        cfmFresh();
        ShellPortCmd::TearDown();
    }
};

TEST_F(ShellCfmCmd, ThisBoardOnlyMarksTheFeature) {
    std::string out;
    ASSERT_EQ(run("CFMFailover enable", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(cfm_hattached, 1);
    EXPECT_EQ(core_.find("fabric_setup"), std::string::npos) << core_;
    EXPECT_EQ(core_.find("Registered Handler"), std::string::npos) << core_;
    // Nothing was registered: the detach's unregister finds no callback.
    EXPECT_EQ(dsw_cfm_failover_detach(0), -7);
    ASSERT_EQ(run("CFMFailover enable"), CMD_OK);
    ASSERT_EQ(run("CFMFailover disable"), CMD_OK);
    EXPECT_EQ(cfm_hattached, 0);

    // Words are compared case-sensitively; anything but enable or disable prints the line.
    for (const char *line : {"CFMFailover Enable", "CFMFailover", "CFMFailover DISABLE"}) {
        ASSERT_EQ(run(line, &out), CMD_OK) << line;
        EXPECT_EQ(out, "cfmfailover [enable/disable] \n") << line;
    }
    EXPECT_EQ(cfm_hattached, 0);
    EXPECT_EQ(cx4_flag, 0);
    ASSERT_EQ(run("CFMFailover cx4", &out), CMD_OK);
    EXPECT_EQ(out, "cfmfailover [enable/disable] \n");
    EXPECT_EQ(cx4_flag, 1);
    ASSERT_EQ(run("CFMFailover Cx4"), CMD_OK);
    EXPECT_EQ(cx4_flag, 1);  // chosen until a restart
}

// A line-module board on this chip, which lacks the masks: the setup traces and writes nothing,
// and no assertion restarts the board; the callback is registered.
TEST_F(ShellCfmCmd, LineModuleOnThisChipWritesNothing) {
    shelltest::ScopedAssertHook hook;
    sysIsLMTest = 1;
    ASSERT_EQ(run("CFMFailover enable"), CMD_OK);
    EXPECT_TRUE(shelltest::asserts().empty());
    EXPECT_NE(core_.find("dsw_fabric_setup: unit=0 port="), std::string::npos) << core_;
    EXPECT_NE(core_.find("dsw_cfm_failover_attach: unit = 0 Registered Handler for CFM failover\n"),
              std::string::npos)
        << core_;
    EXPECT_EQ(cfm_hattached, 1);
    EXPECT_EQ(dsw_cfm_failover_detach(0), 0);
    EXPECT_EQ(cfm_hattached, 0);
}

// The uplinks' link as the fake port module reports it, and the callbacks registered.
std::map<int, int> uplinks;
int link_rv = 0;
int registered = 0;

int fakeLinkStatus(int, int port, int *up) {
    *up = uplinks.count(port) ? uplinks[port] : 0;
    return link_rv;
}
int fakeRegister(int, dsw_linkscan_handler_t f) {
    if (f == dsw_cfm_fail_over) registered++;
    return 0;
}
int fakeUnregister(int, dsw_linkscan_handler_t f) {
    if (f != dsw_cfm_fail_over || registered == 0) return -7;
    registered--;
    return 0;
}

class CfmMasks : public xporttest::TestChip {
  protected:
    // Unit 0's device as the shell's suites make it, also after a suite that started the device
    // manager over.
    static void SetUpTestSuite() {
        TestChip::SetUpTestSuite();
        soctest::deviceUp();
    }
    void SetUp() override {
        TestChip::SetUp();
        cfmFresh();
        sysIsLMTest = 1;
        uplinks.clear();
        link_rv = 0;
        registered = 0;
        dispatch_ = dsw_esw_dispatch;
        dispatch_.port_link_status_get = fakeLinkStatus;
        dispatch_.linkscan_register = fakeRegister;
        dispatch_.linkscan_unregister = fakeUnregister;
        control_.dispatch = &dispatch_;
        saved_ = dsw_control[0];
        dsw_control[0] = &control_;
    }
    void TearDown() override {
        dsw_control[0] = saved_;
        cfmFresh();
        TestChip::TearDown();
    }
    // The ports whose mask the step writes, as "port:value" words in the order of the ports.
    static std::string masksWritten(const std::function<void()> &step) {
        constexpr uint64_t kUntouched = 0xdead;
        for (int p : {1, 3, 4, 5, 6, 8}) {
            EXPECT_TRUE(chip::switchChip().xport().setValue("ING_EGRMSKBMAP", p, kUntouched));
        }
        step();
        std::string out;
        for (int p : {1, 3, 4, 5, 6, 8}) {
            uint64_t v = 0;
            EXPECT_TRUE(chip::switchChip().xport().value("ING_EGRMSKBMAP", p, &v));
            if (v == kUntouched) continue;
            out += (out.empty() ? "" : " ") + std::to_string(p) + ":" + std::to_string(v);
        }
        return out;
    }
    static void linkChange(int port, int up) {
        uplinks[port] = up;
        dsw_port_info_t info{};
        info.linkstatus = up;
        dsw_cfm_fail_over(0, port, &info);
    }
    static int command(const std::string &line) {
        return shelltest::runHandler(if_cfm_failover, line);
    }
    dsw_dispatch_t dispatch_{};
    dsw_control_t control_{};
    dsw_control_t *saved_ = nullptr;
};

TEST_F(CfmMasks, StandardLayoutFollowsTheUplinks) {
    uplinks = {{6, 1}, {3, 1}};
    EXPECT_EQ(masksWritten([] { ASSERT_EQ(command("CFMFailover enable"), CMD_OK); }),
              "1:266 8:322");
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(cfm_hattached, 1);
    struct Step {
        int port, up;
        const char *written;
    };
    const Step steps[] = {
        {6, 0, "1:266 8:266"},              // slot 1 down: both to slot 2
        {6, 1, "1:266 8:322"},              // back: each to its own
        {3, 0, "1:322 8:322"},              // slot 2 down: both to slot 1
        {3, 1, "1:266 8:322"}, {7, 0, ""},  // no uplink: only the trace
    };
    for (const Step &s : steps) {
        soctest::clearMessages();
        EXPECT_EQ(masksWritten([&] { linkChange(s.port, s.up); }), s.written) << s.port << s.up;
        std::string trace;
        for (const auto &m : soctest::messages()) trace += m.text;
        EXPECT_NE(trace.find("dsw_cfm_fail_over: unit = 0 port = " + std::to_string(s.port) +
                             " Link = " + (s.up ? "Up" : "Down") + "\n"),
                  std::string::npos)
            << trace;
    }
    // Up again with the other uplink down: that port alone.
    uplinks[3] = 0;
    EXPECT_EQ(masksWritten([] { linkChange(6, 1); }), "1:322 8:322");
    // enable again: detached and attached, the masks for the links as they are.
    EXPECT_EQ(masksWritten([] { ASSERT_EQ(command("CFMFailover enable"), CMD_OK); }),
              "1:322 8:322");
    EXPECT_EQ(registered, 1);
    ASSERT_EQ(command("CFMFailover disable"), CMD_OK);
    EXPECT_EQ(registered, 0);
    EXPECT_EQ(cfm_hattached, 0);
}

TEST_F(CfmMasks, Cx4LayoutAndAttachFallbacks) {
    uplinks = {{5, 1}, {4, 1}};
    EXPECT_EQ(masksWritten([] { ASSERT_EQ(command("CFMFailover cx4 enable"), CMD_OK); }),
              "3:16 4:8 5:64 6:32");
    EXPECT_EQ(masksWritten([] { linkChange(5, 0); }), "3:16 4:72 5:72 6:16");
    uplinks[5] = 1;
    EXPECT_EQ(masksWritten([] { linkChange(4, 0); }), "3:32 4:72 5:72 6:32");
    EXPECT_EQ(masksWritten([] { linkChange(6, 0); }), "");
    // Slot 1 without link: slot 2 alone; a query that fails: slot 1 alone.
    uplinks = {{5, 0}, {4, 1}};
    EXPECT_EQ(masksWritten([] { ASSERT_EQ(command("CFMFailover enable"), CMD_OK); }),
              "3:16 4:72 5:72 6:16");
    link_rv = -17;
    EXPECT_EQ(masksWritten([] { ASSERT_EQ(command("CFMFailover enable"), CMD_OK); }),
              "3:32 4:72 5:72 6:32");
    // Another unit is never attached.
    EXPECT_EQ(masksWritten([] { dsw_cfm_failover_attach(1); }), "");
}

}  // namespace
