// EDline: command scripts typed through the installed line reader over files on a RAM disk, each
// judged by the file it leaves and by what it printed (prompts ":" included); the same scripts
// against GNU ed; and the pattern engine's matching, replacement and substitution.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/os/io/dosfs.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/alloc.h"
#include "sal/core/thread.h"
#include "shell/commands.h"
#include "shell/script/edline.h"
#include "shell/parse.h"
#include "shell/shell.h"
#include "test/shell/file_fixture.h"
#include "test/shell/shell_fixture.h"
#include "test/support/capture.h"
#include "test/support/peers.h"

namespace {

// The script being typed. It sits outside the fixture because the reader is installed as a plain
// function and has no object to reach it through.
std::vector<std::string> &typed() {
    static std::vector<std::string> lines;
    return lines;
}
// Index of the next line to hand over. edit() resets it, and the script test compares it with the
// script's length to show that nothing was left unread.
size_t typedAt;
// A plain function pointer, so a hook cannot capture variables of the test. It also runs on the
// read that finds the script used up.
void (*onRead)();  // run at each read, before the line is handed over

// A line "^C" is the console's abort key: the newest interrupt return point takes over.
char *fakeReader(char *buf, int size) {
    if (onRead != nullptr) onRead();
    // Null is the end of input. The index stays where it is, so each further read reports the end
    // again.
    if (typedAt >= typed().size()) return nullptr;
    if (typed()[typedAt] == "^C") {
        // The index moves on first because the abort does not come back here; otherwise the next
        // read would meet the same "^C" again.
        ++typedAt;
        sh_ctrl_c_take();
    }
    // Handed over without a line end; a line longer than the buffer is cut to size - 1 characters.
    std::snprintf(buf, static_cast<size_t>(size), "%s", typed()[typedAt++].c_str());
    return buf;
}

// Serves both ways: as the content before a run it means that no file is written, and as the
// content afterwards it is what get() returns for a file that does not exist.
const char *const kMissing = shelltest::kNoFile;  // no file before the run

// Each test has a RAM disk of its own as current directory and the scripted reader in place of the
// console, so the plain name "f" means a file on that disk.
class Edline : public ::testing::Test {
  protected:
    void SetUp() override {
        blk_ = ramDevCreate(nullptr, 512, 0, 400, 0);
        ASSERT_NE(blk_, nullptr);
        vol_ = dosFsMkfs("ED1:", blk_);
        ASSERT_NE(vol_, nullptr);
        // The current directory is shared by the whole program, so the old one is kept to be put
        // back in TearDown.
        std::strcpy(oldCwd_, cwd_path);
        std::strcpy(cwd_path, "ED1:/");
        set_getsn_ptr(fakeReader);
    }
    // The reader and the hook are dropped first, then the old directory returns, and only then
    // does the disk go, unmounted before it is deleted.
    void TearDown() override {
        set_getsn_ptr(nullptr);
        onRead = nullptr;
        std::strcpy(cwd_path, oldCwd_);
        dosFsVolUnmount(vol_);
        ramDevDelete(blk_);
    }
    static void put(const char *name, const std::string &data) {
        // A failed assertion here leaves only this helper; the test that called it goes on, marked
        // as failed.
        ASSERT_TRUE(shelltest::putFile(name, data));
    }
    static std::string get(const char *name) { return shelltest::getFile(name); }
    // EDline on name with the lines typed: its result, and what it printed in *out.
    static int edit(const char *name, std::vector<std::string> lines, std::string *out) {
        typed() = std::move(lines);
        // Starting again from 0 lets one test run the editor several times.
        typedAt = 0;
        args_t a{};
        std::string line = std::string("edline ") + name;
        EXPECT_EQ(diag_parse_args(line.c_str(), nullptr, &a), 0);
        // Steps over the word "edline", since the handler expects the file name as its next
        // argument.
        args_next(&a);
        a.arg_command = "EDline";
        qeltest::CaptureStdout cap;
        int rv = edline(0, &a);
        *out = cap.text();
        return rv;
    }
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
    char oldCwd_[SAL_NAME_MAX] = {};
};

// Each line is a digit and a line feed, so a byte count in the expected texts is twice the number
// of lines: 5 lines, 10 bytes.
const std::string kFive = "1\n2\n3\n4\n5\n";
// Either line fits the editor's line limit, but the two joined would have 600 characters and do
// not. The file has 2 * 301 = 602 bytes.
const std::string kLong300 = std::string(300, 'a') + "\n" + std::string(300, 'b') + "\n";
const std::string kRead5 = "\"f\" 5 lines 10 bytes\n";

// Each case is one whole run from start to quit. The file and the printed text are both compared
// exactly, so a change in a message or a prompt shows up here as well as a change in editing.
TEST_F(Edline, CommandScripts) {
    const struct {
        const char *what;
        // The disk file as the editor finds it; it may differ from the buffer until a "w" or "x"
        // is typed.
        std::string before;  // kMissing: no file
        // Commands and input text share one list. In the first case "a" opens input mode, "x" and
        // "y" are text, "." ends it, and "w" and "q" are commands again.
        std::vector<std::string> lines;
        // What the disk holds, not the buffer: after "1d" and "Q" the file still has all five
        // lines.
        std::string after;  // the file at the end
        // A ":" stands for each command read, while lines of input mode get none. The first case
        // types six lines but shows three prompts, for "a", "w" and "q".
        std::string printed;
    } cases[] = {
        {"a missing file starts empty; lines appended in typing order",
         kMissing,
         {"a", "x", "y", ".", "w", "q"},
         "x\ny\n",
         "f isn't readable\n\"f\" new file\n::\"f\" 2 lines 4 bytes\n:"},
        {"ranges and ';'",
         kFive,
         {"2,4p", "2;+1p", "=", "q"},
         kFive,
         kRead5 + ":2\n3\n4\n:2\n3\n:3\n:"},
        {"0p fails; 0a at the top; 0i after the last line",
         kFive,
         {"0p", "0a", "top", ".", "0i", "end", ".", "w", "q"},
         "top\n" + kFive + "end\n",
         kRead5 + ":?\n:::\"f\" 7 lines 18 bytes\n:"},
        {"an address below line 0", kFive, {"2-5p", "-p", "q"}, kFive, kRead5 + ":?\n:?\n:"},
        {"the empty command on the last line and on line 3 of 5",
         kFive,
         {"$", "", "3", "", "q"},
         kFive,
         kRead5 + ":5\n:?\n:3\n:4\n:"},
        {"q after a change warns once; q again quits",
         kFive,
         {"1d", "q", "q"},
         kFive,
         kRead5 + "::buffer modified (use q again to quit)\n:"},
        {"Q quits at once", kFive, {"1d", "Q"}, kFive, kRead5 + "::"},
        {"w on an empty buffer fails; x writes an empty file",
         kMissing,
         {"w", "x"},
         "",
         "f isn't readable\n\"f\" new file\n:?\n:\"f\" 0 lines 0 bytes\n"},
        {"j of two 300-character lines",
         kLong300,
         {"1,2j", "j", "w", "q"},
         kLong300,
         "\"f\" 2 lines 602 bytes\n:line too long\n?\n:line too long\n?\n:\"f\" 2 lines 602 "
         "bytes\n:"},
        {"m and t",
         kFive,
         {"3m0", "2,4m3", ".=", "1,2t$", ".=", "w", "q"},
         "3\n1\n2\n4\n5\n3\n1\n",
         kRead5 + "::?\n:1\n::7\n:\"f\" 7 lines 14 bytes\n:"},
        {"number and list",
         "a\tb\n\x01z\n",
         {"set number", "1,2p", "set", "set nonumber", "set list", "p", "1p", "set nolist", "p",
          "2l", "q"},
         "a\tb\n\x01z\n",
         "\"f\" 2 lines 7 bytes\n::      1 a\tb\n      2 ^Az\n:number ON, list OFF\n:::^Az$\n"
         ":a^Ib$\n::a\tb\n:^Az$\n:"},
        {"g and v",
         "ax\nb\ncx\nd\n",
         {"g/x/d", "w", "q"},
         "b\nd\n",
         "\"f\" 4 lines 10 bytes\n::\"f\" 2 lines 4 bytes\n:"},
        {"v keeps the matching lines",
         "ax\nb\ncx\nd\n",
         {"v/x/d", "w", "q"},
         "ax\ncx\n",
         "\"f\" 4 lines 10 bytes\n::\"f\" 2 lines 6 bytes\n:"},
        {"a g inside a g",
         "ax\nb\n",
         {"g/x/g/a/d", "q"},
         "ax\nb\n",
         "\"f\" 2 lines 5 bytes\n:?\n:"},
        {"a 600-character line keeps 511",
         std::string(600, 'q') + "\nz\n",
         {"w", "q"},
         std::string(511, 'q') + "\nz\n",
         "truncating line\n\"f\" 2 lines 513 bytes\n:\"f\" 2 lines 514 bytes\n:"},
        {"the last line without its line end",
         "a\nb",
         {"w", "q"},
         "a\nb\n",
         "[Incomplete last line]\n\"f\" 2 lines 4 bytes\n:\"f\" 2 lines 4 bytes\n:"},
        {"context search finds the current line last",
         "a\nfoo\nb\n",
         {"2", "/foo/=", "?foo?=", "/zzz/p", "//=", "q"},
         "a\nfoo\nb\n",
         "\"f\" 3 lines 8 bytes\n:foo\n:2\n:2\n:?\n:?\n:"},
        {"s without g over no match fails, with g succeeds",
         kFive,
         {"1,5s/z/y/", "1,5s/z/y/g", "q"},
         kFive,
         kRead5 + ":?\n::"},
        {"s with backslash-n splits a line",
         "ab\ncd\n",
         {"1s/a/x\\ny/", ".=", "w", "q"},
         "x\nyb\ncd\n",
         "\"f\" 2 lines 6 bytes\n::2\n:\"f\" 3 lines 8 bytes\n:"},
        {"s with g and p",
         "aXa\n",
         {"s/a/<&&>/gp", "w", "q"},
         "<aa>X<aa>\n",
         "\"f\" 1 lines 4 bytes\n:<aa>X<aa>\n:\"f\" 1 lines 10 bytes\n:"},
        {"the set command with a bad word",
         kFive,
         {"set numbers", "sex", "q"},
         kFive,
         kRead5 + ":`set' command failed\n:?\n:"},
        {"two ends of input end the run",
         kFive,
         {"1d"},
         kFive,
         kRead5 + "::EOF\n:EOF\nbuffer modified\n"},
        {"c replaces a range; input mode ends at end of input",
         kFive,
         {"2,3c", "two", ".", "4c", "x"},
         kFive,
         kRead5 + "::EOF\n?\n:EOF\n:EOF\nbuffer modified\n"},
        {"marks and k",
         kFive,
         {"4kb", "2", "'b=", "'bp", "'b-1,'bd", "w", "q"},
         "1\n2\n5\n",
         kRead5 + "::2\n:4\n:4\n::\"f\" 3 lines 6 bytes\n:"},
        {"E, f and r",
         kFive,
         {"f", "r", "1d", "e", "E", ".=", "f g", "w", "q"},
         kFive,
         kRead5 + ":f\n:\"f\" 5 lines 10 bytes\n::buffer modified (use q again to quit)\n:\"f\" 5 "
                  "lines 10 bytes\n:5\n::\"g\" 5 lines 10 bytes\n:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both names are removed because the last case renames its file to "g" and writes there; a
        // leftover would change the next start.
        vx::remove("ED1:/f");
        vx::remove("ED1:/g");
        if (c.before != kMissing) put("f", c.before);
        std::string out;
        EXPECT_EQ(edit("f", c.lines, &out), CMD_OK);
        EXPECT_EQ(out, c.printed);
        EXPECT_EQ(get("f"), c.after);
        // A run that ended too early could still leave the right file, so the lines used are
        // compared too. Scripts that run into the end of input pass as well, because those reads
        // do not move the index.
        EXPECT_EQ(typedAt, c.lines.size()) << "every line was read";
    }
}

TEST_F(Edline, FileNamesArePrintedMasked) {
    std::string out;
    // The part between "%" and "@" must come out as "****" while the user, host and file remain
    // readable. The quotes keep the name together as one argument.
    EXPECT_EQ(edit("'u%secret@host:f'", {"Q"}, &out), CMD_OK);
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    EXPECT_NE(out.find("u%****@host:f"), std::string::npos) << out;
}

TEST_F(Edline, UsageAndASecondRunIsRefused) {
    args_t a{};
    a.arg_command = "EDline";
    // No words were parsed into the arguments, so there is no file name and the handler answers
    // with its usage.
    EXPECT_EQ(edline(0, &a), CMD_USAGE);
    // The two letters "ed" are enough to find the command's row, whose usage text must be the
    // editor's own.
    const cmd_t *row = sh_cmd_lookup("ed", dsw_cmd_common, dsw_cmd_common_cnt);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->usage, edline_usage);
    static std::string nested;
    // Static because the hook below is a lambda without captures and can reach nothing else of
    // this test.
    static int nestedRv;
    nested.clear();
    // Starts a second editor from inside the first one's read, the moment at which the first is
    // certain to be running. The hook removes itself first, so that a read by the second run could
    // not start a third.
    onRead = [] {
        onRead = nullptr;
        args_t b{};
        // The file name is the first word here, so nothing has to be stepped over as edit() does.
        diag_parse_args("other", nullptr, &b);
        nestedRv = edline(0, &b);
    };
    std::string out;
    EXPECT_EQ(edit("f", {"Q"}, &out), CMD_OK);
    EXPECT_EQ(nestedRv, CMD_FAIL);
    EXPECT_NE(out.find("EDline: Error: editor busy\n"), std::string::npos) << out;
    EXPECT_EQ(get("other"), kMissing);
    // The first run has ended: the next one runs.
    EXPECT_EQ(edit("f", {"Q"}, &out), CMD_OK);
}

TEST_F(Edline, AnInitialReadCutShortKeepsTheLinesRead) {
    put("f", kFive);
    sal_alloc_fail_next("edline", 2);  // the third line finds no memory
    std::string out;
    // Both addresses give 2: the last line that was read is also the current line, as after a
    // complete read.
    EXPECT_EQ(edit("f", {".=", "$=", "w", "q"}, &out), CMD_OK);
    EXPECT_EQ(out, "file insert error\n\"f\" 2 lines 4 bytes\n:2\n:2\n:\"f\" 2 lines 4 bytes\n:");
    EXPECT_EQ(get("f"), "1\n2\n");
}

TEST_F(Edline, CtrlCReturnsToThePromptWithWhatWasDone) {
    // The interrupt is meant for the main thread, so the thread running this test is registered as
    // that one.
    sal_thread_main_set(sal_thread_self());
    put("f", kFive);
    std::string out;
    // The abort arrives in input mode, after "six" has been taken. That line stays in the buffer,
    // and "w" is read as a command again: 10 + 4 = 14 bytes.
    EXPECT_EQ(edit("f", {"$a", "six", "^C", "w", "q"}, &out), CMD_OK);
    EXPECT_EQ(out, kRead5 + ":\n:\"f\" 6 lines 14 bytes\n:");
    EXPECT_EQ(get("f"), kFive + "six\n");
    // The value -1 means that no return point is left; one left behind would lead a later
    // interrupt into a run that has ended.
    EXPECT_EQ(sh_ctrl_c_cnt, -1) << "the return point is dropped at the end";
}

// ---- against GNU ed --------------------------------------------------------------------------

TEST_F(Edline, SameFilesAsGnuEd) {
    if (!qeltest::haveProgram("ed")) GTEST_SKIP() << "GNU ed is not installed";
    const std::string text =
        "alpha one\nbeta two\ngamma three\ndelta four\nepsilon five\n"
        "zeta six\neta seven\n";
    // The scripts leave out "w" and "q", which are added for both editors below; they use just the
    // commands on which the two are expected to agree.
    const std::vector<std::vector<std::string>> scripts = {
        {"2,3p", "4d", "$a", "new last", ".", "1i", "new first", "."},
        {"2,4c", "replaced", "."},
        {"3,4j", "1,2j"},
        {"2,3m$", "5m0", "1t3", "2,4t0"},
        {"1,$s/a/A/", "1,$s/e/E/g", "s/^/> /"},
        {"g/e/s/e/3/g", "v/a/d"},
        {"g/a/m0"},
        {"1,3s/\\(.\\)\\(.\\)/\\2\\1/", "4,5s/[aeiou]*$/[&]/", "s/ /_/g"},
        {"/gamma/d", "?alpha?a", "after alpha", ".", "$-1,$d"},
        {"1,2w", "3d"},
    };
    qeltest::TempDir dir("edline");
    for (const auto &script : scripts) {
        std::string all;
        for (const auto &l : script) all += l + "\n";
        SCOPED_TRACE(all);
        ASSERT_TRUE(qeltest::writeHostFile(dir.file("f"), text));
        ASSERT_TRUE(qeltest::writeHostFile(dir.file("script"), all + "w\nq\n"));
        // With -s ed prints no byte counts, and a status other than 0 would mean that the script
        // itself is faulty.
        qeltest::CommandResult r = qeltest::runCommand("cd " + dir.path() + " && ed -s f < script");
        ASSERT_EQ(r.status, 0) << r.output;
        put("f", text);
        std::vector<std::string> lines = script;
        lines.push_back("w");
        lines.push_back("q");
        std::string out;
        EXPECT_EQ(edit("f", lines, &out), CMD_OK);
        // A "?" would mean that the editor refused a command, which an equal file at the end could
        // hide. Neither the text nor the messages of a good run contain one.
        EXPECT_EQ(out.find('?'), std::string::npos) << out;
        EXPECT_EQ(get("f"), qeltest::readHostFile(dir.file("f")));
    }
}

// ---- the pattern engine ------------------------------------------------------------------------

// Where the pattern matches in text (with its line end): "start-end" of the leftmost match, or
// "none"; "refused" when it does not compile.
std::string where(const char *pattern, const char *text) {
    // Compiled anew for each case and freed before returning, unlike the pattern that ed_pat_read
    // keeps.
    ed_pat_t *pat = ed_pat_compile(pattern);
    if (pat == nullptr) return "refused";
    // The line end is part of what can match: "[^a]" on "a" gives "1-2", the line feed itself.
    std::string line = std::string(text) + "\n";
    const char *at = ed_pat_search(line.c_str(), pat);
    std::string r = "none";
    if (at != nullptr) {
        // The search yields only the start, so matching again at that place gives the end. The
        // line's beginning is passed too, as "^" may match there alone. For "a*b" on "aaab" this
        // makes "0-4".
        const char *end = ed_pat_match(pat, at, line.c_str());
        r = std::to_string(at - line.c_str()) + "-" + std::to_string(end - line.c_str());
    }
    ed_pat_free(pat);
    return r;
}

TEST(EdlinePatterns, Matching) {
    // Some results worth knowing before a change: "x*" on "abc" matches nothing at position 0,
    // giving "0-0"; a "^" or "$" inside a pattern is an ordinary character; a reversed range such
    // as "[c-a]" covers the same letters as "[a-c]".
    const struct {
        const char *pattern, *text, *expect;
    } cases[] = {
        {"a*b", "aaab", "0-4"},   {"a*b", "b", "0-1"},         {"x*", "abc", "0-0"},
        {"a^b", "xa^b", "1-4"},   {"a$b", "a$b", "0-3"},       {"^a", "ba", "none"},
        {"a$", "aa", "1-2"},      {"[^a]", "a", "1-2"},        {"[a-c]", "xxb", "2-3"},
        {"[c-a]", "xxb", "2-3"},  {"[c-a]x", "ax", "0-2"},     {"[]x]", "x]", "none"},
        {"x[]x]", "xx]", "none"}, {"[]x]", "]", "none"},       {"a[-z]", "a-", "0-2"},
        {"[\\t]", "a\tb", "1-2"}, {"\\(a\\)b", "xaby", "1-3"}, {"a.c", "abc", "0-3"},
        {".", "", "none"},        {"\\(a", "a", "none"},       {"a\\)", "a", "none"},
        {"*a", "a", "refused"},   {"", "a", "refused"},        {"^*", "a", "refused"},
        {"a**", "a", "refused"},  {"a\\", "a\\", "0-2"},       {"[é]", "é", "none"},
        {"[^]x]", "ax]", "0-3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(where(c.pattern, c.text), c.expect) << c.pattern << " on " << c.text;
}

// The line after s/pattern/replacement/ (with g when global), or "fails" / "no match".
std::string substitute(const char *pattern, const char *replacement, const char *text,
                       bool global) {
    // Answers "refused" if either the pattern or the replacement cannot be read.
    ed_pat_t *pat = ed_pat_compile(pattern);
    if (pat == nullptr) return "refused";
    // The replacement is wrapped in delimiters as it would stand in a typed command, because the
    // reader expects to start on one.
    std::string command = std::string("/") + replacement + "/\n";
    const char *pos = command.c_str();
    ed_repl_t *repl = ed_repl_read(&pos);
    std::string r;
    if (repl == nullptr) {
        r = "refused";
    } else {
        std::string line = std::string(text) + "\n";
        char out[ED_TEXT_SIZE];
        int count = 0;
        // A negative result is a line that does not fit, and a count of 0 is no match. The line
        // end is cut off only if it is there: replacing "[^a]" by "X" in "a" consumes it and
        // leaves "aX".
        if (ed_subst_line(line.c_str(), pat, repl, global, out, &count) < 0)
            r = "fails";
        else if (count == 0)
            r = "no match";
        else
            r = std::string(out, std::strlen(out) - (out[std::strlen(out) - 1] == '\n'));
        ed_repl_free(repl);
    }
    ed_pat_free(pat);
    return r;
}

TEST(EdlinePatterns, Substitution) {
    // Sized for the limit. One "a" replaced by six characters gives 504 + 6 = 510 plus the line
    // end, which is accepted; seven characters make 511 plus the line end, which fails.
    const std::string long505(505, 'a');
    const struct {
        const char *pattern, *replacement, *text;
        bool global;
        std::string expect;
    } cases[] = {
        {"\\(a\\)b", "\\1", "xaby", false, "xay"},
        {"a", "&&", "bab", false, "baab"},
        {"a", "\\&", "bab", false, "b&b"},
        {"a", "x", "aaa", false, "xaa"},
        {"a", "x", "aaa", true, "xxx"},
        {"x*", "-", "abc", true, "-a-b-c-"},
        {"b*", "-", "abbc", true, "-a-c-"},
        {"z", "x", "abc", true, "no match"},
        {"a", "b\\nc", "xay", false, "xb\ncy"},
        {"a", "\\01012", "xay", false, "xA2y"},
        {"a", "\\t\\s\\\\", "a", false, "\t \\"},
        {"a", "x\\0y", "a", false, "x"},
        {"\\(a\\)\\(b\\)", "\\2\\1\\3", "ab", false, "ba"},
        {"a", "bcdefg", long505.c_str(), false, "bcdefg" + std::string(504, 'a')},
        {"a", "bcdefgh", long505.c_str(), false, "fails"},
        {"[^a]", "X", "a", false, "aX"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(substitute(c.pattern, c.replacement, c.text, c.global), c.expect)
            << "s/" << c.pattern << "/" << c.replacement << "/ on " << c.text;
}

TEST(EdlinePatterns, ReadingKeepsTheLastPattern) {
    // The last pattern outlives a single call, so one left by an earlier test has to go before the
    // first check.
    ed_pat_forget();
    const char *empty = "//\n";
    EXPECT_EQ(ed_pat_read(&empty), nullptr) << "no last pattern yet";
    // As typed this is /a\/b/rest: the backslash keeps the second slash inside the pattern, which
    // therefore matches "a/b".
    const char *text = "/a\\/b/rest\n";
    ed_pat_t *pat = ed_pat_read(&text);
    ASSERT_NE(pat, nullptr);
    EXPECT_STREQ(text, "/rest\n") << "left on the closing delimiter";
    std::string line = "xa/b\n";
    EXPECT_EQ(ed_pat_search(line.c_str(), pat), line.c_str() + 1) << "an escaped delimiter";
    empty = "//\n";
    // The same pointer comes back, not a copy. The pattern belongs to the engine, so this test
    // never frees it.
    EXPECT_EQ(ed_pat_read(&empty), pat) << "the empty pattern is the last one";
    // A pattern of 256 characters is over the limit and gives null.
    std::string longer = "/" + std::string(256, 'a') + "/\n";
    const char *too_long = longer.c_str();
    EXPECT_EQ(ed_pat_read(&too_long), nullptr);
    // The same length for a replacement, where each plain character counts as one element.
    std::string many = "/" + std::string(256, 'x') + "/\n";
    const char *repl = many.c_str();
    EXPECT_EQ(ed_repl_read(&repl), nullptr) << "more than 255 elements";
    // Drops the kept pattern, and from here on pat must not be used.
    ed_pat_forget();
}

}  // namespace
