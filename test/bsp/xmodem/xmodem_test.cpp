// The console file transfer against lrzsz (sx, rx, sb, rb) over a pseudo-terminal: the console
// tty of the test task is the near end, the peer runs on the slave, and every transfer is judged
// by the bytes that arrive, not by the peer's exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <cstdarg>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "bsp/sysLib.h"
#include "bsp/xmodem.h"
#include "bsp/xmodemDownload.h"
#include "diag/board/download.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "host/os/clib.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/fslib.h"
#include "host/os/internal/host_channel.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"
#include "host/os/io/tty.h"
#include "test/support/xmodem_peer.h"
#include "test/support/host_term.h"
#include "test/support/menu_call.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

constexpr double kScale = 5;  // target seconds run five times faster; the line too

std::string readTarget(const std::string &name) {
    int fd = vx::open(name.c_str(), vx::O_RDONLY, 0);
    if (fd < 0) return "<missing>";
    std::string data;
    char buf[512];
    int n;
    while ((n = vx::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    vx::close(fd);
    return data;
}

void writeTarget(const std::string &name, const std::string &data) {
    int fd = vx::open(name.c_str(), vx::O_WRONLY | vx::O_CREAT | vx::O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(vx::write(fd, data.data(), data.size()), static_cast<int>(data.size()));
    vx::close(fd);
}

bool targetExists(const std::string &name) {
    struct vx::stat st {};
    return vx::stat(name.c_str(), &st) == OK;
}

// Bytes that vary: every value, in a pattern that is not periodic in 128 or 1,024.
std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

std::string padded(std::string s, size_t block) {
    while (s.size() % block != 0) s += '\x1a';
    return s;
}

class XmodemTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (blk_ != nullptr) return;  // one RAM disk for every suite of this program
        ASSERT_EQ(iosInit(20, 50, "/null"), OK);
        ASSERT_EQ(ttyDrv(), OK);
        ASSERT_EQ(dosFsInit(20), OK);
        blk_ = ramDevCreate(nullptr, 512, 0, 4096, 0);
        ASSERT_NE(blk_, nullptr);
        ASSERT_NE(dosFsMkfs("DEV1:", blk_), nullptr);
    }

    void SetUp() override {
        host::setTimeScale(kScale);
        std::string error;
        pathFile_ = hostterm::tempPath("xmodem");
        chan_ = host::ConsoleChannel::create("pty", pathFile_, &error);
        ASSERT_NE(chan_, nullptr) << error;
        name_ = "/tyXmodem/" + std::to_string(serial_++);
        ASSERT_EQ(ttyDevCreate(name_.c_str(), chan_->chan(), 512, 512), OK);
        fd_ = vx::open(name_.c_str(), vx::O_RDWR, 0);
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, OPT_TERMINAL), OK);
        slave_ = chan_->where();
        hold_ = xmpeer::holdSlave(slave_);
        ASSERT_GE(hold_, 0);
        ASSERT_EQ(ioDefPathSet("DEV1:/"), OK);
        vx::remove("DEV1:/xmodem.log");
        vx::remove("DEV1:/stderr.txt");
        err_ = vx::open("DEV1:/stderr.txt", vx::O_WRONLY | vx::O_CREAT | vx::O_TRUNC, 0644);
        ASSERT_GE(err_, 0);
        for (int i = 0; i < 3; ++i) old_[i] = ioTaskStdGet(0, i);
        ioTaskStdSet(0, vx::STD_IN, fd_);
        ioTaskStdSet(0, vx::STD_OUT, fd_);
        ioTaskStdSet(0, vx::STD_ERR, err_);
    }

    void TearDown() override {
        vx::fflush(vx::stdoutFp());
        vx::fflush(vx::stderrFp());
        for (int i = 0; i < 3; ++i) ioTaskStdSet(0, i, old_[i]);
        if (err_ >= 0) vx::close(err_);
        xmpeer::closeFd(hold_);
        if (fd_ >= 0) vx::close(fd_);
        ttyDevRemove(name_.c_str());
        chan_.reset();
        hostterm::removeFile(pathFile_);
        host::setTimeScale(1);
    }

    int xmodem(const std::vector<std::string> &words) {
        std::vector<std::string> copy = words;
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("xmodem"));
        for (std::string &w : copy) argv.push_back(w.data());
        argv.push_back(nullptr);
        int rc = Xmodem(static_cast<int>(copy.size()), argv.data());
        vx::fflush(vx::stderrFp());
        return rc;
    }

    // Runs the peer on the far end while Xmodem runs here; the peer starts once Xmodem waits in
    // raw mode, so that the flush of the raw-mode switch does not eat its first byte.
    int transfer(const std::string &peer, const std::vector<std::string> &words) {
        return withPeer(xmpeer::bounded(peer), words, false);
    }

    // A send to a receiving peer, as an operator runs one: the command on a task of its own, the
    // terminal shows what the command prints before the transfer (`estimate`: the line a single
    // file's send writes to standard output), and the peer starts once the sender waits for it in
    // raw mode. So neither those words nor the raw-mode flush meet the peer's first request,
    // however fast the host runs the peer. The peer reads through a pipe: lrzsz drains and flushes
    // its standard input's terminal when it ends, which on a pseudo-terminal would discard its own
    // last ACK before our side of the line has read it (a serial line sends it first).
    int receiveBy(const std::string &peer, const std::vector<std::string> &words,
                  bool estimate = true) {
        return withPeer(xmpeer::bounded("sh -c 'cat | { " + peer + "; kill 0; }'"), words,
                        estimate);
    }

    // Xmodem with `words` on a task of its own and `command` (a shell line) started on the far end
    // once it waits in raw mode (after the line it prints first, with `estimate`).
    int withPeer(const std::string &command, const std::vector<std::string> &words, bool estimate) {
        xmpeer::makeRaw(hold_);
        auto run = std::make_shared<SendRun>();
        int in = fd_, err = err_;
        TASK_ID tid =
            qeltest::spawn("tXmodem", qeltest::kTestTaskPriority + 1, [this, run, words, in, err] {
                ioTaskStdSet(0, vx::STD_IN, in);
                ioTaskStdSet(0, vx::STD_OUT, in);
                ioTaskStdSet(0, vx::STD_ERR, err);
                run->rc = xmodem(words);
                semGive(run->done);
            });
        if (tid == ERROR) return kRunning;
        auto ended = [&] { return run->rc != kRunning; };
        qeltest::waitFor([&] { return ended() || waitsInRawMode(tid); }, transferTicks());
        shown_.clear();
        while (estimate && shown_.find('\n') == std::string::npos) {
            std::string more = hostterm::readFor(hold_, 1);
            if (more.empty()) break;
            shown_ += more;
        }
        int pid = -1;
        if (!ended())
            pid = xmpeer::start("cd " + dir_.path() + " && " + command, slave_,
                                dir_.file("peer.err"));
        // The test task sleeps until Xmodem has ended: a wait on the host would hold it off, and
        // a poll each tick would take the CPU from a sender between its write of a frame and its
        // flush of the input, where a late flush drops the peer's answer. Xmodem ends within its
        // own time-outs, and a kill ends it else.
        if (semTake(run->done, transferTicks()) != OK) {
            vx::kill(tid, SIGTERM);
            semTake(run->done, transferTicks());
        }
        peerStatus_ = xmpeer::finish(pid, xmpeer::kPeerSeconds);
        return run->rc;
    }

    // A send on its own task: its result, and a semaphore given when it has ended.
    struct SendRun {
        std::atomic<int> rc{kRunning};
        SEM_ID done = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
        ~SendRun() { semDelete(done); }
    };

    // The command's task waits for input (a timed wait) with the console in raw mode: setmodes,
    // and with it the flush of the line's input, is done.
    bool waitsInRawMode(TASK_ID tid) {
        TASK_DESC d{};
        if (taskInfoGet(tid, &d) != OK) return false;
        return (d.td_status & TASK_PEND) && (d.td_status & TASK_DELAY) &&
               vx::ioctl(fd_, FIOGETOPTIONS, 0) == OPT_RAW;
    }

    static constexpr int kRunning = 1;  // no result of Xmodem
    // Longer than the rest of a send once its peer has gone, every protocol time-out run out.
    static int transferTicks() { return 300 * sysClkRateGet(); }

    std::string messages() { return readTarget("DEV1:/stderr.txt"); }
    std::string peerErrors() { return qeltest::readHostFile(dir_.file("peer.err")); }

    static inline BLK_DEV *blk_ = nullptr;
    static inline int serial_ = 0;
    std::unique_ptr<host::ConsoleChannel> chan_;
    qeltest::TempDir dir_;
    std::string pathFile_, name_, slave_;
    int fd_ = -1, hold_ = -1, err_ = -1, old_[3] = {-1, -1, -1};
    int peerStatus_ = -1;
    std::string shown_;  // what the terminal showed before a send
};

// ---- receive from sx and sb --------------------------------------------------------------------

TEST_F(XmodemTest, ReceivesFromSxInEachCheckAndBlockSize) {
    if (!qeltest::haveProgram("sx")) GTEST_SKIP() << "lrzsz is not installed";
    const struct {
        const char *options;  // ours
        const char *peer;     // sx's
        size_t block;
    } cases[] = {
        {"-rb", "sx src", 128},       // we start with NAK: the 8-bit sum
        {"-rbc", "sx src", 128},      // 'C': CRC-16
        {"-rbc", "sx -k src", 1024},  // 1K blocks (sx drops to 128 for a short tail)
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options + std::string(" / ") + c.peer);
        std::string data = pattern(3000, static_cast<unsigned>(c.block));
        ASSERT_TRUE(qeltest::writeHostFile(dir_.file("src"), data));
        vx::remove("DEV1:/got");
        EXPECT_EQ(transfer(c.peer, {c.options, "got"}), 0) << messages() << peerErrors();
        std::string got = readTarget("DEV1:/got");
        ASSERT_GE(got.size(), data.size());
        EXPECT_EQ(got.substr(0, data.size()), data);
        EXPECT_EQ(got.find_first_not_of('\x1a', data.size()), std::string::npos)
            << "only SUB fill may follow the data";
        EXPECT_EQ(got.size() % 128, 0u);
    }
}

TEST_F(XmodemTest, ReceivesTwoFilesFromSbWithExactLengths) {
    if (!qeltest::haveProgram("sb")) GTEST_SKIP() << "lrzsz is not installed";
    std::string one = pattern(1000, 7), two = pattern(2500, 9);
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("ONE.BIN"), one));
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("two.dat"), two));
    vx::remove("DEV1:/one.bin");
    vx::remove("DEV1:/two.dat");
    EXPECT_EQ(transfer("sb ONE.BIN two.dat", {"-rb"}), 0) << messages() << peerErrors();
    EXPECT_EQ(readTarget("DEV1:/one.bin"), one) << "the name is made lower case";
    EXPECT_EQ(readTarget("DEV1:/two.dat"), two);
}

// ---- send to rx and rb -------------------------------------------------------------------------

TEST_F(XmodemTest, SendsToRbWithIdenticalBytes) {
    if (!qeltest::haveProgram("rb")) GTEST_SKIP() << "lrzsz is not installed";
    std::string one = pattern(5000, 3), two = pattern(129, 4);
    writeTarget("DEV1:/alpha.bin", one);
    writeTarget("DEV1:/beta.bin", two);
    for (const char *options : {"-sby", "-sbyk"}) {
        SCOPED_TRACE(options);
        hostterm::removeFile(dir_.file("alpha.bin"));
        hostterm::removeFile(dir_.file("beta.bin"));
        EXPECT_EQ(receiveBy("rb", {options, "alpha.bin", "beta.bin"}, false), 0)
            << messages() << peerErrors();
        EXPECT_EQ(qeltest::readHostFile(dir_.file("alpha.bin")), one);
        EXPECT_EQ(qeltest::readHostFile(dir_.file("beta.bin")), two);
    }
}

TEST_F(XmodemTest, SendsToRxWithSubFill) {
    if (!qeltest::haveProgram("rx")) GTEST_SKIP() << "lrzsz is not installed";
    std::string data = pattern(1300, 5);
    writeTarget("DEV1:/data.bin", data);
    const struct {
        const char *options;
        const char *peer;
        size_t block;
    } cases[] = {
        {"-sb", "rx got", 128},       // rx asks with NAK: the sum
        {"-sb", "rx -c got", 128},    // rx asks with 'C'
        {"-sbk", "rx -c got", 1024},  // 1K from the command line
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options + std::string(" / ") + c.peer);
        hostterm::removeFile(dir_.file("got"));
        EXPECT_EQ(receiveBy(c.peer, {c.options, "data.bin"}), 0) << messages() << peerErrors();
        EXPECT_EQ(shown_, "Estimated transmission time 2 seconds \r\n") << "on standard output";
        std::string got = qeltest::readHostFile(dir_.file("got"));
        EXPECT_EQ(got, padded(data, 128));
    }
}

TEST_F(XmodemTest, TextModeSendsLineEndsAsCrLf) {
    if (!qeltest::haveProgram("rx")) GTEST_SKIP() << "lrzsz is not installed";
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n";
    writeTarget("DEV1:/text.txt", text);
    hostterm::removeFile(dir_.file("got"));
    EXPECT_EQ(receiveBy("rx -c got", {"-st", "text.txt"}), 0) << messages() << peerErrors();
    std::string crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(qeltest::readHostFile(dir_.file("got")), padded(crlf, 128));
}

TEST_F(XmodemTest, TextModeReceiveDropsCrAndStopsAtSub) {
    if (!qeltest::haveProgram("sx")) GTEST_SKIP() << "lrzsz is not installed";
    std::string sent = "one\r\ntwo\r\n\x80three\r\n";
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("src"), sent));
    vx::remove("DEV1:/text.out");
    EXPECT_EQ(transfer("sx src", {"-rtc", "text.out"}), 0) << messages() << peerErrors();
    EXPECT_EQ(readTarget("DEV1:/text.out"), std::string("one\ntwo\n") + '\0' + "three\n")
        << "CR dropped, bit 7 cleared (0x80 is stored as 0), the SUB fill gone";
}

// ---- line noise ------------------------------------------------------------------------------

// With at most one damaged byte a frame (changed, dropped or doubled), a transfer either brings
// the right bytes or fails with a message and leaves no file: never a damaged file as received.
// Bytes of a frame's header or check: each is waited for on its own, whether it comes with the
// one before it or later, and one that never comes is a time-out in its place.
TEST_F(XmodemTest, ReadBytesWaitsForEachByteInTurn) {
    ASSERT_EQ(vx::ioctl(fd_, FIOSETOPTIONS, OPT_RAW), OK);
    xmpeer::makeRaw(hold_);
    const struct {
        const char *sent;
        int count;
        std::vector<int> want;
    } cases[] = {
        {"BC", 2, {'B', 'C'}},
        {"\xff", 2, {0xff, TIMEOUT}},
        {"", 1, {TIMEOUT}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        ASSERT_TRUE(hostterm::writeAll(hold_, c.sent));
        std::vector<int> got(static_cast<size_t>(c.count), -2);
        readbytes(got.data(), c.count, 1);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(XmodemTest, LineNoiseNeverYieldsADamagedFile) {
    // The receiver's time-outs and the line's bytes both in target time: a damaged frame costs
    // seconds of it (a wait for a byte that never comes, then a silence before the NAK), which a
    // faster scale shortens on the host. The sender's own wait for an answer is in host time.
    qeltest::ScopedTimeScale fast(20);
    std::string peer =
        "/usr/bin/python3 " + qeltest::sourceDir() + "/test/bsp/xmodem/noisy_sender.py";
    std::string data = pattern(6000, 33);
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("noisy"), data));
    int completed = 0;
    for (int seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(seed);
        vx::remove("DEV1:/noisy.bin");
        vx::ioctl(err_, FIOSEEK, 0);
        int rc = transfer(peer + " " + std::to_string(seed) + " noisy", {"-rbc", "noisy.bin"});
        if (rc == 0) {
            ++completed;
            EXPECT_EQ(readTarget("DEV1:/noisy.bin"), padded(data, 1024)) << messages();
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_NE(messages().find("\r\nABORTED"), std::string::npos) << messages();
            EXPECT_FALSE(targetExists("DEV1:/noisy.bin"));
        }
    }
    EXPECT_GT(completed, 0) << "one damaged byte a frame is within what the retries mend";
}

// ---- MODEM7 and the kill signal ---------------------------------------------------------------

TEST_F(XmodemTest, Modem7NamesMapBothWays) {
    std::string peer =
        "/usr/bin/python3 " + qeltest::sourceDir() + "/test/bsp/xmodem/modem7_peer.py";
    std::string data = pattern(300, 21);
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("payload"), data));
    vx::remove("DEV1:/image.bin");
    EXPECT_EQ(transfer(peer + " send 'IMAGE   BIN' payload", {"-rbm"}), 0)
        << messages() << peerErrors();
    EXPECT_EQ(peerStatus_, 0) << peerErrors();
    EXPECT_EQ(readTarget("DEV1:/image.bin"), padded(data, 128));

    EXPECT_EQ(transfer(peer + " recv " + dir_.path(), {"-sbm", "image.bin"}), 0)
        << messages() << peerErrors();
    EXPECT_EQ(qeltest::readHostFile(dir_.file("IMAGE   BIN")), padded(data, 128)) << peerErrors();
}

TEST_F(XmodemTest, KillSignalEndsTheTransferAndRestoresTheConsole) {
    int options = vx::ioctl(fd_, FIOGETOPTIONS, 0);
    std::atomic<int> rc{1};
    std::atomic<int> during{-1};
    int in = fd_, err = err_;
    TASK_ID tid = qeltest::spawn("tXmodem", qeltest::kTestTaskPriority + 1, [&, in, err] {
        ioTaskStdSet(0, vx::STD_IN, in);
        ioTaskStdSet(0, vx::STD_OUT, in);
        ioTaskStdSet(0, vx::STD_ERR, err);
        char *argv[] = {const_cast<char *>("xmodem"), const_cast<char *>("-rbc"),
                        const_cast<char *>("never.bin"), nullptr};
        rc = Xmodem(2, argv);
    });
    ASSERT_NE(tid, ERROR);
    // Raw mode (options 0) shows that the receiver has started waiting for the sender.
    ASSERT_TRUE(qeltest::waitFor([&] { return vx::ioctl(fd_, FIOGETOPTIONS, 0) == 0; }, 6000));
    taskDelay(sysClkRateGet());
    during = vx::ioctl(fd_, FIOGETOPTIONS, 0);
    ASSERT_EQ(vx::kill(tid, SIGTERM), OK);
    ASSERT_TRUE(qeltest::waitFor([&] { return rc != 1; }, 6000));
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(during, 0);
    EXPECT_EQ(vx::ioctl(fd_, FIOGETOPTIONS, 0), options);
    EXPECT_NE(messages().find("\r\nKill signal; bailing out\n"), std::string::npos) << messages();
    EXPECT_FALSE(targetExists("DEV1:/never.bin"));
}

// ---- options, checks and the log --------------------------------------------------------------

TEST_F(XmodemTest, FatalCombinationsPrintTheirTexts) {
    writeTarget("DEV1:/some.bin", "x");
    const struct {
        std::vector<std::string> words;
        const char *text;
    } cases[] = {
        {{"-sbrb", "some.bin"}, "XMODEM Fatal Error- Both Send and Receive Functions Specified"},
        {{"-sbym", "some.bin"},
         "XMODEM Fatal Error - Both YMODEM and MODEM7 Batch Protocols Specified"},
        {{"-c"}, "XMODEM Fatal Error - Either Send or Receive Function must be chosen!"},
        {{"-sb"}, "XMODEM Fatal Error - No file specified to send"},
        {{"-rbs"}, "Invalid Send/Receive Parameter - not t or b"},
        {{"-rq", "x"}, "Invalid Send/Receive Parameter - not t or b"},
        {{"-sb", "nosuch.bin"}, "Can't find requested file"},
    };
    int options = vx::ioctl(fd_, FIOGETOPTIONS, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0]);
        vx::ioctl(err_, FIOSEEK, 0);
        EXPECT_EQ(xmodem(c.words), -1);
        std::string text = messages();
        EXPECT_NE(text.find(std::string("\r\n") + c.text + "\n"), std::string::npos) << text;
        EXPECT_EQ(vx::ioctl(fd_, FIOGETOPTIONS, 0), options) << "the console is restored";
    }
}

TEST_F(XmodemTest, NoWordsShowTheHelp) {
    EXPECT_EQ(xmodem({}), -1);
    std::string text = messages();
    EXPECT_EQ(text.rfind("XMODEM Version 3.10.vxW.02 (20 Apr. 1994) -- vxWorks File Transfer "
                         "Facility\nUsage:  \txmodem  -[rb!rt!ra!sb!st!sa][options] filename\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\n\tn  <-- Allow mid-transfer CAN-CAN aborts\n"), std::string::npos);
}

TEST_F(XmodemTest, InvalidFlagIsOnlyReported) {
    EXPECT_EQ(xmodem({"-qc"}), -1);
    EXPECT_NE(messages().find("Invalid Flag q ignored\n"), std::string::npos) << messages();
}

TEST_F(XmodemTest, LogHoldsVersionAndCommandLine) {
    if (!qeltest::haveProgram("rx")) GTEST_SKIP() << "lrzsz is not installed";
    writeTarget("DEV1:/logged.bin", pattern(200));
    EXPECT_EQ(xmodem({"-sbym", "logged.bin"}), -1);  // the log is off by default: nothing written
    EXPECT_FALSE(targetExists("DEV1:/xmodem.log"));
    EXPECT_EQ(receiveBy("rx -c got", {"-sbxl", "logged.bin"}), 0) << messages() << peerErrors();
    std::string log = readTarget("DEV1:/xmodem.log");
    EXPECT_EQ(log.find("\n++++++++  Mon DEC 31 00:00:00 1979\nXMODEM Version 3.10.vxW.02 (20 Apr. "
                       "1994)\nCommand line: Xmodem -sbxl logged.bin\n"),
              0u)
        << log;
    EXPECT_NE(log.find("Send Complete\n"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: writebuf (133 bytes)\n"), std::string::npos);
    EXPECT_NE(log.find("2 Sectors Transfered in 0 seconds\n"), std::string::npos) << log;
    EXPECT_EQ(qeltest::readHostFile(dir_.file("got")), padded(pattern(200), 128));
    // d rewrites the log; a fatal error is logged too.
    EXPECT_EQ(xmodem({"-dxsb", "nosuch.bin"}), -1);
    log = readTarget("DEV1:/xmodem.log");
    EXPECT_EQ(log.find("Command line: Xmodem -dxsb nosuch.bin\n"), log.find("Command line:"));
    EXPECT_EQ(log.find("-sbxl"), std::string::npos);
    EXPECT_NE(log.find("XMODEM Fatal Error:  Can't find requested file\n"), std::string::npos);
}

// ---- the 1K download into the buffer ----------------------------------------------------------

std::string diagOut;
// How many times the download has asked for the <Enter> key (read by the test's own thread).
std::atomic<int> enterPrompts{0};
int captureDiag(const char *fmt, va_list ap) {
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    diagOut += text;
    if (std::strstr(text, "Waiting for the <Enter> key") != nullptr) ++enterPrompts;
    return n;
}

class DownloadTest : public XmodemTest {
  protected:
    void SetUp() override {
        XmodemTest::SetUp();
        diagOut.clear();
        enterPrompts = 0;
        saved_ = diagOutputSet(captureDiag);
    }
    void TearDown() override {
        diagOutputSet(saved_);
        if (xmodemBuffer != nullptr) diagXmodem_free(0, nullptr);
        XmodemTest::TearDown();
    }
    diagResult command(diagResult (*handler)(int, char **), std::vector<std::string> words) {
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return qeltest::callAsMenu(handler, static_cast<int>(words.size()), argv.data());
    }
    // Runs the download with `peer` on the far end; presses <Enter> on the line once the
    // download asks for it (as the operator does, after the baud rate changed; a peer that
    // pressed it after a fixed host time raced the emulator on a busy host), and notes the
    // highest baud rate seen meanwhile.
    diagResult download(const std::string &peer) {
        std::atomic<bool> done{false};
        std::atomic<int> fastest{0};
        std::thread watch([&] {
            bool entered = false;
            while (!done) {
                fastest = std::max(fastest.load(), chan_->baud());
                if (!entered && enterPrompts > 0) entered = hostterm::writeAll(hold_, "\r");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        xmpeer::makeRaw(hold_);
        int pid = xmpeer::start("cd " + dir_.path() + " && " + xmpeer::bounded(peer), slave_,
                                dir_.file("peer.err"));
        diagResult r = command(diagXmodem_file, {"xmodem"});
        xmpeer::finish(pid, xmpeer::kPeerSeconds);
        done = true;
        watch.join();
        fastestBaud_ = fastest;
        return r;
    }
    static std::string sx(const std::string &file) { return "sx -k " + file; }
    diagOutputFn saved_ = nullptr;
    int fastestBaud_ = 0;
};

TEST_F(DownloadTest, FileThatFitsStartsTheBuffer) {
    if (!qeltest::haveProgram("sx")) GTEST_SKIP() << "lrzsz is not installed";
    EXPECT_EQ(command(diagXmodem_file, {"xmodem"}), FAILED);
    EXPECT_NE(diagOut.find("\nNeed to alloc Xmodem Data Buffer\n\n"), std::string::npos);
    EXPECT_EQ(command(diagXmodem_alloc, {"alloc", "4"}), PASSED);
    EXPECT_EQ(xmodemBufferSize, 4096u);
    EXPECT_NE(diagOut.find("\nCurrent Xmodem Buffer is 4K bytes\n\n"), std::string::npos);
    std::string data = pattern(3000, 11);
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("image"), data));
    diagOut.clear();
    EXPECT_EQ(download(sx("image")), PASSED) << diagOut << peerErrors();
    ASSERT_GE(xmodemDataLength, data.size());
    EXPECT_EQ(xmodemDataLength % 128, 0u);
    char line[64];
    std::snprintf(line, sizeof line, "Total bytes transferred: 0x%lx\n\n", xmodemDataLength);
    EXPECT_NE(diagOut.find(line), std::string::npos) << diagOut;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(xmodemBuffer), data.size()), data);
    EXPECT_NE(diagOut.find("Change BAUD rate back to 9600.\n"), std::string::npos);
    EXPECT_EQ(fastestBaud_, 115200);
    EXPECT_EQ(chan_->baud(), 9600);
}

TEST_F(DownloadTest, FileThatDoesNotFitOverflows) {
    if (!qeltest::haveProgram("sx")) GTEST_SKIP() << "lrzsz is not installed";
    EXPECT_EQ(command(diagXmodem_alloc, {"alloc", "2"}), PASSED);
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("big"), pattern(3000, 12)));
    EXPECT_EQ(download(sx("big")), FAILED) << diagOut << peerErrors();
    EXPECT_NE(diagOut.find("Buffer Overflow 0x"), std::string::npos) << diagOut;
    EXPECT_NE(diagOut.find(" > 0x800\n\n"), std::string::npos) << diagOut;
    EXPECT_EQ(xmodemDataLength, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(xmodemBuffer), 2048),
              pattern(3000, 12).substr(0, 2048));
}

TEST_F(DownloadTest, ChecksumOnlySenderGetsSixteenCsThenCan) {
    EXPECT_EQ(command(diagXmodem_alloc, {"alloc", "1"}), PASSED);
    std::string fixture = qeltest::sourceDir() + "/test/bsp/xmodem/checksum_sender.py";
    EXPECT_EQ(download("/usr/bin/python3 " + fixture + " " + dir_.file("count")), FAILED)
        << diagOut << peerErrors();
    EXPECT_EQ(qeltest::readHostFile(dir_.file("count")), "16 5\n");
    EXPECT_NE(diagOut.find("Download Error [0000 0010]\n\n"), std::string::npos) << diagOut;
    EXPECT_EQ(chan_->baud(), 9600);
}

TEST_F(DownloadTest, BufferCommands) {
    EXPECT_EQ(command(diagXmodem_free, {"free"}), FAILED);
    EXPECT_EQ(diagOut, "") << "free without a buffer says nothing";
    EXPECT_EQ(command(diagXmodem_alloc, {"alloc"}), PASSED);
    EXPECT_NE(diagOut.find("is 0K bytes"), std::string::npos);
    EXPECT_EQ(command(diagXmodem_alloc, {"alloc", "64"}), PASSED);
    EXPECT_EQ(xmodemBufferSize, 65536u);
    diagOut.clear();
    EXPECT_EQ(command(diagXmodem_alloc, {"alloc", "1"}), PASSED);
    EXPECT_EQ(diagOut.find("Freeing previous Xmodem Buffer\n"), 0u) << diagOut;
    EXPECT_EQ(command(diagXmodem_dump, {"dump", "3f0", "10"}), PASSED);
    EXPECT_EQ(command(diagXmodem_dump, {"dump", "3f0", "11"}), FAILED) << "past the buffer's end";
    EXPECT_EQ(command(diagXmodem_dump, {"dump", "zz", "10"}), FAILED);
    EXPECT_EQ(command(diagXmodem_dump, {"dump", "0"}), DONE) << "usage";
    EXPECT_EQ(command(diagXmodem_free, {"free"}), PASSED);
    EXPECT_EQ(command(diagXmodem_free, {"free"}), FAILED);
    EXPECT_EQ(command(diagXmodem_dump, {"dump", "0", "10"}), FAILED) << "no buffer";
    EXPECT_EQ(command(diagXmodem_xpga, {"xpga"}), FAILED);
    EXPECT_NE(diagOut.find("No Xmodem Data Buffer\n"), std::string::npos);
}

// The size as the console line gives it: option words taken out by the runner first. "-5" is
// the verbosity option wherever it stands, but standing alone it was typed as the size.
TEST_F(DownloadTest, NegativeSizeIsRefusedAndTheOptionStillWorks) {
    const char *usage = "Usage : alloc [<size in KB> (decimal)]\n";
    struct Case {
        std::vector<std::string> line;
        diagResult result;
        unsigned long size;  // the buffer afterwards, from 2K
        int verbosity;       // gVerb while the command ran
        std::string shown;   // what the output must hold
    } cases[] = {
        {{"alloc", "-5"}, FAILED, 2048, 5, std::string("Invalid size: -5\n") + usage},
        {{"alloc", "-12"}, FAILED, 2048, 2, std::string("Invalid size: -12\n") + usage},
        {{"alloc", "zz"}, FAILED, 2048, 1, std::string("Invalid size: zz\n") + usage},
        {{"alloc", "-5", "4"}, PASSED, 4096, 5, "is 4K bytes"},
        {{"alloc", "4", "-5"}, PASSED, 4096, 5, "is 4K bytes"},
        {{"alloc", "-v"}, PASSED, 2048, 2, "is 2K bytes"},
    };
    for (Case &c : cases) {
        ASSERT_EQ(command(diagXmodem_alloc, {"alloc", "2"}), PASSED);
        diagOut.clear();
        std::vector<char *> words;
        for (std::string &w : c.line) words.push_back(w.data());
        diagOptSet(static_cast<int>(words.size()), words.data());
        const int verbosity = gVerb;
        const diagResult r = qeltest::callAsMenu(diagXmodem_alloc, thisTest.argc, diagArgs);
        diagClear();
        const std::string line = c.line[1] + (c.line.size() > 2 ? " " + c.line[2] : "");
        EXPECT_EQ(r, c.result) << line << "\n" << diagOut;
        EXPECT_EQ(xmodemBufferSize, c.size) << line;
        EXPECT_EQ(verbosity, c.verbosity) << line;
        EXPECT_NE(diagOut.find(c.shown), std::string::npos) << line << "\n" << diagOut;
    }
}

// ---- time and block texts ----------------------------------------------------------------------

TEST(XmodemTexts, SectorDisplay) {
    EXPECT_STREQ(sectdisp(0, 128, 1), "1");
    EXPECT_STREQ(sectdisp(8, 1024, 1), "9-16");
    EXPECT_STREQ(sectdisp(0, 1024, 0), "0");
    EXPECT_STREQ(sectdisp(16, 1024, 0), "9-16");
}

// What prtime or projtime print, through a stream on the RAM disk.
template <class Fn>
std::string printed(Fn fn) {
    vx::FILE *fp = vx::fopen("DEV1:/times.txt", "w");
    if (fp == nullptr) return "<no file>";
    fn(fp);
    vx::fclose(fp);
    return readTarget("DEV1:/times.txt");
}

TEST_F(XmodemTest, ElapsedAndEstimatedTimes) {
    EXPECT_EQ(printed([](vx::FILE *fp) { prtime(10, 0, fp); }),
              "10 Sectors Transfered in 0 seconds\n");
    EXPECT_EQ(printed([](vx::FILE *fp) { prtime(0, 5, fp); }), "");
    EXPECT_EQ(printed([](vx::FILE *fp) { prtime(94, 61, fp); }),
              "94 Sectors Transfered in 1 minute  1 second  \nTransfer Rate = 197 Characters per "
              "Second\n");
    EXPECT_EQ(printed([](vx::FILE *fp) { projtime(1, fp); }),
              "Estimated transmission time 1 second  \n");
    EXPECT_EQ(printed([](vx::FILE *fp) { projtime(405, fp); }),
              "Estimated transmission time 1 minute  \n");
    EXPECT_EQ(printed([](vx::FILE *fp) { projtime(0, fp); }), "");
}

TEST(XmodemTexts, Clock) {
    EXPECT_EQ(rtcUnixTime(nullptr), 315446400);
    EXPECT_STREQ(stamptime(), "Mon DEC 31 00:00:00 1979\n");
    EXPECT_STREQ(rtcConvUnixTime(1230681600), "Wed DEC 31 00:00:00 2008\n");
    EXPECT_STREQ(rtcConvUnixTime(0), "Thu JAN 01 00:00:00 1970\n");
    EXPECT_STREQ(rtcConvUnixTime(951782400), "Tue FEB 29 00:00:00 2000\n");
}

// The clock reads the board's time-of-day service when one answers, and keeps its last reading
// while none does.
TEST(XmodemTexts, ClockReadsTheTimeOfDayService) {
    static int tod[6];
    auto read = [](int *y, int *mo, int *d, int *h, int *mi, int *s) {
        *y = tod[0], *mo = tod[1], *d = tod[2], *h = tod[3], *mi = tod[4], *s = tod[5];
        return 0;
    };
    const int afternoon[6] = {28, 12, 31, 13, 2, 3};  // 2008-12-31 13:02:03, years from 1980
    const long expected = 1230681600 + 13 * 3600 + 2 * 60 + 3;
    std::copy(afternoon, afternoon + 6, tod);
    sysTodFuncs.get = read;
    EXPECT_EQ(rtcUnixTime(nullptr), expected);
    sysTodFuncs.get = nullptr;  // the service fails: the reading stays
    EXPECT_EQ(rtcUnixTime(nullptr), expected);
    // Back to the all-zero record of a board without the service.
    std::fill(tod, tod + 6, 0);
    sysTodFuncs.get = read;
    EXPECT_EQ(rtcUnixTime(nullptr), 315446400);
    sysTodFuncs.get = nullptr;
}

TEST(XmodemTexts, NamesForBlockZeroAndModem7) {
    cpmify("DEV1:/Dir/ReadMe.TXT");
    EXPECT_STREQ(filename, "readme.txt");
    unix_cpm("image.bin");
    EXPECT_STREQ(filename, "IMAGE   BIN");
    unix_cpm("dir/long-name.txt.gz");
    EXPECT_STREQ(filename, "LONG-NAMTXT");
    const unsigned char cpm[] = "IMAGE   BIN";
    cpm_unix(cpm);
    EXPECT_STREQ(filename, "image.bin");
    char name[64] = "README.";
    unixify(name);
    EXPECT_STREQ(name, "readme");
}

TEST(XmodemTexts, ReceivedNamesAreReducedOrRefused) {
    const struct {
        const char *in;
        const char *out;  // null: refused
    } cases[] = {
        {"dir/readme", "readme"}, {"/a/b/c.bin", "c.bin"}, {"ok.txt", "ok.txt"},
        {"..", nullptr},          {"a/..", nullptr},       {"DEV1:x", nullptr},
        {"bad\x01name", nullptr}, {"dir/", nullptr},
    };
    for (const auto &c : cases) {
        char name[300];
        std::snprintf(name, sizeof name, "%s", c.in);
        int ok = xmodemSafeName(name);
        if (c.out == nullptr) {
            EXPECT_EQ(ok, 0) << c.in;
        } else {
            EXPECT_EQ(ok, 1) << c.in;
            EXPECT_STREQ(name, c.out);
        }
    }
    char longName[300];
    std::memset(longName, 'a', 256);
    longName[256] = 0;
    EXPECT_EQ(xmodemSafeName(longName), 0);
}

TEST(XmodemTexts, CrcIsXmodemCrc) {
    unsigned short crc = 0;
    for (char c : std::string("123456789")) crc = updcrc(static_cast<unsigned char>(c), crc);
    EXPECT_EQ(crc, 0x31C3);
}

}  // namespace
