// Traffic on the loopback engine over a datapath the test builds on the chip model: SerDes 1, 2
// and 3 (chip ports 37, 36, 35) each in MAC loopback with plugs for link, redirect filters from
// each port's ingress to the next port; a burst, the ring of the cycle with its rate, the
// collection; the rate printer; raw send and receive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/lbTraffic.h"
#include "diag/switch/loopback.h"
#include "diag/switch/portCtl.h"
#include "host/board/ports.h"
#include "sal/core/time.h"
#include "soc/drv/control.h"
#include "soc/counter/counter.h"
#include "test/diag/switch/lb_fixture.h"
#include "test/support/capture.h"
#include "test/support/peers.h"

namespace {

constexpr int kIn = 37, kMid = 36, kOut = 35;

constexpr int kExt1 = 48;
const uint8_t SendPat[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

class LbTrafficTest : public lbtest::LoopbackTest {
  protected:
    // One raw frame of 128 bytes out of External 1, whose far end is a capture into `pcap`; the far
    // end is let go after.
    static void rawSendOne(const std::string &pcap) {
        std::string error;
        ASSERT_TRUE(board::setFarEndPath(kExt1, board::FarEnd::pcap, pcap, &error)) << error;
        up(kExt1);
        EXPECT_EQ(diagDSW_send_init(0), PASSED);
        EXPECT_EQ(diagDSW_send(0, kExt1, 128, SendPat, 8), PASSED) << lbtest::failedSteps();
        EXPECT_EQ(diagDSW_send_done(0), DONE);
        EXPECT_EQ(board::framesOut(kExt1), 1u);
        ASSERT_TRUE(board::setFarEnd(kExt1, board::FarEnd::none));
    }
    void datapath() {
        for (int p : {kIn, kMid, kOut}) {
            ASSERT_TRUE(board::setFarEnd(p, board::FarEnd::plug));
            up(p);
            ASSERT_EQ(diagDSW_port_loopback(0, p, -1, MAC_LOOPBACK), PASSED)
                << lbtest::failedSteps();
        }
        switchstart::openLinkGate();
        ASSERT_EQ(diagDSW_filter(0, kIn, 0, kMid), PASSED);
        ASSERT_EQ(diagDSW_filter(0, kMid, 0, kOut), PASSED);
        ASSERT_EQ(diagDSW_lb_init(0, kIn, 0, kOut, DIAG_LB_TEST_TRAF, -1), PASSED)
            << lbtest::failedSteps();
        switchtest::clearRecords();
        lbtest::received().clear();
    }
    static uint64_t bytes(soc_reg_t r) {
        uint64_t v = 0;
        EXPECT_EQ(soc_counter_get(0, kOut, r, 0, &v), 0);
        return v;
    }
};

TEST_F(LbTrafficTest, BurstComesBackNumbered) {
    datapath();
    EXPECT_EQ(diagDSW_traffic_init(64, 64, nullptr, 0), PASSED);
    EXPECT_EQ(diagTrafficCount, 64);
    EXPECT_EQ(diagDSW_traffic_test(64), PASSED) << lbtest::failedSteps();
    std::vector<int> want;
    for (int c = 0; c < 64; ++c) want.push_back(0x80 + c);
    EXPECT_EQ(lbtest::received(), want);
    int checks = 0;
    for (const switchtest::Step &s : switchtest::steps())
        if (s.text == "diag_packet_check(diagLBunit, c, c)" && s.result == PASSED) ++checks;
    EXPECT_EQ(checks, 64);
    // Single frames on the same recorded test.
    static const uint8_t pat[] = {1, 2, 3, 4};
    EXPECT_EQ(diagDSW_loop_init(100, pat, 4), PASSED);
    EXPECT_EQ(diagDSW_loop_test(0x33), PASSED);
    EXPECT_EQ(diag_rx_pkt[0][18], 0x33);
    EXPECT_EQ(diagDSW_loop_init(100, nullptr, 0), PASSED);
    EXPECT_EQ(diagDSW_loop_test(0x34), PASSED);
    // Count 0 builds nothing; with no traffic test the calls do nothing.
    EXPECT_EQ(diagDSW_traffic_init(64, 0, nullptr, 0), DONE);
    EXPECT_EQ(diagDSW_lb_done(0, -1), PASSED);
    EXPECT_EQ(diagDSW_traffic_init(64, 4, nullptr, 0), DONE);
    EXPECT_EQ(diagDSW_loop_init(64, nullptr, 0), DONE);
    EXPECT_EQ(diagTrafficCount, 0);
}

// The ring: frames circulate on target time without the CPU, the exit port's byte counters
// grow, the rate follows them, and opening the ring brings back exactly the injected frames.
TEST_F(LbTrafficTest, CycleRingsAndCollects) {
    datapath();
    ASSERT_EQ(diagDSW_counter_start(0, kOut), PASSED);
    // Long frames and few: the ring's hops run at the model's pace, which sets target time's.
    ASSERT_EQ(diagDSW_traffic_init(1500, 2, nullptr, 0), PASSED);
    EXPECT_EQ(diagDSW_traffic_cycle(), PASSED) << lbtest::failedSteps();
    EXPECT_TRUE(diagLBFiltActive[LB_FILT_HI]);
    ASSERT_EQ(soc_counter_sync(0), 0);
    const uint64_t first = std::max(bytes(GTBYTr), bytes(GRBYTr));
    EXPECT_GT(first, 0u);
    sal_usleep(200000);
    ASSERT_EQ(soc_counter_sync(0), 0);
    const uint64_t tx = bytes(GTBYTr), rx = bytes(GRBYTr);
    const uint64_t larger = std::max(tx, rx);
    EXPECT_GT(larger, first);
    qeltest::CaptureStdout out;
    diagDSW_traffic_rate("Ring", 0, kOut, 4);
    // The counters may have moved on a collection since they were read: the line shows one of
    // the two readings' rate.
    const std::string line = out.text();
    auto format = [](uint64_t b) {
        double rate = double(b) / 4 * 8;
        const char *unit = "bps";
        for (const auto &[t, u] : {std::pair{1073741824.0, "Gbps"}, std::pair{1048576.0, "Mbps"},
                                   std::pair{1024.0, "Kbps"}})
            if (rate >= t) {
                rate /= t;
                unit = u;
                break;
            }
        char text[80];
        std::snprintf(text, sizeof text, "Ring  4.0 secs @ %6.2f %s\n", rate, unit);
        return std::string(text);
    };
    const std::string after = format(std::max(bytes(GTBYTr), bytes(GRBYTr)));
    EXPECT_TRUE(line == format(larger) || line == after) << line;
    lbtest::received().clear();
    switchtest::clearRecords();
    const uint64_t rxBefore = SOC_CONTROL(0)->stats.dma_rx_packets;
    EXPECT_EQ(diagDSW_traffic_done(), PASSED);
    EXPECT_EQ(SOC_CONTROL(0)->stats.dma_rx_packets - rxBefore, 2u);
    EXPECT_TRUE(diagLBFiltActive[LB_FILT_HI]);  // out of the hardware, still registered
    EXPECT_EQ(switchtest::plain(), "");
    EXPECT_EQ(diag_packet_recv(0, 0, 0), -1);
    EXPECT_EQ(diagDSW_lb_done(0, -1), PASSED);
    EXPECT_FALSE(diagLBFiltActive[LB_FILT_HI]);
    EXPECT_FALSE(diagLBFiltActive[LB_FILT_LO]);
}

TEST_F(LbTrafficTest, RatePrinter) {
    struct Row {
        double rate;
        uint8_t show;
        const char *line;
    };
    const double g = 1073741824.0;
    for (const Row &r :
         {Row{1024, 1, "L  2.0 secs @   1.00 Kbps\n"}, Row{1023, 1, "L  2.0 secs @   1023 bps\n"},
          Row{1023, 0, "L   1023 bps\n"}, Row{g, 1, "L  2.0 secs @   1.00 Gbps\n"},
          Row{3 * 1048576.0, 0, "L   3.00 Mbps\n"},
          Row{g * 2048, 1, "L  2.0 secs @   2.00 Tbps\n"}}) {
        qeltest::CaptureStdout out;
        diag_rate_print("L", r.rate, 2.0, r.show);
        EXPECT_EQ(out.text(), r.line) << r.rate;
    }
    qeltest::CaptureStdout out;
    diagDSW_traffic_rate("R", 0, kOut, 0);
    diagDSW_traffic_rate("R", 0, 54, 1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(switchtest::plain(),
              "Elapsed Time for Rate is Zero !\nUnknown Port Type for Rate !\n");
}

// The raw frame as it left External 1, read by tshark: addresses, VLAN, length and payload.
TEST_F(LbTrafficTest, RawSendOnTheWireAsTsharkReadsIt) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    qeltest::TempDir dir("qel-lb-send");
    const std::string pcap = dir.file("e1.pcap");
    ASSERT_NO_FATAL_FAILURE(rawSendOne(pcap));
    const qeltest::CommandResult r = qeltest::runCommand(
        "tshark -r " + pcap +
        " -T fields -E separator=, -e eth.dst -e eth.src -e vlan.id -e vlan.len -e data.data"
        " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    // The payload after the length field: the sequence byte 0 (LLC's DSAP), then the pattern
    // from its position 1.
    EXPECT_EQ(r.output.rfind("00:00:00:03:00:01,00:00:03:00:00:00,1,128,", 0), 0u) << r.output;
    const qeltest::CommandResult raw =
        qeltest::runCommand("tshark -r " + pcap + " -x 2>/dev/null | head -3");
    EXPECT_NE(raw.output.find("80 00 22 33 44 55 66 77 88 11"), std::string::npos) << raw.output;
}

// One raw frame out of External 1 onto a pcap far end, and a raw receive.
TEST_F(LbTrafficTest, RawSendAndReceive) {
    qeltest::TempDir dir("qel-lb-send");
    ASSERT_NO_FATAL_FAILURE(rawSendOne(dir.file("e1.pcap")));
    // A frame that reached the CPU, shown with its length; a time-out leaves the length 0.
    ASSERT_EQ(diagDSW_port_loopback(0, kExt1, -1, MAC_LOOPBACK), PASSED);
    ASSERT_EQ(diag_port_forward(0, kExt1, 1), 0);
    ASSERT_EQ(diag_lb_filter(0, kExt1, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO), 0);
    ASSERT_EQ(diagDSW_send(0, kExt1, 64, SendPat, 8), PASSED);
    int len = -1;
    EXPECT_EQ(diagDSW_recv_init(0), PASSED);
    EXPECT_EQ(diagDSW_recv(0, &len), PASSED);
    EXPECT_EQ(len, 64 + 22);
    EXPECT_EQ(diagDSW_recv(0, &len), FAILED);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(diagDSW_recv_done(0), DONE);
    (void)diag_lb_filter(0, kExt1, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO);
}

}  // namespace
