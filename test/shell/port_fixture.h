// The fixture of the port and PHY command tests: unit 0 over the chip model with the switch API
// initialised and the board's PHY map, output captured, and partners of the PHY model.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsw/control.h"
#include "dsw/dispatch.h"
#include "dsw/init.h"
#include "host/chip/board_phys.h"
#include "host/chip/chip.h"
#include "host/chip/phy546x.h"
#include "sal/core/time.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "test/dsw/dsw_fixture.h"
#include "test/shell/shell_fixture.h"

namespace porttest {

constexpr int kGe5 = 6, kGe6 = 7, kGe23 = 24;

inline int countOf(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Polls until the predicate holds (target time); false after ten seconds.
inline bool waitFor(const std::function<bool()> &done) {
    const uint32_t start = sal_time_usecs();
    while (!done()) {
        if (sal_time_usecs() - start > 10000000) return false;
        sal_usleep(20000);
    }
    return true;
}

inline chip::LinkPartner autoPartner(uint32_t abilities = 0xc3f) {
    chip::LinkPartner p;
    p.kind = chip::LinkPartner::Kind::Auto;
    p.abilities = abilities;
    return p;
}

inline uint16_t phyReg(int port, int reg) {
    uint16_t v = 0;
    EXPECT_TRUE(chip::externalPhy(port)->read22(reg, &v));
    return v;
}

class ShellPortCmd : public dswtest::DswTest {
  protected:
    // The device as the shell's suites make it, also after a suite that started the manager over.
    static void SetUpTestSuite() {
        DswTest::SetUpTestSuite();
        soctest::deviceUp();
    }
    void SetUp() override {
        DswTest::SetUp();
        beforeInit();
        ASSERT_EQ(dsw_init(0), 0);
        cmdlist_init();
        dispatch_ = dsw_control[0]->dispatch;
    }
    void TearDown() override {
        dsw_control[0]->dispatch = dispatch_;
        dsw_linkscan_enable_set(0, 0);
        dsw_l2_detach(0);
        DswTest::TearDown();
        // The cable and fiber of ge5's dual-media PHY, which the tests change, as at start.
        auto dual = std::dynamic_pointer_cast<chip::Dir546xPhy>(chip::externalPhy(kGe5));
        if (dual != nullptr) dual->restoreLine();
    }
    // What a test's board needs before the switch API probes the PHYs.
    virtual void beforeInit() {}
    int run(const std::string &line, std::string *out = nullptr) {
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        soctest::clearMessages();
        qeltest::CaptureStdout cap;
        const int rv = sh_process_command(0, buf.data());
        if (out != nullptr) *out = cap.text();
        core_.clear();
        for (const auto &m : soctest::messages()) core_ += m.text;
        return rv;
    }
    std::string show(const std::string &line) {
        std::string out;
        EXPECT_EQ(run(line, &out), CMD_OK) << line;
        return out;
    }
    // The L2 command's remembered values (one set for the program, which L2 CLEAR also writes:
    // its Module, Port, Vlanid, TrunkGroupID and STatic) back at their start values, so that a
    // test's L2 ADD does not take a module, flag or block map an earlier test left. The empty
    // bitmap makes the ADD itself fail after its values are kept.
    void l2StartValues() {
        ASSERT_EQ(run("l2 add PortBitMap=none MACaddress=00:00:00:00:00:01 Vlanid=1 Module=0 "
                      "Trunk=false TrunkGroupID=0 STatic=false HIT=false Replace=false "
                      "SourceCosPriority=false DiscardSource=false DiscardDest=false L3=false "
                      "CPUmirror=false MacBlockPortBitMap=none Group=0 ReplacePriority=true"),
                  CMD_FAIL);
    }
    // ge5 enabled against a partner that offers everything, scanned in software, linked.
    void linkGe5() {
        ASSERT_TRUE(chip::setPortPartner(kGe5, autoPartner()));
        ASSERT_EQ(run("PORT ge5 Enable=true"), CMD_OK);
        ASSERT_EQ(run("LINKscan SwPortBitMap=ge5 Interval=10000"), CMD_OK);
        ASSERT_TRUE(waitFor(
            [&] { return show("PORT ge5").find(" *ge5 LS(SW) Auto(1GFD") != std::string::npos; }));
    }
    const dsw_dispatch_t *dispatch_ = nullptr;
    std::string core_;
};

}  // namespace porttest
