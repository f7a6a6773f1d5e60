// The layer's engineering tools on unit 0: self-tests and the debug classes, the copper cable test
// against the PHY model's cable, the table index and dump checks, the debug counters and the VLAN
// list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diag/switch/regTools.h"
#include "diag/switch/selfTest.h"
#include "host/board/board.h"
#include "sal/appl/io.h"
#include "soc/drv/cm.h"
#include "soc/mem.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

using switchtest::plain;
using switchtest::steps;

// The board commands in this file name port 48 in their text, so they must change together with
// kExt1. Port 37 has no external PHY, which makes it the port the cable test must skip.
constexpr int kExt1 = 48, kSerdes1 = 37;

class EngineeringTest : public switchtest::SwitchDiagTest {
  protected:
    // The layer as its own: the image's start-up may have connected the shell's routines.
    void SetUp() override {
        SwitchDiagTest::SetUp();
        diagDSW_do_dump_table = nullptr;
        diagDSW_format_pbmp = nullptr;
    }
    // The hooks, the engineering flag and the board's cable are global, so whatever a test changed
    // is undone here, before the base fixture takes down its own part.
    void TearDown() override {
        diagDSW_do_dump_table = nullptr;
        diagDSW_format_pbmp = nullptr;
        diagDSWEngrMode = 0;
        board::controlExecute("phy 48 cable-engine normal");
        board::controlExecute("phy 48 cable 2");  // the good cable of a fresh board
        SwitchDiagTest::TearDown();
    }
    // The driver's debug classes, read without changing them.
    static uint32_t debugMask() {
        // debugk_select installs a new mask and returns the one it replaced. Reading therefore
        // takes two calls, with no class selected in between.
        uint32_t m = debugk_select(0);
        debugk_select(m);
        return m;
    }
    // An argument vector built from one line, split at white space. The pointers refer into this
    // object's own strings, so it must outlive the call that uses them and must not be copied.
    struct Words {
        explicit Words(const std::string &line) {
            std::istringstream in(line);
            for (std::string w; in >> w;) words.push_back(w);
            // The pointers are taken in a second pass because push_back can move the strings, and
            // a short string's characters move with it. The closing null matches the end of a real
            // argv and is not counted in the argument count.
            for (std::string &w : words) ptrs.push_back(w.data());
            ptrs.push_back(nullptr);
        }
        std::vector<std::string> words;
        std::vector<char *> ptrs;
    };
    // The command word counts as the first argument, as in a shell: "dumptbl 0 1 2" passes a count
    // of 4.
    diagResult dumptbl(const std::string &line) {
        Words w(line);
        return diagDSW_dumptable(int(w.words.size()), w.ptrs.data());
    }
};

TEST_F(EngineeringTest, SelfTestsLeaveTheDebugClassesAsBefore) {
    // The starting mask is kept for the end of the test, and a known one is put in place, so that
    // a self-test that leaves its own classes behind shows up in debugMask().
    const uint32_t before = debugk_select(DK_ERR | DK_WARN);
    EXPECT_EQ(diagDSW_FBHX_bist(0), SKIPPED);
    EXPECT_EQ(debugMask(), DK_ERR | DK_WARN);
    EXPECT_EQ(diagDSW_BRAD_bist(0), SKIPPED);
    EXPECT_EQ(debugMask(), DK_ERR | DK_WARN);
    switchtest::clearRecords();
    // A different mask tells a true restore from one that puts back a fixed pair of classes. The
    // absent unit 255 must also be skipped without any text.
    debugk_select(DK_LINK);
    EXPECT_EQ(diagDSW_GEA_bist(255), SKIPPED);
    EXPECT_EQ(debugMask(), DK_LINK);
    EXPECT_TRUE(switchtest::texts().empty());
    debugk_select(before);
}

TEST_F(EngineeringTest, TableSelfTestFailsWithoutItsEnginesAndWarnsOfTheReset) {
    // This chip has no table self-test registers: the self-test refuses, the test fails, and
    // the warning still follows; the debug classes are put back in both cases of the flag.
    for (int verbose : {0, 1}) {
        diagDSWHooks.verbose = verbose;
        const uint32_t before = debugk_select(DK_WARN);
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_GEA_bist(0), FAILED) << verbose;
        EXPECT_EQ(debugMask(), DK_WARN) << verbose;
        // The whole list is compared, so an extra, missing or reordered text fails the test for
        // either value of the flag.
        EXPECT_EQ(switchtest::textsOf(0),
                  (std::vector<std::string>{
                      "", "**** CARD MUST BE RESET before using this device again !!!\n"}))
            << verbose;
        debugk_select(before);
    }
    // The loop ends with the flag at 1, so it is put back by hand.
    diagDSWHooks.verbose = 0;
}

TEST_F(EngineeringTest, XfpFaultWritesItsWordInsideTheWindowOnly) {
    // Index 1 writes the word at 0x1F8C, and the value 5 arrives there as 1: it is taken as on or
    // off and not stored as given.
    dravin_xfp_fault(1, 5);
    EXPECT_EQ(soc_cmic_read(0, 0x1F8C), 1u);
    dravin_xfp_fault(1, 0);
    EXPECT_EQ(soc_cmic_read(0, 0x1F8C), 0u);
    dravin_xfp_fault(0x4000, 1);  // past the window: nothing written
    dravin_xfp_fault(-1, 1);
    EXPECT_EQ(soc_cmic_read(0, 0x1F88), 0u);
}

TEST_F(EngineeringTest, CableTestFindsTheOpenPair) {
    // rfind with position 0 can match only at the very start, so npos means that the reply does
    // not begin with "error".
    ASSERT_EQ(board::controlExecute("phy 48 cable 30 B open 12").rfind("error", 0),
              std::string::npos);
    EXPECT_EQ(diagDSW_phy_cable_test(0, kExt1), PASSED);
    const std::string text = plain();
    // Pair B is reported as channel 2. Its length is the 12 metres to the break, while channel 1
    // shows the full 30 metres of the cable, so mixed-up channels would be noticed.
    for (const char *line : {"All Channels Finished      Yes\n", "Any Channel     Open/Short Yes\n",
                             "Channel 2 Open/Short Found Yes\n", "Channel 1 Open/Short Found NO\n",
                             "Channel 2 Length 12 Meters\n", "Channel 1 Length 30 Meters\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(steps().back().text, "soc_miim_write(unit, phy_addr, 0x17, 0x0000)");
}

TEST_F(EngineeringTest, CableTestOfAHungEnginePollsThreeTimes) {
    board::controlExecute("phy 48 cable 30");
    board::controlExecute("phy 48 cable-engine hang");
    // An engine that does not finish is no failure of the test routine: it gives up polling and
    // still returns PASSED.
    EXPECT_EQ(diagDSW_phy_cable_test(0, kExt1), PASSED);
    int polls = 0;
    // A step's text is the call as written in the source, so the comparison depends on its exact
    // spacing. Each match adds 1.
    for (const auto &s : steps()) polls += s.text == "soc_miim_read( unit, phy_addr, 0x15, &v)";
    EXPECT_EQ(polls, 3 + 2);  // three status polls, two length reads
    const std::string text = plain();
    EXPECT_EQ(text.find("Yes"), std::string::npos) << text;
    EXPECT_EQ(diagDSW_phy_cable_test(0, kSerdes1), SKIPPED);  // no external PHY
}

TEST_F(EngineeringTest, TableIndexListsTheValidTables) {
    // With a count of 1 and a null vector, the routine must manage without looking at its
    // arguments.
    EXPECT_EQ(diagDSW_dumptabidx(1, nullptr), DONE);
    EXPECT_EQ(output.rfind("\nMEM TABLES:\n", 0), 0u);
    size_t lines = 0;
    // Each listed table contributes one " = ". Stepping one character past a match keeps the
    // search from finding it again.
    for (size_t at = 0; (at = output.find(" = ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 133u);
    EXPECT_NE(output.find("\n" + std::string(SOC_MEM_NAME(0, VLAN_TABm)) + " = " +
                          std::to_string(VLAN_TABm)),
              std::string::npos);
}

struct DumpCall {
    int unit, mem, copy, index, count;
    uint32_t flags;
};
// The dump hook is a plain function pointer, so the lambda put there cannot capture anything and
// records its calls here instead. The list outlives a test and must be cleared before use.
std::vector<DumpCall> &dumpCalls() {
    static std::vector<DumpCall> c;
    return c;
}

TEST_F(EngineeringTest, TableDumpChecksItsNumbersAndHandsOnTheRange) {
    const std::string vlan = std::to_string(VLAN_TABm);
    const int last = SOC_MEM_INDEX_MAX(0, VLAN_TABm);
    // The lowest block that holds the table serves as a valid copy number, where a fixed number
    // could be out of range.
    const int copy = SOC_MEM_INFO(0, VLAN_TABm).minblock;
    // Without the chip shell: the checks, then the line that says no dump is connected.
    EXPECT_EQ(dumptbl("dumptbl 0 " + vlan + " " + std::to_string(copy) + " 5 0 0"), DONE);
    EXPECT_EQ(output, "dumptbl: no table dump connected\n");
    dumpCalls().clear();
    diagDSW_do_dump_table = [](int u, soc_mem_t m, int c, int i, int n, uint32_t f) {
        dumpCalls().push_back({u, m, c, i, n, f});
        return 0;
    };
    output.clear();
    EXPECT_EQ(dumptbl("dumptbl 0 " + vlan + " " + std::to_string(copy) + " 5 0 2"), DONE);
    ASSERT_EQ(dumpCalls().size(), 1u) << output;
    EXPECT_EQ(dumpCalls()[0].index, 5);
    // A count of 0 asks for everything from the start index to the end of the table. With a last
    // index of 4095, starting at 5 would give 4091 entries.
    EXPECT_EQ(dumpCalls()[0].count, last - 5 + 1);
    EXPECT_EQ(dumpCalls()[0].flags, 2u);
    EXPECT_EQ(dumpCalls()[0].mem, VLAN_TABm);
    // Faults dump nothing.
    const struct {
        // The error is compared as the start of the output, since what follows it, such as the
        // limits after "min=", depends on the table.
        std::string line, error;
    } bad[] = {
        {"dumptbl 0 " + vlan + " 99 0 1 0", "Error, copyno out of range: min="},
        {"dumptbl 0 519 0 0 1 0", "Error, mem_index out of range"},
        {"dumptbl 0 -1 0 0 1 0", "Error, mem_index out of range"},
        {"dumptbl 0 " + vlan + " " + std::to_string(copy) + " " + std::to_string(last + 1) + " 1 0",
         "Error, entry_index out of range"},
        {"dumptbl 3 " + vlan + " 0 0 1 0", "Error, unit out of range"},
        {"dumptbl 0 1 2",
         "Usage: dumptbl <unit> <mem_index> <copyno> <entry_index> <count> <flag>\n"},
    };
    for (const auto &b : bad) {
        output.clear();
        // The command returns DONE for bad arguments too, so only the output and the unchanged
        // number of recorded calls reveal a refusal.
        EXPECT_EQ(dumptbl(b.line), DONE);
        EXPECT_EQ(output.rfind(b.error, 0), 0u) << b.line << ": " << output;
    }
    EXPECT_EQ(dumpCalls().size(), 1u);
}

TEST_F(EngineeringTest, DebugCounterSelectShowsOnlyInEngineeringMode) {
    EXPECT_EQ(diagDSW_debug_sel(true, 0, 0x40), PASSED);
    EXPECT_EQ(reg(RDBGC0_SELECTr, REG_ANY_PORT), 0x40u);
    // The value 0xFFFFFFFF asks for the current selection instead of writing one: the display
    // further down still shows 0x40.
    EXPECT_EQ(diagDSW_debug_sel(true, 0, 0xFFFFFFFFu), PASSED);
    EXPECT_EQ(plain(), "");
    diagDSWEngrMode = 1;
    EXPECT_EQ(diagDSW_debug_sel(true, 0, 0xFFFFFFFFu), PASSED);
    EXPECT_EQ(plain(), "RDBGC0_SELECT = 0x00000040 [00000000 00000000 00000000 01000000]\n");
    switchtest::clearRecords();
    // Index 9 is beyond the receive counters and 12 beyond the transmit ones, where 11 is still
    // accepted below. In engineering mode a bad index fails without printing.
    EXPECT_EQ(diagDSW_debug_sel(true, 9, 0x1), FAILED);
    EXPECT_EQ(diagDSW_debug_sel(false, 12, 0xFFFFFFFFu), FAILED);
    EXPECT_EQ(diagDSW_debug_clr(true, 9), FAILED);
    EXPECT_EQ(diagDSW_debug_get(false, 12, kExt1, "x"), FAILED);
    EXPECT_EQ(plain(), "");
    diagDSWEngrMode = 0;
    EXPECT_EQ(diagDSW_debug_sel(true, 9, 0xFFFFFFFFu), PASSED);  // nothing looked at
    EXPECT_EQ(diagDSW_debug_clr(false, 11), PASSED);
    EXPECT_EQ(diagDSW_debug_get(false, 11, kExt1, "Ext 1"), PASSED);
    // The exact match also shows that the select and clear calls before it printed nothing, while
    // the counter read prints outside engineering mode as well.
    EXPECT_EQ(plain(), "Ext 1 TDBGC11 = 0x00000000 [00000000 00000000 00000000 00000000]\n");
}

TEST_F(EngineeringTest, VlanListShowsHexWithoutTheShell) {
    EXPECT_EQ(diagDSW_dump_vlans(0), PASSED);
    const std::string text = plain();
    EXPECT_EQ(text.rfind("\nvlan 1 unit 0\tports 0x", 0), 0u) << text;
    // With a formatter connected, its text comes first and the hex value follows in brackets.
    diagDSW_format_pbmp = [](int, char *buf, int size, pbmp_t) {
        std::snprintf(buf, size_t(size), "names");
        return 0;
    };
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_dump_vlans(0), PASSED);
    EXPECT_EQ(plain().rfind("\nvlan 1 unit 0\tports names (0x", 0), 0u) << plain();
    EXPECT_NE(plain().find("), untagged names (0x"), std::string::npos);
}

}  // namespace
