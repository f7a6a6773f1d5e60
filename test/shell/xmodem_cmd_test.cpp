// The XModem command against lrzsz over a pseudo-terminal: "xmodem -rb" stores what sx sends and
// "xmodem -sb" sends a file that rx receives whole, the console being the test task's.
#include <gtest/gtest.h>

#include <string>

#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "test/shell/file_fixture.h"
#include "test/shell/pty_console.h"
#include "test/support/peers.h"
#include "test/support/xmodem_peer.h"

namespace {

class XmodemCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        cmdlist_init();
        ioDefPathGet(oldDefPath_);
        ASSERT_EQ(ioDefPathSet("XM1:/"), OK);  // where received files go
        ASSERT_TRUE(console_.open("XmCmd"));
    }
    void TearDown() override {
        console_.close();
        ioDefPathSet(oldDefPath_);
    }
    // The command line run here while `peer` runs on the far end, started a moment later so that
    // the command's switch to raw mode (which flushes the line) comes first.
    int transfer(const std::string &peer, const char *line) {
        xmpeer::makeRaw(console_.term);
        int pid = xmpeer::start("cd " + dir_.path() + " && sleep 0.5 && " + xmpeer::bounded(peer),
                                console_.where(), dir_.file("peer.err"));
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line);
        int rv = sh_process_command(0, buf);
        vx::fflush(vx::stdoutFp());
        xmpeer::finish(pid, xmpeer::kPeerSeconds);
        return rv;
    }
    std::string peerErrors() { return qeltest::readHostFile(dir_.file("peer.err")); }

    shelltest::RamDisk disk_{"XM1:", 400};
    char oldDefPath_[vx::MAX_FILENAME_LENGTH] = {};
    shelltest::PtyConsole console_;
    qeltest::TempDir dir_;
};

TEST_F(XmodemCommand, ReceivesFromSx) {
    if (!qeltest::haveProgram("sx")) GTEST_SKIP() << "lrzsz is not installed";
    const std::string data = shelltest::testBytes(2000);
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("src"), data));
    EXPECT_EQ(transfer("sx src", "xmodem -rb g"), 0) << peerErrors();
    std::string got = shelltest::getFile("XM1:/g");
    ASSERT_GE(got.size(), data.size()) << peerErrors();
    EXPECT_EQ(got.substr(0, data.size()), data);
    EXPECT_EQ(got.find_first_not_of('\x1a', data.size()), std::string::npos) << "SUB fill only";
}

TEST_F(XmodemCommand, SendsToRx) {
    if (!qeltest::haveProgram("rx")) GTEST_SKIP() << "lrzsz is not installed";
    const std::string data = shelltest::testBytes(1280);  // whole blocks: no fill to strip
    ASSERT_TRUE(shelltest::putFile("XM1:/f", data));
    // rx reads through a pipe: on a pseudo-terminal its closing drain would discard its own last
    // answer before this end has read it.
    EXPECT_EQ(transfer("sh -c 'cat | { rx -c got; kill 0; }'", "xmodem -sb f"), 0) << peerErrors();
    EXPECT_EQ(qeltest::readHostFile(dir_.file("got")), data) << peerErrors();
}

}  // namespace
