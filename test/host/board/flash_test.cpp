// The boot flash chip model: the AMD command set as its status bits show it, device byte order,
// the bench's faults and power cut, the control command, the factory contents of a new board,
// and the boot-image tool against the factory image.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/board/bootimage.h"
#include "host/board/flash.h"
#include "test/support/peers.h"

namespace {

using board::FlashChip;

constexpr uint32_t S = FlashChip::kSectorSize;

// A chip over its own memory, driven through its bus handlers.
class ChipTest : public ::testing::Test {
  protected:
    ChipTest() : mem(FlashChip::kSize, 0xFF), chip(mem.data()) {}
    void w16(uint32_t off, uint16_t v) { chip.write(off, v, 2); }
    uint16_t r16(uint32_t off) { return uint16_t(chip.read(off, 2)); }
    void unlock() {
        w16(0xAAA, 0xAA);
        w16(0x554, 0x55);
    }
    void program(uint32_t off, uint16_t v) {
        unlock();
        w16(0xAAA, 0xA0);
        w16(off, v);
    }
    void erase(uint32_t off) {
        unlock();
        w16(0xAAA, 0x80);
        unlock();
        w16(off, 0x30);
    }
    std::vector<uint8_t> mem;
    FlashChip chip;
};

TEST_F(ChipTest, AutoselectGivesTheIdsUntilReset) {
    mem[0] = 0x12;
    mem[1] = 0x34;
    unlock();
    w16(0xAAA, 0x90);
    EXPECT_EQ(r16(0x00), 0x0001);
    EXPECT_EQ(r16(0x02), 0x227E);
    EXPECT_EQ(r16(0x1C), 0x2221);
    EXPECT_EQ(r16(0x1E), 0x2201);
    w16(0, 0xF0);  // the reset command works at any address
    EXPECT_EQ(r16(0x00), 0x1234);

    chip.setIds(0x0089, 0x0016, 0, 0);
    unlock();
    w16(0xAAA, 0x90);
    EXPECT_EQ(r16(0x00), 0x0089);
    EXPECT_EQ(r16(0x02), 0x0016);
    w16(0xAAA, 0xF0);
    chip.resetIds();
}

TEST_F(ChipTest, BytesAreInDeviceOrderForEveryWidth) {
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(mem.data() + 0x100, bytes, 4);
    EXPECT_EQ(chip.read(0x100, 2), 0x1122u);
    EXPECT_EQ(chip.read(0x102, 2), 0x3344u);
    EXPECT_EQ(chip.read(0x100, 4), 0x11223344u);  // the lower halfword in the upper half
    EXPECT_EQ(chip.read(0x101, 1), 0x22u);
    program(0x200, 0xA55A);
    EXPECT_EQ(mem[0x200], 0xA5);
    EXPECT_EQ(mem[0x201], 0x5A);
}

// A copy in one go is the array's bytes while the chip reads its array (all ones with the power
// off); in autoselect or while busy it is left to single reads, which give the ids and status.
TEST_F(ChipTest, ACopyIsTheArrayOnlyWhileTheChipReadsIt) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    std::memcpy(mem.data() + 0x21, bytes, sizeof bytes);
    uint8_t got[5] = {};
    EXPECT_TRUE(chip.readBytes(0x21, got, 5));
    EXPECT_EQ(std::memcmp(got, bytes, 5), 0);
    unlock();
    w16(0xAAA, 0x90);
    EXPECT_FALSE(chip.readBytes(0, got, 4));
    w16(0, 0xF0);
    chip.setFault(FlashChip::Op::erase, FlashChip::Fault::hang, 1);
    erase(S);
    EXPECT_FALSE(chip.readBytes(0x21, got, 5));
    w16(0, 0xF0);
    chip.cutAfter(1);
    program(0x40, 0x0000);
    ASSERT_FALSE(chip.powered());
    EXPECT_TRUE(chip.readBytes(0x21, got, 5));
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_EQ(got[4], 0xFF);
}

TEST_F(ChipTest, ProgramClearsBitsOnlyAndReportsASetBitWithDq5) {
    program(0x10, 0x0F0F);
    EXPECT_EQ(r16(0x10), 0x0F0F);  // done at once: DQ7 reads the data
    program(0x10, 0x000F);         // clears more bits: fine
    EXPECT_EQ(r16(0x10), 0x000F);
    EXPECT_EQ(chip.counters().programs, 2u);

    program(0x10, 0x00F0);  // asks for 1s over 0s: the chip cannot, and fails with DQ5
    uint16_t a = r16(0x10), b = r16(0x10);
    EXPECT_EQ(a & 0x20, 0x20);
    EXPECT_EQ(a & 0x80, 0x00);      // DQ7: the complement of the data's bit 7 (1)
    EXPECT_NE(a & 0x40, b & 0x40);  // DQ6 toggles while the chip answers status
    w16(0xAAA, 0xF0);
    EXPECT_EQ(r16(0x10), 0x0000);  // what could be cleared was
}

TEST_F(ChipTest, SectorEraseErasesOneSector) {
    program(S - 2, 0x0000);
    program(S, 0x0000);
    program(2 * S, 0x0000);
    erase(S + 0x1234);  // any address inside the sector
    EXPECT_EQ(r16(S), 0xFFFF);
    EXPECT_EQ(r16(S - 2), 0x0000);
    EXPECT_EQ(r16(2 * S), 0x0000);
    EXPECT_EQ(chip.counters().erases, 1u);
    std::bitset<FlashChip::kSectors> changed;
    changed.set(0).set(1).set(2);
    EXPECT_EQ(chip.changedSectors(), changed);
    chip.resetCounters();
    EXPECT_TRUE(chip.changedSectors().none());

    // A broken sequence is no command.
    w16(0xAAA, 0xAA);
    w16(0x556, 0x55);  // wrong second unlock address
    w16(0xAAA, 0xA0);
    w16(2 * S, 0x1234);
    EXPECT_EQ(r16(2 * S), 0x0000);
    EXPECT_EQ(chip.counters().programs, 0u);
    EXPECT_TRUE(chip.changedSectors().none());
}

TEST_F(ChipTest, InjectedFaultsShowInTheStatusUntilReset) {
    struct Case {
        FlashChip::Op op;
        FlashChip::Fault fault;
        uint16_t dq5;
    } cases[] = {
        {FlashChip::Op::erase, FlashChip::Fault::hang, 0},
        {FlashChip::Op::erase, FlashChip::Fault::fail, 0x20},
        {FlashChip::Op::program, FlashChip::Fault::hang, 0},
        {FlashChip::Op::program, FlashChip::Fault::fail, 0x20},
    };
    for (const Case &c : cases) {
        chip.clearFaults();
        chip.resetCounters();
        chip.setFault(c.op, c.fault, 3);
        mem[3 * S] = 0x00;
        mem[4 * S] = 0x00;
        if (c.op == FlashChip::Op::erase)
            erase(3 * S);
        else
            program(3 * S + 2, 0x0080);
        for (int i = 0; i < 3; ++i) {
            uint16_t st = r16(3 * S);
            EXPECT_EQ(st & 0x80, 0) << i;  // never done: DQ7 is not the awaited bit
            EXPECT_EQ(st & 0x20, c.dq5);
        }
        w16(0, 0xF0);
        EXPECT_EQ(mem[3 * S], 0x00);  // the array is as it was
        EXPECT_EQ(r16(3 * S + 2), 0xFFFF);
        EXPECT_TRUE(chip.changedSectors().none());
        // Other sectors work.
        if (c.op == FlashChip::Op::erase) {
            erase(4 * S);
            EXPECT_EQ(mem[4 * S], 0xFF);
        }
    }
}

TEST_F(ChipTest, PowerCutAfterTheKthChangeLosesTheRest) {
    int cuts = 0;
    chip.setPowerCutHandler([&] { ++cuts; });
    chip.setRecording(true);
    chip.cutAfter(3);
    erase(0);
    program(0, 0x1111);
    program(2, 0x2222);  // the third change: then the power is gone
    EXPECT_FALSE(chip.powered());
    EXPECT_EQ(cuts, 1);
    program(4, 0x3333);
    erase(S);
    EXPECT_EQ(chip.read(4, 2), 0xFFFFu);  // the bus floats high
    EXPECT_EQ(chip.read(0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(cuts, 1);
    chip.powerOn();
    EXPECT_EQ(r16(0), 0x1111);
    EXPECT_EQ(r16(2), 0x2222);
    EXPECT_EQ(r16(4), 0xFFFF);
    std::vector<FlashChip::Change> log = chip.takeRecording();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].op, FlashChip::Op::erase);
    EXPECT_EQ(log[2].offset, 2u);
    EXPECT_EQ(log[2].value, 0x2222);
}

// A disturbed halfword passes its own completion poll and changes only when the next halfword is
// programmed; once.
TEST_F(ChipTest, ProgramDisturbShowsOnlyAfterTheNextProgram) {
    chip.setDisturb(0x103);  // the halfword at 0x102
    erase(0);
    program(0x102, 0x5A5A);
    EXPECT_EQ(r16(0x102), 0x5A5A);
    program(0x104, 0x1234);
    EXPECT_EQ(r16(0x102), 0x5A58);
    EXPECT_EQ(r16(0x104), 0x1234);
    program(0x106, 0x0F0F);
    EXPECT_EQ(r16(0x102), 0x5A58);
    // Not primed: nothing happens before the halfword itself was programmed.
    chip.setDisturb(0x200);
    program(0x202, 0x00FF);
    EXPECT_EQ(r16(0x200), 0xFFFF);
    chip.clearFaults();
    program(0x200, 0xF0F0);
    program(0x204, 0xAAAA);
    EXPECT_EQ(r16(0x200), 0xF0F0);
}

TEST_F(ChipTest, ControlCommand) {
    struct Case {
        std::vector<std::string> words;
        std::string answer;
    } cases[] = {
        {{"flash", "fault", "erase", "hang"}, "erase hang all"},
        {{"flash", "fault", "program", "fail", "7"}, "program fail 7"},
        {{"flash", "fault", "program", "fail", "256"}, "error: no such sector"},
        {{"flash", "fault", "disturb", "0x40001"}, "disturb 0x00040000"},
        {{"flash", "fault", "disturb", "0x2000000"}, "error: no such offset"},
        {{"flash", "cut", "5"}, "cut after 5"},
        {{"flash", "cut", "0"}, ""},
        {{"flash", "id", "0x89", "0x16"}, "ids 0x0089 0x0016 0x2221 0x2201"},
        {{"flash", "bogus"}, ""},
    };
    for (const Case &c : cases) {
        std::string a = chip.control(c.words);
        if (c.answer.empty())
            EXPECT_EQ(a.rfind("error: usage: flash", 0), 0u) << a;
        else
            EXPECT_EQ(a, c.answer);
    }
    std::string st = chip.control({"flash", "status"});
    EXPECT_NE(st.find("power on\n"), std::string::npos);
    EXPECT_NE(st.find("ids 0x0089 0x0016 0x2221 0x2201\n"), std::string::npos);
    EXPECT_NE(st.find("cut after 5\n"), std::string::npos);
    EXPECT_NE(st.find("fault disturb 0x00040000\nfault erase hang all\nfault program fail 7\n"),
              std::string::npos);
    EXPECT_EQ(chip.control({"flash", "fault", "clear"}), "faults cleared");
    EXPECT_EQ(chip.control({"flash", "cut", "off"}), "cut off");
    EXPECT_EQ(chip.control({"flash", "id", "reset"}), "ids reset");
    EXPECT_EQ(chip.control({"flash"}).find("fault"), std::string::npos);
}

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(FactoryFlash, NewBoardHasTheBootImageAndNvramWindow) {
    qeltest::TempDir dir;
    ASSERT_TRUE(board::setFolder(dir.path()));
    FlashChip *chip = board::attachFlash();
    ASSERT_NE(chip, nullptr);
    ASSERT_EQ(board::flashChip(), chip);
    const uint8_t *f = chip->bytes();

    // The boot image and its trailer.
    std::vector<uint8_t> img = board::makeBootImage();
    EXPECT_EQ(std::memcmp(f, img.data(), img.size()), 0);
    const uint8_t *trailer = f + board::kBootImageSize - 20;
    uint32_t length = be32(trailer + 4);
    EXPECT_EQ(be32(trailer + 8), board::kBootImageMagic);
    EXPECT_EQ(be32(trailer), board::imageCrc(f, length, board::imageCrc(trailer + 4, 16)));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f) + length - 16, 6), "Born: ");
    // The partition table at a 32 KB boundary: checksum zero, "boot" and "vxworks".
    const uint8_t *t = f + board::kPartitionTableOffset;
    EXPECT_EQ(board::kPartitionTableOffset % 0x8000, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t), 4), "PTBL");
    uint32_t x = 0;
    for (int i = 0; i < 68; ++i) x ^= be32(t + 4 * i);
    EXPECT_EQ(x, 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(t + 16), "boot");
    EXPECT_EQ(be32(t + 16 + 20), 0x80000u);
    EXPECT_STREQ(reinterpret_cast<const char *>(t + 48), "vxworks");
    EXPECT_EQ(be32(t + 48 + 16), 128u * S);
    EXPECT_EQ(be32(t + 48 + 20), 127u * S);
    EXPECT_EQ(be32(t + 80 + 20), 0u);  // the list ends

    // The NVRAM window: empty boot line, the MAC address; the next-boot selector: image 1;
    // everything else erased.
    const uint8_t *nv = f + board::kFactoryNvramOffset;
    EXPECT_EQ(nv[0], 0);
    EXPECT_EQ(std::memcmp(nv + 1024, board::kFactoryMac, 6), 0);
    EXPECT_EQ(f[4 * S + 0x18000], 1);
    size_t programmed = 0;
    for (uint32_t i = board::kBootImageSize; i < FlashChip::kSize; ++i) programmed += f[i] != 0xFF;
    // Boot line, MAC address, bind-fix counter, time zone and selector: nothing else differs.
    EXPECT_EQ(programmed, 1u + 6u + 1u + 1u + 1u);

    // The file is the board's: a change is kept by the next attach of the same folder.
    std::string text = qeltest::readHostFile(dir.file("flash.bin"));
    EXPECT_EQ(text.size(), size_t(FlashChip::kSize));
    chip->bytes()[5 * S] = 0x42;
    EXPECT_EQ(board::attachFlash(), chip);
    EXPECT_EQ(chip->bytes()[5 * S], 0x42);
}

TEST(BootImageTool, MakesTheFactoryImageByteForByte) {
    const char check[] = "123456789";
    EXPECT_EQ(board::imageCrc(reinterpret_cast<const uint8_t *>(check), 9), 0x340BC6D9u);
    qeltest::TempDir dir;
    std::string tool = qeltest::sourceDir() + "/tools/mkbootimage.py";
    struct Case {
        std::string args;
        board::BootImageOptions opt;
    } cases[] = {
        {"--date 06/01/2024 --version 1.0.0.0", {}},
        {"--date 12/31/2025 --version 2.1.0.7 --no-partition-table",
         {false, 0x02010007, "12/31/2025"}},
    };
    for (const Case &c : cases) {
        std::string out = dir.file("boot.img");
        qeltest::CommandResult r =
            qeltest::runCommand("/usr/bin/python3 " + tool + " " + c.args + " " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        std::string got = qeltest::readHostFile(out);
        std::vector<uint8_t> want = board::makeBootImage(c.opt);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0) << c.args;
    }
    qeltest::CommandResult bad =
        qeltest::runCommand("/usr/bin/python3 " + tool + " --version 1.2.3 " + dir.file("x.img"));
    EXPECT_NE(bad.status, 0);
}

}  // namespace
