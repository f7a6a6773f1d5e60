// printk's log file: console and file together, switching the file off and on, lines written at
// interrupt level (formatted at once, written later), and typed lines logged with passwords masked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/os/io/dosfs.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/ramdisk.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/core/dpc.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"

namespace {

class LogFile : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        sal_console_init();
        if (sal_dpc_threadid == SAL_THREAD_ERROR) sal_dpc_init();
    }
    void SetUp() override {
        blk_ = ramDevCreate(nullptr, 512, 0, 100, 0);
        vol_ = dosFsMkfs("LOG1:", blk_);
        ASSERT_NE(vol_, nullptr);
    }
    void TearDown() override {
        if (printk_file_name() != nullptr) printk_file_close();
        printk_cons_enable(1);
        dosFsVolUnmount(vol_);
        ramDevDelete(blk_);
    }
    static std::string file() {
        vx::FILE *fp = vx::fopen("LOG1:/log.txt", "r");
        if (fp == nullptr) return "<none>";
        std::string s;
        char buf[256];
        size_t n;
        while ((n = vx::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
        vx::fclose(fp);
        return s;
    }
    BLK_DEV *blk_ = nullptr;
    DOS_VOL_DESC_ID vol_ = nullptr;
};

TEST_F(LogFile, RefusesWithoutAFile) {
    qeltest::CaptureStdout out;
    EXPECT_EQ(printk_file_close(), -1);
    EXPECT_EQ(printk_file_enable(1), -1);
    EXPECT_EQ(out.text(), "File logging is not on\nLogging file not opened, can't enable\n");
    EXPECT_EQ(printk_file_is_enabled(), 0);
    EXPECT_EQ(printk_file("nothing\n"), 0);
    out.clear();
    EXPECT_EQ(printk_file_open("NOSUCH:/log.txt", 0), -1);
    EXPECT_NE(out.text().find("Error opening file"), std::string::npos);
    EXPECT_EQ(printk_file_name(), nullptr);
}

TEST_F(LogFile, PrintkWritesToBothAndTheFileCanBeSwitched) {
    ASSERT_EQ(printk_file_open("LOG1:/log.txt", 0), 0);
    EXPECT_STREQ(printk_file_name(), "LOG1:/log.txt");
    EXPECT_EQ(printk_file_is_enabled(), 1);
    qeltest::CaptureStdout out;
    EXPECT_EQ(printk("hello %d\n", 5), 8);
    EXPECT_EQ(out.text(), "hello 5\n");
    EXPECT_EQ(file(), "hello 5\n");

    EXPECT_EQ(printk_file_enable(0), 1);
    printk("console only\n");
    EXPECT_EQ(printk_file_enable(1), 0);  // reopened for appending
    printk_cons_enable(0);
    EXPECT_EQ(printk("file only\n"), 10);
    EXPECT_EQ(out.text(), "hello 5\nconsole only\n");
    EXPECT_EQ(file(), "hello 5\nfile only\n");

    // Opening again with append keeps what is there; without, it starts afresh.
    ASSERT_EQ(printk_file_open("LOG1:/log.txt", 1), 0);
    printk("more\n");
    EXPECT_EQ(file(), "hello 5\nfile only\nmore\n");
    ASSERT_EQ(printk_file_open("LOG1:/log.txt", 0), 0);
    EXPECT_EQ(file(), "");
    EXPECT_EQ(printk_file_close(), 0);
    EXPECT_EQ(printk_file_name(), nullptr);
}

// A held file gets each line once it ends, and the rest when the hold ends, however it ends; the
// next file is not held.
TEST_F(LogFile, HeldTextIsWrittenWhenTheHoldEnds) {
    struct Case {
        const char *name;
        void (*end)();
    };
    const Case cases[] = {
        {"release", [] { EXPECT_EQ(printk_file_hold(0), 1); }},
        {"close", [] { EXPECT_EQ(printk_file_close(), 0); }},
        {"switch off", [] { EXPECT_EQ(printk_file_enable(0), 1); }},
    };
    // More than a stream buffer, so that some of it goes out while the hold lasts.
    std::string want;
    for (int i = 0; i < 400; i++) want += "line " + std::to_string(i) + " of the held text\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(printk_file_open("LOG1:/log.txt", 0), 0);
        printk_cons_enable(0);
        EXPECT_EQ(printk_file_hold(1), 0);
        for (int i = 0; i < 400; i++) printk("line %d of the held text\n", i);
        EXPECT_EQ(file(), want);  // every line out as it ended, not a buffer later
        // A line printed in pieces waits for its end, then goes out whole.
        printk("piece %d, ", 1);
        printk("%s", "piece 2, ");
        EXPECT_EQ(file(), want);
        printk("end\n");
        EXPECT_EQ(file(), want + "piece 1, piece 2, end\n");
        printk("%s", "unended");
        c.end();
        EXPECT_EQ(file(), want + "piece 1, piece 2, end\nunended");
        EXPECT_EQ(printk_file_hold(0), 0);  // every end releases it
        if (printk_file_name() != nullptr) printk_file_close();
    }
    // Opened afresh, each write is in the file at once.
    ASSERT_EQ(printk_file_open("LOG1:/log.txt", 0), 0);
    printk("at once\n");
    EXPECT_EQ(file(), "at once\n");
}

TEST_F(LogFile, InterruptLevelLinesAreFormattedAtOnce) {
    ASSERT_EQ(printk_file_open("LOG1:/log.txt", 0), 0);
    printk_cons_enable(0);
    host::runAtInterruptLevel([] {
        char text[16];
        std::strcpy(text, "from isr");
        printk("%s %d %.1f\n", text, 42, 2.5);
        std::strcpy(text, "overwritten");  // gone before the deferred write runs
    });
    EXPECT_TRUE(qeltest::waitFor([] { return file() == "from isr 42 2.5\n"; })) << file();
}

TEST_F(LogFile, TypedLinesAreLoggedWithPasswordsMasked) {
    ASSERT_EQ(printk_file_open("LOG1:/log.txt", 0), 0);
    printk_cons_enable(0);
    set_getsn_ptr([](char *buf, int size) -> char * {
        std::strncpy(buf, "cd qel%secret12@10.1.0.1:latest\n", static_cast<size_t>(size));
        return buf;
    });
    char line[128];
    ASSERT_NE(sal_qel_readline("> ", line, sizeof line, nullptr), nullptr);
    EXPECT_STREQ(line, "cd qel%secret12@10.1.0.1:latest");  // the caller gets it as typed
    EXPECT_EQ(file(), "> cd qel%****@10.1.0.1:latest\n");
    set_getsn_ptr(nullptr);
}

}  // namespace
