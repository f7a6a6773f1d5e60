// The PHY's remote (line-side) loopback on the DIR56218 model: the traced accesses, the state read
// back, and frames from the far end returned to it byte for byte (read back by scapy from the far
// end's pcap file) without entering the chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/switch/loopback.h"
#include "diag/switch/phyTools.h"
#include "diag/switch/portCtl.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/peers.h"

namespace {

constexpr int kExt1 = 48, kSerdes1 = 37;

class RemoteLbTest : public switchtest::SwitchDiagTest {
  protected:
    void TearDown() override {
        (void)diag_phy_rem_lb_set(0, kExt1, 0);
        SwitchDiagTest::TearDown();
    }
    // A frame as the far end sends it: broadcast, its number in the payload, the FCS.
    static board::Frame frame(uint8_t n, size_t len) {
        std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02,
                                  0,    0,    0,    0,    n,    0x88, 0xb5};
        for (size_t i = f.size(); i < len - 4; ++i) f.push_back(uint8_t(n + i));
        return board::withFcs(f);
    }
    static std::string hex(const board::Frame &f) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (uint8_t b : f) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
};

TEST_F(RemoteLbTest, SetTracesTheShadowAccessesAndReadsBack) {
    EXPECT_EQ(diag_phy_rem_lb_get(0, kExt1), 0);
    EXPECT_EQ(diagDSW_phy_rem_lb(0, kExt1, 1), PASSED);
    EXPECT_EQ(switchtest::textsOf(2),
              (std::vector<std::string>{"soc_miim_write(unit, phy, MII_AUX_CTRL_REG, 0x4007)\n",
                                        "soc_miim_read( unit, phy, MII_AUX_CTRL_REG, &val)\n",
                                        "soc_miim_write(unit, phy, MII_AUX_CTRL_REG, val)\n"}));
    EXPECT_TRUE(switchtest::textsOf(3).empty());
    EXPECT_EQ(diag_phy_rem_lb_get(0, kExt1), 1);
    // The external self loopback (shadow 0) is another shadow: untouched; the port's loopback
    // query names the remote one.
    EXPECT_EQ(diag_phy_ext_lb_get(0, kExt1), 0);
    int mode = -1;
    EXPECT_EQ(diag_port_loopback_get(0, kExt1, &mode), 0);
    EXPECT_EQ(mode, REM_LOOPBACK);
    char line[96] = "";
    EXPECT_EQ(diagDSW_port_info(0, kExt1, line, nullptr), PASSED);
    EXPECT_NE(std::string(line).find(" REM-LB "), std::string::npos) << line;
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_phy_rem_lb(0, kExt1, 0), PASSED);
    EXPECT_EQ(diag_phy_rem_lb_get(0, kExt1), 0);
    // A SerDes port has neither a copper nor an SFP PHY: refused without an access, reads 0.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_phy_rem_lb(0, kSerdes1, 1), FAILED);
    EXPECT_TRUE(switchtest::textsOf(2).empty());
    EXPECT_EQ(diag_phy_rem_lb_get(0, kSerdes1), 0);
    // An MDIO transaction that never completes fails the first access, traced as an error, and
    // the state cannot be read.
    board::controlExecute("chip-fault miim-hang 2");
    switchtest::clearRecords();
    EXPECT_EQ(diag_phy_rem_lb_set(0, kExt1, 1), -1);
    EXPECT_EQ(switchtest::textsOf(3),
              (std::vector<std::string>{"soc_miim_write(unit, phy, MII_AUX_CTRL_REG, 0x4007)\n"}));
    EXPECT_EQ(diag_phy_rem_lb_get(0, kExt1), 255);
    EXPECT_EQ(diag_phy_rem_lb_get(0, kExt1), 0);
}

TEST_F(RemoteLbTest, FarEndFramesComeBackAndNeverEnterTheChip) {
    qeltest::TempDir dir("qel-remlb");
    const std::string pcap = dir.file("ext1.pcap");
    std::string error;
    ASSERT_TRUE(board::setFarEndPath(kExt1, board::FarEnd::pcap, pcap, &error)) << error;
    ASSERT_EQ(diagDSW_phy_rem_lb(0, kExt1, 1), PASSED);
    const uint32_t grpkt = reg(GRPKTr, kExt1);
    const std::vector<board::Frame> sent = {frame(1, 64), frame(2, 1518), frame(3, 9000)};
    for (const board::Frame &f : sent) board::portReceive(kExt1, f);
    EXPECT_EQ(board::framesOut(kExt1), sent.size());
    EXPECT_EQ(reg(GRPKTr, kExt1), grpkt);
    // Off again, a frame from the line enters the chip and nothing goes back.
    ASSERT_EQ(diagDSW_phy_rem_lb(0, kExt1, 0), PASSED);
    board::portReceive(kExt1, frame(4, 64));
    EXPECT_EQ(reg(GRPKTr, kExt1), grpkt + 1);
    EXPECT_EQ(board::framesOut(kExt1), sent.size());
    ASSERT_TRUE(board::setFarEnd(kExt1, board::FarEnd::none));
    if (!qeltest::haveProgram("python3")) GTEST_SKIP() << "no python3 for scapy";
    const qeltest::CommandResult r = qeltest::runCommand(
        "/usr/bin/python3 -c \"from scapy.all import rdpcap\n"
        "for p in rdpcap('" +
        pcap + "'): print(bytes(p).hex())\" 2>&1");
    std::string want;
    for (const board::Frame &f : sent) want += hex(f) + "\n";
    EXPECT_EQ(r.output, want);
}

// The copper PHY's isolate bit (aux control shadow 2, bit 5) keeps frames between the MAC and
// the line: none from the line enters the chip; cleared, they enter again.
TEST_F(RemoteLbTest, IsolatedPhyPassesNoFrameEitherWay) {
    ASSERT_TRUE(board::setFarEnd(kExt1, board::FarEnd::plug));
    ASSERT_EQ(diagDSW_phy_reg_set(0, kExt1, 0x18, 2, 0x0020), PASSED);
    const uint32_t grpkt = reg(GRPKTr, kExt1);
    board::portReceive(kExt1, frame(6, 64));
    EXPECT_EQ(reg(GRPKTr, kExt1), grpkt);
    ASSERT_EQ(diagDSW_phy_reg_set(0, kExt1, 0x18, 2, 0x0000), PASSED);
    board::portReceive(kExt1, frame(7, 64));
    EXPECT_EQ(reg(GRPKTr, kExt1), grpkt + 1);
}

TEST_F(RemoteLbTest, APlugOnALoopedLineEndsTheLoop) {
    // What the PHY returns reaches it again through the plug: the model ends the loop.
    ASSERT_TRUE(board::setFarEnd(kExt1, board::FarEnd::plug));
    ASSERT_EQ(diagDSW_phy_rem_lb(0, kExt1, 1), PASSED);
    const uint32_t grpkt = reg(GRPKTr, kExt1);
    board::portReceive(kExt1, frame(5, 64));
    EXPECT_EQ(board::framesOut(kExt1), 256u);
    EXPECT_EQ(reg(GRPKTr, kExt1), grpkt);
}

}  // namespace
