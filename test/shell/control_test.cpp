// The shell's control commands (IF, FOR, LOOP, CASE, EXPR, Echo, Pause, SLeep, TIME) and the
// infix evaluator behind EXPR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "host/os/kernel/kernel.h"
#include "host/os/kernel/timers.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"

#include "sal/appl/io.h"
#include "sal/core/thread.h"
#include "shell/commands.h"
#include "shell/script/control.h"
#include "shell/script/infix.h"
#include "shell/shell.h"
#include "shell/util.h"
#include "shell/script/variable.h"
#include "test/shell/pty_console.h"
#include "test/shell/shell_fixture.h"
#include "test/shell/shell_lines.h"

namespace {

// Status 0 means the text was evaluated, 1 that a value was found and other text follows it, -1 an
// error such as a division by zero or a missing operand, and -2 a number that is too wide. An
// unclosed or surplus bracket, as in "(1" and "1)", still gives status 0.
TEST(Infix, CasesWithValueAndStatus) {
    // Arithmetic is on unsigned 32-bit values. So -7/2 is 0xfffffff9 / 2 = 0x7ffffffc, -1<0 is 0,
    // and 4294967295+1 wraps to 0. A shift count is taken modulo 32, which makes 1<<33 equal to 2.
    // For the mixed bit operators, 6&3^1|8 goes 6&3 = 2, 2^1 = 3, 3|8 = 11.
    const struct {
        const char *text;
        int value;
        int status;
    } cases[] = {
        {"1+2*3", 7, 0},
        {"(1+2)*3", 9, 0},
        {"2*(1+2)", 6, 0},
        {"-(1+2)", -3, 0},
        {"1-2-3", -4, 0},
        {"8>>1>>1", 2, 0},
        {"-1<0", 0, 0},
        {"-7/2", static_cast<int>(0xfffffff9u / 2), 0},
        {"1<<33", 2, 0},
        {"~0+2", 1, 0},
        {"~0", -1, 0},
        {"!0", 1, 0},
        {"0x10", 16, 0},
        {"010", 8, 0},
        {"0b101", 5, 0},
        {"09", 9, 0},
        {"1&&2", 1, 0},
        {"0||0", 0, 0},
        {"2+3==5", 1, 0},
        {"1<2<3", 1, 0},
        {"1<<2+1", 8, 0},
        {"10%3", 1, 0},
        {" 7 - 2 ", 5, 0},
        {"1/0", 0, -1},
        {"5%0", 0, -1},
        {"3 4", 4, -1},
        {"1+", 1, -1},
        {"5 abc", 5, 1},
        {"abc", 0, -1},
        {"", 0, -1},
        {"(1", 1, 0},
        {"1)", 1, 0},
        {"1=2", 1, 1},
        // Six pending operators fit; a seventh is dropped with status -1.
        {"(((((((1)))))))", 1, -1},
        {"((((((1))))))", 1, 0},
        {"1+(2*(3-4))", -1, 0},
        {"1+(2*(3-(4+5)))", -1, -1},  // the seventh, "+", is dropped: 1 and 2+3*(4-5) left
        // & binds before ^, ^ before |, and comparisons before all three.
        {"1|1^1", 1, 0},
        {"1^1|1", 1, 0},
        {"3^1&2", 3, 0},
        {"6&3^1|8", 11, 0},
        {"1&2==2", 1, 0},
        {"1|2<3", 1, 0},
        {"5&4!=0", 1, 0},
        // A number that does not fit 32 bits ends the evaluation without a value.
        {"4294967295+1", 0, 0},
        {"0xffffffff", -1, 0},
        {"4294967296", 0, -2},
        {"1+0x100000000", 0, -2},
        {"2*99999999999999999999999999", 0, -2},
    };
    for (const auto &c : cases) {
        // The odd starting value shows that the evaluator writes a result in every case of the
        // table, also in those that end in an error.
        int value = 12345;
        EXPECT_EQ(infix_eval(c.text, &value), c.status) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// The operator "<=" comes back as the single code '[', so each operator fits in one character. A
// character that starts no operator is returned as it is and not consumed: after two and then one
// character the pointer stays at offset 3.
TEST(Infix, OperatorScannerTriesTwoCharactersFirst) {
    const char *text = "<=<x";
    const char *at = text;
    EXPECT_EQ(infix_getop(&at), '[');
    EXPECT_EQ(infix_getop(&at), '<');
    EXPECT_EQ(infix_getop(&at), 'x');
    EXPECT_EQ(at, text + 3);
}

// The string conversions are filled with empty text, so "%s%-4d|%s%s" with 7 gives "7   |". A
// format without an integer conversion, with two of them or with four strings is refused, as are
// %n, a width given by *, a length such as %ld, and %f.
TEST(ForFormat, OneIntegerConversionAndUpToThreeStrings) {
    const struct {
        const char *format;
        int value;
        int rv;
        const char *text;
    } cases[] = {
        {"%d", -3, 0, "-3"},         {"0x%02x", 10, 0, "0x0a"}, {"%s%-4d|%s%s", 7, 0, "7   |"},
        {"%5.3i%%", 7, 0, "  007%"}, {"%n", 1, -1, ""},         {"%*d", 1, -1, ""},
        {"%ld", 1, -1, ""},          {"%d%d", 1, -1, ""},       {"%s%s%s%s%d", 1, -1, ""},
        {"%s%s%s%s", 1, -1, ""},     {"abc", 1, -1, ""},        {"%f", 1, -1, ""},
    };
    for (const auto &c : cases) {
        char buf[SH_FOR_VALUE_SIZE];
        int rv = sh_for_format(c.format, c.value, buf, sizeof buf);
        EXPECT_EQ(rv, c.rv) << c.format;
        // The buffer is compared only after success; a refused format makes no promise about what
        // it holds.
        if (rv == 0) {
            EXPECT_STREQ(buf, c.text) << c.format;
        }
    }
    // A wide conversion is cut to the 79 characters of the variable.
    char buf[SH_FOR_VALUE_SIZE];
    EXPECT_EQ(sh_for_format("ab%200d", 5, buf, sizeof buf), 0);
    EXPECT_EQ(std::strlen(buf), SH_FOR_VALUE_SIZE - 1u);
}

// The commands run inside a variable scope pushed for each test, so what a test sets goes away
// with it. The error switches are global and shared with the other tests, which is why they are
// set again each time.
class Control : public shelltest::UnitZero {
  protected:
    // With all three switches at 1 a failing command ends the IF, the loop or the script around
    // it. Tests that want the other behaviour set a switch to 0 after this point.
    void SetUp() override {
        cmdlist_init();
        sh_set_iferror = sh_set_lperror = sh_set_rcerror = 1;
        scope_ = var_push_scope();
    }
    void TearDown() override {
        var_pop_scope(scope_);
        sh_swap_unit_vars(-1);  // a unit prefix leaves the unit's variables set
        sh_set_iferror = sh_set_lperror = 1;
    }
    static int run(const char *line, std::string *out) { return shelltest::runLine(0, line, out); }
    // Reads the shell variable that holds the last result. 9999 stands for a missing variable, a
    // number none of the expectations here use.
    int question() {
        char buf[32];
        return var_get_copy("?", buf, sizeof buf) < 0 ? 9999 : std::atoi(buf);
    }
    diag_scope_t *scope_ = nullptr;
};

// Builds the expected output of a loop with both ends included, counting down when step is
// negative. The step must not be 0, or a range with from at or above to would never end.
std::string numbers(int from, int to, int step, const char *fmt = "%d\n") {
    std::string s;
    char b[32];
    for (int v = from; step > 0 ? v <= to : v >= to; v += step) {
        std::snprintf(b, sizeof b, fmt, v);
        s += b;
    }
    return s;
}

// Both bounds are included, and a step of 0 runs the body no times at all. The range ending at
// 2147483647 has to stop after its last value although the next one does not fit an int. In the
// case with "expr $i-1" the first pass gives -1, a nonzero result, and that ends the loop.
TEST_F(Control, ForRangesStepsFormatsAndTheLoopVariable) {
    const struct {
        const char *line;
        int rv;
        std::string out;
    } cases[] = {
        {"for i=0,23 'echo $i'", 0, numbers(0, 23, 1)},
        {"for i=3,0,-1 'echo $i'", 0, "3\n2\n1\n0\n"},
        {"for i=0,3,0 'echo $i'", 0, ""},
        {"for i=5,3 'echo $i'", 0, ""},
        {"for x=0,3,1,0x%02x 'echo $x'", 0, numbers(0, 3, 1, "0x%02x\n")},
        {"for i=0,2 'echo a$i' 'echo b$i'", 0, "a0\nb0\na1\nb1\na2\nb2\n"},
        {"for x=0,3,1,%n 'echo $x'", -1, "FOR: Error: Invalid loop format\n"},
        {"for x=0,3,1,%s%s%s%s 'echo $x'", -1, "FOR: Error: Invalid loop format\n"},
        {"for x=0 'echo'", -1, "FOR: Error: Invalid loop format\n"},
        {"for =0,1 'echo'", -1, "FOR: Error: Invalid loop format\n"},
        {"for x 'echo'", -1, "FOR: Error: Invalid loop format\n"},
        // A failing command ends the loop while LoopError is on.
        {"for i=0,3 'echo $i' 'case $i 1 nosuch'", CMD_NFND, "0\n1\nUnknown command: nosuch\n"},
        {"for i=0,3 'echo $i; expr $i-1'", -1, "0\n"},
        {"for i=2147483646,2147483647 'echo $i'", 0, "2147483646\n2147483647\n"},
        // Bounds and steps too wide for 32 bits are refused, not wrapped.
        {"for i=0,4294967296 'echo $i'", -1, "Invalid number: 4294967296\n"},
        {"for i=4294967296,0,-1 'echo $i'", -1, "Invalid number: 4294967296\n"},
        {"for i=0,1,0x100000001 'echo $i'", -1, "Invalid number: 0x100000001\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
        // The loop variable must be gone after every line, whether the loop ran to its end,
        // stopped on a failure or was refused.
        EXPECT_EQ(var_find("i", 1, 1), nullptr) << c.line;
        EXPECT_EQ(var_find("x", 1, 1), nullptr) << c.line;
    }
    std::string out;
    EXPECT_EQ(run("for i=0,1", &out), CMD_USAGE);
}

// A count of 0 is valid and runs nothing, while a negative count or one that is no number is an
// error. When a loop is cut short, its result is that of the command that failed.
TEST_F(Control, LoopCountsAndLoopError) {
    std::string out;
    EXPECT_EQ(run("loop 0 'echo x'", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("loop 3 'echo x' 'echo y'", &out), 0);
    EXPECT_EQ(out, "x\ny\nx\ny\nx\ny\n");
    EXPECT_EQ(run("loop -1 'echo x'", &out), -1);
    EXPECT_EQ(out, "LOOP: Error: Invalid loop count: -1\n");
    // Counts beyond the integers are refused, not wrapped into a count that runs.
    // (The first wraps to 1: a wrapping loop fails there before a count that would run long.)
    for (const char *count : {"4294967297", "0x100000003", "3000000000", "99999999999999999999"}) {
        std::string line = std::string("loop ") + count + " noecho";
        // An assertion and not an expectation, so that the test stops at the first count that is
        // not refused. Cut to 32 bits, 0x100000003 would become 3 and 3000000000 a negative
        // number.
        ASSERT_EQ(run(line.c_str(), &out), -1) << count;
        EXPECT_EQ(out, std::string("LOOP: Error: Invalid loop count: ") + count + "\n") << count;
    }
    EXPECT_EQ(run("loop many 'echo x'", &out), -1);
    EXPECT_EQ(run("loop 3", &out), CMD_USAGE);
    // LoopError on: the first failure ends it (the loop "*" too).
    EXPECT_EQ(run("loop * 'echo x' nosuch", &out), CMD_NFND);
    EXPECT_EQ(out, "x\nUnknown command: nosuch\n");
    // With the switch off, the failed command still prints its message, the following ones run,
    // and the loop as a whole returns 0.
    sh_set_lperror = 0;
    EXPECT_EQ(run("loop 2 nosuch 'echo x'", &out), 0);
    EXPECT_EQ(out, "Unknown command: nosuch\nx\nUnknown command: nosuch\nx\n");
    // EXIT does not end the loop while LoopError is off.
    EXPECT_EQ(run("loop 2 exit 'echo x'", &out), 0);
    EXPECT_EQ(out, "x\nx\n");
}

// "$?nosuchvar" gives 0 for a variable that does not exist, so its negation is true. A lone "!"
// negates an empty condition and is true, and "!!" is false again. The word else is recognised in
// either case, and || and && join conditions that are written as separate words.
TEST_F(Control, IfConditionsElseAndIfError) {
    const struct {
        const char *line;
        int rv;
        const char *out;
    } cases[] = {
        {"if 1 'echo a' 'echo b'", 0, "a\nb\n"},
        {"if 0 'echo a'", 0, ""},
        {"if 0 'echo a' else 'echo b'", 0, "b\n"},
        {"if 1 'echo a' ELSE 'echo b'", 0, "a\n"},
        {"if '!$?nosuchvar' 'echo no' else 'echo yes'", 0, "no\n"},
        {"if '$?nosuchvar' 'echo yes' else 'echo no'", 0, "no\n"},
        {"if ! 'echo a'", 0, "a\n"},
        {"if !! 'echo a'", 0, ""},
        {"if 0 || 1 'echo a'", 0, "a\n"},
        {"if 1 && 0 'echo a' else 'echo b'", 0, "b\n"},
        {"if 1 nosuch 'echo b'", CMD_NFND, "Unknown command: nosuch\n"},
        {"if", CMD_USAGE, "IF: missing test condition\n"},
        {"if 0 ||", CMD_USAGE, "IF: missing test condition\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        // Only as much of the output as the expected text is long gets compared, so the usage text
        // after a message need not be listed. Where the expected text is empty, the case rests on
        // the result.
        EXPECT_EQ(out.substr(0, std::strlen(c.out)), c.out) << c.line;
    }
    std::string out;
    // With the switch off a failing command no longer ends the branch: the next one runs and IF
    // returns 0.
    sh_set_iferror = 0;
    EXPECT_EQ(run("if 1 nosuch 'echo b'", &out), 0);
    EXPECT_EQ(out, "Unknown command: nosuch\nb\n");
}

// The comparison respects case, so B does not match b, and a value that matches nothing is no
// error. The first match wins, which is why * belongs at the end. Patterns and commands come in
// pairs, and a pattern without its command gives the usage.
TEST_F(Control, CaseMatchesByTextOrStar) {
    const struct {
        const char *line;
        int rv;
        const char *out;
    } cases[] = {
        {"case b a 'echo A' b 'echo B' * 'echo S'", 0, "B\n"},
        {"case z a 'echo A' * 'echo S'", 0, "S\n"},
        {"case B a 'echo A' b 'echo B'", 0, ""},
        {"case a a nosuch", CMD_NFND, "Unknown command: nosuch\n"},
        {"case a b", CMD_USAGE, ""},
        {"case", CMD_USAGE, ""},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        EXPECT_EQ(out.substr(0, std::strlen(c.out)), c.out) << c.line;
    }
}

// EXPR hands its value back as the command's result and stores it in $?. The value can therefore
// equal one of the shell's own result codes, and the shell must not act on it as if it were one.
TEST_F(Control, ExprValueIsStoredAndTakesNoActionOfAResult) {
    std::string out;
    EXPECT_EQ(run("expr 1+2", &out), 3);
    EXPECT_EQ(question(), 3);
    // The joined words give 1+2*3 = 7, which the next command reads from $?. The result of the
    // whole line is that of its last command, hence 0.
    EXPECT_EQ(run("expr 1 + 2 * 3; echo after $?", &out), 0);
    EXPECT_EQ(out, "after 7\n");
    // Values that equal -2, -4, -5 and -6 are values: no usage, no exit, no message.
    for (const char *line : {"expr 0-2", "expr 0-4", "expr 0-5", "expr 0-6", "*:expr 0-4"}) {
        std::string text = std::string(line) + "; echo next";
        EXPECT_EQ(run(text.c_str(), &out), 0) << line;
        EXPECT_EQ(out, "next\n") << line;
        // The expected value is taken from the line itself: the text after the minus sign,
        // negated, so "expr 0-4" gives -4.
        EXPECT_EQ(run(line, &out), -parse_integer(std::strchr(line, '-') + 1)) << line;
        EXPECT_EQ(out, "") << line;
    }
    EXPECT_EQ(run("expr 3 4", &out), 34);  // the words are joined without separators
    // Inside quotes the space stays part of the expression, and two numbers side by side have no
    // value.
    EXPECT_EQ(run("expr '3 4'", &out), -1);
    EXPECT_EQ(out, "Invalid expression: 3 4\n");
    // Text after a complete value is tolerated, unlike a second number, and the value before it
    // counts.
    EXPECT_EQ(run("expr 5 abc", &out), 5);
    // Alone it prints its usage.
    EXPECT_EQ(run("expr", &out), CMD_USAGE);
    EXPECT_EQ(out, "Usage (EXPR): Parameters: <c-style arithmetic expression>\n");
    EXPECT_EQ(question(), CMD_USAGE);
    // A number too wide for 32 bits is an error, not a wrapped value.
    EXPECT_EQ(run("expr 99999999999999999999999999 + 1", &out), -1);
    EXPECT_EQ(out, "Invalid number: 99999999999999999999999999\n");
    EXPECT_EQ(question(), -1);
    EXPECT_EQ(run("expr 1+0x1ffffffff", &out), -1);
    EXPECT_EQ(out, "Invalid number: 0x1ffffffff\n");
    // A condition is true when its command returns 0.
    EXPECT_EQ(run("if 'expr 1' 'echo t' else 'echo f'", &out), 0);
    EXPECT_EQ(out, "f\n");
}

// For Echo, just the exact word -n is an option, so -nx is printed like any other text. TIME
// prints one figure for each command and stops at the first that fails.
TEST_F(Control, SleepTimeDelayAndEcho) {
    const struct {
        const char *line;
        int rv;
        const char *out;
    } cases[] = {
        {"sleep quiet 0", 0, ""},
        {"sleep QUIET 0 1000", 0, ""},
        {"sleep 0 500000", 0, "Sleeping for 0.500000 seconds\n"},
        {"sleep quiet -1", CMD_USAGE, ""},
        {"sleep 1 x", CMD_USAGE, ""},
        {"sleep 1 2 3", CMD_USAGE, ""},
        {"delay 10", 0, ""},
        {"delay", CMD_USAGE, ""},
        {"echo -n a b", 0, "a b"},
        {"echo -nx a", 0, "-nx a\n"},
        {"time 'echo a'", 0, "a\ntime{echo a} = "},
        {"time nosuch 'echo a'", CMD_NFND, "Unknown command: nosuch\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        // Comparing the start alone leaves out the measured time, which differs from run to run.
        EXPECT_EQ(out.substr(0, std::strlen(c.out)), c.out) << c.line;
    }
    std::string out;
    EXPECT_EQ(run("time 'echo a' 'echo b'", &out), 0);
    EXPECT_NE(out.find("a\ntime{echo a} = "), std::string::npos) << out;
    EXPECT_NE(out.find("b\ntime{echo b} = "), std::string::npos) << out;
    EXPECT_NE(out.find("time{TOTAL} = "), std::string::npos) << out;
    // The total appears when several commands are timed; with one it would repeat the same figure.
    // Without a command TIME still succeeds and prints a time in seconds.
    EXPECT_EQ(run("time 'echo a'", &out), 0);
    EXPECT_EQ(out.find("TOTAL"), std::string::npos);
    EXPECT_EQ(run("time", &out), 0);
    EXPECT_NE(out.find(" sec\n"), std::string::npos);
}

// The second argument is in microseconds and is added to the seconds: 2 + 500000 / 1000000 = 2.5.
TEST_F(Control, SleepWithMicrosecondsPrintsTheTotal) {
    std::string out;
    EXPECT_EQ(run("sleep 2 500000", &out), 0);
    EXPECT_EQ(out, "Sleeping for 2.500000 seconds\n");
}

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand, since it comes from the sanitizer's runtime. C linkage ties the name to that
// function although the declaration stands inside an unnamed namespace.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The timer handler ignores its arguments and signals the task in whose context it runs.
void sendAbort(vx::timer_t, intptr_t) {
    vx::kill(taskIdSelf(), SIGINT);
}

// The abort key as the console sends it (SIGINT to the main thread), every `ticks` ticks while
// it lives; the calling task is the main thread meanwhile.
class AbortEvery {
  public:
    // The calling task is made the main thread before the timer is armed, so the first signal
    // already finds it in that role. One tick is 1/60 second, about 16.7 ms, which makes 3 ticks
    // roughly 50 ms. The nanosecond field has to stay below one second, so ticks may be at most
    // 60.
    explicit AbortEvery(int ticks) : main_(sal_thread_main_get()) {
        sal_thread_main_set(sal_thread_self());
        vx::timer_create(CLOCK_REALTIME, nullptr, &timer_);
        vx::timer_connect(timer_, sendAbort, 0);
        struct itimerspec every {};
        every.it_value.tv_nsec = every.it_interval.tv_nsec = ticks * (1000000000L / 60);
        vx::timer_settime(timer_, 0, &every, nullptr);
    }
    // The timer goes first, so that no further signal is sent once the former main thread is back
    // in place.
    ~AbortEvery() {
        vx::timer_delete(timer_);
        sal_thread_main_set(main_);
    }
    // A copy would delete the same timer a second time and restore the main thread twice.
    AbortEvery(const AbortEvery &) = delete;
    AbortEvery &operator=(const AbortEvery &) = delete;

  private:
    sal_thread_id main_;
    vx::timer_t timer_ = nullptr;
};

// The abort reaches a loop whose lines make no kernel call, and the statement records of the
// lines it interrupts inside the loop are freed, not left behind (12 KB each).
TEST_F(Control, AnAbortEndsEveryLoopAndFreesTheLinesItInterrupts) {
    for (const char *line : {"loop * ''", "loop * ' '", "for i=0,2000000000 ''"}) {
        // Lives for one pass of the loop, so each line gets its own timer and no signal arrives
        // between lines. Because the timer repeats, a signal that comes before the loop has
        // started is followed by another.
        AbortEvery abort(3);
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_INTR) << line;
        EXPECT_NE(out.find("Warning: Looping aborted on the "), std::string::npos) << line;
    }
#if defined(__SANITIZE_ADDRESS__)
    std::string out;
    {
        AbortEvery abort(2);
        run("loop * 'if 1 \"case a a 1\"'", &out);  // the lines' records and a first spare
    }
    // Measured after the first aborted run, so that memory the shell keeps for later use is
    // already part of the starting figure.
    const size_t before = __sanitizer_get_current_allocated_bytes();
    for (int i = 0; i < 20; ++i) {
        AbortEvery abort(2);
        EXPECT_EQ(run("loop * 'if 1 \"case a a 1\"'", &out), CMD_INTR);
    }
    // All twenty aborted loops together may add less than the size of one statement record, so a
    // single record left behind is enough to fail.
    EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + sizeof(args_t));
#endif
}

// Pause and a script on the console, a pseudo-terminal whose far end types the keys.
class ControlConsole : public Control {
  protected:
    // The script volume is a RAM disk of 200 blocks of 512 bytes, about 100 KB, formatted under
    // the name PS1:. The console is opened first, after the base has set up the commands and the
    // variable scope.
    void SetUp() override {
        Control::SetUp();
        ASSERT_TRUE(con_.open("ControlConsole"));
        blk_ = ramDevCreate(nullptr, 512, 0, 200, 0);
        ASSERT_NE(blk_, nullptr);
        vol_ = dosFsMkfs("PS1:", blk_);
        ASSERT_NE(vol_, nullptr);
    }
    // Undoes the setup from the top: the volume has to be unmounted before the device below it is
    // deleted, and the console closes before the base drops the variable scope.
    void TearDown() override {
        dosFsVolUnmount(vol_);
        ramDevDelete(blk_);
        con_.close();
        Control::TearDown();
    }
    // The line's result while the far end answers each prompt with the next key.
    int answered(const char *line, const std::vector<std::string> &keys, std::string *seen) {
        // The keys need a thread of their own because the command blocks this one while it waits
        // for input. Each key is sent after its prompt has been seen, and the text up to the
        // closing marker is collected in seen, which the caller may read once the thread is
        // joined.
        std::thread typist([&] {
            for (const std::string &k : keys) {
                *seen += con_.seenUntil("to quit");
                con_.type(k + "\r");
            }
            *seen += con_.seenUntil("end-of-line");
        });
        char buf[SH_LINE_SIZE];
        // The echo at the end marks where the output stops, and it also makes the result of the
        // line its own and not that of the command under test.
        std::snprintf(buf, sizeof buf, "%s; echo end-of-line", line);
        int rv = sh_process_command(0, buf);
        // Pushes out the marker if it is still buffered. The typing thread waits for it, and the
        // join below would otherwise wait too.
        vx::fflush(vx::stdoutFp());
        typist.join();
        return rv;
    }
    shelltest::PtyConsole con_;
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
};

// A wrong key rings the bell and brings the prompt again, which is why the second key can wait for
// the same text. The key matches in either case, and without an option it is the space bar. Q
// makes a script stop at the pause, so its last line does not run.
TEST_F(ControlConsole, PauseContinuesOnlyOnItsKeyAndQuitStopsAScript) {
    std::string seen;
    EXPECT_EQ(answered("pause -x hello", {"a", "x"}, &seen), 0);
    EXPECT_NE(seen.find("hello"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\033[7mHit X to continue, Q to quit\033[m"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\a"), std::string::npos) << seen;
    EXPECT_EQ(question(), 0);
    seen.clear();
    EXPECT_EQ(answered("pause -x", {"X"}, &seen), 0);
    EXPECT_EQ(question(), 0);
    seen.clear();
    answered("pause", {"x", " "}, &seen);
    EXPECT_NE(seen.find("Hit SPACE to continue"), std::string::npos) << seen;
    EXPECT_EQ(question(), 0);
    vx::FILE *fp = sal_fopen("PS1:/p.soc", "w");
    ASSERT_NE(fp, nullptr);
    const char script[] = "echo before\npause -x\necho after\n";
    // The length leaves out the string's terminating null, which would otherwise become part of
    // the script.
    vx::fwrite(script, 1, sizeof script - 1, fp);
    sal_fclose(fp);
    seen.clear();
    answered("rcload PS1:/p.soc", {"q"}, &seen);
    EXPECT_NE(seen.find("before"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("after"), std::string::npos) << seen;
    EXPECT_NE(seen.find("script terminated"), std::string::npos) << seen;
}

}  // namespace

namespace {

// A nonzero value counts as an ordinary failed line, so the setting for script errors decides what
// follows. With it off, each such line is reported with its number and code and the script runs on
// to "after"; with it on, the first one ends the script and rcload returns CMD_FAIL.
TEST_F(ControlConsole, ExprValuesInAScriptNeitherEndNorInterruptIt) {
    vx::FILE *fp = sal_fopen("PS1:/e.soc", "w");
    ASSERT_NE(fp, nullptr);
    const char script[] = "expr 0-4\nexpr 0-5\necho after\n";
    vx::fwrite(script, 1, sizeof script - 1, fp);
    sal_fclose(fp);
    std::string out;
    sh_set_rcerror = 0;
    EXPECT_EQ(run("rcload PS1:/e.soc", &out), 0);
    EXPECT_EQ(out,
              "Error: file PS1:/e.soc: line 1 (error code -4): script continuing\n"
              "Error: file PS1:/e.soc: line 2 (error code -5): script continuing\nafter\n");
    sh_set_rcerror = 1;
    EXPECT_EQ(run("rcload PS1:/e.soc", &out), CMD_FAIL);
    EXPECT_EQ(out, "Error: file PS1:/e.soc: line 1 (error code -4): script terminated\n");
}

}  // namespace
