// The port configuration and statistics commands over unit 0 of the chip model, called with the
// words and port type that the menus pass.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diag/core/runner.h"
#include "diag/ports/portConfig.h"
#include "diag/switch/loopback.h"
#include "dsw/dispatch.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

constexpr int kExt1 = 48, kExt2 = 50, kSerdes1 = 37;

// A command line split into words that stay alive for the call.
class Words {
  public:
    explicit Words(const std::string &line) {
        std::istringstream in(line);
        std::string w;
        while (in >> w) words_.push_back(w);
        for (std::string &s : words_) ptrs_.push_back(s.data());
        ptrs_.push_back(nullptr);
    }
    int argc() const { return int(words_.size()); }
    char **argv() { return ptrs_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
};

class PortCommandsTest : public switchtest::SwitchDiagTest {
  protected:
    static int stp(int port) {
        int s = -1;
        EXPECT_EQ(dsw_port_stp_get(0, port, &s), 0);
        return s;
    }
    // How often a step titled `text` ended PASSED.
    size_t passed(const std::string &text) const {
        size_t n = 0;
        for (size_t at = 0; (at = output.find(text, at)) != std::string::npos; at += text.size()) {
            size_t end = output.find_first_not_of(" .", at + text.size());
            if (end != std::string::npos && output.compare(end, 6, "PASSED") == 0) ++n;
        }
        return n;
    }
};

TEST_F(PortCommandsTest, ForwardAndBlockSetTheSpanningTreeState) {
    Words block("block 17 18");
    EXPECT_EQ(diagPortForward(block.argc(), block.argv(), DIAG_ALL_TYPES, 0), PASSED);
    EXPECT_EQ(stp(kExt1), DSW_STG_STP_DISABLE);
    EXPECT_EQ(stp(kExt2), DSW_STG_STP_DISABLE);
    EXPECT_EQ(passed("STP Disable"), 2u) << output;
    EXPECT_NE(output.find("External  1 (0/0/48) STP Disable"), std::string::npos) << output;
    // In the External menu the words are numbers within the type.
    output.clear();
    Words forw("forw 2");
    EXPECT_EQ(diagPortForward(forw.argc(), forw.argv(), DIAG_PORT_EXTN, 1), PASSED);
    EXPECT_EQ(stp(kExt2), DSW_STG_STP_FORWARD);
    EXPECT_EQ(stp(kExt1), DSW_STG_STP_DISABLE);
    EXPECT_EQ(passed("STP Enable"), 1u) << output;
}

TEST_F(PortCommandsTest, LoopbackTakesTheModeWordExactly) {
    Words lb("lb mac 17");
    EXPECT_EQ(diagPortLoopback(lb.argc(), lb.argv(), DIAG_ALL_TYPES), PASSED) << output;
    int mode = -1;
    EXPECT_EQ(dsw_port_loopback_get(0, kExt1, &mode), 0);
    EXPECT_EQ(mode, 1);  // MAC
    EXPECT_EQ(passed("External  1 (0/0/48)  MAC"), 1u) << output;
    output.clear();
    Words caps("lb MAC 17");
    EXPECT_EQ(diagPortLoopback(caps.argc(), caps.argv(), DIAG_ALL_TYPES), DONE);
    EXPECT_EQ(output, "Usage : lb <no|mac|phy|ext> [<sysport>|<porttype>] ...\n");
    Words no("lb no 17");
    EXPECT_EQ(diagPortLoopback(no.argc(), no.argv(), DIAG_ALL_TYPES), PASSED);
    EXPECT_EQ(dsw_port_loopback_get(0, kExt1, &mode), 0);
    EXPECT_EQ(mode, 0);
}

TEST_F(PortCommandsTest, LinkCommandsReachTheChipWithTheirTitles) {
    struct Case {
        const char *line;
        diagResult (*run)(Words &);
        const char *title;
    };
    const Case cases[] = {
        {"down 17", [](Words &w) { return diagPortLink(w.argc(), w.argv(), -1, 0); },
         "Link Forced Down"},
        {"up 17", [](Words &w) { return diagPortLink(w.argc(), w.argv(), -1, 1); }, "Link Normal"},
        {"fdn 17", [](Words &w) { return diagPortLinkForce(w.argc(), w.argv(), -1, 1, 0); },
         "Link Forced"},
        {"fno 17", [](Words &w) { return diagPortLinkForce(w.argc(), w.argv(), -1, 0, 0); },
         "Link Normal"},
        {"txrx1 17", [](Words &w) { return diagPortTxRx(w.argc(), w.argv(), -1, 1, 1); },
         "TX/RX 1/1"},
        {"txrx0 17", [](Words &w) { return diagPortTxRx(w.argc(), w.argv(), -1, 0, 0); },
         "TX/RX 0/0"},
        {"kill 1", [](Words &w) { return diagPortDead(w.argc(), w.argv(), -1); },
         "diagDSW_port_dead(p->dsw_unit, p->dsw_port)"},
    };
    for (const Case &c : cases) {
        output.clear();
        Words w(c.line);
        EXPECT_EQ(c.run(w), PASSED) << c.line << "\n" << output;
        EXPECT_EQ(passed(c.title), 1u) << c.line << "\n" << output;
        if (std::string(c.line).rfind("txrx1", 0) == 0) {
            int tx = -1, rx = -1;
            EXPECT_EQ(dsw_port_pause_get(0, kExt1, &tx, &rx), 0);
            EXPECT_EQ(tx + rx, 2);
        }
        if (std::string(c.line).rfind("txrx0", 0) == 0) {
            int tx = -1, rx = -1;
            EXPECT_EQ(dsw_port_pause_get(0, kExt1, &tx, &rx), 0);
            EXPECT_EQ(tx + rx, 0);
        }
    }
    int enable = 1;
    EXPECT_EQ(dsw_port_enable_get(0, kSerdes1, &enable), 0);
    EXPECT_EQ(enable, 0);  // killed
}

TEST_F(PortCommandsTest, NicRecordsRunNoStepAndUsageQueriesReturnDone) {
    diagPortRec *p = getSysPort(17);
    ASSERT_NE(p, nullptr);
    p->flags |= DIAG_PF_NIC;
    Words w("forw 17");
    EXPECT_EQ(diagPortForward(w.argc(), w.argv(), DIAG_ALL_TYPES, 1), DONE);
    EXPECT_EQ(output, "");
    Words q("forw ?");
    EXPECT_EQ(diagPortForward(q.argc(), q.argv(), DIAG_PORT_EXTN, 1), DONE);
    EXPECT_EQ(output, "Usage : forw [<portnum>] ...\n");
}

TEST_F(PortCommandsTest, StatisticsRunOneStepForTheSwitchDevice) {
    EXPECT_EQ(diagStatsStart(), PASSED) << output;
    EXPECT_EQ(passed("diagDSW_counter_start(diagDevice[dev].unit, ALL_PORTS)"), 1u)
        << output;
    output.clear();
    EXPECT_EQ(diagStatsClear(), PASSED);
    EXPECT_EQ(passed("diagDSW_counter_clear(diagDevice[dev].unit, ALL_PORTS)"), 1u);
    output.clear();
    EXPECT_EQ(diagStatsStop(), PASSED);
    EXPECT_EQ(passed("diagDSW_counter_stop(diagDevice[dev].unit)"), 1u);
}

}  // namespace
