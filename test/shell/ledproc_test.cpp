// LED on unit 0: the status line, programs loaded from files that tftpd-hpa serves and from the
// command line (read back on the board's bus), their errors, the dump, and the link update of a
// port's status byte with automatic update on (ledlink_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dsw/dispatch.h"
#include "dsw/linkscan.h"
#include "host/board/board.h"
#include "host/os/internal/host_hooks.h"
#include "sal/core/time.h"
#include "shell/parse.h"
#include "test/shell/rx_unit.h"
#include "test/shell/handler_run.h"
#include "test/support/capture.h"
#include "test/support/peers.h"

cmd_result_t ledproc_cmd(int unit, args_t *a);

namespace {

// The LED memories as the CPU reads them on the bus (the chip's window at 0xA8000000).
uint32_t busWord(uint32_t cmicOffset) {
    char addr[32];
    std::snprintf(addr, sizeof addr, "bus 0x%08x", 0xA8000000u + cmicOffset);
    return static_cast<uint32_t>(std::stoul(board::controlExecute(addr), nullptr, 16));
}
uint32_t program(int i) {
    return busWord(0x1800u + 4u * static_cast<uint32_t>(i));
}

class Led : public shelltest::RxUnit {
  protected:
    void SetUp() override {
        shelltest::RxUnit::SetUp();
        if (geteuid() == 0 && qeltest::haveProgram("in.tftpd")) {
            std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
            port_ = qeltest::freePort(true);
            tftp_ = server_.start({"/usr/sbin/in.tftpd", "-L", "-c", "-p", "-s", dir_.path(), "-a",
                                   "127.0.0.1:" + std::to_string(port_)});
            host::setSetting("tftp-port", std::to_string(port_));
            qeltest::runCommand("sleep 0.3");  // the daemon binds its port
        }
    }
    void TearDown() override {
        run("led auto off");
        run("led stop");
        server_.stop();
        shelltest::RxUnit::TearDown();
    }
    int run(const std::string &line, std::string *out = nullptr) {
        return shelltest::runHandler(ledproc_cmd, line, out);
    }
    // "led load" of a file with this text, served by tftpd-hpa.
    int load(const std::string &text, std::string *out) {
        qeltest::writeHostFile(dir_.file("led.hex"), text);
        std::filesystem::permissions(dir_.file("led.hex"), std::filesystem::perms::all);
        return run("led load 'tftp@127.0.0.1:led.hex'", out);
    }
    qeltest::TempDir dir_;
    qeltest::PeerProcess server_;
    bool tftp_ = false;
    int port_ = 0;
};

TEST_F(Led, StatusLine) {
    std::string out;
    ASSERT_EQ(run("led", &out), CMD_OK);
    EXPECT_EQ(out,
              "led: LED Micro-controller is OFF (PC=0x0 State=SLEEP); auto updating is OFF.\n");
    ASSERT_EQ(run("led start"), CMD_OK);
    ASSERT_EQ(run("led", &out), CMD_OK);
    EXPECT_EQ(out, "led: LED Micro-controller is ON (PC=0x0 State=RUN); auto updating is OFF.\n");
    EXPECT_EQ(run("led bogus"), CMD_USAGE);
    EXPECT_EQ(run("led auto maybe"), CMD_USAGE);
}

TEST_F(Led, LoadsFromFiles) {
    if (!tftp_) GTEST_SKIP() << "tftpd-hpa as root";
    std::string out;
    ASSERT_EQ(run("led prog ff ff ff ff"), CMD_OK);
    ASSERT_EQ(load("3a 0B\n7F\n", &out), CMD_OK) << out;
    EXPECT_EQ(out, "led: Loading 3 bytes into LED program memory\n");
    EXPECT_EQ(program(0), 0x3Au);
    EXPECT_EQ(program(1), 0x0Bu);
    EXPECT_EQ(program(2), 0x7Fu);
    for (int i : {3, 4, 128, 255}) EXPECT_EQ(program(i), 0u) << i;

    // An odd digit on line 2 changes nothing.
    ASSERT_EQ(load("12 34\n567\n", &out), CMD_FAIL);
    EXPECT_EQ(out, "led: Error loading file tftp@127.0.0.1:led.hex line 2: Invalid hex digit\n");
    EXPECT_EQ(program(0), 0x3Au);

    std::string full;
    for (int i = 0; i < 256; i++) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x%s", i, i % 16 == 15 ? "\n" : " ");
        full += b;
    }
    ASSERT_EQ(load(full, &out), CMD_OK) << out;
    EXPECT_EQ(out, "led: Loading 256 bytes into LED program memory\n");
    EXPECT_EQ(program(255), 0xFFu);
    ASSERT_EQ(load(full + "00\n", &out), CMD_FAIL);
    EXPECT_EQ(out,
              "led: Error loading file tftp@127.0.0.1:led.hex line 17: Program memory "
              "exceeded\n");

    // A load while running leaves the processor running.
    ASSERT_EQ(run("led start"), CMD_OK);
    ASSERT_EQ(load("01\n", &out), CMD_OK);
    EXPECT_EQ(busWord(0x1000) & 1u, 1u);
    EXPECT_EQ(run("led load", &out), CMD_USAGE);
    EXPECT_EQ(out, "led: Error: No file specified\n");
    EXPECT_EQ(busWord(0x1000) & 1u, 1u);
}

TEST_F(Led, ProgramWordsAndDump) {
    std::string out;
    ASSERT_EQ(run("led start"), CMD_OK);
    ASSERT_EQ(run("led prog 12 34", &out), CMD_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(busWord(0x1000) & 1u, 0u);  // left stopped
    ASSERT_EQ(run("led dump", &out), CMD_OK);
    EXPECT_EQ(out, " 12 34\n");
    EXPECT_EQ(run("led prog 1", &out), CMD_FAIL);
    EXPECT_EQ(out, "led: Invalid character\n");
    EXPECT_EQ(run("led prog"), CMD_USAGE);
    // The upper bits of a memory word read 0.
    board::controlExecute("bus 0xa8001804 0x1234");
    EXPECT_EQ(program(1), 0x34u);
    std::string many;
    for (int i = 0; i < 257; i++) many += " 01";
    EXPECT_EQ(run("led prog" + many, &out), CMD_FAIL);
    EXPECT_EQ(out, "led: Program memory exceeded\n");
}

}  // namespace
