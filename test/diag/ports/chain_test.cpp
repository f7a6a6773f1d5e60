// The chain runner on the board's chains: traffic from the CPU through a chain set up by the
// builder, in the cycle, test and single modes, judged by the frames, the hop counters (with the
// closing hop of the cycle) and the ports' error checks; on a board whose chain ports have plug
// far ends and cables between the External pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "diag/board/platform.h"
#include "host/chip/chip.h"
#include "sal/core/time.h"
#include "soc/counter/counter.h"
#include "test/support/capture.h"
#include "test/diag/ports/chain_fixture.h"

namespace {

class ChainRunTest : public chaintest::ChainTest {
  protected:
    // The chain's datapath as the test body sets it up; its traffic then runs on its own.
    diagResult traffic(diagChain &chain, int lb) {
        (void)diagChainInternal(&chain, lb);
        output.clear();
        switchtest::clearRecords();
        const diagResult r = diagChainTraffic(&chain);
        (void)diagChainReset(&chain);
        return r;
    }
    // The switch layer's plain lines (the rates among them).
    static bool layerSaid(const std::string &text) {
        return switchtest::plain().find(text) != std::string::npos;
    }
};

// The ring through all 30 ports: every hop, the closing one included, counts what the one before
// it counted, and the rate comes from the destination's byte counters. Two frames keep the
// model's ring, which sets target time's pace, short.
TEST_F(ChainRunTest, SnakeCycleCountsEqualOnEveryHop) {
    boardUp(true);
    TrafficMode = 2;
    TrafficSecs = 1;
    TrafficPkts = 2;
    (void)diagChainInternal(&snakeChain, MAC_LOOPBACK);
    output.clear();
    std::string rates;
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(diagChainTraffic(&snakeChain), PASSED) << output;
        rates = out.text();
    }
    for (const char *line :
         {"Sending Test Packet ...\n", "\nTest Packet Received Successfully.\n",
          "\nSending 2 Packets ...\n",
          "\nTraffic Running For 1 secs. Enter Any Key To Interrupt.\n\n",
          "# Traffic Running for    0 secs.\n", "Checking 2 Packets :\n",
          "    SerDes  1 TX <= (Redir) <=   External 14 RX\n",
          "End of Internal Data Source Cycle ...\n", "\n---- Datapath Traffic Rates ----\n\n"})
        EXPECT_TRUE(has(line)) << line << "\n" << output;
    EXPECT_EQ(count("( --> )"), 30u) << output;
    EXPECT_EQ(count("( <-- )"), 30u) << output;
    EXPECT_FALSE(has("X->") || has("<-X") || has("WARNING")) << output;
    EXPECT_EQ(steps("LB CleanUp"), 1u) << output;
    // The rate line: the destination's busier direction over the elapsed seconds, which the
    // stopped counter collection still holds.
    double secs = 0, rate = 0;
    char unit[8] = "";
    ASSERT_EQ(std::sscanf(rates.c_str(), "Sent  2 1500+18 Byte Packets for %lf secs @ %lf %7s",
                          &secs, &rate, unit),
              3)
        << rates;
    const int dst = chaintest::chipPort(DIAG_PORT_EXTN, 14);
    uint64_t tx = 0, rx = 0;
    ASSERT_EQ(soc_counter_get(0, dst, GTBYTr, 0, &tx), 0);
    ASSERT_EQ(soc_counter_get(0, dst, GRBYTr, 0, &rx), 0);
    const double scale = std::string(unit) == "Mbps"   ? 1048576.0
                         : std::string(unit) == "Kbps" ? 1024.0
                                                       : 1073741824.0;
    EXPECT_NEAR(rate * scale * secs / 8, double(std::max(tx, rx)),
                double(std::max(tx, rx)) * 0.01 + 1)
        << rates;
    (void)diagChainReset(&snakeChain);
}

// A chain's packets default to its element count; more than that is warned of and still runs.
TEST_F(ChainRunTest, CyclePacketsFollowTheChain) {
    boardUp(true);
    TrafficMode = 2;
    TrafficSecs = 1;
    const struct {
        int pkts;
        const char *checking;
        bool warned;
    } cases[] = {{0, "Checking 2 Packets :\n", false}, {3, "Checking 3 Packets :\n", true}};
    for (const auto &c : cases) {
        TrafficPkts = c.pkts;
        EXPECT_EQ(traffic(mgmtChain, MAC_LOOPBACK), PASSED) << output;
        EXPECT_TRUE(has(c.checking)) << output;
        EXPECT_EQ(has("\nWarning : # of packets > # of ports ...\n"), c.warned) << output;
    }
}

// An FCS error on a chain port while the ring runs: the error check halts the run.
TEST_F(ChainRunTest, ErrorDuringTheCycleHaltsIt) {
    boardUp(true);
    TrafficMode = 2;
    TrafficSecs = 20;
    TrafficPkts = 2;
    std::atomic<bool> done{false};
    std::thread injector([&] {
        while (!done && !diagLBFiltActive[LB_FILT_HI])
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done)
            chip::switchChip().counters().set(chaintest::chipPort(DIAG_PORT_MGMT, 2), "GRFCS", 1);
    });
    const diagResult r = traffic(mgmtChain, MAC_LOOPBACK);
    done = true;
    injector.join();
    EXPECT_EQ(r, FAILED) << output;
    EXPECT_TRUE(has("# ERRORS Detected after ")) << output;
    EXPECT_TRUE(has("# Halting the Test ...\n")) << output;
    EXPECT_TRUE(has("Checking 2 Packets :\n")) << output;
}

TEST_F(ChainRunTest, TestModeSendsOnePacketThrough) {
    boardUp(true);
    TrafficMode = 3;
    EXPECT_EQ(traffic(testChain, 0), PASSED) << output;
    EXPECT_TRUE(has("\nSending 1 Test Packets ...\n")) << output;
    EXPECT_TRUE(has("\nTest Packet Received Successfully.\n")) << output;
    EXPECT_TRUE(has("---- Datapath Traffic Stats ----")) << output;
}

TEST_F(ChainRunTest, SingleModeLoopsOneFrame) {
    boardUp(true);
    TrafficMode = 0;
    EXPECT_EQ(traffic(srdsChain, MAC_LOOPBACK), PASSED) << output;
    EXPECT_TRUE(has("\nSending Single 1500+18 Byte Packet ala Loopback Test\n")) << output;
    EXPECT_EQ(steps("diagDSW_lb_test(TrafficLen, 1, TrafficPat, TrafficPlen, NULL, NULL)"), 1u)
        << output;
}

// A chain whose first port does not exist: only the assertion and the clean-up run.
TEST_F(ChainRunTest, MissingSourceSkipsEveryMode) {
    boardUp(true);
    const diagChainElem elements[] = {{DIAG_PORT_SRDS, 40, SELF}, {DIAG_PORT_SRDS, 2, SELF}};
    diagChain chain = {0, 2, elements};
    output.clear();
    EXPECT_EQ(diagChainTraffic(&chain), FAILED);
    EXPECT_EQ(steps("diagASSERT(sp && dp)", "FAILED"), 1u) << output;
    EXPECT_EQ(steps("LB CleanUp", "DONE"), 1u) << output;
    EXPECT_FALSE(has("diagDSW_lb_init")) << output;
}

// The quick test gives the mode back after a failed run too.
TEST_F(ChainRunTest, QuickTestRestoresTheMode) {
    boardUp(true);
    // External 5 out of the map: its loopback step fails.
    getNthPortOfType(5, DIAG_PORT_EXTN)->valid = 0;
    TrafficMode = 1;
    EXPECT_EQ(run(diagTraffic_test, "test"), FAILED) << output;
    EXPECT_EQ(TrafficMode, 1);
    EXPECT_TRUE(has("Error : NO External port # 5\n")) << output;
    EXPECT_TRUE(has("  External  4  MAC loopback @ Default =>   External  5    ERROR.\n"))
        << output;
    EXPECT_EQ(steps("Setup Datapath", "FAILED"), 1u) << output;
    EXPECT_FALSE(has("Run Traffic")) << output;
    EXPECT_EQ(steps("Reset Datapath"), 1u) << output;
    EXPECT_TRUE(has("Traffic Done.\n\n")) << output;
    EXPECT_EQ(testChain.lb, 0);
}

}  // namespace

// The console's chain tests whole: set-up, traffic, reset.
class ChainCommandTest : public chaintest::ChainTest {};

TEST_F(ChainCommandTest, SnakeRunsSetupTrafficAndReset) {
    boardUp(true);
    TrafficMode = 2;
    TrafficSecs = 1;
    TrafficPkts = 2;
    EXPECT_EQ(run(diagTraffic_snake, "snake mac"), PASSED) << output;
    EXPECT_EQ(steps("Setup Datapath"), 1u) << output;
    // 29 loopback-and-filter steps (a STARTED and a PASSED line each) and the last port's
    // loopback.
    EXPECT_EQ(count(" MAC loopback @ Default =>"), 58u) << output;
    EXPECT_EQ(steps("  External 13  MAC loopback @ Default =>   External 14"), 1u) << output;
    EXPECT_EQ(steps("  External 14  MAC loopback @ Default"), 1u) << output;
    EXPECT_TRUE(has("\n---- Datapath Port Connections ----\n\n")) << output;
    EXPECT_TRUE(has("\n---- Datapath Port Info ----\n\n")) << output;
    EXPECT_EQ(steps("Run Traffic"), 1u) << output;
    EXPECT_TRUE(has("End of Internal Data Source Cycle ...\n")) << output;
    EXPECT_EQ(steps("Reset Datapath"), 1u) << output;
    EXPECT_TRUE(has("Traffic Done.\n\n")) << output;
    EXPECT_EQ(snakeChain.lb, 0);
    for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) {
        EXPECT_EQ(p->link_port, nullptr);
        EXPECT_EQ(p->redir_port, nullptr);
    }
}

// A port without link fails the set-up; the traffic does not run and the reset still does.
TEST_F(ChainCommandTest, PortWithoutLinkFailsTheSetup) {
    boardUp(true);
    ASSERT_TRUE(board::setFarEnd(chaintest::chipPort(DIAG_PORT_SRDS, 5), board::FarEnd::none));
    EXPECT_EQ(run(diagTraffic_srds, "srds ext"), FAILED) << output;
    EXPECT_TRUE(has("\nERROR : Port Disabled or Link Down ... \n")) << output;
    EXPECT_EQ(steps("Setup Datapath", "FAILED"), 1u) << output;
    EXPECT_FALSE(has("Run Traffic")) << output;
    EXPECT_EQ(steps("Reset Datapath"), 1u) << output;
}

TEST_F(ChainCommandTest, QuickTestPassesInTheTestMode) {
    boardUp(true);
    TrafficMode = 0;
    EXPECT_EQ(run(diagTraffic_test, "test"), PASSED) << output;
    EXPECT_TRUE(has("\nSending 1 Test Packets ...\n")) << output;
    EXPECT_TRUE(has("\nTest Packet Received Successfully.\n")) << output;
    EXPECT_EQ(TrafficMode, 0);
}

TEST_F(ChainCommandTest, SelfAndPairPass) {
    boardUp(true);
    const struct {
        diagCmdHandler handler;
        const char *line;
        int mode;
        const char *printed;
    } cases[] = {
        {diagTraffic_self, "self e 1 x", 3, "\nTest Packet Received Successfully.\n"},
        {diagTraffic_self, "self s 2 m", 0,
         "\nSending Single 1500+18 Byte Packet ala Loopback Test\n"},
        {diagTraffic_pair, "pair e 1 8", 3, "\nTest Packet Received Successfully.\n"},
    };
    for (const auto &c : cases) {
        output.clear();
        TrafficMode = c.mode;
        EXPECT_EQ(run(c.handler, c.line), PASSED) << c.line << "\n" << output;
        EXPECT_TRUE(has(c.printed)) << c.line << "\n" << output;
    }
    EXPECT_EQ(steps("pair   External  1 =>   External  8 @ 1Gb"), 1u) << output;
}

// The 44-element chain's frame comes back inside the packet engine's receive window at the time
// scale of these tests.
TEST_F(ChainCommandTest, MemiChainTestPacketComesBack) {
    boardUp(true);
    TrafficMode = 3;
    EXPECT_EQ(run(diagTraffic_memi, "memi"), PASSED) << output;
    EXPECT_TRUE(has("\nTest Packet Received Successfully.\n")) << output;
    EXPECT_EQ(memiChain.count, 44);
}

// The iterate mode loops single frames until the halt flag (or the operator) ends it.
TEST_F(ChainRunTest, IterateLoopsUntilHalted) {
    boardUp(true);
    TrafficMode = 1;
    diagHalt = 1;
    const diagResult r = traffic(srdsChain, MAC_LOOPBACK);
    diagHalt = 0;
    EXPECT_EQ(r, PASSED) << output;
    EXPECT_TRUE(has("\nTest is in Loop Mode. Enter <Ctrl-Z> To Stop ...\n")) << output;
    EXPECT_EQ(steps("diagDSW_loop_test((U8)iters)"), 1u) << output;
    EXPECT_TRUE(has("---- Datapath Traffic Stats ----")) << output;
}
