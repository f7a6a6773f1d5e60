// The console UART channels: the channel table, the baud rate, polled output on UART 0 (also with
// a transmitter that never empties), and the tty over the 16550 driver: 4 KB at 115,200 baud
// through the 512-byte ring to a reader that polls, the far end going away and coming back (also
// before the driver looks), and a task's console output in order behind what the ring holds while
// an interrupt routine is locked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bsp/sysLib.h"
#include "host/board/soc.h"
#include "host/os/clib.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"
#include "host/os/io/tty.h"
#include "sal/appl/io.h"
#include "sal/core/spl.h"
#include "test/support/bsp_board.h"
#include "test/support/capture.h"
#include "test/support/test_kernel.h"

namespace {

using namespace std::chrono_literals;

class SysSerialTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qeltest::bspBoardUp(); }
    void SetUp() override { line().idleClear(); }
    static qeltest::UartLine &line() { return qeltest::consoleLine(); }
    // The console tty in raw mode with nothing left in it; -1 when it does not open.
    static int rawConsole() {
        int fd = vx::open("/tyCo/0", vx::O_RDWR, 0);
        if (fd < 0 || vx::ioctl(fd, FIOSETOPTIONS, OPT_RAW) != OK) return -1;
        vx::ioctl(fd, FIOFLUSH, 0);
        return fd;
    }
};

TEST_F(SysSerialTest, ChannelsAndTheConsoleRate) {
    EXPECT_EQ(sysSerialChanGet(0), &ns16550Chan[0].sio);
    EXPECT_EQ(sysSerialChanGet(1), &ns16550Chan[1].sio);
    EXPECT_EQ(sysSerialChanGet(2), reinterpret_cast<SIO_CHAN *>(-1));
    EXPECT_EQ(sysSerialChanGet(-1), reinterpret_cast<SIO_CHAN *>(-1));
    EXPECT_EQ(ns16550Chan[0].regs, 0xB8000300u);
    EXPECT_EQ(ns16550Chan[1].level, 67);
    EXPECT_EQ(line().lastBaud(), 9600);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(sysBaudSpeed(0), 0);
        EXPECT_EQ(out.text(), "Console UART baud rate: 9600 bps\n");
    }
    EXPECT_EQ(sysBaudSpeed(7), -1);  // out of the UART's reach: refused, not reported as set
    EXPECT_EQ(sysBaudSpeed(19200), 0);
    EXPECT_NEAR(board::socUart(0).baud(), 19200, 100);
    EXPECT_EQ(line().lastBaud(), 19200);
    EXPECT_EQ(sysBaudSpeed(9600), 0);
}

TEST_F(SysSerialTest, PolledOutputSendsCrBeforeLfAndHexDigits) {
    sysSerialPrintString("a\nb");
    sysSerialPrintHex(0x1A2B, 1);
    sysSerialPrintHex(0xDEADBEEF, 0);
    sysSerialPrintStringNL("x");
    ASSERT_TRUE(line().waitFor("x\r\n\r"));
    EXPECT_EQ(line().text(), "a\r\nb00001a2b\r\ndeadbeefx\r\n\r");
}

TEST_F(SysSerialTest, PolledOutputGoesOnWhenTheTransmitterNeverEmpties) {
    board::socUart(0).setTxStuck(true);
    sysSerialPutc('z');  // returns after 10,001 status reads, and writes all the same
    board::socUart(0).setTxStuck(false);
    ASSERT_TRUE(line().waitFor("z"));
}

TEST_F(SysSerialTest, PollInitSetsNineThousandSixHundredBaudOnTheOtherUart) {
    sysSerialUARTPollInit(1);
    EXPECT_NEAR(board::socUart(1).baud(), 9610, 1);  // divisor 865
}

// The reader polls as the console's XMODEM download does: the unread count, one byte when there
// is one, else a wait of at least a tick.
TEST_F(SysSerialTest, FourKilobytesAt115200ArriveCompleteThroughThe512ByteRing) {
    // The line at 115,200 baud is what this measures.
    board::socUart(0).setLineSpeed(board::LineSpeed::line);
    int fd = vx::open("/tyCo/0", vx::O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(vx::ioctl(fd, FIOSETOPTIONS, OPT_RAW), OK);
    ASSERT_EQ(vx::ioctl(fd, FIOBAUDRATE, 115200), OK);
    vx::ioctl(fd, FIOFLUSH, 0);

    std::string sent;
    for (int i = 0; i < 4096; ++i) sent.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    std::thread far([&] { line().uart().lineReceive(sent.data(), sent.size()); });
    std::string got;
    int idle = 0;
    while (got.size() < sent.size() && idle < 60 * 60) {
        int n = 0;
        vx::ioctl(fd, FIONREAD, reinterpret_cast<intptr_t>(&n));
        char c;
        if (n > 0 && vx::read(fd, &c, 1) == 1) {
            got.push_back(c);
            idle = 0;
        } else {
            taskDelay(1);
            ++idle;
        }
    }
    far.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    vx::ioctl(fd, FIOBAUDRATE, 9600);
    vx::close(fd);
}

TEST_F(SysSerialTest, TheFarEndGoingAwayEndsInputAfterWhatCameBefore) {
    int fd = rawConsole();
    ASSERT_GE(fd, 0);
    line().send("xy");
    line().carrier(false);
    char buf[8];
    std::string got;
    int n;
    while ((n = vx::read(fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, "xy");
    EXPECT_EQ(vx::read(fd, buf, sizeof buf), 0);  // for as long as it is away
    line().carrier(true);
    line().send("z");
    ASSERT_TRUE(qeltest::waitFor([fd] {
        int n = 0;
        vx::ioctl(fd, FIONREAD, reinterpret_cast<intptr_t>(&n));
        return n > 0;
    }));
    EXPECT_EQ(vx::read(fd, buf, 1), 1);
    EXPECT_EQ(buf[0], 'z');
    // Interrupt-driven output goes out through the same UART.
    EXPECT_EQ(vx::write(fd, "out\n", 4), 4);
    EXPECT_TRUE(line().waitFor("out\n"));
    vx::close(fd);
}

// The carrier drops and comes back before the interrupt routine looks (a console client leaving
// and the next connecting at once): the driver still passes the end on, after the bytes before
// it, and the line reads on afterwards.
TEST_F(SysSerialTest, ACarrierLostAndBackBeforeTheDriverLooksStillEndsInput) {
    int fd = rawConsole();
    ASSERT_GE(fd, 0);
    line().send("xy");
    int key = intLock();
    line().carrier(false);
    line().carrier(true);
    intUnlock(key);
    // Each read once the tty has something for it, so that a lost end fails rather than hangs.
    auto next = [fd] {
        char buf[8];
        if (vx::ioctl(fd, FIOSELECT, 10 * sysClkRateGet()) != 1) return std::string("<none>");
        int n = vx::read(fd, buf, sizeof buf);
        return n < 0 ? std::string("<error>") : std::string(buf, size_t(n));
    };
    std::string got, part;
    while (!(part = next()).empty() && part != "<none>" && got.size() < 8) got += part;
    EXPECT_EQ(got, "xy");
    EXPECT_EQ(part, "") << "the end";
    line().send("z");
    EXPECT_EQ(next(), "z");
    vx::close(fd);
}

// A task's console output goes through the tty behind what it queued before, also while an
// interrupt routine holds an interrupt-lock section of its own: the section is not the task's,
// so the task's text is not polled out past the ring.
TEST_F(SysSerialTest, TaskOutputStaysBehindItsQueuedTextWhileAnInterruptHoldsALock) {
    sal_console_init();
    int fd = vx::open("/tyCo/0", vx::O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(vx::ioctl(fd, FIOSETOPTIONS, OPT_RAW), OK);
    // What earlier tests printed through stdio and is still in its buffer goes where they
    // printed it, not onto this line once the buffer is flushed here.
    vx::fflush(vx::stdoutFp());
    int oldOut = ioTaskStdGet(0, vx::STD_OUT);
    ioTaskStdSet(0, vx::STD_OUT, fd);

    const std::string queued(200, 'a');  // about 0.2 s on the line at 9600 baud
    EXPECT_EQ(sal_printf("%s", queued.c_str()), 200);
    std::atomic<bool> held{false};
    std::thread isr([&] {
        host::runAtInterruptLevel([&] {
            int s = sal_splhi();
            held = true;
            std::this_thread::sleep_for(100ms);  // the task prints meanwhile
            sal_spl(s);
        });
    });
    // Not through a task delay: the tick cannot come while the routine runs.
    for (int i = 0; i < 20000 && !held; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(held);
    EXPECT_EQ(sal_printf("B"), 1);
    isr.join();
    ASSERT_TRUE(qeltest::waitFor([&] { return line().text().size() >= queued.size() + 1; }));
    EXPECT_EQ(line().text(), queued + "B");

    ioTaskStdSet(0, vx::STD_OUT, oldOut);
    vx::close(fd);
}

}  // namespace
