// Port counters and error checks on unit 0: values set in the chip model and collected by a
// counter sync, or set in the software copies where a value needs both words.
#include <gtest/gtest.h>

#include "diag/switch/counters.h"
#include "host/board/board.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/diag/switch/testchip_diag.h"
#include "test/soc/xport/testchip.h"

namespace {

using switchtest::plain;
using switchtest::Step;
using switchtest::steps;

// Both ports are above 31, so their bits fall in the second word of a port bitmap.
constexpr int kExt1 = 48, kExt2 = 50;

// Collection runs on both external ports for the whole test. A test puts values into the model or
// into the software copies, calls a diag function, and then compares its return code and the text
// the switch test helpers recorded.
class CountersTest : public switchtest::SwitchDiagTest {
  protected:
    // The base set-up comes first because the counters are started on the unit it prepares. A
    // failed start is a fatal failure in SetUp, so the test body is skipped while TearDown still
    // runs.
    void SetUp() override {
        SwitchDiagTest::SetUp();
        pbmp_t ports = {};
        // Port 48 sets bit 16 of word 1 and port 50 sets bit 18 of the same word.
        for (int p : {kExt1, kExt2}) ports.pbits[p / 32] |= 1u << (p % 32);
        ASSERT_EQ(soc_counter_start(0, 0, 100000, ports), 0);
    }
    // The reverse of SetUp: collection stops before the base takes the unit down.
    void TearDown() override {
        soc_counter_stop(0);
        SwitchDiagTest::TearDown();
    }
    // A counter register of the model set, then collected.
    static void modelCounter(int port, const char *name, uint32_t value) {
        // The board takes the value as decimal text: 0x1234 on port 48 goes out as "counter 48
        // GTBYT 4660".
        board::controlExecute("counter " + std::to_string(port) + " " + name + " " +
                              std::to_string(value));
        // Without the sync the new value would be in the model only, and a diag call straight
        // after could still see the old count. A failed ASSERT leaves just this helper; the
        // calling test goes on, marked as failed.
        ASSERT_EQ(soc_counter_sync(0), 0);
    }
    // The port used to check what each function does where it has no counter list to choose.
    static int cpu() { return SOC_INFO(0).cmic_port; }
};

// The two result pointers choose the mode: with both null a line is printed, and with at least one
// set the counts are stored and nothing is printed.
TEST_F(CountersTest, OctetsShowBothWordsOrStoreTheLowWords) {
    modelCounter(kExt1, "GTBYT", 0x1234);
    // modelCounter takes 32 bits, so a count with a high word goes straight into the software
    // copy. The words differ (5 and 7) so that a lost or swapped word shows in the line below.
    ASSERT_EQ(soc_counter_set(0, kExt1, GRBYTr, 0, 0x500000007ull), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_octets(0, kExt1, "ext1", nullptr, nullptr), PASSED);
    EXPECT_EQ(plain(), "ext1 RX=0x0000000500000007 TX=0x0000000000001234\n");
    switchtest::clearRecords();
    uint32_t tx = 0;
    // One pointer is enough to silence the line, even with a label given and the other pointer
    // null.
    EXPECT_EQ(diagDSW_port_octets(0, kExt1, "ext1", nullptr, &tx), PASSED);
    EXPECT_EQ(tx, 0x1234u);
    EXPECT_EQ(plain(), "");
    uint32_t rx = 0;
    EXPECT_EQ(diagDSW_port_octets(0, kExt1, nullptr, &rx, &tx), PASSED);
    // Only the low word is stored: 0x500000007 comes back as 7, and the high word 5 is dropped
    // without an error.
    EXPECT_EQ(rx, 7u);
    // The CPU port has no class: zeros, still PASSED; a null label is an empty text.
    EXPECT_EQ(diagDSW_port_octets(0, cpu(), nullptr, nullptr, nullptr), PASSED);
    // The space after the label stays when the label is null, so the line starts with a blank.
    EXPECT_EQ(plain(), " RX=0x0000000000000000 TX=0x0000000000000000\n");
}

// The two counts differ so that a swap of receive and transmit would show.
TEST_F(CountersTest, FramesUseThePacketCounters) {
    modelCounter(kExt1, "GRPKT", 9);
    modelCounter(kExt1, "GTPKT", 4);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_frames(0, kExt1, "p", nullptr, nullptr), PASSED);
    EXPECT_EQ(plain(), "p RX=0x0000000000000009 TX=0x0000000000000004\n");
}

// Every counter of the list in its order: a value line for each the chip has, the error line for
// each it lacks (GRDROP, GRDISC, GHOLD0 to GHOLD13 on this chip).
TEST_F(CountersTest, ErrorsListEveryCounterAndTheErrorLineOfThoseTheChipLacks) {
    modelCounter(kExt1, "GRFCS", 3);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_errors(0, kExt1, "Ext 1"), DONE);
    const std::string text = plain();
    std::string want = "Ext 1 Error/Misc Counters\n";
    // The expected text is built by walking the same list the function prints, so this checks
    // order and format. The list's own contents are pinned by the CounterLists test.
    for (const soc_reg_t *r = diagDSW_ge_errors; *r != INVALIDr; ++r) {
        const std::string name = SOC_REG_NAME(0, *r);
        if (!SOC_REG_IS_VALID(0, *r)) {
            want += name + " Error\n";
            continue;
        }
        char line[80];
        // Names are padded to eight characters and values have 16 digits. Only GRFCS was given a
        // count, so any other counter the chip has must read zero.
        std::snprintf(line, sizeof line, "        %-8s = 0x%016llx\n", name.c_str(),
                      name == "GRFCS" ? 3ull : 0ull);
        want += line;
    }
    EXPECT_EQ(text, want);
    // These names are written out because the loop above takes its idea of a lacking counter from
    // the register description; an error there would otherwise agree with itself.
    for (const char *lacking :
         {"GRDROP Error\n", "GRDISC Error\n", "GHOLD0 Error\n", "GHOLD13 Error\n"}) {
        EXPECT_NE(text.find(lacking), std::string::npos) << lacking;
    }
    // The CPU port: the title, then FAILED with nothing read.
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_errors(0, cpu(), "CPU"), FAILED);
    EXPECT_EQ(plain(), "CPU Error/Misc Counters\n");
}

// The check looks at the low 32 bits of a count, so its line has 8 digits where the listings have
// 16.
TEST_F(CountersTest, ErrorCheckFailsOnALowWordOnly) {
    EXPECT_EQ(diagDSW_error_check(0, kExt1, "Ext 1"), PASSED);
    modelCounter(kExt1, "GRFCS", 5);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_error_check(0, kExt1, "Ext 1"), FAILED);
    EXPECT_EQ(plain(), "Ext 1 GRFCS    = 0x00000005\n");
    // 0x100000000 has a low word of zero, so the check passes although the count is not zero.
    ASSERT_EQ(soc_counter_set(0, kExt1, GRFCSr, 0, 0x100000000ull), 0);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_error_check(0, kExt1, "Ext 1"), PASSED);
    EXPECT_EQ(plain(), "");
    // Unlike the error listing, which prints its title first, the check fails on the CPU port
    // without any text.
    EXPECT_EQ(diagDSW_error_check(0, cpu(), "CPU"), FAILED);
    EXPECT_EQ(plain(), "");
}

// The flag is the direction. With 1 the first port gives its receive count (11) and the second its
// transmit count (22); with 0 it is the first port's transmit (12) and the second's receive (21).
// Four different counts make each wrong choice visible.
TEST_F(CountersTest, PairStatsTakeEachEndsCounterByDirection) {
    modelCounter(kExt1, "GRPKT", 11);
    modelCounter(kExt1, "GTPKT", 12);
    modelCounter(kExt2, "GRPKT", 21);
    modelCounter(kExt2, "GTPKT", 22);
    // The words start at 9 so that the zero high words prove they were written.
    uint32_t h1 = 9, l1 = 9, h2 = 9, l2 = 9;
    EXPECT_EQ(diagDSW_pair_stats(0, kExt1, 0, kExt2, 1, &h1, &l1, &h2, &l2), PASSED);
    EXPECT_EQ((std::vector<uint32_t>{h1, l1, h2, l2}), (std::vector<uint32_t>{0, 11, 0, 22}));
    EXPECT_EQ(diagDSW_pair_stats(0, kExt1, 0, kExt2, 0, &h1, &l1, &h2, &l2), PASSED);
    EXPECT_EQ((std::vector<uint32_t>{h1, l1, h2, l2}), (std::vector<uint32_t>{0, 12, 0, 21}));
}

TEST_F(CountersTest, CounterByIndex) {
    modelCounter(kExt1, "GRPKT", 0x2a);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_counter(0, kExt1, "Ext 1", GRPKTr), DONE);
    // A question mark stands where a counter name might be expected, followed by the index in
    // decimal.
    EXPECT_EQ(plain(), "Ext 1 ?(" + std::to_string(GRPKTr) + ") = 0x000000000000002a\n");
    // A register that is not a counter, one the chip lacks, and indexes outside the list.
    for (int reg : {int(HOL_STAT_BMAPr), int(GRDROPr), -1, 2630}) {
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_port_counter(0, kExt1, "Ext 1", reg), FAILED) << reg;
        EXPECT_EQ(plain(), "Specified index is not a counter.\n") << reg;
    }
}

TEST_F(CountersTest, StatsShowEveryKindAndIfstatOnlyTheAnsweredOnes) {
    modelCounter(kExt1, "GRBYT", 0x40);
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_port_stats(0, kExt1, "Ext 1"), DONE);
    std::string text = plain();
    EXPECT_EQ(text.find("Ext 1\n"), 0u);
    EXPECT_NE(text.find("    snmpIfInOctets                           0x0000000000000040\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("snmpDot3StatsSymbolErrors"), std::string::npos);        // kind 52
    EXPECT_EQ(text.find("snmpDot3ControlInUnknownOpcodes"), std::string::npos);  // 53
    switchtest::clearRecords();
    // With a null label there is no title line, so the text starts directly with the first
    // counter.
    EXPECT_EQ(diagDSW_port_ifstat(0, kExt1, nullptr), DONE);
    text = plain();
    EXPECT_EQ(text.find("    snmpIfInOctets "), 0u) << text;
    EXPECT_EQ(text.find("snmpDot1dBasePortDelayExceededDiscards"), std::string::npos);
    // An answered line ends in "0x" and 16 digits, so the "0x" begins 18 characters before the
    // newline. The increment steps past the newline just found; without it the search would find
    // the same one for ever.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
        EXPECT_EQ(text.compare(at - 18, 2, "0x"), 0) << text;  // only answered kinds
}

// Valid kinds run from 0 to 103, and a number just outside either end gives a null pointer, which
// a caller must check before printing.
TEST_F(CountersTest, StatNames) {
    EXPECT_STREQ(diagDSW_stat_name(0), "snmpIfInOctets");
    EXPECT_STREQ(diagDSW_stat_name(52), "snmpDot3StatsSymbolErrors");
    EXPECT_STREQ(diagDSW_stat_name(103), "snmpDswCustomTransmit14");
    EXPECT_EQ(diagDSW_stat_name(104), nullptr);
    EXPECT_EQ(diagDSW_stat_name(-1), nullptr);
}

TEST_F(CountersTest, StatsClearZeroesThePortAndTheCpuTotals) {
    modelCounter(kExt1, "GRPKT", 5);
    // The CPU port's total is kept in the unit's control structure, not in a port counter, so it
    // is set and read there directly.
    SOC_CONTROL(0)->stats.dma_rx_packets = 3;
    EXPECT_EQ(diagDSW_port_stats_clear(0, kExt1), PASSED);
    // Starting at 1 makes sure the zero below came from the read.
    uint64_t v = 1;
    EXPECT_EQ(soc_counter_get(0, kExt1, GRPKTr, 0, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(diagDSW_port_stats_clear(0, cpu()), PASSED);
    EXPECT_EQ(SOC_CONTROL(0)->stats.dma_rx_packets, 0u);
    EXPECT_EQ(diagDSW_port_stats_clear(0, 60), FAILED);
}

// The VaDur and 10G ports of the test chip, whose description has none of those lists'
// counters: each port takes its class's list (a GE list would show the gigabit counters, which
// the ports' counter map gives them) and every counter of the lists and totals shows its error
// line; the tests' error check and pair counts pass over them and the check passes.
class TestChipCounters : public switchtest::TestChipDiag {};

TEST_F(TestChipCounters, VaDurAndTenGigListsShowTheErrorLinesOfTheCountersTheChipLacks) {
    auto errorLines = [](const soc_reg_t *list) {
        std::string lines;
        for (; *list != INVALIDr; ++list) lines += std::string(SOC_REG_NAME(0, *list)) + " Error\n";
        return lines;
    };
    const struct {
        int port;
        const soc_reg_t *errors;
    } ports[] = {{xporttest::kHg, diagDSW_hg_errors}, {xporttest::kXe, diagDSW_xe_errors}};
    for (const auto &c : ports) {
        uint64_t v = 1;
        // GTPKT can be read on these ports, so a wrongly chosen gigabit list would print a value
        // line for it. The error lines expected below therefore prove which list was used.
        EXPECT_EQ(soc_counter_get(0, c.port, GTPKTr, 0, &v), 0) << c.port;  // a GE list shows it
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_port_errors(0, c.port, "P"), DONE) << c.port;
        EXPECT_EQ(diagDSW_error_check(0, c.port, "P"), PASSED) << c.port;
        EXPECT_EQ(diagDSW_port_octets(0, c.port, "P", nullptr, nullptr), PASSED) << c.port;
        EXPECT_EQ(diagDSW_port_frames(0, c.port, "P", nullptr, nullptr), PASSED) << c.port;
        // The text of four calls in order: the listing, nothing from the error check, then octets
        // and frames, each with two error lines before a line of zeros.
        EXPECT_EQ(plain(), "P Error/Misc Counters\n" + errorLines(c.errors) +
                               "IRBYT Error\nITBYT Error\n"
                               "P RX=0x0000000000000000 TX=0x0000000000000000\n"
                               "IRPKT Error\nITPKT Error\n"
                               "P RX=0x0000000000000000 TX=0x0000000000000000\n")
            << c.port;
    }
    switchtest::clearRecords();
    uint32_t w[4] = {1, 1, 1, 1};
    EXPECT_EQ(
        diagDSW_pair_stats(0, xporttest::kHg, 0, xporttest::kXe, 1, &w[0], &w[1], &w[2], &w[3]),
        PASSED);
    EXPECT_EQ(std::vector<uint32_t>(w, w + 4), std::vector<uint32_t>(4, 0));
    EXPECT_EQ(plain(), "");
}

TEST(CounterLists, HoldTheFamilysCountersInOrder) {
    // The count leaves out the INVALIDr that ends each list, so the last counter is at n - 1: for
    // the 24 gigabit entries, index 23 is GHOLD13.
    auto length = [](const soc_reg_t *list) {
        size_t n = 0;
        while (list[n] != INVALIDr) ++n;
        return n;
    };
    const struct {
        const soc_reg_t *list;
        size_t length;
        soc_reg_t first, last;
    } cases[] = {
        {diagDSW_hg_errors, 33, ITPKTr, ITERRr},     {diagDSW_ge_errors, 24, GTPKTr, GHOLD13r},
        {diagDSW_xe_errors, 10, ITPKTr, IRDISCr},    {diagDSW_hg_error_check, 18, IRJBRr, ITABRTr},
        {diagDSW_ge_error_check, 6, GRFCSr, GRCDEr}, {diagDSW_xe_error_check, 10, IRFCSr, ITERRr},
    };
    for (const auto &c : cases) {
        const size_t n = length(c.list);
        EXPECT_EQ(n, c.length) << SOC_REG_NAME(0, c.first);
        EXPECT_EQ(c.list[0], c.first);
        EXPECT_EQ(c.list[n - 1], c.last) << SOC_REG_NAME(0, c.first);
    }
}

// The 10G MAC's remote loopback, on the test chip that has MAC_CTRL.
class XmacRemoteLoopback : public xporttest::TestChip {
  protected:
    void SetUp() override {
        TestChip::SetUp();
        // The hooks are global, so the whole table is kept and put back in TearDown; otherwise
        // later tests would go on reporting into the recorder.
        saved_ = diagDSWHooks;
        diagDSWHooks.result = switchtest::recordResult;
        diagDSWHooks.message = switchtest::recordText;
        switchtest::clearRecords();
    }
    void TearDown() override {
        diagDSWHooks = saved_;
        switchtest::clearRecords();
        TestChip::TearDown();
    }
    diagDSWHooks_t saved_{};
};

TEST_F(XmacRemoteLoopback, SixStepsSetAndVerifyTheField) {
    EXPECT_EQ(diagDSW_xmac_rem_lb(0, xporttest::kXe, 1), PASSED);
    // The steps are a read, change and write of the register, then a second read whose field is
    // compared with the value asked for. Their texts are matched exactly, so rewording a step in
    // the function breaks this test.
    EXPECT_EQ(steps(), (std::vector<Step>{
                           {"READ_MAC_CTRLr(unit, port, &ctrl)", PASSED},
                           {"FIELD_SET(unit, MAC_CTRLr, RMTLOOPf, &ctrl, u64_v)", DONE},
                           {"WRITE_MAC_CTRLr(unit, port, ctrl)", PASSED},
                           {"READ_MAC_CTRLr(unit, port, &ctrl)", PASSED},
                           {"FIELD_GET(unit, MAC_CTRLr, RMTLOOPf, ctrl, u64_t)", DONE},
                           {"(((U32)u64_t) == ((U32)u64_v) ? DIAG_PASS : DIAG_FAIL)", PASSED},
                       }));
    // Reads the chip itself, so the result does not rest on the function's own comparison.
    EXPECT_EQ(field(MAC_CTRLr, xporttest::kXe, RMTLOOPf), 1u);
    EXPECT_EQ(diagDSW_xmac_rem_lb(0, xporttest::kXe, 0), PASSED);
    EXPECT_EQ(field(MAC_CTRLr, xporttest::kXe, RMTLOOPf), 0u);
}

TEST_F(XmacRemoteLoopback, AChipWithoutTheRegisterWritesNothing) {
    // Unit 1 is not attached: every register step fails, nothing is written.
    EXPECT_EQ(diagDSW_xmac_rem_lb(1, xporttest::kXe, 1), FAILED);
    // A failed step does not end the sequence: all six are still reported. The size is asserted
    // because steps 2 (the write) and 5 (the comparison) are indexed next.
    ASSERT_EQ(steps().size(), 6u);
    EXPECT_EQ(steps()[2].result, FAILED);
    EXPECT_EQ(steps()[5].result, FAILED);
}

}  // namespace
