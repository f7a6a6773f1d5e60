// The clock and expander commands over bench expanders and a CY2239x synthesizer.
#include <cstdlib>

#include "sal/appl/bde.h"
#include "soc/reg.h"
#include "test/shell/board/board_fixture.h"
#include "test/support/test_kernel.h"

namespace boardtest {
namespace {

class Clocks : public BoardShell {
  protected:
    // CMIC_RATE_ADJUST's DIVISOR, read as the CPU reads the chip's window.
    static uint32_t divisor() {
        // The register's offset is added to the device's base address, because the control
        // channel's bus command takes an address on the bus and not a register name.
        const uint32_t addr =
            bde->device_get(0)->base_address + soc_reg_addr(0, CMIC_RATE_ADJUSTr, REG_ANY_PORT, 0);
        char line[40];
        std::snprintf(line, sizeof line, "bus 0x%x", addr);
        const std::string word = control(line);
        // Base 0 lets strtoul accept the 0x prefix. A reply that isn't a number gives 0, which
        // matches none of the divisors expected below.
        const uint32_t value = uint32_t(std::strtoul(word.c_str(), nullptr, 0));
        return soc_reg_field_get(0, CMIC_RATE_ADJUSTr, value, DIVISORf);
    }
};

TEST_F(Clocks, SynthShowsAndWalksTheRanges) {
    qeltest::ScopedTimeScale fast(50);  // 200 ms after each write
    board::Pcf8574 &m = fit<board::Pcf8574>("pcf8574", 0x21);
    board::Pcf8574 &n = fit<board::Pcf8574>("pcf8574", 0x22);
    probe();
    // The pins are held at a setting the firmware never wrote: 0xFA is 250, shown as the ten bits
    // 0011111010, and 0x02 is shown as 0010. Together they read as 125.0 MHz.
    m.pins = 0xFA;
    n.pins = 0x02;
    // Drops what the probe wrote to the expanders, so that the lists hold the command's writes
    // alone.
    bus().locked([&] {
        m.written.clear();
        n.written.clear();
    });
    std::string text;
    EXPECT_EQ(run("synth", &text), CMD_OK);
    EXPECT_EQ(text, "Synth Freq = 125.0 MHz  [ 0011111010 0010 ]\n");

    // Both values miss the range by 0.1 MHz. They must be refused before anything reaches the bus,
    // which the empty write lists below confirm.
    for (const char *line : {"synth 20.7", "synth 500.1"}) {
        EXPECT_EQ(run(line, &text), CMD_FAIL) << line;
        EXPECT_EQ(text, "SYnth: valid frequency range: 20.8 MHz to 500.0 MHz\n") << line;
    }
    EXPECT_TRUE(m.written.empty());
    EXPECT_TRUE(n.written.empty());

    EXPECT_EQ(run("synth 125", &text), CMD_OK);
    EXPECT_EQ(text, "Write I2C Synth Freq = 125.0 MHz  [ 0011111010 0010 ]\n");
    EXPECT_EQ(m.written, std::vector<uint8_t>{250});
    EXPECT_EQ(n.written, std::vector<uint8_t>{2});
    EXPECT_EQ(divisor(), 3u);

    // One row at a time: to the top of row 3, then the target.
    bus().locked([&] {
        m.written.clear();
        n.written.clear();
        // With the pins released an expander reads back its last written byte. Those are 250 and 2
        // from the command above, hence "Change from 125.0 MHz" in the output.
        m.pins = 0xFF;
        n.pins = 0xFF;
    });
    EXPECT_EQ(run("synth 100 v", &text), CMD_OK);
    EXPECT_EQ(text,
              "Change from 125.0 MHz to 100.0 MHz\n"
              "Adjust to 166.7/3\n"
              "Adjust to 100.0/3\n"
              "Write I2C Synth Freq = 100.0 MHz  [ 0100101100 0011 ]\n");
    // Both settings need more than eight bits: 500 leaves 0xF4 here and 300 leaves 0x2C. The
    // second expander's bytes then have 0x80 set, which was clear when 250 was written.
    EXPECT_EQ(m.written, (std::vector<uint8_t>{500 & 0xFF, 300 & 0xFF}));
    EXPECT_EQ(n.written, (std::vector<uint8_t>{0x82, 0x83}));
    EXPECT_EQ(divisor(), 3u);
    EXPECT_EQ(run("synth 500", &text), CMD_OK);  // the top of the range is accepted
    EXPECT_EQ(divisor(), 9u);
}

TEST_F(Clocks, ExpanderSelectsAndThePpdDelay) {
    board::Pcf8574 &mux = fit<board::Pcf8574>("pcf8574", 0x20);
    board::Pcf8574 &hclk = fit<board::Pcf8574>("pcf8574", 0x23);
    board::Pcf8574 &delay = fit<board::Pcf8574>("pcf8574", 0x24);
    board::Pcf8574 &div = fit<board::Pcf8574>("pcf8574", 0x25);
    probe();
    std::string text;
    EXPECT_EQ(run("muxsel 5", &text), CMD_OK);
    EXPECT_EQ(text, "bit 2 set\nbit 0 set\nWrite I2C MuxSel = 0x5 (0b00000101)\n");
    // Only the last write is looked at, since the probe's own write is still in the list.
    EXPECT_EQ(mux.written.back(), 0x05);
    EXPECT_EQ(out("muxsel"), "bit 2 set\nbit 0 set\nRead I2C MuxSel = 0x5 (0b00000101)\n");
    // The pins pull lines low that the probe left high, so this reads a setting made outside the
    // firmware.
    hclk.pins = 0x81;
    EXPECT_EQ(out("hclksel"), "bit 7 set\nbit 0 set\nRead I2C HClkSel = 0x81 (0b10000001)\n");
    EXPECT_EQ(out("hclksel 0"), "Write I2C HClkSel = 0x0 (0b00000000)\n");

    bus().locked([&] { delay.written.clear(); });
    EXPECT_EQ(run("ppdclk delay 1270", &text), CMD_OK);
    EXPECT_EQ(text, "Write I2C PPD Clock Delay = 1270 ps\n");
    // The delay goes in steps of 10 ps: 1270 / 10 = 127 = 0x7F.
    EXPECT_EQ(delay.written, std::vector<uint8_t>{0x7F});
    EXPECT_EQ(run("ppdclk div 1", &text), CMD_OK);
    EXPECT_EQ(text, "Write I2C Core Clock Divider = enabled\n");
    // Masked, because only the divider's bit is under test and the other lines of this expander
    // are left open.
    EXPECT_EQ(div.written.back() & 0x80, 0x80);
    EXPECT_EQ(out("ppdclk"), "PPD Clock Delay    = 1270 ps\nCore Clock Divider = enabled\n");
    // 10230 / 10 = 1023 takes ten bits, more than one expander holds. The reading after the next
    // command shows that the whole value was kept and that switching the divider off didn't
    // disturb it.
    EXPECT_EQ(out("ppdclk delay 10230"), "Write I2C PPD Clock Delay = 10230 ps\n");
    EXPECT_EQ(out("ppdclk div 0"), "Write I2C Core Clock Divider = disabled\n");
    EXPECT_EQ(out("ppdclk"), "PPD Clock Delay    = 10230 ps\nCore Clock Divider = disabled\n");
    // A keyword in the wrong case, a missing value and an unknown keyword all end in the usage.
    for (const char *line : {"ppdclk Delay 10", "ppdclk delay", "ppdclk speed 3"})
        EXPECT_EQ(run(line), CMD_USAGE) << line;
}

TEST_F(Clocks, XclocksOnTheSynthesizerAndNoPll) {
    board::RegisterFile &clk = fit<board::RegisterFile>("cy2239x", 0x6A);
    probe();
    std::string text;
    EXPECT_EQ(run("xclocks core 100", &text), CMD_OK);
    EXPECT_EQ(text, "clk0: core clock set to 100.00Mhz\n");
    EXPECT_FALSE(clk.writes.empty());
    EXPECT_EQ(run("xclocks core", &text), CMD_OK);
    double mhz = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "clk0: core clock is %lfMhz", &mhz), 1) << text;
    EXPECT_NEAR(mhz, 100.0, 1.0);
    EXPECT_EQ(run("xclocks Core 100", &text), CMD_USAGE);
    EXPECT_TRUE(has(text, "Invalid subcommand or clock source (Core)\n")) << text;
    EXPECT_EQ(run("xclocks", &text), CMD_FAIL);
    EXPECT_EQ(text, "Error: no operation or source (core, etc.) specified!\n");

    // A planted value, so the dump proves it reads the part and labels the register with its own
    // address.
    clk.regs[0x10] = 0x42;
    EXPECT_EQ(run("xclocks r", &text), CMD_OK);
    EXPECT_EQ(text.rfind("Read all registers ...\npll[8] = 0x", 0), 0u) << text;
    // Two blocks of registers: 0x08 to 0x17 makes 16 and 0x40 to 0x57 makes 24.
    EXPECT_EQ(soctest::countOf(text, "pll["), 16 + 24);
    EXPECT_TRUE(has(text, "pll[10] = 0x42\n"));
    EXPECT_TRUE(has(text, "pll[17] = 0x"));
    EXPECT_TRUE(has(text, "pll[40] = 0x"));
    EXPECT_TRUE(has(text, "pll[57] = 0x"));
    EXPECT_EQ(out("xclocks r 0x10"), "Read register @0x10\npll[10] = 0x42\n");
    // Setting the core clock above wrote registers too. They are dropped so that the next check
    // can demand exactly one write.
    clk.writes.clear();
    EXPECT_EQ(out("xclocks w 0x10 5"), "Write register\n0x5 => pll[10]\n");
    EXPECT_EQ(clk.writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x10, 5}}));
    EXPECT_EQ(run("xclocks w 0x10"), CMD_USAGE);

    // This command opens pll0, which isn't fitted here; the synthesizer at 0x6A answers as clk0
    // and doesn't stand in for it.
    EXPECT_EQ(run("clocks", &text), CMD_FAIL);
    EXPECT_EQ(text, "CLOCKS: cannot open I2C device pll0: Entry not found\n");
}

// The probe finds no expander, so each command fails at its first open and names the device it
// wanted, under its own name as prefix.
TEST_F(Clocks, MissingExpandersFailTheirOpen) {
    probe();
    std::string text;
    EXPECT_EQ(run("synth", &text), CMD_FAIL);
    EXPECT_EQ(text, "SYnth: cannot open I2C device lpt4: Entry not found\n");
    EXPECT_EQ(run("ppdclk", &text), CMD_FAIL);
    EXPECT_EQ(text, "PPDclk: cannot open I2C device lpt6: Entry not found\n");
    EXPECT_EQ(run("muxsel", &text), CMD_FAIL);
    EXPECT_EQ(text, "MUXsel: cannot open I2C device lpt0: Entry not found\n");
    EXPECT_EQ(run("synth", &text, -1), CMD_FAIL);  // no unit
    EXPECT_TRUE(has(text, "SYnth: Error: No default unit")) << text;
}

}  // namespace
}  // namespace boardtest
