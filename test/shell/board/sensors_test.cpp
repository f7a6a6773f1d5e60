// The sensor, converter, NVRAM and display commands over the board's sensors and bench parts.
#include "sal/core/time.h"
#include "test/support/test_kernel.h"
#include "test/shell/board/board_fixture.h"

namespace boardtest {
namespace {

// Runs the temp, adc, dac, nvram and lcdmsg commands against modelled parts, comparing what each
// command prints with what the model was given or received. Most tests fit a part, probe, run the
// normal cases and then mark the part absent to see the transfer error. Output arrives by two
// routes: the text that run() hands back and the separate stream read with prints(), which yields
// only what is new since the last call.
class Sensors : public BoardShell {
  protected:
    void TearDown() override {
        // "adc samples" changes this global, so it is put back to 100 for the tests that follow.
        soc_i2c_max127_iterations = 100;
        BoardShell::TearDown();
    }
};

TEST_F(Sensors, TemperatureShowAndWatch) {
    probe();
    EXPECT_EQ(control("i2c temp tp3 40"), "tp3 40 C");
    EXPECT_EQ(run("temp"), CMD_OK);
    // Kept in a variable because a second prints() call would no longer return these lines.
    const std::string shown = prints();
    for (const char *s : {"temp0: ", "temp1: ", "temp2: ", "temp3: "})
        EXPECT_TRUE(has(shown, s)) << s << shown;
    // Sensor tp3 is shown as temp2, and 40 C is 40 * 9 / 5 + 32 = 104 F.
    EXPECT_TRUE(has(shown, "temp2: temperature 40.0C, 104.0F\n")) << shown;
    EXPECT_EQ(run("temp show"), CMD_OK);
    control("i2c temp tp3 25");

    qeltest::ScopedTimeScale fast(50);  // the monitor's seconds
    EXPECT_EQ(run("temp w 10"), CMD_OK);
    EXPECT_EQ(soctest::countOf(prints(), "unit 0: thermal monitoring enabled\n"), 1);
    EXPECT_EQ(run("temp watch"), CMD_OK);  // running: nothing changes
    EXPECT_EQ(soctest::countOf(prints(), "thermal monitoring enabled"), 0);
    EXPECT_EQ(run("temp n"), CMD_OK);
    std::string all;
    // The monitor ends in its own time after "temp n", so the loop polls for its last line. 500
    // rounds of 20 ms bound the wait to about ten real seconds.
    for (int i = 0; i < 500 && !has(all, "thermal monitoring completed"); ++i) {
        sal_usleep(1000000);  // 20 ms at the scale, the kernel's to give the monitor
        all = prints();
    }
    EXPECT_TRUE(has(all, "unit 0: thermal monitoring completed")) << all;
    EXPECT_EQ(run("temp hot"), CMD_USAGE);
}

TEST_F(Sensors, AdcAndDac) {
    board::Max127 &adc = fit<board::Max127>("max127", 0x28);
    board::Ltc1427 &dac = fit<board::Ltc1427>("ltc1427", 0x2C);
    probe();
    std::string text;
    // The number of control bytes received so far; if it is unchanged after "adc samples", the
    // command did not touch the converter.
    const size_t controls = adc.controls.size();
    EXPECT_EQ(run("adc samples 8", &text), CMD_OK);
    EXPECT_EQ(text, "");
    EXPECT_EQ(soc_i2c_max127_iterations, 8);
    EXPECT_EQ(adc.controls.size(), controls);  // no device opened
    EXPECT_EQ(run("adc show 7", &text), CMD_FAIL);
    EXPECT_EQ(text, "ADC: cannot open I2C device adc7: Entry not found\n");
    adc.volts[4] = 2.5;
    EXPECT_EQ(run("adc show 0", &text), CMD_OK);
    const std::string lines = prints();
    EXPECT_EQ(soctest::countOf(lines, "adc0 ch"), 8) << lines;
    // The 2.5 V input comes back slightly low after conversion, so only the leading digits are
    // matched.
    EXPECT_TRUE(has(lines, "adc0 ch4: 2.49")) << lines;
    EXPECT_TRUE(has(lines, "8 samples range")) << lines;
    EXPECT_EQ(run("adc show"), CMD_USAGE);

    // Cleared before each write so that bytes() holds that command's two bytes alone, high byte
    // first.
    bus().locked([&] { dac.transactions.clear(); });
    EXPECT_EQ(run("dac 0 0x1234", &text), CMD_OK);
    EXPECT_EQ(dac.bytes(), (std::vector<uint8_t>{0x12, 0x34}));
    bus().locked([&] { dac.transactions.clear(); });
    EXPECT_EQ(run("dac 0 0xFFFF"), CMD_OK);  // the low 15 bits
    // 0xFFFF loses its top bit and goes out as 0x7FFF.
    EXPECT_EQ(dac.bytes(), (std::vector<uint8_t>{0x7F, 0xFF}));
    EXPECT_EQ(run("dac 0"), CMD_USAGE);
    EXPECT_EQ(run("dac 1 5", &text), CMD_FAIL);
    EXPECT_EQ(text, "DAC: cannot open I2C device dac1: Entry not found\n");
    // Index 1 above failed at opening; here the device opens and the write itself fails, giving
    // another message.
    control("i2c absent ltc1427@0x2c on");
    EXPECT_EQ(run("dac 0 5", &text), CMD_FAIL);
    EXPECT_TRUE(has(text, "ERROR:write of DAC word failed:")) << text;
}

TEST_F(Sensors, NvramReadsAndWrites) {
    fit<board::Eeprom>("24c64", 0x50);
    probe();
    std::string text;
    EXPECT_EQ(run("nvram r 0x10 9", &text), CMD_OK);
    // Rows hold eight bytes, so the ninth stands alone on a second line. The bytes read here equal
    // their own addresses.
    EXPECT_EQ(text,
              "NVram: using device nvram0\n"
              "Reading 9 bytes at address 0x10\n"
              "\t0x10 0x11 0x12 0x13 0x14 0x15 0x16 0x17 \n"
              "\t0x18 \n"
              "Read 9 bytes total\n");
    EXPECT_EQ(run("nvram rd 0x20 1", &text), CMD_OK);  // the first character counts
    EXPECT_TRUE(has(text, "\t0x20 \nRead 1 bytes total\n")) << text;
    EXPECT_EQ(run("nvram w 0x20 0xAB", &text), CMD_OK);
    EXPECT_EQ(text, "NVram: using device nvram0\n");
    // An EEPROM does not answer while it stores a byte, so reading back at once could fail.
    sal_usleep(10000);  // the write cycle
    EXPECT_TRUE(has(out("nvram R 0x20 1"), "\t0xab \n"));
    // An unknown operation, a count that is too large, a zero count and a missing count are all
    // usage errors.
    for (const char *line : {"nvram x 0 0", "nvram r 0 100000", "nvram r 0 0", "nvram r 0"})
        EXPECT_EQ(run(line), CMD_USAGE) << line;
    // 8192 bytes is the whole of a 64-Kbit part, so the largest valid read is accepted.
    EXPECT_EQ(run("nvram r 0 8192"), CMD_OK);

    control("i2c absent 24c64@0x50 on");
    EXPECT_EQ(run("nvram r 0 4", &text), CMD_FAIL);
    EXPECT_TRUE(has(text, "ERROR: read of 4 bytes failed:")) << text;
    EXPECT_TRUE(has(text, "failed:Operation timed out\n\nRead 0 bytes total\n")) << text;
    EXPECT_EQ(run("nvram w 0 1", &text), CMD_FAIL);
    EXPECT_TRUE(has(text, "ERROR: write of byte at 0x0 failed:")) << text;
}

TEST_F(Sensors, LcdMessages) {
    board::ByteSink &lcd = fit<board::ByteSink>("lcd", 0x2E);
    probe();
    // Returns the bytes received since the last call and clears them under the same lock, so
    // nothing can slip in between.
    auto sent = [&] {
        std::vector<uint8_t> b;
        bus().locked([&] {
            b = lcd.bytes();
            lcd.transactions.clear();
        });
        return b;
    };
    // Discards anything the probe sent to the display.
    sent();
    EXPECT_EQ(run("lcdmsg hello"), CMD_OK);
    EXPECT_EQ(sent(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(run("lcdmsg -X 200"), CMD_OK);
    // The decimal argument 200 goes out as one raw byte after the two-byte prefix, not as digits.
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xFE, 0x50, 200}));
    EXPECT_EQ(run("lcdmsg -c"), CMD_OK);
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xFE, 0x47, 0x00, 0x00, 0xFE, 0x58}));
    EXPECT_EQ(run("lcdmsg -N"), CMD_OK);
    EXPECT_EQ(sent(), std::vector<uint8_t>{'\n'});
    EXPECT_EQ(run("lcdmsg"), CMD_USAGE);
    EXPECT_EQ(run("lcdmsg -x"), CMD_USAGE);
    control("i2c absent lcd@0x2e on");
    std::string text;
    EXPECT_EQ(run("lcdmsg hi", &text), CMD_FAIL);
    EXPECT_TRUE(has(text, "ERROR: I2C write failed: ")) << text;
}

}  // namespace
}  // namespace boardtest
