// The diagnostic layer's PHY and SerDes tools over the board's PHY models: the copper PHY's dump
// with its shadows, single shadowed registers, the SerDes dump and single registers, the XGXS and
// 10G SerDes dumps on the test chip's cores, the port status line and the SFP loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "diag/switch/phyTools.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/regTools.h"
#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "host/board/ports.h"
#include "host/chip/board_phys.h"
#include "host/chip/xgxs.h"
#include "host/chip/xport.h"
#include "host/os/kernel/kernel.h"
#include "soc/counter/counter.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "soc/phy/phyctrl.h"
#include "test/diag/switch/sfp_module.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/dsw/dsw_fixture.h"
#include "test/soc/xport/testchip.h"
#include "test/support/test_kernel.h"

namespace {

using switchtest::plain;
using switchtest::Step;
using switchtest::steps;

// The tests pair these two ports: kExt gives a tool an external PHY to work on, while kNoExt makes
// the external PHY tools return SKIPPED before they touch the bus.
constexpr int kExt = 48;    // External 1: copper PHY at MDIO address 3, SerDes 0xd2
constexpr int kNoExt = 37;  // SerDes 1: no external PHY

// The texts of the steps, results aside.
std::vector<std::string> stepTexts() {
    // Drops the results but keeps the recorded order, so a test can compare a whole sequence of
    // steps and check PASSED or FAILED separately through steps().
    std::vector<std::string> out;
    for (const Step &s : steps()) out.push_back(s.text);
    return out;
}
// The plain text split into lines (each with its "\n").
std::vector<std::string> lines() {
    std::vector<std::string> out;
    const std::string all = plain();
    size_t at = 0;
    while (at < all.size()) {
        size_t nl = all.find('\n', at);
        // A last piece without a newline is kept as a line of its own: for "ab", nl becomes 1,
        // substr(0, 2) takes both characters and at becomes 2, which ends the loop.
        if (nl == std::string::npos) nl = all.size() - 1;
        out.push_back(all.substr(at, nl + 1 - at));
        at = nl + 1;
    }
    return out;
}
// rfind with position 0 can match at the start of the string and nowhere else, so each comparison
// is a prefix test; its bool adds 0 or 1 to the count.
size_t countPrefix(const std::vector<std::string> &ls, const std::string &prefix) {
    size_t n = 0;
    for (const std::string &l : ls) n += l.rfind(prefix, 0) == 0;
    return n;
}

class PhyToolsTest : public switchtest::SwitchDiagTest {
  protected:
    // The address comes from the SoC layer and is not written as a constant, so the expected
    // headings follow the port's real mapping.
    static uint8_t intAddr(int port) { return uint8_t(soc_phy_addr_int_of_port(0, port)); }
};

// 24 plain lines, 5 of 0x18 and 8 of 0x1c with their shadow labels, and never the reserved
// registers; the shadows selected by the values the PHY takes.
TEST_F(PhyToolsTest, CopperPhyDumpWithItsShadows) {
    std::vector<std::string> log;
    // The MDIO log is kept because the run without a title further down must give exactly the same
    // transactions.
    log = logOf([] { EXPECT_EQ(diagDSW_phy_regs(0, kExt, "Ext1"), PASSED); });
    const std::vector<std::string> ls = lines();
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls.front(), "Ext1 Phy Regs - Phy Addr 0x03\n");
    size_t plainLines = 0;
    std::vector<std::string> labels18, labels1c;
    for (const std::string &l : ls) {
        // Skips the heading. A register line has four spaces, "0x00", then the two hex digits at
        // index 8, so "    0x0018[010] = ..." gives register 0x18.
        if (l.rfind("    0x00", 0) != 0) continue;
        const int reg = std::stoi(l.substr(8, 2), nullptr, 16);
        // These six registers must not appear in the dump. With 0x18 and 0x1c counted apart by
        // their shadows, 32 - 6 - 2 leaves the 24 plain lines expected below.
        EXPECT_FALSE((reg >= 0x0c && reg <= 0x0e) || reg == 0x15 || reg == 0x16 || reg == 0x1f)
            << l;
        // Index 10 tells the two forms apart: a '[' directly after the register number opens a
        // shadow label, while a plain line has a space there and its bracket comes only after the
        // value.
        if (l[10] == '[') {
            (reg == 0x18 ? labels18 : labels1c).push_back(l.substr(11, l.find(']') - 11));
        } else {
            ++plainLines;
        }
    }
    EXPECT_EQ(plainLines, 24u);
    // The label is the shadow number in binary, three digits for 0x18 and five for 0x1c: shadow 4
    // shows as "100" in the first and "00100" in the second.
    EXPECT_EQ(labels18, (std::vector<std::string>{"000", "001", "010", "100", "111"}));
    EXPECT_EQ(labels1c, (std::vector<std::string>{"00010", "00100", "00101", "01000", "01001",
                                                  "01010", "11110", "11111"}));
    EXPECT_NE(std::find(ls.begin(), ls.end(), "    0x0002 = 0x0143 [0000 0001 0100 0011]\n"),
              ls.end());
    // Selecting a shadow for reading is itself a write. For 0x18 the number goes to bit 12 upwards
    // with 7 in the low bits, so shadow 2 gives 0x2007. For 0x1c it goes to bit 10 upwards, so
    // shadow 0x1f gives 0x7c00. Bit 15 stays clear in all of them.
    EXPECT_EQ(writes(log),
              (std::vector<std::string>{"18=0007", "18=1007", "18=2007", "18=4007", "18=7007",
                                        "1c=0800", "1c=1000", "1c=1400", "1c=2000", "1c=2400",
                                        "1c=2800", "1c=7800", "1c=7c00"}));
    // The control check, 24 reads, two steps per shadow.
    EXPECT_EQ(steps().size(), 1u + 24u + 2u * 13u);
    // The first step is the probe that decides whether the PHY answers; the refusal test below
    // relies on the dump stopping here when this read fails.
    EXPECT_EQ(steps()[0], (Step{"soc_miim_read(unit, phy_addr, MII_CTRL_REG, &val)", PASSED}));
    const std::vector<std::string> texts = stepTexts();
    // The step text carries the selecting value itself, here the one for shadow 0x1f, so the
    // record shows which shadow was chosen.
    EXPECT_EQ(
        std::count(texts.begin(), texts.end(), "soc_miim_write(unit, phy_addr, REGx1c, 0x7c00)"),
        1);
    // Without a title: the same MDIO transactions, nothing printed.
    switchtest::clearRecords();
    // A null title silences the printing but not the reads; comparing with the earlier log proves
    // that the bus sees no difference.
    EXPECT_EQ(logOf([] { EXPECT_EQ(diagDSW_phy_regs(0, kExt, nullptr), PASSED); }), log);
    EXPECT_EQ(plain(), "");
}

TEST_F(PhyToolsTest, CopperDumpRefusals) {
    // A port without external PHY is skipped untouched.
    EXPECT_TRUE(logOf([] { EXPECT_EQ(diagDSW_phy_regs(0, kNoExt, "x"), SKIPPED); }).empty());
    EXPECT_EQ(plain(), "");
    // A PHY that does not answer: the control read, FAILED, nothing more.
    chip::externalPhy(kExt)->setAbsent(true);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_phy_regs(0, kExt, "Ext1"), FAILED);
    EXPECT_EQ(stepTexts(),
              (std::vector<std::string>{"soc_miim_read(unit, phy_addr, MII_CTRL_REG, &val)"}));
    // The heading is printed before the control read, so it appears even for a PHY that does not
    // answer.
    EXPECT_EQ(plain(), "Ext1 Phy Regs - Phy Addr 0x03\n");
}

// A failed read is reported, shows no line, and the dump goes on.
TEST_F(PhyToolsTest, CopperDumpGoesOnAfterAFailedRead) {
    miim().hang(2);  // the control read's and register 0's transactions never complete
    // One failed read is enough to make the whole dump return FAILED, although the later registers
    // are still read.
    EXPECT_EQ(diagDSW_phy_regs(0, kExt, "Ext1"), FAILED);
    miim().clearFaults();
    // Guards the indexing below: without it, a dump that gave up early would be read past the end
    // of the step list.
    ASSERT_GE(steps().size(), 3u);
    EXPECT_EQ(steps()[0].result, FAILED);
    // Register 0 is read twice, first as the control check and then as an ordinary entry of the
    // dump. The two hung transactions hit exactly these two reads, so the third step is the first
    // to pass.
    EXPECT_EQ(steps()[1], (Step{"soc_miim_read(unit, phy_addr, reg, &val)", FAILED}));
    EXPECT_EQ(steps()[2].result, PASSED);
    const std::vector<std::string> ls = lines();
    // Register 0 leaves no line because its value was not obtained; register 1, read after the
    // fault ran out, does.
    EXPECT_EQ(countPrefix(ls, "    0x0000 = "), 0u);
    EXPECT_EQ(countPrefix(ls, "    0x0001 = "), 1u);
}

// Single registers: the shadow selected by its number, the value written in its shadow form,
// the label of 3 or 5 bits; the PHY gives back what was written.
TEST_F(PhyToolsTest, ShadowedRegisterGetAndSet) {
    // One row drives a set and then a get on the same register; setWrites and getWrites are the
    // MDIO writes each of them may cause.
    struct Case {
        uint8_t reg, shadow;
        uint16_t value;
        std::vector<std::string> setWrites, getWrites;
        const char *line;  // the read back
    };
    // A set of 0x1c combines bit 15, the shadow at bit 10 and the value: 0x8000 | 0x2c00 | 0x0123
    // = 0xad23, and it reads back as 0x2d23, without bit 15. For 0x18 the shadow sits in the low
    // bits: 0x0c00 | 2 = 0x0c02, while shadow 7 also needs bit 15, giving 0x8c07. Register 0x04
    // has no shadows, so the 9 is ignored and a get writes nothing.
    const Case cases[] = {
        {0x1c, 0x0b, 0x0123, {"1c=ad23"}, {"1c=2c00"}, "phy 0x03 @ 0x001c[01011] = 0x2d23"},
        {0x18, 7, 0x0c00, {"18=8c07"}, {"18=7007"}, "phy 0x03 @ 0x0018[111] = 0x"},
        {0x18, 2, 0x0c00, {"18=0c02"}, {"18=2007"}, "phy 0x03 @ 0x0018[010] = 0x0c02"},
        {0x04, 9, 0x01e1, {"04=01e1"}, {}, "phy 0x03 @ 0x0004 = 0x01e1"},
    };
    for (const Case &c : cases) {
        // Gives each row its own number in a failure message: register 0x1c with shadow 0x0b shows
        // as 28 * 100 + 11 = 2811.
        SCOPED_TRACE(c.reg * 100 + c.shadow);
        switchtest::clearRecords();
        EXPECT_EQ(writes(logOf([&] {
                      EXPECT_EQ(diagDSW_phy_reg_set(0, kExt, c.reg, c.shadow, c.value), PASSED);
                  })),
                  c.setWrites);
        // A set is a single step for shadowed and plain registers alike, because the shadow number
        // travels in the same word as the value.
        EXPECT_EQ(steps(),
                  (std::vector<Step>{{"soc_miim_write(unit, phy_addr, reg, wval)", PASSED}}));
        switchtest::clearRecords();
        EXPECT_EQ(writes(logOf(
                      [&] { EXPECT_EQ(diagDSW_phy_reg_get(0, kExt, c.reg, c.shadow), PASSED); })),
                  c.getWrites);
        // Compares the start of the line only, since the bit pattern follows the value; the row
        // for shadow 7 even leaves the value open, which is checked after the loop.
        EXPECT_EQ(plain().rfind(c.line, 0), 0u) << plain();
        // A shadowed get takes two steps, a write that selects the shadow and then the read. The
        // step texts name the register, so the expected ones are built from REGx18 or REGx1c.
        if (c.reg == 0x18 || c.reg == 0x1c) {
            const std::string r = c.reg == 0x18 ? "REGx18" : "REGx1c";
            EXPECT_EQ(stepTexts(), (std::vector<std::string>{
                                       "soc_miim_write(unit, phy_addr, " + r + ", sval)",
                                       "soc_miim_read( unit, phy_addr, " + r + ", &val)"}));
        } else {
            EXPECT_EQ(stepTexts(),
                      (std::vector<std::string>{"soc_miim_read(unit, phy_addr, reg, &val)"}));
        }
    }
    // Shadow 7 of 0x18 holds the written bits.
    switchtest::clearRecords();
    // Shadow 2 of the same register was written after shadow 7, so finding 0x8c07 here also shows
    // that the two keep separate contents.
    ASSERT_EQ(diagDSW_phy_reg_get(0, kExt, 0x18, 7), PASSED);
    EXPECT_NE(plain().find("= 0x8c07"), std::string::npos) << plain();
    // Without external PHY: skipped, nothing on the bus.
    EXPECT_TRUE(logOf([] {
                    // Both calls share one log, so an empty log means that neither the get nor the
                    // set reached the bus.
                    EXPECT_EQ(diagDSW_phy_reg_get(0, kNoExt, 2, 0), SKIPPED);
                    EXPECT_EQ(diagDSW_phy_reg_set(0, kNoExt, 2, 0, 1), SKIPPED);
                }).empty());
}

TEST_F(PhyToolsTest, SerdesDumpAndRegisters) {
    const uint8_t phy = intAddr(kExt);
    char heading[64];
    std::snprintf(heading, sizeof heading, "Ext1 Int Phy Regs - IPhy Addr 0x%02x\n", phy);
    // The dump covers registers 0x00 to 0x1e: 31 lines and the heading make 32 lines, and 31 reads
    // and the control check make 32 steps.
    EXPECT_EQ(diagDSW_iphy_regs(0, kExt, "Ext1"), PASSED);
    std::vector<std::string> ls = lines();
    // Must stop the test on failure, because ls[31] is read below.
    ASSERT_EQ(ls.size(), 32u);
    EXPECT_EQ(ls[0], heading);
    EXPECT_EQ(ls[1].rfind("    0x0000 = ", 0), 0u);
    EXPECT_EQ(ls[31].rfind("    0x001e = ", 0), 0u);
    EXPECT_EQ(steps().size(), 32u);
    switchtest::clearRecords();
    // As with the copper PHY, a null title drops the text while the 32 steps still run.
    EXPECT_EQ(diagDSW_iphy_regs(0, kExt, nullptr), PASSED);
    EXPECT_EQ(plain(), "");
    EXPECT_EQ(steps().size(), 32u);

    // One register written and read back; read into a value or printed.
    switchtest::clearRecords();
    // A set checks the control register, writes, then reads the register back, and the line it
    // prints is compared in full, bit pattern included.
    EXPECT_EQ(diagDSW_iphy_reg_set(0, kExt, 0x04, 0x01a0), PASSED);
    char line[96];
    std::snprintf(line, sizeof line, "set iphy 0x%02x @ 0x0004 = 0x01a0 [0000 0001 1010 0000]\n",
                  phy);
    EXPECT_EQ(plain(), line);
    EXPECT_EQ(stepTexts(),
              (std::vector<std::string>{"soc_miim_read( unit, phy_addr, MII_CTRL_REG, &v)",
                                        "soc_miim_write(unit, phy_addr, reg, val)",
                                        "soc_miim_read( unit, phy_addr, reg, &v)"}));
    switchtest::clearRecords();
    uint16_t v = 0;
    // With a pointer the value goes to the caller and nothing is printed; with nullptr, as below,
    // it is printed instead. The records are not cleared between the two calls, so the final
    // comparison holds only if this one printed nothing.
    EXPECT_EQ(diagDSW_iphy_reg_get(0, kExt, 0x04, &v), PASSED);
    EXPECT_EQ(v, 0x01a0);
    EXPECT_EQ(plain(), "");
    EXPECT_EQ(stepTexts(),
              (std::vector<std::string>{"soc_miim_read(unit, phy_addr, MII_CTRL_REG, &v)",
                                        "soc_miim_read(unit, phy_addr, reg, &v)"}));
    EXPECT_EQ(diagDSW_iphy_reg_get(0, kExt, 0x04, nullptr), PASSED);
    std::snprintf(line, sizeof line, "get iphy 0x%02x @ 0x0004 = 0x01a0 [0000 0001 1010 0000]\n",
                  phy);
    EXPECT_EQ(plain(), line);
}

// A SerDes that does not answer: each tool stops after the control read, nothing stored or
// written.
TEST_F(PhyToolsTest, SerdesNotAnswering) {
    chip::internalPhy(kExt)->setAbsent(true);
    // A marker value that a failed get must leave untouched.
    uint16_t v = 0x5a5a;
    std::vector<std::string> log = logOf([&] {
        EXPECT_EQ(diagDSW_iphy_regs(0, kExt, "Ext1"), FAILED);
        EXPECT_EQ(diagDSW_iphy_reg_get(0, kExt, 2, &v), FAILED);
        EXPECT_EQ(diagDSW_iphy_reg_set(0, kExt, 4, 0x0001), FAILED);
    });
    EXPECT_EQ(v, 0x5a5a);
    EXPECT_TRUE(writes(log).empty());
    // One step for each of the three calls: the control read that failed.
    EXPECT_EQ(steps().size(), 3u);
    // The dump prints its heading before it knows whether the SerDes answers; the get and the set
    // print nothing on this path.
    EXPECT_EQ(lines().size(), 1u);  // the heading
}

// The port's state after its initialisation, linked through its plug.
TEST_F(PhyToolsTest, StatusLineOfAnInitialisedPort) {
    ASSERT_TRUE(board::setFarEnd(kExt, board::FarEnd::plug));
    ASSERT_EQ(diagDSW_port_init(0, kExt, -1, 1), PASSED);
    // The link does not have to be up when the port initialisation returns, so the test polls
    // until the switch API reports it, before it compares a line that contains LINK.
    ASSERT_TRUE(qeltest::waitFor([] {
        int up = 0;
        return dsw_port_link_status_get(0, kExt, &up) == 0 && up == 1;
    }));
    // Removes the steps of the port initialisation, so that the ten queries below are the whole
    // record.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_info(0, kExt, nullptr, nullptr), PASSED);
    // The line is printed in three pieces: the unit and port, the status text, and the newline.
    EXPECT_EQ(switchtest::textsOf(0),
              (std::vector<std::string>{
                  "# (0/48) ", "ENA LINK   1Gb Auto Full 1/1 Forward not-lb SW CU", "\n"}));
    // The order of the queries follows the columns of the line from left to right, from the enable
    // state to the medium.
    EXPECT_EQ(stepTexts(),
              (std::vector<std::string>{"dsw_port_enable_get( unit, port, &enable)",
                                        "dsw_port_link_status_get(unit, port, &linkstatus)",
                                        "dsw_port_autoneg_get( unit, port, &autoneg)",
                                        "dsw_port_speed_get( unit, port, &speed)",
                                        "dsw_port_duplex_get( unit, port, &duplex)",
                                        "dsw_port_pause_get( unit, port, &pause_tx, &pause_rx)",
                                        "dsw_port_stp_get( unit, port, &stpstate)",
                                        "diag_port_loopback_get( unit, port, &loopback)",
                                        "dsw_port_linkscan_get( unit, port, &linkscan)",
                                        "dsw_port_medium_get( unit, port, &medium)"}));
    char text[128] = "";
    uint8_t link = 0;
    // With a buffer the status text arrives without the "# (0/48) " prefix and the newline, and
    // link receives the usable state as a number.
    EXPECT_EQ(diagDSW_port_info(0, kExt, text, &link), PASSED);
    EXPECT_STREQ(text, "ENA LINK   1Gb Auto Full 1/1 Forward not-lb SW CU");
    EXPECT_EQ(link, 1);
    board::setFarEnd(kExt, board::FarEnd::none);
    EXPECT_EQ(diagDSW_port_info(255, kExt, text, &link), SKIPPED);
}

// The switch API's answers replaced, one query at a time.
struct Answers {
    // These defaults give the base line of the table below: pause 0/1, stp 4 as Forward, linkscan
    // 2 as HW and medium 2 as FI. Duplex 0 leaves its column blank.
    int enable = 1, link = 1, autoneg = 0, speed = 100, duplex = 0, pauseTx = 0, pauseRx = 1;
    int stp = 4, linkscan = 2, medium = 2;
    int failing = 0;  // 1: the speed query fails
};
// Held at namespace scope because the replacement functions are captureless lambdas stored in
// plain function pointers; they can reach their values only through a global.
Answers answers;
// Must stay alive as long as dsw_control points at it, so it cannot be a local of SetUp.
dsw_dispatch_t standIn;

// Puts a copy of the unit's dispatch table in place of the real one for the length of a test, so
// the status line can be fed values from the global answers.
class StatusLineTest : public switchtest::SwitchDiagTest {
  protected:
    void SetUp() override {
        SwitchDiagTest::SetUp();
        // Saved before the swap, and after the base set-up, since the unit's control structure is
        // read here.
        real_ = dsw_control[0]->dispatch;
        // The whole table is copied first, so functions that are not replaced, and the base
        // fixture's needs, still reach the real driver.
        standIn = *real_;
        // The comma expression stores the answer through the pointer and then yields 0, the
        // success code; the other one-line replacements work the same way.
        standIn.port_enable_get = [](int, int, int *v) { return *v = answers.enable, 0; };
        standIn.port_link_status_get = [](int, int, int *v) { return *v = answers.link, 0; };
        standIn.port_autoneg_get = [](int, int, int *v) { return *v = answers.autoneg, 0; };
        standIn.port_speed_get = [](int, int, int *v) {
            *v = answers.speed;
            // The value is stored even when the query fails, so the tool has to go by the return
            // code and not by the speed it finds.
            return answers.failing == 1 ? -1 : 0;
        };
        standIn.port_duplex_get = [](int, int, int *v) { return *v = answers.duplex, 0; };
        standIn.port_pause_get = [](int, int, int *tx, int *rx) {
            *tx = answers.pauseTx;
            *rx = answers.pauseRx;
            return 0;
        };
        standIn.port_stp_get = [](int, int, int *v) { return *v = answers.stp, 0; };
        standIn.port_linkscan_get = [](int, int, int *v) { return *v = answers.linkscan, 0; };
        standIn.port_medium_get = [](int, int, int *v) { return *v = answers.medium, 0; };
        // The swap comes last, when the copy is complete; only the pointer changes and the real
        // table is not modified.
        dsw_control[0]->dispatch = &standIn;
    }
    void TearDown() override {
        // The real table goes back before the base tear-down, which then runs against the driver
        // it was set up with. Resetting the answers keeps one test's values out of the next.
        dsw_control[0]->dispatch = real_;
        answers = Answers{};
        SwitchDiagTest::TearDown();
    }
    const dsw_dispatch_t *real_ = nullptr;
};

TEST_F(StatusLineTest, Columns) {
    // Sets the configured speed that the row with a queried speed of 0 must fall back to, shown
    // there as 100Mb.
    ASSERT_EQ(config_param_dswport_set(CONFIG_PARAM_SPEED, 0, kExt, 100), 1);
    struct Case {
        // Changes a fresh set of defaults, so a row states only what differs from the base line.
        void (*change)(Answers &);
        const char *text;
        uint8_t link;
        diagResult result;
    };
    const Case cases[] = {
        {[](Answers &) {}, "ENA LINK 100Mb Manu      0/1 Forward not-lb HW FI", 1, PASSED},
        // A speed of 0: the configured one.
        {[](Answers &a) { a.speed = 0; }, "ENA LINK 100Mb Manu      0/1 Forward not-lb HW FI", 1,
         PASSED},
        {[](Answers &a) { a.speed = 2500; }, "ENA LINK  2500 Manu      0/1 Forward not-lb HW FI", 1,
         PASSED},
        {[](Answers &a) {
             a.speed = 10;
             a.duplex = 1;
             a.autoneg = 1;
         },
         "ENA LINK  10Mb Auto Full 0/1 Forward not-lb HW FI", 1, PASSED},
        // Values outside the tables.
        {[](Answers &a) {
             // The unknown values show that the tables are not indexed blindly: 5 and 3 lie above
             // the known states and -1 below, and each prints a question mark padded to its
             // column's width.
             a.stp = 5;
             a.linkscan = 3;
             a.medium = -1;
         },
         "ENA LINK 100Mb Manu      0/1 ?       not-lb ?  ? ", 1, PASSED},
        {[](Answers &a) {
             // The lowest states: linkscan 0 prints NO, and medium 0 prints two blanks, which
             // differs from the "? " of an unknown medium.
             a.stp = 1;
             a.medium = 0;
             a.linkscan = 0;
         },
         "ENA LINK 100Mb Manu      0/1 Blocked not-lb NO   ", 1, PASSED},
        // Linked but disabled, or enabled without link: not usable.
        {[](Answers &a) { a.enable = 0; }, "dis LINK 100Mb Manu      0/1 Forward not-lb HW FI", 0,
         PASSED},
        {[](Answers &a) { a.link = 0; }, "ENA down 100Mb Manu      0/1 Forward not-lb HW FI", 0,
         PASSED},
        {[](Answers &a) { a.failing = 1; }, "Error", 0, FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each row from the defaults. The last row leaves failing at 1, and the print check
        // after the loop depends on that.
        answers = Answers{};
        c.change(answers);
        switchtest::clearRecords();
        char text[128] = "";
        // Neither 0 nor 1, so a link that the tool does not write, also on the failing row, would
        // show up as 0xff.
        uint8_t link = 0xff;
        EXPECT_EQ(diagDSW_port_info(0, kExt, text, &link), c.result);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(link, c.link);
        // The failing speed query is the fourth of ten, so ten steps on that row mean that the
        // tool carries on after a failure and reports the error at the end.
        EXPECT_EQ(steps().size(), 10u) << "every query runs";
        EXPECT_EQ(plain(), "");
    }
    // Printed when no text is given, the error too.
    switchtest::clearRecords();
    // Uses the answers left by the last row, with the speed query still failing.
    EXPECT_EQ(diagDSW_port_info(0, kExt, nullptr, nullptr), FAILED);
    EXPECT_EQ(plain(), "# (0/48) Error\n");
}

TEST(SpeedText, Table) {
    // Known rates get a unit, and 0 gives a single blank. Other numbers are right-aligned to at
    // least three characters: 5 becomes "  5", -1 becomes " -1", and 2500 is wider and stays as it
    // is.
    const std::pair<int, const char *> cases[] = {{0, " "},       {10, "10Mb"},    {100, "100Mb"},
                                                  {1000, "1Gb"},  {10000, "10Gb"}, {5, "  5"},
                                                  {2500, "2500"}, {-1, " -1"}};
    for (const auto &[speed, text] : cases) EXPECT_STREQ(diag_speed_text(speed), text) << speed;
}

using sfptest::sfpGet;
using sfptest::sfpSet;

TEST_F(PhyToolsTest, SfpLoopback) {
    // With the default hooks every access fails: after the speed, the first SFP write gives up.
    EXPECT_EQ(diag_sfp_ext_lb_set(0, kExt, 1), -1);
    // The first SFP write is to register 18, and its text is the only one at level 3: nothing
    // after it was attempted.
    EXPECT_EQ(switchtest::textsOf(3),
              (std::vector<std::string>{"ZV_SFPset(unit, port, 18, 0x0000)\n"}));
    EXPECT_NE(plain().find("Warning : Using uninitialized SFPset\n"), std::string::npos);

    // From here on the module model answers, so the check of the default hooks has to come before
    // this line.
    diagDSW_sfp_set_get(sfpSet, sfpGet);
    sfptest::Sfp &sfp = sfptest::sfp();
    // Starts from a blank module, then sets just the registers whose old bits must survive the
    // read-modify-write steps below.
    sfp = sfptest::Sfp{};
    sfp.regs[29] = 0xffe0;  // upper bits kept by the page selects
    sfp.regs[0] = 0x1140;
    // Page 16 already holds bit 2. Switching the loopback on must add bit 1 to it, giving 0x0006,
    // and switching it off must bring back 0x0004.
    sfp.pages[16] = 0x0004;
    switchtest::clearRecords();
    const uint32_t t0 = tickGet();
    EXPECT_EQ(diag_sfp_ext_lb_set(0, kExt, 1), 0);
    // Enabling waits at least two seconds, as the clock rate is in ticks per second. The unsigned
    // difference stays right if the tick counter wraps.
    EXPECT_GE(tickGet() - t0, uint32_t(2 * sysClkRateGet()));
    // Register 29 selects a page in its low five bits and register 30 is the window onto it:
    // 0xffe0 becomes 0xffe7 for page 7, 0xfff0 for page 16, 0xfff2 for page 18, and page 0 is
    // selected again at the end. Register 0 is written back as 0x1140 | 0x8000 = 0x9140.
    EXPECT_EQ(sfp.log, (std::vector<std::string>{"set 18=0000", "get 9", "set 9=1800", "get 0",
                                                 "set 0=9140", "get 29", "set 29=ffe7", "get 30",
                                                 "set 30=0008", "get 29", "set 29=fff0", "get 30",
                                                 "set 30=0006", "get 29", "set 29=fff2", "get 30",
                                                 "set 30=0001", "get 29", "set 29=ffe0"}));
    uint32_t speed = 0;
    // Enabling the loopback also changes the port's configured speed to 1000, a side effect that
    // stays after the call.
    ASSERT_EQ(config_param_dswport_get(CONFIG_PARAM_SPEED, 0, kExt, &speed), 1);
    EXPECT_EQ(speed, 1000u);
    EXPECT_EQ(switchtest::textsOf(2).front(), "diag_port_speed(unit, port, 1000)\n");
    // Off: no speed, no register 18, the page bits cleared, no wait.
    sfp.log.clear();
    switchtest::clearRecords();
    EXPECT_EQ(diag_sfp_ext_lb_set(0, kExt, 0), 0);
    // Starting with register 9 shows that the write to register 18, which comes first when
    // enabling, is left out.
    EXPECT_EQ(sfp.log.front(), "get 9");
    EXPECT_EQ(sfp.pages[7], 0);
    // Only the bit that enabling had set is gone; the one the module held before is kept.
    EXPECT_EQ(sfp.pages[16], 0x0004);
    EXPECT_EQ(sfp.pages[18], 0);
    // Page 0 is selected again, with the upper bits of the register as they were at the start.
    EXPECT_EQ(sfp.regs[29], 0xffe0);
}

TEST_F(PhyToolsTest, VadurDumpSkipsOnTheBoardsUnit) {
    // The port belongs to a unit this dump does not apply to, so it returns before printing even
    // its heading.
    EXPECT_EQ(diag_hg_port_regs(0, kExt, "x"), SKIPPED);
    EXPECT_EQ(plain(), "");
}

// The test chip's cores: a 10G port's SerDes dump and registers, the XGXS dump of a VaDur core.
class TenGigTools : public xporttest::TestChip {
  protected:
    // This fixture does not derive from the switch diagnostic one, so it installs the recording
    // hooks itself. The PHY layer is initialised before the ports are probed, and the hooks are
    // saved before they are replaced.
    void SetUp() override {
        TestChip::SetUp();
        ASSERT_EQ(soc_phy_common_init(0), 0);
        for (int port = 24; port <= 27; ++port) ASSERT_EQ(soc_phyctrl_probe(0, port), 0);
        saved_ = diagDSWHooks;
        diagDSWHooks.result = switchtest::recordResult;
        diagDSWHooks.message = switchtest::recordText;
        switchtest::clearRecords();
    }
    // Restores the whole hook structure, which also undoes flags such as startupPrint that a test
    // sets on it.
    void TearDown() override {
        diagDSWHooks = saved_;
        switchtest::clearRecords();
        TestChip::TearDown();
    }
    static uint8_t intAddr(int port) { return uint8_t(soc_phy_addr_int_of_port(0, port)); }
    diagDSWHooks_t saved_{};
};

TEST_F(TenGigTools, SerdesDumpOfA10GPort) {
    diagDSWHooks.startupPrint = 1;
    std::vector<std::string> log;
    // Only this first dump is logged; the sequence on register 0x1e is checked from this log after
    // the later dumps have run.
    log = mdioLog([] { EXPECT_EQ(diagDSW_iphy_regs(0, xporttest::kXe, "Xe"), PASSED); });
    // Two reads per register of 32 + 8 + 16 + 32; the save of 0x1e, its two changes (read and
    // write each), register 0 and the restore.
    EXPECT_EQ(steps().size(), 2u * 88u + 7u);
    const std::vector<std::string> ls = lines();
    char heading[64];
    std::snprintf(heading, sizeof heading, "Xe Int Phy Regs - IPhy Addr 0x%02x\n",
                  intAddr(xporttest::kXe));
    EXPECT_EQ(ls.front(), heading);
    // 32 + 8 + 16 + 32 = 88 registers, with one line for each although each is read twice. The
    // brackets in these lines hold the block, not a shadow.
    EXPECT_EQ(countPrefix(ls, "    0x00"), 88u);
    EXPECT_EQ(countPrefix(ls, "    0x0017[0x00a0] = "), 1u);
    EXPECT_EQ(countPrefix(ls, "    0x0011[0x0340] = "), 1u);
    EXPECT_EQ(countPrefix(ls, "    0x001f[0x0120] = "), 1u);
    // The last line reads bit 12 of block 0's register 0: set, then cleared.
    std::shared_ptr<chip::XgxsCore> core = chip::switchChip().xport().core(xporttest::kXe);
    // Must stop the test here, because the loop below uses the core directly.
    ASSERT_NE(core, nullptr);
    for (const auto &[one, text] : {std::pair{true, "Reg 0 Blk 0 Bit 12 is ONE \n"},
                                    std::pair{false, "Reg 0 Blk 0 Bit 12 is ZERO\n"}}) {
        uint16_t r0 = 0;
        // Register 0x1f selects the block, so block 0 has to be chosen before register 0 is read
        // and rewritten; changing bit 12 alone keeps the rest of the register.
        ASSERT_TRUE(core->write22(0x1f, 0));
        ASSERT_TRUE(core->read22(0, &r0));
        ASSERT_TRUE(core->write22(0, one ? uint16_t(r0 | 0x1000) : uint16_t(r0 & ~0x1000)));
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_iphy_regs(0, xporttest::kXe, "Xe"), PASSED);
        EXPECT_EQ(lines().back(), text);
    }
    // Register 0x1e of block 0: bit 1 cleared, then bits 0 and 1, then the saved value back.
    std::vector<std::string> writes1e;
    // Tracks the block selected by the latest write to 0x1f. The same register number means
    // another register in another block, so writes to 0x1e count only while block 0 is selected.
    bool block0 = true;
    for (const std::string &l : log) {
        // Reads are skipped, and a write is shortened to the form "1e=0003": two digits after "
        // reg 0x" and four after " data 0x".
        if (l.rfind("write", 0) != 0) continue;
        const std::string w =
            l.substr(l.find(" reg 0x") + 7, 2) + "=" + l.substr(l.find(" data 0x") + 8, 4);
        if (w.rfind("1f=", 0) == 0)
            block0 = w == "1f=0000";
        else if (block0 && w.rfind("1e=", 0) == 0)
            writes1e.push_back(w);
    }
    // Three writes are expected, and the last is used as the reference for the first two, since it
    // puts the saved value back. A saved 0x0003, for example, would give 0x0001, then 0x0000, then
    // 0x0003.
    ASSERT_EQ(writes1e.size(), 3u);
    const uint16_t saved = uint16_t(std::stoul(writes1e[2].substr(3), nullptr, 16));
    EXPECT_EQ(std::stoul(writes1e[0].substr(3), nullptr, 16), saved & ~0x2u);
    EXPECT_EQ(std::stoul(writes1e[1].substr(3), nullptr, 16), saved & ~0x3u);
    // Block 0 single registers: the control check and the register, each in block 0.
    switchtest::clearRecords();
    uint16_t v = 0;
    EXPECT_EQ(diagDSW_iphy_reg_get(0, xporttest::kXe, 0x02, &v), PASSED);
    // On a 10G port the single register tools name the block in each access, unlike the plain
    // SerDes reads of the 1G ports.
    EXPECT_EQ(stepTexts(),
              (std::vector<std::string>{"diag_imiim_read(unit, phy_addr, BLK0, MII_CTRL_REG, &v)",
                                        "diag_imiim_read(unit, phy_addr, BLK0, reg, &v)"}));
    // A second read that bypasses the tool, to check the returned value against the register
    // itself.
    uint16_t direct = 0;
    ASSERT_EQ(diag_imiim_read(0, intAddr(xporttest::kXe), 0, 0x02, &direct), 0);
    EXPECT_EQ(v, direct);
    switchtest::clearRecords();
    // Writes the value that the dump had restored, so the register ends as it was.
    EXPECT_EQ(diagDSW_iphy_reg_set(0, xporttest::kXe, 0x1e, saved), PASSED);
    EXPECT_EQ(stepTexts(),
              (std::vector<std::string>{"diag_imiim_read( unit, phy_addr, BLK0, MII_CTRL_REG, &v)",
                                        "diag_imiim_write(unit, phy_addr, BLK0, reg, val)",
                                        "diag_imiim_read( unit, phy_addr, BLK0, reg, &v)"}));
}

TEST_F(TenGigTools, XgxsDump) {
    const uint8_t phy = intAddr(xporttest::kHg);
    // Takes a PHY address, not a port, and returns a plain 0 instead of a diagResult.
    EXPECT_EQ(diagDSW_xphy_regs(0, phy, "Hg"), 0);
    std::vector<std::string> ls = lines();
    char heading[64];
    std::snprintf(heading, sizeof heading, "Hg XGXS Phy Address : 0x%02x\n", phy);
    EXPECT_EQ(ls.front(), heading);
    EXPECT_EQ(countPrefix(ls, "    0x00"), 83u);
    // The six block sections follow a first one headed "IEEE Registers"; together they hold the 83
    // register lines.
    EXPECT_EQ(countPrefix(ls, "XGXS Registers (Block "), 6u);
    EXPECT_EQ(ls[1], "IEEE Registers\n");
    EXPECT_EQ(ls[2].rfind("    0x0000[0x0000] = ", 0), 0u);
    EXPECT_EQ(countPrefix(ls, "    0x0011[0x000e] = "), 1u);
    EXPECT_EQ(ls.back().rfind("    0x0018[0x000e] = ", 0), 0u);
    // This dump reports no steps, so a failure in it can be seen only in its text.
    EXPECT_TRUE(steps().empty());
    // A register that cannot be read shows no line; its access's trace says why.
    switchtest::clearRecords();
    // Makes one transaction hang, which hits the first register of the dump: 83 - 1 = 82 lines
    // remain, and the missing one is register 0 of block 0. The call still returns 0.
    chip::switchChip().miim().hang(1);
    EXPECT_EQ(diagDSW_xphy_regs(0, phy, "Hg"), 0);
    chip::switchChip().miim().clearFaults();
    EXPECT_EQ(countPrefix(lines(), "    0x00"), 82u);
    EXPECT_EQ(countPrefix(lines(), "    0x0000[0x0000] = "), 0u);
    EXPECT_FALSE(switchtest::textsOf(3).empty());
}

// A 10G port whose driver names a 10G external PHY: its clause-45 registers, twice.
TEST_F(TenGigTools, ClauseFortyFiveDumpOfA10GPhy) {
    // The switch API down again however the test ends.
    struct ApiDown {
        ~ApiDown() {
            dswtest::switchApiDown(0);
            soc_counter_stop(0);
        }
    } down;
    // The guard above is declared before this call, so its clean-up also runs when the assertion
    // ends the test.
    ASSERT_EQ(dsw_init(0), 0);
    // Static, so the table outlives the stretch in which the dispatch pointer refers to it.
    static dsw_dispatch_t named;
    const dsw_dispatch_t *real = dsw_control[0]->dispatch;
    named = *real;
    // The driver name is the one answer replaced; other calls still go to the real driver.
    named.port_phy_drv_name_get = [](int, int, char *name, int len) {
        std::snprintf(name, size_t(len), "8706 10G PHY");
        return 0;
    };
    dsw_control[0]->dispatch = &named;
    const int addr = soc_phy_addr_of_port(0, xporttest::kXe);
    EXPECT_EQ(diagDSW_phy_regs(0, xporttest::kXe, "Xe"), PASSED);
    // A single register is not read on a 10G port.
    EXPECT_EQ(diagDSW_phy_reg_get(0, xporttest::kXe, 0, 0), SKIPPED);
    // Put back before the first ASSERT that follows, so an early return cannot leave the replaced
    // table in place; the guard's shutdown then uses the real one.
    dsw_control[0]->dispatch = real;
    const std::vector<std::string> ls = lines();
    // The heading and 17 registers; the skipped single read above added no line.
    ASSERT_EQ(ls.size(), 18u);
    char heading[48];
    std::snprintf(heading, sizeof heading, "Xe Phy Regs - Phy Addr 0x%02x\n", addr);
    EXPECT_EQ(ls[0], heading);
    // Ordered by register first and by device second. Not every device is listed for each
    // register: 0x0018 is shown for PHYXS alone, and 0xc804 for PMAPMD and PCS.
    const char *order[] = {"0x0000[PMAPMD]", "0x0000[PCS   ]", "0x0000[PHYXS ]", "0x0001[PMAPMD]",
                           "0x0001[PCS   ]", "0x0001[PHYXS ]", "0x0008[PMAPMD]", "0x0008[PCS   ]",
                           "0x0008[PHYXS ]", "0x0018[PHYXS ]", "0x80a7[PHYXS ]", "0x805c[PHYXS ]",
                           "0x805d[PHYXS ]", "0xc804[PMAPMD]", "0xc804[PCS   ]", "0xc809[PMAPMD]",
                           "0xc809[PCS   ]"};
    for (size_t i = 0; i < 17; ++i)
        EXPECT_EQ(ls[i + 1].rfind(std::string("    ") + order[i], 0), 0u) << i;
    // The values are the PHY's: the first line against a direct read.
    uint16_t v = 0;
    // Device 1, register 0 is the PMAPMD entry that opens the dump, so its value must appear in
    // ls[1].
    ASSERT_EQ(soc_miimc45_read(0, uint8_t(addr), 1, 0, &v), 0);
    char first[32];
    std::snprintf(first, sizeof first, " = 0x%04x [", v);
    EXPECT_NE(ls[1].find(first), std::string::npos) << ls[1];
    // Two reads for each of the 17 registers, kept apart in the step texts as v1 and v2, while a
    // register is printed once.
    EXPECT_EQ(steps().size(), 34u);
    EXPECT_EQ(steps()[0].text, "soc_miimc45_read(unit, phy_addr, blk, reg, &v1)");
    EXPECT_EQ(steps()[17].text, "soc_miimc45_read(unit, phy_addr, blk, reg, &v2)");
}

}  // namespace
