// The diagnostic layer's port control and port initialisation over the chip model: links taken
// down and up through the PHY, link scan and SerDes registers, the POST mode's links, the
// inter-packet gap tools, the counter switch and the step sequences of a port's bring-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diag/switch/portCtl.h"
#include "dsw/dispatch.h"
#include "dsw/linkscan.h"
#include "host/chip/board_phys.h"
#include "soc/chip_ids.h"
#include "soc/counter/counter.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using switchtest::Step;

constexpr int kExt = 48, kBlade = 24;
constexpr uint16_t kPowerDown = 0x0800, kReset = 0x8000;

class PortCtlTest : public switchtest::SwitchDiagTest {
  protected:
    // The bring-up ends by taking the links down, which resets the SerDes; its reset bit reads
    // set until the reset is over (1 ms of target time), which a slow host's test would meet.
    void SetUp() override {
        SwitchDiagTest::SetUp();
        ASSERT_TRUE(qeltest::waitFor([] { return !(serdes(kExt) & kReset); }));
    }
    static uint16_t ext(int port) {
        uint16_t v = 0;
        EXPECT_TRUE(chip::externalPhy(port)->read22(0, &v));
        return v;
    }
    static uint16_t serdes(int port) {
        uint16_t v = 0;
        EXPECT_TRUE(chip::internalPhy(port)->read22(0, &v));
        return v;
    }
    // The values written to a port's SerDes control register, from the MDIO log of a call.
    template <typename F>
    std::vector<uint16_t> serdesControlWrites(int port, F f) {
        char tail[48];
        std::snprintf(tail, sizeof tail, " addr %d reg 0x00 data 0x",
                      soc_phy_addr_int_of_port(0, port) & 31);
        std::vector<uint16_t> out;
        for (const std::string &l : logOf(f)) {
            const size_t at = l.find(tail);
            if (l.rfind("write c22 internal", 0) == 0 && at != std::string::npos)
                out.push_back(uint16_t(std::stoul(l.substr(at + std::strlen(tail)), nullptr, 16)));
        }
        return out;
    }
    // The step texts of the last operation, nested ones included.
    static std::vector<std::string> stepTexts() {
        std::vector<std::string> out;
        for (const Step &s : switchtest::steps()) out.push_back(s.text);
        return out;
    }
};

// Down: the external PHY powered down, link scan pinned down, the SerDes held in reset; up undoes
// them in the reverse order.
TEST_F(PortCtlTest, PortLinkDownAndUpThroughTheirRegisters) {
    ASSERT_EQ(diag_port_link(0, kExt, 1), PASSED);
    EXPECT_FALSE(ext(kExt) & kPowerDown);
    EXPECT_FALSE(serdes(kExt) & kReset);
    switchtest::clearRecords();
    auto down = serdesControlWrites(kExt, [] { EXPECT_EQ(diagDSW_port_link(0, kExt, 0), PASSED); });
    ASSERT_EQ(down.size(), 1u);
    EXPECT_TRUE(down[0] & kReset);
    EXPECT_EQ(stepTexts(), (std::vector<std::string>{"diag_phy_power(unit, port, false)",
                                                     "diag_link_down( unit, port, true)",
                                                     "diag_iphy_reset(unit, port, true)"}));
    EXPECT_TRUE(ext(kExt) & kPowerDown);
    int up = 1;
    EXPECT_EQ(dsw_port_link_status_get(0, kExt, &up), 0);
    EXPECT_EQ(up, 0);
    switchtest::clearRecords();
    auto upWrites =
        serdesControlWrites(kExt, [] { EXPECT_EQ(diagDSW_port_link(0, kExt, 1), PASSED); });
    ASSERT_EQ(upWrites.size(), 1u);
    EXPECT_FALSE(upWrites[0] & kReset);
    EXPECT_EQ(stepTexts(), (std::vector<std::string>{"diag_phy_power(unit, port, true)",
                                                     "diag_iphy_reset(unit, port, false)",
                                                     "diag_link_down( unit, port, false)"}));
    EXPECT_FALSE(ext(kExt) & kPowerDown);
    EXPECT_EQ(dsw_port_link_status_get(0, kExt, &up), 0);
    // A blade port has no external PHY: only the link force and the SerDes.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_link(0, kBlade, 0), PASSED);
    EXPECT_EQ(stepTexts(), (std::vector<std::string>{"diag_link_down( unit, port, true)",
                                                     "diag_iphy_reset(unit, port, true)"}));
    EXPECT_EQ(diagDSW_port_link(0, 0, 0), DONE);  // the CPU port
}

TEST_F(PortCtlTest, PostModeKeepsTheLinksDownWithTheSerdesPowered) {
    diagDSWHooks.postMode = 1;
    diagDSWHooks.startupPrint = 1;
    ASSERT_EQ(diag_iphy_power(0, kExt, 0), 0);
    EXPECT_TRUE(serdes(kExt) & kPowerDown);
    EXPECT_EQ(diag_links(0, 1), 0);
    EXPECT_EQ(switchtest::plain(), "External Links DOWN for POST Unit 0\n");
    EXPECT_FALSE(serdes(kExt) & kPowerDown);
    EXPECT_TRUE(ext(kExt) & kPowerDown);
    int up = 1;
    EXPECT_EQ(dsw_port_link_status_get(0, kExt, &up), 0);
    EXPECT_EQ(up, 0);
}

// A PHY still in its reset reads the reset bit set; a power change then writes it back clear, so
// that no second reset puts the control register back to its default (the change lost, the call
// passed). The reset is held here, as a slow host may meet it.
TEST_F(PortCtlTest, APowerChangeDuringAResetStartsNoOther) {
    struct Case {
        const char *name;
        std::shared_ptr<chip::Phy> phy;
        int (*power)(int, int, uint8_t);
    };
    for (const Case &c : {Case{"serdes", chip::internalPhy(kExt), diag_iphy_power},
                          Case{"external", chip::externalPhy(kExt), diag_phy_power}}) {
        c.phy->setResetStuck(true);
        ASSERT_TRUE(c.phy->write22(0, kReset)) << c.name;
        uint16_t v = 0;
        ASSERT_TRUE(c.phy->read22(0, &v) && (v & kReset)) << c.name;
        EXPECT_EQ(c.power(0, kExt, 0), 0) << c.name;
        ASSERT_TRUE(c.phy->read22(0, &v)) << c.name;
        EXPECT_TRUE(v & kPowerDown) << c.name;
        c.phy->setResetStuck(false);
    }
}

TEST_F(PortCtlTest, GapOnlyReadsForZeroAndCountersStopOnce) {
    const uint32_t before = reg(GMACC2r, kExt);
    EXPECT_EQ(diagDSW_port_ge_ipgt(0, kExt, 0), PASSED);
    EXPECT_EQ(switchtest::steps(),
              (std::vector<Step>{{"READ_GMACC2r(unit, port, &gmacc2)", PASSED},
                                 {"FIELD_GET(unit, GMACC2r, IPGTf, gmacc2, i)", DONE}}));
    char line[32];
    std::snprintf(line, sizeof line, "GMACC2.IPGT = 0x%02x\n",
                  unsigned(soc_reg_field_get(0, GMACC2r, before, IPGTf)));
    EXPECT_EQ(switchtest::plain(), line);
    EXPECT_EQ(reg(GMACC2r, kExt), before);
    // A new gap is written and read back.
    EXPECT_EQ(diagDSW_port_ge_ipgt(0, kExt, 0x0a), PASSED);
    EXPECT_EQ(field(GMACC2r, kExt, 0, IPGTf), 0x0au);
    EXPECT_EQ(diagDSW_port_fe_ipgt(0, kExt, 1, 2, 3), DONE);  // nothing on this family

    diagDSWHooks.verbose = 1;
    switchtest::clearRecords();
    soc_counter_stop(0);
    EXPECT_EQ(diagDSW_counter_stop(0), DONE);
    EXPECT_EQ(diagDSW_counter_stop(0), DONE);
    EXPECT_EQ(switchtest::plain(),
              "Statistics Counters Already Stopped.\nStatistics Counters Already Stopped.\n");
}

// A port's bring-up: behind the SerDes only no PHY initialisation and no pause, behind an external
// PHY the PHY initialised and pause both ways.
TEST_F(PortCtlTest, PortInitStepsByKind) {
    const std::vector<std::string> common = {
        "diag_iphy_power( unit, port, true)",
        "dsw_port_enable_set( unit, port, true)",
        "dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_NONE)",
    };
    auto expected = [&](bool external) {
        std::vector<std::string> s = common;
        if (external) s.push_back("diag_phy_init( unit, port)");
        for (const char *t : {"dsw_port_loopback_set(unit, port, DSW_PORT_LOOPBACK_NONE)",
                              "diag_port_speed( unit, port, speed)"})
            s.push_back(t);
        s.push_back(external ? "dsw_port_pause_set( unit, port, 1, 1)"
                             : "dsw_port_pause_set( unit, port, 0, 0)");
        for (const char *t :
             {"diag_port_forward( unit, port, true)",
              "dsw_port_linkscan_set(unit, port, DSW_LINKSCAN_MODE_SW)",
              "dsw_port_enable_set( unit, port, true)", "diag_link_down( unit, port, false)"})
            s.push_back(t);
        return s;
    };
    for (auto [port, external] : {std::pair{kBlade, false}, std::pair{kExt, true}}) {
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_port_init(0, port, -1, 1), PASSED) << port;
        EXPECT_EQ(stepTexts(), expected(external)) << port;
        int tx = -1, rx = -1;
        EXPECT_EQ(dsw_port_pause_get(0, port, &tx, &rx), 0);
        EXPECT_EQ(tx, external ? 1 : 0) << port;
        EXPECT_EQ(rx, external ? 1 : 0) << port;
    }
    // A chip port of no board port cannot take a speed: that step FAILED, the rest still run.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_init(0, 14, 1000, 0), FAILED);
    EXPECT_EQ(switchtest::steps().size(), 10u);
    EXPECT_EQ(switchtest::steps()[4], (Step{"diag_port_speed( unit, port, speed)", FAILED}));
    EXPECT_EQ(diagDSW_port_speed(0, 14, 1000), FAILED);
    EXPECT_EQ(diagDSW_port_init(255, kExt, -1, 0), SKIPPED);
}

TEST_F(PortCtlTest, DeadAndReinit) {
    EXPECT_EQ(diagDSW_port_dead(0, 0), SKIPPED);  // the CPU port
    EXPECT_TRUE(switchtest::steps().empty());
    EXPECT_EQ(diagDSW_port_dead(0, kExt), PASSED);
    EXPECT_EQ(switchtest::steps().size(), 6u);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_reinit(0, kExt), PASSED);
    std::vector<Step> own;
    for (const Step &s : switchtest::steps())
        if (s.text == "diag_port_reinit(unit, port)" ||
            s.text == "diag_iphy_power( unit, port, true)" ||
            s.text == "diag_port_link( unit, port, true)")
            own.push_back(s);
    EXPECT_EQ(own, (std::vector<Step>{{"diag_port_reinit(unit, port)", PASSED},
                                      {"diag_iphy_power( unit, port, true)", PASSED},
                                      {"diag_port_link( unit, port, true)", PASSED}}));
    EXPECT_EQ(diagDSW_port_reinit(255, kExt), SKIPPED);
}

TEST_F(PortCtlTest, MasterAndIsolate) {
    EXPECT_EQ(diagDSW_port_master(0, kExt, PORT_MASTER), PASSED);
    int ms = -1;
    EXPECT_EQ(dsw_port_master_get(0, kExt, &ms), 0);
    EXPECT_EQ(ms, 1);
    EXPECT_EQ(diagDSW_port_master(0, kExt, 3), FAILED);
    EXPECT_EQ(diagDSW_phy_isolate(0, kBlade, 1), DONE);  // no external PHY
    EXPECT_EQ(diagDSW_phy_isolate(0, kExt, 1), PASSED);
    EXPECT_EQ(diagDSW_phy_isolate(0, kExt, 0), PASSED);
}

}  // namespace
