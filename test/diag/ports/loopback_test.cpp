// The port loopback test, its settings and the raw receive and send commands over unit 0 of the
// chip model, called with the words and port type that the menus pass.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "diag/core/cli.h"
#include "diag/core/runner.h"
#include "diag/ports/loopback.h"
#include "diag/ports/portMap.h"
#include "test/diag/ports/port_fixture.h"

namespace {

using porttest::PortMapTest;

// The steps that the output's result lines ended with the result word (pass, fail, skip, done),
// in order.
std::vector<std::string> stepsEnding(const std::string &out, const std::string &word) {
    static const std::regex line("#([^#\\n\\r]*?) +(pass|fail|skip|done|start|stop) *");
    std::vector<std::string> names;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        if ((*it)[2] == word) names.push_back((*it)[1]);
    return names;
}

using ClearFaultsTest = PortMapTest;

TEST_F(ClearFaultsTest, TenGigPortReadsTheLatchedRegistersTwiceThenEveryRegister) {
    diagPortRec p = *getSysPort(1);
    p.flags |= DIAG_PF_XE;
    gVerb = 5;
    // The register tools are not built yet: every read answers SKIPPED.
    EXPECT_EQ(diagPortClearFaults(&p), SKIPPED);
    const std::vector<std::string> expected = {
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
        "diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name)",
        "diagDSW_phy_regs( p->dsw_unit, p->dsw_port, name)",
    };
    EXPECT_EQ(stepsEnding(output, "skip"), expected) << output;
}

TEST_F(ClearFaultsTest, OtherPortsAndNoPortOnlyWait) {
    gVerb = 5;
    EXPECT_EQ(diagPortClearFaults(nullptr), DONE);
    EXPECT_EQ(diagPortClearFaults(getSysPort(1)), DONE);
    EXPECT_EQ(output, "");
}

}  // namespace
