// The port lookups by chassis and bay, the port arguments of commands, the port texts and the
// ZQ-S chip-port swap, over the board's map as the bring-up leaves it.
#include <algorithm>
#include <string>
#include <vector>

#include "test/diag/ports/port_fixture.h"

namespace {

using porttest::PortMapTest;

TEST_F(PortMapTest, LookupsFollowTheChassisAndBay) {
    // A lookup of (n, type): the system port found, 0 for none, and what it printed.
    const struct {
        uint8_t chassis, bay;
        int n, type;
        int sysPort;
        const char *printed;
    } cases[] = {
        {CHASSIS_ZQ_T, 1, 9, DIAG_ALL_TYPES, 0, "Error : system port # 9 does not exist\n"},
        {CHASSIS_ZQ_T, 1, 15, DIAG_ALL_TYPES, 15, ""},
        {CHASSIS_ZQ_T, 1, 1, DIAG_PORT_MGMT, 15, ""},
        {CHASSIS_ZQ_S, 4, 1, DIAG_PORT_EXTN, 24, ""},
        {CHASSIS_ZQ_S, 4, 8, DIAG_PORT_SRDS, 1, ""},
        {CHASSIS_ZQ_S, 4, 1, DIAG_PORT_SRDS, 0, "Error : NO SerDes port # -6\n"},
        // Bay 4 shifts only the SerDes and External numbers, and never "the first one".
        {CHASSIS_ZQ_S, 4, 1, DIAG_PORT_MGMT, 15, ""},
        {CHASSIS_ZQ_S, 4, 24, DIAG_ALL_TYPES, 24, ""},
        {CHASSIS_ZQ_S, 4, -1, DIAG_PORT_EXTN, 24, ""},
        {CHASSIS_ZQ_S, 4, 7, DIAG_PORT_EXTN, 0, "Error : NO External port # 14\n"},
        {CHASSIS_ZQ_S, 3, 7, DIAG_PORT_EXTN, 0, "Error : NO External port # 7\n"},
        {CHASSIS_ZQ_S, 3, 6, DIAG_PORT_EXTN, 22, ""},
        {CHASSIS_ZQ_S, 1, 2, DIAG_PORT_MGMT, 0, "Error : NO Management port # 2\n"},
        {CHASSIS_ZQ_S, 0, 30, DIAG_ALL_TYPES, 30, ""},
        {6, 1, 1, DIAG_ALL_TYPES, 0, "Error : system port # 1 does not exist\n"},
        {0, 0, 3, 25, 0, "Error : NO Error port # 3\n"},
        {0, 0, -1, DIAG_ALL_TYPES, 1, ""},
        {CHASSIS_ZQ_T, 1, -1, DIAG_PORT_EXTN, 17, ""},
    };
    for (const auto &c : cases) {
        chassis(c.chassis, c.bay);
        output.clear();
        EXPECT_EQ(sysPortOf(getNthPortOfType(c.n, c.type)), c.sysPort)
            << int(c.chassis) << "/" << int(c.bay) << " " << c.n << " of " << c.type;
        EXPECT_EQ(output, c.printed) << int(c.chassis) << "/" << int(c.bay) << " " << c.n;
    }

    // Before the VPD is read every system port has its record; a chassis hides the ones it lacks.
    chassis(0, 0);
    output.clear();
    for (int p = 1; p <= 30; ++p) EXPECT_EQ(sysPortOf(getSysPort(p)), p);
    EXPECT_EQ(getSysPort(31), nullptr);
    chassis(CHASSIS_ZQ_T, 2);
    EXPECT_EQ(getSysPort(9), nullptr);
    EXPECT_EQ(getSysPort(15), getNthPortOfType(1, DIAG_PORT_MGMT));
    EXPECT_EQ(maxPorts(), 30);
    EXPECT_EQ(sysPortOf(getDSWUnitPort(0, 48)), 17);
    EXPECT_EQ(getDSWUnitPort(0, 1), nullptr);
    EXPECT_EQ(getDSWUnitPort(0, 13), nullptr);  // system port 30: not in a ZQ-T chassis
    EXPECT_EQ(output, "");
}

TEST_F(PortMapTest, PortArgumentsSelectByNumberOrTypeLetter) {
    const struct {
        std::vector<std::string> words;
        int type;
        std::vector<int> selected;  // system ports
        const char *printed;
    } cases[] = {
        {{"e"}, DIAG_ALL_TYPES, {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, ""},
        {{"17", "3"}, DIAG_ALL_TYPES, {3, 17}, ""},
        {{"m", "2"}, DIAG_ALL_TYPES, {2, 15, 16}, ""},
        {{"*"}, DIAG_PORT_MGMT, {15, 16}, ""},
        {{}, DIAG_PORT_MGMT, {15, 16}, ""},
        {{"3"}, DIAG_PORT_EXTN, {19}, ""},
        {{"e"}, DIAG_PORT_SRDS, {}, ""},
        {{"q", "31"},
         DIAG_ALL_TYPES,
         {},
         "Error : NO port type 'q'\nError : system port # 31 does not exist\n"},
        {{"15x"}, DIAG_PORT_EXTN, {}, "Error : NO External port # 15\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words = {"cmd"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        output.clear();
        int n = getPortsFromArgs(int(argv.size()), argv.data(), c.type);
        std::vector<int> selected;
        for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
            if (p->selected) selected.push_back(p->sys_port);
        EXPECT_EQ(n, int(c.selected.size())) << words.size();
        EXPECT_EQ(selected, c.selected) << c.type;
        EXPECT_EQ(output, c.printed);
    }
    // The SerDes and Server types share the letter "s": the first port's type wins.
    EXPECT_EQ(getPortTypeFromArg("s"), DIAG_PORT_SRDS);
}

TEST_F(PortMapTest, PortTexts) {
    const struct {
        int code;
        const char *text;
    } speeds[] = {{10, "10Mb"},    {100, "100Mb"},   {1000, "1Gb"},   {10000, "10Gb"},
                  {-10, "?10Mb"},  {-100, "?100Mb"}, {-1000, "?1Gb"}, {-10000, "?10Gb"},
                  {-1, "Default"}, {0, "NONE"},      {65535, "NONE"}, {2500, "2500"},
                  {-2500, "-2500"}};
    for (const auto &s : speeds) EXPECT_STREQ(speed2text(s.code), s.text) << s.code;

    EXPECT_STREQ(port2info(nullptr, true, nullptr, 0), "-- <Null Port>          ");
    EXPECT_STREQ(port2info(nullptr, false, "Init", 1), " <Null Port>           Init");
    const char *a = port2info(getSysPort(17), true, "Init", 0);
    const char *b = port2info(getSysPort(2), false, "", 1);
    EXPECT_STREQ(a, "17   External  1 (0/0/48) Init");  // two buffers: both texts stand
    EXPECT_STREQ(b, "    SerDes  2 (0/0/36)");
    diagPortRec unmapped = *getSysPort(16);
    unmapped.dsw_unit = DIAG_NO_UNIT;
    EXPECT_STREQ(port2info(&unmapped, false, nullptr, 0), "Management  2 (0/ /46)");
    EXPECT_STREQ(port2name(getSysPort(30), 0), "  External 14");
    EXPECT_STREQ(port2name(nullptr, 1), " <NULL PORT> ");
}

TEST_F(PortMapTest, ZqsBaysOneAndTwoSwapBladeChipPorts) {
    static const int kSwapped[] = {9, 10, 13, 14};
    auto chipPorts = [] {
        std::vector<int> out;
        for (int sp : kSwapped) out.push_back(thePortMap[sp - 1].dsw_port);
        return out;
    };
    const std::vector<int> table = {25, 24, 29, 28}, swapped = {29, 28, 25, 24};
    const struct {
        uint8_t chassis, bay;
        std::vector<int> chip;
    } cases[] = {
        {CHASSIS_ZQ_S, 1, swapped}, {CHASSIS_ZQ_S, 2, swapped}, {CHASSIS_ZQ_S, 3, table},
        {CHASSIS_ZQ_S, 0, table},   {CHASSIS_ZQ_HT, 1, table},
    };
    for (const auto &c : cases) {
        for (size_t i = 0; i < 4; ++i) thePortMap[kSwapped[i] - 1].dsw_port = table[i];
        chassis(c.chassis, c.bay);
        ZQS_port_map();
        EXPECT_EQ(chipPorts(), c.chip) << int(c.chassis) << "/" << int(c.bay);
        ZQS_port_map();  // a second call changes nothing
        EXPECT_EQ(chipPorts(), c.chip) << int(c.chassis) << "/" << int(c.bay);
    }
    chassis(CHASSIS_ZQ_S, 1);
    ZQS_port_map();
    EXPECT_EQ(sysPortOf(getDSWUnitPort(0, 29)), 9);
    EXPECT_EQ(sysPortOf(getDSWUnitPort(0, 24)), 14);
}

}  // namespace

#include "diag/switch/phyMap.h"
#include "host/board/phy_wiring.h"
#include "host/board/ports.h"
#include "soc/phy/phyctrl.h"

namespace {

// The board's one wiring table against the firmware: every front port's record in the board port
// map has the wire of its type, every wired front port has a record, and the firmware's PHY map
// gives each port the external PHY address the board wires it to.
TEST_F(PortMapTest, TheWiringTableIsTheFirmwaresPortAndPhyMap) {
    std::vector<int> recorded;
    for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        SCOPED_TRACE(p->sys_port);
        const board::PortWire want = p->type == DIAG_PORT_SRDS   ? board::PortWire::blade
                                     : p->type == DIAG_PORT_MGMT ? board::PortWire::managementModule
                                     : p->type == DIAG_PORT_EXTN ? board::PortWire::external
                                                                 : board::PortWire::unwired;
        EXPECT_EQ(board::portWire(p->dsw_port), want) << "chip port " << p->dsw_port;
        const board::PhyWiring *w = board::phyWiringOf(p->dsw_port);
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w->role, board::PortRole::None);
        recorded.push_back(p->dsw_port);
    }
    for (int port = 1; port < board::kPortCount; ++port) {
        const bool wired = board::portWire(port) != board::PortWire::unwired;
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), port), wired ? 1 : 0) << port;
        EXPECT_EQ(board::phyWiringOf(port)->role != board::PortRole::None, wired) << port;
    }
    // The firmware's PHY map over addresses no port has by default; put back after.
    std::vector<uint8_t> addrs;
    std::vector<int> rmap;
    for (int port = 1; port < board::kPortCount; ++port) {
        addrs.push_back(phy_port_info[0][port].phy_addr);
        phy_port_info[0][port].phy_addr = 0xff;
    }
    for (const board::PhyWiring &w : board::phyWiring()) {
        if (w.extAddr >= 0) rmap.push_back(phy_rmap[0][w.extAddr]);
    }
    diag_phy_map(0);
    for (const board::PhyWiring &w : board::phyWiring()) {
        if (w.extAddr < 0) {
            EXPECT_EQ(phy_port_info[0][w.port].phy_addr, 0xff) << "chip port " << w.port;
            continue;
        }
        EXPECT_EQ(phy_port_info[0][w.port].phy_addr, w.extAddr) << "chip port " << w.port;
        EXPECT_EQ(phy_rmap[0][w.extAddr], w.port) << "address " << w.extAddr;
    }
    for (int port = 1; port < board::kPortCount; ++port) {
        phy_port_info[0][port].phy_addr = addrs[size_t(port - 1)];
    }
    size_t at = 0;
    for (const board::PhyWiring &w : board::phyWiring()) {
        if (w.extAddr >= 0) phy_rmap[0][w.extAddr] = rmap[at++];
    }
}

}  // namespace
