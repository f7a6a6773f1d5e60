// Buffered stdio over the target I/O system: buffering by kind of file, lines and end of file,
// positions, errors, and the per-task standard streams.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "test/support/test_kernel.h"

namespace {

// ---- "/mem": files in memory, with positions
// --------------------------------------------------------
std::map<std::string, std::string> memFiles;
// Counts driver calls, not bytes, so a test can tell how often a stream sent its buffer.
int memWrites;

struct MemFile {
    // The key into memFiles: the path as it stands after the device name, so "/mem/a.txt" is kept
    // as "/a.txt".
    std::string name;
    size_t pos = 0;
    bool append = false;
};

// The handle is a heap MemFile cast to an integer, which memClose deletes. It holds a name and a
// position only; the bytes stay in memFiles, so two opens of one name share the contents but move
// separately.
intptr_t memOpen(DEV_HDR *, const char *rest, int flags, int) {
    auto it = memFiles.find(rest);
    if (it == memFiles.end()) {
        // Without O_CREAT a name that is not in the map fails, which is what lets a test expect
        // fopen with "r" to return null for a missing file.
        if (!(flags & vx::O_CREAT)) {
            errno = ENOENT;
            return ERROR;
        }
        memFiles[rest] = "";
    }
    if (flags & vx::O_TRUNC) memFiles[rest].clear();
    return reinterpret_cast<intptr_t>(new MemFile{rest, 0, (flags & vx::O_APPEND) != 0});
}
// Drops the handle but not the file, so a test can still look at memFiles after fclose.
int memClose(intptr_t f) {
    delete reinterpret_cast<MemFile *>(f);
    return OK;
}
int memRead(intptr_t f, char *buf, size_t n) {
    MemFile *m = reinterpret_cast<MemFile *>(f);
    const std::string &data = memFiles[m->name];
    // At or past the end k is 0, which the caller sees as end of file. The comparison comes before
    // the subtraction because the sizes are unsigned and would wrap.
    size_t k = m->pos < data.size() ? std::min(n, data.size() - m->pos) : 0;
    std::memcpy(buf, data.data() + m->pos, k);
    m->pos += k;
    return static_cast<int>(k);
}
int memWrite(intptr_t f, const char *buf, size_t n) {
    MemFile *m = reinterpret_cast<MemFile *>(f);
    std::string &data = memFiles[m->name];
    // Append mode goes to the current end before every write, wherever an earlier seek or write
    // left the position.
    if (m->append) m->pos = data.size();
    // The file grows first, since replace() throws when its start lies past the end. With 3 bytes
    // and a position of 5, writing 2 bytes makes the size 7 and the gap holds zeros. A write
    // inside the file leaves the tail alone: "J" at 0 turns "hello world" into "Jello world".
    if (data.size() < m->pos + n) data.resize(m->pos + n);
    data.replace(m->pos, n, buf, n);
    m->pos += n;
    ++memWrites;
    return static_cast<int>(n);
}
int memIoctl(intptr_t f, int request, intptr_t arg) {
    MemFile *m = reinterpret_cast<MemFile *>(f);
    switch (request) {
        case FIOSEEK:
            m->pos = static_cast<size_t>(arg);
            return OK;
        case FIOWHERE:
            return static_cast<int>(m->pos);
        // The position is limited to the size before subtracting, so a position past the end
        // reports 0 bytes left and not a wrapped number.
        case FIONREAD:
            *reinterpret_cast<int *>(arg) = static_cast<int>(
                memFiles[m->name].size() - std::min(m->pos, memFiles[m->name].size()));
            return OK;
        // This answer sets "/mem" apart from "/ftty", which says TRUE: the tests expect full
        // buffering here and line buffering there.
        case FIOISATTY:
            return FALSE;
        default:
            return ERROR;
    }
}
constexpr IOS_DRIVER memDriver = {
    .create = nullptr,
    .remove = nullptr,
    .open = memOpen,
    .close = memClose,
    .read = memRead,
    .write = memWrite,
    .ioctl = memIoctl,
};

// ---- "/ftty": a terminal whose input is a script and whose writes are kept one per call ---------
std::deque<std::string> ttyScript;  // one read each; an empty script reads as end of file
std::vector<std::string> ttyWrites;
std::vector<std::string> writtenBeforeRead;  // what had been written when each read came

// The handle is a constant because all state is global: every file open on "/ftty" shares one
// script and one list of writes.
intptr_t fttyOpen(DEV_HDR *, const char *, int, int) {
    return 1;
}
int fttyClose(intptr_t) {
    return OK;
}
int fttyRead(intptr_t, char *buf, size_t n) {
    // The output so far is joined and recorded before the script is looked at, so a read that
    // finds end of file leaves its record too.
    std::string all;
    for (const std::string &w : ttyWrites) all += w;
    writtenBeforeRead.push_back(all);
    if (ttyScript.empty()) return 0;
    std::string &next = ttyScript.front();
    size_t k = std::min(n, next.size());
    std::memcpy(buf, next.data(), k);
    // A read shorter than the entry leaves the rest for the next read, and one read never joins
    // two entries. That lets a test choose where a line is broken between reads.
    next.erase(0, k);
    if (next.empty()) ttyScript.pop_front();
    return static_cast<int>(k);
}
int fttyWrite(intptr_t, const char *buf, size_t n) {
    ttyWrites.emplace_back(buf, n);
    return static_cast<int>(n);
}
int fttyIoctl(intptr_t, int request, intptr_t) {
    // Only the terminal question is answered; other requests, seeks among them, fail.
    return request == FIOISATTY ? TRUE : ERROR;
}
constexpr IOS_DRIVER fttyDriver = {
    .create = nullptr,
    .remove = nullptr,
    .open = fttyOpen,
    .close = fttyClose,
    .read = fttyRead,
    .write = fttyWrite,
    .ioctl = fttyIoctl,
};

// ---- "/fail": every transfer fails
// -------------------------------------------------------------------
intptr_t failOpen(DEV_HDR *, const char *, int, int) {
    // Opening succeeds so that the failure comes later, in a transfer made by a stream that is
    // already open.
    return 1;
}
int failRead(intptr_t, char *, size_t) {
    errno = EIO;
    return ERROR;
}
int failWrite(intptr_t, const char *, size_t) {
    errno = EIO;
    return ERROR;
}
int failIoctl(intptr_t, int, intptr_t) {
    return ERROR;
}
// The close routine is borrowed from "/ftty": it only returns OK, and there is nothing to free.
constexpr IOS_DRIVER failDriver = {
    .create = nullptr,
    .remove = nullptr,
    .open = failOpen,
    .close = fttyClose,
    .read = failRead,
    .write = failWrite,
    .ioctl = failIoctl,
};

// The headers are handed to iosDevAdd and the devices are not removed again, so the headers live
// as long as the program.
DEV_HDR memDev, fttyDev, failDev;

class StdioTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(iosInit(20, 50, "/null"), OK);
        // The flag outlives one run of the suite: if the setup runs again in the same process, the
        // three devices are not added under their names a second time.
        static bool added = false;
        if (added) return;
        added = true;
        ASSERT_EQ(iosDevAdd(&memDev, "/mem", iosDrvInstall(&memDriver)), OK);
        ASSERT_EQ(iosDevAdd(&fttyDev, "/ftty", iosDrvInstall(&fttyDriver)), OK);
        ASSERT_EQ(iosDevAdd(&failDev, "/fail", iosDrvInstall(&failDriver)), OK);
    }

    // The drivers keep their state in globals, which would otherwise carry over from one test to
    // the next.
    void SetUp() override {
        memFiles.clear();
        memWrites = 0;
        ttyScript.clear();
        ttyWrites.clear();
        writtenBeforeRead.clear();
    }

    // Runs `body` on a task of its own, so that it starts with fresh standard streams.
    void onTask(const std::function<void()> &body) {
        // The task's lambda refers to `done` and `body` in this frame, so the function has to wait
        // for the task. As `done` is set after the body has returned, the caller may then read
        // plain variables the body wrote.
        std::atomic<bool> done{false};
        TASK_ID t = qeltest::spawn("tStdio", 90, [&] {
            body();
            done = true;
        });
        ASSERT_NE(t, ERROR);
        ASSERT_TRUE(qeltest::waitFor([&] { return done.load(); }));
    }
};

TEST_F(StdioTest, FileStreamsAreFullyBuffered) {
    vx::FILE *fp = vx::fopen("/mem/a.txt", "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(vx::fputs("abc\n", fp), 0);
    EXPECT_EQ(vx::fprintf(fp, "%d-%s", 42, "x"), 4);
    EXPECT_EQ(memWrites, 0) << "nothing leaves before a flush, even at a line end";
    EXPECT_EQ(vx::fflush(fp), 0);
    // Both calls leave together: 4 bytes of "abc\n" and 4 of "42-x" in one driver write.
    EXPECT_EQ(memWrites, 1);
    EXPECT_EQ(memFiles["/a.txt"], "abc\n42-x");
    EXPECT_EQ(vx::fputc('!', fp), '!');
    EXPECT_EQ(vx::fclose(fp), 0);
    EXPECT_EQ(memFiles["/a.txt"], "abc\n42-x!") << "closing flushes";

    fp = vx::fopen("/mem/a.txt", "r");
    ASSERT_NE(fp, nullptr);
    char line[32];
    EXPECT_STREQ(vx::fgets(line, sizeof line, fp), "abc\n");
    EXPECT_STREQ(vx::fgets(line, sizeof line, fp), "42-x!");
    EXPECT_EQ(vx::fgetc(fp), vx::EOF_);
    EXPECT_EQ(vx::feof(fp), 1);
    EXPECT_EQ(vx::ferror(fp), 0);
    EXPECT_EQ(vx::fputs("no", fp), vx::EOF_) << "opened for reading";
    EXPECT_EQ(vx::ferror(fp), 1);
    vx::fclose(fp);
}

TEST_F(StdioTest, TtyStreamsAreLineBuffered) {
    int fd = vx::open("/ftty", vx::O_RDWR, 0);
    ASSERT_NE(fd, ERROR);
    vx::FILE *fp = vx::fdopen(fd, "r+");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(vx::fileno(fp), fd);
    vx::fputs("ab", fp);
    EXPECT_TRUE(ttyWrites.empty());
    vx::fputs("c\nd", fp);
    ASSERT_EQ(ttyWrites.size(), 1u) << "a line end sends the line";
    // Only the first four bytes are compared, because the "d" after the line end may go out with
    // the line or wait for the flush. The joined text below is exact either way.
    EXPECT_EQ(ttyWrites[0].substr(0, 4), "abc\n");
    vx::fflush(fp);
    std::string all;
    for (const std::string &w : ttyWrites) all += w;
    EXPECT_EQ(all, "abc\nd");
    vx::fclose(fp);
}

// Text of one call that fits the buffer leaves in one write: what waits goes out first when the
// new text does not fit beside it, so no other write can land inside the new text.
TEST_F(StdioTest, OneCallsTextIsNotSplitAcrossWrites) {
    struct Case {
        const char *waiting, *line;
        std::vector<std::string> writes;
    };
    // The buffer is 15 bytes. 10 waiting and 11 new make 21, so the waiting text goes first; 3 and
    // 3 fit and leave together; a line of 17 does not fit even an empty buffer, yet is still one
    // write; 1 and 14 make exactly 15 and go out without a line end.
    const Case cases[] = {
        {"abcdefghij", "0123456789\n", {"abcdefghij", "0123456789\n"}},
        {"abc", "de\n", {"abcde\n"}},
        {"abcdefghij", "0123456789abcdef\n", {"abcdefghij", "0123456789abcdef\n"}},
        {"x", "0123456789abcd", {"x0123456789abcd"}},  // fills the buffer: out at once
    };
    for (const Case &c : cases) {
        ttyWrites.clear();
        int fd = vx::open("/ftty", vx::O_RDWR, 0);
        ASSERT_NE(fd, ERROR);
        vx::FILE *fp = vx::fdopen(fd, "w");
        ASSERT_NE(fp, nullptr);
        char buf[16];
        ASSERT_EQ(vx::setvbuf(fp, buf, _IOLBF, sizeof buf - 1), 0);
        vx::fputs(c.waiting, fp);
        EXPECT_EQ(vx::fprintf(fp, "%s", c.line), static_cast<int>(std::strlen(c.line)));
        // Compared before fclose, whose flush could otherwise supply text that should have gone
        // out earlier.
        EXPECT_EQ(ttyWrites, c.writes) << c.waiting << "+" << c.line;
        // The stream uses `buf`, which ends with this pass of the loop, so it has to be closed
        // here.
        vx::fclose(fp);
    }
}

TEST_F(StdioTest, EndOfFileIsStickyUntilCleared) {
    int fd = vx::open("/ftty", vx::O_RDWR, 0);
    vx::FILE *fp = vx::fdopen(fd, "r");
    ASSERT_NE(fp, nullptr);
    ttyScript = {"line one\nli", "ne two\n"};
    char buf[64];
    EXPECT_STREQ(vx::fgets(buf, sizeof buf, fp), "line one\n");
    EXPECT_STREQ(vx::fgets(buf, sizeof buf, fp), "line two\n") << "a line over two reads";
    EXPECT_EQ(vx::fgets(buf, sizeof buf, fp), nullptr);
    EXPECT_EQ(vx::feof(fp), 1);
    // Input is waiting now, yet the next fgets must return null: the flag decides, not the device.
    ttyScript = {"later\n"};
    EXPECT_EQ(vx::fgets(buf, sizeof buf, fp), nullptr) << "end of file stays until clearerr";
    vx::clearerr(fp);
    EXPECT_EQ(vx::feof(fp), 0);
    EXPECT_STREQ(vx::fgets(buf, sizeof buf, fp), "later\n");

    ttyScript = {"abcdef\n"};
    // Room for three characters and the terminator, so the seven characters of "abcdef\n" need
    // three calls, the last of which gets the line end alone.
    char small[4];
    EXPECT_STREQ(vx::fgets(small, sizeof small, fp), "abc");
    EXPECT_STREQ(vx::fgets(small, sizeof small, fp), "def");
    EXPECT_STREQ(vx::fgets(small, sizeof small, fp), "\n");
    ttyScript = {"no newline"};
    EXPECT_STREQ(vx::fgets(buf, sizeof buf, fp), "no newline") << "the last line without its end";
    vx::fclose(fp);
}

TEST_F(StdioTest, LongFormattedOutputIsWhole) {
    std::string big(3000, 'z');
    vx::FILE *fp = vx::fopen("/mem/big", "w");
    ASSERT_NE(fp, nullptr);
    // 1 + 3000 + 1 + 5 + 1 = 3008 characters; text cut short would show in the result or in the
    // file.
    EXPECT_EQ(vx::fprintf(fp, "<%s|%05d>", big.c_str(), 7), 3008);
    vx::fclose(fp);
    EXPECT_EQ(memFiles["/big"], "<" + big + "|00007>");
}

TEST_F(StdioTest, SeekAndTell) {
    vx::FILE *fp = vx::fopen("/mem/pos", "w+");
    ASSERT_NE(fp, nullptr);
    vx::fputs("hello world", fp);
    EXPECT_EQ(vx::ftell(fp), 11) << "buffered output counts";
    EXPECT_EQ(vx::fseek(fp, 0, SEEK_SET), 0);
    char buf[16] = {};
    EXPECT_EQ(vx::fread(buf, 1, 5, fp), 5u);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(vx::ftell(fp), 5) << "read-ahead does not count";
    // The relative seek counts from where the reader is, 5, and not from where read-ahead left the
    // driver. It goes to 6, past the space, to the "w".
    EXPECT_EQ(vx::fseek(fp, 1, SEEK_CUR), 0);
    EXPECT_EQ(vx::fgetc(fp), 'w');
    // 11 bytes less 3 gives position 8, where "rld" begins.
    EXPECT_EQ(vx::fseek(fp, -3, SEEK_END), 0);
    EXPECT_STREQ(vx::fgets(buf, sizeof buf, fp), "rld");
    EXPECT_EQ(vx::fseek(fp, -20, SEEK_SET), -1);
    // An update stream needs a seek between reading and writing. It also puts "J" over the first
    // byte and not at the end.
    EXPECT_EQ(vx::fseek(fp, 0, SEEK_SET), 0);
    vx::fputs("J", fp);
    vx::fclose(fp);
    EXPECT_EQ(memFiles["/pos"], "Jello world");
}

TEST_F(StdioTest, UnbufferedStreamWritesEachByte) {
    vx::FILE *fp = vx::fopen("/mem/nb", "w");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(vx::setvbuf(fp, nullptr, _IONBF, 0), 0);
    vx::fputc('a', fp);
    vx::fputc('b', fp);
    EXPECT_EQ(memWrites, 2);
    // 99 is none of the three buffering modes, so the call is refused.
    EXPECT_EQ(vx::setvbuf(fp, nullptr, 99, 0), -1);
    vx::fclose(fp);
}

TEST_F(StdioTest, FailedTransfersSetTheErrorFlag) {
    vx::FILE *fp = vx::fopen("/fail", "r+");
    ASSERT_NE(fp, nullptr);
    vx::fputs("x", fp);
    // fputs only filled the buffer; the driver's EIO first appears when the flush hands the byte
    // over.
    EXPECT_EQ(vx::fflush(fp), vx::EOF_);
    EXPECT_EQ(vx::ferror(fp), 1);
    vx::clearerr(fp);
    EXPECT_EQ(vx::ferror(fp), 0);
    EXPECT_EQ(vx::fgetc(fp), vx::EOF_);
    EXPECT_EQ(vx::ferror(fp), 1);
    // fgetc returns EOF_ for an error and for end of file alike, so only the two flags tell them
    // apart.
    EXPECT_EQ(vx::feof(fp), 0);
    vx::fclose(fp);
}

TEST_F(StdioTest, OpenChecksModeAndName) {
    // Cleared so that the EINVAL below can only come from the bad mode.
    errno = 0;
    EXPECT_EQ(vx::fopen("/mem/x", "q"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(vx::fopen("/mem/x", "rw"), nullptr);
    EXPECT_EQ(vx::fopen("/mem/missing", "r"), nullptr);
    EXPECT_EQ(vx::fopen("nodevice", "r"), nullptr);
    vx::FILE *fp = vx::fopen("/mem/x", "ab");
    ASSERT_NE(fp, nullptr);
    vx::fputs("1", fp);
    vx::fclose(fp);
    // Opening again with "a" must keep the "1" that is already there and write after it.
    fp = vx::fopen("/mem/x", "a");
    vx::fputs("2", fp);
    vx::fclose(fp);
    EXPECT_EQ(memFiles["/x"], "12");
}

TEST_F(StdioTest, StandardStreamsBelongToTheCallingTask) {
    int file = vx::open("/mem/task.out", vx::O_RDWR | vx::O_CREAT, 0);
    ASSERT_NE(file, ERROR);
    vx::FILE *mine = vx::stdoutFp();
    vx::FILE *theirs = nullptr;
    onTask([&] {
        // Task 0 stands for the calling task, so only this task's standard output goes to the
        // file.
        ioTaskStdSet(0, vx::STD_OUT, file);
        theirs = vx::stdoutFp();
        vx::printf("from %s", "task");
        vx::puts("!");
        vx::putchar('#');
        EXPECT_EQ(memFiles["/task.out"], "") << "a file: fully buffered";
        vx::fflush(nullptr);  // the caller's standard output
    });
    // The task that owned `theirs` has finished, so the pointer is only compared and not used as a
    // stream.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(memFiles["/task.out"], "from task!\n#");
    EXPECT_EQ(vx::fileno(mine), vx::STD_OUT);
    vx::close(file);
}

TEST_F(StdioTest, ReadingATtySendsThePromptFirst) {
    int tty = vx::open("/ftty", vx::O_RDWR, 0);
    ASSERT_NE(tty, ERROR);
    onTask([&] {
        ioTaskStdSet(0, vx::STD_IN, tty);
        ioTaskStdSet(0, vx::STD_OUT, tty);
        ttyScript = {"y\n"};
        vx::printf("continue? ");
        EXPECT_TRUE(ttyWrites.empty()) << "a tty: line-buffered";
        EXPECT_EQ(vx::getchar(), 'y');
        // The line end came with the "y" in one driver read and is taken from the buffer.
        EXPECT_EQ(vx::getchar(), '\n');
    });
    ASSERT_FALSE(writtenBeforeRead.empty());
    // The prompt has no line end, so line buffering alone would keep it back. The record of the
    // first read shows that getchar sent it before asking for input.
    EXPECT_EQ(writtenBeforeRead[0], "continue? ");
    vx::close(tty);
}

TEST_F(StdioTest, PerrorNamesTheError) {
    int file = vx::open("/mem/err", vx::O_RDWR | vx::O_CREAT, 0);
    ASSERT_NE(file, ERROR);
    onTask([&] {
        ioTaskStdSet(0, vx::STD_ERR, file);
        errno = ENOENT;
        vx::perror("open");
        // Writing the message goes through the I/O system, which may set errno, so perror has to
        // put the caller's value back.
        EXPECT_EQ(errno, ENOENT);
        errno = 0x003d0004;  // a module code of the kernel
        vx::perror("take");
        errno = EIO;
        // Without a prefix the message stands alone, with no ": " before it.
        vx::perror(nullptr);
    });
    EXPECT_EQ(memFiles["/err"], std::string("open: ") + std::strerror(ENOENT) +
                                    "\ntake: errno = 0x3d0004\n" + std::strerror(EIO) + "\n")
        << "standard error is unbuffered";
    vx::close(file);
}

}  // namespace
