// Link changes of chip port 5 (its far end unplugged, then a loopback plug) seen by the shell:
// with LED's automatic update on they set and clear bit 0 of the port's status byte 0xA5
// (0xA0 + 5) of the data memory; after "dispatch linkreg" each is reported. Port 5's copper PHY
// answers at the board's MDIO address 21, not at the driver's default (the port number plus one,
// which is another port's PHY): the suites give the driver the board's addresses as the
// diagnostic layer does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/board/board.h"
#include "host/board/phy_wiring.h"
#include "shell/parse.h"
#include "test/dsw/linkscan_fixture.h"
#include "test/shell/shell_fixture.h"
#include "test/shell/handler_run.h"
#include "test/support/capture.h"

cmd_result_t ledproc_cmd(int unit, args_t *a);
cmd_result_t cmd_dispatch(int unit, args_t *a);

namespace {

class PortFive : public shelltest::WithUnitDevice<lstest::LinkscanTest> {
  protected:
    void SetUp() override {
        for (const board::PhyWiring &w : board::phyWiring()) {
            if (w.extAddr < 0) continue;
            cfg.set("port_phy_addr_ge" + std::to_string(w.port - 1), std::to_string(w.extAddr));
        }
        shelltest::WithUnitDevice<lstest::LinkscanTest>::SetUp();
        ASSERT_EQ(dsw_linkscan_mode_set(0, 5, DSW_LINKSCAN_MODE_SW), 0);
        ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
        // The first pass has found the port down: the changes that follow are the tests'.
        ASSERT_TRUE(lstest::waitFor([] { return logged("Port ge4: link down"); }));
    }
    static void far(const char *kind) {
        EXPECT_EQ(board::controlExecute(std::string("port 5 far ") + kind).rfind("error", 0),
                  std::string::npos);
    }
};

class LedLink : public PortFive {
  protected:
    void TearDown() override {
        run("led auto off");
        PortFive::TearDown();
    }
    int run(const std::string &line, std::string *out = nullptr) {
        return shelltest::runHandler(ledproc_cmd, line, out);
    }
    static uint32_t statusByte() {
        // 0x1C00 + 4 x 0xA5 on the chip's window
        return std::stoul(board::controlExecute("bus 0xa8001e94"), nullptr, 16);
    }
};

TEST_F(LedLink, AutoUpdateFollowsTheLink) {
    std::string out;
    ASSERT_EQ(run("led auto on"), CMD_OK);
    ASSERT_EQ(run("led", &out), CMD_OK);
    EXPECT_NE(out.find("auto updating is ON."), std::string::npos) << out;
    far("none");
    ASSERT_TRUE(lstest::waitFor([] { return (statusByte() & 1u) == 0; }));
    far("plug");
    ASSERT_TRUE(lstest::waitFor([] { return (statusByte() & 1u) == 1; }, 30000000));
    EXPECT_EQ(statusByte() & 0x80u, 0u);
    far("none");
    ASSERT_TRUE(lstest::waitFor([] { return (statusByte() & 1u) == 0; }));
    ASSERT_EQ(run("led auto off"), CMD_OK);
    ASSERT_EQ(run("led", &out), CMD_OK);
    EXPECT_NE(out.find("auto updating is OFF."), std::string::npos) << out;
}

class DispatchLink : public PortFive {
  protected:
    void TearDown() override {
        shelltest::runHandler(cmd_dispatch, "dispatch linkunreg 0");
        PortFive::TearDown();
    }
};

TEST_F(DispatchLink, LinkregReportsEachChange) {
    std::string out;
    ASSERT_EQ(shelltest::runHandler(cmd_dispatch, "dispatch linkreg 0", &out), CMD_OK) << out;
    {
        // The link scan's thread prints the reports.
        qeltest::CaptureStdout cap;
        shelltest::TasksWriteHere here;
        far("plug");
        ASSERT_TRUE(lstest::waitFor([&] { return cap.text().find("link up") != std::string::npos; },
                                    30000000));
        far("none");
        ASSERT_TRUE(lstest::waitFor(
            [&] { return cap.text().find("link down") != std::string::npos; }, 30000000));
        out = cap.text();
    }
    EXPECT_EQ(out, " port 0.5 link up 1000Mb/s FD\n port 0.5 link down\n");
}

}  // namespace
