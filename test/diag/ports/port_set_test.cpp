// Applying port settings: diag_port_set's switch API calls (recorded by a stand-in of the unit's
// dispatch table), the port enable of the monitor and the commands, and the configuration
// record's port rows (apply, set and get, log lines, the port table, the factory record).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "diag/board/cpld.h"
#include "diag/core/config.h"
#include "diag/core/runner.h"
#include "diag/core/syslog.h"
#include "diag/switch/portCtl.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "host/board/cpld.h"
#include "host/os/kernel/kernel.h"
#include "soc/chip_ids.h"
#include "soc/counter/counter.h"
#include "test/support/test_kernel.h"
#include "test/diag/ports/port_fixture.h"

namespace {

// The switch API calls of the unit as "name(port, args...)".
std::vector<std::string> &calls() {
    static std::vector<std::string> c;
    return c;
}
uint32_t &abilities() {
    static uint32_t a;
    return a;
}
void call(const char *name, std::initializer_list<long> args) {
    std::string s = std::string(name) + "(";
    bool first = true;
    for (long a : args) {
        s += (first ? "" : ", ") + std::to_string(a);
        first = false;
    }
    calls().push_back(s + ")");
}

class PortSetTest : public porttest::PortMapTest {
  protected:
    void SetUp() override {
        PortMapTest::SetUp();
        ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
        table_ = *dsw_control[0]->dispatch;
        table_.port_ability_get = [](int, int p, uint32_t *a) {
            call("ability_get", {p});
            *a = abilities();
            return 0;
        };
        table_.port_advert_set = [](int, int p, uint32_t a) {
            call("advert_set", {p, long(a)});
            return 0;
        };
        table_.port_autoneg_set = [](int, int p, int v) {
            call("autoneg_set", {p, v});
            return 0;
        };
        table_.port_mdix_set = [](int, int p, int v) {
            call("mdix_set", {p, v});
            return 0;
        };
        table_.port_speed_set = [](int, int p, int v) {
            call("speed_set", {p, v});
            return 0;
        };
        table_.port_duplex_set = [](int, int p, int v) {
            call("duplex_set", {p, v});
            return 0;
        };
        table_.port_pause_set = [](int, int p, int tx, int rx) {
            call("pause_set", {p, tx, rx});
            return 0;
        };
        table_.port_control_set = [](int, int p, int t, int v) {
            call("control_set", {p, t, v});
            return 0;
        };
        table_.port_enable_set = [](int, int p, int v) {
            call("enable_set", {p, v});
            return 0;
        };
        table_.port_linkscan_set = [](int, int p, int v) {
            call("linkscan_set", {p, v});
            return 0;
        };
        table_.port_loopback_set = [](int, int p, int v) {
            call("loopback_set", {p, v});
            return 0;
        };
        table_.port_stp_set = [](int, int p, int v) {
            call("stp_set", {p, v});
            return 0;
        };
        table_.stat_clear = [](int, int p) {
            call("stat_clear", {p});
            return 0;
        };
        // The PHY driver's name as the port module answers it once initialised.
        table_.port_phy_drv_name_get = [](int u, int p, char *name, int len) {
            return soc_phyctrl_drv_name_get(u, p, name, uint32_t(len));
        };
        dsw_control[0]->dispatch = &table_;
        abilities() = 0xffffffff;
        calls().clear();
        diagConfigInit();
        config_load_done = 1;
        cliRun.loggedInUser = 0;
        syslog_.open();
    }
    void TearDown() override {
        syslog_.close();
        cliRun.loggedInUser = -1;
        config_load_done = 0;
        diagConfigInit();
        dsw_detach(0);
        PortMapTest::TearDown();
    }
    static std::vector<std::string> logged() { return porttest::SyslogLines::take(); }
    static std::vector<std::string> take() {
        std::vector<std::string> c = calls();
        calls().clear();
        return c;
    }
    dsw_dispatch_t table_{};
    porttest::SyslogLines syslog_;
};

TEST_F(PortSetTest, SpeedAndEnableThroughTheSwitchApi) {
    const std::vector<std::string> tail48 = {"pause_set(48, 1, 1)", "control_set(48, 14, 0)"};
    auto withTail = [&](std::vector<std::string> v) {
        v.insert(v.end(), tail48.begin(), tail48.end());
        return v;
    };
    auto advert = [&](long bits) {
        return withTail({"ability_get(48)", "advert_set(48, " + std::to_string(bits) + ")",
                         "autoneg_set(48, 1)", "mdix_set(48, 0)"});
    };
    const struct {
        int param, port, value;
        bool single;
        uint32_t abilities;
        int rv;
        std::vector<std::string> calls;
        const char *printed;
    } cases[] = {
        {1, 48, 0, false, 0xffffffff, 0, advert(0x28 | 0xc00), ""},
        {1, 48, -100, false, 0xffffffff, 0, advert(0x28 | 0xc00), ""},
        {1, 48, 0, false, 0x8, 0, advert(0x8 | 0xc00), ""},  // within the port's abilities
        {1, 48, 100, false, 0xffffffff, 0, advert(0x8 | 0xc00), ""},
        {1, 48, 100, true, 0xffffffff, 0,
         withTail(
             {"autoneg_set(48, 0)", "speed_set(48, 100)", "duplex_set(48, 1)", "mdix_set(48, 1)"}),
         ""},
        {1, 48, 10, true, 0xffffffff, 0,
         withTail({"autoneg_set(48, 0)", "speed_set(48, 10)", "duplex_set(48, 1)"}), ""},
        {1, 48, 1000, true, 0xffffffff, 0, advert(0x20 | 0xc00), ""},
        {1, 48, 2500, false, 0xffffffff, 0, advert(0xc00), "Invalid Speed\n"},
        {1, 47, 0, false, 0xffffffff, 0, {"speed_set(47, 100)", "duplex_set(47, 1)"}, ""},
        {2, 48, 0, false, 0xffffffff, 0, {"enable_set(48, 0)"}, ""},
        {2, 48, 1, false, 0xffffffff, 0, {"enable_set(48, 1)"}, ""},
        {4, 48, 1, false, 0xffffffff, 0, {}, ""},
        {1, 1, 100, false, 0xffffffff, -1, {}, ""},  // no port record on chip port 1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.param) + " " + std::to_string(c.port) + " " +
                     std::to_string(c.value));
        SingleSpeedManu[c.port] = c.single;
        abilities() = c.abilities;
        output.clear();
        EXPECT_EQ(diag_port_set(c.param, 0, c.port, c.value), c.rv);
        EXPECT_EQ(take(), c.calls);
        EXPECT_EQ(output, c.printed);
        SingleSpeedManu[c.port] = 0;
    }
    EXPECT_EQ(diag_port_set(1, 1, 48, 0), -1);  // unit 1 has no ports
}

// The bring-up of a port puts it into software link scan only after its PHY, loopback and speed
// are set, and releases link scan's forcing last; the shutdown takes it out of the scan.
TEST_F(PortSetTest, PortBringUpAndShutdownThroughTheSwitchApi) {
    ASSERT_EQ(dsw_linkscan_init(0), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 0), 0);
    // External port 48: the SerDes powered up, pause both ways behind the external PHY.
    EXPECT_EQ(diagDSW_port_init(0, 48, -1, 0), PASSED);
    // The speed goes to the configuration record, which has it already: no setting is pushed.
    const std::vector<std::string> up = {
        "enable_set(48, 1)", "linkscan_set(48, 0)", "loopback_set(48, 0)", "pause_set(48, 1, 1)",
        "stp_set(48, 4)",    "linkscan_set(48, 1)", "enable_set(48, 1)"};
    EXPECT_EQ(take(), up);
    EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
    EXPECT_EQ(diagDSW_port_dead(0, 48), PASSED);
    EXPECT_EQ(take(), (std::vector<std::string>{"enable_set(48, 0)", "linkscan_set(48, 0)",
                                                "loopback_set(48, 0)", "stp_set(48, 0)",
                                                "enable_set(48, 0)", "stat_clear(48)"}));
    EXPECT_EQ(diagDSW_port_init(255, 48, -1, 0), SKIPPED);
    EXPECT_EQ(diagDSW_port_dead(255, 48), SKIPPED);
    EXPECT_EQ(dsw_linkscan_detach(0), 0);
}

TEST_F(PortSetTest, PortSetterChangesLogsAndRejects) {
    EXPECT_EQ(config_param_port_set(2, 17, 0), 1);
    EXPECT_EQ(take(), std::vector<std::string>{"enable_set(48, 0)"});
    EXPECT_EQ(current_config.port[17].shutdown, 1u);
    EXPECT_EQ(config_param_port_set(2, 17, 0), 1);  // the same value: nothing
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(config_param_port_set(1, 17, 100), 1);
    EXPECT_EQ(current_config.port[17].speed, 100u);
    take();
    EXPECT_EQ(config_param_port_set(1, 17, 1000), 1);
    take();
    EXPECT_EQ(config_param_port_set(4, 17, 2), 1);  // duplex: stored, no log line, no call
    EXPECT_EQ(current_config.port[17].duplex, 2u);
    EXPECT_EQ(config_param_port_set(2, 17, 5), 1);  // any non-zero value enables
    EXPECT_EQ(take(), std::vector<std::string>{"enable_set(48, 5)"});
    EXPECT_EQ(logged(),
              (std::vector<std::string>{
                  "User \"admin\": Configuration change - port 17 set from enabled to disabled.",
                  "User \"admin\": Configuration change - speed on port 17 set from any to 100Mb.",
                  "User \"admin\": Configuration change - speed on port 17 set from 100Mb to 1Gb.",
                  "User \"admin\": Configuration change - port 17 set from disabled to enabled.",
              }));

    // Before the record is loaded a change is made without a log line.
    config_load_done = 0;
    EXPECT_EQ(config_param_port_set(1, 18, 100), 1);
    EXPECT_TRUE(logged().empty());

    // System ports 0 and 31 and one the chassis lacks are rejected.
    chassis(CHASSIS_ZQ_T, 1);
    take();
    for (uint32_t sp : {0u, 31u, 25u}) {
        EXPECT_EQ(config_param_port_set(2, sp, 0), 0) << sp;
        EXPECT_EQ(config_param_port_set(1, sp, 100), 0) << sp;
    }
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(current_config.port[25].shutdown, 0u);

    // The same through the chip unit and port.
    uint32_t v = 0;
    EXPECT_EQ(config_param_dswport_set(2, 0, 48, 0), 1);
    EXPECT_EQ(config_param_dswport_get(2, 0, 48, &v), 1);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(config_param_dswport_get(1, 0, 1, &v), 0);
    EXPECT_EQ(config_param_dswport_set(1, 0, 13, 100), 0);  // system port 30: not in a ZQ-T
}

TEST_F(PortSetTest, ApplyAndTheMonitorsPortEnable) {
    current_config.port[3].speed = 100;
    current_config.port[20].shutdown = 1;
    EXPECT_EQ(config_apply(), 1);
    std::vector<std::string> c = take();
    ASSERT_EQ(std::count_if(c.begin(), c.end(),
                            [](const std::string &s) { return s.rfind("enable_set", 0) == 0; }),
              30);
    EXPECT_NE(std::find(c.begin(), c.end(), "enable_set(6, 0)"), c.end());      // system port 20
    EXPECT_NE(std::find(c.begin(), c.end(), "advert_set(35, 3080)"), c.end());  // 100 on port 3

    // The management module turns the external ports off: each goes through the setter.
    char word[] = "dis";
    char *argv[] = {word, nullptr};
    EXPECT_EQ(diagPortEnable(1, argv, DIAG_PORT_EXTN, 0), DONE);
    c = take();
    EXPECT_EQ(c.size(), 13u);  // port 20 was off already
    for (int sp = 17; sp <= 30; ++sp) EXPECT_EQ(current_config.port[sp].shutdown, 1u) << sp;
    EXPECT_EQ(current_config.port[16].shutdown, 0u);

    // With the ports held off every apply shuts the external ports.
    externalPortsDisabled = 1;
    current_config.port[18].shutdown = 0;
    config_apply();
    EXPECT_EQ(current_config.port[18].shutdown, 1u);
    externalPortsDisabled = 0;
}

TEST_F(PortSetTest, PortTableAndFactoryRecord) {
    current_config.port[17].speed = 100;
    current_config.port[18].shutdown = 1;
    current_config.port[15].duplex = 0;
    output.clear();
    config_dump(&current_config);
    std::vector<std::string> rows;
    for (size_t at = 0, nl; (nl = output.find('\n', at)) != std::string::npos; at = nl + 1)
        rows.push_back(output.substr(at, nl - at));
    const std::string rule = " ------- ------- -------- -------- ----------";
    ASSERT_EQ(rows.size(), 34u);
    EXPECT_EQ(rows[0], rule);
    EXPECT_EQ(rows[1], "| Port  | Name  | Speed  | Duplex | Shutdown |");
    EXPECT_EQ(rows[3], "       1    INT1      any     full         no ");
    EXPECT_EQ(rows[17], "      15    MGT1      any     half         no ");
    EXPECT_EQ(rows[19], "      17    EXT1      100     full         no ");
    EXPECT_EQ(rows[20], "      18    EXT2      any     full        yes ");
    EXPECT_EQ(rows[33], rule);

    // A ZQ-T chassis has 18 of the ports.
    chassis(CHASSIS_ZQ_T, 1);
    output.clear();
    config_dump(&current_config);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 18 + 4);
    EXPECT_EQ(output.find("       9 "), std::string::npos);

    // The factory record rebuilt for that chassis holds only its ports.
    configRecord shipped = factory_config;
    config_factoryInit();
    EXPECT_EQ(factory_config.port[9].duplex, 0u);
    EXPECT_EQ(factory_config.port[8].duplex, 1u);
    for (int p = 9; p <= 30; ++p)
        if (p <= 14 || p >= 25) shipped.port[p] = {};
    EXPECT_EQ(std::memcmp(&factory_config, &shipped, sizeof shipped), 0);
    chassis(0, 0);
    config_factoryInit();
    EXPECT_EQ(factory_config.port[9].duplex, 1u);
    config_dump(nullptr);
    EXPECT_NE(output.find("Error: NULL config pointer.\n"), std::string::npos);
}

}  // namespace

namespace {

// The board's CPLD, whose registers the management module sets.
board::Cpld &cpldModel() {
    return board::attachCpld();
}

class MonitorPorts : public PortSetTest {
  protected:
    void SetUp() override {
        PortSetTest::SetUp();
        table_.port_link_status_get = [](int, int, int *up) {
            *up = 0;  // no cable on any port
            return 0;
        };
        ASSERT_EQ(diagCPLD_init(), 1);
        for (uint32_t r : {0x40u, 0x44u, 0x4Cu}) saved_.push_back(cpldModel().reg(r));
        cpldModel().setReg(0x40, 0x10);  // external ports enabled
        cpldModel().setReg(0x44, 0);
        cpldModel().setReg(0x4C, 0);
    }
    void TearDown() override {
        if (monitor_ != TASK_ID(ERROR)) {
            TASK_DESC d;
            qeltest::waitFor(
                [&] { return taskInfoGet(monitor_, &d) == OK && d.td_status == TASK_DELAY; });
            taskDelete(monitor_);
        }
        externalPortsDisabled = 0;
        cpldModel().setReg(0x40, saved_[0]);
        cpldModel().setReg(0x44, saved_[1]);
        cpldModel().setReg(0x4C, saved_[2]);
        PortSetTest::TearDown();
    }
    void start() {
        monitor_ = qeltest::spawn(
            "I2C", 240, [] { mmMonitorTask(nullptr); }, 8192);
        ASSERT_NE(monitor_, TASK_ID(ERROR));
    }
    TASK_ID monitor_ = TASK_ID(ERROR);
    std::vector<uint8_t> saved_;
};

TEST_F(MonitorPorts, DiscardsIdle100MbPortsAndTheExternalPortSwitch) {
    current_config.port[17].speed = 100;  // EXT1 on chip port 48, without link
    qeltest::ScopedTimeScale fast(20);
    start();
    // Its first pass forces EXT1's 100 Mb/s.
    ASSERT_TRUE(qeltest::waitFor([] { return SingleSpeedManu[48] == 1; }, 1200));

    // Raised discards of EXT1 and of EXT14 (system port 30) are reported once each, held off.
    std::vector<std::string> log;
    auto reported = [&](const std::string &text) {
        for (const std::string &l : logged()) log.push_back(l);
        return std::count(log.begin(), log.end(), text);
    };
    const std::string ext1 = "Cell Buffer Pool is full for port EXT1!\n",
                      ext14 = "Cell Buffer Pool is full for port EXT14!\n";
    ASSERT_EQ(soc_counter_set(0, 48, RDISCr, 0, 5), 0);
    ASSERT_EQ(soc_counter_set(0, 13, RDISCr, 0, 1), 0);
    ASSERT_TRUE(qeltest::waitFor([&] { return reported(ext1) == 1 && reported(ext14) == 1; }))
        << ::testing::PrintToString(log);
    ASSERT_EQ(soc_counter_set(0, 48, RDISCr, 0, 6), 0);
    qeltest::waitFor([] { return false; }, 3 * 60);  // three passes
    EXPECT_EQ(reported(ext1), 1);

    // EXT1 alternates between forced and advertised 100 Mb/s every fifth pass.
    calls().clear();
    ASSERT_TRUE(qeltest::waitFor(
        [] {
            const auto &c = calls();
            return std::count(c.begin(), c.end(), "speed_set(48, 100)") >= 1 &&
                   std::count(c.begin(), c.end(), "advert_set(48, 3080)") >= 1;
        },
        20 * 60))
        << ::testing::PrintToString(calls());
    for (const std::string &c : calls()) EXPECT_NE(c.find("(48"), std::string::npos) << c;

    // The management module turns the external ports off: every one is disabled, even with a
    // key waiting on the console.
    calls().clear();
    diagStop = 'x';
    cpldModel().setReg(0x40, 0);
    ASSERT_TRUE(qeltest::waitFor([] { return externalPortsDisabled == 1; }));
    std::vector<std::string> disabled;
    for (const std::string &c : calls())
        if (c.rfind("enable_set", 0) == 0) disabled.push_back(c);
    EXPECT_EQ(disabled.size(), 14u) << ::testing::PrintToString(calls());
    for (int sp = 17; sp <= 30; ++sp) EXPECT_EQ(current_config.port[sp].shutdown, 1u) << sp;
    EXPECT_EQ(diagStop, 'x');  // the key stays the console's

    // The operator's own enable on the console task gives way to the key after one port.
    calls().clear();
    bool done = false;
    qeltest::spawn("qelCLI", 250, [&] {
        char word[] = "ena";
        char *argv[] = {word, nullptr};
        diagPortEnable(1, argv, DIAG_PORT_EXTN, 1);
        done = true;
    });
    ASSERT_TRUE(qeltest::waitFor([&] { return done; }));
    disabled.clear();  // the monitor's retries of EXT1 may come between: the enables only
    for (const std::string &c : calls())
        if (c.rfind("enable_set", 0) == 0) disabled.push_back(c);
    EXPECT_EQ(disabled, std::vector<std::string>{"enable_set(48, 1)"});
    diagStop = 0;
}

}  // namespace
