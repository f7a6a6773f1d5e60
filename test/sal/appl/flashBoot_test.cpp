// The boot-image writer: S-records made by objcopy from a boot image of the project's tool, and
// the binary image itself, written into the boot sectors; what a reboot finds afterwards (the
// flash file system where it was, the image slots untouched); files refused before anything is
// erased; the flash volume made afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bsp/flashDrv.h"
#include "bsp/flashFsLib.h"
#include "host/board/bootimage.h"
#include "host/board/flash.h"
#include "host/os/clib.h"
#include "host/os/io/iosys.h"
#include "sal/appl/flash.h"
#include "sal/appl/io.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

using board::FlashChip;
// One flash sector, 128 kB. The other sizes are multiples of it: the file system's start at sector
// 128 is byte 128 * 0x20000 = 0x1000000.
constexpr uint32_t S = 0x20000;
// 0x80000 / 0x20000 = 4 sectors, which are the 524288 bytes or 512 kB named in the messages below.
constexpr uint32_t kBoot = 0x80000;

using qeltest::readTargetFile;
using qeltest::writeTargetFile;

// Each test starts from a factory chip whose flash layer has been restarted and whose volume holds
// one synced file. A test then puts a file on the RAM disk, passes it to write(), and compares
// flash bytes with the image or restarts the flash layer and looks for the file again.
class FlashBoot : public ::testing::Test {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    static void SetUpTestSuite() {
        qeltest::flashBoardChip();
        sal_console_init();  // printk's console lock
    }
    void SetUp() override {
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        ASSERT_EQ(reboot(), 0);
        ASSERT_TRUE(writeTargetFile("flash:keep me.txt", "a file of the flash volume\n"));
        // Without the sync the file might not be in the flash yet when a test restarts the flash
        // layer and expects to read it back.
        ASSERT_EQ(flashFsSync(), 0);
        // The steps above may erase sectors themselves. From here on the counter shows just what
        // the test causes, so it can be compared with exact values (4, 2 or 0).
        chip()->resetCounters();
    }
    void TearDown() override { qeltest::flashBoardFactory(); }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    // The start of the flash layer on the next boot.
    static int reboot() { return qeltest::flashFsRestart(); }
    // A boot image made by tools/mkbootimage.py with `args`.
    std::string toolImage(const std::string &args) {
        std::string out = dir.file("boot.img");
        qeltest::CommandResult r = qeltest::runCommand("/usr/bin/python3 " + qeltest::sourceDir() +
                                                       "/tools/mkbootimage.py " + args + " " + out);
        // ASSERT does not compile in a function that returns a value, so a failed tool run still
        // goes on to the read; the caller has to notice a bad image, for instance by its size.
        EXPECT_EQ(r.status, 0) << r.output;
        return qeltest::readHostFile(out);
    }
    // objcopy gives raw binary input the start address 0, so the addresses in the records equal
    // offsets in the boot area.
    std::string srec(const std::string &image) {
        EXPECT_TRUE(qeltest::writeHostFile(dir.file("in.bin"), image));
        qeltest::CommandResult r = qeltest::runCommand(
            "objcopy -I binary -O srec " + dir.file("in.bin") + " " + dir.file("out.hex"));
        EXPECT_EQ(r.status, 0) << r.output;
        return qeltest::readHostFile(dir.file("out.hex"));
    }
    int write(const std::string &name, std::string *text = nullptr) {
        qeltest::CaptureStdout out;
        int rc = sal_flash_boot(name.c_str());
        // The text is taken while the capture is still in place; it ends when the function
        // returns.
        if (text) *text = out.text();
        return rc;
    }
    // The boot sectors, and what lies behind them up to the file system: the NVRAM sector, the
    // image slots, the configuration and crash areas, the loader slot.
    static std::string bootArea() {
        std::vector<uint8_t> b = qeltest::flashBytes(0, kBoot);
        return {b.begin(), b.end()};
    }
    // Runs from 0x80000 to 0x1000000, 0xF80000 bytes. Tests take it before and after a write and
    // expect no difference.
    static std::vector<uint8_t> behindBoot() { return qeltest::flashBytes(kBoot, 128 * S - kBoot); }
    void expectVolumeAfterReboot() {
        ASSERT_EQ(reboot(), 0);
        EXPECT_EQ(flashFsSectorStart, 128);
        // With the start above, the volume covers sectors 128 to 254.
        EXPECT_EQ(flashFsSize, int(127 * S));
        EXPECT_EQ(readTargetFile("flash:keep me.txt"), "a file of the flash volume\n");
    }
    qeltest::TempDir dir;
    qeltest::ScopedTimeScale fast_{200};
};

TEST_F(FlashBoot, SRecordsOfAToolImageBecomeTheBootSectors) {
    if (!qeltest::haveProgram("objcopy")) GTEST_SKIP() << "objcopy (binutils) is not installed";
    std::string image = toolImage("--version 2.0.0.1 --date 01/02/2025");
    ASSERT_EQ(image.size(), kBoot);
    std::string name = qeltest::scratchFile("boot.hex", srec(image));
    ASSERT_FALSE(name.empty());
    std::vector<uint8_t> behind = behindBoot();
    std::string text;
    ASSERT_EQ(write(name, &text), 0) << text;
    // rfind with position 0 can match at the very start only, so this is a test for a prefix;
    // 524288 is the number of bytes loaded.
    EXPECT_EQ(text.rfind("Loading /scratch/boot.hex ... 524288\nErasing boot area ...", 0), 0u)
        << text;
    EXPECT_NE(text.find("done\nWriting boot data ...\nDone\n"), std::string::npos) << text;
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary strings of half a
    // megabyte each.
    EXPECT_TRUE(bootArea() == image);
    EXPECT_EQ(chip()->counters().erases, 4u);
    EXPECT_TRUE(behindBoot() == behind) << "the image slots and the NVRAM sector are untouched";
    expectVolumeAfterReboot();
}

TEST_F(FlashBoot, ABinaryImageWithoutAPartitionTable) {
    std::string image = toolImage("--no-partition-table --date 01/02/2025");
    std::string name = qeltest::scratchFile("plain.img", image);
    std::vector<uint8_t> behind = behindBoot();
    std::string text;
    ASSERT_EQ(write(name, &text), 0) << text;
    EXPECT_TRUE(bootArea() == image);
    EXPECT_TRUE(behindBoot() == behind);
    // No table now: the default region is the same sectors, with the same files.
    expectVolumeAfterReboot();
    EXPECT_EQ(flashBootSize, int(kBoot));
}

TEST_F(FlashBoot, FilesThatAreNoBootImageAreRefusedBeforeAnythingIsErased) {
    // Exactly the accepted length. The short and long cases differ from it by a single byte, so
    // they test both sides of the limit.
    std::string good(kBoot, 'x');
    // The checksum is the complement of the sum of count, address and data. For S10501001234 that
    // is 05+01+00+12+34 = 4C, so B3 is right and B4 is off by one. The S4 and S6 records have
    // right checksums and are refused for their type; the last file is well formed but holds only
    // a header and an end record.
    struct Case {
        std::string name;  // created on the RAM disk unless empty content
        std::string content;
        // False for two names: one fails on the name alone, the other when the file is opened.
        bool create;
        std::string message;
    } cases[] = {
        {"boot.bin", good, true,
         "flashBoot: Illegal file /scratch/boot.bin, must end in .img or .hex\n"},
        {"img", "", false, "flashBoot: Illegal file img, must end in .img or .hex\n"},
        {"missing.img", "", false, "\nflashBoot: could not open file /scratch/missing.img\n"},
        {"short.img", good.substr(1), true,
         "\nflashBoot: failed reading 512 kB from binary file /scratch/short.img\n"},
        {"long.img", good + "y", true,
         "\nflashBoot: binary file /scratch/long.img is longer than 512 kB\n"},
        {"sum.hex", "S10501001234B4\n", true,
         "\nflashBoot: failed reading S-record file /scratch/sum.hex: Checksum mismatch\n"},
        {"s4.hex", "S10501001234B3\nS4030102F9\n", true,
         "\nflashBoot: failed reading S-record file /scratch/s4.hex: File format error\n"},
        {"s6.hex", "S604000001FA\n", true,
         "\nflashBoot: failed reading S-record file /scratch/s6.hex: File format error\n"},
        {"empty.hex", "S00600004844521B\nS9030000FC\n", true,
         "\nflashBoot: no data in S-record file /scratch/empty.hex\n"},
    };
    std::string boot = bootArea();
    for (const Case &c : cases) {
        // "img" is passed bare, with neither directory nor dot, to show that the ending has to
        // include the dot.
        std::string name = c.name == "img" ? "img" : "/scratch/" + c.name;
        if (c.create) {
            ASSERT_EQ(qeltest::scratchFile(c.name, c.content), name);
        }
        std::string text;
        EXPECT_EQ(write(name, &text), -1) << c.name;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        // The counter is not reset between the cases, so zero here also covers all cases before
        // this one.
        EXPECT_EQ(chip()->counters().erases, 0u) << c.name;
    }
    EXPECT_TRUE(bootArea() == boot);
}

// The S1 record has count 07 (two address bytes, four data bytes, the checksum), address 1000 and
// checksum DE, the complement of 07+10+01+02+03+04 = 21.
TEST_F(FlashBoot, GapsOfTheSRecordsAreWrittenAsZeros) {
    // Four bytes at 0x1000 and nothing else.
    std::string name = qeltest::scratchFile("gap.hex", "S107100001020304DE\nS9030000FC\n");
    std::string text;
    ASSERT_EQ(write(name, &text), 0) << text;
    std::string b = bootArea();
    EXPECT_EQ(b.substr(0x1000, 4), std::string("\x01\x02\x03\x04", 4));
    // Erased NOR flash reads as 0xFF, so zeros show that the gap was really programmed and not
    // just left erased.
    EXPECT_EQ(b.substr(0, 0x1000), std::string(0x1000, '\0'));
    EXPECT_EQ(b.substr(0x1004), std::string(kBoot - 0x1004, '\0'));
}

TEST_F(FlashBoot, AFailedEraseSaysSo) {
    // Makes the second erase fail, when one sector is already gone and the old boot image can't be
    // kept.
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 2);
    std::string name = qeltest::scratchFile("ok.img", std::string(kBoot, 'z'));
    std::string text;
    EXPECT_EQ(write(name, &text), -1);
    EXPECT_NE(text.find("\nflashBoot: failed erasing -- PROM DESTROYED\n"), std::string::npos)
        << text;
    // Two and not four: the writer stops at the first failure.
    EXPECT_EQ(chip()->counters().erases, 2u);  // sectors 3 (the last goes first), then 2 failed
}

TEST_F(FlashBoot, FormattingMakesAnEmptyVolume) {
    EXPECT_EQ(sal_flash_init(0), 0);
    EXPECT_EQ(readTargetFile("flash:keep me.txt"), "a file of the flash volume\n");
    // The argument decides: 0 above kept the volume and its file, 1 makes it afresh.
    EXPECT_EQ(sal_flash_init(1), 0);
    EXPECT_EQ(readTargetFile("flash:keep me.txt"), "<none>");
    ASSERT_TRUE(writeTargetFile("flash:after.txt", "new"));
    ASSERT_EQ(sal_flash_sync(), 0);
    ASSERT_EQ(reboot(), 0);
    EXPECT_EQ(readTargetFile("flash:after.txt"), "new");
    // The old file must stay gone after the restart too, which shows that the formatting reached
    // the flash.
    EXPECT_EQ(readTargetFile("flash:keep me.txt"), "<none>");
}

}  // namespace
