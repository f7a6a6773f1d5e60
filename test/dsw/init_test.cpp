// The unit's bring-up: the implicit attach, the module mask, the initialisation sequence with its
// timing lines, the chip-family choice, the initialised set, the clear, the unit information and
// the board's PHY address map.
#include <string>
#include <vector>

#include "dsw/dispatch.h"
#include "sal/core/alloc.h"
#include "sal/core/boot_flags.h"
#include "soc/chip_family.h"
#include "soc/phy/phyctrl.h"
#include "test/dsw/dsw_fixture.h"

namespace {

using dswtest::chipOutput;

class InitTest : public dswtest::DswTest {
  protected:
    // The plain lines that tell a skipped step (the S-channel dumps of emulation left out).
    static std::string simulationLines() {
        std::string out;
        for (const soctest::Message &m : soctest::messages()) {
            if (m.flags == 0 && m.text.rfind("SIMULATION", 0) == 0) out += m.text;
        }
        return out;
    }
    // The step names of the timing lines, in order.
    static std::vector<std::string> timedSteps() {
        std::vector<std::string> steps;
        for (const soctest::Message &m : soctest::messages()) {
            const std::string prefix = "dsw_init: ";
            if (m.flags != DK_CM_VERBOSE || m.text.rfind(prefix, 0) != 0) continue;
            const size_t end = m.text.find(" took ");
            EXPECT_NE(end, std::string::npos) << m.text;
            EXPECT_EQ(m.text.substr(m.text.size() - 6), " usec\n") << m.text;
            steps.push_back(m.text.substr(prefix.size(), end - prefix.size()));
        }
        return steps;
    }
};

TEST_F(InitTest, FirstInitAttachesAndRunsEveryStepButIpmc) {
    ASSERT_EQ(dsw_init(0), 0);
    ASSERT_NE(dsw_control[0], nullptr);
    EXPECT_EQ(dsw_control[0]->remote_unit, 0);
    EXPECT_EQ(dsw_control[0]->subtype, nullptr);
    EXPECT_EQ(dsw_control[0]->caps, 0x1005u);
    EXPECT_EQ(dsw_control[0]->chip_vendor, 0x14e4);
    EXPECT_EQ(dsw_control[0]->chip_device, 0xb218);
    EXPECT_EQ(dsw_control[0]->chip_revision, 1);
    const std::vector<std::string> steps = {
        "PORT",  "L2",    "STG",      "VLAN",   "TRUNK", "COSQ", "MCAST", "LINKSCAN", "STAT",
        "STACK", "FIELD", "DIFFSERV", "MIRROR", "TX",    "RX",   "L3",    "AUTH"};
    EXPECT_EQ(timedSteps(), steps);
    EXPECT_EQ(mdsw_family[0], 9);
    EXPECT_EQ(mdsw_driver[0], &mdsw_zedovira_driver);
    EXPECT_EQ(dsw_init_check(0), 0x0EDEFF);
    EXPECT_EQ(chipOutput(0).find("SIMULATION"), std::string::npos);
    // Again on an initialised unit: every step runs again, the set stays.
    soctest::clearMessages();
    EXPECT_EQ(dsw_init(0), 0);
    EXPECT_EQ(timedSteps(), steps);
    EXPECT_EQ(dsw_init_check(0), 0x0EDEFF);
}

TEST_F(InitTest, SimulationSkipsItsModules) {
    sal_boot_flags_set(BOOT_F_EMULATION);
    ASSERT_EQ(dsw_init(0), 0);
    EXPECT_EQ(simulationLines(),
              "SIMULATION: skipped init field\n"
              "SIMULATION: skipped init diffserv\n"
              "SIMULATION: skipped init auth\n"
              "SIMULATION: skipped init l3\n"
              "SIMULATION: skipped init trunk\n"
              "SIMULATION: skipped init mcast\n"
              "SIMULATION: skipped VLAN table clear (assuming hardware did it)\n"
              "SIMULATION: skipped VLAN table clear (assuming hardware did it)\n");
    EXPECT_EQ(dsw_init_check(0), 0x04D4D7);
}

TEST_F(InitTest, SlowSimulationSkipsNothing) {
    sal_boot_flags_set(BOOT_F_PLISIM | BOOT_F_SLOW_SIM);
    ASSERT_EQ(dsw_init(0), 0);
    EXPECT_EQ(chipOutput(0).find("SIMULATION"), std::string::npos);
    EXPECT_EQ(dsw_init_check(0), 0x0EDEFF);
}

TEST_F(InitTest, UnsupportedChipInitialisesNothing) {
    SOC_INFO(0).chip = CHIP_VED56800_B580;  // a DOV3 chip outside the zedovira groups
    EXPECT_EQ(dsw_init(0), -1);
    EXPECT_EQ(chipOutput(0), "ERROR: mdsw_init unit 0: unsupported chip type\n");
    EXPECT_EQ(dsw_init_check(0), 0);
    EXPECT_EQ(mdsw_driver[0], nullptr);
    EXPECT_TRUE(timedSteps().empty());
}

TEST_F(InitTest, SelectiveMasks) {
    ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
    struct Case {
        uint32_t mask;
        std::vector<std::string> steps;
        int check;
    };
    const Case cases[] = {
        {0, {}, 0},
        {DSW_MODULE_FILTER | DSW_MODULE_DMUX | DSW_MODULE_RCPU, {}, 0},
        {DSW_MODULE_VLAN, {"VLAN"}, 0x4},
        {DSW_MODULE_COSQ | DSW_MODULE_PORT, {"PORT", "COSQ"}, 0x15},
    };
    for (const Case &c : cases) {
        soctest::clearMessages();
        EXPECT_EQ(dsw_init_selective(0, c.mask), 0) << c.mask;
        EXPECT_EQ(timedSteps(), c.steps) << c.mask;
        EXPECT_EQ(dsw_init_check(0), c.check) << c.mask;  // the set grows, nothing clears it
        EXPECT_EQ(mdsw_family[0], 9);
    }
    // IPMC needs a chip with IP multicast: the sequence stops there with its code.
    soctest::clearMessages();
    EXPECT_EQ(dsw_init_selective(0, DSW_MODULE_IPMC | DSW_MODULE_AUTH), -16);
    EXPECT_TRUE(timedSteps().empty());
    EXPECT_EQ(dsw_init_check(0), 0x15);
}

TEST_F(InitTest, ClearPassesOverUnavailableModules) {
    ASSERT_EQ(dsw_init(0), 0);
    soctest::clearMessages();
    EXPECT_EQ(dsw_clear(0), 0);
    EXPECT_EQ(chipOutput(DK_CM_ERR), "");
    EXPECT_EQ(dsw_init_check(0), 0x0EDEFF);
}

TEST_F(InitTest, ClearReportsOtherFailures) {
    ASSERT_EQ(dsw_init(0), 0);
    mdsw_driver[0] = nullptr;  // the L2 clear finds no chip family
    EXPECT_EQ(dsw_clear(0), -17);
    EXPECT_EQ(chipOutput(DK_CM_ERR), "dsw_clear 0: L2 failed -17. Feature not initialized\n");
}

TEST_F(InitTest, InfoAndUnitChecks) {
    ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
    dsw_info_t info;
    dsw_info_t_init(&info);
    EXPECT_EQ(dsw_info_get(0, &info), 0);
    EXPECT_EQ(info.vendor, 0x14e4u);
    EXPECT_EQ(info.device, 0xb218u);
    EXPECT_EQ(info.revision, 1u);
    EXPECT_EQ(info.capability, 0x5u);
    EXPECT_EQ(dsw_info_get(0, nullptr), -4);
    // An API unit without a chip unit behind it.
    ASSERT_EQ(dsw_attach(20, nullptr, nullptr, 20), 20);
    EXPECT_EQ(dsw_info_get(20, &info), -3);
    EXPECT_EQ(dsw_init_selective(20, 0), -3);
    EXPECT_EQ(dsw_clear(20), -3);
    EXPECT_EQ(dsw_init(20), -3);
    EXPECT_EQ(dsw_init_check(20), -3);  // no entry for units from 16
    EXPECT_EQ(dsw_init(1), -3);         // neither attached nor a chip unit
    EXPECT_EQ(dsw_control[1], nullptr);
    EXPECT_EQ(mdsw_init(16), -3);
}

TEST_F(InitTest, ConfigurationLockOncePerUnit) {
    ASSERT_EQ(dsw_init(0), 0);
    sal_mutex_id lock = _dsw_lock[0];
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(dsw_init(0), 0);
    EXPECT_EQ(_dsw_lock[0], lock);
}

TEST_F(InitTest, PhyIdMapSetsTheAddressesAndTheScanMap) {
    ASSERT_EQ(dsw_init(0), 0);
    ASSERT_EQ(soc_phyctrl_software_init(0), 0);
    int ids[54] = {};
    for (int p = 0; p < 54; ++p) ids[p] = (p + 8) & 0x1f;
    ids[30] = 1;
    // Link scan's init may have mapped the scan already (PHY records left by earlier tests).
    soc_cmic_write(0, 0x10c, 0);
    EXPECT_EQ(dsw_init_phy_id_map(0, ids), 0);
    EXPECT_EQ(phy_port_info[0][6].phy_addr, 14);
    EXPECT_EQ(phy_port_info[0][30].phy_addr, 0x41);          // the second external bus
    EXPECT_EQ((soc_cmic_read(0, 0x4c4) >> 16) & 0x1f, 14u);  // port 6: PHY_ID_2 of _7_4
    EXPECT_TRUE(soc_cmic_read(0, 0x10c) & (1u << 27));
}

}  // namespace
