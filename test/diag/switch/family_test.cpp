// The Zedovira family's chip set-up over the chip model: the CPU receive channel by class of
// service, the configuration step's module id, counters, MAC registers and learning, and the
// family operations' answer for an absent unit; frames show the ports forwarding without learning.
#include <gtest/gtest.h>

#include <functional>

#include "diag/switch/family.h"
#include "dsw/dispatch.h"
#include "dsw/l2/l2.h"
#include "dsw/port/port.h"
#include "soc/chip_ids.h"
#include "soc/error.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/frames.h"
#include "test/support/gcc_bounds.h"
#include "test/support/switch_start.h"

namespace {

using switchtest::Step;

using FamilyTest = switchtest::SwitchDiagTest;

TEST_F(FamilyTest, SetupMapsEveryCpuClassToChannelOne) {
    EXPECT_EQ(diagDSW_FBHX_setupchip(0), PASSED);
    EXPECT_EQ(switchtest::steps(),
              (std::vector<Step>{{"setup_cosq(unit)", PASSED}, {"setup_ibp_hol(unit)", PASSED}}));
    EXPECT_EQ(cmic(CMIC_COS_CTRL_RXr), 0x0000ff00u);
    // One trace for the CPU port, then one per Ethernet port.
    const auto traces = switchtest::textsOf(2);
    ASSERT_EQ(traces.size(), size_t(1 + SOC_INFO(0).ether.num));
    EXPECT_EQ(traces[0], "_ibp_hol(unit, CMIC_PORT(unit))\n");
    EXPECT_EQ(traces[1], "_ibp_hol(unit, port)\n");
}

TEST_F(FamilyTest, ConfigSetsModuleCountersMacsAndForwardingWithoutLearning) {
    Unit2Mod[0] = 3;
    const soc_ptype_t &ether = SOC_INFO(0).ether;
    EXPECT_EQ(diagDSW_FBHX_config(0), PASSED);
    const std::vector<Step> &s = switchtest::steps();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], (Step{"dsw_stk_my_modid_set(unit, Unit2Mod[unit])", PASSED}));
    int modid = -1;
    EXPECT_EQ(dsw_stk_my_modid_get(0, &modid), 0);
    EXPECT_EQ(modid, 3);
    // A GE port: its three steps around diag_port_reg_init's own steps.
    const std::vector<Step> firstPort(s.begin() + 1, s.begin() + 11);
    EXPECT_EQ(firstPort, (std::vector<Step>{
                             {"dsw_stat_clear(unit, port)", PASSED},
                             {"READ_GMACC1r( unit, port, &dreg)", PASSED},
                             {"FIELD_SET(unit, GMACC1r, RXEN0f, &dreg, 0x00000001)", DONE},
                             {"FIELD_SET(unit, GMACC1r, TXEN0f, &dreg, 0x00000001)", DONE},
                             {"WRITE_GMACC1r(unit, port, dreg)", PASSED},
                             {"WRITE_MAXFRr( unit, port, 0x2400)", PASSED},
                             {"WRITE_GPORT_CNTMAXSIZEr(unit, port, 0x2400)", PASSED},
                             {"diag_port_reg_init(unit, port)", PASSED},
                             {"dsw_port_learn_set(unit, port, DSW_PORT_LEARN_FWD)", PASSED},
                             {"dsw_stat_clear(unit, port)", PASSED},
                         }));
    for (int i = 0; i < ether.num; ++i) {
        const int port = ether.port[i];
        EXPECT_EQ(field(GMACC1r, port, 0, RXEN0f), 1u) << port;
        EXPECT_EQ(field(GMACC1r, port, 0, TXEN0f), 1u) << port;
        EXPECT_EQ(field(MAXFRr, port, 0, MAXFRf), 0x2400u) << port;
        EXPECT_EQ(reg(GPORT_CNTMAXSIZEr, port) & 0x3fff, 0x2400u) << port;
        uint32_t flags = 0;
        EXPECT_EQ(dsw_port_learn_get(0, port, &flags), 0);
        EXPECT_EQ(flags, DSW_PORT_LEARN_FWD) << port;
    }
}

// After the configuration step a frame from a new source is forwarded and leaves no L2 entry;
// with learning set on the port (as the pass-through bring-up sets it) the same frame is learned.
QEL_GCC12_FALSE_BOUNDS_BEGIN
TEST_F(FamilyTest, ConfiguredPortsForwardFramesWithoutLearningTheirSource) {
    constexpr int kIn = 48, kOut = 49;
    ASSERT_EQ(diagDSW_FBHX_config(0), PASSED);
    ASSERT_TRUE(switchstart::framePortsUp({kIn, kOut}));
    uint8_t sa[6];
    testframes::macBytes(0x000a0b0c0d30ull, sa);
    auto send = [&] {
        std::vector<uint8_t> f = testframes::macHeader(0x000a0b0c0d99ull, 0x000a0b0c0d30ull);
        f.insert(f.end(), {0x08, 0x00});
        f.resize(60, 0x5a);
        board::portReceive(kIn, board::withFcs(f));
    };
    const struct {
        uint32_t flags;
        int lookup;  // dsw_l2_addr_get's answer for the source
    } cases[] = {{DSW_PORT_LEARN_FWD, SOC_E_NOT_FOUND},
                 {DSW_PORT_LEARN_FWD | DSW_PORT_LEARN_ARL, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(dsw_port_learn_set(0, kIn, c.flags), 0);
        board::clearPeerFrames(kOut);
        send();
        EXPECT_EQ(board::peerFrames(kOut).size(), 1u);
        dsw_l2_addr_t got{};
        EXPECT_EQ(dsw_l2_addr_get(0, sa, 1, &got), c.lookup);
        if (c.lookup == 0) {
            EXPECT_EQ(got.port, kIn);
        }
    }
}
QEL_GCC12_FALSE_BOUNDS_END

TEST_F(FamilyTest, AbsentUnitIsSkippedEverywhere) {
    const std::function<diagResult(int)> ops[] = {
        diagDSW_FBHX_setupchip, diagDSW_BRAD_setupchip, diagDSW_FBHX_config, diagDSW_GEA_config,
        diagDSW_BRAD_config,    diagDSW_FBHX_start,     diagDSW_GEA_start,   diagDSW_BRAD_start,
    };
    for (const auto &op : ops) EXPECT_EQ(op(255), SKIPPED);
    EXPECT_TRUE(switchtest::steps().empty());
}

}  // namespace
