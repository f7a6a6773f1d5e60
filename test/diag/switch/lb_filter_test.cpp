// The diagnostic filters over the chip model: redirect filters between ports (frames on the wire
// read by tshark), their table, removal and reset, and unit 0's two loopback rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/switch/filter.h"
#include "diag/switch/loopback.h"
#include "diag/switch/packet.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/testFrame.h"
#include "dsw/dispatch.h"

#include "host/board/ports.h"
#include "test/diag/switch/lb_fixture.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

constexpr int kSerdes1 = 37, kSerdes2 = 36, kExt1 = 48, kExt3 = 50;

class LbFilterTest : public lbtest::LoopbackTest {
  protected:
    // A redirect filter from SerDes 1 to SerDes 2 (its id in `id`), whose far end is a capture
    // into `pcap`, and one broadcast from the plug's side of SerDes 1 through it; SerDes 2's far
    // end is let go after.
    static void redirectOneFrame(const std::string &pcap, int *id) {
        std::string error;
        ASSERT_TRUE(board::setFarEnd(kSerdes1, board::FarEnd::plug));
        ASSERT_TRUE(board::setFarEndPath(kSerdes2, board::FarEnd::pcap, pcap, &error)) << error;
        up(kSerdes1);
        up(kSerdes2);
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_filter(0, kSerdes1, 0, kSerdes2), PASSED) << lbtest::failedSteps();
        EXPECT_EQ(diagFilter[0].used, 1);
        *id = diagFilter[0].filter;
        // A broadcast that would flood, redirected instead.
        std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 1, 2, 3, 4, 5, 0x88, 0xb5};
        f.resize(60, 0xa5);
        board::portReceive(kSerdes1, board::withFcs(f));
        EXPECT_EQ(board::framesOut(kSerdes2), 1u);
        EXPECT_EQ(board::framesOut(kExt1), 0u);
        ASSERT_TRUE(board::setFarEnd(kSerdes2, board::FarEnd::none));
    }
    // A test frame from the CPU out of a MAC-looped port: whether it came back to the CPU.
    static bool throughLoop(int port) {
        static const uint8_t pat[] = {0x5a};
        EXPECT_EQ(diag_packet_init(0, 1, 64, pat, 1), 0);
        EXPECT_EQ(diag_packet_send(0, 1, port, 9), 0);
        return diag_packet_recv(0, 1, 9) == 0;
    }
};

TEST_F(LbFilterTest, RedirectFilterCarriesFramesToItsPort) {
    qeltest::TempDir dir("qel-lb-filter");
    int firstId = -1;
    ASSERT_NO_FATAL_FAILURE(redirectOneFrame(dir.file("s2.pcap"), &firstId));
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_filter_dump(), PASSED);
    char line[64];
    std::snprintf(line, sizeof line, "    0x%08x : (0/37) ==> (0/36)\n", unsigned(firstId));
    EXPECT_EQ(switchtest::plain(), line);
    EXPECT_EQ(diagDSW_filter_remove(0, kSerdes1, 0, 35), DONE);
    EXPECT_EQ(diagFilter[0].used, 1);
    // The reset removes and destroys the entries: the dump lists nothing, the id is gone, and
    // the next filter takes table entry 0 with a new field entry.
    EXPECT_EQ(diagDSW_filter_reset(), PASSED);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_filter_dump(), DONE);
    EXPECT_EQ(switchtest::plain(), "");
    EXPECT_LT(dsw_field_entry_destroy(0, firstId), 0);
    EXPECT_EQ(diagDSW_filter(0, kSerdes1, 0, kSerdes2), PASSED);
    EXPECT_EQ(diagFilter[0].used, 1);
    EXPECT_EQ(diagFilter[1].used, 0);
    EXPECT_EQ(diagDSW_filter_remove(0, kSerdes1, 0, kSerdes2), PASSED);
    EXPECT_EQ(diagFilter[0].used, 0);
    EXPECT_EQ(diagDSW_filter_ge_to_hg(0, 0), FAILED);
}

// The redirected frame as it left SerDes 2, read by tshark: its source and type.
TEST_F(LbFilterTest, RedirectedFrameOnTheWireAsTsharkReadsIt) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    qeltest::TempDir dir("qel-lb-filter");
    const std::string pcap = dir.file("s2.pcap");
    int id = -1;
    ASSERT_NO_FATAL_FAILURE(redirectOneFrame(pcap, &id));
    const qeltest::CommandResult r = qeltest::runCommand(
        "tshark -r " + pcap + " -T fields -E separator=, -e eth.src -e eth.type 2>/dev/null");
    EXPECT_EQ(r.output, "00:01:02:03:04:05,0x88b5\n");
}

TEST_F(LbFilterTest, FilterInitOfAnotherUnitMakesNothing) {
    switchtest::clearRecords();
    EXPECT_EQ(diagFilter_init(1), DONE);
    EXPECT_TRUE(switchtest::steps().empty());
    EXPECT_TRUE(switchtest::texts().empty());
}

// Unit 0's rules: a second add moves the rule, the high rule outranks the low one until it is
// taken out of the hardware, and the warnings of rules that are not there.
TEST_F(LbFilterTest, LoopbackRules) {
    for (int p : {kExt1, kExt3}) {
        ASSERT_EQ(diagDSW_port_loopback(0, p, -1, MAC_LOOPBACK), PASSED);
        ASSERT_EQ(diag_port_forward(0, p, 1), 0);
    }
    ASSERT_EQ(diag_lb_filter(0, kExt1, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO), 0);
    switchtest::clearRecords();
    ASSERT_EQ(diag_lb_filter(0, kExt3, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO), 0);
    EXPECT_EQ(switchtest::plain(), "Warning : existing LB Filter ... Removing.\n");
    EXPECT_FALSE(throughLoop(kExt1));
    EXPECT_TRUE(throughLoop(kExt3));
    ASSERT_EQ(diag_lb_filter(0, kExt1, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO), 0);
    ASSERT_EQ(diag_lb_filter(0, kExt1, kSerdes2, LB_FILT_ADD, LB_FILT_HI), 0);
    const uint64_t out = board::framesOut(kSerdes2);
    ASSERT_TRUE(board::setFarEnd(kSerdes2, board::FarEnd::plug));
    up(kSerdes2);
    EXPECT_FALSE(throughLoop(kExt1));
    EXPECT_EQ(board::framesOut(kSerdes2), out + 1);
    switchtest::clearRecords();
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_CPU_PORT, LB_FILT_REM, LB_FILT_HI), 0);
    EXPECT_TRUE(diagLBFiltActive[LB_FILT_HI]);
    EXPECT_TRUE(throughLoop(kExt1));
    EXPECT_EQ(board::framesOut(kSerdes2), out + 1);
    // Deleting a rule already out of the hardware runs the remove sub-steps again.
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_NO_PORT, LB_FILT_DEL, LB_FILT_HI), 0);
    EXPECT_FALSE(diagLBFiltActive[LB_FILT_HI]);
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO), 0);
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_NO_PORT, LB_FILT_REM, LB_FILT_LO), 0);
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_NO_PORT, LB_FILT_MOD, LB_FILT_LO), -1);
    EXPECT_EQ(switchtest::plain(),
              "Warning : Deleting NULL LB Filter\nWarning : Removing NULL LB Filter\n"
              "Modifying Inactive LB Filter\n");
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_NO_PORT, 5, LB_FILT_LO), -1);
    EXPECT_EQ(diag_lb_filter(0, kExt1, LB_NO_PORT, -1, LB_FILT_LO), -1);
    EXPECT_FALSE(throughLoop(kExt1));
}

}  // namespace
