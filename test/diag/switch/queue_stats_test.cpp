// Port LEDs and queue statistics on unit 0: the LED bits of External 1's PHY by operation, the
// memory manager's pending state, the CPU port totals and the queued ports.
#include <gtest/gtest.h>

#include "diag/switch/portLeds.h"
#include "diag/switch/queueStats.h"
#include "dsw/dispatch.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using switchtest::plain;
using switchtest::Step;
using switchtest::steps;

constexpr int kExt1 = 48;

class QueueStatsTest : public switchtest::SwitchDiagTest {};

TEST_F(QueueStatsTest, LedOperationsChangeTheTwoBits) {
    const struct {
        int op;
        const char *write;
    } cases[] = {
        // Bits 0x08 (off) and 0x10 (on) of register 0x10; its other bits (0x21) are kept.
        {DIAG_LED_OFF, "10=0029"},   {DIAG_LED_ON, "10=0031"},    {DIAG_LED_GREEN, "10=0031"},
        {DIAG_LED_AMBER, "10=0029"}, {DIAG_LED_RESET, "10=0021"},
    };
    for (const auto &c : cases) {
        diagDSW_port_leds(0, kExt1, DIAG_LED_RESET);
        switchtest::clearRecords();
        diagResult r = DONE;
        const std::vector<std::string> w =
            writes(logOf([&] { r = diagDSW_port_leds(0, kExt1, c.op); }));
        EXPECT_EQ(r, PASSED) << c.op;
        EXPECT_EQ(w, std::vector<std::string>{c.write}) << c.op;
        EXPECT_EQ(steps(), (std::vector<Step>{
                               {"soc_miim_read( unit, phy, MII_ECR_REG, &val)", PASSED},
                               {"soc_miim_write(unit, phy, MII_ECR_REG, val)", PASSED},
                           }))
            << c.op;
    }
    // Blink and beyond: the line, no register touched, DONE.
    for (int op : {DIAG_LED_BLINK, 7}) {
        switchtest::clearRecords();
        diagResult r = FAILED;
        EXPECT_TRUE(logOf([&] { r = diagDSW_port_leds(0, kExt1, op); }).empty()) << op;
        EXPECT_EQ(r, DONE);
        EXPECT_EQ(plain(), "Unsupported LED operation\n");
        EXPECT_TRUE(steps().empty());
    }
    EXPECT_EQ(diagDSW_port_leds(0, kExt1, 0), DONE);
}

TEST_F(QueueStatsTest, IdleMemoryManagerShowsNothing) {
    EXPECT_EQ(diagDSW_ibp_hol_stats(0), PASSED);
    EXPECT_EQ(plain(), "");
    EXPECT_EQ(diagDSW_ibp_hol_clear(0), DONE);
}

// Ports whose egress meter holds frames up to their queue's limit: port 6 by its bit of
// HOL_STAT_BMAP, port 49 by bit 17 of HOL_STAT_BMAP_HI; both by their held queue and their queued
// cells. The limits stay shown until their registers are written.
TEST_F(QueueStatsTest, QueuesAtTheirLimitAndHeldQueuesShowTheirPorts) {
    const int ports[] = {6, 49};
    std::vector<uint8_t> frame(996, 0x5a);
    frame[0] = 0x02;  // a unicast destination
    frame = board::withFcs(frame);
    {
        qeltest::HeldTargetTime held;  // the meters do not drain meanwhile
        for (int port : ports) {
            // Every priority to queue 0, at most two frames waiting in it, a meter of 32 kbits.
            ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, COS_SELr, port, 0), 0), 0);
            uint32_t limit = 0;
            soc_reg_field_set(0, HOLCOSPKTSETLIMITr, &limit, PKTSETLIMITf, 2);
            ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, HOLCOSPKTSETLIMITr, port, 0), limit), 0);
            ASSERT_EQ(dsw_port_rate_egress_set(0, port, 64, 32), 0);
            // Four frames fill the meter, two wait, the last drops.
            for (int i = 0; i < 7; ++i) chip::switchChip().pipeline().fromCpu(port, frame);
        }
        const std::string bits1 = "[00000000 00000000 00000000 00000001]";
        EXPECT_EQ(diagDSW_ibp_hol_stats(0), FAILED);
        EXPECT_EQ(plain(),
                  " HOL_STAT_BMP : 0x00000040 [00000000 00000000 00000000 01000000]\n"
                  " HOL_STAT_BMP_HI : 0x00020000 [00000000 00000010 00000000 00000000]\n"
                  " 6 HOLD_COS0   : 0x00000001 " +
                      bits1 +
                      "\n"
                      "49 HOLD_COS0   : 0x00000001 " +
                      bits1 + "\n");
        // Two frames of 8 cells each wait on each port.
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_queued(0), PASSED);
        EXPECT_EQ(plain(),
                  "( 0  6) Out Queue Len = 0x00000010\n( 0 49) Out Queue Len = 0x00000010\n");
        for (int port : ports) ASSERT_EQ(dsw_port_rate_egress_set(0, port, 0, 0), 0);
    }
    // The meters off, the waiting frames leave at the next look at the queues.
    ASSERT_TRUE(qeltest::waitForOnHost([] {
        switchtest::clearRecords();
        diagDSW_ibp_hol_stats(0);
        return plain().find("HOLD_COS0") == std::string::npos;
    }));
    EXPECT_EQ(plain(),
              " HOL_STAT_BMP : 0x00000040 [00000000 00000000 00000000 01000000]\n"
              " HOL_STAT_BMP_HI : 0x00020000 [00000000 00000010 00000000 00000000]\n");
    EXPECT_EQ(diagDSW_ibp_hol_clear(0), DONE);  // clears nothing
    EXPECT_EQ(soc_reg32_write(0, soc_reg_addr(0, HOL_STAT_BMAPr, REG_ANY_PORT, 0), 0), 0);
    // Port 49 alone still fails the check.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_ibp_hol_stats(0), FAILED);
    EXPECT_EQ(plain(), " HOL_STAT_BMP_HI : 0x00020000 [00000000 00000010 00000000 00000000]\n");
    EXPECT_EQ(soc_reg32_write(0, soc_reg_addr(0, HOL_STAT_BMAP_HIr, REG_ANY_PORT, 0), 0), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_ibp_hol_stats(0), PASSED);
    EXPECT_EQ(plain(), "");
}

// Ingress ports whose back-pressure meter discarded: port 6 by its bit of BKP_DISC_BMAP, port 40
// by bit 8 of BKP_DISC_BMAP_HI; a discard on a port of the high half alone fails the check.
TEST_F(QueueStatsTest, BackPressureDiscardsShowTheirPortInEitherHalf) {
    std::vector<uint8_t> frame(996, 0x5a);
    frame[0] = 0x02;  // a unicast destination
    frame = board::withFcs(frame);
    uint32_t config = 0;
    soc_reg_field_set(0, BKPMETERINGCONFIGr, &config, PAUSE_THDf, 1);
    soc_reg_field_set(0, BKPMETERINGCONFIGr, &config, BKPDISCARD_ENf, 1);
    const std::string bits6 = "[00000000 00000000 00000000 01000000]";
    const std::string bits40 = "[00000000 00000000 00000001 00000000]";
    qeltest::HeldTargetTime held;  // the meters do not drain meanwhile
    for (int port : {40, 6}) {
        ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, BKPMETERINGCONFIGr, port, 0), config), 0);
        // Past the meter's discard level the last frames are discarded.
        chip::switchChip().schan().withBus([&](chip::SbusBlocks &b) {
            for (int i = 0; i < 10; ++i)
                chip::switchChip().pipeline().qos().ingress(b, port, frame, 0, false);
            return 0;
        });
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_ibp_hol_stats(0), FAILED) << port;
        if (port == 40) {
            EXPECT_EQ(plain(), " BKP_DISC_BMP_HI : 0x00000100 " + bits40 + "\n");
        } else {
            EXPECT_EQ(plain(), " BKP_DISC_BMP : 0x00000040 " + bits6 +
                                   "\n BKP_DISC_BMP_HI : 0x00000100 " + bits40 + "\n");
        }
        ASSERT_EQ(soc_reg32_write(0, soc_reg_addr(0, BKPMETERINGCONFIGr, port, 0), 0), 0);
    }
    for (soc_reg_t reg : {BKP_DISC_BMAPr, BKP_DISC_BMAP_HIr})
        EXPECT_EQ(soc_reg32_write(0, soc_reg_addr(0, reg, REG_ANY_PORT, 0), 0), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_ibp_hol_stats(0), PASSED);
    EXPECT_EQ(plain(), "");
}

TEST_F(QueueStatsTest, CpuTotalsClearedShowFourZeros) {
    SOC_CONTROL(0)->stats.dma_rx_packets = 5;
    SOC_CONTROL(0)->stats.dma_tx_bytes = 600;
    EXPECT_EQ(diagDSW_cmic_stats(0), DONE);
    EXPECT_EQ(plain(), "    RX 0x00000005 [0x00000000]\n    TX 0x00000000 [0x00000258]\n");
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_cmic_clear(0), DONE);
    EXPECT_EQ(diagDSW_cmic_stats(0), DONE);
    EXPECT_EQ(plain(), "    RX 0x00000000 [0x00000000]\n    TX 0x00000000 [0x00000000]\n");
}

TEST_F(QueueStatsTest, QueuedListsOnlyPortsHoldingCells) {
    EXPECT_EQ(diagDSW_queued(0), PASSED);
    EXPECT_EQ(plain(), "");
    board::controlExecute("chip-fault cells 6 25");
    EXPECT_EQ(diagDSW_queued(0), PASSED);
    EXPECT_EQ(plain(), "( 0  6) Out Queue Len = 0x00000019\n");
    board::controlExecute("chip-fault cells 6 0");
}

}  // namespace
