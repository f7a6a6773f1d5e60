// The datapath utilities on the board's ports: redirects, loopbacks and external links recorded
// in the port records and shown by the walks, the hop counters, the filter listing, the reset and
// the VLAN dump; and the traffic controls.
#include <gtest/gtest.h>

#include <string>

#include "host/chip/chip.h"
#include "diag/ports/portConfig.h"
#include "soc/counter/counter.h"
#include "soc/drv/control.h"
#include "test/diag/ports/chain_fixture.h"

namespace {

using chaintest::ChainTest;

// Adds only a port lookup with the type first; the set-up, the command runner and the restoring of
// the traffic settings come from ChainTest.
class DatapathTest : public ChainTest {
  protected:
    static diagPortRec *port(int type, int n) { return getNthPortOfType(n, type); }
};

TEST_F(DatapathTest, RedirectAndLoopbackShowTheirHops) {
    boardUp(false);
    // A port with no link and no redirect: the heading and a blank line only.
    EXPECT_EQ(run(diagPath_show, "show s 1"), DONE);
    // A walk without hops returns DONE, not PASSED, and its output is the heading followed by one
    // more newline.
    EXPECT_EQ(output, "\n---- Datapath Port Connections ----\n\n\n");

    output.clear();
    EXPECT_EQ(run(diagPath_redir, "redir s 1 s 2"), PASSED) << output;
    EXPECT_EQ(port(DIAG_PORT_SRDS, 1)->redir_port, port(DIAG_PORT_SRDS, 2));
    output.clear();
    run(diagPath_show, "show s 1");
    // A redirect line reads from right to left: what SerDes 1 receives is sent out by SerDes 2.
    // SerDes 2 has no link of its own, so the walk ends after one hop.
    EXPECT_EQ(output,
              "\n---- Datapath Port Connections ----\n\n"
              "    SerDes  2 TX <= (Redir) <=     SerDes  1 RX\n\n");

    // A second redirect from the same port replaces the first one, in the chip too.
    EXPECT_EQ(run(diagPath_redir, "redir s 1 s 3"), PASSED) << output;
    EXPECT_EQ(port(DIAG_PORT_SRDS, 1)->redir_port, port(DIAG_PORT_SRDS, 3));
    int used = 0;
    for (const diagFilter_t &f : diagFilter) used += f.used;
    // One filter in use after two redirects means that the first one's entry was given up and not
    // left beside the new one.
    EXPECT_EQ(used, 1);

    output.clear();
    EXPECT_EQ(run(diagPath_maclb, "maclb s 1"), PASSED) << output;
    // A loopback is recorded as a link from the port to itself.
    EXPECT_EQ(port(DIAG_PORT_SRDS, 1)->link_port, port(DIAG_PORT_SRDS, 1));
    output.clear();
    run(diagPath_show, "show s 1");
    // The walk follows the frame: out of SerDes 1 and back in by the loopback, then on to SerDes 3
    // by the redirect. The first redirect, to SerDes 2, no longer shows.
    EXPECT_NE(output.find("    SerDes  1 TX => (MACLB) =>     SerDes  1 RX\n"
                          "    SerDes  3 TX <= (Redir) <=     SerDes  1 RX\n"),
              std::string::npos)
        << output;
}

TEST_F(DatapathTest, MissingPortsFailTheirAssertion) {
    boardUp(false);
    EXPECT_EQ(run(diagPath_redir, "redir s 1 s 99"), FAILED);
    EXPECT_TRUE(has("Error : NO SerDes port # 99")) << output;
    // The destination was missing, so the source's record must stay as it was.
    EXPECT_EQ(port(DIAG_PORT_SRDS, 1)->redir_port, nullptr);
    EXPECT_EQ(run(diagPath_maclb, "maclb e 77"), FAILED);
    EXPECT_EQ(run(diagPath_stat, "stat s 88"), FAILED);
    // The output has built up over all three commands, so the count of one says that only one of
    // them failed on an assertion with this text.
    EXPECT_EQ(steps("diagASSERT(fp)", "FAILED"), 1u) << output;
}

TEST_F(DatapathTest, XLinkRecordsWithoutTouchingTheChip) {
    boardUp(false);
    // The link-scan task writes the chip as the far ends' links come up: stopped, so that the
    // count is the command's alone.
    ASSERT_EQ(dsw_linkscan_enable_set(0, 0), 0);
    // Taken after link scan is stopped; an earlier reading could include the scan's own chip
    // accesses.
    const uint32_t before = SOC_CONTROL(0)->stats.schan_op_count;
    EXPECT_EQ(run(diagPath_xlink, "xlink e 1 e 8"), PASSED);
    EXPECT_EQ(port(DIAG_PORT_EXTN, 1)->link_port, port(DIAG_PORT_EXTN, 8));
    // Without "bi" the link is recorded on the first port only; with it, as for External 2 and 9
    // below, each port points to the other.
    EXPECT_EQ(port(DIAG_PORT_EXTN, 8)->link_port, nullptr);
    EXPECT_EQ(run(diagPath_xlink, "xlink e 2 e 9 bi"), PASSED);
    EXPECT_EQ(port(DIAG_PORT_EXTN, 2)->link_port, port(DIAG_PORT_EXTN, 9));
    EXPECT_EQ(port(DIAG_PORT_EXTN, 9)->link_port, port(DIAG_PORT_EXTN, 2));
    EXPECT_EQ(SOC_CONTROL(0)->stats.schan_op_count, before);
}

TEST_F(DatapathTest, RemoteLoopbackWordPicksTheDirection) {
    boardUp(false);
    const struct {
        const char *line, *title;
    } cases[] = {
        {"remlb e 1 e", "remote lb External 1 enabled"},
        {"remlb e 1 d", "remote lb External 1 disabled"},
        {"remlb e 1 x", "remote lb External 1 disabled"},
    };
    // The third row shows that an unknown word disables the loopback and is not refused. Only the
    // title is checked, not the command's result.
    for (const auto &c : cases) {
        output.clear();
        run(diagPath_remlb, c.line);
        EXPECT_TRUE(has(c.title)) << c.line << "\n" << output;
    }
}

// The hop counters: equal hops show "-->", a hop whose receiver counted more "X->".
TEST_F(DatapathTest, StatsJudgeEveryHop) {
    boardUp(false);
    // Builds a path of three hops: SerDes 1 to itself, its receiver to SerDes 2's transmitter, and
    // SerDes 2 to itself. That gives the two connection hops and one filter hop counted below.
    ASSERT_EQ(run(diagPath_maclb, "maclb s 1"), PASSED) << output;
    ASSERT_EQ(run(diagPath_maclb, "maclb s 2"), PASSED) << output;
    ASSERT_EQ(run(diagPath_redir, "redir s 1 s 2"), PASSED) << output;
    output.clear();
    EXPECT_EQ(run(diagPath_stat, "stat s 1"), PASSED) << output;
    EXPECT_TRUE(
        has("\n---- Datapath Traffic Stats ----\n\nStart of Internal Data Source Path ...\n"))
        << output;
    // Connection hops judge left to right, filter hops right to left.
    EXPECT_EQ(count("( --> )"), 2u) << output;
    EXPECT_EQ(count("( <-- )"), 1u) << output;
    EXPECT_TRUE(has("End of Internal Data Source Path ...\n")) << output;
    EXPECT_TRUE(has("\n---- CMIC Stats ----\n\nUnit 0\n")) << output;

    ASSERT_EQ(diagStatsStart(), PASSED);
    ASSERT_TRUE(
        chip::switchChip().counters().set(chaintest::chipPort(DIAG_PORT_SRDS, 2), "GRPKT", 5));
    // Has to come between the write to the chip's counter and the next stat command, so that the
    // walk reads the new value.
    ASSERT_EQ(soc_counter_sync(0), 0);
    output.clear();
    run(diagPath_stat, "stat s 1");
    // Only SerDes 2's loopback hop is out of step, with 0 sent and 5 received. SerDes 2 has no
    // redirect, so no later hop compares the 5 with anything.
    EXPECT_EQ(count("( X-> )"), 1u) << output;
    EXPECT_TRUE(has("0x0000000000000000  ( X-> )   0x0000000000000005")) << output;
}

// Links that close a loop without the start port: the walk stops after as many hops as the map
// has records.
TEST_F(DatapathTest, WalkOfALoopAwayFromTheStartEnds) {
    boardUp(false);
    ASSERT_EQ(run(diagPath_xlink, "xlink s 1 s 2"), PASSED);
    ASSERT_EQ(run(diagPath_xlink, "xlink s 3 s 3"), PASSED);
    // Written straight into the records, so no filter is set up. The walk goes from SerDes 1 to 2,
    // is redirected to 3 and then circles on 3, never meeting the start port that would end it.
    port(DIAG_PORT_SRDS, 2)->redir_port = port(DIAG_PORT_SRDS, 3);
    port(DIAG_PORT_SRDS, 3)->redir_port = port(DIAG_PORT_SRDS, 3);
    output.clear();
    run(diagPath_show, "show s 1");
    // The map has 14 SerDes, 2 Management and 14 External records, 30 in all. The first hop is 1
    // to 2 and the other 29 are SerDes 3 to itself.
    EXPECT_EQ(count("TX => ("), 30u) << output;
}

TEST_F(DatapathTest, ResetRemovesFiltersAndLinks) {
    boardUp(false);
    ASSERT_EQ(run(diagPath_bidir, "bidir s 1 s 2"), PASSED) << output;
    ASSERT_EQ(run(diagPath_maclb, "maclb s 1"), PASSED) << output;
    output.clear();
    switchtest::clearRecords();
    // Passes here because the redirects of bidir hold filters; the same command at the end of the
    // test returns DONE once the reset has freed them.
    EXPECT_EQ(run(diagPath_filt, "filt"), PASSED);
    EXPECT_FALSE(switchtest::plain().empty());
    output.clear();
    EXPECT_EQ(run(diagPath_reset, "reset"), PASSED) << output;
    EXPECT_EQ(steps("Reset Filter"), 1u) << output;
    // One step for each of the 30 ports in the map, whether or not the port had a link or a
    // redirect.
    EXPECT_EQ(steps("Reset/Init"), 30u) << output;
    for (const diagFilter_t &f : diagFilter) EXPECT_EQ(f.used, 0);
    for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        EXPECT_EQ(p->link_port, nullptr);
        EXPECT_EQ(p->redir_port, nullptr);
    }
    EXPECT_EQ(run(diagPath_filt, "filt"), DONE);
}

TEST_F(DatapathTest, VlansDumpsThePresentSwitchDevice) {
    boardUp(false);
    EXPECT_EQ(run(diagPath_vlans, "vlans"), PASSED) << output;
    // The step's title is the text of the call itself, so a change to its argument would have to
    // be made here too.
    EXPECT_EQ(steps("diagDSW_dump_vlans(RORO_UNIT)"), 1u) << output;
    EXPECT_FALSE(has("GEA")) << output;
}

TEST_F(DatapathTest, TrafficControlsClampAndPrint) {
    // No boardUp is needed, as these commands only change settings, which TearDown puts back.
    // Lengths are held to 64 to 2048 and packets to at most 64, with 0 or less meaning the
    // default. A trailing "a" on a speed stores it negative and prints a question mark, so 1000a
    // gives -1000, but 10Ga stays at 10000.
    const struct {
        diagCmdHandler handler;
        const char *line, *printed;
        int *setting;
        int value;
    } cases[] = {
        {diagTraffic_len, "len 10", "Traffic Packet Length is 64\n", &TrafficLen, 64},
        {diagTraffic_len, "len 9000", "Traffic Packet Length is 2048\n", &TrafficLen, 2048},
        {diagTraffic_pkts, "pkts 100", "Traffic Packets is 64\n", &TrafficPkts, 64},
        {diagTraffic_pkts, "pkts 0", "Traffic Packets is Default\n", &TrafficPkts, 0},
        {diagTraffic_pkts, "pkts -3", "Traffic Packets is Default\n", &TrafficPkts, 0},
        {diagTraffic_speed, "speed 1000a", "Traffic Speed is ?1Gb\n", &TrafficSpeed, -1000},
        {diagTraffic_speed, "speed 10Ga", "Traffic Speed is 10Gb\n", &TrafficSpeed, 10000},
        {diagTraffic_speed, "speed current", "Traffic Speed is NONE\n", &TrafficSpeed, 0},
        {diagTraffic_speed, "speed default", "Traffic Speed is Default\n", &TrafficSpeed, -1},
        {diagTraffic_speed, "speed 100a", "Traffic Speed is ?100Mb\n", &TrafficSpeed, -100},
        {diagTraffic_mode, "mode send", "Traffic Mode is single\n", &TrafficMode, 0},
        {diagTraffic_mode, "mode x", "Traffic Mode is single\n", &TrafficMode, 0},
        {diagTraffic_mode, "mode iter", "Traffic Mode is iterate\n", &TrafficMode, 1},
        {diagTraffic_secs, "secs 5", "Traffic Test Duration is 5 seconds\n", &TrafficSecs, 5},
        {diagTraffic_secs, "secs d", "Traffic Test Duration is Default\n", &TrafficSecs, 0},
    };
    for (const auto &c : cases) {
        output.clear();
        EXPECT_EQ(run(c.handler, c.line), DONE);
        EXPECT_EQ(output, c.printed) << c.line;
        EXPECT_EQ(*c.setting, c.value) << c.line;
    }
    output.clear();
    // Without a word the command prints its usage and the current mode. That mode is iterate
    // because "mode iter" is the last mode row of the table, so the order of the rows matters
    // here.
    run(diagTraffic_mode, "mode");
    EXPECT_TRUE(has("mode <send|iterate|test|cycle>\n")) << output;
    EXPECT_TRUE(has("Traffic Mode is iterate\n")) << output;
}

TEST_F(DatapathTest, PatternsByWord) {
    // A user value fills the pattern with its low byte, so 0x1234 gives 0x34 throughout. An
    // unknown word such as q gives the random pattern, whose length is 0.
    const struct {
        const char *line, *printed;
        int plen;
    } cases[] = {
        {"pat 0x1234", "Traffic Test Pattern is User Defined [0x34 0x34 ...]\n", 16},
        {"pat 0", "Traffic Test Pattern is Zeros\n", 16},
        {"pat ones", "Traffic Test Pattern is Ones\n", 16},
        {"pat seq", "Traffic Test Pattern is Sequential\n", 256},
        {"pat random", "Traffic Test Pattern is Random\n", 0},
        {"pat q", "Traffic Test Pattern is Random\n", 0},
        {"pat D", "Traffic Test Pattern is Default\n", 64},
    };
    for (const auto &c : cases) {
        output.clear();
        run(diagTraffic_pat, c.line);
        EXPECT_EQ(output, c.printed) << c.line;
        EXPECT_EQ(TrafficPlen, c.plen) << c.line;
    }
    // The last of the 16 bytes set by the first row; the later rows choose other patterns and
    // leave this buffer alone.
    EXPECT_EQ(TrafficPatUser[15], 0x34);
    // The default: a walking one then a walking zero, big-endian words.
    EXPECT_EQ(TrafficPatDefault[0], 0x00);
    // The words are 16 bits wide: 0x0001 in bytes 0-1 up to 0x8000 in bytes 30-31, then 0xfffe in
    // bytes 32-33 up to 0x7fff in bytes 62-63. Two runs of 16 words make the 64 bytes that "pat D"
    // reports as its length.
    EXPECT_EQ(TrafficPatDefault[1], 0x01);
    EXPECT_EQ(TrafficPatDefault[30], 0x80);
    EXPECT_EQ(TrafficPatDefault[31], 0x00);
    EXPECT_EQ(TrafficPatDefault[32], 0xff);
    EXPECT_EQ(TrafficPatDefault[33], 0xfe);
    EXPECT_EQ(TrafficPatDefault[62], 0x7f);
    EXPECT_EQ(TrafficPatDefault[63], 0xff);
}

}  // namespace
