// The abstraction layer's console: debug classes, printk, output at interrupt level, and line
// input with prompt, default and continuation over a real console line on a pseudo-terminal.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "host/os/clib.h"
#include "host/os/internal/host_channel.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/appl/io.h"
#include "sal/core/spl.h"
#include "test/support/capture.h"
#include "test/support/gcc_bounds.h"
#include "test/support/host_term.h"
#include "test/support/test_kernel.h"
#include "test/support/bsp_board.h"

namespace {

// Saves the debug mask and the console switch, which are global, and puts them back after each
// test. ReadlineTest inherits the static set-up as well, so it runs once for each of the two
// suites in the same process and has to succeed both times.
class ConsoleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The I/O system has to exist before ttyDrv can enter its driver in it; 20 and 50 are the
        // limits for drivers and open files.
        ASSERT_EQ(iosInit(20, 50, "/null"), OK);
        ASSERT_EQ(ttyDrv(), OK);
        sal_console_init();
    }
    void SetUp() override {
        // Both calls return the former setting, which is what TearDown needs.
        saved_mask_ = debugk_select(DK_ERR | DK_WARN);
        saved_cons_ = printk_cons_enable(1);
    }
    void TearDown() override {
        debugk_select(saved_mask_);
        printk_cons_enable(saved_cons_);
    }
    uint32_t saved_mask_ = 0;
    int saved_cons_ = 1;
};

TEST_F(ConsoleTest, DebugClassesNeedEveryBitOfTheirMask) {
    // The mask from SetUp is 0x08200000, bits 21 and 27. A check for 0x08200001 fails because bit
    // 0 is missing, and a check for 0 passes because it asks for no bit.
    EXPECT_EQ(debugk_check(0x08200000), 1);
    EXPECT_EQ(debugk_check(0x08200001), 0);
    EXPECT_EQ(debugk_check(0), 1);
    // Each change returns the mask as it was before: enabling bit 0 gives 0x08200001, disabling
    // bit 27 then leaves 0x00200001, and the last call returns that and clears everything.
    EXPECT_EQ(debugk_enable(DK_PCI), 0x08200000u);
    EXPECT_EQ(debugk_disable(DK_WARN), 0x08200001u);
    EXPECT_EQ(debugk_select(0), 0x00200001u);

    debugk_select(DK_ERR | DK_WARN);
    qeltest::CaptureStdout out;
    EXPECT_EQ(debugk(DK_ERR, "err %d\n", 1), 6);
    // DK_ERR is on but DK_PCI is off, so nothing is printed and the length is 0.
    EXPECT_EQ(debugk(DK_ERR | DK_PCI, "pci\n"), 0);
    EXPECT_EQ(debugk(DK_WARN, "warn\n"), 5);
    EXPECT_EQ(out.text(), "err 1\nwarn\n");
}

// The index is the bit number: DK_ERR is 0x00200000, bit 21, and DK_WARN is 0x08000000, bit 27.
TEST_F(ConsoleTest, ClassNamesFollowTheirBits) {
    EXPECT_STREQ(debugk_names[0], "PCi");
    EXPECT_STREQ(debugk_names[21], "ERRor");
    EXPECT_STREQ(debugk_names[27], "WARN");
    EXPECT_STREQ(debugk_names[31], "STK");
}

TEST_F(ConsoleTest, PrintkGoesToTheConsoleUnlessSwitchedOff) {
    qeltest::CaptureStdout out;
    EXPECT_EQ(printk("%s=%d\n", "a", 1), 4);
    EXPECT_EQ(printk_cons("cons\n"), 5);
    EXPECT_EQ(printk_cons_enable(0), 1);
    EXPECT_EQ(printk_cons_is_enabled(), 0);
    EXPECT_EQ(printk("hidden\n"), 0);  // no log file either
    EXPECT_EQ(printk_cons("hidden\n"), 0);
    EXPECT_EQ(out.text(), "a=1\ncons\n");
}

// Output at interrupt level and inside interrupt-lock sections goes to the polled serial output
// of UART 0, cut to 255 characters, with the whole length returned.
QEL_GCC12_FALSE_BOUNDS_BEGIN
TEST_F(ConsoleTest, InterruptLevelOutputIsPolled) {
    // Polled output goes to the UART itself and not through a stream, so the UART has to be up and
    // its line emptied first.
    qeltest::consoleUartUp();
    qeltest::UartLine &line = qeltest::consoleLine();
    line.clear();
    qeltest::ScopedTimeScale fast(20);
    qeltest::CaptureStdout out;
    std::string longText(300, 'x');
    int n = 0;
    host::runAtInterruptLevel([&] { n = sal_printf("%s", longText.c_str()); });
    EXPECT_EQ(n, 300);
    // The level returned here must go back to sal_spl. The result is checked after that, so no
    // assertion runs inside the locked section.
    int level = sal_splhi();
    int m = sal_printf("locked\n");
    sal_spl(level);
    EXPECT_EQ(m, 7);
    // The line keeps the order of output, so once the last text has come the 255 characters before
    // it are there too.
    ASSERT_TRUE(line.waitFor("locked\r\n"));
    // The cut drops 45 of the 300 characters. The newline goes out as \r\n although the returned
    // length, 7, counts it once.
    EXPECT_EQ(line.text(), std::string(255, 'x') + "locked\r\n");
    EXPECT_EQ(out.text(), "");
}
QEL_GCC12_FALSE_BOUNDS_END

// The console line on a pseudo-terminal: the far end types, the task reads with sal_readline.
class ReadlineTest : public ConsoleTest {
  protected:
    // Builds the line from the inside out: channel, tty device on it, descriptor, then the far
    // end. The standard streams are redirected last, when everything they need is open.
    void SetUp() override {
        ConsoleTest::SetUp();
        std::string error;
        path_file_ = hostterm::tempPath("readline");
        chan_ = host::ConsoleChannel::create("pty", path_file_, &error);
        ASSERT_NE(chan_, nullptr) << error;
        // The running number gives each test a device name of its own.
        name_ = "/tyReadline/" + std::to_string(serial_++);
        ASSERT_EQ(ttyDevCreate(name_.c_str(), chan_->chan(), 512, 512), OK);
        fd_ = vx::open(name_.c_str(), vx::O_RDWR, 0);
        ASSERT_GE(fd_, 0);
        // OPT_TERMINAL brings line editing, echo and the turning of \r into a newline, which is
        // why the far end types \r and sees its own text.
        ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, OPT_TERMINAL), OK);
        term_ = hostterm::openTerminal(chan_->where());
        ASSERT_GE(term_, 0);
        old_in_ = ioTaskStdGet(0, vx::STD_IN);
        old_out_ = ioTaskStdGet(0, vx::STD_OUT);
        ioTaskStdSet(0, vx::STD_IN, fd_);
        ioTaskStdSet(0, vx::STD_OUT, fd_);
    }
    void TearDown() override {
        // Flushed while standard output still leads to the tty; afterwards the buffered text would
        // go to the restored output. The device is removed before the channel it runs on is
        // released.
        vx::fflush(vx::stdoutFp());
        ioTaskStdSet(0, vx::STD_IN, old_in_);
        ioTaskStdSet(0, vx::STD_OUT, old_out_);
        if (term_ >= 0) hostterm::closeFd(term_);
        if (fd_ >= 0) vx::close(fd_);
        ttyDevRemove(name_.c_str());
        chan_.reset();
        hostterm::removeFile(path_file_);
        ConsoleTest::TearDown();
    }
    // Reads what the far end has seen until `text` came.
    std::string seenUntil(const std::string &text) {
        std::string seen;
        while (seen.find(text) == std::string::npos) {
            // An empty read means that nothing came in time. The loop then gives up and returns
            // what it has, so the caller's comparison fails instead of hanging.
            std::string more = hostterm::readFor(term_, 1, 10000);
            if (more.empty()) break;
            seen += more;
        }
        return seen;
    }

    static inline int serial_ = 0;
    std::unique_ptr<host::ConsoleChannel> chan_;
    std::string path_file_, name_;
    int fd_ = -1, term_ = -1, old_in_ = -1, old_out_ = -1;
};

TEST_F(ReadlineTest, EmptyAnswerGivesTheDefault) {
    std::thread typist([&] { hostterm::writeAll(term_, "\r"); });
    char buf[32];
    // Success returns the caller's own buffer. The default shows up in brackets after the prompt.
    EXPECT_EQ(sal_readline("Name: ", buf, sizeof buf, "abc"), buf);
    typist.join();
    EXPECT_STREQ(buf, "abc");
    EXPECT_NE(seenUntil("Name: [abc] ").find("Name: [abc] "), std::string::npos);
}

TEST_F(ReadlineTest, BackslashJoinsContinuationLines) {
    // The far end types each piece after its prompt, as a person would.
    std::string seen;
    // Only this thread touches seen until the join, so it needs no lock. Waiting for each prompt
    // before typing keeps the echo behind the prompt; text typed ahead could be echoed first.
    std::thread typist([&] {
        seen += seenUntil("Cmd: ");
        hostterm::writeAll(term_, "one\\\r");
        seen += seenUntil("? ");
        hostterm::writeAll(term_, "two\\\r");
        seen += seenUntil("? ");
        hostterm::writeAll(term_, "three\r");
        seen += seenUntil("three");
    });
    char buf[64];
    EXPECT_EQ(sal_readline("Cmd: ", buf, sizeof buf, nullptr), buf);
    typist.join();
    EXPECT_STREQ(buf, "onetwothree");
    EXPECT_EQ(seen, "Cmd: one\\\r\n? two\\\r\n? three");
}

TEST_F(ReadlineTest, ControlBytesBecomeBlanksButTabStays) {
    std::thread typist([&] {
        // The literal is split because \x takes every hex digit that follows: "\x1bc" would be one
        // escape, not ESC and the letter c.
        hostterm::writeAll(term_,
                           "a\tb\x1b"
                           "c\r");
    });
    char buf[32];
    EXPECT_EQ(sal_readline("", buf, sizeof buf, nullptr), buf);
    typist.join();
    EXPECT_STREQ(buf, "a\tb c");
}

TEST_F(ReadlineTest, EndOfInputGivesNull) {
    std::thread typist([&] { hostterm::writeAll(term_, "x\r"); });
    char first[8];
    // A normal line first shows that the connection works, so the null below comes from the
    // hang-up.
    EXPECT_EQ(sal_readline("> ", first, sizeof first, nullptr), first);
    typist.join();
    hostterm::closeFd(term_);
    // Keeps TearDown from closing the descriptor a second time.
    term_ = -1;
    char buf[16] = "junk";
    // The default does not stand in for a lost line: the result is null and the old content of the
    // buffer is cleared.
    EXPECT_EQ(sal_readline("> ", buf, sizeof buf, "d"), nullptr);
    EXPECT_STREQ(buf, "");
}

}  // namespace
