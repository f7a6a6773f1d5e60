// The test runner on a menu of its own: option letters into run settings, argument slots, help
// pages, utilities, test result lines, loops with their counters and counts, halting, the step
// pattern with single-stepping, key skips and verbosity, timing lines, and the global commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/core/cli.h"
#include "diag/core/diag.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "host/os/clib.h"
#include "runner_console.h"
#include "test/support/menu_call.h"

namespace {

using runnertest::ConsoleTest;
using runnertest::countLine;
using runnertest::topLine;

// ---- the test-only menu: handlers return results a test chooses

std::vector<diagResult> gResults;  // returned in turn, again from the start
// Counts calls of chosen() and steps(). Both raise it before using it, so the first call sees 1. A
// test that starts a second run sets it back to 0 itself.
int gCalls = 0;
// Stays -1 until chosen() runs, a value no real argument count can have.
int gSeenArgc = -1;
std::vector<std::string> gSeenArgs;
std::string gPressOnCall;  // pressed while the handler runs, on call number gPressCall
// 0 matches no call, because gCalls is at least 1 when chosen() compares the two.
int gPressCall = 0;

// Stands in for a real test or utility: records its words, may press a key, then gives the next
// result of gResults. With {PASSED, FAILED, SKIPPED}, call 4 takes index 3 % 3 = 0 and gives
// PASSED again.
diagResult chosen(int argc, char **argv) {
    gSeenArgc = argc;
    // Copies the words into strings, so that a test can compare them after the command has ended
    // and whatever argv pointed at has been reused.
    gSeenArgs.assign(argv, argv + argc);
    ++gCalls;
    runnertest::runawayGuard(gCalls);
    if (gPressCall == gCalls) runnertest::terminal().press(gPressOnCall);
    // An empty list means PASSED; it also keeps the modulo below from dividing by zero.
    if (gResults.empty()) return PASSED;
    return gResults[static_cast<size_t>(gCalls - 1) % gResults.size()];
}

// A named function, because the check prints its own expression: the tests look for
// "BOOLTEST(isEven(4))" in the output.
bool isEven(int v) {
    return v % 2 == 0;
}
// Gives BOOLSTEP a diagResult instead of a bool, which is how a step reports "skip" and not just
// pass or fail.
diagResult skipped() {
    return SKIPPED;
}

// Three checks at the next level: a passing one, a failing one and one that returns SKIPPED.
diagResult steps(int, char **) {
    // Counted here too, so that a looped step test can tell how many passes ran and the runaway
    // guard can end a loop that does not stop.
    ++gCalls;
    runnertest::runawayGuard(gCalls);
    // DONE is the starting value the fold replaces with the first real result. Pass, fail, skip
    // then leaves FAILED, as the later SKIPPED does not displace it.
    diagResult rv = DONE;
    // The runner enters at level 1 outside manufacturing mode, so these checks are at level 2 and
    // stay hidden at the default verbosity of 1. The level must be lowered again before returning,
    // since the result line is printed at the caller's level.
    ++gLevel;
    BOOLTEST(rv, isEven(4));
    BOOLTEST(rv, isEven(3));
    BOOLSTEP(rv, "named step", skipped());
    --gLevel;
    return rv;
}

// Steps at levels 2, 3 and 4.
diagResult nested(int, char **) {
    diagResult rv = DONE;
    ++gLevel;
    BOOLSTEP(rv, "level two", true);
    ++gLevel;
    BOOLSTEP(rv, "level three", true);
    ++gLevel;
    BOOLSTEP(rv, "level four", true);
    // Undoes the three increments above in one go; the count here must match them if a level is
    // added.
    gLevel -= 3;
    return rv;
}

// The row with the null keyword ends the table: item() walks until it meets it, so new rows go
// above it. The null help texts make the help page depend on what run() is given.
diagMenuItem testItems[] = {
    {"pass", "Chosen Result Test", nullptr, chosen, DIAG_KIND_TEST, DIAG_NO_TEST, DIAG_NO_TEST,
     DIAG_NO_POST, 0},
    {"util", "Chosen Result Utility", nullptr, chosen, DIAG_KIND_UTIL, DIAG_NO_TEST, DIAG_NO_TEST,
     DIAG_NO_POST, 0},
    {"help", "Help Only", nullptr, chosen, DIAG_KIND_HELP, DIAG_NO_TEST, DIAG_NO_TEST, DIAG_NO_POST,
     0},
    {"steps", "Step Test", nullptr, steps, DIAG_KIND_TEST, DIAG_NO_TEST, DIAG_NO_TEST, DIAG_NO_POST,
     0},
    {"nested", "Nested Steps", nullptr, nested, DIAG_KIND_TEST, DIAG_NO_TEST, DIAG_NO_TEST,
     DIAG_NO_POST, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// An unknown keyword fails the test but still yields the first row, so the caller has a valid
// reference to go on with.
const diagMenuItem &item(const char *keyword) {
    for (const diagMenuItem *it = testItems; it->keyword; ++it)
        if (std::strcmp(it->keyword, keyword) == 0) return *it;
    // ADD_FAILURE and not a fatal assertion, because those return without a value and so work only
    // in void functions.
    ADD_FAILURE() << "no item " << keyword;
    return testItems[0];
}

// Adds the menu's recorded state to the console fixture, so that a test starts with no calls, no
// words seen and no chosen results.
class Runner : public ConsoleTest {
  protected:
    // The base goes first, as it attaches the terminal and clears the run settings. gPressOnCall
    // needs no reset: with gPressCall at 0 it is not read.
    void SetUp() override {
        ConsoleTest::SetUp();
        gResults.clear();
        gCalls = 0;
        gSeenArgc = -1;
        gSeenArgs.clear();
        gPressCall = 0;
    }

    // Runs a command line as the command line would: the item's kind, handler and help text.
    diagResult run(const std::string &line, const char *help = nullptr) {
        // Must live until diagExec returns, because argv points into the strings it holds.
        Words w(line);
        const diagMenuItem &it = item(w.text[0].c_str());
        return diagExec(it.type, it.handler, w.count(), w.argv(), it.help, help);
    }
};

// ---- options and argument slots

struct Settings {
    // Two 4-byte fields and eight single bytes make 16 bytes with no padding. The comparison below
    // works on raw memory, so a field that brings in padding would make equal settings compare as
    // different.
    int32_t verb, step;
    uint8_t loop, halt, vonf, time, dots, dbug, dbugx, help;
};

Settings current() {
    // The values are matched to the fields by position, so this order has to follow the
    // declaration above.
    return {gVerb, gStep, gLoop, gHalt, gVonF, gTime, gDots, gDbug, gDBUG, gHelp};
}

bool operator==(const Settings &a, const Settings &b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Lets a failed comparison print the settings by name. The casts to int matter because a uint8_t
// is streamed as a character, and 0 or 1 would come out unreadable.
std::ostream &operator<<(std::ostream &os, const Settings &s) {
    return os << "verb " << s.verb << " step " << s.step << " loop " << int(s.loop) << " halt "
              << int(s.halt) << " vonf " << int(s.vonf) << " time " << int(s.time) << " dots "
              << int(s.dots) << " dbug " << int(s.dbug) << " DBUG " << int(s.dbugx) << " help "
              << int(s.help);
}

TEST_F(Runner, OptionLettersSetTheRunSettings) {
    struct Case {
        const char *line;
        Settings want;
    };
    // Verbosity 1 and everything else off: what a command line without options gives.
    const Settings base = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Takes a copy of the base and changes it, so that a row names only the settings which differ
    // from a plain command.
    auto with = [&](auto change) {
        Settings s = base;
        change(s);
        return s;
    };
    // Stepping is settled after the whole line has been read: in "-s -1" the later 1 does not
    // bring the verbosity below 2, and in "-V -s" the step level rises to 16. Letters count in any
    // word that starts with '-', wherever it stands.
    const std::vector<Case> cases = {
        {"cmd", base},
        {"cmd -0", with([](Settings &s) { s.verb = 0; })},
        {"cmd -6", with([](Settings &s) { s.verb = 6; })},
        {"cmd -7", base},  // not a verbosity digit
        {"cmd -q", with([](Settings &s) { s.verb = 0; })},
        {"cmd -Q", with([](Settings &s) { s.verb = 0; })},
        {"cmd -v", with([](Settings &s) { s.verb = 2; })},
        {"cmd -V", with([](Settings &s) { s.verb = 16; })},
        {"cmd -3v", with([](Settings &s) { s.verb = 2; })},  // letters act in order
        {"cmd -v3", with([](Settings &s) { s.verb = 3; })},
        // Single-stepping raises the verbosity to its level, or takes a higher verbosity.
        {"cmd -s", with([](Settings &s) { s.verb = 2, s.step = 2; })},
        {"cmd -S", with([](Settings &s) { s.verb = 3, s.step = 3; })},
        {"cmd -3s", with([](Settings &s) { s.verb = 3, s.step = 3; })},
        {"cmd -s -1", with([](Settings &s) { s.verb = 2, s.step = 2; })},
        {"cmd -V -s", with([](Settings &s) { s.verb = 16, s.step = 16; })},
        {"cmd -lL", with([](Settings &s) { s.loop = 1; })},
        {"cmd -H", with([](Settings &s) { s.halt = 1; })},
        {"cmd -lhftp", with([](Settings &s) { s.loop = s.halt = s.vonf = s.time = s.dots = 1; })},
        {"cmd -F -T -P", with([](Settings &s) { s.vonf = s.time = s.dots = 1; })},
        {"cmd -d", with([](Settings &s) { s.dbug = 1; })},
        {"cmd -D", with([](Settings &s) { s.dbug = s.dbugx = 1; })},
        {"cmd -?", with([](Settings &s) { s.help = 1; })},
        {"cmd -xyz! -", base},  // other letters mean nothing
        {"cmd a -l b -h c", with([](Settings &s) { s.loop = s.halt = 1; })},
    };
    // Nothing is cleared between the rows, so diagOptSet has to start from the base settings
    // itself: "-7" comes right after "-6" and must show verbosity 1, not 6.
    for (const auto &c : cases) {
        Words w(c.line);
        diagOptSet(w.count(), w.argv());
        EXPECT_EQ(current(), c.want) << c.line;
        EXPECT_EQ(gLevel, 1) << c.line;
    }
    gManuMode = 1;
    Words w("cmd -v");
    diagOptSet(w.count(), w.argv());
    EXPECT_EQ(gLevel, 0) << "manufacturing mode starts at level 0";
}

TEST_F(Runner, ClearResetsEveryRunSetting) {
    // Together these options move every field of Settings off its base value (D sets both debug
    // flags, S the step level), so a setting the clear forgets shows up.
    Words w("cmd -VlhftpD? -S");
    diagOptSet(w.count(), w.argv());
    gNoneMode = 1;
    diagHalt = diagStop = 1;
    thisTest.result = FAILED;
    diagClear();
    EXPECT_EQ(current(), (Settings{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(gNoneMode, 0);
    // Clearing leaves level 0, unlike parsing a command line, which leaves 1 outside manufacturing
    // mode.
    EXPECT_EQ(gLevel, 0);
    EXPECT_EQ(diagHalt, 0);
    EXPECT_EQ(diagStop, 0);
    EXPECT_EQ(thisTest.result, DONE);
}

TEST_F(Runner, SlotsTakeTheFirst24NonOptionWords) {
    std::string line = "pass";
    std::vector<std::string> want = {"pass"};
    for (int i = 1; i < 30; ++i) {
        line += " w" + std::to_string(i);
        want.push_back("w" + std::to_string(i));
        // Adds "-l" after words 5, 10, 15, 20 and 25. If option words took up slots, the words
        // behind them would be shifted and the comparison would fail.
        if (i % 5 == 0) line += " -l";  // option words anywhere are removed
    }
    // 30 words were built, keyword included; the ones beyond the last slot are dropped without an
    // error.
    want.resize(DIAG_ARG_SLOTS);
    Words w(line);
    diagOptParse(w.count(), w.argv());
    ASSERT_EQ(thisTest.argc, DIAG_ARG_SLOTS);
    for (int i = 0; i < DIAG_ARG_SLOTS; ++i) EXPECT_EQ(diagArgs[i], want[i]) << i;
    EXPECT_EQ(gLoop, 1);

    // A long word is cut to its slot.
    std::string longWord(300, 'x');
    Words l("cmd " + longWord);
    diagOptParse(l.count(), l.argv());
    ASSERT_EQ(thisTest.argc, 2);
    // One character less than the slot length, as the last byte holds the terminating zero.
    EXPECT_EQ(std::string(diagArgs[1]), std::string(DIAG_ARG_LEN - 1, 'x'));

    // The slots themselves can be parsed again, as when a handler hands its words on.
    Words s("cmd -v one -l two three");
    diagOptParse(s.count(), s.argv());
    // Source and destination are the same slots here. The options are already gone, so the four
    // words must come through unchanged.
    diagOptParse(thisTest.argc, diagArgs);
    ASSERT_EQ(thisTest.argc, 4);
    EXPECT_STREQ(diagArgs[0], "cmd");
    EXPECT_STREQ(diagArgs[3], "three");
    // Turns slot 1 into an option in place. The next parse removes it and moves "two" from slot 2
    // to 1 and "three" from 3 to 2, reading the slots it is writing.
    std::strcpy(diagArgs[1], "-h");
    diagOptParse(thisTest.argc, diagArgs);
    ASSERT_EQ(thisTest.argc, 3);
    EXPECT_STREQ(diagArgs[1], "two");
    EXPECT_STREQ(diagArgs[2], "three");
}

// ---- help pages and utilities

TEST_F(Runner, HelpOptionShowsTheHelpPageAndRunsNothing) {
    EXPECT_EQ(run("pass -?", "Runs a chosen result."), DONE);
    // No help text is passed here, neither by the row nor by the caller, so the page falls back to
    // its apology.
    EXPECT_EQ(run("util x -?"), DONE);
    // An item of the help kind shows its page without being asked by an option.
    EXPECT_EQ(run("help"), DONE);
    EXPECT_EQ(gCalls, 0);
    EXPECT_EQ(out(),
              "\nChosen Result Test\n\nRuns a chosen result.\n"
              "\nChosen Result Utility\n\nSorry, No Diagnostics Help Available.\n"
              "\nHelp Only\n\nSorry, No Diagnostics Help Available.\n");
}

TEST_F(Runner, UtilityRunsWithItsSlotsAndPrintsNothing) {
    // The utility's own result is dropped: the handler says FAILED and the command still gives
    // DONE.
    gResults = {FAILED};
    EXPECT_EQ(run("util -v a b"), DONE);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gSeenArgs, (std::vector<std::string>{"util", "a", "b"}));
    EXPECT_EQ(out(), "");
    // The -v raised it to 2 while the handler ran.
    EXPECT_EQ(gVerb, 1) << "the settings end with the command";
}

// ---- tests without a loop

TEST_F(Runner, TestResultLineOverwritesItsStartedLine) {
    const std::string title = "Chosen Result Test";
    const struct {
        diagResult result;
        const char *word;
    } cases[] = {{PASSED, "PASSED "}, {FAILED, "FAILED "}, {SKIPPED, "SKIPPED"}, {DONE, "DONE   "}};
    for (const auto &c : cases) {
        term().clearOutput();
        gResults = {c.result};
        gCalls = 0;
        EXPECT_EQ(run("pass"), DONE) << "only a loop returns its result";
        // The result words are padded to seven characters, the width of STARTED, so that after the
        // carriage return they cover the old word completely.
        EXPECT_EQ(out(), topLine(title, "STARTED") + "\r" + topLine(title, c.word) + "\n");
    }
}

TEST_F(Runner, KeyDuringATestMakesItStopped) {
    // The handler itself passes; the key pressed during its call is what turns the reported result
    // into STOPPED.
    gResults = {PASSED};
    gPressCall = 1;
    gPressOnCall = "x";
    run("pass");
    EXPECT_EQ(runnertest::ConsoleTest::screen(out()).back(),
              topLine("Chosen Result Test", "STOPPED"));
    // A key left behind would answer the next question or stop the next test.
    EXPECT_EQ(term().pendingCount(), 0) << "the key is taken";
}

// ---- loops

TEST_F(Runner, LoopFoldsCountsAndStopsOnAKey) {
    gResults = {PASSED, FAILED, SKIPPED};
    // The key is released by the third counter, so the loop ends after three passes. The second
    // cue is searched for behind the first one, which puts the "n" after the question.
    term().typeAfter("000003\r", "k");
    term().typeAfter("Continue Loop (y/n) ? [y] ", "n");
    EXPECT_EQ(run("pass -l"), FAILED);
    EXPECT_EQ(gCalls, 3);
    const std::string title = "Chosen Result Test";
    // One failure in three passes: the skipped pass counts in the total but not as a failure.
    // FAILED also outlasts the SKIPPED that follows it.
    const std::string counts = countLine(title, "FAILED ", 1, 3);
    EXPECT_EQ(out(),
              "\nTest Loop is running. Enter ANY KEY to STOP ...\n"
              "000001\r000002\r000003\r"
              "\r" +
                  counts +
                  "\n"
                  "Continue Loop (y/n) ? [y] \n"
                  "\r" +
                  counts + "\n");
}

TEST_F(Runner, LoopGoesOnAfterYes) {
    // Passes alternate, so the even ones fail: 1 of 2 at the first stop, 2 of 5 at the second, 3
    // of 6 at the third. Answering yes keeps the counts and the result pattern running instead of
    // starting them over.
    gResults = {PASSED, FAILED};
    term().typeAfter("000002\r", " ");
    term().typeAfter("? [y] ", "y");
    term().typeAfter("000005\r", " ");
    term().typeAfter("? [y] ", "\n");  // a line end takes the default, yes
    term().typeAfter("000006\r", " ");
    term().typeAfter("? [y] ", "N");
    run("pass -l");
    EXPECT_EQ(gCalls, 6);
    auto lines = screen(out());
    const std::string title = "Chosen Result Test";
    // The counters are missing because each ends in a carriage return and gets overwritten. The
    // banner says "Test Loop" at the start and plain "Loop" after a yes, and the final count line
    // is printed again after the no.
    std::vector<std::string> want = {
        "",
        "Test Loop is running. Enter ANY KEY to STOP ...",
        countLine(title, "FAILED ", 1, 2),
        "Continue Loop (y/n) ? [y] ",
        "",
        "Loop is running. Enter ANY KEY to STOP ...",
        countLine(title, "FAILED ", 2, 5),
        "Continue Loop (y/n) ? [y] ",
        "",
        "Loop is running. Enter ANY KEY to STOP ...",
        countLine(title, "FAILED ", 3, 6),
        "Continue Loop (y/n) ? [y] ",
        countLine(title, "FAILED ", 3, 6),
    };
    EXPECT_EQ(lines, want);
}

TEST_F(Runner, LoopCounterLinesEndWithLineFeedsWhenVerboseOrTimed) {
    gResults = {PASSED};
    // At verbosity 2 the counter ends in a line feed, so the cue has to as well; with "\r" it
    // would not match.
    term().typeAfter("000002\n", "k");
    term().typeAfter("? [y] ", "n");
    EXPECT_EQ(run("pass -l2"), PASSED);
    EXPECT_NE(out().find("000001\n000002\n\r"), std::string::npos) << out();
}

TEST_F(Runner, LoopWithHaltStopsAfterTheFirstFailedPass) {
    // No keys are scripted, so halting has to end the loop by itself. The fourth result would be
    // reached only if the loop went on past the failure.
    gResults = {PASSED, PASSED, FAILED, PASSED};
    EXPECT_EQ(run("pass -lh"), FAILED);
    EXPECT_EQ(gCalls, 3);
    EXPECT_EQ(screen(out()).back(), countLine("Chosen Result Test", "FAILED ", 1, 3));
    EXPECT_EQ(out().find("Continue Loop"), std::string::npos);

    // Without halting a failure goes on until the key.
    term().reset();
    // Starts the results from the first one again, so the failure falls on pass 3 and two passing
    // ones follow before the key.
    gCalls = 0;
    term().typeAfter("000005\r", "k");
    term().typeAfter("? [y] ", "n");
    EXPECT_EQ(run("pass -l"), FAILED);
    EXPECT_EQ(gCalls, 5);
}

TEST_F(Runner, LoopPassesTheSlotsEveryPass) {
    gResults = {PASSED};
    term().typeAfter("000002\r", "k");
    term().typeAfter("? [y] ", "n");
    run("pass -l port 3");
    // Each call overwrites the recorded words, so this is what the last pass saw: a pass that
    // changed or used up the slots would show here. The "-l" is no longer among them.
    EXPECT_EQ(gSeenArgs, (std::vector<std::string>{"pass", "port", "3"}));
}

// ---- folding

TEST(RunnerFold, FirstFailedWinsElseTheLastRealResult) {
    struct Case {
        std::vector<diagResult> results;
        diagResult want;
    };
    // FAILED stays once reached. Otherwise a later PASSED or STOPPED replaces what was there,
    // while SKIPPED and DONE leave a PASSED alone: PASSED, SKIPPED, DONE gives PASSED, but
    // STOPPED, PASSED gives PASSED too.
    const std::vector<Case> cases = {
        {{}, DONE},
        {{SKIPPED}, SKIPPED},
        {{DONE, DONE}, DONE},
        {{PASSED, SKIPPED, DONE}, PASSED},
        {{SKIPPED, PASSED}, PASSED},
        {{PASSED, STOPPED}, STOPPED},
        {{STOPPED, PASSED}, PASSED},
        {{PASSED, FAILED, PASSED, SKIPPED}, FAILED},
        {{FAILED, STOPPED}, FAILED},
        {{STARTED}, STARTED},
    };
    for (const auto &c : cases) {
        diagResult overall = DONE;
        for (diagResult r : c.results) diagFold(&overall, r);
        EXPECT_EQ(overall, c.want) << ::testing::PrintToString(c.results);
    }
}

TEST(RunnerFold, BecomingFailedHaltsOnlyWithHalt) {
    // These tests do not use the console fixture, so the shared halt flags are cleared here before
    // and again at the end.
    diagClear();
    diagResult overall = PASSED;
    diagFold(&overall, FAILED);
    EXPECT_EQ(diagHalt, 0);
    gHalt = 1;
    // Back to PASSED, so that the second fold again changes the result to FAILED, now with halting
    // on.
    overall = PASSED;
    diagFold(&overall, FAILED);
    EXPECT_EQ(diagHalt, 1);
    diagClear();
}

// ---- steps

TEST_F(Runner, StepsReportFoldAndKeepTheirResult) {
    run("steps -v");
    const std::string out1 = out();
    auto lines = screen(out1);
    const std::string title = "Step Test";
    // Builds a level 2 step line. The '#' takes one column, so the padding counts from 69 where
    // topLine counts from 70, and the result words line up in one column. The name may have at
    // most 69 characters, or the unsigned subtraction wraps.
    auto step = [](const std::string &name, const char *word) {
        return "#" + name + " " + std::string(static_cast<size_t>(69 - name.size()), ' ') + " " +
               word;
    };
    // The STARTED line survives here because the step lines come between it and the result, so
    // there is nothing left open to overwrite.
    std::vector<std::string> want = {
        topLine(title, "STARTED"),
        step("BOOLTEST(isEven(4))", "pass   "),
        step("BOOLTEST(isEven(3))", "fail   "),
        step("named step", "skip   "),
        topLine(title, "FAILED "),
    };
    EXPECT_EQ(lines, want);
    // Each STARTED step line is left open and overwritten by its result.
    EXPECT_NE(out1.find(step("BOOLTEST(isEven(4))", "start  ") + "\r"), std::string::npos);
}

TEST_F(Runner, StepsAreHiddenBelowTheirVerbosity) {
    run("steps");
    // Hidden steps still run and fold: nothing of them is shown, yet the test ends FAILED.
    EXPECT_EQ(screen(out()), std::vector<std::string>{topLine("Step Test", "FAILED ")});

    // Verbose on failure shows the failing step only.
    term().clearOutput();
    run("steps -f");
    auto lines = screen(out());
    // The started test line, the failing step and the result.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 20), "#BOOLTEST(isEven(3))");
    EXPECT_EQ(lines[2], topLine("Step Test", "FAILED "));
}

TEST_F(Runner, KeyStopsTheRemainingSteps) {
    gResults.clear();
    term().typeAfter("#BOOLTEST(isEven(4))", "k");  // pressed while the first step starts
    run("steps -v");
    auto lines = screen(out());
    ASSERT_EQ(lines.size(), 5u);
    // The first step is skipped as well, since the key is there by the time its start line is out
    // and is seen before the check counts.
    for (int i = 1; i <= 3; ++i) EXPECT_NE(lines[i].find(" skip   "), std::string::npos) << i;
    EXPECT_EQ(lines[4], topLine("Step Test", "STOPPED"));
}

TEST_F(Runner, KeyDoesNotSkipStepsOfALoop) {
    // In a loop the key ends the loop instead: the steps of the pass still run.
    term().typeAfter("000001\r", "k");
    term().typeAfter("? [y] ", "n");
    run("steps -l");
    EXPECT_EQ(gCalls, 1);
    // One pass with one failure: the failing step was evaluated although a key was waiting.
    EXPECT_EQ(screen(out()).back(), countLine("Step Test", "FAILED ", 1, 1));
}

TEST_F(Runner, SingleStepWaitsForAKeyUpToItsLevel) {
    const std::string wait = "\nEnter Any Key To Continue ...\n";
    // Option s: the steps at level 2 wait, the deeper ones do not (and are hidden).
    term().typeAfter(wait, " ");
    // Option s gives verbosity 2 and step level 2, so of the three steps only "level two" is shown
    // and waits.
    run("nested -s");
    std::string o = out();
    // An empty script proves that the prompt came up once; the next check proves that it did not
    // come a second time.
    EXPECT_EQ(term().untyped(), 0u);
    EXPECT_EQ(o.find(wait, o.find(wait) + 1), std::string::npos) << o;
    EXPECT_NE(o.find("#level two"), std::string::npos);
    EXPECT_EQ(o.find("level three"), std::string::npos);

    // Options 3 and s: every step up to level 3 waits.
    term().reset();
    // Two equal cues need two prompts, because the search for the second begins behind the match
    // of the first.
    for (int i = 0; i < 2; ++i) term().typeAfter(wait, " ");
    run("nested -3s");
    o = out();
    EXPECT_EQ(term().untyped(), 0u);
    size_t waits = 0;
    for (size_t at = o.find(wait); at != std::string::npos; at = o.find(wait, at + 1)) ++waits;
    EXPECT_EQ(waits, 2u) << o;
    // A level 3 line has a space between the '#' and the name, which a level 2 line does not.
    EXPECT_NE(o.find("# level three"), std::string::npos);
    EXPECT_EQ(o.find("level four"), std::string::npos);
}

TEST_F(Runner, DotModeShowsADotPerStep) {
    // Three lines are shown at verbosity 3 (the test, level two, level three) and each gives two
    // dots, six in all. The step at level four is hidden and adds none.
    run("nested -3p");
    // The test line and the two steps shown, each when it starts and when it ends.
    EXPECT_EQ(out(), "......");
}

// ---- timing

class ClockSetting {
  public:
    // Moves the system's real-time clock, so that a test gets its elapsed seconds without waiting.
    // The clock stays where it was put, so a timing test sets its own start before it begins to
    // measure.
    static void set(int hour, int minute, int second, int dayOffset = 0) {
        // Zeroing also sets tm_isdst to 0, which makes mktime take the hour as standard time.
        struct tm t = {};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 0;
        t.tm_mday = 10 + dayOffset;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        timespec ts = {vx::mktime(&t), 0};
        vx::clock_settime(CLOCK_REALTIME, &ts);
    }
};

TEST_F(Runner, TimerCountsLapsAndTotalsAcrossMidnight) {
    ClockSetting::set(23, 59, 50);
    EXPECT_EQ(diagTimer(0), 0u);
    ClockSetting::set(0, 0, 10, 1);
    // From 23:59:50 to 24:00:10 is 20 seconds. Operation 3 reads the total and leaves the lap
    // alone, which is why operation 2 after it still gives 20.
    EXPECT_EQ(diagTimer(3), 20u) << "the hours past 0 count as 24 onward";
    EXPECT_EQ(diagTimer(2), 20u);
    ClockSetting::set(0, 0, 15, 1);
    // Operation 2 moved the lap to 00:00:10, so 5 seconds have passed since then, and 25 since the
    // start.
    EXPECT_EQ(diagTimer(1), 5u) << "the next lap counts from the last";
    EXPECT_EQ(diagTimer(4), 25u);

    // A clock behind the lap gives 0 and keeps the lap.
    ClockSetting::set(10, 0, 10);
    diagTimer(0);
    ClockSetting::set(10, 0, 5);
    EXPECT_EQ(diagTimer(1), 0u);
    EXPECT_EQ(diagTimer(3), 0u);
    ClockSetting::set(10, 0, 20);
    // Counted from the lap at 10:00:10. Had the step back to 10:00:05 moved the lap, this would be
    // 15.
    EXPECT_EQ(diagTimer(2), 10u);

    EXPECT_EQ(diagTimer(5), 0u);
    EXPECT_EQ(out(), "Bad Time Operation\n");
}

// Makes the test appear to take seven seconds by moving the clock from the 12:00:00 its caller
// sets.
diagResult takesSeven(int, char **) {
    ClockSetting::set(12, 0, 7);
    return PASSED;
}

TEST_F(Runner, TimedTestPrintsTheTotal) {
    ClockSetting::set(12, 0, 0);
    Words w("seven -t");
    // Calls diagExec directly, as this handler has no row in the menu.
    diagExec(DIAG_KIND_TEST, takesSeven, w.count(), w.argv(), "Seven", nullptr);
    EXPECT_EQ(screen(out()), (std::vector<std::string>{
                                 topLine("Seven", "STARTED"),
                                 "#### Temperature : ERROR  ERROR #################### Total Secs "
                                 ":   7 #####",
                                 topLine("Seven", "PASSED "),
                             }));
}

TEST_F(Runner, TimedStepsPrintLapsAndDeltas) {
    ClockSetting::set(12, 0, 0);
    run("nested -2t");
    const std::string lap(77, '-');
    const std::string delta =
        "---- Temperature : ERROR  ERROR -------------------- Delta Secs :   0 -----";
    auto lines = screen(out());
    // The started line, the lap line, the step, its delta, the total and the result. The steps at
    // levels three and four are hidden at verbosity 2 and print no timing lines either.
    ASSERT_EQ(lines.size(), 6u) << out();
    EXPECT_EQ(lines[0], topLine("Nested Steps", "STARTED"));
    EXPECT_EQ(lines[1], lap);
    EXPECT_EQ(lines[2].substr(0, 11), "#level two ");
    EXPECT_EQ(lines[3], delta);
    EXPECT_EQ(lines[4].substr(0, 18), "#### Temperature :");
    EXPECT_EQ(lines[5], topLine("Nested Steps", "PASSED "));
}

TEST_F(Runner, TimeLinesShowTheRunningSeconds) {
    ClockSetting::set(8, 0, 0);
    diagTime(0);
    ClockSetting::set(8, 1, 40);
    // 08:01:40 less 08:00:00 is 100 seconds. The earlier diagTime(0) sets the start and prints
    // nothing; 9 is refused.
    diagTime(3);
    diagTime(9);
    EXPECT_EQ(out(),
              "---- Temperature : ERROR  ERROR ------------------ Running Secs : 100 -----\n"
              "Bad Time Operation\n");
}

// ---- usage and the global commands

TEST_F(Runner, UsageWhenWordsAreMissingOrAskedFor) {
    struct Case {
        const char *line;
        int want;
    };
    // The 2 passed below counts the words after the command: "wait 1" has one and gets the usage,
    // "wait 1 2 3" has more than enough and does not.
    const Case cases[] = {{"wait", 1},     {"wait 1", 1},  {"wait 1 2", 0},
                          {"wait ? 2", 1}, {"wait ?x", 1}, {"wait 1 2 3", 0}};
    for (const auto &c : cases) {
        term().clearOutput();
        Words w(c.line);
        EXPECT_EQ(diagUsage(w.count(), w.argv(), 2, "<secs> <usecs>"), c.want) << c.line;
        EXPECT_EQ(out(), c.want ? "Usage : wait <secs> <usecs>\n" : "") << c.line;
    }
}

// The usage rule of a command row, around the call of its handler: too few words, a first word
// that starts with '?', or a handler that asks for its usage print the row's usage and give DONE
// (FAILED when the row says so) without the handler's own result; other words reach the handler.
TEST_F(Runner, RowUsageRuleAroundTheHandler) {
    // "fewest" leaves out the keyword, "calls" says whether the handler was reached, and
    // "handlerSays" is what it returns if it was.
    struct Case {
        const char *line;
        const char *usage;
        int fewest;
        uint32_t flags;
        diagResult handlerSays;
        int calls;
        diagResult want;
        bool printed;
    };
    // A handler that returns DIAG_USAGE has been called once and still ends like a line with too
    // few words. "x?" is an ordinary word, as the '?' is not its first character.
    const Case cases[] = {
        {"pass a", "<a> <b>", 2, 0, PASSED, 0, DONE, true},
        {"pass", "<a> <b>", 2, 0, PASSED, 0, DONE, true},
        {"pass a b", "<a> <b>", 2, 0, FAILED, 1, FAILED, false},
        {"pass a b c d", "<a> <b>", 2, 0, PASSED, 1, PASSED, false},
        {"pass ?", "[<a>]", 0, 0, PASSED, 0, DONE, true},
        {"pass ?x 2", "<a> <b>", 2, 0, PASSED, 0, DONE, true},
        {"pass x? 2", "<a> <b>", 2, 0, PASSED, 1, PASSED, false},
        {"pass x", "<a>", 1, 0, DIAG_USAGE, 1, DONE, true},
        {"pass", "<a>", 1, CMD_USAGE_FAILS, PASSED, 0, FAILED, true},
        {"pass x", "<a>", 1, CMD_USAGE_FAILS, DIAG_USAGE, 1, FAILED, true},
        {"pass ?", nullptr, 0, 0, SKIPPED, 1, SKIPPED, false},  // no usage: words pass on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        term().clearOutput();
        gCalls = 0;
        gResults = {c.handlerSays};
        diagCmdRow row = {"pass", chosen, c.usage, "Chosen", CMD_TEST, c.fewest, c.flags};
        Words w(c.line);
        EXPECT_EQ(diagCmdCall(&row, w.count(), w.argv()), c.want);
        EXPECT_EQ(gCalls, c.calls);
        // The row with a null usage expects no output, so the string is not built from the null
        // pointer.
        EXPECT_EQ(out(), c.printed ? "Usage : pass " + std::string(c.usage) + "\n" : "");
    }
    diagCmdRow none = {"none", nullptr, nullptr, nullptr, CMD_ITEM, 0, 0};
    // A row without a handler has nothing to run and counts as skipped. The temporary Words lives
    // until the end of the whole expression, so argv is valid during the call.
    EXPECT_EQ(diagCmdCall(&none, 1, Words("none").argv()), SKIPPED);
}

// A test row's usage stands inside its result line, which ends DONE; option words are not words.
TEST_F(Runner, TestRowPrintsItsUsageInsideItsResultLine) {
    diagCmdRow row = {"pass", chosen, "<a>", "Chosen Result Test", CMD_TEST, 1, 0};
    // The line has one word after the keyword, but it is an option, so none is left and the row
    // needs one.
    Words w("pass -v");
    EXPECT_EQ(diagExecRow(&row, w.count(), w.argv()), DONE);
    EXPECT_EQ(gCalls, 0);
    // The started line is still open, so the usage begins with a line feed of its own, and the
    // result line then stands below it instead of overwriting.
    EXPECT_EQ(out(), topLine("Chosen Result Test", "STARTED") + "\nUsage : pass <a>\n" +
                         topLine("Chosen Result Test", "DONE   ") + "\n");
}

TEST_F(Runner, EngrTogglesEngineeringMode) {
    // The mode is kept and put back, so that the toggling below starts from a known 0 and other
    // tests find the mode as it was.
    uint8_t saved = gEngrMode;
    gEngrMode = 0;
    Words w("engr");
    EXPECT_EQ(diagVerb(w.count(), w.argv()), PASSED);
    EXPECT_EQ(gEngrMode, 1);
    EXPECT_EQ(diagVerb(w.count(), w.argv()), PASSED);
    EXPECT_EQ(gEngrMode, 0);
    EXPECT_EQ(out(),
              "Engineering Mode (Verbose) Selected\nManufacturing Mode (Non-Verbose) Selected\n");
    gEngrMode = saved;
}

TEST_F(Runner, OptsStoresAndShowsTheOptionByte) {
    gOpts = 0;
    EXPECT_EQ(diagOpts(2, Words("opts 1a5").argv()), PASSED);
    // The word is read as hexadecimal and cut to a byte: 0x1A5 keeps 0xA5, which is 1010 0101.
    EXPECT_EQ(gOpts, 0xA5);
    EXPECT_EQ(diagOpts(1, Words("opts").argv()), PASSED);
    // A bad value gives a warning and keeps the stored byte; the command still passes.
    EXPECT_EQ(diagOpts(2, Words("opts zz").argv()), PASSED);
    EXPECT_EQ(gOpts, 0xA5);
    EXPECT_EQ(out(), "Opts = 1010 0101\nOpts = 1010 0101\nWarning : Bad Value\nOpts = 1010 0101\n");
    gOpts = 0;
}

TEST_F(Runner, WaitSleepsOrRefusesBadValues) {
    // Called the way the menu calls it, since the usage rule belongs to the command row around the
    // handler.
    EXPECT_EQ(qeltest::callAsMenu(diagWait_test, 1, Words("wait").argv()), DONE);
    EXPECT_EQ(out(), "Usage : wait <secs> <usecs>\n");
    // Negative numbers, letters, digits followed by a letter and a number too large for 32 bits
    // are refused with the same warning.
    const struct {
        const char *line;
        diagResult want;
    } cases[] = {{"wait 0 1000", PASSED},
                 {"wait 0 -5", FAILED},
                 {"wait x 1", FAILED},
                 {"wait 1 2x", FAILED},
                 {"wait 99999999999 0", FAILED}};
    for (const auto &c : cases) {
        term().clearOutput();
        Words w(c.line);
        EXPECT_EQ(diagWait_test(w.count(), w.argv()), c.want) << c.line;
        EXPECT_EQ(out(), c.want == PASSED ? "" : "Warning : Bad Value\n") << c.line;
    }
    uint32_t before = tickGet();
    EXPECT_EQ(diagWait_test(3, Words("wait 0 100000").argv()), PASSED);
    // One tick less than six is accepted, because the wait may begin partway through a tick. The
    // unsigned subtraction stays right even if the tick counter wraps in between.
    EXPECT_GE(tickGet() - before, 5u) << "a tenth of a second is six ticks";
}

}  // namespace
