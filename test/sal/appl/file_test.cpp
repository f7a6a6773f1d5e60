// Files, paths and directories: normalisation of cd, name expansion, home directories from the
// boot line's forms, local files on a RAM disk "DEV1:", and the rename that keeps the destination.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bsp/bootLine.h"
#include "host/board/board.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/fslib.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/appl/netio.h"
#include "sal/core/core.h"
#include "test/support/capture.h"

namespace {

// printk needs the console mutex.
class ConsoleUp : public testing::Environment {
    void SetUp() override { sal_console_init(); }
};
// gtest owns the registered environment and deletes it itself. Registering from a static's
// initializer puts it in place before the tests are run.
const testing::Environment *const consoleUp = testing::AddGlobalTestEnvironment(new ConsoleUp);

// Writes the global directly and so skips the normalising of sal_cd. A test can then start from
// any text, including an empty or unnormalised one. The text must fit cwd_path.
void setCwd(const char *text) {
    std::strcpy(cwd_path, text);
}

// The RAM disk of the system task: 100 sectors of 512 bytes as "DEV1:".
class Dev1 : public testing::Test {
  protected:
    void SetUp() override {
        // The null address makes the driver allocate the disk's memory itself: 100 sectors of 512
        // bytes, 51200 in all.
        blk_ = ramDevCreate(nullptr, 512, 0, 100, 0);
        ASSERT_NE(blk_, nullptr);
        vol_ = dosFsMkfs("DEV1:", blk_);
        ASSERT_NE(vol_, nullptr);
        setCwd("DEV1:/");
    }
    // Undoes the set-up in reverse: the volume goes before the block device it lies on. Clearing
    // the current directory keeps later tests from starting on a device that is gone.
    void TearDown() override {
        dosFsVolUnmount(vol_);
        ramDevDelete(blk_);
        setCwd("");
    }
    // The name goes through sal_fopen, so a relative one lands in the current directory.
    static bool put(const char *name, const std::string &data) {
        vx::FILE *fp = sal_fopen(name, "w");
        if (fp == nullptr) return false;
        size_t n = vx::fwrite(data.data(), 1, data.size(), fp);
        // The close stands first in the condition so that it also runs after a short write. Its
        // result counts because buffered data may reach the file only then.
        return sal_fclose(fp) == 0 && n == data.size();
    }
    static std::string get(const char *name) {
        vx::FILE *fp = sal_fopen(name, "r");
        if (fp == nullptr) return "<none>";
        std::string out;
        char buf[256];
        size_t n;
        while ((n = vx::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
        sal_fclose(fp);
        return out;
    }
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
};

// From flash:/ the argument a/b/../c joins to flash:/a/b/../c, the pair b/.. drops out and a
// closing slash is added, giving flash:/a/c/. An absolute path stops at its root, while a relative
// remote path keeps the ".." it cannot resolve.
TEST(SalCd, NormalisesThePathAfterTheDevice) {
    struct Step {
        const char *from;  // current directory before, or null to go on from the last step
        const char *dir;
        const char *after;
    } steps[] = {
        {"flash:/", "a/b/../c", "flash:/a/c/"},
        {nullptr, "/x", "flash:/x/"},
        {nullptr, "..", "flash:/"},
        {nullptr, "..", "flash:/"},
        {"DEV1:/", "logs//./old/", "DEV1:/logs/old/"},
        {nullptr, "../../..", "DEV1:/"},
        {nullptr, "DEV1:/a/../b", "DEV1:/b/"},
        {nullptr, "flash:/x//y/.", "flash:/x/y/"},
        {"DEV1:/", "/", "DEV1:/"},
        {"u@h:", "../../x", "u@h:../../x/"},  // nothing to go up from in a relative path
        {"u@h:a/", "..", "u@h:./"},           // a/.. is a single point
        {"u@h:../a/", "../..", "u@h:../../"},
        {"u%pw@h:dir/", "sub", "u%pw@h:dir/sub/"},  // only after the first ':'
    };
    for (const Step &s : steps) {
        // Rows with a null start go on from the result of the row before, so their order matters.
        // After "/x" the first ".." leads to flash:/ and the second stays there.
        if (s.from != nullptr) setCwd(s.from);
        // Built before the call, so a failure reports the directory the step started from.
        SCOPED_TRACE(std::string(cwd_path) + " cd " + s.dir);
        EXPECT_EQ(sal_cd(s.dir), 0);
        EXPECT_STREQ(cwd_path, s.after);
    }
    setCwd("");
}

// A relative name needs a current directory with a device to be joined to. Both kinds of failure,
// no start and a name that is too long, must leave cwd_path as it was.
TEST(SalCd, NeedsAnAbsoluteStart) {
    setCwd("");
    qeltest::CaptureStdout out;
    EXPECT_EQ(sal_cd("relative"), -1);
    EXPECT_EQ(out.text(), "Absolute path required with ':'\n");
    EXPECT_STREQ(cwd_path, "");
    EXPECT_EQ(sal_cd("DEV1:/x"), 0);  // a name with a device is fine
    EXPECT_STREQ(cwd_path, "DEV1:/x/");
    std::string longName(300, 'a');
    EXPECT_EQ(sal_cd(longName.c_str()), -1);  // would not fit: unchanged
    EXPECT_STREQ(cwd_path, "DEV1:/x/");
    setCwd("");
}

TEST(SalExpand, JoinsRelativeNamesToTheCurrentDirectory) {
    setCwd("flash:/a/");
    char buf[SAL_NAME_MAX];
    ASSERT_EQ(sal_expand_file("f.txt", buf), 0);
    EXPECT_STREQ(buf, "flash:/a/f.txt");
    // A leading slash already makes the name absolute for the expansion: it is copied as it stands
    // and does not gain the flash: device.
    ASSERT_EQ(sal_expand_file("/f.txt", buf), 0);
    EXPECT_STREQ(buf, "/f.txt");
    ASSERT_EQ(sal_expand_file("DEV1:/x", buf), 0);
    EXPECT_STREQ(buf, "DEV1:/x");
    // Joined to the 9 characters of flash:/a/ this makes 259, which is refused.
    std::string longName(250, 'n');
    EXPECT_EQ(sal_expand_file(longName.c_str(), buf), -1);
    setCwd("");
}

// The home directory is the boot file's path without the file name. For bh:dir/img with u=bob the
// img is dropped and the user put in front: bob@bh:dir/. A path under /flash turns into the flash:
// device, so /flash/x/y.img gives flash:/x/.
TEST(SalHome, ComesFromTheBootLine) {
    board::ramInit(false);
    struct Case {
        const char *line;
        const char *home;     // defaultdir_path
        const char *shown;    // sal_homedir_get
        const char *dflUser;  // the remote-file defaults, seen through a name without a user
    } cases[] = {
        {"netdrv(0,0)host:/flash/boot.img", "flash:/", "flash:/", nullptr},
        {"netdrv(0,0)host:/flash/x/y.img", "flash:/x/", "flash:/x/", nullptr},
        {"netdrv(0,0)host:flash:/imgs/a.img", "flash:/imgs/", "flash:/imgs/", nullptr},
        {"flash(0,0)host:boot.img", "flash:", "flash:/", nullptr},
        {"netdrv(0,0)host:flsh:/b.img", "flsh:/", "flsh:/", nullptr},
        {"flsh(0,0)host:b.img", "flsh:", "flsh:/", nullptr},
        {"netdrv(0,0)10.1.0.1:latest/dsw.rorori u=qel pw=secret12", "qel%secret12@10.1.0.1:latest/",
         "qel%secret12@10.1.0.1:latest/", nullptr},
        {"netdrv(0,0)bh:dir/img u=bob", "bob@bh:dir/", "bob@bh:dir/", nullptr},
        // A boot over TFTP wins over the password: user tftp and none.
        {"netdrv(0,0)bh:dir/img u=bob pw=secret12 f=0x80", "tftp@bh:dir/", "tftp@bh:dir/", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::strcpy(sysBootLine(), c.line);
        // Null asks for the directory to be worked out from the boot line just written, so the
        // copy above must come first.
        ASSERT_EQ(sal_homedir_set(nullptr), 0);
        EXPECT_STREQ(defaultdir_path, c.home);
        char buf[SAL_NAME_MAX];
        // The stored and the shown form can differ: a bare flash: is kept as it is but shown as
        // flash:/, and that is also what a cd without an argument goes to.
        EXPECT_STREQ(sal_homedir_get(buf, sizeof buf), c.shown);
        ASSERT_EQ(sal_cd(nullptr), 0);
        EXPECT_STREQ(cwd_path, c.shown);
    }
    sal_homedir_set("flash:");
    // Exactly enough room: flash:/ is 7 characters, plus the terminator.
    char small[8];
    EXPECT_STREQ(sal_homedir_get(small, sizeof small), "flash:/");
    netio_defaults("", "", "");
    setCwd("");
}

// The mask is four stars whatever the password's length, so secret, s3 and x all look alike. Text
// that merely contains the signs stays: "100% sure @home" has a space between them, and DEV1:/x%y
// has no @ at all.
TEST(SalMask, HidesPasswordsOfRemoteNames) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"u%secret@h:dir/f", "u%****@h:dir/f"},
        {"copy u%s3@h:a v%x@h:b", "copy u%****@h:a v%****@h:b"},
        {"u@h:f", "u@h:f"},
        {"100% sure @home", "100% sure @home"},
        {"DEV1:/x%y", "DEV1:/x%y"},
    };
    for (const Case &c : cases) {
        char buf[SAL_NAME_MAX];
        EXPECT_STREQ(sal_path_mask(c.in, buf, sizeof buf), c.out);
    }
}

TEST_F(Dev1, FilesAndDirectoriesRelativeToTheCurrentDirectory) {
    ASSERT_EQ(sal_mkdir("logs"), 0);
    ASSERT_EQ(sal_cd("logs"), 0);
    EXPECT_STREQ(cwd_path, "DEV1:/logs/");
    ASSERT_TRUE(put("today.log", "line 1\n"));
    int fd = sal_open("more.log", vx::O_WRONLY | vx::O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(vx::write(fd, "abc", 3), 3);
    EXPECT_EQ(sal_close(fd), 0);
    EXPECT_EQ(get("DEV1:/logs/today.log"), "line 1\n");
    EXPECT_EQ(get("more.log"), "abc");

    sal_dir_t *d = sal_opendir(nullptr);  // "." of the current directory
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (sal_dirent *e = sal_readdir(d)) names.push_back(e->d_name);
    // Reading past the end goes on returning null, so a caller may ask again before rewinding.
    EXPECT_EQ(sal_readdir(d), nullptr);
    sal_rewinddir(d);
    sal_dirent *first = sal_readdir(d);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->d_name), names.front());
    EXPECT_EQ(sal_closedir(d), 0);
    // The entries come in the order in which the files were created.
    EXPECT_EQ(names, (std::vector<std::string>{"today.log", "more.log"}));

    EXPECT_EQ(sal_remove("more.log"), 0);
    EXPECT_EQ(get("more.log"), "<none>");
    EXPECT_EQ(sal_remove("more.log"), -1);
    // Steps out of the directory first, because the names below are relative to its parent.
    ASSERT_EQ(sal_cd(".."), 0);
    EXPECT_EQ(sal_rmdir("logs"), -1);  // not empty
    EXPECT_EQ(sal_remove("logs/today.log"), 0);
    EXPECT_EQ(sal_rmdir("logs"), 0);
    EXPECT_EQ(sal_opendir("logs"), nullptr);
}

// The empty name lists the current directory. The short form prints bare names, while the long
// form adds mode and size and marks a directory with a slash. The 5 looked for is the length of
// the contents of a.txt.
TEST_F(Dev1, ListsWithAndWithoutLongForm) {
    ASSERT_TRUE(put("a.txt", "12345"));
    ASSERT_EQ(sal_mkdir("sub"), 0);
    qeltest::CaptureStdout out;
    EXPECT_EQ(sal_ls("", nullptr), 0);
    EXPECT_EQ(out.text(), "a.txt\nsub\n");
    out.clear();
    EXPECT_EQ(sal_ls("DEV1:/", "l"), 0);
    std::string text = out.text();
    EXPECT_NE(text.find("-rwxrwxrwx          5 "), std::string::npos) << text;
    EXPECT_NE(text.find(" a.txt\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" sub/\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Free space"), std::string::npos);  // only for flash:
    out.clear();
    EXPECT_EQ(sal_ls("missing", nullptr), -1);
    EXPECT_EQ(out.text(), "ls: Listing failed.\n");
}

TEST_F(Dev1, OpenRefusesTheFlashVolumeItselfAndBadModes) {
    EXPECT_EQ(sal_open("flash:", vx::O_RDONLY, 0), -1);
    EXPECT_EQ(sal_fopen("flash:", "r"), nullptr);
    EXPECT_EQ(sal_fopen("x", "q"), nullptr);
    qeltest::CaptureStdout out;
    std::string longName(300, 'z');
    EXPECT_EQ(sal_open(longName.c_str(), vx::O_RDONLY, 0), -1);
    // The message carries only the first 255 of the 300 characters. The one for sal_remove below
    // leaves the name out.
    EXPECT_EQ(out.text(), "Error: Cannot expand file name: " + longName.substr(0, 255) + "\n");
    out.clear();
    EXPECT_EQ(sal_remove(longName.c_str()), -1);
    EXPECT_EQ(out.text(), "Error: Cannot expand file name\n");
    out.clear();
    EXPECT_EQ(sal_opendir(longName.c_str()), nullptr);
    // A search allowed to match only at position 0, so this checks the start of the message and
    // leaves the rest open.
    EXPECT_EQ(out.text().rfind("Error: Cannot expand directory name: ", 0), 0u);
}

TEST_F(Dev1, ExpansionMessagesMaskPasswords) {
    qeltest::CaptureStdout out;
    // The length, 14 characters plus 260, makes the expansion fail, so the message that quotes the
    // name gets printed. The password stands near the front, where cutting the name short would
    // not hide it.
    std::string name = "u%topsecret@h:" + std::string(260, 'f');
    EXPECT_EQ(sal_fopen(name.c_str(), "r"), nullptr);
    EXPECT_EQ(out.text().find("topsecret"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("u%****@h:"), std::string::npos);
}

// A set, because the callers care which names are left and not about their order. A directory that
// cannot be opened also gives an empty set.
std::set<std::string> names(const char *dir) {
    std::set<std::string> out;
    sal_dir_t *d = sal_opendir(dir);
    if (d == nullptr) return out;
    while (sal_dirent *e = sal_readdir(d)) out.insert(e->d_name);
    sal_closedir(d);
    return out;
}

TEST_F(Dev1, RenameOverAnExistingFileKeepsTheDestinationWhenItCannotFinish) {
    ASSERT_TRUE(put("old.txt", "new contents"));
    ASSERT_TRUE(put("dest.txt", "precious"));
    // The plain case: the destination is replaced, nothing is left aside.
    EXPECT_EQ(sal_rename("old.txt", "dest.txt"), 0);
    EXPECT_EQ(get("dest.txt"), "new contents");
    // The listing would show a destination left behind under another name, and the old source as
    // well.
    EXPECT_EQ(names("DEV1:/"), (std::set<std::string>{"dest.txt"}));

    // The second rename cannot succeed (a directory into itself): removing the destination
    // first would lose it; it is kept aside instead and put back.
    ASSERT_EQ(sal_mkdir("d"), 0);
    ASSERT_TRUE(put("d/x", "precious"));
    // d/x exists, so it is first moved aside, then moving d into itself fails and d/x is put back.
    // The checks below look for its contents and for no extra name in d.
    EXPECT_EQ(sal_rename("d", "d/x"), -1);
    EXPECT_EQ(get("d/x"), "precious");
    EXPECT_EQ(names("d"), (std::set<std::string>{"x"}));
    // Names without a device are taken in the current directory.
    ASSERT_EQ(sal_cd("d"), 0);
    // The current directory is DEV1:/d/, so x means DEV1:/d/x. The source names its device and is
    // found in the root all the same.
    EXPECT_EQ(sal_rename("DEV1:/dest.txt", "x"), 0);
    EXPECT_EQ(get("x"), "new contents");
}

TEST_F(Dev1, RenameToAnotherDeviceFailsAndLeavesBoth) {
    ASSERT_TRUE(put("a", "A"));
    ASSERT_TRUE(put("b", "B"));
    // The destination exists, but the second rename fails too (another device): the
    // destination must still hold its data.
    EXPECT_EQ(sal_rename("a", "NOSUCH:/b"), -1);
    EXPECT_EQ(get("a"), "A");
    EXPECT_EQ(get("b"), "B");
}

}  // namespace
