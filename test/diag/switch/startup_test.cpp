// The diagnostic layer's start-up: the SDK banner and assertion hook, the debug, management-module
// and SFP switches, the driver start road with its configuration variables, the board PHY map in
// the driver and the CMIC (with the 10G and VaDur ports of the synthetic 10G chip), the unit
// initialisation's steps and the link-scan callback.
#include <gtest/gtest.h>

#include <cstring>

#include "diag/core/sysconf.h"
#include "diag/switch/phyMap.h"
#include "diag/switch/startup.h"
#include "dsw/dispatch.h"
#include "dsw/vlan/vlan.h"
#include "sal/appl/config.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "soc/chip_ids.h"
#include "soc/drv/zedovira.h"
#include "soc/phy/phyctrl.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/diag/switch/testchip_diag.h"

namespace {

using switchtest::Step;

// The layer's state and the recorders alone, without a unit.
class DiagLayerTest : public ::testing::Test {
  protected:
    // The hook table and the unit map are globals that outlive a test, so both are copied here and
    // put back in TearDown; a test may then overwrite them freely. The records are cleared last,
    // so each test starts with empty text and steps.
    void SetUp() override {
        saved_ = diagDSWHooks;
        for (int i = 0; i < 18; ++i) map_[i] = diagDSWUnitMap[i];
        diagDSWHooks.result = switchtest::recordResult;
        diagDSWHooks.message = switchtest::recordText;
        switchtest::clearRecords();
    }
    void TearDown() override {
        diagDSWHooks = saved_;
        for (int i = 0; i < 18; ++i) diagDSWUnitMap[i] = map_[i];
        // The assertion hook set by diagDSW_SDK_init is removed by its own call, so a later
        // assertion no longer goes through the diagnostic layer.
        sal_assert_set(nullptr);
        switchtest::clearRecords();
    }
    diagDSWHooks_t saved_{};
    int map_[18]{};
};

TEST_F(DiagLayerTest, SdkInitPrintsTheBannerAndKeepsAssertionsGoing) {
    diagDSW_SDK_init(switchtest::recordResult, switchtest::recordText, 1, 1, 1);
    EXPECT_EQ(diagDSWHooks.postMode, 1);
    EXPECT_EQ(switchtest::plain(), "\nSDK 5.4.5\n");
    _sal_assert("x == 1", "qel_dsw_diag", 42);  // returns: the caller goes on
    // The records are not cleared after the banner, so the expected text is the banner followed by
    // the assertion line.
    EXPECT_EQ(switchtest::plain(),
              "\nSDK 5.4.5\n# ASSERT(x == 1) FAILED in file qel_dsw_diag at line 42\n");
    diagDSW_SDK_final();
    EXPECT_EQ(diagDSWHooks.startupPrint, 0);
    switchtest::clearRecords();
    // Outside diagnostics mode: no banner.
    diagDSW_SDK_init(switchtest::recordResult, switchtest::recordText, 0, 0, 1);
    EXPECT_EQ(switchtest::plain(), "");
}

// Each level up to 3 adds one class bit to the mask below it: 0x200000, then 0x8000000, then
// 0x10000, which gives 0x8210000. Level 7 selects the same mask as level 3.
TEST_F(DiagLayerTest, DebugLevelsSelectTheDriverClasses) {
    // The value debugk_select returns is taken as the mask in force at the call; it is kept here
    // so that the last line can put it back.
    const uint32_t before = debugk_select(0);
    const struct {
        int level;
        uint32_t mask;
    } cases[] = {{0, 0}, {1, 0x200000}, {2, 0x8200000}, {3, 0x8210000}, {7, 0x8210000}};
    for (const auto &c : cases) {
        diagDSW_debug(c.level);
        EXPECT_EQ(debugk_select(0), c.mask) << c.level;
    }
    debugk_select(before);
}

TEST_F(DiagLayerTest, ManagementModuleSelectTakesOneOrTwo) {
    const struct {
        int selection;
        diagResult result;
    } cases[] = {{0, FAILED}, {1, PASSED}, {2, PASSED}, {3, FAILED}};
    for (const auto &c : cases) {
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_MM_select(c.selection), c.result) << c.selection;
        EXPECT_EQ(switchtest::plain(),
                  c.result == FAILED ? "Management Module Select out of range.\n" : "");
    }
    // The last case, 3, was refused, so a stored 2 shows that a refused selection leaves the
    // previous one in place.
    EXPECT_EQ(diagDSWHooks.mmSelect, 2);
}

// Both stubs below count their calls here, so a test sets it to 0 before each access whose tries
// it checks.
int busyTries = 0;
int busyThenOk(int, int, uint16_t, uint16_t *v) {
    // Calls 1 and 2 report busy with -1 and leave the value alone; call 3 stores 0x1234 and
    // returns 1.
    if (++busyTries < 3) return -1;
    *v = 0x1234;
    return 1;
}
int alwaysBusy(int, int, uint16_t, uint16_t *) {
    ++busyTries;
    return -1;
}

TEST_F(DiagLayerTest, SfpAccessWarnsWithTheDefaultsAndRetriesWhileBusy) {
    // The non-zero start value shows that the default get stores 0 itself, besides returning 0.
    uint16_t v = 0x5555;
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(ZV_SFPget(0, 48, 1, &v), 0);
        EXPECT_EQ(v, 0);
        // The warning comes with every call, not just the first: one text after call 1, two after
        // call 2.
        EXPECT_EQ(switchtest::textsOf(0).size(), size_t(call));
    }
    EXPECT_EQ(switchtest::plain(),
              "Warning : Using uninitialized SFPget\nWarning : Using uninitialized SFPget\n");
    EXPECT_EQ(ZV_SFPset(0, 48, 1, 2), 0);
    diagDSW_sfp_set_get(diag_default_sfp_set, busyThenOk);
    busyTries = 0;
    EXPECT_EQ(ZV_SFPget(0, 48, 1, &v), 1);
    EXPECT_EQ(v, 0x1234);
    // Two busy answers and the successful third make 3 tries, so retrying stops at the first
    // success.
    EXPECT_EQ(busyTries, 3);
    diagDSW_sfp_set_get(diag_default_sfp_set, alwaysBusy);
    switchtest::clearRecords();
    busyTries = 0;
    diagDSWHooks.KelOSdiagMode = 1;
    EXPECT_EQ(ZV_SFPget(0, 48, 1, &v), 0);
    // A device that stays busy is tried 10 times; then the access returns 0 and prints one timeout
    // line, not one for each try.
    EXPECT_EQ(busyTries, 10);
    EXPECT_EQ(switchtest::plain(), "ZV_SFPget I2C timeout\n");
}

// Stands in for both the init and the probe entry of diagSysconf; its 0 is what the driver start
// reports as PASSED.
int okInit() {
    return 0;
}

TEST_F(DiagLayerTest, DriverInitSetsTheVariablesOfThePresentDevicesOnly) {
    // diagSysconf is not covered by the fixture's TearDown, so the test keeps its own copy and
    // restores it at the end.
    const diagSysconf_t saved = diagSysconf;
    diagSysconf.init = okInit;
    diagSysconf.probe = okInit;
    // Unit number 255 marks a device as absent. With all entries absent but the one set next, the
    // driver start has no variables to set and reports just its two sysconf steps.
    for (int &u : diagDSWUnitMap) u = 255;
    diagDSWUnitMap[DSW_DEV_RORO] = 0;
    int count = -1;
    EXPECT_EQ(diagDSW_driver_init(&count), PASSED);
    EXPECT_EQ(switchtest::steps(),
              (std::vector<Step>{{"sysconf_init()", PASSED}, {"sysconf_probe()", PASSED}}));
    EXPECT_GE(count, 0);
    // A GEA device at unit 5 gets its four variables before the probe.
    switchtest::clearRecords();
    diagDSWUnitMap[DSW_DEV_GEA0] = 5;
    EXPECT_EQ(diagDSW_driver_init(&count), PASSED);
    // Four variable steps plus sysconf_init and sysconf_probe make 6; this must hold before the
    // steps are indexed below.
    ASSERT_EQ(switchtest::steps().size(), 6u);
    EXPECT_EQ(switchtest::steps()[0].text, "diag_property(GEA0_UNIT, spn_PBMP_VALID, 0x3fff)");
    EXPECT_EQ(switchtest::steps()[3].text, "diag_property(GEA0_UNIT, spn_PHY_FIBER_PREF, 0x0)");
    // The unit number is the suffix of the variable's name, so a device mapped to unit 5 gets
    // pbmp_valid.5.
    EXPECT_STREQ(sal_config_get("pbmp_valid.5"), "0x3fff");
    EXPECT_STREQ(sal_config_get("dsw_num_cos.5"), "0x1");
    // The variables live in the global configuration, so they are removed to keep them from later
    // tests.
    for (const char *n : {"pbmp_valid.5", "dsw_num_cos.5", "phy_automedium.5", "phy_fiber_pref.5"})
        sal_config_set(n, nullptr);
    EXPECT_EQ(diagDSW_driver_attach(255), SKIPPED);
    diagSysconf = saved;
}

TEST_F(DiagLayerTest, SharedRoutines) {
    pbmp_t pbm;
    // All bits start set, so the checks below prove that diag_pbmp_port clears the other ports as
    // well as setting its own. Port 48 is bit 48 - 32 = 16 of word 1.
    std::memset(&pbm, 0xff, sizeof pbm);
    EXPECT_EQ(diag_pbmp_port(&pbm, 48), &pbm);
    EXPECT_EQ(pbm.pbits[0], 0u);
    EXPECT_EQ(pbm.pbits[1], 1u << 16);
    EXPECT_STREQ(diag_rev_text(3), "A3");
    diagDSWHooks.startupPrint = 1;
    diag_led_program(0);
    EXPECT_EQ(switchtest::plain(), "NO LED Program\n");
}

using StartupTest = switchtest::SwitchDiagTest;

// The unit initialisation of the start-up: its eight steps, the board's PHY map through the
// driver's callback, every Ethernet link down and VLAN 1 without the CPU.
TEST_F(StartupTest, UnitInitReportsItsStepsAndMapsTheBoardPhys) {
    // The fixture has already run the initialisation; this test examines the result, steps and
    // text kept from it.
    EXPECT_EQ(socInit, PASSED);
    // Its own steps; diag_links reports each port's steps one level down.
    std::vector<Step> own;
    for (const Step &s : bootSteps)
        if (s.text.rfind("diag_phy_power", 0) != 0 && s.text.rfind("diag_link_down", 0) != 0 &&
            s.text.rfind("diag_iphy_reset", 0) != 0)
            own.push_back(s);
    // The comparison covers order as well as content, so moving, adding or dropping a step in the
    // initialisation fails here.
    EXPECT_EQ(own, (std::vector<Step>{
                       {"soc_reset_init(unit)", PASSED},
                       {"diag_dma_init( unit)", PASSED},
                       {"soc_misc_init( unit)", PASSED},
                       {"soc_mmu_init( unit)", PASSED},
                       {"dsw_init( unit)", PASSED},
                       {"diag_links(unit, false)", PASSED},
                       {"dsw_vlan_port_remove(unit, DSW_VLAN_DEFAULT, PBMP_CMIC(unit))", PASSED},
                       {"dsw_linkscan_register(unit, diag_linkscan_handler)", PASSED},
                   }));
    EXPECT_EQ(switchtest::SwitchDiagTest::output.find("FAILED"), std::string::npos);
    // The map: 20 ports, in the board's order, port 3 none.
    EXPECT_EQ(soctest::countOf(bootText, "PHY Map ( 0/"), 20) << bootText;
    // The three lines must be adjacent, so nothing is printed for port 3 between ports 2 and 4.
    EXPECT_NE(bootText.find("PHY Map ( 0/ 1) 17\nPHY Map ( 0/ 2) 18\nPHY Map ( 0/ 4) 20\n"),
              std::string::npos);
    EXPECT_EQ(bootText.find("PHY Map ( 0/ 3)"), std::string::npos);
    for (const board::PhyWiring &w : board::phyWiring()) {
        // Each map register holds four ports: port 48 is in register 48 / 4 = 12, field 48 % 4 =
        // 0.
        const uint32_t v = cmic(soc_phy_addr_map_regs[w.port / 4]);
        const uint32_t id = soc_reg_field_get(0, soc_phy_addr_map_regs[w.port / 4], v,
                                              soc_phy_addr_map_fields[w.port % 4]);
        // A negative extAddr means there is no external address to compare. Otherwise the CMIC
        // register and the driver's table must hold the same one.
        if (w.extAddr >= 0) {
            EXPECT_EQ(id, uint32_t(w.extAddr)) << w.port;
            EXPECT_EQ(phy_port_info[0][w.port].phy_addr, w.extAddr) << w.port;
        }
    }
    EXPECT_EQ(soc_reg_field_get(0, CMIC_CONFIGr, cmic(CMIC_CONFIGr), MIIM_ADDR_MAP_ENABLEf), 1u);
    // Until the unit start every Ethernet link reads down and VLAN 1 lacks the CPU.
    const soc_ptype_t &ether = SOC_INFO(0).ether;
    for (int i = 0; i < ether.num; ++i) {
        // Starts as 1 so that the check passes only if the call really stores 0.
        int up = 1;
        EXPECT_EQ(dsw_port_link_status_get(0, ether.port[i], &up), 0);
        EXPECT_EQ(up, 0) << ether.port[i];
    }
    pbmp_t members, untagged;
    ASSERT_EQ(dsw_vlan_port_get(0, 1, &members, &untagged), 0);
    const int cpu = SOC_INFO(0).cmic_port;
    EXPECT_FALSE((members.pbits[cpu / 32] >> (cpu % 32)) & 1u);
}

TEST_F(StartupTest, PhyMapLeavesOtherUnitsAlone) {
    // Printing is switched on first, so the empty text is not just the effect of a quiet start-up.
    diagDSWHooks.startupPrint = 1;
    diag_phy_map(1);
    EXPECT_EQ(switchtest::plain(), "");
}

// The state printed comes from the info passed in, not from the port itself, so no real link
// change is needed.
TEST_F(StartupTest, LinkCallbackPrintsOnlyWhenAsked) {
    dsw_port_info_t info{};
    info.linkstatus = 1;
    diag_linkscan_handler(0, 48, &info);
    EXPECT_EQ(switchtest::plain(), "");
    diagDSW_linkscan_status = 1;
    diag_linkscan_handler(0, 48, &info);
    info.linkstatus = 0;
    diag_linkscan_handler(0, 7, &info);
    EXPECT_EQ(switchtest::plain(), "\n**** DSW Port 48  UP  ****\n\n**** DSW Port  7 DOWN ****\n");
}

TEST_F(StartupTest, AbsentUnitIsSkipped) {
    EXPECT_EQ(diagDSW_SOC_init(255), SKIPPED);
    EXPECT_TRUE(switchtest::steps().empty());
}

// On the 10G test chip a mapped VaDur port stores its port number less 64 (modulo 256) and a 10G
// port its address with the clause-45 bit; the CMIC map gets the 5-bit address either way.
using TestChipPhyMap = switchtest::TestChipDiag;
// The stored byte wraps: 24 - 64 = -40, which is 216 or 0xd8 modulo 256, and 27 - 64 gives 0xdb.
// The 10G port's 0x0a with bit 0x40 becomes 0x4a.
TEST_F(TestChipPhyMap, VaDurAndTenGigPortsRewriteTheirStoredAddress) {
    ASSERT_TRUE(dswdiag::zedovira(0));
    ASSERT_NE(phy_port_info[0], nullptr);
    ASSERT_NE(phy_rmap[0], nullptr);
    const struct {
        int port;
        uint8_t addr, stored;
    } cases[] = {
        {xporttest::kHg, 0x29, 0xd8},  // 24 - 64
        {27, 0x0b, 0xdb},              // the last VaDur port
        {xporttest::kXe, 0x0a, 0x4a},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        // Both table entries are kept and put back at the end of each pass, so one case does not
        // affect the next.
        const uint8_t before = phy_port_info[0][c.port].phy_addr;
        const int rmapBefore = phy_rmap[0][c.addr];
        EXPECT_EQ(diag_phy_map_port(0, c.port, c.addr), 0);
        EXPECT_EQ(int(phy_port_info[0][c.port].phy_addr), int(c.stored));
        // The reverse map is indexed by the address passed in, not by the rewritten one that was
        // stored.
        EXPECT_EQ(phy_rmap[0][c.addr], c.port);
        const soc_reg_t r = soc_phy_addr_map_regs[c.port / 4];
        const uint32_t v = soc_cmic_read(0, soc_reg_addr(0, r, REG_ANY_PORT, 0));
        // The register field takes the low five bits, so address 0x29 appears there as 0x09.
        EXPECT_EQ(soc_reg_field_get(0, r, v, soc_phy_addr_map_fields[c.port % 4]), c.addr & 0x1fu);
        phy_port_info[0][c.port].phy_addr = before;
        phy_rmap[0][c.addr] = rmapBefore;
    }
    const uint32_t config = soc_cmic_read(0, soc_reg_addr(0, CMIC_CONFIGr, REG_ANY_PORT, 0));
    EXPECT_EQ(soc_reg_field_get(0, CMIC_CONFIGr, config, MIIM_ADDR_MAP_ENABLEf), 1u);
}

}  // namespace
