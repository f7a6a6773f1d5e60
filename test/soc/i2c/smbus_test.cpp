// SMBus transfers and the device table's probe and lookups on the fixture board.
#include <cstdlib>

#include "host/board/board.h"
#include "host/os/internal/host_hooks.h"
#include "test/soc/i2c/i2c_fixture.h"
#include "test/support/peers.h"

namespace i2cdev {
namespace {

TEST_F(I2cDevices, WordsTakeTheFirstByteAsLowAndWritesKeepTheirByteOrder) {
    tb().words.regs[0] = 0x34;
    tb().words.regs[1] = 0x12;
    uint16_t w = 0;
    ASSERT_EQ(soc_i2c_write_byte(0, 0x10, 0x00), 0);  // the register pointer at 0
    ASSERT_EQ(soc_i2c_read_word(0, 0x10, &w), 0);
    EXPECT_EQ(w, 0x1234);
    tb().words.regs[0x22] = 0xCD;
    tb().words.regs[0x23] = 0xAB;
    ASSERT_EQ(soc_i2c_read_word_data(0, 0x10, 0x22, &w), 0);
    EXPECT_EQ(w, 0xABCD);

    tb().sink.transactions.clear();
    ASSERT_EQ(soc_i2c_write_word(0, 0x11, 0x1234), 0);
    ASSERT_EQ(soc_i2c_write_word_data(0, 0x11, 0x05, 0x1234), 0);
    ASSERT_EQ(soc_i2c_block_write(0, 0x11, 0x07, 2, std::array<uint8_t, 2>{9, 8}.data()), 0);
    ASSERT_EQ(tb().sink.transactions.size(), 3u);
    EXPECT_EQ(tb().sink.transactions[0], (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(tb().sink.transactions[1], (std::vector<uint8_t>{0x05, 0x34, 0x12}));
    EXPECT_EQ(tb().sink.transactions[2], (std::vector<uint8_t>{0x07, 2, 9, 8}));

    uint8_t b = 0;
    ASSERT_EQ(soc_i2c_write_byte_data(0, 0x10, 0x40, 0x5A), 0);
    ASSERT_EQ(soc_i2c_read_byte_data(0, 0x10, 0x40, &b), 0);
    EXPECT_EQ(b, 0x5A);
}

TEST_F(I2cDevices, FailuresNameTheOperationAndTheStep) {
    uint8_t b;
    EXPECT_EQ(soc_i2c_read_byte_data(0, 0x77, 0x01, &b), SOC_E_TIMEOUT);  // nothing at 0x77
    EXPECT_NE(i2cTrace().find("i2c0: soc_i2c_read_byte_data: failed to generate start.\n"),
              std::string::npos);
    // The lock is given back on every path.
    EXPECT_EQ(I2C_LOCK(0), 0);
    I2C_UNLOCK(0);
}

TEST_F(I2cDevices, BlockReadStopsAtTheFailingByteAndKeepsTheCallersRoom) {
    // The device sends 1, 2, 3 ... : the count byte 1 would be too short, so count from the second.
    uint8_t data[8] = {}, count = sizeof data;
    tb().failing.reads = 4;   // the count byte reads 5
    tb().failing.failAt = 8;  // the third data byte
    EXPECT_EQ(soc_i2c_block_read(0, 0x12, 0x00, &count, data), SOC_E_TIMEOUT);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(data[0], 6);
    EXPECT_EQ(data[1], 7);
    EXPECT_NE(i2cTrace().find("i2c0: soc_i2c_block_read: failed to read data byte 2.\n"),
              std::string::npos);
    chip::switchChip().clearFaults();

    tb().failing.reads = 4;  // count 5 into a room of 3
    tb().failing.failAt = 0;
    count = 3;
    std::memset(data, 0, sizeof data);
    EXPECT_EQ(soc_i2c_block_read(0, 0x12, 0x00, &count, data), SOC_E_PARAM);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(data[2], 8);
    EXPECT_EQ(data[3], 0);
}

TEST_F(I2cDevices, ProbeChoosesBetweenRowsOfOneAddress) {
    struct Case {
        const char *nvramSkip, *hclkSkip;
        std::vector<int> filled, empty;
    } cases[] = {
        {nullptr, nullptr, {1, 18, 19}, {2, 31, 34}},
        {"1", nullptr, {2}, {}},
        {nullptr, "1", {31, 34}, {}},
    };
    for (const Case &c : cases) {
        sal_config_set("i2c_nvram_skip", c.nvramSkip);
        sal_config_set("i2c_hclk_skip", c.hclkSkip);
        tb().bus.setAbsent("xfp", c.nvramSkip == nullptr);
        tb().bus.setAbsent("eep", c.nvramSkip != nullptr);
        std::fill(std::begin(bus()->devs), std::end(bus()->devs), nullptr);
        EXPECT_GT(soc_i2c_probe(0), 0);
        for (int d : c.filled) EXPECT_NE(soc_i2c_device(0, d), nullptr) << d;
        for (int d : c.empty) EXPECT_EQ(soc_i2c_device(0, d), nullptr) << d;
    }
    tb().bus.setAbsent("xfp", true);
    tb().bus.setAbsent("eep", false);
}

TEST_F(I2cDevices, ProbeFillsSlotsAndLookupsFindThem) {
    sal_config_set("i2c_nvram_skip", nullptr);
    ASSERT_GT(soc_i2c_probe(0), 0);
    EXPECT_EQ(soc_i2c_devopen(0, "temp0", 0, 0), 4);
    EXPECT_EQ(soc_i2c_devopen(0, "clk0", 0, 0), 26);  // row 25 (0x6A) is not fitted
    EXPECT_EQ(soc_i2c_devopen(0, "temp5", 0, 0), SOC_E_NOT_FOUND);
    EXPECT_EQ(soc_i2c_addr(0, 4), 0x48);
    EXPECT_STREQ(soc_i2c_devname(0, 4), "temp0");
    EXPECT_EQ(soc_i2c_devtype(0, 4), I2C_LM75);
    EXPECT_EQ(soc_i2c_devtype(0, 5), 0);
    const char *desc = nullptr;
    EXPECT_EQ(soc_i2c_devdesc_get(0, 4, &desc), 0);
    EXPECT_STREQ(desc, "LM75 Temperature Sensor");
    EXPECT_EQ(soc_i2c_devdesc_get(0, 5, &desc), 0);
    EXPECT_STREQ(desc, "");
    EXPECT_EQ(soc_i2c_device_count(0), 35);
    // Past the table: an empty slot for the lookups, -4 for the setters.
    EXPECT_EQ(soc_i2c_device(0, 35), nullptr);
    EXPECT_EQ(soc_i2c_addr(0, 35), 0);
    EXPECT_EQ(soc_i2c_devname(0, -1), nullptr);
    EXPECT_EQ(soc_i2c_devdesc_set(0, 35, "x"), SOC_E_PARAM);
    EXPECT_EQ(soc_i2c_devtype(0, 99), 0);
    EXPECT_EQ(soc_i2c_is_attached(0), 1);
    EXPECT_EQ(soc_i2c_is_attached(7), 0);

    soctest::clearMessages();
    soc_i2c_show(0);
    EXPECT_NE(printed().find("          temp0: LM75 Temperature Sensor saddr=0x48 \n"),
              std::string::npos);
    EXPECT_NE(printed().find("unit 0 i2c  bus: received "), std::string::npos);

    // A part that left is cleared by the next probe.
    tb().bus.setAbsent("temp0", true);
    soc_i2c_probe(0);
    EXPECT_EQ(soc_i2c_device(0, 4), nullptr);
    EXPECT_EQ(soc_i2c_devopen(0, "temp0", 0, 0), SOC_E_NOT_FOUND);
    tb().bus.setAbsent("temp0", false);
}

}  // namespace
}  // namespace i2cdev

namespace i2cdev {
namespace {

// qelsim's own board in bay 3 (its VPD at 0x54, where the table has a 24C64): a probe sees only
// the main segment's four sensors, and the VPD is never touched.
TEST_F(I2cDevices, QelsimBoardInBay3ShowsOnlyItsSensors) {
    // The board folder stays the program's (its files stay mapped): removed when it exits.
    static qeltest::TempDir dir("qel-soci2c");
    ASSERT_TRUE(board::setFolder(dir.path()));
    host::setSetting("slot-id", "4");
    board::I2cBus &qelsim = board::attachI2cBus();
    chip::i2cController().connect(&qelsim);
    ASSERT_NE(board::vpdMemory(), nullptr);
    std::vector<uint8_t> vpd(board::vpdMemory(), board::vpdMemory() + board::kVpdSize);

    EXPECT_EQ(soc_i2c_probe(0), 4);
    for (int d = 0; d < I2C_NUM_DEVICES; ++d) {
        if (d >= 4 && d <= 7)
            EXPECT_NE(soc_i2c_device(0, d), nullptr) << d;
        else
            EXPECT_EQ(soc_i2c_device(0, d), nullptr) << d;
    }
    EXPECT_EQ(soc_i2c_devopen(0, "nvram1", 0, 0), SOC_E_NOT_FOUND);
    soctest::clearMessages();
    soc_i2c_show(0);
    for (const char *name : {"temp0", "temp1", "temp2", "temp3"})
        EXPECT_NE(printed().find(std::string(name) + ": LM75 Temperature Sensor"),
                  std::string::npos)
            << name;
    EXPECT_EQ(printed().find("nvram"), std::string::npos);
    EXPECT_TRUE(std::equal(vpd.begin(), vpd.end(), board::vpdMemory()));
    chip::i2cController().connect(&tb().bus);
}

}  // namespace
}  // namespace i2cdev
