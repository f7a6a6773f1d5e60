// The console's line input over a scripted console: the editor's key table (what the line holds
// and what the terminal shows), the size limit, history recall, the password read without echo,
// the history ring, and the yes/no, confirm, wait and enable/disable prompts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli_console.h"
#include "diag/core/cliInput.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/kernel.h"
#include "host/os/io/tty.h"
#include "test/support/test_kernel.h"

namespace {

using clitest::ConsoleTest;
using clitest::Screen;

class LineInput : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        histClear();
    }
};

struct KeyCase {
    const char *name;
    std::string keys;  // ending the line (or the read)
    std::string line;  // what uartGetS returns
    int bells;
};

// Typed on an empty history, size 64.
const std::vector<KeyCase> kKeyCases = {
    {"plain", "abc\r", "abc", 0},
    {"line feed ends too", "abc\n", "abc", 0},
    {"Ctrl-A then insert", "abc\x01X\r", "Xabc", 0},
    {"Ctrl-E rings the bell", "abc\x05\r", "abc", 1},
    {"Ctrl-B twice then insert", "abc\x02\x02Z\r", "aZbc", 0},
    {"Ctrl-B at the start stays", "a\x02\x02\x02Z\r", "Za", 0},
    {"Ctrl-D deletes under the cursor", "abc\x02\x02\x04\r", "ac", 0},
    {"Ctrl-D at the end does nothing", "abc\x04\r", "abc", 0},
    {"Ctrl-F moves right", "abc\x01\x06Z\r", "aZbc", 0},
    {"Ctrl-F at the end stays", "ab\x06\x06Z\r", "abZ", 0},
    {"backspace", "abc\b\r", "ab", 0},
    {"delete key", "abc\x7f\r", "ab", 0},
    {"backspace in the middle", "abc\x02\b\r", "ac", 0},
    {"backspace at the start", "abc\x01\b\r", "abc", 0},
    {"backspace everything and retype", "abc\b\b\b\bxy\r", "xy", 0},
    {"ESC [ D and ESC [ C", "abc\x1b[D\x1b[D\x1b[CZ\r", "abZc", 0},
    {"ESC [ D stops at the start", "ab\x1b[D\x1b[D\x1b[DZ\r", "Zab", 0},
    {"parameters are skipped", "ab\x1b[1;5DZ\r", "aZb", 0},
    {"other final byte ignored", "ab\x1b[ZQ\r", "abQ", 0},
    {"ESC backspace", "abc\x1b\x7f\r", "ab", 0},
    {"ESC plain key", "ab\x1bX\r", "abX", 0},
    {"ESC ESC [ D", "ab\x1b\x1b[DZ\r", "aZb", 0},
    {"recall keys on an empty history", "ab\x1b[A\x10\x0e\r", "ab", 0},
    {"tab rings the bell", "a\tb\r", "ab", 1},
    {"high bytes ring the bell",
     "a\x80\xfe"
     "b\r",
     "ab", 2},
    {"control bytes ring the bell",
     "\x0b\x0c\x12"
     "a\r",
     "a", 3},
};

TEST_F(LineInput, KeyTable) {
    for (const KeyCase &c : kKeyCases) {
        SCOPED_TRACE(c.name);
        con().reset(OPT_CRMOD);
        con().type(c.keys);
        char buf[64];
        std::memset(buf, 'Z', sizeof(buf));
        ASSERT_EQ(uartGetS(buf, sizeof(buf), 1), buf);
        EXPECT_EQ(std::string(buf), c.line);
        for (size_t i = c.line.size(); i < sizeof(buf); ++i) ASSERT_EQ(buf[i], 0) << i;
        // The terminal shows the line as it ends; the line end is echoed.
        Screen s(out());
        ASSERT_GE(s.lines.size(), 2u);
        EXPECT_EQ(Screen::trimmed(s.lines[0]), c.line);
        EXPECT_EQ(s.bells, c.bells);
        EXPECT_EQ(con().untyped(), 0u);
    }
}

TEST_F(LineInput, BreakEchoesAndEndsTheLine) {
    con().type("ab\x03");
    char buf[16];
    ASSERT_EQ(uartGetS(buf, sizeof(buf), 0), buf);
    EXPECT_EQ(std::string(buf), "ab");
    EXPECT_EQ(out(), "ab <break>\n");
}

TEST_F(LineInput, EndOfInputByteGivesNull) {
    con().type("ab\xff");
    char buf[16];
    EXPECT_EQ(uartGetS(buf, sizeof(buf), 1), nullptr);
}

TEST_F(LineInput, EchoOfAnInsertAndADelete) {
    con().type("abc\x01X\x04\r");
    char buf[16];
    uartGetS(buf, sizeof(buf), 0);
    EXPECT_EQ(std::string(buf), "Xbc");
    // Insert: the character and the rest, back to the cursor; delete: the rest, a blank, back.
    EXPECT_EQ(out(), "abc\b\b\bXabc\b\b\bbc \b\b\b\n");
}

TEST_F(LineInput, SizeLimitRingsTheBell) {
    // Size 16 holds 15 characters: the 16th printable one rings the bell and is not stored.
    con().type("0123456789abcdefg\r");
    char buf[17];
    std::memset(buf, 'Z', sizeof(buf));
    uartGetS(buf, 16, 0);
    EXPECT_EQ(std::string(buf), "0123456789abcde");
    EXPECT_EQ(buf[16], 'Z');
    Screen s(out());
    EXPECT_EQ(s.bells, 2);
    EXPECT_EQ(s.lines[0], "0123456789abcde");
}

TEST_F(LineInput, HistoryRecall) {
    histAdd("one");
    histAdd("two");
    histAdd("three");
    struct Case {
        std::string keys;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"\x10\r", "three"},
        {"\x10\x10\r", "two"},
        {"\x1b[A\x1b[A\r", "two"},
        {"\x1b[A\x1b[A\x1b[B\r", "three"},
        {"\x1b[B\r", ""},                     // beyond the newest nothing changes
        {"\x10\x0e\x0e\r", "three"},          // Ctrl-N stops at the newest
        {"\x10\x10\x10\x10\x10\r", "one"},    // Ctrl-P stops at the oldest
        {"xyz12345\x10\r", "three"},          // the typed text is replaced
        {"xyz12345\x01\x06\x10\r", "three"},  // also from the middle
        {"\x10\x10\x01Q\r", "Qtwo"},          // a recalled line is edited like any other
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        con().reset(OPT_CRMOD);
        con().type(c.keys);
        char buf[64];
        std::memset(buf, 'Z', sizeof(buf));
        uartGetS(buf, sizeof(buf), 1);
        EXPECT_EQ(std::string(buf), c.line);
        for (size_t i = c.line.size(); i < sizeof(buf); ++i) ASSERT_EQ(buf[i], 0) << i;
        EXPECT_EQ(Screen::trimmed(Screen(out()).lines[0]), c.line);
    }
}

TEST_F(LineInput, RecalledLineIsCutToTheSize) {
    histAdd("abcdefgh");
    con().type("\x10\r");
    char buf[8];
    std::memset(buf, 'Z', sizeof(buf));
    uartGetS(buf, 5, 1);
    EXPECT_EQ(std::string(buf), "abcd");
    EXPECT_EQ(buf[5], 'Z');
}

TEST_F(LineInput, ShellReaderHasHistoryAndReportsFailures) {
    histAdd("ps");
    con().type("\x10\r");
    char buf[32];
    EXPECT_EQ(dsw_diag_shell_getsn(buf, sizeof(buf)), buf);
    EXPECT_EQ(std::string(buf), "ps");
    con().reset(OPT_CRMOD);
    con().type("x\xff");
    EXPECT_EQ(dsw_diag_shell_getsn(buf, sizeof(buf)), buf);
    EXPECT_NE(out().find("uartGetS error\n"), std::string::npos);
}

TEST_F(LineInput, PasswordWithoutEcho) {
    struct Case {
        std::string keys;
        int max;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"secret\n", 15, "secret"},
        {"\n", 15, ""},
        {"123456789012345\n", 15, "123456789012345"},
        {"12345678901234567890\n", 15, "123456789012345"},
        {"abcdef\r", 3, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        con().reset(OPT_CRMOD | OPT_ECHO);
        con().type(c.keys);
        char buf[40];
        std::memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(cliGetPass(buf, c.max), static_cast<int>(c.kept.size()));
        EXPECT_EQ(std::string(buf), c.kept);
        // Never more than max characters and the NUL.
        for (int i = c.max + 1; i < static_cast<int>(sizeof(buf)); ++i) ASSERT_EQ(buf[i], 'Z') << i;
        EXPECT_EQ(out(), "");
        // Echo off while reading, the other options kept; all restored afterwards.
        EXPECT_EQ(con().optionLog(), (std::vector<int>{OPT_CRMOD, OPT_CRMOD | OPT_ECHO}));
        EXPECT_EQ(con().untyped(), 0u);
    }
}

TEST_F(LineInput, HistoryRing) {
    for (int i = 1; i <= 40; ++i) histAdd(("line" + std::to_string(i)).c_str());
    EXPECT_EQ(histOldest(), 8);
    EXPECT_EQ(histNewest(), 39);
    EXPECT_EQ(histGet(5), nullptr);
    EXPECT_EQ(histGet(7), nullptr);
    EXPECT_STREQ(histGet(8), "line9");
    EXPECT_STREQ(histGet(39), "line40");
    EXPECT_EQ(histGet(40), nullptr);
    EXPECT_EQ(histGet(-1), nullptr);
    histList();
    std::string expected;
    for (int i = 9; i <= 40; ++i) {
        char row[64];
        std::snprintf(row, sizeof(row), "    %2d   line%d\n", i, i);
        expected += row;
    }
    EXPECT_EQ(out(), expected);

    EXPECT_STREQ(histFind("line3"), "line39");
    EXPECT_STREQ(histFind("line9"), "line9");
    EXPECT_EQ(histFind("line8"), nullptr);
    EXPECT_EQ(histFind("zzz"), nullptr);

    histClear();
    EXPECT_EQ(histNewest(), -1);
    EXPECT_EQ(histGet(0), nullptr);
    EXPECT_EQ(histFind(""), nullptr);
}

TEST_F(LineInput, HistoryKeepsEmptyLinesAndCutsLongOnes) {
    histAdd("");
    std::string longLine(1500, 'x');
    histAdd(longLine.c_str());
    EXPECT_EQ(histNewest(), 1);
    EXPECT_EQ(histGet(0), nullptr);  // empty
    EXPECT_EQ(std::strlen(histGet(1)), static_cast<size_t>(CLI_HIST_LINE_SIZE - 1));
    histList();
    EXPECT_EQ(out().substr(0, 10), "     1   \n");
    histReplace(1, "short");
    EXPECT_STREQ(histGet(1), "short");
    histReplace(7, "not valid");  // ignored
    EXPECT_EQ(histNewest(), 1);
}

class Prompts : public ConsoleTest {};

TEST_F(Prompts, YesNo) {
    struct Case {
        std::string typedBefore;  // pending when the question comes: discarded
        std::vector<std::string> bursts;
        int dflt;
        int answer;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"junk", {"y"}, 0, 1, "Go on (y/n) ? [n] \n"},
        {"", {"Y"}, 0, 1, "Go on (y/n) ? [n] \n"},
        {"", {"n"}, 1, 0, "Go on (y/n) ? [y] \n"},
        {"", {"N"}, 1, 0, "Go on (y/n) ? [y] \n"},
        {"", {"\n"}, 0, 0, "Go on (y/n) ? [n] \n"},
        {"", {"\n"}, 1, 1, "Go on (y/n) ? [y] \n"},
        {"", {"\n"}, 7, 7, "Go on (y/n) ? \n"},
        {"", {"x", "q", "y"}, 1, 1, "Go on (y/n) ? [y] \nGo on (y/n) ? [y] \nGo on (y/n) ? [y] \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        con().reset(OPT_CRMOD);
        if (!c.typedBefore.empty()) con().type(c.typedBefore, 0);
        for (const auto &b : c.bursts) con().type(b);
        EXPECT_EQ(cliAskYesNo("Go on", 1, 0, c.dflt), c.answer);
        EXPECT_EQ(out(), c.shown);
        EXPECT_EQ(con().untyped(), 0u);
    }
    // The rest of the answer's burst is dropped, the next burst stays for the next read.
    con().reset(OPT_CRMOD);
    con().type("yes");
    con().type("n");
    EXPECT_EQ(cliAskYesNo("Go on", 1, 0, 1), 1);
    EXPECT_EQ(uartGetC(1), 'n');
}

TEST_F(Prompts, Confirm) {
    con().type("maybe\r");
    con().type("Yes\r");
    EXPECT_EQ(cliConfirm("reset"), 1);
    EXPECT_EQ(out(),
              "Confirm reset [y/n]: maybe\nPlease enter y to perform the action, n to skip "
              "it: Yes\n");
    con().reset(OPT_CRMOD);
    con().type("no\r");
    EXPECT_EQ(cliConfirm("reset"), 0);
    con().reset(OPT_CRMOD);
    con().type("\r");
    con().type("\xff");
    EXPECT_EQ(cliConfirm("reset"), 0);
}

TEST_F(Prompts, WaitForAKey) {
    con().type("junk", 0);
    con().type("k");
    cliWait("Continue", 0);
    EXPECT_EQ(out(), "\nEnter Any Key To Continue ...\n\n");
    EXPECT_EQ(con().untyped(), 0u);
}

TEST_F(Prompts, TimedWaitEndsOnAKeyOrAfterItsSeconds) {
    qeltest::ScopedTimeScale fast(200);
    // A key typed while it waits (at its third look) ends the wait early and is discarded.
    con().type("k", 3);
    uint32_t start = tickGet();
    cliWait("Stop", 100);
    EXPECT_LT(tickGet() - start, static_cast<uint32_t>(50 * sysClkRateGet()));
    EXPECT_EQ(out(), "\nRunning For 100 secs. Enter Any Key To Stop.\n\n");
    EXPECT_EQ(con().untyped(), 0u);

    con().reset(OPT_CRMOD);
    start = tickGet();
    cliWait("Stop", 2);
    uint32_t ticks = tickGet() - start;
    EXPECT_GE(ticks, static_cast<uint32_t>(2 * sysClkRateGet() - 2));
    EXPECT_EQ(out(), "\nRunning For 2 secs. Enter Any Key To Stop.\n\n");
}

TEST_F(Prompts, EnableDisable) {
    uint8_t flag = 0;
    struct Case {
        const char *answer;
        uint8_t before;
        int changed;
        uint8_t after;
    };
    const std::vector<Case> cases = {
        {"e", 0, 1, 1}, {"Enable", 0, 1, 1}, {"d", 0, 0, 0}, {"d", 1, 1, 0},
        {"D", 1, 1, 0}, {"e", 1, 0, 1},      {"x", 1, 0, 1}, {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        flag = c.before;
        EXPECT_EQ(cliGetEnDis(c.answer, &flag), c.changed) << c.answer;
        EXPECT_EQ(flag, c.after) << c.answer;
    }

    // The answer as a word.
    char w0[] = "linkstat";
    char w1[] = "dis";
    char *words[] = {w0, w1};
    flag = 1;
    EXPECT_EQ(cliEnDis(2, words, &flag, nullptr), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(out(), "   linkstat is currently Disabled\n");

    // Asked for: the state, the question, the answer line, the new state.
    con().reset(OPT_CRMOD);
    con().type("e\r");
    EXPECT_EQ(cliEnDis(1, words, &flag, "Link status"), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(out(),
              "   Link status is currently Disabled ... enter [e|<cr>]: e\n"
              "   Link status is currently Enabled\n");

    // A bare line end changes nothing and says nothing more.
    con().reset(OPT_CRMOD);
    con().type("\r");
    EXPECT_EQ(cliEnDis(1, words, &flag, nullptr), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(out(), "   linkstat is currently Enabled ... enter [d|<cr>]: \n");
}

TEST_F(Prompts, KeyReadWithoutWaiting) {
    EXPECT_EQ(uartGetC(0), 0);
    con().type("q");
    EXPECT_EQ(uartGetC(0), 0);  // not typed yet when nobody waits
    EXPECT_EQ(uartGetC(1), 'q');
    con().type("\xe9z");
    EXPECT_EQ(uartGetC(1), 0xe9);
    EXPECT_EQ(uartGetC(0), 'z');
    EXPECT_EQ(uartGetC(0), 0);
}

}  // namespace
