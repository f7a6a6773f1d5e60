// The I2C device drivers on the fixture board's parts, after a probe has bound them.
#include <cmath>

#include "sal/core/alloc.h"
#include "sal/core/time.h"
#include "test/soc/i2c/i2c_fixture.h"
#include "test/support/test_kernel.h"

namespace i2cdev {
namespace {

// Calls the bound drivers' init, read, write and ioctl entries against modelled parts, then
// compares the bytes the parts received, the decoded values and the text printed. The fixture
// connects a fresh chip to the bus and probes, so the drivers' init routines have already run when
// a test body starts. The parts belong to one static board that outlives a test, which is why
// tests clear recorded writes before measuring and put changed temperatures or memory back. In the
// ioctl calls the second argument is the slot in the device table and the third a command number
// particular to that driver.
constexpr uint32_t DK_VERBOSE = 0x10000;

class I2cDrivers : public I2cDevices {
  protected:
    // The base SetUp has to come first, because it connects the bus and attaches the unit that the
    // probe scans. Messages are cleared last, so that count() does not see the probe's own output.
    void SetUp() override {
        I2cDevices::SetUp();
        ASSERT_GT(soc_i2c_probe(0), 0);
        soctest::clearMessages();
    }
    // Counts over prints and traces together, cumulatively since the last clearMessages().
    int count(const std::string &what) { return soctest::countOf(printed(), what); }
};

TEST_F(I2cDrivers, Lm75ReadsTenthsAndWritesItsLimits) {
    // The probe's init wrote 50.0 C (alarm) and 60.0 C (shutdown) with configuration 0.
    EXPECT_EQ(tb().temp0.reg(2), 0x3200);
    // The high byte holds whole degrees: 0x3C is 60, and 0x32 in register 2 is 50.
    EXPECT_EQ(tb().temp0.reg(3), 0x3C00);
    tb().temp0.setTenths(-250);
    soc_lm75_data_t d = {};
    ASSERT_EQ(_soc_i2c_lm75_driver.ioctl(0, 4, 1, &d, sizeof d), 0);
    // -25 as a two's complement high byte is 256 - 25 = 231, or 0xE7. The decoded fields below are
    // in tenths of a degree.
    EXPECT_EQ(uint16_t(d.temp_reg), 0xE700);
    EXPECT_EQ(d.temp, -250);
    EXPECT_EQ(d.hyst, 500);
    EXPECT_EQ(d.tos, 600);
    tb().temp0.setTenths(250);
}

TEST_F(I2cDrivers, Lm75MonitorPrintsOnADegreeAndKeepsItsFirstInterval) {
    qeltest::ScopedTimeScale fast(50);
    // The driver's record, with the temperature last shown, stays for the program (a probe keeps
    // it): the test starts from a temperature of its own, 20.0 C, shown.
    tb().temp0.setTenths(200);
    ASSERT_EQ(soc_i2c_lm75_temperature_show(0), 0);
    soctest::clearMessages();
    tb().temp0.setTenths(250);
    // Polls up to 400 times, 20 ms apart, and returns the count reached, so a timeout shows the
    // real number in the failed comparison.
    auto wait = [&](const std::string &what, int n) {
        for (int i = 0; i < 400 && count(what) < n; ++i) sal_usleep(20000);
        return count(what);
    };
    ASSERT_EQ(soc_i2c_lm75_monitor(0, 1, 1), 0);
    EXPECT_EQ(wait("temp0: temperature 25.0C, 77.0F\n", 1), 1);
    EXPECT_EQ(soc_i2c_lm75_monitor(0, 1, 30), 0);  // already on: the first interval stays
    EXPECT_EQ(count("thermal monitoring enabled"), 1);
    tb().temp0.setTenths(255);  // half a degree: below the step that prints
    sal_usleep(3000000);
    EXPECT_EQ(count("temperature 25.5C"), 0);
    tb().temp0.setTenths(260);  // a degree from the value shown: printed within an interval
    EXPECT_EQ(wait("temp0: temperature 26.0C, 78.8F\n", 1), 1);
    // 45.0 is a stepping stone: 26 to 45 is 19 degrees and 45 to 55 is 10, whereas 26 straight to
    // 55 would be a jump of 29, which is reported as unavailable instead of printed.
    tb().temp0.setTenths(450);
    EXPECT_EQ(wait("temp0: temperature 45.0C, 113.0F\n", 1), 1);
    tb().temp0.setTenths(550);  // over the alarm limit
    EXPECT_EQ(wait("temp0: temperature 55.0C, 131.0F WARNING: over alarm 50.0C\n", 1), 1);
    ASSERT_EQ(soc_i2c_lm75_monitor(0, 0, 0), 0);
    // The monitor ends some time after the call that stops it. Waiting for its last message keeps
    // its output from landing after the clearMessages() below and disturbing the counts.
    EXPECT_EQ(wait("unit 0: thermal monitoring completed\n", 1), 1);
    tb().temp0.setTenths(250);
    soctest::clearMessages();
    // A jump of more than 20 degrees shows as unavailable, with the value shown before; the
    // next show (verbose) prints the new value although it did not change.
    EXPECT_EQ(soc_i2c_lm75_temperature_show(0), 0);
    EXPECT_EQ(count("temp0: NOTICE: temperature unavailable\n"), 1);
    EXPECT_EQ(count("temp0: last temperature 55.0C, 131.0F\n"), 1);
    EXPECT_EQ(count("temp0: temperature 25.0C"), 0);
    EXPECT_EQ(soc_i2c_lm75_temperature_show(0), 0);
    EXPECT_EQ(count("temp0: temperature 25.0C, 77.0F\n"), 1);
}

TEST_F(I2cDrivers, Max127ChoosesItsRangeFromTheFirstSample) {
    // 1500 / 2048 * 10 is about 7.32 V, too much for a 5 V range. The positive value therefore
    // needs the 0 to 10 V range (2) and the negative one has to stay in +/-10 V (3), while 0.0 and
    // 1.0 fit the bipolar (1) and unipolar (0) 5 V ranges.
    const double v = 1500 / 2048.0 * 10.0;  // a sample of 1500 in the +/-10 V range
    struct {
        double volts;
        int range;
    } cases[] = {{v, 2}, {-v, 3}, {0.0, 1}, {1.0, 0}};
    // The iteration count is a global of the driver, so it is put back after the loop for other
    // users.
    int saved = soc_i2c_max127_iterations;
    soc_i2c_max127_iterations = 4;
    for (const auto &c : cases) {
        tb().adc0.volts[3] = c.volts;
        tb().adc0.controls.clear();
        max127_t rec = {};
        ASSERT_EQ(_soc_i2c_max127_driver.ioctl(0, 12, 3, &rec, 0), 0);
        EXPECT_EQ(rec.range, c.range) << c.volts;
        EXPECT_EQ(tb().adc0.controls.front(), 0x80 | 3 << 4 | 3 << 2);  // first in +/-10 V
        // The channel sits at bit 4 and the range at bit 2: channel 3 with range 2 gives 0x80 |
        // 0x30 | 0x08 = 0xB8.
        EXPECT_EQ(rec.ctrl, 0x80 | 3 << 4 | c.range << 2);
        // One conversion to choose the range, then the four iterations set above.
        EXPECT_EQ(tb().adc0.controls.size(), 5u);
        if (c.range == 2) {
            EXPECT_NEAR(rec.val, c.volts, 0.01);
        }
    }
    soc_i2c_max127_iterations = saved;
}

TEST_F(I2cDrivers, Eep24c64ChecksumsPagesAndItsIntegrityTest) {
    const uint8_t bytes[] = {1, 2, 3};
    // The low byte is the plain sum, 1 + 2 + 3 = 6, and the high byte the sum of the running sums,
    // 1 + 3 + 6 = 10.
    EXPECT_EQ(eep24c64_chksum(bytes, 3, 0), 0x0A06);
    // The third argument carries an earlier result on: the first two bytes give 0x0403, and adding
    // 3 makes the low byte 6 and the high byte 4 + 6 = 10.
    EXPECT_EQ(eep24c64_chksum(bytes + 2, 1, uint16_t(eep24c64_chksum(bytes, 2, 0))), 0x0A06);

    uint8_t data[40];
    for (int i = 0; i < 40; ++i) data[i] = uint8_t(0xA0 + i);
    // A write must not cross a 32-byte page, so 40 bytes from 0x1C split into 4 up to 0x20, 32 up
    // to 0x40 and 4 more. The write returns the byte count, while the read below returns 0 and
    // reports its length through the pointer.
    EXPECT_EQ(_soc_i2c_eep24c64_driver.write(0, 1, 0x1C, data, 40), 40);
    std::string t = i2cTrace();
    EXPECT_NE(t.find("eep24c64_write: addr=0x1c data="), std::string::npos);
    EXPECT_NE(t.find("len=40 npages=3\n"), std::string::npos);
    EXPECT_NE(t.find("cpage=0 START on page_addr=0x1c nbytes=4\n"), std::string::npos);
    EXPECT_NE(t.find("cpage=1 START on page_addr=0x20 nbytes=32\n"), std::string::npos);
    EXPECT_NE(t.find("cpage=2 START on page_addr=0x40 nbytes=4\n"), std::string::npos);
    EXPECT_EQ(std::memcmp(tb().eepMemory + 0x1C, data, 40), 0);
    uint8_t back[40] = {};
    int len = 40;
    EXPECT_EQ(_soc_i2c_eep24c64_driver.read(0, 1, 0x1C, back, &len), 0);
    EXPECT_EQ(len, 40);
    EXPECT_EQ(std::memcmp(back, data, 40), 0);

    qeltest::ScopedTimeScale fast(20);
    tb().eepMemory[11] ^= 0xFF;  // a bad checksum: the init tests the memory, then writes a block
    soctest::clearMessages();
    EXPECT_EQ(_soc_i2c_eep24c64_driver.init(0, 1, nullptr, 0), 0);
    std::string v = soctest::messagesOf(DK_VERBOSE);
    EXPECT_NE(v.find("nvram0: NOTICE: EEPROM contents invalid or bad checksum\n"),
              std::string::npos);
    EXPECT_NE(v.find("nvram0: testing data integrity, 6144 bytes\n"), std::string::npos);
    EXPECT_NE(v.find("nvram0: test passed (6144 bytes verified)\n"), std::string::npos) << v;
    uint8_t block[12];
    EXPECT_EQ(eep24c64_get_params(0, 1, block), 0);
    // 6132 is the 6144 bytes tested less the 12 bytes of this block.
    EXPECT_EQ(block[0] << 8 | block[1], 6132);
    EXPECT_EQ(block[3], 0x70);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(block + 4), 6), std::string("nvram0"));
    // Puts the fixture's block back, so that the next probe finds a good checksum and does not
    // start the integrity test.
    tb().validBlock();
}

TEST_F(I2cDrivers, ClockChipsSetAndReadBackTheirFrequencies) {
    board::RegisterFile &x = tb().clk26;
    x.writes.clear();
    double f = 133.0;
    ASSERT_EQ(_soc_i2c_cy2239x_driver.ioctl(0, 26, 3, &f, 0), 0);
    using W = std::vector<std::pair<uint8_t, uint8_t>>;
    // The values fit 25 * 266 / 25 / 2 = 133: the multiplier is 2 * (130 + 3) = 266, the divisor
    // 23 + 2 = 25 and the output divider 2. The loop filter for 266 is 1, written at bit 3 of
    // 0x16.
    EXPECT_EQ(x.writes, (W{{0x15, 130}, {0x14, 23}, {0x08, 2}, {0x0A, 2}, {0x16, 1 << 3}}));
    double back = 0;
    ASSERT_EQ(_soc_i2c_cy2239x_driver.ioctl(0, 26, 13, &back, 0), 0);
    EXPECT_DOUBLE_EQ(back, 133.0);
    EXPECT_EQ(_soc_i2c_cy2239x_driver.ioctl(0, 26, 4, &f, 0), SOC_E_PARAM);
    EXPECT_EQ(cy2239x_loop_filter(266), 1);
    EXPECT_EQ(cy2239x_loop_filter(1601), 0);

    board::RegisterFile &c = tb().clk27;
    c.writes.clear();
    f = 100.0;
    ASSERT_EQ(_soc_i2c_cy22150_driver.ioctl(0, 27, 3, &f, 0), 0);
    // Here the multiplier is 2 * (0x60 + 4) = 200 over 23 + 2 = 25, again with the low bits of
    // 0x40 as the multiplier's top bits.
    EXPECT_EQ(c.writes, (W{{0x40, 0xC4}, {0x41, 0x60}, {0x42, 23}}));
    ASSERT_EQ(_soc_i2c_cy22150_driver.ioctl(0, 27, 13, &back, 0), 0);
    EXPECT_DOUBLE_EQ(back, 100.0);
    EXPECT_EQ(_soc_i2c_cy22150_driver.ioctl(0, 27, 11, &back, 0), 0);
    EXPECT_EQ(_soc_i2c_cy22150_driver.ioctl(0, 27, 5, &back, 0), SOC_E_PARAM);
}

TEST_F(I2cDrivers, Ltc4258And4259AreToldApartByRegister13) {
    struct {
        board::RegisterFile *part;
        int devno;
        const char *name;
    } cases[] = {{&tb().poe1, 29, "LTC4258"}, {&tb().poe2, 30, "LTC4259"}};
    for (const auto &c : cases) {
        // A recognisable value that init must restore. Init writes 0xFF and looks at which bits
        // stick: the fixture masks this register to 0x0F on poe1, which marks it as the LTC4258.
        c.part->regs[0x13] = 0x05;
        c.part->writes.clear();
        ASSERT_EQ(_soc_i2c_ltc4258_driver.init(0, c.devno, nullptr, 0), 0);
        EXPECT_STREQ(PoeDeviceName, c.name);
        ASSERT_GE(c.part->writes.size(), 2u);
        EXPECT_EQ(c.part->writes[0], (std::pair<uint8_t, uint8_t>{0x13, 0xFF}));
        EXPECT_EQ(c.part->writes[1], (std::pair<uint8_t, uint8_t>{0x13, 0x05}));  // restored
    }
    char text[512];
    tb().poe1.regs[0x00] = 0x81;
    tb().poe1.regs[0x0C] = 0x44;
    tb().poe1.regs[0x10] = 0x11;
    // The loop's last init was for slot 30 and left the LTC4259 name, yet the heading for slot 29
    // must say LTC4258.
    ASSERT_EQ(_soc_i2c_ltc4258_driver.ioctl(0, 29, 6, text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("LTC4258 status:\n Supply_Event PwrEnable_Event \n"),
              std::string::npos);
    EXPECT_NE(std::string(text).find("Port #1:\n Class_4       Detect_Good    Power_Good   "
                                     "Power_Enable \n"),
              std::string::npos);
    char small[8];
    EXPECT_EQ(_soc_i2c_ltc4258_driver.ioctl(0, 29, 5, small, sizeof small), 0);
    EXPECT_EQ(std::strlen(small), 7u);  // stopped when the buffer was full
    EXPECT_EQ(_soc_i2c_ltc4258_driver.ioctl(0, 29, 5, nullptr, 10), SOC_E_PARAM);
}

TEST_F(I2cDrivers, Ltc1427SetsCodesFromItsCalibration) {
    // The driver works on this array in place: command 5 is not passed the rows but updates
    // dac_last_val in them. The array must therefore live until the init at the end drops the
    // table.
    dac_calibrate_t rows[1] = {{0, "core", 3.0, 1.0, 0, 0, 0x3FF, 0x000, 0}};
    ASSERT_EQ(_soc_i2c_ltc1427_driver.ioctl(0, 16, 6, rows, 1), 0);
    ASSERT_EQ(_soc_i2c_ltc1427_driver.ioctl(0, 16, 4, rows, 0), 0);
    EXPECT_DOUBLE_EQ(rows[0].step, 2.0 / 1023.0);
    tb().dac0.transactions.clear();
    double v = 1.0;
    EXPECT_EQ(_soc_i2c_ltc1427_driver.ioctl(0, 16, 5, &v, 0), 0);
    v = 3.0;
    EXPECT_EQ(_soc_i2c_ltc1427_driver.ioctl(0, 16, 5, &v, 0), 0);
    using T = std::vector<std::vector<uint8_t>>;
    // The code goes out high byte first. 1.0 V is the bottom of the row, code 0, and 3.0 V the
    // top, code 0x3FF.
    EXPECT_EQ(tb().dac0.transactions, (T{{0x00, 0x00}, {0x03, 0xFF}}));
    EXPECT_EQ(rows[0].dac_last_val, 0x3FF);
    v = 0.999;
    EXPECT_EQ(_soc_i2c_ltc1427_driver.ioctl(0, 16, 5, &v, 0), SOC_E_PARAM);
    EXPECT_EQ(_soc_i2c_ltc1427_driver.ioctl(0, 16, 5, &v, 1), SOC_E_PARAM);  // no such row
    // Still two transactions: the refused settings sent nothing to the part.
    EXPECT_EQ(tb().dac0.transactions.size(), 2u);
    // A new init drops the table.
    ASSERT_EQ(_soc_i2c_ltc1427_driver.init(0, 16, nullptr, 0), 0);
    EXPECT_EQ(_soc_i2c_ltc1427_driver.ioctl(0, 16, 7, &v, 0), SOC_E_PARAM);
}

TEST_F(I2cDrivers, Pd63000ExchangesMessagesAndAssertsOnAShortOne) {
    // The probe's init read the start-up message, sent the power-init message and read the reply.
    ASSERT_FALSE(tb().poe0.received.empty());
    const std::vector<uint8_t> &init = tb().poe0.received.back();
    EXPECT_EQ(init, std::vector<uint8_t>(pd63000_test_data, pd63000_test_data + 15));
    unsigned sum = 0;
    for (int i = 0; i < 13; ++i) sum += pd63000_test_data[i];
    // The last two of the 15 bytes are the sum of the first 13, high byte first.
    EXPECT_EQ(pd63000_test_data[13] << 8 | pd63000_test_data[14], int(sum));
    EXPECT_TRUE(tb().poe0.out.empty());  // the reply was read

    soctest::assertions().clear();
    // The hook records the failed assertion and lets the driver go on, which is why the short
    // write still returns 0 and its 14 bytes reach the part.
    sal_assert_set(soctest::keepAssertion);
    uint8_t msg[15] = {};
    EXPECT_EQ(_soc_i2c_pd63000_driver.write(0, 28, 0, msg, 14), 0);
    sal_assert_set(nullptr);
    ASSERT_EQ(soctest::assertions().size(), 1u);
    EXPECT_EQ(soctest::assertions()[0], "PD63000_CTN == len");
    EXPECT_EQ(tb().poe0.received.back().size(), 14u);
}

TEST_F(I2cDrivers, PcfAndLcdInitsDriveTheirParts) {
    EXPECT_EQ(tb().lpt0.written, std::vector<uint8_t>{0x00});  // 0xFF read: mux control cleared
    EXPECT_EQ(tb().lpt3.written.back(), 0x00);                 // POE control written back
    std::vector<uint8_t> lcd = tb().lcd0.bytes();
    std::vector<uint8_t> head = {0xFE, 0x49, 20, 4,    0xFE, 0x43, 0xFE, 0x51, 0xFE,
                                 0x47, 0,    0,  0xFE, 0x58, 'D',  'S',  'W'};
    // The length is checked first because std::equal reads head.size() bytes from lcd without
    // knowing where it ends.
    ASSERT_GE(lcd.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), lcd.begin()));
}

}  // namespace
}  // namespace i2cdev
