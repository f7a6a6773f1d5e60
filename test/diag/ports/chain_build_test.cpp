// The chain builder on the board's ports: the action of each link kind by its place in the chain,
// the position errors and ordering warnings, the speed of chains with Management ports, the board's
// external chain, and the chain reset; the one- and two-port chains of "self" and "pair".
#include <gtest/gtest.h>

#include <string>

#include "diag/board/platform.h"
#include "test/diag/ports/chain_fixture.h"

namespace {

using chaintest::ChainTest;

// Takes the type first and then the number, the reverse of getNthPortOfType. Both are plain ints,
// so a swapped call would still compile. The pointer returned is the map's own record, which is
// why the tests can compare link_port and redir_port by address.
diagPortRec *port(int type, int n) {
    return getNthPortOfType(n, type);
}

TEST_F(ChainTest, EmiLeavesItsLastPairDestinationWithoutAStep) {
    boardUp(true);
    diagChainInternal(&emiChain, 0);
    EXPECT_EQ(emiChain.lb, 0);
    // Port names are right-aligned to ten columns, so the spaces in a title are part of the match.
    // steps() counts a title only when PASSED follows it after blanks and dots, so the STARTED
    // line of the same step is left out.
    EXPECT_EQ(steps("pair   External  1 =>   External  8 @ 1Gb"), 1u) << output;
    EXPECT_EQ(steps("filter   External  8 =>   External  2"), 1u) << output;
    EXPECT_EQ(steps("    SerDes  1  MAC loopback @ 1Gb =>     SerDes  2"), 1u) << output;
    EXPECT_EQ(steps("pair   External  8 =>   External  1 @ 1Gb"), 1u) << output;
    // External 1 ends the chain: nothing filters it on.
    EXPECT_FALSE(has("filter   External  1 =>")) << output;
    EXPECT_EQ(port(DIAG_PORT_EXTN, 1)->redir_port, nullptr);
    // The last pair runs back to External 1, the port the chain began with, so the link is
    // recorded on External 8 while External 1 gets no redirect.
    EXPECT_EQ(port(DIAG_PORT_EXTN, 8)->link_port, port(DIAG_PORT_EXTN, 1));
    EXPECT_FALSE(has("ERROR.")) << output;
}

TEST_F(ChainTest, PsnakeSetsUpTheExternalPath) {
    boardUp(true);
    run(diagPath_psnake, "psnake");
    // External 1: no loopback, its receiver filtered to External 2's transmitter.
    EXPECT_EQ(steps("filter   External  1 RX to   External  2 TX"), 1u) << output;
    // No link is recorded because the port is not looped back; only the redirect to External 2
    // leads on from it.
    EXPECT_EQ(port(DIAG_PORT_EXTN, 1)->link_port, nullptr);
    EXPECT_EQ(port(DIAG_PORT_EXTN, 1)->redir_port, port(DIAG_PORT_EXTN, 2));
    // External 8 only forwards; the datapath stays in place.
    EXPECT_EQ(steps("  External  8 forward"), 1u) << output;
    EXPECT_EQ(port(DIAG_PORT_EXTN, 8)->redir_port, nullptr);
    // External 2 and 9 are one of the cabled pairs n and n + 7 that boardUp(true) sets up.
    EXPECT_EQ(port(DIAG_PORT_EXTN, 2)->link_port, port(DIAG_PORT_EXTN, 9));
    EXPECT_EQ(port(DIAG_PORT_SRDS, 14)->redir_port, port(DIAG_PORT_EXTN, 8));
    EXPECT_EQ(psnakeChain.lb, 0);
    EXPECT_FALSE(has("Cleanup Datapath")) << output;
}

TEST_F(ChainTest, PositionErrorsAndWarnings) {
    boardUp(true);
    // Each row breaks one rule of neighbouring elements. In "pair to a SELF", External 1 is a
    // PSRC, so the next element has to be a PDST; External 8 is SELF_MAC instead, and the builder
    // adds its remark to the title of the pair step.
    const struct {
        const char *what;
        bool internal;
        std::vector<diagChainElem> elements;
        const char *printed;
        bool stops;  // no step after the message
    } cases[] = {
        {"PSRC last",
         true,
         {{DIAG_PORT_SRDS, 1, SELF_MAC}, {DIAG_PORT_EXTN, 1, PSRC}},
         "Error : PSRC cannot be LAST\n",
         false},
        {"PSRC first",
         false,
         {{DIAG_PORT_EXTN, 1, PSRC}, {DIAG_PORT_EXTN, 8, PDST}},
         "Error : PSRC cannot be FIRST\n",
         true},
        {"PDST first",
         false,
         {{DIAG_PORT_EXTN, 8, PDST}, {DIAG_PORT_SRDS, 1, SELF}},
         "Error : PDST cannot be FIRST\n",
         true},
        {"pair to a SELF",
         true,
         {{DIAG_PORT_EXTN, 1, PSRC}, {DIAG_PORT_EXTN, 8, SELF_MAC}},
         "pair   External  1 =>   External  8 @ 1Gb <== Must be PDST\n",
         false},
        {"filter to a PDST",
         true,
         {{DIAG_PORT_EXTN, 8, PDST}, {DIAG_PORT_EXTN, 2, PDST}},
         "filter   External  8 =>   External  2<== Must be PSRC or SELF\n",
         false},
    };
    for (const auto &c : cases) {
        output.clear();
        // The chain only points into the row's vector, which outlives it because cases lasts for
        // the whole test.
        diagChain chain = {0, int(c.elements.size()), c.elements.data()};
        // The result is judged only for rows with stops set; for the others just the message
        // counts.
        const diagResult r = c.internal ? diagChainInternal(&chain, MAC_LOOPBACK)
                                        : diagChainExternal(&chain, MAC_LOOPBACK);
        EXPECT_TRUE(has(c.printed)) << c.what << "\n" << output;
        if (c.stops) {
            EXPECT_EQ(r, FAILED) << c.what;
            // The output was cleared at the top of the round, so a STARTED found here could only
            // come from this row's chain.
            EXPECT_EQ(output.find("STARTED"), std::string::npos) << c.what << "\n" << output;
        }
        // The rows share External 1, 2 and 8, so links and redirects left by one chain must go
        // before the next is built. What the reset prints is dropped by the clear that opens the
        // next round.
        run(diagPath_reset, "reset");
    }
}

// An external chain of one element ends where it starts: the element only forwards.
TEST_F(ChainTest, OneElementExternalChainForwards) {
    boardUp(true);
    const diagChainElem one[] = {{DIAG_PORT_SRDS, 3, SELF}};
    diagChain chain = {0, 1, one};
    diagChainExternal(&chain, MAC_LOOPBACK);
    EXPECT_EQ(steps("    SerDes  3 forward"), 1u) << output;
    // With a single element there is no next port to filter to, so the record keeps no redirect.
    EXPECT_EQ(port(DIAG_PORT_SRDS, 3)->redir_port, nullptr);
}

TEST_F(ChainTest, ManagementPortsSetTheChainSpeed) {
    boardUp(true);
    const struct {
        int lb;
        const char *title;
    } cases[] = {
        {MAC_LOOPBACK, "Management  1  MAC loopback @ Default => Management  2"},
        {PHY_LOOPBACK, "Management  1  PHY loopback @ 100Mb => Management  2"},
        {EXT_LOOPBACK, "Management  1  Ext loopback @ 100Mb => Management  2"},
    };
    for (const auto &c : cases) {
        output.clear();
        diagChainInternal(&mgmtChain, c.lb);
        // The builder notes the loopback in the shared mgmtChain, and the reset below must return
        // it to 0 before the next round asks for another one.
        EXPECT_EQ(mgmtChain.lb, c.lb);
        EXPECT_TRUE(has(c.title)) << output;
        EXPECT_EQ(diagChainReset(&mgmtChain), PASSED);
        EXPECT_EQ(mgmtChain.lb, 0);
    }
}

TEST_F(ChainTest, ResetOfAChainWithoutPortsPasses) {
    boardUp(false);
    // The board has SerDes 1-14 and External 1-14, so neither number is in the map.
    const diagChainElem none[] = {{DIAG_PORT_SRDS, 40, SELF}, {DIAG_PORT_EXTN, 41, SELF}};
    // The loopback starts at 3, so the zero checked at the end can only come from the reset.
    diagChain chain = {3, 2, none};
    output.clear();
    EXPECT_EQ(diagChainReset(&chain), PASSED);
    // The whole output is compared: each missing port is reported in element order, and neither
    // turns the result into a failure.
    EXPECT_EQ(output,
              "Cleanup Datapath ...\n\nError : NO SerDes port # 40\n"
              "Error : NO External port # 41\n");
    EXPECT_EQ(chain.lb, 0);
}

TEST_F(ChainTest, PairWithAMissingPortRunsNothing) {
    boardUp(true);
    EXPECT_EQ(run(diagTraffic_pair, "pair e 1 99"), FAILED);
    // An exact match, so neither a set-up step nor traffic was started before the missing port was
    // noticed.
    EXPECT_EQ(output, "Error : NO External port # 99\n");
    EXPECT_EQ(run(diagTraffic_self, "self s 40 m"), FAILED);
}

TEST_F(ChainTest, SelfTakesMacLoopbackForAnyOtherWord) {
    boardUp(true);
    TrafficMode = 3;
    run(diagTraffic_self, "self e 1 x");
    EXPECT_FALSE(has("Using MAC Loopback")) << output;
    EXPECT_EQ(steps("  External  1  MAC loopback @ 1Gb"), 1u) << output;
    // The command leaves its element in the shared selfChain after it returns, so it can still be
    // read here.
    EXPECT_EQ(selfChain.count, 1);
    EXPECT_EQ(selfChain.elements[0].link, SELF);
    // The board's chains read the word with the message.
    output.clear();
    run(diagTraffic_mgmt, "mgmt q");
    EXPECT_TRUE(has("Using MAC Loopback\n")) << output;
}

}  // namespace
