// The Rorori and DSW register menus and the PCI routines over the chip model on unit 0: the PCI
// test with its memory test, register and configuration commands, the S-channel, debug counter
// and MDIO commands, and the revision listing.
#include <cstring>
#include <string>

#include "diag/board/pci.h"
#include "diag/core/menus.h"
#include "diag/ports/portMap.h"
#include "diag/switch/packet.h"
#include "diag/switch/regTools.h"
#include "soc/chip_ids.h"
#include "soc/reg.h"
#include "test/diag/board/i2c/board_fixture.h"
#include "test/soc/xport/testchip.h"
#include "test/support/capture.h"

namespace {

class PciMenus : public i2ctest::BoardTest {
  protected:
    void SetUp() override {
        i2ctest::BoardTest::SetUp();
        chip::switchChip().clearFaults();
        diagDeviceMapInit(nullptr);  // as the bring-up maps the chip's row to unit 0
        diagPCIDevice[0].found = 0;  // found again on the bus by each test
        diagPCIDevice[0].bar[0] = {0, 0, 0, -1};
        gVerb = 3;
        gEngrMode = 1;
    }
    void TearDown() override {
        chip::switchChip().clearFaults();
        gVerb = 1;
        i2ctest::BoardTest::TearDown();
    }
    uint32_t sbus(uint32_t addr) {
        uint32_t v = 0;
        EXPECT_TRUE(chip::switchChip().sbusRegister(addr, &v));
        return v;
    }
    uint32_t bar0(uint32_t offset) { return chip::switchChip().reg(offset); }
};

TEST_F(PciMenus, RoroPciFindsTheChipAndTestsItsMessageBuffer) {
    for (uint32_t i = 0; i < 20; ++i) chip::switchChip().setReg(4 * i, 0xDEAD0000u | i);
    EXPECT_EQ(run(diagRoro_pci, {"pci"}), PASSED);
    EXPECT_TRUE(has("RORO - Device Test"));
    EXPECT_TRUE(has("RORO - Memory Test @ 0x08000000 (20 words)"));
    EXPECT_TRUE(has("Walking 1's and 0's Test ...")) << output;
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(bar0(4 * i), 0u) << i;
    EXPECT_EQ(diagPCIDevice[0].bar[0].base, 0x08000000u);
    EXPECT_EQ(diagPCIDevice[0].bar[0].size, 0x10000u);
    EXPECT_EQ(diagPCIDevice[0].rev, 1);

    output.clear();
    chip::switchChip().stickBit(0x8, 3, true);
    EXPECT_EQ(run(diagRoro_pci, {"pci"}), FAILED);
    EXPECT_TRUE(has("Error UV @ 0x08000008 = ")) << output;
    EXPECT_FALSE(has("Walking"));  // the later passes need a clean first one
    EXPECT_TRUE(has("Reseting to all 0's"));

    output.clear();
    chip::switchChip().clearFaults();
    diagPCIDevice[0].found = 0;
    diagPCIDevice[0].rev = 0;
    chip::switchChip().faultCommand({"chip-fault", "pci-absent"});
    EXPECT_EQ(run(diagRoro_pci, {"pci"}), FAILED);
    EXPECT_TRUE(has(" RORO     Rorori 14e4:b218 bus:0 dev:00 fun:0 rev:00 irq:0 NOT FOUND"))
        << output;
    EXPECT_FALSE(has("Memory Test"));
}

TEST_F(PciMenus, MemoryTestEdges) {
    ASSERT_EQ(pciDeviceFind(&diagPCIDevice[0]), 1);
    EXPECT_EQ(pciMemoryTest(&diagPCIDevice[0], 0, 0, 0), PASSED);       // nothing to test
    EXPECT_EQ(pciMemoryTest(&diagPCIDevice[0], 0, 0xFFFC, 2), FAILED);  // past the window
    EXPECT_EQ(pciMemoryTest(&diagPCIDevice[0], 0, 2, 1), FAILED);       // not a word
    uint32_t v = 0;
    EXPECT_EQ(pciMemoryRead(&diagPCIDevice[0], 0, 0x10000, &v), 0);
    EXPECT_EQ(pciMemoryRead(&diagPCIDevice[0], 0, 0xFFFC, &v), 1);
    EXPECT_EQ(pciMemoryWrite(&diagPCIDevice[0], 0, 0x12, 1), 0);
    // A field set changes only its bits; a swapped row stores the bytes reversed.
    chip::switchChip().setReg(0x10, 0x11223344u);
    EXPECT_EQ(pciFieldSet(&diagPCIDevice[0], 0, 0x10, 0xFFFFFFFFu, 0x0000FF00u), 1);
    EXPECT_EQ(bar0(0x10), 0x1122FF44u);
    diagPCIDevice[0].swap = 1;
    EXPECT_EQ(pciRegisterPut(&diagPCIDevice[0], 0, 0x10, 0x11223344u), 1);
    EXPECT_EQ(bar0(0x10), 0x44332211u);
    EXPECT_EQ(pciMemoryRead(&diagPCIDevice[0], 0, 0x10, &v), 1);
    EXPECT_EQ(v, 0x11223344u);
    diagPCIDevice[0].swap = 0;
    output.clear();
    EXPECT_EQ(pciConfigGet(&diagPCIDevice[0], 0x13, nullptr), 1);
    EXPECT_TRUE(has("CFG  0 @ [0x12][0x10] => 0x08000000 [")) << output;
}

TEST_F(PciMenus, RegisterAndConfigCommands) {
    EXPECT_EQ(run(diagRoro_reg, {"reg", "178"}), PASSED);
    EXPECT_TRUE(has("DEV  0 0x08000178 => 0x0001b218 [")) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_socpci, {"socpci", "0", "178"}), PASSED);
    EXPECT_TRUE(has("0x00000178 = 0x0001b218 [")) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_cfg, {"cfg", "0", "0"}), PASSED);
    EXPECT_TRUE(has("CFG  0 @ [0x02][0x00] => 0xb21814e4 [")) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_list, {"list"}), DONE);
    EXPECT_EQ(output, "\n    RORO is Unit 0\n");
    output.clear();
    EXPECT_EQ(run(diagDSW_pci, {"pci", "0", "0", "2"}), FAILED);
    EXPECT_FALSE(has("DEV "));
    output.clear();
    // An unaligned offset reaches the word below it; one past the CMIC window touches nothing.
    EXPECT_EQ(run(diagDSW_socpci, {"socpci", "0", "2"}), PASSED);
    EXPECT_TRUE(has("0x00000002 = 0x")) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_socpci, {"socpci", "0", "10000"}), FAILED);
    EXPECT_FALSE(has("0x00010000 =")) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_pci, {"pci", "0", "0", "4c", "12345678"}), PASSED);
    EXPECT_EQ(bar0(0x4C), 0x12345678u);
    output.clear();
    EXPECT_EQ(run(diagDSW_cfg, {"cfg", "5", "0"}), FAILED);
    EXPECT_TRUE(has("No Device found for Unit 5\n"));
    output.clear();
    EXPECT_EQ(run(diagDSW_socpci, {"socpci", "18", "0"}), FAILED);
    EXPECT_EQ(output, "");
    output.clear();
    EXPECT_EQ(run(diagRoro_reg, {"reg", "zz"}), FAILED);
    EXPECT_TRUE(has("Usage : reg <offset from BAR> [<val>] (params in hex)\n")) << output;
}

TEST_F(PciMenus, SchanDebugAndMdioCommands) {
    uint32_t ing = soc_reg_addr(0, ING_CONFIGr, REG_ANY_PORT, 0);
    char addr[16];
    sal_snprintf(addr, sizeof addr, "%x", unsigned(ing));
    EXPECT_EQ(run(diagDSW_schan, {"schan", "32", "0", addr}), PASSED);
    char line[64];
    sal_snprintf(line, sizeof line, "(0) 0x%08x = 0x0060000e [", unsigned(ing));
    EXPECT_TRUE(has(line)) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_schan, {"schan", "8", "0", addr}), FAILED);
    EXPECT_TRUE(has("schan: width 8 is not 32 or 64: nothing read\n")) << output;
    // s32r shows the register it read, decoded by name and fields, or the error; DONE either way.
    output.clear();
    {
        qeltest::CaptureStdout decoded;  // the chip shell's register printer writes there
        EXPECT_EQ(run(diagDSW_schan32_rd, {"s32r", "0", addr}), DONE);
        const std::string shown = decoded.text();
        EXPECT_NE(shown.find("ING_CONFIG"), std::string::npos) << shown;
        EXPECT_NE(shown.find("=0x60000e: <"), std::string::npos) << shown;  // then its fields
    }
    EXPECT_TRUE(has(line)) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_schan32_rd, {"s32r", "7", addr}), DONE);
    EXPECT_TRUE(has("Error: unit 7: ")) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_schan32_rd, {"s32r", "0", "0"}), DONE);
    EXPECT_TRUE(has("Error: unit 0: 0x00000000: ")) << output;
    sal_snprintf(line, sizeof line, "(0) 0x%08x = 0x0060000e [", unsigned(ing));
    output.clear();
    EXPECT_EQ(run(diagDSW_schan, {"schan", "32", "0", addr, "60000f"}), PASSED);
    EXPECT_EQ(soctest::countOf(output, "SChan Register Set addr:"), 4) << output;  // two steps
    EXPECT_EQ(sbus(ing), 0x60000Fu);

    uint32_t sel = soc_reg_addr(0, RDBGC0_SELECTr, REG_ANY_PORT, 0);
    EXPECT_EQ(run(diagBrad_dbsel, {"dbsel", "r", "0", "3", "40", "5"}), PASSED);
    EXPECT_EQ(sbus(sel), 0x28u);
    EXPECT_EQ(run(diagBrad_dbsel, {"dbsel", "r", "0"}), PASSED);  // no bits: left as it is
    EXPECT_EQ(sbus(sel), 0x28u);
    EXPECT_EQ(run(diagBrad_dbsel, {"dbsel", "r", "0", "none"}), PASSED);
    EXPECT_EQ(sbus(sel), 0u);
    EXPECT_EQ(run(diagBrad_dbsel, {"dbsel", "t", "11", "1"}), PASSED);
    output.clear();
    EXPECT_EQ(run(diagBrad_dbsel, {"dbsel", "r", "9"}), FAILED);
    EXPECT_EQ(output, "");
    EXPECT_EQ(run(diagBrad_dbsel, {"dbsel", "r", "x"}), FAILED);
    EXPECT_TRUE(has("Usage : dbsel <r|t> <0-8> [<list of bits to set>|none]\n")) << output;
    EXPECT_EQ(run(diagBrad_dbclr, {"dbclr", "t", "12"}), FAILED);
    EXPECT_EQ(run(diagBrad_dbclr, {"dbclr", "r", "8"}), PASSED);

    output.clear();
    EXPECT_EQ(run(diagRoro_xmac, {"xmac", "1", "ctrl"}), FAILED);
    EXPECT_TRUE(has("Error : NO 10Gb Extn port # 1\n")) << output;
    // This chip has no self-test engine: the self-test says so and skips, never FAILED.
    output.clear();
    EXPECT_EQ(run(diagRoro_bist, {"bist"}), SKIPPED);
    EXPECT_TRUE(has("bist: this chip has no built-in self-test engine\n")) << output;
    EXPECT_FALSE(has("not available")) << output;
    output.clear();
    EXPECT_EQ(run(diagRoro_pkt, {"pkt", "zz"}), FAILED);
    EXPECT_TRUE(has("Usage : pkt [<pattern>] (params in hex)\n")) << output;
    output.clear();
    run(diagDSW_miim45, {"c45miim", "0", "1", "pcs", "8"});
    EXPECT_TRUE(has("miim45 Reg Get unit:0 phy:0x1 dev:0x3 addr:0x8")) << output;
    output.clear();
    run(diagDSW_miim45, {"c45miim", "0", "1", "PCS", "8"});
    EXPECT_TRUE(has("Usage : c45miim ")) << output;  // not a name, not a number
    output.clear();
    run(diagDSW_miim45, {"c45miim", "0", "1", "1e", "8"});
    EXPECT_TRUE(has("dev:0x1e addr:0x8")) << output;
    output.clear();
    EXPECT_EQ(run(diagDSW_schan, {"schan", "32", "7", addr}), FAILED);  // no such unit
    EXPECT_TRUE(has("Error: unit 7: ")) << output;
}

// s64r of a 64-bit register: the test chip's MAC_TXCTRL of 10G port 25, which the model serves
// while the test chip is on, shown whole, its high word first.
TEST_F(PciMenus, S64rShowsASixtyFourBitRegister) {
    xporttest::XportRegistersOn on;
    chip::XportDevice &xport = chip::switchChip().xport();
    uint32_t mac = 0;
    ASSERT_TRUE(xport.registerAddress("MAC_TXCTRL", 25, &mac));
    ASSERT_TRUE(xport.setValue("MAC_TXCTRL", 25, 0x0123456789abcdefull));
    char addr[16], line[64];
    sal_snprintf(addr, sizeof addr, "%x", unsigned(mac));
    output.clear();
    EXPECT_EQ(run(diagDSW_schan64_rd, {"s64r", "0", addr}), DONE);
    sal_snprintf(line, sizeof line, "(0) 0x%08x = 0x0123456789abcdef\n", unsigned(mac));
    EXPECT_EQ(output, line);
}

// s64r of a register in a block without 64-bit registers (the DIR56218's gport counter GR64,
// which a 32-bit read gets): the model refuses the 8-byte read, the command shows the error.
TEST_F(PciMenus, S64rShowsTheErrorOfABlockWithoutSixtyFourBitRegisters) {
    ASSERT_TRUE(chip::switchChip().counters().set(6, "GR64", 77));
    const uint32_t gr64 = soc_reg_addr(0, GR64r, 6, 0);
    char addr[16], line[64];
    sal_snprintf(addr, sizeof addr, "%x", unsigned(gr64));
    uint32_t v = 0;
    ASSERT_EQ(soc_reg32_read(0, gr64, &v), 0);
    EXPECT_EQ(v, 77u);
    output.clear();
    EXPECT_EQ(run(diagDSW_schan64_rd, {"s64r", "0", addr}), DONE);
    sal_snprintf(line, sizeof line, "Error: unit 0: 0x%08x: read failed\n", unsigned(gr64));
    EXPECT_EQ(output, line);
}

TEST_F(PciMenus, RevisionListing) {
    EXPECT_EQ(run(diagSystem_revs, {"revs"}), PASSED);
    EXPECT_TRUE(has("---- SOC Devices ----\n"));
    EXPECT_TRUE(has("---- PHY Devices ----\n"));
    EXPECT_TRUE(has("---- MISC Devices ----\n"));
    char line[48];
    sal_snprintf(line, sizeof line, "PLD Firmware rev=%d.%d\n", cpldVersion(), cpldRelease());
    EXPECT_TRUE(has(line)) << output;
    EXPECT_EQ(gVerb, 0);
}

// The packet-memory test fills and reads back every slot of the layer's packet engine: four
// pattern steps without a word, one step with the operator's pattern.
TEST_F(PciMenus, RoroPktTestsThePacketBuffersWithEachPattern) {
    ASSERT_EQ(diagDSW_SOC_attach(0), PASSED);
    output.clear();
    EXPECT_EQ(run(diagRoro_pkt, {"pkt"}), PASSED);
    std::size_t at = 0;
    for (const char *title : {"Pkt Test 00", "Pkt Test ff", "Pkt Test a5", "Pkt Test 5a"}) {
        at = output.find(title, at);
        ASSERT_NE(at, std::string::npos) << title << "\n" << output;
    }
    EXPECT_FALSE(has("FAILED")) << output;
    for (int s : {0, DIAG_PKT_SLOTS - 1}) {
        EXPECT_EQ(diag_tx_pkt[s][0], 0x5a);
        EXPECT_EQ(diag_rx_pkt[s][diag_pkt_size[s] - 1], 0x5a);
    }
    output.clear();
    EXPECT_EQ(run(diagRoro_pkt, {"pkt", "1a5"}), PASSED);  // the pattern's low byte
    EXPECT_TRUE(has("Packet Test")) << output;
    EXPECT_FALSE(has("Pkt Test")) << output;
    EXPECT_EQ(diag_tx_pkt[3][7], 0xa5);
    EXPECT_EQ(diag_rx_pkt[3][7], 0xa5);
}

}  // namespace
