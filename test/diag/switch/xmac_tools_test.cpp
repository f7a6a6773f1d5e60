// The 10G MAC register tools: on the synthetic 10G test chip, whose model holds the registers
// (read, shown, written with the upper word kept), and on the DIR56218, which lacks them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diag/switch/regTools.h"
#include "host/board/board.h"
#include "host/os/internal/host_kernel.h"
#include "test/diag/switch/switch_fixture.h"
#include "test/diag/switch/testchip_diag.h"

namespace {

using switchtest::Step;
using switchtest::steps;

constexpr int kXe = xporttest::kXe;

class XmacTools : public switchtest::TestChipDiag {
  protected:
    // A failed ASSERT_TRUE returns from this helper only; the calling test is marked failed but
    // runs on.
    static void put(const char *name, uint64_t v) {
        ASSERT_TRUE(chip::switchChip().xport().setValue(name, kXe, v)) << name;
    }
    // The exact line a get prints: padded label, unit 0 and port each two wide, the low word in
    // hex, then diag_bits32_str of the same word in brackets.
    static std::string line(const char *label, uint32_t v) {
        char out[128];
        std::snprintf(out, sizeof out, "%s(%2d/%2d) = 0x%08x [%s]\n", label, 0, kXe, unsigned(v),
                      diag_bits32_str(v));
        return out;
    }
};

// One register of the tools, with the letter that selects it and the step text its read reports.
// Labels are padded to 14 characters so that the printed columns line up.
struct Row {
    char letter;
    const char *reg;    // the model's name
    const char *label;  // the line's, padded
    const char *step;
};
// The order matters: the '*' get is compared with these rows joined from top to bottom. The
// letters mix upper and lower case, so both forms get used.
const Row kRows[] = {
    {'c', "MAC_CTRL", "MAC_CTRL      ", "READ_MAC_CTRLr(unit, port, &ctrl)"},
    {'X', "MAC_XGXS_CTRL", "MAC_XGXS_CTRL ", "READ_MAC_XGXS_CTRLr(unit, port, &ctrl)"},
    {'s', "MAC_XGXS_STAT", "MAC_XGXS_STAT ", "READ_MAC_XGXS_STATr(unit, port, &ctrl)"},
    {'T', "MAC_TXCTRL", "MAC_TXCTRL    ", "READ_MAC_TXCTRLr(unit, port, &ctrl)"},
    {'r', "MAC_RXCTRL", "MAC_RXCTRL    ", "READ_MAC_RXCTRLr(unit, port, &ctrl)"},
    {'L', "MAC_RXLSSCTRL", "MAC_RXLSSCTRL ", "READ_MAC_RXLSSCTRLr(unit, port, &ctrl)"},
    {'f', "XPORT_CONFIG", "XPORT_CONFIG  ", "READ_XPORT_CONFIGr(unit, port, &config)"},
};

TEST_F(XmacTools, GetShowsOneRegisterByLetterOrAllSeven) {
    // Distinct values (the status register's bits follow the PLL and the link: read back).
    uint64_t n = 0;
    // Each value differs in its second byte, so a letter wired to the wrong register shows up: the
    // first row gets 0xA5A5000000000101, the next 0xA5A5000000000201. The set upper word checks
    // that only the low word is printed.
    for (const Row &r : kRows) {
        if (std::string(r.reg) != "MAC_XGXS_STAT" && std::string(r.reg) != "XPORT_CONFIG")
            put(r.reg, 0xA5A5000000000000ull | ++n << 8 | 1);
    }
    put("XPORT_CONFIG", 1);
    std::string all;
    std::vector<Step> allSteps;
    // Each pass checks one letter alone and also builds the text and steps expected from '*'
    // below, so the single and the combined form are held to the same output.
    for (const Row &r : kRows) {
        const uint32_t v = uint32_t(reg(r.reg, kXe));
        all += line(r.label, v);
        allSteps.push_back({r.step, PASSED});
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_xmac_reg_get(0, kXe, r.letter), PASSED) << r.letter;
        EXPECT_EQ(switchtest::plain(), line(r.label, v)) << r.letter;
        EXPECT_EQ(steps(), (std::vector<Step>{{r.step, PASSED}})) << r.letter;
    }
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_xmac_reg_get(0, kXe, '*'), PASSED);
    EXPECT_EQ(switchtest::plain(), all);
    EXPECT_EQ(steps(), allSteps);
    switchtest::clearRecords();
    // An unknown letter is refused before a read is tried, hence the message without a step.
    EXPECT_EQ(diagDSW_xmac_reg_get(0, kXe, 'q'), FAILED);
    EXPECT_EQ(switchtest::plain(), "    Unknown MAC Register\n");
    EXPECT_TRUE(steps().empty());
}

TEST_F(XmacTools, AllGoesOnAfterAFailedReadWhichShowsNoLine) {
    // The fault refuses one S-channel operation, here the read of MAC_CTRL, the first in the order
    // of '*'. The other six reads succeed, yet the overall result stays FAILED.
    board::controlExecute("chip-fault schan-nack 1");
    EXPECT_EQ(diagDSW_xmac_reg_get(0, kXe, '*'), FAILED);
    ASSERT_EQ(steps().size(), 7u);
    EXPECT_EQ(steps()[0].result, FAILED);
    for (size_t i = 1; i < 7; ++i) EXPECT_EQ(steps()[i].result, PASSED) << i;
    const std::string out = switchtest::plain();
    EXPECT_EQ(out.find("MAC_CTRL "), std::string::npos) << out;
    // rfind from position 0 is a starts-with check: the text must open with the second register's
    // line.
    EXPECT_EQ(out.rfind("MAC_XGXS_CTRL (", 0), 0u) << out;
}

TEST_F(XmacTools, SetKeepsTheUpperWordOrWritesTheConfigWord) {
    // The upper word 6 is not part of the 32-bit value passed to the set, so it has to come from a
    // read first: 0x00000006_12345678 becomes 0x00000006_CAFE0001, with a read step and a write
    // step.
    put("MAC_TXCTRL", 0x0000000612345678ull);
    EXPECT_EQ(diagDSW_xmac_reg_set(0, kXe, 't', 0xCAFE0001u), PASSED);
    EXPECT_EQ(reg("MAC_TXCTRL", kXe), 0x00000006CAFE0001ull);
    EXPECT_EQ(steps(), (std::vector<Step>{{"READ_MAC_TXCTRLr(unit, port, &ctrl)", PASSED},
                                          {"WRITE_MAC_TXCTRLr(unit, port, u64)", PASSED}}));
    switchtest::clearRecords();
    // XPORT_CONFIG is written whole from the value, so there is no read to keep an upper word and
    // just one step is recorded.
    EXPECT_EQ(diagDSW_xmac_reg_set(0, kXe, 'F', 1), PASSED);
    EXPECT_EQ(reg("XPORT_CONFIG", kXe), 1u);
    EXPECT_EQ(steps(), (std::vector<Step>{{"WRITE_XPORT_CONFIGr(unit, port, val)", PASSED}}));
    // The status register and '*' cannot be written.
    for (char c : {'S', '*', 'q'}) {
        switchtest::clearRecords();
        EXPECT_EQ(diagDSW_xmac_reg_set(0, kXe, c, 0), FAILED) << c;
        EXPECT_EQ(switchtest::plain(), "Must be ctrl|xgxs|stat|txctrl|rxctrl|lss|config\n") << c;
        EXPECT_TRUE(steps().empty()) << c;
    }
}

TEST_F(XmacTools, SetAfterAFailedReadWritesNothing) {
    // Both words are non-zero, so a write of 0 to the low word, or one built from a failed read,
    // would change the value checked at the end.
    put("MAC_RXLSSCTRL", 0x0000000100000003ull);
    board::controlExecute("chip-fault schan-nack 1");
    EXPECT_EQ(diagDSW_xmac_reg_set(0, kXe, 'l', 0), FAILED);
    EXPECT_EQ(steps(), (std::vector<Step>{{"READ_MAC_RXLSSCTRLr(unit, port, &ctrl)", FAILED}}));
    EXPECT_EQ(reg("MAC_RXLSSCTRL", kXe), 0x0000000100000003ull);
}

TEST_F(XmacTools, ClearingLocalFaultsPulsesTheLowBits) {
    put("MAC_RXLSSCTRL", 0x0000000700000000ull);
    // The register ends as it began, so its final value alone cannot show that a pulse took place.
    // The time on the target clock does: at least 100 ms (100000000 ns) must pass during the call.
    const uint64_t t0 = host::targetNanos();
    EXPECT_EQ(diagDSW_xmac_clear_local_faults(0, kXe), 0);
    EXPECT_GE(host::targetNanos() - t0, 100000000ull);
    EXPECT_EQ(reg("MAC_RXLSSCTRL", kXe), 0x0000000700000000ull);
    // This tool reports through its return code and records no steps, unlike the get and the set.
    EXPECT_TRUE(steps().empty());
    // A refused read: nothing written, its code returned.
    put("MAC_RXLSSCTRL", 0x0000000700000001ull);
    board::controlExecute("chip-fault schan-nack 1");
    EXPECT_LT(diagDSW_xmac_clear_local_faults(0, kXe), 0);
    EXPECT_EQ(reg("MAC_RXLSSCTRL", kXe), 0x0000000700000001ull);
}

// The DIR56218's description has no 10G MAC registers: refused without a chip access.
class XmacOnDir56218 : public switchtest::SwitchDiagTest {};

TEST_F(XmacOnDir56218, ReadStepsFailWithoutAnAccess) {
    // The count of S-channel operations is taken before the first call and compared after the
    // last, so it covers all four calls.
    const uint32_t before = SOC_CONTROL(0)->stats.schan_op_count;
    EXPECT_EQ(diagDSW_xmac_reg_get(0, 48, 'x'), FAILED);
    EXPECT_EQ(steps(), (std::vector<Step>{{"READ_MAC_XGXS_CTRLr(unit, port, &ctrl)", FAILED}}));
    EXPECT_EQ(switchtest::plain(), "");
    switchtest::clearRecords();
    EXPECT_EQ(diagDSW_xmac_reg_set(0, 48, 'C', 1), FAILED);
    EXPECT_EQ(steps(), (std::vector<Step>{{"READ_MAC_CTRLr(unit, port, &ctrl)", FAILED}}));
    switchtest::clearRecords();
    // The config word is set without a prior read, so here the write itself is the step that
    // fails, whereas 'C' above stops at its read.
    EXPECT_EQ(diagDSW_xmac_reg_set(0, 48, 'f', 1), FAILED);
    EXPECT_EQ(steps(), (std::vector<Step>{{"WRITE_XPORT_CONFIGr(unit, port, val)", FAILED}}));
    EXPECT_EQ(diagDSW_xmac_clear_local_faults(0, 48), -4);
    EXPECT_EQ(SOC_CONTROL(0)->stats.schan_op_count, before);
}

}  // namespace
