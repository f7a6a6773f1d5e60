// The console's image transfer commands against real servers on loopback: "gimage" by TFTP
// (tftpd-hpa) and FTP (pyftpdlib), "pimage" by TFTP put and FTP, the refusals (a wrong image word,
// a file over 45 sectors, a missing file) with their status, and the transfer guard, which a
// second download finds taken while the first still waits for its server.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/core/imageTransfer.h"
#include "diag/core/menus.h"
#include "host/os/internal/host_hooks.h"
#include "test/diag/core/output_capture.h"
#include "test/diag/core/snmp/snmp_board.h"
#include "test/support/flash_board.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

constexpr uint32_t S = 0x20000;

class ImageTransfer : public OutputCapture {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        if (geteuid() != 0 || !qeltest::haveProgram("in.tftpd"))
            GTEST_SKIP() << "tftpd-hpa as root";
        OutputCapture::SetUp();
        qeltest::flashBoardFactory();
        ASSERT_TRUE(snmptest::boardUp());
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
        int tftp = qeltest::freePort(true);
        ASSERT_TRUE(tftpd_.start({"/usr/sbin/in.tftpd", "-L", "-c", "-p", "-s", dir_.path(), "-a",
                                  "127.0.0.1:" + std::to_string(tftp)}));
        host::setSetting("tftp-port", std::to_string(tftp));
        int ftp = qeltest::freePort(false);
        ASSERT_TRUE(
            ftpd_.start({"/usr/bin/python3", qeltest::sourceDir() + "/test/support/peers/ftpd.py",
                         std::to_string(ftp), dir_.path(), "u", "pw"}));
        ASSERT_TRUE(ftpd_.waitTcp(ftp));
        host::setSetting("ftp-port", std::to_string(ftp));
        operationStatus = 0;
        output.clear();
    }
    void TearDown() override {
        tftpd_.stop();
        ftpd_.stop();
        if (IsSkipped()) return;
        OutputCapture::TearDown();
        soctest::unitDown();
    }
    static diagResult command(diagResult (*handler)(int, char **), std::vector<std::string> words) {
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        return qeltest::callAsMenu(handler, static_cast<int>(argv.size()), argv.data());
    }
    // An image file made by the slot tool; its bytes.
    std::string image(const std::string &name, const char *slot, int size) {
        qeltest::CommandResult r = qeltest::runCommand(
            "/usr/bin/python3 " + qeltest::sourceDir() + "/tools/mkslotimage.py --slot " + slot +
            " --size " + std::to_string(size) + " " + dir_.file(name));
        EXPECT_EQ(r.status, 0) << r.output;
        return qeltest::readHostFile(dir_.file(name));
    }
    static std::string slotBytes(uint32_t sector, size_t n) {
        std::vector<uint8_t> b = qeltest::flashBytes(sector * S, static_cast<uint32_t>(n));
        return std::string(b.begin(), b.end());
    }

    qeltest::TempDir dir_;
    qeltest::PeerProcess tftpd_, ftpd_;
};

TEST_F(ImageTransfer, DownloadsByTftpAndFtpIntoTheirSlots) {
    std::string one = image("one.bin", "1", 150000);
    EXPECT_EQ(command(diagSystem_getImage, {"gimage", "127.0.0.1", "one.bin", "1"}), DONE)
        << output;
    EXPECT_NE(output.find("Starting download: "), std::string::npos) << output;
    EXPECT_EQ(operationStatus, 1);
    EXPECT_EQ(slotBytes(5, one.size() - 20), one.substr(20));
    EXPECT_EQ(size, 0);

    std::string two = image("two.bin", "2", 90000);
    EXPECT_EQ(command(diagSystem_getImage, {"gimage", "127.0.0.1", "two.bin", "u", "pw", "2"}),
              DONE)
        << output;
    EXPECT_EQ(operationStatus, 1);
    EXPECT_EQ(slotBytes(50, two.size() - 20), two.substr(20));
}

TEST_F(ImageTransfer, UploadsTheLoaderSlotWithItsHeader) {
    std::string loader = image("loader.bin", "loader", 60000);
    ASSERT_EQ(command(diagSystem_getImage, {"gimage", "127.0.0.1", "loader.bin", "loader"}), DONE)
        << output;
    output.clear();
    EXPECT_EQ(command(diagSystem_putImage, {"pimage", "127.0.0.1", "up.bin", "loader"}), DONE)
        << output;
    EXPECT_NE(output.find("Image 3 successfully transfered to 127.0.0.1:up.bin\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(qeltest::readHostFile(dir_.file("up.bin")), loader);
    EXPECT_EQ(command(diagSystem_putImage, {"pimage", "127.0.0.1", "up2.bin", "u", "pw", "loader"}),
              DONE)
        << output;
    EXPECT_EQ(qeltest::readHostFile(dir_.file("up2.bin")), loader);
}

TEST_F(ImageTransfer, RefusalsSetTheirStatus) {
    image("big.bin", "1", int(45 * S));  // with its header: past 45 sectors
    ASSERT_TRUE(qeltest::writeHostFile(dir_.file("empty.bin"), ""));
    struct Case {
        std::vector<std::string> words;
        diagResult result;
        const char *shown;
        int status;
    };
    const Case cases[] = {
        {{"gimage", "127.0.0.1", "one.bin", "3"}, FAILED, "Wrong image type!", 3},
        {{"gimage", "127.0.0.1", "big.bin", "1"}, FAILED, "\nImage size is too big!\n", 5},
        {{"gimage", "127.0.0.1", "missing.bin", "2"}, FAILED, "File not found!\n", 6},
        // A server off the loopback network: refused before anything leaves the machine.
        {{"gimage", "192.0.2.1", "one.bin", "2"}, FAILED, "Failed to contact server!", 2},
        {{"gimage", "127.0.0.1", "empty.bin", "2"}, FAILED, "File not found!\n", 6},
        {{"gimage", "127.0.0.1", "x"},
         DONE,
         "gimage <server address> <file name> [<user name>] [<user password] <image>\n",
         0},
    };
    for (const Case &c : cases) {
        operationStatus = 0;
        output.clear();
        EXPECT_EQ(command(diagSystem_getImage, c.words), c.result) << c.words[2];
        EXPECT_NE(output.find(c.shown), std::string::npos) << c.words[2] << ": " << output;
        EXPECT_EQ(operationStatus, c.status) << c.words[2];
        EXPECT_EQ(size, 0);
    }
    std::vector<uint8_t> slot = qeltest::flashBytes(5 * S, 16);
    EXPECT_EQ(slot, std::vector<uint8_t>(16, 0xFF));  // nothing written
}

TEST_F(ImageTransfer, SecondDownloadFindsTheGuardTaken) {
    // A server that never answers: the first download waits for it with its buffer claimed.
    int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&a), &len);
    host::setSetting("tftp-port", std::to_string(ntohs(a.sin_port)));
    // Its retries are target time: a quarter of the host's, still seconds of host time in which
    // the second download comes.
    qeltest::ScopedTimeScale fast(4);
    volatile bool done = false;
    TASK_ID first = qeltest::spawn("tFirst", qeltest::kTestTaskPriority + 1, [&] {
        std::vector<std::string> w = {"gimage", "127.0.0.1", "one.bin", "1"};
        command(diagSystem_getImage, w);
        done = true;
    });
    ASSERT_NE(first, ERROR);
    // The first has claimed the buffer once its request has reached the server.
    ASSERT_TRUE(qeltest::waitFor(
        [&] {
            char b;
            return ::recv(silent, &b, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
        },
        60 * 60));
    ASSERT_FALSE(done);
    EXPECT_EQ(command(diagSystem_getImage, {"gimage", "127.0.0.1", "one.bin", "2"}), DONE);
    EXPECT_NE(output.find("Image transfer in progress!\n"), std::string::npos) << output;
    EXPECT_TRUE(qeltest::waitFor([&] { return done; }, 60 * 60));
    EXPECT_EQ(operationStatus, 2);  // the first: no server
    ::close(silent);
}

}  // namespace
