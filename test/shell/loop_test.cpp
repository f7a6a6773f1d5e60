// The chip shell's loop: statements and their results, unit prefixes and unit lines, history
// substitution, the command tables and help, the subcommand dispatcher, and scripts on a RAM disk.
#include <gtest/gtest.h>

#include <cctype>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "host/os/io/dosfs.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "shell/commands.h"
#include "shell/script/rcload.h"
#include "sal/core/thread.h"
#include "shell/shell.h"
#include "shell/system/system.h"
#include "shell/script/variable.h"
#include "test/shell/shell_fixture.h"

namespace {

// The lines a test types, handed to the loop one at a time; null after the last.
std::vector<std::string> &typed() {
    // A function-local static is built on the first call, so its construction does not depend on
    // the order of other static objects. loop() fills the list and fakeReader empties it by index,
    // leaving the strings in place.
    static std::vector<std::string> lines;
    return lines;
}
// Index of the next line to hand out. loop() sets it back to 0 together with the new lines;
// without that a second loop() in the same test would start where the first one stopped.
size_t typedAt;

// Installed through set_getsn_ptr in place of the console reader. It gives the line without a
// newline, cut to size - 1 characters by snprintf, and null once the lines run out, which the loop
// takes as end of input and shows as EOF.
char *fakeReader(char *buf, int size) {
    if (typedAt >= typed().size()) return nullptr;
    std::snprintf(buf, static_cast<size_t>(size), "%s", typed()[typedAt++].c_str());
    return buf;
}

// Fixture for lines run on unit 0. run() sends one line straight to the command processor, loop()
// sends typed lines through the prompt loop; both return the result and what was printed, so a
// test can check the two together.
class ShellLoop : public shelltest::UnitZero {
  protected:
    void SetUp() override {
        cmdlist_init();
        // With this set, a word that is no command is tried as a script along "path"; the next
        // flag makes a failing script line end its script. Some tests set them to 0 and leave them
        // so, which is why they are set again before each test.
        sh_set_rcload = 1;
        sh_set_rcerror = 1;
        sh_unit_override = 0;
        // The handle is kept because TearDown pops this very scope, and with it the variables a
        // test set locally. Global ones outlive it, so tests unset those themselves.
        scope_ = var_push_scope();
        sh_swap_unit_vars(0);
    }
    void TearDown() override {
        var_pop_scope(scope_);
        sh_swap_unit_vars(-1);  // no unit variables left for the other suites
        // fakeReader must not stay installed for suites that do not fill typed().
        set_getsn_ptr(nullptr);
    }
    // The result and output of one line.
    int run(const char *line, std::string *out) {
        // The line is copied because the processor takes a writable buffer, while callers pass
        // string literals. Text beyond SH_LINE_SIZE - 1 characters would be cut here, before the
        // shell sees it.
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line);
        qeltest::CaptureStdout cap;
        int rv = sh_process_command(0, buf);
        *out = cap.text();
        return rv;
    }
    // The loop over typed lines: its result and output.
    int loop(std::vector<std::string> lines, std::string *out) {
        // The list is taken by value and moved into the shared one, so callers may pass a braced
        // list or keep their own vector.
        typed() = std::move(lines);
        typedAt = 0;
        set_getsn_ptr(fakeReader);
        qeltest::CaptureStdout cap;
        // The name and the unit give the prompt "DSW.0> " that the expected outputs contain,
        // unless the variable "prompt" replaces it.
        int rv = sh_process(0, "DSW", 1);
        *out = cap.text();
        return rv;
    }
    diag_scope_t *scope_ = nullptr;
};

// An unknown command does not stop the line, and the line's result is that of the last statement
// run: "echo a; nosuch; echo b" gives 0. An exit does stop it, so the "b" after it is not printed.
TEST_F(ShellLoop, StatementsRunOnAfterAFailureAndStopAtExit) {
    std::string out;
    EXPECT_EQ(run("echo a; nosuch; echo b", &out), 0);
    EXPECT_EQ(out, "a\nUnknown command: nosuch\nb\n");
    EXPECT_EQ(run("echo a; exit; echo b", &out), CMD_EXIT);
    EXPECT_EQ(out, "a\n");
    EXPECT_EQ(run("nosuch", &out), CMD_NFND);
    EXPECT_EQ(run("check", &out), CMD_USAGE);
    // rfind with position 0 can match at the start alone, so this checks that the output begins
    // with the text. The same idiom is used throughout for long outputs.
    EXPECT_EQ(out.rfind("Usage (CHecK): Parameters: check [SYNC] <TABLE>\n", 0), 0u) << out;
    EXPECT_EQ(run("echo -n x y", &out), 0);
    EXPECT_EQ(out, "x y");
    EXPECT_EQ(run("exit now", &out), CMD_EXIT);
    // noecho takes its words and prints nothing, which makes it the probe for the word and length
    // limits tested further down.
    EXPECT_EQ(run("noecho a b", &out), 0);
    EXPECT_EQ(out, "");
}

// A statement that is a single integer succeeds when the value is non-zero and fails when it is
// zero: "5" gives 0 and "0" gives -1. "0 x" has two words, so its first word is looked up as a
// command. Accepted values run from -2147483648 to 4294967295, the signed and unsigned 32-bit
// ranges joined.
TEST_F(ShellLoop, IntegerStatementsAreValues) {
    const struct {
        const char *line;
        int rv;
        const char *out;
    } cases[] = {
        {"5", 0, ""},
        {"0", -1, ""},
        {"0x10", 0, ""},
        {"-1", 0, ""},
        {"0 x", CMD_NFND, "Unknown command: 0\n"},
        {"4294967295", 0, ""},
        {"0xffffffff", 0, ""},
        {"-2147483648", 0, ""},
        // A value that does not fit the shell's 32 bits is an error, not a wrapped value (this
        // one would wrap to 0 and read as false, the next two to non-zero and read as true).
        {"4294967296", -1, "Invalid number: 4294967296\n"},
        {"0x100000001", -1, "Invalid number: 0x100000001\n"},
        {"-2147483649", -1, "Invalid number: -2147483649\n"},
        {"99999999999999999999", -1, "Invalid number: 99999999999999999999\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
    }
}

TEST_F(ShellLoop, StatementsBeyondTheRecordAreErrors) {
    // 1,024 words fit; a 1,025th is an error with a message, and "?" says so.
    std::string line = "noecho";
    // Counting starts at 1 because "noecho" is itself the first word: with ARGS_CNT at 1,024 the
    // loop adds 1,023 more and the statement is exactly full.
    for (int i = 1; i < ARGS_CNT; ++i) line += " w";
    std::string out;
    EXPECT_EQ(run(line.c_str(), &out), 0);
    EXPECT_EQ(out, "");
    // The error drops the rest of the line as well: the output holds the message but no result of
    // "echo $?". That is why "?" is read by a separate line afterwards.
    EXPECT_EQ(run((line + " w; echo $?").c_str(), &out), -1);
    EXPECT_EQ(out, "ERROR: Too many words in a statement (at most 1024)\n");
    EXPECT_EQ(run("echo $?", &out), 0);
    EXPECT_EQ(out, "-1\n");
    // Word text beyond the record's 4,096 bytes (here through a variable) is an error, not cut.
    ASSERT_EQ(var_set("big", std::string(3000, 'b').c_str(), 0, 0), 0);
    // "noecho" and 3,000 characters fit. Twice the variable makes 6,000, refused both as one word
    // ($big$big) and as two ($big $big), since the limit counts the text of all words together.
    EXPECT_EQ(run("noecho $big", &out), 0);
    EXPECT_EQ(run("noecho $big$big", &out), -1);
    EXPECT_EQ(out, "ERROR: Statement too long (at most 4095 characters of words)\n");
    EXPECT_EQ(run("noecho $big $big", &out), -1);
    // The variable was set with a third argument of 0, which makes it global, so popping the
    // fixture's scope would not remove it.
    var_unset("big", 0, 1, 0);
}

TEST_F(ShellLoop, ABackslashAtTheEndJoinsTheNextLineWithABlank) {
    std::string out;
    // Each continued line brings one "? " prompt, so "x", "y", "z" show two. fakeReader does not
    // echo what is typed, hence the output of echo follows directly after the prompts.
    EXPECT_EQ(loop({"echo abc\\", "def", "echo x\\", "y\\", "z", "exit"}, &out), CMD_EXIT);
    EXPECT_EQ(out, "DSW.0> ? abc def\nDSW.0> ? ? x y z\nDSW.0> ");
    // The end of input inside a continuation ends the loop.
    EXPECT_EQ(loop({"echo a\\"}, &out), 0);
    // The part collected so far is dropped, not run: no "a" appears in front of EOF.
    EXPECT_EQ(out, "DSW.0> ? EOF\n");
}

// A help word as argument shows the usage text in place of running the command, with the result
// CMD_USAGE. "?" and "HELP" both count.
TEST_F(ShellLoop, UsageOnHelpWordAndExcessWarning) {
    std::string out;
    EXPECT_EQ(run("rcload ?", &out), CMD_USAGE);
    EXPECT_EQ(out, "Usage (RCLoad): Parameters: <file> [parameters] \n");
    EXPECT_EQ(run("dump HELP", &out), CMD_USAGE);  // not run: its seam would say so
    EXPECT_EQ(out.rfind("Usage (Dump): Usages:\n\tDUMP [File=<name>] [Append=true|false] [raw]", 0),
              0u)
        << out;
    EXPECT_NE(out.find("\tDUMP PHY [<PHYID>]            See also, the 'PHY' command.\n"),
              std::string::npos)
        << out;
    // A usage error stops the line, unlike an unknown command: "nosuch; echo b" goes on to print
    // b, while here "after" must not appear.
    EXPECT_EQ(run("rcload; echo after", &out), CMD_USAGE);
    EXPECT_EQ(out.find("after"), std::string::npos);
    EXPECT_EQ(run("rccache clear", &out), 0);
    // After help, "?" does not give CMD_USAGE as it does after rcload; the line counts as failed.
    EXPECT_EQ(run("help ? x", &out), CMD_FAIL);
}

// Prefixes select the units a statement runs on. A unit named twice runs once ("0,0:" prints a
// single x), and prefixes may follow one another ("0-0:0:"). The range "0-5:" is refused before
// anything runs: the output is the message for unit 5, without the blank line an echo on unit 0
// would print.
TEST_F(ShellLoop, UnitPrefixes) {
    const struct {
        const char *line;
        int rv;
        const char *out;
    } cases[] = {
        {"*:echo u$unit", 0, "u0\n"},
        {"0: echo u$unit", 0, "u0\n"},
        {"0,0:echo x", 0, "x\n"},
        {"0-0:0:echo y", 0, "y\n"},
        {"12:echo", -1, "Error: Bad unit specification\n"},
        {"5:echo", -1, "Error: Unit 5 out of range\n"},
        {"0-5:echo", -1, "Error: Unit 5 out of range\n"},
        {"0x:echo", CMD_NFND, "Unknown command: 0x:echo\n"},  // no prefix: not all unit marks
        {"0:echo $devname $pcidev $pcirev $rorori $unit0", 0, "DIR56218_A0 0xb218 0x01 1 1\n"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.line, &out), c.rv) << c.line;
        // The device name at the head of this row is not compared. Both sides are cut at the first
        // blank: the row loses the 11 characters of its name, leaving " 0xb218 0x01 1 1\n" to
        // match.
        if (std::string(c.line).rfind("0:echo $devname", 0) == 0)
            EXPECT_EQ(out.substr(out.find(' ')),
                      std::string(c.out).substr(std::strlen("DIR56218_A0")))
                << out;
        else
            EXPECT_EQ(out, c.out) << c.line;
    }
}

// The result is 1 for an attached unit and 0 otherwise. Unit -1 stands for no unit chosen and has
// its own message; the first argument is the name put before either message.
TEST_F(ShellLoop, UnitCheck) {
    qeltest::CaptureStdout cap;
    EXPECT_EQ(sh_check_attached("X", 0), 1);
    EXPECT_EQ(sh_check_attached("X", -1), 0);
    EXPECT_EQ(sh_check_attached("X", 3), 0);
    EXPECT_EQ(cap.text(), "X: Error: No default unit\nX: Error: Unit 3 not attached\n");
}

TEST_F(ShellLoop, LoopLinesAndUnitLines) {
    std::string out;
    EXPECT_EQ(loop({"echo a; exit; echo b"}, &out), CMD_EXIT);
    EXPECT_EQ(out, "DSW.0> a\n");
    // One colon sets the default unit, two set the override, and a unit out of range changes
    // neither. "5" and "0" print nothing, so two prompts stand side by side before each "$?"
    // value. "~" ends the loop as end of input does: the result is 0, not CMD_EXIT, and "echo no"
    // is not run.
    EXPECT_EQ(loop({"1::", "0::", "0:", "5", "echo $?", "0", "echo $?", "~", "echo no"}, &out), 0);
    EXPECT_EQ(out,
              "DSW.0> Error: Unit 1 out of range\n"
              "DSW.0> Override default SOC device set to 0\n"
              "DSW.0> Default SOC device set to 0\n"
              "DSW.0> DSW.0> 0\nDSW.0> DSW.0> -1\nDSW.0> EOF\n");
    // "0:" came after "0::" and the override is still 0 at the end.
    EXPECT_EQ(sh_unit_override, 0);
    EXPECT_EQ(loop({}, &out), 0);
    EXPECT_EQ(out, "DSW.0> EOF\n");
}

// A line changed by substitution is shown before it runs. With no history yet "!!" becomes
// nothing, so "echo " is shown and a blank line printed. Later "echo !!" becomes "echo echo x y",
// and "!$" takes the last word of the line before, y.
TEST_F(ShellLoop, HistorySubstitution) {
    std::string out;
    EXPECT_EQ(loop({"echo !!", "echo x y", "echo !!", "echo !$", "exit"}, &out), CMD_EXIT);
    EXPECT_EQ(out,
              "DSW.0> echo \n\nDSW.0> x y\nDSW.0> echo echo x y\necho x y\n"
              "DSW.0> echo y\ny\nDSW.0> ");
}

TEST_F(ShellLoop, PromptVariableIsText) {
    std::string out;
    // The percent signs would be taken as conversions if the prompt were used as a printf format;
    // they must come out unchanged. The two characters backslash and n, however, become a line
    // break.
    var_set("prompt", "%s%d\\n>", 0, 0);
    EXPECT_EQ(loop({"exit"}, &out), CMD_EXIT);
    var_unset("prompt", 0, 1, 0);
    EXPECT_EQ(out, "%s%d\n>");
}

TEST_F(ShellLoop, ScopeRequestsStayPaired) {
    std::string out;
    // Five pushes, the fifth dropped, then four pops: the loop's own scope is intact after.
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) lines.push_back("local proxy_cmd_ push_scope");
    for (int i = 0; i < 4; ++i) lines.push_back("setenv proxy_cmd_ pop_scope");
    // This pop has no push left to undo. Were it to remove the loop's own scope, the local "keep"
    // would go with it and the next line would print [] in place of [1].
    lines.push_back("local keep 1; setenv proxy_cmd_ pop_scope");
    lines.push_back("echo [$keep]");
    lines.push_back("exit");
    EXPECT_EQ(loop(lines, &out), CMD_EXIT);
    EXPECT_NE(out.find("[1]"), std::string::npos) << out;
}

// ---- the command tables
// --------------------------------------------------------------------------

TEST_F(ShellLoop, TablesHoldTheRowsInOrder) {
    // The row counts are pinned, so adding or removing a command means changing them here along
    // with the table.
    EXPECT_EQ(dsw_cmd_common_cnt, 55);
    EXPECT_EQ(dsw_esw_cmd_cnt, 113);
    const struct {
        const cmd_t *table;
        int count;
        const char *name;
        const char *desc;
    } rows[] = {
        {dsw_cmd_common, dsw_cmd_common_cnt, "?", "Display list of commands"},
        {dsw_cmd_common, dsw_cmd_common_cnt, "??", "@help"},
        {dsw_cmd_common, dsw_cmd_common_cnt, "EXIT", "Exit the current shell (and possibly reset)"},
        {dsw_cmd_common, dsw_cmd_common_cnt, "RCLoad", "Load commands from a file"},
        {dsw_cmd_common, dsw_cmd_common_cnt, "Version", "Print version and build information"},
        {dsw_esw_cmd, dsw_esw_cmd_cnt, "ADC", "Show MAX127 A/D Conversions"},
        {dsw_esw_cmd, dsw_esw_cmd_cnt, "RovodoVovidoz", "Monitor ports for packets"},
        {dsw_esw_cmd, dsw_esw_cmd_cnt, "TXSTOp", "Terminate a previous \"txstart\" command"},
        {dsw_esw_cmd, dsw_esw_cmd_cnt, "XPoe", "Communication with PD63000 PowerOverEthernet MCU."},
    };
    // Each row is found by its full name and checked for its texts. A help text starting with "@"
    // names the command an alias stands for, and the alias flag must be set for exactly those rows
    // among the ones listed.
    for (const auto &r : rows) {
        const cmd_t *row = sh_cmd_lookup(r.name, r.table, r.count);
        ASSERT_NE(row, nullptr) << r.name;
        EXPECT_STREQ(row->name, r.name);
        EXPECT_STREQ(row->help, r.desc);
        EXPECT_EQ((row->flags & DIAG_ITEM_ALIAS) != 0, r.desc[0] == '@') << r.name;
    }
    // A hidden row is still found by its name; the flag keeps it out of the listings checked
    // further down.
    EXPECT_TRUE(sh_cmd_lookup("BKPmon", dsw_esw_cmd, dsw_esw_cmd_cnt)->flags & DIAG_ITEM_HIDDEN);
    EXPECT_STREQ(dsw_cmd_common[0].name, "?");
    EXPECT_STREQ(dsw_esw_cmd[dsw_esw_cmd_cnt - 1].name, "XPoe");
    qeltest::CaptureStdout cap;
    // SetUp already ran this, but without a capture. It runs again here so that a warning about
    // the order of the rows would be seen.
    cmdlist_init();
    EXPECT_EQ(cap.text(), "");  // both tables sorted: no warning
}

// The capitals in a name are the least one has to type: "mv" finds MoVe and "ren" finds REName.
// "rc" is short of both RCCache and RCLoad, which need a third letter, so it finds nothing. A
// whole name matches in any case.
TEST_F(ShellLoop, AbbreviationLookups) {
    const struct {
        const char *word;
        const char *found;
    } cases[] = {{"move", "MoVe"},   {"mv", "MoVe"},      {"rename", "REName"}, {"ren", "REName"},
                 {"rcc", "RCCache"}, {"rcl", "RCLoad"},   {"rc", nullptr},      {"d", "Dump"},
                 {"db", "DeBug"},    {"dbm", "DeBugMod"}, {"", nullptr},        {"quit", "QUIT"}};
    for (const auto &c : cases) {
        const cmd_t *row = sh_cmd_lookup(c.word, dsw_cmd_common, dsw_cmd_common_cnt);
        // The common table is asked first, the chip's own table only when that gave no row.
        if (row == nullptr) row = sh_cmd_lookup(c.word, dsw_esw_cmd, dsw_esw_cmd_cnt);
        if (c.found == nullptr) {
            EXPECT_EQ(row, nullptr) << c.word;
        } else {
            ASSERT_NE(row, nullptr) << c.word;
            EXPECT_STREQ(row->name, c.found) << c.word;
        }
    }
}

// Every name of both tables, its case forms and each of its prefixes, looked up twice (the second
// answer comes from the thread's memo of answers), against the rule applied row by row: the row
// whose whole name the word is, else the first row the word abbreviates.
TEST_F(ShellLoop, LookupsAgreeWithTheRuleRowByRow) {
    // The plain form of the lookup rule, used as the reference. An exact name wins even when an
    // earlier row is abbreviated by the word, so the first abbreviation is only remembered while
    // the scan goes on to the end.
    auto by_rule = [](const char *word, const cmd_t *table, int count) -> const cmd_t * {
        // An empty word finds nothing; it must not count as an abbreviation of the first row.
        if (word[0] == 0) return nullptr;
        const cmd_t *first = nullptr;
        for (int i = 0; i < count; ++i) {
            if (sal_strcasecmp(table[i].name, word) == 0) return &table[i];
            if (first == nullptr && parse_cmp(table[i].name, word, 0)) first = &table[i];
        }
        return first;
    };
    // Starting words that the tables do not supply by themselves: unknown ones, case variants, one
    // too long to be remembered, and one that falls short of several names. The loop below adds
    // the forms of each table name.
    std::vector<std::string> words = {
        "?", "??", "l2", "L2", "noecho", "NoEcho", "x", "zz", "a-word-longer-than-the-memo-holds",
        "2", "@",  "rc"};
    for (const cmd_t *t : {dsw_cmd_common, dsw_esw_cmd}) {
        int count = t == dsw_cmd_common ? dsw_cmd_common_cnt : dsw_esw_cmd_cnt;
        for (int i = 0; i < count; ++i) {
            std::string name = t[i].name, lower, upper;
            for (char c : name) {
                lower += char(std::tolower(static_cast<unsigned char>(c)));
                upper += char(std::toupper(static_cast<unsigned char>(c)));
            }
            words.push_back(lower);
            words.push_back(upper);
            // Proper prefixes only: for "MoVe" these are "M", "Mo" and "MoV". The whole name is
            // covered by its lower and upper case forms.
            for (size_t n = 1; n < name.size(); ++n) words.push_back(name.substr(0, n));
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string &w : words) {
            // Each word goes to both tables in turn, so an answer remembered for one table must
            // not be given for the other.
            for (const cmd_t *t : {dsw_cmd_common, dsw_esw_cmd}) {
                int count = t == dsw_cmd_common ? dsw_cmd_common_cnt : dsw_esw_cmd_cnt;
                // The pointers are compared, so the very same row must be found, not just one with
                // an equal name.
                EXPECT_EQ(sh_cmd_lookup(w.c_str(), t, count), by_rule(w.c_str(), t, count))
                    << w << " pass " << pass;
            }
        }
    }
    // Part of a table is looked up as it stands, without the whole table's answers.
    EXPECT_EQ(sh_cmd_lookup("xpoe", dsw_esw_cmd, dsw_esw_cmd_cnt - 1), nullptr);
    EXPECT_STREQ(sh_cmd_lookup("xpoe", dsw_esw_cmd, dsw_esw_cmd_cnt)->name, "XPoe");
}

// The short list pads each name to 15 columns. Aliases such as QUIT are listed here, while hidden
// rows such as BKPmon are not; the long help leaves out both kinds.
TEST_F(ShellLoop, ShortHelpListsFiveANameWithoutHiddenRows) {
    std::string out;
    EXPECT_EQ(run("?", &out), 0);
    EXPECT_EQ(
        out.rfind("help: \"??\" or \"help\" for summary\nCommands common to all modes:\n"
                  "?              ??             BackGround     BSAFE          CASE           \n",
                  0),
        0u)
        << out;
    EXPECT_NE(out.find("QUIT"), std::string::npos);
    EXPECT_NE(out.find("PUTREG"), std::string::npos);
    EXPECT_EQ(out.find("BKPmon"), std::string::npos);
    EXPECT_EQ(out.find("SOCRES"), std::string::npos);
    EXPECT_NE(out.find("Commands for current mode:\nADC"), std::string::npos);
}

TEST_F(ShellLoop, HelpLeavesOutAliasesAndEndsWithNumberFormats) {
    std::string out;
    EXPECT_EQ(run("help", &out), 0);
    // The tab in front ties each name to the head of a help line, so a mention inside a
    // description does not count. The blank in "DIR " keeps longer names that begin with it from
    // matching.
    for (const char *alias : {"QUIT", "REName", "RESET", "DIR ", "PUTREG", "??", "BKPmon"})
        EXPECT_EQ(out.find(std::string("\t") + alias), std::string::npos) << alias;
    EXPECT_NE(out.find("\tEXIT                Exit the current shell (and possibly reset)\n"),
              std::string::npos);
    EXPECT_NE(out.find("\t[-]0b[0-1]+         -binary if number begins with \"0b\"\n\n"),
              std::string::npos);
    // For an alias the target is named first and then its own usage is shown; EXIT has no usage
    // text, which is said in a line of its own.
    EXPECT_EQ(run("help quit", &out), 0);
    EXPECT_EQ(out,
              "Usage (quit): is an alias for \"EXIT\"\nUsage: Not available for command: EXIT\n");
    // A name that is not found does not end the list: the usage of rcload still follows, and only
    // the result tells of the failure.
    EXPECT_EQ(run("help nosuch rcload", &out), CMD_FAIL);
    EXPECT_EQ(
        out,
        "Usage: Command not found: nosuch\nUsage (RCLoad): Parameters: <file> [parameters] \n");
    // The network and configuration commands show their usage texts.
    const struct {
        const char *line;
        const char *usage;
    } usages[] = {
        {"help ping", "Usage (PING): Parameters: <host> <count>\n"},
        {"help config",
         "Usage (CONFig): Parameters: show | refresh | save | [add] "
         "[<var>=<value>] | delete <var>\n"},
        {"help xmodem", "Usage (XModem): xmodem [-rb] [-sb] file\n"},
        {"ping ?", "Usage (PING): Parameters: <host> <count>\n"},
    };
    for (const auto &u : usages) {
        // Just the text is compared. The rows mix "help <name>" with "<name> ?", and both ways
        // must show the same usage.
        run(u.line, &out);
        EXPECT_EQ(out, u.usage) << u.line;
    }
    EXPECT_EQ(run("help dump", &out), 0);
    EXPECT_EQ(out.rfind("Usage (Dump): Usages:\n\tDUMP [File=<name>]", 0), 0u) << out;
    EXPECT_EQ(run("help print-manual", &out), 0);
    EXPECT_NE(out.find("COMMAND: BKPmon\tDescription:Monitor incoming BKP Discard Messages"),
              std::string::npos);
}

// Returns the number of words left, so the test can see what the dispatcher passed on: "one a b"
// gives 2, as the subcommand's own word has been taken.
cmd_result_t subOne(int, args_t *a) {
    return args_left(a);
}
// Capitals set the shortest form here too, so "tw" finds TWo. That row has no usage text, and its
// help then prints the "Help" line alone.
const cmd_t kSubs[] = {
    {"ONE", subOne, "one [words]", "the first", CMD_ITEM, 0, 0},
    {"TWo", subOne, nullptr, "the second", CMD_ITEM, 0, 0},
};

TEST_F(ShellLoop, SubcommandExecute) {
    const struct {
        const char *line;
        int rv;
        const char *out;
    } cases[] = {
        {"", CMD_USAGE, "T:  Subcommand required\n"},
        {"three", CMD_USAGE, "T: Unknown subcommand three\n"},
        {"one ?", 0, "Usage:  one [words]\nHelp :  the first\n"},
        {"tw ?", 0, "Help :  the second\n"},
        {"one a b", 2, ""},
    };
    for (const auto &c : cases) {
        args_t a;
        ASSERT_EQ(diag_parse_args(c.line, nullptr, &a), 0);
        // The messages begin with this name. It is set by hand because the words are parsed
        // directly here, without the shell's own command lookup.
        a.arg_command = "T";
        qeltest::CaptureStdout cap;
        // The last argument is the number of rows in kSubs and has to follow it when a row is
        // added.
        EXPECT_EQ(subcommand_execute(0, &a, kSubs, 2), c.rv) << c.line;
        EXPECT_EQ(cap.text(), c.out) << c.line;
    }
}

// ---- scripts on a RAM disk ----------------------------------------------------------------------

class ShellScripts : public ShellLoop {
  protected:
    // Adds a formatted RAM disk named "RC1:" to the loop fixture and makes it the script path, so
    // that a bare word such as "t" finds RC1:/t.soc.
    void SetUp() override {
        ShellLoop::SetUp();
        // A null address lets the driver allocate the memory: 200 blocks of 512 bytes, 102,400
        // bytes in all. The 0 for blocks per track makes the whole disk one track.
        blk_ = ramDevCreate(nullptr, 512, 0, 200, 0);
        ASSERT_NE(blk_, nullptr);
        vol_ = dosFsMkfs("RC1:", blk_);
        ASSERT_NE(vol_, nullptr);
        var_set("path", "RC1:", 0, 0);  // global: scripts see no outer scope
    }
    // Undone in reverse. The script cache is emptied first, since a cached script is found even
    // without its file and would leak into the next test; the volume is unmounted before the block
    // device under it is deleted.
    void TearDown() override {
        std::string out;
        run("rccache clear", &out);
        dosFsVolUnmount(vol_);
        ramDevDelete(blk_);
        var_unset("path", 0, 1, 0);
        ShellLoop::TearDown();
    }
    // Writes a script exactly as given, including "\r\n" or a missing last line end. Mode "w"
    // empties an existing file, so a second put of the same name replaces the script. A failed
    // ASSERT leaves this function only, not the calling test.
    static void put(const char *name, const std::string &data) {
        std::string path = std::string("RC1:/") + name;
        vx::FILE *fp = sal_fopen(path.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        vx::fwrite(data.data(), 1, data.size(), fp);
        sal_fclose(fp);
    }
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
};

TEST_F(ShellScripts, ArgumentsAreTheScriptsOwn) {
    put("t.soc", "echo [$1] [$2]\n");
    std::string out;
    // A local "1" in the caller's scope. The script sees its own arguments instead, and the
    // caller's value is back once the script ends. In "t X" the absent second argument expands to
    // nothing.
    var_set("1", "outer", 1, 0);
    EXPECT_EQ(run("rcload RC1:/t.soc A B; echo $1", &out), 0);
    EXPECT_EQ(out, "[A] [B]\nouter\n");
    EXPECT_EQ(run("t X", &out), 0);  // a bare word finds t.soc along "path"
    EXPECT_EQ(out, "[X] []\n");
    // With the flag off a bare word is no longer tried as a script, though t.soc is still there;
    // rcload by name goes on working and reports its own error.
    sh_set_rcload = 0;
    EXPECT_EQ(run("t X", &out), CMD_NFND);
    EXPECT_EQ(out, "Unknown command: t\n");
    EXPECT_EQ(run("rcload nosuch.soc", &out), CMD_NFND);
    EXPECT_EQ(out, "RCLoad: Error: file not found: nosuch.soc\n");
}

TEST_F(ShellScripts, FailingLineEndsOrContinues) {
    put("f.soc", "echo one\necho two\n0\necho four\n");
    std::string out;
    EXPECT_EQ(run("rcload f.soc", &out), CMD_FAIL);
    EXPECT_EQ(out, "one\ntwo\nError: file RC1:/f.soc: line 3 (error code -1): script terminated\n");
    sh_set_rcerror = 0;
    EXPECT_EQ(run("rcload f.soc", &out), CMD_OK);
    EXPECT_EQ(
        out, "one\ntwo\nError: file RC1:/f.soc: line 3 (error code -1): script continuing\nfour\n");
    // "?" after each line: the failed line's -1, a statement's own result, a blank or comment
    // line's 0.
    put("q.soc", "0\necho [$?]\n0\n  # nothing\necho [$?]\n0;5\necho [$?]\n");
    EXPECT_EQ(run("rcload q.soc", &out), CMD_OK);
    EXPECT_EQ(out,
              "Error: file RC1:/q.soc: line 1 (error code -1): script continuing\n[-1]\n"
              "Error: file RC1:/q.soc: line 3 (error code -1): script continuing\n[0]\n[0]\n");
}

TEST_F(ShellScripts, LinesCommentsJoinsAndTheLastLine) {
    put("e.soc", "");
    put("j.soc", "echo a # comment\r\necho 'b # c'\necho x\\\ny\nexit\necho never\n");
    // Without a final line end the last line must still run.
    put("n.soc", "echo last");
    std::string out;
    EXPECT_EQ(run("rcload e.soc", &out), CMD_FAIL);
    EXPECT_EQ(out, "Error: file RC1:/e.soc: empty script\n");
    EXPECT_EQ(run("rcload j.soc", &out), CMD_FAIL);  // the cut quote fails line 2
    EXPECT_NE(out.find("a\nERROR: Command line ended while in a quoted string\n"),
              std::string::npos)
        << out;
    put("j.soc", "echo a # comment\r\necho x\\\ny\nexit\necho never\n");
    EXPECT_EQ(run("rcload j.soc", &out), CMD_OK);
    // A continued script line is joined without a blank, "xy", where the typed lines of the loop
    // get one. Exit ends the script as a success, and the line after it is not run.
    EXPECT_EQ(out, "a\nxy\n");
    EXPECT_EQ(run("rcload n.soc", &out), CMD_OK);
    EXPECT_EQ(out, "last\n");
}

TEST_F(ShellScripts, RecursionStopsAtThe32ndLevel) {
    // Cached: 31 open files would exceed the I/O system's descriptors.
    put("r.soc", "r\n");
    std::string out;
    // The cached copy must exist before the word is run, otherwise each level would open the file;
    // the ASSERT stops the test if it does not.
    ASSERT_EQ(run("rccache add r.soc", &out), 0);
    EXPECT_EQ(run("r", &out), CMD_FAIL);
    // Each level has to take its count back on the way out, the failing one included. A remainder
    // would shorten the nesting allowed to later scripts.
    EXPECT_EQ(sh_rcload_depth, 0);
    EXPECT_EQ(out.find("rcload: recursion too deep\n"), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("line 1 (error code -1)"), std::string::npos);
}

TEST_F(ShellScripts, RecursionFromFilesStopsAtThe32ndLevelToo) {
    // Each level's file is read whole and closed: the volume's open files do not end the nesting
    // first (it ended at about 20 levels with "file not found").
    put("selfrec.soc", "selfrec\n");
    put("t.soc", "rcload RC1:/t.soc\n");
    // The two ways into a script: a bare word found along "path", and rcload, whose script then
    // names itself with the full path.
    for (const char *line : {"selfrec", "rcload t.soc"}) {
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_FAIL) << line;
        EXPECT_EQ(sh_rcload_depth, 0);
        EXPECT_EQ(out.find("rcload: recursion too deep\n"), 0u)
            << line << ": " << out.substr(0, 300);
        // A level that could not open its file would say this and end the nesting early, with the
        // same CMD_FAIL result. The text is what tells the two apart.
        EXPECT_EQ(out.find("not found"), std::string::npos) << line << ": " << out.substr(0, 300);
        EXPECT_EQ(out.find("Unknown command"), std::string::npos) << line;
    }
}

TEST_F(ShellScripts, APathHostTheBoardCannotReachIsPassedOverForACommandWord) {
    // 10.1.0.1 (the factory boot host) lies outside every network the board may reach; 127.0.0.1
    // is reachable, so it is tried and its failure is reported.
    put("found.soc", "echo found");
    std::string out;
    // The host stands before the RAM disk, so "found" can run only if the search goes on past the
    // host entry.
    var_set("path", "u%p@10.1.0.1:/scripts RC1:", 0, 0);
    EXPECT_EQ(run("nosuchword", &out), CMD_NFND);
    // The whole output is compared, which shows that no transfer was tried or reported for the
    // unreachable host.
    EXPECT_EQ(out, "Unknown command: nosuchword\n");
    EXPECT_EQ(run("found", &out), 0);
    EXPECT_EQ(out, "found\n");
    // RCLoad names its script: the host is tried as asked.
    EXPECT_EQ(run("rcload nosuchword.soc", &out), CMD_NFND);
    // Named by rcload, the same host is tried and its failure appears, although the result is the
    // same CMD_NFND.
    EXPECT_NE(out.find("for host 10.1.0.1"), std::string::npos) << out;
    var_set("path", "u%p@127.0.0.1:/scripts RC1:", 0, 0);
    EXPECT_EQ(run("nosuchword", &out), CMD_NFND);
    EXPECT_NE(out.find("netio_open: FTP transfer failed for host 127.0.0.1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Unknown command: nosuchword\n"), std::string::npos) << out;
    var_set("path", "RC1:", 0, 0);
}

// Follows one script through the cache: added, refused a second time, run from memory, refreshed,
// shown and deleted. The quiet form addq takes an already cached name as success.
TEST_F(ShellScripts, Cache) {
    put("c.soc", "echo cached");
    std::string out;
    EXPECT_EQ(run("rccache add c.soc", &out), 0);
    EXPECT_EQ(run("rccache add c.soc", &out), CMD_FAIL);
    EXPECT_EQ(out, "RCCache: ERROR: c.soc already cached\n");
    EXPECT_EQ(run("rccache addq c.soc", &out), 0);
    EXPECT_EQ(out, "");
    put("c.soc", "echo changed");
    EXPECT_EQ(run("c", &out), 0);
    EXPECT_EQ(out, "cached\n");  // the cache wins over the file
    // Updating reads the file again. "echo changed" is 12 characters, the size both listings show.
    EXPECT_EQ(run("rccache upd c.soc; rccache", &out), 0);
    EXPECT_EQ(out, "cached c.soc (12 bytes)\n");
    EXPECT_EQ(run("rccache show c.soc", &out), 0);
    EXPECT_EQ(out, "RCCache: cached c.soc (12 bytes)\necho changed\n");
    EXPECT_EQ(run("rccache add", &out), CMD_USAGE);
    EXPECT_EQ(out.find("RCCache: ERROR: missing file name\n"), 0u);
    EXPECT_EQ(run("rccache add none.soc", &out), CMD_FAIL);
    EXPECT_EQ(out, "RCCache: ERROR: none.soc: file not found\n");
    // An empty file cannot be cached, in keeping with rcload, which refuses an empty script.
    put("z.soc", "");
    EXPECT_EQ(run("rccache add z.soc", &out), CMD_FAIL);
    EXPECT_EQ(out, "RCCache: ERROR: z.soc: file is empty\n");
    EXPECT_EQ(run("rccache del c.soc", &out), 0);
    EXPECT_EQ(run("rccache del c.soc", &out), CMD_FAIL);
    EXPECT_EQ(out, "RCCache: ERROR: c.soc is not cached\n");
    EXPECT_EQ(run("rccache clear x", &out), CMD_USAGE);
    EXPECT_EQ(out.find("RCCache: ERROR: clear takes no arguments\n"), 0u);
    EXPECT_EQ(run("rccache bogus", &out), CMD_USAGE);
}

// The start-up script of a unit is "rc.soc" until another name is set; setting null brings the
// default back.
TEST_F(ShellScripts, StartUpScriptNames) {
    const char *name;
    diag_rc_get(0, &name);
    EXPECT_STREQ(name, "rc.soc");
    diag_rc_set(0, "RC1:/u.soc");
    diag_rc_get(0, &name);
    EXPECT_STREQ(name, "RC1:/u.soc");
    put("u.soc", "echo start");
    qeltest::CaptureStdout cap;
    EXPECT_EQ(diag_rc_load(0), 0);
    EXPECT_EQ(cap.text(), "start\n");
    // The name is kept outside the fixture, so without this reset a later start-up load would look
    // for a file on a disk that is gone.
    diag_rc_set(0, nullptr);
    diag_rc_get(0, &name);
    EXPECT_STREQ(name, "rc.soc");
}

}  // namespace

// ---- the assertion handler's question, answered from a file as the console would ---------------

namespace {

class ShellAssert : public ShellScripts {};

// Return point for the "q" answer. It has to stay valid while it is on the shell's stack of return
// points.
jmp_buf resumed;

TEST_F(ShellAssert, ContinueOrQuit) {
    sal_thread_main_set(sal_thread_self());
    std::string out;
    put("answer", "c\n");
    // The question is read from standard input, so a file holding "c" and a line end is opened and
    // put in its place for the calling task, which task number 0 means.
    int fd = vx::open("RC1:/answer", 0);
    ASSERT_GE(fd, 0);
    // The descriptor in use before is kept over both halves of the test and put back after the
    // second.
    int before = ioTaskStdGet(0, vx::STD_IN);
    ioTaskStdSet(0, vx::STD_IN, fd);
    {
        qeltest::CaptureStdout cap;
        _diag_assert("1 == 2", "here.cpp", 7);  // "c": back to the failed code
        out = cap.text();
    }
    vx::close(fd);
    EXPECT_EQ(out.find("ERROR: Assertion failed: (1 == 2) at here.cpp:7\n"), 0u) << out;
    EXPECT_NE(out.find("WARNING: Correct behavior no longer guaranteed\n"), std::string::npos);
    put("answer", "q\n");
    fd = vx::open("RC1:/answer", 0);
    ioTaskStdSet(0, vx::STD_IN, fd);
    // Being volatile, it is read from memory after the jump back through setjmp and cannot be a
    // stale register copy.
    volatile int quit = 0;
    {
        // Created before setjmp, so the jump back lands where the capture still exists and its
        // text can be read.
        qeltest::CaptureStdout cap;
        // setjmp gives 0 when it fills the buffer and non-zero when the quit jumps back to it. The
        // buffer is pushed after being filled, since the shell may jump to it from then on.
        if (setjmp(resumed) == 0) {
            sh_push_ctrl_c(&resumed);
            _diag_assert("1 == 2", "here.cpp", 7);  // "q": to the newest return point
        } else {
            quit = 1;
        }
        // Reached by both ways through the setjmp, so the push is paired whether or not the
        // handler jumped.
        sh_pop_ctrl_c();
        out = cap.text();
    }
    vx::close(fd);
    ioTaskStdSet(0, vx::STD_IN, before);
    EXPECT_EQ(quit, 1);
    // -1 means an empty stack of return points.
    EXPECT_EQ(sh_ctrl_c_cnt, -1);
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

}  // namespace

namespace {

// Two more than the shell's stack can hold, so that the last two pushes go over its end.
jmp_buf points[PUSH_CTRL_C_CNT + 2];

TEST_F(ShellLoop, ReturnPointsBeyondTheStackStayPaired) {
    sal_thread_main_set(sal_thread_self());
    // Failed checks are collected, so that the two surplus pushes can be counted and the pushing
    // goes on without a console question.
    shelltest::ScopedAssertHook hook;
    int base = sh_ctrl_c_cnt;
    ASSERT_EQ(base, -1);
    for (int i = 0; i < PUSH_CTRL_C_CNT + 2; ++i) sh_push_ctrl_c(&points[i]);
    // The count starts at -1, so a full stack of 36 stands at 35. The two surplus pushes do not
    // raise it.
    EXPECT_EQ(sh_ctrl_c_cnt, PUSH_CTRL_C_CNT - 1);
    EXPECT_EQ(shelltest::asserts().size(), 2u);  // 36 fit; the 37th and 38th trip the check
    // 38 pops answer 38 pushes and must end at the base: the pops that belong to the two dropped
    // pushes may not remove return points that were stored.
    for (int i = 0; i < PUSH_CTRL_C_CNT + 2; ++i) sh_pop_ctrl_c();
    EXPECT_EQ(sh_ctrl_c_cnt, base);
}

}  // namespace
