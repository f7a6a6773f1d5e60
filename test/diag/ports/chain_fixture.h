// The board's port map over the attached diagnostic layer for the datapath and chain tests: every
// board port in service with a far end (plugs, and the External pairs 1-8 ... 7-14 as cables when
// asked), the link gate open, commands called with their words as the menus pass them, and the
// traffic settings put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diag/core/menus.h"
#include "diag/core/runner.h"
#include "diag/ports/chain.h"
#include "diag/ports/portMap.h"
#include "diag/switch/loopback.h"
#include "dsw/linkscan.h"
#include "host/board/ports.h"
#include "test/diag/ports/command_words.h"
#include "test/diag/switch/lb_fixture.h"
#include "test/support/test_kernel.h"

namespace chaintest {

using porttest::Words;

// The chip ports of the board's records: SerDes 1-14, Management 1-2, External 1-14.
inline int chipPort(int type, int number) {
    const diagPortRec *p = getNthPortOfType(number, type);
    return p != nullptr ? p->dsw_port : -1;
}

class ChainTest : public lbtest::LoopbackTest {
  protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        saved_ = {TrafficMode, TrafficSpeed, TrafficLen, TrafficPkts, TrafficSecs, TrafficPlen};
        savedPat_ = TrafficPat;
    }
    void TearDown() override {
        TrafficMode = saved_[0];
        TrafficSpeed = saved_[1];
        TrafficLen = saved_[2];
        TrafficPkts = saved_[3];
        TrafficSecs = saved_[4];
        TrafficPlen = saved_[5];
        TrafficPat = savedPat_;
        scale_.reset();
        LoopbackTest::TearDown();
    }
    // Far ends for every board port (cables between the External pairs when `cabled`), every
    // port in service, the link gate open; the waits of seconds at a time scale.
    void boardUp(bool cabled) {
        scale_.emplace(25.0);
        for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
            ASSERT_TRUE(board::setFarEnd(p->dsw_port, board::FarEnd::plug));
        if (cabled) {
            for (int n = 1; n <= 7; ++n)
                ASSERT_TRUE(board::setFarEnd(chipPort(DIAG_PORT_EXTN, n), board::FarEnd::cable,
                                             chipPort(DIAG_PORT_EXTN, n + 7)));
        }
        ASSERT_EQ(diagUnitPortInit(0), PASSED) << output;
        // Link scan, which the link waits of pair and external loopbacks read.
        for (const diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p)
            ASSERT_EQ(dsw_linkscan_mode_set(0, p->dsw_port, DSW_LINKSCAN_MODE_SW), 0);
        ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
        switchstart::openLinkGate();
        output.clear();
        switchtest::clearRecords();
    }
    // Runs a handler with a command line, as the menus call it.
    diagResult run(diagCmdHandler handler, const std::string &line) {
        Words w(line);
        return handler(w.argc(), w.argv());
    }
    bool has(const std::string &text) const { return output.find(text) != std::string::npos; }
    size_t count(const std::string &text) const {
        size_t n = 0;
        for (size_t at = 0; (at = output.find(text, at)) != std::string::npos; at += text.size())
            ++n;
        return n;
    }
    // How often a step titled `text` ended with `result`.
    size_t steps(const std::string &text, const char *result = "PASSED") const {
        size_t n = 0;
        for (size_t at = 0; (at = output.find(text, at)) != std::string::npos; at += text.size()) {
            size_t end = output.find_first_not_of(" .", at + text.size());
            if (end != std::string::npos && output.compare(end, std::strlen(result), result) == 0)
                ++n;
        }
        return n;
    }

  private:
    std::vector<int> saved_;
    const uint8_t *savedPat_ = nullptr;
    std::optional<qeltest::ScopedTimeScale> scale_;
};

}  // namespace chaintest
