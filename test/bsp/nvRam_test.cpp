// NVRAM kept in flash: values land at their offset of the window in the board's flash file and
// the rest of the sector is kept; range checks; a failed flush; the time-zone check; the boot line
// read from NVRAM at a cold start.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bsp/bootLine.h"
#include "bsp/flashDrv.h"
#include "bsp/flashFsLib.h"
#include "bsp/nvRam.h"
#include "bsp/sysLib.h"
#include "bsp/usrConfig.h"
#include "host/board/flash.h"
#include "host/os/clib.h"
#include "host/os/internal/host_hooks.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/gcc_bounds.h"
#include "test/support/test_kernel.h"

namespace {

using board::FlashChip;
// Runs the NVRAM calls, the boot-line start and the clock start over a simulated flash chip whose
// bytes, operation counts and faults the tests can reach. The NvRam fixture puts the chip into its
// factory state, starts the flash driver and then places the window, in that order, before each of
// its tests. The boot-line and clock fixtures build on it: they store a field through sysNvRamSet,
// run the start routine and look at the line in RAM or at the TIMEZONE variable. The check of the
// zone text works on plain buffers and needs no chip.
constexpr uint32_t kWindow = 0x90000;  // the board's window: sector 4 at 0x10000
// Sector 4 starts at 4 * S = 0x80000, and adding 0x10000 gives kWindow.
constexpr uint32_t S = 0x20000;

class NvRam : public ::testing::Test {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests may use chip()
        // without a check.
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        ASSERT_EQ(flashDrvLibInit(), 0);
        flash_nvram_start = int(kWindow);
        // Comes last, so that the counts cover only what the test itself does.
        chip()->resetCounters();
    }
    // The chip outlives the fixture; without this, stored values would reach whatever test runs
    // next.
    void TearDown() override { qeltest::flashBoardFactory(); }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    // Shortens waits by a factor of 200. As a member it is in force before SetUp starts the
    // driver.
    qeltest::ScopedTimeScale fast_{200};
};

TEST_F(NvRam, ASetLandsInTheWindowAndKeepsTheRestOfTheSector) {
    // Bytes of sector 4 outside the window (the next-boot selector lies right behind it).
    qeltest::flashPut(4 * S + 0x100, {0x12, 0x34});
    // The window is 32768 (0x8000) bytes long from 0x10000 in the sector, so 0x18000 is the first
    // byte behind it.
    qeltest::flashPut(4 * S + 0x18000, {0x01});
    std::vector<uint8_t> before = qeltest::flashBytes(4 * S, S);

    const char value[] = "hello";
    ASSERT_EQ(sysNvRamSet(value, 5, 2000), OK);
    // On the chip once the set has returned: one erase and one reprogramming of the sector.
    EXPECT_EQ(chip()->counters().erases, 1u);
    // Two bytes go into each program operation: 0x20000 / 2 = 65536 for the whole sector, although
    // only five bytes change.
    EXPECT_EQ(chip()->counters().programs, S / 2);
    std::vector<uint8_t> after = qeltest::flashBytes(4 * S, S);
    for (uint32_t i = 0; i < S; ++i) {
        // The value covers bytes 67536 to 67540 of the sector; all others must equal the copy
        // taken before the set.
        bool inValue = i >= 0x10000 + 2000 && i < 0x10000 + 2005;
        if (inValue)
            EXPECT_EQ(after[i], uint8_t(value[i - 0x10000 - 2000])) << i;
        else if (after[i] != before[i])
            ADD_FAILURE() << "byte " << i << " of the sector changed";
    }
    // Six zeroed bytes for a read of five: the last one stays as the terminator that the string
    // comparison needs.
    char back[6] = {};
    EXPECT_EQ(sysNvRamGet(back, 5, 2000), OK);
    EXPECT_STREQ(back, "hello");
    char mac[6];
    // The factory address lies in the same erased sector and must have been written back with it.
    EXPECT_EQ(sysNvRamGet(mac, 6, NV_MAC_OFFSET), OK);
    EXPECT_EQ(std::memcmp(mac, board::kFactoryMac, 6), 0);
}

TEST_F(NvRam, RangesOutsideTheWindowAreRefused) {
    // The end may touch 32768 but not pass it: 32767 + 1 fits, 32767 + 2 does not. Length 0 is
    // accepted, while negative lengths and offsets are refused, down to the smallest int.
    struct Case {
        int len, offset;
        STATUS expected;
    } cases[] = {
        {1, 32767, OK}, {1, 32768, ERROR}, {2, 32767, ERROR},
        {1, -1, ERROR}, {-1, 0, ERROR},    {32768, 0, OK},
        {0, 0, OK},     {32769, 0, ERROR}, {1, int(0x80000000u), ERROR},
    };
    std::vector<char> in(40000), out(40000, 'x');
    for (const Case &c : cases) {
        EXPECT_EQ(sysNvRamGet(in.data(), c.len, c.offset), c.expected) << c.len << "@" << c.offset;
        // Reset for each case, so that the erase count below belongs to this set alone: a refused
        // range must not touch the chip.
        chip()->resetCounters();
        EXPECT_EQ(sysNvRamSet(out.data(), c.len, c.offset), c.expected) << c.len << "@" << c.offset;
        if (c.expected == ERROR) {
            EXPECT_EQ(chip()->counters().erases, 0u);
        }
    }
    EXPECT_EQ(chip()->bytes()[kWindow + 32767], uint8_t('x'));
}

TEST_F(NvRam, AFailedFlushIsAFailedSet) {
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 4);
    qeltest::CaptureStdout out;
    // The set includes the flush, so an erase that fails has to show in its return value.
    EXPECT_EQ(sysNvRamSet("z", 1, 10), ERROR);
    EXPECT_NE(out.text().find("erase failed"), std::string::npos);
    EXPECT_EQ(chip()->bytes()[kWindow + 10], 0xFF);  // the chip keeps the old window
}

TEST_F(NvRam, WithoutTheFlashDriverNothingIsRead) {
    qeltest::flashFirmwareForget();
    // The sector size is a global that other tests share. The checks in between are EXPECTs, which
    // do not return early, so the restore at the end is always reached.
    int saved = flashDevSectorSize;
    flashDevSectorSize = 0;  // as before any identification
    char b[4];
    EXPECT_EQ(sysNvRamGet(b, 4, 0), ERROR);
    EXPECT_EQ(sysNvRamSet(b, 4, 0), ERROR);
    flashDevSectorSize = saved;
}

QEL_GCC12_FALSE_BOUNDS_BEGIN
TEST(TimeZone, TheChecksOfTheStoredText) {
    // A good text has exactly four colons, no tab or non-ASCII byte, and an end within 64 bytes.
    // The end may be a NUL, CR or LF. 59 letters, four colons and a NUL make 64 bytes and pass; 60
    // letters and four colons fill the field without an end and fail. The explicit lengths keep
    // the NUL in the string.
    struct Case {
        std::string text;
        int good;
        std::string after;  // the text as it comes back
    } cases[] = {
        {std::string("EST::300:030102:110102\0", 23), 1, "EST::300:030102:110102"},
        {std::string("EST::300:030102\0", 16), 0, "EST::300:030102"},
        {std::string("A:B:C:D:E:F\0", 12), 0, "A:B:C:D:E:F"},
        {"UTC::0:1:2\r\nrest", 1, "UTC::0:1:2"},
        {"UTC::0:1:2\nrest", 1, "UTC::0:1:2"},
        {std::string("UTC:\t:0:1:2\0", 12), 0, "UTC:\t:0:1:2"},
        {std::string("UTC::0:1:\xC3\0", 11), 0, "UTC::0:1:\xC3"},
        {std::string(64, 'a'), 0, std::string(64, 'a')},
        {std::string(60, 'a') + "::::", 0, std::string(60, 'a') + "::::"},
        {std::string(59, 'a') + "::::" + std::string(1, '\0'), 1, std::string(59, 'a') + "::::"},
    };
    for (const Case &c : cases) {
        std::vector<char> buf(c.text.begin(), c.text.end());
        // The filler is not NUL, so a scan beyond the 64 bytes would not meet an end by luck.
        buf.resize(80, 'z');
        EXPECT_EQ(sysTimeZoneGood(buf.data()), c.good) << c.text;
        EXPECT_EQ(std::string(buf.data(), c.after.size()), c.after);
        if (c.good) {
            EXPECT_EQ(buf[c.after.size()], 0) << "terminated where it ended";
        }
    }
}
QEL_GCC12_FALSE_BOUNDS_END

class BootLineNv : public NvRam {
  protected:
    char *line() { return sysBootLine(); }
};

TEST_F(BootLineNv, EmptyOrErasedNvramGivesTheDefault) {
    // Must be set before the start routine runs, since the default line takes its pw= field from
    // here.
    host::setSetting("boot-password", "pw-test1");
    std::string def =
        "netdrv(0,0)10.1.0.1:latest/dsw.rorori h=10.1.0.1 e=10.1.0.2:ffffe000 g=10.1.0.254 u=qel "
        "pw=pw-test1 f=0x0000";
    // The factory window: an empty boot line.
    std::memset(line(), 'q', 256);
    usrBootLineInit(BOOT_CLEAR);
    EXPECT_EQ(std::string(line()), def);
    // An erased window.
    qeltest::flashPut(kWindow, std::vector<uint8_t>(300, 0xFF));
    std::memset(line(), 'q', 256);
    usrBootLineInit(BOOT_CLEAR);
    EXPECT_EQ(std::string(line()), def);
}

TEST_F(BootLineNv, AStoredLineIsTakenOnAColdStartOnly) {
    std::string stored = "netdrv(0,0)host:" + std::string(238, 'f');  // 254 characters
    ASSERT_EQ(stored.size(), 254u);
    // The extra byte stores the terminator: 254 characters and a NUL take 255 bytes.
    ASSERT_EQ(sysNvRamSet(stored.c_str(), int(stored.size()) + 1, NV_BOOT_OFFSET), OK);
    std::memset(line(), 0, 256);
    usrBootLineInit(BOOT_CLEAR);
    EXPECT_EQ(std::string(line()), stored);
    // Differs from the line still in NVRAM, so the result shows which of the two was used.
    std::strcpy(line(), "netdrv(0,0)kept:file");
    usrBootLineInit(BOOT_NORMAL);  // a warm start keeps the line in RAM
    EXPECT_STREQ(line(), "netdrv(0,0)kept:file");
}

// Stands in for the board's real-time clock. The month counts from 1, so 3 is March; 0 reports
// success.
int fakeTodGet(int *year, int *month, int *day, int *hour, int *minute, int *second) {
    *year = 2024;
    *month = 3;
    *day = 4;
    *hour = 5;
    *minute = 6;
    *second = 7;
    return 0;
}

class SetClock : public NvRam {
  protected:
    void TearDown() override {
        // The hook is global. It is cleared so that the test without a clock finds none, whatever
        // ran before it.
        sysTodFuncs.get = nullptr;
        NvRam::TearDown();
    }
    std::string zone() {
        const char *z = vx::getenv("TIMEZONE");
        // A std::string must not be built from a null pointer; the marker also makes an unset
        // variable readable in a failure.
        return z ? z : "<unset>";
    }
    // Writes the whole field, padded with zeros, so that no tail of a longer earlier zone remains.
    // Text longer than the field is cut and then has no terminator.
    void storeZone(const std::string &text) {
        std::vector<char> field(NV_TIME_ZONE_SIZE, 0);
        std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
        ASSERT_EQ(sysNvRamSet(field.data(), NV_TIME_ZONE_SIZE, NV_TIME_ZONE_OFFSET), OK);
    }
};

TEST_F(SetClock, TakesTheDateAndAWellFormedZone) {
    sysTodFuncs.get = fakeTodGet;
    storeZone("EST::300:030102:110102\r\n");
    EXPECT_EQ(sysSetClock(), 0);
    EXPECT_EQ(zone(), "EST::300:030102:110102");
    struct timespec ts {};
    vx::clock_gettime(CLOCK_REALTIME, &ts);
    EXPECT_GE(ts.tv_sec, 1709528767);  // 2024-03-04 05:06:07 taken as GMT
    // The clock runs on after the set, so ten minutes of slack are allowed. A shift by even one
    // hour of zone time (3600 seconds) would still fall outside.
    EXPECT_LT(ts.tv_sec, 1709528767 + 600);
}

TEST_F(SetClock, AnInvalidZoneLeavesGmtInForce) {
    sysTodFuncs.get = fakeTodGet;
    for (const char *bad : {"EST::300:030102", "EST:\t:300:030102:110102", ""}) {
        // A valid zone is put in force before each try, so GMT afterwards can only come from the
        // call. The bad zone does not make sysSetClock fail.
        vx::putenv("TIMEZONE=PST::480:0:0");
        storeZone(bad);
        EXPECT_EQ(sysSetClock(), 0);
        EXPECT_EQ(zone(), "GMT::0::") << bad;
    }
    // 64 bytes without an end are no zone either.
    std::vector<char> field(NV_TIME_ZONE_SIZE, ':');
    ASSERT_EQ(sysNvRamSet(field.data(), NV_TIME_ZONE_SIZE, NV_TIME_ZONE_OFFSET), OK);
    EXPECT_EQ(sysSetClock(), 0);
    EXPECT_EQ(zone(), "GMT::0::");
}

TEST_F(SetClock, WithoutARealTimeClockNothingIsSet) {
    // The zone set here must survive: without a clock the call fails and leaves TIMEZONE alone,
    // where a bad zone would have replaced it with GMT.
    vx::putenv("TIMEZONE=PST::480:0:0");
    EXPECT_LT(sysSetClock(), 0);
    EXPECT_EQ(zone(), "PST::480:0:0");
}

}  // namespace
