// The port loopback test, its settings and the raw receive and send commands over unit 0 of the
// chip model, called with the words and port type that the menus pass.
#include <gtest/gtest.h>

#include <initializer_list>
#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag/core/cli.h"
#include "diag/core/cmdRow.h"
#include "diag/core/runner.h"
#include "diag/ports/loopback.h"
#include "diag/ports/portMap.h"
#include "diag/core/menus.h"
#include "diag/ports/portMenus.h"
#include "diag/switch/lbEngine.h"
#include "host/board/board.h"
#include "host/board/ports.h"
#include "host/os/internal/host_kernel.h"
#include "test/diag/ports/command_words.h"
#include "test/diag/ports/port_fixture.h"
#include "test/diag/core/runner_console.h"
#include "test/diag/switch/lb_fixture.h"
#include "test/support/peers.h"
#include "test/support/text_match.h"

namespace {

using porttest::PortMapTest;

constexpr int kExt1 = 48, kExt2 = 50, kExt8 = 49, kSerdes1 = 37;

using porttest::Words;

// The steps that the output's result lines ended with the result word (pass, fail, skip, done),
// in order, without their indentation.
std::vector<std::string> stepsEnding(const std::string &out, const std::string &word) {
    static const qeltest::Pattern line("# *([^#\\n\\r]*?) +(pass|fail|skip|done|start|stop) *");
    std::vector<std::string> names;
    for (const qeltest::Groups &g : line.all(out))
        if (g[2] == word) names.push_back(g[1]);
    return names;
}

using ClearFaultsTest = PortMapTest;

TEST_F(ClearFaultsTest, TenGigPortReadsTheLatchedRegistersTwiceThenEveryRegister) {
    diagPortRec p = *getSysPort(1);
    p.flags |= DIAG_PF_XE;
    gVerb = 5;
    // The SerDes reads pass; the external PHY's dump skips (this record has none).
    EXPECT_EQ(diagPortClearFaults(&p), PASSED);
    const std::vector<std::string> expected = {
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x01, val)",
        "diagDSW_iphy_reg_get(p->dsw_unit, p->dsw_port, 0x08, val)",
        "diagDSW_iphy_regs(p->dsw_unit, p->dsw_port, name)",
        "diagDSW_phy_regs( p->dsw_unit, p->dsw_port, name)",
    };
    std::vector<std::string> tools;
    for (const std::string &step : stepsEnding(output, "start"))
        if (step.rfind("diagDSW_", 0) == 0) tools.push_back(step);
    EXPECT_EQ(tools, expected) << output;
    EXPECT_EQ(stepsEnding(output, "skip"), std::vector<std::string>{expected.back()}) << output;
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
        {diagPort_LB_pat, "lbpat 0x1234",
         "Loopback Test Pattern is User Defined [0x34 0x34 ...]\n"},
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
        {diagPort_LB_pat, "lbpat ?",
         "Usage : lbpat <random|ones|zeros|sequential|aa55|default|0x__>\n"},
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

// A "0x" pattern word that is not a 16-bit hexadecimal number changes nothing and asks for the
// usage, which the menu's row prints.
TEST_F(SettingsTest, BadPatternNumberIsRefused) {
    Words aa55("lbpat a");
    diagPort_LB_pat(aa55.argc(), aa55.argv());
    for (const char *line : {"lbpat 0xzz", "lbpat 0x", "lbpat 0x12g", "lbpat 0x12345"}) {
        output.clear();
        Words w(line);
        EXPECT_EQ(diagPort_LB_pat(w.argc(), w.argv()), DIAG_USAGE) << line;
        EXPECT_EQ(output, "") << line;
        EXPECT_EQ(LB_Pat, LB_PatAA55) << line;
    }
    output.clear();
    const diagCmdRow row = diagMenuRow(&diagGlobal_menu, "lbpat");
    Words w("lbpat 0x1q");
    EXPECT_EQ(diagCmdCall(&row, w.argc(), w.argv()), DONE);
    EXPECT_EQ(output, "Usage : lbpat <random|ones|zeros|sequential|aa55|default|0x__>\n");
    EXPECT_EQ(LB_Pat, LB_PatAA55);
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
        diagStop = 0;  // the key a test's command took
        LB_Count = LB_Len = 0;
        LB_Speed = -1;
        LB_Pat = LB_PatAA55;
        LB_Plen = 16;
        lbtest::LoopbackTest::TearDown();
    }
    // The ports' links scanned.
    static void scanned(std::initializer_list<int> ports) {
        for (int p : ports) ASSERT_EQ(dsw_linkscan_mode_set(0, p, DSW_LINKSCAN_MODE_SW), 0);
        ASSERT_EQ(dsw_linkscan_enable_set(0, 10000), 0);
    }
    // The two ports cabled to each other, scanned and with link.
    static void linked(int a, int b) {
        ASSERT_TRUE(board::setFarEnd(a, board::FarEnd::cable, b));
        scanned({a, b});
        for (int p : {a, b}) ASSERT_EQ(diag_port_link(0, p, 1), PASSED);
    }
    diagResult run(const char *line, int type, int test) {
        Words w(line);
        output.clear();
        return diagPortLBCmd(w.argc(), w.argv(), type, test);
    }
    // The steps that ended with the word, the STARTED lines left out.
    std::vector<std::string> ended(const std::string &word) const {
        return stepsEnding(output, word);
    }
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

TEST_F(PortLBTest, SettingsReplaceTheTypeLists) {
    LB_Count = 10;
    LB_Len = 1500;
    gVerb = 5;
    EXPECT_EQ(run("mac 1", DIAG_PORT_SRDS, DIAG_LB_TEST_MAC), PASSED) << output;
    EXPECT_EQ(count("pass", "MAC LB "), 1u);
    EXPECT_EQ(count("pass", "Sending 10 1500-Byte-Packets"), 1u);
    EXPECT_EQ(count("pass", "Receive 10 1500-Byte-Packets with    0 Failures"), 1u);
    EXPECT_EQ(count("pass", "Sending"), 1u);
    EXPECT_EQ(count("pass", "Next LB speed"), 0u);
    EXPECT_EQ(count("pass", "Cleanup LB"), 1u);
}

TEST_F(PortLBTest, EmptyBlockRunsOnlyTheCleanup) {
    gVerb = 5;
    EXPECT_EQ(run("phy 1", DIAG_PORT_SRDS, DIAG_LB_TEST_PHY), DONE) << output;
    EXPECT_EQ(ended("pass"), std::vector<std::string>{}) << output;
    EXPECT_EQ(ended("done"), (std::vector<std::string>{"Cleanup LB", "SerDes  1 (0/0/37)"}));
    EXPECT_EQ(ended("fail"), std::vector<std::string>{});
}

TEST_F(PortLBTest, UserKindRunsThePortSpeedWith256ByteFrames) {
    board::setFarEnd(kExt1, board::FarEnd::plug);
    gVerb = 5;
    EXPECT_EQ(diagLBTest(getDSWUnitPort(0, kExt1), nullptr, DIAG_LB_TEST_USER), PASSED) << output;
    EXPECT_EQ(count("pass", "User LB "), 1u);
    EXPECT_EQ(count("pass", "Sending 4  256-Byte-Packets"), 1u);
    EXPECT_EQ(count("pass", "Sending"), 1u);
}

TEST_F(PortLBTest, FailedInitialisationShowsItsErrorLinesAndTheNextPortRuns) {
    scanned({kExt1, kExt2});
    LB_Speed = 1000;
    gVerb = 2;  // the port lines shown, not their steps
    gVonF = 1;  // verbose on failure
    // External 1's PHY brings no link in its loopback.
    ASSERT_EQ(board::controlExecute("chip-fault phy-lb-nolink 48"), "phy-lb-nolink port 48");
    // The link wait of the port that never links is target time: 20 s of it at scale 1.
    qeltest::ScopedTimeScale fast(20);
    EXPECT_EQ(run("ext 1 2", DIAG_PORT_EXTN, DIAG_LB_TEST_EXT), FAILED) << output;
    const std::string one = port2info(getDSWUnitPort(0, kExt1), false, nullptr, 0);
    const std::string two = port2info(getDSWUnitPort(0, kExt2), false, nullptr, 0);
    const std::string title = "Ext LB " + one + " => " + one + " @ 1Gb";
    EXPECT_NE(output.find("--------\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Init " + title + "\n"), std::string::npos) << output;
    EXPECT_EQ(count("fail", title), 1u) << output;
    EXPECT_EQ(ended("fail").back(), one.substr(one.find_first_not_of(' ')));
    EXPECT_EQ(ended("pass"), std::vector<std::string>{two.substr(two.find_first_not_of(' '))});
}

TEST_F(PortLBTest, PairCommandForms) {
    linked(kExt1, kExt8);
    // 10 Mb/s is not a speed the board's ports advertise: no link over a cable at it.
    LB_Speed = 1000;
    gVerb = 5;
    EXPECT_EQ(run("pair 1 8", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), PASSED) << output;
    const std::string src = port2info(getDSWUnitPort(0, kExt1), false, nullptr, 0);
    const std::string dst = port2info(getDSWUnitPort(0, kExt8), false, nullptr, 1);
    EXPECT_EQ(count("pass", "Pair LB " + src + " => " + dst + " @ 1Gb"), 1u) << output;
    EXPECT_EQ(count("pass", "diagASSERT("), 2u);

    EXPECT_EQ(run("pair 1 99", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), FAILED);
    EXPECT_NE(output.find("Error : NO External port # 99\n"), std::string::npos) << output;
    EXPECT_EQ(ended("pass"), std::vector<std::string>{});

    EXPECT_EQ(run("pair c", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), DONE);
    EXPECT_EQ(output, "Default Port Pair External Loopback Connections :\n");
    // Every pair_port of this board is 0: no partner for a port alone or for all ports.
    EXPECT_EQ(run("pair 1", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), FAILED);
    EXPECT_EQ(output, "");
    EXPECT_EQ(run("pair a", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), DONE);
    EXPECT_EQ(output, "All Port Pair External Loopback Tests ...\n");
    EXPECT_EQ(run("pair", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), DONE);
    EXPECT_NE(output.find("All Port Pair External Loopback Tests ...\n"), std::string::npos);
    EXPECT_EQ(ended("pass"), std::vector<std::string>{});
}

TEST_F(PortLBTest, PartnerNamedByPairPortIsANumberWithinTheType) {
    linked(kExt1, kExt8);
    diagPortRec *src = getDSWUnitPort(0, kExt1);
    src->pair_port = getDSWUnitPort(0, kExt8)->num_port;
    LB_Speed = 1000;
    gVerb = 5;
    EXPECT_EQ(run("pair c", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), DONE);
    std::string line = port2info(src, false, nullptr, 0);
    line += std::string(" ==> ") + port2info(getDSWUnitPort(0, kExt8), false, nullptr, 1) + "\n";
    EXPECT_EQ(output, "Default Port Pair External Loopback Connections :\n" + line);
    EXPECT_EQ(run("pair 1", DIAG_PORT_EXTN, DIAG_LB_TEST_PAIR), PASSED) << output;
    EXPECT_EQ(count("pass", "Pair LB "), 1u);
}

TEST_F(PortLBTest, PairAcrossTwoUnitsFailsBeforeAnySetUp) {
    diagPortRec src = *getDSWUnitPort(0, kExt1);
    diagPortRec dst = *getDSWUnitPort(0, kExt8);
    dst.dsw_unit = 1;
    gVerb = 5;
    EXPECT_EQ(diagLBTest(&src, &dst, DIAG_LB_TEST_PAIR), FAILED);
    EXPECT_EQ(ended("pass"), std::vector<std::string>{"diagASSERT(dp)"});
    EXPECT_EQ(ended("fail"), std::vector<std::string>{"diagASSERT(sp->dsw_unit == dp->dsw_unit)"});
    EXPECT_TRUE(switchtest::steps().empty());  // the engine was not called
    EXPECT_EQ(diagLBTest(&src, nullptr, DIAG_LB_TEST_PAIR), FAILED);
}

// A frame that does not go out (its transmit chain never ends) is one failure of its length.
TEST_F(PortLBTest, LostFrameCountsOneFailure) {
    board::setFarEnd(kExt1, board::FarEnd::plug);
    LB_Speed = 1000;
    LB_Len = 64;
    gVerb = 5;
    ASSERT_EQ(board::controlExecute("chip-fault dma-hang 0 1"), "dma channel 0 hangs 1");
    EXPECT_EQ(run("mac 1", DIAG_PORT_EXTN, DIAG_LB_TEST_MAC), FAILED) << output;
    EXPECT_EQ(ended("fail"),
              (std::vector<std::string>{
                  "Sending 4   64-Byte-Packets", "Receive 4   64-Byte-Packets with    1 Failures",
                  port2info(getDSWUnitPort(0, kExt1), false, nullptr, 0) + 2}))
        << output;
    EXPECT_EQ(count("pass", "Cleanup LB"), 1u);
}

// The loopback tests and the receive and send commands with the console a test terminal whose
// keys the test types.
class Console : public consoletest::TermTest {
  public:
    void TestBody() override {}
    void on() { attach(runnertest::terminal(), "/lbTerm"); }
    void off() { detach("a read waited for a key nobody typed"); }
};

class PortLBConsoleTest : public PortLBTest {
  protected:
    void SetUp() override {
        PortLBTest::SetUp();
        runnertest::terminal().reset();
        console_.on();
    }
    void TearDown() override {
        console_.off();
        PortLBTest::TearDown();
    }
    static runnertest::Terminal &term() { return runnertest::terminal(); }
    diagResult command(diagCmdHandler handler, const char *line) {
        Words w(line);
        diagResult r = handler(w.argc(), w.argv());
        screen = term().output();
        return r;
    }
    std::vector<std::string> endedOnScreen(const std::string &word) const {
        return stepsEnding(screen, word);
    }
    size_t countOnScreen(const std::string &word, const std::string &prefix) const {
        size_t n = 0;
        for (const std::string &s : endedOnScreen(word)) n += s.rfind(prefix, 0) == 0;
        return n;
    }
    // How many times the terminal shows `text` so far.
    static size_t occurrences(const std::string &text) {
        const std::string out = term().output();
        size_t n = 0;
        for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; at += text.size()) ++n;
        return n;
    }
    // Waits on the host until the terminal shows `text` `times` times.
    static bool shown(const std::string &text, size_t times = 1) {
        for (int i = 0; i < 3000; ++i) {
            if (occurrences(text) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string screen;

  private:
    Console console_;
};

// A key waiting after the first length's check ends the length loop; the next speed still runs.
// Two keys end the length loop and the speed loop.
TEST_F(PortLBConsoleTest, OneKeyEndsOneLoopLevel) {
    board::setFarEnd(kExt1, board::FarEnd::plug);
    gVerb = 5;
    // The first cue is the check's STARTED line, the second its result line.
    term().typeAfter("Receive 4   64-Byte-Packets", "");
    term().typeAfter("Receive 4   64-Byte-Packets", "k");
    EXPECT_EQ(command(diagExtn_mac, "mac 1"), PASSED) << screen;
    EXPECT_EQ(countOnScreen("pass", "Sending 4   64-Byte-Packets"), 3u) << screen;
    EXPECT_EQ(countOnScreen("pass", "Sending 4 1024-Byte-Packets"), 2u);
    EXPECT_EQ(countOnScreen("pass", "Next LB speed"), 2u);
    EXPECT_EQ(diagStop, 'k');

    term().reset();
    diagStop = 0;
    term().typeAfter("Receive 4   64-Byte-Packets", "");
    term().typeAfter("Receive 4   64-Byte-Packets", "kk");
    EXPECT_EQ(command(diagExtn_mac, "mac 1"), PASSED) << screen;
    EXPECT_EQ(countOnScreen("pass", "Sending"), 1u) << screen;
    EXPECT_EQ(countOnScreen("pass", "Next LB speed"), 0u);
    EXPECT_EQ(countOnScreen("pass", "Cleanup LB"), 1u);
    EXPECT_EQ(diagLBkind, 0);
}

// Five frames from the far end of External 2 received and shown, until Ctrl-Z.
TEST_F(PortLBConsoleTest, ReceiveCountsTheFramesShown) {
    constexpr int kFrames = 5;
    board::setFarEnd(kExt2, board::FarEnd::peer);
    up(kExt2);
    // What enters External 2 goes to the CPU.
    ASSERT_EQ(diag_lb_filter(0, kExt2, LB_CPU_PORT, LB_FILT_ADD, LB_FILT_LO), 0);
    gVerb = 5;
    std::thread far([] {
        if (!shown("Enter <Ctrl-Z> To Stop Receive")) return;
        std::vector<uint8_t> bytes(60, 0x5a);
        for (int i = 0; i < 6; ++i) bytes[i] = 0xff;  // broadcast
        bytes[6] = 0x02;
        bytes[12] = 0x08;
        bytes[13] = 0x00;
        // Each frame is one receive step that passed, after the set-up steps' passes.
        const size_t before = occurrences("pass");
        for (int i = 0; i < kFrames; ++i) board::portReceive(kExt2, board::withFcs(bytes));
        shown("pass", before + kFrames);
        term().press("\x1a");
    });
    const diagResult r = command(diagExtn_recv, "recv 2");
    far.join();
    size_t shownFrames = 0;
    for (const switchtest::Step &st : switchtest::steps())
        shownFrames +=
            st.text == "diag_packet_show(unit, DIAG_PKT0, len, -1)" && st.result == PASSED;
    EXPECT_EQ(shownFrames, size_t(kFrames));
    const std::string two = port2info(getDSWUnitPort(0, kExt2), false, nullptr, 0);
    char totals[160];
    std::snprintf(totals, sizeof totals, "%22s Recv 0x%08x Packets 0x%08x Bytes\n", two.c_str(),
                  kFrames, kFrames * 68);  // 60 bytes, the FCS and the VLAN tag
    EXPECT_NE(screen.find(totals), std::string::npos) << screen;
    EXPECT_NE(r, SKIPPED);
    EXPECT_EQ(countOnScreen("pass", "diagDSW_port_forward("), 1u);
    (void)diag_lb_filter(0, kExt2, LB_NO_PORT, LB_FILT_DEL, LB_FILT_LO);
}

// 128-byte frames of the pattern 00..07 out of External 2 onto a capture; the totals are the
// frames that went out, also when some sends fail.
TEST_F(PortLBConsoleTest, SendCountsOnlyTheFramesThatLeft) {
    qeltest::TempDir dir("qel-port-send");
    const std::string pcap = dir.file("e2.pcap");
    std::string error;
    ASSERT_TRUE(board::setFarEndPath(kExt2, board::FarEnd::pcap, pcap, &error)) << error;
    up(kExt2);
    ASSERT_EQ(board::controlExecute("chip-fault dma-hang 0 2"), "dma channel 0 hangs 2");
    std::thread stop([] {
        if (!shown("Enter <Ctrl-Z> To Stop Transmit")) return;
        for (int i = 0; i < 3000 && board::framesOut(kExt2) < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        term().press("\x1a");
    });
    const diagResult r = command(diagExtn_send, "send 2");
    stop.join();
    EXPECT_EQ(r, FAILED);  // the two sends that did not go out
    const uint64_t out = board::framesOut(kExt2);
    ASSERT_TRUE(board::setFarEnd(kExt2, board::FarEnd::none));
    const std::string two = port2info(getDSWUnitPort(0, kExt2), false, nullptr, 0);
    char totals[160];
    std::snprintf(totals, sizeof totals, "%22s Sent 0x%08lx Packets 0x%08lx Bytes\n", two.c_str(),
                  static_cast<unsigned long>(out), static_cast<unsigned long>(out * 128));
    EXPECT_NE(screen.find(totals), std::string::npos) << screen;
    // The capture as tshark reads it: without tshark the test ends here as skipped.
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    const qeltest::CommandResult count =
        qeltest::runCommand("tshark -r " + pcap + " 2>/dev/null | wc -l");
    EXPECT_EQ(std::stoul(count.output), out);
    const qeltest::CommandResult raw =
        qeltest::runCommand("tshark -r " + pcap + " -x -c 1 2>/dev/null");
    EXPECT_NE(raw.output.find("02 03 04 05 06 07 00 01"), std::string::npos) << raw.output;
    const qeltest::CommandResult lengths =
        qeltest::runCommand("tshark -r " + pcap + " -T fields -e vlan.len 2>/dev/null | sort -u");
    EXPECT_EQ(lengths.output, "128\n");  // the length field: 128 bytes of data
}

// While looping, another key does not end the send; Ctrl-Z does, and the other key is kept for
// the runner.
TEST_F(PortLBConsoleTest, LoopingSendEndsOnlyOnCtrlZ) {
    board::setFarEnd(kExt2, board::FarEnd::peer);
    up(kExt2);
    gLoop = 1;
    std::thread keys([] {
        if (!shown("Enter <Ctrl-Z> To Stop Transmit")) return;
        term().press("x");
        while (term().pendingCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint64_t then = board::framesOut(kExt2);
        for (int i = 0; i < 3000 && board::framesOut(kExt2) < then + 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        term().press("\x1a");
    });
    EXPECT_EQ(command(diagExtn_send, "send 2"), PASSED);
    keys.join();
    gLoop = 0;
    EXPECT_EQ(diagStop, 'x');
    EXPECT_NE(screen.find(" Sent 0x"), std::string::npos) << screen;
}

TEST_F(PortLBConsoleTest, ReceiveAndSendNeedExactlyOnePort) {
    EXPECT_EQ(command(diagExtn_send, "send 1 2"), DONE);
    EXPECT_EQ(command(diagExtn_recv, "recv 1 2"), DONE);
    EXPECT_EQ(command(diagExtn_send, "send 99"), DONE);
    EXPECT_EQ(screen.find("Enter <Ctrl-Z>"), std::string::npos) << screen;
}

// The emission test: random frames to the board's data ports until a key.
class EmissionTest : public PortLBConsoleTest {
  protected:
    void TearDown() override {
        EMI_Seed = 42;
        PortLBConsoleTest::TearDown();
    }
    // The per-port totals lines: their frame and byte counts.
    struct Totals {
        size_t lines = 0;
        unsigned long frames = 0, bytes = 0;
    };
    Totals portTotals() const {
        static const qeltest::Pattern line(" 0x([0-9a-f]{8}) Pkts 0x([0-9a-f]{8}) Bytes");
        Totals t;
        for (const qeltest::Groups &g : line.all(screen)) {
            ++t.lines;
            t.frames += std::stoul(g[1], nullptr, 16);
            t.bytes += std::stoul(g[2], nullptr, 16);
        }
        return t;
    }
    static constexpr int kSerdes12 = 26;
    // "rand slow" from seed 42 with Serdes 12's far end a capture into `pcap`, ended by a key
    // after its third frame; the far end is let go after.
    void runSlowFromSeed(const std::string &pcap) {
        std::string error;
        ASSERT_TRUE(board::setFarEndPath(kSerdes12, board::FarEnd::pcap, pcap, &error)) << error;
        EMI_Seed = 42;
        std::thread key([] {
            if (shown(" bytes pattern 0x", 3)) term().press("x");
        });
        EXPECT_EQ(command(diagEMI_rand, "rand slow"), DONE);
        key.join();
        ASSERT_TRUE(board::setFarEnd(kSerdes12, board::FarEnd::none));
    }
    std::string totalLine(const Totals &t) const {
        char text[120];
        std::snprintf(text, sizeof text, "\n%22s 0x%08lx Packets 0x%08lx Bytes\n",
                      "Total for All Ports", t.frames, t.bytes);
        return text;
    }
};

TEST_F(EmissionTest, SlowModeShowsEachFrameFromTheSeed) {
    qeltest::TempDir dir("qel-emi");
    ASSERT_NO_FATAL_FAILURE(runSlowFromSeed(dir.file("s12.pcap")));
    const std::string s12 = port2info(getDSWUnitPort(0, kSerdes12), false, nullptr, 0);
    char first[160];
    std::snprintf(first, sizeof first, "%22s %4u bytes pattern 0x%04x         pass\n", s12.c_str(),
                  671u, 0x68d9u);
    const size_t at = screen.find(" bytes pattern 0x");
    ASSERT_NE(at, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(screen.rfind('\n', at) + 1, std::strlen(first)), first) << screen;
    const Totals t = portTotals();
    EXPECT_EQ(t.lines, 30u);
    EXPECT_NE(screen.find(totalLine(t)), std::string::npos) << screen;
    // The links forced up for the test are back to what their far ends give: none.
    for (int port : {kSerdes1, kExt1}) {
        int link = -1;
        EXPECT_EQ(dsw_port_link_status_get(0, port, &link), 0);
        EXPECT_EQ(link, 0) << port;
    }
    EXPECT_NE(EMI_Seed, 42);  // the next run goes on from here
}

// The first frame of the seed's run as it left Serdes 12: its length and pattern, read by tshark.
TEST_F(EmissionTest, SlowModeFirstFrameOnTheWireAsTsharkReadsIt) {
    if (!qeltest::haveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
    qeltest::TempDir dir("qel-emi");
    const std::string pcap = dir.file("s12.pcap");
    ASSERT_NO_FATAL_FAILURE(runSlowFromSeed(pcap));
    const qeltest::CommandResult len =
        qeltest::runCommand("tshark -r " + pcap + " -c 1 -T fields -e vlan.len 2>/dev/null");
    EXPECT_EQ(len.output, "671\n");
    const qeltest::CommandResult raw =
        qeltest::runCommand("tshark -r " + pcap + " -x -c 1 2>/dev/null");
    EXPECT_NE(raw.output.find("68 d9 68 d9 68 d9"), std::string::npos) << raw.output;
}

TEST_F(EmissionTest, FastModePrintsARateLinePerPortAndTheirSum) {
    // The run's timer starts after two seconds of target time and the keys typed until then are
    // dropped: the keys come from one and a half seconds of target time after the first frame
    // left Serdes 12 (the sends start with the timer) until the test has ended, so that the rate
    // has at least one second however late a loaded host runs this thread. The run's waits of
    // target time at a twentieth.
    qeltest::ScopedTimeScale fast(20);
    ASSERT_TRUE(board::setFarEnd(kSerdes12, board::FarEnd::peer));
    const uint64_t before = board::framesOut(kSerdes12);
    std::atomic<bool> ended{false};
    std::thread key([&ended, before] {
        // Without a frame within a minute the keys end the run all the same (the checks fail).
        auto waitTarget = [&ended](uint64_t nanos, const std::function<bool()> &done) {
            const uint64_t from = host::targetNanos();
            while (!ended && !done() && host::targetNanos() - from < nanos)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        waitTarget(60'000'000'000ull, [before] { return board::framesOut(kSerdes12) != before; });
        waitTarget(1'500'000'000ull, [] { return false; });
        while (!ended) {
            term().press("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    EXPECT_EQ(command(diagEMI_rand, "rand"), DONE);
    ended = true;
    key.join();
    ASSERT_TRUE(board::setFarEnd(kSerdes12, board::FarEnd::none));
    const Totals t = portTotals();
    EXPECT_EQ(t.lines, 30u) << screen;
    EXPECT_GT(t.frames, 0u);
    EXPECT_NE(screen.find(totalLine(t)), std::string::npos) << screen;
    EXPECT_NE(screen.find(" secs @ "), std::string::npos) << screen;
    EXPECT_EQ(screen.find(" bytes pattern 0x"), std::string::npos);
}

// With no data port listed nothing is sent: zero totals.
TEST_F(EmissionTest, NoDataPortSendsNothing) {
    for (diagPortRec *p = thePortMap; p->type != DIAG_PORT_NONE; ++p) p->flags &= ~DIAG_PF_DATA;
    EXPECT_EQ(command(diagEMI_rand, "rand slow"), DONE);
    EXPECT_EQ(portTotals().lines, 0u);
    EXPECT_NE(screen.find(totalLine(Totals{})), std::string::npos) << screen;
}

}  // namespace
