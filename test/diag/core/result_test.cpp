// Result lines, text and indentation of the console's report routines, read as the terminal gets
// them, and the shared formatting and parsing helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "diag/core/diag.h"
#include "diag/core/result.h"
#include "output_capture.h"
#include "test/diag/core/console_fixture.h"
#include "sal/appl/io.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"
#include "test/support/text_match.h"

namespace {

// Calls the report routines with chosen names, levels and settings and compares the captured bytes
// exactly, including the carriage returns that rewrite a line. The settings are globals which the
// capture fixture resets between tests but not between the rows of a table, so the loops set or
// clear what their rows depend on. The line tests build their expected text from a name, a run of
// fill characters and a result word. The later tests cover the hex dump, number and MAC parsing,
// 64-bit arithmetic, waiting and address mapping, partly without the fixture.
std::string dots(int n) {
    return std::string(static_cast<size_t>(n), '.');
}
// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string blanks(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

using consoletest::screenLines;

struct LineCase {
    const char *what;
    std::string name;
    // Kept as int32_t so that the table can hold values outside the named results, such as 9 and
    // -1, which print as question marks.
    int32_t result;
    int32_t level;
    uint32_t total;
    uint32_t fails;
    std::string expected;
};

using ResultLine = OutputCapture;

// Name, blank and fill take 71 columns, then come a blank and a word padded to seven characters:
// "Test " is 5, 66 dots make 71, and the line ends at 79. A nonzero total shortens the first part
// to 58 columns and appends the counts, for 80 in all. From level 2 on, a '#' and level - 2 blanks
// precede the name and count towards the width, so at level 71 nothing of the name is left.
TEST_F(ResultLine, Formats) {
    const std::string name100(100, 'n');
    const std::vector<LineCase> cases = {
        {"level 1 pass", "Test", PASSED, 1, 0, 0, "Test " + dots(66) + " PASSED \n"},
        {"level 1 done", "Test", DONE, 1, 0, 0, "Test " + dots(66) + " DONE   \n"},
        {"level 1 fail", "Test", FAILED, 1, 0, 0, "Test " + dots(66) + " FAILED \n"},
        {"level 1 skip", "Test", SKIPPED, 1, 0, 0, "Test " + dots(66) + " SKIPPED\n"},
        {"level 1 stop", "Test", STOPPED, 1, 0, 0, "Test " + dots(66) + " STOPPED\n"},
        {"level 1 unknown", "Test", 9, 1, 0, 0, "Test " + dots(66) + " ??????\n"},
        {"level 1 negative", "Test", -1, 1, 0, 0, "Test " + dots(66) + " ??????\n"},
        {"level 2, 8 characters", "abcdefgh", PASSED, 2, 0, 0,
         "#abcdefgh " + blanks(61) + " pass   \n"},
        {"level 2 done", "abcdefgh", DONE, 2, 0, 0, "#abcdefgh " + blanks(61) + " done   \n"},
        {"level 2 fail", "abcdefgh", FAILED, 2, 0, 0, "#abcdefgh " + blanks(61) + " fail   \n"},
        {"level 2 skip", "abcdefgh", SKIPPED, 2, 0, 0, "#abcdefgh " + blanks(61) + " skip   \n"},
        {"level 2 stop", "abcdefgh", STOPPED, 2, 0, 0, "#abcdefgh " + blanks(61) + " stop   \n"},
        {"level 4", "x", PASSED, 4, 0, 0, "#  x " + blanks(66) + " pass   \n"},
        {"counts", "Loop", FAILED, 1, 3, 1, "Loop " + dots(53) + " FAILED  [00001/00003]\n"},
        {"counts deeper", "Loop", PASSED, 2, 12345, 0,
         "#Loop " + blanks(52) + " pass    [00000/12345]\n"},
        {"long name cut to 70", name100, PASSED, 1, 0, 0, std::string(70, 'n') + "  PASSED \n"},
        {"long name at level 3", name100, PASSED, 3, 0, 0,
         "# " + std::string(68, 'n') + "  pass   \n"},
        {"deepest level", "abc", PASSED, 71, 0, 0, "#" + blanks(69) + "  pass   \n"},
        {"too deep", "abc", PASSED, 72, 0, 0,
         "** internal error in put result (len > CLIRECLEN) **\n"},
        {"level 0", "abc", PASSED, 0, 0, 0, "** internal error in put result (level < 1) **\n"},
        {"empty name", "", PASSED, 1, 0, 0, " " + dots(70) + " PASSED \n"},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        output.clear();
        putResult(c.name.c_str(), static_cast<diagResult>(c.result), c.level, c.total, c.fails);
        EXPECT_EQ(output, c.expected);
        // A final result leaves no line open, and neither do the two internal error messages.
        EXPECT_EQ(thisTest.openLine, 0);
    }
}

// Without a redirection the lines go to the console: the task's standard output through printk.
TEST(ConsoleOutput, ResultLinesReachTheTaskOutput) {
    sal_console_init();
    qeltest::CaptureStdout capture;
    // There is no fixture here to reset this, and a line left open by earlier code would change
    // how the first line begins.
    thisTest.openLine = 0;
    putResult("Console", STARTED, 1, 0, 0);
    putResult("Console", PASSED, 1, 0, 0);
    diagText("done\n");
    const std::string head = "Console " + dots(63) + " ";
    EXPECT_EQ(capture.text(), head + "STARTED\r" + head + "PASSED \ndone\n");
}

// A null name is dropped silently, while the empty name in the table above still prints a full
// line of fill.
TEST_F(ResultLine, NullNameWritesNothing) {
    putResult(nullptr, PASSED, 1, 0, 0);
    EXPECT_EQ(output, "");
}

TEST_F(ResultLine, NoLineIsWiderThanTheRecord) {
    const std::string name(120, 'a');
    // 71 is the deepest level that fits without counts; with counts the limit is reached earlier,
    // so some rows here get the error message.
    for (int32_t level = 1; level <= 71; ++level) {
        for (uint32_t total : {0u, 5u}) {
            for (size_t len : {size_t{0}, size_t{1}, size_t{30}, size_t{120}}) {
                output.clear();
                // fails is 1 even when total is 0. The width of 79 expected below shows that total
                // alone decides whether the counts are printed.
                putResult(name.substr(0, len).c_str(), PASSED, level, total, 1);
                std::vector<std::string> lines = screenLines(output);
                ASSERT_EQ(lines.size(), 1u);
                if (lines[0].rfind("** internal", 0) == 0) {
                    // An error message is accepted only where the level plus the tail of the line,
                    // 9 columns or 22 with counts, exceeds CLIRECLEN. A refusal at a level that
                    // still fits fails the test.
                    EXPECT_GT(level + (total ? 22 : 9), CLIRECLEN) << level;
                    continue;
                }
                // 79 columns, 80 with the counts.
                EXPECT_EQ(lines[0].size(), total ? 80u : 79u)
                    << "level " << level << " len " << len;
            }
        }
    }
}

TEST_F(ResultLine, StartedLineIsRewrittenWithItsResult) {
    putResult("Port Test", STARTED, 1, 0, 0);
    const std::string head = "Port Test " + dots(61) + " ";
    EXPECT_EQ(output, head + "STARTED");
    // openLine holds the level of the line still waiting for its result; 0 means that none is
    // open.
    EXPECT_EQ(thisTest.openLine, 1);
    putResult("Port Test", PASSED, 1, 0, 0);
    // The result is written after a carriage return with the same head. "PASSED " is padded to
    // seven characters so that it covers all of "STARTED" on the screen.
    EXPECT_EQ(output, head + "STARTED\r" + head + "PASSED \n");
    EXPECT_EQ(screenLines(output), std::vector<std::string>{head + "PASSED "});
    EXPECT_EQ(thisTest.openLine, 0);
}

// The inner start ends the outer line with a newline, so the outer result can no longer overwrite
// its start line. It is printed as a whole new line, and both outer lines stay on the screen.
TEST_F(ResultLine, DeeperStartedLineEndsTheOpenOne) {
    putResult("Outer", STARTED, 1, 0, 0);
    putResult("inner", STARTED, 2, 0, 0);
    EXPECT_EQ(thisTest.openLine, 2);
    putResult("inner", PASSED, 2, 0, 0);
    putResult("Outer", PASSED, 1, 0, 0);
    const std::string outer = "Outer " + dots(65) + " ";
    const std::string inner = "#inner " + blanks(64) + " ";
    EXPECT_EQ(output, outer + "STARTED\n" + inner + "start  \r" + inner + "pass   \n" + outer +
                          "PASSED \n");
    EXPECT_EQ(screenLines(output),
              (std::vector<std::string>{outer + "STARTED", inner + "pass   ", outer + "PASSED "}));
}

TEST_F(ResultLine, ManufacturingModeAppendsTheWord) {
    gManuMode = 1;
    const std::string title = "TEST 9.1 I2C Bus Test";
    putResult(title.c_str(), STARTED, 1, 0, 0);
    // The title has 21 characters, so 49 dots follow. In this mode the start prints only the head,
    // and the result word is appended to it without a carriage return.
    const std::string head = title + " " + dots(70 - static_cast<int>(title.size())) + " ";
    EXPECT_EQ(output, head);
    putResult(title.c_str(), PASSED, 1, 0, 0);
    EXPECT_EQ(output, head + "PASSED \n");
    EXPECT_EQ(thisTest.openLine, 0);
}

// When another start interrupts a line that has only its head, the withheld start word is written
// before the newline. It gets no padding here, and the last line stays open with its head alone.
TEST_F(ResultLine, ManufacturingModeEndsAnOpenLineWithItsStartWord) {
    gManuMode = 1;
    putResult("one", STARTED, 1, 0, 0);
    putResult("two", STARTED, 2, 0, 0);
    putResult("three", STARTED, 2, 0, 0);
    EXPECT_EQ(output, "one " + dots(67) + " STARTED\n#two " + blanks(66) + " start\n#three " +
                          blanks(64) + " ");
}

TEST_F(ResultLine, DotModeShowsDotsUntilAFailure) {
    gDots = 1;
    for (int i = 0; i < 9; ++i) putResult("step", PASSED, 2, 0, 0);
    // The row of dots counts as an open line at level 1 although the steps ran at level 2. That is
    // how the failure knows to begin with a newline before its full line.
    EXPECT_EQ(thisTest.openLine, 1);
    putResult("step", FAILED, 2, 0, 0);
    EXPECT_EQ(output, ".........\n#step " + blanks(65) + " fail   \n");
    EXPECT_EQ(thisTest.openLine, 0);
}

// diagPutR prints within the verbosity, quiet and verbose-on-failure settings.
struct PutRCase {
    const char *what;
    int32_t verb, level;
    uint8_t vonf, none, manu;
    int32_t result;
    bool shown;
};

// A result is shown when its level is at most gVerb and quiet mode is off. gVonF lets a failure
// through both limits, as in the row with level 3, verbosity 1 and quiet set, but manufacturing
// mode cancels that exception.
TEST_F(ResultLine, StepReporterFollowsTheSettings) {
    const std::vector<PutRCase> cases = {
        {"level within verbosity", 1, 1, 0, 0, 0, PASSED, true},
        {"level above verbosity", 1, 2, 0, 0, 0, PASSED, false},
        {"verbose 2 shows level 2", 2, 2, 0, 0, 0, PASSED, true},
        {"quiet", 2, 1, 0, 1, 0, PASSED, false},
        {"failure on quiet verbosity 0", 0, 1, 1, 0, 0, FAILED, true},
        {"pass on quiet verbosity 0", 0, 1, 1, 0, 0, PASSED, false},
        {"failure shown even in quiet mode", 1, 3, 1, 1, 0, FAILED, true},
        {"failure without verbose-on-failure", 0, 1, 0, 0, 0, FAILED, false},
        {"manufacturing mode ignores verbose-on-failure", 0, 1, 1, 0, 1, FAILED, false},
    };
    for (const PutRCase &c : cases) {
        SCOPED_TRACE(c.what);
        output.clear();
        // Reset for each row, because an open line would add characters of its own and the check
        // below only asks whether anything was printed.
        thisTest.openLine = 0;
        gVerb = c.verb;
        gLevel = c.level;
        gVonF = c.vonf;
        gNoneMode = c.none;
        gManuMode = c.manu;
        diagPutR("step", static_cast<diagResult>(c.result));
        EXPECT_EQ(!output.empty(), c.shown) << output;
    }
}

// With gVonF set, the failure does not overwrite the start line: a newline ends it and both lines
// remain, unlike the carriage return seen without the flag.
TEST_F(ResultLine, FailureOnVerboseOnFailureStartsItsOwnLine) {
    gVerb = 2;
    gLevel = 2;
    gVonF = 1;
    diagPutR("check", STARTED);
    diagPutR("check", FAILED);
    const std::string head = "#check " + blanks(64) + " ";
    EXPECT_EQ(output, head + "start  \n" + head + "fail   \n");
}

// The hook reports at gLevel + 1, so level 1 prints with the '#' of level 2 and needs verbosity 2.
// gLevel must be back at 1 afterwards, or each call would push later output deeper.
TEST_F(ResultLine, HookReportsOneLevelDeeper) {
    gLevel = 1;
    gVerb = 2;
    diagHookPutR("chip", PASSED);
    EXPECT_EQ(output, "#chip " + blanks(65) + " pass   \n");
    EXPECT_EQ(gLevel, 1);
    output.clear();
    gVerb = 1;
    diagHookPutR("chip", PASSED);
    EXPECT_EQ(output, "");
    // Verbosity would allow the line again, so quiet mode alone suppresses it. Unlike diagPutR,
    // the hook does not let gVonF bring a failure through.
    gVerb = 2;
    gNoneMode = 1;
    gVonF = 1;
    diagHookPutR("chip", FAILED);
    EXPECT_EQ(output, "");
}

using TextLine = OutputCapture;

TEST_F(TextLine, TextClosesAnOpenLine) {
    putResult("Test", STARTED, 1, 0, 0);
    diagText("hello\n");
    EXPECT_EQ(output, "Test " + dots(66) + " STARTED\nhello\n");
    EXPECT_EQ(thisTest.openLine, 0);
}

// A percent sign at the start of the text is replaced by the time in parentheses. The time varies,
// so a pattern is matched instead of fixed text.
TEST_F(TextLine, PercentGivesTheTimeOfDay) {
    diagText("%Reset I2C Bus\n");
    EXPECT_TRUE(qeltest::fullMatch(output, R"(\(\d\d:\d\d:\d\d\) Reset I2C Bus\n)")) << output;
}

// The text must reach the output function as an argument, not as its format: capture formats what
// it gets, and a bare %s or %d would read arguments that were not passed.
TEST_F(TextLine, FormatCharactersArePrintedAsThey) {
    diagText("100%s done %d\n");
    EXPECT_EQ(output, "100%s done %d\n");
}

struct IndentCase {
    const char *what;
    int32_t level, verb;
    uint8_t vonf, none, dots;
    bool info, errs;  // shown by diagInfo, by diagErrs
    std::string indent;
};

// Both routines need gLevel below gVerb, one step stricter than diagPutR: level 1 at verbosity 1
// prints nothing. Errors also appear whenever gVonF is set, and dot mode hides only the
// information. The indent is a '#' and one blank per level, capped at 12 blanks.
TEST_F(TextLine, InformationAndErrorLines) {
    const std::vector<IndentCase> cases = {
        {"level 0", 0, 1, 0, 0, 0, true, true, "#"},
        {"level 1 verbose", 1, 2, 0, 0, 0, true, true, "# "},
        {"level 3 verbose", 3, 4, 0, 0, 0, true, true, "#   "},
        {"above verbosity", 1, 1, 0, 0, 0, false, false, "# "},
        {"above verbosity, failures shown", 1, 1, 1, 0, 0, false, true, "# "},
        {"quiet", 1, 5, 0, 1, 0, false, false, "# "},
        {"quiet, failures shown", 1, 5, 1, 1, 0, false, true, "# "},
        {"dot mode", 1, 5, 0, 0, 1, false, true, "# "},
        {"deepest indentation", 11, 16, 0, 0, 0, true, true, "#" + blanks(11)},
        {"deeper levels share it", 12, 16, 0, 0, 0, true, true, "#" + blanks(12)},
        {"far deeper levels too", 20, 0, 1, 1, 0, false, true, "#" + blanks(12)},
    };
    for (const IndentCase &c : cases) {
        SCOPED_TRACE(c.what);
        gLevel = c.level;
        gVerb = c.verb;
        gVonF = c.vonf;
        gNoneMode = c.none;
        gDots = c.dots;
        output.clear();
        diagInfo("info\n");
        EXPECT_EQ(output, c.info ? c.indent + "info\n" : "");
        output.clear();
        diagErrs("error\n");
        EXPECT_EQ(output, c.errs ? c.indent + "error\n" : "");
        EXPECT_EQ(gLevel, c.level);
        // The indent string is shared state, so a call that left it shortened would spoil the
        // indentation of later lines.
        EXPECT_STREQ(thisTest.indent, "#            ");
    }
}

// Kinds 2 and 3 print one level deeper, with two blanks at gLevel 1, and therefore need verbosity
// 3. Kind 1 goes out without an indent.
TEST_F(TextLine, MessageHookKinds) {
    gLevel = 1;
    gVerb = 3;
    diagHookText("info\n", 2);
    diagHookText("error\n", 3);
    diagHookText("plain\n", 1);
    EXPECT_EQ(output, "#  info\n#  error\nplain\n");
    EXPECT_EQ(gLevel, 1);
}

TEST(BitText, Strings) {
    EXPECT_STREQ(_b2b(0xA5, '1', '0'), "1010 0101");
    EXPECT_STREQ(_w2b(0x00FF, '1', '0'), "0000 0000 1111 1111");
    EXPECT_STREQ(_l2b(0x80000001u, '1', '0'), "10000000 00000000 00000000 00000001");
    EXPECT_STREQ(_d2b(0xFF000000u, 0x00000001u, '1', '0'),
                 "11111111 00000000 00000000 00000000 00000000 00000000 00000000 00000001");
    EXPECT_STREQ(_b2b(0x0F, 'x', '.'), ".... xxxx");
    // 64 digits and the 7 blanks between 8 groups make 71; the 32-bit form has 32 digits and 3
    // blanks, 35 in all.
    EXPECT_EQ(std::string(_d2b(0, 0, '1', '0')).size(), 71u);
    EXPECT_EQ(std::string(_l2b(0, '1', '0')).size(), 35u);
}

using Dump = OutputCapture;

TEST_F(Dump, RowsWithCharacterColumn) {
    uint8_t data[20];
    // The bytes run from 'A' to 'T'; the four overwritten below lie outside the printable range or
    // at its edges and must show as dots.
    for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>('A' + i);
    data[1] = 0x00;
    data[2] = 0x7F;
    data[3] = 0x80;
    data[4] = 0x1F;
    // Twenty bytes give one full row and one with four. The 12 missing bytes are filled with 36
    // blanks, three for each, so that the character column stays aligned, and that column is
    // padded to 16 as well.
    diagDump(0x1000, data, 20);
    EXPECT_EQ(output,
              "0x00001000 41 00 7f 80 1f 46 47 48 49 4a 4b 4c 4d 4e 4f 50 A....FGHIJKLMNOP\n"
              "0x00001010 51 52 53 54 " +
                  blanks(36) + "QRST" + blanks(12) + "\n");
}

TEST_F(Dump, AddressesWrapAt32Bits) {
    // The 17th byte forces a second row, whose address 0xFFFFFFF8 + 16 keeps only its low 32 bits,
    // 0x00000008.
    uint8_t data[17] = {};
    diagDump(0xFFFFFFF8u, data, 17);
    EXPECT_NE(output.find("\n0x00000008 00 "), std::string::npos) << output;
}

TEST_F(Dump, NothingForZeroLength) {
    uint8_t data[1] = {};
    diagDump(0, data, 0);
    EXPECT_EQ(output, "");
}

using Parse = OutputCapture;

// Parsing stops at the first character that is not a hex digit, so "12zz" is 0x12 without a
// warning; only input with no digit at all warns and gives 0. Values too large become 0xFFFFFFFF,
// and a minus sign wraps, so "-2" is 0xFFFFFFFE.
TEST_F(Parse, HexValues) {
    struct {
        const char *text;
        uint32_t value;
        bool warns;
    } cases[] = {
        {"1f", 0x1F, false},
        {"0x1F", 0x1F, false},
        {"ffffffff", 0xFFFFFFFF, false},
        {"100000000", 0xFFFFFFFF, false},
        {"-1", 0xFFFFFFFF, false},
        {"-2", 0xFFFFFFFE, false},
        {"12zz", 0x12, false},
        {"zz", 0, true},
        {"", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        output.clear();
        EXPECT_EQ(getVal(c.text), c.value);
        EXPECT_EQ(output, c.warns ? "Warning : Bad Value\n" : "");
    }
}

struct MacCase {
    const char *what;
    std::vector<std::string> words;
    // 0 asks for six binary bytes, 1 for the twelve hex characters with their case kept.
    int textForm;
    int ok;
    std::string bytes;  // what the output holds afterwards
    const char *message;
};

TEST_F(Parse, MacAddresses) {
    // The same filler as the memset below. It shows that a failed parse writes nothing and that
    // the binary form stops after six bytes.
    const std::string untouched(12, '\x77');
    // In binary form a separate word may have up to 16 bits and only its low byte is kept: "100"
    // gives 0x00, while "10000" is refused. The text form wants exactly two characters per word.
    // The expected strings carry an explicit length of 6 because they contain zero bytes.
    const std::vector<MacCase> cases = {
        {"six words",
         {"0", "1b", "2C", "ff", "100", "5"},
         0,
         1,
         std::string("\x00\x1b\x2c\xff\x00\x05", 6) + untouched.substr(6),
         ""},
        {"one word",
         {"00:1b:2c:ff:44:55"},
         0,
         1,
         std::string("\x00\x1b\x2c\xff\x44\x55", 6) + untouched.substr(6),
         ""},
        {"one word, extra words",
         {"1:2:3:4:5:6", "x"},
         0,
         1,
         std::string("\x01\x02\x03\x04\x05\x06", 6) + untouched.substr(6),
         ""},
        {"three bytes", {"00:1b:2c"}, 0, 0, untouched, "MAC Input Error\n"},
        {"one word, trailing text", {"00:1b:2c:ff:44:55x"}, 0, 0, untouched, "MAC Input Error\n"},
        {"word past 16 bits",
         {"0", "1", "2", "10000", "4", "5"},
         0,
         0,
         untouched,
         "MAC Input Error\n"},
        {"bad word", {"0", "1", "2", "zz", "4", "5"}, 0, 0, untouched, "MAC Input Error\n"},
        {"no words", {}, 0, 0, untouched, ""},
        {"text, one word", {"00:1B:2c:FF:44:55"}, 1, 1, "001B2cFF4455", ""},
        {"text, six words", {"00", "1B", "2c", "FF", "44", "55"}, 1, 1, "001B2cFF4455", ""},
        {"text, short word",
         {"00", "1B", "2", "FF", "44", "55"},
         1,
         0,
         untouched,
         "MAC Input Error\n"},
        {"text, three pairs", {"00:1B:2c"}, 1, 0, untouched, "MAC Input Error\n"},
        {"text, long word",
         {"00", "1B", "2cc", "FF", "44", "55"},
         1,
         0,
         untouched,
         "MAC Input Error\n"},
    };
    for (const MacCase &c : cases) {
        SCOPED_TRACE(c.what);
        output.clear();
        // getMAC takes writable char pointers, so it works on a copy of the row. The vector must
        // not grow once the pointers are collected, or they would dangle.
        std::vector<std::string> words = c.words;
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        uint8_t out[12];
        std::memset(out, 0x77, sizeof(out));
        EXPECT_EQ(getMAC(static_cast<int>(argv.size()), argv.data(), out, c.textForm), c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 12), c.bytes);
        EXPECT_EQ(output, c.message);
    }
}

TEST(MacText, Forms) {
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0xFF, 0x04, 0xA0};
    // Seventeen characters and the terminator. The binary form prints upper case, while the text
    // form keeps the case of its twelve characters.
    char out[18];
    EXPECT_EQ(putMAC(mac, out, 0), 1);
    EXPECT_STREQ(out, "00:1B:2C:FF:04:A0");
    const uint8_t text[12] = {'0', '0', '1', 'b', '2', 'c', 'F', 'F', '0', '4', 'a', '0'};
    EXPECT_EQ(putMAC(text, out, 1), 1);
    EXPECT_STREQ(out, "00:1b:2c:FF:04:a0");
}

TEST(Arithmetic, DivideRemainderMultiply) {
    // -7 as a high:low pair.
    EXPECT_EQ(diag_div(0xFFFFFFFFu, 0xFFFFFFF9u, 2), -3);
    // Division truncates towards zero, so -7 / 2 is -3 and the remainder takes the sign of the
    // dividend: -7 - (-3 * 2) = -1.
    EXPECT_EQ(diag_rem(0xFFFFFFFFu, 0xFFFFFFF9u, 2), -1);
    EXPECT_EQ(diag_div(1, 0, 16), 0x10000000);
    EXPECT_EQ(diag_div(0, 100, -7), -14);
    EXPECT_EQ(diag_rem(0, 100, -7), 2);
    EXPECT_EQ(diag_div(0x00000002u, 0x540BE400u, 1000000), 10000);  // 10^10 / 10^6
    // A zero divisor does not trap: quotient 0, the dividend remains.
    EXPECT_EQ(diag_div(0, 42, 0), 0);
    EXPECT_EQ(diag_rem(0, 42, 0), 42);
    // The one quotient that does not fit wraps.
    EXPECT_EQ(diag_div(0x80000000u, 0, -1), INT64_MIN);
    EXPECT_EQ(diag_rem(0x80000000u, 0, -1), 0);
    // The product is 32 bits, sign-extended.
    EXPECT_EQ(diag_mul(-2, 3), -6);
    EXPECT_EQ(diag_mul(0x10000, 0x10000), 0);
    // 0x7FFFFFFF * 2 is 0xFFFFFFFE, which reads as -2 once the low 32 bits are taken as signed.
    EXPECT_EQ(diag_mul(0x7FFFFFFF, 2), -2);
    EXPECT_EQ(diag_mul(0x40000000, 2), INT32_MIN);
}

TEST(Wait, SleepsWholeTicks) {
    uint32_t start = tickGet();
    diagWait(0, 20000);  // 20 ms: two ticks at 60 a second
    // Only a lower bound is checked, because the scheduler may wake the task later. 20 ms is 1.2
    // ticks, so rounding down would fail.
    EXPECT_GE(tickGet() - start, 2u);
}

// A wait longer than 32 bits of microseconds lasts its full length instead of wrapping.
TEST(Wait, LongWaitIsNotCutShort) {
    // Scaled time keeps a wait of 5000 seconds practical in a test run.
    qeltest::ScopedTimeScale fast(10000);
    uint32_t start = tickGet();
    diagWait(5000, 0);
    // 5000 seconds are 5,000,000,000 microseconds, more than 2^32. Wrapped, they would be
    // 705,032,704, about 705 seconds or 42,300 ticks instead of the 300,000 expected here.
    EXPECT_GE(tickGet() - start, 5000u * 60u);
}

TEST(RegisterWindow, PhysicalWindowsMapUncached) {
    // Both start at 1 so that the check for handle 0 proves that diagMmap wrote it.
    uintptr_t mapped = 1;
    uint32_t handle = 1;
    EXPECT_EQ(diagMmap(0xBDFFFF00u, 256, &mapped, &handle), 1);
    EXPECT_EQ(mapped, 0xBDFFFF00u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(diagUnMap(mapped, 256, handle), 1);
    // A physical address is moved into the uncached segment at 0xA0000000, giving 0xA8000000. The
    // first window, 0xBDFFFF00, already lies in that segment and comes back unchanged.
    EXPECT_EQ(diagMmap(0x08000000u, 0x10000, &mapped, &handle), 1);
    EXPECT_EQ(mapped, 0xA8000000u);
    // The last word of the 512 MB that the segment can reach, so it maps to the segment's own last
    // word.
    EXPECT_EQ(diagMmap(0x1FFFFFFCu, 4, &mapped, &handle), 1);
    EXPECT_EQ(mapped, 0xBFFFFFFCu);
}

}  // namespace
