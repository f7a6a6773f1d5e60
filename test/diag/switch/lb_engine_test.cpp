// The loopback engine over the chip model: a MAC-looped port's numbered frames back through the
// CPU redirect rule, the random payloads, the engine's refusals and its undo; also with the
// pass-through rules of the port groups installed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/switch/fieldRules.h"
#include "diag/switch/filter.h"
#include "diag/switch/lbEngine.h"
#include "diag/switch/loopback.h"
#include "diag/switch/packet.h"
#include "diag/switch/portCtl.h"
#include "diag/switch/testFrame.h"
#include "dsw/dispatch.h"
#include "dsw/field/field.h"
#include "host/board/ports.h"
#include "host/chip/chip.h"
#include "host/chip/packet_dma.h"
#include "test/diag/switch/lb_fixture.h"

namespace {

using lbtest::LoopbackTest;

constexpr int kExt1 = 48;

TEST_F(LoopbackTest, MacLoopbackFramesComeBackNumbered) {
    ASSERT_EQ(diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_MAC, -1), PASSED)
        << lbtest::failedSteps();
    EXPECT_TRUE(diagLBFiltActive[LB_FILT_LO]);
    int iters = -1, fails = -1;
    EXPECT_EQ(diagDSW_lb_test(64, 300, nullptr, 0, &iters, &fails), PASSED)
        << lbtest::failedSteps();
    EXPECT_EQ(iters, 300);
    EXPECT_EQ(fails, 0);
    const std::vector<int> &seqs = lbtest::received();
    ASSERT_EQ(seqs.size(), 300u);
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], int((i + 1) & 0xff)) << i;
    EXPECT_EQ(diagDSW_lb_done(1, -1), PASSED) << lbtest::failedSteps();
    EXPECT_FALSE(diagLBFiltActive[LB_FILT_LO]);
    EXPECT_EQ(diagLBkind, 0);
}

// The pass-through rules as the bring-up's toolkit makes them, in their group at priority 6:
// External 1's frames go to its partner 49.
TEST_F(LoopbackTest, LoopbackRuleOutranksThePassThroughRules) {
    int gid = -1;
    ASSERT_EQ(diag_dsw_create_grp(0, &gid, 6), 0);
    diagFpRule rule{};
    rule.in_pbmp.pbits[1] = 1u << (kExt1 - 32);
    rule.action_flags = DIAG_FP_ACT_REDIRECT;
    rule.redirect_port = 49;
    ASSERT_EQ(diag_dsw_fp_add_entry(0, &rule), 0);
    ASSERT_EQ(diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_MAC, -1), PASSED)
        << lbtest::failedSteps();
    int iters = -1, fails = -1;
    EXPECT_EQ(diagDSW_lb_test(128, 20, nullptr, 0, &iters, &fails), PASSED)
        << lbtest::failedSteps();
    EXPECT_EQ(iters, 20);
    EXPECT_EQ(fails, 0);
    EXPECT_EQ(board::framesOut(49), 0u);
    EXPECT_EQ(diagDSW_lb_done(1, -1), PASSED);
    // Without the loopback rule the pass-through rule decides again.
    ASSERT_EQ(diagDSW_port_loopback(0, kExt1, -1, MAC_LOOPBACK), PASSED);
    ASSERT_EQ(diag_port_forward(0, kExt1, 1), 0);
    ASSERT_EQ(diag_packet_init(0, 0, 64, reinterpret_cast<const uint8_t *>("x"), 1), 0);
    ASSERT_EQ(diag_packet_send(0, 0, kExt1, 1), 0);
    EXPECT_EQ(diag_packet_recv(0, 0, 1), -1);
    (void)dsw_field_group_flush(0, gid);
}

// A management port's pass-through rule drops its frames (the lowest-priority rule of that
// group): the loopback rule cancels the drop for the looped port, and once it is gone the drop
// decides again.
TEST_F(LoopbackTest, LoopbackRuleCancelsThePassThroughDrop) {
    constexpr int kMgmt1 = 47;
    int gid = -1;
    ASSERT_EQ(diag_dsw_create_grp(0, &gid, 6), 0);
    diagFpRule rule{};
    rule.in_pbmp.pbits[1] = 1u << (kMgmt1 - 32);
    rule.action_flags = DIAG_FP_ACT_DROP;
    rule.prio_flags = DIAG_FP_PRIO_LOWEST;
    ASSERT_EQ(diag_dsw_fp_add_entry(0, &rule), 0);
    ASSERT_EQ(diagDSW_lb_init(0, kMgmt1, 0, -1, DIAG_LB_TEST_MAC, 100), PASSED)
        << lbtest::failedSteps();
    int iters = -1, fails = -1;
    EXPECT_EQ(diagDSW_lb_test(64, 10, nullptr, 0, &iters, &fails), PASSED) << lbtest::failedSteps();
    EXPECT_EQ(iters, 10);
    EXPECT_EQ(fails, 0);
    EXPECT_EQ(diagDSW_lb_done(1, 100), PASSED) << lbtest::failedSteps();
    ASSERT_EQ(diagDSW_port_loopback(0, kMgmt1, -1, MAC_LOOPBACK), PASSED);
    ASSERT_EQ(diag_port_forward(0, kMgmt1, 1), 0);
    ASSERT_EQ(diag_packet_init(0, 0, 64, reinterpret_cast<const uint8_t *>("x"), 1), 0);
    ASSERT_EQ(diag_packet_send(0, 0, kMgmt1, 1), 0);
    EXPECT_EQ(diag_packet_recv(0, 0, 1), -1);
    (void)dsw_field_group_flush(0, gid);
}

TEST_F(LoopbackTest, RandomPayloadsAndEmptyRuns) {
    diagLBSeed = 42;
    const uint8_t *r = diag_lb_random(3);
    EXPECT_EQ(std::vector<int>(r, r + 3), (std::vector<int>{0x58, 0xA7, 0x68}));
    r = diag_lb_random(1);
    EXPECT_NE(r[0], 0x58);  // the sequence goes on
    ASSERT_EQ(diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_MAC, -1), PASSED);
    diagLBSeed = 42;
    int iters = -1, fails = -1;
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_lb_test(64, 0, nullptr, 0, &iters, &fails), PASSED);
    EXPECT_EQ(iters, 0);
    EXPECT_EQ(fails, 0);
    EXPECT_TRUE(lbtest::received().empty());
    // The sequence byte replaces the first pattern byte; the frame carries the next ones.
    EXPECT_EQ(diag_tx_pkt[0][19], 0xA7);
    EXPECT_EQ(diag_tx_pkt[0][20], 0x68);
    for (const switchtest::Step &s : switchtest::steps())
        EXPECT_EQ(s.text.find("diag_packet_send"), std::string::npos);
    // Null out values are left alone.
    EXPECT_EQ(diagDSW_lb_test(64, 2, nullptr, 0, nullptr, nullptr), PASSED);
}

TEST_F(LoopbackTest, RefusalsAndNames) {
    // Kinds that need a second port refuse without one, before anything is recorded.
    for (int kind : {DIAG_LB_TEST_PAIR, DIAG_LB_TEST_TRAF, DIAG_LB_TEST_REM}) {
        SCOPED_TRACE(kind);
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_lb_init(0, kExt1, LB_NO_UNIT, LB_NO_PORT, kind, -1), FAILED);
        EXPECT_EQ(switchtest::plain(), "LB Test needs a second port.\n");
        EXPECT_TRUE(switchtest::steps().empty());
        EXPECT_EQ(diagLBkind, 0);
    }
    EXPECT_EQ(diag_lb_filter(1, kExt1, -1, LB_FILT_ADD, LB_FILT_LO), -1);
    EXPECT_EQ(diag_lb_filter(0, 64, -1, LB_FILT_ADD, LB_FILT_LO), -1);
    EXPECT_EQ(diag_lb_filter(0, -1, -1, LB_FILT_ADD, LB_FILT_LO), -1);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_lb_init(0, kExt1, 0, -1, 9, -1), FAILED);
    EXPECT_EQ(switchtest::plain(), "lb_init : Unknown LB Test\n");
    EXPECT_EQ(diagLBkind, 0);
    // Kind 6 on a 1G port runs a PHY loopback test.
    switchtest::clearRecords();
    (void)diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_SYS, -1);
    EXPECT_EQ(switchtest::plain().rfind("Warning : No XE PHY for SYS Loopback Test\n", 0), 0u);
    EXPECT_STREQ(diagDSW_LBTestName(diagLBkind), "PHY LB");
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_MAC, -1), FAILED);
    EXPECT_EQ(switchtest::plain(), "LB Test already Running.\n");
    EXPECT_EQ(diagLBkind, DIAG_LB_TEST_PHY);
    EXPECT_NE(diagDSW_lb_done(0, -1), FAILED);
    // Idle: only the DMA stop, DONE.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_lb_done(1, -1), DONE);
    EXPECT_TRUE(switchtest::steps().empty());
    struct Name {
        int value;
        const char *mode;
        const char *test;
    };
    for (const Name &n :
         {Name{-1, "  ??", "?? LB"}, Name{0, "  No", "No LB"}, Name{4, "Pair", "Pair LB"},
          Name{5, " Rem", "Traffic"}, Name{6, " Sys", "System LB"}, Name{7, "  ??", "User LB"},
          Name{8, "  ??", "Remote LB"}, Name{9, "  ??", "?? LB"}}) {
        EXPECT_STREQ(diagDSW_LBName(n.value), n.mode) << n.value;
        EXPECT_STREQ(diagDSW_LBTestName(n.value), n.test) << n.value;
    }
}

// After the undo with re-initialisation the port's rule is inactive and the port in service.
TEST_F(LoopbackTest, DoneBringsThePortBack) {
    ASSERT_EQ(diagDSW_lb_init(0, kExt1, 0, -1, DIAG_LB_TEST_MAC, -1), PASSED);
    int lb = -1;
    ASSERT_EQ(dsw_port_loopback_get(0, kExt1, &lb), 0);
    EXPECT_EQ(lb, DSW_PORT_LOOPBACK_MAC);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_lb_done(1, -1), PASSED);
    EXPECT_EQ(switchtest::steps().front(),
              (switchtest::Step{"diag_lb_filter(unit, port, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO)",
                                PASSED}));
    EXPECT_FALSE(diagLBFiltActive[LB_FILT_LO]);
    ASSERT_EQ(dsw_port_loopback_get(0, kExt1, &lb), 0);
    EXPECT_EQ(lb, DSW_PORT_LOOPBACK_NONE);
    int enabled = 0;
    ASSERT_EQ(dsw_port_enable_get(0, kExt1, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    int mode = -1;
    EXPECT_EQ(diagDSW_loopback_get(0, kExt1, &mode), PASSED);
    EXPECT_EQ(mode, 0);
}

// The queues the purge empties: cells stuck on a front port, frames the model holds for the CPU.
TEST_F(LoopbackTest, PurgeOfAPortAndOfTheCpu) {
    ASSERT_TRUE(chip::switchChip().stallCells(kExt1, 5));
    switchtest::clearRecords();
    EXPECT_EQ(diagPurge(0, kExt1), 0);
    EXPECT_EQ(switchtest::plain().rfind("Packets to Port 48 are pending in MMU (5 @ cos 0)\n"
                                        "Draining cells ...\n",
                                        0),
              0u)
        << switchtest::plain();
    ASSERT_EQ(diagDSW_port_loopback(0, kExt1, -1, MAC_LOOPBACK), PASSED);
    ASSERT_EQ(diag_port_forward(0, kExt1, 1), 0);
    ASSERT_EQ(diag_lb_filter(0, kExt1, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO), 0);
    static const uint8_t pat[] = {7};
    ASSERT_EQ(diag_packet_init(0, 1, 64, pat, 1), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(diag_packet_send(0, 1, kExt1, uint8_t(i)), 0);
    ASSERT_EQ(chip::switchChip().packetDma().heldFrames().size(), 3u);
    switchtest::clearRecords();
    EXPECT_EQ(diagPurge(0, 0), 0);
    EXPECT_EQ(switchtest::plain(),
              "Packets to Port 0 are pending in MMU (3 @ cos 0)\nPurging CMIC ...\n"
              "Purged 3 packets (3 cells)\n");
    EXPECT_TRUE(chip::switchChip().packetDma().heldFrames().empty());
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_purge(0), PASSED);
    (void)diag_lb_filter(0, kExt1, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO);
    (void)chip::switchChip().stallCells(kExt1, 0);
}

}  // namespace
