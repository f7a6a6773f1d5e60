// The port settings and the unit start over the real switch modules and the chip model: what the
// configuration record's port rows, diag_port_set, a port's shutdown and the unit start leave in
// the model's PHY registers, MAC and VLAN tables, read through the model.
#include <string>
#include <vector>

#include "diag/core/config.h"
#include "diag/core/runner.h"
#include "diag/core/snmpMib.h"
#include "diag/core/menus.h"
#include "diag/switch/family.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/startup.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/family.h"
#include "dsw/init.h"
#include "dsw/linkscan.h"
#include "dsw/pkt/rx.h"
#include "dsw/vlan/vlan.h"
#include "host/board/ports.h"
#include "host/chip/mac.h"
#include "soc/counter/counter.h"
#include "soc/drv/init.h"
#include "test/diag/ports/port_fixture.h"
#include "test/dsw/dsw_fixture.h"
#include "test/support/test_kernel.h"

namespace {

constexpr int kExt1 = 48, kExt2 = 50, kMgmt1 = 47;
constexpr uint16_t kPowerDown = 0x0800, kAnEnable = 0x1000, kSpeed100 = 0x2000, kSpeed1000 = 0x0040,
                   kFullDuplex = 0x0100;

class PortModelTest : public porttest::PortMapTest {
  protected:
    void SetUp() override {
        PortMapTest::SetUp();
        // The statistics step collects no port.
        cfg_.set("dsw_stat_pbmp", "0x0");
        cfg_.set("dsw_stat_flags", "0");
        board::resetPorts();
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(dsw_init(0), 0);
        diagConfigInit();
        config_load_done = 1;
        cliRun.loggedInUser = 0;
        syslog_.open();
        output.clear();
    }
    void TearDown() override {
        syslog_.close();
        cliRun.loggedInUser = -1;
        config_load_done = 0;
        diagConfigInit();
        diagDSWHooks.postMode = 0;
        diagDSWHooks.startupPrint = 0;
        dsw_linkscan_enable_set(0, 0);
        dsw_esw_rx_clear(0);
        dsw_esw_linkscan_detach(0);
        dsw_rx_pool_cleanup();
        soc_counter_stop(0);
        dswtest::switchApiDown(0);
        dswtest::releasePortModule(0);  // no ports behind a later test's link reports
        board::resetPorts();
        PortMapTest::TearDown();
    }
    // An external PHY's clause-22 register as the model holds it.
    static uint16_t phyReg(int port, int reg) {
        uint16_t v = 0;
        EXPECT_TRUE(chip::externalPhy(port)->read22(reg, &v)) << port << " reg " << reg;
        return v;
    }
    // The PHY's crossover setting: MDIX off (bit 14 of register 0x10), or forced automatic
    // crossover (bit 9 of auxiliary shadow 7); "auto" when neither.
    static std::string mdix(int port) {
        if (phyReg(port, 0x10) & 0x4000) return "off";
        EXPECT_TRUE(chip::externalPhy(port)->write22(0x18, 0x7007));  // shadow 7 for reads
        return (phyReg(port, 0x18) & 0x0200) ? "forced auto" : "auto";
    }
    static chip::MacView mac(int port) {
        chip::MacView v;
        EXPECT_TRUE(chip::switchChip().mac().view(port, &v)) << port;
        return v;
    }
    static bool macOn(int port) {
        const chip::MacView v = mac(port);
        return v.rxEnable && v.txEnable;
    }
    porttest::SyslogLines syslog_;
};

// A shut-down port has its PHY powered down and its MAC off; enabled again, both are back.
TEST_F(PortModelTest, ShutdownPowersThePhyDownAndTheMacOff) {
    ASSERT_TRUE(macOn(kExt1));
    ASSERT_FALSE(phyReg(kExt1, 0) & kPowerDown);
    EXPECT_EQ(config_param_port_set(CONFIG_PARAM_SHUTDOWN, 17, 0), 1);
    // The MAC's receiver stops; its transmitter stays on for the frames already queued.
    EXPECT_TRUE(phyReg(kExt1, 0) & kPowerDown);
    EXPECT_FALSE(mac(kExt1).rxEnable);
    EXPECT_FALSE(mac(kExt1).passes());
    EXPECT_TRUE(macOn(kExt2));  // its neighbour keeps running
    EXPECT_EQ(config_param_port_set(CONFIG_PARAM_SHUTDOWN, 17, 0), 1);  // again: no log line
    uint32_t v = 0;
    EXPECT_EQ(config_param_dswport_get(CONFIG_PARAM_SHUTDOWN, 0, kExt1, &v), 1);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(porttest::SyslogLines::take(),
              std::vector<std::string>{
                  "User \"admin\": Configuration change - port 17 set from enabled to disabled."});
    EXPECT_EQ(config_param_port_set(CONFIG_PARAM_SHUTDOWN, 17, 1), 1);
    EXPECT_FALSE(phyReg(kExt1, 0) & kPowerDown);
    EXPECT_TRUE(macOn(kExt1));

    // A port put out of use by the layer is left the same way; its bring-up restores it.
    EXPECT_EQ(diagDSW_port_dead(0, kExt2), PASSED);
    EXPECT_TRUE(phyReg(kExt2, 0) & kPowerDown);
    EXPECT_FALSE(mac(kExt2).rxEnable);
    EXPECT_EQ(diagDSW_port_init(0, kExt2, -1, 1), PASSED);
    EXPECT_FALSE(phyReg(kExt2, 0) & kPowerDown);
    EXPECT_TRUE(macOn(kExt2));
}

// The speed setting as the PHY takes it: the advertisement (register 4 and the gigabit control's
// 1000 full-duplex bit), autonegotiation, forced speed and duplex, and the crossover mode.
TEST_F(PortModelTest, SpeedSettingsReachThePhy) {
    const struct {
        int value;
        bool single;
        bool forced;  // 100 full forced, autonegotiation off; else the advertisement below
        uint16_t advert, gigabit;
        const char *mdix;
    } cases[] = {
        {0, false, false, 0x0501, 0x0200, "auto"},     // 100 and 1000 full, pause
        {100, false, false, 0x0501, 0x0000, "auto"},   // 100 full only
        {100, true, true, 0, 0, "forced auto"},        // forced, crossover still automatic
        {1000, true, false, 0x0401, 0x0200, "auto"},   // 1000 is never forced
        {-100, false, false, 0x0501, 0x0200, "auto"},  // autonegotiation: the default
    };
    constexpr uint16_t kModeBits = kAnEnable | kSpeed100 | kSpeed1000 | kFullDuplex;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.single ? " single" : ""));
        SingleSpeedManu[kExt1] = c.single;
        EXPECT_EQ(diag_port_set(DIAG_PORT_PARAM_SPEED, 0, kExt1, c.value), 0);
        if (c.forced) {
            EXPECT_EQ(phyReg(kExt1, 0) & kModeBits, kSpeed100 | kFullDuplex);
        } else {
            EXPECT_TRUE(phyReg(kExt1, 0) & kAnEnable);
            EXPECT_EQ(phyReg(kExt1, 4) & 0x0DE1, c.advert);
            EXPECT_EQ(phyReg(kExt1, 9) & 0x0300, c.gigabit);
        }
        EXPECT_EQ(mdix(kExt1), c.mdix);
        SingleSpeedManu[kExt1] = 0;
    }

    // A management port runs at 100 full whatever is asked.
    EXPECT_EQ(diag_port_set(DIAG_PORT_PARAM_SPEED, 0, kMgmt1, 0), 0);
    EXPECT_EQ(phyReg(kMgmt1, 0) & kModeBits, kSpeed100 | kFullDuplex);

    // Parameter 4 and a chip port without a record change nothing.
    const uint16_t before[] = {phyReg(kExt1, 0), phyReg(kExt1, 4), phyReg(kExt1, 9)};
    EXPECT_EQ(diag_port_set(4, 0, kExt1, 100), 0);
    EXPECT_EQ(diag_port_set(DIAG_PORT_PARAM_SPEED, 0, 1, 100), -1);
    EXPECT_EQ(diag_port_set(DIAG_PORT_PARAM_SPEED, 1, kExt1, 100), -1);
    const uint16_t after[] = {phyReg(kExt1, 0), phyReg(kExt1, 4), phyReg(kExt1, 9)};
    EXPECT_EQ(std::vector<uint16_t>(before, before + 3), std::vector<uint16_t>(after, after + 3));

    // Through the configuration record: 100 Mb/s on system port 17, logged.
    EXPECT_EQ(config_param_port_set(CONFIG_PARAM_SPEED, 17, 100), 1);
    EXPECT_EQ(phyReg(kExt1, 9) & 0x0300, 0);
    EXPECT_EQ(porttest::SyslogLines::take(),
              std::vector<std::string>{"User \"admin\": Configuration change - speed on port 17 "
                                       "set from any to 100Mb."});
}

// The private MIB's port services over the port module and the counters: link and speed of linked
// far ends, frames received counted by the chip, and the statistics clear.
TEST_F(PortModelTest, PrivateMibPortServicesReadThePortModuleAndCounters) {
    constexpr int kBlade1 = 37;
    for (int p : {kBlade1, kExt1, kMgmt1}) ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::peer));
    diagDSWHooks.postMode = 0;
    ASSERT_EQ(diagDSW_FBHX_start(0), PASSED);
    for (int p : {kBlade1, kExt1, kMgmt1})
        EXPECT_TRUE(qeltest::waitFor([p] {
            int up = 0;
            return snmpPorts.linkUp(0, p, &up) == 0 && up;
        })) << p;
    int up = 1;
    EXPECT_EQ(snmpPorts.linkUp(0, kExt2, &up), 0);
    EXPECT_EQ(up, 0);  // no far end
    // Management port 1 set to 100 Mb/s, the others left at 1,000.
    ASSERT_EQ(diag_port_set(DIAG_PORT_PARAM_SPEED, 0, kMgmt1, 100), 0);
    for (auto [p, mbps] : {std::pair{kBlade1, 1000}, {kExt1, 1000}, {kMgmt1, 100}}) {
        EXPECT_TRUE(qeltest::waitFor([p, mbps] {
            int speed = 0, linked = 0;
            return snmpPorts.linkUp(0, p, &linked) == 0 && linked &&
                   snmpPorts.speed(0, p, &speed) == 0 && speed == mbps;
        })) << p;
    }

    pbmp_t ports = {};
    ports.pbits[kBlade1 / 32] = 1u << (kBlade1 % 32);
    ASSERT_EQ(soc_counter_start(0, 0, 100000, ports), 0);
    std::vector<uint8_t> f(60, 0);
    for (int i = 0; i < 6; ++i) f[size_t(i)] = 0xff;
    f[6] = 0x02;
    f[11] = 0x37;
    f[12] = 0x08;
    for (int n = 0; n < 54; ++n) board::portReceive(kBlade1, board::withFcs(f));
    ASSERT_EQ(soc_counter_sync(0), 0);
    uint64_t frames = 0;
    EXPECT_EQ(snmpPorts.counter(0, kBlade1, "GRPKT", &frames), 0);
    EXPECT_EQ(frames, 54u);
    uint64_t v = 0;
    EXPECT_NE(snmpPorts.counter(0, kBlade1, "NOSUCH", &v), 0);
    EXPECT_EQ(snmpPorts.statsClear(0, kBlade1), 0);
    EXPECT_EQ(snmpPorts.counter(0, kBlade1, "GRPKT", &frames), 0);
    EXPECT_EQ(frames, 0u);
    // A port the chip does not have fails, as the tables then answer genErr or commitFailed.
    EXPECT_NE(snmpPorts.statsClear(0, 99), 0);
    EXPECT_NE(snmpPorts.linkUp(0, 99, &up), 0);
}

TEST_F(PortModelTest, ScanAndNoscanSetTheUnitsLinkScan) {
    char scan[] = "scan", noscan[] = "noscan", zero[] = "0", bad[] = "x";
    char *on[] = {scan, zero, nullptr}, *off[] = {noscan, zero, nullptr};
    int interval = -1;
    EXPECT_NE(diagDSW_scan(2, on), FAILED);
    ASSERT_EQ(dsw_linkscan_enable_get(0, &interval), 0);
    EXPECT_GT(interval, 0);
    EXPECT_NE(diagDSW_noscan(2, off), FAILED);
    ASSERT_EQ(dsw_linkscan_enable_get(0, &interval), 0);
    EXPECT_EQ(interval, 0);
    char *wrong[] = {scan, bad, nullptr};
    output.clear();
    EXPECT_EQ(diagDSW_scan(2, wrong), FAILED);
    EXPECT_NE(output.find("Usage : scan <unit>"), std::string::npos) << output;
    ASSERT_EQ(dsw_linkscan_enable_get(0, &interval), 0);
    EXPECT_EQ(interval, 0);
}

// The unit start: link scanning on, every port in VLAN 1 (the CPU port tagged, the front ports
// untagged), the Ethernet links up; in POST mode the links stay down, the step still PASSED.
TEST_F(PortModelTest, UnitStartJoinsVlanOneAndBringsTheLinksUp) {
    auto bit = [](const pbmp_t &b, int port) { return (b.pbits[port / 32] >> (port % 32)) & 1; };
    ASSERT_TRUE(board::setFarEnd(kExt1, board::FarEnd::peer));
    ASSERT_EQ(diagDSW_port_init(0, kExt1, -1, 1), PASSED);
    // Out of VLAN 1 as the chip set-up leaves the CPU port; port 48 too.
    pbmp_t out = {};
    out.pbits[0] = 1u;  // the CPU port
    out.pbits[kExt1 / 32] |= 1u << (kExt1 % 32);
    ASSERT_EQ(dsw_vlan_port_remove(0, DSW_VLAN_DEFAULT, out), 0);

    diagDSWHooks.postMode = 1;
    diagDSWHooks.startupPrint = 1;
    gVerb = 10;  // the layer's steps shown
    EXPECT_EQ(diagDSW_FBHX_start(0), PASSED);
    // Each step's last line, its result (long texts are cut to the line).
    for (const char *step :
         {"dsw_linkscan_enable_set(unit, LINKSCAN_TIMEOUT)",
          "dsw_vlan_port_add(unit, DSW_VLAN_DEFAULT, PBMP_ALL", "diag_links(unit, true)"}) {
        const size_t at = output.rfind(step);
        ASSERT_NE(at, std::string::npos) << step << " in " << output;
        const std::string line = output.substr(at, output.find('\n', at) - at);
        EXPECT_NE(line.find("pass"), std::string::npos) << line;  // the word of deeper levels
    }
    EXPECT_EQ(output.find("fail"), std::string::npos) << output;
    EXPECT_NE(output.find("External Links DOWN for POST Unit 0\n"), std::string::npos);
    pbmp_t members = {}, untagged = {};
    ASSERT_EQ(dsw_vlan_port_get(0, DSW_VLAN_DEFAULT, &members, &untagged), 0);
    EXPECT_TRUE(bit(members, 0));
    EXPECT_FALSE(bit(untagged, 0));
    EXPECT_TRUE(bit(members, kExt1));
    EXPECT_TRUE(bit(untagged, kExt1));
    // The link is held down: the PHY powered down, the port out of the link bitmap.
    EXPECT_TRUE(phyReg(kExt1, 0) & kPowerDown);
    qeltest::waitFor([] { return false; }, 60);  // four scans
    EXPECT_FALSE(chip::externalPhy(kExt1)->line().link);
    EXPECT_FALSE(mac(kExt1).linkGate);

    // Out of POST mode the start brings the link up, and link scan reports it.
    diagDSWHooks.postMode = 0;
    output.clear();
    EXPECT_EQ(diagDSW_FBHX_start(0), PASSED);
    EXPECT_NE(output.find("External Links UP Unit 0\n"), std::string::npos);
    EXPECT_FALSE(phyReg(kExt1, 0) & kPowerDown);
    EXPECT_TRUE(qeltest::waitFor([] { return mac(kExt1).linkGate; }));
    EXPECT_TRUE(chip::externalPhy(kExt1)->line().link);

    // Only a unit of the chip family starts; an absent unit is skipped.
    EXPECT_EQ(diagDSW_FBHX_start(255), SKIPPED);
}

}  // namespace
