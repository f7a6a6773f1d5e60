// The shell's file commands as typed at the prompt: over a RAM disk (listing, directories, copy,
// remove, rename, MORe's pages, SAVE, DATE) and over the board's flash volume (FLASHINIT and
// FLASHSYNC), each judged by the files left and what was printed.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bsp/sysLib.h"
#include "host/os/clib.h"
#include "sal/appl/appl.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/thread.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "test/shell/file_fixture.h"
#include "test/shell/shell_fixture.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"

namespace {

// Whole command lines go through the shell's dispatcher, with the keyboard replaced by a queue of
// lines that fakeReader hands out one per read. FileCommands installs that reader, mounts a fresh
// RAM disk and makes it the current directory; its run() refills the queue, captures the output
// and returns the command's result. Tests then compare the printed text and read the files back.
// FlashCommands adds a reset flash volume on top. Paths, page length and reader are process-wide,
// so SetUp and TearDown must bracket each test.
std::vector<std::string> &typed() {
    static std::vector<std::string> lines;
    return lines;
}
// Index of the next line to hand out. It has to return to 0 whenever the queue is refilled, or the
// new lines would be skipped.
size_t typedAt;

// A line "^C" is the console's abort key: the newest interrupt return point takes over.
char *fakeReader(char *buf, int size) {
    // A used-up queue reads as end of input, so a test that passes no lines checks what a command
    // does when input ends.
    if (typedAt >= typed().size()) return nullptr;
    if (typed()[typedAt] == "^C") {
        // Step past the key first: sh_ctrl_c_take is expected to leave this function, and a later
        // read must not meet the same "^C" again.
        ++typedAt;
        sh_ctrl_c_take();
    }
    std::snprintf(buf, static_cast<size_t>(size), "%s", typed()[typedAt++].c_str());
    return buf;
}

using shelltest::kNoFile;
using shelltest::RamDisk;

bool put(const char *name, const std::string &data) {
    return shelltest::putFile(name, data);
}
std::string get(const char *name) {
    return shelltest::getFile(name);
}
// The same size gives the same bytes on each call, so a copy can be checked against a fresh or a
// kept string.
std::string pattern(size_t n) {
    return shelltest::testBytes(n);
}

// The disk is a member, so it is mounted before SetUp and unmounted after TearDown, when the
// current directory has already been put back. Each test gets an empty volume.
class FileCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { cmdlist_init(); }
    void SetUp() override {
        std::strcpy(oldCwd_, cwd_path);
        // The home directory is saved too, because "cd -sethome" changes it for the whole process.
        std::strcpy(oldHome_, defaultdir_path);
        std::strcpy(cwd_path, "FS1:/");
        set_getsn_ptr(fakeReader);
        typed().clear();
        typedAt = 0;
    }
    void TearDown() override {
        set_getsn_ptr(nullptr);
        std::strcpy(cwd_path, oldCwd_);
        std::strcpy(defaultdir_path, oldHome_);
        sh_set_more_lines = 20;
    }
    // The result and output of one line, with the lines a command reads.
    static int run(const char *line, std::string *out, std::vector<std::string> lines = {}) {
        // Without `lines` the queue is emptied, so a command that reads unexpectedly gets end of
        // input instead of another command's leftovers.
        typed() = std::move(lines);
        typedAt = 0;
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line);
        // Opening a capture empties the one shared buffer, so `out` holds this command's text
        // alone; a caller's own open capture would lose its text here.
        qeltest::CaptureStdout cap;
        int rv = sh_process_command(0, buf);
        *out = cap.text();
        return rv;
    }
    // 400 sectors are 204,800 bytes, enough for the 40,000-byte file and the small copies beside
    // it.
    RamDisk disk_{"FS1:", 400};
    char oldCwd_[SAL_NAME_MAX] = {}, oldHome_[SAL_NAME_MAX] = {};
};

TEST_F(FileCommands, ListingAndDirectories) {
    std::string out;
    ASSERT_TRUE(put("FS1:/one.txt", "1\n"));
    EXPECT_EQ(run("ls", &out), 0);
    EXPECT_NE(out.find("one.txt"), std::string::npos) << out;
    EXPECT_EQ(run("ls -l one.txt", &out), 0);
    EXPECT_NE(out.find("one.txt"), std::string::npos) << out;
    EXPECT_EQ(run("pwd", &out), 0);
    EXPECT_EQ(out, "Working Directory: FS1:/\n");
    EXPECT_EQ(run("pwd x", &out), CMD_USAGE);

    EXPECT_EQ(run("mkdir d", &out), 0);
    EXPECT_EQ(run("mkdir d", &out), CMD_FAIL);
    EXPECT_EQ(out, "MKDIR: Warning: failed to create directory: d\n");
    EXPECT_EQ(run("mkdir", &out), CMD_USAGE);
    EXPECT_EQ(run("cd -sethome d", &out), 0);
    EXPECT_EQ(run("pwd", &out), 0);
    EXPECT_EQ(out, "Working Directory: FS1:/d/\n");
    // Leaves the home directory first, so that the bare "cd" below has somewhere to return from.
    EXPECT_EQ(run("cd ..", &out), 0);
    EXPECT_EQ(run("cd", &out), 0) << "to the home directory set above";
    EXPECT_EQ(run("pwd", &out), 0);
    EXPECT_EQ(out, "Working Directory: FS1:/d/\n");
    // The message must repeat all 300 characters, so neither run()'s line buffer nor the command's
    // printing may cut them.
    std::string longName = "cd " + std::string(300, 'x');
    EXPECT_EQ(run(longName.c_str(), &out), CMD_FAIL);
    EXPECT_EQ(out, "CD: Invalid directory: " + std::string(300, 'x') + "\n");
    // Back to the root, where the relative names below are found and "d" is no longer the current
    // directory when it is removed.
    EXPECT_EQ(run("cd FS1:/", &out), 0);

    EXPECT_EQ(run("move one.txt two.txt", &out), 0);
    EXPECT_EQ(get("FS1:/two.txt"), "1\n");
    EXPECT_EQ(run("rename one.txt three.txt", &out), CMD_FAIL);
    EXPECT_EQ(out, "REName: Warning: failed to rename file: one.txt\n");
    EXPECT_EQ(run("move two.txt", &out), CMD_USAGE);
    EXPECT_EQ(run("rmdir d", &out), 0);
    EXPECT_EQ(run("rmdir d", &out), CMD_FAIL);
    EXPECT_EQ(out, "RMDIR: Warning: failed to remove directory: d\n");
}

TEST_F(FileCommands, CopyAndRemove) {
    std::string out;
    ASSERT_EQ(run("mkdir d", &out), 0);
    // 5,000 bytes are nine full 512-byte sectors and 392 bytes more, so the copy has to get a
    // partial last block right.
    const std::string data = pattern(5000);
    ASSERT_TRUE(put("FS1:/d/a.bin", data));
    EXPECT_EQ(run("copy d/a.bin", &out), 0) << out;
    EXPECT_EQ(get("FS1:/a.bin"), data) << "copied to its name in the current directory";
    // With one name the target is that name in the current directory, which here is the source
    // itself.
    EXPECT_EQ(run("copy a.bin", &out), CMD_FAIL);
    EXPECT_EQ(out, "CoPy: Error: No file to copy TO\n");
    EXPECT_EQ(run("copy FS1:a.bin FS1:/b.bin", &out), 0) << "a name after ':'";
    EXPECT_EQ(get("FS1:/b.bin"), data);
    EXPECT_EQ(run("copy nosuch x.bin", &out), CMD_FAIL);
    EXPECT_EQ(out, "CoPy: Error: unable to open input file: nosuch\n");
    // A missing source must not leave an empty target behind.
    EXPECT_EQ(get("FS1:/x.bin"), kNoFile);
    EXPECT_EQ(run("copy a.bin nodir/x.bin", &out), CMD_FAIL);
    EXPECT_EQ(out, "CoPy: Error: unable to open output file: nodir/x.bin\n");
    EXPECT_EQ(run("copy", &out), CMD_USAGE);

    // A copy that runs out of room leaves nothing behind.
    RamDisk small("FS2:", 24);
    // The small disk has 24 * 512 = 12,288 bytes in all, so the copy opens its output and fails
    // later, while writing.
    const std::string big = pattern(40000);
    ASSERT_TRUE(put("FS1:/big.bin", big));
    EXPECT_EQ(run("copy big.bin FS2:/big.bin", &out), CMD_FAIL);
    EXPECT_EQ(out, "CoPy: Error writing FS2:/big.bin\n");
    EXPECT_EQ(get("FS2:/big.bin"), kNoFile);

    // A name that fails does not stop the rest: b.bin is still removed, while the result stays
    // CMD_FAIL.
    EXPECT_EQ(run("rm nosuch b.bin", &out), CMD_FAIL);
    EXPECT_EQ(out, "RM: Warning: failed to remove file: nosuch\n");
    EXPECT_EQ(get("FS1:/b.bin"), kNoFile);
    EXPECT_EQ(run("rm a.bin", &out), 0);
    EXPECT_EQ(get("FS1:/a.bin"), kNoFile);
    EXPECT_EQ(run("rm", &out), CMD_USAGE);
}

TEST_F(FileCommands, PrintedNamesAreMasked) {
    std::string out;
    const char *lines[] = {"copy 'u%pw@h:a' b", "rm 'u%pw@h:a'", "more 'u%pw@h:a'",
                           "mkdir 'u%pw@h:d'", "save 'u%pw@h:nodir/x/y' a"};
    for (const char *line : lines) {
        run(line, &out);
        EXPECT_EQ(out.find("pw"), std::string::npos) << line << ": " << out;
        // The masked form must appear as well; a command that printed nothing would pass the check
        // above.
        EXPECT_NE(out.find("u%****@h:"), std::string::npos) << line << ": " << out;
    }
}

TEST_F(FileCommands, MorePagesByTheKeysTyped) {
    ASSERT_TRUE(put("FS1:/five", "1\n2\n3\n4\n5\n"));
    sh_set_more_lines = 2;
    // The prompt is shown in reverse video and then wiped with a carriage return and
    // erase-to-end-of-line. The capture keeps the raw bytes, so both parts are expected in the
    // text.
    auto prompt = [](int line) {
        return "\033[7mLine: " + std::to_string(line) +
               " ----- 'q' to quit, any key to continue -----\033[m\r\033[K";
    };
    const struct {
        std::vector<std::string> keys;
        std::string shown;
    } cases[] = {
        {{"q"}, "1\n2\n" + prompt(2)},
        {{"", "q"}, "1\n2\n" + prompt(2) + "3\n" + prompt(3)},      // Enter: a line
        {{"x", "Q"}, "1\n2\n" + prompt(2) + "3\n4\n" + prompt(4)},  // a key: a page
        {{"", "x"}, "1\n2\n" + prompt(2) + "3\n" + prompt(3) + "4\n5\n" + prompt(5)},
        {{}, "1\n2\n" + prompt(2)},  // end of input ends the file
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run("more five", &out, c.keys), 0);
        EXPECT_EQ(out, c.shown);
    }
    std::string out;
    // "q" ends just the first file, so "nosuch" is still tried; the failed open then ends the
    // command, and the last "five" is not shown.
    EXPECT_EQ(run("more five nosuch five", &out, {"q"}), CMD_FAIL);
    EXPECT_EQ(out, "1\n2\n" + prompt(2) + "MORe: Error: Unable to open file: nosuch\n");
    EXPECT_EQ(run("more", &out), CMD_USAGE);
}

TEST_F(FileCommands, SaveWritesWordsOrTypedLines) {
    std::string out;
    EXPECT_EQ(run("save f a b", &out), 0);
    EXPECT_EQ(get("FS1:/f"), "a b\n");
    EXPECT_EQ(run("save g", &out, {"first line", "", "third"}), 0);
    // Three lines give four prompts, the last one answered by end of input. The empty line is
    // saved as text and does not end the input.
    EXPECT_EQ(out, "< < < < ");
    EXPECT_EQ(get("FS1:/g"), "first line\n\nthird\n");
    sal_thread_main_set(sal_thread_self());
    EXPECT_EQ(run("save h", &out, {"kept", "^C", "never"}), CMD_INTR);
    EXPECT_EQ(get("FS1:/h"), "kept\n") << "the lines typed before Ctrl-C stay";
    EXPECT_EQ(sh_ctrl_c_cnt, -1);
    EXPECT_EQ(run("save nodir/f a", &out), CMD_FAIL);
    EXPECT_EQ(out, "SAVE: Error: Unable to open file: nodir/f\n");
    EXPECT_EQ(run("save", &out), CMD_USAGE);
}

int todYear, todMonth, todDay, todHour, todMinute, todSecond;
// Records the fields as the board's clock receives them: full year and months from 1, unlike
// struct tm. Returning 0 reports that the clock took the time.
int todHook(int y, int mo, int d, int h, int mi, int s) {
    todYear = y, todMonth = mo, todDay = d, todHour = h, todMinute = mi, todSecond = s;
    return 0;
}

TEST_F(FileCommands, DateSetsTheBoardsClockOnly) {
    const time_t hostBefore = std::time(nullptr);
    std::string out;
    sysTodFuncs.set = todHook;
    EXPECT_EQ(run("date \"2024/01/02 03:04:05\"", &out), 0);
    // The last digit of the seconds is left open, so the clock may run from 05 to 09 before it is
    // printed.
    EXPECT_EQ(out.rfind("2024/01/02 03:04:0", 0), 0u) << out;
    EXPECT_EQ(out.substr(19), " UTC\n");
    EXPECT_EQ(std::vector<int>({todYear, todMonth, todDay, todHour, todMinute, todSecond}),
              std::vector<int>({2024, 1, 2, 3, 4, 5}));
    EXPECT_EQ(run("date", &out), 0);
    EXPECT_EQ(out.rfind("2024/01/02 03:0", 0), 0u) << out;
    EXPECT_EQ(run("date 2024/01/02 03:04:05", &out), CMD_USAGE) << "two words";
    EXPECT_EQ(run("date 2024/01/02", &out), CMD_USAGE) << "six numbers";
    sysTodFuncs.set = nullptr;
    EXPECT_EQ(run("date \"2023/05/06 07:08:09\"", &out), CMD_FAIL) << "the board's clock refused";
    // The refusal affects the result alone: the running clock was set all the same.
    EXPECT_EQ(out.rfind("2023/05/06 07:08:", 0), 0u) << "the running clock has it: " << out;
    EXPECT_LT(std::abs(std::time(nullptr) - hostBefore), 600) << "the host's clock is untouched";
    // Puts the running clock back to the host's time for later tests. The checks above are all
    // EXPECTs, so a failed one does not skip this.
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    sal_date_set(&now);
}

// ---- the flash volume ---------------------------------------------------------------------------

class FlashCommands : public FileCommands {
  protected:
    static void SetUpTestSuite() {
        FileCommands::SetUpTestSuite();
        qeltest::flashBoardChip();
    }
    void SetUp() override {
        FileCommands::SetUp();
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        // The chip is reset before the file system restarts, so the volume comes up from factory
        // contents and not from the previous test's files.
        qeltest::flashBoardFactory();
        ASSERT_EQ(qeltest::flashFsRestart(), 0);
        // Must follow the base SetUp, which points the current directory at FS1:.
        std::strcpy(cwd_path, "flash:/");
    }
    void TearDown() override {
        FileCommands::TearDown();
        qeltest::flashBoardFactory();
    }
    qeltest::FlashBoardOnBus onBus_;
};

TEST_F(FlashCommands, FlashInitFormatsOnlyWhenAnsweredYes) {
    std::string out;
    ASSERT_TRUE(put("flash:keep.txt", "kept\n"));
    EXPECT_EQ(run("flashsync", &out), 0);
    EXPECT_EQ(run("ls", &out), 0);
    EXPECT_NE(out.find("keep.txt"), std::string::npos) << out;
    const char warning[] =
        "FLASHINIT: Warning: Formatting flash will destroy all files\n"
        "OK to continue (yes/no)? [no] ";
    // "yess" shows that a word merely starting with "yes" is refused, and the empty line takes the
    // default shown in brackets, no.
    for (const char *answer : {"no", "x", "yess", ""}) {
        EXPECT_EQ(run("flashinit format=yes", &out, {answer}), CMD_FAIL) << answer;
        EXPECT_EQ(out, warning);
        EXPECT_EQ(get("flash:keep.txt"), "kept\n") << answer;
    }
    EXPECT_EQ(run("flashinit format=yes", &out, {}), CMD_FAIL) << "end of input";
    EXPECT_EQ(get("flash:keep.txt"), "kept\n");
    // No answer is queued, and end of input would count as a refusal, so success shows that
    // format=no does not depend on one.
    EXPECT_EQ(run("flashinit format=no", &out), 0);
    EXPECT_EQ(get("flash:keep.txt"), "kept\n");
    EXPECT_EQ(run("flashinit", &out), CMD_USAGE);
    EXPECT_EQ(run("flashinit format=yes extra", &out), CMD_FAIL);
    EXPECT_EQ(out, "FLASHINIT: Error: extra options starting with \"extra\"\n");
    EXPECT_EQ(run("flashinit format=maybe", &out), CMD_FAIL);
    EXPECT_EQ(out, "FLASHINIT: Error: Invalid option: format=maybe\n");
    // "y" alone is accepted, as is "YES" in the next test; the missing file then proves that the
    // format took place.
    EXPECT_EQ(run("flashinit format=yes", &out, {"y"}), 0) << out;
    EXPECT_EQ(get("flash:keep.txt"), kNoFile);
    EXPECT_EQ(run("flashsync", &out), 0);
}

TEST_F(FlashCommands, FlashInitCopiesTheOsFile) {
    RamDisk disk("FS3:", 200);
    const std::string image = pattern(3000);
    ASSERT_TRUE(put("FS3:/os.img", image));
    std::string out;
    EXPECT_EQ(run("flashinit format=yes os=FS3:/os.img", &out, {"YES"}), 0) << out;
    EXPECT_EQ(get("flash:dsw"), image);
    // os= is accepted without format=. The output is the open error alone, so no formatting
    // warning was printed.
    EXPECT_EQ(run("flashinit os=FS3:/nosuch", &out), CMD_FAIL);
    EXPECT_EQ(out, "FLASHINIT: Error: unable to open input file: FS3:/nosuch\n");
}

}  // namespace
