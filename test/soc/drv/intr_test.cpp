// Interrupt dispatch over a scripted CMIC: one source per status read in the table's priority
// order, where the scan starts, the mask register rewritten on the way out, the handlers' latch
// clears, counts and semaphores, the reports of PCI and S-channel errors, sources without a
// handler, and the polling thread.
#include <string>
#include <vector>

#include "host/os/internal/host_kernel.h"
#include "sal/core/spl.h"
#include "soc/drv/intr.h"
#include "soc/drv/ipoll.h"
#include "test/soc/drv/unit_fixture.h"
#include "test/support/test_kernel.h"

namespace {

using soctest::fake;
using soctest::ScopedConfig;

// Runs the handler as the interrupt line would.
void interrupt() {
    // soc_intr is called directly with a null argument instead of through the isr that attachFake
    // recorded; only the interrupt level is reproduced.
    host::runAtInterruptLevel([] { soc_intr(nullptr); });
}

// Names of the served sources in the order of service, cut out of the driver's own debug messages.
// The last character of each message, its newline, is dropped. The list is complete only while
// messages are kept, so messagesDropped must stay off.
std::vector<std::string> dispatched() {
    std::vector<std::string> out;
    const std::string prefix = "soc_intr unit 0: dispatch ";
    for (const soctest::Message &m : soctest::messages()) {
        if ((m.flags & DK_CM_INTR) && m.text.rfind(prefix, 0) == 0) {
            out.push_back(m.text.substr(prefix.size(), m.text.size() - prefix.size() - 1));
        }
    }
    return out;
}

class IntrTest : public soctest::UnitTest {
  protected:
    // The attach writes registers and prints messages of its own. Both logs are emptied afterwards
    // so that a test sees just what its own interrupts caused.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        ASSERT_EQ(soctest::attachFake(), 0);
        fake().writes.clear();
        soctest::clearMessages();
    }
};

// Both sources are pending at once, and the handlers' latch clears (1 for 0x1, 8 for 0x10) take
// them out of the status one by one. Two dispatches still make one interrupt: intr_count counts
// calls of the handler, while each source has its own counter.
TEST_F(IntrTest, OneSourcePerStatusReadInPriorityOrder) {
    soc_intr_enable(0, 0x1 | 0x10);
    // Drops the mask write of soc_intr_enable, so the last write checked below must come from the
    // interrupt itself.
    fake().writes.clear();
    fake().pending = 0x10 | 0x1;  // link status (row 6) and S-channel done (row 4)
    interrupt();
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"SCH_MSG_DONE", "LINK_STAT_MOD"}));
    EXPECT_EQ(soc()->stats.intr_count, 1u);
    EXPECT_EQ(soc()->stats.intr_schan_done_count, 1u);
    EXPECT_EQ(soc()->stats.intr_link_stat_count, 1u);
    // Leaving in interrupt mode rewrites the mask register.
    EXPECT_EQ(fake().writes.back(), (std::pair<uint32_t, uint32_t>{0x148, 0x11}));
    EXPECT_EQ(sal_sem_take(soc()->schan_intr, 0), 0);  // the waiter's semaphore was given
}

// Link status sits in row 6 and done in row 4. A scan that merely went on down the table from row
// 6 would miss the new source, so the order below shows that the status is read again and the
// table searched from above after each handler.
TEST_F(IntrTest, HigherSourceArrivingDuringAHandlerGoesNext) {
    soc_intr_enable(0, 0x1 | 0x10 | 0x8000);
    // Static because the callout is a lambda without captures. It is reset by hand on the next
    // line since a static keeps its value when the test is repeated in one process.
    static bool raised;
    raised = false;
    soc()->link_stat_callout = [](int) {
        if (!raised) fake().pending |= 0x1;  // done arrives while link status is served
        raised = true;
    };
    fake().pending = 0x10;
    interrupt();
    soc()->link_stat_callout = nullptr;
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"LINK_STAT_MOD", "SCH_MSG_DONE"}));
}

// The status is taken together with the enabled sources: 0x1 & 0x10 is 0, so nothing is
// dispatched. The interrupt itself is still counted.
TEST_F(IntrTest, SourcesNotEnabledAreNeverServed) {
    soc_intr_enable(0, 0x10);
    fake().pending = 0x1;  // pending but not enabled
    interrupt();
    EXPECT_TRUE(dispatched().empty());
    EXPECT_EQ(soc()->stats.intr_count, 1u);
    EXPECT_EQ(soc()->stats.intr_schan_done_count, 0u);
}

// The unit stays attached here, and SOC_F_BUSY alone makes the handler return. It does so before
// counting and before the mask rewrite that normally ends an interrupt, hence the empty write log.
TEST_F(IntrTest, UnattachedOrResettingUnitIsLeftAlone) {
    soc_intr_enable(0, 0x1);
    fake().writes.clear();
    fake().pending = 0x1;
    soc()->soc_flags |= SOC_F_BUSY;
    interrupt();
    soc()->soc_flags &= ~SOC_F_BUSY;
    EXPECT_EQ(soc()->stats.intr_count, 0u);
    EXPECT_TRUE(fake().writes.empty());
    EXPECT_TRUE(dispatched().empty());
}

TEST_F(IntrTest, ScanStartsPastRowsWithNothingPending) {
    // Table DMA (row 11) with the chain-done of channel 0 (row 13): the scan starts at row 11.
    soc_intr_enable(0, 0x20000000 | 0x100);
    // Nothing in the scripted CMIC clears this bit. The dispatch happens once only because the
    // handler takes the source out of the mask, 0x20000100 becoming 0x100.
    fake().pending = 0x20000000;
    interrupt();
    EXPECT_EQ(dispatched(), (std::vector<std::string>{"TDMA_DONE"}));
    // The handler masks its own source and gives the table DMA waiter its semaphore.
    EXPECT_EQ(soc()->irq_mask, 0x100u);
    EXPECT_EQ(soc()->stats.intr_table_dma_count, 1u);
    EXPECT_EQ(sal_sem_take(soc()->table_dma_intr, 0), 0);
}

// Each row raises one source alone and names the register its handler writes, the exact values in
// order, the counter that must grow by one, and whether the source is still enabled afterwards. A
// row with no commands has a source that stays pending in the script, so its handler must mask it;
// rows that stay enabled rely on the latch clear. ARL_DMA_CNT0 writes 6 and then 7, and it is the
// 7 that clears 0x40.
TEST_F(IntrTest, HandlersClearTheirLatchesAndCount) {
    struct {
        uint32_t source;
        const char *name;
        uint32_t reg;
        std::vector<uint32_t> commands;
        // A pointer to member, so that one loop can check a different counter of the statistics
        // for each row.
        uint32_t soc_stat_t::*count;
        bool stays_enabled;
    } cases[] = {
        {0x1, "SCH_MSG_DONE", 0x50, {1}, &soc_stat_t::intr_schan_done_count, true},
        {0x80000, "MIIM_OP_DONE", 0x50, {18}, &soc_stat_t::intr_miim_count, true},
        {0x10, "LINK_STAT_MOD", 0x50, {8}, &soc_stat_t::intr_link_stat_count, true},
        {0x40, "ARL_DMA_CNT0", 0x50, {6, 7}, &soc_stat_t::intr_arl_cnt0_count, true},
        {0x20, "ARL_DMA_XFER", 0x50, {13}, &soc_stat_t::intr_arl_xfer_count, false},
        {0x4, "ARL_MBUF_DROP", 0x50, {12}, &soc_stat_t::intr_arl_drop_count, false},
        {0x2, "ARL_MBUF", 0x50, {}, &soc_stat_t::intr_arl_mbuf_count, false},
        {0x100000, "STAT_ITER_DONE", 0x104, {14}, &soc_stat_t::intr_stat_dma_count, true},
        {0x40000000, "TSLAM_DONE", 0x50, {}, &soc_stat_t::intr_tslam_dma_count, false},
        {0x8, "GBP_FULL", 0x50, {}, &soc_stat_t::intr_gbp_full_count, false},
    };
    for (const auto &c : cases) {
        soc_intr_enable(0, c.source);
        fake().writes.clear();
        soctest::clearMessages();
        uint32_t before = soc()->stats.*c.count;
        fake().pending = c.source;
        // Sources that nothing clears in the script stop once their handler masks them.
        interrupt();
        fake().pending = 0;
        EXPECT_EQ(dispatched(), std::vector<std::string>{c.name}) << c.name;
        // Compares the whole list of writes to the register, so an extra or reordered command
        // fails as well as a missing one.
        EXPECT_EQ(fake().writesTo(c.reg), c.commands) << c.name;
        EXPECT_EQ(soc()->stats.*c.count, before + 1) << c.name;
        EXPECT_EQ((soc()->irq_mask & c.source) != 0, c.stays_enabled) << c.name;
        soc_intr_disable(0, c.source);
    }
    // Ten rows with one interrupt each; a handler that needed a second interrupt to finish would
    // raise this count.
    EXPECT_EQ(soc()->stats.intr_count, 10u);
}

// Both sources share one semaphore. The first interrupt gives it and sets arl_notified, which
// nothing here resets, so the second one records arl_dma_xfer without giving the semaphore again.
TEST_F(IntrTest, ArlSourcesNotifyTheWatchOnce) {
    soc_intr_enable(0, 0x40 | 0x20);
    fake().pending = 0x40;
    interrupt();
    EXPECT_EQ(soc()->arl_dma_cnt0, 1);
    EXPECT_EQ(soc()->arl_notified, 1);
    EXPECT_EQ(sal_sem_take(soc()->arl_notify, 0), 0);
    fake().pending = 0x20;
    interrupt();
    EXPECT_EQ(soc()->arl_dma_xfer, 1);
    EXPECT_EQ(sal_sem_take(soc()->arl_notify, 0), -1);  // given only once
}

TEST_F(IntrTest, PciParityBurstIsReportedOnceAfterTheDelay) {
    soc_intr_enable(0, 0x8000 | 0x10000);
    // The channel number is read from the top bits of this register: 2 << 29 is 0x40000000 and is
    // reported as CH2.
    fake().regs[0x104] = 2u << 29;  // DMA channel 2
    for (int i = 0; i < 3; ++i) {
        fake().pending = 0x8000;
        interrupt();
    }
    EXPECT_EQ(soc()->stats.intr_pci_parity_count, 3u);
    // Three interrupts leave a single report outstanding. It is printed later, outside the
    // interrupts, with the number of errors gathered until then, which is why the test has to wait
    // for the flag to fall.
    EXPECT_EQ(soc()->pci_parity_pending, 1);
    EXPECT_EQ(fake().writesTo(0x50), (std::vector<uint32_t>{10, 10, 10}));
    EXPECT_TRUE(qeltest::waitFor([&] { return soc()->pci_parity_pending == 0; }));
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "UNIT 0 ERROR interrupt: 3 PCI Parity Errors on DMA CH2\n");
    EXPECT_EQ(soc()->irq_mask & 0x8000u, 0x8000u);  // the source stays enabled

    soctest::clearMessages();
    fake().regs[0x104] = 1u << 29;
    fake().pending = 0x10000;
    // The fatal error takes the same delayed path with its own pending flag, but its message
    // carries no count.
    interrupt();
    EXPECT_TRUE(qeltest::waitFor([&] { return soc()->pci_fatal_pending == 0; }));
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "UNIT 0 ERROR interrupt: PCI Fatal Error on DMA CH1\n");
}

// A nonzero schan_error_block makes the handler mask the error source and enable it again after a
// delay, which keeps a persistent error from flooding the log. With 0 the source stays enabled
// throughout.
TEST_F(IntrTest, SchanErrorIsReportedAndMaskedForAWhile) {
    soc()->schan_error_block = 20000;
    soc_intr_enable(0, 0x20000);
    // Error bit, opcode 11, destination 5, source 3, error code 0x2a.
    fake().regs[0x5c] = 0x1u | 11u << 1 | 5u << 7 | 3u << 13 | 0x2au << 19;
    fake().pending = 0x20000;
    interrupt();
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "UNIT 0 SCHAN ERROR: V/E=1 SRC=3 DST=5 OPCODE=11(READ_REG_CMD) ERRCODE=0x2a\n"
              "UNIT 0 SCHAN ERROR: Unknown reason\n");
    // The handler writes 0 to the error register, and in the script that same write takes 0x20000
    // out of the status.
    EXPECT_EQ(fake().regs[0x5c], 0u);
    EXPECT_EQ(soc()->stats.intr_schan_error_count, 1u);
    EXPECT_EQ(soc()->irq_mask & 0x20000u, 0u);
    EXPECT_TRUE(qeltest::waitFor([&] { return (soc()->irq_mask & 0x20000u) != 0; }));

    soc()->schan_error_block = 0;
    fake().pending = 0x20000;
    interrupt();
    EXPECT_EQ(soc()->irq_mask & 0x20000u, 0x20000u);  // never masked
}

// The same error code means different things in different chip groups: code 0x1 is kind 1 in group
// 0 but kind 14 in group 18. Code 0 has a kind too, 14 in group 6.
TEST_F(IntrTest, SchanErrorKindsOfOlderGroups) {
    struct {
        int group;
        uint32_t code;
        int kind;
    } cases[] = {
        {6, 0x3, 13},  {6, 0x2, 3},  {6, 0x0, 14},  {2, 0x7, 3},   {0, 0x1, 1}, {5, 0x10, 6},
        {5, 0x21, 13}, {7, 0x20, 8}, {16, 0x4, 11}, {18, 0x1, 14}, {8, 0x8, 5},
    };
    // The group is changed in the information of the attached unit, so it must be put back before
    // the detach. The loop uses EXPECT and not ASSERT so that a failing row still reaches the
    // restore.
    int saved = info().driver_group;
    for (const auto &c : cases) {
        info().driver_group = c.group;
        EXPECT_EQ(soc_schan_error_type(0, c.code), c.kind) << c.group << " " << c.code;
    }
    info().driver_group = saved;
}

// Bits 31, 23 and 22 have no row that serves them. The done source is served first; what is left
// over is reported once, with all three bits in one value, and removed from the mask so that it
// cannot raise the interrupt for ever.
TEST_F(IntrTest, SourcesWithoutAHandlerAreSwitchedOff) {
    soc_intr_enable(0, 0x80c00000u | 0x1);
    fake().pending = 0x80c00000u | 0x1;
    interrupt();
    EXPECT_EQ(dispatched(), std::vector<std::string>{"SCH_MSG_DONE"});
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "soc_intr unit 0: ERROR can't clear interrupt(s): IRQ=0x80c00000 (disabling "
              "0x80c00000)\n");
    EXPECT_EQ(soc()->irq_mask, 0x1u);
    EXPECT_EQ(fake().writes.back(), (std::pair<uint32_t, uint32_t>{0x148, 0x1}));
}

// The source stays both pending and enabled, so the loop ends only at its limit of 100000
// dispatches. The one that is stuck is then disabled, while 0x10, enabled but not pending, keeps
// its place in the mask.
TEST_F(IntrTest, SourceThatNeverClearsIsDisabledAfterTheBudget) {
    soc_intr_enable(0, 0x200000 | 0x10);
    fake().pending = 0x200000;  // its handler does nothing
    interrupt();
    EXPECT_EQ(dispatched().size(), 100000u);
    EXPECT_EQ(soctest::messagesOf(DK_CM_ERR),
              "soc_intr unit 0: ERROR can't clear interrupt(s): IRQ=0x200000 (disabling "
              "0x200000)\n");
    EXPECT_EQ(soc()->irq_mask, 0x10u);
}

// The script leaves this bit pending, so a single dispatch and an empty mask show that the handler
// masks the source itself.
TEST_F(IntrTest, MemoryFailureIsHandedToTheParityAnalysis) {
    soc_intr_enable(0, 0x10000000);
    fake().pending = 0x10000000;
    interrupt();
    EXPECT_EQ(dispatched(), std::vector<std::string>{"VLAN_PARITY/MEMFAIL"});
    EXPECT_EQ(soc()->irq_mask, 0u);
}

// The mask goes 0, 0x11, 0x111, 0x110. Each call returns the value before its change and writes
// the new one to the mask register at once.
TEST_F(IntrTest, EnableAndDisableReturnTheOldMask) {
    EXPECT_EQ(soc_intr_enable(0, 0x11), 0u);
    EXPECT_EQ(soc_intr_enable(0, 0x100), 0x11u);
    EXPECT_EQ(soc_intr_disable(0, 0x1), 0x111u);
    EXPECT_EQ(soc()->irq_mask, 0x110u);
    EXPECT_EQ(fake().writesTo(0x148), (std::vector<uint32_t>{0x11, 0x111, 0x110}));
}

class PolledTest : public soctest::UnitTest {
  protected:
    // The variable must be set before the attach, which reads it through the device's
    // configuration hook.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        cfg.set("polled_irq_mode", "1");
        ASSERT_EQ(soctest::attachFake(), 0);
    }
    // A member and not a local of SetUp: it lives until after TearDown, so the variable is still
    // set during the detach and gone before the next test.
    ScopedConfig cfg;
    uint32_t served() { return soc()->stats.intr_schan_done_count; }
};

// In polled mode irq_mask records which sources the poller may serve, while the register at 0x148
// gets nothing but 0. The writes made during the attach are checked too, because this fixture does
// not empty the log.
TEST_F(PolledTest, PollerServesTheEnabledSourcesAndTheMaskStaysZero) {
    ASSERT_NE(taskNameToId("dswPOLL"), ERROR);
    soc_intr_enable(0, 0x1);
    EXPECT_EQ(soc()->irq_mask, 0x1u);
    fake().pending = 0x1;
    EXPECT_TRUE(qeltest::waitFor([&] { return served() == 1; }));
    for (uint32_t mask : fake().writesTo(0x148)) EXPECT_EQ(mask, 0u);
    EXPECT_EQ(sal_sem_take(soc()->schan_intr, 0), 0);

    // Paused twice and continued once, the unit is not polled.
    soc_ipoll_pause(0);
    // Pauses are counted: two make 2, one continue leaves 1, and the unit is polled only at
    // exactly 0.
    soc_ipoll_pause(0);
    soc_ipoll_continue(0);
    fake().pending = 0x1;
    // Gives the poller several ticks in which it could wrongly serve the source.
    taskDelay(5);
    EXPECT_EQ(served(), 1u);
    soc_ipoll_continue(0);
    EXPECT_TRUE(qeltest::waitFor([&] { return served() == 2; }));
    // A continue without a pause makes the count -1: not polled either.
    soc_ipoll_continue(0);
    fake().pending = 0x1;
    taskDelay(5);
    EXPECT_EQ(served(), 2u);
    // Brings the count from -1 back to 0. The source raised meanwhile is still pending and is
    // served now.
    soc_ipoll_pause(0);
    EXPECT_TRUE(qeltest::waitFor([&] { return served() == 3; }));
}

// Attaching unit 0 has already made the first connection. Connecting a unit that is already
// connected neither adds to the count nor keeps its pause, and an out-of-range unit gets -4 from
// all four calls.
TEST_F(PolledTest, ConnectionsAndTheirLimits) {
    EXPECT_EQ(soc_ipoll_units, 1);
    int calls = 0;
    auto count = [](void *data) { ++*static_cast<int *>(data); };
    // A second unit shares the thread; a connected unit is replaced in place.
    EXPECT_EQ(soc_ipoll_connect(3, count, &calls), 0);
    EXPECT_EQ(soc_ipoll_units, 2);
    soc_ipoll_pause(3);
    EXPECT_EQ(soc_ipoll_connect(3, count, &calls), 0);
    EXPECT_EQ(soc_ipoll_units, 2);
    EXPECT_EQ(soc_ipoll_handlers[3].paused, 0);
    EXPECT_EQ(soc_ipoll_disconnect(3), 0);
    EXPECT_EQ(soc_ipoll_disconnect(3), 0);  // not connected: still 0
    EXPECT_EQ(soc_ipoll_units, 1);
    EXPECT_EQ(calls, 0);  // unit 3 has no control record
    for (int unit : {18, -1}) {
        EXPECT_EQ(soc_ipoll_connect(unit, count, nullptr), -4);
        EXPECT_EQ(soc_ipoll_disconnect(unit), -4);
        EXPECT_EQ(soc_ipoll_pause(unit), -4);
        EXPECT_EQ(soc_ipoll_continue(unit), -4);
    }
    // The thread ends after the last disconnection.
    soctest::unitDown();
    EXPECT_EQ(soc_ipoll_units, 0);
    // The thread notices the missing connections by itself and leaves some time later, so its name
    // is waited for.
    EXPECT_TRUE(qeltest::waitFor([] { return taskNameToId("dswPOLL") == ERROR; }));
}

}  // namespace
