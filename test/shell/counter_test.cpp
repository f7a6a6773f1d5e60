// The counter commands on unit 0: the show-counter store and its lines after frames into a
// port, CounTeR steering the collector, CustomSTAT's triggers counting a dropped frame, H2VADUR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "sal/core/time.h"
#include "shell/packet/counter.h"
#include "shell/parse.h"
#include "shell/util.h"
#include "soc/counter/counter.h"
#include "soc/reg.h"
#include "test/shell/rx_unit.h"
#include "test/support/capture.h"
#include "test/support/text_match.h"

namespace {

// The text with tabs expanded at stops of 8.
std::string untabify(const std::string &s) {
    std::string out;
    int col = 0;
    for (char c : s) {
        if (c == '\t') {
            do out += ' ';
            while (++col % 8);
        } else {
            out += c;
            col = c == '\n' ? 0 : col + 1;
        }
    }
    return out;
}

// The lines without their rate column. The rate comes from the collector's last interval, so it
// is there or not by how much target time has passed: two shows compare without it.
std::string withoutRates(const std::string &s) {
    std::istringstream in(s);
    std::string line, out;
    while (std::getline(in, line)) {
        const size_t slash = line.rfind("/s");
        if (slash != std::string::npos && slash + 2 == line.size()) {
            const size_t digits = line.find_last_not_of("0123456789,", slash - 1);
            line.erase(line.find_last_not_of(" \t", digits) + 1);
        }
        out += line + "\n";
    }
    return out;
}

class Counters : public shelltest::RxUnit {
  protected:
    void SetUp() override {
        shelltest::RxUnit::SetUp();
        port_ = SOC_INFO(0).ge.port[5];
        pbmp_ = {};
        pbmp_.pbits[port_ / 32] = 1u << (port_ % 32);
    }
    void TearDown() override {
        run("counter off");
        shelltest::RxUnit::TearDown();
    }
    int run(const std::string &line, std::string *out = nullptr) {
        args_t a{};
        diag_parse_args(line.c_str(), nullptr, &a);
        a.arg_command = args_next(&a);
        std::string cmd = a.arg_command;
        qeltest::CaptureStdout cap;
        int rv = cmd == "counter" ? cmd_esw_counter(0, &a)
                 : cmd == "cstat" ? cmd_esw_custom_stat(0, &a)
                                  : if_h2vadur(0, &a);
        if (out != nullptr) *out = cap.text();
        return rv;
    }
    std::string show(int flags = 0x9) {
        qeltest::CaptureStdout cap;
        do_show_counters(0, -1, pbmp_, flags);
        return cap.text();
    }
    int port_ = 0;
    pbmp_t pbmp_{};
};

TEST_F(Counters, ShowsWhatMovedSinceSync) {
    NEED_SCAPY();
    ASSERT_EQ(run("counter interval=100000 portbitmap=all"), CMD_OK);
    ASSERT_EQ(run("counter sync"), CMD_OK);
    constexpr int kFrames = 3;
    for (int i = 0; i < kFrames; i++) rxtest::send(rxtest::frame("untagged"), port_);
    ASSERT_EQ(soc_counter_sync(0), 0);
    std::string text = show();
    const std::string name = SOC_PORT_NAME(0, port_);
    ASSERT_NE(text, "");
    std::istringstream in(untabify(text));
    std::string line;
    bool packets = false;
    const qeltest::Pattern layout("^(\\S+) *:( *)([0-9,]+)( *)\\+([0-9,]+)(.*)$");
    while (std::getline(in, line)) {
        qeltest::Groups m;
        ASSERT_TRUE(layout.match(line, &m)) << line;
        std::string label = m[1];
        // "%-16s:%22s%20s": the value right-aligned in 22 columns, the change in 20.
        EXPECT_EQ(line.find(':'), label.size() < 16 ? 16u : label.size()) << line;
        EXPECT_EQ(m[2].size() + m[3].size(), 22u) << line;
        EXPECT_EQ(m[4].size() + m[5].size() + 1, 20u) << line;
        std::string reg = label.substr(0, label.find_first_of("(."));
        EXPECT_LE(reg.size(), 10u) << line;
        EXPECT_EQ(label.substr(label.size() - name.size()), name) << line;
        if (reg.size() == 10) {
            EXPECT_EQ(label.find('('), std::string::npos) << line;
        }
        if (reg == "GRPKT" || reg == "GRUC") {
            EXPECT_EQ(m[5], std::to_string(kFrames)) << line;
            packets = true;
        }
    }
    EXPECT_TRUE(packets) << text;
    EXPECT_EQ(show(), "");  // nothing moved since

    // The store reset to 0 for every element: every non-zero counter reads as changed again.
    counter_val_set_by_port(0, pbmp_, 0);
    EXPECT_EQ(withoutRates(show()), withoutRates(text));
}

// A register name of 11 or more characters is cut to 10 and loses its index; a shorter one keeps
// both. (No counter of the DIR56218 has such a name: these are other registers, which read as 0
// unchanged.)
TEST_F(Counters, LongNamesAreCutWithoutTheirIndex) {
    const std::string port = SOC_PORT_NAME(0, port_);
    const struct {
        const char *reg;
        int index;
        std::string label;
    } cases[] = {
        {"XQEMPTY", 0, "XQEMPTY." + port},
        {"MISCCONFIG", 0, "MISCCONFIG." + port},  // 10 characters: kept
        {"EGRMETERINGCONFIG", 0, "EGRMETERIN." + port},
        {"COSLCCOUNT", 3, "COSLCCOUNT(3)." + port},  // 10 characters: kept, index too
        {"COSPKTCOUNT", 3, "COSPKTCOUN." + port},    // 11: cut, no index
    };
    for (const auto &c : cases) {
        soc_reg_t reg = -1;
        for (soc_reg_t r = 0; r < NUM_SOC_REG && reg < 0; r++)
            if (soc_reg_name[r] != nullptr && std::string(soc_reg_name[r]) == c.reg) reg = r;
        ASSERT_GE(reg, 0) << c.reg;
        std::string text;
        {
            qeltest::CaptureStdout cap;
            do_show_counter(0, port_, reg, c.index, SHOW_CTR_SAME | SHOW_CTR_Z);
            text = untabify(cap.text());
        }
        EXPECT_EQ(text, c.label + std::string(16 - std::min<size_t>(16, c.label.size()), ' ') +
                            ":" + std::string(21, ' ') + "0" + std::string(18, ' ') + "+0\n")
            << c.reg;
    }
}

TEST_F(Counters, CollectorStopsAndStarts) {
    ASSERT_EQ(run("counter interval=100000 portbitmap=all"), CMD_OK);
    EXPECT_NE(taskNameToId("dswCNTR.0"), ERROR);
    std::string out;
    ASSERT_EQ(run("counter off ignored words", &out), CMD_OK);
    EXPECT_EQ(SOC_CONTROL(0)->counter_interval, 0);
    for (int i = 0; i < 400 && taskNameToId("dswCNTR.0") != ERROR; i++) sal_usleep(5000);
    EXPECT_EQ(taskNameToId("dswCNTR.0"), ERROR);
    EXPECT_NE(show(0xF).find("NOTE: counter collection is not running\n"), std::string::npos);
    ASSERT_EQ(run("counter interval=1000000 dma=yes", &out), CMD_OK) << out;
    EXPECT_EQ(SOC_CONTROL(0)->counter_interval, 1000000);
    EXPECT_NE(SOC_CONTROL(0)->counter_flags & 0x1, 0u);
    EXPECT_NE(taskNameToId("dswCNTR.0"), ERROR);
    ASSERT_EQ(run("counter", &out), CMD_OK);
    EXPECT_EQ(out.rfind("Current settings:\n", 0), 0u) << out;
    EXPECT_EQ(run("counter bogus=1", &out), CMD_FAIL);
    EXPECT_EQ(out, "counter: Error: Unknown option: bogus=1\n");
}

TEST_F(Counters, CustomTriggersCountADroppedFrame) {
    NEED_SCAPY();
    std::string out;
    ASSERT_EQ(run("counter interval=100000 portbitmap=all"), CMD_OK);
    ASSERT_EQ(run("cstat set ge0 rx 3 +RDISC RUC -RPORTD", &out), CMD_OK) << out;
    ASSERT_EQ(run("cstat get ge0 rx 3", &out), CMD_OK);
    EXPECT_NE(out.find("snmpDswCustomReceive3-\n\t\tRDISC RUC "), std::string::npos) << out;
    EXPECT_EQ(out.find("RPORTD"), std::string::npos) << out;
    // A unicast frame dropped at ingress (VLAN 9 does not exist) counts once.
    std::vector<uint8_t> f = rxtest::frame("prio5");
    f[14] = 0x00;
    f[15] = 0x09;
    int ge0 = SOC_INFO(0).ge.port[0];
    rxtest::send(f, ge0);
    ASSERT_EQ(soc_counter_sync(0), 0);
    ASSERT_EQ(run("cstat ge0", &out), CMD_OK);
    EXPECT_NE(out.find("\n|      | 3   |                  1| RDISC RUC "), std::string::npos)
        << out;
    ASSERT_EQ(run("cstat raw ge0 rx 3", &out), CMD_OK);
    char raw[64];
    std::snprintf(raw, sizeof raw, "    %18u\tsnmpDswCustomReceive3 (stat 83)\n", 1u);
    EXPECT_NE(out.find(raw), std::string::npos) << out;
    EXPECT_EQ(run("cstat ge0 rx 9", &out), CMD_FAIL);
    EXPECT_EQ(out, "Invalid counter\n");
    EXPECT_EQ(run("cstat ge0 tx 15", &out), CMD_FAIL);
    EXPECT_EQ(out, "Invalid counter\n");
    EXPECT_EQ(run("cstat set ge0 rx 3", &out), CMD_FAIL);
    EXPECT_EQ(out, "Error: No input triggers\n");
    run("cstat set ge0 rx 3 -RDISC -RUC");
}

TEST_F(Counters, H2vadurFillsTheFirstWord) {
    // The dump prints through the chip driver's print vector: the test's message record, or the
    // console when another suite installed none.
    soctest::clearMessages();
    std::string out;
    ASSERT_EQ(run("h2vadur 0x12345678", &out), CMD_OK);
    for (const soctest::Message &m : soctest::messages()) out += m.text;
    EXPECT_EQ(out.rfind("0x12345678 <START=0x12 ", 0), 0u) << "[" << out << "]";
    EXPECT_NE(out.find("\n0x00000000 <SRC_MOD=0 OPCODE=0 PFM=0 SRC_PORT=0\n"), std::string::npos)
        << out;
}

}  // namespace
