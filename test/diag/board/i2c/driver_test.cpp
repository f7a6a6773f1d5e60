// The chip I2C bus driver on unit 0 over the chip model's controller and a bus with an LM75 and a
// small EEPROM: attach modes and clock choices, the clock tables and status texts, transfers in
// interrupt and polled mode, an interrupt line held off, absent devices, bad phases, byte reads
// with and without the last acknowledge, and acknowledge polling through a write cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "soc/i2c/i2c.h"
#include "host/board/i2c.h"
#include "host/chip/chip.h"
#include "host/chip/i2c.h"
#include "soc/drv/intr.h"
#include "test/soc/drv/unit_fixture.h"

namespace {

// Holds a board's CPLD and a bus carrying two devices. Declaration order matters: `bus` is built
// from `cpld`, and `eeprom` from `memory`, so each must follow what it uses. The bus is handed
// pointers to the members, so the struct must stay where it was built. Devices are added by 7-bit
// address, while the tests use the 8-bit form: 0x48 becomes 0x90 to write and 0x91 to read, 0x50
// becomes 0xA0 and 0xA1.
struct TestBus {
    board::Cpld cpld{1, board::ResetCause::none};
    board::I2cBus bus{cpld};
    board::Lm75 sensor;
    uint8_t memory[256];
    board::Eeprom eeprom{memory, sizeof memory, 1, 8};
    TestBus() {
        // The array has no initializer, so without this fill the cells a test has not written
        // would hold indeterminate values.
        std::memset(memory, 0xFF, sizeof memory);
        bus.add("tp1", board::I2cSegment::main, 0x48, &sensor);
        bus.add("ee", board::I2cSegment::main, 0x50, &eeprom);
    }
};

// Built on the first call and not deleted, so the pointer given to the controller stays valid
// until the program ends. The price is shared state: EEPROM contents, the sensor's temperature and
// absent marks carry over from one test to the next.
TestBus &testBus() {
    static TestBus *b = new TestBus;
    return *b;
}

class I2cDriver : public soctest::UnitTest {
  protected:
    // The order counts: the chip is reset and joined to the bus before the model and then the
    // driver attach. Messages are cleared last, so a test searches only the text its own calls
    // produce.
    void SetUp() override {
        soctest::UnitTest::SetUp();
        chip::switchChip().reset();
        chip::i2cController().connect(&testBus().bus);
        // Two tests end with the EEPROM still marked absent, and the bus outlives them.
        testBus().bus.setAbsent("ee", false);
        ASSERT_EQ(soctest::attachModel(), 0);
        ASSERT_EQ(soc_i2c_attach(0, 0, 0), 0);
        soctest::clearMessages();
    }
    void TearDown() override {
        chip::switchChip().clearFaults();
        soctest::UnitTest::TearDown();
        chip::switchChip().reset();
    }
    // Looked up afresh on each call, because a detach leaves no record and pointers taken earlier
    // would be stale.
    i2c_bus_t *bus() { return I2CBUS(0); }

    // Writes bytes at an offset of the EEPROM, then waits out its write cycle.
    void writeEeprom(uint8_t offset, const std::string &bytes) {
        // A failed ASSERT returns from this helper only: the calling test runs on, and the stop
        // below is skipped.
        ASSERT_EQ(soc_i2c_start(0, 0xA0), 0);
        ASSERT_EQ(soc_i2c_write_one_byte(0, offset), 0);
        for (char c : bytes) ASSERT_EQ(soc_i2c_write_one_byte(0, uint8_t(c)), 0);
        soc_i2c_stop(0);
        // A result equal to the limit means that no answer came, so only a smaller one proves the
        // cycle is over.
        EXPECT_LT(soc_i2c_ack_poll(0, 0xA0, 1000), 1000);  // answers again after its write cycle
    }
    // Sets the offset with a write, then turns round to reading with a repeated start, without a
    // stop between. `count` may be at most 64, the size of `buf`. The checks are EXPECT because
    // gtest's ASSERT needs a function returning void.
    std::string readEeprom(uint8_t offset, int count) {
        uint8_t buf[64] = {};
        int len = count;
        EXPECT_EQ(soc_i2c_start(0, 0xA0), 0);
        EXPECT_EQ(soc_i2c_write_one_byte(0, offset), 0);
        EXPECT_EQ(soc_i2c_rep_start(0, 0xA1), 0);
        EXPECT_EQ(soc_i2c_read_bytes(0, buf, &len, 0), 0);
        soc_i2c_stop(0);
        EXPECT_EQ(len, count);
        return std::string(reinterpret_cast<char *>(buf), size_t(len));
    }
};

TEST_F(I2cDriver, AttachChoosesModeAndClock) {
    struct {
        int flags, speed;
        uint32_t mode, hz;
        int m, n;
    } cases[] = {
        {0, 0, SOC_I2C_MODE_INTR, 83333, 2, 0},  // the start-up's attach: 110 kHz asked
        {0, 250, SOC_I2C_MODE_INTR, 250000, 0, 0},
        {0, 251, SOC_I2C_MODE_INTR, 83333, 2, 0},  // above the highest: the default
        {0, 1, SOC_I2C_MODE_INTR, 1116, 6, 5},     // below every row: the last
        {3, 0, SOC_I2C_MODE_INTR, 83333, 2, 0},    // both modes: interrupt
        {1, 100, SOC_I2C_MODE_PIO, 83333, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " speed " << c.speed);
        // Attach keeps an existing record, so each row detaches first to start from a new one.
        soc_i2c_detach(0);
        soctest::clearMessages();
        ASSERT_EQ(soc_i2c_attach(0, c.flags, c.speed), 0);
        EXPECT_EQ(bus()->flags, c.mode | SOC_I2C_ATTACHED);
        EXPECT_EQ(bus()->frequency, c.hz);
        EXPECT_EQ(bus()->m_val, c.m);
        EXPECT_EQ(bus()->n_val, c.n);
        // The divider sits in one value, m above the three bits of n: m 6 and n 5 give 6 * 8 + 5 =
        // 53.
        EXPECT_EQ(chip::i2cController().clock(), uint32_t(c.m << 3 | c.n));
        EXPECT_EQ(bus()->master_addr, 0x10);
        EXPECT_EQ(chip::i2cController().read(0, 4), 0x20u);  // CMIC_I2C_SLAVE_ADDR
        EXPECT_TRUE(chip::switchChip().reg(0x10c) & 0x800);
        bool intr = c.mode == SOC_I2C_MODE_INTR;
        EXPECT_EQ((soc()->irq_mask & IRQ_I2C_INTR) != 0, intr);
        if (intr) {
            EXPECT_TRUE(chip::i2cController().control() & 0x80);  // IE; polled leaves it
        }
    }
    // Messages are cleared for each row, so this text comes from the last one: 100 kHz asked in
    // polled mode, 83333 Hz chosen, printed as 83.
    EXPECT_NE(
        soctest::messagesOf(DK_CM_VERBOSE).find("unit 0 i2c 0x010 bus: mode PIO, speed 83Kbps\n"),
        std::string::npos);
}

TEST_F(I2cDriver, NegativeSpeedKeepsAClockAlreadySet) {
    soc_i2c_detach(0);
    ASSERT_EQ(soc_i2c_attach(0, 0, -1), 0);  // a new record: the default
    EXPECT_EQ(bus()->frequency, 83333u);
    // Attaching again without a detach changes the clock of the record in place.
    ASSERT_EQ(soc_i2c_attach(0, 0, 250), 0);
    i2c_bus_t *record = bus();
    ASSERT_EQ(soc_i2c_attach(0, 1, -5), 0);
    EXPECT_EQ(bus(), record);  // kept
    EXPECT_EQ(bus()->frequency, 250000u);
    // 250 kHz is m 0 and n 0, hence a clock value of 0.
    EXPECT_EQ(chip::i2cController().clock(), 0u);
    EXPECT_EQ(bus()->flags, SOC_I2C_MODE_PIO | SOC_I2C_ATTACHED);
    EXPECT_EQ(soc_i2c_detach(0), 0);
    EXPECT_EQ(bus(), nullptr);
    // With no record left, a detach still reports success.
    EXPECT_EQ(soc_i2c_detach(0), 0);
}

TEST(I2cClockTables, ListedRowsAndOrder) {
    struct {
        const soc_i2c_clock_table_t *table;
        int row, m, n;
        uint32_t hz;
        const char *label;
    } rows[] = {
        {&soc_i2c_low_speed_table, 0, 0, 0, 250000, "250.00kHz"},
        {&soc_i2c_low_speed_table, 1, 1, 0, 125000, "125.00kHz"},
        {&soc_i2c_low_speed_table, 2, 0, 1, 125000, "125.00kHz"},
        {&soc_i2c_low_speed_table, 3, 2, 0, 83333, "83.33kHz"},
        {&soc_i2c_low_speed_table, 4, 3, 0, 62500, "62.50kHz"},
        {&soc_i2c_low_speed_table, 5, 0, 2, 62500, "62.50kHz"},
        {&soc_i2c_low_speed_table, 6, 4, 0, 50000, "50.00kHz"},
        {&soc_i2c_low_speed_table, 127, 6, 5, 1116, "1.12kHz"},
        {&soc_i2c_high_speed_table, 0, 0, 0, 2500000, "2.50MHz"},
        {&soc_i2c_high_speed_table, 1, 1, 0, 1250000, "1.25MHz"},
        {&soc_i2c_high_speed_table, 2, 0, 1, 1250000, "1.25MHz"},
        {&soc_i2c_high_speed_table, 3, 2, 0, 833333, "833.33kHz"},
        {&soc_i2c_high_speed_table, 127, 15, 7, 1220, "1.22kHz"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.label);
        const soc_i2c_clock_t &t = (*r.table)[size_t(r.row)];
        EXPECT_EQ(t.m, r.m);
        EXPECT_EQ(t.n, r.n);
        EXPECT_EQ(t.frequency, r.hz);
        EXPECT_STREQ(t.label, r.label);
    }
    // Neighbours may be equal, as m 1, n 0 and m 0, n 1 both give 125000, so the order is checked
    // as not rising.
    for (const auto *table : {&soc_i2c_low_speed_table, &soc_i2c_high_speed_table}) {
        for (int i = 1; i < SOC_I2C_CLOCK_ROWS; ++i)
            EXPECT_LE((*table)[size_t(i)].frequency, (*table)[size_t(i - 1)].frequency);
    }
    // Every low-speed row follows its formula, rounded to the hertz.
    for (const soc_i2c_clock_t &t : soc_i2c_low_speed_table) {
        // Adding half the divisor rounds to nearest: m 6 and n 5 give d = 7 * 32 = 224, and 250112
        // / 224 is 1116.
        uint32_t d = uint32_t(t.m + 1) << t.n;
        EXPECT_EQ(t.frequency, (250000 + d / 2) / d);
    }
}

TEST(I2cStatusTexts, Lookup) {
    EXPECT_STREQ(soc_i2c_status_message(0xF8), "No relevant status Information (IFLG=0)");
    EXPECT_STREQ(soc_i2c_status_message(0x00), "Bus Error");
    EXPECT_STREQ(soc_i2c_status_message(0x58), "Data Byte Received, NO ACK Transmitted");
    // The lookup must compare the whole value: 0x100 cut to a byte would be 0x00 and find "Bus
    // Error".
    for (unsigned s : {0xFAu, 0x0Cu, 0x100u, 0xFFFFFFFFu})
        EXPECT_EQ(soc_i2c_status_message(s), nullptr);
}

TEST_F(I2cDriver, InterruptModeTransfersWithoutPolling) {
    uint32_t before = soc()->stats.intr_i2c_count;
    writeEeprom(0x10, "QEL");
    // Looks at the backing array directly, so a write error cannot be hidden by a matching error
    // in the read path.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(testBus().memory) + 0x10, 3), "QEL");
    EXPECT_EQ(readEeprom(0x10, 3), "QEL");
    EXPECT_GT(soc()->stats.intr_i2c_count, before + 10);
    EXPECT_EQ(bus()->iflg_polls, 0);
    EXPECT_EQ(chip::i2cController().status(), 0xF8);  // stopped
}

TEST_F(I2cDriver, PolledModeTransfers) {
    // Switches the record from SetUp's interrupt mode to polled, with no detach needed.
    ASSERT_EQ(soc_i2c_attach(0, 1, 0), 0);
    uint32_t before = soc()->stats.intr_i2c_count;
    writeEeprom(0x20, "AB");
    EXPECT_EQ(readEeprom(0x20, 2), "AB");
    EXPECT_GT(bus()->iflg_polls, 0);
    EXPECT_EQ(soc()->stats.intr_i2c_count, before);
}

TEST_F(I2cDriver, InterruptLineHeldOffTimesOut) {
    chip::switchChip().holdLine(true);
    uint32_t t0 = tickGet();
    // An absent device gives -9 too, so the message checked below is what tells the two apart.
    EXPECT_EQ(soc_i2c_start(0, 0x90), -9);
    // The wait is the attach's 100,000 microseconds: six ticks at least.
    EXPECT_GE(tickGet() - t0, 6u);
    EXPECT_NE(soctest::messagesOf(0x10000000)
                  .find("timeout generating start condition: check or "
                        "reset I2C bus"),
              std::string::npos);
    // The line is released before the reset, and the start that follows must then work as usual.
    chip::switchChip().holdLine(false);
    soc_i2c_reset(0);
    soctest::clearMessages();
    EXPECT_EQ(soc_i2c_start(0, 0x90), 0) << soctest::messagesOf(0xffffffff);
    soc_i2c_stop(0);
}

TEST_F(I2cDriver, AbsentDeviceAndBadPhases) {
    testBus().bus.setAbsent("ee", true);
    EXPECT_EQ(soc_i2c_start(0, 0xA0), -9);
    EXPECT_NE(soctest::messagesOf(0x10000000).find("unit 0 i2c 0x50: no response from device"),
              std::string::npos);
    // The test issues no stop here: the failed start has to leave the bus idle by itself.
    EXPECT_EQ(bus()->opcode, I2C_STOP);
    EXPECT_EQ(chip::i2cController().status(), 0xF8);
    // Repeated start on an idle bus, plain start on a busy one.
    EXPECT_EQ(soc_i2c_rep_start(0, 0x90), -1);
    ASSERT_EQ(soc_i2c_start(0, 0x90), 0);
    // The refused start must also free the bus, since the start for 0x91 below succeeds with no
    // stop between.
    EXPECT_EQ(soc_i2c_start(0, 0x90), -1);
    EXPECT_NE(soctest::messagesOf(DK_CM_VERBOSE).find("START- BAD STATUS"), std::string::npos);
    // Bytes in the wrong phase.
    ASSERT_EQ(soc_i2c_start(0, 0x91), 0);
    // 0x91 opened a read, so sending a byte is refused.
    EXPECT_EQ(soc_i2c_write_one_byte(0, 0), -1);
    soc_i2c_stop(0);
    uint8_t b;
    EXPECT_EQ(soc_i2c_read_one_byte(0, &b, 0), -1);
}

TEST_F(I2cDriver, ReadBytesCountsAndLastAcknowledge) {
    testBus().sensor.setTenths(255);  // 0x1980
    uint8_t buf[4];
    int len = 0;
    ASSERT_EQ(soc_i2c_start(0, 0x91), 0);
    // A count of zero and a null count are both refused with -4, and neither ends the transfer:
    // the read of three bytes goes on under the same start.
    EXPECT_EQ(soc_i2c_read_bytes(0, buf, &len, 0), -4);
    EXPECT_EQ(soc_i2c_read_bytes(0, buf, nullptr, 0), -4);
    len = 3;
    EXPECT_EQ(soc_i2c_read_bytes(0, buf, &len, 0), 0);
    EXPECT_EQ(len, 3);
    // A last argument of 0 leaves the final byte unacknowledged, which the recorded status shows.
    EXPECT_EQ(bus()->stat, SOC_I2C_DATA_BYTE_RX_NO_ACK_TX);
    EXPECT_EQ(buf[0], 0x19);
    EXPECT_EQ(buf[1], 0x80);
    soc_i2c_stop(0);
    // With the last acknowledged the controller could go on.
    len = 2;
    ASSERT_EQ(soc_i2c_start(0, 0x91), 0);
    EXPECT_EQ(soc_i2c_read_bytes(0, buf, &len, 1), 0);
    EXPECT_EQ(bus()->stat, SOC_I2C_DATA_BYTE_RX_ACK_TX);
    soc_i2c_stop(0);
    // A short takes the first byte as its low byte.
    uint16_t v = 0;
    ASSERT_EQ(soc_i2c_start(0, 0x91), 0);
    EXPECT_EQ(soc_i2c_read_short(0, &v, 0), 0);
    soc_i2c_stop(0);
    // The sensor sends 0x19 then 0x80, so its 0x1980 arrives with the bytes swapped.
    EXPECT_EQ(v, 0x8019);
}

TEST_F(I2cDriver, AckPollCounts) {
    // The result is 1 here and in the next call for opposite reasons, so callers must compare it
    // with the limit they passed.
    EXPECT_EQ(soc_i2c_ack_poll(0, 0xA0, 1), 1);     // no start tried
    EXPECT_EQ(soc_i2c_ack_poll(0, 0xA0, 1000), 1);  // answers at once
    testBus().bus.setAbsent("ee", true);
    EXPECT_EQ(soc_i2c_ack_poll(0, 0xA0, 5), 5);  // none answered: 4 starts tried
    EXPECT_EQ(chip::i2cController().status(), 0xF8);
}

}  // namespace
