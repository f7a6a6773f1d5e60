// LED's automatic update: with it on, a link change of chip port 30 (its far end unplugged, then
// a peer) sets and clears bit 0 of the port's status byte 0xBE (0xA0 + 30) of the data memory.
// A program of its own: after the device tests of test_shell its link scan did not settle.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/board/board.h"
#include "shell/parse.h"
#include "test/dsw/linkscan_fixture.h"
#include "test/shell/shell_fixture.h"
#include "test/shell/handler_run.h"
#include "test/support/capture.h"

cmd_result_t ledproc_cmd(int unit, args_t *a);

namespace {

class LedLink : public lstest::LinkscanTest {
  protected:
    // The unit's device, created first when an earlier suite left none.
    static void SetUpTestSuite() {
        lstest::LinkscanTest::SetUpTestSuite();
        shelltest::ensureUnitDevice();
    }
    int run(const std::string &line, std::string *out = nullptr) {
        return shelltest::runHandler(ledproc_cmd, line, out);
    }
    static uint32_t statusByte() {
        // 0x1C00 + 4 x 0xBE on the chip's window
        return std::stoul(board::controlExecute("bus 0xa8001ef8"), nullptr, 16);
    }
};

TEST_F(LedLink, AutoUpdateFollowsTheLink) {
    ASSERT_EQ(dsw_linkscan_mode_set(0, 30, DSW_LINKSCAN_MODE_SW), 0);
    ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    std::string out;
    ASSERT_EQ(run("led auto on"), CMD_OK);
    ASSERT_EQ(run("led", &out), CMD_OK);
    EXPECT_NE(out.find("auto updating is ON."), std::string::npos) << out;
    EXPECT_EQ(board::controlExecute("port 30 far none").rfind("error", 0), std::string::npos);
    ASSERT_TRUE(lstest::waitFor([] { return (statusByte() & 1u) == 0; }));
    board::controlExecute("port 30 far peer");
    bool up = lstest::waitFor([] { return (statusByte() & 1u) == 1; }, 30000000);
    ASSERT_TRUE(up);
    EXPECT_EQ(statusByte() & 0x80u, 0u);
    board::controlExecute("port 30 far none");
    ASSERT_TRUE(lstest::waitFor([] { return (statusByte() & 1u) == 0; }));
    ASSERT_EQ(run("led auto off"), CMD_OK);
    ASSERT_EQ(run("led", &out), CMD_OK);
    EXPECT_NE(out.find("auto updating is OFF."), std::string::npos) << out;
}

}  // namespace
