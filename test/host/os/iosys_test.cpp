// The I/O system: device matching, the default path, descriptors and standard descriptors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/os/io/iosys.h"
#include "test/support/test_kernel.h"

namespace {

// A driver that records what it was asked: the device and the rest of the name of each open, and
// the descriptor traffic of its files.
struct RecDev {
    // The callbacks cast the DEV_HDR * they are given straight to a RecDev *, so the header has to
    // stay the first member.
    DEV_HDR hdr;
    std::string label;
};

struct RecFile {
    RecDev *dev;
    std::string rest;
    std::string written;
    bool closed = false;
};

// Owns the records. A closed file's record stays here until TearDown, so a test can still read
// `closed` and `written` after the close.
std::vector<RecFile *> recFiles;
std::vector<std::string> removed;

// Has no failure path, so an ERROR from vx::open on one of these devices comes from the I/O system
// itself. The record's address is the value that the other callbacks get back as `f`.
intptr_t recOpen(DEV_HDR *dev, const char *rest, int, int) {
    recFiles.push_back(new RecFile{reinterpret_cast<RecDev *>(dev), rest, ""});
    return reinterpret_cast<intptr_t>(recFiles.back());
}
int recClose(intptr_t f) {
    reinterpret_cast<RecFile *>(f)->closed = true;
    return OK;
}
// Keeps no position: each read starts again at "from " plus the label and never reports an end of
// file. A smaller buffer gets only the front of the text, and no terminating NUL is added.
int recRead(intptr_t f, char *buf, size_t n) {
    std::string text = "from " + reinterpret_cast<RecFile *>(f)->dev->label;
    size_t k = std::min(n, text.size());
    std::memcpy(buf, text.data(), k);
    return static_cast<int>(k);
}
int recWrite(intptr_t f, const char *buf, size_t n) {
    reinterpret_cast<RecFile *>(f)->written.append(buf, n);
    return static_cast<int>(n);
}
// Echoes the argument for one request number, so a matching result shows that both request and
// argument came through unchanged.
int recIoctl(intptr_t, int request, intptr_t arg) {
    return request == 77 ? static_cast<int>(arg) : ERROR;
}
int recRemove(DEV_HDR *dev, const char *rest) {
    removed.push_back(reinterpret_cast<RecDev *>(dev)->label + ":" + rest);
    return OK;
}

constexpr IOS_DRIVER recDriver = {
    .create = nullptr,
    .remove = recRemove,
    .open = recOpen,
    .close = recClose,
    .read = recRead,
    .write = recWrite,
    .ioctl = recIoctl,
};

class IosTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // This runs again when the suite is repeated, so a second iosInit has to return OK too.
        // The 50 is the bound that the full-table test counts against.
        ASSERT_EQ(iosInit(20, 50, "/null"), OK);
        // Drivers stay for the program (the I/O system has no removal): install it once, not
        // on each run of the suite.
        if (drvNum == ERROR) drvNum = iosDrvInstall(&recDriver);
        ASSERT_NE(drvNum, ERROR);
    }

    void SetUp() override { ioDefPathGet(savedPath); }

    void TearDown() override {
        // Closing comes first: it reaches recClose, which writes to the RecFile, so the records
        // and devices must still exist.
        for (int fd : open_) vx::close(fd);
        // The default path cannot be cleared; one left on a deleted device names nothing.
        if (savedPath[0]) ioDefPathSet(savedPath);
        for (RecDev *d : devs_) {
            // The header lies inside the RecDev, so the device leaves the I/O system before its
            // memory is freed.
            iosDevDelete(&d->hdr);
            delete d;
        }
        for (RecFile *f : recFiles) delete f;
        recFiles.clear();
        removed.clear();
    }

    RecDev *addDev(const char *name) {
        RecDev *d = new RecDev{};
        d->label = name;
        EXPECT_EQ(iosDevAdd(&d->hdr, name, drvNum), OK) << name;
        devs_.push_back(d);
        return d;
    }

    // Opens `name` and tells which device took it and with what rest of the name.
    std::string openedBy(const char *name) {
        // An open served by another driver, such as that of "/null", succeeds without adding a
        // record; the unchanged count tells it apart.
        size_t before = recFiles.size();
        int fd = vx::open(name, vx::O_RDWR, 0);
        if (fd == ERROR) return "ERROR";
        open_.push_back(fd);
        if (recFiles.size() != before + 1) return "not this driver";
        return recFiles.back()->dev->label + "|" + recFiles.back()->rest;
    }

    static int drvNum;
    char savedPath[vx::MAX_FILENAME_LENGTH] = {};
    std::vector<RecDev *> devs_;
    std::vector<int> open_;
};

// ERROR marks the driver as not installed yet; being static, the number outlives each test's
// fixture object.
int IosTest::drvNum = ERROR;

// The match goes by characters, not by path components: "/d/subway" belongs to "/d/sub" with "way"
// left over. "/d" is added first, so taking the first match in order of adding would fail here.
TEST_F(IosTest, LongestDeviceNamePrefixTakesTheName) {
    addDev("/d");
    addDev("/d/sub");
    addDev("host:");
    struct Case {
        const char *name;
        const char *expect;
    } cases[] = {
        {"/d/sub/file", "/d/sub|/file"}, {"/d/subway", "/d/sub|way"},
        {"/d/other", "/d|/other"},       {"/d", "/d|"},
        {"host:/etc/x", "host:|/etc/x"},
    };
    for (const Case &c : cases) EXPECT_EQ(openedBy(c.name), c.expect) << c.name;
}

TEST_F(IosTest, NameWithoutDeviceGoesThroughTheDefaultPathOnly) {
    addDev("host:");
    addDev("flash:");
    // Never a host path: a name that names no device and no default path fails.
    char path[vx::MAX_FILENAME_LENGTH];
    ioDefPathGet(path);
    // An earlier default path may still be set, as it cannot be cleared; the check applies only
    // when there is none.
    if (path[0] == 0) {
        errno = 0;
        EXPECT_EQ(vx::open("/etc/passwd", vx::O_RDONLY, 0), ERROR);
        EXPECT_EQ(errno, ENODEV);
    }
    EXPECT_EQ(ioDefPathSet("/etc"), ERROR) << "a default path must start with a device name";
    ASSERT_EQ(ioDefPathSet("host:/base"), OK);
    ioDefPathGet(path);
    EXPECT_STREQ(path, "host:/base");
    // A relative name is joined to the default path with a slash. A name starting with a slash, as
    // in the next check, replaces the directory and keeps only the device, so "/base" drops out.
    EXPECT_EQ(openedBy("file.txt"), "host:|/base/file.txt");
    EXPECT_EQ(openedBy("/etc/passwd"), "host:|/etc/passwd");
    EXPECT_EQ(openedBy("flash:/x"), "flash:|/x");
    const char *rest = nullptr;
    // The lookup falls back to the default path's device but returns the name as given, without
    // "/base" in front.
    DEV_HDR *dev = iosDevFind("nowhere", &rest);
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(dev->name, "host:");
    EXPECT_STREQ(rest, "nowhere");
}

TEST_F(IosTest, DevicesAddAndDelete) {
    RecDev *d = addDev("/gone");
    // Lives on the stack, so neither add may succeed: a listed header would dangle after the test.
    RecDev twin{};
    EXPECT_EQ(iosDevAdd(&twin.hdr, "/gone", drvNum), ERROR) << "names are unique";
    EXPECT_EQ(iosDevAdd(&twin.hdr, "/twin", 19), ERROR) << "no such driver";
    char list[512];
    iosDevShow(list, sizeof list);
    // The newline in the pattern makes the match end where the device name ends.
    EXPECT_NE(std::strstr(list, "/null\n"), nullptr);
    EXPECT_NE(std::strstr(list, "/gone\n"), nullptr);
    iosDevDelete(&d->hdr);
    EXPECT_EQ(openedBy("/gone"), "ERROR");
    iosDevShow(list, sizeof list);
    EXPECT_EQ(std::strstr(list, "/gone\n"), nullptr);
    char small[4];
    // Four bytes hold three characters and the terminator, and the result counts what fitted, not
    // the full length.
    EXPECT_EQ(iosDevShow(small, sizeof small), 3) << "cut to the buffer";
}

TEST_F(IosTest, DescriptorsReachTheirFiles) {
    addDev("/a");
    int fd = vx::open("/a", vx::O_RDWR, 0);
    ASSERT_GE(fd, 3) << "0 to 2 are the standard descriptors";
    RecFile *file = recFiles.back();
    EXPECT_EQ(vx::write(fd, "hello", 5), 5);
    EXPECT_EQ(file->written, "hello");
    char buf[16] = {};
    // Sixteen bytes are asked for and the seven of "from /a" come back; the zeroed buffer supplies
    // the terminator for the string comparison.
    EXPECT_EQ(vx::read(fd, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "from /a");
    EXPECT_EQ(vx::ioctl(fd, 77, 1234), 1234);
    EXPECT_EQ(vx::isatty(fd), FALSE);
    EXPECT_EQ(vx::close(fd), OK);
    EXPECT_TRUE(file->closed);
    errno = 0;
    EXPECT_EQ(vx::write(fd, "x", 1), ERROR);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(vx::close(fd), ERROR);
    // One number below the table and one far beyond its 50 entries: both are refused.
    EXPECT_EQ(vx::read(-5, buf, 1), ERROR);
    EXPECT_EQ(vx::read(1000, buf, 1), ERROR);
}

TEST_F(IosTest, FileTableFullFailsAndRecovers) {
    addDev("/many");
    std::vector<int> fds;
    for (;;) {
        int fd = vx::open("/many", vx::O_RDWR, 0);
        if (fd == ERROR) break;
        fds.push_back(fd);
        // Ends the loop if the table never fills: a 51st successful open fails the test. Fewer
        // than 50 is accepted.
        ASSERT_LE(fds.size(), 50u);
    }
    EXPECT_EQ(errno, EMFILE);
    ASSERT_FALSE(fds.empty());
    vx::close(fds.back());
    fds.pop_back();
    int again = vx::open("/many", vx::O_RDWR, 0);
    EXPECT_NE(again, ERROR) << "a closed slot is used again";
    fds.push_back(again);
    for (int fd : fds) vx::close(fd);
}

TEST_F(IosTest, NullDeviceSwallowsWritesAndEndsReads) {
    int fd = vx::open("/null", vx::O_RDWR, 0);
    ASSERT_NE(fd, ERROR);
    EXPECT_EQ(vx::write(fd, "abc", 3), 3);
    char c;
    EXPECT_EQ(vx::read(fd, &c, 1), 0);
    // Starts at -1 so that the 0 checked below must have been written by the ioctl.
    int n = -1;
    EXPECT_EQ(vx::ioctl(fd, FIONREAD, reinterpret_cast<intptr_t>(&n)), OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(vx::isatty(fd), FALSE);
    vx::close(fd);
}

TEST_F(IosTest, RemoveGoesToTheDriver) {
    addDev("/rm");
    EXPECT_EQ(vx::remove("/rm/old.txt"), OK);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], "/rm:/old.txt");
    EXPECT_EQ(vx::remove("/null"), ERROR) << "the null device removes nothing";
}

TEST_F(IosTest, StandardDescriptorsPerTaskAndGlobal) {
    addDev("/out/g");
    addDev("/out/t");
    int g = vx::open("/out/g", vx::O_RDWR, 0);
    int t = vx::open("/out/t", vx::O_RDWR, 0);
    ASSERT_NE(g, ERROR);
    ASSERT_NE(t, ERROR);
    // Records are added in order of opening, so g's is the last but one and t's the last.
    RecFile *gf = recFiles[recFiles.size() - 2];
    RecFile *tf = recFiles.back();
    open_.push_back(g);
    open_.push_back(t);

    int savedGlobal = ioGlobalStdGet(vx::STD_OUT);
    int savedMine = ioTaskStdGet(0, vx::STD_OUT);
    ioGlobalStdSet(vx::STD_OUT, g);

    // A task that sets nothing follows the global table; one that sets its own uses it alone.
    bool done1 = false, done2 = false;
    TASK_ID plain = qeltest::spawn("tPlain", 90, [&] {
        vx::write(vx::STD_OUT, "plain ", 6);
        done1 = true;
    });
    TASK_ID own = qeltest::spawn("tOwn", 90, [&] {
        ioTaskStdSet(0, vx::STD_OUT, t);
        EXPECT_EQ(ioTaskStdGet(0, vx::STD_OUT), t);
        vx::write(vx::STD_OUT, "own ", 4);
        done2 = true;
    });
    ASSERT_NE(plain, ERROR);
    ASSERT_NE(own, ERROR);
    // The tasks use this function's locals by reference, so both must have finished writing before
    // the results are read.
    ASSERT_TRUE(qeltest::waitFor([&] { return done1 && done2; }));
    EXPECT_EQ(gf->written, "plain ");
    EXPECT_EQ(tf->written, "own ");

    // Another task's table, read and set by id.
    ioTaskStdSet(taskIdSelf(), vx::STD_OUT, t);
    EXPECT_EQ(ioTaskStdGet(taskIdSelf(), vx::STD_OUT), t);
    // Setting STD_OUT alone leaves the task's STD_ERR following the global table.
    EXPECT_EQ(ioTaskStdGet(0, vx::STD_ERR), ioGlobalStdGet(vx::STD_ERR));
    vx::write(vx::STD_OUT, "me", 2);
    EXPECT_EQ(tf->written, "own me");

    // Both tables are put back before TearDown closes g and t, so neither is left naming a closed
    // descriptor.
    ioTaskStdSet(0, vx::STD_OUT, savedMine);
    ioGlobalStdSet(vx::STD_OUT, savedGlobal);
}

}  // namespace
