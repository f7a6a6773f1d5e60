// The boot flash drivers and the sector cache over the chip model: identification, erase and
// program completion with injected faults, the 29GL256 writer's edges, the cache's write-back
// with the erases and programs it costs, the direct path into erased flash, bank erase, argument
// checks, re-initialisation and the self-test; the two families this board never installs over
// small scripted chips.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bsp/flashDrv.h"
#include "host/board/board.h"
#include "host/board/bus.h"
#include "host/board/flash.h"
#include "host/os/internal/host_kernel.h"
#include "test/support/capture.h"
#include "test/support/flash_board.h"
#include "test/support/test_kernel.h"

namespace {

using board::FlashChip;
constexpr int S = 0x20000;
constexpr int kWords = S / 2;  // programs of one whole sector

class FlashDrv : public ::testing::Test {
  protected:
    qeltest::FlashBoardOnBus onBus_;
    void SetUp() override {
        ASSERT_NE(qeltest::flashBoardChip(), nullptr);
        qeltest::flashBoardFactory();
        ASSERT_EQ(flashDrvLibInit(), 0);
        chip()->resetCounters();
    }
    void TearDown() override {
        flashVerbose = 0;
        qeltest::flashBoardFactory();
    }
    static FlashChip *chip() { return qeltest::flashBoardChip(); }
    // Sector `s` filled (as a programmer would) with bytes that are not erased.
    static void fillSector(int s, uint8_t seed) {
        std::vector<uint8_t> v(S);
        for (int i = 0; i < S; ++i) v[i] = uint8_t(seed + i * 7);
        qeltest::flashPut(uint32_t(s) * S, v);
    }
    static uint8_t at(uint32_t offset) { return chip()->bytes()[offset]; }
    static int slotSector(int i) { return flashSectorCache[i].sector; }
    qeltest::ScopedTimeScale fast_{200};
};

TEST_F(FlashDrv, IdentifiesTheBoardsChip) {
    EXPECT_EQ(flashSectorCount, 256);
    EXPECT_EQ(flashDevSectorSize, S);
    EXPECT_EQ(flashSize, 32 * 1024 * 1024);
    EXPECT_EQ(flashBaseAddress, uintptr_t(0xBC000000u));
    EXPECT_EQ(flashCurOps, &flash29GL256);
    EXPECT_EQ(flashGetSectorCount(), 256);
    EXPECT_EQ(flashGetSectorSize(), S);

    qeltest::CaptureStdout out;
    flashVerbose = 1;
    chip()->setIds(0x0052, 0x227E, 0x2221, 0x2201);  // the second vendor of the family
    EXPECT_EQ(flashDrvLibInit(), 0);
    EXPECT_EQ(out.text(),
              "flashAutoSelect(): dev = 0x227e, vendor = 0x52\nflashInit(): 29GL256 Found\n");
}

TEST_F(FlashDrv, AnyOtherChipIsNoFlash) {
    const uint16_t ids[][2] = {{0x0089, 0x227E}, {0x0001, 0x2201}, {0x0001, 0x22D7}, {0, 0}};
    for (const auto &id : ids) {
        chip()->setIds(id[0], id[1], 0x2221, 0x2201);
        qeltest::CaptureStdout out;
        EXPECT_EQ(flashDrvLibInit(), -1);
        EXPECT_EQ(out.text(), "flashInit(): No flash Found\n");
        EXPECT_EQ(flashSectorCount, 256);  // the description keeps its values
    }
    // The chip is back in read-array mode: its bytes read as stored.
    chip()->resetIds();
    char b[16];
    EXPECT_EQ(flashBlkRead(0, b, 0, 16), 0);
    EXPECT_EQ(std::string(b), "QEL boot loader");
}

TEST_F(FlashDrv, EraseThatNeverCompletesTimesOutAfterItsPolls) {
    struct Case {
        FlashChip::Fault fault;
        const char *word;
    } cases[] = {{FlashChip::Fault::hang, "timed out"}, {FlashChip::Fault::fail, "failed"}};
    for (const Case &c : cases) {
        chip()->clearFaults();
        chip()->setFault(FlashChip::Op::erase, c.fault, 9);
        fillSector(9, 1);
        qeltest::CaptureStdout out;
        uint32_t before = tickGet();
        EXPECT_EQ(flashCurOps->eraseSector(9), -1);
        EXPECT_GE(tickGet() - before, 750u * 2u);  // 750 polls, two ticks apart
        EXPECT_EQ(out.text(), std::string("flashEraseDevices(): addr 0xbc120000 erase ") + c.word +
                                  "\nflashEraseSector(): erase devices failed sector=9\n");
    }
    // The chip was reset: it reads and erases again.
    chip()->clearFaults();
    EXPECT_EQ(flashCurOps->eraseSector(9), 0);
    EXPECT_EQ(at(9 * S), 0xFF);
}

TEST_F(FlashDrv, BankEraseGoesOnAfterAFailingSector) {
    for (int s = 20; s < 23; ++s) fillSector(s, uint8_t(s));
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 21);
    qeltest::CaptureStdout out;
    EXPECT_EQ(flashEraseBank(20, 3), -1);
    EXPECT_EQ(at(20 * S), 0xFF);
    EXPECT_NE(at(21 * S + 1), 0xFF);
    EXPECT_EQ(at(22 * S), 0xFF);
    std::string text = out.text();
    EXPECT_NE(text.find("erase devices failed sector=21\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    out.clear();
    EXPECT_EQ(flashEraseBank(7, 0), 0);
    EXPECT_EQ(out.text(), "\n");
    EXPECT_EQ(flashEraseBank(250, 7), -1);
    EXPECT_EQ(flashEraseBank(-1, 1), -1);
    EXPECT_EQ(out.text(),
              "\nflashEraseBank(): Illegal parms 250, 7\nflashEraseBank(): Illegal parms -1, 1\n");
}

TEST_F(FlashDrv, FailedProgramNamesTheUnit) {
    chip()->setFault(FlashChip::Op::program, FlashChip::Fault::fail, 30);
    char data[4] = {0x12, 0x34, 0x56, 0x78};
    qeltest::CaptureStdout out;
    EXPECT_EQ(flashCurOps->write(30, data, 0x10, 4), -1);
    EXPECT_EQ(out.text(),
              "flashProgramDevices(): Address 0xbc3c0010 program failed\n"
              "flashWrite(): Failed: Sector 30, address 0xbc3c0010\n");
}

TEST_F(FlashDrv, OddRangesProgramNothingBesideThem) {
    // Bytes around the range hold values a stray program would change.
    qeltest::flashPut(40 * S, {0xFF, 0xFF, 0xFF, 0xFF, 0xAB, 0xFF});
    qeltest::flashPut(40 * S + 0x100, {0xCD, 0xFF, 0xFF, 0xFF});
    const char src[] = {0x11, 0x22, 0x33, 0x00, 0x00};  // bytes after the range are zero
    EXPECT_EQ(flashCurOps->write(40, src, 1, 3), 0);    // odd offset and odd count
    EXPECT_EQ(qeltest::flashBytes(40 * S, 6),
              (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0xAB, 0xFF}));
    EXPECT_EQ(flashCurOps->write(40, src, 0x101, 1), 0);
    EXPECT_EQ(qeltest::flashBytes(40 * S + 0x100, 3), (std::vector<uint8_t>{0xCD, 0x11, 0xFF}));
    EXPECT_EQ(chip()->counters().programs, 3u);  // two halfwords, then one
}

TEST_F(FlashDrv, FourSectorsThroughTheCache) {
    for (int s = 10; s < 14; ++s) fillSector(s, uint8_t(s));
    chip()->resetCounters();
    const char a[] = "new bytes";
    for (int s = 10; s < 13; ++s) EXPECT_EQ(flashBlkWrite(s, a, 0x40, 9), 0);
    EXPECT_EQ(chip()->counters().erases, 0u);  // only RAM so far
    EXPECT_EQ(chip()->counters().programs, 0u);
    EXPECT_EQ(flashBlkWrite(13, a, 0x40, 9), 0);  // the fourth evicts the first
    EXPECT_EQ(chip()->counters().erases, 1u);
    EXPECT_EQ(chip()->counters().programs, uint64_t(kWords));
    EXPECT_EQ(std::memcmp(chip()->bytes() + 10 * S + 0x40, a, 9), 0);
    EXPECT_EQ((std::vector<int>{slotSector(0), slotSector(1), slotSector(2)}),
              (std::vector<int>{11, 12, 13}));
    EXPECT_TRUE(flashSectorCache[2].dirty);

    EXPECT_EQ(flashSyncFilesystem(), 0);
    EXPECT_EQ(chip()->counters().erases, 4u);
    EXPECT_EQ(chip()->counters().programs, 4u * kWords);
    for (int s = 10; s < 14; ++s) {
        EXPECT_EQ(std::memcmp(chip()->bytes() + s * S + 0x40, a, 9), 0) << s;
        EXPECT_EQ(at(s * S + 0x49), uint8_t(s + 0x49 * 7)) << "the rest of the sector kept";
    }
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i) EXPECT_EQ(slotSector(i), -1);
}

TEST_F(FlashDrv, ReadAfterWriteSeesTheCacheUntilTheSync) {
    fillSector(50, 3);
    uint8_t old = at(50 * S + 100);
    const char v[] = {char(0x5A)};
    EXPECT_EQ(flashBlkWrite(50, v, 100, 1), 0);
    char got = 0;
    EXPECT_EQ(flashBlkRead(50, &got, 100, 1), 0);
    EXPECT_EQ(uint8_t(got), 0x5A);
    EXPECT_EQ(at(50 * S + 100), old);            // the chip still holds the old byte
    EXPECT_EQ(flashBlkWrite(50, v, 200, 1), 0);  // a hit: still RAM only
    EXPECT_EQ(chip()->counters().erases, 0u);
    EXPECT_EQ(flashSyncFilesystem(), 0);
    EXPECT_EQ(at(50 * S + 100), 0x5A);
    EXPECT_EQ(at(50 * S + 200), 0x5A);
    EXPECT_EQ(slotSector(2), -1);
    EXPECT_EQ(chip()->counters().erases, 1u);
}

TEST_F(FlashDrv, WritesIntoErasedFlashGoStraightToTheChip) {
    std::vector<char> data(S + 0x1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13);
    // Across a sector boundary, no erase and one program per halfword.
    EXPECT_EQ(flashBlkWrite(60, data.data(), S - 0x800, int(data.size())), 0);
    EXPECT_EQ(chip()->counters().erases, 0u);
    EXPECT_EQ(chip()->counters().programs, data.size() / 2);
    EXPECT_EQ(std::memcmp(chip()->bytes() + 61 * S - 0x800, data.data(), data.size()), 0);
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i) EXPECT_EQ(slotSector(i), -1);

    // The same kind of write over flash that is no longer erased: within one sector it goes
    // through the cache; across sectors it is refused, and nothing is written.
    chip()->resetCounters();
    EXPECT_EQ(flashBlkWrite(61, data.data(), 0x10, 16), 0);
    EXPECT_EQ(slotSector(2), 61);
    EXPECT_EQ(chip()->counters().programs, 0u);
    qeltest::CaptureStdout out;
    EXPECT_EQ(flashBlkWrite(62, data.data(), S - 4, 8), 0);  // still erased: direct
    qeltest::flashPut(64 * S + 2, {0x00});
    EXPECT_EQ(flashBlkWrite(63, data.data(), S - 4, 8), -1);
    EXPECT_EQ(out.text(), "flashBlkWrite(): Count 0x8 invalid\n");
    EXPECT_EQ(at(63 * S + S - 4), 0xFF);
}

TEST_F(FlashDrv, AWriteAcrossSectorsRespectsACachedOne) {
    const char first[] = {1, 2};
    // Sector 71 cached (dirty) while its chip copy is still erased at the end.
    EXPECT_EQ(flashBlkWrite(71, first, 0x100, 2), 0);  // erased: direct
    qeltest::flashPut(71 * S + 0x200, {0x00});
    EXPECT_EQ(flashBlkWrite(71, first, 0x200, 2), 0);  // no longer erased: cached
    ASSERT_EQ(slotSector(2), 71);
    std::vector<char> data(S, char(0x42));
    EXPECT_EQ(flashBlkWrite(71, data.data(), S - 0x100, S), 0);  // 71's tail, most of 72
    EXPECT_EQ(at(72 * S), 0x42);
    EXPECT_EQ(at(71 * S + S - 0x100), 0xFF);  // 71's part went to its slot, not to the chip
    char got;
    EXPECT_EQ(flashBlkRead(71, &got, S - 1, 1), 0);
    EXPECT_EQ(got, 0x42);
    EXPECT_EQ(flashSyncFilesystem(), 0);
    EXPECT_EQ(at(71 * S + S - 1), 0x42);
    EXPECT_EQ(at(71 * S + 0x200), 1);
    EXPECT_EQ(at(71 * S + 0x100), 1);
}

TEST_F(FlashDrv, BankEraseDropsCachedCopiesOfErasedSectors) {
    fillSector(80, 4);
    fillSector(81, 5);
    const char v[] = {7};
    EXPECT_EQ(flashBlkWrite(80, v, 0, 1), 0);
    EXPECT_EQ(flashBlkWrite(81, v, 0, 1), 0);
    EXPECT_EQ(flashEraseBank(80, 1), 0);
    EXPECT_EQ(slotSector(1), -1);
    EXPECT_EQ(slotSector(2), 81);
    EXPECT_EQ(flashSyncFilesystem(), 0);
    EXPECT_EQ(qeltest::flashBytes(80 * S, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(at(81 * S), 7);
}

TEST_F(FlashDrv, ArgumentsAreChecked) {
    char b[8];
    qeltest::CaptureStdout out;
    EXPECT_EQ(flashBlkRead(256, b, 0, 1), -1);
    EXPECT_EQ(flashBlkRead(-1, b, 0, 1), -1);
    EXPECT_EQ(flashBlkRead(0, b, S, 1), -1);
    EXPECT_EQ(flashBlkRead(0, b, S - 4, 5), -1);
    EXPECT_EQ(flashBlkRead(0, b, S - 4, 4), 0);
    EXPECT_EQ(flashBlkWrite(0, b, S, 1), -1);
    EXPECT_EQ(flashBlkWrite(255, b, S - 4, 5), -1);  // past the end of the flash
    EXPECT_EQ(out.text(),
              "flashBlkRead(): Sector 256 invalid\nflashBlkRead(): Sector -1 invalid\n"
              "flashBlkRead(): Offset 0x20000 invalid\nflashBlkRead(): Count 0x5 invalid\n"
              "flashBlkWrite(): Offset 0x20000 invalid\nflashBlkWrite(): Count 0x5 invalid\n");
    EXPECT_EQ(flashRangeErased(100, 0, 0), 0);
    EXPECT_EQ(flashRangeErased(0, 0, 1), -1);
    EXPECT_EQ(flashRangeErased(100, 3, S), 0);
}

TEST_F(FlashDrv, AFailedFlushIsReportedAndKeptForTheNextSync) {
    fillSector(90, 6);
    const char v[] = {0x33};
    EXPECT_EQ(flashBlkWrite(90, v, 8, 1), 0);
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 90);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(flashSyncFilesystem(), -1);
    }
    EXPECT_EQ(slotSector(2), 90);
    EXPECT_TRUE(flashSectorCache[2].dirty);
    chip()->clearFaults();
    EXPECT_EQ(flashSyncFilesystem(), 0);
    EXPECT_EQ(at(90 * S + 8), 0x33);
}

TEST_F(FlashDrv, InitialisingAgainWritesBackAndReleasesTheSlots) {
    fillSector(95, 8);
    const char v[] = {0x44};
    EXPECT_EQ(flashBlkWrite(95, v, 0, 1), 0);
    size_t freeBefore = host::memoryPoolFree();
    EXPECT_EQ(flashDrvLibInit(), 0);
    EXPECT_EQ(host::memoryPoolFree(), freeBefore);  // the old buffers went back
    EXPECT_EQ(at(95 * S), 0x44);
    for (int i = 0; i < FLASH_CACHE_SLOTS; ++i) {
        EXPECT_EQ(slotSector(i), -1);
        EXPECT_NE(flashSectorCache[i].data, nullptr);
    }
    // A slot that cannot be written back is kept, and the initialisation fails.
    EXPECT_EQ(flashBlkWrite(95, v, 1, 1), 0);
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 95);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(flashDrvLibInit(), -1);
    }
    EXPECT_EQ(slotSector(2), 95);
    chip()->clearFaults();
    EXPECT_EQ(flashDrvLibInit(), 0);
    EXPECT_EQ(at(95 * S + 1), 0x44);
}

TEST_F(FlashDrv, SelfTestFailuresStopIt) {
    flashVerbose = 1;
    chip()->setFault(FlashChip::Op::erase, FlashChip::Fault::fail, 200);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(flashDiagnostic(), -1);
        EXPECT_NE(out.text().find("flashDiagnostic(): flashEraseBank() #1 failed\n"),
                  std::string::npos);
    }
    chip()->clearFaults();
    chip()->setFault(FlashChip::Op::program, FlashChip::Fault::fail, 0);
    qeltest::CaptureStdout out;
    EXPECT_EQ(flashDiagnostic(), -1);
    EXPECT_NE(out.text().find("flashDiagnostic(): writing sector 0\n"), std::string::npos);
    EXPECT_NE(out.text().find("flashDiagnostic(): flashWrite() failed on 0\n"), std::string::npos);
}

// Records what reaches a window and answers reads with what the test scripts.
class ScriptedChip : public board::Device {
  public:
    uint32_t read(uint32_t offset, int width) override {
        ++reads;
        return readValue ? readValue(offset, width) : 0xFFFFFFFFu >> (32 - 8 * width);
    }
    void write(uint32_t offset, uint32_t value, int width) override {
        (void)width;
        writes.push_back({offset, value});
    }
    std::function<uint32_t(uint32_t, int)> readValue;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int reads = 0;
};

// Installs another family over a scripted chip for the scope.
class OtherFamily {
  public:
    OtherFamily(const flashChipOps *ops, int sectors, int sectorSize, ScriptedChip *dev)
        : ops_(flashCurOps), sectors_(flashSectorCount), size_(flashDevSectorSize), dev_(dev) {
        flashCurOps = ops;
        flashSectorCount = sectors;
        flashDevSectorSize = sectorSize;
        board::mapDevice(0xBC000000u, 0x02000000u, dev, "scripted");
    }
    ~OtherFamily() {
        board::unmapDevice(dev_);
        flashCurOps = ops_;
        flashSectorCount = sectors_;
        flashDevSectorSize = size_;
    }

  private:
    const flashChipOps *ops_;
    int sectors_, size_;
    ScriptedChip *dev_;
};

// The program operations of the Intel/Sharp writer: 0x40 single bytes and 0xE8 buffers.
std::string intelPrograms(const std::vector<std::pair<uint32_t, uint32_t>> &writes) {
    std::string kinds;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].second == 0x40 && writes[i].first == 0) kinds += 's';
        if (writes[i].second == 0xE8) kinds += 'B';
    }
    return kinds;
}

TEST_F(FlashDrv, IntelFamilyBuffersTheAlignedMiddle) {
    ScriptedChip dev;
    dev.readValue = [](uint32_t, int) { return 0x80u; };  // status: ready, no error
    OtherFamily family(&flash28f320, 32, S, &dev);
    std::vector<char> data(100, 0x11);
    EXPECT_EQ(flashCurOps->write(1, data.data(), 30, 100), 0);
    EXPECT_EQ(intelPrograms(dev.writes), "ssBBBss");
    dev.writes.clear();
    EXPECT_EQ(flashCurOps->write(1, data.data(), 0, 64), 0);
    EXPECT_EQ(intelPrograms(dev.writes), "B" + std::string(32, 's'));
}

TEST_F(FlashDrv, IntelBufferWaitIsBounded) {
    ScriptedChip dev;
    dev.readValue = [](uint32_t, int) { return 0x00u; };  // never ready
    OtherFamily family(&flash28f320, 32, S, &dev);
    std::vector<char> data(64, 0x11);
    qeltest::CaptureStdout out;
    EXPECT_EQ(flashCurOps->write(0, data.data(), 0, 64), -1);
    EXPECT_EQ(out.text(),
              "flashProgramDevices(): Address 0xbc000000 program failed\n"
              "flashWrite(): Failed: Sector 0, address 0xbc000000\n");
}

TEST_F(FlashDrv, AmdByteFamilyErasesSectorZeroInFourPieces) {
    ScriptedChip dev;
    dev.readValue = [](uint32_t, int) { return 0xFFu; };  // erase done at once
    OtherFamily family(&flash29l160, 32, 0x10000, &dev);
    auto erased = [&] {
        std::vector<uint32_t> at;
        for (auto &w : dev.writes)
            if (w.second == 0x30) at.push_back(w.first);
        dev.writes.clear();
        return at;
    };
    EXPECT_EQ(flashCurOps->eraseSector(0), 0);
    EXPECT_EQ(erased(), (std::vector<uint32_t>{0, 0x4000, 0x6000, 0x8000}));
    EXPECT_EQ(flashCurOps->eraseSector(3), 0);
    EXPECT_EQ(erased(), (std::vector<uint32_t>{0x30000}));
}

}  // namespace
