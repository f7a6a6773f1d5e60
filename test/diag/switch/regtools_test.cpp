// The diagnostic layer's register tools over the chip model: S-channel and CMIC access, clause-22
// and clause-45 reads, the SerDes and XGXS block access with its MDIO order (mdio log), the value
// texts and the port predicates.
#include <gtest/gtest.h>

#include "diag/switch/regTools.h"
#include "host/chip/board_phys.h"
#include "soc/chip_ids.h"
#include "soc/phy/phy.h"
#include "test/diag/switch/switch_fixture.h"

namespace {

using switchtest::Step;

class RegToolsTest : public switchtest::SwitchDiagTest {};

TEST_F(RegToolsTest, ValueTexts) {
    EXPECT_STREQ(diag_bits_str(0x1a5, 8), "1010 0101");
    EXPECT_STREQ(diag_bits_str(0x1d, 5), "11101");
    EXPECT_STREQ(diag_bits_str(0x6, 3), "110");
    EXPECT_STREQ(diag_bits16_str(0x0143), "0000 0001 0100 0011");
    EXPECT_STREQ(diag_bits32_str(0x8000ff01), "10000000 00000000 11111111 00000001");
}

// Each read tool: its one step and its console line.
TEST_F(RegToolsTest, ReadToolsReportAStepAndPrintTheirLine) {
    const uint8_t ext = uint8_t(soc_phy_addr_of_port(0, 48));
    const uint16_t id0 = chip::externalPhy(48)->id0();
    const uint32_t ing = soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0);
    char id0Line[64], schanLine[96];
    std::snprintf(id0Line, sizeof id0Line, "    0x0002 = 0x%04x [%s]\n", id0, diag_bits16_str(id0));
    const uint32_t ingValue = reg(ING_CONFIGr, REG_ANY_PORT);
    std::snprintf(schanLine, sizeof schanLine, "(0) 0x%08x = 0x%08x [%s]\n", unsigned(ing),
                  unsigned(ingValue), diag_bits32_str(ingValue));
    const struct {
        const char *name;
        std::function<diagResult()> call;
        const char *step;
        std::string line;  // empty: only checked for a prefix
        const char *prefix;
    } cases[] = {
        {"schan32", [&] { return diagDSW_schan_read(0, ing, nullptr, false); },
         "soc_reg32_read(unit, addr, &d)", schanLine, nullptr},
        {"miim22", [&] { return diagDSW_miim22_read(0, ext, 2, nullptr); },
         "soc_miim_read(unit, phy_addr, addr, &d)", id0Line, nullptr},
        {"miim45", [&] { return diagDSW_miim45_read(0, ext, 1, 8, nullptr); },
         "soc_miimc45_read(unit, phy_addr, devad, addr, &d)", "", "    0x0008[PMAPMD] = 0x"},
        {"xgxs", [&] { return diagDSW_xgxs_reg_get(0, ext, 2, 5, nullptr); },
         "diag_xmiim_read(unit, phy_addr, blk, (IEEE_NOT_BIT | reg), &v)", "",
         "XGXS0x0015[0x0002] = 0x"},
        {"ieee", [&] { return diagDSW_ieee_reg_get(0, ext, 2, nullptr); },
         "diag_xmiim_read(unit, phy_addr, IEEE_BLOCK, reg, &v)", "", "IEEE0x0002 = 0x"},
        {"imiim", [&] { return diagDSW_imiim_read(0, ext, 0x300, 0x10, nullptr); },
         "diag_imiim_read(unit, phy_addr, block, addr, &d)", "", "    0x0010[0x0300] = 0x"},
    };
    for (const auto &c : cases) {
        switchtest::clearRecords();
        EXPECT_EQ(c.call(), PASSED) << c.name;
        EXPECT_EQ(switchtest::steps(), (std::vector<Step>{{c.step, PASSED}})) << c.name;
        if (!c.line.empty()) {
            EXPECT_EQ(switchtest::plain(), c.line) << c.name;
        }
        if (c.prefix != nullptr) {
            EXPECT_EQ(switchtest::plain().rfind(c.prefix, 0), 0u) << c.name << switchtest::plain();
        }
    }
    // A value location gets the value, nothing printed.
    switchtest::clearRecords();
    uint32_t v = 0;
    EXPECT_EQ(diagDSW_schan_read(0, ing, &v, false), PASSED);
    EXPECT_EQ(v, ingValue);
    uint16_t w = 0;
    EXPECT_EQ(diagDSW_miim22_read(0, ext, 2, &w), PASSED);
    EXPECT_EQ(w, id0);
    EXPECT_EQ(switchtest::plain(), "");
    // The 64-bit form is its own step; this chip's registers are 32 bits wide, so the chip
    // refuses it and nothing is stored or printed.
    v = 0x5a5a5a5a;
    EXPECT_EQ(diagDSW_schan_read(0, ing, &v, true), FAILED);
    EXPECT_EQ(switchtest::steps().back(), (Step{"soc_reg64_read(unit, addr, &dd)", FAILED}));
    EXPECT_EQ(v, 0x5a5a5a5au);
    EXPECT_EQ(switchtest::plain(), "");
}

// The XGXS form pages with the block shifted by 4 and returns to block 0; the SerDes form takes
// the block itself.
TEST_F(RegToolsTest, BlockAccessSelectsAccessesAndReturnsToBlockZero) {
    const uint8_t ext = uint8_t(soc_phy_addr_of_port(0, 48));
    auto log = logOf([&] { EXPECT_EQ(diagDSW_xgxs_reg_get(0, ext, 2, 5, nullptr), PASSED); });
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "write c22 external0 addr 3 reg 0x1f data 0x0020");
    EXPECT_EQ(log[1].rfind("read c22 external0 addr 3 reg 0x15 ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "write c22 external0 addr 3 reg 0x1f data 0x0000");
    EXPECT_EQ(
        writes(logOf([&] { EXPECT_EQ(diagDSW_imiim_write(0, ext, 0x300, 0x11, 7), PASSED); })),
        (std::vector<std::string>{"1f=0300", "11=0007", "1f=0000"}));
    EXPECT_EQ(writes(logOf([&] { EXPECT_EQ(diagDSW_xgxs_reg_set(0, ext, 3, 2, 9), PASSED); })),
              (std::vector<std::string>{"1f=0030", "12=0009", "1f=0000"}));
}

// A block select that fails ends the access: traced as an error, no read, no return to block 0,
// nothing stored or printed.
TEST_F(RegToolsTest, FailingBlockSelectStopsTheAccess) {
    const uint8_t ext = uint8_t(soc_phy_addr_of_port(0, 48));
    uint16_t v = 0x5a5a;
    miim().hang(1);
    auto log = logOf([&] { EXPECT_EQ(diag_imiim_read(0, ext, 0x300, 0x10, &v), -1); });
    EXPECT_EQ(log.size(), 0u);  // the hung select never completed: no transaction
    EXPECT_EQ(switchtest::textsOf(3),
              (std::vector<std::string>{"soc_miim_write(unit, phy_addr, BLKNO_REG, blk)\n",
                                        "set_block(unit, phy, block)\n"}));
    EXPECT_EQ(v, 0x5a5a);
    switchtest::clearRecords();
    miim().hang(1);
    EXPECT_EQ(diagDSW_xgxs_reg_get(0, ext, 2, 5, &v), FAILED);
    EXPECT_EQ(v, 0x5a5a);
    EXPECT_EQ(switchtest::plain(), "");
}

TEST_F(RegToolsTest, MiimDumpPrintsOnceAfterAClause22Access) {
    const uint8_t ext = uint8_t(soc_phy_addr_of_port(0, 48));
    uint16_t v = 0;
    ASSERT_EQ(diagDSW_miim22_read(0, ext, 2, &v), PASSED);
    diag_miim_dump(0x00010002, 0x3);
    diag_miim_dump(0x00010002, 0x3);
    EXPECT_EQ(switchtest::plain(),
              "MIIM ADDR  = 0x00000003 [00000000 00000000 00000000 00000011]\n"
              "MIIM PARAM = 0x00010002 [00000000 00000001 00000000 00000010]\n");
}

TEST_F(RegToolsTest, CmicWindowAndWrites) {
    const uint32_t cfg = soc_reg_addr(0, CMIC_CONFIGr, REG_ANY_PORT, 0);
    uint32_t v = 0;
    EXPECT_EQ(diagDSW_socpci_read(0, cfg, &v), DONE);
    EXPECT_EQ(v, cmic(CMIC_CONFIGr));
    uint32_t below = 0;
    EXPECT_EQ(diagDSW_socpci_read(0, cfg + 2, &below), DONE);  // the aligned word below
    EXPECT_EQ(below, v);
    EXPECT_EQ(diagDSW_socpci_read(0, 0x10000, &v), FAILED);
    EXPECT_EQ(diagDSW_socpci_write(0, 0x10000, 0), FAILED);
    const uint32_t ing = soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0);
    EXPECT_EQ(diagDSW_schan_write(0, ing, 0x0060000f, false), PASSED);
    EXPECT_EQ(reg(ING_CONFIGr, REG_ANY_PORT), 0x0060000fu);
}

TEST_F(RegToolsTest, PortPredicates) {
    for (const board::PhyWiring &w : board::phyWiring()) {
        const bool expected =
            w.role == board::PortRole::External || w.role == board::PortRole::Management;
        if (w.role == board::PortRole::None) continue;
        EXPECT_EQ(diag_ext_phy(0, w.port), expected ? 1 : 0) << w.port;
        EXPECT_EQ(diag_sfp_port(0, w.port), 0);
        EXPECT_EQ(diag_fe_phy_port(0, w.port), 0);
    }
    EXPECT_EQ(diag_ext_phy(0, 0), 0);  // the CPU port
    EXPECT_EQ(diagDSW_port_valid(0, 48), PASSED);
    EXPECT_EQ(diagDSW_port_valid(0, 60), FAILED);
}

}  // namespace
