// The pair-link task over the chip model, at a high time scale: the port-enable gate and the
// start-up (also with the board's CPLD naming management module 2 active), link changes dropped
// before the ready message, an External port's blade partner enabled for five seconds, the pair's
// pause, control frames and back-pressure at 1000 and at 100 Mb/s, the link statistics, and a
// link timer that finds the task's own queue full.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diag/board/cpld.h"
#include "diag/core/config.h"
#include "diag/core/tasks.h"
#include "diag/ports/pairlink.h"
#include "diag/ports/portMap.h"
#include "diag/switch/cosq.h"
#include "diag/switch/portCtl.h"
#include "dsw/dispatch.h"
#include "host/board/board.h"
#include "host/board/cpld.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "test/diag/core/runner_console.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/switch_start.h"
#include "test/support/test_kernel.h"

namespace {

constexpr int kExt3 = 52, kInt3 = 35, kMgmt1 = 47, kMgmt2 = 46, kExt1 = 48;
constexpr const char *kTerm = "/pairTerm";

// The test terminal as the console of the test and of the pair-link task.
class Console : public consoletest::TermTest {
  public:
    void TestBody() override {}
    void on() { attach(runnertest::terminal(), kTerm); }
    void off() { detach("a read waited for a key nobody typed"); }
    static std::string out() {
        vx::fflush(nullptr);
        std::string o = runnertest::terminal().output();
        return o;
    }
};

// Pause (transmit * 2 + receive), control-frame passing and back-pressure of a port.
struct PairSettings {
    int pause, control;
    bool backPressure;
    bool operator==(const PairSettings &) const = default;
};
std::ostream &operator<<(std::ostream &os, const PairSettings &s) {
    return os << "{pause " << s.pause << ", control " << s.control << ", bp " << s.backPressure
              << "}";
}
PairSettings settingsOf(int port) {
    int tx = -1, rx = -1, control = -1;
    EXPECT_EQ(dsw_port_pause_get(0, port, &tx, &rx), 0);
    EXPECT_EQ(dsw_port_control_get(0, port, 14, &control), 0);
    // Back-pressure on lowers the ingress packet limit from its maximum.
    uint64_t r = 0;
    EXPECT_EQ(soc_reg_read(0, IBPPKTSETLIMITr, soc_reg_addr(0, IBPPKTSETLIMITr, port, 0), &r), 0);
    const uint32_t limit = soc_reg_field_get(0, IBPPKTSETLIMITr, uint32_t(r), PKTSETLIMITf);
    return {tx * 2 + rx, control, limit != 8191u};
}
constexpr PairSettings kFast{0, 1, false}, kSlow{3, 0, true};

class PairLinkTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        // Ten, not more: a partner's 5 s link timer is then half a second of host time, which a
        // busy host's delay between a link coming up and the test reporting it stays within.
        scale_.emplace(10.0);
        runnertest::terminal().reset();
        console_.on();
        syslog_.open();
        dsw_initialization_done_set(0);
        for (int sys = 1; sys <= maxPorts(); ++sys) portLinkChangeCounterReset(sys);
        pairlink_initialized = 0;
        PairLinkQId = nullptr;
        const int fd = ioTaskStdGet(0, 1);  // the terminal's, since console_.on()
        task_ = qeltest::spawn(
            "qel_pairlink", 248,
            [fd] {
                for (int i = 0; i < 3; ++i) ioTaskStdSet(0, i, fd);
                qel_pairlink(nullptr);
            },
            65536);
        ASSERT_NE(task_, ERROR);
        ASSERT_TRUE(qeltest::waitFor([] { return PairLinkQId != nullptr; }));
    }
    void TearDown() override {
        if (taskIdVerify(task_) == OK) taskDelete(task_);
        if (PairLinkQId != nullptr) msgQDelete(PairLinkQId);
        PairLinkQId = nullptr;
        pairlink_initialized = 0;
        syslog_.close();
        console_.off();
        scale_.reset();
        SwitchDiagTest::TearDown();
    }
    // The start-up run to its end (the ready message handled).
    static void start() {
        ASSERT_EQ(PairLinkInit(), OK);
        ASSERT_TRUE(qeltest::waitFor([] { return pairlink_initialized != 0; }, 20000));
    }
    static int enabled(int port) {
        int e = -1;
        EXPECT_EQ(dsw_port_enable_get(0, port, &e), 0) << port;
        return e;
    }
    static int sysOf(int port) {
        const diagPortRec *p = getDSWUnitPort(0, port);
        return p != nullptr ? p->sys_port : 0;
    }
    // Waits until the syslog has shown every line wanted, in order among the others.
    bool logged(const std::vector<std::string> &want, int maxTicks = 20000) {
        size_t next = 0;
        qeltest::waitFor(
            [&] {
                for (const std::string &l : syslog_.take()) {
                    seen_.push_back(l);
                    if (next < want.size() && l == want[next]) ++next;
                }
                return next == want.size();
            },
            maxTicks);
        return next == want.size();
    }
    // External 3 and SerDes 3 linked with peers (External 3's at `ext3Speed`), the start run,
    // then External 3 up, which enables SerDes 3, whose link comes up too: the pair gets `want`.
    void linkPairAndExpect(int ext3Speed, const PairSettings &want) {
        ASSERT_EQ(diag_links(0, true), 0);
        for (int p : {kExt3, kInt3}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
        if (ext3Speed != 1000) {
            const std::string cmd = "phy 52 partner forced " + std::to_string(ext3Speed) + " full";
            ASSERT_EQ(board::controlExecute(cmd), "phy 52 partner set");
            // Forced on our side as well: a partner's forced speed stops autonegotiation.
            ASSERT_EQ(dsw_port_autoneg_set(0, kExt3, 0), 0);
            ASSERT_EQ(dsw_port_speed_set(0, kExt3, ext3Speed), 0);
            ASSERT_EQ(dsw_port_duplex_set(0, kExt3, 1), 0);
        }
        ASSERT_TRUE(qeltest::waitFor(
            [&] {
                int speed = 0;
                return diagPortCheck(getDSWUnitPort(0, kExt3)) == 1 &&
                       dsw_port_speed_get(0, kExt3, &speed) == 0 && speed == ext3Speed;
            },
            20000))
            << board::controlExecute("mac 52");
        start();
        // As the start leaves them; for a slow pair the fast settings by hand, which the task
        // must undo.
        for (int p : {kExt3, kInt3}) {
            EXPECT_EQ(settingsOf(p), kSlow) << p;
            if (want == kFast) continue;
            ASSERT_EQ(dsw_port_pause_set(0, p, 0, 0), 0);
            ASSERT_EQ(dsw_port_control_set(0, p, 14, 1), 0);
            ASSERT_EQ(dsw_set_port_no_bp(0, p), 0);
            EXPECT_EQ(settingsOf(p), kFast) << p;
        }
        PortPairLinkFailureCheck(0, kExt3, 1);
        ASSERT_TRUE(logged({"**** Enabling port INT3 ****"})) << seenText();
        ASSERT_TRUE(
            qeltest::waitFor([] { return diagPortCheck(getDSWUnitPort(0, kInt3)) == 1; }, 20000));
        PortPairLinkFailureCheck(0, kInt3, 1);
        EXPECT_TRUE(qeltest::waitFor([&] {
            return settingsOf(kExt3) == want && settingsOf(kInt3) == want;
        })) << settingsOf(kExt3)
            << " " << settingsOf(kInt3);
    }
    std::string seenText() const {
        std::string s;
        for (const std::string &l : seen_) s += l + "\n";
        return s;
    }

    TASK_ID task_ = 0;
    std::vector<std::string> seen_;

  private:
    std::optional<qeltest::ScopedTimeScale> scale_;
    Console console_;
    porttest::SyslogLines syslog_;
};

TEST_F(PairLinkTest, StartOpensTheGateAndEnablesExternalAndActiveManagementPortsOnly) {
    // Before the start an enable is a disable.
    EXPECT_EQ(dsw_port_enable_set(0, kExt1, 1), 0);
    EXPECT_NE(board::controlExecute("mac 48").find("receive off"), std::string::npos);
    // A link change before the ready message is dropped.
    PortPairLinkFailureCheck(0, kExt3, 1);
    start();
    EXPECT_EQ(initialization_done, 1);
    EXPECT_EQ(portLinkChangeCounterGet(sysOf(kExt3)), 0);
    int externals = 0;
    for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        if (!p->valid || !is_port_valid(p->sys_port)) continue;
        SCOPED_TRACE(p->sys_port);
        if (p->type == DIAG_PORT_EXTN) {
            EXPECT_EQ(enabled(p->dsw_port), 1);
            ++externals;
        } else if (p->type == DIAG_PORT_SRDS) {
            EXPECT_EQ(enabled(p->dsw_port), 0);
        }
        if (p->type != DIAG_PORT_MGMT) {
            int size = 0;
            EXPECT_EQ(dsw_port_frame_max_get(0, p->dsw_port, &size), 0);
            EXPECT_EQ(size, 9216);
        }
    }
    EXPECT_GT(externals, 0);
    EXPECT_EQ(enabled(kMgmt1), 1);  // system port 15, the active module's
    EXPECT_EQ(cur_cfg->port[15].shutdown, 0u);
}

TEST_F(PairLinkTest, ManagementModuleTwoActiveEnablesSystemPortSixteen) {
    // The board's CPLD, its management-module register set as module 2 sets it.
    struct Mapped {
        board::Cpld &cpld = board::attachCpld();
        const uint8_t saved = cpld.reg(board::Cpld::kRegMM);
        ~Mapped() {
            cpld.setReg(board::Cpld::kRegMM, saved);
            diagCPLD_done();
        }
    } mapped;
    ASSERT_EQ(diagCPLD_init(), 1);
    ASSERT_EQ(board::controlExecute("cpld reg 18 10"), "0x18 = 0x10");
    ASSERT_EQ(cpldGetActiveMM(), 2);
    ASSERT_EQ(dsw_port_enable_set(0, kMgmt2, 0), 0);
    start();
    EXPECT_EQ(enabled(kMgmt2), 1);
    // System port 15's link timer runs whichever module is active: without link, Management 1
    // is reported down 5 s later, which keeps its partner module's port enabled.
    EXPECT_TRUE(logged({"**** Port MGT1 is DOWN ****"})) << seenText();
    EXPECT_EQ(enabled(kMgmt2), 1);
    // The task counts the change just after it logs it.
    EXPECT_TRUE(qeltest::waitFor([] { return portLinkChangeCounterGet(15) == 1; }));
    EXPECT_EQ(portLinkChangeCounterGet(15), 1);
    // The management rule, either way round: a link-up of one management port disables the
    // other, its link-down enables the other again.
    const struct {
        int port, link, other, enabled;
    } rows[] = {{kMgmt1, 1, kMgmt2, 0},
                {kMgmt1, 0, kMgmt2, 1},
                {kMgmt2, 1, kMgmt1, 0},
                {kMgmt2, 0, kMgmt1, 1}};
    for (const auto &r : rows) {
        PortPairLinkFailureCheck(0, r.port, r.link);
        EXPECT_TRUE(qeltest::waitFor([&] { return enabled(r.other) == r.enabled; }))
            << r.port << " link " << r.link;
    }
}

TEST_F(PairLinkTest, ExternalUpEnablesItsBladePartnerForFiveSeconds) {
    start();
    const int changesExt = portLinkChangeCounterGet(sysOf(kExt3));
    PortPairLinkFailureCheck(0, kExt3, 1);
    ASSERT_TRUE(logged({"**** Port EXT3 is  UP  ****", "**** Enabling port INT3 ****"}))
        << seenText();
    EXPECT_TRUE(qeltest::waitFor([] { return enabled(kInt3) == 1; }));
    // SerDes 3 never comes up: its timer posts its link-down, which disables External 3.
    ASSERT_TRUE(logged({"**** Port INT3 is DOWN ****", "**** Disabling port EXT3 ****"}))
        << seenText();
    EXPECT_TRUE(qeltest::waitFor([] { return enabled(kExt3) == 0; }));
    EXPECT_EQ(portLinkChangeCounterGet(sysOf(kExt3)), changesExt + 1);
    EXPECT_GE(portLinkChangeCounterGet(sysOf(kInt3)), 1);
    // The echo of the task's own disabling changes nothing more.
    PortPairLinkFailureCheck(0, kExt3, 0);
    ASSERT_TRUE(logged({"**** Port EXT3 is DOWN ****"})) << seenText();
    EXPECT_EQ(enabled(kInt3), 1);
}

// A port that came up while its link-up could not be handled (the management module's "ports
// on" taken while the start-up ran, before its ready message) is found up by its link timer,
// which enables the blade partner: the pair does not stay half down.
TEST_F(PairLinkTest, ALinkUpLostInTheStartUpIsFoundByTheLinkTimer) {
    ASSERT_EQ(diag_links(0, true), 0);
    for (int p : {kExt3, kInt3}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
    start();
    ASSERT_TRUE(
        qeltest::waitFor([] { return diagPortCheck(getDSWUnitPort(0, kExt3)) == 1; }, 20000))
        << board::controlExecute("mac 52");
    logged({});
    PairLink_portstate_set(sysOf(kExt3), 1);  // enabled by the configuration: its timer runs
    ASSERT_TRUE(logged({"**** Port EXT3 is  UP  ****", "**** Enabling port INT3 ****"}))
        << seenText();
    EXPECT_TRUE(qeltest::waitFor([] { return enabled(kInt3) == 1; }));
}

TEST_F(PairLinkTest, GigabitPairRunsWithoutPauseAndBackPressure) {
    linkPairAndExpect(1000, kFast);
    // A link-down of one side puts pause back on it and holds its control frames back.
    PortPairLinkFailureCheck(0, kInt3, 0);
    EXPECT_TRUE(qeltest::waitFor([] { return settingsOf(kInt3) == kSlow; }));
}

TEST_F(PairLinkTest, PairWithAHundredMegabitSidePausesWithBackPressure) {
    linkPairAndExpect(100, kSlow);
}

TEST_F(PairLinkTest, ShutDownPartnerComesUpAndIsDisabledAtOnce) {
    start();
    cur_cfg->port[sysOf(kExt3)].shutdown = 1;
    PortPairLinkFailureCheck(0, kInt3, 1);
    ASSERT_TRUE(logged({"**** Port INT3 is  UP  ****", "**** Port EXT3 is SHUTDOWN ****"}))
        << seenText();
    cur_cfg->port[sysOf(kExt3)].shutdown = 0;
}

TEST_F(PairLinkTest, StatisticsOfPortsTheChassisLacks) {
    chassis(CHASSIS_ZQ_T, 0);
    EXPECT_EQ(portLinkChangeCounterGet(9), -1);
    EXPECT_EQ(pktPerSecGet(9, 1), -1);
    EXPECT_EQ(pktPerSecGet(1, 3), -1);
    EXPECT_EQ(portLinkChangeCounterGet(31), -1);
    // Configuration of a port outside the chassis changes nothing.
    const uint32_t before = cur_cfg->port[9].shutdown;
    PairLink_portstate_set(9, before ? 1 : 0);
    PairLink_portstate_set(0, 1);
    PairLink_portstate_set(31, 1);
    EXPECT_EQ(cur_cfg->port[9].shutdown, before);
    chassis(0, 0);
    // A counter cleared since the last sample counts from 0: never a negative rate.
    const int sys = sysOf(kExt1);
    oldReceivedPackets[sys] = 1000000;
    computePktPerSec();
    EXPECT_EQ(pktPerSecGet(sys, 1), 0);
}

TEST_F(PairLinkTest, FiveThousandFramesInOnePeriodReadAsAThousandPerSecond) {
    ASSERT_TRUE(switchstart::framePortsUp({kExt1}));
    pbmp_t ports = {};
    ports.pbits[kExt1 / 32] = 1u << (kExt1 % 32);
    ASSERT_EQ(soc_counter_start(0, 0, 100000, ports), 0);
    const int sys = sysOf(kExt1);
    ASSERT_EQ(soc_counter_sync(0), 0);
    computePktPerSec();  // the sample before the period
    std::vector<uint8_t> f(60, 0);
    for (int i = 0; i < 6; ++i) f[size_t(i)] = 0xff;
    f[6] = 0x02;
    f[12] = 0x08;
    const board::Frame frame = board::withFcs(f);
    for (int n = 0; n < 5000; ++n) board::portReceive(kExt1, frame);
    ASSERT_EQ(soc_counter_sync(0), 0);
    computePktPerSec();
    EXPECT_EQ(pktPerSecGet(sys, 1), 1000);
    // Cleared statistics: the next sample counts from 0, never negative.
    ASSERT_EQ(dsw_stat_clear(0, kExt1), 0);
    ASSERT_EQ(soc_counter_sync(0), 0);
    computePktPerSec();
    EXPECT_EQ(pktPerSecGet(sys, 1), 0);
    soc_counter_stop(0);
}

TEST_F(PairLinkTest, LinkTimerFindingTheQueueFullLosesItsMessageAndTheTaskGoesOn) {
    start();
    ASSERT_EQ(taskSuspend(task_), OK);
    const int filler[3] = {9, 99, 0};  // no such port: dropped when read
    int sent = 0;
    while (msgQSend(PairLinkQId, reinterpret_cast<const char *>(filler), sizeof filler, NO_WAIT,
                    MSG_PRI_NORMAL) == OK)
        ++sent;
    EXPECT_GE(sent, 128);
    PairLink_portstate_set(sysOf(kExt3), 1);  // arms its five-second link timer
    taskDelay(6 * sysClkRateGet());
    ASSERT_EQ(taskResume(task_), OK);
    EXPECT_TRUE(qeltest::waitFor([] { return msgQNumMsgs(PairLinkQId) == 0; }, 20000));
    EXPECT_TRUE(qeltest::waitFor(
        [] {
            return Console::out().find("Error: DSWPort 52 link status DOWN message lost(?)\n") !=
                   std::string::npos;
        },
        2000))
        << Console::out();
    // Still reading its queue.
    PortPairLinkFailureCheck(0, kExt3, 1);
    EXPECT_TRUE(logged({"**** Port EXT3 is  UP  ****"})) << seenText();
}

}  // namespace

TEST_F(PairLinkTest, TestHoldKeepsTheTaskOffThePortsAndHandsOverWhatChanged) {
    ASSERT_EQ(diag_links(0, true), 0);
    start();
    ASSERT_EQ(enabled(kInt3), 0);
    ASSERT_EQ(enabled(kExt3), 1);
    const int mgmt2 = enabled(kMgmt2);
    PairLinkTestHold();
    EXPECT_EQ(PairLinkTestHeld(), 1);
    // The test's own set-up: SerDes 3 enabled, External 3 linked to a peer, a management port
    // up; none of it is the task's to act on.
    ASSERT_EQ(dsw_port_enable_set(0, kInt3, 1), 0);
    ASSERT_TRUE(board::setFarEnd(kExt3, board::FarEnd::peer));
    ASSERT_TRUE(
        qeltest::waitFor([] { return diagPortCheck(getDSWUnitPort(0, kExt3)) == 1; }, 20000))
        << board::controlExecute("mac 52");
    PortPairLinkFailureCheck(0, kExt3, 1);
    PortPairLinkFailureCheck(0, kMgmt1, 1);
    taskDelay(sysClkRateGet());
    EXPECT_EQ(portLinkChangeCounterGet(sysOf(kExt3)), 0);
    EXPECT_EQ(portLinkChangeCounterGet(sysOf(kMgmt1)), 0);
    EXPECT_EQ(enabled(kMgmt2), mgmt2);
    PairLinkTestRelease();
    EXPECT_EQ(PairLinkTestHeld(), 0);
    // The enables as they were; External 3's new link handed to the task, which enables its
    // blade partner as for any link change.
    EXPECT_EQ(enabled(kExt3), 1);
    EXPECT_TRUE(logged({"**** Port EXT3 is  UP  ****", "**** Enabling port INT3 ****"}))
        << seenText();
}

TEST_F(PairLinkTest, NestedHoldsGiveThePortsBackAtTheOutermostEnd) {
    start();
    ASSERT_EQ(enabled(kInt3), 0);
    PairLinkTestHold();
    PairLinkTestHold();
    ASSERT_EQ(dsw_port_enable_set(0, kInt3, 1), 0);
    PairLinkTestRelease();
    EXPECT_EQ(PairLinkTestHeld(), 1);
    EXPECT_EQ(enabled(kInt3), 1);  // still the test's
    PairLinkTestRelease();
    EXPECT_EQ(PairLinkTestHeld(), 0);
    EXPECT_EQ(enabled(kInt3), 0);
    PairLinkTestRelease();  // one too many: nothing to give back
    EXPECT_EQ(PairLinkTestHeld(), 0);
}
