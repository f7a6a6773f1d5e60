// The BSAFE command through the shell's line interpreter: its words and unit, the test runner's
// output with the return code line, and the command's result from the runner's code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/chip/chip.h"
#include "shell/bsafe/bsafe.h"
#include "shell/bsafe/test_bsafe.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "test/shell/bsafe/bsafe_fixture.h"

namespace {

using bsafetest::fault;
using bsafetest::hex;
using bsafetest::model;

class BsafeShell : public bsafetest::ModuleTest {
  protected:
    void SetUp() override {
        cmdlist_init();
        ModuleTest::SetUp();
    }
    int run(const std::string &line, std::string *out, int unit = 0) {
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(unit, buf);
        *out = cap.text();
        return rv;
    }
};

TEST_F(BsafeShell, WordsAndUnit) {
    std::string text;
    EXPECT_EQ(run("bsafe", &text), CMD_USAGE);
    EXPECT_TRUE(text.find("bsafe <magic-flags>\n\t   This function is under development.\n") !=
                std::string::npos)
        << text;
    EXPECT_EQ(run("bsafe 0", &text, -1), CMD_FAIL);
    EXPECT_EQ(text, "BSAFE: Error: No default unit\n");
    EXPECT_EQ(run("bsafe 0", &text, 3), CMD_FAIL);
    EXPECT_EQ(text, "BSAFE: Error: Unit 3 not attached\n");
    EXPECT_EQ(test_bsafe_fd, -1);  // the runner was not called
    EXPECT_TRUE(model().log().empty());
}

TEST_F(BsafeShell, OpenRunAndClose) {
    std::string text;
    EXPECT_EQ(run("bsafe 0", &text), CMD_OK);
    EXPECT_EQ(text, "bsafe_open: unit=0, flags=0x0\nReturn code: 0x0\n");
    const auto log = model().log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].what, "CMD_CTRL");  // the soft reset, then the status until INIT_DONE
    EXPECT_EQ(log[0].value, 0x80u);
    EXPECT_EQ(log.back().what, "DEV_STATUS");
    EXPECT_EQ(log.back().value & 0x10u, 0x10u);

    {
        bsafetest::CopiesOut copies;
        EXPECT_EQ(run("bsafe 0x8000", &text), CMD_OK);
        // The echo reaches the test's own buffer.
        const std::string digits(test_bsafe_digits24b);
        EXPECT_TRUE(copies.made({{digits.begin(), digits.end()}}));
    }
    EXPECT_EQ(text,
              "bsafe_open: unit=0, flags=0x8000\nuser_nop: start\nuser_nop: done, ret=0x0\n"
              "Return code: 0x0\n");
    const std::vector<uint8_t> echoed = model().lastResponse();
    ASSERT_EQ(echoed.size(), 32u);  // the 24 digits echoed after the header
    EXPECT_EQ(std::string(echoed.begin() + 8, echoed.end()), test_bsafe_digits24b);

    EXPECT_EQ(run("bsafe 0x20000", &text), CMD_OK);
    const std::vector<uint8_t> digest = model().lastResponse();
    ASSERT_EQ(digest.size(), 28u);
    // Python's hashlib over the test's 24 digits (test/shell/bsafe/bsafe_test.cpp asks it).
    EXPECT_EQ(hex(digest.data() + 8, 20), "1a0d67029cc0e4fe4a1c46d5039b3ebbf5054baf");

    EXPECT_EQ(run("bsafe 0x10000", &text), CMD_OK);
    size_t lines = 0;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines += nl - at == 40 &&
                 text.substr(at, 40).find_first_not_of("0123456789abcdef") == std::string::npos;
    EXPECT_EQ(lines, 20u);

    EXPECT_EQ(run("bsafe 0x1", &text), CMD_OK);  // probe first byte 1: code 512
    EXPECT_EQ(g_bsafe_swap_bignum, bsafe_swap_bignum);
    {
        bsafetest::CopiesOut copies;
        EXPECT_EQ(run("bsafe 0x20", &text), CMD_OK);
        // Both 20-byte outputs reach the test with the bytes of each word reversed.
        const std::vector<uint8_t> resp = model().lastResponse();
        ASSERT_EQ(resp.size(), 48u);
        std::vector<std::vector<uint8_t>> want(2, std::vector<uint8_t>(20));
        for (size_t i = 0; i < 40; ++i) want[i / 20][i % 20] = resp[8 + (i / 4) * 4 + 3 - i % 4];
        EXPECT_TRUE(copies.made(want));
    }
    EXPECT_NE(text.find("uhsm_userauth_sha1pp: done, ret=0x0\n"), std::string::npos) << text;

    EXPECT_EQ(run("bsafe 0x40000", &text), CMD_OK);  // no test named: the first line only
    EXPECT_EQ(text, "bsafe_open: unit=0, flags=0x40000\nReturn code: 0x0\n");

    EXPECT_EQ(run("bsafe 0", &text), CMD_OK);
    EXPECT_EQ(text, "bsafe_open: unit=0, flags=0x0\nclose: fd=0\nReturn code: 0x0\n");
    EXPECT_EQ(test_bsafe_fd, -1);
    EXPECT_EQ(run("bsafe 0x8000", &text), CMD_FAIL);  // closed
    EXPECT_EQ(text,
              "bsafe_open: unit=0, flags=0x8000\nbsafe: module not open\n"
              "Return code: 0xffffffff\n");
}

// The module's return code is the command's answer; the driver's own failures fail it.
TEST_F(BsafeShell, ModuleAndDriverErrors) {
    std::string text;
    ASSERT_EQ(run("bsafe 0", &text), CMD_OK);
    fault({"bsafe-rc", "19", "0x8005"});
    EXPECT_EQ(run("bsafe 0x8000", &text), CMD_OK);
    EXPECT_NE(text.find("user_nop: done, ret=0x8005\nReturn code: 0x8005\n"), std::string::npos)
        << text;

    fault({"bsafe-short", "17", "4"});
    EXPECT_EQ(run("bsafe 0x20000", &text), CMD_FAIL);
    EXPECT_NE(text.find("sha1: done, ret=0xffffff96\nReturn code: 0xffffff96\n"), std::string::npos)
        << text;

    fault({"bsafe-stuck", "on"});
    EXPECT_EQ(run("bsafe 0x8000", &text), CMD_FAIL);
    EXPECT_NE(text.find("user_nop: done, ret=0xffffff95\nReturn code: 0xffffff95\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(run("echo next", &text), CMD_OK);  // the shell answers the next line
    EXPECT_EQ(text, "next\n");
}

}  // namespace
