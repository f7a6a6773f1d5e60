// CPLD driver over the CPLD model on the bus: register routines and their messages, the field
// accessors, the watchdog routines, the "cpld" command with its range refusal and the watchdog
// debug commands.
#include <gtest/gtest.h>

#include <string>

#include "diag/board/cpld.h"
#include "diag/core/menus.h"
#include "diag/core/runner.h"
#include "host/board/cpld.h"
#include "test/diag/core/output_capture.h"
#include "test/diag/core/runner_console.h"
#include "test/support/menu_call.h"

namespace {

// One model, built on the first call and never deleted, serves all the tests here. Register values
// therefore carry over from test to test, and a test must set the registers it depends on.
board::Cpld &model() {
    static board::Cpld *cpld = [] {
        auto *c = new board::Cpld(7, board::ResetCause::watchdog);
        // A reset raised by the model ends in this empty handler.
        c->setResetHandler([](board::ResetCause, bool) {});
        return c;
    }();
    return *cpld;
}

// The model answers in the CPLD's window while a fixture holds this.
struct CpldOnBus {
    board::ScopedMapping mapping{board::Cpld::kBase, board::Cpld::kWindow, &model(), "cpld-test"};
};

class CpldDriver : public OutputCapture {
  protected:
    // As a member it is mapped before SetUp runs, so diagCPLD_init() already finds the model, and
    // it is unmapped only after TearDown.
    CpldOnBus onBus_;
    void SetUp() override {
        OutputCapture::SetUp();
        model();
        // With gDbug set, the register routines print a trace line for each access, which would
        // break the exact output comparisons.
        gDbug = 0;
        ASSERT_EQ(diagCPLD_init(), 1);
        output.clear();
    }
    void TearDown() override {
        gDbug = 0;
        OutputCapture::TearDown();
    }
};

TEST_F(CpldDriver, InitCapturesAndClearsTheResetCause) {
    // SetUp's own diagCPLD_init() has already run, so a new cause is planted straight in the model
    // and the routine is called a second time.
    model().setReg(board::Cpld::kRegResetCause, 0x06);
    ASSERT_EQ(diagCPLD_init(), 1);
    EXPECT_EQ(reset_cause, 0x06);
    EXPECT_EQ(model().reg(board::Cpld::kRegResetCause), 0);
}

TEST_F(CpldDriver, RegisterMessages) {
    model().setReg(CPLD_POST_CODE, 0xA5);
    // A null pointer makes the routine print the register; with a pointer it stores the value and
    // prints nothing. The printed address is the window's base plus the offset: 0xbdffff00 + 0x48.
    EXPECT_EQ(cpldRegisterGet(CPLD_POST_CODE, nullptr), 1);
    EXPECT_EQ(output, "CPLD @ 0xbdffff48 = 0xa5 [1010 0101]\n");
    output.clear();
    uint8_t v = 0;
    EXPECT_EQ(cpldRegisterGet(CPLD_POST_CODE, &v), 1);
    EXPECT_EQ(v, 0xA5);
    EXPECT_EQ(output, "");
    // Tracing marks a write with "<=" and a read with "=>".
    gDbug = 1;
    EXPECT_EQ(cpldRegisterSet(CPLD_POST_CODE, 0x0F), 1);
    EXPECT_EQ(cpldRegisterGet(CPLD_POST_CODE, &v), 1);
    EXPECT_EQ(output, "CPLD 0xbdffff48 <= 0x0f [0000 1111]\nCPLD 0xbdffff48 => 0x0f [0000 1111]\n");
    output.clear();
    EXPECT_EQ(cpldRegisterGet(0xFF, &v), 0);
    EXPECT_EQ(cpldRegisterSet(0x1FF, 0), 0);
    EXPECT_NE(output.find("Address out of range\n"), std::string::npos);
}

TEST_F(CpldDriver, FieldAccessors) {
    // The slot number given to the model's constructor.
    EXPECT_EQ(cpldSlotID(), 7);
    EXPECT_EQ(cpldGetSwitchBay(), 4);
    EXPECT_EQ(cpldGetActiveMM(), 1);
    EXPECT_EQ(cpldMMSelect(), 1);
    EXPECT_EQ(cpldVersion(), 1);
    EXPECT_EQ(cpldRelease(), 2);
    // Starts from zero since the model is shared. The two setters then give 0x40 | 0x20 = 0x60,
    // and the getters return the bit in its place, not 1. Clearing the first leaves 0x20.
    pldWrite(CPLD_POSTCTL, 0);
    postResetSet(1);
    postSkipSet(1);
    EXPECT_EQ(postResetGet(), 0x40);
    EXPECT_EQ(postSkipGet(), 0x20);
    EXPECT_EQ(cpldTestGet(), 0);
    postResetSet(0);
    EXPECT_EQ(pldRead(CPLD_POSTCTL), 0x20);
    postDiagSet(0xFF);
    EXPECT_EQ(postDiagGet(), 0xFF);
    // Bit 0x01 must survive the LED changes. The first argument drives 0x40 and the second 0x20,
    // so (0, 1) turns 0x41 into 0x21.
    pldWrite(CPLD_CONTROL, 0x01);
    cpldLEDSet(1, -1);
    EXPECT_EQ(pldRead(CPLD_CONTROL), 0x41);
    cpldLEDSet(0, 1);
    EXPECT_EQ(pldRead(CPLD_CONTROL), 0x21);
    postLEDSet(1, 0);  // remembered
    cpldLEDSet(0, 1);
    // Two -1 arguments bring back the remembered pair (1, 0), undoing the cpldLEDSet() in between:
    // 0x21 becomes 0x41.
    postLEDSet(-1, -1);
    EXPECT_EQ(pldRead(CPLD_CONTROL), 0x41);
    // The AND comes before the OR: 0x41 & 0xF0 = 0x40, then 0x40 | 0x02 = 0x42.
    pldAndOr(CPLD_CONTROL, 0xF0, 0x02);
    EXPECT_EQ(pldRead(CPLD_CONTROL), 0x42);
}

TEST_F(CpldDriver, WatchdogRoutinesAndCommands) {
    pldWrite(CPLD_CONTROL, 0);
    initWatchdog();
    EXPECT_EQ(feedWdog, 1);
    EXPECT_EQ(pldRead(CPLD_CONTROL) & CPLD_CTL_WDOG, CPLD_CTL_WDOG);
    // Only a lower bound, as the enabled watchdog may count before this read.
    EXPECT_GE(pldRead(CPLD_WDOG), 9);
    char kw[] = "cur";
    char *words[] = {kw};
    diagDebug_wdcurrent(1, words);
    EXPECT_NE(output.find("Watchdog is ENABLED\n"), std::string::npos);
    EXPECT_NE(output.find("Watchdog timeout: 16.00 seconds\n"), std::string::npos);
    output.clear();
    diagDebug_wdstopfeed(1, words);
    EXPECT_EQ(feedWdog, 0);
    EXPECT_EQ(output, "Watchdog feeding stopped.\n");
    output.clear();
    diagDebug_wddisable(1, words);
    EXPECT_EQ(pldRead(CPLD_CONTROL) & CPLD_CTL_WDOG, 0);
    feedWatchdog();
    diagDebug_wdcurrent(1, words);
    // The output of both commands, as nothing clears it between them. With the watchdog disabled
    // and just fed, the counter line can be compared exactly.
    EXPECT_EQ(output,
              "Watchdog DISABLED.\nWatchdog is DISABLED\nWatchdog counter: 10 [16.00 seconds]\n"
              "Watchdog timeout: 16.00 seconds\n");
}

// The command's steps poll the console for a key: it runs on a test terminal.
class CpldCommand : public runnertest::ConsoleTest {
  protected:
    CpldOnBus onBus_;
    void SetUp() override {
        runnertest::ConsoleTest::SetUp();
        model();
        ASSERT_EQ(diagCPLD_init(), 1);
        gLevel = 1;  // as the runner calls a test
    }
    void TearDown() override {
        gLevel = 0;
        runnertest::ConsoleTest::TearDown();
    }
};

// The cases run in order and depend on it: the second reads back the 3c that the first wrote.
// Offset 100000048 does not fit in 32 bits; cut to 32 bits it would be the valid offset 48, so it
// must fail instead.
TEST_F(CpldCommand, ShowsSetsAndRefusesOutsideTheWindow) {
    struct Case {
        std::vector<std::string> words;
        diagResult result;
        const char *expect;
    } cases[] = {
        {{"cpld", "48", "3c"}, PASSED, "CPLD @ 0xbdffff48 = 0x3c [0011 1100]\n"},
        {{"cpld", "48"}, PASSED, "CPLD @ 0xbdffff48 = 0x3c"},
        {{"cpld", "ff"}, FAILED, "NULL)) ....."},
        {{"cpld", "100000048"}, FAILED, "FAILED"},
        {{"cpld"}, DONE, "<offset from 0xbdffff00> [<val>] (params in hex)"},
        // A word that is no number is refused with the usage; nothing is written (offset 0 was).
        {{"cpld", "zz", "5"},
         DONE,
         "Usage : cpld <offset from 0xbdffff00> [<val>] (params in hex)\n"},
        {{"cpld", "48", "5z"}, DONE, "Usage : cpld"},
        {{"cpld", "-48", "5"}, DONE, "Usage : cpld"},
    };
    const uint8_t reg0 = model().reg(0);
    for (auto &c : cases) {
        // Each match must come from this case's command alone.
        term().clearOutput();
        std::vector<char *> argv;
        // argv points into the strings of c.words, which is why the loop takes each case by
        // non-const reference.
        for (auto &w : c.words) argv.push_back(w.data());
        EXPECT_EQ(qeltest::callAsMenu(diagCPLD_reg, int(argv.size()), argv.data()), c.result)
            << c.words.size();
        EXPECT_NE(out().find(c.expect), std::string::npos) << out();
    }
    // Still the first case's value, so neither "5z" nor "-48" led to a write of 5.
    EXPECT_EQ(model().reg(CPLD_POST_CODE), 0x3C);
    EXPECT_EQ(model().reg(0), reg0);
    // The sms command gets the same check: a bad first word must give the usage and leave the
    // control register as it was.
    const uint8_t control = model().reg(CPLD_CONTROL);
    std::vector<std::string> sms = {"sms", "zz", "5"};
    std::vector<char *> argv;
    for (auto &w : sms) argv.push_back(w.data());
    term().clearOutput();
    EXPECT_EQ(qeltest::callAsMenu(diagCPLD_sms_toggle, int(argv.size()), argv.data()), DONE);
    EXPECT_EQ(out(), "Usage : sms <val1> <val2> [q]\n");
    EXPECT_EQ(model().reg(CPLD_CONTROL), control);
}

}  // namespace
