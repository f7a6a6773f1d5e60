// The System menu's port listing over the board's port map: the ports of the chassis in map
// order, each with its one-line description, and a record that is not present marked BAD.
#include <string>
#include <vector>

#include "diag/core/menus.h"
#include "test/diag/ports/port_fixture.h"

namespace {

using porttest::PortMapTest;

// The listing's lines after the heading.
std::vector<std::string> rows(const std::string &shown) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < shown.size()) {
        size_t end = shown.find('\n', at);
        out.push_back(shown.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_FALSE(out.empty());
    if (!out.empty()) {
        EXPECT_EQ(out.front(), "    System #      Type    # (m/u/ p)");
        out.erase(out.begin());
    }
    return out;
}

std::vector<int> sysPorts(const std::vector<std::string> &lines) {
    std::vector<int> out;
    for (const std::string &l : lines) out.push_back(std::stoi(l.substr(9, 2)));
    return out;
}

std::vector<int> range(std::vector<std::pair<int, int>> spans) {
    std::vector<int> out;
    for (auto [from, to] : spans)
        for (int p = from; p <= to; ++p) out.push_back(p);
    return out;
}

TEST_F(PortMapTest, SystemPortsListsThePortsOfTheChassis) {
    const struct {
        uint8_t type, bay;
        std::vector<int> ports;
    } cases[] = {
        {0, 0, range({{1, 30}})},                     // the plain chassis
        {2, 1, range({{1, 8}, {15, 24}})},            // ZQ-T: 18 ports
        {5, 3, range({{1, 6}, {15, 15}, {17, 22}})},  // ZQ-S bay 3
        {5, 4, range({{1, 6}, {15, 15}, {24, 29}})},  // ZQ-S bay 4
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.bay));
        chassis(c.type, c.bay);
        output.clear();
        EXPECT_EQ(diagSystem_ports(1, nullptr), DONE);
        EXPECT_EQ(sysPorts(rows(output)), c.ports);
    }
}

TEST_F(PortMapTest, SystemPortsDescribesEachPortAndMarksAnAbsentOne) {
    getSysPort(17)->valid = 0;
    EXPECT_EQ(diagSystem_ports(1, nullptr), DONE);
    std::vector<std::string> lines = rows(output);
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0], "    Port  1 -     SerDes  1 (0/0/37)");
    EXPECT_EQ(lines[15], "    Port 16 - Management  2 (0/0/46)");
    EXPECT_EQ(lines[16], "BAD Port 17 -   External  1 (0/0/48)");
    EXPECT_EQ(lines[29], "    Port 30 -   External 14 (0/0/13)");
}

}  // namespace
