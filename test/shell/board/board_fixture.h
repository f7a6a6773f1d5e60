// The board-device commands' fixture: unit 0 over the chip model, its I2C controller on the
// qelsim board's bus (the four sensors on the main segment), bench parts fitted through the
// control channel, and a shell line run with what it printed (the console and the driver's
// messages) and its result.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "host/board/board.h"
#include "host/board/i2c.h"
#include "host/board/i2c_parts.h"
#include "host/chip/chip.h"
#include "host/chip/i2c.h"
#include "sal/appl/config.h"
#include "shell/board/board.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/i2c/devices.h"
#include "test/shell/shell_fixture.h"
#include "test/support/peers.h"

namespace boardtest {

// The board and its folder, once per program.
inline board::I2cBus &bus() {
    static qeltest::TempDir folder("qel-shell-board");
    static board::I2cBus *b = [] {
        if (folder.path() == "/tmp") std::abort();  // no folder of its own
        board::setFolder(folder.path());
        return &board::attachI2cBus();
    }();
    return *b;
}

class BoardShell : public shelltest::UnitZero {
  protected:
    // The switch layer on unit 0 too: the commands reach the bus through it.
    static void SetUpTestSuite() {
        UnitZero::SetUpTestSuite();
        if (dsw_control[0] == nullptr) {
            ASSERT_EQ(dsw_attach(0, nullptr, nullptr, 0), 0);
        }
    }
    static void TearDownTestSuite() {
        if (dsw_control[0] != nullptr) dsw_detach(0);
        UnitZero::TearDownTestSuite();
    }
    void SetUp() override {
        cmdlist_init();
        bus();
        chip::i2cController().connect(&bus());
        control("i2c unfit all");
        control("i2c segment main up");
        for (const char *p : {"i2c_hclk_skip", "i2c_poe_power"}) sal_config_set(p, nullptr);
        soc_board_id = -1;
        soc_board_name = nullptr;
        soctest::clearMessages();
    }
    void TearDown() override {
        control("i2c unfit all");
        control("i2c segment main up");
        for (const char *p : {"i2c_hclk_skip", "i2c_poe_power"}) sal_config_set(p, nullptr);
        soc_board_id = -1;
        soc_board_name = nullptr;
    }

    static std::string control(const std::string &line) { return board::controlExecute(line); }

    // Fits a part and returns it; the firmware sees it after its next probe.
    template <class Part>
    Part &fit(const char *kind, uint8_t address) {
        char addr[8], name[32];
        std::snprintf(addr, sizeof addr, "0x%02x", address);
        std::snprintf(name, sizeof name, "%s@%s", kind, addr);
        EXPECT_EQ(control(std::string("i2c fit ") + kind + " " + addr),
                  std::string("fitted ") + name);
        auto *p = dynamic_cast<Part *>(bus().find(name));
        EXPECT_NE(p, nullptr) << name;
        return *p;
    }

    // Runs a line on unit 0: its result and, in out, the console's text followed by the driver's
    // error messages.
    int run(const std::string &line, std::string *out = nullptr, int unit = 0) {
        char buf[SH_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        soctest::clearMessages();
        int rv;
        std::string text;
        {
            qeltest::CaptureStdout cap;
            rv = sh_process_command(unit, buf);
            text = cap.text();
        }
        text += soctest::messagesOf(DK_CM_ERR);
        if (out != nullptr) *out = text;
        return rv;
    }
    // The driver's prints since the last line ran (with the traces the tests' debug mask lets
    // through).
    static std::string prints() {
        std::string out;
        for (const soctest::Message &m : soctest::messages()) {
            if (m.flags == 0) out += m.text;
        }
        return out;
    }
    std::string out(const std::string &line) {
        std::string text;
        run(line, &text);
        return text;
    }
    // The bus attached as the board's start-up leaves it, then probed.
    void probe() {
        if (!soc_i2c_is_attached(0)) {
            ASSERT_EQ(soc_i2c_attach(0, 0, 0), 0);
        }
        ASSERT_EQ(run("i2c probe quiet"), CMD_OK);
    }
};

inline bool has(const std::string &text, const std::string &what) {
    return text.find(what) != std::string::npos;
}

}  // namespace boardtest
