// The diagnostic layer's PHY identification and loopback controls over the board's PHY models:
// the model table, the OUI check of a port's PHY, the PHY information line, the XGXS loopback
// bits on block 0, signal detect and the medium selection.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "diag/switch/phyIdent.h"
#include "diag/switch/portCtl.h"
#include "dsw/dispatch.h"
#include "host/os/kernel/kernel.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/test_kernel.h"

namespace {

// The port whose PHY these tests use. The "Ext1" passed to the calls is only the label that their
// printed lines carry.
constexpr int kExt = 48;

// The helpers read the driver's own record of a port, so the expected values follow whichever PHY
// model the board fits. Results are judged by return value, by printed text and by the recorded
// steps and traces, which pile up until clearRecords() is called.
class PhyIdentTest : public switchtest::SwitchDiagTest {
  protected:
    static uint32_t uidOf(int port) {
        // Joins the two identifier registers, then drops the low ten bits, the model (4-9) and the
        // revision (0-3). For example 0x0020 and 0x60b1 give 0x002060b1, and shifted right by 10
        // that is 0x818.
        const soc_phy_info_t &pi = phy_port_info[0][port];
        return (uint32_t(pi.phy_id0) << 16 | pi.phy_id1) >> 10;
    }
    // The loopback, link and signal-detect tests need this internal address: the registers they
    // read and write are reached there, not at the port's external PHY address.
    static uint8_t intAddr(int port) { return uint8_t(soc_phy_addr_int_of_port(0, port)); }
};

TEST_F(PhyIdentTest, ModelTable) {
    struct Case {
        int model;
        const char *name;
        int kind;
    };
    for (const Case &c :
         {Case{3, "8704", 5}, Case{9, "8011", 1}, Case{11, "5464", 2}, Case{12, "5461", 4},
          Case{14, "5421", 3}, Case{10, "????", 0}, Case{63, "????", 0}}) {
        EXPECT_STREQ(diag_phy_model_name(c.model), c.name) << c.model;
        EXPECT_EQ(diag_phy_model_kind(c.model), c.kind) << c.model;
    }
}

// The PHY data of a port: its addresses and name from the driver's record, and the kind of the
// recorded model number (bits 4-9 of identifier register 3) by the table above.
TEST_F(PhyIdentTest, PhyDataGivesTheKindOfTheRecordedModel) {
    // A reference to the live record, not a copy: the model numbers written below are what the
    // call under test sees, so the saved register value has to go back before the test ends.
    soc_phy_info_t &pi = phy_port_info[0][kExt];
    const uint16_t id1 = pi.phy_id1;
    for (const auto &c : {std::pair{3, 5}, {9, 1}, {11, 2}, {12, 4}, {14, 3}, {10, 0}, {63, 0}}) {
        // Only bits 4-9 are replaced, so the rest of the identifier stays real. Model 11, for
        // instance, puts 0xb0 there.
        pi.phy_id1 = uint16_t((id1 & ~0x3f0) | c.first << 4);
        // 0xee is no expected kind, so a call that left the output unwritten would fail the
        // comparison. The null arguments show that each output may be omitted.
        uint8_t kind = 0xee;
        EXPECT_EQ(diagDSW_phy_data(0, kExt, nullptr, nullptr, &kind, nullptr), DONE);
        EXPECT_EQ(kind, c.second) << c.first;
    }
    pi.phy_id1 = id1;
    uint8_t addr = 0, intAddr = 0;
    const char *name = nullptr;
    EXPECT_EQ(diagDSW_phy_data(0, kExt, &addr, &intAddr, nullptr, &name), DONE);
    EXPECT_EQ(addr, pi.phy_addr);
    EXPECT_EQ(intAddr, pi.phy_addr_int);
    EXPECT_STREQ(name, pi.phy_name);
}

// The port's PHY against its own UID and another; the line only when verbose.
TEST_F(PhyIdentTest, OuiCheckOfAPortsPhy) {
    const uint32_t uid = uidOf(kExt);
    // With a UID of zero, an unfilled record could match an equally empty read and the check would
    // prove nothing.
    ASSERT_NE(uid, 0u);
    EXPECT_EQ(diagDSW_phy_oui(0, kExt, "Ext1", uid), PASSED);
    EXPECT_EQ(switchtest::plain(), "");
    EXPECT_EQ(switchtest::steps(),
              (std::vector<switchtest::Step>{{"diag_phy_id(unit, phy_addr, &phyid)", PASSED}}));
    diagDSWHooks.verbose = 1;
    switchtest::clearRecords();
    // Flipping the lowest bit gives the nearest possible wrong UID, so a comparison that ignored
    // low bits would be caught. The check is non-fatal, which lets the verbose flag be reset on
    // the next line even if it fails.
    EXPECT_EQ(diagDSW_phy_oui(0, kExt, "Ext1", uid ^ 1), FAILED);
    diagDSWHooks.verbose = 0;
    const soc_phy_info_t &pi = phy_port_info[0][kExt];
    const int model = pi.phy_id1 >> 4 & 0x3f, rev = pi.phy_id1 & 0xf;
    char line[160];
    // The port's own UID comes first and the one asked for follows in brackets. An identifier
    // register of 0x60b1 would print as model 0x0b and rev=A1.
    std::snprintf(line, sizeof line,
                  "Ext1 UID=0x%06x (0x%06x) model=%s (0x%02x) rev=A%d (0x%02x)\n", uid, uid ^ 1,
                  diag_phy_model_name(model), model, rev, rev);
    EXPECT_EQ(switchtest::plain(), line);
    // The identifier reads are traced.
    EXPECT_EQ(
        switchtest::textsOf(2),
        (std::vector<std::string>{"soc_miim_read(unit, phy_addr, MII_PHY_ID0_REG, &pid[0])\n",
                                  "soc_miim_read(unit, phy_addr, MII_PHY_ID1_REG, &pid[1])\n"}));
}

TEST_F(PhyIdentTest, PhyInformationLine) {
    EXPECT_EQ(diagDSW_phy_rev(0, kExt, "Ext1"), 0);
    const int rev = phy_port_info[0][kExt].phy_id1 & 0xf;
    char revLine[80];
    std::snprintf(revLine, sizeof revLine, "%16s %-8s rev=A%d (0x%02x)\n", "Ext1",
                  soc_phy_name_get(0, kExt), rev, rev);
    EXPECT_EQ(switchtest::plain(), revLine);
    // Without this the revision line would still be in the text compared with the information line
    // below.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_phy_info(0, kExt, "Ext1", 1), 0);
    const soc_phy_info_t &pi = phy_port_info[0][kExt];
    char drv[64] = "";
    ASSERT_GE(dsw_port_phy_drv_name_get(0, kExt, drv, sizeof drv), 0);
    char line[200];
    // The negative words "notTBI" and "notDIS" carry their own leading blank, so two blanks
    // precede them while "TBI" and "DIS" get one. The comparison is exact, so this spacing
    // matters.
    std::snprintf(line, sizeof line, "Ext1 %-8s 0x%02x (0x%02x) %s\n    flags: %s %s %s\n",
                  pi.phy_name, pi.phy_addr, pi.phy_addr_int, drv,
                  pi.phy_flags & 0x02 ? "fiber" : "notfiber",
                  pi.phy_flags & 0x08 ? "TBI" : " notTBI", pi.phy_flags & 0x20 ? "DIS" : " notDIS");
    EXPECT_EQ(switchtest::plain(), line);
}

// Remote loopback on block 0's register 0x10: the value written from the value read, its traces,
// and the state read back.
TEST_F(PhyIdentTest, RemoteLoopbackBits) {
    const uint8_t phy = intAddr(kExt);
    struct Case {
        uint16_t before;
        uint8_t on, second;
        uint16_t after;
    };
    // In these rows 0x40 follows the on argument, 0x20 ends up set, and 0x100 ends up set when on
    // and second differ. So 0x0100 with 1, 1 becomes 0x0060, while with 1, 0 it becomes 0x0160.
    for (const Case &c : {Case{0x0100, 1, 1, 0x0060}, Case{0x0040, 0, 1, 0x0120},
                          Case{0x0100, 1, 0, 0x0160}, Case{0x0040, 0, 0, 0x0020}}) {
        // Packs the row into one decimal number for failure messages: the first row, 256, 1, 1,
        // shows as 25611.
        SCOPED_TRACE(c.before * 100 + c.on * 10 + c.second);
        ASSERT_EQ(soc_miim_write(0, phy, 0x10, c.before), 0);
        uint16_t v = 0;
        ASSERT_EQ(soc_miim_read(0, phy, 0x10, &v), 0);
        ASSERT_EQ(v, c.before) << "the register keeps its value";
        EXPECT_EQ(diag_xphy_rem_lb(0, phy, c.on, c.second), 0);
        ASSERT_EQ(soc_miim_read(0, phy, 0x10, &v), 0);
        EXPECT_EQ(v, c.after);
        // The state is the masked register bit itself, 0x40 rather than 1, so callers may test it
        // for non-zero but not compare it with 1.
        EXPECT_EQ(diag_xphy_rem_lb_state(0, phy), c.on ? 0x40 : 0);
        uint8_t state = 0xff;
        EXPECT_EQ(diagDSW_xphy_rem_lb_get(0, phy, &state), 0);
        EXPECT_EQ(state, c.on ? 0x40 : 0);
    }
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_xphy_rem_lb(0, phy, 0, 1), PASSED);
    std::vector<std::string> own;
    // Keeps only the traces that begin with diag_xmiim; lower-level register traces at the same
    // level would otherwise break the exact list. What remains must be a read, a write and a read
    // back, in that order.
    for (const std::string &t : switchtest::textsOf(2))
        if (t.rfind("diag_xmiim", 0) == 0) own.push_back(t);
    EXPECT_EQ(own, (std::vector<std::string>{
                       "diag_xmiim_read(unit, phy_addr, XGXS_BLOCK0, XGXS_CTRL_REG, &val)\n",
                       "diag_xmiim_write(unit, phy_addr, XGXS_BLOCK0, XGXS_CTRL_REG, val)\n",
                       "diag_xmiim_read( unit, phy_addr, XGXS_BLOCK0, XGXS_CTRL_REG, &v)\n"}));
}

TEST_F(PhyIdentTest, LocalLoopbackAndLink) {
    const uint8_t phy = intAddr(kExt);
    uint16_t before = 0, v = 0;
    ASSERT_EQ(soc_miim_read(0, phy, 0, &before), 0);
    EXPECT_EQ(diagDSW_xphy_loc_lb(0, phy, 1), PASSED);
    ASSERT_EQ(soc_miim_read(0, phy, 0, &v), 0);
    EXPECT_TRUE(v & 0x4000);
    EXPECT_EQ(diagDSW_xphy_loc_lb(0, phy, 0), PASSED);
    ASSERT_EQ(soc_miim_read(0, phy, 0, &v), 0);
    EXPECT_FALSE(v & 0x4000);
    uint8_t link = 0xff;
    uint16_t status = 0;
    ASSERT_EQ(soc_miim_read(0, phy, 1, &status), 0);
    EXPECT_EQ(diagDSW_xphy_link_get(0, phy, &link), PASSED);
    // The link result is likewise the raw status bit, 0x10 or 0.
    EXPECT_EQ(link, status & 0x10);
    // A status that was not read: link down.
    ASSERT_EQ(soc_miim_write(0, phy, 1, 0x0010), 0);
    // The link bit was just written as set, so the 0 expected below can come only from the failed
    // read being treated as link down, not from the register or from the 0xff preset.
    miim().hang(1);
    link = 0xff;
    EXPECT_EQ(diagDSW_xphy_link_get(0, phy, &link), FAILED);
    EXPECT_EQ(link, 0);
    miim().clearFaults();
}

TEST_F(PhyIdentTest, SignalDetect) {
    const uint8_t phy = intAddr(kExt);
    uint16_t v = 0;
    ASSERT_EQ(soc_miim_read(0, phy, 0x14, &v), 0);
    char on[8], off[8];
    // A logged write reads as register=value in hex, and its seven characters plus the terminator
    // exactly fill the buffer. Only bit 0x0008 may differ from the value read beforehand: 0x0000
    // would give "14=0008" for on and "14=0000" for off.
    std::snprintf(on, sizeof on, "14=%04x", v | 0x0008);
    std::snprintf(off, sizeof off, "14=%04x", v & ~0x0008);
    // The list must match whole, so switching detection takes exactly one register write.
    EXPECT_EQ(writes(logOf([] { EXPECT_EQ(diagDSW_port_signal_detect(0, kExt, 1), PASSED); })),
              (std::vector<std::string>{on}));
    EXPECT_EQ(writes(logOf([] { EXPECT_EQ(diagDSW_port_signal_detect(0, kExt, 0), PASSED); })),
              (std::vector<std::string>{off}));
}

TEST_F(PhyIdentTest, MediumSelection) {
    // 'u' without a place for the medium does nothing.
    EXPECT_EQ(diagDSW_port_media(0, kExt, 'u', nullptr), DONE);
    EXPECT_TRUE(switchtest::steps().empty());
    // Another letter writes the configurations back as read, after which 2 s pass. This copper
    // PHY has no fiber configuration: it is not written back, and the selection fails.
    const uint32_t t0 = tickGet();
    int medium = -1;
    EXPECT_EQ(diagDSW_port_media(0, kExt, 'x', &medium), FAILED);
    // Unsigned subtraction keeps the elapsed time right even if the tick counter wraps during the
    // wait.
    EXPECT_GE(tickGet() - t0, uint32_t(2 * sysClkRateGet()));
    // The failed fiber read does not end the sequence: copper is still written back and the medium
    // still read, though the overall result is FAILED.
    EXPECT_EQ(
        switchtest::steps(),
        (std::vector<switchtest::Step>{
            {"dsw_port_medium_config_get(unit, port, DSW_PORT_MEDIUM_COPPER, &cfg_cu)", PASSED},
            {"dsw_port_medium_config_get(unit, port, DSW_PORT_MEDIUM_FIBER, &cfg_fi)", FAILED},
            {"dsw_port_medium_config_set(unit, port, DSW_PORT_MEDIUM_COPPER, &cfg_cu)", PASSED},
            {"dsw_port_medium_get(unit, port, &med)", PASSED}}));
    // The medium is delivered despite the FAILED result, so it is compared with what the driver
    // reports directly.
    int expected = -1;
    ASSERT_EQ(dsw_port_medium_get(0, kExt, &expected), 0);
    EXPECT_EQ(medium, expected);
}

}  // namespace
