// The diagnostics' I2C access over the whole board path: device lookup, the start-up scan, the
// read and write commands with their print forms, the VPD and SMS paths through the CPLD with
// their refusals and the VPD ready timeout, absent devices, the byte commands and the toggle test.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <string>

#include "diag/board/vpd.h"
#include "host/os/clib.h"
#include "host/board/i2c.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/kernel/timers.h"
#include "test/diag/board/i2c/board_fixture.h"
#include "test/support/host_stall.h"
#include "test/support/test_kernel.h"

namespace {

using i2ctest::BoardTest;
using i2ctest::boardUp;
using i2ctest::sensor;

board::Cpld &cpld() {
    return board::attachCpld();
}

uint8_t *vpd() {
    return board::vpdMemory();
}

TEST_F(BoardTest, DeviceLookup) {
    struct {
        const char *text;
        const char *name;  // null: no row
        const char *message;
    } cases[] = {
        {"n", "NVRam 0", ""},
        {"nv1", "NVRam 1", ""},
        {"v", "VPD", ""},
        {"vpdx", "VPD", ""},
        {"", "VPD", ""},
        {"90", "Temp Probe 0", ""},
        {"96", "In/Ex Temp", ""},
        {"zz", nullptr, "Bad Device Name/Addr\n"},
        {"42", nullptr, "Bad Device Name/Addr\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        output.clear();
        diagI2CDevice_t *row = getI2CFromArg(c.text);
        EXPECT_EQ(row ? std::string(row->name) : "", c.name ? c.name : "");
        EXPECT_EQ(output, c.message);
    }
    // Two rows at one address (the VPD of slot 7 sits where NVRAM 1 does).
    diagI2CDevice[0].addr = 0xAE;
    output.clear();
    EXPECT_EQ(getI2CFromArg("ae"), nullptr);
    EXPECT_EQ(output, "Ambiguous Addr\n");
    EXPECT_EQ(getI2CAddrFromArg("ae"), 0xAE);
    output.clear();
    EXPECT_EQ(getI2CAddrFromArg("q"), 0);
    EXPECT_EQ(output, "Bad Device Addr\n");
}

TEST_F(BoardTest, StartUpListsTheDevicesThatAnswer) {
    boardUp().setAbsent("tp2", true);
    diagI2C_init();
    boardUp().setAbsent("tp2", false);
    EXPECT_TRUE(has("  \"vpd\" @ 0xa2 => VPD              VPD      : rvpd/wvpd\n"));
    EXPECT_TRUE(has("  \"nv0\" @ 0xac => NVRam 0          SMS64    : ri2c/wi2c\n"));
    EXPECT_TRUE(has("  \"nv1\" @ 0xae"));
    EXPECT_TRUE(has("  \"tp1\" @ 0x90 => Temp Probe 0     I2C      : ri2c/wi2c\n"));
    EXPECT_FALSE(has("\"tp2\" @"));
    EXPECT_TRUE(has("  \"tp4\" @ 0x96"));
    EXPECT_EQ(cpld().reg(0x14) & 0x05, 0);  // every path closed again
}

TEST_F(BoardTest, ReadPrintForms) {
    i2ctest::sensor("tp1").setTenths(255);
    struct {
        std::vector<const char *> words;
        const char *line;
    } cases[] = {
        {{"rd", "tp1", "0"}, "0x90 @ 0x0 = 0x19 [0001 1001] (.)\n"},
        {{"rd", "tp1", "0", "2"}, "0x90 @ 0x0 = 0x1980 [0001 1001 1000 0000] (. .)\n"},
        {{"rd", "vpd", "60", "4"},
         "0xa2 @ 0x60 = 0x2051454c [00100000 01010001 01000101 01001100] (  Q E L)\n"},
        {{"rvpd", "a2", "3c", "3"}, "Device 0xa2 :\n0x0000003c 51 45 4c "},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        output.clear();
        std::vector<std::string> w(c.words.begin(), c.words.end());
        std::vector<char *> argv;
        for (std::string &s : w) argv.push_back(s.data());
        diagResult r = c.words[0][0] == 'r' && c.words[0][1] == 'v'
                           ? diagI2C_readvpd(int(argv.size()), argv.data())
                           : diagI2C_read(int(argv.size()), argv.data());
        EXPECT_EQ(r, PASSED);
        EXPECT_TRUE(has(c.line)) << output;
    }
    // A count above the read buffer is cut to 256 bytes and dumped.
    output.clear();
    EXPECT_EQ(run(diagI2C_read, {"rd", "tp1", "0", "12c"}), PASSED);
    EXPECT_TRUE(has("Device 0x90 :\n0x00000000 19 80 19 80"));
    EXPECT_TRUE(has("\n0x000000f0 "));
    EXPECT_FALSE(has("\n0x00000100 "));
    // Bad arguments.
    EXPECT_EQ(run(diagI2C_read, {"rd", "zz", "0"}), FAILED);
    EXPECT_EQ(run(diagI2C_read, {"rd", "tp1", "0", "0"}), FAILED);
    output.clear();
    EXPECT_EQ(run(diagI2C_read, {"rd", "tp1", "0", "x"}), FAILED);
    EXPECT_EQ(output, "Bad byte count x\n");
    EXPECT_EQ(run(diagI2C_read, {"rd", "tp1"}), DONE);  // usage
}

TEST_F(BoardTest, VpdWriteGoesByteByByteThroughTheOpenedPath) {
    gDbug = 1;
    EXPECT_EQ(run(diagI2C_write, {"wr", "vpd", "7f0", "41", "42", "43"}), PASSED);
    gDbug = 0;
    EXPECT_EQ(std::memcmp(vpd() + 0x7F0, "ABC", 3), 0);
    // One transaction a byte, each with its own path opening, and a dump of the read back.
    EXPECT_TRUE(has("0xa2 Write @ 0x7f0 [0x01] (16b:1 vpd:1 sms:0)]\n"));
    EXPECT_TRUE(has("0xa2 Write @ 0x7f1 [0x01]"));
    EXPECT_TRUE(has("0xa2 Write @ 0x7f2 [0x01]"));
    EXPECT_TRUE(has("0xa2  Read @ 0x7f0 [0x03] (16b:1 vpd:1 sms:0)]\n"));
    size_t sets = 0;
    for (size_t at = output.find("Set VPD\n"); at != std::string::npos;
         at = output.find("Set VPD\n", at + 1))
        ++sets;
    EXPECT_EQ(sets, 4u);
    EXPECT_EQ(cpld().reg(0x14) & 0x01, 0);
}

TEST_F(BoardTest, NvramThroughTheSmsPath) {
    // The other NVRAM EEPROM holds a value of its own first (the board stays for the program,
    // and other tests write there too).
    const uint8_t other[2] = {0x3C, 0xC3};
    ASSERT_EQ(diagI2Cwrite("nv0", 0x10, 2, other), 1);
    output.clear();
    EXPECT_EQ(run(diagI2C_writesms, {"wsms", "ae", "10", "5a", "a5"}), PASSED);
    EXPECT_TRUE(has("0xae @ 0x10 = 0x5aa5"));
    uint8_t b[2] = {};
    EXPECT_EQ(diagI2Cread("nv1", 0x10, 2, b), 1);
    EXPECT_EQ(b[0], 0x5A);
    EXPECT_EQ(b[1], 0xA5);
    EXPECT_EQ(cpld().reg(0x14) & 0x04, 0);
    // The other NVRAM EEPROM is its own device: the write left it as it was.
    EXPECT_EQ(diagI2Cread("nv0", 0x10, 2, b), 1);
    EXPECT_EQ(b[0], other[0]);
    EXPECT_EQ(b[1], other[1]);
}

TEST_F(BoardTest, PathRefusals) {
    cpld().setReg(0x14, uint8_t(cpld().reg(0x14) | 0x01));  // someone else holds the VPD path
    uint8_t b;
    EXPECT_EQ(diagI2Cread("vpd", 0, 1, &b), 0);
    EXPECT_TRUE(has("VPD Enabled in Set VPD 0000 0001 \n"));
    EXPECT_TRUE(has("I2C 0xa2  Read Error @ 0x00 [0x01] (16b:1 vpd:1 sms:0)] : Set VPD\n"));
    EXPECT_EQ(cpld().reg(0x14) & 0x01, 0x01);  // left as it was
    output.clear();
    EXPECT_EQ(diagI2Cread("nv0", 0, 1, &b), 0);
    EXPECT_TRUE(has("VPD Enabled in Set SMS 0000 0001 \n"));
    cpld().setReg(0x14, uint8_t(cpld().reg(0x14) & ~0x01));
}

TEST_F(BoardTest, VpdNeverReadyTimesOutAfterOneRetry) {
    qeltest::ScopedTimeScale fast(200);
    cpld().setVpdNeverReady(true);
    uint8_t b;
    int ok = diagI2Cread("vpd", 0, 1, &b);
    cpld().setVpdNeverReady(false);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(has("Timeout on VPD_RDY\n"));
    EXPECT_TRUE(has("Reset I2C-Switch\n"));
    EXPECT_TRUE(has("Retry Set VPD\n"));
    EXPECT_NE(output.find("Timeout on VPD_RDY\n", output.find("Retry Set VPD")), std::string::npos);
    EXPECT_EQ(cpld().reg(0x14) & 0x03, 0);
    EXPECT_EQ(diagI2Cread("vpd", 0, 1, &b), 1);
}

TEST_F(BoardTest, AbsentDevice) {
    boardUp().setAbsent("tp3", true);
    EXPECT_EQ(run(diagI2C_read, {"rd", "tp3", "0"}), FAILED);
    boardUp().setAbsent("tp3", false);
    EXPECT_TRUE(has("I2C 0x94  Read Error @ 0x00 [0x01] (16b:0 vpd:0 sms:0)] : Start\n"));
    EXPECT_TRUE(has("I2C Device Absent\n"));
}

TEST_F(BoardTest, ByteCommands) {
    EXPECT_EQ(run(diagI2C_writebyte, {"wbyte", "tp1", "zz"}), FAILED);
    EXPECT_EQ(output, "Bad Hex Value\n");
    // "1G" is read as far as its hex digits go: pointer register 1, the configuration.
    output.clear();
    EXPECT_EQ(run(diagI2C_writebyte, {"wbyte", "tp1", "1G"}), PASSED);
    EXPECT_TRUE(has("Device 0x90 = 0x"));
    EXPECT_EQ(run(diagI2C_readbyte, {"rbyte", "zz"}), FAILED);
    boardUp().setAbsent("tp1", true);
    output.clear();
    EXPECT_EQ(run(diagI2C_readbyte, {"rbyte", "tp1"}), FAILED);
    boardUp().setAbsent("tp1", false);
    EXPECT_TRUE(has("I2C 0x90  ReadByte Error : Start\n"));
    EXPECT_TRUE(has("Reset I2C Bus\n"));
}

TEST_F(BoardTest, ToggleTestPassesQuietly) {
    EXPECT_EQ(run(diagI2C_toggle, {"status"}), PASSED);
    EXPECT_FALSE(has("Toggle I2C @"));
    EXPECT_FALSE(has("FAILED"));
    // The registers are back as they were.
    EXPECT_EQ(cpld().reg(0x48), 0x00);
}

TEST_F(BoardTest, ToggleTestReportsAStuckBit) {
    gLevel = 0;
    uint8_t v;
    // The board logic's register 0 holds bit 0 at 1: toggling it fails.
    EXPECT_EQ(toggle_i2c_test(0x00, 0x01, &v), FAILED);
    EXPECT_TRUE(has("Toggle I2C @ 0x00 (PLD @ 0xb2)\n"));
    EXPECT_TRUE(has("   Toggled = xxxx xxx0\n"));
    EXPECT_TRUE(has(" Read Back = 0000 0001\n"));
    EXPECT_EQ(v, 0x01);
}

}  // namespace

namespace {

TEST_F(BoardTest, PathAndBusCommands) {
    struct {
        diagResult (*handler)(int, char **);
        std::vector<const char *> words;
        uint8_t controlBefore;
        diagResult result;
    } cases[] = {
        {diagI2C_setvpd, {"setvpd"}, 0x00, PASSED},
        {diagI2C_setvpd, {"setvpd"}, 0x04, FAILED},  // the SMS path is open
        {diagI2C_setsms, {"setsms"}, 0x00, PASSED},
        {diagI2C_setsms, {"setsms"}, 0x01, FAILED},  // the VPD path is open
        {diagI2C_hitvpd, {"hitvpd"}, 0x00, PASSED},
        {diagI2C_SWreset, {"swres"}, 0x00, PASSED},
        {diagI2C_reset, {"reset"}, 0x00, PASSED},
        {diagI2C_log, {"log"}, 0x00, DONE},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.words[0]);
        cpld().setReg(0x14, c.controlBefore);
        std::vector<std::string> w(c.words.begin(), c.words.end());
        std::vector<char *> argv;
        for (std::string &s : w) argv.push_back(s.data());
        gLevel = 1;
        EXPECT_EQ(c.handler(int(argv.size()), argv.data()), c.result);
        gLevel = 0;
        // Each leaves the bits it set clear again, and a refused path as it was.
        EXPECT_EQ(cpld().reg(0x14) & 0x07, c.controlBefore);
    }
    cpld().setReg(0x14, 0);
    bool notice = false;
    for (const soctest::Message &m : soctest::messages())
        notice = notice || m.text == "NOTICE: SOC_I2C_EVENT_LOGGING not compiled in.\n";
    EXPECT_TRUE(notice);
}

// A host that runs the I2C model late (its bus held for 2 s of host time in the middle of a
// read, at time scale 1) makes no firmware timeout fire: the clock waits for the model's answer.
// Both the diagnostics' read and the monitor's temperature read (what it writes into the CPLD)
// return the sensor's value.
TEST_F(BoardTest, ModelHeldOnTheHostTimesNothingOut) {
    qeltest::ScopedTimeScale nominal(1);
    const int was = sensor("tp3").tenths();
    sensor("tp3").setTenths(425);
    struct {
        const char *name;
        std::function<void()> read;
    } cases[] = {
        {"diagnostics' read",
         [&] {
             uint8_t b[2] = {0, 0};
             EXPECT_EQ(diagI2Cread("tp3", 0, 2, b), 1);
             EXPECT_EQ(uint16_t(b[0] << 8 | b[1]), sensor("tp3").reg(0));
         }},
        {"monitor's read",
         [&] {
             EXPECT_EQ(mmTempRead("tp3"), 43);  // 42.5 degrees, rounded as the monitor does
             EXPECT_FALSE(has("Temperature Sensor")) << output;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        output.clear();
        qeltest::HostStall stall([](const std::function<void()> &held) { boardUp().locked(held); },
                                 std::chrono::seconds(2));
        uint64_t before = host::targetNanos();
        auto began = std::chrono::steady_clock::now();
        c.read();
        // It waited for the held bus: the stall was in the read's path.
        EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
        EXPECT_FALSE(has("Read Error")) << output;
        // The clock stood while the model was held: far less than 2 s of target time went by.
        EXPECT_LT(host::targetNanos() - before, 1000000000u);
    }
    sensor("tp3").setTenths(was);
}

std::atomic<bool> sequenceHeld{false}, sequenceEnded{false};
std::atomic<int> timerExpiries{0};
void countExpiry(vx::timer_t, intptr_t) {
    ++timerExpiries;
}

// The console task keeps a timer (the packet statistics') whose expiries end its pends early: a
// read that finds another task in the middle of a sequence of transfers still waits for it, and
// the sequence lock is given back once, by the task that holds it.
TEST_F(BoardTest, ASequenceWaitsOutAnotherWhileATimerOfTheTaskExpires) {
    qeltest::ScopedTimeScale fast(20);
    vx::timer_t timer = nullptr;
    ASSERT_EQ(vx::timer_create(CLOCK_REALTIME, nullptr, &timer), 0);
    ASSERT_EQ(vx::timer_connect(timer, countExpiry, 0), 0);
    struct itimerspec every {};
    every.it_value.tv_nsec = every.it_interval.tv_nsec = 100000000;
    ASSERT_EQ(vx::timer_settime(timer, 0, &every, nullptr), 0);
    sequenceHeld = sequenceEnded = false;
    // Another task holds the sequence lock for half a second of target time.
    ASSERT_NE(qeltest::spawn("tHolder", qeltest::kTestTaskPriority,
                             [] {
                                 ASSERT_EQ(sal_sem_take(i2c_sem, -1), 0);
                                 sequenceHeld = true;
                                 taskDelay(sysClkRateGet() / 2);
                                 sequenceEnded = true;
                                 sal_sem_give(i2c_sem);
                             }),
              TASK_ID(ERROR));
    while (!sequenceHeld) taskDelay(1);
    const int before = timerExpiries;
    uint8_t b[2] = {0, 0};
    EXPECT_EQ(diagI2Cread("tp3", 0, 2, b), 1);
    EXPECT_TRUE(sequenceEnded);              // it did not go on beside the holder
    EXPECT_GE(timerExpiries - before, 2);    // the timer did end its wait, more than once
    EXPECT_EQ(sal_sem_take(i2c_sem, 0), 0);  // given back once: free now, and only once
    EXPECT_NE(sal_sem_take(i2c_sem, 0), 0);
    sal_sem_give(i2c_sem);
    ASSERT_EQ(vx::timer_delete(timer), 0);
}

}  // namespace
