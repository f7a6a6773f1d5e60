// The flash file system "flash:": partition tables in the boot region, the regions and the block
// mapping, the volume made on a new board and mounted afterwards, files checked with dosfstools
// and mtools on the partition image read out of the flash file, and the block device's requests.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bsp/flashDrv.h"
#include "bsp/flashFsLib.h"
#include "bsp/nvRam.h"
#include "host/board/bootimage.h"
#include "host/board/flash.h"
#include "host/os/clib.h"
#include "host/os/io/fslib.h"
#include "host/os/io/iosys.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/peers.h"
#include "test/support/test_kernel.h"

namespace {

using board::FlashChip;
constexpr uint32_t S = 0x20000;

using qeltest::readTargetFile;
using qeltest::writeTargetFile;

class FlashFs : public ::testing::Test {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        factory = qeltest::flashBytes(0, FlashChip::kSize);
    }
    void TearDown() override {
        flashFsVerbose = 0;
        qeltest::flashBoardFactory();
    }
    // A start of the flash file system as the root task does it; returns what it printed.
    std::string boot(int *rc = nullptr) {
        std::string text;
        int r = qeltest::flashFsRestart(&text);
        if (rc) *rc = r;
        return text;
    }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    // Every byte outside [first, first + count) sectors (and the second range) is as the
    // factory made it.
    void expectUnchangedOutside(int first, int count, int first2 = 0, int count2 = 0) {
        const uint8_t *now = chip()->bytes();
        for (uint32_t i = 0; i < FlashChip::kSize; ++i) {
            bool inside = (i >= uint32_t(first) * S && i < uint32_t(first + count) * S) ||
                          (i >= uint32_t(first2) * S && i < uint32_t(first2 + count2) * S);
            if (!inside && now[i] != factory[i]) {
                ADD_FAILURE() << "flash byte 0x" << std::hex << i << " changed";
                return;
            }
        }
    }
    std::vector<uint8_t> factory;
    qeltest::ScopedTimeScale fast_{200};
};

TEST_F(FlashFs, ANewBoardFindsItsPartitionsAndMakesTheVolume) {
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    EXPECT_EQ(text.rfind("Rev id is : ", 0), 0u) << text;
    EXPECT_NE(text.find("Found flash boot partition table at offset 0x00070000 Size 0x00080000 "
                        "flash offset 0x00000000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Found flash vxworks filesystem partition at offset 0x00070000  "
                        "Partiion size : 0x00fe0000 Partition offset : 0x01000000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FileSystem size 16256 KB\n"), std::string::npos) << text;
    EXPECT_EQ(flash_boot_start, 0);
    EXPECT_EQ(flash_nvram_start, 0x90000);
    EXPECT_EQ(flashBootSize, 0x80000);
    EXPECT_EQ(flashFsSectorStart, 128);
    EXPECT_EQ(flashFsSize, int(127 * S));
    // The volume leaves the region's last two sectors to the spare (copy 253, mark 254).
    EXPECT_EQ(flashBlkDev.bd_nBlocks, 125u * S / 512);
    EXPECT_EQ(flashBlkDev.bd_bytesPerBlk, 512u);
    ASSERT_NE(flashDosVolDesc, nullptr);
    EXPECT_TRUE(flashSpareAttached());
    std::vector<uint8_t> mark = qeltest::flashBytes(254 * S, 16);
    EXPECT_EQ(mark, (std::vector<uint8_t>{0x51, 0x53, 0x50, 0x52, 0x00, 0xFD, 0x00, 0xFE, 0xFF,
                                          0x02, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x01}));
    expectUnchangedOutside(128, 127);

    // The next start mounts what is there: nothing is written.
    ASSERT_TRUE(writeTargetFile("flash:kept.txt", "still here"));
    ASSERT_EQ(flashFsSync(), 0);
    chip()->resetCounters();
    text = boot(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
    EXPECT_EQ(readTargetFile("flash:kept.txt"), "still here");
}

TEST_F(FlashFs, WithoutAPartitionTableTheDefaultIsTheFactoryRegion) {
    board::BootImageOptions plain;
    plain.partitionTable = false;
    std::vector<uint8_t> img = board::makeBootImage(plain);
    qeltest::flashPut(0, img);
    factory = qeltest::flashBytes(0, FlashChip::kSize);
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    EXPECT_EQ(text.find("Found"), std::string::npos) << text;
    EXPECT_EQ(flashFsSectorStart, 128);
    EXPECT_EQ(flashFsSize, int(127 * S));
    int sector, offset;
    EXPECT_EQ(flashFsGetPhys(0, &sector, &offset), 0);
    EXPECT_EQ(sector, 128);
    EXPECT_EQ(flashFsGetPhys(127 * 256 - 1, &sector, &offset), 0);
    EXPECT_EQ(sector, 254);
    EXPECT_EQ(offset, 0x1FE00);
    EXPECT_EQ(flashFsGetPhys(127 * 256, &sector, &offset), -1);
    expectUnchangedOutside(128, 127);
}

std::vector<uint8_t> table(const std::vector<board::PartitionEntry> &entries) {
    return board::makePartitionTable(entries);
}

TEST_F(FlashFs, PartitionTableChecks) {
    int size = 0, off = 0;
    std::vector<uint8_t> t = table(board::factoryPartitions());
    EXPECT_EQ(flashFsCheckPtable(t.data(), "vxworks", &size, &off), 0);
    EXPECT_EQ(size, int(127 * S));
    EXPECT_EQ(off, int(128 * S));
    EXPECT_EQ(flashFsCheckPtable(t.data(), "boot", &size, &off), 0);
    EXPECT_EQ(size, 0x80000);
    EXPECT_EQ(flashFsCheckPtable(t.data(), "fatfs", &size, &off), -1);

    // A single flipped bit anywhere fails the checksum.
    for (size_t bit : {size_t(40), size_t(16 * 8 + 3), size_t(271 * 8 + 7)}) {
        std::vector<uint8_t> bad = t;
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_EQ(flashFsCheckPtable(bad.data(), "vxworks", &size, &off), -1) << bit;
    }
    // Every word byte-reversed (magic read as 0x4C425450): accepted after conversion.
    std::vector<uint8_t> swapped = t;
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
    size = off = 0;
    EXPECT_EQ(flashFsCheckPtable(swapped.data(), "vxworks", &size, &off), 0);
    EXPECT_EQ(off, int(128 * S));
    EXPECT_EQ(size, int(127 * S));

    // "fatfs" serves when there is no "vxworks"; nothing after an entry of size 0 is seen.
    std::vector<uint8_t> f = table({{"boot", 0, 0x80000}, {"fatfs", 0x1200000, 0x400000}});
    EXPECT_EQ(flashFsCheckPtable(f.data(), "fatfs", &size, &off), 0);
    std::vector<uint8_t> z =
        table({{"boot", 0, 0x80000}, {"empty", 0x100000, 0}, {"vxworks", 0, 1}});
    EXPECT_EQ(flashFsCheckPtable(z.data(), "vxworks", &size, &off), -1);
}

TEST_F(FlashFs, TablesAreFoundAt32KBoundariesOfTheSearchRangeOnly) {
    std::vector<uint8_t> other = table({{"boot", 0, 0x80000}, {"fatfs", 0x1400000, 0x200000}});
    // The second searched sector, at 0x8000: found before the factory table further on.
    qeltest::flashPut(S + 0x8000, other);
    ASSERT_EQ(flashDrvLibInit(), 0);
    flash_boot_start = 0;
    int size = 0, off = 0;
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(flashFsFindVxworksPartition(&size, &off), 0);
        EXPECT_EQ(out.text(),
                  "Found flash vxworks filesystem partition at offset 0x00028000  "
                  "Partiion size : 0x00200000 Partition offset : 0x01400000\n");
    }
    // Off a 32 KB boundary it is not a table; without the factory table nothing is found.
    qeltest::flashPut(S + 0x8000, std::vector<uint8_t>(other.size(), 0xFF));
    qeltest::flashPut(board::kPartitionTableOffset, std::vector<uint8_t>(272, 0xFF));
    qeltest::flashPut(S + 0x4000, other);
    qeltest::CaptureStdout out;
    EXPECT_EQ(flashFsFindVxworksPartition(&size, &off), -1);
    EXPECT_EQ(flashFsFindBootPartition(&size, &off), -1);
    EXPECT_EQ(out.text(), "");
}

TEST_F(FlashFs, APartitionOverTheBootRegionAndNvramLeavesThemOut) {
    // A table naming a file system from flash offset 0 over 128 sectors.
    std::vector<uint8_t> t = table({{"boot", 0, 0x80000}, {"vxworks", 0, 128 * S}});
    qeltest::flashPut(board::kPartitionTableOffset, t);
    factory = qeltest::flashBytes(0, FlashChip::kSize);
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    EXPECT_EQ(flashFsSize, int(128 * S - 0x80000 - S));
    EXPECT_EQ(flashFsSectorStart, 0);
    int sector, offset;
    EXPECT_EQ(flashFsGetPhys(0, &sector, &offset), 0);
    EXPECT_EQ(sector, 5);  // past the boot region (0-3) and the NVRAM sector (4)
    EXPECT_EQ(flashFsGetPhys(flashFsSize / 512 - 1, &sector, &offset), 0);
    EXPECT_EQ(sector, 127);
    // The boot image and the NVRAM window are still the factory's.
    EXPECT_EQ(qeltest::flashBytes(0, 5 * S),
              std::vector<uint8_t>(factory.begin(), factory.begin() + 5 * S));
}

// Offsets and sizes anywhere in their 32 bits (a sum past 2^31 either way, a boot size whose
// rounding to sectors would pass it): the start ends, and the boot image and the NVRAM window
// stay the factory's.
TEST_F(FlashFs, PartitionsAtTheLimitsOfTheirWordsLeaveTheBootRegionAlone) {
    struct Case {
        uint32_t bootSize, fsOffset, fsSize;
    };
    const Case cases[] = {
        {0x80000, 0x9D9D9D9Du, 0x9D9DA09Du},  // both negative as ints: the sum wraps below
        {0x80000, 0x7FFF0000u, 0x7FFF0000u},  // the sum wraps above
        {0x80000, 0, 0x7FFFFFFFu},            // less the boot size and a sector
        {0x7FFFFFFFu, 128 * S, 127 * S},      // the boot size rounded up to sectors
        {0x80000000u, 0, 0x7FFFFFFFu},        // a negative boot size taken off the largest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.bootSize << " " << c.fsOffset << " " << c.fsSize);
        qeltest::flashBoardFactory();
        std::vector<uint8_t> t =
            table({{"boot", 0, c.bootSize}, {"vxworks", c.fsOffset, c.fsSize}});
        qeltest::flashPut(board::kPartitionTableOffset, t);
        std::vector<uint8_t> before = qeltest::flashBytes(0, 5 * S);
        boot();
        EXPECT_EQ(qeltest::flashBytes(0, 5 * S), before);
    }
}

TEST_F(FlashFs, FilesReadByDosfstoolsAndMtools) {
    if (!qeltest::haveProgram("fsck.fat") || !qeltest::haveProgram("mdir"))
        GTEST_SKIP() << "dosfstools or mtools are not installed";
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    std::string big;
    for (int i = 0; i < 300000; ++i) big += char('a' + i % 23);
    ASSERT_TRUE(writeTargetFile("flash:A file with a long name.txt", "first file\n"));
    ASSERT_EQ(vx::mkdir("flash:Some directory"), OK);
    ASSERT_TRUE(writeTargetFile("flash:Some directory/big data file.bin", big));
    ASSERT_EQ(flashFsSync(), 0);
    EXPECT_EQ(chip()->bytes()[5 * S], factory[5 * S]);

    qeltest::TempDir dir;
    std::string img = dir.file("part.img");
    qeltest::flashFirmwareForget();  // the board is off while the bench reads the flash
    ASSERT_TRUE(qeltest::flashSavePartition(img));
    qeltest::CommandResult fsck = qeltest::runCommand("fsck.fat -n " + img);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    qeltest::CommandResult ls = qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mdir -i " + img + " ::");
    EXPECT_EQ(ls.status, 0) << ls.output;
    EXPECT_NE(ls.output.find("A file with a long name.txt"), std::string::npos) << ls.output;
    EXPECT_NE(ls.output.find("Some directory"), std::string::npos) << ls.output;
    qeltest::CommandResult sub =
        qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mdir -i " + img + " '::Some directory'");
    EXPECT_NE(sub.output.find("big data file.bin"), std::string::npos) << sub.output;

    // A file written into the image by mtools reads back through "flash:".
    ASSERT_TRUE(qeltest::writeHostFile(dir.file("host.txt"), "written by mcopy\n"));
    qeltest::CommandResult cp =
        qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " " + dir.file("host.txt") +
                            " '::From the host side.txt'");
    ASSERT_EQ(cp.status, 0) << cp.output;
    ASSERT_TRUE(qeltest::flashLoadPartition(img));
    text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    EXPECT_EQ(readTargetFile("flash:From the host side.txt"), "written by mcopy\n");
    EXPECT_EQ(readTargetFile("flash:Some directory/big data file.bin"), big);
    expectUnchangedOutside(128, 127);
}

TEST_F(FlashFs, BlockDeviceRequests) {
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    ASSERT_TRUE(writeTargetFile("flash:f.txt", "data"));
    // The flush request reports a flush that fails.
    std::vector<char> block(512);
    ASSERT_EQ(flashFsBlkRead(&flashBlkDev, 0, 1, block.data()), OK);
    ASSERT_EQ(flashFsBlkWrite(&flashBlkDev, 0, 1, block.data()), OK);  // sector 128, cached
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 128);
    {
        qeltest::CaptureStdout quiet;
        EXPECT_EQ(flashFsIoctl(&flashBlkDev, FLASH_FS_IOCTL_FLUSH, 0), ERROR);
        EXPECT_EQ(flashFsSync(), -1);
    }
    chip()->clearFaults();
    EXPECT_EQ(flashFsIoctl(&flashBlkDev, FLASH_FS_IOCTL_FLUSH, 0), OK);
    errno = 0;
    EXPECT_EQ(flashFsIoctl(&flashBlkDev, 7, 0), ERROR);
    EXPECT_EQ(errno, 0xC0002);

    // The format request erases the file system's sectors and nothing else.
    chip()->resetCounters();
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(flashFsIoctl(&flashBlkDev, FIODISKFORMAT, 0), OK);
        EXPECT_EQ(out.text(), std::string(127, '.') + "\n");
    }
    EXPECT_EQ(chip()->counters().erases, 127u);
    EXPECT_EQ(qeltest::flashBytes(128 * S, 127 * S), std::vector<uint8_t>(127 * S, 0xFF));
    expectUnchangedOutside(128, 127);
    // Transfers outside the volume fail.
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(flashFsBlkRead(&flashBlkDev, 127 * 256, 1, block.data()), ERROR);
        EXPECT_EQ(flashFsBlkWrite(&flashBlkDev, 127 * 256 - 1, 2, block.data()), ERROR);
        EXPECT_EQ(out.text(), "flashFsBlkWrite(): flashFsGetPhys() failed\n");
    }
}

TEST_F(FlashFs, TheA0RevisionHasItsBootRegionAndNvramAtTheTop) {
    qeltest::flashBoardSocIds(0x0001B218, 0);  // revision 1, device id bits 4-7 = 1
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    EXPECT_EQ(text.rfind("Rev id is : 1\nrorori A0 \n", 0), 0u) << text;
    EXPECT_EQ(flash_boot_start, 0x1C00000);
    EXPECT_EQ(flash_nvram_start, 0x1C90000);
    // No table up there: the default region, stepping over the boot region (224 to 227) and the
    // NVRAM sector (228).
    EXPECT_EQ(flashFsSectorStart, 128);
    EXPECT_EQ(flashFsSize, int(122 * S));
    struct Case {
        int block, sector;
    } cases[] = {{0, 128}, {95 * 256 + 255, 223}, {96 * 256, 229}, {122 * 256 - 1, 254}};
    for (const Case &c : cases) {
        int sector = -1, offset;
        EXPECT_EQ(flashFsGetPhys(c.block, &sector, &offset), 0);
        EXPECT_EQ(sector, c.sector) << c.block;
    }
    expectUnchangedOutside(128, 96, 253, 2);  // the spare: the region's last two sectors
}

TEST_F(FlashFs, AFlashPromBoardHasNoFlashVolume) {
    qeltest::flashBoardSocIds(qeltest::kBoardSocChipId, 0x100);  // strap bit 8: a PROM
    chip()->resetCounters();
    int rc = -1;
    std::string text = boot(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(flashDosVolDesc, nullptr);
    const char *rest = nullptr;
    DEV_HDR *dev = iosDevFind("flash:x", &rest);
    EXPECT_TRUE(dev == nullptr || std::strncmp(dev->name, "flash:", 6) != 0);
    char b[4];
    EXPECT_EQ(sysNvRamGet(b, 4, 0), ERROR);
    EXPECT_EQ(sysNvRamSet(b, 4, 0), ERROR);
    EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
}

// ---- the spare sectors
// ---------------------------------------------------------------------------

constexpr uint32_t kCopy = 253, kMark = 254;

// A volume made by mkfs.fat over `kb` KB of the region: the whole region is how volumes were made
// before the spare; such a volume mounts as before, with every sector its own and nothing
// written at the start. One that leaves the last two sectors free gets the spare.
TEST_F(FlashFs, AVolumeMadeWithoutTheSpareMountsAsBefore) {
    if (!qeltest::haveProgram("mkfs.fat") || !qeltest::haveProgram("mcopy"))
        GTEST_SKIP() << "dosfstools or mtools are not installed";
    struct Case {
        int kb;
        bool spare;
        uint32_t blocks;
    } cases[] = {{127 * 128, false, 127 * 256}, {125 * 128, true, 125 * 256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kb);
        qeltest::flashBoardFactory();
        qeltest::TempDir dir;
        std::string img = dir.file("old.img"), host = dir.file("host.txt");
        ASSERT_TRUE(qeltest::writeHostFile(img, std::string(board::kFsPartitionSize, '\xFF')));
        ASSERT_TRUE(qeltest::writeHostFile(host, "made before\n"));
        qeltest::CommandResult mk =
            qeltest::runCommand("mkfs.fat -F 16 -S 512 -s 1 " + img + " " + std::to_string(c.kb));
        ASSERT_EQ(mk.status, 0) << mk.output;
        qeltest::CommandResult cp =
            qeltest::runCommand("MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " " + host + " ::old.txt");
        ASSERT_EQ(cp.status, 0) << cp.output;
        ASSERT_TRUE(qeltest::flashLoadPartition(img));
        chip()->resetCounters();
        int rc = -1;
        std::string text = boot(&rc);
        ASSERT_EQ(rc, 0) << text;
        ASSERT_NE(flashDosVolDesc, nullptr);
        EXPECT_EQ(flashBlkDev.bd_nBlocks, c.blocks);
        EXPECT_EQ(bool(flashSpareAttached()), c.spare);
        // Only the spare's header is written at the start (one erase and the header's words).
        EXPECT_EQ(chip()->counters().erases, c.spare ? 1u : 0u);
        EXPECT_EQ(
            qeltest::flashBytes(kMark * S, 4) == (std::vector<uint8_t>{0x51, 0x53, 0x50, 0x52}),
            c.spare);
        EXPECT_EQ(readTargetFile("flash:old.txt"), "made before\n");
        ASSERT_TRUE(writeTargetFile("flash:new.txt", "written after\n"));
        ASSERT_EQ(flashFsSync(), 0);
        qeltest::flashFirmwareForget();
        ASSERT_TRUE(qeltest::flashSavePartition(img));
        qeltest::CommandResult fsck = qeltest::runCommand("fsck.fat -n " + img);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
        text = boot(&rc);
        EXPECT_EQ(readTargetFile("flash:new.txt"), "written after\n");
    }
}

// Sector 128 (the boot sector and the FAT) rewritten through the cache with 4 KB of new bytes,
// the run recorded; a cut after change k of it leaves the replay, and the next start must find
// the sector's old contents when the cut came before the record's commit and the new ones after.
TEST_F(FlashFs, ARewriteACutInterruptedIsFinishedAtTheNextStart) {
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    ASSERT_TRUE(writeTargetFile("flash:a.txt", "some file\n"));
    ASSERT_EQ(flashFsSync(), 0);
    std::vector<uint8_t> before = qeltest::flashBytes(0, FlashChip::kSize);
    std::vector<uint8_t> oldSector(before.begin() + 128 * S, before.begin() + 129 * S);

    std::vector<char> fresh(0x1000);
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = char(i * 7 + 1);
    ASSERT_EQ(flashBlkWrite(128, fresh.data(), 0x10000, int(fresh.size())), 0);
    chip()->setRecording(true);
    ASSERT_EQ(flashSyncFilesystem(), 0);
    std::vector<FlashChip::Change> log = chip()->takeRecording();
    chip()->setRecording(false);
    std::vector<uint8_t> newSector = oldSector;
    std::memcpy(newSector.data() + 0x10000, fresh.data(), fresh.size());
    ASSERT_EQ(qeltest::flashBytes(128 * S, S), newSector);

    // The run: erase and program the copy, the record, its commit, the sector, the done word.
    size_t commit = 0, homeErase = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        const FlashChip::Change &c = log[i];
        if (c.op == FlashChip::Op::program && c.offset >= kMark * S &&
            (c.offset - kMark * S - 16) % 16 == 8)
            commit = i + 1;
        if (c.op == FlashChip::Op::erase && c.offset == 128 * S) homeErase = i + 1;
    }
    ASSERT_GT(commit, 0u);
    ASSERT_EQ(homeErase, commit + 1);
    ASSERT_EQ(log.size(), homeErase + S / 2 + 1);
    ASSERT_EQ(log.front().op, FlashChip::Op::erase);
    EXPECT_EQ(log.front().offset, kCopy * S);

    struct Case {
        const char *what;
        size_t cut;
        bool damageCopy;
        bool wantNew;
    } cases[] = {
        {"copy half programmed", S / 4, false, false},
        {"record written, not committed", commit - 1, false, false},
        {"committed", commit, false, true},
        {"sector erased", homeErase, false, true},
        {"sector half programmed", homeErase + S / 4, false, true},
        {"all but the done word", log.size() - 1, false, true},
        {"done", log.size(), false, true},
        // A copy that does not match its record (given up after a failed rewrite) is not used.
        {"committed, copy damaged", commit, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cut = qeltest::flashReplay(before, log, c.cut);
        if (c.damageCopy) cut[kCopy * S + 0x10010] ^= 0x40;
        qeltest::flashFirmwareForget();
        qeltest::flashPut(0, cut);
        text = boot(&rc);
        ASSERT_EQ(rc, 0) << text;
        EXPECT_TRUE(qeltest::flashBytes(128 * S, S) == (c.wantNew ? newSector : oldSector));
        EXPECT_EQ(readTargetFile("flash:a.txt"), "some file\n");
        // Finished once: the start after it writes nothing.
        chip()->resetCounters();
        text = boot(&rc);
        EXPECT_EQ(chip()->counters().erases + chip()->counters().programs, 0u);
    }
}

// The mark sector starts again (erased, the header, the record in the first slot) when its last
// slot is taken, and when something else erased it.
TEST_F(FlashFs, AFullOrErasedMarkSectorStartsAgain) {
    int rc = -1;
    std::string text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    constexpr uint32_t kSlots = (S - 16) / 16;
    auto rewrite128 = [](char fill) {
        std::vector<char> b(512, fill);
        ASSERT_EQ(flashBlkWrite(128, b.data(), 0x1E000, 512), 0);
        ASSERT_EQ(flashSyncFilesystem(), 0);
    };
    auto record = [](uint32_t slot) { return qeltest::flashBytes(kMark * S + 16 + 16 * slot, 16); };
    auto isFirstRecordOnly = [&] {
        std::vector<uint8_t> m = qeltest::flashBytes(kMark * S, S);
        EXPECT_EQ(m[0], 0x51);
        EXPECT_EQ(m[16], 0x00);  // sector 128
        EXPECT_EQ(m[17], 0x80);
        EXPECT_EQ(m[24], 0x00);  // committed and done
        EXPECT_EQ(m[27], 0x00);
        EXPECT_EQ(std::vector<uint8_t>(m.begin() + 32, m.end()),
                  std::vector<uint8_t>(S - 32, 0xFF));
    };

    // Every slot but the last holds a finished record.
    std::vector<uint8_t> used(16 * (kSlots - 1));
    for (uint32_t i = 0; i < kSlots - 1; ++i) {
        static const uint8_t done[16] = {0x00, 0x80, 0xFF, 0x7F, 1,    2,    3,    4,
                                         0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(used.data() + 16 * i, done, 16);
    }
    qeltest::flashFirmwareForget();
    qeltest::flashPut(kMark * S + 16, used);
    text = boot(&rc);
    ASSERT_EQ(rc, 0) << text;
    rewrite128('x');
    EXPECT_EQ(record(kSlots - 1)[11], 0x00) << "the last slot, done";
    rewrite128('y');
    isFirstRecordOnly();

    {
        qeltest::CaptureStdout quiet;
        ASSERT_EQ(flashEraseBank(int(kMark), 1), 0);
    }
    rewrite128('z');
    isFirstRecordOnly();
    // What the rewrites wrote reads back after a start.
    text = boot(&rc);
    std::vector<char> b(512);
    ASSERT_EQ(flashBlkRead(128, b.data(), 0x1E000, 512), 0);
    EXPECT_EQ(b, std::vector<char>(512, 'z'));
}

}  // namespace
