// PHY control dispatch, the callback registries and the null and no-connection PHYs on unit 0:
// the record chosen for each kind of entry and the answers when it cannot serve, the reverse
// map, driver names, detach, and the tables of the two PHYs.
#include <cstring>
#include <string>
#include <vector>

#include "sal/core/alloc.h"
#include "soc/error.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

// A driver with a few entries that records what reached it.
std::vector<std::string> &calls() {
    // One log shared by the whole test program. It outlives each test, so SetUp has to empty it.
    static std::vector<std::string> c;
    return c;
}
int tdLinkGet(int, int, int *link) {
    calls().push_back("link_get");
    *link = 1;
    return 3;  // a positive answer: link_get turns it into 0
}
int tdSpeedGet(int, int, int *speed) {
    calls().push_back("speed_get");
    *speed = 100;
    // Positive like tdLinkGet's answer, but speed_get is expected to hand it on unchanged.
    return 5;
}
int tdRegRead(int, int, uint32_t flags, uint32_t addr, uint32_t *data) {
    calls().push_back("reg_read " + std::to_string(flags) + " " + std::to_string(addr));
    *data = 0xbeef;
    return 0;
}
int tdNotify(int, int, soc_phy_event_t event, uint32_t value) {
    calls().push_back("notify " + std::to_string(int(event)) + " " + std::to_string(value));
    return 0;
}
int tdReset(int, int, void *arg) {
    calls().push_back(arg == nullptr ? "reset null" : "reset arg");
    return 0;
}
// Entries not set here stay null, and the tests rely on that: enable_get and reg_write must answer
// SOC_E_UNAVAIL for this driver.
phy_driver_t testDriver() {
    phy_driver_t d = {};
    d.drv_name = "Test PHY Driver";
    d.pd_link_get = tdLinkGet;
    d.pd_speed_get = tdSpeedGet;
    d.pd_reg_read = tdRegRead;
    d.pd_notify = tdNotify;
    d.pd_reset = tdReset;
    return d;
}
phy_driver_t test_driver = testDriver();

class PhyctrlTest : public soctest::UnitTest {
  protected:
    // Makes the PHY records but no reset registry; a test that needs the registry calls
    // soc_phy_common_init itself. The log is cleared last, so a test starts with an empty one.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_phyctrl_software_init(0), 0);
        calls().clear();
    }
    void TearDown() override {
        soc_phyctrl_software_init(0);  // frees the records
        soctest::UnitTest::TearDown();
    }
    // A record of the port with the driver (null for none), as probing leaves it.
    phy_ctrl_t *fit(int port, bool external, phy_driver_t *pd) {
        // The port's slot takes over the record and TearDown frees it, so a test must not. Fill a
        // slot once per test, as the old pointer is simply overwritten.
        phy_ctrl_t *pc = static_cast<phy_ctrl_t *>(sal_alloc(sizeof(phy_ctrl_t), "test"));
        // Zeroed so that the dispatch finds no stray state beyond the port and driver set below.
        std::memset(pc, 0, sizeof(*pc));
        pc->port = port;
        pc->pd = pd;
        (external ? info(port).ext_pc : info(port).int_pc) = pc;
        return pc;
    }
    soc_phy_info_t &info(int port) { return phy_port_info[0][port]; }
};

TEST_F(PhyctrlTest, SoftwareInitStoresDefaultAddressesAndReverseMap) {
    EXPECT_EQ(info(6).phy_addr, 7);
    // Internal addresses carry 0x80 and the second bus 0x40: port 6 is 0x80 + 6, and port 30 is
    // 0x41 outside and 0xc0 inside.
    EXPECT_EQ(info(6).phy_addr_int, 0x86);
    EXPECT_EQ(info(30).phy_addr, 0x41);
    EXPECT_EQ(info(30).phy_addr_int, 0xc0);
    EXPECT_EQ(soc_phy_addr_to_port(0, 7), 6);
    EXPECT_EQ(soc_phy_addr_to_port(0, 0x141), 30);  // only the low byte counts
    EXPECT_EQ(soc_phy_addr_to_port(0, 0xff), -1);
    EXPECT_STREQ(soc_phy_name_get(0, 6), "<Unnamed PHY>");
}

TEST_F(PhyctrlTest, ProbeBeforeTheSoftwareSetUpAnswersInit) {
    // Unit 1 never had its PHY records made: probing it must not reach them.
    ASSERT_EQ(phy_port_info[1], nullptr);
    EXPECT_EQ(soc_phyctrl_probe(1, 6), SOC_E_INIT);
}

TEST_F(PhyctrlTest, InitPhyIdMapPutsHighPortsOnTheSecondBus) {
    std::vector<int> map(54, 0);
    for (int p = 0; p < 54; ++p) map[p] = p;
    // Ports 29 and 30 get the same map value to show where the bus changes: 1 becomes 0x01 for
    // port 29 but 0x41 for port 30.
    map[30] = 1;
    map[29] = 1;
    ASSERT_EQ(soc_phyctrl_init_phy_id_map(0, map.data()), 0);
    EXPECT_EQ(info(30).phy_addr, 0x41);
    EXPECT_EQ(phy_rmap[0][0x41], 30);
    EXPECT_EQ(info(29).phy_addr, 0x01);
    // map[1] is still 1 as well, yet the reverse map must name port 29 for this address.
    EXPECT_EQ(phy_rmap[0][0x01], 29);
    EXPECT_EQ(phy_rmap[0][29], -1);  // no port kept its old address
}

TEST_F(PhyctrlTest, DispatchAnswers) {
    int link = 7, speed = 0, enable = 0;
    // No record: link_get stores 0 first and answers -17.
    EXPECT_EQ(soc_phyctrl_link_get(0, 6, &link), SOC_E_INIT);
    EXPECT_EQ(link, 0);
    // The null pointer is refused before the record is looked for; otherwise this port without
    // records would answer SOC_E_INIT.
    EXPECT_EQ(soc_phyctrl_link_get(0, 6, nullptr), SOC_E_PARAM);
    EXPECT_EQ(soc_phyctrl_enable_get(0, 6, nullptr), SOC_E_PARAM);
    // A record without driver: -4; an internal one is not tried instead.
    phy_ctrl_t *ext = fit(6, true, nullptr);
    fit(6, false, &test_driver);
    EXPECT_EQ(soc_phyctrl_speed_get(0, 6, &speed), SOC_E_PARAM);
    EXPECT_TRUE(calls().empty());
    // A driver without the entry: -16; with it the driver's answer (link_get's made 0).
    ext->pd = &test_driver;
    EXPECT_EQ(soc_phyctrl_enable_get(0, 6, &enable), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_phyctrl_speed_get(0, 6, &speed), 5);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(soc_phyctrl_link_get(0, 6, &link), 0);
    EXPECT_EQ(link, 1);
    int mark = 0;
    EXPECT_EQ(soc_phyctrl_reset(0, 6, &mark), 0);
    // The caller's &mark is not passed on: the driver's reset entry gets a null argument.
    EXPECT_EQ(calls().back(), "reset null");
}

TEST_F(PhyctrlTest, CableDiagRegisterOpsAndNotifyChooseTheirRecord) {
    int status = 0;
    uint32_t data = 0;
    fit(6, false, &test_driver);
    EXPECT_EQ(soc_phyctrl_cable_diag(0, 6, &status), SOC_E_UNAVAIL);  // no external record
    EXPECT_EQ(soc_phyctrl_cable_diag(0, 6, nullptr), SOC_E_PARAM);
    // Flags 0 address the external PHY and flags 1 the internal one, with no fallback from one to
    // the other.
    EXPECT_EQ(soc_phyctrl_reg_read(0, 6, 0, 2, &data), SOC_E_UNAVAIL);  // external: none
    EXPECT_EQ(soc_phyctrl_reg_read(0, 6, 1, 2, nullptr), SOC_E_PARAM);
    EXPECT_EQ(soc_phyctrl_reg_read(0, 6, 1, 2, &data), 0);
    EXPECT_EQ(data, 0xbeefu);
    EXPECT_EQ(soc_phyctrl_reg_write(0, 6, 1, 2, 0), SOC_E_UNAVAIL);  // the driver lacks it
    // Answers 0 without calling the driver, which is why the log compared at the end has no entry
    // for this event.
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventSpeed, 100), 0);      // one PHY only
    EXPECT_EQ(soc_phyctrl_notify(0, 7, phyEventSpeed, 100), SOC_E_INIT);
    fit(6, true, &phy_null);
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventStop, 1), 0);
    info(6).phy_flags |= PHY_FLAGS_SGMII_AN;
    EXPECT_EQ(soc_phyctrl_notify(0, 6, phyEventResume, 1), 0);
    // Besides the one register read, only the resume sent after PHY_FLAGS_SGMII_AN was set reached
    // the internal driver. The stop before it answered 0 but left no trace.
    EXPECT_EQ(calls(), (std::vector<std::string>{"reg_read 1 2", "notify 3 1"}));
}

TEST_F(PhyctrlTest, DriverNamesAndDetach) {
    char name[32];
    // The fill shows whether the buffer was touched. Both calls below answer SOC_E_NOT_FOUND, but
    // "unknown driver" needs 15 bytes with its terminator, so a length of 14 must leave the x in
    // place.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(soc_phyctrl_drv_name_get(0, 6, name, 14), SOC_E_NOT_FOUND);
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(soc_phyctrl_drv_name_get(0, 6, name, 15), SOC_E_NOT_FOUND);
    EXPECT_STREQ(name, "unknown driver");
    fit(6, false, &phy_null);
    EXPECT_EQ(soc_phyctrl_drv_name_get(0, 6, name, 15), SOC_E_MEMORY);  // 16 bytes needed
    EXPECT_EQ(soc_phyctrl_drv_name_get(0, 6, name, 16), 0);
    EXPECT_STREQ(name, "Null PHY Driver");
    // Detach: the external record gets the no-connection driver.
    ASSERT_EQ(soc_phyctrl_detach(0, 6), 0);
    // Only an internal record was fitted, so detach has to create this one.
    ASSERT_NE(info(6).ext_pc, nullptr);
    EXPECT_EQ(info(6).ext_pc->phy_id, info(6).phy_addr);
    // Each starts at the opposite of the value expected, so an entry that stores nothing is
    // noticed.
    int link = 1, speed = 1, duplex = 0;
    EXPECT_EQ(soc_phyctrl_link_get(0, 6, &link), 0);
    EXPECT_EQ(soc_phyctrl_speed_get(0, 6, &speed), 0);
    EXPECT_EQ(soc_phyctrl_duplex_get(0, 6, &duplex), 0);
    EXPECT_EQ(link, 0);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(duplex, 1);
    EXPECT_EQ(info(6).int_pc->pd, &phy_null);
}

TEST_F(PhyctrlTest, NullPhyOnAGigabitPort) {
    fit(6, true, &phy_null);
    int link = 0, duplex = 0, enable = 0;
    soc_port_mode_t mode = 0;
    soc_port_if_t pif = SOC_PORT_IF_NOCXN;
    EXPECT_EQ(soc_phyctrl_link_get(0, 6, &link), 0);
    EXPECT_EQ(link, 1);
    EXPECT_EQ(soc_phyctrl_duplex_get(0, 6, &duplex), 0);
    EXPECT_EQ(duplex, 1);
    EXPECT_EQ(soc_phyctrl_ability_get(0, 6, &mode), 0);
    EXPECT_EQ(mode, 0x8020u);
    EXPECT_EQ(soc_phyctrl_interface_get(0, 6, &pif), 0);
    EXPECT_EQ(pif, SOC_PORT_IF_GMII);
    // The null PHY remembers the interface: GMII is the answer until this call, TBI after it.
    EXPECT_EQ(soc_phyctrl_interface_set(0, 6, SOC_PORT_IF_TBI), 0);
    EXPECT_EQ(soc_phyctrl_interface_get(0, 6, &pif), 0);
    EXPECT_EQ(pif, SOC_PORT_IF_TBI);
    EXPECT_EQ(soc_phyctrl_enable_set(0, 6, 0), 0);
    EXPECT_TRUE(info(6).phy_flags & PHY_FLAGS_DISABLED);
    EXPECT_EQ(soc_phyctrl_enable_get(0, 6, &enable), 0);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(soc_phyctrl_mdix_set(0, 6, 2), 0);
    EXPECT_EQ(soc_phyctrl_mdix_set(0, 6, 0), SOC_E_UNAVAIL);
    soc_phy_config_t cfg = {};
    EXPECT_EQ(soc_phyctrl_medium_config_get(0, 6, 0, &cfg), SOC_E_UNAVAIL);
    EXPECT_EQ(soc_phyctrl_linkup_evt(0, 6), SOC_E_UNAVAIL);
}

// resetA and resetB differ only in their answer, so 11 or 12 from soc_phy_reset tells which one
// ran.
int resetA(int, int, void *) {
    return 11;
}
int resetB(int, int, void *) {
    return 12;
}

TEST_F(PhyctrlTest, ResetRegistry) {
    // Only the addresses matter, as callback data that tells two registrations apart; neither
    // callback reads them.
    int a = 0, b = 0;
    struct Case {
        const char *what;
        int rv;
        int want;
    };
    ASSERT_EQ(soc_phy_common_init(0), 0);
    // The calls run while this table is built, top to bottom as a braced list guarantees, and each
    // row depends on the ones before. A user callback hides the default, a second one is refused
    // while the first is held, and unregistering must match both callback and data. Moving a row
    // changes the answers expected after it.
    const Case cases[] = {
        {"nothing registered", soc_phy_reset(0, 6), SOC_E_INTERNAL},
        {"default", soc_phy_reset_register(0, 6, resetB, &b, 1), 0},
        {"default runs", soc_phy_reset(0, 6), 12},
        {"user", soc_phy_reset_register(0, 6, resetA, &a, 0), 0},
        {"user first", soc_phy_reset(0, 6), 11},
        {"same again", soc_phy_reset_register(0, 6, resetA, &a, 0), SOC_E_EXISTS},
        {"other data", soc_phy_reset_register(0, 6, resetA, &b, 0), SOC_E_FULL},
        {"null callback", soc_phy_reset_register(0, 6, nullptr, &a, 0), SOC_E_PARAM},
        {"port 54", soc_phy_reset_register(0, 54, resetA, &a, 0), SOC_E_PARAM},
        {"unregister mismatch", soc_phy_reset_unregister(0, 6, resetA, &b), SOC_E_NOT_FOUND},
        {"unregister", soc_phy_reset_unregister(0, 6, resetA, &a), 0},
        {"default again", soc_phy_reset(0, 6), 12},
        {"unit 18", soc_phy_reset_register(18, 6, resetA, &a, 0), SOC_E_PARAM},
    };
    // All calls are done by now, so a mismatch here doesn't stop the sequence; the label names the
    // row that failed.
    for (const Case &c : cases) EXPECT_EQ(c.rv, c.want) << c.what;
}

// Uses no fixture, so nothing sets up a unit first. Unit 17 is still a valid number, hence
// SOC_E_INIT, where 18 in the test above gives SOC_E_PARAM.
TEST(PhyRegistryUninit, BeforeCommonInit) {
    // Unit 17 has never had a registry.
    EXPECT_EQ(soc_phy_reset_register(17, 1, resetA, nullptr, 0), SOC_E_INIT);
    EXPECT_EQ(soc_phy_reset(17, 1), SOC_E_INIT);
}

}  // namespace
