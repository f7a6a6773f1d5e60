// The tty layer over a loop-back channel driven by the test, and over the real host channel
// (pseudo-terminal and TCP).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "host/os/clib.h"
#include "host/os/internal/host_channel.h"
#include "host/os/io/tty.h"
#include "test/support/gcc_bounds.h"
#include "test/support/host_term.h"
#include "test/support/test_kernel.h"

namespace {

constexpr int kLoopVectorBase = 160;
// Each channel takes the next number and none is given back, so two channels do not share a
// vector.
std::atomic<int> nextLoopVector{kLoopVectorBase};
// Counts up over both fixtures, so every device gets a name of its own.
std::atomic<int> nextTty{0};

// A channel whose far end is the test: type() delivers bytes at interrupt level as a UART would,
// keeping them back while the tty holds the line; output() collects what the tty sends, unless
// the transmitter is stalled.
struct LoopChan {
    SIO_CHAN sio;  // first
    // Guards the fields shared by the interrupt level and the tasks. It must not be held while
    // calling into the tty: the tty can answer with SIO_RCV_HOLD, and loopIoctl locks this same
    // mutex, which is not recursive.
    std::mutex m;
    // Each callback is kept with its argument and stays null until the tty installs it; service()
    // skips a direction whose callback is missing.
    SIO_GET_TX_CHAR getTx = nullptr;
    intptr_t txArg = 0;
    SIO_PUT_RCV_CHAR putRcv = nullptr;
    intptr_t rxArg = 0;
    SIO_RCV_END rcvEnd = nullptr;
    intptr_t endArg = 0;
    std::string out;
    // Bytes typed but not yet taken by the tty. They stay here, in order, while the line is held.
    std::deque<char> pending;
    bool stalled = false;
    bool held = false;
    int baud = 9600;
    // Starts in polled mode so that the check in SetUp shows that ttyDevCreate switched it to
    // interrupts.
    int mode = SIO_MODE_POLL;
    int vector;

    LoopChan();
    ~LoopChan() {
        // Disconnect first, so that no new service begins; only then does waiting for a running
        // one make it sure that none will touch the fields again.
        intDisconnect(vector);
        host::runAtInterruptLevel([] {});  // a service still running has finished
    }

    // The cast holds only because `sio` is the first member, so both have the same address. It
    // does not check that the channel is a LoopChan.
    static LoopChan *of(SIO_CHAN *c) { return reinterpret_cast<LoopChan *>(c); }

    // Interrupt level: pass on what is pending while the tty takes it, send what it has.
    void service() {
        // One byte per pass, with `held` looked at again each time, since the byte just delivered
        // may be the one that fills the ring. Of 600 bytes typed at a ring of 512, the other 88
        // stay in `pending`.
        for (;;) {
            char c;
            SIO_PUT_RCV_CHAR f;
            intptr_t a;
            {
                std::lock_guard<std::mutex> g(m);
                if (held || pending.empty() || putRcv == nullptr) break;
                c = pending.front();
                pending.pop_front();
                f = putRcv;
                a = rxArg;
            }
            // Called after the lock is gone, with the function and argument copied under it.
            f(a, c);
        }
        // Sending comes after receiving, so the echo of the bytes just delivered can leave in the
        // same service.
        for (;;) {
            SIO_GET_TX_CHAR f;
            intptr_t a;
            {
                std::lock_guard<std::mutex> g(m);
                if (stalled || getTx == nullptr) break;
                f = getTx;
                a = txArg;
            }
            char c;
            // A result other than 0 means that the tty has nothing more to send now.
            if (f(a, &c) != 0) break;
            std::lock_guard<std::mutex> g(m);
            out.push_back(c);
        }
    }

    // The bytes are queued under the lock, then offered at interrupt level. When this returns they
    // have reached the tty or wait in `pending`, so a test can check at once.
    void type(const std::string &bytes) {
        {
            std::lock_guard<std::mutex> g(m);
            pending.insert(pending.end(), bytes.begin(), bytes.end());
        }
        host::runAtInterruptLevel([this] { service(); });
    }

    // Tells the tty that the far end has gone (1) or is back (0). rcvEnd is not tested for null,
    // so the device must have been created on this channel first.
    void end(bool ended) {
        host::runAtInterruptLevel([&] { rcvEnd(endArg, ended ? 1 : 0); });
    }

    // Runs a service first, so that what the tty still has to send is included unless the
    // transmitter is stalled.
    std::string output() {
        host::runAtInterruptLevel([this] { service(); });
        std::lock_guard<std::mutex> g(m);
        return out;
    }

    std::string take() {
        std::string s = output();
        std::lock_guard<std::mutex> g(m);
        out.clear();
        return s;
    }

    void stall(bool on) {
        {
            std::lock_guard<std::mutex> g(m);
            stalled = on;
        }
        // Letting go runs a service at once, so output that piled up in the ring leaves without a
        // new write to start it.
        if (!on) host::runAtInterruptLevel([this] { service(); });
    }

    bool isHeld() {
        std::lock_guard<std::mutex> g(m);
        return held;
    }

    size_t pendingCount() {
        std::lock_guard<std::mutex> g(m);
        return pending.size();
    }
};

int loopIoctl(SIO_CHAN *c, int request, intptr_t arg) {
    LoopChan *l = LoopChan::of(c);
    std::lock_guard<std::mutex> g(l->m);
    switch (request) {
        case SIO_BAUD_SET:
            l->baud = static_cast<int>(arg);
            return OK;
        case SIO_BAUD_GET:
            *reinterpret_cast<int *>(arg) = l->baud;
            return OK;
        case SIO_MODE_SET:
            l->mode = static_cast<int>(arg);
            return OK;
        case SIO_RCV_HOLD:
            l->held = arg != 0;
            // The service is asked for by an interrupt and not called here, because it locks the
            // mutex this function still holds. It then delivers what was kept back.
            if (!l->held) host::raiseInterrupt(l->vector);
            return OK;
        // An error for unknown requests lets OptionsAndControls see that a request the tty passes
        // on can fail.
        default:
            return ERROR;
    }
}

// Sends nothing itself: the interrupt leads to loopIsr and service(), which fetches the characters
// from the tty one by one.
int loopTxStartup(SIO_CHAN *c) {
    host::raiseInterrupt(LoopChan::of(c)->vector);
    return OK;
}

int loopCallbackInstall(SIO_CHAN *c, int type, intptr_t cb, intptr_t arg) {
    LoopChan *l = LoopChan::of(c);
    // Function and argument change together under the lock, so service() cannot pair a new
    // function with an old argument.
    std::lock_guard<std::mutex> g(l->m);
    switch (type) {
        case SIO_CALLBACK_GET_TX_CHAR:
            l->getTx = reinterpret_cast<SIO_GET_TX_CHAR>(cb);
            l->txArg = arg;
            return OK;
        case SIO_CALLBACK_PUT_RCV_CHAR:
            l->putRcv = reinterpret_cast<SIO_PUT_RCV_CHAR>(cb);
            l->rxArg = arg;
            return OK;
        case SIO_CALLBACK_RCV_END:
            l->rcvEnd = reinterpret_cast<SIO_RCV_END>(cb);
            l->endArg = arg;
            return OK;
        default:
            return ERROR;
    }
}

// The polled routines only fill the table: there is never a character to read, and output is
// dropped.
int loopPollInput(SIO_CHAN *, char *) {
    return SIO_EAGAIN;
}
int loopPollOutput(SIO_CHAN *, char) {
    return OK;
}

constexpr SIO_DRV_FUNCS loopFuncs = {
    .ioctl = loopIoctl,
    .txStartup = loopTxStartup,
    .callbackInstall = loopCallbackInstall,
    .pollInput = loopPollInput,
    .pollOutput = loopPollOutput,
};

void loopIsr(intptr_t arg) {
    reinterpret_cast<LoopChan *>(arg)->service();
}

// Defined down here because it needs loopFuncs and loopIsr. The object's address goes to the
// interrupt as its argument, so a LoopChan must stay where it was built.
LoopChan::LoopChan() : vector(nextLoopVector++) {
    sio.pDrvFuncs = &loopFuncs;
    intConnect(vector, loopIsr, reinterpret_cast<intptr_t>(this));
}

// Every suite here calls this, so iosInit and ttyDrv must both return OK when called again. The
// ASSERTs need a function that returns void.
void prepareIo() {
    ASSERT_EQ(iosInit(20, 50, "/null"), OK);
    ASSERT_EQ(ttyDrv(), OK);
}

class TtyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepareIo(); }

    void SetUp() override {
        name_ = "/tyLoop/" + std::to_string(nextTty++);
        ASSERT_EQ(ttyDevCreate(name_.c_str(), &chan_.sio, rdSize_, wrSize_), OK);
        EXPECT_EQ(chan_.mode, SIO_MODE_INT);
        fd_ = vx::open(name_.c_str(), vx::O_RDWR, 0);
        ASSERT_NE(fd_, ERROR);
    }

    // The file is closed first, since ttyDevRemove refuses while one is open. The empty call at
    // interrupt level then lets a running service finish before the channel goes.
    void TearDown() override {
        vx::close(fd_);
        EXPECT_EQ(ttyDevRemove(name_.c_str()), OK);
        host::runAtInterruptLevel([] {});
    }

    void options(int opts) { ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, opts), OK); }

    int nread() {
        // Starts at -1, which is no possible count, so a request that stored nothing is noticed.
        int n = -1;
        EXPECT_EQ(vx::ioctl(fd_, FIONREAD, reinterpret_cast<intptr_t>(&n)), OK);
        return n;
    }

    int nwrite() {
        int n = -1;
        EXPECT_EQ(vx::ioctl(fd_, FIONWRITE, reinterpret_cast<intptr_t>(&n)), OK);
        return n;
    }

    // One read of up to `n` bytes (blocks when nothing is there).
    std::string readOnce(size_t n = 1024) {
        std::string buf(n, 0);
        int got = vx::read(fd_, buf.data(), n);
        // A failed read gives a text of its own, because an empty one stands for a read of 0
        // bytes, the end of input.
        if (got < 0) return "<ERROR>";
        buf.resize(static_cast<size_t>(got));
        return buf;
    }

    int rdSize_ = 512;
    int wrSize_ = 512;
    LoopChan chan_;
    std::string name_;
    int fd_ = ERROR;
};

class SmallTtyTest : public TtyTest {
  protected:
    // Set in the constructor because SetUp, which runs later, creates the device with these sizes.
    SmallTtyTest() {
        rdSize_ = 16;
        wrSize_ = 8;
    }
};

TEST_F(TtyTest, LineModeEditsTheLine) {
    options(OPT_LINE | OPT_ECHO | OPT_CRMOD);
    struct Case {
        const char *typed;
        std::string line;
        // Erasing is echoed as back, blank, back, once for each character removed: "\x15" after
        // "xyz" drops the line and gives three of them. The return that ends a line is read as
        // "\n" and echoed as "\r\n".
        std::string echo;
    } cases[] = {
        {"abx\bc\r", "abc\n", "abx\b \bc\r\n"},
        {"\bq\r", "q\n", "q\r\n"},  // nothing to erase at the start of a line
        {"xyz\x15ok\r", "ok\n", "xyz\b \b\b \b\b \bok\r\n"},
        {"ab\x04", "ab", "ab"},  // end of file ends the line with what is there
        {"\x04", "", ""},        // and at the start of a line gives a read of 0
    };
    for (const Case &c : cases) {
        chan_.type(c.typed);
        EXPECT_EQ(readOnce(), c.line) << c.typed;
        EXPECT_EQ(chan_.take(), c.echo) << c.typed;
    }
}

TEST_F(TtyTest, LineModeReadsOneLineAtATime) {
    options(OPT_LINE | OPT_CRMOD);
    chan_.type("par");
    EXPECT_EQ(nread(), 0) << "no line yet";
    chan_.type("t\rtwo\r");
    // "part\n" has 5 bytes and "two\n" 4: all finished lines count, although one read gives at
    // most one line.
    EXPECT_EQ(nread(), 9);
    EXPECT_EQ(readOnce(), "part\n");
    // A read smaller than the line leaves the rest of it for the next read.
    EXPECT_EQ(readOnce(2), "tw");
    EXPECT_EQ(readOnce(), "o\n");
    EXPECT_EQ(nread(), 0);
    EXPECT_EQ(chan_.take(), "") << "no echo without OPT_ECHO";
}

TEST_F(TtyTest, RawModePassesBytesAsTheyCome) {
    options(OPT_RAW);
    // Includes bytes that other modes act on, such as 0x03, 0x18 and 0x04; raw mode must hand over
    // all 8 unchanged.
    const std::string bytes("a\rb\x7f\x03\x18\x04\xff", 8);
    chan_.type(bytes);
    EXPECT_EQ(nread(), 8);
    EXPECT_EQ(readOnce(3), "a\rb");
    EXPECT_EQ(readOnce(), bytes.substr(3));
    EXPECT_EQ(chan_.take(), "");
}

TEST_F(TtyTest, RawReadWaitsForAtLeastOneByte) {
    options(OPT_RAW);
    // -2 is neither a byte count nor ERROR, so it means that the read has not returned yet.
    std::atomic<int> got{-2};
    char c = 0;
    TASK_ID reader = qeltest::spawn("tReader", 90, [&] { got = vx::read(fd_, &c, 10); });
    ASSERT_NE(reader, ERROR);
    taskDelay(3);
    EXPECT_EQ(got, -2) << "the reader waits";
    chan_.type("z");
    ASSERT_TRUE(qeltest::waitFor([&] { return got != -2; }));
    EXPECT_EQ(got, 1);
    EXPECT_EQ(c, 'z');
}

// Only a byte into an empty ring wakes a waiting reader: one that leaves bytes behind passes the
// wake on, so each of several waiting readers gets its byte from one burst.
TEST_F(TtyTest, RawReadersWaitingTogetherEachGetTheirByte) {
    options(OPT_RAW);
    std::atomic<int> done{0};
    std::string got[2];
    for (int i = 0; i < 2; ++i) {
        TASK_ID reader = qeltest::spawn(("tReader" + std::to_string(i)).c_str(), 90, [&, i] {
            char c;
            if (vx::read(fd_, &c, 1) == 1) got[i] = c;
            // Counted only after got[i] is written, so the test reads the strings once both tasks
            // are through with them.
            ++done;
        });
        ASSERT_NE(reader, ERROR);
    }
    taskDelay(3);
    EXPECT_EQ(done, 0) << "both readers wait";
    chan_.type("xy");
    ASSERT_TRUE(qeltest::waitFor([&] { return done == 2; }));
    std::string both = got[0] + got[1];
    // Which reader gets which byte is not fixed, so either order will do.
    EXPECT_TRUE(both == "xy" || both == "yx") << both;
}

TEST_F(TtyTest, CrModMapsLineEnds) {
    options(OPT_CRMOD);
    EXPECT_EQ(vx::write(fd_, "x\ny", 3), 3);
    EXPECT_EQ(chan_.take(), "x\r\ny");
    chan_.type("\r");
    EXPECT_EQ(readOnce(), "\n");
    // Setting options replaces the whole set, so OPT_CRMOD is off again and line ends pass
    // unchanged both ways.
    options(OPT_RAW);
    vx::write(fd_, "x\ny", 3);
    EXPECT_EQ(chan_.take(), "x\ny");
    chan_.type("\r");
    EXPECT_EQ(readOnce(), "\r");
}

TEST_F(TtyTest, SevenBitStripsInput) {
    options(OPT_7_BIT);
    chan_.type("\xc1\x80");
    // 0xc1 without its top bit is 0x41, "A", and 0x80 becomes 0. The length is given because the
    // text contains that zero byte.
    EXPECT_EQ(readOnce(), std::string("A\0", 2));
}

TEST_F(TtyTest, OptionsAndControls) {
    options(OPT_TERMINAL);
    EXPECT_EQ(vx::ioctl(fd_, FIOGETOPTIONS, 0), OPT_TERMINAL);
    EXPECT_EQ(vx::ioctl(fd_, FIOOPTIONS, OPT_CRMOD), OK);
    EXPECT_EQ(vx::ioctl(fd_, FIOGETOPTIONS, 0), OPT_CRMOD);
    EXPECT_EQ(vx::ioctl(fd_, FIOISATTY, 0), TRUE);
    EXPECT_EQ(vx::isatty(fd_), TRUE);
    EXPECT_EQ(vx::ioctl(fd_, FIOBAUDRATE, 115200), OK);
    EXPECT_EQ(chan_.baud, 115200);
    int baud = 0;
    EXPECT_EQ(vx::ioctl(fd_, SIO_BAUD_GET, reinterpret_cast<intptr_t>(&baud)), OK)
        << "other requests go to the channel";
    EXPECT_EQ(baud, 115200);
    // Neither the tty nor loopIoctl knows this request, so the channel's error comes back to the
    // caller.
    EXPECT_EQ(vx::ioctl(fd_, 0x7777, 0), ERROR);
}

TEST_F(TtyTest, FlushesDiscardTheirRing) {
    options(OPT_RAW);
    // With the transmitter stalled, written bytes stay in the ring, where they can be counted and
    // flushed.
    chan_.stall(true);
    vx::write(fd_, "hello", 5);
    chan_.type("abc");
    EXPECT_EQ(nwrite(), 5);
    EXPECT_EQ(nread(), 3);
    EXPECT_EQ(vx::ioctl(fd_, FIORFLUSH, 0), OK);
    EXPECT_EQ(nread(), 0);
    // Flushing the input must leave the output ring as it was; the flush after it does the
    // opposite.
    EXPECT_EQ(nwrite(), 5);
    EXPECT_EQ(vx::ioctl(fd_, FIOWFLUSH, 0), OK);
    EXPECT_EQ(nwrite(), 0);
    vx::write(fd_, "again", 5);
    chan_.type("xyz");
    EXPECT_EQ(vx::ioctl(fd_, FIOFLUSH, 0), OK);
    EXPECT_EQ(nread(), 0);
    EXPECT_EQ(nwrite(), 0);
    chan_.stall(false);
    // "again" was flushed before the stall ended, so nothing may come out now.
    EXPECT_EQ(chan_.take(), "");
    chan_.type("k");
    EXPECT_EQ(readOnce(), "k") << "input after a flush is kept";
}

std::atomic<int> hookCalls;
std::atomic<int> hookAtInterruptLevel;
void countingHook() {
    ++hookCalls;
    // Counted apart from the calls, so a hook called from a task would leave this count behind the
    // other.
    if (intContext()) ++hookAtInterruptLevel;
}

TEST_F(TtyTest, AbortCharacterCallsTheAbortFunctionAtInterruptLevel) {
    hookCalls = 0;
    hookAtInterruptLevel = 0;
    tyAbortFuncSet(countingHook);
    options(OPT_ABORT);
    chan_.type("\x03");
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookAtInterruptLevel, 1);
    EXPECT_EQ(nread(), 0) << "the abort character is not input";
    options(OPT_RAW);
    chan_.type("\x03");
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(readOnce(), "\x03");
    // The abort character moves to 0x01, so of the two bytes typed next 0x03 is plain input and
    // only 0x01 calls the hook.
    tyAbortSet(0x01);
    options(OPT_ABORT);
    chan_.type("\x03\x01");
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(readOnce(), "\x03");
    // The abort character and function are set for the tty layer, not for one device, so they are
    // put back for the tests that follow.
    tyAbortSet(0x03);
    tyAbortFuncSet(nullptr);
    chan_.type("\x03");
    EXPECT_EQ(readOnce(), "\x03") << "with no abort function the character is input";
}

TEST_F(TtyTest, MonitorTrapCharacterCallsTheTrapFunction) {
    hookCalls = 0;
    hookAtInterruptLevel = 0;
    tyMonitorTrapFuncSet(countingHook);
    options(OPT_MON_TRAP);
    chan_.type("\x18");
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookAtInterruptLevel, 1);
    EXPECT_EQ(nread(), 0);
    // 28 is 0x1c, the second byte typed below.
    tyMonitorTrapSet(28);  // as the abstraction layer sets it
    chan_.type("\x18\x1c");
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(readOnce(), "\x18") << "Ctrl-X is data once the trap is Ctrl-\\";
    options(OPT_RAW);
    chan_.type("\x1c");
    EXPECT_EQ(readOnce(), "\x1c");
    EXPECT_EQ(hookCalls, 2);
    // Put back for the same reason as the abort settings: no device is named in these calls.
    tyMonitorTrapSet(0x18);
    tyMonitorTrapFuncSet(nullptr);
}

TEST_F(TtyTest, FullReceiveRingHoldsTheLineBackAndLosesNothing) {
    options(OPT_RAW);
    std::string sent;
    for (int i = 0; i < 600; ++i) sent.push_back(static_cast<char>('A' + i % 26));
    chan_.type(sent);
    EXPECT_TRUE(chan_.isHeld());
    EXPECT_EQ(nread(), 512);
    EXPECT_EQ(chan_.pendingCount(), 88u);
    std::string got;
    // Reading makes room, the tty lets the line go, and the 88 bytes kept back follow. readOnce()
    // waits if the ring is empty for a moment, so the loop ends only with all 600 bytes.
    while (got.size() < sent.size()) {
        std::string part = readOnce(100);
        ASSERT_FALSE(part.empty());
        got += part;
    }
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(chan_.isHeld());
}

QEL_GCC12_FALSE_BOUNDS_BEGIN
TEST_F(TtyTest, LineAsLongAsTheRingIsHandedOverAsItStands) {
    options(OPT_LINE);
    // The ring of 512 is full before the line end arrives. If the tty went on waiting for it, the
    // line would stay held and no read could return, so the 512 bytes come out as they are and the
    // other 88 end with the "\n".
    chan_.type(std::string(600, 'x') + "\n");
    EXPECT_EQ(readOnce(), std::string(512, 'x'));
    EXPECT_EQ(readOnce(), std::string(88, 'x') + "\n");
}
QEL_GCC12_FALSE_BOUNDS_END

TEST_F(SmallTtyTest, EchoWaitsForRoomInTheTransmitRing) {
    options(OPT_ECHO);
    chan_.stall(true);
    // Ten characters need ten echoes, but the transmit ring takes 8 and is not being emptied. The
    // tty must hold the line, since taking more input would lose echo.
    chan_.type("abcdefghij");
    EXPECT_TRUE(chan_.isHeld());
    EXPECT_GT(chan_.pendingCount(), 0u);
    chan_.stall(false);
    std::string echo;
    ASSERT_TRUE(qeltest::waitFor([&] {
        echo += chan_.take();
        return echo.size() >= 10;
    }));
    EXPECT_EQ(echo, "abcdefghij");
    std::string got;
    while (got.size() < 10) got += readOnce();
    EXPECT_EQ(got, "abcdefghij");
}

TEST_F(SmallTtyTest, WriterWaitsWhileTheTransmitRingIsFull) {
    options(OPT_RAW);
    chan_.stall(true);
    std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    std::atomic<int> wrote{-2};
    TASK_ID writer =
        qeltest::spawn("tWriter", 90, [&] { wrote = vx::write(fd_, text.data(), text.size()); });
    ASSERT_NE(writer, ERROR);
    taskDelay(3);
    EXPECT_EQ(wrote, -2) << "the writer waits for room";
    // The ring is full with 8 of the 40 bytes; the others wait in the writer's own text.
    EXPECT_EQ(nwrite(), 8);
    chan_.stall(false);
    std::string out;
    ASSERT_TRUE(qeltest::waitFor([&] {
        out += chan_.take();
        return wrote != -2 && out.size() >= text.size();
    }));
    EXPECT_EQ(wrote, static_cast<int>(text.size()));
    EXPECT_EQ(out, text);
}

// A timed write puts the whole text in the ring or, when the room does not come within its
// ticks, none of it; it never waits longer than that.
TEST_F(SmallTtyTest, TimedWriteIsWholeOrNothingWithinItsTicks) {
    chan_.stall(true);
    // Text, length and ticks to wait. 5 bytes fit the empty ring of 8, so this one succeeds with
    // no waiting at all.
    vx::TimedWrite first{"abcde", 5, 0};
    ASSERT_EQ(vx::ioctl(fd_, FIOWRITETIMED, reinterpret_cast<intptr_t>(&first)), OK);
    EXPECT_EQ(nwrite(), 5);
    // Only 3 of the 8 places are free and the stall keeps it so. All 5 bytes must be refused;
    // putting in the 3 that fit would show as 8 in nwrite().
    vx::TimedWrite second{"fghij", 5, 10};
    uint32_t t0 = tickGet();
    EXPECT_EQ(vx::ioctl(fd_, FIOWRITETIMED, reinterpret_cast<intptr_t>(&second)), ERROR);
    uint32_t spent = tickGet() - t0;
    // A wait of 10 ticks can begin just before a tick and so count as 9. The upper limit is wide,
    // to allow for a busy host.
    EXPECT_GE(spent, 9u);
    EXPECT_LE(spent, 30u);
    EXPECT_EQ(nwrite(), 5) << "nothing of a text that did not fit";
    chan_.stall(false);
    EXPECT_EQ(chan_.take(), "abcde");
    vx::TimedWrite third{"fghij", 5, 10};
    EXPECT_EQ(vx::ioctl(fd_, FIOWRITETIMED, reinterpret_cast<intptr_t>(&third)), OK);
    EXPECT_EQ(chan_.take(), "fghij");
}

TEST_F(SmallTtyTest, TandemFlowControl) {
    options(OPT_TANDEM);
    chan_.type("\x13");  // XOFF from the far end stops output
    vx::write(fd_, "abc", 3);
    EXPECT_EQ(chan_.take(), "");
    EXPECT_EQ(nwrite(), 3);
    chan_.type("\x11");
    EXPECT_EQ(chan_.take(), "abc");
    EXPECT_EQ(nread(), 0) << "XON and XOFF are not input";

    // 15 of the 16 places are taken, so XOFF goes out while there is still room for a byte already
    // on its way.
    chan_.type(std::string(15, 'q'));
    EXPECT_EQ(chan_.take(), "\x13") << "a nearly full ring sends XOFF";
    EXPECT_EQ(readOnce(), std::string(15, 'q'));
    // The read emptied the ring, and that is what sends XON; nothing was written.
    EXPECT_EQ(chan_.take(), "\x11") << "and XON once it has room";
}

TEST_F(TtyTest, EndOfInputEndsReads) {
    options(OPT_RAW);
    chan_.type("ab");
    chan_.end(true);
    EXPECT_EQ(readOnce(), "ab") << "what came before the end is read first";
    EXPECT_EQ(readOnce(), "");
    EXPECT_EQ(readOnce(), "") << "the end lasts";
    // The far end is back, which clears the lasting end; without this the reader below would
    // return 0 at once.
    chan_.end(false);
    std::atomic<int> got{-2};
    TASK_ID reader = qeltest::spawn("tReader", 90, [&] {
        char buf[8];
        got = vx::read(fd_, buf, sizeof buf);
    });
    ASSERT_NE(reader, ERROR);
    taskDelay(3);
    EXPECT_EQ(got, -2) << "the far end is back: reads wait again";
    chan_.end(true);
    ASSERT_TRUE(qeltest::waitFor([&] { return got != -2; }));
    EXPECT_EQ(got, 0) << "a waiting reader sees the end";

    chan_.end(false);
    options(OPT_LINE);
    // No line end is typed, so in line mode these two characters could not be read yet; the end of
    // input releases them.
    chan_.type("xy");
    chan_.end(true);
    EXPECT_EQ(readOnce(), "xy") << "a line being typed is handed over at the end";
    EXPECT_EQ(readOnce(), "");
    chan_.end(false);
}

// The far end goes and a new one comes before any read (a console client leaving and the next
// connecting at once): the end is still read, once, between the old far end's bytes and the new
// one's, and the new one's keys cannot edit the line the old one left.
TEST_F(TtyTest, AnEndThatAReturnFollowsBeforeAnyReadIsStillReadOnce) {
    // In the second case the new far end begins with a backspace. It must not erase the "y" left
    // by the old one, so the reads are "xy", then the end, then "z\n".
    struct Case {
        int opts;
        const char *before, *after, *firstRead, *lastRead;
    } cases[] = {
        {OPT_RAW, "ab", "cd", "ab", "cd"},
        {OPT_LINE, "xy", "\bz\n", "xy", "z\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        options(c.opts);
        chan_.type(c.before);
        chan_.end(true);
        chan_.end(false);
        chan_.type(c.after);
        EXPECT_EQ(nread(), 2) << "only what came before the end";
        // Asks first whether a read would return at once, so a missing end gives "<would wait>"
        // and a failed check where a plain read would hang the test.
        auto ready = [this] {
            return vx::ioctl(fd_, FIOSELECT, 0) == 1 ? readOnce() : std::string("<would wait>");
        };
        EXPECT_EQ(ready(), c.firstRead);
        EXPECT_EQ(ready(), "");
        EXPECT_EQ(ready(), c.lastRead);
        EXPECT_EQ(ready(), "<would wait>");
    }
}

// Global because a signal handler is given only the signal's number.
std::jmp_buf readJump;
void jumpOut(int) {
    std::longjmp(readJump, 1);
}

TEST_F(TtyTest, SignalJumpsOutOfAWaitingReadAndLeavesTheTtyUsable) {
    options(OPT_RAW);
    std::atomic<int> stage{0};
    std::string second;
    TASK_ID reader = qeltest::spawn("tSigRead", 90, [&] {
        vx::signal(SIGINT, jumpOut);
        char buf[8];
        // setjmp returns 0 when first called and 1 after the handler's longjmp, which leads to the
        // second branch. The handler has to run on the reader's own thread, since a jump into
        // another thread's stack is undefined.
        if (setjmp(readJump) == 0) {
            stage = 1;
            vx::read(fd_, buf, sizeof buf);
            stage = 9;  // not reached: the signal jumps out
        } else {
            stage = 2;
            int n = vx::read(fd_, buf, sizeof buf);
            second.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
            stage = 3;
        }
    });
    ASSERT_NE(reader, ERROR);
    ASSERT_TRUE(qeltest::waitFor([&] { return stage == 1; }));
    // stage is 1 just before the read begins, so the delay gives the reader time to be waiting
    // inside it when the signal comes.
    taskDelay(2);
    ASSERT_EQ(vx::kill(reader, SIGINT), OK);
    ASSERT_TRUE(qeltest::waitFor([&] { return stage == 2; }));
    // The abandoned read must leave no lock of the tty held, or this byte could not reach the
    // second read.
    chan_.type("k");
    ASSERT_TRUE(qeltest::waitFor([&] { return stage == 3; }));
    EXPECT_EQ(second, "k");
}

TEST(TtyDevice, CreateRejectsBadArgumentsAndRemoveNeedsNoOpenFile) {
    prepareIo();
    LoopChan chan;
    EXPECT_EQ(ttyDevCreate("/tyBad", nullptr, 512, 512), ERROR);
    EXPECT_EQ(ttyDevCreate("/tyBad", &chan.sio, 0, 512), ERROR);
    ASSERT_EQ(ttyDevCreate("/tyBad", &chan.sio, 512, 512), OK);
    EXPECT_EQ(ttyDevCreate("/tyBad", &chan.sio, 512, 512), ERROR) << "the name is taken";
    // A tty has no files below it, so anything after the device's name makes the open fail.
    EXPECT_EQ(vx::open("/tyBad/extra", vx::O_RDWR, 0), ERROR);
    int fd = vx::open("/tyBad", vx::O_RDWR, 0);
    ASSERT_NE(fd, ERROR);
    EXPECT_EQ(ttyDevRemove("/tyBad"), ERROR) << "a file is open on it";
    vx::close(fd);
    EXPECT_EQ(ttyDevRemove("/tyBad"), OK);
    EXPECT_EQ(vx::open("/tyBad", vx::O_RDWR, 0), ERROR);
    EXPECT_EQ(ttyDevRemove("/null"), ERROR) << "not a tty";
    host::runAtInterruptLevel([] {});
}

// ---- the host channel
// -----------------------------------------------------------------------------

using namespace hostterm;

class HostChannelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { prepareIo(); }

    void open(const std::string &line) {
        // The channel writes to this file where it can be reached: the terminal's path for a pty,
        // the port number for TCP.
        pathFile_ = tempPath("path");
        std::string error;
        chan_ = host::ConsoleChannel::create(line, pathFile_, &error);
        ASSERT_NE(chan_, nullptr) << error;
        name_ = "/tyHost/" + std::to_string(nextTty++);
        ASSERT_EQ(ttyDevCreate(name_.c_str(), chan_->chan(), 512, 512), OK);
        fd_ = vx::open(name_.c_str(), vx::O_RDWR, 0);
        ASSERT_NE(fd_, ERROR);
    }

    void TearDown() override {
        // An ASSERT in open() may have stopped halfway, so the file and the name are checked
        // before they are undone. The device goes before the channel it works on.
        if (fd_ != ERROR) vx::close(fd_);
        if (!name_.empty()) {
            EXPECT_EQ(ttyDevRemove(name_.c_str()), OK);
        }
        chan_.reset();
        removeFile(pathFile_);
    }

    std::string pathFileLine() {
        std::ifstream f(pathFile_);
        std::string line;
        std::getline(f, line);
        return line;
    }

    std::string readTty(size_t n = 1024) {
        std::string buf(n, 0);
        int got = vx::read(fd_, buf.data(), n);
        // An error and an end of input both give an empty text, so readEndsWith() is used where
        // the two must be told apart.
        buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return buf;
    }

    // A read by a task of its own, so that a missing end of input fails the test, not hangs it.
    int readEndsWith(int maxTicks = 600) {
        // Shared with the task, which also has its own copy of the descriptor: when the wait runs
        // out, nothing it uses belongs to this function's frame.
        auto got = std::make_shared<std::atomic<int>>(-2);
        int fd = fd_;
        TASK_ID t = qeltest::spawn("tEndRead", 90, [got, fd] {
            char buf[16];
            *got = vx::read(fd, buf, sizeof buf);
        });
        // -3 says that no task could be started, -2 that the read did not return in time; neither
        // can be taken for a result of the read.
        if (t == ERROR) return -3;
        qeltest::waitFor([&] { return *got != -2; }, maxTicks);
        if (*got == -2) taskDelete(t);
        return *got;
    }

    std::unique_ptr<host::ConsoleChannel> chan_;
    std::string pathFile_, name_;
    int fd_ = ERROR;
};

TEST_F(HostChannelTest, PseudoTerminalTypesEchoesAndHangsUp) {
    open("pty");
    std::string path = pathFileLine();
    EXPECT_EQ(path, chan_->where());
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, OPT_LINE | OPT_ECHO | OPT_CRMOD), OK);

    int term = openTerminal(path);
    ASSERT_GE(term, 0);
    ASSERT_TRUE(writeAll(term, "hi\r"));
    EXPECT_EQ(readTty(), "hi\n");
    EXPECT_EQ(readFor(term, 4), "hi\r\n") << "the echo";
    EXPECT_EQ(vx::write(fd_, "out\n", 4), 4);
    EXPECT_EQ(readFor(term, 5), "out\r\n");
    // This output goes round the tty, so "\n" is not mapped and the text brings its own "\r".
    chan_->polledWrite("polled\r\n");
    EXPECT_EQ(readFor(term, 8), "polled\r\n");

    closeFd(term);
    EXPECT_EQ(readEndsWith(), 0) << "the terminal's last close ends input";
    term = openTerminal(path);
    ASSERT_GE(term, 0);
    ASSERT_TRUE(qeltest::waitFor([&] {
        // Typed again on each try, because the channel may take a while to notice that the
        // terminal is back.
        writeAll(term, "x\r");
        int n = 0;
        vx::ioctl(fd_, FIONREAD, reinterpret_cast<intptr_t>(&n));
        return n > 0;
    })) << "input flows again once the terminal is back";
    EXPECT_EQ(readTty().substr(0, 2), "x\n");
    closeFd(term);
}

TEST_F(HostChannelTest, PseudoTerminalHoldsTheSenderBackAndLosesNothing) {
    qeltest::ScopedTimeScale fast(50);
    open("pty");
    ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, OPT_RAW), OK);
    ASSERT_EQ(vx::ioctl(fd_, FIOBAUDRATE, 115200), OK);
    int term = openTerminal(chan_->where());
    ASSERT_GE(term, 0);
    std::string sent;
    // 7 and 251 have no common factor, so the pattern repeats only after 251 bytes. That does not
    // divide 512, so a lost or repeated ring of bytes would shift the rest and show.
    for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>(i * 7 % 251));
    // A thread of its own, because writeAll blocks once the held line has filled the buffers on
    // the way.
    std::thread typist([&] { writeAll(term, sent); });
    int n = 0;
    ASSERT_TRUE(qeltest::waitFor(
        [&] {
            vx::ioctl(fd_, FIONREAD, reinterpret_cast<intptr_t>(&n));
            return n == 512;
        },
        30000))
        << "the ring fills while nobody reads; got " << n;
    taskDelay(50);
    vx::ioctl(fd_, FIONREAD, reinterpret_cast<intptr_t>(&n));
    EXPECT_EQ(n, 512) << "and stays full: the line is held";
    std::string got;
    while (got.size() < sent.size()) {
        std::string part = readTty(4096);
        if (part.empty()) break;
        got += part;
    }
    typist.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost or out of order";
    closeFd(term);
}

TEST_F(HostChannelTest, LinePacesBytesAtItsBaudRate) {
    open("pty");
    ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, OPT_RAW), OK);
    ASSERT_EQ(vx::ioctl(fd_, FIOBAUDRATE, 1200), OK);
    EXPECT_EQ(chan_->baud(), 1200);
    // A rate of 0 is refused; the timing below relies on the 1200 set before.
    EXPECT_EQ(vx::ioctl(fd_, FIOBAUDRATE, 0), ERROR);
    int term = openTerminal(chan_->where());
    ASSERT_GE(term, 0);
    // Sent on the host's clock at the line's rate, scaled as the board's clock is (so that output
    // goes on while target time is held); a busy host that runs target time slow meanwhile
    // cannot make it faster there.
    const auto hostStart = std::chrono::steady_clock::now();
    std::string text(60, 'p');  // half a second at 120 bytes a second
    ASSERT_EQ(vx::write(fd_, text.data(), text.size()), 60);
    EXPECT_EQ(readFor(term, 60), text);
    const double sentIn =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count() *
        host::timeScale();
    // 0.5 s is expected; the limit of 0.4 leaves a margin and still catches a line with no pacing.
    EXPECT_GE(sentIn, 0.4) << "60 bytes at 1200 baud cannot pass faster";

    // Received on target time, as the board's UART takes them in.
    auto targetSeconds = [](uint64_t since) { return double(host::targetNanos() - since) / 1e9; };
    const uint64_t start = host::targetNanos();
    ASSERT_TRUE(writeAll(term, text));
    std::string got;
    while (got.size() < text.size()) got += readTty();
    EXPECT_EQ(got, text);
    EXPECT_GE(targetSeconds(start), 0.4) << "nor can they come in faster";
    closeFd(term);
}

TEST_F(HostChannelTest, TcpPortServesOneClientAfterAnother) {
    // Port 0 lets the system choose a free one, so the test asks the channel for the number.
    open("tcp:0");
    int port = chan_->tcpPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(pathFileLine(), std::to_string(port));
    ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, OPT_LINE | OPT_CRMOD), OK);
    vx::write(fd_, "early\n", 6);  // held until the first client comes

    int client = connectLoopback(port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(readFor(client, 7), "early\r\n");
    ASSERT_TRUE(writeAll(client, "hello\r"));
    EXPECT_EQ(readTty(), "hello\n");
    closeFd(client);
    EXPECT_EQ(readEndsWith(), 0) << "the client leaving ends input";

    client = connectLoopback(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(writeAll(client, "again\r"));
    int n = 0;
    // Polls the count with a time limit before reading, so that input which does not arrive fails
    // the test; readTty() would wait for ever.
    ASSERT_TRUE(qeltest::waitFor([&] {
        vx::ioctl(fd_, FIONREAD, reinterpret_cast<intptr_t>(&n));
        return n > 0;
    })) << "the next client's input arrives";
    EXPECT_EQ(readTty(), "again\n");
    vx::write(fd_, "bye\n", 4);
    EXPECT_EQ(readFor(client, 5), "bye\r\n");
    closeFd(client);
}

TEST(HostChannel, BadSpecsAreRefused) {
    std::string error;
    EXPECT_EQ(host::ConsoleChannel::create("serial", "", &error), nullptr);
    EXPECT_NE(error.find("unknown"), std::string::npos) << error;
    // Port numbers end at 65535.
    EXPECT_EQ(host::ConsoleChannel::create("tcp:99999", "", &error), nullptr);
    EXPECT_EQ(host::ConsoleChannel::create("tcp:x", "", &error), nullptr);
    EXPECT_EQ(host::ConsoleChannel::create("pty-fd:0", "", &error), nullptr);
    // "none" is a valid choice and still gives a channel object, unlike the refused ones above.
    auto none = host::ConsoleChannel::create("none", "", &error);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(host::ConsoleChannel::of(none->chan()), none.get());
    LoopChan other;
    // of() has to recognise a channel that is not its own and return null, where LoopChan::of
    // would simply cast.
    EXPECT_EQ(host::ConsoleChannel::of(&other.sio), nullptr);
}

}  // namespace
