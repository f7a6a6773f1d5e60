// The FTP transfer session against a real server (pyftpdlib) and a fixture server that misbehaves:
// no data connection, a data connection from another address, "try again" for ever, a wrong
// password.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bsp/ftpXfer.h"
#include "host/os/clib.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/io/iosys.h"
#include "test/support/capture.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

// Checks ftpXfer2 from outside: a test starts a Python server in another process, points the
// "ftp-port" setting at it, makes the call and then compares the return value, the printed message
// and the descriptors left in the caller's slots. The fixture tests also read the command log that
// the server writes, which shows what went over the control connection. The setting outlives a
// test, so each test sets its own port before it calls ftpXfer2. The server has to accept
// connections before the call, hence the wait for its port.
std::string peerScript(const char *name) {
    return qeltest::sourceDir() + "/test/support/peers/" + name;
}

// A file that cannot be opened gives an empty list, so a caller may poll for a log that does not
// exist yet.
std::vector<std::string> lines(const std::string &file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class FixtureServer : public testing::Test {
  protected:
    // The mode picks the misbehaviour of the server. An ASSERT here leaves only this method, and
    // the test body goes on after it.
    void start(const char *mode) {
        port_ = qeltest::freePort(false);
        ASSERT_TRUE(server_.start({"/usr/bin/python3", peerScript("ftp_fixture.py"),
                                   std::to_string(port_), dir_.file("cmds.log"), mode}));
        ASSERT_TRUE(server_.waitTcp(port_));
        host::setSetting("ftp-port", std::to_string(port_));
    }
    // The commands of the last session (the readiness probe opens none).
    std::vector<std::string> commands() {
        // The server writes its log in its own process, so the end of ftpXfer2 does not mean that
        // the log is complete. QUIT as the last line marks the end of the session; the file is
        // then read once more for the result.
        qeltest::waitFor([&] {
            auto l = lines(dir_.file("cmds.log"));
            return !l.empty() && l.back() == "QUIT";
        });
        return lines(dir_.file("cmds.log"));
    }
    // Declared before server_ and so destroyed after it: the directory of the log outlasts the
    // process object that uses it.
    qeltest::TempDir dir_;
    qeltest::PeerProcess server_;
    int port_ = 0;
};

TEST_F(FixtureServer, NoDataConnectionFailsAfterTheWaitAndQuits) {
    start("nodata");
    qeltest::ScopedTimeScale fast(10);  // the 20-second wait in 2 seconds
    // 99 is a value that the call must overwrite; a slot left alone would fail the checks for -1.
    int ctrl = 99, data = 99;
    qeltest::CaptureStdout out;
    EXPECT_EQ(ftpXfer2("127.0.0.1", "u", "p", "", "RETR %s", "", "image.bin", &ctrl, &data), -1);
    EXPECT_EQ(out.text(), "FTP transfer failed: data conn failed or timed out \n");
    EXPECT_EQ(ctrl, -1);
    EXPECT_EQ(data, -1);
    std::vector<std::string> cmds = commands();
    ASSERT_GE(cmds.size(), 5u);
    EXPECT_EQ(cmds[0], "USER u");
    EXPECT_EQ(cmds[1], "PASS p");
    EXPECT_EQ(cmds[2], "TYPE I");  // no CWD for an empty directory
    // rfind with start position 0 can match only at the front, so this is a prefix test. The last
    // two numbers of PORT encode the data port, which differs from run to run.
    EXPECT_EQ(cmds[3].rfind("PORT 127,0,0,1,", 0), 0u);
    EXPECT_EQ(cmds[4], "RETR image.bin");
    EXPECT_EQ(cmds.back(), "QUIT");
}

TEST_F(FixtureServer, DataConnectionFromAnotherAddressIsTurnedAway) {
    start("stranger");
    qeltest::ScopedTimeScale fast(10);
    int ctrl = 99, data = 99;
    qeltest::CaptureStdout out;
    EXPECT_EQ(ftpXfer2("127.0.0.1", "u", "p", "", "RETR %s", "dir", "f", &ctrl, &data), -1);
    EXPECT_EQ(out.text(), "FTP transfer failed: data conn failed or timed out \n");
    EXPECT_EQ(data, -1);
    std::vector<std::string> cmds = commands();
    ASSERT_GE(cmds.size(), 4u);
    // With a directory given, CWD takes index 3, where the test above finds PORT.
    EXPECT_EQ(cmds[3], "CWD dir");
    EXPECT_EQ(cmds.back(), "QUIT");
}

TEST_F(FixtureServer, TransientRepliesAreRetriedABoundedNumberOfTimes) {
    start("transient");
    int ctrl = 99, data = 99;
    qeltest::CaptureStdout out;
    EXPECT_EQ(ftpXfer2("127.0.0.1", "u", "p", "", "STOR %s", "", "f", &ctrl, &data), -1);
    EXPECT_EQ(out.text(), "FTP transfer failed: command failed \n");
    int stors = 0, ports = 0;
    for (const std::string &c : commands()) {
        // A comparison adds 1 when true, so these are plain counts over one copy of the log.
        stors += c == "STOR f";
        ports += c.rfind("PORT ", 0) == 0;
    }
    EXPECT_EQ(stors, 5);
    EXPECT_EQ(ports, 5);  // a new data socket for every try
}

TEST_F(FixtureServer, WrongPasswordFailsAndClearsTheControlSlot) {
    start("badpass");
    int ctrl = 99;
    qeltest::CaptureStdout out;
    EXPECT_EQ(ftpXfer2("127.0.0.1", "u", "wrong", "", "DELE %s", "", "f", &ctrl, nullptr), -1);
    EXPECT_EQ(out.text(), "FTP transfer failed: authentication failed \n");
    EXPECT_EQ(ctrl, -1);  // does not name the closed socket
    std::vector<std::string> cmds = commands();
    // back() on an empty vector is undefined, so the test must stop here if nothing was logged.
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), "QUIT");
}

TEST(FtpXfer2, UnreachableServer) {
    // Nothing is started on this port, so the connection attempt finds no listener.
    host::setSetting("ftp-port", std::to_string(qeltest::freePort(false)));
    int ctrl = 99;
    qeltest::CaptureStdout out;
    EXPECT_EQ(ftpXfer2("127.0.0.1", "u", "p", "", "RETR %s", "", "f", &ctrl, nullptr), -1);
    EXPECT_EQ(out.text(), "FTP transfer failed: server unreachable \n");
    EXPECT_EQ(ctrl, -1);
}

TEST(FtpXfer2, DownloadsAndUploadsWithARealServer) {
    if (qeltest::runCommand("/usr/bin/python3 -c 'import pyftpdlib'").status != 0)
        GTEST_SKIP() << "python3-pyftpdlib missing";
    // The log goes to a directory of its own and stays out of the tree that the server offers.
    qeltest::TempDir home, logs;
    // 70000 bytes do not fit one 4096-byte read: at least 18 reads are needed, 17 full ones (69632
    // bytes) and one for the last 368.
    ASSERT_TRUE(qeltest::writeHostFile(home.file("image.bin"), std::string(70000, 'I')));
    int port = qeltest::freePort(false);
    qeltest::PeerProcess server;
    ASSERT_TRUE(server.start(
        {"/usr/bin/python3", peerScript("ftpd.py"), std::to_string(port), home.path(), "u", "p"},
        logs.file("ftpd.log")));
    ASSERT_TRUE(server.waitTcp(port));
    host::setSetting("ftp-port", std::to_string(port));

    int ctrl = -1, data = -1;
    ASSERT_EQ(ftpXfer2("127.0.0.1", "u", "p", "", "RETR %s", "", "image.bin", &ctrl, &data), 0);
    std::string got;
    char buf[4096];
    int n;
    while ((n = vx::read(data, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    // After a successful call both descriptors belong to the caller, who closes each of them.
    vx::close(data);
    EXPECT_EQ(got, std::string(70000, 'I'));
    char reply[8];
    // 226 is the server's reply for a completed transfer. ftpXfer2 leaves it unread on the control
    // connection for the caller; the buffer gets no terminator, so the string is built from
    // exactly three characters.
    n = vx::read(ctrl, reply, 3);
    EXPECT_EQ(std::string(reply, 3), "226");
    vx::close(ctrl);

    ASSERT_EQ(ftpXfer2("127.0.0.1", "u", "p", "", "STOR %s", "", "up.bin", &ctrl, &data), 0);
    EXPECT_EQ(vx::write(data, "uploaded", 8), 8);
    // Closing the data connection is what marks the end of an upload, so it must come before the
    // wait for 226.
    vx::close(data);
    n = vx::read(ctrl, reply, 3);
    EXPECT_EQ(std::string(reply, 3), "226");
    vx::close(ctrl);
    EXPECT_EQ(qeltest::readHostFile(home.file("up.bin")), "uploaded");
}

}  // namespace
