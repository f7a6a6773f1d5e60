// The port loopback test, its settings and the raw receive and send commands over unit 0 of the
// chip model, called with the words and port type that the menus pass.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diag/core/cli.h"
#include "diag/core/runner.h"
#include "diag/ports/loopback.h"
#include "diag/ports/portMap.h"
#include "diag/core/menus.h"
#include "diag/switch/lbEngine.h"
#include "host/board/ports.h"
#include "test/diag/ports/port_fixture.h"
#include "test/diag/switch/lb_fixture.h"

namespace {

using porttest::PortMapTest;

constexpr int kExt1 = 48, kExt8 = 49;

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

// The steps that the output's result lines ended with the result word (pass, fail, skip, done),
// in order, without their indentation.
std::vector<std::string> stepsEnding(const std::string &out, const std::string &word) {
    static const std::regex line("# *([^#\\n\\r]*?) +(pass|fail|skip|done|start|stop) *");
    std::vector<std::string> names;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        if ((*it)[2] == word) names.push_back((*it)[1]);
    return names;
}

using ClearFaultsTest = PortMapTest;

TEST_F(ClearFaultsTest, TenGigPortReadsTheLatchedRegistersTwiceThenEveryRegister) {
    diagPortRec p = *getSysPort(1);
    p.flags |= DIAG_PF_XE;
    gVerb = 5;
    // The register tools are not built yet: every read answers SKIPPED.
    EXPECT_EQ(diagPortClearFaults(&p), SKIPPED);
    const std::vector<std::string> expected = {
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
        "diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name)",
        "diagDSW_phy_regs( p->dsw_unit, p->dsw_port, name)",
    };
    EXPECT_EQ(stepsEnding(output, "skip"), expected) << output;
}

TEST_F(ClearFaultsTest, OtherPortsAndNoPortOnlyWait) {
    gVerb = 5;
    EXPECT_EQ(diagPortClearFaults(nullptr), DONE);
    EXPECT_EQ(diagPortClearFaults(getSysPort(1)), DONE);
    EXPECT_EQ(output, "");
}

// The settings commands of the Global Commands menu: each line with what it prints.
class SettingsTest : public PortMapTest {
  protected:
    void TearDown() override {
        Words reset("lbreset");
        diagPort_LB_reset(reset.argc(), reset.argv());
        PortMapTest::TearDown();
    }
};

TEST_F(SettingsTest, EachWordSetsAndPrints) {
    using Handler = diagResult (*)(int, char **);
    struct Case {
        Handler handler;
        const char *line;
        const char *printed;
    } cases[] = {
        {diagPort_LB_pat, "lbpat 0x1234", "Loopback Test Pattern is User Defined [0x34 0x34 ...]\n"},
        {diagPort_LB_pat, "lbpat r", "Loopback Test Pattern is Random\n"},
        {diagPort_LB_pat, "lbpat s", "Loopback Test Pattern is Sequential\n"},
        {diagPort_LB_pat, "lbpat 1", "Loopback Test Pattern is Ones\n"},
        {diagPort_LB_pat, "lbpat Z", "Loopback Test Pattern is Zeros\n"},
        {diagPort_LB_pat, "lbpat what", "Loopback Test Pattern is Zeros\n"},
        {diagPort_LB_pat, "lbpat aa55", "Loopback Test Pattern is 0xaa 0x55 ...\n"},
        {diagPort_LB_len, "lblen 0", "Loopback Packet Length is 64\n"},
        {diagPort_LB_len, "lblen 10000", "Loopback Packet Length is 9000\n"},
        {diagPort_LB_len, "lblen 1500", "Loopback Packet Length is 1500\n"},
        {diagPort_LB_len, "lblen", "Loopback Packet Length is 1500\n"},
        {diagPort_LB_len, "lblen d", "Loopback Packet Length is Default\n"},
        {diagPort_LB_count, "lbcount 10", "Loopback Packet Count is 10\n"},
        {diagPort_LB_count, "lbcount -5", "Loopback Packet Count is Default\n"},
        {diagPort_LB_speed, "lbspeed 10000", "Loopback Speed is 10Gb\n"},
        {diagPort_LB_speed, "lbspeed 100a", "Loopback Speed is ?100Mb\n"},
        {diagPort_LB_speed, "lbspeed c", "Loopback Speed is NONE\n"},
        {diagPort_LB_speed, "lbspeed fast", "Loopback Speed is NONE\n"},
        {diagPort_LB_speed, "lbspeed 1000", "Loopback Speed is 1Gb\n"},
        {diagPort_LB_reset, "lbreset", "Loopback Count, Speed, Length, Pattern have been Reset.\n"},
        {diagPort_LB_speed, "lbspeed", "Loopback Speed is Default\n"},
        {diagPort_LB_pat, "lbpat ?", "Usage : lbpat <random|ones|zeros|sequential|aa55|default|0x__>\n"},
    };
    for (const Case &c : cases) {
        output.clear();
        Words w(c.line);
        EXPECT_EQ(c.handler(w.argc(), w.argv()), DONE) << c.line;
        EXPECT_EQ(output, c.printed) << c.line;
    }
    EXPECT_EQ(LB_Pat, LB_PatAA55);
    EXPECT_EQ(LB_Plen, 16);
}

TEST_F(SettingsTest, PatternStores) {
    Words w("lbpat 0x1234");
    diagPort_LB_pat(w.argc(), w.argv());
    EXPECT_EQ(std::vector<int>(LB_PatUser, LB_PatUser + 16), std::vector<int>(16, 0x34));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(LB_PatSeq[i], i);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(LB_PatAA55[i], i % 2 ? 0x55 : 0xaa);
        EXPECT_EQ(LB_PatOnes[i], 0xff);
        EXPECT_EQ(LB_PatZeros[i], 0);
    }
}

// The loopback tests of the port menus over the chip model.
class PortLBTest : public lbtest::LoopbackTest {
  protected:
    void TearDown() override {
        LB_Count = LB_Len = 0;
        LB_Speed = -1;
        LB_Pat = LB_PatAA55;
        LB_Plen = 16;
        lbtest::LoopbackTest::TearDown();
    }
    diagResult run(const char *line, int type, int test) {
        Words w(line);
        output.clear();
        return diagPortLBCmd(w.argc(), w.argv(), type, test);
    }
    // The steps that ended with the word, the STARTED lines left out.
    std::vector<std::string> ended(const std::string &word) const { return stepsEnding(output, word); }
    size_t count(const std::string &word, const std::string &prefix) const {
        size_t n = 0;
        for (const std::string &s : ended(word)) n += s.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(PortLBTest, ExternalMacOverThreeSpeeds) {
    board::setFarEnd(kExt1, board::FarEnd::plug);
    gVerb = 5;
    EXPECT_EQ(run("mac 1", DIAG_PORT_EXTN, DIAG_LB_TEST_MAC), PASSED) << output;
    const std::string port = port2info(getDSWUnitPort(0, kExt1), false, nullptr, 0);
    const std::vector<std::string> inits = {
        "MAC LB " + port + " => " + port + " @ 10Mb",  // the port as port2info writes it
        "MAC LB " + port + " => " + port + " @ 100Mb",
        "MAC LB " + port + " => " + port + " @ 1Gb",
    };
    std::vector<std::string> passedInits;
    for (const std::string &s : ended("pass"))
        if (s.rfind("MAC LB ", 0) == 0) passedInits.push_back(s);
    EXPECT_EQ(passedInits, inits) << output;
    EXPECT_EQ(count("done", "diagPortClearFaults(sp)"), 6u);
    EXPECT_EQ(count("pass", "Sending 4   64-Byte-Packets"), 3u);
    EXPECT_EQ(count("pass", "Sending 4 1024-Byte-Packets"), 3u);
    EXPECT_EQ(count("pass", "Receive 4   64-Byte-Packets with    0 Failures"), 3u);
    EXPECT_EQ(count("pass", "Receive 4 1024-Byte-Packets with    0 Failures"), 3u);
    EXPECT_EQ(count("pass", "Next LB speed"), 2u);
    EXPECT_EQ(count("pass", "Cleanup LB"), 1u);
    EXPECT_EQ(count("pass", port.substr(port.find_first_not_of(' '))), 1u);
    EXPECT_EQ(diagLBkind, 0);
}

}  // namespace
