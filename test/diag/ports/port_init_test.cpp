// The device mapping, the port map's initialisation and the initialisation of the chip ports
// behind the records: record defaults and PHY data, pre-emphasis, the External PHYs' shadow
// settings, re-initialisation and device removal.
#include <string>
#include <utility>
#include <vector>

#include "diag/board/cpld.h"
#include "diag/board/pciTable.h"
#include "diag/core/runner.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/startup.h"
#include "host/board/cpld.h"
#include "host/board/i2c.h"
#include "test/diag/ports/port_fixture.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

using porttest::PortMapTest;
// With the switch API up, as the bring-up runs the ports' initialisation: the PHY tools tell an
// external PHY by its driver's name.
using PortInitTest = switchtest::SwitchDiagTest;

TEST_F(PortMapTest, DeviceMappingGivesTheSwitchChipUnitZero) {
    int count = -1;
    EXPECT_EQ(diagDeviceMapInit(&count), DONE);
    EXPECT_EQ(count, 1);
    const diagDeviceRec &roro = diagDevice[DIAG_DEV_RORO];
    EXPECT_STREQ(roro.name, "RORO");
    EXPECT_EQ(roro.unit, 0);
    EXPECT_EQ(roro.modid, 0);
    EXPECT_EQ(roro.present, 1);
    EXPECT_EQ(roro.pci, &diagPCIDevice[0]);
    EXPECT_EQ(diagPCIDevice[0].unit, 0);
    EXPECT_EQ(diagPCIDevice[0].lock, 1);  // the row's S-channel lock flag
    EXPECT_EQ(diagDevUnit[DIAG_DEV_RORO], 0);
    EXPECT_EQ(diagDevUnit[DIAG_DEV_RORO - 1], DIAG_NO_UNIT);
    EXPECT_EQ(diagDSWUnitMap[DIAG_DEV_RORO], 0);
    EXPECT_EQ(Unit2Mod[0], 0);
    for (int d = 0; d < DIAG_DEV_ROWS; ++d)
        EXPECT_EQ(diagDevice[d].unit, d == DIAG_DEV_RORO ? 0 : DIAG_NO_UNIT) << d;
}

TEST_F(PortMapTest, MapInitialisationFillsEveryRecord) {
    int records = 0;
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p, ++records) {
        SCOPED_TRACE(p->sys_port);
        const diagPortType &t = diagPortConf[p->type];
        const soc_phy_info_t &pi = phy_port_info[0][p->dsw_port];
        EXPECT_EQ(p->valid, 1);
        EXPECT_EQ(p->dsw_unit, 0);
        EXPECT_EQ(p->unit2, DIAG_NO_UNIT);
        EXPECT_STREQ(p->name, t.name);
        EXPECT_EQ(p->speed, t.speed);
        EXPECT_EQ(p->flags, t.flags);
        EXPECT_EQ(p->phy_addr, pi.phy_addr);
        EXPECT_EQ(p->int_addr, pi.phy_addr_int);
        EXPECT_STREQ(p->phy_name, pi.phy_name);
        EXPECT_EQ(p->preem, p->type == DIAG_PORT_SRDS ? 0xDBE0 : 0x8820);
    }
    EXPECT_EQ(records, 30);
    const diagPortRec *ext1 = getSysPort(17);
    EXPECT_EQ(ext1->phy_addr, board::phyWiringOf(48)->extAddr);  // the board's MDIO map
    EXPECT_NE(ext1->phy_kind, 0);                                // a PHY model the layer knows
    EXPECT_EQ(output, "");
}

// The port defaults keep the diagnostic layer's kind code of the PHY's model number: a model the
// layer knows gives its code, another 0.
TEST_F(PortMapTest, DefaultsTakeThePhyKindOfTheModelNumber) {
    diagPortRec *ext1 = getSysPort(17);
    soc_phy_info_t &pi = phy_port_info[0][ext1->dsw_port];
    const uint16_t id1 = pi.phy_id1;
    for (const auto &c : {std::pair{12, 4}, {3, 5}, {10, 0}}) {
        pi.phy_id1 = uint16_t((id1 & ~0x3f0) | c.first << 4);
        EXPECT_EQ(diagPortDefaults(ext1), DONE);
        EXPECT_EQ(ext1->phy_kind, c.second) << c.first;
    }
    pi.phy_id1 = id1;
    EXPECT_EQ(diagPortDefaults(ext1), DONE);
}

TEST_F(PortMapTest, SecondMapInitialisationRefreshesButDoesNotRevalidate) {
    diagPortRec *p = getSysPort(5);
    p->valid = 0;  // as a device removal leaves it
    getSysPort(6)->speed = 100;
    EXPECT_EQ(diagPortMapInit(), DONE);
    EXPECT_EQ(p->valid, 0);
    EXPECT_EQ(getSysPort(5), nullptr);
    EXPECT_EQ(getSysPort(6)->speed, -1000);

    // A first initialisation without the device leaves every port out.
    portMapReady = 0;
    diagDeviceRemove(DIAG_DEV_RORO);
    EXPECT_NE(output.find("**** RORO Device Removed !\n"), std::string::npos);
    EXPECT_EQ(diagPortMapInit(), DONE);
    for (int sp = 1; sp <= 30; ++sp) EXPECT_EQ(getSysPort(sp), nullptr) << sp;
    EXPECT_EQ(diagUnitPortInit(0), DONE);  // no port of the unit left
    thePortMap = nullptr;
    EXPECT_EQ(diagPortMapInit(), FAILED);
    diagDeviceMapInit(nullptr);
    diagPlatformInit();
}

TEST_F(PortInitTest, UnitInitialisationSetsTheExternalPhys) {
    EXPECT_EQ(diagUnitPortInit(DIAG_NO_UNIT), SKIPPED);
    EXPECT_EQ(output, "");
    std::vector<std::string> log = logOf([] { diagUnitPortInit(0); });
    // Each External port's PHY gets its three shadow settings through register 0x1c, after the
    // port's bring-up (its own PHY writes are not looked at here).
    std::vector<std::string> expected;
    for (int sp = 17; sp <= 30; ++sp) {
        std::string addr = "addr " + std::to_string(getSysPort(sp)->phy_addr & 31) + " ";
        for (const char *w : {"0x8801", "0xa40b", "0xb435"})
            expected.push_back("write c22 external0 " + addr + "reg 0x1c data " + w);
    }
    std::vector<std::string> written;
    for (const std::string &l : log)
        if (l.rfind("write", 0) == 0 && (l.find("reg 0x1c data 0x8801") != std::string::npos ||
                                         l.find("reg 0x1c data 0xa40b") != std::string::npos ||
                                         l.find("reg 0x1c data 0xb435") != std::string::npos))
            written.push_back(l);
    EXPECT_EQ(written, expected);
    EXPECT_NE(output.find("  External  1 (0/0/48) Init"), std::string::npos);
    EXPECT_NE(output.find("diagPort_set_preem(p, p->preem)"), std::string::npos);
}

TEST_F(PortInitTest, PortInitialisationByFlags) {
    diagPortRec spare = *getSysPort(3);
    spare.type = DIAG_PORT_CUBE1G;
    spare.flags = diagPortConf[DIAG_PORT_CUBE1G].flags;
    spare.speed = 0;
    diagPortRec unknown = *getSysPort(4);
    unknown.flags = DIAG_PF_DATA;
    diagPortRec nic = *getSysPort(5);
    nic.flags = DIAG_PF_NIC;
    nic.preem = 0;
    diagPortRec invalid = *getSysPort(17);
    invalid.valid = 0;
    const struct {
        diagPortRec *p;
        uint8_t reset;
        std::vector<std::string> steps;  // the step names run, in order
        const char *printed;
    } cases[] = {
        {&spare,
         NO_RESET,
         {"diagDSW_port_dead(p->dsw_unit, p->dsw_port)", "diagPort_set_preem(p, p->preem)",
          "Platform Specific"},
         nullptr},
        {getSysPort(2),
         NO_RESET,
         {"diagDSW_port_init(p->dsw_unit,p->dsw_port,p->speed,reset)",
          "diagPort_set_preem(p, p->preem)", "Platform Specific"},
         nullptr},
        {&unknown, NO_RESET, {"Platform Specific"}, "Port Init : Unknown Port Type (1)\n"},
        {&nic, NO_RESET, {"Platform Specific"}, nullptr},
        {&invalid, DO_RESET, {"diagInitPort port not valid", "Platform Specific"}, nullptr},
        {nullptr, DO_RESET, {"diagInitPort port not valid"}, nullptr},
    };
    gVerb = 10;
    for (const auto &c : cases) {
        output.clear();
        diagInitPort(c.p, c.reset);
        std::vector<std::string> steps;
        for (size_t at = output.find("STARTED"); at != std::string::npos;
             at = output.find("STARTED", at + 1)) {
            size_t begin = output.rfind('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            steps.push_back(output.substr(begin, output.find(" ..", begin) - begin));
        }
        EXPECT_EQ(steps, c.steps) << output;
        if (c.printed != nullptr) {
            EXPECT_NE(output.find(c.printed), std::string::npos) << output;
        }
    }
    // Without reset, or for a port other than External, the platform writes nothing.
    EXPECT_EQ(diagPlatformPort(&invalid, NO_RESET), 0);
    EXPECT_EQ(diagPlatformPort(getSysPort(2), DO_RESET), 0);
    EXPECT_EQ(diagPlatformPort(getSysPort(17), DO_RESET), 2);
}

}  // namespace

namespace {

// The platform's default VPD image is a new board's three VPD sections, with the bay record of
// the module's slot.
TEST_F(PortMapTest, DefaultVpdImageIsANewBoardsVpd) {
    board::attachCpld();
    ASSERT_EQ(diagCPLD_init(), 1);
    diagPlatformInit();
    ASSERT_EQ(VPD_INIT_SIZE, 3072);
    ASSERT_NE(VPD_INIT_DATA, nullptr);
    std::vector<uint8_t> fresh = board::vpdFactoryContents(cpldGetSwitchBay());
    fresh.resize(3072);
    EXPECT_EQ(std::vector<uint8_t>(VPD_INIT_DATA, VPD_INIT_DATA + 3072), fresh);
}

}  // namespace
