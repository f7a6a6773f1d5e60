// The manufacturing test list over a menu tree of its own, numbered as the product's is: the
// listing in tree order, selections of tests, groups and ranges with their limits and error texts,
// the wrapped run with its compact lines, the run controls and the loop results.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "diag/core/diag.h"
#include "diag/core/manu.h"
#include "diag/core/pending.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "runner_console.h"

namespace {

using runnertest::ConsoleTest;
using runnertest::countLine;
using runnertest::topLine;

// ---- the test-only tree: every test records its run and returns what the test chose

std::vector<std::string> gRan;                         // "group.number" of each run, in order
std::map<std::string, std::vector<diagResult>> gPlan;  // results in turn; PASSED when none
// Runs of each test so far, by its "group.number". The count also picks the next result from
// gPlan, so it has to be cleared together with the plan, as SetUp does.
std::map<std::string, int> gCallsOf;
std::string gPressDuring;  // a key is pressed while this test runs
std::vector<std::string> gSeenWords;

// The template gives each pair of numbers a handler of its own, so a run can tell which test it is
// without any argument. Two rows with the same numbers share one handler and one call count; gRan
// can't tell them apart, which is why the lookup test compares item addresses instead.
template <int G, int N>
diagResult numbered(int argc, char **argv) {
    std::string id = std::to_string(G) + "." + std::to_string(N);
    gRan.push_back(id);
    // Only the words of the latest run are kept; each run replaces those of the one before.
    gSeenWords.assign(argv, argv + argc);
    // call is the index of this run from zero, taken before the count goes up; the guard below
    // gets the count from one.
    int call = gCallsOf[id]++;
    runnertest::runawayGuard(call + 1);
    if (id == gPressDuring) runnertest::terminal().press("k");
    auto it = gPlan.find(id);
    if (it == gPlan.end() || it->second.empty()) return PASSED;
    // The plan repeats when it runs out: with {PASSED, PASSED, FAILED} calls 0 and 1 pass, call 2
    // fails and call 3 passes again. A plan of one result therefore holds for every run.
    return it->second[static_cast<size_t>(call) % it->second.size()];
}

// The handler of the unnumbered item. It leaves no trace in gRan.
diagResult untested(int, char **) {
    return PASSED;
}

constexpr diagMenuItem test(const char *keyword, const char *help, diagCmdHandler handler,
                            int32_t group, int32_t number, uint32_t flags = 0) {
    return {keyword, help, nullptr, handler, DIAG_KIND_TEST, group, number, DIAG_NO_POST, flags};
}
constexpr diagMenuItem sub(const char *keyword, const diagMenu *menu, uint32_t flags = 0) {
    return {keyword,      nullptr,      menu,         nullptr, DIAG_KIND_NONE,
            DIAG_NO_TEST, DIAG_NO_TEST, DIAG_NO_POST, flags};
}
// A heading carries the numbers 40.1 on purpose: a lookup of 40.1 has to fail because of the
// heading flag, not for want of a matching number.
constexpr diagMenuItem heading(const char *text) {
    return {"", text, nullptr, nullptr, DIAG_KIND_NONE, 40, 1, DIAG_NO_POST, DIAG_ITEM_HEADING};
}
// The null keyword ends an item array, so each array below must close with this item.
constexpr diagMenuItem endItem() {
    return {nullptr, nullptr, nullptr, nullptr, 0, DIAG_NO_TEST, DIAG_NO_TEST, DIAG_NO_POST, 0};
}

diagMenuItem sysItems[] = {
    test("info", "Info Utility", untested, DIAG_NO_TEST, DIAG_NO_TEST),
    test("revs", "Chip Revision Test", numbered<30, 5>, 30, 5),
    endItem(),
};
const diagMenu sysMenu = {"Sys", sysItems};

diagMenuItem i2cItems[] = {
    heading("Tests"),
    test("test", "Bus Test", numbered<9, 1>, 9, 1),
    test("status", "Toggle Test", numbered<9, 2>, 9, 2),
    endItem(),
};
const diagMenu i2cMenu = {"I2C", i2cItems};

// The numbers leave a gap from 2.1 to 2.5, which makes 2.4 an invalid test inside a valid group.
diagMenuItem roroItems[] = {
    test("pci", "PCI Test", numbered<2, 1>, 2, 1),
    test("pkt", "Packet Memory Test", numbered<2, 5>, 2, 5),
    test("bist", "Self Test", numbered<2, 6>, 2, 6),
    endItem(),
};
const diagMenu roroMenu = {"Roro", roroItems};

// Seven rows, but only 11.1, 11.2, 11.3 and 11.5 can be selected; the hidden, disabled and alias
// rows drop out. The test of the 64-test limit counts on group 11 giving exactly four tests, so a
// row added here changes its arithmetic.
diagMenuItem extnItems[] = {
    test("mac", "MAC Loopback", numbered<11, 1>, 11, 1),
    test("phy", "PHY Loopback", numbered<11, 2>, 11, 2),
    test("ext", "EXT Loopback", numbered<11, 3>, 11, 3),
    test("hid", "Hidden Test", numbered<11, 4>, 11, 4, DIAG_ITEM_HIDDEN),
    test("pid", "PHY ID Test", numbered<11, 5>, 11, 5),
    test("dis", "Disabled Test", numbered<11, 6>, 11, 6, DIAG_ITEM_DISABLED),
    test("ali", "Alias Test", numbered<11, 7>, 11, 7, DIAG_ITEM_ALIAS),
    endItem(),
};
const diagMenu extnMenu = {"Extn", extnItems};

diagMenuItem mgmtItems[] = {
    test("mac", "Mgmt MAC Loopback", numbered<12, 1>, 12, 1),
    test("phy", "Mgmt PHY Loopback", numbered<12, 2>, 12, 2),
    test("ext", "Mgmt EXT Loopback", numbered<12, 3>, 12, 3),
    test("pid", "Mgmt PHY ID Test", numbered<12, 5>, 12, 5),
    test("dup", "Second 12.1", numbered<12, 1>, 12, 1),  // the first in tree order wins
    endItem(),
};
const diagMenu mgmtMenu = {"Mgmt", mgmtItems};

// The groups stand in the order 30, 9, 2, 11, 12, so a listing in tree order can be told from a
// range, which runs by number. Three entries lead to extnMenu; if the walk followed the alias or
// the hidden one, group 11 would be listed again.
diagMenuItem homeItems[] = {
    heading("System"),
    sub("sys", &sysMenu),
    heading("Devices"),
    sub("i2c", &i2cMenu),
    sub("roro", &roroMenu),
    sub("extn", &extnMenu),
    sub("copper", &extnMenu, DIAG_ITEM_ALIAS),  // does not repeat the external tests
    sub("fiber", &extnMenu, DIAG_ITEM_HIDDEN),
    sub("mgmt", &mgmtMenu),
    endItem(),
};
const diagMenu homeMenu = {"TestMain", homeItems};

class Manu : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The root is global to the program. The one replaced here is kept so that TearDown can
        // put it back, even when a test has set another root in between.
        previousRoot_ = manuRootSet(&homeMenu);
        // The controls are globals as well: a loop or halt left on by one test would change how
        // the next one runs.
        manuLoop = manuHalt = manuVerb = manuFail = manuTime = 0;
        gRan.clear();
        gPlan.clear();
        gCallsOf.clear();
        gPressDuring.clear();
        gSeenWords.clear();
    }
    void TearDown() override {
        manuRootSet(previousRoot_);
        manuLoop = manuHalt = manuVerb = manuFail = manuTime = 0;
        ConsoleTest::TearDown();
    }

    // "manu run ..." as the command line runs it: a utility through the runner.
    diagResult run(const std::string &words) {
        Words w("run " + words);
        // Through the runner the command answers DONE even when tests ran, whereas the direct call
        // in manuRun answers PASSED after a run and DONE when nothing was selected.
        return diagExec(DIAG_KIND_UTIL, diagManu_run, w.count(), w.argv(), "Run numeric tests",
                        nullptr);
    }

    // The run command called directly, with the words of a command line.
    static diagResult manuRun(const std::string &words) {
        Words w(words.empty() ? "run" : "run " + words);
        return diagManu_run(w.count(), w.argv());
    }

    static std::vector<std::string> ran(std::initializer_list<const char *> ids) {
        return std::vector<std::string>(ids.begin(), ids.end());
    }

    const diagMenu *previousRoot_ = nullptr;
};

TEST_F(Manu, ListShowsTheNumberedTestsInTreeOrder) {
    // The temporary Words lives until the whole expression ends, so its argv stays valid during
    // the call.
    EXPECT_EQ(diagManu_list(1, Words("list").argv()), PASSED);
    EXPECT_EQ(out(),
              "  [30.5] - Chip Revision Test\n"
              "  [ 9.1] - Bus Test\n"
              "  [ 9.2] - Toggle Test\n"
              "  [ 2.1] - PCI Test\n"
              "  [ 2.5] - Packet Memory Test\n"
              "  [ 2.6] - Self Test\n"
              "  [11.1] - MAC Loopback\n"
              "  [11.2] - PHY Loopback\n"
              "  [11.3] - EXT Loopback\n"
              "  [11.5] - PHY ID Test\n"
              "  [12.1] - Mgmt MAC Loopback\n"
              "  [12.2] - Mgmt PHY Loopback\n"
              "  [12.3] - Mgmt EXT Loopback\n"
              "  [12.5] - Mgmt PHY ID Test\n"
              "  [12.1] - Second 12.1\n");
}

TEST_F(Manu, FindSkipsHiddenAliasDisabledAndHeadings) {
    EXPECT_EQ(diagFindManu(30, 5), &sysItems[1]);
    // 12.1 stands twice in mgmtItems; the address shows that the first row was found and not
    // "dup".
    EXPECT_EQ(diagFindManu(12, 1), &mgmtItems[0]);
    for (int n : {4, 6, 7}) EXPECT_EQ(diagFindManu(11, n), nullptr) << n;
    EXPECT_EQ(diagFindManu(40, 1), nullptr) << "a heading is no test";
    // Unnumbered items hold -1 in both fields, so a plain comparison of numbers would match
    // "info".
    EXPECT_EQ(diagFindManu(-1, -1), nullptr) << "unnumbered items are no tests";
}

TEST_F(Manu, SelectionsOfTestsGroupsAndRanges) {
    struct Case {
        const char *words;
        std::vector<std::string> runs;
        std::string errors;  // printed before the run
    };
    // A bare group as the low side starts at its first test, and as the high side it means test
    // 99. In "12.2-9" the high side is thus 9.99; exchanged, the range runs from 9.99 to 12.2,
    // which leaves out 9.1 and 9.2. Ranges run in number order and pass over groups that don't
    // exist, such as 31. Separate words keep the order typed, duplicates included. Words that
    // begin with a dash are passed over without an error, and a refused word doesn't stop the
    // valid ones.
    const std::vector<Case> cases = {
        {"11", {"11.1", "11.2", "11.3", "11.5"}, ""},
        {"9-12.2", {"9.1", "9.2", "11.1", "11.2", "11.3", "11.5", "12.1", "12.2"}, ""},
        {"12.2-9", {"11.1", "11.2", "11.3", "11.5", "12.1", "12.2"}, ""},  // sides exchanged
        {"11.2-11.5", {"11.2", "11.3", "11.5"}, ""},
        {"11.3-11", {"11.3", "11.5"}, ""},  // a bare high side is test 99
        {"2-2", {"2.1", "2.5", "2.6"}, ""},
        {"30-31", {"30.5"}, ""},
        {"0-999999",
         {"2.1", "2.5", "2.6", "9.1", "9.2", "11.1", "11.2", "11.3", "11.5", "12.1", "12.2", "12.3",
          "12.5", "30.5"},
         ""},
        {"1000000", {}, "Error: 1000000 is an INVALID test.\n"},
        {"12.5 12.5 9.1", {"12.5", "12.5", "9.1"}, ""},
        {"-v 11.1 -x", {"11.1"}, ""},
        {"11.4 11.1", {"11.1"}, "Error: 11.4 is an INVALID test.\n"},
        {"8 2.1", {"2.1"}, "Error: 8 is an INVALID test group.\n"},
        {"x 9.x 9.1 .1 1.",
         {"9.1"},
         "Error: x is an INVALID test.\nError: 9.x is an INVALID test.\n"
         "Error: .1 is an INVALID test.\nError: 1. is an INVALID test.\n"},
        {"9-y", {}, "Error: 9-y is an INVALID test.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        term().reset();
        gRan.clear();
        EXPECT_EQ(run(c.words), DONE);
        EXPECT_EQ(gRan, c.runs);
        std::string o = out();
        // Only the head of the output is compared, since the lines of the tests that ran follow
        // the errors.
        EXPECT_EQ(o.substr(0, c.errors.size()), c.errors);
        EXPECT_EQ(gManuMode, 0);
    }
}

TEST_F(Manu, InvalidSelectionsSelectNothing) {
    EXPECT_EQ(manuRun("2.4"), DONE);
    EXPECT_EQ(out(), "Error: 2.4 is an INVALID test.\nNo valid tests selected.\n");
    // Manufacturing mode does not outlive a run that selected nothing.
    EXPECT_EQ(gManuMode, 0);

    term().clearOutput();
    EXPECT_EQ(manuRun("8"), DONE);
    EXPECT_EQ(out(), "Error: 8 is an INVALID test group.\nNo valid tests selected.\n");

    term().clearOutput();
    // With no words nothing is refused, so the closing line stands alone.
    EXPECT_EQ(manuRun(""), DONE);
    EXPECT_EQ(out(), "No valid tests selected.\n");
    EXPECT_TRUE(gRan.empty());
}

TEST_F(Manu, RunPrintsOneCompactLinePerTest) {
    gPlan["11.2"] = {FAILED};
    gPlan["11.3"] = {SKIPPED};
    // The command answers PASSED although 11.2 failed: the results of the tests show in their
    // lines, not in its return value.
    EXPECT_EQ(manuRun("11"), PASSED);
    // The result words are padded to seven characters, the length of "SKIPPED"; hence the space
    // after PASSED and FAILED.
    EXPECT_EQ(out(), topLine("TEST 11.1 MAC Loopback", "") + "PASSED \n" +
                         topLine("TEST 11.2 PHY Loopback", "") + "FAILED \n" +
                         topLine("TEST 11.3 EXT Loopback", "") + "SKIPPED\n" +
                         topLine("TEST 11.5 PHY ID Test", "") + "PASSED \n");
    EXPECT_EQ(gManuMode, 0);
    // Every test gets the wrapper's own word.
    EXPECT_EQ(gSeenWords, std::vector<std::string>{"Manufacturing Diagnostic Wrapper"});
}

// A test whose work is not built names itself, not the wrapper whose word it is handed; typed as
// a command it names the word typed.
diagResult pendingTest(int argc, char **argv) {
    return diagPending("pendingTest", argc, argv);
}
const diagPendingMark sramPending(pendingTest);
diagMenuItem pendingItems[] = {
    test("sram", "SRAM Test", pendingTest, 3, 1),
    test("dram", "DRAM Test", numbered<3, 2>, 3, 2),
    endItem(),
};
const diagMenu pendingMenu = {"Pending", pendingItems};

TEST_F(Manu, ListMarksTheTestsWhoseWorkIsNotBuilt) {
    // The return value can be dropped: SetUp already holds the root that TearDown restores.
    manuRootSet(&pendingMenu);
    EXPECT_EQ(diagManu_list(1, Words("list").argv()), PASSED);
    EXPECT_EQ(out(),
              "  [ 3.1] - SRAM Test (not available)\n"
              "  [ 3.2] - DRAM Test\n");
    EXPECT_FALSE(diagIsPending(nullptr));
}

TEST_F(Manu, PendingTestNamesItsOwnKeyword) {
    manuRootSet(&pendingMenu);
    EXPECT_EQ(manuRun("3.1"), PASSED);
    // The message first closes the open line of the test, so the line is printed a second time
    // with its result.
    EXPECT_EQ(out(), topLine("TEST 3.1 SRAM Test", "") + "\nsram: not available\n" +
                         topLine("TEST 3.1 SRAM Test", "") + "SKIPPED\n");
    // Once the run is over no item is current, so the direct call below names the word it was
    // given, "sr", and not the keyword "sram".
    EXPECT_EQ(manuRunningItem(), nullptr);
    term().clearOutput();
    EXPECT_EQ(pendingTest(1, Words("sr").argv()), SKIPPED);
    EXPECT_EQ(out(), "sr: not available\n");
}

TEST_F(Manu, SelectionKeepsItsFirst64Tests) {
    // Eighteen groups of four tests: sixteen fill the selection, the last two find no room.
    std::string words = "12.5";
    // The single 12.5 in front makes the limit fall inside a group: 1 + 15 * 4 = 61 tests, and the
    // sixteenth group adds 11.1, 11.2 and 11.3 to reach 64. Its 11.5 is dropped without an error,
    // because part of the group found room; only groups 17 and 18, of which nothing fits, are
    // refused.
    for (int i = 0; i < 18; ++i) words += " 11";
    EXPECT_EQ(run(words), DONE);
    ASSERT_EQ(gRan.size(), 64u);
    EXPECT_EQ(gRan[0], "12.5");
    EXPECT_EQ(gRan[63], "11.3");
    const std::string refused = "Error: 11 is an INVALID test group.\n";
    // The one character more is the "T" of the first "TEST" line, which shows that exactly two
    // errors were printed.
    EXPECT_EQ(out().substr(0, 2 * refused.size() + 1), refused + refused + "T");

    // A single test past the limit is refused as it stands.
    term().reset();
    gRan.clear();
    words.clear();
    // Sixteen groups of four fill the 64 places exactly, so 9.1 would be the 65th test.
    for (int i = 0; i < 16; ++i) words += "11 ";
    words += "9.1";
    EXPECT_EQ(run(words), DONE);
    EXPECT_EQ(gRan.size(), 64u);
    // The error line is 31 characters with its newline; the 32nd is again the "T" of the first
    // test.
    EXPECT_EQ(out().substr(0, 32), "Error: 9.1 is an INVALID test.\nT");
}

TEST_F(Manu, KeyStopsTheTestAndTheRun) {
    gPressDuring = "11.2";
    // The handler of 11.2 itself returns PASSED; the key pressed meanwhile turns the result into
    // STOPPED and keeps 11.3 and 11.5 from running.
    manuRun("11");
    EXPECT_EQ(gRan, ran({"11.1", "11.2"}));
    EXPECT_EQ(screen(out()).back(), topLine("TEST 11.2 PHY Loopback", "") + "STOPPED");
}

TEST_F(Manu, HaltStopsTheRunAtTheFirstFailure) {
    manuHalt = 1;
    gPlan["11.2"] = {FAILED};
    manuRun("11");
    EXPECT_EQ(gRan, ran({"11.1", "11.2"}));
}

TEST_F(Manu, VerboseAndTimeControlsShowTheStepsOfEachTest) {
    // Verbose output is verbosity 2: a step one level into the test shows, timed with the time
    // control.
    static auto withStep = [](int, char **) -> diagResult {
        diagResult rv = DONE;
        // gLevel is global, so the step has to lower it again before returning, or every later
        // step would count as nested one level deeper.
        ++gLevel;
        BOOLSTEP(rv, "inner step", true);
        --gLevel;
        return rv;
    };
    // The items and the menu are locals because the handler is; they have to outlive all three
    // runs below, which reach them through the root.
    diagMenuItem items[] = {test("s", "Step Test", withStep, 50, 1), endItem()};
    const diagMenu menu = {"Steps", items};
    manuRootSet(&menu);
    manuRun("50.1");
    EXPECT_EQ(out().find("inner step"), std::string::npos);
    term().clearOutput();
    manuVerb = 1;
    manuRun("50.1");
    EXPECT_NE(out().find("#inner step"), std::string::npos) << out();
    EXPECT_EQ(out().find("Delta Secs"), std::string::npos);
    term().clearOutput();
    // manuVerb is still 1 here. The three runs add one control at a time: none, verbose, then
    // verbose with time.
    manuTime = 1;
    manuRun("50.1");
    EXPECT_NE(out().find("Delta Secs"), std::string::npos) << out();
}

TEST_F(Manu, LoopAndHaltEndAtTheFailureWithItsCounts) {
    manuLoop = manuHalt = 1;
    // 9.2 fails on its third run, so the loop makes three passes of two tests, six runs in all,
    // before the halt ends it.
    gPlan["9.2"] = {PASSED, PASSED, FAILED};
    EXPECT_EQ(manuRun("9"), PASSED);
    EXPECT_EQ(gRan, ran({"9.1", "9.2", "9.1", "9.2", "9.1", "9.2"}));
    std::vector<std::string> lines = screen(out());
    ASSERT_GE(lines.size(), 2u);
    // The two numbers are failures and runs: 9.1 failed 0 times in 3, 9.2 once in 3.
    EXPECT_EQ(lines[lines.size() - 2], countLine("TEST 9.1 Bus Test", "PASSED ", 0, 3));
    EXPECT_EQ(lines.back(), countLine("TEST 9.2 Toggle Test", "FAILED ", 1, 3));
    // The question belongs to a key press; a loop ended by the halt doesn't ask.
    EXPECT_EQ(out().find("Continue Loop"), std::string::npos);
}

TEST_F(Manu, LoopShowsTheCountsAtEachKey) {
    manuLoop = 1;
    // Without manuHalt the failure in the second pass is only counted; the loop ends because of
    // the typed "n".
    gPlan["9.2"] = {PASSED, FAILED};
    gPressDuring = "9.1";  // every pass: the key is seen once the pass ends
    // The answers are used up in order: "y" lets the second pass run, "n" ends the loop after it.
    term().typeAfter("Continue Loop (y/n) ? [y] ", "y");
    term().typeAfter("Continue Loop (y/n) ? [y] ", "n");
    manuRun("9");
    EXPECT_EQ(gRan.size(), 4u) << "two passes of two tests";
    const std::string counts1 = countLine("TEST 9.1 Bus Test", "PASSED ", 0, 1) + "\n" +
                                countLine("TEST 9.2 Toggle Test", "PASSED ", 0, 1) + "\n";
    const std::string counts2 = countLine("TEST 9.1 Bus Test", "PASSED ", 0, 2) + "\n" +
                                countLine("TEST 9.2 Toggle Test", "FAILED ", 1, 2) + "\n";
    // After the second key the counts appear twice, once before the question and once more as the
    // final result when the loop is given up. The line printed on going on differs from the first
    // one: it says "Loop", not "Test Loop".
    EXPECT_EQ(out(), "\nTest Loop is running. Enter ANY KEY to STOP ...\n" + counts1 +
                         "Continue Loop (y/n) ? [y] \n"
                         "\nLoop is running. Enter ANY KEY to STOP ...\n" +
                         counts2 + "Continue Loop (y/n) ? [y] \n" + counts2);
}

TEST_F(Manu, ControlsEnableDisableAndShow) {
    struct Control {
        diagResult (*command)(int, char **);
        uint8_t *flag;
        const char *name;
    };
    const Control controls[] = {{diagManu_loop, &manuLoop, "loop"},
                                {diagManu_halt, &manuHalt, "halt"},
                                {diagManu_verb, &manuVerb, "verb"},
                                {diagManu_fail, &manuFail, "fail"},
                                {diagManu_time, &manuTime, "time"}};
    for (const auto &c : controls) {
        term().clearOutput();
        // Word 0 stands where the command's name would be and isn't looked at here; "e" is the
        // answer that enables the control.
        Words on("x e");
        EXPECT_EQ(c.command(on.count(), on.argv()), PASSED);
        EXPECT_EQ(*c.flag, 1) << c.name;
        EXPECT_EQ(out(), std::string("   ") + c.name + " is currently Enabled\n");
    }
    term().clearOutput();
    // The loop above left all five controls on. Clearing one of them makes the display show both
    // states.
    manuHalt = 0;
    EXPECT_EQ(diagManu_cur(1, Words("cur").argv()), PASSED);
    EXPECT_EQ(out(),
              "   verb -     Verbose Output is currently Enabled\n"
              "   fail - Verbose on Failure is currently Enabled\n"
              "   halt -    Halt on Failure is currently Disabled\n"
              "   loop -         Loop Tests is currently Enabled\n"
              "   time -  Show Elapsed Time is currently Enabled\n");

    // Asked without a word, the answer is typed.
    term().clearOutput();
    // The loop control is on at this point, so the prompt offers "d" to disable it, or a bare
    // return.
    term().typeAfter("enter [d|<cr>]: ", "d\n");
    EXPECT_EQ(diagManu_loop(1, Words("loop").argv()), PASSED);
    EXPECT_EQ(manuLoop, 0);
}

TEST_F(Manu, LoopResultListsTheSelectionWithItsCounts) {
    gPlan["11.1"] = {FAILED};
    // The failure of 11.1 in the first pass ends the run before 12.1 has its turn.
    manuLoop = manuHalt = 1;
    manuRun("11.1 12.1");
    term().clearOutput();
    // The selection and its counts outlast the run, so the result can be shown again afterwards.
    manuLoopResult();
    // The halt came before 12.1 ran: a test without runs shows no counts.
    EXPECT_EQ(out(), countLine("TEST 11.1 MAC Loopback", "FAILED ", 1, 1) + "\n" +
                         topLine("TEST 12.1 Mgmt MAC Loopback", "PASSED ") + "\n");
}

}  // namespace
