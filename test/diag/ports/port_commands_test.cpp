// The port configuration and statistics commands over unit 0 of the chip model, called with the
// words and port type that the menus pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "diag/core/cmdRow.h"
#include "diag/core/menus.h"
#include "diag/core/runner.h"
#include "diag/ports/portConfig.h"
#include "diag/ports/portInfo.h"
#include "host/board/board.h"
#include "soc/phy/miim.h"
#include "soc/phy/phy.h"
#include "diag/switch/loopback.h"
#include "dsw/dispatch.h"
#include "test/diag/ports/command_words.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

// Chip port numbers, which differ from the numbers typed on a command line. System ports 17 and 18
// are External 1 and 2, on chip ports 48 and 50, and system port 1 is SerDes 1, on chip port 37.
// Commands are given the first kind and the chip is read back with the second.
constexpr int kExt1 = 48, kExt2 = 50, kSerdes1 = 37;

using porttest::Words;

// Adds two ways to judge a command: the state it left in the chip, and the result printed beside a
// step's title in the collected output. The tests use both, since a printed PASSED alone does not
// show that the right port changed.
class PortCommandsTest : public switchtest::SwitchDiagTest {
  protected:
    // A failed read is recorded by EXPECT_EQ but does not stop the test, so the caller still gets
    // s, which starts at -1.
    static int stp(int port) {
        int s = -1;
        EXPECT_EQ(dsw_port_stp_get(0, port, &s), 0);
        return s;
    }
    // How often a step titled `text` ended PASSED.
    size_t passed(const std::string &text) const {
        // Finds each occurrence of the title, skips the spaces and dots after it and counts it
        // only if PASSED comes next. "Link Forced" is therefore not counted in "Link Forced Down
        // ... PASSED", because the skip stops at the D. A newline is not skipped, so the result
        // must stand on the title's own line. The text must not be empty, or the search would
        // never advance.
        size_t n = 0;
        for (size_t at = 0; (at = output.find(text, at)) != std::string::npos; at += text.size()) {
            size_t end = output.find_first_not_of(" .", at + text.size());
            if (end != std::string::npos && output.compare(end, 6, "PASSED") == 0) ++n;
        }
        return n;
    }
};

// The last argument picks the state: 0 blocks and 1 forwards. With all types allowed, 17 and 18
// are system ports, so one command makes two steps.
TEST_F(PortCommandsTest, ForwardAndBlockSetTheSpanningTreeState) {
    Words block("block 17 18");
    EXPECT_EQ(diagPortForward(block.argc(), block.argv(), DIAG_ALL_TYPES, 0), PASSED);
    EXPECT_EQ(stp(kExt1), DSW_STG_STP_DISABLE);
    EXPECT_EQ(stp(kExt2), DSW_STG_STP_DISABLE);
    EXPECT_EQ(passed("STP Disable"), 2u) << output;
    EXPECT_NE(output.find("External  1 (0/0/48) STP Disable"), std::string::npos) << output;
    // In the External menu the words are numbers within the type.
    output.clear();
    Words forw("forw 2");
    EXPECT_EQ(diagPortForward(forw.argc(), forw.argv(), DIAG_PORT_EXTN, 1), PASSED);
    EXPECT_EQ(stp(kExt2), DSW_STG_STP_FORWARD);
    // External 1 must stay disabled, which shows that the word 2 was taken as External 2 alone and
    // not as a wider selection.
    EXPECT_EQ(stp(kExt1), DSW_STG_STP_DISABLE);
    EXPECT_EQ(passed("STP Enable"), 1u) << output;
}

TEST_F(PortCommandsTest, LoopbackTakesTheModeWordExactly) {
    Words lb("lb mac 17");
    EXPECT_EQ(diagPortLoopback(lb.argc(), lb.argv(), DIAG_ALL_TYPES), PASSED) << output;
    int mode = -1;
    EXPECT_EQ(dsw_port_loopback_get(0, kExt1, &mode), 0);
    EXPECT_EQ(mode, 1);  // MAC
    // The port label is part of the searched title, so the pass is tied to External 1 and not just
    // to some port's MAC step.
    EXPECT_EQ(passed("External  1 (0/0/48)  MAC"), 1u) << output;
    output.clear();
    // The mode word is matched by case: "MAC" gets the usage line and DONE, not a failure. The
    // output is compared whole, so a step run before the refusal would show up here.
    Words caps("lb MAC 17");
    EXPECT_EQ(diagPortLoopback(caps.argc(), caps.argv(), DIAG_ALL_TYPES), DONE);
    EXPECT_EQ(output, "Usage : lb <no|mac|phy|ext> [<sysport>|<porttype>] ...\n");
    // Mode 0 is read after mode 1 was seen on the same port, so this checks a real change back and
    // not just the starting state.
    Words no("lb no 17");
    EXPECT_EQ(diagPortLoopback(no.argc(), no.argv(), DIAG_ALL_TYPES), PASSED);
    EXPECT_EQ(dsw_port_loopback_get(0, kExt1, &mode), 0);
    EXPECT_EQ(mode, 0);
}

TEST_F(PortCommandsTest, LinkCommandsReachTheChipWithTheirTitles) {
    struct Case {
        const char *line;
        // The handlers take different extra arguments, so each case wraps its call in a lambda
        // without captures, which converts to this one pointer type.
        diagResult (*run)(Words &);
        const char *title;
    };
    // The cases run in this order on one chip model, each building on the state the last one left.
    // The kill comes last and names system port 1, so it leaves External 1, which the earlier
    // cases use, alone.
    const Case cases[] = {
        {"down 17", [](Words &w) { return diagPortLink(w.argc(), w.argv(), -1, 0); },
         "Link Forced Down"},
        {"up 17", [](Words &w) { return diagPortLink(w.argc(), w.argv(), -1, 1); }, "Link Normal"},
        {"fdn 17", [](Words &w) { return diagPortLinkForce(w.argc(), w.argv(), -1, 1, 0); },
         "Link Forced"},
        {"fno 17", [](Words &w) { return diagPortLinkForce(w.argc(), w.argv(), -1, 0, 0); },
         "Link Normal"},
        {"txrx1 17", [](Words &w) { return diagPortTxRx(w.argc(), w.argv(), -1, 1, 1); },
         "TX/RX 1/1"},
        {"txrx0 17", [](Words &w) { return diagPortTxRx(w.argc(), w.argv(), -1, 0, 0); },
         "TX/RX 0/0"},
        {"kill 1", [](Words &w) { return diagPortDead(w.argc(), w.argv(), -1); },
         "diagDSW_port_dead(p->dsw_unit, p->dsw_port)"},
    };
    for (const Case &c : cases) {
        output.clear();
        Words w(c.line);
        EXPECT_EQ(c.run(w), PASSED) << c.line << "\n" << output;
        EXPECT_EQ(passed(c.title), 1u) << c.line << "\n" << output;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test on the command line.
        if (std::string(c.line).rfind("txrx1", 0) == 0) {
            int tx = -1, rx = -1;
            EXPECT_EQ(dsw_port_pause_get(0, kExt1, &tx, &rx), 0);
            // With each direction reading 0 or 1, a sum of 2 means both are on.
            EXPECT_EQ(tx + rx, 2);
        }
        if (std::string(c.line).rfind("txrx0", 0) == 0) {
            int tx = -1, rx = -1;
            EXPECT_EQ(dsw_port_pause_get(0, kExt1, &tx, &rx), 0);
            EXPECT_EQ(tx + rx, 0);
        }
    }
    // Starts at 1, so a read that stored nothing would fail the check for 0.
    int enable = 1;
    EXPECT_EQ(dsw_port_enable_get(0, kSerdes1, &enable), 0);
    EXPECT_EQ(enable, 0);  // killed
}

TEST_F(PortCommandsTest, NicRecordsRunNoStepAndUsageQueriesReturnDone) {
    diagPortRec *p = getSysPort(17);
    ASSERT_NE(p, nullptr);
    // The flag is set on the record the command will look up. The port is then passed over, and
    // with no step run the result is DONE and not PASSED.
    p->flags |= DIAG_PF_NIC;
    Words w("forw 17");
    EXPECT_EQ(diagPortForward(w.argc(), w.argv(), DIAG_ALL_TYPES, 1), DONE);
    EXPECT_EQ(output, "");
    Words q("forw ?");
    EXPECT_EQ(diagPortForward(q.argc(), q.argv(), DIAG_PORT_EXTN, 1), DONE);
    EXPECT_EQ(output, "Usage : forw [<portnum>] ...\n");
}

TEST_F(PortCommandsTest, StatisticsRunOneStepForTheSwitchDevice) {
    // Start, clear and stop run in sequence. Each step's title is the text of the call it makes,
    // and a count of one shows a single call covering ALL_PORTS, not one call per port.
    EXPECT_EQ(diagStatsStart(), PASSED) << output;
    EXPECT_EQ(passed("diagDSW_counter_start(diagDevice[dev].unit, ALL_PORTS)"), 1u) << output;
    output.clear();
    EXPECT_EQ(diagStatsClear(), PASSED);
    EXPECT_EQ(passed("diagDSW_counter_clear(diagDevice[dev].unit, ALL_PORTS)"), 1u);
    output.clear();
    EXPECT_EQ(diagStatsStop(), PASSED);
    EXPECT_EQ(passed("diagDSW_counter_stop(diagDevice[dev].unit)"), 1u);
}

}  // namespace

namespace {

// A command line through one of the port information commands.
template <typename Cmd>
diagResult run(Cmd cmd, const std::string &line, int type) {
    // The command's type is a template parameter, so a lambda that binds an extra argument works
    // as well as a plain handler. The output is not cleared here; a test that compares it whole
    // must do so first.
    Words w(line);
    return cmd(w.argc(), w.argv(), type);
}

size_t lineCount(const std::string &text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(PortCommandsTest, InfoListsEveryPortOrTheNamedOne) {
    EXPECT_EQ(run(diagPortInfo, "info", DIAG_ALL_TYPES), DONE);
    EXPECT_EQ(output.find("sys#     name  # (m/u/ p) ena link speed nego dplx pau forward loopbk "
                          "ls md\n"),
              0u)
        << output;
    // The count includes the heading, which leaves 30 further lines.
    EXPECT_EQ(lineCount(output), 31u) << output;
    // Each port with its status columns; a copper port without link shows no speed.
    EXPECT_NE(
        output.find(
            "\n17   External  1 (0/0/48) ENA down       Auto      1/1 not-fwd not-lb NO CU\n"),
        std::string::npos)
        << output;
    EXPECT_NE(
        output.find(
            "\n 1     SerDes  1 (0/0/37) ENA down   1Gb Auto Full 1/1 not-fwd not-lb NO FI\n"),
        std::string::npos)
        << output;
    output.clear();
    // Within one type the number is External 3, on chip port 52, and both the heading and the row
    // drop the system port column.
    EXPECT_EQ(run(diagPortInfo, "info 3", DIAG_PORT_EXTN), DONE);
    EXPECT_EQ(output,
              "      name  # (m/u/ p) ena link speed nego dplx pau forward loopbk ls md\n"
              "  External  3 (0/0/52) ENA down       Auto      1/1 not-fwd not-lb NO CU\n");
}

TEST_F(PortCommandsTest, GeGapSetReadAndUsage) {
    const int chipPort = getSysPort(5)->dsw_port;
    // The gap is read as hex, so "c" must appear as 0x0c in the register field of the chip port
    // behind system port 5.
    EXPECT_EQ(run(diagPortGeIpgt, "gipgt 5 c", DIAG_ALL_TYPES), PASSED) << output;
    EXPECT_EQ(field(GMACC2r, chipPort, 0, IPGTf), 0x0cu);
    output.clear();
    // Cleared so that the register text checked below comes from the read and not from the set
    // before it.
    switchtest::clearRecords();
    EXPECT_EQ(run(diagPortGeIpgt, "gipgt 5", DIAG_ALL_TYPES), PASSED);
    EXPECT_EQ(output.find(" 5     SerDes  5 (0/0/33) : "), 0u) << output;
    EXPECT_NE(switchtest::plain().find("GMACC2.IPGT = 0x0c"), std::string::npos)
        << switchtest::plain();
    output.clear();
    // One word too many for a port and a gap, so the usage is printed and nothing is set.
    EXPECT_EQ(run(diagPortGeIpgt, "gipgt s 1 8", DIAG_ALL_TYPES), DONE);
    EXPECT_EQ(output, "Usage : gipgt <sysport>|<porttype> [<ipgt>]\n");
}

TEST_F(PortCommandsTest, PhySetWritesTheShadowAndNeedsIt) {
    diagResult r = DONE;
    // The value's low three bits give way to the shadow number and the top bit marks a write:
    // 0x1234 becomes 0x1230, then 0x1237 with shadow 7, then 0x9237. The read-back carries 7 in
    // the low bits and again from bit 12, giving 0x7007.
    const std::vector<std::string> w =
        writes(logOf([&] { r = run(diagPortPhySet, "pset 1 18 7 1234", DIAG_PORT_EXTN); }));
    EXPECT_EQ(r, PASSED) << output;
    // 0x1234 under shadow 7 with the write bit; the read-back selects shadow 7 to read it.
    EXPECT_EQ(w, (std::vector<std::string>{"18=9237", "18=7007"}));
    EXPECT_NE(output.find("diagDSW_phy_reg_get(p->dsw_unit, p->dsw_port, reg, shadow)"),
              std::string::npos);
    EXPECT_NE(output.find("diagDSW_phy_reg_set(p->dsw_unit, p->dsw_port, reg, shadow, value)"),
              std::string::npos);
    output.clear();
    // Register 18 needs both a shadow and a value, so a single number after it is a failure with
    // its own message. With no number at all, as below, the line is merely incomplete and gets the
    // usage and DONE.
    EXPECT_EQ(run(diagPortPhySet, "pset 1 18 7", DIAG_PORT_EXTN), FAILED);
    EXPECT_EQ(output, "Need shadow register value.\n");
    output.clear();
    EXPECT_EQ(run(diagPortPhySet, "pset 1 18", DIAG_PORT_EXTN), DONE);
    EXPECT_EQ(output.rfind("Usage : pset <port> <reg>", 0), 0u) << output;
}

// A number word that is not wholly a number of its kind (or is past its size): the command
// answers DIAG_USAGE before any step, writing nothing; its menu row then prints the usage.
TEST_F(PortCommandsTest, BadNumberWordsAreRefusedBeforeAnyStep) {
    using Handler = diagResult (*)(int, char **, int);
    // Each line has one bad word among good ones. Several begin with valid digits, such as "dbeg"
    // and "cq", so a parser that stopped at the first bad character would accept 0xdbe or 0xc. Hex
    // 118 and 12345 are whole numbers but exceed 0xff and 0xffff.
    const struct {
        Handler cmd;
        const char *line;
        int type;
    } cases[] = {
        {diagPortPhySet, "pset 1 zz 1234", DIAG_PORT_EXTN},     // register
        {diagPortPhySet, "pset 1 118 1234", DIAG_PORT_EXTN},    // register past a byte
        {diagPortPhySet, "pset 1 18 7g 1234", DIAG_PORT_EXTN},  // shadow
        {diagPortPhySet, "pset 1 0 12345", DIAG_PORT_EXTN},     // value past 16 bits
        {diagPortPhySet, "pset 1x 0 1234", DIAG_PORT_EXTN},     // port
        {diagPortPhyGet, "pget 1 1c 7z", DIAG_PORT_EXTN},
        {diagPortPhyGet, "pget 1q 0", DIAG_PORT_EXTN},
        {diagPortPreem, "preem 1 dbeg", DIAG_PORT_SRDS},
        {diagPortIphy, "iphy 1 zz", DIAG_PORT_EXTN},
        {diagPortIphy, "iphy 1 0 12z", DIAG_PORT_EXTN},
        {diagPortGeIpgt, "gipgt 5 cq", DIAG_ALL_TYPES},
        {diagPortFeIpgt, "fipgt 5 1 2 zz", DIAG_ALL_TYPES},
        {diagPortCount, "count 17 12x", DIAG_ALL_TYPES},
    };
    // The gap lives in a switch register and the pre-emphasis in a port record, so both are saved
    // here and compared after the loop, in addition to the write log checked for each command.
    const int gePort = getSysPort(5)->dsw_port;
    const uint32_t gap = field(GMACC2r, gePort, 0, IPGTf);
    const uint16_t preem = getNthPortOfType(1, DIAG_PORT_SRDS)->preem;
    for (const auto &c : cases) {
        output.clear();
        // Starts as DONE, so a command that never ran could not pass for a refusal.
        diagResult r = DONE;
        EXPECT_TRUE(writes(logOf([&] { r = run(c.cmd, c.line, c.type); })).empty()) << c.line;
        EXPECT_EQ(r, DIAG_USAGE) << c.line;
        EXPECT_EQ(output, "") << c.line;
    }
    EXPECT_EQ(field(GMACC2r, gePort, 0, IPGTf), gap);
    EXPECT_EQ(getNthPortOfType(1, DIAG_PORT_SRDS)->preem, preem);
    // Through the External menu's row, the usage line and DONE.
    output.clear();
    // The handler itself prints nothing on DIAG_USAGE. Calling through the row shows the other
    // half: the usage text is printed and the result becomes DONE.
    const diagCmdRow row = diagMenuRow(&diagExtn_menu, "pset");
    Words w("pset 1 zz 1234");
    EXPECT_EQ(diagCmdCall(&row, w.argc(), w.argv()), DONE);
    EXPECT_EQ(output, "Usage : pset <port> <reg> [<shadow>] <val> (reg, shadow and val in hex)\n");
}

TEST_F(PortCommandsTest, SpeedDefaultGivesEachPortItsOwn) {
    // "d" is accepted for default. The three ports are checked against the speed in their own
    // records, so one speed applied to all would fail wherever the records differ.
    EXPECT_EQ(run(diagPortSpeed, "ss d 1 15 17", DIAG_ALL_TYPES), PASSED) << output;
    for (int sys : {1, 15, 17}) {
        const diagPortRec *p = getSysPort(sys);
        char title[160];
        std::snprintf(title, sizeof title, "%s", port2info(p, false, "@ ", 0));
        EXPECT_EQ(passed(std::string(title) + speed2text(p->speed)), 1u) << sys << "\n" << output;
    }
    output.clear();
    EXPECT_EQ(run(diagPortSpeed, "ss 99 1", DIAG_ALL_TYPES), DONE);
    EXPECT_EQ(output.rfind("Usage : ss <default|10[a]", 0), 0u) << output;
}

TEST_F(PortCommandsTest, PhyPowerFollowsTheCommandWord) {
    const uint8_t addr = uint8_t(soc_phy_addr_of_port(0, 52));  // External 3
    // Reads the PHY's control register afresh at each call, straight over the management bus, so
    // the check does not rely on what the command reported.
    auto control = [addr] {
        uint16_t v = 0;
        EXPECT_EQ(soc_miim_read(0, addr, 0, &v), 0);
        return v;
    };
    EXPECT_EQ(run(diagPortPhyPower, "pd 3", DIAG_PORT_EXTN), PASSED) << output;
    EXPECT_EQ(passed("External  3 (0/0/52) PHY Power"), 1u) << output;
    EXPECT_TRUE(control() & 0x0800);  // powered down
    EXPECT_EQ(run(diagPortPhyPower, "pu 3", DIAG_PORT_EXTN), PASSED) << output;
    EXPECT_FALSE(control() & 0x0800);
    output.clear();
    // One handler serves both directions and tells them apart by the first word, so a word that is
    // neither "pd" nor "pu" runs no step and prints nothing.
    EXPECT_EQ(run(diagPortPhyPower, "px 3", DIAG_PORT_EXTN), DONE);
    EXPECT_EQ(output, "");
    EXPECT_EQ(run(diagPortXeAvgIpg, "xavgipg 1", DIAG_ALL_TYPES), SKIPPED);
}

TEST_F(PortCommandsTest, PreemphasisStoresAndShowsTheValue) {
    EXPECT_EQ(run(diagPortPreem, "preem 1 dbe0", DIAG_PORT_SRDS), PASSED) << output;
    EXPECT_EQ(getNthPortOfType(1, DIAG_PORT_SRDS)->preem, 0xdbe0);
    EXPECT_NE(output.find("    SerDes  1 (0/0/37) PreEmphasis = 0xdbe0\n"), std::string::npos)
        << output;
    // A type without the register reads as DONE without a line.
    diagPortRec other = *getNthPortOfType(1, DIAG_PORT_SRDS);
    other.type = DIAG_PORT_VADUR;
    output.clear();
    EXPECT_EQ(diagPort_get_preem(&other), DONE);
    EXPECT_EQ(output, "");
}

TEST_F(PortCommandsTest, PhyIdentifierCheck) {
    // The lambda binds the expected identifier, which the handler takes as a fourth argument, to
    // fit the three-argument form that run calls.
    EXPECT_EQ(run([](int c, char **v, int t) { return diagPortPhyOui(c, v, t, 0x50ef); }, "pid 1",
                  DIAG_PORT_EXTN),
              PASSED)
        << output;
    // Only the identity of External 1's PHY changes between the two calls, so the turn from PASSED
    // to FAILED comes from the identifier comparison.
    identity(chip::externalPhy(48), 0x0020, 0x6000);  // put back after the test
    EXPECT_EQ(run([](int c, char **v, int t) { return diagPortPhyOui(c, v, t, 0x50ef); }, "pid 1",
                  DIAG_PORT_EXTN),
              FAILED)
        << output;
}

TEST_F(PortCommandsTest, StatisticsCommandsStepPerPort) {
    // Two ports give two steps. The byte counts themselves are looked for in the recorded text,
    // not in the console output that holds the step titles.
    EXPECT_EQ(run(diagPortOctets, "octets 17 18", DIAG_ALL_TYPES), PASSED) << output;
    EXPECT_EQ(passed("diagDSW_port_octets(p->dsw_unit, p->dsw_port, name, NULL, NULL)"), 2u);
    EXPECT_NE(switchtest::plain().find("17   External  1 (0/0/48) RX=0x"), std::string::npos)
        << switchtest::plain();
    output.clear();
    // The error report comes back DONE with no passed step, unlike the octets command above.
    EXPECT_EQ(run(diagPortErrors, "errors 1", DIAG_PORT_EXTN), DONE) << output;
    EXPECT_EQ(passed("diagDSW_port_errors(p->dsw_unit, p->dsw_port, name)"), 0u);
    // The counter is named by its register number, written out here in decimal as a command word.
    EXPECT_EQ(run(diagPortCount, std::string("count 17 ") + std::to_string(GRPKTr), DIAG_ALL_TYPES),
              DONE);
    EXPECT_EQ(run(diagPortClear, "clear 17", DIAG_ALL_TYPES), DONE);
}

}  // namespace
